/*
 * Checks what happens around the library task of a queued command: how batches are numbered,
 * undone and redone, and which keys reach the published output. Each test binds ids to test
 * commands in the harness, posts them with ExecuteCommand and drains the queue before it reads the
 * port. The order of posts and drains matters, because entries that wait together get the same
 * batch number.
 */
#include "tests/app/AppFixtures.h"

#include "app/commands/CCommand.h"
#include "app/commands/CCommandDefault.h"

#include <gtest/gtest.h>

using apptest::CAppHarness;
using apptest::CTestCommand;

namespace {

// The harness with "A"-style task commands (mode Do, named by their "Tag"), undo and redo.
class CCommandTest : public ::testing::Test {
protected:
  // JIXID_CMD_PACK is left out here because the tests that use it define it themselves, each with
  // its own mode and hooks.
  CCommandTest()
  {
    h.DefineTest(JIXID_CMD_UNFOLD, "JIXID_CMD_UNFOLD", CCommand::LIB_TASK_DO);
    h.DefineTest(JIXID_CMD_UNDO, "JIXID_CMD_UNDO", CCommand::LIB_TASK_UNDO);
    h.DefineTest(JIXID_CMD_REDO, "JIXID_CMD_REDO", CCommand::LIB_TASK_REDO);
  }

  // Only posts the task, so the caller must drain. Two calls before one drain form a single batch;
  // a drain between them makes two.
  void Task(const std::string& name) { h.app.ExecuteCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag(name), true, true, false); }
  // Runs one undo (redo) command and answers its "InfoNNL".
  std::string UndoRedo(JIXIDS id)
  {
    // The drain has to come before back(), since only then is the last published output the one of
    // this command.
    h.app.ExecuteCommand(id, NJIX::CVal(NJIX::VT_TABLE), true, true, false);
    EXPECT_TRUE(h.Drain());
    return h.port.Published().back()->GetString("InfoNNL");
  }

  CAppHarness h;
};

}

TEST_F(CCommandTest, EntriesPostedBeforeTheFirstIsTakenShareABatch)
{
  // Filled by the pre hook while the queue runs. The hook holds it by reference, so it must
  // outlive the drains.
  std::vector<std::int32_t> batches;
  h.DefineTest(JIXID_CMD_PACK, "JIXID_CMD_PACK", CCommand::LIB_TASK_NONE,
               [&](CTestCommand& command) { command.pre = [&](CTestCommand& c) { batches.push_back(c.GetBatch()); }; });
  const NJIX::CVal none(NJIX::VT_TABLE);
  // These two entries wait together and must share a number. The two later posts are each drained
  // alone and get a number each, for example 5, 5, 6, 7.
  h.app.ExecuteCommand(JIXID_CMD_PACK, none, true, true, false);
  h.app.ExecuteCommand(JIXID_CMD_PACK, none, true, true, false);
  ASSERT_TRUE(h.Drain());
  h.app.ExecuteCommand(JIXID_CMD_PACK, none, true, true, false);
  ASSERT_TRUE(h.Drain());
  h.app.ExecuteCommand(JIXID_CMD_PACK, none, true, true, false);
  ASSERT_TRUE(h.Drain());
  // Stops the test if a hook did not run, as the indexing below would then go out of range.
  ASSERT_EQ(batches.size(), 4u);
  EXPECT_EQ(batches[0], batches[1]);
  EXPECT_EQ(batches[2], batches[1] + 1);
  EXPECT_EQ(batches[3], batches[2] + 1);
}

