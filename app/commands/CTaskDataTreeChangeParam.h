#pragma once

#include "lib/core/CRef.h"
#include "lib/core/CVal.h"

#include <string>

// The parameter table of the set command (JIXID_CMD_SET): "Path" (dotted path in the application
// data tree; "!" only notifies), "Value" (any type), "Update" and "UndoAble" (missing counts as
// false). Definition() is what posted sets are validated against.
class CTaskDataTreeChangeParam : public NJIX::CVal {
public:
  // --- construction
  // {"Path" = path}, plus "Value" when `value` is not null, "Update" = true only when `update`,
  // "UndoAble" = true only when `undoAble`.
  CTaskDataTreeChangeParam(std::string path, NJIX::CRef value, bool update, bool undoAble);
  // A copy of `params` validated against the definition and completed with its defaults.
  // CExNotFound for a key the definition lacks.
  explicit CTaskDataTreeChangeParam(const NJIX::CVal& params);
  // The definition filtered by value properties (NJIX::CRef::Filter, any of `props`).
  explicit CTaskDataTreeChangeParam(NJIX::VALPROPS props);
  CTaskDataTreeChangeParam(const CTaskDataTreeChangeParam& other) = default;
  ~CTaskDataTreeChangeParam() override;
  NJIX::CVal* Clone() const override;

  // "Path" an empty string added by validation; "Value" of any type, "Update" and "UndoAble" bools
  // (false), all three left out when not given.
  static NJIX::CRef Definition();
};
