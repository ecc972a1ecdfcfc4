/*
 * Checks the task that writes a value into the library by path and can take it back. Its
 * parameters name the path, the value and, if wanted, a merging policy; a run merges the value
 * into the node at that path and keeps the previous value for undo. The fixture puts a small
 * Settings table with Speed 3 and Label "slow" into an initialised library, and the tests compare
 * against that state after runs, undos and refusals.
 */
#include "lib/library/CTaskSetLib.h"

#include "tests/lib/TaskFixtures.h"

#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NJIX {
namespace {

// Without a policy the key is left out altogether, so the task falls back to its default policy.
CRef SetTask(const std::string& path, CRef value, CRef policy = CRef()) {
  CRef params(VT_TABLE);
  params->Add("DataPath", CRef(path));
  params->Add("DataValue", std::move(value));
  if (policy) params->Add("MergingPolicy", std::move(policy));
  return CRef(new CTaskSetLib(params));
}

// {"Speed" 3, "Label" "slow"}
CRef Settings(int speed, const std::string& label) {
  CRef table(VT_TABLE);
  table->Add("Speed", CRef(speed));
  table->Add("Label", CRef(label));
  return table;
}

class CTaskSetLibTest : public NTaskFixtures::CLibraryTest {
protected:
  void SetUp() override {
    CLibraryTest::SetUp();
    Initialise(4);
    library.Add("Settings", Settings(3, "slow"));
  }
  CRef Run(CRef task) { return library.Do(std::move(task), report); }
  // ASSERT_TRUE leaves only this helper when it fails; the calling test goes on and is still
  // marked as failed.
  void Undo() {
    CDataRepport undoReport;
    ASSERT_TRUE(library.Undo(undoReport));
  }
  void Redo() {
    CDataRepport redoReport;
    ASSERT_TRUE(library.Redo(redoReport));
  }

  CDataRepport report;
};

TEST(CTaskSetLibParams, DefinitionHasThreeKeysWithoutDefaults) {
  const CRef definition = CTaskSetLibParams::Definition();
  const CTable& table = definition->GetTable();
  ASSERT_EQ(table.Size(), 3u);
  EXPECT_EQ(table.GetNameAt(0), "DataPath");
  EXPECT_EQ(table.GetAt(0)->GetType(), VT_STRING);
  EXPECT_EQ(table.GetNameAt(1), "DataValue");
  EXPECT_EQ(table.GetAt(1)->GetType(), VT_NONE);
  EXPECT_EQ(table.GetNameAt(2), "MergingPolicy");
  EXPECT_EQ(table.GetAt(2)->GetType(), VT_INT);
  // No key has a default, so asking for defaults adds nothing.
  EXPECT_TRUE(CTaskSetLibParams(VP_ADDDEFAULT).GetTable().IsEmpty());
  // Callers hand a policy over as a plain int, so a change in the flags' numbers would alter
  // behaviour without any compile error. This line pins the default.
  EXPECT_EQ(std::uint32_t(CTaskSetLib::kDefaultPolicy), 8328u);

  CRef unknown(VT_TABLE);
  unknown->Add("Path", CRef("Settings"));
  try {
    CTaskSetLibParams params(*unknown);
    FAIL() << "no exception";
  } catch (const CExNotFound& ex) {
    EXPECT_EQ(std::string(ex.what()), "Error: The parameter 'Path' is not recognized.");
  }
}

TEST_F(CTaskSetLibTest, ChangesAValueByPathAndUndoRestoresIt) {
  const CRef task = SetTask("Settings.Speed", CRef(7));
  EXPECT_EQ(task->GetAs<CTaskSetLib>().GetName(), "Set");
  EXPECT_TRUE(task->GetAs<CTaskSetLib>().IsUndoAble());
  Run(task);
  EXPECT_EQ(library.GetInt("Settings.Speed"), 7);
  ASSERT_EQ(library.GetUndoPosition(), 0);
  // The second round shows that undo and redo leave the stored values usable for another pass.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Undo();
    EXPECT_EQ(library.GetInt("Settings.Speed"), 3);
    // The restored node must hang under Settings again, not only hold the right number.
    EXPECT_EQ(library.Get("Settings.Speed").GetParentPtr(), &library.Get("Settings"));
    Redo();
    EXPECT_EQ(library.GetInt("Settings.Speed"), 7);
  }
}

