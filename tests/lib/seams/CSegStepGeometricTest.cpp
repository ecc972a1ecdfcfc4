// The steps that propose seams from the 3D shape alone: hard edges, box, gusset and smoothing.
#include "lib/seams/CSegStepBox.h"
#include "lib/seams/CSegStepGusset.h"
#include "lib/seams/CSegStepSimpleAngle.h"
#include "lib/seams/CSegStepSmooth.h"

#include "lib/seams/CSerialSegment.h"
#include "tests/lib/seams/SeamsFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace NJIX {
namespace {

using namespace NSeamsFixtures;

class CSegStepGeometricTest : public CSeamsLibraryTest
{
protected:
  // GoogleTest builds a new fixture for each test, so the table starts without keys every time.
  // paramsRef must stay declared before params, which binds to the value it holds.
  CRef paramsRef{VT_TABLE};
  CVal& params = *paramsRef;
  CProgress progress;
};

// The cube edge between the faces facing the two directions.
unsigned int CubeEdgeBetween(const CSubMesh& island, const CVector3& a, const CVector3& b)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = island.GetEdge(e);
    if (edge.GetTrisNB() != 2)
      continue;
    // The normals come from the polygons, not the triangles. Both sides of a quad's diagonal give
    // the same normal, so a diagonal never matches two different directions.
    const CVector3 n0 = mesh.GetPoly(mesh.GetTri(edge.GetTriID(0)).GetPolyID()).GetNormal(true);
    const CVector3 n1 = mesh.GetPoly(mesh.GetTri(edge.GetTriID(1)).GetPolyID()).GetNormal(true);
    if ((n0.Dist(a) < 1e-9 && n1.Dist(b) < 1e-9) || (n0.Dist(b) < 1e-9 && n1.Dist(a) < 1e-9))
      return e;
  }
  return NO_PRIM_ID;
}

TEST_F(CSegStepGeometricTest, HardEdgesOfACube)
{
  Load(F::Cube());
  CSubMesh& island = Working().GetSubMesh(0);
  const struct
  {
    // The faces of a cube meet at 90 degrees. A minimum of 89 still yields all 12 edges and 90
    // yields none, so an edge must turn by more than the minimum to count.
    double angle;
    std::size_t edges;
  } cases[] = {{45.0, 12}, {89.0, 12}, {90.0, 0}, {120.0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    params.Add("Auto.SharpEdges.AngleMin", CRef(c.angle));
    CSegStepSimpleAngle step;
    const std::vector<unsigned int> edges = step.Execute(island, progress, params);
    EXPECT_EQ(edges.size(), c.edges);
    for (const unsigned int e : edges)
      EXPECT_FALSE(island.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_DIAGONAL));
  }
}

