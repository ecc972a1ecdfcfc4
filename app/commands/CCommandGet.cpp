#include "app/commands/CCommandGet.h"

#include "app/base/CAppData.h"
#include "lib/core/CEx.h"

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
  SetCommandOutput(NJIX::CRef(CAppData::GetData()->Get(m_path).Clone()));
}
