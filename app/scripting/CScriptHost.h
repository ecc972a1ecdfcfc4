#pragma once

#include "app/commands/JIXIDS.h"
#include "lib/core/CRef.h"

#include <string>

class CAppPort;
class CCommandHandler;
class CFeature;
class CCommandWatcherTimer;

// What the feature tree, the binders and the scripts need of the application object, which sits
// above them: its queue, its port, its log lines, its busy and stop flags and the start of a script
// run. The application object implements it; tests may use their own.
class CScriptHost {
public:
  virtual ~CScriptHost() = default;

  virtual CCommandHandler& GetHandler() = 0;
  virtual CAppPort& GetPort() = 0;

  // Posts a command without de-duplication (UI thread); a new empty table.
  virtual NJIX::CRef PostCommand(JIXIDS id, const NJIX::CVal& params, bool log) = 0;
  // Runs the text on a script thread of its own (UI thread); CEx when no thread can be made.
  virtual void ExecuteLUA(std::string script) = 0;
  // The remote-control watcher.
  virtual CCommandWatcherTimer& GetCommandWatcher() = 0;

  // --- busy and stop flags (any thread)
  virtual bool IsBusy() const = 0;
  virtual void SetScriptRunning(bool running) = 0;
  virtual void RequestScriptStop() = 0;
  // Takes (clears) a pending stop request.
  virtual bool TakeScriptStop() = 0;
  virtual bool IsScriptAborted() const = 0;

  // A script run has ended (script thread): `completed` when it ran to its end, false when an error,
  // a stop or a cap ended it. Also called with false for a remote-control script that was refused.
  virtual void ScriptEnded(bool completed) = 0;
  // Nobody is there to answer boxes (-cfit, or the environment asks for it): such runs end with the
  // script they run.
  virtual bool IsUnattended() const = 0;
  // The run ends with the script it runs (an unattended -cfit run); other unattended runs, such as
  // a watched remote-control file, go on after each script.
  virtual bool EndsWithScript() const { return IsUnattended(); }

  // --- the interface (UI thread)
  // A feature's window was shown or hidden: the frame is laid out again at the end of the second
  // refresh pass.
  virtual void RequestLayoutRefresh() = 0;
  // Writes the help page of `feature` and its direct children and opens it; a host without pages
  // does nothing.
  virtual void ShowFeatureHelp(const CFeature& feature) { (void)feature; }
  // --- menu accelerators (UI thread)
  virtual void EnableHotkeys(bool on) = 0;
  virtual bool HotkeysEnabled() const = 0;

  // --- log lines (any thread)
  virtual void LogC(const std::string& text) = 0;
  virtual void LogW(const std::string& text) = 0;
  virtual void LogE(const std::string& text) = 0;
};
