/*
 * Checks how a CTaskCombo runs several tasks as one step of the library. Most tests fill it with
 * logging tasks that append each call to one shared vector, so a single comparison proves both
 * which sub-tasks were reached and in what order. Control goes from the fixture's Run through
 * library.Do into the composite and on to its sub-tasks; Undo, Redo, Update and EndDo on the
 * library then reach the same composite again. Tests that run a composite call Initialise first,
 * and some clear the log after the run so that only the calls of the step under test remain.
 */
#include "lib/library/CTaskCombo.h"

#include "tests/lib/TaskFixtures.h"

#include "lib/core/CEx.h"
#include "lib/library/CTaskSetLib.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace NJIX {
namespace {

using NTaskFixtures::CProbeTask;
using NTaskFixtures::CRecordingListener;
using NTaskFixtures::IslandUVs;
using NTaskFixtures::MoveTask;

using Log = std::shared_ptr<std::vector<std::string>>;

// A task that writes each call it receives into a shared log ("<call>:<name>"), with a fixed size.
class CLoggingTask : public CProbeTask {
public:
  // The log is held by shared pointer, so tasks built from one log write into one vector and their
  // calls appear there in true order.
  CLoggingTask(Log log, std::string name, bool undoAble, TASKDATAS kinds = TASKDATA_NONE)
      : CProbeTask(kinds, name, undoAble), m_log(std::move(log)) {}
  CLoggingTask(const CLoggingTask& other) = default;
  // The copy shares the log pointer as well, so its calls land in the same vector as the
  // original's. The parent is cleared because a fresh copy sits in no table yet.
  CVal* Clone() const override {
    CLoggingTask* const clone = new CLoggingTask(*this);
    clone->SetParentPtr(nullptr);
    return clone;
  }
  void Do(CTalvoUV& library) override {
    // Logs the library's current task name next to the task's own. That shows whether the
    // composite put the sub-task's name in place before the call: "do:A:A" rather than "do:A:A,
    // B".
    m_log->push_back("do:" + GetName() + ":" + library.GetVars().GetTaskName());
    CProbeTask::Do(library);
    // Set after the base run so that this text, such as "A done", is the output that remains for
    // the composite to collect.
    SetOutput(CRef(GetName() + " done"));
  }
  void Update(CTalvoUV& library, CRef data) override {
    m_log->push_back("update:" + GetName());
    CProbeTask::Update(library, data);
  }
  // The two EndDo forms write different prefixes, so the log tells which one the composite chose.
  void EndDo(CTalvoUV& /*library*/, CRef /*data*/) override { m_log->push_back("enddo-data:" + GetName()); }
  void EndDo(CTalvoUV& /*library*/) override { m_log->push_back("enddo:" + GetName()); }
  void Undo(CTalvoUV& /*library*/) override { m_log->push_back("undo:" + GetName()); }
  void Redo(CTalvoUV& /*library*/) override { m_log->push_back("redo:" + GetName()); }
  // Adds only the kinds, with no island entries. The prefix records the undo argument, which
  // separates a report made for an undo from the others.
  void DataRepport(const CTalvoUV& /*library*/, CDataRepport& report, bool undo) const override {
    m_log->push_back(std::string(undo ? "report-undo:" : "report:") + GetName());
    report.TaskDataType |= GetTaskDataType();
  }
  // A fixed round size makes sums easy to check: two tasks give 200, three give 300.
  std::uint64_t SizeInMem() const override { return 100; }

private:
  Log m_log;
};

CRef Logging(const Log& log, const std::string& name, bool undoAble = true, TASKDATAS kinds = TASKDATA_NONE) {
  return CRef(new CLoggingTask(log, name, undoAble, kinds));
}

class CTaskComboTest : public NTaskFixtures::CLibraryTest {
protected:
  // Goes through the library instead of calling the task itself, so history, listeners and the
  // report take part too.
  CRef Run(CRef task) { return library.Do(std::move(task), report); }

