#include "lib/pack/NMatchMoves.h"

#include "tests/lib/pack/MoveFixtures.h"

#include "lib/core/CLibStatus.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CSymPlane.h"
#include "lib/mesh/CEdgeUV.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace NJIX;
using NFixtures::SFaceList;
using NMoveFixtures::ExpectNear;

namespace {

class NMatchMovesTest : public NMoveFixtures::CMoveTest {
protected:
  // Mesh vertex at a 3D point in an island; -1 when none.
  unsigned int VertexAt(unsigned int islandID, const CVector3& p)
  {
    const CSubMesh& island = Mesh().GetSubMesh(islandID);
    for (unsigned int k = 0; k < island.GetVertsNB(); ++k)
      if (island.GetVert(k).Get3D().Dist(p) < 1e-12) return island.GetVertGlobID(k);
    return NO_PRIM_ID;
  }
};

}  // namespace

// ---------------------------------------------------------------- stacking

TEST_F(NMatchMovesTest, StackingPutsEachMirrorVertexOnItsPartner)
{
  // A 4 x 2 grid mirrored across x = 2: x < 2 is the master side (0x200), x > 2 the other (0x100).
  Build(NFixtures::QuadGrid(4, 2));
  CSymPlane& plane = Mesh().SetAs<CSymPlane>("SymPlane");
  plane.SetVector3D("Point") = CVector3(2, 0, 0);
  plane.SetVector3D("Normal") = CVector3(1, 0, 0);
  plane.SetDouble("Threshold") = 0.01;
  plane.SetBool("Enabled") = true;
  const std::vector<int>& pairs = Mesh().GetAs<CDataSym>("DataSym").GetVertPairIDs();
  for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) {
    const double x = Mesh().GetVert(v).Get3D().x;
    if (x < 2) Mesh().GetVert(v).SetProperty(CVertexUV::PROPERTY_SYM_SIDE_B);
    if (x > 2) Mesh().GetVert(v).SetProperty(CVertexUV::PROPERTY_SYM_SIDE_A);
    SetUV(v, {0.3 * x + 0.01 * v * v, 0.5 * Mesh().GetVert(v).Get3D().y - 0.02 * v, 0.4});
  }

  struct SCase {
    const char* mode;
    bool fromMaster;
  };
  for (const SCase& c : {SCase{"StackSymmetricalMaster", true}, SCase{"StackSymmetricalSlave", false}}) {
    SCOPED_TRACE(c.mode);
    const CVertexIOs moves = Moves(PRIMTYPE_ISLAND, c.mode);
    EXPECT_EQ(moves.size(), 6u);
    for (const auto& [moved, target] : FirstTargets(moves)) {
      const double x = Mesh().GetVert(moved).Get3D().x;
      // The moved vertex is on the other side and takes its mirror's UV.
      EXPECT_EQ(c.fromMaster ? x > 2 : x < 2, true) << moved;
      const int source = CDataSym::GetSymVertID(pairs, moved);
      ASSERT_GE(source, 0);
      ExpectNear(target, UV(unsigned(source)).GetXY().To3D(0.0));
    }
  }
}

// ---------------------------------------------------------------- seams

class NMatchMovesSeamTest : public NMatchMovesTest {
protected:
  // Two unit quads cut apart along x = 1: island of the quad x in [0, 1] and of x in [1, 2].
  void SetUp() override
  {
    Build(NFixtures::QuadStrip(2));
    CProgress progress;
    Mesh().CutWeld(progress, {EdgeID(2, 3)}, true, false);
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
    left = Mesh().GetVertDoubleSubID(0).SubMeshID;
    right = 1 - left;
    // The right island drawn elsewhere: turned, shrunk and shifted.
    const CSubMesh& island = Mesh().GetSubMesh(right);
    for (unsigned int k = 0; k < island.GetVertsNB(); ++k) {
      const unsigned int v = island.GetVertGlobID(k);
      const CVector3 p = UV(v);
      SetUV(v, {5 + 0.5 * (0.6 * p.x - 0.8 * p.y), -2 + 0.5 * (0.8 * p.x + 0.6 * p.y), 0.3});
    }
    // The seam edge of the left island is selected.
    seam = EdgeID(VertexAt(left, {1, 0, 0}), VertexAt(left, {1, 1, 0}));
    ASSERT_NE(seam, NO_PRIM_ID);
    ASSERT_NE(Mesh().GetEdge(seam).GetSisterEdgeID(), NO_PRIM_ID);
    Mesh().GetEdge(seam).SetProperty(CEdgeUV::PROPERTY_SELECTED);
  }

  unsigned int left = 0;
  unsigned int right = 0;
  unsigned int seam = 0;
};

TEST_F(NMatchMovesSeamTest, TheOtherIslandIsLaidOntoTheSelectedSeam)
{
  const CVertexIOs moves = Moves(PRIMTYPE_EDGE, "TransformIslandsByEdgePairs");
  const auto targets = FirstTargets(moves);
  ASSERT_EQ(targets.size(), 4u);
  // The left island stays; every seam vertex of the right one lands exactly on its partner.
  for (const auto& [v, target] : targets) EXPECT_EQ(Mesh().GetVertDoubleSubID(v).SubMeshID, right);
  for (const double y : {0.0, 1.0}) {
    SCOPED_TRACE(y);
    ExpectNear(targets.at(VertexAt(right, {1, y, 0})), UV(VertexAt(left, {1, y, 0})).GetXY().To3D(0.0), 1e-12);
  }
  // A similarity: the right quad stays a unit square beside the left one.
  ExpectNear(targets.at(VertexAt(right, {2, 0, 0})), CVector3(2, 0, 0), 1e-12);
  ExpectNear(targets.at(VertexAt(right, {2, 1, 0})), CVector3(2, 1, 0), 1e-12);

  // Through the move task the two islands then meet along the seam.
  CTaskMove task(MoveParams("Edge", "TransformIslandsByEdgePairs"));
  task.Do(library);
  for (const double y : {0.0, 1.0}) ExpectNear(UV(VertexAt(right, {1, y, 0})), UV(VertexAt(left, {1, y, 0})), 1e-12);
  ExpectNear(UV(VertexAt(left, {0, 0, 0})), CVector3(0, 0, 0));
}

TEST_F(NMatchMovesSeamTest, OnlySelectedSeamsToAnotherVisibleIslandCount)
{
  struct SCase {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<SCase> cases = {
    {"the other island is hidden", [&] { Mesh().GetSubMesh(right).UnSetProperty(1); }},
    {"the seam is not selected", [&] { Mesh().GetEdge(seam).UnSetProperty(CEdgeUV::PROPERTY_SELECTED); }},
    {"a selected edge without twin",
     [&] {
       Mesh().GetEdge(seam).UnSetProperty(CEdgeUV::PROPERTY_SELECTED);
       Mesh().GetEdge(EdgeID(VertexAt(left, {0, 0, 0}), VertexAt(left, {0, 1, 0}))).SetProperty(CEdgeUV::PROPERTY_SELECTED);
     }},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    library = CTalvoUV();
    SetUp();
    c.change();
    EXPECT_TRUE(Moves(PRIMTYPE_EDGE, "TransformIslandsByEdgePairs").empty());
  }
}
