/*
 * Tests the mosaic split on a cube, whose flat faces are the charts it should find. Run pushes a
 * step into a pipeline and returns the edges cut, so the tests using it can also count the islands
 * the mesh was split into. The others call the step's condition or execution directly, without a
 * full pipeline run.
 */
#include "lib/seams/CSegStepMosaic.h"

#include "lib/seams/CSerialSegment.h"
#include "tests/lib/seams/SeamsFixtures.h"

#include <gtest/gtest.h>

namespace NJIX {
namespace {

using namespace NSeamsFixtures;

class CSegStepMosaicTest : public CSeamsLibraryTest
{
protected:
  std::unordered_set<unsigned int> Run(CMultiMeshUV& mesh, CSegStepMosaic* step)
  {
    CSerialSegment pipeline;
    pipeline.PushStep(step);
    CProgress progress;
    return pipeline.Execute(mesh, progress, params);
  }
  CRef paramsRef{VT_TABLE};
  CVal& params = *paramsRef;
};

TEST_F(CSegStepMosaicTest, CutsACubeAlongItsTwelveEdgesThroughThePipeline)
{
  Load(F::Cube());
  params.Add("Auto.QuasiDevelopable.Developability", CRef(0.99));
  // A minimum of one polygon lets a single cube face be an island of its own: six faces give six
  // islands, parted along 12 edges.
  params.Add("Auto.QuasiDevelopable.IslandPolyNBMin", CRef(1));
  params.Add("Auto.QuasiDevelopable.Straighten", CRef(false));
  CMultiMeshUV& mesh = Working();
  const std::unordered_set<unsigned int> cut = Run(mesh, new CSegStepMosaic);
  EXPECT_EQ(cut.size(), 12u);
  EXPECT_EQ(mesh.GetSubMeshsNB(), 6u);
}

TEST_F(CSegStepMosaicTest, DefaultKeysKeepOneChart)
{
  Load(F::Cube());
  CMultiMeshUV& mesh = Working();
  EXPECT_TRUE(Run(mesh, new CSegStepMosaic).empty());
  EXPECT_EQ(mesh.GetSubMeshsNB(), 1u);
}

TEST_F(CSegStepMosaicTest, RunsOnlyOnIslandsNotRatedGood)
{
  Load(F::Cube());
  CMultiMeshUV& mesh = Working();
  CSerialSegment pipeline;
  CSegStepMosaic* step = new CSegStepMosaic;
  pipeline.PushStep(step);
  pipeline.Init(int(mesh.GetPolysNB()));
  const CSubMesh& island = mesh.GetSubMesh(0);
  EXPECT_TRUE(step->Condition(island));
  step->SetUniformQ(island, PSTATE_GOOD);
  // Good quality alone does not stop the step; the overlap state must be good as well.
  EXPECT_TRUE(step->Condition(island));
  step->SetUniformOverlapState(island, PSTATE_GOOD);
  EXPECT_FALSE(step->Condition(island));
}

TEST_F(CSegStepMosaicTest, AKeyOfTheWrongTypeIsAnError)
{
  Load(F::Cube());
  params.Add("Auto.QuasiDevelopable.IslandsNB", CRef(std::string("many")));
  CMultiMeshUV& mesh = Working();
  CSegStepMosaic step;
  CProgress progress;
  EXPECT_THROW(step.Execute(mesh.GetSubMesh(0), progress, params), CEx);
}

}  // namespace
}
