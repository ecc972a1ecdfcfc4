/*
 * Maps each command id to its class name, its library mode and the function that builds it. Build
 * finds the entry by binary search and passes the parameters to that function, which returns the
 * finished command as a reference. The small adapters above the table give builders of different
 * shapes the one signature the table stores. Ids without a command keep an entry with null name
 * and builder, so Table() still lists them while IsAvailable reports false.
 */
#include "app/commands/NCommandTable.h"

#include "app/commands/CCommandConstrain.h"
#include "app/commands/CCommandCount.h"
#include "app/commands/CCommandCut.h"
#include "app/commands/CCommandDeform.h"
#include "app/commands/CCommandGenerateCheckerboardTexture.h"
#include "app/commands/CCommandGet.h"
#include "app/commands/CCommandGetAsString.h"
#include "app/commands/CCommandHide.h"
#include "app/commands/CCommandInitLib.h"
#include "app/commands/CCommandIslandCopy.h"
#include "app/commands/CCommandIslandGroups.h"
#include "app/commands/CCommandIslandProperties.h"
#include "app/commands/CCommandItemNames.h"
#include "app/commands/CCommandLibTaskEnd.h"
#include "app/commands/CCommandLibTaskUpdate.h"
#include "app/commands/CCommandLoadGridTexture.h"
#include "app/commands/CCommandLoadPrefs.h"
#include "app/commands/CCommandLoad.h"
#include "app/commands/CCommandLoadUserTexture.h"
#include "app/commands/CCommandMove.h"
#include "app/commands/CCommandOptimize.h"
#include "app/commands/CCommandPSExport.h"
#include "app/commands/CCommandPack.h"
#include "app/commands/CCommandPaint.h"
#include "app/commands/CCommandQuit.h"
#include "app/commands/CCommandRasterExport.h"
#include "app/commands/CCommandRedo.h"
#include "app/commands/CCommandResetPrefs.h"
#include "app/commands/CCommandResetVars.h"
#include "app/commands/CCommandSave.h"
#include "app/commands/CCommandResetTo3D.h"
#include "app/commands/CCommandSavePrefs.h"
#include "app/commands/CCommandSelect.h"
#include "app/commands/CCommandSet.h"
#include "app/commands/CCommandSymmetrySet.h"
#include "app/commands/CCommandUVSet.h"
#include "app/commands/CCommandUndo.h"
#include "app/commands/CCommandUnfold.h"
#include "app/commands/CCommandWeld.h"
#include "lib/core/CEx.h"

#include <algorithm>
#include <array>
#include <string>

