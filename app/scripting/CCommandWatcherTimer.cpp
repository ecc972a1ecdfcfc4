/*
 * Runs a Lua script file when its version changes or when a run is forced. Poll limits the idle
 * step to one Notify per period; Notify stamps the file, compares the stamp with m_last, and
 * passes the text that ReadScript collects to CScriptHost. m_last is the shared baseline: both
 * Notify and ReadScript move it forward, so a version that was refused does not come up again at
 * the next tick. Requests made while the application is busy wait in m_forced.
 */
#include "app/scripting/CCommandWatcherTimer.h"

#include "app/base/CAppData.h"
#include "app/scripting/CScriptHost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

const char* const kTransientPath = "RemoteControlFile.Path";
const char* const kImmediate = "RemoteControlFile.ImmediateOn";
const char* const kStoredPath = "RemoteControlFilePath";
const char* const kMonitoring = "RemoteControlFileMonitoringOn";

CCommandWatcherTimer::CFileStamp StampOf(const struct stat& status)
{
  CCommandWatcherTimer::CFileStamp stamp;
  stamp.seconds = std::int64_t(status.st_mtim.tv_sec);
  stamp.nanoseconds = std::int64_t(status.st_mtim.tv_nsec);
  stamp.size = std::int64_t(status.st_size);
  stamp.device = std::uint64_t(status.st_dev);
  stamp.inode = std::uint64_t(status.st_ino);
  return stamp;
}

// A missing entry and one of another type both read as an empty string, so callers need only one
// test for "not set".
std::string TextOf(const NJIX::CVal& tree, const char* path)
{
  return tree.Exists(path) && tree.Get(path).GetType() == NJIX::VT_STRING ? tree.GetString(path) : std::string();
}

bool SwitchOf(const NJIX::CVal& tree, const char* path)
{
  return tree.Exists(path) && tree.Get(path).GetType() == NJIX::VT_BOOL && tree.GetBool(path);
}

}

CCommandWatcherTimer::CCommandWatcherTimer(CScriptHost& app) : m_app(app) {}

void CCommandWatcherTimer::Poll(std::chrono::steady_clock::time_point now)
{
  // With a tick at 1000 ms, a call at 1249 ms returns here and one at 1250 ms ticks.
  if (!m_running || now - m_lastTick < kPeriod)
    return;
  m_lastTick = now;
  Notify();
}

std::string CCommandWatcherTimer::FilePath() const
{
  const std::string transient = TextOf(CAppData::GetVars(), kTransientPath);
  if (!transient.empty())
    return transient;
  return m_storedArmed ? TextOf(CAppData::GetPrefs(), kStoredPath) : std::string();
}

std::optional<CCommandWatcherTimer::CFileStamp> CCommandWatcherTimer::GetCurrentFileDate() const
{
  const std::string path = FilePath();
  struct stat status {};
  if (path.empty() || stat(path.c_str(), &status) != 0)
    return std::nullopt;
  return StampOf(status);
}

void CCommandWatcherTimer::Notify()
{
  const std::optional<CFileStamp> stamp = GetCurrentFileDate();
  CAppVars& vars = CAppData::GetVars();
  if (!stamp) {
    // A run that ends with its script has nobody to write the file an immediate run waits for: the
    // run fails now.
    if (m_app.EndsWithScript() && SwitchOf(vars, kImmediate)) {
      vars.SetBool(kImmediate) = false;
      m_app.LogE("The remote control file " + FilePath() + " was not run: it does not exist.");
      m_app.ScriptEnded(false);
    }
    return;
  }
  // The first sighting only sets the baseline: a file that was there already does not run until it
  // changes or a run is forced.
  if (!m_last)
    m_last = stamp;
  // Taken before the busy test, so the request moves into m_forced and survives until an idle
  // tick.
  if (SwitchOf(vars, kImmediate)) {
    m_forced = true;
    // Straight into the tree: neither logged nor undoable.
    vars.SetBool(kImmediate) = false;
  }
  if (m_app.IsBusy())
    return;
  const bool monitoring = SwitchOf(CAppData::GetPrefs(), kMonitoring) || !TextOf(vars, kTransientPath).empty();
  if (!m_forced && !(monitoring && *stamp != *m_last))
    return;
  // This version is tried once, whatever comes of it.
  m_last = stamp;
  // Cleared before the script starts, because an exception from ExecuteLUA leaves this method and
  // a flag still set would run the file again.
  m_forced = false;
  std::string script;
  if (ReadScript(FilePath(), script))
    m_app.ExecuteLUA(std::move(script));
  else
    m_app.ScriptEnded(false);
}

bool CCommandWatcherTimer::ReadScript(const std::string& path, std::string& script)
{
  // Not blocking: a FIFO put in the file's place must not hang the interface.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    m_app.LogE("The remote control file " + path + " was not run: it cannot be read.");
    return false;
  }
  struct stat status {};
  std::string refused;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
    refused = "it is not a regular file";
  else if (status.st_uid != geteuid())
    refused = "it belongs to another user";
  else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    refused = "other users may write it";
  else if (status.st_size > kMaxFileSize)
    refused = "it is far too large for a script";
  bool read = refused.empty();
  if (read) {
    // The version that runs is the one read.
    m_last = StampOf(status);
    char chunk[65536];
    for (;;) {
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR)
        continue;
      // Zero is the end of the file and a success; a negative result is a read error, and the
      // partial text must not run.
      if (got <= 0) {
        read = got == 0;
        break;
      }
      script.append(chunk, std::size_t(got));
      // Checked again while reading, since the file can grow after fstat reported its size.
      if (script.size() > std::size_t(kMaxFileSize)) {
        refused = "it is far too large for a script";
        read = false;
        break;
      }
    }
  }
  close(fd);
  if (!refused.empty())
    m_app.LogE("The remote control file " + path + " was not run: " + refused + ".");
  return read;
}
