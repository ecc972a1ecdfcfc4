/*
 * Restores the default preferences in memory and then clears the window title, both in Post(); no
 * parameter or member takes part.
 */
#include "app/commands/CCommandResetPrefs.h"

#include "app/base/CAppData.h"
#include "app/base/CAppServices.h"
#include "lib/core/CEx.h"

CCommandResetPrefs::CCommandResetPrefs()
    : NJIX::CTask(NJIX::TASKDATA_MESH, "DefaultName", true)
{
}

CCommandResetPrefs::CCommandResetPrefs(const CCommandResetPrefs& other) = default;

CCommandResetPrefs::~CCommandResetPrefs() = default;

CCommandResetPrefs* CCommandResetPrefs::Clone() const
{
  return new CCommandResetPrefs(*this);
}

NJIX::CRef CCommandResetPrefs::Build(const NJIX::CRef&)
{
  return NJIX::CRef(static_cast<NJIX::CTask*>(new CCommandResetPrefs()));
}

void CCommandResetPrefs::Post()
{
  // Changes the shared preferences object in place, so its other users see the defaults.
  CAppData::GetPrefs().SetDefaults();
  CAppServices::Current().SetFrameTitle("");
}
