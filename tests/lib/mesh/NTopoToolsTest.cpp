#include "lib/mesh/NTopoTools.h"

#include "lib/mesh/CEdgeUV.h"
#include "lib/core/CEx.h"
#include "lib/mesh/CMeshUV.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CTriUV.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

using NJIX::CEdgeUV;
using NJIX::CMeshUV;
using NJIX::CVector3;
using NJIX::NO_PRIM_ID;
using NJIX::NTopo::TIDGroups;
namespace NFix = NJIX::NFixtures;
namespace NTopo = NJIX::NTopo;

namespace {

std::unordered_set<unsigned int> AllIDs(unsigned int count)
{
  std::unordered_set<unsigned int> ids;
  for (unsigned int id = 0; id < count; ++id)
    ids.insert(id);
  return ids;
}

// Groups as a set of sorted groups: the order of groups and inside them is free in most checks.
std::set<std::vector<unsigned int>> AsSets(const TIDGroups& groups)
{
  std::set<std::vector<unsigned int>> out;
  for (std::vector<unsigned int> group : groups) {
    std::sort(group.begin(), group.end());
    out.insert(group);
  }
  return out;
}

// The triangle ids of the given polygons.
std::unordered_set<unsigned int> TrisOfPolys(const CMeshUV& mesh, const std::vector<unsigned int>& polyIDs)
{
  std::unordered_set<unsigned int> tris;
  for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t)
    if (std::find(polyIDs.begin(), polyIDs.end(), mesh.GetTri(t).GetPolyID()) != polyIDs.end())
      tris.insert(t);
  return tris;
}

}

// --- triangles across interior edges

TEST(NTopoTriGroups, SplitsTrianglesIntoPiecesJoinedByInteriorEdges)
{
  CMeshUV cube;
  ASSERT_EQ(NFix::BuildMesh(cube, NFix::Cube()), 0u);
  CMeshUV grid;
  ASSERT_EQ(NFix::BuildMesh(grid, NFix::QuadGrid(3, 1)), 0u);

  struct SCase
  {
    const char* name;
    const CMeshUV* mesh;
    std::vector<unsigned int> polys;
    std::vector<unsigned int> groupSizes; // sorted
  };
  const std::vector<SCase> cases = {
    {"whole cube", &cube, {0, 1, 2, 3, 4, 5}, {12}},
    {"opposite cube faces", &cube, {0, 1}, {2, 2}},
    {"one cube face", &cube, {3}, {2}},
    {"grid ends, middle left out", &grid, {0, 2}, {2, 2}},
    {"grid", &grid, {0, 1, 2}, {6}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unordered_set<unsigned int> input = TrisOfPolys(*c.mesh, c.polys);
    TIDGroups groups = {{99}};
    NTopo::TriGroups(*c.mesh, input, groups);
    std::vector<unsigned int> sizes;
    std::set<unsigned int> seen;
    for (const auto& group : groups) {
      sizes.push_back(unsigned(group.size()));
      seen.insert(group.begin(), group.end());
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, c.groupSizes);
    EXPECT_EQ(seen, std::set<unsigned int>(input.begin(), input.end()));
  }
}

TEST(NTopoTriGroups, EmptyInputOrMeshWithoutTrianglesGivesNoGroup)
{
  CMeshUV cube;
  ASSERT_EQ(NFix::BuildMesh(cube, NFix::Cube()), 0u);
  TIDGroups groups = {{1, 2}};
  NTopo::TriGroups(cube, {}, groups);
  EXPECT_TRUE(groups.empty());

  CMeshUV empty;
  groups = {{1, 2}};
  NTopo::TriGroups(empty, {}, groups);
  EXPECT_TRUE(groups.empty());
}

TEST(NTopoTriGroups, IdOutOfRangeIsRefusedBeforeTheResultChanges)
{
  CMeshUV cube;
  ASSERT_EQ(NFix::BuildMesh(cube, NFix::Cube()), 0u);
  TIDGroups groups = {{7}};
  EXPECT_THROW(NTopo::TriGroups(cube, {0, cube.GetTrisNB()}, groups), NJIX::CCodeEx);
  EXPECT_EQ(groups, (TIDGroups{{7}}));
}

// --- fans around a non-manifold edge

namespace {

// Builds the polygons and answers the id of the edge between vertices 0 and 1.
unsigned int BuildWithEdge01(CMeshUV& mesh, const NFix::SFaceList& input)
{
  EXPECT_EQ(NFix::BuildMesh(mesh, input, false), 0u);
  return mesh.FindEdgeID(0, 1);
}

// The triangles of the edge that belong to the given polygons, in the edge's order.
std::vector<unsigned int> EdgeTrisOf(const CMeshUV& mesh, unsigned int edgeID, const std::vector<unsigned int>& polys)
{
  std::vector<unsigned int> out;
  for (const unsigned int t : mesh.GetEdge(edgeID).GetTriIDs())
    if (std::find(polys.begin(), polys.end(), mesh.GetTri(t).GetPolyID()) != polys.end())
      out.push_back(t);
  return out;
}

}

TEST(NTopoNonManifoldTriGroups, GroupsTheEdgeTrianglesBySheet)
{
  // Three separate sheets on edge 0-1.
  const NFix::SFaceList sheets = NFix::DuplicateEdge();

  // A cone around vertex 0 (polygons 0 to 2) holds two triangles of edge 0-1, joined around
  // vertex 0 through edges 0-2 and 0-3; polygon 3 is a sheet of its own.
  NFix::SFaceList folded;
  folded.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0.5}, {-1, 0, 0.5}, {0, -1, 0}, {0.5, 0, -1}};
  folded.polys = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {0, 1, 5}};

  // Polygons 0 to 2 as above plus a third triangle of edge 0-1 (polygon 5) joined to polygon 0
  // around vertex 1 (through edges 1-2, 1-6 and 1-4): one fan holding three triangles of the edge.
  NFix::SFaceList threeInOneFan;
  threeInOneFan.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0.5}, {-1, 0, 0.5}, {1, -1, 1}, {0, 0, 2}, {2, 1, 1}};
  threeInOneFan.polys = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 6, 2}, {1, 4, 6}, {1, 0, 4}};

  struct SCase
  {
    const char* name;
    NFix::SFaceList input;
    std::vector<std::vector<unsigned int>> groupPolys; // per expected group, its polygons
  };
  const std::vector<SCase> cases = {
    {"three sheets", sheets, {{0}, {1}, {2}}},
    {"sheet folded around vertex 0", folded, {{0, 2}, {3}}},
    {"three triangles in one fan", threeInOneFan, {{0}, {2}, {5}}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMeshUV mesh;
    const unsigned int edgeID = BuildWithEdge01(mesh, c.input);
    ASSERT_NE(edgeID, NO_PRIM_ID);
    ASSERT_EQ(mesh.GetEdge(edgeID).GetTrisNB(), 3u);
    TIDGroups groups = {{42}};
    NTopo::NonManifoldTriGroups(mesh, edgeID, groups);

    TIDGroups expected;
    for (const auto& polys : c.groupPolys)
      expected.push_back(EdgeTrisOf(mesh, edgeID, polys));
    EXPECT_EQ(AsSets(groups), AsSets(expected));
    // Every group in the edge's order, groups in the order of their first triangle on the edge.
    std::vector<unsigned int> firsts;
    for (const auto& group : groups) {
      ASSERT_FALSE(group.empty());
      EXPECT_TRUE(std::is_sorted(group.begin(), group.end(), [&](unsigned int a, unsigned int b) {
        return mesh.GetEdge(edgeID).GetTriIDs().Find(a) < mesh.GetEdge(edgeID).GetTriIDs().Find(b);
      }));
      firsts.push_back(unsigned(mesh.GetEdge(edgeID).GetTriIDs().Find(group.front())));
    }
    EXPECT_TRUE(std::is_sorted(firsts.begin(), firsts.end()));
    EXPECT_EQ(firsts.front(), 0u);
  }
}

