// The draw lists of one island: which lists a report rebuilds, which elements they take and the
// colours of their colour sets, on code-built islands without a display.
#include "app/gl/CDisplaySubMesh.h"
#include "app/gl/CFeatureColorDB.h"
#include "lib/core/NParallel.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "tests/app/gl/DisplayFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using displaytest::Pack;
using displaytest::DrawnCornerColours;
using displaytest::Revisions;
using AppTools::CColour;

const CColour kSelected{0, 200, 100, 255};
const CColour kBorders{10, 20, 30, 255};

class CDisplaySubMeshTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    m_keptSelected = CFeatureColorDB::Selected;
    m_keptBorders = CFeatureColorDB::MeshBorders;
    CFeatureColorDB::Selected = kSelected;
    CFeatureColorDB::MeshBorders = kBorders;
    displaytest::BuildTwoIslands(mesh);
    all.SetAllNew();
  }
  void TearDown() override
  {
    CFeatureColorDB::Selected = m_keptSelected;
    CFeatureColorDB::MeshBorders = m_keptBorders;
  }
  NJIX::CSubMesh& Strip() { return mesh.GetSubMesh(0); }
  // The colour of the corner of list `list`, set `set`, at the primitive that shows element `local`.
  unsigned ColourOf(const CDisplaySubMesh& display, unsigned list, unsigned set, unsigned primitive)
  {
    const CDispPrimSet& primSet = display.GetList(list);
    const unsigned at = primSet.Valence() == 3        ? primSet.TriangleVertex(primitive)
                        : primSet.ColoursPerPrimitive() ? primitive
                                                        : primSet.CornerVertex(std::size_t(primitive) * primSet.Valence());
    return primSet.GetColourSets().at(set)[at];
  }

  NJIX::CMultiMeshUV mesh;
  NJIX::CSubMeshPropRepport all;
  CCustomColorMapper mapper;

private:
  CColour m_keptSelected, m_keptBorders;
};

