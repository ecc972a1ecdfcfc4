/*
 * Drives a state machine with simple mouse inputs and checks which actions run, in what order, and
 * where the machine ends up. States and transitions are pushed first, the owner then sets the
 * current state by hand, and each call of Next feeds one input. An empty state name has two
 * meanings: as the current state or a target it stands for termination, and as the source of a
 * transition it matches whatever state the machine is in.
 */
#include "app/scripting/CMachine.h"
#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The input of the tests: a mouse button and a mark that actions may change.
struct CInput {
  bool pressed = false;
  bool released = false;
  int mark = 0;
};

// A machine whose actions write "<state>.<action>" to a journal.
struct CJournalMachine {
  CMachine<CInput> machine;
  std::vector<std::string> journal;

  // The actions capture this object's address, so it must not be copied or moved once a state has
  // been pushed. The name is captured by value because the actions outlive the call.
  void Push(const std::string& name)
  {
    machine.PushState(
        name, [this, name](CInput&) { journal.push_back(name + ".enter"); },
        [this, name](CInput&) { journal.push_back(name + ".stay"); },
        [this, name](CInput&) { journal.push_back(name + ".exit"); });
  }
};

CInput Press() { return {true, false, 0}; }
CInput Release() { return {false, true, 0}; }
CInput Motion() { return {}; }

bool IsPress(const CInput& in) { return in.pressed; }
bool IsRelease(const CInput& in) { return in.released; }

}

TEST(CMachineTest, PressDragReleaseRunsExitEnterAndStay)
{
  CJournalMachine m;
  EXPECT_TRUE(m.machine.IsTerminated());
  m.Push("Initial");
  m.Push("Drag");
  m.machine.PushTransition(IsPress, "Initial", "Drag");
  m.machine.PushTransition(IsRelease, "Drag", "Initial");
  // Setting the state directly runs no action, which is why the journal begins with Initial.stay
  // and not with Initial.enter.
  m.machine.currentState = "Initial";
  EXPECT_FALSE(m.machine.IsTerminated());

  EXPECT_EQ(m.machine.Next(Motion()), "Initial");
  // A step that changes the state runs the old state's exit and the new state's enter, but no
  // stay. Stay belongs to steps that remain where they are.
  EXPECT_EQ(m.machine.Next(Press()), "Drag");
  EXPECT_EQ(m.machine.Next(Motion()), "Drag");
  EXPECT_EQ(m.machine.Next(Release()), "Initial");
  EXPECT_EQ(m.journal, (std::vector<std::string>{"Initial.stay", "Initial.exit", "Drag.enter", "Drag.stay",
                                                 "Drag.exit", "Initial.enter"}));
}

TEST(CMachineTest, TransitionTable)
{
  // Each case builds the states Initial and Other, pushes its transitions and feeds one press.
  struct CRow {
    const char* from;
    const char* to;
  };
  struct CCase {
    const char* name;
    std::vector<CRow> rows; // every row fires on a press
    std::string expectedState;
    std::vector<std::string> expectedJournal;
  };
  // Rows are tried in the order they were pushed, and the first that fires decides. In the second
  // case the any-state row leads from Initial back to Initial, so just stay runs and the row to
  // Other is not reached.
  const CCase cases[] = {
      {"self-transition runs stay only", {{"Initial", "Initial"}}, "Initial", {"Initial.stay"}},
      {"an any-state row placed first wins", {{"", "Initial"}, {"Initial", "Other"}}, "Initial", {"Initial.stay"}},
      {"a state row placed first wins", {{"Initial", "Other"}, {"", "Initial"}}, "Other",
       {"Initial.exit", "Other.enter"}},
      {"a row of another state is not tried", {{"Other", "Initial"}}, "Initial", {"Initial.stay"}},
      {"an empty target terminates after the exit", {{"Initial", ""}}, "", {"Initial.exit"}},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    CJournalMachine m;
    m.Push("Initial");
    m.Push("Other");
    for (const CRow& row : c.rows)
      m.machine.PushTransition(IsPress, row.from, row.to);
    m.machine.currentState = "Initial";
    EXPECT_EQ(m.machine.Next(Press()), c.expectedState);
    EXPECT_EQ(m.journal, c.expectedJournal);
  }
}

