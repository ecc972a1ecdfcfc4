#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class CScriptHost;

// The remote-control watcher: another program drives this one by writing a Lua script into a file;
// four times a second, when the application is idle and the file has changed (or a run was asked
// for), the whole file runs as a script. The logic lives in the core; the interface (or the idle
// step, through Poll) calls the tick on the UI thread.
//
// The file: "Vars.RemoteControlFile.Path" for this run only (-cf, -cfi, -cfit), else the stored
// preference "RemoteControlFilePath" once the user has confirmed it at start-up. A file that is not
// the user's, or that group or others may write, is refused with an error line. A change is any
// change of the nanosecond modification time, the size or the file itself (device and inode).
class CCommandWatcherTimer {
public:
  // The period of the tick.
  static constexpr std::chrono::milliseconds kPeriod{250};
  // A remote-control script is a text file; anything far beyond is not one.
  static constexpr off_t kMaxFileSize = 64 * 1024 * 1024;

  // What tells one version of the file from another.
  struct CFileStamp {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    std::int64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const CFileStamp&) const = default;
  };

  // Not seen, nothing forced, not running.
  explicit CCommandWatcherTimer(CScriptHost& app);
  CCommandWatcherTimer(const CCommandWatcherTimer&) = delete;
  CCommandWatcherTimer& operator=(const CCommandWatcherTimer&) = delete;

  // Lets Poll tick every kPeriod (the post-initialisation step starts it).
  void Start() { m_running = true; }
  void Stop() { m_running = false; }
  bool IsRunning() const { return m_running; }
  // Ticks when running and a period has passed since the last tick (called by the idle step).
  void Poll(std::chrono::steady_clock::time_point now);

  // The file runs at the next tick that finds it and the application idle.
  void ForceExecution() { m_forced = true; }
  // Allows the stored preference path (after the user confirmed it at start-up).
  void ArmStoredPath(bool armed) { m_storedArmed = armed; }
  bool IsStoredPathArmed() const { return m_storedArmed; }

  // "Vars.RemoteControlFile.Path" when not empty; else the preference "RemoteControlFilePath" when
  // armed; else "".
  std::string FilePath() const;
  // The stamp of the file at FilePath(); none when there is no such file.
  std::optional<CFileStamp> GetCurrentFileDate() const;

  // The tick (UI thread): first sighting records the file; "RemoteControlFile.ImmediateOn" forces a
  // run (even while busy); while the application is busy nothing more; then the file runs when
  // forced, or when it changed and monitoring is on ("RemoteControlFileMonitoringOn" or a
  // transient path). A file version is tried once: a refused or unreadable one is not retried
  // until it changes, and counts as a failed run (ScriptEnded(false)); so does an immediate run of
  // a missing file in a run that ends with its script (-cfit). CEx of ExecuteLUA leaves the tick.
  void Notify();

private:
  // Opens, checks and reads the file into `script`; false (with an error line for a refused file)
  // when it cannot run.
  bool ReadScript(const std::string& path, std::string& script);

  CScriptHost& m_app;
  std::optional<CFileStamp> m_last;
  bool m_forced = false;
  bool m_storedArmed = false;
  bool m_running = false;
  std::chrono::steady_clock::time_point m_lastTick{};
};
