/*
 * Carries a preferences save through the command queue: Build makes a default command whatever it
 * is given, and Post has the current application services do the writing.
 */
#include "app/commands/CCommandSavePrefs.h"

#include "app/base/CAppData.h"
#include "app/base/CAppServices.h"
#include "lib/core/CEx.h"

// CTask is named here although it is not a direct base: as a virtual base, it is initialised by
// the most derived class.
CCommandSavePrefs::CCommandSavePrefs()
    : NJIX::CTask(NJIX::TASKDATA_MESH, "DefaultName", true)
{
}

CCommandSavePrefs::CCommandSavePrefs(const CCommandSavePrefs& other) = default;

CCommandSavePrefs::~CCommandSavePrefs() = default;

CCommandSavePrefs* CCommandSavePrefs::Clone() const
{
  return new CCommandSavePrefs(*this);
}

NJIX::CRef CCommandSavePrefs::Build(const NJIX::CRef&)
{
  return NJIX::CRef(static_cast<NJIX::CTask*>(new CCommandSavePrefs()));
}

void CCommandSavePrefs::Post()
{
  CAppServices::Current().SavePrefs();
}
