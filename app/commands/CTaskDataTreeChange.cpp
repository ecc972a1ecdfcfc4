#include "app/commands/CTaskDataTreeChange.h"

#include "app/base/CAppData.h"
#include "lib/core/CEx.h"
#include "lib/library/CTalvoUV.h"

namespace {

const char* const kNotifyOnly = "!";
const std::string kLibPrefix = "Lib.";

NJIX::CRef FrozenClone(const NJIX::CRef& value)
{
  return value ? NJIX::CRef::Freeze(NJIX::CRef(value->Clone())) : NJIX::CRef();
}

// The merge at `path` below `base`, on the calling thread.
void MergeBelow(NJIX::CVal& base, const std::string& path, const NJIX::CRef& value)
{
  const NJIX::CRef current = base.GetRef(path);
  if (!current)
    throw NJIX::CExNotFound(path);
  const auto policy = NJIX::CRef::A_ADD | NJIX::CRef::B_THROW | NJIX::CRef::AIB_ADD_A_VALUE_B;
  NJIX::CRef merged = NJIX::CRef::UnFreeze(NJIX::CRef::Merge(current, value, policy, path, path));
  base.Add(path, std::move(merged));
}

}

CTaskDataTreeChange::CTaskDataTreeChange(std::string path, NJIX::CRef newValue)
    : NJIX::CTask(NJIX::TASKDATA_NONE, "TaskDataTreeChange", true), m_path(std::move(path)),
      m_newValue(FrozenClone(newValue))
{
  SetUndoAble(false);
}

CTaskDataTreeChange::CTaskDataTreeChange(std::string path, NJIX::CRef oldValue, NJIX::CRef newValue)
    : NJIX::CTask(NJIX::TASKDATA_NONE, "TaskDataTreeChange", true), m_path(std::move(path)),
      m_oldValue(FrozenClone(oldValue)), m_newValue(FrozenClone(newValue))
{
}

CTaskDataTreeChange::~CTaskDataTreeChange() = default;

NJIX::CVal* CTaskDataTreeChange::Clone() const
{
  return new CTaskDataTreeChange(*this);
}

void CTaskDataTreeChange::MergeAt(const std::string& path, const NJIX::CRef& value)
{
  // A missing value would merge to nothing and drop the node.
  if (!value)
    throw NJIX::CEx("The change of '" + path + "' has no value to set.");
  // The library's nodes belong to the thread running the command; the rest of the tree ("Prefs",
  // "Vars", the root itself) to the UI thread.
  if (path.compare(0, kLibPrefix.size(), kLibPrefix) == 0 && path.size() > kLibPrefix.size()) {
    MergeBelow(CAppData::GetLib(), path.substr(kLibPrefix.size()), value);
    return;
  }
  CAppData::RunOnUIThread([&] { MergeBelow(*CAppData::GetData(), path, value); });
}

void CTaskDataTreeChange::SetPathOutput()
{
  NJIX::CRef output(NJIX::VT_TABLE);
  output->Add("Path", NJIX::CRef(m_path));
  SetOutput(output);
}

void CTaskDataTreeChange::Do(NJIX::CTalvoUV&)
{
  if (m_path.empty())
    return;
  if (m_path != kNotifyOnly)
    MergeAt(m_path, m_newValue);
  SetPathOutput();
}

void CTaskDataTreeChange::Update(NJIX::CTalvoUV&, NJIX::CRef data)
{
  m_newValue = std::move(data);
  if (m_path.empty())
    return;
  if (m_path != kNotifyOnly)
    MergeAt(m_path, m_newValue);
  SetPathOutput();
}

void CTaskDataTreeChange::Undo(NJIX::CTalvoUV&)
{
  if (m_path.empty())
    return;
  // A stored notification has no node: looking one up would fail, and the undo history would stay
  // stuck on it.
  if (m_path != kNotifyOnly)
    MergeAt(m_path, m_oldValue);
  SetPathOutput();
}

void CTaskDataTreeChange::Redo(NJIX::CTalvoUV&)
{
  if (m_path.empty())
    return;
  if (m_path != kNotifyOnly)
    MergeAt(m_path, m_newValue);
  SetPathOutput();
}
