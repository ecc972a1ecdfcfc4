/*
 * Exercises CTalvoUV from the outside: tasks go in through Do, and the mesh UVs, the report, the
 * listener log, the status and the undo history are read back afterwards. The first tests build a
 * bare library of their own, while the others share a fixture whose library refuses ordinary tasks
 * until an initialisation task has run, so most of them begin by choosing a number of history
 * slots. Probe tasks with small lambda bodies and recording listeners provoke errors, exceptions
 * and callbacks at chosen moments. The undo position is the index of the last applied task in the
 * history, and -1 means nothing can be undone.
 */
#include "lib/library/CTalvoUV.h"

#include "tests/lib/TaskFixtures.h"

#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/geometry/CRayDevice.h"
#include "lib/islands/CSubMeshGroup.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace NJIX {
namespace {

using NTaskFixtures::CProbeTask;
using NTaskFixtures::CRecordingListener;
using NTaskFixtures::InitTask;
using NTaskFixtures::IslandUVs;
using NTaskFixtures::MoveIsland;
using NTaskFixtures::MoveTask;

using Log = std::shared_ptr<std::vector<std::string>>;

// The log is shared by pointer, so listeners that live inside the library's tree write to the same
// list the test reads. Both log and report live for a whole test, so tests clear the log, or pass
// a separate report, when they want the effect of one step alone.
class CTalvoUVTest : public NTaskFixtures::CLibraryTest {
protected:
  // Adds a recording listener node at `path` and registers it under `key`.
  CRecordingListener& Listen(int key, const std::string& path, const std::string& tag) {
    // The node must be in the tree before a task runs, because the registration holds only its
    // path.
    library.Add(path, CRef(new CRecordingListener(log, tag)));
    library.RegisterEventListener(key, path);
    return library.SetAs<CRecordingListener>(path);
  }
  // The handle is taken by value, so a test that passes a named CRef keeps its own hold on the
  // task and can inspect it after the run.
  CRef Run(CRef task) { return library.Do(std::move(task), report); }
  // The names of the history's slots, "-" for an empty slot.
  std::vector<std::string> Slots() {
    std::vector<std::string> slots;
    const CTable& queue = library.GetTable("TaskQueue");
    // Walks the slots by index, so empty ones show up too. Each filled slot gives its key in the
    // table and the task's own name, for example "Task0=M1"; the two can differ in number once old
    // tasks are dropped.
    for (std::size_t i = 0; i < queue.Size(); ++i)
      slots.push_back(queue.GetAt(i) ? queue.GetNameAt(i) + "=" + queue.GetAt(i)->GetString("Name") : "-");
    return slots;
  }

