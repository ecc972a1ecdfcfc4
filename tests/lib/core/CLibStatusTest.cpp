/*
 * Tests the progress chain and the status object that a worker thread and an interface thread
 * share. A progress node adds its own value to its span times the value of its child, clamped to 0
 * to 1, and an assignment to a node reports the result for the whole chain to the listener of the
 * root. The status object holds that root together with the running and stop state, the texts, the
 * iteration and the time spent. Single-threaded tests fix the rules first, and the last test reads
 * and writes from two threads at once.
 */
#include "lib/core/CLibStatus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace NJIX {
namespace {

// Records every reported value.
class CRecordingListener : public CProgressListener {
public:
  void UpdateProgressBar(double value) override { values.push_back(value); }
  std::vector<double> values;
};

// ----- CProgress

TEST(CProgressTest, AssignmentClampsToUnitRange) {
  // Assignment clamps what it stores, and NaN becomes 0. NaN fails ordinary comparisons, so a
  // clamp written without care would let it through and spoil each sum above it.
  const struct {
    double given;
    double stored;
  } cases[] = {
      {1.7, 1.0}, {-0.3, 0.0}, {0.4, 0.4}, {0.0, 0.0}, {1.0, 1.0},
      {std::numeric_limits<double>::quiet_NaN(), 0.0},
      {std::numeric_limits<double>::infinity(), 1.0},
      {-std::numeric_limits<double>::infinity(), 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    CProgress progress;
    progress = c.given;
    EXPECT_EQ(progress.GetValue(), c.stored);
    // Without a child, Eval gives just the stored value.
    EXPECT_EQ(progress.Eval(), c.stored);
  }
}

// Only the child's share is clamped. A child at 1.4 counts as 1, so 0.2 + 0.5 * 1 = 0.7, and a
// child at -2 counts as 0, which leaves 0.3. The sum at the root is not clamped: 0.9 + 0.5 * 1 =
// 1.4.
TEST(CProgressTest, ChildIsClampedButTheNodeIsNot) {
  const struct {
    const char* label;
    double rootValue;
    double span;
    double childValue;
    double expected;
  } cases[] = {
      {"child above 1", 0.2, 0.5, 1.4, 0.7},
      {"root result unclamped", 0.9, 0.5, 1.0, 1.4},
      {"child below 0", 0.3, 0.5, -2.0, 0.3},
      {"half of the range", 0.2, 0.4, 0.5, 0.4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CProgress root;
    // The child is opened before the values are set, because SendChild zeroes the nodes below the
    // one it is called on.
    CProgress& child = root.SendChild(c.span);
    root.SetValueNoReport(c.rootValue);
    child.SetValueNoReport(c.childValue);
    EXPECT_DOUBLE_EQ(root.Eval(), c.expected);
  }
}

TEST(CProgressTest, SubRangeWalkReportsTheWholeChain) {
  CRecordingListener listener;
  CProgress root;
  root.SetListener(&listener);
  root = 0.2;
  CProgress& step = root.SendChild(0.5);
  EXPECT_EQ(step.GetParent(), &root);
  EXPECT_EQ(root.GetChild(), &step);
  step = 0.5;
  step = 1.0;
  root = 0.7;
  // Opening the sub-range reports nothing, so four assignments give four values: 0.2, then 0.2 +
  // 0.5 * 0.5 = 0.45, then 0.2 + 0.5 * 1 = 0.7, and 0.7 again when the root itself moves on.
  const std::vector<double> expected = {0.2, 0.45, 0.7, 0.7};
  ASSERT_EQ(listener.values.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(listener.values[i], expected[i]) << i;
  EXPECT_EQ(root.GetSpan(), 0.0);
}

// Assigning to the parent sets its span to 0, so the finished child no longer counts. With the
// span still open the result would be 0.3 + 0.5 * 1 = 0.8, counting the same work twice.
TEST(CProgressTest, AssignmentClosesTheOpenSubRange) {
  CProgress root;
  CProgress& child = root.SendChild(0.5);
  child.SetValueNoReport(1.0);
  root = 0.3;
  EXPECT_EQ(root.GetSpan(), 0.0);
  EXPECT_DOUBLE_EQ(root.Eval(), 0.3);
}

TEST(CProgressTest, DeepAssignmentReportsTheUnclampedRootValue) {
  CRecordingListener listener;
  CProgress root;
  root.SetListener(&listener);
  root.SetValueNoReport(0.9);
  CProgress& mid = root.SendChild(0.5);
  CProgress& leaf = mid.SendChild(1.0);
  EXPECT_TRUE(listener.values.empty()); // SendChild reports nothing
  // The value climbs from the leaf: the middle node gives 0 + 1 * 1 = 1, and the root 0.9 + 0.5 *
  // 1 = 1.4. The listener receives that number as it is, so it has to cope with values above 1.
  leaf = 1.0;
  ASSERT_EQ(listener.values.size(), 1u);
  EXPECT_DOUBLE_EQ(listener.values[0], 1.4);
}

// A second SendChild hands out the same node, so an earlier reference still points at it but now
// describes the new sub-range. Values are zeroed down the whole chain; otherwise a deeper node
// would add leftover progress as soon as its parent opened a span.
TEST(CProgressTest, SendChildReusesTheChainAndZeroesIt) {
  CProgress root;
  CProgress& first = root.SendChild(0.5);
  CProgress& deeper = first.SendChild(0.5);
  first.SetValueNoReport(0.6);
  deeper.SetValueNoReport(0.8);

  CProgress& second = root.SendChild(0.25);
  EXPECT_EQ(&second, &first);
  EXPECT_EQ(second.GetChild(), &deeper);
  EXPECT_EQ(second.GetValue(), 0.0);
  EXPECT_EQ(deeper.GetValue(), 0.0);
  EXPECT_EQ(root.GetSpan(), 0.25);
}

TEST(CProgressTest, WithoutListenerAssignmentOnlyStores) {
  CProgress root;
  CProgress& child = root.SendChild(0.5);
  child = 0.5;
  EXPECT_EQ(child.GetValue(), 0.5);
  EXPECT_EQ(root.GetListener(), nullptr);
  // A listener on a non-root node is not the chain's listener.
  CRecordingListener listener;
  child.SetListener(&listener);
  CProgress& leaf = child.SendChild(0.5);
  // The report goes to the listener of the root, which is null here, so the one set on the middle
  // node hears nothing.
  leaf = 0.5;
  EXPECT_TRUE(listener.values.empty());
}

// ----- CLibStatus

TEST(CLibStatusTest, StartsIdleAndEmpty) {
  const CLibStatus status;
  EXPECT_EQ(status.GetState(), CLibStatus::STATE_IDLE);
  EXPECT_FALSE(status.StopAsked());
  EXPECT_FALSE(status.IsInitialised());
  EXPECT_EQ(status.GetProgressValue(), 0.0);
  EXPECT_EQ(status.GetRootProgress().GetChild(), nullptr);
  EXPECT_EQ(status.GetRootProgress().GetListener(), nullptr);
  EXPECT_EQ(status.GetTaskName(), "");
  EXPECT_EQ(status.GetInfoString(), "");
  // An iteration of -1 stands for none; starting a task brings it back to this value.
  EXPECT_EQ(status.GetIteration(), -1);
}

TEST(CLibStatusTest, InitialisedFlagAndBudgetAreKept) {
  CLibStatus status;
  status.SetInitialised(true);
  status.SetUndoMemoryBudget(1410065408u);
  EXPECT_TRUE(status.IsInitialised());
  EXPECT_EQ(status.GetUndoMemoryBudget(), 1410065408u);
}

// The states are 0 for idle, 1 for running and 2 for stop asked. Stop acts only on a running task
// and CancelStop only on a pending stop, so a late click between tasks can't halt the next one.
// SetRunning leads to 1 from each state, which also drops a pending stop.
TEST(CLibStatusTest, StateTransitions) {
  enum EVENT { RUNNING, STOP, CANCEL, RELEASE };
  const auto apply = [](CLibStatus& status, EVENT event) {
    switch (event) {
    case RUNNING: status.SetRunning(); break;
    case STOP: status.Stop(); break;
    case CANCEL: status.CancelStop(); break;
    case RELEASE: status.ReleaseStop(); break;
    }
  };
  const struct {
    const char* label;
    std::vector<EVENT> events;
    std::int32_t state;
  } cases[] = {
      {"run", {RUNNING}, 1},
      {"stop while running", {RUNNING, STOP}, 2},
      {"stop while idle does nothing", {STOP}, 0},
      {"stop between tasks does not stop the next", {RUNNING, RELEASE, STOP, RUNNING}, 1},
      {"second stop stays asked", {RUNNING, STOP, STOP}, 2},
      {"cancel a stop", {RUNNING, STOP, CANCEL}, 1},
      {"cancel while running does nothing", {RUNNING, CANCEL}, 1},
      {"cancel while idle does nothing", {CANCEL}, 0},
      {"release from stop asked", {RUNNING, STOP, RELEASE}, 0},
      {"run again while stop asked", {RUNNING, STOP, RUNNING}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CLibStatus status;
    for (const EVENT event : c.events) apply(status, event);
    EXPECT_EQ(status.GetState(), c.state);
    EXPECT_EQ(status.StopAsked(), c.state == 2);
  }
}

TEST(CLibStatusTest, RunningAndCancelResetTheIteration) {
  CLibStatus status;
  status.SetIteration(4);
  status.SetRunning();
  EXPECT_EQ(status.GetIteration(), -1);

  status.SetIteration(7);
  // CancelStop resets the iteration only when it really cancels something, as the second call
  // below does.
  status.CancelStop(); // running, not stop asked: nothing changes
  EXPECT_EQ(status.GetIteration(), 7);
  status.Stop();
  status.CancelStop();
  EXPECT_EQ(status.GetIteration(), -1);
}

// Burns processor time until the processor clock has moved.
void SpendProcessorTime() {
  const std::clock_t start = std::clock();
  // The volatile variable keeps the compiler from dropping the arithmetic. The loop must burn
  // processor time, since sleeping would not move this clock.
  volatile double sink = 0.0;
  while (std::clock() == start) sink = sink + std::sqrt(sink + 1.0);
}

TEST(CLibStatusTest, ElapsedCountsProcessorTimeFromTheStart) {
  CLibStatus status;
  status.SetRunning();
  EXPECT_GE(status.GetElapsed(), 0.0);
  SpendProcessorTime();
  const double elapsed = status.GetElapsed();
  EXPECT_GT(elapsed, 0.0);
  // Processor time of this process cannot reach an hour within one test.
  EXPECT_LT(elapsed, 3600.0);
}

// Releasing clears the task name and the info text but leaves the progress where it was, so the
// next task has to reset it itself.
TEST(CLibStatusTest, ReleaseStopEmptiesTextsAndKeepsProgress) {
  CLibStatus status;
  status.SetRunning();
  status.SetTaskName("Unfold");
  status.SetInfoString("island 3 of 9");
  EXPECT_EQ(status.GetTaskName(), "Unfold");
  EXPECT_EQ(status.GetInfoString(), "island 3 of 9");
  status.GetRootProgress() = 0.4;
  status.Stop();
  status.ReleaseStop();
  EXPECT_EQ(status.GetState(), 0);
  EXPECT_EQ(status.GetTaskName(), "");
  EXPECT_EQ(status.GetInfoString(), "");
  EXPECT_DOUBLE_EQ(status.GetProgressValue(), 0.4);
}

// SetProgress writes the root value directly, unlike assignment to the root node, which clamps and
// reports.
TEST(CLibStatusTest, SetProgressIsUnclampedAndSilent) {
  CRecordingListener listener;
  CLibStatus status;
  status.GetRootProgress().SetListener(&listener);
  status.SetProgress(1.5);
  EXPECT_EQ(status.GetProgressValue(), 1.5);
  status.SetProgress(-0.5);
  EXPECT_EQ(status.GetProgressValue(), -0.5);
  EXPECT_TRUE(listener.values.empty());
}

TEST(CLibStatusTest, ResetProgressZeroesValuesAndKeepsSpansAndNodes) {
  CLibStatus status;
  CProgress& root = status.GetRootProgress();
  CProgress& child = root.SendChild(0.5);
  CProgress& grandChild = child.SendChild(0.3);
  root.SetValueNoReport(0.2);
  child.SetValueNoReport(0.4);
  grandChild.SetValueNoReport(0.9);

  // The spans stay open after the reset, yet the total is 0 because all values in the chain are 0:
  // 0 + 0.5 * (0 + 0.3 * 0).
  status.ResetProgress();
  EXPECT_EQ(root.GetValue(), 0.0);
  EXPECT_EQ(child.GetValue(), 0.0);
  EXPECT_EQ(grandChild.GetValue(), 0.0);
  EXPECT_EQ(root.GetSpan(), 0.5);
  EXPECT_EQ(child.GetSpan(), 0.3);
  EXPECT_EQ(root.GetChild(), &child);
  EXPECT_EQ(status.GetProgressValue(), 0.0);
}

// The interface thread reads while the worker writes; every read must give
// words the worker wrote, never torn or stale-freed data.
TEST(CLibStatusTest, InterfaceThreadReadsWhileWorkerWrites) {
  CLibStatus status;
  std::atomic<bool> done{false};
  // The reader only records a failure here, and the main thread checks it after the join.
  std::atomic<bool> saneReads{true};
  std::thread reader([&] {
    while (!done.load()) {
      const double value = status.GetProgressValue();
      const std::string name = status.GetTaskName();
      const std::string info = status.GetInfoString();
      // Value, span and child are separate words, so a read may mix two
      // moments; each word is still one the worker wrote (value <= 1,
      // span <= 0.05, child <= 1).
      if (!(value >= 0.0 && value <= 1.05 + 1e-12)) saneReads = false;
      // An empty name is valid too, as ReleaseStop clears it between runs.
      if (!name.empty() && name != "Pack") saneReads = false;
      if (!info.empty() && info.rfind("step ", 0) != 0) saneReads = false;
      // The reader also asks for stops, so state changes come from both threads. A stop that
      // arrives after the last ReleaseStop finds the status idle and does nothing, which is why
      // the final state must be 0.
      status.Stop();
    }
  });
  for (int run = 0; run < 50; ++run) {
    status.SetRunning();
    status.SetTaskName("Pack");
    CProgress& root = status.GetRootProgress();
    // ReleaseStop keeps the progress of the run before, so each run starts by setting it back to
    // 0.
    root = 0.0;
    for (int step = 0; step < 20; ++step) {
      CProgress& child = root.SendChild(0.05);
      child = 0.5;
      status.SetInfoString("step " + std::to_string(step));
      status.SetIteration(step);
      root = (step + 1) * 0.05;
    }
    status.ReleaseStop();
  }
  // The flag must be set before the join, or the reader would loop forever and the join would not
  // return.
  done = true;
  reader.join();
  EXPECT_TRUE(saneReads.load());
  EXPECT_EQ(status.GetState(), 0);
}

} // namespace
} // namespace NJIX
