#include "SeamsFixtures.h"

#include "lib/seams/CSegStepPipeCutter.h"
#include "lib/seams/CSerialSegment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace NJIX;
using namespace NJIX::NSeamsFixtures;
using IDs = std::vector<unsigned int>;

class CSegStepPipeCutterTest : public CSeamsLibraryTest
{
protected:
  // Island-local id of the edge between the points at a and b of island 0 of the mesh.
  static unsigned int LocalEdgeAt(const CMultiMeshUV& mesh, const CVector3& a, const CVector3& b)
  {
    return mesh.GetSubMesh(0).GetEdgeSubIDFromGlobID(EdgeAt(mesh, a, b));
  }
  CRef paramsRef{VT_TABLE};
  CVal& params = *paramsRef;
};

TEST_F(CSegStepPipeCutterTest, RunsOnIslandsWithSeveralLoopsOrAPlane)
{
  struct SCase
  {
    const char* name;
    F::SFaceList faces;
    bool planeEdge;
    bool runs;
  };
  const std::vector<SCase> cases = {
    {"tube: two loops", F::Cylinder(8, 3), false, true},
    {"disc: one loop", F::QuadGrid(3, 3), false, false},
    {"closed", F::Torus(8, 6), false, false},
    {"disc with a plane edge", F::QuadGrid(3, 3), true, true},
  };
  const CSegStepPipeCutter step;
  EXPECT_EQ(step.GetName(), "Pipe cutter");
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.faces);
    CSubMesh& island = Mesh().GetSubMesh(0);
    if (c.planeEdge)
      island.GetEdge(0).SetProperty(CEdgeUV::PROPERTY_SYM_ON_PLANE);
    EXPECT_EQ(step.Condition(island), c.runs);
  }
}

TEST_F(CSegStepPipeCutterTest, PipelineOpensATubeIntoADisc)
{
  Load(F::Cylinder(10, 4, 3.0, 1.0));
  CMultiMeshUV& working = Working();
  ASSERT_EQ(working.GetSubMesh(0).GetStartFrontierEdgeSubIDs().size(), 2u);
  CSerialSegment pipeline;
  pipeline.PushStep(new CSegStepPipeCutter());
  CProgress progress;
  const std::unordered_set<unsigned int> cut = pipeline.Execute(working, progress, params);
  // One straight line up the side, four edges from the bottom loop to the top one.
  EXPECT_EQ(cut.size(), 4u);
  for (const unsigned int edgeID : cut) {
    const CEdgeUV& edge = working.GetEdge(edgeID);
    EXPECT_NEAR(std::abs(edge.GetVert(0).Get3D().z - edge.GetVert(1).Get3D().z), 0.25, 1e-12);
  }
  ASSERT_EQ(working.GetSubMeshsNB(), 1u);
  EXPECT_EQ(working.GetSubMesh(0).GetStartFrontierEdgeSubIDs().size(), 1u);
}

TEST_F(CSegStepPipeCutterTest, SmallerPlanePiecesComeFirstAndAreJoined)
{
  // Piece A: three inner edges along y = 2; piece B: one inner edge at x = 5. A is the largest and
  // stays; B is cut and joined to the border loop by one edge.
  Load(F::QuadGrid(6, 4));
  CSubMesh& island = Mesh().GetSubMesh(0);
  IDs pieceA;
  for (unsigned int x = 1; x < 4; ++x)
    pieceA.push_back(LocalEdgeAt(Mesh(), CVector3(x, 2, 0), CVector3(x + 1, 2, 0)));
  const unsigned int pieceB = LocalEdgeAt(Mesh(), CVector3(5, 1, 0), CVector3(5, 2, 0));
  for (const unsigned int e : pieceA)
    island.GetEdge(e).SetProperty(CEdgeUV::PROPERTY_SYM_ON_PLANE);
  island.GetEdge(pieceB).SetProperty(CEdgeUV::PROPERTY_SYM_ON_PLANE);

  CSegStepPipeCutter step;
  CProgress progress;
  const IDs out = step.Execute(island, progress, params);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], pieceB);
  const CEdgeUV& join = island.GetEdge(out[1]);
  EXPECT_NEAR(join.GetLen(true), 1.0, 1e-12);
  EXPECT_TRUE(join.GetVert(0).Get3D().x == 6.0 || join.GetVert(1).Get3D().x == 6.0);
  for (const unsigned int e : pieceA)
    EXPECT_EQ(std::count(out.begin(), out.end(), e), 0);
  EXPECT_DOUBLE_EQ(progress.GetValue(), 1.0);
}

}
