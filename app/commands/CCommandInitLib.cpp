/*
 * Runs the library's initialisation task as a command, in two stages. The worker stage hands over
 * to the base body and keeps the unsaved-work flag as it was. Post() then replaces the requested
 * undo history size in the preferences with the one the library reports.
 */
#include "app/commands/CCommandInitLib.h"

#include "app/base/CAppData.h"
#include "lib/core/CEx.h"
#include "lib/core/TaskConstants.h"
#include "lib/library/CTalvoUV.h"

// CTask is a virtual base shared by both parents, so this most derived class has to construct it
// itself.
CCommandInitLib::CCommandInitLib(NJIX::CRef params)
    : NJIX::CTask(NJIX::TASKDATA_NONE, NJIX::TN_INIT, false), CCommand(LIB_TASK_DO), NJIX::CTaskInit(std::move(params))
{
}

CCommandInitLib::CCommandInitLib(const CCommandInitLib& other) = default;

CCommandInitLib::~CCommandInitLib() = default;

CCommandInitLib* CCommandInitLib::Clone() const
{
  return new CCommandInitLib(*this);
}

NJIX::CRef CCommandInitLib::Build(const NJIX::CRef& params)
{
  return NJIX::CRef(static_cast<NJIX::CTask*>(new CCommandInitLib(params)));
}

void CCommandInitLib::WorkingThread(NJIX::CRef task)
{
  const bool unsaved = UnSavedWork;
  CCommand::WorkingThread(std::move(task));
  UnSavedWork = unsaved;
}

void CCommandInitLib::Post()
{
  CAppPrefs& prefs = CAppData::GetPrefs();
  const NJIX::CVal& current = prefs.Get("UndoHistorySize");
  // Checked before the write, so a preference of another type throws and keeps its value.
  if (current.GetType() != NJIX::VT_INT)
    throw NJIX::CExBadType("Prefs.UndoHistorySize", NJIX::VT_INT, current.GetType());
  // SetInt gives the value a new stamp, so the preferences panel sees the change.
  prefs.SetInt("UndoHistorySize") = int(CAppData::GetLib().GetUndoHistorySize());
}
