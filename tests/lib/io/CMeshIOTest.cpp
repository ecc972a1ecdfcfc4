#include "lib/io/CMeshIO.h"

#include "lib/core/CVal.h"

#include <gtest/gtest.h>

namespace NJIX {
namespace {

CMeshIO FilledIO() {
  CMeshIO io;
  io.m_Positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  io.m_Polygons = {{0, 1, 2}};
  io.m_Normals = {{0, 0, 1}};
  io.m_NormalPolygons = {{0, 0, 0}};
  io.CreateUVSet("Default");
  io.SetUVSet(0).m_UVWs = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  io.SetUVSet(0).m_PolyUVWIDs = {{0, 1, 2}};
  io.m_MaterialLibName = "a.mtl";
  io.m_ObjectNames[0] = "obj";
  io.m_ErrorVertices = {2};
  io.m_UpAxis = NGeo::UP_AXIS::z;
  return io;
}

TEST(CMeshIO, FreeDataEmptiesTheSharedData) {
  CMeshIO io = FilledIO();
  CMeshIOBase& base = io;
  base.FreeData();
  EXPECT_TRUE(io.m_Positions.empty());
  EXPECT_TRUE(io.m_UVSets.empty());
  EXPECT_TRUE(io.m_ObjectNames.empty());
  EXPECT_TRUE(io.m_ErrorVertices.empty());
  EXPECT_EQ(io.m_UpAxis, NGeo::UP_AXIS::z);
}

TEST(CMeshIO, CopiesTakeTheDataAndShareProperties) {
  const CMeshIO source = FilledIO();
  const CMeshIO constructed(source);
  CMeshIO assigned;
  assigned.CreateUVSet("Stale");
  assigned = source;
  const CMeshIO* const copies[] = {&constructed, &assigned};
  for (const CMeshIO* copy : copies) {
    EXPECT_EQ(copy->m_Positions.size(), 3u);
    EXPECT_EQ(copy->m_Polygons, source.m_Polygons);
    EXPECT_EQ(copy->m_NormalPolygons, source.m_NormalPolygons);
    ASSERT_EQ(copy->GetUVSetsNB(), 1u);
    EXPECT_EQ(copy->GetUVSet(0).m_Name, "Default");
    EXPECT_EQ(copy->GetUVSet(0).m_Properties.Ptr(), source.GetUVSet(0).m_Properties.Ptr());
    EXPECT_EQ(copy->m_MaterialLibName, "a.mtl");
    EXPECT_EQ(copy->m_ObjectNames.at(0), "obj");
    EXPECT_EQ(copy->m_ErrorVertices.count(2), 1u);
    EXPECT_EQ(copy->m_UpAxis, NGeo::UP_AXIS::z);
  }
  EXPECT_EQ(source.GetUVSet(0).m_Properties.UseCount(), 3u);
}

}
}