TEST_F(CTaskSetLibTest, MergesTablesByTheDefaultPolicy) {
  CRef value(VT_TABLE);
  value->Add("Speed", CRef(9));
  value->Add("Colour", CRef("red"));
  // The address is taken before the run to prove that the merge writes into the existing node and
  // does not put a new one in its place.
  const CVal* const speedNode = &library.Get("Settings.Speed");
  Run(SetTask("Settings", value));
  // A key on both sides keeps the library's node with the new value; a new key is added as a copy.
  EXPECT_EQ(&library.Get("Settings.Speed"), speedNode);
  EXPECT_EQ(library.GetInt("Settings.Speed"), 9);
  EXPECT_EQ(library.GetString("Settings.Label"), "slow");
  EXPECT_EQ(library.GetString("Settings.Colour"), "red");
  EXPECT_NE(&library.Get("Settings.Colour"), &value->Get("Colour"));
  Undo();
  // Comparing the whole table also proves that undo removes the added Colour key.
  EXPECT_EQ(library.Get("Settings"), *Settings(3, "slow"));
  Redo();
  EXPECT_EQ(library.GetString("Settings.Colour"), "red");
  EXPECT_EQ(library.GetInt("Settings.Speed"), 9);
}

TEST_F(CTaskSetLibTest, AGivenPolicyReplacesTheDefault) {
  CRef value(VT_TABLE);
  value->Add("Speed", CRef(9));
  value->Add("Colour", CRef("red"));
  // With this policy Speed, known on both sides, takes the new 9, while Colour, present only in
  // the given value, is dropped.
  const int keepOnlyKnownKeys = int(CRef::A_CLONE | CRef::B_IGNORE | CRef::AIB_ADD_A_VALUE_B);
  Run(SetTask("Settings", value, CRef(keepOnlyKnownKeys)));
  EXPECT_EQ(library.GetInt("Settings.Speed"), 9);
  EXPECT_FALSE(library.Exists("Settings.Colour"));
}

TEST_F(CTaskSetLibTest, BadRequestsChangeNothing) {
  struct SCase {
    const char* name;
    CRef task;
  };
  CRef noPath(VT_TABLE);
  noPath->Add("DataValue", CRef(1));
  CRef noValue(VT_TABLE);
  noValue->Add("DataPath", CRef("Settings.Speed"));
  // The cases cover both a bad target and bad parameters. The last two lack a key, which the
  // constructor accepts, so the refusal has to come from the run.
  const std::vector<SCase> cases = {
      {"missing path", SetTask("Settings.Gear", CRef(2))},
      {"value of another type", SetTask("Settings.Speed", CRef("fast"))},
      {"policy that is no int", SetTask("Settings.Speed", CRef(2), CRef("A_CLONE"))},
      {"empty path", SetTask("", CRef(2))},
      {"no path", CRef(new CTaskSetLib(noPath))},
      {"no value", CRef(new CTaskSetLib(noValue))},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(Run(c.task), CEx);
    EXPECT_EQ(library.Get("Settings"), *Settings(3, "slow"));
    // A failed run leaves no history entry, so there is nothing to undo.
    EXPECT_EQ(library.GetUndoPosition(), -1);
  }
  try {
    // A double is not converted: 1.5 is refused by type, and the error names the descriptor of the
    // parameter.
    Run(SetTask("Settings.Speed", CRef(2), CRef(1.5)));
    FAIL() << "no exception";
  } catch (const CExBadType& ex) {
    EXPECT_EQ(ex.GetName(), "#MergingPolicy int");
  }
  EXPECT_THROW(Run(SetTask("Settings.Gear", CRef(2))), CExNotFound);
}

TEST_F(CTaskSetLibTest, UndoBeforeAnyRunIsAnInternalError) {
  // The task is called directly and has never run, so it holds no previous value to put back.
  CTaskSetLib task(SetTask("Settings.Speed", CRef(7))->GetAs<CTaskSetLib>());
  EXPECT_THROW(task.Undo(library), CCodeEx);
}

TEST_F(CTaskSetLibTest, ACopyKeepsParametersAndThePreviousValue) {
  const CRef task = SetTask("Settings.Speed", CRef(7));
  Run(task);
  const CRef copy(task->Clone());
  const CTaskSetLib& clone = copy->GetAs<CTaskSetLib>();
  EXPECT_EQ(clone.GetParams().GetString("DataPath"), "Settings.Speed");
  // The previous value is the 3 that the run replaced, not the 7 from the parameters. The copy
  // holds it in a node of its own, as the differing addresses show.
  ASSERT_TRUE(clone.GetPreviousValue());
  EXPECT_EQ(clone.GetPreviousValue()->GetInt(), 3);
  EXPECT_NE(clone.GetPreviousValue().Ptr(), task->GetAs<CTaskSetLib>().GetPreviousValue().Ptr());
}

}  // namespace
}  // namespace NJIX