  Log log = std::make_shared<std::vector<std::string>>();
  CDataRepport report;
};

// --- construction

TEST(CTalvoUVFresh, HasItsChildrenAndDefaults) {
  const CTalvoUV library;
  const std::vector<std::string> names = {"Mesh", "Scene", "TaskQueue", "UVSets", "CurrentUVSetName"};
  ASSERT_EQ(library.GetTable().Size(), names.size());
  // The children are compared by index, so their order in the table is part of what is fixed here,
  // not just their presence.
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(library.GetTable().GetNameAt(i), names[i]);
  EXPECT_EQ(library.GetMultiMesh().GetParentPtr(), &library);
  EXPECT_NE(dynamic_cast<const CScene*>(&library.Get("Scene")), nullptr);
  EXPECT_EQ(library.GetString("Scene.Settings.AxisSystem.UpVector"), "y");
  EXPECT_TRUE(library.GetTable("TaskQueue").IsEmpty());
  EXPECT_TRUE(library.GetTable("UVSets").IsEmpty());
  EXPECT_EQ(library.GetString("CurrentUVSetName"), "");
  EXPECT_FALSE(library.GetVars().IsInitialised());
  EXPECT_EQ(library.GetVars().GetUndoMemoryBudget(), 1410065408u);
  // The progress object points back at the library that owns it. A copy therefore has to point at
  // itself, which the copy test checks.
  EXPECT_EQ(library.GetVars().GetRootProgress().GetListener(), &library);
  EXPECT_EQ(library.GetUndoPosition(), -1);
  EXPECT_EQ(library.GetTaskCounter(), 0u);
  EXPECT_EQ(library.GetUndoTaskName(), "none");
  EXPECT_EQ(library.GetRedoTaskName(), "none");
  EXPECT_EQ(library.GetEventListeners(), (std::map<int, std::string>{{1, "Mesh.DataSelect"}}));
  EXPECT_EQ(CVal::ExtendedFactory, &CTalvoUV::ExtendedFactory);
  EXPECT_FALSE(library.GetLibVersion().empty());
}

TEST(CTalvoUVFresh, ExtendedTypesKnowOnlyIslandGroups) {
  const CTalvoUV library;
  // Declared before the group so that it is destroyed after it, since the group keeps a plain
  // pointer to its parent.
  CVal table(VT_TABLE);
  const CRef group = CTalvoUV::ExtendedFactory("CSubMeshGroup", &table);
  ASSERT_TRUE(group);
  EXPECT_NE(dynamic_cast<const CSubMeshGroup*>(group.Ptr()), nullptr);
  EXPECT_EQ(group->GetParentPtr(), &table);
  // An unknown type name gives an empty reference, not an exception.
  EXPECT_FALSE(CTalvoUV::ExtendedFactory("CSubMesh", nullptr));
  EXPECT_EQ(CTalvoUV::ExtendedType(*group), CTalvoUV::EXT_VALTYPE_SUBMESHGROUP);
  EXPECT_EQ(CTalvoUV::ExtendedType(table), CTalvoUV::EXT_VALTYPE_UNKNOWN);
  EXPECT_STREQ(CTalvoUV::ExtendedTypeName(CTalvoUV::EXT_VALTYPE_SUBMESHGROUP), "CSubMeshGroup");
  EXPECT_STREQ(CTalvoUV::ExtendedTypeName(CTalvoUV::EXT_VALTYPE_UNKNOWN), "unknown extended value type");
  // The tree's reader reaches the factory through the hook.
  const CRef read = CVal::Factory("CSubMeshGroup", &table);
  EXPECT_NE(dynamic_cast<const CSubMeshGroup*>(read.Ptr()), nullptr);
}

TEST(CTalvoUVFresh, RayDeviceIsMadeOnce) {
  CTalvoUV::Init();
  const CRayDevice& device = CTalvoUV::GetRayDevice();
  CTalvoUV::Init();
  // Comparing addresses shows that the second Init kept the existing device, so references handed
  // out earlier stay usable.
  EXPECT_EQ(&CTalvoUV::GetRayDevice(), &device);
  EXPECT_TRUE(device.IsValid());
}

// --- running tasks

TEST_F(CTalvoUVTest, RefusesTasksUntilInitialisedThenRunsThem) {
  const std::vector<CVector3> before = IslandUVs(library, 0);
  // A try block is used in place of EXPECT_THROW because the message and file name in the
  // exception are checked as well.
  try {
    Run(MoveTask(0, CVector3(1, 0, 0)));
    FAIL() << "no exception";
  } catch (const CTalvoUV::CInitFailedEx& ex) {
    EXPECT_EQ(ex.GetCustomMsg(), "TalvoUV is not well initialized.");
    EXPECT_EQ(ex.GetFile(), "CTalvoUV.cpp");
  }
  // The refusal has to come before any work: the UVs, the status and the report must look as if no
  // task had been given.
  EXPECT_EQ(IslandUVs(library, 0), before);
  EXPECT_EQ(library.GetVars().GetState(), CLibStatus::STATE_IDLE);
  EXPECT_TRUE(report.SubMeshRepports.empty());

  // The initialisation task goes through the same Do that refused the move, so it must be exempt
  // from the check. It is not stored either: the position is still -1 afterwards, and the move
  // that follows takes slot 0.
  Run(InitTask(3));
  EXPECT_TRUE(library.GetVars().IsInitialised());
  EXPECT_EQ(library.GetUndoHistorySize(), 3u);
  EXPECT_EQ(library.GetUndoPosition(), -1);
  Run(MoveTask(0, CVector3(1, 0, 0)));
  EXPECT_EQ(IslandUVs(library, 0)[0], before[0] + CVector3(1, 0, 0));
  EXPECT_EQ(library.GetUndoPosition(), 0);
}

TEST_F(CTalvoUVTest, ProgressIsCompleteAfterEveryTask) {
  Initialise(3);
  std::vector<double> seen;
  library.ProgressCallback = [&seen](CTalvoUV&, double value) { seen.push_back(value); };
  struct SCase {
    const char* name;
    CProbeTask::Body body;
  };
  const std::vector<SCase> cases = {
      {"no progress set", {}},
      {"part way", [](CTalvoUV& lib, CProbeTask&) { lib.GetVars().GetRootProgress() = 0.3; }},
      {"open sub-range", [](CTalvoUV& lib, CProbeTask&) {
         // Leaves a child range open at 0.4 when the body returns. The library still has to close
         // it and bring the root to 1.0.
         lib.GetVars().GetRootProgress() = 0.2;
         lib.GetVars().GetRootProgress().SendChild(0.5) = 0.4;
       }},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    Run(CRef(new CProbeTask(TASKDATA_NONE, "Probe", false, c.body)));
    EXPECT_DOUBLE_EQ(library.GetProgress(), 1.0);
    ASSERT_FALSE(seen.empty());
    // The last value sent to the callback is checked apart from the stored one, so an interface
    // that only listens also sees the task finish.
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
    EXPECT_EQ(library.GetVars().GetState(), CLibStatus::STATE_IDLE);
    EXPECT_EQ(library.GetVars().GetTaskName(), "");
  }
}

TEST_F(CTalvoUVTest, TheRunningTaskSeesItsNameAndTheRunningState) {
  Initialise(3);
  std::string name;
  std::int32_t state = -1;
  // Name and state are copied out from inside the body because both are reset by the time Do
  // returns.
  Run(CRef(new CProbeTask(TASKDATA_NONE, "Busy", false, [&](CTalvoUV& lib, CProbeTask&) {
    name = lib.GetVars().GetTaskName();
    state = lib.GetVars().GetState();
  })));
  EXPECT_EQ(name, "Busy");
  EXPECT_EQ(state, CLibStatus::STATE_RUNNING);
}

TEST_F(CTalvoUVTest, ReportMarksOnlyTheMovedIslandAndListenersRunInKeyOrder) {
  Initialise(3);
  // The listeners are registered in the opposite order to their keys, 5 before 2, so the expected
  // log can only come from sorting by key and not from the order of registration.
  Listen(5, "ProbeLate", "late");
  Listen(2, "ProbeEarly", "early");
  const CRef output = Run(MoveTask(1, CVector3(0, 0.25, 0)));
  EXPECT_EQ(output->GetType(), VT_NONE);
  ASSERT_EQ(report.SubMeshRepports.size(), 1u);
  // An island that did not change has no entry and gives a null pointer, hence the fatal check
  // before the entry is read.
  ASSERT_NE(report.GetSubMeshRepport(1), nullptr);
  EXPECT_TRUE(report.GetSubMeshRepport(1)->UVCoordsChanged);
  EXPECT_EQ(report.GetSubMeshRepport(0), nullptr);
  EXPECT_EQ(report.TaskDataType, TASKDATA_COORDS);
  // Every listener gets its before event ahead of the first after event; the calls are not paired
  // per listener.
  const std::vector<std::string> expected = {"early:before:Move", "late:before:Move", "early:after:Move",
                                             "late:after:Move"};
  EXPECT_EQ(*log, expected);
  // The after-task listeners read the report as it stands.
  EXPECT_EQ(library.GetAs<CRecordingListener>("ProbeEarly").lastReportIslands, 1u);

  log->clear();
  // Undo and redo send one event each to a listener, without the before and after pair of a normal
  // run.
  library.Undo(report);
  library.Redo(report);
  EXPECT_EQ(*log, (std::vector<std::string>{"early:undo:Move", "late:undo:Move", "early:redo:Move", "late:redo:Move"}));
}

TEST_F(CTalvoUVTest, UndoRestoresExactUVsAndRedoReplaysThem) {
  Initialise(3);
  const std::vector<CVector3> before = IslandUVs(library, 0);
  // 0.1 and 0.7 have no exact binary form, so an undo that subtracted the offset could miss the
  // old values by a rounding error. The exact comparisons below need the stored coordinates to be
  // put back.
  Run(MoveTask(0, CVector3(0.1, 0.7, 0)));
  const std::vector<CVector3> after = IslandUVs(library, 0);
  EXPECT_EQ(library.GetUndoTaskName(), "Move");

  CDataRepport undoReport;
  const CRef undone = library.Undo(undoReport);
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->GetString("Name"), "Move");
  EXPECT_EQ(IslandUVs(library, 0), before);
  EXPECT_EQ(library.GetUndoPosition(), -1);
  EXPECT_TRUE(undoReport.GetSubMeshRepport(0)->UVCoordsChanged);
  EXPECT_EQ(library.GetRedoTaskName(), "Move");
  // The undone task stays in the history as the next one to redo, and it is the same object that
  // Undo returned.
  EXPECT_EQ(library.SetNextTask(), &undone->GetAs<CTask>());
  // With nothing left to undo the result is an empty reference and no exception, so callers can
  // test it directly.
  EXPECT_FALSE(library.Undo(undoReport));

