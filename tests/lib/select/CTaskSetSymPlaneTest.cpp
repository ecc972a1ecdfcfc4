/*
 * Checks that setting a mesh's symmetry plane keeps three things in step: the stored plane
 * settings, the vertex pair table and the on-plane flags of vertices and edges. Each test runs
 * tasks on a small quad grid, then reads all of this back from the mesh. The tests also cover undo
 * and redo, rejected parameters, and a task that fails while running.
 */
#include "SelectFixtures.h"

#include "lib/core/CEx.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CSymPlane.h"
#include "lib/select/CTaskSetSymPlane.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace NJIX {
namespace {

using NSelectFixtures::CSelectLibraryTest;
using NSelectFixtures::Params;

// A mirror plane x = 1 (the middle column of a 2 x 1 quad grid), on or off.
CRef PlaneAtX1(bool enabled)
{
  return Params({{"Point", CRef(CVector3(1, 0, 0))},
                 {"Normal", CRef(CVector3(1, 0, 0))},
                 {"Enabled", CRef(enabled)},
                 {"Threshold", CRef(0.001)}});
}

// Vertices carrying the on-plane bit.
std::vector<unsigned int> OnPlane(const CMultiMeshUV& mesh)
{
  // Filled in rising vertex order, so results compare directly with literals such as {1, 4}.
  std::vector<unsigned int> out;
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
    if (mesh.GetVert(v).HasProperty(CVertexUV::PROPERTY_SYM_ON_PLANE))
      out.push_back(v);
  return out;
}

class CTaskSetSymPlaneTest : public CSelectLibraryTest
{
protected:
  void SetUp() override { Load(NFixtures::QuadGrid(2, 1)); }
  // Looked up anew at each call, so a check reads the node as the last task, undo or redo left it.
  const CSymPlane& Plane() { return Mesh().GetAs<CSymPlane>("SymPlane"); }
  const std::vector<int>& Pairs() { return Mesh().GetAs<CDataSym>("DataSym").GetVertPairIDs(); }
};

TEST_F(CTaskSetSymPlaneTest, ReplacingThePlaneRefreshesPairsAndFlags)
{
  ASSERT_TRUE(OnPlane(Mesh()).empty());
  Run(new CTaskSetSymPlane(PlaneAtX1(true)));
  EXPECT_TRUE(Plane().Enabled());
  EXPECT_EQ(Plane().GetVector3D("Point").x, 1.0);
  // Vertices 1 and 4 lie at x = 1; the edge joining them is on the plane.
  EXPECT_EQ(OnPlane(Mesh()), (std::vector<unsigned int>{1, 4}));
  EXPECT_TRUE(Mesh().GetEdge(Mesh().FindEdgeID(1, 4)).HasProperty(CEdgeUV::PROPERTY_SYM_ON_PLANE));
  // Mirroring x = 0 in the plane x = 1 gives 2 * 1 - 0 = 2, where vertex 2 lies.
  EXPECT_EQ(CDataSym::GetSymVertID(Pairs(), 0), 2);

  // Switching it off pairs nothing and takes the flags away.
  Run(new CTaskSetSymPlane(PlaneAtX1(false)));
  EXPECT_FALSE(Plane().Enabled());
  EXPECT_EQ(CDataSym::GetSymVertID(Pairs(), 0), -1);
  EXPECT_TRUE(OnPlane(Mesh()).empty());
  EXPECT_FALSE(Mesh().GetEdge(Mesh().FindEdgeID(1, 4)).HasProperty(CEdgeUV::PROPERTY_SYM_ON_PLANE));
}

TEST_F(CTaskSetSymPlaneTest, EqualSettingsStillRecomputeTheFlags)
{
  Run(new CTaskSetSymPlane(PlaneAtX1(true)));
  // Someone wiped the bits without touching the settings.
  for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v)
    Mesh().GetVert(v).UnSetProperty(CVertexUV::PROPERTY_SYM_ON_PLANE);
  // A copy, not a reference: it must keep the old stamp while the next task changes the node's
  // version.
  const CVersion stamp = Plane().GetVersion();
  Run(new CTaskSetSymPlane(PlaneAtX1(true)));
  EXPECT_NE(Plane().GetVersion(), stamp);
  EXPECT_EQ(OnPlane(Mesh()), (std::vector<unsigned int>{1, 4}));
}

