/*
 * Builds the library's selection command, then derives its undoability from the "Highlight"
 * switch.
 */
#include "app/commands/CCommandSelect.h"

NJIX::CRef CCommandSelect::Build(NJIX::CRef params)
{
  // Read before `params` is moved away on the next line.
  const bool highlight = params->Enabled("Highlight");
  NJIX::CRef built = CCommandLibTask::Build(std::move(params));
  dynamic_cast<NJIX::CTask&>(*built).SetUndoAble(!highlight);
  return built;
}
