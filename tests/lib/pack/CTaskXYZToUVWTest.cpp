/*
 * Runs the XYZ to UVW task on a three-island mesh and checks that 3D positions are copied into the
 * UVs, then shifted or rescaled. SetUp rebuilds the library, Run passes a new task through the
 * library's Do, and UVs and UVBox read the result back from the mesh. One island has no depth, one
 * has depth and one is hidden, so copying, shifting and leaving alone can be told apart.
 */
#include "tests/lib/Fixtures.h"
#include "tests/lib/TaskFixtures.h"

#include "lib/core/CBox3D.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/pack/CTaskXYZToUVW.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NJIX {
namespace {

// The smallest positive normal double. Written as w in place of 0, it keeps a copied island
// without depth from counting as flat.
constexpr double kSmallestNormal = 2.2250738585072014e-308;

CRef XYZParams(const std::string& workingSet, bool rescale)
{
  CRef params(VT_TABLE);
  params->Add("WorkingSet", CRef(workingSet));
  params->Add("Rescale", CRef(rescale));
  return params;
}

// Island 0: a unit quad in the plane z = 0 at x, y in [1, 2]. Island 1: a quad 2 wide, 1 high and
// 0.5 deep starting at (5, 3, 1). Island 2: a unit quad at z = 0 far away, flattened (w = 0),
// hidden. Every island's UVs start away from its 3D positions.
class CTaskXYZToUVWTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Starts from nothing because a test may call SetUp again in its body to get a fresh mesh.
    library.Reset();
    NFixtures::SFaceList tilted;
    tilted.points = {{5, 3, 1}, {7, 3, 1}, {7, 4, 1.5}, {5, 4, 1.5}};
    tilted.polys = {{0, 1, 2, 3}};
    const NFixtures::SFaceList faces =
      NFixtures::Joined(NFixtures::Joined(NFixtures::Moved(NFixtures::QuadGrid(1, 1), CVector3(1, 1, 0)), tilted),
                        NFixtures::Moved(NFixtures::QuadGrid(1, 1), CVector3(20, 0, 0)));
    CMultiMeshUV& mesh = library.GetMultiMesh();
    ASSERT_EQ(NFixtures::BuildMesh(mesh, faces), 0u);
    mesh.Upgrade(false);
    ASSERT_EQ(mesh.GetSubMeshsNB(), 3u);
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
      const CVector3 p = mesh.GetVert(v).Get3D();
      // A tenth of the size, offset by (0.3, 0.7): the 3D corner (1, 1) gets UV (0.4, 0.8). The
      // zero w makes every island start flattened.
      mesh.GetVert(v).SetUVW(p.x * 0.1 + 0.3, p.y * 0.1 + 0.7, 0.0);
    }
    for (unsigned int island = 0; island < 3; ++island)
      mesh.GetSubMesh(island).IncUVCoordsVers();
    mesh.GetSubMesh(2).UnSetProperty(CSubMesh::PROPERTY_VISIBLE);
    CDataRepport report;
    // Comes last, so that undoing the tested task brings back the UVs set above.
    library.Do(NTaskFixtures::InitTask(20), report);
  }
  CRef Run(const std::string& workingSet, bool rescale)
  {
    CDataRepport report;
    return library.Do(CRef(new CTaskXYZToUVW(XYZParams(workingSet, rescale))), report);
  }
  std::vector<CVector3> UVs(unsigned int island) { return NTaskFixtures::IslandUVs(library, island); }
  CBox3D UVBox(unsigned int island) { return library.GetMultiMesh().GetSubMesh(island).GetBBox(); }

  CTalvoUV library;
};

TEST_F(CTaskXYZToUVWTest, CopiesOfZeroDepthAreNotFlat)
{
  for (const bool rescale : {false, true}) {
    SCOPED_TRACE(rescale);
    // The previous pass has already replaced the UVs, so both settings start from a rebuilt mesh.
    SetUp();
    Run("Visible", rescale);
    const CSubMesh& island = library.GetMultiMesh().GetSubMesh(0);
    EXPECT_FALSE(island.IsFlat());
    if (!rescale) {
      for (const CVector3& uv : UVs(0))
        EXPECT_EQ(uv.z, kSmallestNormal);
    }
  }
}