TEST(NTopoNonManifoldTriGroups, ManifoldEdgesGiveOneGroup)
{
  CMeshUV cube;
  ASSERT_EQ(NFix::BuildMesh(cube, NFix::Cube()), 0u);
  for (unsigned int e = 0; e < cube.GetEdgesNB(); ++e) {
    SCOPED_TRACE(e);
    TIDGroups groups;
    NTopo::NonManifoldTriGroups(cube, e, groups);
    ASSERT_EQ(groups.size(), 1u);
    const auto tris = cube.GetEdge(e).GetTriIDs();
    EXPECT_EQ(groups[0], std::vector<unsigned int>(tris.begin(), tris.end()));
  }
}

// --- every grouping against an independent reference

namespace {

using TLinks = std::vector<std::pair<unsigned int, unsigned int>>;

// Components of ids under the links whose two ends are both in ids (union-find).
TIDGroups ReferenceGroups(const std::unordered_set<unsigned int>& ids, const TLinks& links, unsigned int universe)
{
  std::vector<unsigned int> parent(universe);
  std::iota(parent.begin(), parent.end(), 0u);
  auto find = [&parent](unsigned int x) {
    while (parent[x] != x)
      x = parent[x] = parent[parent[x]];
    return x;
  };
  for (const auto& [a, b] : links)
    if (ids.contains(a) && ids.contains(b))
      parent[find(a)] = find(b);
  std::map<unsigned int, std::vector<unsigned int>> byRoot;
  for (const unsigned int id : ids)
    byRoot[find(id)].push_back(id);
  TIDGroups out;
  for (auto& [root, group] : byRoot)
    out.push_back(group);
  return out;
}

// Same partition as the reference, and each group in a walk order: every element after the first
// is linked to an element before it.
void ExpectGroupsMatch(const TIDGroups& groups, const std::unordered_set<unsigned int>& ids, const TLinks& links,
                       unsigned int universe)
{
  EXPECT_EQ(AsSets(groups), AsSets(ReferenceGroups(ids, links, universe)));
  std::map<unsigned int, std::vector<unsigned int>> neighbours;
  for (const auto& [a, b] : links) {
    neighbours[a].push_back(b);
    neighbours[b].push_back(a);
  }
  for (const auto& group : groups) {
    std::map<unsigned int, std::size_t> position;
    for (std::size_t k = 0; k < group.size(); ++k)
      position.emplace(group[k], k);
    for (std::size_t k = 1; k < group.size(); ++k) {
      const auto& around = neighbours[group[k]];
      const bool linkedBefore = std::any_of(around.begin(), around.end(), [&](unsigned int n) {
        const auto found = position.find(n);
        return found != position.end() && found->second < k;
      });
      ASSERT_TRUE(linkedBefore) << "element " << group[k] << " at " << k << " is not reached from earlier ones";
    }
  }
}

TLinks TriLinks(const CMeshUV& mesh)
{
  TLinks links;
  for (const CEdgeUV& edge : mesh.GetEdges())
    if (edge.GetTrisNB() == 2)
      links.emplace_back(edge.GetTriID(0), edge.GetTriID(1));
  return links;
}

TLinks PolyLinks(const CMeshUV& mesh, const std::unordered_set<unsigned int>& frontier = {})
{
  TLinks links;
  for (const CEdgeUV& edge : mesh.GetEdges())
    if (edge.GetTrisNB() == 2 && !frontier.contains(edge.GetID()))
      links.emplace_back(edge.GetTri(0).GetPolyID(), edge.GetTri(1).GetPolyID());
  return links;
}

TLinks VertexLinks(const CMeshUV& mesh, bool selectedOnly)
{
  TLinks links;
  for (const CEdgeUV& edge : mesh.GetEdges())
    if (!edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL) && (!selectedOnly || edge.HasProperty(CEdgeUV::PROPERTY_SELECTED)))
      links.emplace_back(edge.GetVertID(0), edge.GetVertID(1));
  return links;
}

