/*
 * Checks the task that writes a value, or some keys of a table, into an existing place of the
 * application data tree, or of the library for paths under "Lib". The tests call Do, Update, Undo
 * and Redo directly with the library as argument and then read the tree back. The tree is reached
 * through static CAppData calls, so the fixture sets its own entries before each test.
 */
#include "tests/app/AppFixtures.h"

#include "app/base/CAppData.h"
#include "app/commands/CTaskDataTreeChange.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "lib/core/CEx.h"

#include <gtest/gtest.h>

using apptest::CAppHarness;

namespace {

// The task run directly on the UI thread (the test thread), against an application data tree with
// a small table under "Prefs".
class CTaskDataTreeChangeTest : public ::testing::Test {
protected:
  // The entries cover an int, a double and a text, so the type rules of a merge can be tried. The
  // dotted keys nest them in one table "Test" of three entries, the count that the merge test
  // relies on.
  CTaskDataTreeChangeTest()
  {
    NJIX::CVal& prefs = CAppData::GetPrefs();
    prefs.Add("Test.Size", NJIX::CRef(4));
    prefs.Add("Test.Scale", NJIX::CRef(0.5));
    prefs.Add("Test.Name", NJIX::CRef("grid"));
  }
  static NJIX::CVal& Prefs() { return CAppData::GetPrefs(); }
  static NJIX::CRef Table(std::initializer_list<std::pair<const char*, NJIX::CRef>> entries)
  {
    NJIX::CRef table(NJIX::VT_TABLE);
    for (const auto& [key, value] : entries)
      table->Add(key, value);
    return table;
  }

  CAppHarness h;
};

}

TEST_F(CTaskDataTreeChangeTest, ParameterTablesHoldOnlyWhatWasAsked)
{
  // Switches that are false are not stored, so only Path and Value remain.
  const CTaskDataTreeChangeParam plain("Prefs.Test.Size", NJIX::CRef(5), false, false);
  EXPECT_EQ(plain.GetTable().Size(), 2u);
  EXPECT_EQ(plain.GetString("Path"), "Prefs.Test.Size");
  EXPECT_EQ(plain.GetInt("Value"), 5);

  // A default CRef means no value and leaves the key out, so only Path is stored.
  const CTaskDataTreeChangeParam noValue("Vars.X", NJIX::CRef(), false, false);
  EXPECT_EQ(noValue.GetTable().Size(), 1u);

  const CTaskDataTreeChangeParam drag("Vars.X", NJIX::CRef(1), true, true);
  EXPECT_TRUE(drag.GetBool("Update"));
  EXPECT_TRUE(drag.GetBool("UndoAble"));

  // Validation adds only the path, and adds nothing to a table that has it.
  const CTaskDataTreeChangeParam validated(plain);
  EXPECT_EQ(validated, plain);
  const CTaskDataTreeChangeParam empty{NJIX::CVal(NJIX::VT_TABLE)};
  EXPECT_EQ(empty.GetTable().Size(), 1u);
  EXPECT_EQ(empty.GetString("Path"), "");

  NJIX::CVal unknown(NJIX::VT_TABLE);
  // The misspelt key is the point here: a key that the definition lacks must throw rather than be
  // ignored.
  unknown.Add("Paht", NJIX::CRef("Vars.X"));
  EXPECT_THROW(CTaskDataTreeChangeParam{unknown}, NJIX::CExNotFound);

  // The definition filtered to what validation adds.
  const CTaskDataTreeChangeParam defaults(NJIX::VP_ADDDEFAULT);
  EXPECT_EQ(defaults.GetTable().Size(), 1u);
  EXPECT_TRUE(defaults.Exists("Path"));
  // The four are Path, Value, Update and UndoAble. Validation fills in only Path, so the others
  // appear only when they are given.
  EXPECT_EQ(CTaskDataTreeChangeParam::Definition()->GetTable().Size(), 4u);
}