  EXPECT_TRUE(library.Redo(undoReport));
  EXPECT_EQ(IslandUVs(library, 0), after);
  EXPECT_EQ(library.GetUndoPosition(), 0);
  EXPECT_FALSE(library.Redo(undoReport));
  EXPECT_EQ(library.GetRedoTaskName(), "none");
}

// The flatness kept per UV stamp follows a task that lifts an island off the plane, its undo and
// its redo: each is read (and so kept) before the next step.
TEST_F(CTalvoUVTest, FlatnessKeptPerUVStampFollowsATaskItsUndoAndRedo) {
  Initialise(3);
  // The reference is held across tasks, undo and redo, so the test relies on these changing the
  // mesh in place and not replacing it.
  const CMultiMeshUV& mesh = library.GetMultiMesh();
  const auto expectKept = [&mesh](bool island0Flat) {
    for (unsigned id = 0; id < mesh.GetSubMeshsNB(); ++id) {
      SCOPED_TRACE(id);
      // Only island 0 is ever lifted, so the others must stay flat throughout. The plain and the
      // per-stamp answer are both asked, so that a kept value that went stale would differ from
      // the expected one.
      EXPECT_EQ(mesh.GetSubMesh(id).IsFlat(), id != 0 || island0Flat);
      EXPECT_EQ(mesh.GetSubMesh(id).IsFlatAtStamp(), id != 0 || island0Flat);
    }
  };
  expectKept(true);
  Run(MoveTask(0, CVector3(0, 0, 0.5), "Lift"));
  expectKept(false);
  CDataRepport undoReport;
  ASSERT_TRUE(library.Undo(undoReport));
  expectKept(true);
  ASSERT_TRUE(library.Redo(undoReport));
  expectKept(false);
  ASSERT_TRUE(library.Undo(undoReport));
  // This shift within the plane takes the place of the undone lift in the history. The "not flat"
  // answer kept for the lift must not be found again for the new coordinates.
  Run(MoveTask(0, CVector3(0.25, 0, 0), "Move"));
  expectKept(true);
}

