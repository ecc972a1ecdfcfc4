/*
 * Checks that the command builder, the command table and the named ids agree, and how parameters
 * are treated on the way to a command. The expected rows are written out by hand here and not read
 * from the table, so a change to the table has to be matched in this file. Some tests call the
 * builder directly and look at the object it returns. Others post through the queue with Run,
 * where validation, error reports and the undo history come into play.
 */
#include "tests/app/commands/CommandTableFixtures.h"

#include "app/commands/CCommandConstrain.h"
#include "app/commands/CCommandInitLib.h"
#include "app/commands/CCommandLoad.h"
#include "app/commands/CCommandLoadUserTexture.h"
#include "app/commands/CCommandLoadGridTexture.h"
#include "app/commands/CCommandGenerateCheckerboardTexture.h"
#include "app/commands/CCommandResetPrefs.h"
#include "app/commands/CCommandResetVars.h"
#include "app/commands/CCommandGet.h"
#include "app/commands/CCommandGetAsString.h"
#include "app/commands/CCommandCount.h"
#include "app/commands/CCommandItemNames.h"
#include "app/commands/CCommandSave.h"
#include "app/commands/CCommandSavePrefs.h"
#include "app/commands/CCommandLoadPrefs.h"
#include "app/commands/CCommandQuit.h"
#include "app/commands/CCommandCut.h"
#include "app/commands/CCommandIslandGroups.h"
#include "app/commands/CCommandHide.h"
#include "app/commands/CCommandIslandCopy.h"
#include "app/commands/CCommandDeform.h"
#include "app/commands/CCommandPaint.h"
#include "app/commands/CCommandPSExport.h"
#include "app/commands/CCommandRasterExport.h"
#include "app/commands/CCommandIslandProperties.h"
#include "app/commands/CCommandLibTaskEnd.h"
#include "app/commands/CCommandLibTaskUpdate.h"
#include "app/commands/CCommandMove.h"
#include "app/commands/CCommandOptimize.h"
#include "app/commands/CCommandPack.h"
#include "app/commands/CCommandRedo.h"
#include "app/commands/CCommandResetTo3D.h"
#include "app/commands/CCommandSelect.h"
#include "app/commands/CCommandSet.h"
#include "app/commands/CCommandSymmetrySet.h"
#include "app/commands/CCommandUVSet.h"
#include "app/commands/CCommandUndo.h"
#include "app/commands/CCommandUnfold.h"
#include "app/commands/CCommandWeld.h"
#include "app/commands/NCommandTable.h"
#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <typeinfo>
#include <vector>
#include <typeindex>

using apptest::CCommandTableHarness;

