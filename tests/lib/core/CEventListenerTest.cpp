/*
 * Checks that cloning a listener gives an equal object of the listener class with no parent, and
 * that a library calls the handlers of registered listeners. Each listener is first added to the
 * library under a name and then registered by that name, and a task is run, undone and redone to
 * raise events.
 */
#include "lib/core/CEventListener.h"

#include "tests/lib/TaskFixtures.h"

#include <gtest/gtest.h>

namespace NJIX {
namespace {

using NTaskFixtures::MoveTask;

// Hears only the after-task event.
class CAfterOnly : public CEventListener {
public:
  CVal* Clone() const override { return new CAfterOnly(*this); }
  void OnEventAfterTask(CTalvoUV&, CTask*, CDataRepport&) override { ++afterTasks; }
  int afterTasks = 0;
};

TEST(CEventListenerTest, CloneKeepsTheClassAndTheValue) {
  CEventListener listener;
  listener.Add("Count", CRef(3));
  const CRef copy(listener.Clone());
  ASSERT_NE(dynamic_cast<const CEventListener*>(copy.Ptr()), nullptr);
  EXPECT_EQ(copy->GetInt("Count"), 3);
  EXPECT_EQ(copy->GetParentPtr(), nullptr);
  EXPECT_EQ(*copy, listener);
}

class CEventListenerLibraryTest : public NTaskFixtures::CLibraryTest {};

TEST_F(CEventListenerLibraryTest, BaseHandlersDoNothingAndOverridesHearOnlyTheirEvents) {
  Initialise(3);
  library.Add("Plain", CRef(new CEventListener()));
  library.Add("After", CRef(new CAfterOnly()));
  library.RegisterEventListener(0, "Plain");
  library.RegisterEventListener(1, "After");
  CDataRepport report;
  library.Do(MoveTask(0, CVector3(1, 0, 0)), report);
  library.Undo(report);
  library.Redo(report);
  // Do, Undo and Redo together must raise the after-task event once, so the count is 1.
  EXPECT_EQ(library.GetAs<CAfterOnly>("After").afterTasks, 1);
}

}  // namespace
}  // namespace NJIX
