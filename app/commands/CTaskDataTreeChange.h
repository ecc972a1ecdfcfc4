#pragma once

#include "lib/core/CRef.h"
#include "lib/library/CTask.h"

#include <string>

// Changes one value of the application data tree: merges a value into the node at a dotted path
// ("Prefs...", "Vars...", "Lib..."), keeping the value before and after so that the change can be
// undone. The tree never grows through it: a key the node lacks, or a path that does not exist,
// throws CExNotFound, and the tree is unchanged. The path "!" changes nothing and only notifies
// (undone and redone, it notifies again); an empty path does nothing.
//
// Threads: it runs on the set command's worker, but "Prefs" and "Vars" belong to the UI thread, so
// their merges are handed over to it (CAppData::RunOnUIThread); paths below "Lib" stay on the
// worker, which owns the library while a command runs.
class CTaskDataTreeChange : public NJIX::CTask {
public:
  // --- construction: snapshot kinds none (it undoes by its own values), name "TaskDataTreeChange"
  // Not undoable; no old value; the new value a frozen clone (null stays null).
  CTaskDataTreeChange(std::string path, NJIX::CRef newValue);
  // Undoable; both values frozen clones.
  CTaskDataTreeChange(std::string path, NJIX::CRef oldValue, NJIX::CRef newValue);
  // Same task base and path; the values shared, not copied.
  CTaskDataTreeChange(const CTaskDataTreeChange& other) = default;
  ~CTaskDataTreeChange() override;
  NJIX::CVal* Clone() const override;

  // --- running (the library calls these)
  // Merges the new value at the path (nothing for "", nothing but the output for "!"); output
  // {"Path" = path}.
  void Do(NJIX::CTalvoUV& library) override;
  // The new value becomes `data` (shared) and is merged at the path; output {"Path" = path}.
  void Update(NJIX::CTalvoUV& library, NJIX::CRef data) override;
  // Merge the old (new) value at the path; output {"Path" = path}.
  void Undo(NJIX::CTalvoUV& library) override;
  void Redo(NJIX::CTalvoUV& library) override;

  // --- data
  const std::string& GetPath() const { return m_path; }
  NJIX::CRef GetOldValue() const { return m_oldValue; }
  NJIX::CRef GetNewValue() const { return m_newValue; }

  // Merges `value` into the node at `path` of the application data tree: keys only the node has
  // stay, a key only the value has throws CExNotFound, shared keys take the value's content in the
  // node's type (CExBadType when it does not convert). Checked before anything is written.
  static void MergeAt(const std::string& path, const NJIX::CRef& value);

private:
  void SetPathOutput();

  std::string m_path;
  NJIX::CRef m_oldValue;
  NJIX::CRef m_newValue;
};
