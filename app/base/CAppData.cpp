/*
 * Builds the data tree, gives the whole process access to it, and carries jobs from other threads
 * to the UI thread. The constructor fills the tree and publishes the instance last; the accessors
 * then go through the pointers it stored. A job from another thread is queued by HandOver, run by
 * RunUIJobs and reported back through its CUIJob, with m_jobsLock guarding the queue, the closed
 * flag and each entry's result. CloseUIJobs ends this traffic for good, and the destructor calls
 * it too.
 */
#include "app/base/CAppData.h"

#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"

#include <exception>

namespace {

CAppData* g_current = nullptr;

// Element mode of the edit mode that works on whole islands.
constexpr int kElementModeIsland = 3;

}

CAppData::CAppData() : m_data(NJIX::VT_TABLE), m_uiThread(std::this_thread::get_id())
{
  if (g_current != nullptr)
    JIX_CODE_EX("A second application data tree was created");
  m_data->Add("Lib", NJIX::CRef(new NJIX::CTalvoUV()));
  m_data->Add("Prefs", NJIX::CRef(new CAppPrefs()));
  m_data->Add("Vars", NJIX::CRef(new CAppVars()));
  // These pointers own nothing; m_data keeps the children alive. Replacing a child under one of
  // these names would leave its pointer on the old object.
  m_lib = &dynamic_cast<NJIX::CTalvoUV&>(*m_data->SetRef("Lib"));
  m_prefs = &dynamic_cast<CAppPrefs&>(*m_data->SetRef("Prefs"));
  m_vars = &dynamic_cast<CAppVars&>(*m_data->SetRef("Vars"));
  // g_current is still null while Init runs, so nothing called from there may use the class-wide
  // accessors.
  m_vars->Init();
  g_current = this;
}

CAppData::~CAppData()
{
  CloseUIJobs();
  if (g_current == this)
    g_current = nullptr;
}

CAppData& CAppData::Current()
{
  if (g_current == nullptr)
    JIX_CODE_EX("No application data tree");
  return *g_current;
}

NJIX::CTalvoUV& CAppData::GetLib()
{
  return *Current().m_lib;
}

CAppPrefs& CAppData::GetPrefs()
{
  return *Current().m_prefs;
}

CAppVars& CAppData::GetVars()
{
  return *Current().m_vars;
}

const CEditMode& CAppData::GetEditMode()
{
  return GetVars().GetAs<CEditMode>("EditMode");
}

CEditMode& CAppData::SetEditMode()
{
  CEditMode& editMode = GetVars().SetAs<CEditMode>("EditMode");
  // The look-up steps "Vars" only; a writer changes the node itself too.
  editMode.SetVersion()++;
  return editMode;
}

NJIX::CRef CAppData::GetData()
{
  return Current().m_data;
}

unsigned CAppData::GetWorkingSetFlags(VIEWPORTS viewport, bool selectionAware, bool forceSelected)
{
  const NJIX::CVal& vars = GetVars();
  const NJIX::IWS flags3D = NJIX::CMultiMeshUV::StrToWorkingSetFlags(vars.GetString("Viewport.Viewport3D.WorkingSet"));
  const NJIX::IWS flagsUV = NJIX::CMultiMeshUV::StrToWorkingSetFlags(vars.GetString("Viewport.ViewportUV.WorkingSet"));
  unsigned flags = 0;
  switch (viewport) {
  case VIEWPORT_3D:
    flags = flags3D;
    break;
  case VIEWPORT_UV:
    flags = flagsUV;
    break;
  case VIEWPORT_BOTH: {
    // Flatness is a filter: the union keeps it only when both views ask for the same one.
    const unsigned flatness = NJIX::IWS_FLAT | NJIX::IWS_NOTFLAT;
    // Were one view "Flat" and the other "NotFlat", a plain union would carry both filters. Both
    // bits are therefore cleared here, and the next line puts back only a bit set in both views.
    flags = (unsigned(flags3D) | unsigned(flagsUV)) & ~flatness;
    flags |= unsigned(flags3D) & unsigned(flagsUV) & flatness;
    break;
  }
  default:
    return 0;
  }
  if (!selectionAware)
    return flags;
  if (forceSelected || vars.GetInt("EditMode.ElementMode") == kElementModeIsland)
    flags |= NJIX::IWS_SELECTED;
  return flags;
}

// --- work on the UI thread

void CAppData::RunOnUIThread(const std::function<void()>& job)
{
  // A job from the UI thread must not be queued: that thread would wait for a queue only it
  // empties.
  CAppData& current = Current();
  if (current.IsUIThread())
    job();
  else
    current.HandOver(job);
}

void CAppData::HandOver(const std::function<void()>& job)
{
  // The queue and the waiting thread share the entry, so it outlives whichever lets go first.
  auto entry = std::make_shared<CUIJob>();
  entry->job = job;
  std::unique_lock<std::mutex> guard(m_jobsLock);
  if (m_jobsClosed)
    throw NJIX::CEx("The application is shutting down: the change was not made.");
  m_jobs.push_back(entry);
  // The lock is released before the wake-up because RunUIJobs needs it. The job may even be
  // finished before the lock is taken again; the wait tests its condition first and so misses
  // nothing.
  guard.unlock();
  if (m_uiWake)
    m_uiWake();
  guard.lock();
  m_jobsDone.wait(guard, [&] { return entry->done || m_jobsClosed; });
  // `done` decides, not the closed flag: a job that ran before the shut-down still reports its own
  // outcome.
  if (!entry->done)
    throw NJIX::CEx("The application is shutting down: the change was not made.");
  // Taken out under the lock: the UI thread keeps no hold on the exception, so it ends its life on
  // this thread.
  const std::exception_ptr error = std::move(entry->error);
  guard.unlock();
  if (error)
    std::rethrow_exception(error);
}

void CAppData::RunUIJobs()
{
  for (;;) {
    std::shared_ptr<CUIJob> entry;
    {
      std::lock_guard<std::mutex> guard(m_jobsLock);
      if (m_jobs.empty())
        return;
      entry = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    std::exception_ptr error;
    try {
      // The job runs without the lock, so other threads can queue more meanwhile; the loop picks
      // those up in the same call. Whatever it throws is kept for the waiting thread and does not
      // reach the idle loop.
      entry->job();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> guard(m_jobsLock);
      entry->error = std::move(error);
      entry->done = true;
    }
    m_jobsDone.notify_all();
  }
}

void CAppData::CloseUIJobs()
{
  {
    std::lock_guard<std::mutex> guard(m_jobsLock);
    // The flag is not set back, so a second call finds an empty queue and changes nothing. Jobs
    // cleared here are never run.
    m_jobsClosed = true;
    m_jobs.clear();
  }
  m_jobsDone.notify_all();
}