TEST_F(CTaskSetSymPlaneTest, UndoAndRedoSwapSettingsAndFlags)
{
  Run(new CTaskSetSymPlane(PlaneAtX1(true)));
  const std::vector<std::uint64_t> enabled = NSelectFixtures::Signature(Mesh());
  // No vertex lies at x = 0.5, so no flag is set. Vertex 0 is also expected to be unpaired,
  // although its mirror image falls at x = 1.
  Run(new CTaskSetSymPlane(
    Params({{"Point", CRef(CVector3(0.5, 0, 0))}, {"Normal", CRef(CVector3(1, 0, 0))}, {"Enabled", CRef(true)}})));
  EXPECT_TRUE(OnPlane(Mesh()).empty());
  const std::vector<std::uint64_t> moved = NSelectFixtures::Signature(Mesh());

  // The second round starts from a state that redo produced, so it catches anything the first swap
  // failed to put back.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Undo();
    EXPECT_EQ(Plane().GetVector3D("Point").x, 1.0);
    EXPECT_EQ(NSelectFixtures::Signature(Mesh()), enabled);
    EXPECT_EQ(CDataSym::GetSymVertID(Pairs(), 0), 2);
    Redo();
    EXPECT_EQ(Plane().GetVector3D("Point").x, 0.5);
    EXPECT_EQ(NSelectFixtures::Signature(Mesh()), moved);
    EXPECT_EQ(CDataSym::GetSymVertID(Pairs(), 0), -1);
  }
  library.VerifAdress();
}

TEST_F(CTaskSetSymPlaneTest, RefusesUnknownKeysAndAZeroNormal)
{
  EXPECT_THROW(CTaskSetSymPlane(Params({{"Plane", CRef(true)}})), CExNotFound);
  // With no normal given, enabling the plane must fail in the constructor, before a task can reach
  // the mesh.
  EXPECT_THROW(CTaskSetSymPlane(Params({{"Enabled", CRef(true)}})), CEx);
  // Off, or paired from an edge, the normal is not read.
  EXPECT_NO_THROW(CTaskSetSymPlane(Params({{"Enabled", CRef(false)}})));
  EXPECT_NO_THROW(CTaskSetSymPlane(Params({{"Enabled", CRef(true)}, {"EdgeID", CRef(0)}, {"SymEdgeID", CRef(1)}})));

  // The braces matter: with CRef() this line would declare a function instead of an object.
  const CTaskSetSymPlane defaults(CRef{});
  EXPECT_EQ(defaults.GetName(), "SetSymPlane");
  EXPECT_FALSE(defaults.GetPlane().Enabled());
  EXPECT_EQ(defaults.GetTaskDataType(), TASKDATA_MESH | TASKDATA_SYMMETRY);
}

TEST_F(CTaskSetSymPlaneTest, ForeignSymmetryNodeLeavesTheSettingsAlone)
{
  // Puts a plain integer list where the task expects a CDataSym, so its cast throws.
  Mesh().Add("DataSym", CRef(std::vector<int>{}));
  const std::int32_t position = library.GetUndoPosition();
  EXPECT_THROW(Run(new CTaskSetSymPlane(PlaneAtX1(true))), std::bad_cast);
  EXPECT_FALSE(Plane().Enabled());
  EXPECT_EQ(Plane().GetVector3D("Point").x, 0.0);
  // A task that throws must leave no undo step behind.
  EXPECT_EQ(library.GetUndoPosition(), position);
}

}  // namespace
}  // namespace NJIX