TLinks EdgeLinks(const CMeshUV& mesh, const std::unordered_set<unsigned int>& stop)
{
  TLinks links;
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    if (stop.contains(v))
      continue;
    const auto& edges = mesh.GetVert(v).GetEdgeIDs();
    for (unsigned int j = 0; j < edges.size(); ++j)
      for (unsigned int k = j + 1; k < edges.size(); ++k)
        links.emplace_back(edges[j], edges[k]);
  }
  return links;
}

std::unordered_set<unsigned int> RandomSubset(unsigned int count, double fraction, std::mt19937& random)
{
  std::bernoulli_distribution keep(fraction);
  std::unordered_set<unsigned int> ids;
  for (unsigned int id = 0; id < count; ++id)
    if (keep(random))
      ids.insert(id);
  return ids;
}

}

TEST(NTopoGroupings, MatchAReferenceOnRandomSubsets)
{
  CMeshUV torus;
  ASSERT_EQ(NFix::BuildMesh(torus, NFix::Torus(12, 9)), 0u);
  CMeshUV grid;
  ASSERT_EQ(NFix::BuildMesh(grid, NFix::QuadGrid(10, 7)), 0u);
  std::mt19937 random(7);
  // Small fractions keep the ids in their hash set, large ones go to the flat array.
  for (const CMeshUV* mesh : {&torus, &grid}) {
    for (unsigned int e = 0; e < mesh->GetEdgesNB(); e += 3)
      const_cast<CMeshUV*>(mesh)->GetEdge(e).SetProperty(CEdgeUV::PROPERTY_SELECTED);
    const std::unordered_set<unsigned int> stop = RandomSubset(mesh->GetVertsNB(), 0.1, random);
    const std::unordered_set<unsigned int> frontier = RandomSubset(mesh->GetEdgesNB(), 0.2, random);
    for (const double fraction : {0.03, 0.3, 0.7, 1.0}) {
      SCOPED_TRACE("fraction " + std::to_string(fraction) + (mesh == &torus ? " torus" : " grid"));
      TIDGroups groups;
      {
        SCOPED_TRACE("TriGroups");
        const auto ids = RandomSubset(mesh->GetTrisNB(), fraction, random);
        NTopo::TriGroups(*mesh, ids, groups);
        ExpectGroupsMatch(groups, ids, TriLinks(*mesh), mesh->GetTrisNB());
      }
      {
        SCOPED_TRACE("PolyGroups and EdgeFrontiersPolyGroups");
        const auto ids = RandomSubset(mesh->GetPolysNB(), fraction, random);
        NTopo::PolyGroups(*mesh, ids, groups);
        ExpectGroupsMatch(groups, ids, PolyLinks(*mesh), mesh->GetPolysNB());
        NTopo::EdgeFrontiersPolyGroups(*mesh, ids, frontier, groups);
        ExpectGroupsMatch(groups, ids, PolyLinks(*mesh, frontier), mesh->GetPolysNB());
      }
      for (const bool selectedOnly : {false, true}) {
        SCOPED_TRACE(selectedOnly ? "VertexGroups, selected edges" : "VertexGroups");
        const auto ids = RandomSubset(mesh->GetVertsNB(), fraction, random);
        NTopo::VertexGroups(*mesh, ids, groups, selectedOnly);
        ExpectGroupsMatch(groups, ids, VertexLinks(*mesh, selectedOnly), mesh->GetVertsNB());
      }
      for (const bool fromChainEnds : {false, true})
        for (const bool withStops : {false, true}) {
          SCOPED_TRACE(std::string("EdgeGroups") + (fromChainEnds ? ", chain ends" : "") + (withStops ? ", stops" : ""));
          const auto ids = RandomSubset(mesh->GetEdgesNB(), fraction, random);
          NTopo::EdgeGroups(*mesh, ids, groups, fromChainEnds, withStops ? &stop : nullptr);
          ExpectGroupsMatch(groups, ids, EdgeLinks(*mesh, withStops ? stop : std::unordered_set<unsigned int>{}),
                            mesh->GetEdgesNB());
        }
    }
  }
}

TEST(NTopoGroupings, EmptyInputGivesAnEmptyResult)
{
  CMeshUV cube;
  ASSERT_EQ(NFix::BuildMesh(cube, NFix::Cube()), 0u);
  const TIDGroups stale = {{1}, {2, 3}};
  TIDGroups groups = stale;
  NTopo::VertexGroups(cube, {}, groups, false);
  EXPECT_TRUE(groups.empty());
  groups = stale;
  NTopo::EdgeGroups(cube, {}, groups, true);
  EXPECT_TRUE(groups.empty());
  groups = stale;
  NTopo::PolyGroups(cube, {}, groups);
  EXPECT_TRUE(groups.empty());
  groups = stale;
  NTopo::EdgeFrontiersPolyGroups(cube, {}, {}, groups);
  EXPECT_TRUE(groups.empty());
}

TEST(NTopoGroupings, PolygonsOfAMeshWithoutTrianglesFormNoGroup)
{
  // A polygon without edges (an empty loop) is kept by the mesh but has no triangle.
  CMeshUV mesh;
  mesh.PushVert(CVector3(0, 0, 0));
  NJIX::CMVector<2u, unsigned int> tris;
  NJIX::CMVector<6u, unsigned int> edges;
  ASSERT_NE(mesh.PushPoly({}, 0, false, tris, edges), NO_PRIM_ID);
  ASSERT_EQ(mesh.GetTrisNB(), 0u);
  TIDGroups groups = {{5}};
  NTopo::PolyGroups(mesh, {0}, groups);
  EXPECT_TRUE(groups.empty());
  groups = {{5}};
  NTopo::EdgeFrontiersPolyGroups(mesh, {0}, {}, groups);
  EXPECT_TRUE(groups.empty());
  std::unordered_set<unsigned int> polys = {0};
  NTopo::ConnectedPolys(mesh, polys, true);
  EXPECT_EQ(polys, (std::unordered_set<unsigned int>{0}));
}

