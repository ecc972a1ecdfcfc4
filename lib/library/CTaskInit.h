#pragma once

#include "lib/library/CTask.h"

namespace NJIX {

// The first task a host runs: until it has run, the library refuses every other task. It resets
// the progress, sizes the undo history ("UndoHistorySize", optional: without it the size stays)
// and marks the library initialised. Not undoable. CTask is a virtual base, so a host command may
// derive from its own command base and from this class.
class CTaskInit : public virtual CTask {
public:
  // Most undo slots the library accepts.
  static constexpr int kMaxUndoHistorySize = 10000;

  // --- construction
  // Parameters validated against CTaskInitParams (an unknown key: CExNotFound, a value that does
  // not convert: CExBadType); a null handle gives no parameters.
  explicit CTaskInit(CRef params);
  CTaskInit(const CTaskInit& other);
  ~CTaskInit() override;
  CVal* Clone() const override;

  // --- running
  // Resets the progress values, applies "UndoHistorySize" (CExBadType naming
  // "#UndoHistorySize int" when it is no int, CEx when it is negative or above
  // kMaxUndoHistorySize; history and flag unchanged then) and sets the initialised flag.
  void Do(CTalvoUV& library) override;

  // The validated parameters ("Params").
  const CVal& GetParams() const { return Get("Params"); }
};

}
