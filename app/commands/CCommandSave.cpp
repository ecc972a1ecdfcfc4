/*
 * Exports the mesh on the worker and records how it went. WorkingThread() leaves the unsaved-work
 * flag untouched and stores the result through Record(); Post() then clears the flag if the user's
 * own file was written. The last outcome is shared by all save commands and guarded by a lock.
 */
#include "app/commands/CCommandSave.h"

#include "lib/core/TaskConstants.h"
#include "lib/library/CTalvoUV.h"

#include <mutex>

namespace {

std::mutex g_outcomeLock;
CCommandSave::SOutcome g_outcome;

}

CCommandSave::CCommandSave(NJIX::CRef params)
    : CCommand(LIB_TASK_DO), NJIX::CTaskExport(std::move(params))
{
}

CCommandSave::CCommandSave(const CCommandSave& other) = default;

CCommandSave::~CCommandSave() = default;

CCommandSave* CCommandSave::Clone() const
{
  CCommandSave* const clone = new CCommandSave(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

NJIX::CRef CCommandSave::Build(const NJIX::CRef& params)
{
  return NJIX::CRef(static_cast<NJIX::CTask*>(new CCommandSave(params)));
}

void CCommandSave::WorkingThread(NJIX::CRef task)
{
  // Writing a file changes no work: the flag is the one from before, until Post() clears it.
  const bool unsaved = UnSavedWork;
  try {
    CCommand::WorkingThread(std::move(task));
  } catch (...) {
    // Failures are recorded too, so a reader of LastOutcome() does not take an older success for
    // this save.
    UnSavedWork = unsaved;
    Record(false);
    throw;
  }
  UnSavedWork = unsaved;
  NJIX::CRef output = GetCommandOutput();
  const NJIX::CRef result = output->Ref("LibOutput");
  if (NJIX::CTalvoUV::HasError(result)) {
    if (ErrorBoxEnabled)
      output->Add("ErrorBox", NJIX::CRef(NJIX::CTalvoUV::GetErrorString(result)));
    GetReport().Clear();
    Record(false);
    return;
  }
  const NJIX::CVal& params = GetParams();
  const bool toFile = params.Enabled(NJIX::T_EXPORT_FILE_PATH);
  if (toFile && !params.Enabled("__DontUpdateGUIFilePath"))
    output->Add("ObjFilePath", NJIX::CRef(GetFilePath()));
  // An export that goes to no file is recorded as not written, even though it succeeded.
  Record(toFile);
}

void CCommandSave::Post()
{
  // Only the user's own file counts as saved work: not an auto-save, not a copy written elsewhere.
  const NJIX::CRef output = GetCommandOutput();
  if (m_written && output && output->IsTable() && output->Exists("ObjFilePath"))
    UnSavedWork = false;
}

void CCommandSave::Record(bool written)
{
  m_written = written;
  std::lock_guard<std::mutex> guard(g_outcomeLock);
  // The serial grows with each recorded save, so two saves to the same path with the same result
  // can still be told apart.
  ++g_outcome.serial;
  g_outcome.written = written;
  g_outcome.path = GetFilePath();
}

CCommandSave::SOutcome CCommandSave::LastOutcome()
{
  std::lock_guard<std::mutex> guard(g_outcomeLock);
  // Returned by value, copied while the lock is held, so the fields belong to one save.
  return g_outcome;
}
