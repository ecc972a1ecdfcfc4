#pragma once

#include <atomic>
#include <functional>
#include <thread>

class CAppPort;

// One background job of CApp::ExecuteBG on a thread of its own (jobs that chain commands with
// BGCommand without blocking the UI thread). The job never throws past its thread: every exception
// becomes an error line of the script log. Joinable: the application joins it at exit.
class CActionThread {
public:
  // Starts the job at once; CEx "Couldn't create thread for lambda" when no thread can be made.
  CActionThread(CAppPort& port, std::function<void()> job);
  CActionThread(const CActionThread&) = delete;
  CActionThread& operator=(const CActionThread&) = delete;
  // Joins the thread.
  ~CActionThread();

  // Whether the job has returned (the thread then joins at once).
  bool Finished() const { return m_finished.load(); }

private:
  // Runs the job and logs what it throws; the thread's body.
  void Entry();

  CAppPort& m_port;
  std::function<void()> m_job;
  std::atomic<bool> m_finished{false};
  std::thread m_thread;
};