// --- vertices

TEST(NTopoVertexGroups, DiagonalsAndUnselectedEdgesDoNotJoin)
{
  CMeshUV quad;
  ASSERT_EQ(NFix::BuildMesh(quad, NFix::QuadGrid(1, 1)), 0u);
  unsigned int diagonal = NO_PRIM_ID;
  for (const CEdgeUV& edge : quad.GetEdges())
    if (edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
      diagonal = edge.GetID();
  ASSERT_NE(diagonal, NO_PRIM_ID);
  const unsigned int a = quad.GetEdge(diagonal).GetVertID(0);
  const unsigned int b = quad.GetEdge(diagonal).GetVertID(1);
  quad.GetEdge(quad.FindEdgeID(0, 1)).SetProperty(CEdgeUV::PROPERTY_SELECTED);

  struct SCase
  {
    const char* name;
    std::unordered_set<unsigned int> vertices;
    bool selectedOnly;
    std::set<std::vector<unsigned int>> expected;
  };
  const std::vector<SCase> cases = {
    {"four corners", {0, 1, 2, 3}, false, {{0, 1, 2, 3}}},
    {"corners joined by the diagonal only", {a, b}, false, {{a}, {b}}},
    {"selected edges only", {0, 1, 2, 3}, true, {{0, 1}, {2}, {3}}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    TIDGroups groups;
    NTopo::VertexGroups(quad, c.vertices, groups, c.selectedOnly);
    EXPECT_EQ(AsSets(groups), c.expected);
  }
}

// --- edges

namespace {

// Whether consecutive edges share a vertex and the group never passes through a stop vertex.
void ExpectChain(const CMeshUV& mesh, const std::vector<unsigned int>& chain, const std::unordered_set<unsigned int>& stop)
{
  for (std::size_t k = 1; k < chain.size(); ++k) {
    const unsigned int shared = NTopo::GetCommonVertID(mesh.GetEdge(chain[k - 1]), mesh.GetEdge(chain[k]));
    ASSERT_NE(shared, NO_PRIM_ID) << "edges " << k - 1 << " and " << k << " do not touch";
    EXPECT_FALSE(stop.contains(shared)) << "the walk went through stop vertex " << shared;
  }
}

}

TEST(NTopoEdgeGroups, ChainsAreListedFromOneEndToTheOther)
{
  CMeshUV strip;
  ASSERT_EQ(NFix::BuildMesh(strip, NFix::QuadStrip(4)), 0u);
  // The bottom border 0-2-4-6-8, listed in an order that is not the chain's.
  const std::vector<unsigned int> bottom = {strip.FindEdgeID(4, 6), strip.FindEdgeID(0, 2), strip.FindEdgeID(6, 8),
                                            strip.FindEdgeID(2, 4)};
  // The bottom border plus the right end 8-9: still a simple chain.
  std::vector<unsigned int> bent = bottom;
  bent.push_back(strip.FindEdgeID(8, 9));

  struct SCase
  {
    const char* name;
    std::vector<unsigned int> edges;
    std::unordered_set<unsigned int> stop;
    std::vector<std::set<unsigned int>> endsPerGroup; // sorted by first vertex
  };
  const std::vector<SCase> cases = {
    {"open chain", bottom, {}, {{0, 8}}},
    {"bent chain", bent, {}, {{0, 9}}},
    {"stop vertex splits it", bottom, {4}, {{0, 4}, {4, 8}}},
    {"two stop vertices", bottom, {2, 6}, {{0, 2}, {2, 6}, {6, 8}}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    TIDGroups groups;
    NTopo::EdgeGroups(strip, {c.edges.begin(), c.edges.end()}, groups, true, &c.stop);
    ASSERT_EQ(groups.size(), c.endsPerGroup.size());
    std::vector<std::set<unsigned int>> ends;
    for (const auto& chain : groups) {
      ExpectChain(strip, chain, c.stop);
      // The two vertices that the first and last edges do not share with their neighbours.
      auto outer = [&](unsigned int edgeID, unsigned int neighbourID) {
        const CEdgeUV& edge = strip.GetEdge(edgeID);
        if (edgeID == neighbourID)
          return edge.GetVertID(0);
        return edge.GetOtherVertID(NTopo::GetCommonVertID(edge, strip.GetEdge(neighbourID)));
      };
      if (chain.size() == 1)
        ends.push_back({strip.GetEdge(chain[0]).GetVertID(0), strip.GetEdge(chain[0]).GetVertID(1)});
      else
        ends.push_back({outer(chain.front(), chain[1]), outer(chain.back(), chain[chain.size() - 2])});
    }
    std::sort(ends.begin(), ends.end());
    EXPECT_EQ(ends, c.endsPerGroup);
  }
}

TEST(NTopoEdgeGroups, ClosedLoopStartsAtTheSetsFirstEdge)
{
  CMeshUV cube;
  ASSERT_EQ(NFix::BuildMesh(cube, NFix::Cube()), 0u);
  const NJIX::CPolyUV& face = cube.GetPoly(0);
  const std::unordered_set<unsigned int> loop(face.GetEdgeIDs().begin(), face.GetEdgeIDs().end());
  TIDGroups groups;
  NTopo::EdgeGroups(cube, loop, groups, true);
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].size(), 4u);
  EXPECT_EQ(groups[0][0], *loop.begin());
  ExpectChain(cube, groups[0], {});
}

TEST(NTopoEdgeGroups, JunctionsAndEndsSeedBeforeChainMiddles)
{
  // A T: the strip's bottom border 0-2-4 and the rung 2-3 meet at vertex 2.
  CMeshUV strip;
  ASSERT_EQ(NFix::BuildMesh(strip, NFix::QuadStrip(2)), 0u);
  const std::unordered_set<unsigned int> tee = {strip.FindEdgeID(0, 2), strip.FindEdgeID(2, 4), strip.FindEdgeID(2, 3)};
  TIDGroups groups;
  NTopo::EdgeGroups(strip, tee, groups, true);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(std::set<unsigned int>(groups[0].begin(), groups[0].end()), std::set<unsigned int>(tee.begin(), tee.end()));
  // Every edge of a T is an end; the seed is the set's first edge.
  EXPECT_EQ(groups[0][0], *tee.begin());
}

// --- polygons

namespace {

// Quads A = 0 and B = 1 side by side, split by a seam: the shared side exists twice (edges 1-2 and
// 4-7), each the other's twin. Quad C = 2 is attached to B normally.
void BuildSeamed(CMeshUV& mesh)
{
  NFix::SFaceList input;
  input.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0},
                  {3, 0, 0}, {3, 1, 0}};
  input.polys = {{0, 1, 2, 3}, {4, 5, 6, 7}, {5, 8, 9, 6}};
  ASSERT_EQ(NFix::BuildMesh(mesh, input), 0u);
  const unsigned int left = mesh.FindEdgeID(1, 2);
  const unsigned int right = mesh.FindEdgeID(4, 7);
  mesh.GetEdge(left).SetSisterEdgeID(right);
  mesh.GetEdge(right).SetSisterEdgeID(left);
}

}