namespace {

using M = CCommand;

// What an id must build: its class and mode, or nothing (no class), or the "not available" error
// while its class is missing from the build.
struct SExpected {
  JIXIDS id;
  // An empty value would stand for an id that builds no class. Rows made with Type() always hold
  // one, and the test relies on that when it dereferences. A type_index is used because it can be
  // copied, which a type_info cannot.
  std::optional<std::type_index> type;
  // Compared with the built command, its clone and the table entry, so none of them can drift from
  // the others unnoticed.
  M::LIB_TASK_MODES mode;
};

// T must be a complete class for typeid, which is why the header of each listed command is
// included above.
template <class T>
std::optional<std::type_index> Type()
{
  return std::type_index(typeid(T));
}

// Built on first use and kept until the program ends, so the reference stays valid. Update, end,
// undo and redo have modes of their own; the other rows run a library task with LIB_TASK_DO. A
// newly named command needs a row here or in one of the other lists, or the coverage test fails.
const std::vector<SExpected>& Built()
{
  static const std::vector<SExpected> kBuilt = {
      {JIXID_CMD_LIB_TASK_UPDATE, Type<CCommandLibTaskUpdate>(), M::LIB_TASK_UPDATE},
      {JIXID_CMD_LIB_TASK_END, Type<CCommandLibTaskEnd>(), M::LIB_TASK_END_DO},
      {JIXID_CMD_SAVE, Type<CCommandSave>(), M::LIB_TASK_DO},
      {JIXID_CMD_LOAD, Type<CCommandLoad>(), M::LIB_TASK_DO},
      {JIXID_CMD_UNDO, Type<CCommandUndo>(), M::LIB_TASK_UNDO},
      {JIXID_CMD_REDO, Type<CCommandRedo>(), M::LIB_TASK_REDO},
      {JIXID_CMD_UNFOLD, Type<CCommandUnfold>(), M::LIB_TASK_DO},
      {JIXID_CMD_PACK, Type<CCommandPack>(), M::LIB_TASK_DO},
      {JIXID_CMD_OPTIMIZE, Type<CCommandOptimize>(), M::LIB_TASK_DO},
      {JIXID_CMD_ISLAND_PROPERTIES, Type<CCommandIslandProperties>(), M::LIB_TASK_DO},
      {JIXID_CMD_SET, Type<CCommandSet>(), M::LIB_TASK_DO},
      {JIXID_CMD_CUT, Type<CCommandCut>(), M::LIB_TASK_DO},
      {JIXID_CMD_WELD, Type<CCommandWeld>(), M::LIB_TASK_DO},
      {JIXID_CMD_RESET_TO_3D, Type<CCommandResetTo3D>(), M::LIB_TASK_DO},
      {JIXID_CMD_CONSTRAIN, Type<CCommandConstrain>(), M::LIB_TASK_DO},
      {JIXID_CMD_MOVE, Type<CCommandMove>(), M::LIB_TASK_DO},
      {JIXID_CMD_UVSET, Type<CCommandUVSet>(), M::LIB_TASK_DO},
      {JIXID_CMD_SYMMETRY_SET, Type<CCommandSymmetrySet>(), M::LIB_TASK_DO},
      {JIXID_CMD_SELECT, Type<CCommandSelect>(), M::LIB_TASK_DO},
      {JIXID_CMD_ISLAND_GROUPS, Type<CCommandIslandGroups>(), M::LIB_TASK_DO},
      {JIXID_CMD_HIDE, Type<CCommandHide>(), M::LIB_TASK_DO},
      {JIXID_CMD_ISLAND_COPY, Type<CCommandIslandCopy>(), M::LIB_TASK_DO},
      {JIXID_CMD_DEFORM, Type<CCommandDeform>(), M::LIB_TASK_DO},
      {JIXID_CMD_PAINT_MAP, Type<CCommandPaint>(), M::LIB_TASK_DO},
      {JIXID_CMD_PS_EXPORT, Type<CCommandPSExport>(), M::LIB_TASK_DO},
      {JIXID_CMD_RASTER_EXPORT, Type<CCommandRasterExport>(), M::LIB_TASK_DO},
  };
  return kBuilt;
}

// Named command ids whose class is not in this build yet (none at present; the check stays for the
// next one).
const std::set<JIXIDS> kNotAvailable = {};

// The application commands: their class, their mode, and parameters they accept (a path text for
// the value commands and textures, a table or nothing for the others).
struct SAppCommand {
  JIXIDS id;
  // Points at a type_info, which lives as long as the program, so a row owns nothing here.
  const std::type_info* type;
  CCommand::LIB_TASK_MODES mode;
  // Goes to the builder as it stands, without the validation that Defaults does for the rows of
  // Built.
  NJIX::CRef params;
};

// These commands are built but never posted, so even JIXID_CMD_QUIT can be listed without being
// run. In this list only JIXID_CMD_INIT_LIB runs a library task; the others have mode
// LIB_TASK_NONE.
std::vector<SAppCommand> AppCommands()
{
  const NJIX::CRef path(std::string("Prefs.UndoHistorySize"));
  const NJIX::CRef table(NJIX::VT_TABLE);
  return {
      {JIXID_CMD_INIT_LIB, &typeid(CCommandInitLib), M::LIB_TASK_DO, table},
      {JIXID_CMD_LOAD_USER_TEXTURE, &typeid(CCommandLoadUserTexture), M::LIB_TASK_NONE, path},
      {JIXID_CMD_LOAD_GRID_TEXTURE, &typeid(CCommandLoadGridTexture), M::LIB_TASK_NONE, path},
      {JIXID_CMD_GENERATE_CHECKERBOARD_TEXTURE, &typeid(CCommandGenerateCheckerboardTexture), M::LIB_TASK_NONE, table},
      {JIXID_CMD_RESET_PREFS, &typeid(CCommandResetPrefs), M::LIB_TASK_NONE, table},
      {JIXID_CMD_RESET_VARS, &typeid(CCommandResetVars), M::LIB_TASK_NONE, table},
      {JIXID_CMD_GET, &typeid(CCommandGet), M::LIB_TASK_NONE, path},
      {JIXID_CMD_GET_AS_STRING, &typeid(CCommandGetAsString), M::LIB_TASK_NONE, path},
      {JIXID_CMD_COUNT, &typeid(CCommandCount), M::LIB_TASK_NONE, path},
      {JIXID_CMD_ITEM_NAMES, &typeid(CCommandItemNames), M::LIB_TASK_NONE, path},
      {JIXID_CMD_SAVE_PREFERENCES, &typeid(CCommandSavePrefs), M::LIB_TASK_NONE, table},
      {JIXID_CMD_LOAD_PREFS, &typeid(CCommandLoadPrefs), M::LIB_TASK_NONE, table},
      {JIXID_CMD_QUIT, &typeid(CCommandQuit), M::LIB_TASK_NONE, table},
  };
}

// The validated defaults of an id's definition, as the handler hands them to the builder (a UV-set
// command also needs the set's name, an island copy a mode).
NJIX::CRef Defaults(JIXIDS id)
{
  // at() throws for an id without an entry, so a new row in Built also needs a definition in
  // CommandDefinitions.
  const NJIX::CRef definition = apptest::CommandDefinitions().at(id)();
  NJIX::CRef given(NJIX::VT_TABLE);
  if (id == JIXID_CMD_UVSET)
    given->Add("Name", NJIX::CRef("Second"));
  if (id == JIXID_CMD_ISLAND_COPY)
    given->Add("Mode", NJIX::CRef("CopyCoordinates"));
  // Apart from the two ids above, the given table is empty, so the result holds only what the
  // definition itself supplies.
  return NJIX::CRef::ValidateParams(definition, given);
}

class NCommandTableTest : public ::testing::Test {
protected:
  // The harness is a member and thus already built when this body runs. Loading empties the
  // library, so each test starts with a small mesh and nothing to undo, which is the position -1
  // that later tests expect.
  NCommandTableTest() { h.Load(NJIX::NFixtures::QuadGrid(2, 2)); }
  CCommandTableHarness h;
};

}

