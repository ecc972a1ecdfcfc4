#include "lib/select/CTaskSelect.h"

#include "lib/islands/CMultiMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>
#include <vector>

namespace NJIX {
namespace {

namespace F = NFixtures;

// The vertices learn their triangles when the islands are built.
void BuildIslands(CMultiMeshUV& mesh)
{
  ASSERT_EQ(F::BuildMesh(mesh, F::QuadGrid(2, 1)), 0u);
  mesh.Upgrade(false);
}

// A 2 x 1 quad grid: vertices 0 1 2 on the bottom row, 3 4 5 on the top; vertex 2 lies only on
// the right quad.
TEST(CTaskSelectTest, VertexIsPseudoSelectedThroughItsKind)
{
  struct Case
  {
    const char* name;
    std::function<void(CMeshUV&)> select;
    PRIMTYPES kind;
    bool expected;
  };
  const auto selectTri = [](CMeshUV& mesh) {
    mesh.GetTri(mesh.GetVert(2).GetTriID(0)).SetProperty(CTriUV::PROPERTY_SELECTED);
  };
  const auto selectEdge = [](CMeshUV& mesh) {
    mesh.GetEdge(mesh.FindEdgeID(1, 2)).SetProperty(CEdgeUV::PROPERTY_SELECTED);
  };
  const auto selectVertex = [](CMeshUV& mesh) {
    mesh.GetVert(2).SetProperty(CVertexUV::PROPERTY_SELECTED);
  };
  const std::vector<Case> cases = {
      {"nothing selected", [](CMeshUV&) {}, PRIMTYPE_VERT, false},
      {"selected vertex", selectVertex, PRIMTYPE_VERT, true},
      {"selected vertex, edge kind", selectVertex, PRIMTYPE_EDGE, false},
      {"selected edge", selectEdge, PRIMTYPE_EDGE, true},
      {"selected edge, vertex kind", selectEdge, PRIMTYPE_VERT, false},
      {"selected triangle", selectTri, PRIMTYPE_TRI, true},
      {"selected triangle, edge kind", selectTri, PRIMTYPE_EDGE, false},
      {"selected vertex, polygon kind", selectVertex, PRIMTYPE_POLY, false},
      {"selected vertex, default kind", selectVertex, PRIMTYPE_DEFAULT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    BuildIslands(mesh);
    c.select(mesh);
    EXPECT_EQ(CTaskSelect::IsVertexPseudoSelected(mesh.GetVert(2), c.kind), c.expected);
    // Vertex 0 is on no selected primitive of any kind.
    EXPECT_FALSE(CTaskSelect::IsVertexPseudoSelected(mesh.GetVert(0), c.kind));
  }
}

TEST(CTaskSelectTest, VertexIDsGiveEveryTriangleTouchingThem)
{
  CMultiMeshUV mesh;
  BuildIslands(mesh);
  std::unordered_set<unsigned int> tris = {99};
  CTaskSelect::VertIDsToTriIDs(mesh, {2}, tris);
  // The right quad's two triangles touch its corner 2 (one or both, by the diagonal).
  const CVertexUV& corner = mesh.GetVert(2);
  EXPECT_EQ(tris, std::unordered_set<unsigned int>(corner.GetTriIDs().begin(), corner.GetTriIDs().end()));
  CTaskSelect::VertIDsToTriIDs(mesh, {1, 4}, tris);
  EXPECT_EQ(tris.size(), mesh.GetTrisNB());
  CTaskSelect::VertIDsToTriIDs(mesh, {}, tris);
  EXPECT_TRUE(tris.empty());
}

}
}