TEST(NTopoPolyGroups, CornersAndSeamsDoNotJoin)
{
  CMeshUV grid;
  ASSERT_EQ(NFix::BuildMesh(grid, NFix::QuadGrid(2, 2)), 0u);
  CMeshUV seamed;
  BuildSeamed(seamed);

  TIDGroups groups;
  NTopo::PolyGroups(grid, {0, 3}, groups);
  EXPECT_EQ(AsSets(groups), (std::set<std::vector<unsigned int>>{{0}, {3}}));
  NTopo::PolyGroups(seamed, {0, 1, 2}, groups);
  EXPECT_EQ(AsSets(groups), (std::set<std::vector<unsigned int>>{{0}, {1, 2}}));
}

TEST(NTopoEdgeFrontiersPolyGroups, FrontierEdgesAreNeverCrossed)
{
  CMeshUV strip;
  ASSERT_EQ(NFix::BuildMesh(strip, NFix::QuadStrip(4)), 0u);
  const unsigned int middle = strip.FindEdgeID(4, 5);
  TIDGroups groups;
  NTopo::EdgeFrontiersPolyGroups(strip, {0, 1, 2, 3}, {middle}, groups);
  EXPECT_EQ(AsSets(groups), (std::set<std::vector<unsigned int>>{{0, 1}, {2, 3}}));
  NTopo::EdgeFrontiersPolyGroups(strip, {0, 1, 2, 3}, {}, groups);
  EXPECT_EQ(AsSets(groups), (std::set<std::vector<unsigned int>>{{0, 1, 2, 3}}));
}

TEST(NTopoConnectedPolys, GrowsTheSetAcrossInteriorSidesAndOptionallySeams)
{
  CMeshUV seamed;
  BuildSeamed(seamed);
  struct SCase
  {
    const char* name;
    std::unordered_set<unsigned int> start;
    bool acrossSeams;
    std::unordered_set<unsigned int> expected;
  };
  const std::vector<SCase> cases = {
    {"seam stops it", {0}, false, {0}},
    {"across the seam", {0}, true, {0, 1, 2}},
    {"from the other side", {2}, false, {1, 2}},
    {"across from the other side", {2}, true, {0, 1, 2}},
    {"empty stays empty", {}, true, {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unordered_set<unsigned int> polys = c.start;
    NTopo::ConnectedPolys(seamed, polys, c.acrossSeams);
    EXPECT_EQ(polys, c.expected);
  }

  CMeshUV torus;
  ASSERT_EQ(NFix::BuildMesh(torus, NFix::Torus(30, 20)), 0u);
  std::unordered_set<unsigned int> polys = {17};
  NTopo::ConnectedPolys(torus, polys, false);
  EXPECT_EQ(polys, AllIDs(torus.GetPolysNB()));
}

// --- island edges

TEST(NTopoEdgesGroupsSubIDs, GroupsListedIslandEdgesAndAppends)
{
  CMeshUV strip;
  ASSERT_EQ(NFix::BuildMesh(strip, NFix::QuadStrip(3)), 0u);
  // The island numbers the mesh's edges backwards.
  const unsigned int count = strip.GetEdgesNB();
  std::vector<unsigned int> edgeGlobIDs(count);
  for (unsigned int local = 0; local < count; ++local)
    edgeGlobIDs[local] = count - 1 - local;
  const auto subID = [count](unsigned int glob) { return count - 1 - glob; };
  const auto local = [&](unsigned int a, unsigned int b) { return subID(strip.FindEdgeID(a, b)); };

  // Top border 1-3-5-7 and bottom border 0-2-4-6, listed interleaved; one edge twice.
  const std::vector<unsigned int> listed = {local(3, 5), local(0, 2), local(1, 3), local(4, 6),
                                            local(5, 7), local(2, 4), local(0, 2)};
  TIDGroups groups = {{123}};
  NTopo::EdgesGroupsSubIDs(strip, edgeGlobIDs, subID, listed, groups);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0], (std::vector<unsigned int>{123}));
  EXPECT_EQ(groups[1][0], listed[0]);
  EXPECT_EQ(groups[2][0], listed[1]);
  EXPECT_EQ(std::set<unsigned int>(groups[1].begin(), groups[1].end()),
            (std::set<unsigned int>{local(1, 3), local(3, 5), local(5, 7)}));
  EXPECT_EQ(std::set<unsigned int>(groups[2].begin(), groups[2].end()),
            (std::set<unsigned int>{local(0, 2), local(2, 4), local(4, 6)}));
  EXPECT_EQ(groups[1].size() + groups[2].size(), 6u);

  // Only the island's own edges join, even when the look-up answers, for an edge of another
  // island, a local id that this island uses too. Here the island holds the two borders only and
  // every rung answers a local id of the other border.
  const std::vector<unsigned int> borders = {strip.FindEdgeID(1, 3), strip.FindEdgeID(3, 5), strip.FindEdgeID(5, 7),
                                             strip.FindEdgeID(0, 2), strip.FindEdgeID(2, 4), strip.FindEdgeID(4, 6)};
  const auto collidingSubID = [&](unsigned int glob) {
    const auto found = std::find(borders.begin(), borders.end(), glob);
    if (found != borders.end())
      return unsigned(found - borders.begin());
    const CEdgeUV& rung = strip.GetEdge(glob);
    return rung.GetVertID(0) % 2 == 0 ? 0u : 3u;
  };
  groups.clear();
  NTopo::EdgesGroupsSubIDs(strip, borders, collidingSubID, {0, 1, 2, 3, 4, 5}, groups);
  EXPECT_EQ(AsSets(groups), (std::set<std::vector<unsigned int>>{{0, 1, 2}, {3, 4, 5}}));

  // An empty list leaves the result alone; a local id outside the island is refused.
  groups = {{1}};
  NTopo::EdgesGroupsSubIDs(strip, edgeGlobIDs, subID, {}, groups);
  EXPECT_EQ(groups, (TIDGroups{{1}}));
  EXPECT_THROW(NTopo::EdgesGroupsSubIDs(strip, edgeGlobIDs, subID, {0, count}, groups), NJIX::CCodeEx);
  EXPECT_EQ(groups, (TIDGroups{{1}}));
}

