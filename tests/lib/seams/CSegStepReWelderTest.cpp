#include "lib/seams/CSegStepReWelder.h"

#include "lib/seams/CSegStepFlatten.h"
#include "lib/seams/CSerialSegment.h"
#include "tests/lib/seams/SeamsFixtures.h"

#include <gtest/gtest.h>

namespace NJIX {
namespace {

using namespace NSeamsFixtures;

class CSegStepReWelderTest : public CSeamsLibraryTest
{
protected:
  // A step laying every island flat at its 3D (x, y).
  static CProbeStep* Flattener()
  {
    return new CProbeStep("Flattener", [](CProbeStep&, CSubMesh& island) {
      for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
        const CVector3& p = island.GetVert(v).Get3D();
        island.GetVert(v).SetUVW(CVector3(p.x, p.y, 0.0));
      }
      return std::vector<unsigned int>();
    });
  }
  // A step cutting the edge once, in the first pass that sees it.
  static CProbeStep* CutOnce(unsigned int edgeID, bool& done)
  {
    return new CProbeStep("Cutter", [edgeID, &done](CProbeStep&, CSubMesh& island) {
      if (done || !island.IsEdgeIDOnSubMesh(edgeID))
        return std::vector<unsigned int>();
      done = true;
      return std::vector<unsigned int>{island.GetEdgeSubIDFromGlobID(edgeID)};
    });
  }
  CRef paramsRef{VT_TABLE};
  CVal& params = *paramsRef;
};

TEST_F(CSegStepReWelderTest, WeldsBackACutThatClosesUpAndStopsWhenNothingIsLeft)
{
  Load(F::QuadStrip(3));
  CMultiMeshUV& mesh = Working();
  params.Add("Auto.ReWeld.Threshold", CRef(0.1));
  const unsigned int side = EdgeAt(mesh, CVector3(1, 0, 0), CVector3(1, 1, 0));
  ASSERT_NE(side, NO_PRIM_ID);
  CSerialSegment pipeline;
  bool cutDone = false;
  pipeline.PushStep(CutOnce(side, cutDone));
  pipeline.PushStep(Flattener());
  CSegStepReWelder* welder = new CSegStepReWelder(20);
  pipeline.PushStep(welder);
  CProgress progress;
  const std::unordered_set<unsigned int> cut = pipeline.Execute(mesh, progress, params);
  EXPECT_TRUE(cutDone);
  EXPECT_TRUE(cut.empty());
  EXPECT_EQ(mesh.GetSubMeshsNB(), 1u);
  // A pass that welds nothing ends the repeats: the count is set to the maximum, then the pass
  // end passes it.
  EXPECT_EQ(welder->GetPasses(), 21);
}

TEST_F(CSegStepReWelderTest, NeverWeldsASeamThatExistedBeforeTheRun)
{
  Load(F::QuadStrip(2));
  // A seam of the real mesh before the working mesh is made.
  CMultiMeshUV& real = Mesh();
  const unsigned int seam = EdgeAt(real, CVector3(1, 0, 0), CVector3(1, 1, 0));
  CProgress cutProgress;
  real.CutWeld(cutProgress, {seam}, true, false);
  CMultiMeshUV& mesh = Working();
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  params.Add("Auto.ReWeld.Threshold", CRef(0.1));
  CSerialSegment pipeline;
  pipeline.PushStep(Flattener());
  CSegStepReWelder* welder = new CSegStepReWelder(20);
  pipeline.PushStep(welder);
  CProgress progress;
  EXPECT_TRUE(pipeline.Execute(mesh, progress, params).empty());
  EXPECT_EQ(mesh.GetSubMeshsNB(), 2u);
  EXPECT_EQ(welder->GetPasses(), 21);
}

TEST_F(CSegStepReWelderTest, LimitsKeepIslandsApart)
{
  Load(F::QuadStrip(3));
  CMultiMeshUV& mesh = Working();
  params.Add("Auto.ReWeld.Threshold", CRef(0.1));
  params.Add("Auto.ReWeld.PolyMax", CRef(0));
  const unsigned int side = EdgeAt(mesh, CVector3(1, 0, 0), CVector3(1, 1, 0));
  CSerialSegment pipeline;
  bool cutDone = false;
  pipeline.PushStep(CutOnce(side, cutDone));
  pipeline.PushStep(Flattener());
  CSegStepReWelder* welder = new CSegStepReWelder(20);
  pipeline.PushStep(welder);
  CProgress progress;
  EXPECT_EQ(pipeline.Execute(mesh, progress, params).size(), 1u);
  EXPECT_EQ(mesh.GetSubMeshsNB(), 2u);
  EXPECT_EQ(welder->GetPasses(), 21);
}

// The outline test sees only the two borders: a partner whose far quad lies folded back along its
// own length lets the weld through, and the welded island folds. The weld is cut open again, the
// cut stays in the run's edges, and the seam is not tried again (the repeats end at once).
TEST_F(CSegStepReWelderTest, AWeldThatLeavesTheIslandFoldedIsCutOpenAgain)
{
  Load(F::QuadStrip(3));
  CMultiMeshUV& mesh = Working();
  params.Add("Auto.ReWeld.Threshold", CRef(0.1));
  const unsigned int side = EdgeAt(mesh, CVector3(1, 0, 0), CVector3(1, 1, 0));
  ASSERT_NE(side, NO_PRIM_ID);
  CSerialSegment pipeline;
  bool cutDone = false;
  pipeline.PushStep(CutOnce(side, cutDone));
  pipeline.PushStep(new CProbeStep("Folder", [](CProbeStep&, CSubMesh& island) {
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
      const CVector3& p = island.GetVert(v).Get3D();
      // The far end of the strip comes back to the middle of its last quad.
      island.GetVert(v).SetUVW(CVector3(p.x > 2.5 ? 1.5 : p.x, p.y, 0.0));
    }
    return std::vector<unsigned int>();
  }));
  CSegStepReWelder* welder = new CSegStepReWelder(20);
  pipeline.PushStep(welder);
  CProgress progress;
  const std::unordered_set<unsigned int> cut = pipeline.Execute(mesh, progress, params);
  EXPECT_EQ(mesh.GetSubMeshsNB(), 2u);
  ASSERT_EQ(cut.size(), 1u);
  const CEdgeUV& edge = mesh.GetEdge(*cut.begin());
  EXPECT_DOUBLE_EQ(edge.GetVert(0).Get3D().x, 1.0);
  EXPECT_DOUBLE_EQ(edge.GetVert(1).Get3D().x, 1.0);
  EXPECT_EQ(welder->GetPasses(), 21);
  for (unsigned int island = 0; island < mesh.GetSubMeshsNB(); ++island)
    if (mesh.GetSubMesh(island).GetPolysNB() == 1) {
      EXPECT_TRUE(CSegStepFlatten::Bijective(mesh.GetSubMesh(island)));
    }
}

}  // namespace
}