TEST_F(CTaskDataTreeChangeTest, MergesChangeOnlyValuesThatExist)
{
  // The columns size, scale and text give the tree after the merge, so rows that fail list the
  // starting values 4, 0.5 and "grid".
  const struct {
    const char* name;
    const char* path;
    NJIX::CRef value;
    bool fails;
    int size;
    double scale;
    const char* text;
  } cases[] = {
      {"a leaf", "Prefs.Test.Size", NJIX::CRef(7), false, 7, 0.5, "grid"},
      {"an int where a double is", "Prefs.Test.Scale", NJIX::CRef(2), false, 4, 2.0, "grid"},
      {"part of a table", "Prefs.Test", Table({{"Name", NJIX::CRef("tiles")}}), false, 4, 0.5, "tiles"},
      {"a key the table lacks", "Prefs.Test", Table({{"Size", NJIX::CRef(9)}, {"Colour", NJIX::CRef(1)}}), true, 4,
       0.5, "grid"},
      {"a text where an int is", "Prefs.Test.Size", NJIX::CRef("nine"), true, 4, 0.5, "grid"},
      {"a path that does not exist", "Prefs.Test.Depth", NJIX::CRef(1), true, 4, 0.5, "grid"},
      {"no value", "Prefs.Test.Size", NJIX::CRef(), true, 4, 0.5, "grid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from the same values, because the tree keeps what the row before wrote.
    Prefs().SetInt("Test.Size") = 4;
    Prefs().SetDouble("Test.Scale") = 0.5;
    Prefs().SetString("Test.Name") = "grid";
    CTaskDataTreeChange task(c.path, c.value);
    // A failed merge must not be half done: with Size 9 and the unknown Colour in one table, Size
    // must still read 4 below.
    if (c.fails)
      EXPECT_THROW(task.Do(h.app.GetLib()), NJIX::CEx);
    else
      EXPECT_NO_THROW(task.Do(h.app.GetLib()));
    EXPECT_EQ(Prefs().GetInt("Test.Size"), c.size);
    EXPECT_DOUBLE_EQ(Prefs().GetDouble("Test.Scale"), c.scale);
    EXPECT_EQ(Prefs().GetString("Test.Name"), c.text);
    // The tree never grows.
    EXPECT_EQ(Prefs().GetTable("Test").Size(), 3u);
    if (!c.fails) {
      EXPECT_EQ(task.GetOutput()->GetString("Path"), c.path);
    }
  }
  // Here the parent table is missing too, and the exact error type counts, where the loop accepts
  // a CEx.
  CTaskDataTreeChange missing("Prefs.Nothing.Here", NJIX::CRef(1));
  EXPECT_THROW(missing.Do(h.app.GetLib()), NJIX::CExNotFound);
}

TEST_F(CTaskDataTreeChangeTest, NotifyAndEmptyPathsLeaveTheTreeAlone)
{
  // Cloned because a plain reference would change along with the tree, and the comparison at the
  // end would then prove nothing.
  const NJIX::CRef before(CAppData::GetData()->Clone());
  CTaskDataTreeChange notify("!", NJIX::CRef(3));
  notify.Do(h.app.GetLib());
  // The output names the path only; the value 3 does not appear in it.
  EXPECT_EQ(*notify.GetOutput(), *Table({{"Path", NJIX::CRef("!")}}));
  CTaskDataTreeChange nothing("", NJIX::CRef(3));
  nothing.Do(h.app.GetLib());
  // An empty path reports nothing at all, whereas "!" still publishes its path.
  EXPECT_FALSE(nothing.GetOutput()->IsTable());
  // An undoable notification undoes and redoes as a notification: it never blocks the history.
  CTaskDataTreeChange undoable("!", NJIX::CRef(NJIX::VT_NONE), NJIX::CRef(3));
  undoable.Do(h.app.GetLib());
  EXPECT_NO_THROW(undoable.Undo(h.app.GetLib()));
  EXPECT_NO_THROW(undoable.Redo(h.app.GetLib()));
  EXPECT_EQ(undoable.GetOutput()->GetString("Path"), "!");
  EXPECT_EQ(Prefs(), before->Get("Prefs"));
  EXPECT_EQ(CAppData::GetVars(), before->Get("Vars"));
}

TEST_F(CTaskDataTreeChangeTest, UndoRedoAndUpdateMoveBetweenTheStoredValues)
{
  // Three arguments are path, old value and new value, which makes the task undoable. The form
  // without an old value is not.
  CTaskDataTreeChange task("Prefs.Test.Size", NJIX::CRef(4), NJIX::CRef(5));
  EXPECT_TRUE(task.IsUndoAble());
  EXPECT_FALSE(CTaskDataTreeChange("Prefs.Test.Size", NJIX::CRef(5)).IsUndoAble());
  task.Do(h.app.GetLib());
  EXPECT_EQ(Prefs().GetInt("Test.Size"), 5);
  // An update replaces the new value and keeps the old one. After 5, 6 and 8 the undo goes
  // straight back to 4, and the redo gives 8, not 5.
  task.Update(h.app.GetLib(), NJIX::CRef(6));
  task.Update(h.app.GetLib(), NJIX::CRef(8));
  EXPECT_EQ(Prefs().GetInt("Test.Size"), 8);
  task.Undo(h.app.GetLib());
  EXPECT_EQ(Prefs().GetInt("Test.Size"), 4);
  task.Redo(h.app.GetLib());
  EXPECT_EQ(Prefs().GetInt("Test.Size"), 8);

  // The stored values are copies: changing what was passed in changes nothing.
  NJIX::CRef given(10);
  CTaskDataTreeChange copy("Prefs.Test.Size", NJIX::CRef(4), given);
  // Changed after the task is built but before Do, so a task that held the same object would write
  // 11.
  given->SetInt() = 11;
  copy.Do(h.app.GetLib());
  EXPECT_EQ(Prefs().GetInt("Test.Size"), 10);
  // Clones share the values.
  const NJIX::CRef clone(copy.Clone());
  // The cast to a reference throws if the clone has another type. Comparing pointers shows that
  // the value is shared and not copied.
  EXPECT_EQ(dynamic_cast<const CTaskDataTreeChange&>(*clone).GetNewValue().Ptr(), copy.GetNewValue().Ptr());
}

TEST_F(CTaskDataTreeChangeTest, LibraryPathsAreChangedInPlace)
{
  // The part after "Lib." is the path inside the library. The old value "y" comes from the caller,
  // and the undo writes it back.
  CTaskDataTreeChange task("Lib.Scene.Settings.AxisSystem.UpVector", NJIX::CRef("y"), NJIX::CRef("z"));
  task.Do(h.app.GetLib());
  EXPECT_EQ(h.app.GetLib().GetString("Scene.Settings.AxisSystem.UpVector"), "z");
  task.Undo(h.app.GetLib());
  EXPECT_EQ(h.app.GetLib().GetString("Scene.Settings.AxisSystem.UpVector"), "y");
  // A library path that does not exist throws, just as one in the application tree does.
  EXPECT_THROW(CTaskDataTreeChange("Lib.Settings.Nothing", NJIX::CRef(1)).Do(h.app.GetLib()), NJIX::CExNotFound);
}
