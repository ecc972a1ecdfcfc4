/*
 * Builds the set command's parameter table in three ways: from separate values, from an existing
 * table, or from the definition itself. The last two both go through Definition(), so a key added
 * there reaches validation and filtering alike.
 */
#include "app/commands/CTaskDataTreeChangeParam.h"

CTaskDataTreeChangeParam::CTaskDataTreeChangeParam(std::string path, NJIX::CRef value, bool update, bool undoAble)
    : NJIX::CVal(NJIX::VT_TABLE)
{
  Add("Path", NJIX::CRef(std::move(path)));
  // A null value leaves the key out, which CCommandSet::Build later reads as VT_NONE.
  if (value)
    Add("Value", std::move(value));
  if (update)
    Add("Update", NJIX::CRef(true));
  if (undoAble)
    Add("UndoAble", NJIX::CRef(true));
}

CTaskDataTreeChangeParam::CTaskDataTreeChangeParam(const NJIX::CVal& params) : NJIX::CVal(NJIX::VT_TABLE)
{
  // Validation works on a clone, so the caller's table is not the one handed over.
  const NJIX::CRef validated = NJIX::CRef::ValidateParams(Definition(), NJIX::CRef(params.Clone()));
  NJIX::CVal::operator=(*validated);
}

CTaskDataTreeChangeParam::CTaskDataTreeChangeParam(NJIX::VALPROPS props) : NJIX::CVal(NJIX::VT_TABLE)
{
  const NJIX::CRef filtered = NJIX::CRef::Filter(Definition(), props, NJIX::CRef::FILTER_ANY, true);
  // A null filter result leaves this an empty table.
  if (filtered)
    NJIX::CVal::operator=(*filtered);
}

CTaskDataTreeChangeParam::~CTaskDataTreeChangeParam() = default;

NJIX::CVal* CTaskDataTreeChangeParam::Clone() const
{
  return new CTaskDataTreeChangeParam(*this);
}

NJIX::CRef CTaskDataTreeChangeParam::Definition()
{
  NJIX::CRef definition(NJIX::VT_TABLE);
  definition->Add("#Path string \"\"");
  definition->Add("#Value none");
  definition->Add("#Update bool");
  definition->Add("#UndoAble bool");
  return definition;
}
