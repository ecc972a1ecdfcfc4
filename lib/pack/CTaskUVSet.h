#pragma once

#include "lib/core/CRef.h"
#include "lib/library/CTask.h"
#include "lib/params/CTaskParams.h"

#include <string>

namespace NJIX {

class CTalvoUV;

// The UV-set task. The library keeps one whole mesh per UV set in "UVSets" (set name to mesh);
// the set named by "CurrentUVSetName" is the very node at "Mesh". "Mode" switches the current
// set ("SetCurrent"), builds a new set from the geometry of the last loaded file ("Create"),
// removes a set ("Delete"), replaces the current set's content by a copy of another ("Copy") or
// renames the current set ("Rename"). Names are kept in their stored form (every '.' as
// "___dot___", CVal::H2M) and shown in their user form in messages.
//
// Expected user errors (unknown or duplicate names, deleting the last or the current set, no set
// loaded) replace the output by {"Error": {"Msg", "Code" 0}} and change nothing, so the task is
// not stored for undo. Each mode keeps its own undo data; after every undo "Mesh" is again the
// current set's node (CTalvoUV::VerifAdress). The whole-mesh kind makes the change report mark
// every island; no framework snapshot is taken.
class CTaskUVSet : public CTask
{
public:
  // --- construction
  // Name "UVSet " + "Mode" + " " + "Name" from the given table (CExNotFound when either is
  // missing, or for a null handle), then the parameters validated against CTaskUVSetParams.
  explicit CTaskUVSet(const CRef& params);
  CTaskUVSet(const CTaskUVSet& other);
  ~CTaskUVSet() override;
  CVal* Clone() const override;

  // --- running
  // Keeps what the mode's undo needs, then Task. CEx for a name holding "___dot___".
  void Do(CTalvoUV& library) override;
  // Reverts the mode, then checks that "Mesh" is the current set's node (CEx "Address
  // Different" otherwise).
  void Undo(CTalvoUV& library) override;
  // Task again: a redone "Create" builds its mesh again, a redone "Copy" copies again.
  void Redo(CTalvoUV& library) override;
  // Carries out the mode. CEx "Unknown mode for UVSet Task: " + mode for another mode.
  void Task(CTalvoUV& library);
  // Makes the set with this stored name current: the present "Mesh" goes back into "UVSets"
  // under the current name and the named set's mesh becomes "Mesh". False when the name is
  // already current, or with the error output when "UVSets" lacks it.
  bool SetCurrent(CTalvoUV& library, const std::string& storedName);

  const CTaskUVSetParams& GetParams() const { return m_params; }

private:
  // The set name of the parameters in its stored form.
  std::string StoredName() const;
  void Create(CTalvoUV& library, const std::string& name);
  void Delete(CTalvoUV& library, const std::string& name);
  void Copy(CTalvoUV& library, const std::string& name);
  void Rename(CTalvoUV& library, const std::string& name);

  CTaskUVSetParams m_params;
  // Stored form of the set name the undo goes back to (or removes).
  std::string m_savedName;
  // The mesh of the deleted set, null until a delete.
  CRef m_deletedSet;
};

}