TEST_F(CDisplaySubMeshTest, StateColourRules)
{
  const CColour s = kSelected;
  struct SCase {
    const char* name;
    unsigned colour;
    unsigned expected;
  };
  const SCase cases[] = {
      {"plain triangle", CDisplaySubMesh::TriangleStateColour(0x1, s), Pack(255, 255, 255, 255)},
      {"selected triangle", CDisplaySubMesh::TriangleStateColour(0x3, s), Pack(0, 200, 100, 100)},
      {"highlighted unselected triangle", CDisplaySubMesh::TriangleStateColour(0x5, s), Pack(255, 255, 255, 177)},
      {"highlighted selected triangle", CDisplaySubMesh::TriangleStateColour(0x7, s), Pack(127, 227, 177, 100)},
      {"mirror-selected triangle, highlighted", CDisplaySubMesh::TriangleStateColour(0x205, s), Pack(0, 100, 50, 100)},
      {"selected vertex", CDisplaySubMesh::VertexStateColour(0x2, s), Pack(0, 200, 100, 255)},
      {"highlighted vertex", CDisplaySubMesh::VertexStateColour(0x4, s), Pack(255, 255, 255, 255)},
      {"highlighted pinned vertex", CDisplaySubMesh::VertexStateColour(0x84, s), Pack(127, 127, 127, 255)},
      {"pinned and unrepaired vertex", CDisplaySubMesh::VertexStateColour(0x2080, s), Pack(0, 0, 0, 255)},
      {"unrepaired vertex", CDisplaySubMesh::VertexStateColour(0x2000, s), Pack(255, 0, 0, 255)},
      {"repaired vertex", CDisplaySubMesh::VertexStateColour(0x1000, s), Pack(255, 165, 0, 255)},
      {"highlighted edge", CDisplaySubMesh::EdgeStateColour(0x4, s, kBorders), Pack(254, 254, 254, 254)},
      {"seam twin edge", CDisplaySubMesh::EdgeStateColour(0x1000, s, kBorders), Pack(0, 100, 50, 255)},
      {"horizontal border edge", CDisplaySubMesh::EdgeStateColour(0x108, s, kBorders), Pack(128, 128, 255, 255)},
      {"border edge", CDisplaySubMesh::EdgeStateColour(0x8, s, kBorders), Pack(10, 20, 30, 255)},
      {"symmetry-plane edge", CDisplaySubMesh::EdgeStateColour(0x8000, s, kBorders), Pack(150, 255, 150, 255)},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(c.colour, c.expected) << c.name;
}

TEST_F(CDisplaySubMeshTest, ListsTakeTheirElementsWithTheirColours)
{
  NJIX::CSubMesh& strip = Strip();
  // Local edge 0 a horizontally constrained border, vertex 0 pinned and left unrepaired, triangle
  // 0 highlighted.
  NJIX::CEdgeUV& edge = strip.GetEdge(0);
  ASSERT_TRUE(edge.GetProperties() & 0x8) << "the strip's first edge is a border";
  edge.SetProperty(0x100);
  strip.GetVert(0).SetProperty(0x80 | 0x2000);
  strip.GetTri(0).SetProperty(0x4);
  CDisplaySubMesh display;
  display.UpdateFromRepport(strip, all, mapper);

  EXPECT_EQ(display.GetVertsNB(), strip.GetVertsNB());
  EXPECT_EQ(display.GetTrisNB(), int(strip.GetTrisNB()));
  EXPECT_EQ(display.SetSize(1), strip.GetTrisNB());
  EXPECT_EQ(display.SetSize(3), strip.GetVertsNB());
  // The same edge: in list 8 in the constraint colour, in list 7 in the border colour.
  std::vector<unsigned> constrained, borders;
  CDisplaySubMesh::PopulateEdgeSet(strip, constrained, 0x8700, 0x40);
  CDisplaySubMesh::PopulateEdgeSet(strip, borders, 0x28, 0x40);
  ASSERT_EQ(constrained, std::vector<unsigned>{0});
  ASSERT_EQ(borders.front(), 0u);
  EXPECT_EQ(ColourOf(display, 8, 1, 0), Pack(128, 128, 255, 255));
  EXPECT_EQ(ColourOf(display, 7, 1, 0), Pack(10, 20, 30, 255));
  // The pinned vertex is black in list 9, its only element.
  ASSERT_EQ(display.SetSize(9), 1u);
  EXPECT_EQ(ColourOf(display, 9, 1, 0), Pack(0, 0, 0, 255));
  // List 4 holds the highlighted triangle alone; list 1 carries the global ids.
  ASSERT_EQ(display.SetSize(4), 1u);
  EXPECT_EQ(ColourOf(display, 4, 1, 0), Pack(255, 255, 255, 177));
  for (unsigned t = 0; t < strip.GetTrisNB(); ++t)
    EXPECT_EQ(ColourOf(display, 1, 0, t), strip.GetTriGlobID(t));
  std::vector<unsigned> wire;
  CDisplaySubMesh::PopulateEdgeSet(strip, wire, 0x1, 0x40);
  ASSERT_EQ(display.SetSize(2), wire.size());
  ASSERT_LT(wire.size(), strip.GetEdgesNB()) << "the quads' diagonals are not drawn";
  for (unsigned e = 0; e < wire.size(); ++e)
    EXPECT_EQ(ColourOf(display, 2, 0, e), strip.GetEdgeGlobID(wire[e]));
  // Corners in the triangle's order, in 3D and UV.
  const CDispPrimSet& triangles = display.GetList(1);
  const NJIX::CTriUV& first = strip.GetTri(0);
  for (unsigned corner = 0; corner < 3; ++corner) {
    EXPECT_EQ(triangles.GetXYZ()[3 * corner], float(first.GetVert(corner).Get3D().x));
    EXPECT_EQ(triangles.GetUVW()[3 * corner + 1], float(first.GetVert(corner).GetUVW().y));
  }
  // The properties: visible, flat, open.
  EXPECT_TRUE(display.HasProperty(CDisplaySubMesh::PROP_VISIBLE | CDisplaySubMesh::PROP_FLAT |
                                  CDisplaySubMesh::PROP_OPEN));
  EXPECT_FALSE(display.HasProperty(CDisplaySubMesh::PROP_NOT_FLAT));
}

TEST_F(CDisplaySubMeshTest, HiddenAndExcludedElementsStayOut)
{
  NJIX::CSubMesh& strip = Strip();
  strip.GetTri(1).UnSetProperty(0x1);
  strip.GetTri(2).SetProperty(0x8);
  std::vector<unsigned> ids;
  CDisplaySubMesh::PopulateTriSet(strip, ids, 0x1, 0x8);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 1u), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 2u), 0);
  EXPECT_EQ(ids.size(), strip.GetTrisNB() - 2);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