TEST_F(CSegStepGeometricTest, BoxCutsOnlyTheNamedPairs)
{
  Load(F::Cube());
  CSubMesh& island = Working().GetSubMesh(0);
  const unsigned int xpyp = CubeEdgeBetween(island, CVector3(1, 0, 0), CVector3(0, 1, 0));
  const unsigned int xpzp = CubeEdgeBetween(island, CVector3(1, 0, 0), CVector3(0, 0, 1));
  ASSERT_NE(xpyp, NO_PRIM_ID);
  ASSERT_NE(xpzp, NO_PRIM_ID);
  const struct
  {
    const char* name;
    std::vector<std::string> active;
    // Compared as a whole list, so count and order matter: naming one edge as both XPYP and YPXP
    // returns it twice.
    std::vector<unsigned int> expected;
  } cases[] = {
    {"XPYP", {"XPYP"}, {xpyp}},
    {"other order", {"YPXP"}, {xpyp}},
    {"both orders", {"XPYP", "YPXP"}, {xpyp, xpyp}},
    {"XPZP", {"XPZP"}, {xpzp}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    params.Add("Auto.Box.ActiveEdges", CRef(c.active));
    CSegStepBox step;
    EXPECT_EQ(step.Execute(island, progress, params), c.expected);
  }
  // With the key absent the step falls back to all twelve cube edges.
  params.Remove("Auto.Box.ActiveEdges");
  CSegStepBox step;
  EXPECT_EQ(step.Execute(island, progress, params).size(), 12u);
}

TEST_F(CSegStepGeometricTest, GussetRunsFromTheApexToTheBorder)
{
  // A pyramid cap over a square grid: its tip is the most curved vertex.
  F::SFaceList cap = F::QuadGrid(4, 4, 1.0);
  // Height falls by one per ring: 2 at the centre (2, 2), 1 at (1, 2), 0 on the border at (0, 2).
  for (CVector3& p : cap.points)
    p.z = 2.0 - std::max(std::abs(p.x - 2.0), std::abs(p.y - 2.0));
  Load(cap);
  CMultiMeshUV& mesh = Working();
  CSubMesh& island = mesh.GetSubMesh(0);
  CSegStepGusset step;
  const std::vector<unsigned int> path = step.Execute(island, progress, params);
  // An edge crosses at most one ring of the grid, so two is the fewest that lead from the tip to
  // the border.
  ASSERT_EQ(path.size(), 2u);
  // The path joins the tip (2, 2, 2) to a border vertex.
  std::vector<unsigned int> ends;
  for (const unsigned int e : path)
    for (unsigned int k = 0; k < 2; ++k)
      ends.push_back(island.GetEdge(e).GetVertID(k));
  bool tip = false;
  bool border = false;
  for (const unsigned int v : ends) {
    tip = tip || mesh.GetVert(v).Get3D().Dist(CVector3(2, 2, 2)) < 1e-12;
    border = border || !mesh.GetVert(v).IsInteriorVertex();
  }
  EXPECT_TRUE(tip);
  EXPECT_TRUE(border);
}

TEST_F(CSegStepGeometricTest, SmoothingMovesInteriorVerticesAndIsUndoneBitExactly)
{
  F::SFaceList bumpy = F::QuadGrid(6, 6, 1.0);
  for (CVector3& p : bumpy.points)
    p.z = std::sin(1.7 * p.x) * std::cos(2.3 * p.y);
  Load(bumpy);
  CMultiMeshUV& mesh = Working();
  std::vector<CVector3> before;
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
    before.push_back(mesh.GetVert(v).Get3D());

  // The mesh is loaded once, so the second round starts from the positions the first one restored.
  // Zero iterations must leave every vertex in place, while two must move at least one.
  for (const int iterations : {0, 2}) {
    SCOPED_TRACE(iterations);
    params.Add("Auto.Smooth.Iterations", CRef(iterations));
    params.Add("Auto.Smooth.Force", CRef(0.5));
    // Both steps share this buffer: the storing one saves the positions in it and the restoring
    // one reads them back. Declared before the pipeline, it is destroyed after it.
    std::vector<CVector3> buffer;
    CSerialSegment pipeline;
    CSegStepSmooth* storing = new CSegStepSmooth(true, &buffer);
    CSegStepSmooth* restoring = new CSegStepSmooth(false, &buffer);
    pipeline.PushStep(storing);
    pipeline.PushStep(restoring);
    pipeline.Init(int(mesh.GetPolysNB()));
    std::unordered_set<unsigned int> cut;
    // The steps are driven by hand instead of through the pipeline, so the moved positions can be
    // checked between smoothing and restoring.
    storing->Begin(mesh, params, cut);
    EXPECT_TRUE(storing->Execute(mesh.GetSubMesh(0), progress, params).empty());
    bool moved = false;
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
      const bool same = mesh.GetVert(v).Get3D() == before[v];
      if (!mesh.GetVert(v).IsInteriorVertex()) {
        EXPECT_TRUE(same) << "border vertex " << v;
      }
      moved = moved || !same;
    }
    EXPECT_EQ(moved, iterations > 0);

    // Ratings given before the restore must not survive it: both the quality and the overlap state
    // go back to unrated.
    pipeline.SetPolyQ(0, PSTATE_GOOD);
    pipeline.SetOverlapPolyState(1, PSTATE_BAD);
    restoring->Begin(mesh, params, cut);
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      EXPECT_TRUE(mesh.GetVert(v).Get3D() == before[v]) << v;
    EXPECT_EQ(pipeline.GetPolyQ(0), PSTATE_UNRATED);
    EXPECT_EQ(pipeline.GetOverlapPolyState(1), PSTATE_UNRATED);

    // One position short, the buffer no longer matches the mesh's vertices, and restoring must
    // throw instead of copying a partial set.
    buffer.pop_back();
    EXPECT_THROW(restoring->Begin(mesh, params, cut), CCodeEx);
  }
}

TEST_F(CSegStepGeometricTest, SmoothingNeedsItsKeys)
{
  Load(F::QuadGrid(2, 2));
  CMultiMeshUV& mesh = Working();
  std::vector<CVector3> buffer;
  CSegStepSmooth step(true, &buffer);
  // Neither the iterations nor the force is in params, and the step throws rather than assuming a
  // default.
  EXPECT_THROW(step.Execute(mesh.GetSubMesh(0), progress, params), CEx);
}

}  // namespace
}
