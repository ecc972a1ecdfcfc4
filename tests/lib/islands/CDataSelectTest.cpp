/*
 * Checks that a fresh select node is an empty table, then that its clone keeps the class and the
 * child value, drops the parent pointer and still compares equal to the original.
 */
#include "lib/islands/CDataSelect.h"

#include <gtest/gtest.h>

using NJIX::CDataSelect;
using NJIX::CRef;

TEST(CDataSelectTest, EmptyTableWhoseCloneKeepsItsClassAndChildren)
{
  CDataSelect select;
  EXPECT_EQ(select.GetType(), NJIX::VT_TABLE);
  EXPECT_EQ(select.GetProps(), NJIX::VP_NONE);
  EXPECT_EQ(select.GetTable().Size(), 0u);
  NJIX::CVal holder(NJIX::VT_TABLE);
  select.SetParentPtr(&holder);
  select.Add("SelectSequenceFirstIslandID", CRef(4));
  const CRef clone(select.Clone());
  ASSERT_NE(dynamic_cast<const CDataSelect*>(clone.Ptr()), nullptr);
  EXPECT_EQ(clone->GetParentPtr(), nullptr);
  EXPECT_EQ(clone->GetInt("SelectSequenceFirstIslandID"), 4);
  EXPECT_TRUE(*clone == select);
}