  CDataRepport report;
  // GoogleTest builds a new fixture object for each test, so each one starts with an empty log.
  Log log = std::make_shared<std::vector<std::string>>();
};

TEST_F(CTaskComboTest, HoldsItsSubTasksInNamedSlotsOfTasks) {
  // The empty CRef in the middle is skipped, so three arguments fill two slots and the push below
  // adds the third. Using "A" twice shows that slot names may repeat.
  CTaskCombo combo("Both", Logging(log, "A"), CRef(), Logging(log, "B"));
  combo.PushTask(Logging(log, "A"));
  ASSERT_EQ(combo.GetTasksNB(), 3u);
  const CTable& tasks = combo.GetTable("Tasks");
  const std::vector<std::string> names = {"A", "B", "A"};
  for (unsigned i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tasks.GetNameAt(i), names[i]);
    // The parent of a sub-task is the Tasks table inside the composite, not the composite itself.
    EXPECT_EQ(tasks.GetAt(i)->GetParentPtr(), &combo.Get("Tasks"));
    EXPECT_EQ(&combo.GetTask(i), tasks.GetAt(i).Ptr());
  }
  EXPECT_EQ(combo.GetString("Name"), "Both");
  // GetName joins the sub-task names in slot order and does not return the Name child, which still
  // holds "Both".
  EXPECT_EQ(combo.GetName(), "A, B, A");
  EXPECT_TRUE(combo.GetBool("UndoAble"));
  EXPECT_EQ(CTaskCombo("Empty").GetTasksNB(), 0u);
}

TEST_F(CTaskComboTest, UndoAbilityAndKindsComeFromTheSubTasks) {
  struct SCase {
    const char* name;
    bool firstUndoAble;
    bool secondUndoAble;
    bool undoAble;
  };
  // One undoable sub-task is enough to make the composite undoable; only the "none" case gives
  // false.
  for (const SCase& c : {SCase{"both", true, true, true}, SCase{"one", false, true, true},
                         SCase{"none", false, false, false}}) {
    SCOPED_TRACE(c.name);
    CTaskCombo combo("Combo", Logging(log, "A", c.firstUndoAble, TASKDATA_COORDS),
                     Logging(log, "B", c.secondUndoAble, TASKDATA_FLAGS | TASKDATA_UVBOX));
    EXPECT_EQ(combo.IsUndoAble(), c.undoAble);
    // The kinds are the union of the masks: COORDS from A joined with FLAGS and UVBOX from B.
    EXPECT_EQ(combo.GetTaskDataType(), TASKDATA_COORDS | TASKDATA_FLAGS | TASKDATA_UVBOX);
  }
  // The composite's own flag is not read.
  CTaskCombo empty("Empty");
  EXPECT_FALSE(empty.IsUndoAble());
}

TEST_F(CTaskComboTest, RunsItsSubTasksAsOneTaskAndCollectsTheirOutputs) {
  Initialise(5);
  auto events = std::make_shared<std::vector<std::string>>();
  library.Add("Listener", CRef(new CRecordingListener(events, "L")));
  library.RegisterEventListener(5, "Listener");
  CTaskCombo* combo = new CTaskCombo("Combo", Logging(log, "A"), Logging(log, "B"));
  // The CRef holds the composite for the rest of the test, while the raw pointer gives typed
  // access to its sub-tasks.
  const CRef task(combo);
  const CRef output = Run(task);

  // Each sub-task sees its own name as the running task's.
  EXPECT_EQ(*log, (std::vector<std::string>{"do:A:A", "do:B:B", "report:A", "report:B"}));
  // Listeners hear one pair of events under the joined name; the sub-tasks raise none of their
  // own.
  EXPECT_EQ(*events, (std::vector<std::string>{"L:before:A, B", "L:after:A, B"}));
  ASSERT_TRUE(output && output->IsTable());
  const CTable& table = output->GetTable();
  ASSERT_EQ(table.Size(), 2u);
  for (unsigned i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Output slots are keyed by position, so sub-tasks with equal names cannot collide. Each slot
    // holds the very object the sub-task has as its output, hence the pointer comparison.
    EXPECT_EQ(table.GetNameAt(i), "Task_" + std::to_string(i));
    EXPECT_EQ(table.GetAt(i).Ptr(), combo->GetTask(i).GetOutput().Ptr());
  }
  EXPECT_EQ(output->GetString("Task_1"), "B done");
  // Two sub-tasks make a single history entry, and position 0 is the first one.
  EXPECT_EQ(library.GetUndoPosition(), 0);
  EXPECT_EQ(library.GetUndoTaskName(), "A, B");
}