TEST_F(CTalvoUVTest, FourthStoreDropsTheFirstAndSlotsKeepTheirNames) {
  Initialise(3);
  for (int i = 0; i < 4; ++i) Run(MoveTask(0, CVector3(0.1, 0, 0), std::string("M").append(std::to_string(i))));
  // M0 to M2 fill the slots under the keys Task0 to Task2. Storing M3 drops M0 and moves the tasks
  // down one place, but the first two slots keep their keys, so Task0 now holds M1 and Task1 holds
  // M2. The last slot takes the new key Task3, from a counter that goes on counting past the
  // number of slots.
  EXPECT_EQ(Slots(), (std::vector<std::string>{"Task0=M1", "Task1=M2", "Task3=M3"}));
  EXPECT_EQ(library.GetUndoPosition(), 2);
  EXPECT_EQ(library.GetTaskCounter(), 4u);
  EXPECT_EQ(&library.SetTask(0).GetParent(), &library.Get("TaskQueue"));
}

TEST_F(CTalvoUVTest, ANewTaskAfterUndosDiscardsTheRedoRun) {
  Initialise(3);
  for (int i = 0; i < 3; ++i) Run(MoveTask(0, CVector3(0, 0.1, 0), "M" + std::to_string(i)));
  library.Undo(report);
  library.Undo(report);
  // After M0, M1 and M2 and two undos the position is 0, so the next task is M1.
  CTask* const discarded = library.SetNextTask();
  ASSERT_NE(discarded, nullptr);
  // Takes a hold before the run that throws M1 out of the history; without it the pointer could
  // dangle when the parent is checked at the end.
  const CRef keep(discarded);
  Run(MoveTask(1, CVector3(0, 0.1, 0), "N"));
  // N goes into slot 1, right after the last applied task, and slot 2, which held M2, is emptied.
  // The key is Task3 because undo does not turn the counter back.
  EXPECT_EQ(Slots(), (std::vector<std::string>{"Task0=M0", "Task3=N", "-"}));
  EXPECT_EQ(library.GetUndoPosition(), 1);
  EXPECT_EQ(library.GetRedoTaskName(), "none");
  EXPECT_EQ(library.SetNextTask(), nullptr);
  // A discarded task no longer names the history as its parent.
  EXPECT_EQ(keep->GetParentPtr(), nullptr);
}

