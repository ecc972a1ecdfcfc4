#pragma once

#include "app/base/CAppPrefs.h"
#include "app/base/CAppVars.h"
#include "app/base/CEditMode.h"
#include "lib/core/CRef.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace NJIX {
class CTalvoUV;
}

// The application data tree: one table whose children are "Lib" (the library object), "Prefs"
// (persistent settings) and "Vars" (transient switches, the edit mode at "Vars.EditMode"). Features,
// commands and scripts address it by dotted paths. One per process: the class-wide accessors reach
// the instance alive, as commands on the worker thread do to find the library.
//
// "Prefs" holds every preference default (CAppPrefs); "Vars" every transient variable (CAppVars).
class CAppData {
public:
  // The views a working set belongs to.
  enum VIEWPORTS : std::int32_t { VIEWPORT_UV = 0, VIEWPORT_3D = 1, VIEWPORT_BOTH = 2 };

  // --- construction: becomes the current instance (a second live instance is an internal error)
  CAppData();
  CAppData(const CAppData&) = delete;
  CAppData& operator=(const CAppData&) = delete;
  virtual ~CAppData();

  // --- class-wide access to the current instance (CCodeEx when there is none)
  static CAppData& Current();
  static NJIX::CTalvoUV& GetLib();
  static CAppPrefs& GetPrefs();
  static CAppVars& GetVars();
  // "Vars.EditMode", looked up for reading (brought up to date on the way); std::bad_cast when it is
  // no CEditMode. UI thread.
  static const CEditMode& GetEditMode();
  // The same node looked up for writing, which steps the stamps of "Vars" and of the node.
  static CEditMode& SetEditMode();
  // The root of the tree.
  static NJIX::CRef GetData();

  // The working-set flags (NJIX::IWS bits) of a view, from "Vars.Viewport.Viewport3D.WorkingSet"
  // and "Vars.Viewport.ViewportUV.WorkingSet". Both views: the union, "Flat" and "NotFlat" kept only
  // when both views have them. `selectionAware` adds "Selected" when `forceSelected` is set or the
  // element mode is islands (3). Another view gives 0. UI thread.
  static unsigned GetWorkingSetFlags(VIEWPORTS viewport, bool selectionAware, bool forceSelected);

  // --- work on the UI thread: "Prefs" and "Vars" belong to it, the worker only hands changes over
  // Runs `job` on the UI thread and returns once it has run, rethrowing what it threw: at once when
  // called on the UI thread, else handed to the idle step (RunUIJobs) and waited for. CEx "The
  // application is shutting down: the change was not made." once CloseUIJobs has run.
  static void RunOnUIThread(const std::function<void()>& job);
  // Whether the calling thread is the one that made the tree.
  bool IsUIThread() const { return std::this_thread::get_id() == m_uiThread; }
  // UI thread: runs the jobs other threads have handed over, oldest first.
  void RunUIJobs();
  // Refuses new jobs and releases every thread waiting for one with the shut-down error (a worker
  // waiting for the UI would otherwise block shut-down for ever).
  void CloseUIJobs();

protected:
  // Called after a job was handed over, so that the idle step runs soon (the port's wake-up).
  void SetUIWake(std::function<void()> wake) { m_uiWake = std::move(wake); }

private:
  struct CUIJob {
    std::function<void()> job;
    std::exception_ptr error;
    bool done = false;
  };
  // Hands `job` to the UI thread and waits for it.
  void HandOver(const std::function<void()>& job);

  NJIX::CRef m_data;
  // Views of the three children, taken once: a path look-up would step the root's stamp, and the
  // worker thread reaches the library while the UI thread reads "Vars".
  NJIX::CTalvoUV* m_lib = nullptr;
  CAppPrefs* m_prefs = nullptr;
  CAppVars* m_vars = nullptr;

  std::thread::id m_uiThread;
  std::function<void()> m_uiWake;
  std::mutex m_jobsLock;
  std::condition_variable m_jobsDone;
  std::deque<std::shared_ptr<CUIJob>> m_jobs;
  bool m_jobsClosed = false;
};
