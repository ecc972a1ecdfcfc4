#pragma once

#include "lib/core/CRef.h"
#include "lib/library/CTask.h"

namespace NJIX {

class CTalvoUV;

// Reads a value of the library tree: "Params.Path" (a CTaskGetParams record) names it by dotted
// path below the library node. Name "Get", no snapshot kinds, not undoable.
class CTaskGetLib : public CTask {
public:
  // --- construction
  // Parameters validated against CTaskGetParams (an unknown key: CExNotFound naming it); a null
  // handle gives no parameters (the whole library is read).
  explicit CTaskGetLib(CRef params);
  CTaskGetLib(const CTaskGetLib& other);
  ~CTaskGetLib() override;
  CVal* Clone() const override;

  // --- running
  // Output: the value at "Path" itself (shared, not a copy; CExNotFound when the path does not
  // exist), or, for an empty or absent path, a new table holding every top-level child of the
  // library under its name (shared, their parents untouched).
  void Do(CTalvoUV& library) override;

  // The validated parameters ("Params").
  const CVal& GetParams() const { return Get("Params"); }
};

}
