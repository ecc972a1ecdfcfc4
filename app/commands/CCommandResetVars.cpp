#include "app/commands/CCommandResetVars.h"

#include "app/base/CAppData.h"
#include "app/base/CAppVars.h"
#include "app/base/CEditMode.h"

CCommandResetVars::CCommandResetVars()
    : NJIX::CTask(NJIX::TASKDATA_MESH, "DefaultName", true)
{
}

CCommandResetVars::CCommandResetVars(const CCommandResetVars& other) = default;

CCommandResetVars::~CCommandResetVars() = default;

CCommandResetVars* CCommandResetVars::Clone() const
{
  return new CCommandResetVars(*this);
}

NJIX::CRef CCommandResetVars::Build(const NJIX::CRef&)
{
  return NJIX::CRef(static_cast<NJIX::CTask*>(new CCommandResetVars()));
}

void CCommandResetVars::Post()
{
  // The edit mode's contents first, so a reader holding the node sees the defaults too; then the
  // whole table, which lays down a fresh edit mode of its own.
  CAppData::SetEditMode() = *CEditMode::Definition();
  CAppData::GetVars().Init();
}