TEST(CMachineTest, OnlyTheFirstTruePredicateIsEvaluated)
{
  CMachine<CInput> machine;
  machine.PushState("Initial");
  int asked = 0;
  machine.PushTransition([&](const CInput&) { ++asked; return false; }, "", "Initial");
  machine.PushTransition([&](const CInput&) { ++asked; return true; }, "", "Initial");
  machine.PushTransition([&](const CInput&) { ++asked; return true; }, "", "Initial");
  machine.currentState = "Initial";
  machine.Next(Motion());
  // The first predicate says no and the second yes, which makes two calls; the third is not asked.
  EXPECT_EQ(asked, 2);
}

TEST(CMachineTest, TerminatedMachineWakesOnlyThroughAnAnyStateRow)
{
  CJournalMachine m;
  m.Push("Initial");
  // The release row belongs to Initial, so it cannot fire again once the machine has ended. The
  // press row has no source state and can still fire then.
  m.machine.PushTransition(IsRelease, "Initial", "");
  m.machine.PushTransition(IsPress, "", "Initial");
  m.machine.currentState = "Initial";
  m.machine.Next(Release());
  EXPECT_TRUE(m.machine.IsTerminated());
  // No action runs while terminated.
  EXPECT_EQ(m.machine.Next(Release()), "");
  EXPECT_EQ(m.machine.Next(Motion()), "");
  EXPECT_EQ(m.journal, (std::vector<std::string>{"Initial.exit"}));
  // Waking up runs only the enter action, since there is no old state to leave.
  EXPECT_EQ(m.machine.Next(Press()), "Initial");
  EXPECT_EQ(m.journal, (std::vector<std::string>{"Initial.exit", "Initial.enter"}));
}

TEST(CMachineTest, UnknownStatesRaise)
{
  CJournalMachine m;
  m.Push("Initial");
  // A transition to an unknown state is accepted here; the name is looked up only when a step
  // needs it.
  m.machine.PushTransition(IsPress, "Initial", "Missing");
  m.machine.currentState = "Initial";
  try {
    m.machine.Next(Press());
    FAIL();
  } catch (const NJIX::CEx& e) {
    EXPECT_STREQ(e.what(), "[StateMachine error] The state is not found: Missing");
  }
  // The exit ran and the machine already moved: every later step raises until the owner steps in.
  EXPECT_EQ(m.journal, (std::vector<std::string>{"Initial.exit"}));
  EXPECT_EQ(m.machine.currentState, "Missing");
  // Even an input that fires no transition raises now, because the current state itself cannot be
  // found.
  EXPECT_THROW(m.machine.Next(Motion()), NJIX::CEx);
  m.machine.currentState = "Initial";
  EXPECT_EQ(m.machine.Next(Motion()), "Initial");

  EXPECT_EQ(m.machine.GetState(""), nullptr);
  EXPECT_THROW(m.machine.GetState("Nowhere"), NJIX::CEx);
  // The first state pushed under a name is the one found.
  m.machine.PushState("Initial");
  // Only the state pushed by the journal helper has a stay action; the later one of the same name
  // has none. Finding an action therefore shows that the first was returned.
  EXPECT_TRUE(m.machine.GetState("Initial")->stay);
}

TEST(CMachineTest, ActionsShareTheStepsCopyOfTheEvent)
{
  CMachine<CInput> machine;
  int seenByEnter = -1;
  // The actions follow the name as enter, stay and exit, so the two empty ones leave just the
  // exit. It marks the step's copy with 7, which the next state's enter sees while the caller's
  // input keeps 0.
  machine.PushState("Initial", {}, {}, [](CInput& in) { in.mark = 7; });
  machine.PushState("Drag", [&](CInput& in) { seenByEnter = in.mark; });
  machine.PushTransition(IsPress, "Initial", "Drag");
  machine.currentState = "Initial";
  CInput press = Press();
  machine.Next(press);
  EXPECT_EQ(seenByEnter, 7);
  EXPECT_EQ(press.mark, 0);
}

TEST(CMachineTest, AnEmptyPredicateRaisesWhenReached)
{
  CMachine<CInput> machine;
  machine.PushState("Initial");
  // Its source is Other, so a step from Initial passes over it without calling the empty
  // predicate. The any-state row pushed later is tried, and the call raises the standard library's
  // own exception, not NJIX::CEx.
  machine.PushTransition({}, "Other", "Initial"); // never reached from Initial
  machine.currentState = "Initial";
  EXPECT_NO_THROW(machine.Next(Motion()));
  machine.PushTransition({}, "", "Initial");
  EXPECT_THROW(machine.Next(Motion()), std::bad_function_call);
}