TEST(NTopoEdgesGroupsSubIDs, IslandFormUsesTheIslandsOwnNumbering)
{
  // Two quads apart: two islands.
  NFix::SFaceList input;
  input.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {3, 0, 0}, {4, 0, 0}, {4, 1, 0}, {3, 1, 0}};
  input.polys = {{0, 1, 2, 3}, {4, 5, 6, 7}};
  NJIX::CMultiMeshUV mesh;
  ASSERT_EQ(NFix::BuildMesh(mesh, input), 0u);
  mesh.Upgrade(false);
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  for (unsigned int islandID = 0; islandID < 2; ++islandID) {
    SCOPED_TRACE(islandID);
    const NJIX::CSubMesh& island = mesh.GetSubMesh(islandID);
    // The four sides, without the diagonal: one loop.
    std::vector<unsigned int> sides;
    for (unsigned int local = 0; local < island.GetEdgesNB(); ++local)
      if (!island.GetEdge(local).HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
        sides.push_back(local);
    ASSERT_EQ(sides.size(), 4u);
    TIDGroups groups;
    NTopo::EdgesGroupsSubIDs(island, sides, groups);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0][0], sides[0]);
    EXPECT_EQ(std::set<unsigned int>(groups[0].begin(), groups[0].end()),
              std::set<unsigned int>(sides.begin(), sides.end()));
  }
}

// --- small queries

TEST(NTopoGetCommonVertID, AnswersTheFirstSharedVertexInTestOrder)
{
  struct SCase
  {
    unsigned int a0, a1, b0, b1, expected;
  };
  const std::vector<SCase> cases = {
    {1, 2, 1, 3, 1},          // a.0 == b.0
    {1, 2, 3, 2, 2},          // a.1 == b.1
    {1, 2, 3, 1, 1},          // a.0 == b.1
    {1, 2, 2, 3, 2},          // b.0 == a.1
    {1, 2, 3, 4, NO_PRIM_ID}, // none
    {1, 2, 1, 2, 1},          // the same edge: its vertex 0
    {1, 2, 2, 1, 1},          // reversed: a.0 == b.1 comes before b.0 == a.1
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.a0) + "-" + std::to_string(c.a1) + " / " + std::to_string(c.b0) + "-" +
                 std::to_string(c.b1));
    const CEdgeUV a(nullptr, 0, c.a0, c.a1, 0);
    const CEdgeUV b(nullptr, 1, c.b0, c.b1, 0);
    EXPECT_EQ(NTopo::GetCommonVertID(a, b), c.expected);
  }
}

// --- quad loops

namespace {

// A band of `along` by `across` quads closed into a ring with a half twist (a Moebius strip): at
// the seam, column `along` is column 0 with its rows reversed.
NFix::SFaceList Moebius(unsigned int along, unsigned int across)
{
  NFix::SFaceList out;
  for (unsigned int i = 0; i < along; ++i)
    for (unsigned int r = 0; r <= across; ++r) {
      const double a = 2.0 * M_PI * i / along;
      const double offset = (double(r) / across - 0.5);
      const double radial = 2.0 + offset * std::cos(a / 2);
      out.points.emplace_back(radial * std::cos(a), radial * std::sin(a), offset * std::sin(a / 2));
    }
  auto at = [along, across](unsigned int i, unsigned int r) {
    return i < along ? i * (across + 1) + r : (across - r);
  };
  for (unsigned int i = 0; i < along; ++i)
    for (unsigned int r = 0; r < across; ++r)
      out.polys.push_back({at(i, r), at(i + 1, r), at(i + 1, r + 1), at(i, r + 1)});
  return out;
}

// A ring of four cells around the z axis whose cell 0 is split at an inner vertex of valence two
// into quads Q1 (polygon 0) and Q2 (polygon 1); cells 1 to 3 follow as polygons 2 to 4. Each cell
// starts its loop at its top right corner, so its side 1 leads to the previous cell. Q2 is listed
// from the inner vertex, or (rotated) from the bottom left corner. With split false, cell 0 is
// one quad and the ring is a plain one.
NFix::SFaceList RingWithValenceTwoVertex(bool split, bool rotateQ2)
{
  NFix::SFaceList out;
  for (unsigned int k = 0; k < 4; ++k) {
    const double a = M_PI / 2 * k;
    out.points.emplace_back(std::cos(a), std::sin(a), 0.0); // bottom k
    out.points.emplace_back(std::cos(a), std::sin(a), 1.0); // top k
  }
  auto bottom = [](unsigned int k) { return 2 * (k % 4); };
  auto top = [](unsigned int k) { return 2 * (k % 4) + 1; };
  if (split) {
    out.points.emplace_back(0.9, 0.8, 0.5);
    const unsigned int inner = 8;
    out.polys.push_back({bottom(0), bottom(1), top(1), inner});
    if (rotateQ2)
      out.polys.push_back({bottom(0), inner, top(1), top(0)});
    else
      out.polys.push_back({inner, top(1), top(0), bottom(0)});
  } else {
    out.polys.push_back({top(1), top(0), bottom(0), bottom(1)});
  }
  for (unsigned int k = 1; k < 4; ++k)
    out.polys.push_back({top(k + 1), top(k), bottom(k), bottom(k + 1)});
  return out;
}

std::unordered_set<unsigned int> Range(unsigned int first, unsigned int count, unsigned int step = 1)
{
  std::unordered_set<unsigned int> ids;
  for (unsigned int k = 0; k < count; ++k)
    ids.insert(first + k * step);
  return ids;
}

// The polygons of the given rings of a cylinder with `around` polygons per ring.
std::unordered_set<unsigned int> Rings(const std::vector<unsigned int>& rings, unsigned int around)
{
  std::unordered_set<unsigned int> ids;
  for (const unsigned int ring : rings)
    ids.merge(Range(ring * around, around));
  return ids;
}

}