TEST_F(CTaskXYZToUVWTest, WithoutRescaleTheLayoutStartsAtTheOrigin)
{
  // Must be read before the run. The island's UVs start at (2.3, 0.7), so the expected shift takes
  // them to (1.3, -0.3).
  const CBox3D hiddenBefore = UVBox(2);
  const CRef output = Run("Visible", false);
  // Islands 0 and 1 cover x in [1, 7], y in [1, 4]: everything moves by (-1, -1) in u and v.
  for (unsigned int k = 0; k < 4; ++k) {
    // For example, the corner (7, 4, 1.5) gets UVW (6, 3, 1.5): w takes the 3D z without a shift.
    const CVertexUV& vertex = library.GetMultiMesh().GetSubMesh(1).GetVert(k);
    EXPECT_DOUBLE_EQ(vertex.GetUVW().x, vertex.Get3D().x - 1.0);
    EXPECT_DOUBLE_EQ(vertex.GetUVW().y, vertex.Get3D().y - 1.0);
    EXPECT_DOUBLE_EQ(vertex.GetUVW().z, vertex.Get3D().z);
  }
  // The hidden island is not copied but moves with the others, and stays flattened.
  const CBox3D hiddenAfter = UVBox(2);
  EXPECT_DOUBLE_EQ(hiddenAfter.GetXMin(), hiddenBefore.GetXMin() - 1.0);
  EXPECT_DOUBLE_EQ(hiddenAfter.GetYMin(), hiddenBefore.GetYMin() - 1.0);
  EXPECT_TRUE(library.GetMultiMesh().GetSubMesh(2).IsFlat());

  // The reported box spans the copied islands alone. The hidden one now reaches down to v = -0.3,
  // so a minimum of 0 shows it is left out.
  const CBox3D box = output->GetBox3D("BBoxUV");
  EXPECT_EQ(box.GetXMin(), 0.0);
  EXPECT_EQ(box.GetYMin(), 0.0);
  EXPECT_DOUBLE_EQ(box.GetXMax(), 6.0);
  EXPECT_DOUBLE_EQ(box.GetYMax(), 3.0);
}

TEST_F(CTaskXYZToUVWTest, RescaleFitsTheUnitTileKeepingProportions)
{
  // Island 1 alone: 2 wide, 1 high, 0.5 deep.
  library.GetMultiMesh().GetSubMesh(1).SetProperty(CSubMesh::PROPERTY_SELECTED);
  const std::vector<CVector3> untouched = UVs(0);
  const CRef output = Run("Selected", true);
  // The longest side, 2, becomes 1, so the factor is 0.5 on every axis: height 1 gives 0.5 and
  // depth 0.5 gives 0.25.
  const CBox3D box = UVBox(1);
  struct SCase
  {
    std::string name;
    double got;
    double expected;
  };
  const std::vector<SCase> cases = {
    {"u min", box.GetXMin(), 0.0}, {"u max", box.GetXMax(), 1.0},   {"v min", box.GetYMin(), 0.0},
    {"v max", box.GetYMax(), 0.5}, {"w min", box.GetZMin(), -0.5}, {"w max", box.GetZMax(), -0.25},
  };
  for (const SCase& c : cases)
    EXPECT_NEAR(c.got, c.expected, 1e-12) << c.name;
  EXPECT_EQ(UVs(0), untouched);
  EXPECT_FALSE(output && output->IsTable() && output->Exists("BBoxUV"));
}

TEST_F(CTaskXYZToUVWTest, UndoRestoresHiddenIslandsToo)
{
  const std::vector<std::vector<CVector3>> before = {UVs(0), UVs(1), UVs(2)};
  Run("Visible", false);
  const std::vector<std::vector<CVector3>> after = {UVs(0), UVs(1), UVs(2)};
  // If the hidden island had not moved, restoring it would prove nothing.
  ASSERT_NE(after[2], before[2]);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    CDataRepport report;
    ASSERT_TRUE(library.Undo(report));
    for (unsigned int island = 0; island < 3; ++island)
      EXPECT_EQ(UVs(island), before[island]) << island;
    ASSERT_TRUE(library.Redo(report));
    for (unsigned int island = 0; island < 3; ++island)
      EXPECT_EQ(UVs(island), after[island]) << island;
  }
}

TEST_F(CTaskXYZToUVWTest, EmptyWorkingSetMovesNothing)
{
  const std::vector<std::vector<CVector3>> before = {UVs(0), UVs(1), UVs(2)};
  const CRef output = Run("Selected", false);
  for (unsigned int island = 0; island < 3; ++island)
    EXPECT_EQ(UVs(island), before[island]) << island;
  // The box is unset rather than a box at 0, so there is no corner to shift by.
  EXPECT_FALSE(output->GetBox3D("BBoxUV").GetIsSet());
}

TEST_F(CTaskXYZToUVWTest, ConstructionDefaults)
{
  const CTaskXYZToUVW task(CRef{});
  EXPECT_EQ(task.GetName(), "XYZ to UVW");
  EXPECT_EQ(task.GetTaskDataType(), TASKDATA_COORDS);
  EXPECT_EQ(task.GetParams().GetString("WorkingSet"), "Visible");
  CRef unknown(VT_TABLE);
  unknown->Add("Scale", CRef(true));
  // A key the task does not know is refused at construction, before the task can run.
  EXPECT_THROW(CTaskXYZToUVW{unknown}, CExNotFound);
}

}  // namespace
}  // namespace NJIX
