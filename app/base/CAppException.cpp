/*
 * Builds the failure report for the user and remembers the latest one for the whole process. Only
 * Msg() records a report; creating or throwing the exception does not. The file, line and message
 * stay out of the report and are reached through the getters.
 */
#include "app/base/CAppException.h"

#include "lib/core/BuildInfo.h"
#include "lib/library/CTalvoUV.h"

namespace {

std::mutex g_lastLock;
std::string g_last;

}

CAppException::CAppException(std::string file, int line, std::string message)
    : m_file(std::move(file)), m_message(std::move(message)), m_line(line)
{
}

std::string CAppException::Msg() const
{
  const std::string report =
      std::string("Begin program exception ") + "TalvoUV " + " " + NJIX::CTalvoUV::GetLibVersion() + " " +
      NJIX::NBuildInfo::Date() + "\n" +
      "\n" + "\n" + "Save your work in a new file and reload with \"Load UV\" mode\n" + "\n" +
      "Sorry for inconveniences.\n" + "\n" + "\n" +
      "If you want to contribute for software improvement, you may send us this log text (from the beginning) "
      "and the obj file if you can (it will only be used for debugging purpose).\n" +
      "Please send it to the TalvoUV project's issue page\n";
  // Every report is handed out, a repeated one too: an empty box would tell the user nothing.
  std::lock_guard<std::mutex> guard(g_lastLock);
  // The text is finished before the lock is taken, which covers just this store.
  g_last = report;
  return report;
}

std::string CAppException::LastException()
{
  std::lock_guard<std::mutex> guard(g_lastLock);
  // Returned by value, so the copy is made while the lock still keeps other threads from changing
  // g_last.
  return g_last;
}