TEST_F(CTalvoUVTest, OnlyUndoableErrorFreeTasksAreStored) {
  Initialise(3);
  struct SCase {
    const char* name;
    bool undoAble;
    bool error;
    bool stored;
  };
  const std::vector<SCase> cases = {
      {"undoable", true, false, true},
      {"not undoable", false, false, false},
      {"output with Error", true, true, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int32_t position = library.GetUndoPosition();
    const bool error = c.error;
    const CRef output = Run(CRef(new CProbeTask(TASKDATA_COORDS, c.name, c.undoAble, [error](CTalvoUV&, CProbeTask& t) {
      if (error) t.SetOutputError("failed", 4);
    })));
    EXPECT_EQ(CTalvoUV::HasError(output), c.error);
    // The position goes from -1 to 0 in the first case and stays at 0 in the other two. An output
    // error keeps a task out of the history even though it is undoable and did not throw.
    EXPECT_EQ(library.GetUndoPosition(), c.stored ? position + 1 : position);
  }
}

TEST_F(CTalvoUVTest, AFailingTaskOrListenerLeavesStatusIdleAndHistoryAsItWas) {
  Initialise(3);
  Run(MoveTask(0, CVector3(0.5, 0, 0), "First"));
  CRecordingListener& listener = Listen(0, "Probe", "probe");
  struct SCase {
    const char* name;
    std::string listenerThrowsOn;
    bool taskThrows;
  };
  const std::vector<SCase> cases = {
      {"task throws", "", true},
      {"before-task listener throws", "before", false},
      {"after-task listener throws", "after", false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    listener.throwOn = c.listenerThrowsOn;
    const std::vector<std::string> slots = Slots();
    const bool throws = c.taskThrows;
    // The cases throw different types, so the common base std::exception is expected.
    EXPECT_THROW(Run(CRef(new CProbeTask(TASKDATA_COORDS, "Bad", true,
                                         [throws](CTalvoUV&, CProbeTask&) {
                                           if (throws) throw std::runtime_error("task failed");
                                         }))),
                 std::exception);
    EXPECT_EQ(library.GetVars().GetState(), CLibStatus::STATE_IDLE);
    EXPECT_EQ(library.GetVars().GetTaskName(), "");
    // In the after-task case the body has already run when the listener throws, and the task must
    // still not be stored.
    EXPECT_EQ(Slots(), slots);
    EXPECT_EQ(library.GetUndoPosition(), 0);
    EXPECT_EQ(library.GetUndoTaskName(), "First");
  }
  // The library goes on working.
  listener.throwOn.clear();
  Run(MoveTask(0, CVector3(0.5, 0, 0), "Second"));
  EXPECT_EQ(library.GetUndoTaskName(), "Second");
}

TEST_F(CTalvoUVTest, AFailingUndoOrRedoKeepsThePositionTruthful) {
  Initialise(3);
  const std::vector<CVector3> before = IslandUVs(library, 0);
  Run(MoveTask(0, CVector3(0.5, 0, 0)));
  const std::vector<CVector3> after = IslandUVs(library, 0);
  CRecordingListener& listener = Listen(0, "Probe", "probe");

  listener.throwOn = "undo";
  EXPECT_THROW(library.Undo(report), CEx);
  // Position and mesh have to agree after a failure: a failed undo leaves the move applied at
  // position 0, and the failed redo below leaves it undone at -1 and still offered for redo.
  EXPECT_EQ(library.GetUndoPosition(), 0);
  EXPECT_EQ(IslandUVs(library, 0), after);

  listener.throwOn.clear();
  library.Undo(report);
  listener.throwOn = "redo";
  EXPECT_THROW(library.Redo(report), CEx);
  EXPECT_EQ(library.GetUndoPosition(), -1);
  EXPECT_EQ(IslandUVs(library, 0), before);
  EXPECT_EQ(library.GetRedoTaskName(), "Move");
}

TEST_F(CTalvoUVTest, AnUndoWhoseSnapshotIsMissingChangesNothing) {
  Initialise(3);
  // A task that declares coordinates only after its before snapshots were taken.
  Run(CRef(new CProbeTask(TASKDATA_NONE, "Late", true, [](CTalvoUV& lib, CProbeTask& t) {
    MoveIsland(lib, 0, CVector3(1, 0, 0));
    t.AppendTaskDataType(TASKDATA_COORDS);
  })));
  const std::vector<CVector3> moved = IslandUVs(library, 0);
  // The task was declared without coordinates when the before state was taken, so there is none to
  // go back to. Undo has to find this out before it moves the position or touches the mesh.
  EXPECT_THROW(library.Undo(report), CCodeEx);
  EXPECT_EQ(library.GetUndoPosition(), 0);
  EXPECT_EQ(IslandUVs(library, 0), moved);
}

TEST_F(CTalvoUVTest, OverTheBudgetTheOldestGoUntilTheHistoryFits) {
  // Five slots leave room for the next task, so the slot limit cannot drop anything and only the
  // memory budget is at work.
  Initialise(5);
  for (int i = 0; i < 4; ++i) Run(MoveTask(0, CVector3(0.1, 0, 0), std::string("M").append(std::to_string(i))));
  ASSERT_EQ(library.GetUndoPosition(), 3);
  const std::uint64_t meshBytes = library.GetMultiMesh().GetSizeInMem();
  const std::uint64_t taskBytes = library.SetTask(0).SizeInMem();
  ASSERT_GT(taskBytes, 0u);

  // Room for one old task beside the new one.
  library.GetVars().SetUndoMemoryBudget(std::uint32_t(3 * (meshBytes + taskBytes) + 3 * taskBytes));
  Run(MoveTask(0, CVector3(0.1, 0, 0), "M4"));
  EXPECT_EQ(library.GetUndoPosition(), 1);
  EXPECT_EQ(library.GetUndoTaskName(), "M4");
  EXPECT_LE(library.SizeInMem(), library.GetVars().GetUndoMemoryBudget());

  // Room for nothing: the new task stays alone.
  library.GetVars().SetUndoMemoryBudget(1);
  Run(MoveTask(0, CVector3(0.1, 0, 0), "M5"));
  // The newest task is kept even when it alone is over the budget, so the last step can still be
  // undone. The size may thus stay above the budget.
  EXPECT_EQ(library.GetUndoPosition(), 0);
  EXPECT_EQ(library.GetUndoTaskName(), "M5");
  EXPECT_EQ(library.SizeInMem(), 3 * (meshBytes + taskBytes));
}

TEST_F(CTalvoUVTest, FlushEmptiesTheHistoryOnceTheTaskSucceeded) {
  Initialise(3);
  Run(MoveTask(0, CVector3(0.1, 0, 0)));
  Run(MoveTask(0, CVector3(0.1, 0, 0)));
  // One undo leaves one task to undo and one to redo, so the flush has to clear both directions.
  library.Undo(report);
  CRef import(new CProbeTask(TASKDATA_NONE, "Import", false));
  import->SetBool("Flush") = true;
  Run(import);
  EXPECT_EQ(library.GetUndoPosition(), -1);
  // A flush empties the slots but keeps their number, so later tasks can be stored again.
  EXPECT_EQ(Slots(), (std::vector<std::string>{"-", "-", "-"}));
  EXPECT_EQ(library.GetUndoTaskName(), "none");
  EXPECT_EQ(library.GetRedoTaskName(), "none");
  EXPECT_FALSE(library.Undo(report));
  EXPECT_FALSE(library.Redo(report));

  // A flushing task that fails keeps what could still be undone.
  Run(MoveTask(0, CVector3(0.1, 0, 0), "Kept"));
  // Failure is tried in both forms, an error in the output and, further down, an exception. In
  // either case the flush must not happen.
  CRef failing(new CProbeTask(TASKDATA_NONE, "Import", false,
                              [](CTalvoUV&, CProbeTask& task) { task.SetOutputError("cannot read", 2); }));
  failing->SetBool("Flush") = true;
  Run(failing);
  EXPECT_EQ(library.GetUndoTaskName(), "Kept");
  CRef throwing(new CProbeTask(TASKDATA_NONE, "Import", false,
                               [](CTalvoUV&, CProbeTask&) { throw CEx("broken file"); }));
  throwing->SetBool("Flush") = true;
  EXPECT_THROW(Run(throwing), CEx);
  EXPECT_EQ(library.GetUndoTaskName(), "Kept");

  CRef badFlush(new CProbeTask(TASKDATA_NONE, "Odd", false));
  // A Flush entry of the wrong type is reported as an error; the string is not read as true.
  badFlush->Add("Flush", CRef("yes"));
  EXPECT_THROW(Run(badFlush), CExBadType);
}

TEST_F(CTalvoUVTest, WithoutSlotsNothingIsStoredAndUpdateHasNoTask) {
  Initialise(0);
  Run(MoveTask(0, CVector3(0.1, 0, 0)));
  EXPECT_EQ(library.GetUndoPosition(), -1);
  // The task ran but was not stored. Update and EndDo address the last stored task, and at
  // position -1 there is no such slot.
  EXPECT_THROW(library.Update(report, CRef()), CExBadArrayIndex);
  EXPECT_THROW(library.EndDo(report, CRef()), CExBadArrayIndex);
}

TEST_F(CTalvoUVTest, InteractiveStepsReachTheStoredTask) {
  Initialise(3);
  Listen(0, "Probe", "probe");
  CRef task(new CProbeTask(TASKDATA_COORDS, "Drag", true));
  Run(task);
  // Drops the before and after events of the run itself, so that what follows shows only the
  // interactive steps.
  log->clear();
  CProbeTask& drag = task->SetAs<CProbeTask>();
  library.Update(report, CRef(1));
  library.Update(report, CRef(2));
  // The counter is read through the handle the test kept, so the history must hold this very task
  // and not a copy.
  EXPECT_EQ(drag.updates, 2);
  EXPECT_EQ(drag.lastData->GetInt(), 2);
  // Update reaches the task without calling the listeners; they hear of the change once, as an
  // after event, when EndDo closes the interaction.
  EXPECT_TRUE(log->empty());
  // Moves the island outside any task, as a drag would between updates. EndDo must still mark it
  // as changed in its own report.
  MoveIsland(library, 0, CVector3(0, 1, 0));
  CDataRepport endReport;
  library.EndDo(endReport, CRef());
  EXPECT_EQ(*log, (std::vector<std::string>{"probe:after:Drag"}));
  EXPECT_TRUE(endReport.GetSubMeshRepport(0)->UVCoordsChanged);
}

TEST_F(CTalvoUVTest, HistorySizeChangesEmptyItAndTheSameSizeKeepsIt) {
  Initialise(3);
  Run(MoveTask(0, CVector3(0.1, 0, 0)));
  Initialise(3);
  EXPECT_EQ(library.GetUndoPosition(), 0);
  // A larger history empties it too: the stored task is not carried over to the new slots.
  library.SetUndoHistorySize(4);
  EXPECT_EQ(library.GetUndoPosition(), -1);
  EXPECT_EQ(Slots(), (std::vector<std::string>{"-", "-", "-", "-"}));
  EXPECT_EQ(library.GetTable("TaskQueue").GetNameAt(0), "");
}

TEST_F(CTalvoUVTest, SlotAccessors) {
  Initialise(2);
  // Asking for the current task is allowed when there is none and gives null. Asking for a slot by
  // index is stricter: an empty slot throws, and so does an index beyond the two slots.
  EXPECT_EQ(library.SetTask(), nullptr);
  EXPECT_THROW(library.SetTask(0), CEx);
  EXPECT_THROW(library.SetTask(7), CExBadArrayIndex);
  Run(MoveTask(0, CVector3(0.1, 0, 0)));
  EXPECT_EQ(library.SetTask(), &library.SetTask(0));
  EXPECT_TRUE(library.TaskQueueIntegrityTest());
}

// --- listeners and options

TEST_F(CTalvoUVTest, ListenerRegistration) {
  library.RegisterEventListener(1, "A");
  library.RegisterEventListener(0, "B");
  // A key holds one path, so this replaces "B". The path "A" now stands under both 0 and 1, and
  // removing it by path takes away both entries.
  library.RegisterEventListener(0, "A");
  library.RegisterEventListener(4, "C");
  EXPECT_EQ(library.GetEventListeners(), (std::map<int, std::string>{{0, "A"}, {1, "A"}, {4, "C"}}));
  library.UnRegisterEventListener("A");
  EXPECT_EQ(library.GetEventListeners(), (std::map<int, std::string>{{4, "C"}}));

  // This option is a switch for a listener: true registers "Mesh.RootGroup" under key 0 and false
  // removes it again. An unknown option name leaves the listeners alone.
  library.SetOption("DistributeInTilesByBBoxEnabled", CRef(true));
  EXPECT_EQ(library.GetEventListeners().at(0), "Mesh.RootGroup");
  library.SetOption("SomethingElse", CRef(false));
  EXPECT_EQ(library.GetEventListeners().size(), 2u);
  library.SetOption("DistributeInTilesByBBoxEnabled", CRef(false));
  EXPECT_EQ(library.GetEventListeners(), (std::map<int, std::string>{{4, "C"}}));
}

TEST_F(CTalvoUVTest, ABrokenListenerPathFailsTheTask) {
  Initialise(3);
  // The path is looked up when a task runs, so registering a wrong one succeeds and the failure
  // shows only in Run. A missing node and a node that is no listener give different exceptions.
  library.RegisterEventListener(0, "Nowhere");
  EXPECT_THROW(Run(MoveTask(0, CVector3(1, 0, 0))), CExNotFound);
  library.RegisterEventListener(0, "CurrentUVSetName");
  EXPECT_THROW(Run(MoveTask(0, CVector3(1, 0, 0))), std::bad_cast);
  EXPECT_EQ(library.GetVars().GetState(), CLibStatus::STATE_IDLE);
}

// --- status

TEST_F(CTalvoUVTest, StopRequestsOnlyReachARunningTask) {
  Initialise(3);
  library.Stop();
  EXPECT_EQ(library.GetVars().GetState(), CLibStatus::STATE_IDLE);
  // Both flags start at the opposite of the expected value, so the test also fails if the body is
  // not run.
  bool stopSeen = true;
  bool stopAfterRequest = false;
  Run(CRef(new CProbeTask(TASKDATA_NONE, "Long", false, [&](CTalvoUV& lib, CProbeTask&) {
    stopSeen = lib.StopAsked();
    lib.Stop();
    stopAfterRequest = lib.StopAsked();
    lib.CancelStop();
  })));
  EXPECT_FALSE(stopSeen);
  EXPECT_TRUE(stopAfterRequest);
  library.StopAskedCallback = [](const CTalvoUV&) { return true; };
  // The callback is asked even though no task is running.
  EXPECT_TRUE(library.StopAsked());
}

TEST_F(CTalvoUVTest, MessagesReachTheInstalledCallbacks) {
  // Without a callback installed, messages are dropped without an error, and they are not kept for
  // a callback installed later.
  library.SendData("Ignored", CRef(1));
  library.LogS("ignored", CTalvoUV::LOG_INFO);
  std::vector<std::string> lines;
  library.SendDataCallback = [&](const std::string& name, CRef value) {
    lines.push_back(name + "=" + value->ToString());
  };
  library.LogCallback = [&](const std::string& text, CTalvoUV::LOGS level) {
    // The level is written as its number, so the expected lines also fix the values 3 for a
    // warning and 7 for an error box.
    lines.push_back(std::to_string(level) + ":" + text);
  };
  library.SendData("Mesh", CRef(7));
  library.LogS("hello", CTalvoUV::LOG_WARNING);
  library.Log(CVal(2.5), CTalvoUV::LOG_ERROR_BOX);
  EXPECT_EQ(lines, (std::vector<std::string>{"Mesh=7", "3:hello", "7:2.5"}));
}

// --- access, reset, copies

TEST_F(CTalvoUVTest, UVSetInvariantIsChecked) {
  Initialise(3);
  EXPECT_NO_THROW(library.VerifAdress());
  library.SetString("CurrentUVSetName") = "map1";
  // The set named as current must be the very same node as Mesh. Here the entry shares that node
  // and passes; the separate mesh added under the same name below breaks the rule, because
  // addresses are compared and not contents.
  library.SetTable("UVSets").Add("map1", library.Ref("Mesh"), false);
  EXPECT_NO_THROW(library.VerifAdress());
  library.SetTable("UVSets").Add("map1", CRef(new CMultiMeshUV()), true);
  try {
    library.VerifAdress();
    FAIL() << "no exception";
  } catch (const CEx& ex) {
    EXPECT_EQ(ex.Msg(), "Address Different");
  }
  // The task does not run when the invariant is broken.
  EXPECT_THROW(Run(MoveTask(0, CVector3(1, 0, 0))), CEx);
  EXPECT_EQ(library.GetVars().GetState(), CLibStatus::STATE_IDLE);
}

TEST_F(CTalvoUVTest, ResetEmptiesDataButKeepsSettings) {
  Initialise(3);
  Run(MoveTask(0, CVector3(0.1, 0, 0)));
  library.SetString("CurrentUVSetName") = "map1";
  library.SetTable("UVSets").Add("map1", library.Ref("Mesh"), false);
  // Reset clears the mesh, the UV sets, the history and the task counter, but keeps the number of
  // slots, the current set's name and the initialised flag. No new initialisation task is needed
  // afterwards.
  library.Reset();
  EXPECT_EQ(library.GetUndoPosition(), -1);
  EXPECT_EQ(library.GetTaskCounter(), 0u);
  EXPECT_EQ(library.GetUndoHistorySize(), 3u);
  EXPECT_EQ(Slots(), (std::vector<std::string>{"-", "-", "-"}));
  EXPECT_EQ(library.GetSubMeshsNB(), 0u);
  EXPECT_EQ(library.GetMultiMesh().GetParentPtr(), &library);
  EXPECT_TRUE(library.GetTable("UVSets").IsEmpty());
  EXPECT_EQ(library.GetString("CurrentUVSetName"), "map1");
  EXPECT_TRUE(library.GetVars().IsInitialised());
  EXPECT_EQ(library.GetTable().GetNameAt(0), "Mesh");
}

TEST_F(CTalvoUVTest, CopiesCarryTreeStateAndListenersButNoCallbacks) {
  Initialise(3);
  Run(MoveTask(0, CVector3(0.1, 0, 0)));
  library.SetString("CurrentUVSetName") = "map1";
  library.SetTable("UVSets").Add("map1", library.Ref("Mesh"), false);
  library.ProgressCallback = [](CTalvoUV&, double) {};
  library.RegisterEventListener(7, "Somewhere");

  // The reference owns the clone, so `copy` stays valid until the end of the test.
  const CRef copyRef(library.Clone());
  const CTalvoUV& copy = copyRef->GetAs<CTalvoUV>();
  EXPECT_EQ(copy.GetParentPtr(), nullptr);
  EXPECT_TRUE(copy.GetVars().IsInitialised());
  EXPECT_EQ(copy.GetUndoPosition(), 0);
  EXPECT_EQ(copy.GetTaskCounter(), 1u);
  EXPECT_EQ(copy.GetEventListeners(), library.GetEventListeners());
  EXPECT_FALSE(copy.ProgressCallback);
  EXPECT_EQ(copy.GetVars().GetRootProgress().GetListener(), &copy);
  EXPECT_NE(&copy.GetMultiMesh(), &library.GetMultiMesh());
  EXPECT_EQ(IslandUVs(copy, 0), IslandUVs(library, 0));
  // In the source, "map1" and Mesh are one node. The copy must rebuild that sharing with its own
  // mesh; an entry still pointing at the source's mesh would fail this check.
  EXPECT_NO_THROW(copy.VerifAdress());
  EXPECT_EQ(copy.GetUndoTaskName(), "Move");

  CTalvoUV target;
  target.LogCallback = [](const std::string&, CTalvoUV::LOGS) {};
  // Callbacks belong to the object and not to its data: assignment keeps the target's own log
  // callback and does not bring over the source's progress callback.
  target = library;
  EXPECT_TRUE(target.LogCallback);
  EXPECT_FALSE(target.ProgressCallback);
  EXPECT_EQ(target.GetUndoPosition(), 0);
  EXPECT_NO_THROW(target.VerifAdress());
}

// --- initialisation task

TEST_F(CTalvoUVTest, InitialisationWithoutASizeKeepsTheHistory) {
  // An empty size argument marks the library as initialised without resizing the history. It has
  // no slots at this point, so the move below runs but cannot be undone.
  Run(CRef(new CTaskInit(CRef())));
  EXPECT_TRUE(library.GetVars().IsInitialised());
  EXPECT_EQ(library.GetUndoHistorySize(), 0u);
  Run(MoveTask(0, CVector3(1, 0, 0)));
  EXPECT_EQ(library.GetUndoPosition(), -1);
}

}  // namespace
}  // namespace NJIX
