#pragma once

#include "app/commands/CCommand.h"
#include "lib/core/CRef.h"
#include "lib/files/CTaskImportExport.h"

#include <cstdint>
#include <string>

// Saves the mesh (JIXID_CMD_SAVE): runs the library's export task and adds the application's side:
// an error box when the export failed and, when a file was written, its path under "ObjFilePath"
// (the last loaded file and the window title) unless "__DontUpdateGUIFilePath" is set.
//
// The unsaved-work flag is cleared only when the file was written and it became the current file:
// a failed save, a save without a file (data or index tables) and an auto-save
// ("__DontUpdateGUIFilePath") leave the flag as it was before the save. The writers replace the
// target only once the new file is complete, so a failed save also keeps the previous file.
class CCommandSave : public CCommand, public NJIX::CTaskExport {
public:
  // What a save that ran did (for the auto-save, save-and-quit and scripts).
  struct SOutcome {
    // Counts the saves run since start-up (workers that threw included); 0 before the first.
    std::uint64_t serial = 0;
    // The export wrote its file: a file path was given and neither an "Error" nor an exception
    // came back.
    bool written = false;
    // "File.Path" of that save ("" without one).
    std::string path;
  };

  // `params`: the validated export parameters plus the switches "__UpdateGUIFilePath" (read by
  // nothing) and "__DontUpdateGUIFilePath". Whatever the export's constructor throws passes
  // unchanged.
  static NJIX::CRef Build(const NJIX::CRef& params);
  explicit CCommandSave(NJIX::CRef params);
  CCommandSave(const CCommandSave& other);
  ~CCommandSave() override;
  CCommandSave* Clone() const override;

  // Worker thread: the export, then the error box or the saved path (above).
  void WorkingThread(NJIX::CRef task) override;
  // UI thread: clears the unsaved-work flag when the file was written and reported as the current
  // file.
  void Post() override;

  // Whether this command's worker wrote its file (false before it ran).
  bool Written() const { return m_written; }
  // The outcome of the latest save whose worker has ended. Any thread.
  static SOutcome LastOutcome();

private:
  // Records the outcome of this run as the latest.
  void Record(bool written);

  bool m_written = false;
};