TEST_F(CCommandTest, UndoAndRedoWorkOnWholeBatches)
{
  // With an empty history the report is just the prefix, and its trailing space is part of the
  // text.
  EXPECT_EQ(UndoRedo(JIXID_CMD_UNDO), "Undo: ");
  Task("A");
  ASSERT_TRUE(h.Drain());
  // After the next drain the history holds two batches: A alone, then A and B.
  Task("A");
  Task("B");
  ASSERT_TRUE(h.Drain());
  // The latest batch first, latest task first; the older "A" belongs to another batch.
  EXPECT_EQ(UndoRedo(JIXID_CMD_UNDO), "Undo: B A ");
  EXPECT_EQ(UndoRedo(JIXID_CMD_UNDO), "Undo: A ");
  EXPECT_EQ(UndoRedo(JIXID_CMD_UNDO), "Undo: ");
  // Redo runs forward: the oldest undone batch comes first, and inside a batch the tasks keep the
  // order they ran in, so "A B" mirrors the undo's "B A".
  EXPECT_EQ(UndoRedo(JIXID_CMD_REDO), "Redo: A ");
  EXPECT_EQ(UndoRedo(JIXID_CMD_REDO), "Redo: A B ");
  EXPECT_EQ(UndoRedo(JIXID_CMD_REDO), "Redo: ");
  // The report reaches the script log as a comment line.
  const auto comments = h.port.LinesOf(apptest::CFakePort::LOG_COMMENT);
  ASSERT_FALSE(comments.empty());
  // Index 1 belongs to the second undo, because the empty first undo has already written a line.
  EXPECT_EQ(comments[1], "Undo: B A ");
}

TEST_F(CCommandTest, AStoredTaskThatIsNoCommandEndsTheBatch)
{
  Task("A");
  ASSERT_TRUE(h.Drain());
  // A task the library stored without the queue: no batch number.
  NJIX::CDataRepport report;
  h.app.GetLib().Do(NJIX::CRef(new apptest::CFakeTask("Plain", NJIX::TASKDATA_NONE)), report);
  // Plain is the newest entry and goes alone. The undo does not run on into A, which needs an undo
  // of its own.
  EXPECT_EQ(UndoRedo(JIXID_CMD_UNDO), "Undo: Plain ");
  EXPECT_EQ(UndoRedo(JIXID_CMD_UNDO), "Undo: A ");
}

