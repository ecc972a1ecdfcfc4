/*
 * Counts the children of a table: Build makes the command from its path, and Post looks the path
 * up and replaces the output table with the bare number.
 */
#include "app/commands/CCommandCount.h"

#include "app/base/CAppData.h"
#include "lib/core/CEx.h"
#include "lib/core/CTable.h"

// CTask is a virtual base, so this class must initialise it itself.
CCommandCount::CCommandCount(std::string path)
    : NJIX::CTask(NJIX::TASKDATA_MESH, "DefaultName", true), m_path(std::move(path))
{
}

CCommandCount::CCommandCount(const CCommandCount& other) = default;

CCommandCount::~CCommandCount() = default;

CCommandCount* CCommandCount::Clone() const
{
  return new CCommandCount(*this);
}

NJIX::CRef CCommandCount::Build(const NJIX::CRef& params)
{
  return NJIX::CRef(static_cast<NJIX::CTask*>(new CCommandCount(params->GetString())));
}

void CCommandCount::Post()
{
  const NJIX::CVal& node = CAppData::GetData()->Get(m_path);
  if (!node.IsTable())
    throw NJIX::CExBadType(m_path, NJIX::VT_TABLE, node.GetType());
  SetCommandOutput(NJIX::CRef(int(node.GetTable().Size())));
}
