#include "app/commands/CCommandGet.h"

#include "app/base/CAppData.h"
#include "lib/core/CEx.h"
#include "lib/core/CTable.h"

namespace {

// Computed nodes compute from their owners (an island's measures read the island), which a copy
// does not have: the copy takes the values as they are now and computes nothing.
void UpdateAll(const NJIX::CVal& node)
{
  node.UpdateIfNeeded();
  if (node.IsTable())
    for (const NJIX::CTable::CElem& elem : node.GetTable().GetElems())
      if (elem.Ref())
        UpdateAll(*elem.Ref());
}

void DropUpdates(NJIX::CVal& node)
{
  node.SetUpdateFunction(nullptr);
  if (!node.IsTable())
    return;
  NJIX::CTable& table = node.SetTable();
  for (std::size_t i = 0; i < table.Size(); ++i)
    if (NJIX::CRef& child = table.SetAt(i))
      DropUpdates(*child);
}

}

CCommandGet::CCommandGet(std::string path)
    : NJIX::CTask(NJIX::TASKDATA_MESH, "DefaultName", true), m_path(std::move(path))
{
}

CCommandGet::CCommandGet(const CCommandGet& other) = default;

CCommandGet::~CCommandGet() = default;

CCommandGet* CCommandGet::Clone() const
{
  return new CCommandGet(*this);
}

NJIX::CRef CCommandGet::Build(const NJIX::CRef& params)
{
  return NJIX::CRef(static_cast<NJIX::CTask*>(new CCommandGet(params->GetString())));
}

void CCommandGet::Post()
{
  const NJIX::CVal& node = CAppData::GetData()->Get(m_path);
  UpdateAll(node);
  if (!node.IsTable()) {
    // A computed value alone: a clone would keep its dependencies on siblings it has not got (an
    // island's "Stretch" on its "TrisS"), so the copy holds the value only.
    NJIX::CRef copy(node.GetType());
    copy->CloneValue(node);
    SetCommandOutput(copy);
    return;
  }
  NJIX::CRef copy(node.Clone());
  DropUpdates(*copy);
  SetCommandOutput(copy);
}
