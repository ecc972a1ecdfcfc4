/*
 * Ties a control to a dotted path, reading directly from the tree but writing in one of two ways.
 * Update() copies the value out or compares it with the fixed one; UIToData() posts a command for
 * the application tree and changes any other tree in place.
 */
#include "app/scripting/CBinder.h"

#include "app/base/CAppData.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/scripting/CScriptHost.h"
#include "lib/core/CEx.h"

CBinder::CBinder(std::string path, const NJIX::CVal& fixed)
    : m_path(std::move(path)), m_fixed(fixed.Clone())
{
}

// The binder keeps the bare pointer and its copies share it, so the tree must outlive them all. A
// null root means the application tree.
CBinder::CBinder(NJIX::CVal* root, std::string path, const NJIX::CVal& fixed, bool notify)
    : m_path(std::move(path)), m_fixed(fixed.Clone()), m_root(root), m_notify(notify)
{
}

CBinder::CBinder(const CBinder& other)
    : CBinderBase(other), m_path(other.m_path), m_fixed(other.m_fixed->Clone()), m_root(other.m_root),
      m_notify(other.m_notify)
{
}

CBinder::~CBinder() = default;

NJIX::CVal* CBinder::Clone() const { return new CBinder(*this); }

void CBinder::Update()
{
  const NJIX::CVal* root = m_root;
  // Keeps the application data referenced while root points into it.
  NJIX::CRef held;
  if (root == nullptr) {
    held = CAppData::GetData();
    root = held.Ptr();
  }
  const bool exists = root->Exists(m_path);
  if (HasFixed()) {
    m_value = NJIX::CRef(exists && root->Get(m_path) == *m_fixed);
    return;
  }
  m_value = exists ? NJIX::CRef(root->Get(m_path).Clone()) : NJIX::CRef(NJIX::VT_NONE);
}

void CBinder::PostSet(const std::string& path, const NJIX::CVal& value)
{
  auto* app = dynamic_cast<CScriptHost*>(&CAppData::Current());
  if (app == nullptr)
    JIX_CODE_EX("A binder writes through the application object, and there is none");
  // The command gets its own copy, since it runs after the caller's value may be gone.
  app->PostCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam(path, NJIX::CRef(value.Clone()), false, false), true);
}

void CBinder::UIToData(const NJIX::CVal& value)
{
  // A radio button stands for its value: a click writes it whatever the control reports.
  const NJIX::CVal& written = HasFixed() ? *m_fixed : value;
  // Returns before the notify step, which matters only for other trees.
  if (m_root == nullptr) {
    PostSet(m_path, written);
    return;
  }
  // A local property is made at its first write, with the tables on its path.
  if (m_root->Exists(m_path))
    m_root->Set(m_path) = written;
  else
    m_root->Add(m_path, NJIX::CRef(written.Clone()));
  if (m_notify)
    PostSet("!", NJIX::CVal());
}
