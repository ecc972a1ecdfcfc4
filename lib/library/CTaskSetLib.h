#pragma once

#include "lib/core/CRef.h"
#include "lib/library/CTask.h"
#include "lib/core/CVal.h"
#include "lib/core/ValTypes.h"

#include <string>

namespace NJIX {

class CTalvoUV;

// Parameters of the set task: "DataPath" (string, path below the library node of the value to
// change), "DataValue" (any type, the value merged in) and "MergingPolicy" (int, CRef::MERGES bits;
// when absent, A_CLONE | B_CLONE | AIB_ADD_A_VALUE_B). No key has a default.
class CTaskSetLibParams : public CVal {
public:
  static CRef Definition();
  static std::string Brief();
  // `given` validated against the definition (an unknown key: CExNotFound "Error: The parameter
  // '<key>' is not recognized."); `given` itself is not changed.
  explicit CTaskSetLibParams(const CVal& given);
  // The definition's entries carrying a bit of mask.
  explicit CTaskSetLibParams(VALPROPS mask);
  CTaskSetLibParams(const CTaskSetLibParams& other) = default;
  ~CTaskSetLibParams() override;
  CVal* Clone() const override;
};

// Merges a value into the library tree at a path, undoably: Do keeps a copy of the value found
// there, Undo puts that copy back, Redo merges again. No snapshot kinds (the host refreshes what the
// path names).
class CTaskSetLib : public CTask {
public:
  // Policy used when "MergingPolicy" is absent: A_CLONE | B_CLONE | AIB_ADD_A_VALUE_B (8328).
  static constexpr CRef::MERGES kDefaultPolicy = CRef::A_CLONE | CRef::B_CLONE | CRef::AIB_ADD_A_VALUE_B;

  // --- construction
  // Name "Set", undoable; parameters validated against CTaskSetLibParams (a null handle gives none,
  // which Do then refuses).
  explicit CTaskSetLib(CRef params);
  // The parameters and the kept previous value are copied deeply.
  CTaskSetLib(const CTaskSetLib& other);
  ~CTaskSetLib() override;
  CVal* Clone() const override;

  // --- running
  // Checked before anything changes: "DataPath" present and not empty and "DataValue" present (CEx
  // otherwise), the value at "DataPath" present (CExNotFound), "MergingPolicy" an int when given
  // (CExBadType naming "#MergingPolicy int"). Then a copy of the present value is kept,
  // CRef::Merge(present, a copy of "DataValue", policy) runs and its result is stored at "DataPath"
  // with parent linking. CEx when the merge gives nothing (the library is unchanged then).
  void Do(CTalvoUV& library) override;
  // Stores a copy of the kept previous value back at "DataPath". CCodeEx when Do has not run.
  void Undo(CTalvoUV& library) override;
  // Do again.
  void Redo(CTalvoUV& library) override;

  // The validated parameters ("Params").
  const CVal& GetParams() const { return Get("Params"); }
  // The value found at "DataPath" by the last Do (a copy); empty before.
  const CRef& GetPreviousValue() const { return m_previous; }

private:
  CRef m_previous;
};

}
