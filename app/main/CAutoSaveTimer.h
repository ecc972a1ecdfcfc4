#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CApp;

// Writes the mesh every few minutes into a ring of FBX files ("TalvoUV_AutoSave_<slot>.fbx" in
// "Prefs.AutoSave.FolderPath", else the data folder), through the command queue like any save but
// without a Lua line in the script log. It never saves behind a running command or script: a busy
// tick retries every five seconds until a save went out. An auto-save is no save of the user's
// file: the unsaved-work flag and the current file stay as they were.
//
// The ticking itself is the interface's (a toolkit timer calls Notify); this class holds the slot
// and decides. UI thread only.
class CAutoSaveTimer {
public:
  // Period of the retries while the application is busy.
  static constexpr int kBusyPeriodMs = 5000;

  // Starts (or restarts) the interface's repeating timer with a period in milliseconds.
  using CStarter = std::function<void(int periodMs)>;

  // Slot 0, not running.
  CAutoSaveTimer(CApp& app, CStarter start);
  CAutoSaveTimer(const CAutoSaveTimer&) = delete;
  CAutoSaveTimer& operator=(const CAutoSaveTimer&) = delete;
  ~CAutoSaveTimer();

  // Starts the timer with "AutoSave.TimeInterval" minutes (1 minute to 35791 minutes, the longest
  // period the timer holds). CExBadType naming the key when it is no int.
  void Start();
  // The tick: when idle with unsaved work on a mesh and auto-saving enabled, posts the save of the
  // current slot, moves to the next slot and restarts with the interval. A folder that cannot be
  // written is reported once, until an auto-save succeeds again.
  void Notify();

  // The slot the next auto-save writes.
  std::uint32_t GetSlot() const { return m_slot; }
  // The period last started; 0 before the first start.
  int GetPeriodMs() const { return m_periodMs; }
  // folder + "/TalvoUV_AutoSave_" + slot + ".fbx".
  static std::string FilePath(const std::string& folder, std::uint32_t slot);

private:
  // Shared with the follow-ups of posted saves, which may outlive the timer.
  struct CState {
    // A failing auto-save was reported; cleared by the next one that succeeds.
    bool failureReported = false;
  };

  void Restart(int periodMs);
  // Why the auto-save file cannot be written ("" when it seemingly can).
  static std::string Unwritable(const std::string& folder, const std::string& path);

  CApp& m_app;
  CStarter m_start;
  std::uint32_t m_slot = 0;
  int m_periodMs = 0;
  // The data folder (HOME), looked up at the first auto-save that needs it.
  std::optional<std::string> m_dataFolder;
  std::shared_ptr<CState> m_state;
};