TEST_F(NCommandTableTest, EveryIdBuildsTheClassAndModeOfTheTable)
{
  for (const SExpected& expected : Built()) {
    SCOPED_TRACE(NJixIds::MacroName(expected.id));
    NJIX::CRef built = CCommandHandler::CommandBuilder(expected.id, Defaults(expected.id));
    // Must hold before the handle is dereferenced in the next check.
    ASSERT_TRUE(built);
    // typeid of the dereferenced object gives its dynamic type, so a base or derived class in
    // place of the expected one fails.
    EXPECT_EQ(std::type_index(typeid(*built)), *expected.type);
    const CCommand* command = CCommand::FromTask(built.Ptr());
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->GetMode(), expected.mode);
    // The mode is kept in the table entry as well as in the command, so both are checked.
    const NCommandTable::CEntry* entry = NCommandTable::Find(expected.id);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mode, expected.mode);
    EXPECT_TRUE(NCommandTable::IsAvailable(expected.id));
    // The clone is an independent command of the same class and mode.
    NJIX::CRef clone(built->Clone());
    EXPECT_EQ(std::type_index(typeid(*clone)), *expected.type);
    EXPECT_EQ(CCommand::FromTask(clone.Ptr())->GetMode(), expected.mode);
    // A Clone that answered the same object would pass the checks on class and mode, so the
    // pointers are compared too.
    EXPECT_NE(clone.Ptr(), built.Ptr());
  }
}

TEST_F(NCommandTableTest, ApplicationCommandsBuildTheirClassAndMode)
{
  for (const SAppCommand& expected : AppCommands()) {
    SCOPED_TRACE(NJixIds::MacroName(expected.id));
    // These ids have no entry in CommandDefinitions, so Defaults cannot serve them and the row's
    // own parameters are used.
    NJIX::CRef built = CCommandHandler::CommandBuilder(expected.id, expected.params);
    ASSERT_TRUE(built);
    EXPECT_EQ(std::type_index(typeid(*built)), std::type_index(*expected.type));
    const CCommand* command = CCommand::FromTask(built.Ptr());
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->GetMode(), expected.mode);
    EXPECT_EQ(NCommandTable::Find(expected.id)->mode, expected.mode);
    EXPECT_TRUE(NCommandTable::IsAvailable(expected.id));
  }
}

