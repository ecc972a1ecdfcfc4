/*
 * Brings the library into its initialised state from optional parameters. Do works directly on the
 * library's status values and undo history, without the base Do or EndDo, as no snapshots are
 * declared.
 */
#include "lib/library/CTaskInit.h"

#include "lib/core/CEx.h"
#include "lib/library/CTalvoUV.h"
#include "lib/params/CTaskParams.h"
#include "lib/core/TaskConstants.h"

#include <string>

namespace NJIX {

CTaskInit::CTaskInit(CRef params) : CTask(TASKDATA_NONE, TN_INIT, false) {
  CRef validated = params ? CRef(new CTaskInitParams(*params)) : CRef(new CTaskInitParams(VP_ADDDEFAULT));
  Add("Params", validated);
}

// As a virtual base, CTask is built by the most derived class, so a class deriving from this one
// must pass the source to CTask itself.
CTaskInit::CTaskInit(const CTaskInit& other) : CTask(other) {}

CTaskInit::~CTaskInit() = default;

CVal* CTaskInit::Clone() const {
  CTaskInit* const clone = new CTaskInit(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

void CTaskInit::Do(CTalvoUV& library) {
  library.GetVars().ResetProgress();
  const CVal& params = GetParams();
  if (params.Exists(T_INIT_UNDO_HISTORY_SIZE)) {
    const int size = params.GetInt(T_INIT_UNDO_HISTORY_SIZE);
    // Checked before the cast, since -1 would become a huge unsigned size; 0 and 10000 both pass.
    if (size < 0 || size > kMaxUndoHistorySize)
      throw CEx("The undo history size must be between 0 and " + std::to_string(kMaxUndoHistorySize) + ", not " +
                std::to_string(size) + ".");
    library.SetUndoHistorySize(static_cast<unsigned>(size));
  }
  library.GetVars().SetInitialised(true);
}

}