TEST(NTopoExtractQuadPolyLoops, FindsClosedLoopsThroughTheSeeds)
{
  struct SCase
  {
    const char* name;
    NFix::SFaceList input;
    std::vector<unsigned int> seeds;
    int firstSide;
    std::unordered_set<unsigned int> expected;
  };
  // Cylinder(8, 3): polygon j * 8 + i; side 0 leads to the ring below, side 1 around.
  // Torus(6, 4): polygon j * 6 + i; side 0 leads to j - 1 (a ring of 4), side 1 to i + 1 (of 6).
  const std::vector<SCase> cases = {
    {"cylinder, first side 0: the ring, as side 0 reaches the open ends", NFix::Cylinder(8, 3), {10}, 0, Range(8, 8)},
    {"cylinder, first side 1", NFix::Cylinder(8, 3), {10}, 1, Range(8, 8)},
    {"cylinder, two seeds on two rings", NFix::Cylinder(8, 3), {3, 20}, 0, Rings({0, 2}, 8)},
    {"flat grid: every walk reaches the border", NFix::QuadGrid(4, 4), {5, 6, 10}, 0, {}},
    {"flat grid, first side 1", NFix::QuadGrid(4, 4), {5, 6, 10}, 1, {}},
    {"torus, first side 0", NFix::Torus(6, 4), {0}, 0, Range(0, 4, 6)},
    {"torus, first side 1", NFix::Torus(6, 4), {0}, 1, Range(0, 6)},
    {"torus, every polygon a seed", NFix::Torus(6, 4), std::vector<unsigned int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                                                                12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                                                                22, 23},
     0, Range(0, 24)},
    {"moebius strip one quad wide", Moebius(9, 1), {4}, 0, Range(0, 9)},
    {"moebius strip two quads wide: one loop runs twice around", Moebius(9, 2), {4}, 0, Range(0, 18)},
    {"moebius strip two quads wide, first side 1", Moebius(9, 2), {4, 5, 6}, 1, Range(0, 18)},
    {"plain ring", RingWithValenceTwoVertex(false, false), {2}, 0, Range(0, 4)},
    // Walking from cell 1 into Q1 and on into Q2, the loop enters Q2 through the side it shares
    // with Q1 across the inner vertex, so it leaves through the top: no closed loop, whichever
    // corner Q2's loop starts at.
    {"valence-two vertex", RingWithValenceTwoVertex(true, false), {2}, 0, {}},
    {"valence-two vertex, Q2 rotated", RingWithValenceTwoVertex(true, true), {2}, 0, {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMeshUV mesh;
    ASSERT_EQ(NFix::BuildMesh(mesh, c.input, false), 0u);
    std::unordered_set<unsigned int> loops = {777};
    NTopo::ExtractQuadPolyLoops(mesh, c.seeds, loops, c.firstSide);
    std::unordered_set<unsigned int> expected = c.expected;
    expected.insert(777);
    EXPECT_EQ(loops, expected);
  }
}

TEST(NTopoExtractQuadPolyLoops, EndsOnALargeTorus)
{
  CMeshUV torus;
  ASSERT_EQ(NFix::BuildMesh(torus, NFix::Torus(200, 150)), 0u);
  std::vector<unsigned int> seeds(torus.GetPolysNB());
  std::iota(seeds.begin(), seeds.end(), 0u);
  for (const int firstSide : {0, 1}) {
    std::unordered_set<unsigned int> loops;
    NTopo::ExtractQuadPolyLoops(torus, seeds, loops, firstSide);
    EXPECT_EQ(loops.size(), torus.GetPolysNB());
  }
}

// --- (polygon, side) edge names

TEST(NTopoPolySide, NamesSurviveARenumberingOfTheEdges)
{
  const NFix::SFaceList cube = NFix::Cube();
  CMeshUV first;
  ASSERT_EQ(NFix::BuildMesh(first, cube), 0u);
  // The same polygons, with some sides made beforehand in another order: other edge ids.
  CMeshUV second;
  for (const CVector3& p : cube.points)
    second.PushVert(p);
  for (const auto& [a, b] : std::vector<std::pair<unsigned int, unsigned int>>{{7, 5}, {6, 7}, {2, 6}, {1, 3}})
    second.PushEdge(a, b, 0);
  for (const auto& poly : cube.polys) {
    NJIX::CMVector<2u, unsigned int> tris;
    NJIX::CMVector<6u, unsigned int> edges;
    ASSERT_NE(second.PushPolyChecked(NFix::Loop(poly), 0, true, tris, edges), NO_PRIM_ID);
  }

  std::vector<unsigned int> sides;
  for (const CEdgeUV& edge : first.GetEdges())
    if (!edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
      sides.push_back(edge.GetID());
  ASSERT_EQ(sides.size(), 12u);
  const std::vector<unsigned int> pairs = NTopo::EdgeIDtoPolyIDPolySideID(first, sides);
  ASSERT_EQ(pairs.size(), 2 * sides.size());
  EXPECT_EQ(NTopo::PolySidetoEdgeID(first, pairs), sides);

  const std::vector<unsigned int> moved = NTopo::PolySidetoEdgeID(second, pairs);
  ASSERT_EQ(moved.size(), sides.size());
  bool renumbered = false;
  for (std::size_t k = 0; k < sides.size(); ++k) {
    const CEdgeUV& before = first.GetEdge(sides[k]);
    EXPECT_TRUE(second.GetEdge(moved[k]).HasVertexes(before.GetVertID(0), before.GetVertID(1))) << k;
    renumbered = renumbered || moved[k] != sides[k];
  }
  EXPECT_TRUE(renumbered);

  // The set form gives the pairs in the set's order.
  const std::unordered_set<unsigned int> sideSet(sides.begin(), sides.end());
  const std::vector<unsigned int> fromSet = NTopo::EdgeIDtoPolyIDPolySideID(first, sideSet);
  EXPECT_EQ(NTopo::PolySidetoEdgeID(first, fromSet), std::vector<unsigned int>(sideSet.begin(), sideSet.end()));
}

TEST(NTopoPolySide, DiagonalsLoneEdgesAndBadListsAreSpelledOut)
{
  CMeshUV mesh;
  ASSERT_EQ(NFix::BuildMesh(mesh, NFix::QuadGrid(1, 1)), 0u);
  unsigned int diagonal = NO_PRIM_ID;
  for (const CEdgeUV& edge : mesh.GetEdges())
    if (edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
      diagonal = edge.GetID();
  ASSERT_NE(diagonal, NO_PRIM_ID);
  const unsigned int side = mesh.FindEdgeID(0, 1);

  // A diagonal is no side of its polygon: side -1, which does not decode.
  const std::vector<unsigned int> pairs = NTopo::EdgeIDtoPolyIDPolySideID(mesh, std::vector<unsigned int>{side, diagonal});
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0], 0u);
  EXPECT_EQ(mesh.GetPoly(0).GetEdgeID(pairs[1]), side);
  EXPECT_EQ(pairs[2], 0u);
  EXPECT_EQ(pairs[3], NO_PRIM_ID);
  try {
    NTopo::PolySidetoEdgeID(mesh, pairs);
    ADD_FAILURE() << "a diagonal's pair decoded";
  } catch (const NJIX::CCodeEx& e) {
    EXPECT_EQ(e.GetCustomMsg(), "Bad edgeCtdID");
  }

  // An edge without a triangle has no polygon: (-1, -1), which decodes to -1.
  const unsigned int loose = mesh.PushEdge(0, mesh.PushVert(CVector3(5, 5, 0)), 0);
  EXPECT_EQ(NTopo::EdgeIDtoPolyIDPolySideID(mesh, std::vector<unsigned int>{loose}),
            (std::vector<unsigned int>{NO_PRIM_ID, NO_PRIM_ID}));
  EXPECT_EQ(NTopo::PolySidetoEdgeID(mesh, {NO_PRIM_ID, NO_PRIM_ID}), (std::vector<unsigned int>{NO_PRIM_ID}));

  EXPECT_THROW(NTopo::PolySidetoEdgeID(mesh, {0, 1, 0}), NJIX::CCodeEx);
  EXPECT_THROW(NTopo::PolySidetoEdgeID(mesh, {5, 0}), NJIX::CCodeEx);
  EXPECT_THROW(NTopo::EdgeIDtoPolyIDPolySideID(mesh, std::vector<unsigned int>{mesh.GetEdgesNB()}), NJIX::CCodeEx);
}

TEST(NTopoScans, AnswersDoNotDependOnTheThreadCount)
{
  struct SThreads
  {
    explicit SThreads(unsigned int count) { NJIX::NTopo::Testing::ForcedThreads() = count; }
    ~SThreads() { NJIX::NTopo::Testing::ForcedThreads() = 0; }
  };
  // Items where i % 7 == 3 or i is a multiple of 1000 above 0, as a sparse pattern.
  const auto holds = [](unsigned int i) { return i % 7 == 3 || (i > 0 && i % 1000 == 0); };
  for (const unsigned int count : {0u, 1u, 3u, 4u, 2500u, 70000u})
    for (const unsigned int threads : {0u, 1u, 2u, 3u, 7u, 100u}) {
      SCOPED_TRACE("count " + std::to_string(count) + ", threads " + std::to_string(threads));
      const SThreads forced(threads);
      std::vector<unsigned int> expected;
      for (unsigned int i = 0; i < count; ++i)
        if (holds(i))
          expected.push_back(i);
      EXPECT_EQ(NJIX::NTopo::AllWhere(count, holds), expected);
      EXPECT_EQ(NJIX::NTopo::FirstWhere(count, holds), expected.empty() ? NJIX::NO_PRIM_ID : expected.front());
      // A late answer is found too, with the earlier blocks finding nothing.
      EXPECT_EQ(NJIX::NTopo::FirstWhere(count, [count](unsigned int i) { return i + 1 == count; }),
                count == 0 ? NJIX::NO_PRIM_ID : count - 1);
    }
}

TEST(NTopoScans, AnErrorInABlockReachesTheCaller)
{
  NJIX::NTopo::Testing::ForcedThreads() = 4;
  EXPECT_THROW(NJIX::NTopo::AllWhere(1000u,
                                     [](unsigned int i) {
                                       if (i == 600)
                                         throw std::runtime_error("bad item");
                                       return false;
                                     }),
               std::runtime_error);
  NJIX::NTopo::Testing::ForcedThreads() = 0;
}