TEST_F(CTaskComboTest, UndoesItsSubTasksInOneStepLastFirstAndRedoesThemInOrder) {
  Initialise(5);
  const std::vector<CVector3> start0 = IslandUVs(library, 0);
  const std::vector<CVector3> start1 = IslandUVs(library, 1);
  // Two moves of island 0 tell the order apart: undone first to last, island 0 would end moved by
  // the first offset.
  Run(CRef(new CTaskCombo("Moves", MoveTask(0, CVector3(1, 0, 0), "First"), MoveTask(1, CVector3(0, 2, 0)),
                          MoveTask(0, CVector3(0, 0, 3), "Second"))));
  // Both moves of island 0 add up: (1, 0, 0) and (0, 0, 3) give (1, 0, 3).
  EXPECT_EQ(IslandUVs(library, 0)[0], start0[0] + CVector3(1, 0, 3));
  EXPECT_EQ(IslandUVs(library, 1)[0], start1[0] + CVector3(0, 2, 0));
  ASSERT_EQ(library.GetUndoPosition(), 0);

  CDataRepport undoReport;
  // "Second" first puts back the start moved by (1, 0, 0), then "First" puts back the start
  // itself. That is why the order matters and the comparison below can be exact.
  ASSERT_TRUE(library.Undo(undoReport));
  EXPECT_EQ(library.GetUndoPosition(), -1);
  EXPECT_EQ(IslandUVs(library, 0), start0);
  EXPECT_EQ(IslandUVs(library, 1), start1);
  // The at() call throws when an island has no entry, so this also proves that both islands were
  // reported.
  EXPECT_TRUE(undoReport.SubMeshRepports.at(0).UVCoordsChanged);
  EXPECT_TRUE(undoReport.SubMeshRepports.at(1).UVCoordsChanged);

  CDataRepport redoReport;
  ASSERT_TRUE(library.Redo(redoReport));
  EXPECT_EQ(IslandUVs(library, 0)[0], start0[0] + CVector3(1, 0, 3));
  EXPECT_EQ(IslandUVs(library, 1)[0], start1[0] + CVector3(0, 2, 0));
  EXPECT_EQ(library.GetUndoPosition(), 0);
}

TEST_F(CTaskComboTest, UndoAndItsReportWalkTheSubTasksBackwards) {
  Initialise(5);
  Run(CRef(new CTaskCombo("Combo", Logging(log, "A"), Logging(log, "B"), Logging(log, "C"))));
  log->clear();
  CDataRepport undoReport;
  library.Undo(undoReport);
  // All undo calls finish before the first report, so a report describes the state after the whole
  // step.
  EXPECT_EQ(*log, (std::vector<std::string>{"undo:C", "undo:B", "undo:A", "report-undo:C", "report-undo:B",
                                            "report-undo:A"}));
  log->clear();
  CDataRepport redoReport;
  library.Redo(redoReport);
  // Redo goes forwards again and reports with the plain prefix.
  EXPECT_EQ(*log, (std::vector<std::string>{"redo:A", "redo:B", "redo:C", "report:A", "report:B", "report:C"}));
}

TEST_F(CTaskComboTest, InteractiveStepsReachEverySubTask) {
  Initialise(5);
  Run(CRef(new CTaskCombo("Combo", Logging(log, "A"), Logging(log, "B"))));
  log->clear();
  CDataRepport stepReport;
  // Update and EndDo name no task: they act on the composite that was run last. Each writes its
  // own report, which is why the report lines appear twice.
  library.Update(stepReport, CRef(1));
  library.EndDo(stepReport, CRef(2));
  // The end of an interactive composite closes each sub-task with the form without data.
  EXPECT_EQ(*log, (std::vector<std::string>{"update:A", "update:B", "report:A", "report:B", "enddo:A", "enddo:B",
                                            "report:A", "report:B"}));
}