TEST_F(CDisplaySubMeshTest, WhichListsEachReportRebuilds)
{
  const auto lists = [](auto change) {
    NJIX::CSubMeshPropRepport r;
    change(r);
    return CDisplaySubMesh::ListsToRebuild(r);
  };
  const auto bits = [](std::initializer_list<unsigned> numbers) {
    unsigned out = 0;
    for (const unsigned n : numbers)
      out |= 1u << n;
    return out;
  };
  EXPECT_EQ(lists([](auto&) {}), 0u);
  EXPECT_EQ(lists([](auto& r) { r.UVCoordsChanged = true; }), bits({1, 2, 3, 4, 5, 6, 7, 8, 9, 11}));
  EXPECT_EQ(lists([](auto& r) { r.PinChanged = true; }), bits({1, 3}));
  EXPECT_EQ(lists([](auto& r) { r.DensityChanged = true; }), bits({1}));
  EXPECT_EQ(lists([](auto& r) { r.TriPropsChanged = 0x2; }), bits({4}));
  EXPECT_EQ(lists([](auto& r) { r.TriPropsChanged = 0x8; }), bits({1, 4}));
  EXPECT_EQ(lists([](auto& r) { r.EdgePropsChanged = 0x2; }), bits({5}));
  EXPECT_EQ(lists([](auto& r) { r.EdgePropsChanged = 0x100; }), bits({8}));
  EXPECT_EQ(lists([](auto& r) { r.EdgePropsChanged = 0x40; }), bits({2, 5, 7, 8}));
  EXPECT_EQ(lists([](auto& r) { r.VertPropsChanged = 0x80; }), bits({9}));
  EXPECT_EQ(lists([](auto& r) { r.VertPropsChanged = 0x800; }), bits({11}));
  EXPECT_EQ(lists([](auto& r) { r.VertPropsChanged = 0x1; }), bits({3, 11}));
}

TEST_F(CDisplaySubMeshTest, PinOnlyReportTouchesColourSetTwoOfListsOneAndThree)
{
  NJIX::CSubMesh& strip = Strip();
  CDisplaySubMesh display;
  display.UpdateFromRepport(strip, all, mapper);
  std::vector<std::vector<std::uint64_t>> before;
  for (unsigned list = 0; list < CDisplaySubMesh::kListsNB; ++list)
    before.push_back(Revisions(display.GetList(list)));
  // No pin values: nothing for the pin layer to draw.
  EXPECT_FALSE(display.PinsShown());
  std::vector<double> pin(strip.GetVertsNB(), 0.0);
  pin[1] = 0.5;
  pin[2] = 1.0;
  strip.Add("Pin", NJIX::CRef(pin));
  const CVBO<unsigned> triangleIds = display.GetList(1).GetColourSets().at(0);

  NJIX::CSubMeshPropRepport pinOnly;
  pinOnly.PinChanged = true;
  display.UpdateFromRepport(strip, pinOnly, mapper);
  for (unsigned list = 0; list < CDisplaySubMesh::kListsNB; ++list) {
    SCOPED_TRACE(list);
    std::vector<std::uint64_t> now = Revisions(display.GetList(list));
    if (list == 3) {
      // Only colour set 2 moved: the pin values as alpha over black.
      EXPECT_NE(now[6], before[list][6]);
      now[6] = before[list][6];
    }
    EXPECT_EQ(now, before[list]);
  }
  EXPECT_EQ(ColourOf(display, 3, 2, 1), Pack(0, 0, 0, 127));
  EXPECT_EQ(ColourOf(display, 3, 2, 2), Pack(0, 0, 0, 255));
  EXPECT_EQ(ColourOf(display, 3, 2, 0), Pack(0, 0, 0, 0));
  EXPECT_TRUE(display.PinsShown());
  // The ids of list 1 stay as they were.
  EXPECT_TRUE(std::equal(triangleIds.begin(), triangleIds.end(), display.GetList(1).GetColourSets().at(0).begin()));
}

