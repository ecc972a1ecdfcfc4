/*
 * Reloads the preferences through the application services, all within Post(); there is no state
 * to carry from construction to execution.
 */
#include "app/commands/CCommandLoadPrefs.h"

#include "app/base/CAppData.h"
#include "app/base/CAppServices.h"
#include "lib/core/CEx.h"

CCommandLoadPrefs::CCommandLoadPrefs()
    : NJIX::CTask(NJIX::TASKDATA_MESH, "DefaultName", true)
{
}

CCommandLoadPrefs::CCommandLoadPrefs(const CCommandLoadPrefs& other) = default;

CCommandLoadPrefs::~CCommandLoadPrefs() = default;

CCommandLoadPrefs* CCommandLoadPrefs::Clone() const
{
  return new CCommandLoadPrefs(*this);
}

NJIX::CRef CCommandLoadPrefs::Build(const NJIX::CRef&)
{
  return NJIX::CRef(static_cast<NJIX::CTask*>(new CCommandLoadPrefs()));
}

void CCommandLoadPrefs::Post()
{
  CAppServices& services = CAppServices::Current();
  services.LoadPrefs();
  // An empty title part removes the file name, and this happens whatever LoadPrefs() did, short of
  // an exception.
  services.SetFrameTitle("");
}