TEST_F(CTaskComboTest, SetTasksInACompositeAreUndoneTogether) {
  Initialise(5);
  library.Add("Settings", CRef(VT_TABLE));
  library.Add("Settings.Speed", CRef(3));
  library.Add("Settings.Label", CRef("slow"));
  auto set = [](const std::string& path, CRef value) {
    CRef params(VT_TABLE);
    params->Add("DataPath", CRef(path));
    params->Add("DataValue", std::move(value));
    return CRef(new CTaskSetLib(params));
  };
  // Each set task keeps its own previous value, and the composite joins the two into one history
  // entry, so one Undo below must bring back both 3 and "slow".
  Run(CRef(new CTaskCombo("Settings", set("Settings.Speed", CRef(9)), set("Settings.Label", CRef("fast")))));
  EXPECT_EQ(library.GetInt("Settings.Speed"), 9);
  EXPECT_EQ(library.GetString("Settings.Label"), "fast");
  CDataRepport undoReport;
  library.Undo(undoReport);
  EXPECT_EQ(library.GetInt("Settings.Speed"), 3);
  EXPECT_EQ(library.GetString("Settings.Label"), "slow");
  CDataRepport redoReport;
  library.Redo(redoReport);
  EXPECT_EQ(library.GetInt("Settings.Speed"), 9);
  EXPECT_EQ(library.GetString("Settings.Label"), "fast");
}

TEST_F(CTaskComboTest, SizeIsTheSumOfTheSubTasks) {
  CTaskCombo combo("Combo", Logging(log, "A"), Logging(log, "B"));
  // The composite adds nothing for itself, and the sum follows a later push.
  EXPECT_EQ(combo.SizeInMem(), 200u);
  combo.PushTask(Logging(log, "C"));
  EXPECT_EQ(combo.SizeInMem(), 300u);
}

TEST_F(CTaskComboTest, ACopyHoldsCopiesOfTheSubTasks) {
  const CTaskCombo combo("Combo", Logging(log, "A"), Logging(log, "B"));
  const CRef copy(combo.Clone());
  const CTaskCombo& clone = copy->GetAs<CTaskCombo>();
  EXPECT_EQ(clone.GetParentPtr(), nullptr);
  ASSERT_EQ(clone.GetTasksNB(), 2u);
  for (unsigned i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Different addresses, and a parent inside the clone's own table, show that no sub-task is
    // shared between the two composites.
    EXPECT_NE(&clone.GetTask(i), &combo.GetTask(i));
    EXPECT_EQ(clone.GetTask(i).GetName(), combo.GetTask(i).GetName());
    EXPECT_EQ(clone.GetTask(i).GetParentPtr(), &clone.Get("Tasks"));
  }
}

TEST_F(CTaskComboTest, ASlotWithoutATaskIsABadCast) {
  CTaskCombo combo("Combo", Logging(log, "A"));
  // Written straight into the table, past PushTask, so slot 1 holds a plain number.
  combo.SetTable("Tasks").Append("Number", CRef(4), true);
  EXPECT_THROW(combo.GetName(), std::bad_cast);
  EXPECT_THROW(combo.GetTaskDataType(), std::bad_cast);
  EXPECT_THROW(combo.GetTask(1), std::bad_cast);
  EXPECT_THROW(combo.PushTask(CRef(5)), std::bad_cast);
  EXPECT_EQ(combo.SizeInMem(), 100u);  // only tables are counted
}

TEST_F(CTaskComboTest, PushingIntoTasksThatIsNoTableFails) {
  CTaskCombo combo("Combo");
  // From here on Tasks is a number, so there is no table for the push to write into.
  combo.Add("Tasks", CRef(1));
  try {
    combo.PushTask(Logging(log, "A"));
    FAIL() << "no exception";
  } catch (const CEx& ex) {
    EXPECT_EQ(std::string(ex.what()), "Trying to add parent table which is not a TABLE");
  }
}

}  // namespace
}  // namespace NJIX
