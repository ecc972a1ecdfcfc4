/*
 * Ends the program by passing the request to the application services from Post(); the command
 * holds no data and does not look at the unsaved-work flag.
 */
#include "app/commands/CCommandQuit.h"

#include "app/base/CAppData.h"
#include "app/base/CAppServices.h"
#include "lib/core/CEx.h"

CCommandQuit::CCommandQuit()
    : NJIX::CTask(NJIX::TASKDATA_MESH, "DefaultName", true)
{
}

CCommandQuit::CCommandQuit(const CCommandQuit& other) = default;

CCommandQuit::~CCommandQuit() = default;

CCommandQuit* CCommandQuit::Clone() const
{
  return new CCommandQuit(*this);
}

NJIX::CRef CCommandQuit::Build(const NJIX::CRef&)
{
  return NJIX::CRef(static_cast<NJIX::CTask*>(new CCommandQuit()));
}

void CCommandQuit::Post()
{
  CAppServices::Current().Quit();
}