TEST_F(NCommandTableTest, UnassignedAndClasslessIdsBuildNothing)
{
  // 23, 30, 34, 36 and 37 lie inside the span of 1 to 44 that the coverage test scans; the rest
  // lie outside it.
  for (const int id : {0, 23, 30, 34, 36, 37, 45, 46, 48, 1000, static_cast<int>(JIXID_NONE), -1}) {
    SCOPED_TRACE(id);
    // The cast lets any int pass as an id. The builder must answer an empty handle, since an
    // exception would fail the test.
    EXPECT_FALSE(CCommandHandler::CommandBuilder(static_cast<JIXIDS>(id), NJIX::CRef(NJIX::VT_TABLE)));
    EXPECT_FALSE(NCommandTable::IsAvailable(static_cast<JIXIDS>(id)));
  }
}

TEST_F(NCommandTableTest, TheTableCoversEveryNamedCommandOnce)
{
  // Three sets must be equal: the ids expected in this file, the named ids and the ids in the
  // table. Equality catches a missing id as well as a surplus one.
  std::set<JIXIDS> covered;
  for (const SExpected& expected : Built())
    covered.insert(expected.id);
  covered.insert(kNotAvailable.begin(), kNotAvailable.end());
  for (const SAppCommand& command : AppCommands())
    covered.insert(command.id);
  // Both are named and in the table, but no row above states a class for them, so they are added
  // by hand.
  covered.insert({JIXID_CMD_TEST, JIXID_CMD_GENERATE_SCRIPTING_HELP});
  std::set<JIXIDS> named;
  // IsNamed skips the gaps in the numbering. An id named above 44 needs a higher bound here, or it
  // stays out of the set.
  for (int id = 1; id <= 44; ++id)
    if (NJixIds::IsNamed(id))
      named.insert(static_cast<JIXIDS>(id));
  EXPECT_EQ(covered, named);
  std::set<JIXIDS> inTable;
  // The second part of insert's result is false when the id is already there, so an id with two
  // rows fails here. Comparing the sets alone would hide it, as a set drops duplicates.
  for (const NCommandTable::CEntry& entry : NCommandTable::Table())
    EXPECT_TRUE(inTable.insert(entry.id).second) << entry.id;
  EXPECT_EQ(inTable, named);
}

TEST_F(NCommandTableTest, AMissingClassAnswersNotAvailableByItsScriptingName)
{
  // With an empty kNotAvailable this loop does nothing and the test ends at the return below. Both
  // parts take effect as soon as an id is added.
  for (const JIXIDS id : kNotAvailable) {
    SCOPED_TRACE(NJixIds::MacroName(id));
    EXPECT_FALSE(NCommandTable::IsAvailable(id));
    try {
      CCommandHandler::CommandBuilder(id, NJIX::CRef(NJIX::VT_TABLE));
      // Reached only when the builder returns instead of throwing.
      ADD_FAILURE() << "built";
    } catch (const NJIX::CEx& error) {
      EXPECT_EQ(error.Msg(), NJixIds::MacroNameToScriptingName(NJixIds::MacroName(id)) +
                                 " is not available in this version of TalvoUV.");
    }
  }
  // Needed before the next step, because begin() of an empty set must not be dereferenced.
  if (kNotAvailable.empty())
    return;
  // Through the queue: a clear error report, and the library is left as it was.
  const JIXIDS missing = *kNotAvailable.begin();
  // The harness registers only the ids in CommandDefinitions, so this one gets an empty definition
  // before it is posted.
  h.app.GetHandler().GetRegistry().Register(missing, NJixIds::MacroName(missing), NJIX::CVal(NJIX::VT_TABLE));
  const NJIX::CRef output = h.Run(missing, NJIX::CVal(NJIX::VT_TABLE));
  EXPECT_EQ(output->GetString("ErrorBox"),
            NJixIds::MacroNameToScriptingName(NJixIds::MacroName(missing)) + " is not available in this version of TalvoUV.");
  EXPECT_EQ(h.app.GetLib().GetUndoPosition(), -1);
}

