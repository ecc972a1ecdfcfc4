/*
 * Checks the task that reads a value out of the library by its path. Each test builds the task
 * from a parameter table, sends it through library.Do and compares the output with what the
 * library itself holds at that path. The comparisons are by address, because the task hands out
 * the library's own nodes and not copies.
 */
#include "lib/library/CTaskGetLib.h"

#include "tests/lib/TaskFixtures.h"

#include "lib/core/CEx.h"
#include "lib/params/CTaskParams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NJIX {
namespace {

CRef GetTask(const std::string& path) {
  CRef params(VT_TABLE);
  params->Add("Path", CRef(path));
  return CRef(new CTaskGetLib(params));
}

class CTaskGetLibTest : public NTaskFixtures::CLibraryTest {
protected:
  void SetUp() override {
    CLibraryTest::SetUp();
    Initialise(4);
  }
  CRef Run(CRef task) { return library.Do(std::move(task), report); }

  CDataRepport report;
};

TEST_F(CTaskGetLibTest, IsANotUndoableTaskNamedGet) {
  // An empty CRef means no parameters: construction succeeds and Path stays absent.
  const CTaskGetLib task(CRef{});
  EXPECT_EQ(task.GetName(), "Get");
  EXPECT_FALSE(task.IsUndoAble());
  EXPECT_EQ(task.GetTaskDataType(), TASKDATA_NONE);
  EXPECT_FALSE(task.GetParams().Exists("Path"));
  const CRef copy(GetTask("Mesh")->Clone());
  EXPECT_EQ(copy->GetAs<CTaskGetLib>().GetParams().GetString("Path"), "Mesh");
  EXPECT_EQ(copy->GetParentPtr(), nullptr);
}

TEST_F(CTaskGetLibTest, AnswersTheValueAtThePathItself) {
  for (const std::string path : {"Mesh", "Mesh.SymPlane.Enabled", "CurrentUVSetName", "Scene.Settings"}) {
    SCOPED_TRACE(path);
    const CRef output = Run(GetTask(path));
    // Equal pointers prove that the output is the library's node, so a change made through it
    // would be seen in the library.
    EXPECT_EQ(output.Ptr(), std::as_const(library).GetRef(path).Ptr());
  }
  // Not stored: the task is not undoable.
  EXPECT_EQ(library.GetUndoPosition(), -1);
}

TEST_F(CTaskGetLibTest, AnEmptyOrAbsentPathAnswersEveryTopLevelChild) {
  library.Add("Extra", CRef(5));
  // An empty string and a missing Path must behave alike, so both forms run through the same
  // checks.
  for (const CRef& task : {GetTask(""), CRef(new CTaskGetLib(CRef{}))}) {
    const CRef output = Run(task);
    ASSERT_TRUE(output && output->IsTable());
    const CTable& children = std::as_const(library).GetTable();
    const CTable& table = output->GetTable();
    ASSERT_EQ(table.Size(), children.Size());
    // The order is part of the check: the child added by this test comes last.
    const std::vector<std::string> expected = {"Mesh", "Scene", "TaskQueue", "UVSets", "CurrentUVSetName", "Extra"};
    for (std::size_t i = 0; i < table.Size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(table.GetNameAt(i), expected[i]);
      EXPECT_EQ(table.GetAt(i).Ptr(), children.GetAt(i).Ptr());
      // Shared, not taken over: the library's children keep their parent.
      EXPECT_EQ(table.GetAt(i)->GetParentPtr(), &library);
    }
  }
}

TEST_F(CTaskGetLibTest, AMissingPathFailsWithNotFound) {
  EXPECT_THROW(Run(GetTask("Mesh.NoSuchChild")), CExNotFound);
  EXPECT_THROW(Run(GetTask("Nothing")), CExNotFound);
  // Failed runs must bring the library back to idle.
  EXPECT_EQ(library.GetVars().GetState(), CLibStatus::STATE_IDLE);
}

TEST_F(CTaskGetLibTest, UnknownParametersAreRefusedAtConstruction) {
  CRef params(VT_TABLE);
  // DataPath is a key of the set task, not of this one.
  params->Add("DataPath", CRef("Mesh"));
  try {
    CTaskGetLib task(params);
    FAIL() << "no exception";
  } catch (const CExNotFound& ex) {
    EXPECT_EQ(std::string(ex.what()), "Error: The parameter 'DataPath' is not recognized.");
  }
}

}  // namespace
}  // namespace NJIX
