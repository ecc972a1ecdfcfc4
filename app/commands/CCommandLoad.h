#pragma once

#include "app/commands/CCommand.h"
#include "lib/core/CRef.h"
#include "lib/files/CTaskImportExport.h"

// Loads a mesh (JIXID_CMD_LOAD): runs the library's import task, from a file ("File.Path") or from
// data arrays, and adds the application's side: the error and warning boxes, the loaded file's path
// under "ObjFilePath" (the last loaded file and the window title), the unsaved-work flag, the
// change markers that make every view rebuild and, with "__Focus", the boxes the views frame.
//
// The import is all or nothing, so a load that fails changes nothing: the mesh, its UV sets and its
// undo history stay, the unsaved-work flag keeps its value, no path is reported (the title and the
// last loaded file stay the user's) and no view is told to rebuild.
class CCommandLoad : public CCommand, public NJIX::CTaskImport {
public:
  // `params`: the validated import parameters plus the switches "__UpdateGUIFilePath" (read by
  // nothing) and "__Focus". Whatever the import's constructor throws passes unchanged.
  static NJIX::CRef Build(const NJIX::CRef& params);
  explicit CCommandLoad(NJIX::CRef params);
  CCommandLoad(const CCommandLoad& other);
  ~CCommandLoad() override;
  CCommandLoad* Clone() const override;

  // UI thread: takes the 3D view's working set, which the worker's focus box needs.
  void Pre() override;
  // Worker thread: the import, then the boxes, the markers, the path and the flag (above).
  void WorkingThread(NJIX::CRef task) override;

private:
  // Adds the application's keys after an import that reported no error.
  void LoadSucceeded(NJIX::CRef& output);

  unsigned m_3DWorkingSet = 0;
};
