#pragma once

#include "lib/islands/CMultiMeshUV.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace NJIX::NFixtures {

// The four global-to-(island, local id) maps of two builds of one mesh, entry by entry.
inline void ExpectSameIslandMaps(const CMultiMeshUV& a, const CMultiMeshUV& b)
{
  auto same = [](const auto& x, const auto& y) {
    if (x.size() != y.size())
      return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (!(x[i] == y[i]))
        return false;
    return true;
  };
  EXPECT_TRUE(same(a.GetVertGlobIDToDoubleSubID(), b.GetVertGlobIDToDoubleSubID())) << "vertices";
  EXPECT_TRUE(same(a.GetEdgeGlobIDToDoubleSubID(), b.GetEdgeGlobIDToDoubleSubID())) << "edges";
  EXPECT_TRUE(same(a.GetTriGlobIDToDoubleSubID(), b.GetTriGlobIDToDoubleSubID())) << "triangles";
  EXPECT_TRUE(same(a.GetPolyGlobIDToDoubleSubID(), b.GetPolyGlobIDToDoubleSubID())) << "polygons";
}

} // namespace NJIX::NFixtures