TEST_F(CCommandTest, ChangeMarkersFollowWhatTheTaskChanged)
{
  // The first row names a kind of change but makes no library call, so it must yield no marker:
  // the mode decides first, then the kinds.
  const struct {
    const char* name;
    CCommand::LIB_TASK_MODES mode;
    NJIX::TASKDATAS kinds;
    bool libOutput, mesh, symPlane, bboxUV;
  } cases[] = {
      {"no library call", CCommand::LIB_TASK_NONE, NJIX::TASKDATA_FLAGS, false, false, false, false},
      {"nothing changed", CCommand::LIB_TASK_DO, NJIX::TASKDATA_NONE, true, false, false, false},
      {"selection flags", CCommand::LIB_TASK_DO, NJIX::TASKDATA_FLAGS, true, true, false, false},
      {"coordinates", CCommand::LIB_TASK_DO, NJIX::TASKDATA_COORDS, true, true, false, false},
      {"symmetry", CCommand::LIB_TASK_DO, NJIX::TASKDATA_SYMMETRY, true, false, true, false},
      {"UV box", CCommand::LIB_TASK_DO, NJIX::TASKDATA_UVBOX, true, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.DefineTest(JIXID_CMD_PACK, "JIXID_CMD_PACK", c.mode, {}, c.kinds);
    h.app.ExecuteCommand(JIXID_CMD_PACK, NJIX::CVal(NJIX::VT_TABLE), true, true, false);
    ASSERT_TRUE(h.Drain());
    const NJIX::CRef& output = h.port.Published().back();
    EXPECT_EQ(output->Exists("LibOutput"), c.libOutput);
    EXPECT_EQ(output->Exists("Mesh"), c.mesh);
    EXPECT_EQ(output->Exists("SymPlane"), c.symPlane);
    EXPECT_EQ(output->Exists("BBoxUV"), c.bboxUV);
    // The marker carries no data. Its presence is the message, so its text is empty.
    if (c.mesh) {
      EXPECT_EQ(output->GetString("Mesh"), "");
    }
    if (c.libOutput) {
      EXPECT_EQ(output->GetString("LibOutput.Task"), "JIXID_CMD_PACK");
    }
  }
}

TEST_F(CCommandTest, KeysOfPreAreDroppedAndKeysOfPostArePublished)
{
  h.DefineTest(JIXID_CMD_PACK, "JIXID_CMD_PACK", CCommand::LIB_TASK_NONE, [](CTestCommand& command) {
    command.pre = [](CTestCommand& c) {
      c.SetCommandOutput(NJIX::CRef(NJIX::VT_TABLE));
      c.GetCommandOutput()->Add("FromPre", NJIX::CRef(1));
    };
    // Post adds its key without setting a table first, so an output table must already be in place
    // when it runs.
    command.post = [](CTestCommand& c) { c.GetCommandOutput()->Add("FromPost", NJIX::CRef(2)); };
  });
  h.app.ExecuteCommand(JIXID_CMD_PACK, NJIX::CVal(NJIX::VT_TABLE), true, true, false);
  ASSERT_TRUE(h.Drain());
  const NJIX::CRef& output = h.port.Published().back();
  EXPECT_FALSE(output->Exists("FromPre"));
  EXPECT_EQ(output->GetInt("FromPost"), 2);
}

TEST_F(CCommandTest, WorkIsUnsavedOnlyWithAMesh)
{
  Task("A");
  ASSERT_TRUE(h.Drain());
  // No mesh is loaded in this test, so the raised flag alone must not count as work to save.
  EXPECT_TRUE(CCommand::UnSavedWork);
  EXPECT_FALSE(CCommand::SomeWorkNeedToBeSaved());
}

TEST_F(CCommandTest, CopiesShareOutputAndUpdateData)
{
  CCommandDefault original;
  original.SetCommandOutput(NJIX::CRef(NJIX::VT_TABLE));
  original.SetUpdateData(NJIX::CRef(3));
  original.SetBatch(7);
  const std::unique_ptr<CCommandDefault> copy(original.Clone());
  // Pointers are compared, not contents, so an equal but separate copy would fail. A write through
  // one command shows in the other.
  EXPECT_EQ(copy->GetCommandOutput().Ptr(), original.GetCommandOutput().Ptr());
  EXPECT_EQ(copy->GetUpdateData().Ptr(), original.GetUpdateData().Ptr());
  EXPECT_EQ(copy->GetBatch(), 7);
  EXPECT_EQ(copy->GetName(), "DefaultName");
  EXPECT_EQ(copy->GetMode(), CCommand::LIB_TASK_NONE);
}

TEST_F(CCommandTest, UpdateAndEndDoFeedTheTaskAtTheUndoPosition)
{
  for (const auto mode : {CCommand::LIB_TASK_UPDATE, CCommand::LIB_TASK_END_DO}) {
    SCOPED_TRACE(mode);
    h.DefineTest(JIXID_CMD_LIB_TASK_UPDATE, "JIXID_CMD_LIB_TASK_UPDATE", mode,
                 [](CTestCommand& command) { command.SetUpdateData(NJIX::CRef(5)); });
    // Without an interactive task there is nothing to feed: a reported error, not a crash.
    h.app.ExecuteCommand(JIXID_CMD_UNDO, NJIX::CVal(NJIX::VT_TABLE), true, true, false);
    ASSERT_TRUE(h.Drain());
    // Compared as a difference, because boxes from the earlier round may still be in the list.
    const std::size_t errorsBefore = h.port.BoxTexts(apptest::CFakePort::BOX_ERROR).size();
    if (h.app.GetLib().SetTask() == nullptr) {
      h.app.ExecuteCommand(JIXID_CMD_LIB_TASK_UPDATE, NJIX::CVal(NJIX::VT_TABLE), true, true, false);
      ASSERT_TRUE(h.Drain());
      EXPECT_EQ(h.port.BoxTexts(apptest::CFakePort::BOX_ERROR).size(), errorsBefore + 1);
    }
    // Once done, Brush stands at the undo position and is fed by the next command, so the output
    // names Brush and not the update command.
    Task("Brush");
    ASSERT_TRUE(h.Drain());
    h.app.ExecuteCommand(JIXID_CMD_LIB_TASK_UPDATE, NJIX::CVal(NJIX::VT_TABLE), true, true, false);
    ASSERT_TRUE(h.Drain());
    EXPECT_EQ(h.port.Published().back()->GetString("LibOutput.Task"), "Brush");
  }
}
