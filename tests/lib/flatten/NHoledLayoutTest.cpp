#include "lib/flatten/NHoledLayout.h"

#include "lib/flatten/CABF.h"
#include "lib/flatten/CConstraintMan.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/flatten/CTaskUnfold.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/islands/CDataSym.h"
#include "lib/library/CTaskInit.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/params/CTaskParamsUnfold.h"
#include "lib/topology/NGeoTopoOverlaps.h"
#include "tests/lib/flatten/IslandFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace NJIX {
namespace {

// A grid of nx by nx quads over [-1, 1]², lifted onto the cap z = bulge (1 − x² − y²) / 2 and
// pierced by a 3 × 3 array of square holes of `hole` quads: a curved disc with nine holes, whose
// angles around each hole do not close in scale when only their turning is held.
NFixtures::SFaceList CapWithHoles(unsigned int nx, unsigned int hole, double bulge)
{
  NFixtures::SFaceList out;
  for (unsigned int j = 0; j <= nx; ++j)
    for (unsigned int i = 0; i <= nx; ++i) {
      const double x = -1.0 + 2.0 * i / nx, y = -1.0 + 2.0 * j / nx;
      out.points.emplace_back(x, y, 0.5 * bulge * (1.0 - x * x - y * y));
    }
  const auto at = [nx](unsigned int j, unsigned int i) { return j * (nx + 1) + i; };
  const auto inHole = [&](unsigned int i) {
    // Holes start at a quarter, a half and three quarters of the side.
    for (const unsigned int q : {1u, 2u, 3u}) {
      const unsigned int from = q * nx / 4 - hole / 2;
      if (i >= from && i < from + hole)
        return true;
    }
    return false;
  };
  for (unsigned int j = 0; j < nx; ++j)
    for (unsigned int i = 0; i < nx; ++i)
      if (!(inHole(i) && inHole(j)))
        out.polys.push_back({at(j, i), at(j, i + 1), at(j + 1, i + 1), at(j + 1, i)});
  return out;
}

class NHoledLayoutTest : public ::testing::Test {
protected:
  void Load(const NFixtures::SFaceList& faces)
  {
    library.GetMultiMesh() = CMultiMeshUV();
    NIslandFixtures::Load(library, faces);
    CDataRepport report;
    library.Do(CRef(new CTaskInit(CRef(VT_TABLE))), report);
  }
  CSubMesh& Island() { return library.GetMultiMesh().GetSubMesh(0); }
  // The layout of the island's own angles, as the unfold solves it before any keeper.
  CFVector AngleLayout()
  {
    CFVector angles;
    CABF::ComputeAngles(Island(), 1e-5, angles, 5);
    CCtMan ct;
    ct.Collect(Island(), CDataSym::Is3DGeometricalySymmetric(Island()), "", PRIMTYPE_DEFAULT, true, 1.0);
    ct.Regularize(1e-6, 0, false);
    CSMatrix M;
    CFVector rhs;
    CABF::AngleToPosSystem(Island(), 1e-5, angles, M, rhs);
    CFVector x = CIsomap::GetPositions(Island());
    EXPECT_EQ(NPositionSolve::Solve(M, rhs, ct, x), NSparseDirect::kSolved);
    return x;
  }

