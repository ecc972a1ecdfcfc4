/*
 * Runs one job on its own thread and turns whatever it throws into an error line sent through the
 * port. An exception leaving Entry would end the whole program.
 */
#include "app/main/CActionThread.h"

#include "app/base/CAppPort.h"
#include "lib/core/CEx.h"

#include <new>
#include <system_error>

CActionThread::CActionThread(CAppPort& port, std::function<void()> job) : m_port(port), m_job(std::move(job))
{
  try {
    m_thread = std::thread([this] { Entry(); });
  } catch (const std::system_error&) {
    throw NJIX::CEx("Couldn't create thread for lambda");
  }
}

CActionThread::~CActionThread()
{
  if (m_thread.joinable())
    m_thread.join();
}

void CActionThread::Entry()
{
  const auto fail = [&](const std::string& text, bool showLog) {
    m_port.Log(CAppPort::LOG_ERROR, text);
    if (showLog)
      m_port.ShowLogWindow();
  };
  try {
    m_job();
  } catch (const NJIX::CCodeEx& error) {
    fail(error.Msg(__FILE__, __LINE__), true);
  } catch (const NJIX::CEx& error) {
    // Derived types are caught before their bases: std::bad_alloc after std::exception would never
    // be reached.
    fail(error.Msg(), true);
  } catch (const std::bad_alloc&) {
    fail("Not enough memory", false);
  } catch (const std::exception& error) {
    fail(error.what(), false);
  } catch (...) {
    fail("Unknown exception. Save your work in a new file, quit TalvoUV and reload it with UV mode", true);
  }
  // Set after a failed job too, so ExecuteBG can remove and join it.
  m_finished = true;
}
