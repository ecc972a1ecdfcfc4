/*
 * Answers a script's question about the application data tree: Build() takes the path from the
 * parameters, and Post() looks it up and hands the child names back as the command output.
 */
#include "app/commands/CCommandItemNames.h"

#include "app/base/CAppData.h"
#include "lib/core/CEx.h"
#include "lib/core/CTable.h"

#include <vector>

CCommandItemNames::CCommandItemNames(std::string path)
    : NJIX::CTask(NJIX::TASKDATA_MESH, "DefaultName", true), m_path(std::move(path))
{
}

CCommandItemNames::CCommandItemNames(const CCommandItemNames& other) = default;

CCommandItemNames::~CCommandItemNames() = default;

CCommandItemNames* CCommandItemNames::Clone() const
{
  return new CCommandItemNames(*this);
}

NJIX::CRef CCommandItemNames::Build(const NJIX::CRef& params)
{
  return NJIX::CRef(static_cast<NJIX::CTask*>(new CCommandItemNames(params->GetString())));
}

void CCommandItemNames::Post()
{
  const NJIX::CVal& node = CAppData::GetData()->Get(m_path);
  if (!node.IsTable())
    throw NJIX::CExBadType(m_path, NJIX::VT_TABLE, node.GetType());
  // An empty table gives an empty list, not an error; children "A" and "B" give {"A", "B"}.
  std::vector<std::string> names;
  for (const auto& element : node.GetTable())
    names.push_back(element.GetName());
  SetCommandOutput(NJIX::CRef(std::move(names)));
}