  CTalvoUV library;
};

// The fault: around a hole the island's own angles, converged, close in turning but not in scale,
// and the position solve shrinks whatever lies beyond the hole. The relax brings the layout to
// its lengths, holes free, without a flip.
TEST_F(NHoledLayoutTest, RelaxBringsTheAngleLayoutOfACurvedDiscWithHolesToItsLengths)
{
  struct SCase {
    const char* name;
    double bulge;
    double ownAbove, relaxedBelow;
  };
  const SCase cases[] = {{"cap", 1.6, 1.05, 1.015}, {"deep cap", 2.4, 1.2, 1.04}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Load(CapWithHoles(24, 4, c.bulge));
    ASSERT_EQ(Island().GetStartFrontierEdgeSubIDs().size(), 10u);
    CFVector x = AngleLayout();
    EXPECT_GT(CIsomap::L2Stretch(Island(), x), c.ownAbove);
    EXPECT_TRUE(NHoledLayout::Relax(Island(), 1e-5, NHoledLayout::kRelaxIterations, x));
    EXPECT_LT(CIsomap::L2Stretch(Island(), x), c.relaxedBelow);
    EXPECT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
    const double area3D = Island().GetDouble("Area3D");
    EXPECT_NEAR(CIsomap::ComputeArea(Island(), x), area3D, 0.05 * area3D);
  }
}

// Through the unfold task, angle layout and keeper only: the cap with nine holes lies flat true to
// its lengths (L2 1.056 before), without a flip or an overlap; with a pinned or held vertex the
// relax stays out.
TEST_F(NHoledLayoutTest, UnfoldLaysACurvedDiscWithHolesFlatAtItsLengths)
{
  Load(CapWithHoles(24, 4, 1.6));
  EXPECT_TRUE(NHoledLayout::IsFree(Island(), CTaskUnfoldParams(VP_ADDDEFAULT)));
  CRef params(VT_TABLE);
  params->Add("TriangleFlips", CRef(true));
  params->Add("BorderIntersections", CRef(true));
  params->Add("DisableOptimize", CRef(true));
  CDataRepport report;
  const CRef output = library.Do(CRef(new CTaskUnfold(params)), report);
  EXPECT_FALSE(output->Exists("UnfoldFailedIslandIDs"));
  const CFVector x = CIsomap::GetPositions(Island());
  EXPECT_LT(CIsomap::L2Stretch(Island(), x), 1.015);
  EXPECT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
  EXPECT_TRUE(NGeoTopo::MeshTools::TriOverlaps(Island(), false, 64).empty());

  for (const unsigned int bit : {unsigned(CVertexUV::PROPERTY_PINNED), unsigned(CVertexUV::PROPERTY_KEEP_UV)}) {
    Island().GetVert(0).SetProperty(bit);
    EXPECT_FALSE(NHoledLayout::IsFree(Island(), CTaskUnfoldParams(VP_ADDDEFAULT))) << bit;
    Island().GetVert(0).UnSetProperty(bit);
  }
}

// The fill of a flat disc with nine square holes, laid over layouts of the disc: the disc's own
// flat shape holds every fill triangle unfolded, its mirror image none, and a hole whose corner
// is pulled across it only some of its own; an island without holes has no fill to tell.
TEST_F(NHoledLayoutTest, TurnedFillShareCountsTheFillTrianglesTheLayoutTurnsOver)
{
  Load(CapWithHoles(12, 2, 0.0));
  ASSERT_EQ(Island().GetStartFrontierEdgeSubIDs().size(), 10u);
  std::vector<std::array<std::uint32_t, 3>> fill;
  ASSERT_TRUE(NHoledLayout::FillTriangles(Island(), fill));
  ASSERT_FALSE(fill.empty());
  const unsigned int n = Island().GetVertsNB();
  CFVector flat(2 * n);
  for (unsigned int v = 0; v < n; ++v) {
    flat[2 * v] = Island().GetVert(v).Get3D().x;
    flat[2 * v + 1] = Island().GetVert(v).Get3D().y;
  }
  CFVector mirrored = flat;
  for (unsigned int v = 0; v < n; ++v)
    mirrored[2 * v] = -flat[2 * v];
  // The first fill triangle's first corner pulled through the triangle's far side, past the
  // centre of its hole: that hole's fill folds where it meets the corner, the other holes' not.
  CFVector pulled = flat;
  const std::array<std::uint32_t, 3>& tri = fill.front();
  for (unsigned int axis = 0; axis < 2; ++axis)
    pulled[2 * tri[0] + axis] = flat[2 * tri[1] + axis] + flat[2 * tri[2] + axis] - flat[2 * tri[0] + axis];
  struct SCase
  {
    const char* name;
    const CFVector& x;
    double least, most;
  };
  const double perHole = 1.0 / 9.0;
  const SCase cases[] = {{"flat", flat, 0.0, 0.0},
                         {"mirrored", mirrored, 1.0, 1.0},
                         {"one corner pulled across its hole", pulled, 1e-9, perHole + 1e-9}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const double share = NHoledLayout::TurnedFillShare(Island(), c.x);
    EXPECT_GE(share, c.least);
    EXPECT_LE(share, c.most);
  }
  Load(CapWithHoles(12, 0, 0.0));
  ASSERT_EQ(Island().GetStartFrontierEdgeSubIDs().size(), 1u);
  EXPECT_LT(NHoledLayout::TurnedFillShare(Island(), CIsomap::GetPositions(Island())), 0.0);
}

}
}