namespace NCommandTable {

namespace {

using M = CCommand;

// The parameter type converts a pointer to any command into its CTask base before the reference is
// made, as the static_cast does in CCommandSet::Build.
NJIX::CRef Hold(NJIX::CTask* task)
{
  return NJIX::CRef(task);
}

// The application commands take their parameters by reference.
template <class Command>
NJIX::CRef Adapt(NJIX::CRef params)
{
  // A function taking a const reference has a different pointer type from one taking CRef by
  // value, so its address could not go into the table directly. The wrapper takes the value and
  // lends it to Build for the call.
  return Command::Build(params);
}

// The update and end commands are constructed straight from the parameters, which are moved in, so
// the caller's reference is used up.
NJIX::CRef BuildUpdate(NJIX::CRef params)
{
  return Hold(new CCommandLibTaskUpdate(std::move(params)));
}
NJIX::CRef BuildEnd(NJIX::CRef params)
{
  return Hold(new CCommandLibTaskEnd(std::move(params)));
}
// Undo and redo ignore their parameters.
NJIX::CRef BuildUndo(NJIX::CRef)
{
  return Hold(new CCommandUndo());
}
// As with undo, the table still passes parameters, and they are dropped here.
NJIX::CRef BuildRedo(NJIX::CRef)
{
  return Hold(new CCommandRedo());
}

// Entries must stay in ascending id order, because Find searches by halving: an entry out of place
// could be missed although it is listed. Add a new command at the position of its id, not at the
// end. Builders that take CRef by value are listed directly, and those taking a const reference go
// through Adapt. The mode column is the command's usual mode, not a promise about the built
// object: JIXID_CMD_SET is listed as LIB_TASK_DO, yet CCommandSet::Build makes a LIB_TASK_UPDATE
// command when both "UndoAble" and "Update" are on.
const std::array kTable = {
    CEntry{JIXID_CMD_LIB_TASK_UPDATE, "CCommandLibTaskUpdate", M::LIB_TASK_UPDATE, &BuildUpdate},
    CEntry{JIXID_CMD_LIB_TASK_END, "CCommandLibTaskEnd", M::LIB_TASK_END_DO, &BuildEnd},
    CEntry{JIXID_CMD_SAVE, "CCommandSave", M::LIB_TASK_DO, &Adapt<CCommandSave>},
    CEntry{JIXID_CMD_LOAD, "CCommandLoad", M::LIB_TASK_DO, &Adapt<CCommandLoad>},
    CEntry{JIXID_CMD_INIT_LIB, "CCommandInitLib", M::LIB_TASK_DO, &Adapt<CCommandInitLib>},
    CEntry{JIXID_CMD_UNDO, "CCommandUndo", M::LIB_TASK_UNDO, &BuildUndo},
    CEntry{JIXID_CMD_REDO, "CCommandRedo", M::LIB_TASK_REDO, &BuildRedo},
    CEntry{JIXID_CMD_UNFOLD, "CCommandUnfold", M::LIB_TASK_DO, &CCommandUnfold::Build},
    CEntry{JIXID_CMD_LOAD_USER_TEXTURE, "CCommandLoadUserTexture", M::LIB_TASK_NONE, &Adapt<CCommandLoadUserTexture>},
    CEntry{JIXID_CMD_LOAD_GRID_TEXTURE, "CCommandLoadGridTexture", M::LIB_TASK_NONE, &Adapt<CCommandLoadGridTexture>},
    CEntry{JIXID_CMD_GENERATE_CHECKERBOARD_TEXTURE, "CCommandGenerateCheckerboardTexture", M::LIB_TASK_NONE, &Adapt<CCommandGenerateCheckerboardTexture>},
    CEntry{JIXID_CMD_PACK, "CCommandPack", M::LIB_TASK_DO, &CCommandPack::Build},
    CEntry{JIXID_CMD_OPTIMIZE, "CCommandOptimize", M::LIB_TASK_DO, &CCommandOptimize::Build},
    CEntry{JIXID_CMD_ISLAND_PROPERTIES, "CCommandIslandProperties", M::LIB_TASK_DO, &CCommandIslandProperties::Build},
    CEntry{JIXID_CMD_ISLAND_GROUPS, "CCommandIslandGroups", M::LIB_TASK_DO, &CCommandIslandGroups::Build},
    CEntry{JIXID_CMD_SET, "CCommandSet", M::LIB_TASK_DO, &CCommandSet::Build},
    CEntry{JIXID_CMD_RESET_PREFS, "CCommandResetPrefs", M::LIB_TASK_NONE, &Adapt<CCommandResetPrefs>},
    CEntry{JIXID_CMD_RESET_VARS, "CCommandResetVars", M::LIB_TASK_NONE, &Adapt<CCommandResetVars>},
    CEntry{JIXID_CMD_GET, "CCommandGet", M::LIB_TASK_NONE, &Adapt<CCommandGet>},
    CEntry{JIXID_CMD_GET_AS_STRING, "CCommandGetAsString", M::LIB_TASK_NONE, &Adapt<CCommandGetAsString>},
    CEntry{JIXID_CMD_COUNT, "CCommandCount", M::LIB_TASK_NONE, &Adapt<CCommandCount>},
    CEntry{JIXID_CMD_ITEM_NAMES, "CCommandItemNames", M::LIB_TASK_NONE, &Adapt<CCommandItemNames>},
    CEntry{JIXID_CMD_TEST, nullptr, M::LIB_TASK_NONE, nullptr},
    CEntry{JIXID_CMD_SAVE_PREFERENCES, "CCommandSavePrefs", M::LIB_TASK_NONE, &Adapt<CCommandSavePrefs>},
    CEntry{JIXID_CMD_CUT, "CCommandCut", M::LIB_TASK_DO, &CCommandCut::Build},
    CEntry{JIXID_CMD_WELD, "CCommandWeld", M::LIB_TASK_DO, &CCommandWeld::Build},
    CEntry{JIXID_CMD_RESET_TO_3D, "CCommandResetTo3D", M::LIB_TASK_DO, &CCommandResetTo3D::Build},
    CEntry{JIXID_CMD_CONSTRAIN, "CCommandConstrain", M::LIB_TASK_DO, &CCommandConstrain::Build},
    CEntry{JIXID_CMD_MOVE, "CCommandMove", M::LIB_TASK_DO, &CCommandMove::Build},
    CEntry{JIXID_CMD_UVSET, "CCommandUVSet", M::LIB_TASK_DO, &CCommandUVSet::Build},
    CEntry{JIXID_CMD_HIDE, "CCommandHide", M::LIB_TASK_DO, &CCommandHide::Build},
    CEntry{JIXID_CMD_LOAD_PREFS, "CCommandLoadPrefs", M::LIB_TASK_NONE, &Adapt<CCommandLoadPrefs>},
    CEntry{JIXID_CMD_GENERATE_SCRIPTING_HELP, nullptr, M::LIB_TASK_NONE, nullptr},
    CEntry{JIXID_CMD_QUIT, "CCommandQuit", M::LIB_TASK_NONE, &Adapt<CCommandQuit>},
    CEntry{JIXID_CMD_ISLAND_COPY, "CCommandIslandCopy", M::LIB_TASK_DO, &CCommandIslandCopy::Build},
    CEntry{JIXID_CMD_SYMMETRY_SET, "CCommandSymmetrySet", M::LIB_TASK_DO, &CCommandSymmetrySet::Build},
    CEntry{JIXID_CMD_PS_EXPORT, "CCommandPSExport", M::LIB_TASK_DO, &CCommandPSExport::Build},
    CEntry{JIXID_CMD_RASTER_EXPORT, "CCommandRasterExport", M::LIB_TASK_DO, &CCommandRasterExport::Build},
    CEntry{JIXID_CMD_SELECT, "CCommandSelect", M::LIB_TASK_DO, &CCommandSelect::Build},
    CEntry{JIXID_CMD_DEFORM, "CCommandDeform", M::LIB_TASK_DO, &CCommandDeform::Build},
    CEntry{JIXID_CMD_PAINT_MAP, "CCommandPaint", M::LIB_TASK_DO, &CCommandPaint::Build},
};

}

// The span views an array with static storage, so it stays valid while the program runs and
// nothing is copied.
std::span<const CEntry> Table()
{
  return kTable;
}

const CEntry* Find(JIXIDS id)
{
  const auto found = std::lower_bound(kTable.begin(), kTable.end(), id,
                                      [](const CEntry& entry, JIXIDS wanted) { return entry.id < wanted; });
  // The end test must come first, since the end iterator may not be dereferenced. JIXID_NONE
  // (5002) lies past the command ids, so its search runs to the end and gives null. The &* turns
  // the array iterator, which need not be a pointer, into one.
  return found != kTable.end() && found->id == id ? &*found : nullptr;
}

bool IsAvailable(JIXIDS id)
{
  const CEntry* entry = Find(id);
  // All three conditions are needed: JIXID_CMD_TEST has an entry, but its null name and builder
  // make it unavailable.
  return entry != nullptr && entry->className != nullptr && entry->build != nullptr;
}

// Takes ownership of `params` and hands them to the entry's builder. For JIXID_CMD_SELECT that is
// CCommandSelect::Build, which returns a command with its undoability already set.
NJIX::CRef Build(JIXIDS id, NJIX::CRef params)
{
  const CEntry* entry = Find(id);
  // The name is tested before the builder, so an id that is not in the table and one listed
  // without a class, such as JIXID_CMD_TEST, both give a null reference instead of an exception.
  // Callers must check for it before using the result.
  if (entry == nullptr || entry->className == nullptr)
    return NJIX::CRef();
  if (entry->build == nullptr)
    throw NJIX::CEx(NJixIds::MacroNameToScriptingName(NJixIds::MacroName(id)) +
                    " is not available in this version of TalvoUV.");
  // Whatever the builder throws passes to the caller unchanged, for example an exception from the
  // export's constructor when a save is built.
  return entry->build(std::move(params));
}

}