TEST_F(NCommandTableTest, HighlightingIsNeverUndoableEveryOtherSelectionIs)
{
  struct SCase {
    const char* name;
    // Has three states, because a missing key and an explicit false must both leave the selection
    // undoable.
    std::optional<bool> highlight;
    bool undoable;
  };
  for (const SCase& c : {SCase{"absent", std::nullopt, true}, SCase{"off", false, true}, SCase{"on", true, false}}) {
    SCOPED_TRACE(c.name);
    NJIX::CVal given(NJIX::VT_TABLE);
    given.Add("PrimType", NJIX::CRef("Island"));
    given.Add("IDs", NJIX::CRef(std::vector<int>{0}, NJIX::VP_NONE));
    given.Add("List", NJIX::CRef(true));
    given.Add("Select", NJIX::CRef(true));
    // The key is added only when the case gives one, so the first case runs on the definition's
    // default.
    if (c.highlight)
      given.Add("Highlight", NJIX::CRef(*c.highlight));
    // Built directly: the task's own flag.
    const NJIX::CRef params = NJIX::CRef::ValidateParams(NJIX::CTaskSelectParams::Definition(),
                                                         NJIX::CRef(given.Clone()));
    NJIX::CRef built = CCommandHandler::CommandBuilder(JIXID_CMD_SELECT, params);
    // The cast throws if the built object is not a CTask, which also fails the test.
    EXPECT_EQ(dynamic_cast<NJIX::CTask&>(*built).IsUndoAble(), c.undoable);
    // Through the queue: the undo history grows by one entry or not at all.
    const std::int32_t before = h.app.GetLib().GetUndoPosition();
    const NJIX::CRef output = h.Run(JIXID_CMD_SELECT, given);
    EXPECT_FALSE(output->Exists("ErrorBox"));
    EXPECT_EQ(h.app.GetLib().GetUndoPosition(), before + (c.undoable ? 1 : 0));
  }
}

TEST_F(NCommandTableTest, UndoAndRedoIgnoreTheirParameters)
{
  // Handed straight to the builder, so the key is not first checked against the definition
  // registered for these ids.
  NJIX::CRef junk(NJIX::VT_TABLE);
  junk->Add("Anything", NJIX::CRef(3));
  for (const JIXIDS id : {JIXID_CMD_UNDO, JIXID_CMD_REDO}) {
    NJIX::CRef built = CCommandHandler::CommandBuilder(id, junk);
    ASSERT_TRUE(built);
    // The table was dropped and not stored, in contrast to the update and end commands in the next
    // test.
    EXPECT_FALSE(CCommand::FromTask(built.Ptr())->GetUpdateData());
  }
  // Right after initialisation nothing is stored: an undo finds nothing to undo.
  EXPECT_EQ(h.Run(JIXID_CMD_UNDO, NJIX::CVal(NJIX::VT_TABLE))->GetString("InfoNNL"), "Undo: ");
}

TEST_F(NCommandTableTest, UpdateAndEndKeepTheirParametersShared)
{
  NJIX::CRef data(NJIX::VT_TABLE);
  data->Add("Step", NJIX::CRef(1));
  for (const JIXIDS id : {JIXID_CMD_LIB_TASK_UPDATE, JIXID_CMD_LIB_TASK_END}) {
    NJIX::CRef built = CCommandHandler::CommandBuilder(id, data);
    // The same object is expected, not an equal copy, so a later change to data is seen by the
    // command too.
    EXPECT_EQ(CCommand::FromTask(built.Ptr())->GetUpdateData().Ptr(), data.Ptr());
  }
}

TEST_F(NCommandTableTest, RejectedParametersBuildNoCommand)
{
  // A key the cut definition lacks fails in validation, before anything changes.
  NJIX::CVal given(NJIX::VT_TABLE);
  // Only this key is given, so the error in the report can come from nothing else.
  given.Add("Sideways", NJIX::CRef(true));
  // The edge count and the undo position together show that the cut neither ran nor was stored.
  const auto before = h.app.GetLib().GetMultiMesh().GetEdgesNB();
  const NJIX::CRef output = h.Run(JIXID_CMD_CUT, given);
  EXPECT_EQ(output->GetString("ErrorBox"), "Error: The parameter 'Sideways' is not recognized.");
  EXPECT_EQ(h.app.GetLib().GetMultiMesh().GetEdgesNB(), before);
  EXPECT_EQ(h.app.GetLib().GetUndoPosition(), -1);
  // A constructor that throws leaves no command behind.
  NJIX::CRef badPlane(NJIX::VT_TABLE);
  badPlane->Add("Tilt", NJIX::CRef(1.0));
  // Called without the queue, so the unknown key gets past validation and the command's own
  // constructor has to reject it. The exception must reach the caller.
  EXPECT_THROW(CCommandHandler::CommandBuilder(JIXID_CMD_SYMMETRY_SET, badPlane), NJIX::CEx);
}
