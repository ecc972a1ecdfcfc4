#pragma once

#include "app/commands/CCommand.h"
#include "app/commands/JIXIDS.h"
#include "lib/core/CRef.h"

#include <span>

// The command table: for each command id, the class the builder makes, the library-task mode it
// runs in and how it is built from the validated parameters. The command handler's build step
// calls Build once per queue entry, on the UI thread, while no command runs.
namespace NCommandTable {

// Makes the command of validated parameters and answers the reference to its task part.
using CBuild = NJIX::CRef (*)(NJIX::CRef params);

struct CEntry {
  JIXIDS id;
  // The command class; null for a named id that builds nothing (JIXID_CMD_TEST and
  // JIXID_CMD_GENERATE_SCRIPTING_HELP).
  const char* className;
  // The mode of a built command (a set command with "UndoAble" and "Update" runs in Update).
  CCommand::LIB_TASK_MODES mode;
  // Null while the class, or the task it runs, is missing from this build.
  CBuild build;
};

// One entry per named command id (1 to 44 without 30, 36 and 37), ascending.
std::span<const CEntry> Table();
// The entry of `id`; null for an id that is no command (0, 30, 36, 37, above 44...).
const CEntry* Find(JIXIDS id);
// Whether the command of `id` can be built in this build.
bool IsAvailable(JIXIDS id);

// The new command of `id` (a reference to its task part), or an empty reference when the id builds
// nothing. CEx "<scripting name> is not available in this version of TalvoUV." for a command whose
// class is missing; whatever the class's construction throws (bad parameter type, parameters the
// task rejects) passes unchanged, and no half-built command is left.
NJIX::CRef Build(JIXIDS id, NJIX::CRef params);

}