TEST_F(CDisplaySubMeshTest, CoordinatesOnlyReportRewritesUVsAndKeepsColours)
{
  NJIX::CSubMesh& strip = Strip();
  CDisplaySubMesh display;
  display.UpdateFromRepport(strip, all, mapper);
  std::vector<std::vector<std::uint64_t>> before;
  for (unsigned list = 0; list < CDisplaySubMesh::kListsNB; ++list)
    before.push_back(Revisions(display.GetList(list)));
  for (unsigned v = 0; v < strip.GetVertsNB(); ++v) {
    NJIX::CVertexUV& vertex = strip.GetVert(v);
    vertex.SetUVW(vertex.GetUVW().x + 2.0, vertex.GetUVW().y, 0.0);
  }
  NJIX::CSubMeshPropRepport moved;
  moved.UVCoordsChanged = true;
  display.UpdateFromRepport(strip, moved, mapper);
  for (const unsigned list : {1u, 2u, 3u, 7u, 11u}) {
    SCOPED_TRACE(list);
    const std::vector<std::uint64_t> now = Revisions(display.GetList(list));
    // New UVs; the 3D positions, normals and colours are the same and keep their GPU copies.
    EXPECT_NE(now[1], before[list][1]);
    EXPECT_EQ(now[0], before[list][0]);
    EXPECT_EQ(now[2], before[list][2]);
    EXPECT_EQ(std::vector<std::uint64_t>(now.begin() + 4, now.end()),
              std::vector<std::uint64_t>(before[list].begin() + 4, before[list].end()));
    const CDispPrimSet& set = display.GetList(list);
    EXPECT_GE(set.GetUVW()[0], 2.0f);
  }
}

}

namespace {

TEST_F(CDisplaySubMeshTest, AReportedVisibilityChangeTakesTheElementOut)
{
  NJIX::CSubMesh& strip = Strip();
  CDisplaySubMesh display;
  display.UpdateFromRepport(strip, all, mapper);
  const unsigned triangles = display.SetSize(1);
  // Coordinates alone keep the elements; the hidden triangle's bit leaves list 1 and its ids.
  strip.GetTri(0).UnSetProperty(0x1);
  NJIX::CSubMeshPropRepport hidden;
  hidden.TriPropsChanged = 0x1;
  display.UpdateFromRepport(strip, hidden, mapper);
  ASSERT_EQ(display.SetSize(1), triangles - 1);
  EXPECT_EQ(display.GetListIDs(1).front(), 1u);
  EXPECT_EQ(ColourOf(display, 1, 0, 0), strip.GetTriGlobID(1));
  NJIX::CSubMeshPropRepport moved;
  moved.UVCoordsChanged = true;
  display.UpdateFromRepport(strip, moved, mapper);
  EXPECT_EQ(display.SetSize(1), triangles - 1);
  const CDispPrimSet& faces = display.GetList(1);
  EXPECT_EQ(faces.IsIndexed() ? faces.GetIndices().size() : faces.GetUVW().size() / 3, 3u * (triangles - 1));
  // Indexed: the island's vertices, then the last corners no other triangle's could stand for.
  if (faces.IsIndexed()) {
    EXPECT_GE(faces.GetUVW().size(), 3u * strip.GetVertsNB());
    EXPECT_LT(faces.GetUVW().size(), 3u * (strip.GetVertsNB() + triangles - 1));
  }
}

}

