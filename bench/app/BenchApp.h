#pragma once

#include "app/base/CAppPort.h"
#include "lib/core/CRef.h"

#include "app/main/CApp.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The port of the interface benchmarks' application objects: nothing is shown, boxes go to
// standard error. The toolkit's start and the mesh display are in bench/app/gl/BenchViews.h.

class CBenchPort : public CAppPort {
public:
  void Log(LOGS, const std::string&) override {}
  void WakeIdle() override {}
  void CallOnUI(std::function<void()> job) override { job(); }
  void ShowLogWindow() override {}
  void ShowBox(BOXES, const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  void Publish(const NJIX::CRef&) override {}
  void SetCursor(CURSORS) override {}
  void SetProgress(double) override {}
  bool ViewsReady() override { return true; }
  void PostInitialisation() override {}
};

// A port whose jobs for the UI thread wait for the bench's own idle loop (Drain), as the toolkit's
// idle events would run them. With `keepLog` the log lines are kept for the bench to read and a
// box joins them as a warning ("BOX: …"); without, lines are dropped and boxes go to standard
// error.
class CQueuedBenchPort : public CAppPort {
public:
  explicit CQueuedBenchPort(bool keepLog = false) : m_keepLog(keepLog) {}

  void Log(LOGS kind, const std::string& text) override
  {
    if (!m_keepLog)
      return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.emplace_back(kind, text);
  }
  void WakeIdle() override
  {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_woken = true;
    }
    m_wake.notify_all();
  }
  void CallOnUI(std::function<void()> job) override
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_jobs.push_back(std::move(job));
  }
  void ShowLogWindow() override {}
  void ShowBox(BOXES, const std::string& text) override
  {
    if (m_keepLog)
      Log(LOG_WARNING, "BOX: " + text);
    else
      std::fprintf(stderr, "%s\n", text.c_str());
  }
  void Publish(const NJIX::CRef&) override {}
  void SetCursor(CURSORS) override {}
  void SetProgress(double) override {}
  bool ViewsReady() override { return true; }
  void PostInitialisation() override {}

  // Runs the jobs queued so far, on the calling (UI) thread.
  void RunUIJobs()
  {
    std::vector<std::function<void()>> jobs;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      jobs.swap(m_jobs);
    }
    for (auto& job : jobs)
      job();
  }
  // Waits up to 5 ms for a wake or a queued job.
  void WaitWake()
  {
    std::unique_lock<std::mutex> lock(m_lock);
    m_wake.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_woken || !m_jobs.empty(); });
    m_woken = false;
  }
  // The log lines since the last call.
  std::vector<std::pair<LOGS, std::string>> TakeLines()
  {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::exchange(m_lines, {});
  }

private:
  const bool m_keepLog;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_woken = false;
  std::vector<std::function<void()>> m_jobs;
  std::vector<std::pair<LOGS, std::string>> m_lines;
};

// Steps the idle loop until the application is idle.
inline void Drain(CApp& app, CQueuedBenchPort& port)
{
  while (true) {
    app.OnIdle();
    port.RunUIJobs();
    if (!app.IsBusy())
      return;
    port.WaitWake();
  }
}
