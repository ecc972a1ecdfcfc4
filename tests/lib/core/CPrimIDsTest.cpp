/*
 * Checks the default and marker values of the ID types and the byte sizes of two of them.
 */
#include "lib/core/CPrimIDs.h"

#include <gtest/gtest.h>

TEST(CPrimIDs, DefaultsMeanNone)
{
  EXPECT_TRUE(NJIX::CPolyVertID().IsNone());
  EXPECT_TRUE(NJIX::CPolyEdgeID().IsNone());
  EXPECT_FALSE(NJIX::CPolyEdgeID(3, 1).IsNone());
  const NJIX::CTripletID t;
  for (unsigned k = 0; k < 3; ++k) {
    EXPECT_EQ(t.VertIDs[k], 0xFFFFFFFFu);
    EXPECT_EQ(t.EdgeIDs[k], 0xFFFFFFFFu);
    EXPECT_FALSE(t.IsDiagonal(k));
  }
  NJIX::CTripletID d(1, 2, 3);
  // 0xFFFFFFFE and 0xFFFFFFFD both mark a diagonal, while the default 0xFFFFFFFF does not.
  d.EdgeIDs[0] = 0xFFFFFFFEu;
  d.EdgeIDs[1] = 0xFFFFFFFDu;
  EXPECT_TRUE(d.IsDiagonal(0));
  EXPECT_TRUE(d.IsDiagonal(1));
  EXPECT_FALSE(d.IsDiagonal(2));
  EXPECT_EQ(sizeof(NJIX::CTripletID), 24u);
  EXPECT_EQ(sizeof(NJIX::CPolyVertID), 8u);
}
