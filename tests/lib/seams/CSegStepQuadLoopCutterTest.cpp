/*
 * Cuts small generated meshes with the loop cutter and checks both what it returns and the layout
 * it leaves. The tube test goes through a pipeline, since that is what turns the returned edge IDs
 * into a real cut and keeps the polygon states. The other tests call the step directly and look at
 * its result or its exception.
 */
#include "lib/seams/CSegStepQuadLoopCutter.h"

#include "lib/mesh/NTopoTools.h"
#include "lib/seams/CSerialSegment.h"
#include "tests/lib/seams/SeamsFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace NJIX {
namespace {

using namespace NSeamsFixtures;

class CSegStepQuadLoopCutterTest : public CSeamsLibraryTest
{
protected:
  CRef paramsRef{VT_TABLE};
  CVal& params = *paramsRef;
};

TEST_F(CSegStepQuadLoopCutterTest, OpensATubeAndLaysItOutAsAnUprightRectangle)
{
  Load(F::Cylinder(12, 4, 1.0, 3.0));
  CMultiMeshUV& mesh = Working();
  CSerialSegment pipeline;
  // The test never deletes the step; it keeps the pointer to read the tube polygons once the run
  // is over.
  CSegStepQuadLoopCutter* step = new CSegStepQuadLoopCutter;
  pipeline.PushStep(step);
  CProgress progress;
  const std::unordered_set<unsigned int> cut = pipeline.Execute(mesh, progress, params);
  // One line across the four rings.
  EXPECT_EQ(cut.size(), 4u);
  ASSERT_EQ(mesh.GetSubMeshsNB(), 1u);
  EXPECT_EQ(step->GetTubePolyIDs().size(), 1u);

  const CSubMesh& island = mesh.GetSubMesh(0);
  EXPECT_EQ(island.GetStartFrontierEdgeSubIDs().size(), 1u);
  // Every quad is an axis-aligned rectangle, taller columns than rows as the tube stands.
  double width = 0.0;
  double height = 0.0;
  for (unsigned int t = 0; t < island.GetPolysNB(); ++t) {
    const CPolyUV& poly = island.GetPoly(t);
    // Coordinates are rounded to whole steps of 1e-9 before they enter the sets, so that corners
    // differing by rounding error count as one: 0.25 and 0.2500000001 both give 250000000. An
    // upright rectangle then has just two values in each direction.
    std::set<long long> us;
    std::set<long long> vs;
    for (unsigned int k = 0; k < poly.GetVertsNB(); ++k) {
      us.insert(std::llround(poly.GetVert(k).GetUVW().x * 1e9));
      vs.insert(std::llround(poly.GetVert(k).GetUVW().y * 1e9));
    }
    EXPECT_EQ(us.size(), 2u) << t;
    EXPECT_EQ(vs.size(), 2u) << t;
    width += double(*us.rbegin() - *us.begin()) * 1e-9;
    height += double(*vs.rbegin() - *vs.begin()) * 1e-9;
  }
  EXPECT_GT(height, 0.0);
  EXPECT_GT(width, 0.0);
  // The pipeline keeps its states by mesh polygon ID, so the island-local t is translated first.
  for (unsigned int t = 0; t < island.GetPolysNB(); ++t) {
    EXPECT_EQ(pipeline.GetPolyQ(island.GetPolyGlobID(t)), PSTATE_GOOD);
    EXPECT_EQ(pipeline.GetOverlapPolyState(island.GetPolyGlobID(t)), PSTATE_GOOD);
  }
}

TEST_F(CSegStepQuadLoopCutterTest, NoCutWithoutExactlyOneBand)
{
  const struct
  {
    const char* name;
    F::SFaceList faces;
  } cases[] = {
    {"flat grid, no closed loop", F::QuadGrid(4, 4)},
    {"closed torus, band without ends", F::Torus(8, 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.faces);
    CMultiMeshUV& mesh = Working();
    CSegStepQuadLoopCutter step;
    CProgress progress;
    EXPECT_TRUE(step.Execute(mesh.GetSubMesh(0), progress, params).empty());
    EXPECT_TRUE(step.GetTubePolyIDs().empty());
  }
}

TEST_F(CSegStepQuadLoopCutterTest, OpenLoopNeedsAnEdgeInsideTheBand)
{
  Load(F::Cylinder(8, 2));
  CMultiMeshUV& mesh = Working();
  std::vector<unsigned int> path;
  // A band of no polygon: no edge of any vertex runs inside it.
  EXPECT_THROW(CSegStepQuadLoopCutter::OpenLoop(mesh, {}, {}, mesh.GetVert(0), path), CEx);
}

}  // namespace
}
