/*
 * Checks the task that prepares a library: it sets the size of the undo history, resets the
 * progress and marks the library as initialised. The tests start from a library that has not been
 * initialised, so a refused task can be recognised by a flag that is still false and a history
 * size of 0.
 */
#include "lib/library/CTaskInit.h"

#include "tests/lib/TaskFixtures.h"

#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NJIX {
namespace {

using NTaskFixtures::InitTask;

class CTaskInitTest : public NTaskFixtures::CLibraryTest {
protected:
  CRef Run(CRef task) {
    CDataRepport report;
    return library.Do(std::move(task), report);
  }
};

TEST_F(CTaskInitTest, IsANotUndoableTaskNamedInit) {
  const CTaskInit task(CRef{});
  EXPECT_EQ(task.GetName(), "Init");
  EXPECT_FALSE(task.IsUndoAble());
  EXPECT_EQ(task.GetTaskDataType(), TASKDATA_NONE);
  EXPECT_FALSE(task.GetParams().Exists("UndoHistorySize"));
  // Goes through the copy constructor and then Clone, so the parameter has to survive both.
  const CRef copy(CTaskInit(InitTask(4)->GetAs<CTaskInit>()).Clone());
  EXPECT_EQ(copy->GetAs<CTaskInit>().GetParams().GetInt("UndoHistorySize"), 4);
  EXPECT_EQ(copy->GetParentPtr(), nullptr);
}

TEST_F(CTaskInitTest, UnknownParametersAreRefusedAtConstruction) {
  CRef unknown(VT_TABLE);
  unknown->Add("UndoSize", CRef(3));
  EXPECT_THROW(CTaskInit{unknown}, CExNotFound);
}

TEST_F(CTaskInitTest, ASizeThatIsNoIntFailsTheRunNamingTheDescriptor) {
  // A key without a default passes validation as given; the run checks its type.
  CRef wrongType(VT_TABLE);
  wrongType->Add("UndoHistorySize", CRef("many"));
  CRef fromParams(new CTaskInit(wrongType));
  // This task is built with a valid size that is replaced afterwards, so only a check during the
  // run can catch it.
  CRef changedLater = InitTask(3);
  changedLater->Add("Params.UndoHistorySize", CRef("three"));
  for (const CRef& task : {fromParams, changedLater}) {
    try {
      Run(task);
      ADD_FAILURE() << "no exception";
    } catch (const CExBadType& ex) {
      EXPECT_EQ(ex.GetName(), "#UndoHistorySize int");
      EXPECT_EQ(ex.GetExpected(), VT_INT);
    }
    // The type is checked before anything is changed, so the library looks untouched.
    EXPECT_FALSE(library.GetVars().IsInitialised());
    EXPECT_EQ(library.GetUndoHistorySize(), 0u);
  }
}

TEST_F(CTaskInitTest, SizesTheHistoryResetsProgressAndMarksTheLibrary) {
  library.GetVars().GetRootProgress() = 0.6;
  library.GetVars().GetRootProgress().SendChild(0.2) = 0.5;
  // The library's own Do ends at progress 1, so watch the value the task leaves.
  double progressAfterInit = -1;
  library.ProgressCallback = [&progressAfterInit](CTalvoUV& lib, double) {
    if (progressAfterInit < 0) progressAfterInit = lib.GetVars().GetRootProgress().GetChild()->GetValue();
  };
  Run(InitTask(3));
  EXPECT_EQ(progressAfterInit, 0.0);
  EXPECT_TRUE(library.GetVars().IsInitialised());
  EXPECT_EQ(library.GetUndoHistorySize(), 3u);
  EXPECT_EQ(library.GetUndoPosition(), -1);
}

TEST_F(CTaskInitTest, RefusesSizesOutsideItsRangeWithoutChangingTheLibrary) {
  // One below zero and one above the maximum are refused; the maximum itself is accepted further
  // down.
  for (const int size : {-1, CTaskInit::kMaxUndoHistorySize + 1}) {
    SCOPED_TRACE(size);
    EXPECT_THROW(Run(InitTask(size)), CEx);
    EXPECT_FALSE(library.GetVars().IsInitialised());
    EXPECT_EQ(library.GetUndoHistorySize(), 0u);
  }
  Run(InitTask(CTaskInit::kMaxUndoHistorySize));
  EXPECT_EQ(library.GetUndoHistorySize(), unsigned(CTaskInit::kMaxUndoHistorySize));
}

}  // namespace
}  // namespace NJIX
