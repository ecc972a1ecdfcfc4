/*
 * Stores a path in Build() and turns the value found there into text in Post().
 */
#include "app/commands/CCommandGetAsString.h"

#include "app/base/CAppData.h"
#include "lib/core/CEx.h"

CCommandGetAsString::CCommandGetAsString(std::string path)
    : NJIX::CTask(NJIX::TASKDATA_MESH, "DefaultName", true), m_path(std::move(path))
{
}

CCommandGetAsString::CCommandGetAsString(const CCommandGetAsString& other) = default;

CCommandGetAsString::~CCommandGetAsString() = default;

CCommandGetAsString* CCommandGetAsString::Clone() const
{
  return new CCommandGetAsString(*this);
}

NJIX::CRef CCommandGetAsString::Build(const NJIX::CRef& params)
{
  return NJIX::CRef(static_cast<NJIX::CTask*>(new CCommandGetAsString(params->GetString())));
}

// The path is looked up here, not in Build(), so the text shows the value as it stands when Post()
// runs.
void CCommandGetAsString::Post()
{
  SetCommandOutput(NJIX::CRef(CAppData::GetData()->Get(m_path).ToString()));
}