namespace {

// A change of painted values alone recolours in place what a whole colouring gives, stroke after
// stroke and back, for each painted map.
TEST_F(CDisplaySubMeshTest, PaintedValuesRecolourAsAWholeColouringDoes)
{
  struct SCase {
    const char* name;
    CCustomColorMapper::CUSTOM_COLOR_MAPS map;
    bool perVertex;
    bool NJIX::CSubMeshPropRepport::*mark;
    double low, high;
  };
  const SCase cases[] = {
      {"Density", CCustomColorMapper::MAP_DENSITY, false, &NJIX::CSubMeshPropRepport::DensityChanged, 1.0, 3.0},
      {"Pin", CCustomColorMapper::MAP_PIN, true, &NJIX::CSubMeshPropRepport::PinChanged, 0.0, 0.75},
      {"Protect", CCustomColorMapper::MAP_PROTECT, true, &NJIX::CSubMeshPropRepport::ProtectChanged, -0.5, 1.0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    NJIX::CMultiMeshUV fresh;
    displaytest::BuildTwoIslands(fresh);
    NJIX::CSubMesh& strip = fresh.GetSubMesh(0);
    // A hidden triangle keeps its place out of the list.
    strip.GetTri(1).UnSetProperty(0x1);
    CCustomColorMapper painted;
    painted.SetColorMapID(c.map, NJIX::CVal(NJIX::VT_TABLE));
    const unsigned entries = c.perVertex ? strip.GetVertsNB() : strip.GetPolysNB();
    std::vector<double> values(entries, c.low);
    strip.Add(c.name, NJIX::CRef(values));
    CDisplaySubMesh display;
    display.UpdateFromRepport(strip, all, painted);
    NJIX::CSubMeshPropRepport stroke;
    stroke.*c.mark = true;
    const std::vector<std::vector<double>> strokes = {
        {c.high, c.low, c.low, c.high}, {c.high, c.high, c.low, c.high}, {c.low, c.low, c.low, c.low}};
    for (std::size_t s = 0; s < strokes.size(); ++s) {
      SCOPED_TRACE(s);
      for (std::size_t i = 0; i < strokes[s].size() && i < entries; ++i)
        values[i] = strokes[s][i];
      strip.Remove(c.name, false);
      strip.Add(c.name, NJIX::CRef(values));
      const std::uint64_t idsRevision = Revisions(display.GetList(1))[4];
      const bool wasIndexed = display.GetList(1).IsIndexed();
      display.UpdateFromRepport(strip, stroke, painted);
      CDisplaySubMesh whole;
      whole.UpdateFromRepport(strip, all, painted);
      const std::vector<unsigned> got = DrawnCornerColours(display.GetList(1), CDisplaySubMesh::COLOR_MAP);
      const std::vector<unsigned> want = DrawnCornerColours(whole.GetList(1), CDisplaySubMesh::COLOR_MAP);
      ASSERT_EQ(got.size(), 3u * display.SetSize(1));
      EXPECT_EQ(got, want);
      // Values that vary over a triangle need corners of its own; the ids stay where the layout does.
      if (c.perVertex && s == 0)
        EXPECT_FALSE(display.GetList(1).IsIndexed());
      if (!c.perVertex)
        EXPECT_TRUE(display.GetList(1).IsIndexed());
      if (wasIndexed == display.GetList(1).IsIndexed())
        EXPECT_EQ(Revisions(display.GetList(1))[4], idsRevision);
    }
  }
}

namespace {

namespace F = NJIX::NFixtures;

// Polygons of every kind a faces list meets, none of them flat, so that a polygon's normal differs
// from that of each of its triangles.
F::SFaceList MixedPolygons()
{
  F::SFaceList out;
  out.points = {{0, 0, 0},      {1, 0, 0.3},   {2, 0, 0},   {0, 1, 0.1},  {1, 1, -0.4}, {2, 1, 0.2},
                {3, 0.5, 0.5},  {4, 0, 0},     {5, 0.5, 0.6}, {5, 1.5, 0}, {4, 2, 0.7}, {3, 1.5, -0.2},
                {7, 0, 0},      {8, 0, 0},     {9, 0, 0},   {3.2, 0.5, 0.5}};
  out.polys = {
      {0, 1, 4, 3},          // a bent quad
      {1, 2, 5, 4},          // another, beside it
      {2, 6, 5},             // a triangle on their side
      {15, 7, 8, 9, 10, 11}, // a bent hexagon, apart
      {12, 13, 14},          // a triangle of zero area: its normal has no direction
  };
  return out;
}

}

TEST_F(CDisplaySubMeshTest, FacesCarryTheirPolygonsNormals)
{
  // Each triangle of the faces list is drawn with its polygon's normal; with one colour per
  // triangle (no map) the faces share the island's vertices, with pin values that vary over the
  // triangles each triangle has corners of its own.
  struct SCase {
    const char* name;
    CCustomColorMapper::CUSTOM_COLOR_MAPS map;
    bool indexed;
  };
  const SCase cases[] = {{"one colour per triangle", CCustomColorMapper::MAP_NONE, true},
                         {"a colour per corner", CCustomColorMapper::MAP_PIN, false}};
  NJIX::CMultiMeshUV mixed;
  ASSERT_EQ(F::BuildMesh(mixed, MixedPolygons()), 0u);
  mixed.Upgrade(false);
  for (unsigned v = 0; v < mixed.GetVertsNB(); ++v)
    mixed.GetVert(v).SetUVW(mixed.GetVert(v).Get3D().x / 10, mixed.GetVert(v).Get3D().y / 10, 0);
  ASSERT_GE(mixed.GetSubMeshsNB(), 2u);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t checked = 0;
    for (unsigned i = 0; i < mixed.GetSubMeshsNB(); ++i) {
      NJIX::CSubMesh& island = mixed.GetSubMesh(i);
      std::vector<double> pins(island.GetVertsNB());
      for (std::size_t v = 0; v < pins.size(); ++v)
        pins[v] = double(v % 3) / 2;
      island.Remove("Pin", false);
      island.Add("Pin", NJIX::CRef(pins));
      CCustomColorMapper colours;
      colours.SetColorMapID(c.map, NJIX::CVal(NJIX::VT_TABLE));
      CDisplaySubMesh display;
      display.UpdateFromRepport(island, all, colours);
      const CDispPrimSet& faces = display.GetList(1);
      ASSERT_EQ(faces.GetPrimNB(), island.GetTrisNB());
      EXPECT_EQ(faces.IsIndexed(), c.indexed);
      for (unsigned t = 0; t < island.GetTrisNB(); ++t) {
        const NJIX::CTriUV& tri = island.GetTri(t);
        ASSERT_EQ(faces.GetColourSets().at(CDisplaySubMesh::COLOR_IDS)[faces.TriangleVertex(t)], tri.GetID());
        const NJIX::CVector3 want = tri.GetPoly().GetNormal(true);
        // Drawn flat: an indexed triangle shows its last corner's normal, else every corner its own.
        for (unsigned corner = faces.IsIndexed() ? 2 : 0; corner < 3; ++corner) {
          const unsigned at = faces.CornerVertex(3 * std::size_t(t) + corner);
          EXPECT_EQ(faces.GetNormals()[3 * at], float(want.x)) << "triangle " << tri.GetID();
          EXPECT_EQ(faces.GetNormals()[3 * at + 1], float(want.y)) << "triangle " << tri.GetID();
          EXPECT_EQ(faces.GetNormals()[3 * at + 2], float(want.z)) << "triangle " << tri.GetID();
        }
        ++checked;
      }
    }
    EXPECT_EQ(checked, mixed.GetTrisNB());
  }
}

TEST_F(CDisplaySubMeshTest, ShownCountsLeaveOutTheHiddenAtAnyThreadCount)
{
  // Island 1 (the cube): its quads' diagonals and some more edges and triangles out of the shown
  // counts, other edges only hidden, counted whether the walk runs on one thread or shares out
  // its blocks.
  NJIX::CSubMesh& cube = mesh.GetSubMesh(1);
  int diagonals = 0;
  for (unsigned k = 0; k < cube.GetEdgesNB(); ++k)
    diagonals += (cube.GetEdge(k).GetProperties() & 0x40) != 0;
  ASSERT_EQ(diagonals, 6);
  int edgesShown = 0, trisShown = 0;
  for (unsigned k = 0; k < cube.GetEdgesNB(); ++k) {
    const bool diagonal = (cube.GetEdge(k).GetProperties() & 0x40) != 0;
    if (!diagonal && k % 3 == 0)
      cube.GetEdge(k).SetProperty(0x40);
    else if (!diagonal && k % 3 == 1)
      cube.GetEdge(k).UnSetProperty(0x1);
    edgesShown += !diagonal && k % 3 != 0;
  }
  for (unsigned k = 0; k < cube.GetTrisNB(); ++k) {
    if (k % 4 == 1)
      cube.GetTri(k).SetProperty(0x8);
    trisShown += k % 4 != 1;
  }
  for (const unsigned threads : {1u, 3u, 7u}) {
    SCOPED_TRACE(threads);
    NJIX::NParallel::Testing::ForcedThreads() = threads;
    CDisplaySubMesh display;
    display.UpdateFromRepport(cube, all, mapper);
    EXPECT_EQ(display.GetEdgesNB(), edgesShown);
    EXPECT_EQ(display.GetTrisNB(), trisShown);
    EXPECT_EQ(display.GetVertsNB(), cube.GetVertsNB());
  }
  NJIX::NParallel::Testing::ForcedThreads() = 0;
}

}
