// The whole mesh's display: which islands a report rebuilds, the dependent settings that rebuild
// everything, thread-count independence and the island queries, without a display.
#include "app/gl/CDisplayMesh.h"
#include "app/base/CAppException.h"
#include "app/gl/CFeatureColorDB.h"
#include "lib/core/CVal.h"
#include "lib/core/NParallel.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/app/gl/DisplayFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

namespace {

using displaytest::Revisions;

// Every revision of every list of an island.
std::vector<std::uint64_t> IslandRevisions(const CDisplaySubMesh& island)
{
  std::vector<std::uint64_t> out;
  for (unsigned list = 0; list < CDisplaySubMesh::kListsNB; ++list) {
    const std::vector<std::uint64_t> r = Revisions(island.GetList(list));
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

class CDisplayMeshTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    displaytest::BuildTwoIslands(mesh);
    root.Add("Prefs", NJIX::CRef(NJIX::VT_TABLE));
    root.Set("Prefs").Add("Viewport", NJIX::CRef(NJIX::VT_TABLE));
    root.Set("Prefs.Viewport").Add("Colors", NJIX::CRef(NJIX::VT_TABLE));
    root.Set("Prefs.Viewport.Colors").Add("Selected", NJIX::CRef(NJIX::CVector3(0, 1, 1)));
    root.Add("Vars", NJIX::CRef(NJIX::VT_TABLE));
    root.Set("Vars").Add("TexelDensity", NJIX::CRef(1.0));
  }
  NJIX::CMultiMeshUV mesh;
  NJIX::CVal root{NJIX::VT_TABLE};
  CDisplayMesh display;
};

TEST_F(CDisplayMeshTest, FirstUpdateBuildsEveryIslandThenReportsRebuildOnlyTheirIslands)
{
  // An empty report: the first update rebuilds everything all the same.
  display.UpdateFromRepport(mesh, NJIX::CDataRepport(), root);
  ASSERT_EQ(display.GetSubMeshNB(), 2u);
  EXPECT_EQ(display.GetUpdatesNB(), 1u);
  for (unsigned i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(display.GetSubMesh(i).SetSize(1), mesh.GetSubMesh(i).GetTrisNB());
    EXPECT_GT(display.GetSubMesh(i).SetSize(2), 0u);
  }
  EXPECT_TRUE(display.IsSubMeshSetFlat(0));
  EXPECT_FALSE(display.IsSubMeshSetFlat(1));
  EXPECT_TRUE(display.OneUVSetFlat());
  EXPECT_FALSE(display.IsUVSetFlat());
  EXPECT_EQ(display.GetDisplayedTrisNB(), std::size_t(mesh.GetTrisNB()));

  // Nothing reported: nothing rebuilt.
  const std::vector<std::uint64_t> cube = IslandRevisions(display.GetSubMesh(1));
  const std::vector<std::uint64_t> strip = IslandRevisions(display.GetSubMesh(0));
  display.UpdateFromRepport(mesh, NJIX::CDataRepport(), root);
  EXPECT_EQ(display.GetUpdatesNB(), 1u);
  // A selection on the strip: the strip's selection list gets the tint, the cube stays.
  NJIX::CSubMesh& island = mesh.GetSubMesh(0);
  island.GetTri(0).SetProperty(0x2);
  NJIX::CDataRepport report;
  report.SetSubMeshRepport(0).TriPropsChanged = 0x2;
  display.UpdateFromRepport(mesh, report, root);
  EXPECT_EQ(display.GetUpdatesNB(), 2u);
  EXPECT_EQ(IslandRevisions(display.GetSubMesh(1)), cube);
  EXPECT_NE(IslandRevisions(display.GetSubMesh(0)), strip);
  EXPECT_EQ(display.GetSubMesh(0).SetSize(4), 1u);
}

TEST_F(CDisplayMeshTest, ADependentSettingRebuildsEverything)
{
  display.UpdateFromRepport(mesh, NJIX::CDataRepport(), root);
  struct SCase {
    const char* name;
    std::function<void()> change;
  };
  const SCase cases[] = {
      {"selected colour", [&] { root.SetVector3D("Prefs.Viewport.Colors.Selected") = NJIX::CVector3(1, 0, 0); }},
      {"texel density", [&] { root.SetDouble("Vars.TexelDensity") = 2.0; }},
  };
  unsigned triangle = 0;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A triangle of the cube selected, and no report says so: only a full rebuild shows it.
    mesh.GetSubMesh(1).GetTri(triangle).SetProperty(0x2);
    ++triangle;
    const unsigned updates = display.GetUpdatesNB();
    display.UpdateFromRepport(mesh, NJIX::CDataRepport(), root);
    EXPECT_EQ(display.GetUpdatesNB(), updates);
    EXPECT_EQ(display.GetSubMesh(1).SetSize(4), triangle - 1);
    c.change();
    display.UpdateFromRepport(mesh, NJIX::CDataRepport(), root);
    EXPECT_EQ(display.GetUpdatesNB(), updates + 1);
    EXPECT_EQ(display.GetSubMesh(1).SetSize(4), triangle);
  }
}

TEST_F(CDisplayMeshTest, AReplacedMeshStartsOver)
{
  display.UpdateFromRepport(mesh, NJIX::CDataRepport(), root);
  NJIX::CMultiMeshUV other;
  ASSERT_EQ(NJIX::NFixtures::BuildMesh(other, NJIX::NFixtures::QuadStrip(1)), 0u);
  other.Upgrade(false);
  NJIX::CDataRepport replaced;
  replaced.TaskDataType = NJIX::TASKDATA_MESH;
  display.UpdateFromRepport(other, replaced, root);
  ASSERT_EQ(display.GetSubMeshNB(), 1u);
  EXPECT_EQ(display.GetSubMesh(0).SetSize(1), 2u);
}

TEST_F(CDisplayMeshTest, ListsDoNotDependOnTheThreadCount)
{
  std::vector<std::vector<float>> built[2];
  std::vector<std::vector<unsigned>> colours[2];
  for (const unsigned threads : {1u, 4u}) {
    NJIX::NParallel::Testing::ForcedThreads() = threads;
    CDisplayMesh local;
    local.UpdateFromRepport(mesh, NJIX::CDataRepport(), root);
    const int slot = threads == 1 ? 0 : 1;
    for (unsigned i = 0; i < local.GetSubMeshNB(); ++i)
      for (unsigned list = 0; list < CDisplaySubMesh::kListsNB; ++list) {
        const CDispPrimSet& set = local.GetSubMesh(i).GetList(list);
        built[slot].emplace_back(set.GetXYZ().begin(), set.GetXYZ().end());
        built[slot].emplace_back(set.GetUVW().begin(), set.GetUVW().end());
        for (const CVBO<unsigned>& c : set.GetColourSets())
          colours[slot].emplace_back(c.begin(), c.end());
      }
  }
  NJIX::NParallel::Testing::ForcedThreads() = 0;
  EXPECT_EQ(built[0], built[1]);
  EXPECT_EQ(colours[0], colours[1]);
}

TEST_F(CDisplayMeshTest, IslandQueriesOutOfRangeAreInternalErrors)
{
  EXPECT_TRUE(display.IsUVSetFlat());
  EXPECT_FALSE(display.OneUVSetFlat());
  EXPECT_THROW(display.GetSubMesh(0), CAppException);
  display.UpdateFromRepport(mesh, NJIX::CDataRepport(), root);
  EXPECT_NO_THROW(display.GetSubMesh(1));
  EXPECT_THROW(display.GetSubMesh(2), CAppException);
  EXPECT_THROW(display.HasSubMeshProperty(2, CDisplaySubMesh::PROP_VISIBLE), CAppException);
  display.GetSubMesh(1).SetProperty(CDisplaySubMesh::PROP_SELECTED);
  display.ResetSubMeshProperties();
  EXPECT_EQ(display.GetSubMesh(1).GetProperties(), unsigned(CDisplaySubMesh::PROP_VISIBLE));
}

}

namespace {

TEST_F(CDisplayMeshTest, StretchBoundsRebuildOnlyTheMapsThatColourByThem)
{
  // The cube's UVs grow: the mesh's stretch bounds move, and no report says so.
  const auto stretchCube = [&] {
    NJIX::CSubMesh& cube = mesh.GetSubMesh(1);
    for (unsigned k = 0; k < cube.GetVertsNB(); ++k) {
      NJIX::CVertexUV& v = cube.GetVert(k);
      v.SetUVW(v.GetUVW() * 2.0);
    }
    cube.IncUVCoordsVers();
  };
  root.Set("Vars").Add("Viewport", NJIX::CRef(NJIX::VT_TABLE));
  root.Set("Vars.Viewport").Add("ColorMapIDDisplayed", NJIX::CRef(0));
  struct SCase {
    const char* name;
    int map;
    unsigned rebuilds;
  };
  for (const SCase& c : {SCase{"no colour map", 0, 0}, SCase{"absolute stretch", 2, 1}}) {
    SCOPED_TRACE(c.name);
    root.SetInt("Vars.Viewport.ColorMapIDDisplayed") = c.map;
    display.UpdateFromRepport(mesh, NJIX::CDataRepport(), root);
    const unsigned updates = display.GetUpdatesNB();
    stretchCube();
    display.UpdateFromRepport(mesh, NJIX::CDataRepport(), root);
    EXPECT_EQ(display.GetUpdatesNB(), updates + c.rebuilds);
  }
}

}

namespace {

// All colour sets of every list, island by island.
std::vector<std::vector<unsigned>> AllColours(const CDisplayMesh& display)
{
  std::vector<std::vector<unsigned>> out;
  for (unsigned i = 0; i < display.GetSubMeshNB(); ++i)
    for (unsigned list = 0; list < CDisplaySubMesh::kListsNB; ++list)
      for (const CVBO<unsigned>& c : display.GetSubMesh(i).GetList(list).GetColourSets())
        out.emplace_back(c.begin(), c.end());
  return out;
}

TEST_F(CDisplayMeshTest, StretchColoursAfterAUVChangeAreTheTreesWithoutComputingIt)
{
  // After a UV change the display computes the triangles' stretch from the mesh on the workers:
  // the colours are those of a display built from the tree's values, and the tree's own values
  // are left to be computed when something reads them.
  root.Set("Vars").Add("Viewport", NJIX::CRef(NJIX::VT_TABLE));
  root.Set("Vars.Viewport").Add("ColorMapIDDisplayed", NJIX::CRef(1));
  // The absolute map also reads the mesh's stretch bounds, which the display folds from the
  // same values.
  for (const int map : {1, 2})
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(testing::Message() << "map " << map << ", threads " << threads);
      NJIX::NParallel::Testing::ForcedThreads() = threads;
      root.SetInt("Vars.Viewport.ColorMapIDDisplayed") = map;
      CDisplayMesh moved;
      moved.UpdateFromRepport(mesh, NJIX::CDataRepport(), root);
      const std::vector<std::vector<unsigned>> before = AllColours(moved);
      // Every island's UVs stretch unevenly, and the strip's first corner moves far out.
      NJIX::CDataRepport report;
      for (unsigned i = 0; i < mesh.GetSubMeshsNB(); ++i) {
        NJIX::CSubMesh& island = mesh.GetSubMesh(i);
        for (unsigned k = 0; k < island.GetVertsNB(); ++k) {
          NJIX::CVertexUV& v = island.GetVert(k);
          const double x = k == 0 && i == 0 ? -3.0 : v.GetUVW().x * (1.0 + 0.37 * k);
          v.SetUVW(NJIX::CVector3(x, v.GetUVW().y, v.GetUVW().z));
        }
        island.IncUVCoordsVers();
        report.SetSubMeshRepport(i).UVCoordsChanged = true;
      }
      moved.UpdateFromRepport(mesh, report, root);
      for (unsigned i = 0; i < mesh.GetSubMeshsNB(); ++i)
        EXPECT_FALSE(mesh.GetSubMesh(i).GetRef("TrisS")->IsUpToDate()) << "island " << i;
      const std::vector<std::vector<unsigned>> after = AllColours(moved);
      EXPECT_NE(after, before);

      // The same colours from the tree's values, read first so that the display copies them.
      for (unsigned i = 0; i < mesh.GetSubMeshsNB(); ++i) {
        mesh.GetSubMesh(i).GetDoubles("TrisS");
        mesh.GetSubMesh(i).GetDoubles("Stretch");
      }
      CDisplayMesh fromTree;
      fromTree.UpdateFromRepport(mesh, NJIX::CDataRepport(), root);
      EXPECT_EQ(after, AllColours(fromTree));
      // The UVs rewritten where they were are those of a fresh build too.
      for (unsigned i = 0; i < mesh.GetSubMeshsNB(); ++i)
        for (unsigned list = 0; list < CDisplaySubMesh::kListsNB; ++list) {
          const CVBO<float>& a = moved.GetSubMesh(i).GetList(list).GetUVW();
          const CVBO<float>& b = fromTree.GetSubMesh(i).GetList(list).GetUVW();
          EXPECT_EQ(std::vector<float>(a.begin(), a.end()), std::vector<float>(b.begin(), b.end()))
            << "island " << i << ", list " << list;
        }
    }
  NJIX::NParallel::Testing::ForcedThreads() = 0;
}

}

namespace {

std::uint64_t Bits(double x)
{
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

}

TEST_F(CDisplayMeshTest, StretchBoundsAreTheTreesFoldWithoutComputingIt)
{
  // The absolute stretch map reads the mesh's "SMin" and "SMax": the display folds them itself
  // from the islands' triangles (or the tree's up-to-date values, or its own from an earlier
  // update), to the bit, and leaves the tree's to be computed when something reads them.
  root.Set("Vars").Add("Viewport", NJIX::CRef(NJIX::VT_TABLE));
  root.Set("Vars.Viewport").Add("ColorMapIDDisplayed", NJIX::CRef(2));
  // The UVs of the islands named move: unevenly, or all onto one point (no UV area).
  // Or their 3D positions grow (factor 3D), the UVs staying.
  const auto moveUVs = [](NJIX::CMultiMeshUV& mesh, const std::vector<unsigned>& islands, double factor) {
    NJIX::CDataRepport report;
    for (const unsigned i : islands) {
      NJIX::CSubMesh& island = mesh.GetSubMesh(i);
      if (factor == 3.0) {
        for (unsigned k = 0; k < island.GetVertsNB(); ++k) {
          NJIX::CVertexUV& v = island.GetVert(k);
          v.Set3D(v.Get3D() * (1.0 + 0.1 * k));
        }
        island.Inc3DCoordsVers();
        // The triangles' positions are rebuilt only with their own bits.
        report.SetSubMeshRepport(i).SetAllNew();
        continue;
      }
      for (unsigned k = 0; k < island.GetVertsNB(); ++k) {
        NJIX::CVertexUV& v = island.GetVert(k);
        const NJIX::CVector3 uv = v.GetUVW();
        v.SetUVW(factor == 0.0 ? NJIX::CVector3(0.5, 0.5, 0) : NJIX::CVector3(uv.x * (factor + 0.3 * k), uv.y / factor, uv.z));
      }
      island.IncUVCoordsVers();
      report.SetSubMeshRepport(i).UVCoordsChanged = true;
    }
    return report;
  };
  struct SCase {
    const char* name;
    std::vector<unsigned> moved;
    double factor;
    bool readTreeBefore; // the tree's values of the islands are up to date before the update
  };
  const SCase cases[] = {
    {"first build", {}, 1.0, false},
    {"every island stretched", {0, 1}, 1.7, false},
    {"the cube alone, the strip's values up to date in the tree", {1}, 0.6, true},
    {"the strip shrunk to a point", {0}, 0.0, false},
    {"nothing moved: the display's own values", {}, 1.0, false},
    {"the strip flipped", {0}, -2.0, false},
    {"the cube grown in 3D", {1}, 3.0, false},
    {"the cube's UVs moved after", {1}, 1.3, false},
  };
  for (const unsigned threads : {1u, 4u}) {
    NJIX::NParallel::Testing::ForcedThreads() = threads;
    NJIX::CMultiMeshUV mesh;
    displaytest::BuildTwoIslands(mesh);
    CDisplayMesh shown;
    NJIX::CDataRepport replaced;
    replaced.TaskDataType = NJIX::TASKDATA_MESH;
    shown.UpdateFromRepport(mesh, replaced, root);
    for (const SCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", threads " << threads);
      const NJIX::CDataRepport report = moveUVs(mesh, c.moved, c.factor);
      if (c.readTreeBefore)
        for (unsigned i = 0; i < mesh.GetSubMeshsNB(); ++i)
          mesh.GetSubMesh(i).GetDoubles("Stretch");
      shown.UpdateFromRepport(mesh, report, root);
      // What the update kept, rebuilt or recoloured is what a fresh build shows.
      CDisplayMesh fresh;
      fresh.UpdateFromRepport(mesh, replaced, root);
      EXPECT_EQ(AllColours(shown), AllColours(fresh));
      for (unsigned i = 0; i < mesh.GetSubMeshsNB(); ++i)
        for (unsigned list = 0; list < CDisplaySubMesh::kListsNB; ++list) {
          const CDispPrimSet& a = shown.GetSubMesh(i).GetList(list);
          const CDispPrimSet& b = fresh.GetSubMesh(i).GetList(list);
          EXPECT_TRUE(std::equal(a.GetUVW().begin(), a.GetUVW().end(), b.GetUVW().begin(), b.GetUVW().end()))
            << "island " << i << ", list " << list;
          EXPECT_TRUE(std::equal(a.GetXYZ().begin(), a.GetXYZ().end(), b.GetXYZ().begin(), b.GetXYZ().end()))
            << "island " << i << ", list " << list;
        }
      if (!c.moved.empty()) {
        EXPECT_FALSE(mesh.GetRef("SMax")->IsUpToDate());
        EXPECT_FALSE(mesh.GetRef("SMin")->IsUpToDate());
      }
      const double sMax = mesh.GetDouble("SMax"), sMin = mesh.GetDouble("SMin");
      EXPECT_EQ(Bits(shown.GetDependantData().sMax), Bits(sMax)) << shown.GetDependantData().sMax << " " << sMax;
      EXPECT_EQ(Bits(shown.GetDependantData().sMin), Bits(sMin)) << shown.GetDependantData().sMin << " " << sMin;
    }
  }
  NJIX::NParallel::Testing::ForcedThreads() = 0;
}

namespace {

template <class T>
std::vector<unsigned char> Bytes(const CVBO<T>& a)
{
  std::vector<unsigned char> out(a.size() * sizeof(T));
  if (!out.empty())
    std::memcpy(out.data(), a.data(), out.size());
  return out;
}

// Every list of every island, byte for byte: elements, positions, normals and colour sets.
void ExpectSameLists(const CDisplayMesh& a, const CDisplayMesh& b)
{
  ASSERT_EQ(a.GetSubMeshNB(), b.GetSubMeshNB());
  for (unsigned i = 0; i < a.GetSubMeshNB(); ++i)
    EXPECT_EQ(a.GetSubMesh(i).GetProperties(), b.GetSubMesh(i).GetProperties()) << "island " << i;
  for (unsigned i = 0; i < a.GetSubMeshNB(); ++i)
    for (unsigned list = 0; list < CDisplaySubMesh::kListsNB; ++list) {
      SCOPED_TRACE(testing::Message() << "island " << i << ", list " << list);
      const CDispPrimSet& x = a.GetSubMesh(i).GetList(list);
      const CDispPrimSet& y = b.GetSubMesh(i).GetList(list);
      EXPECT_EQ(x.GetPrimNB(), y.GetPrimNB());
      EXPECT_EQ(a.GetSubMesh(i).GetListIDs(list), b.GetSubMesh(i).GetListIDs(list));
      EXPECT_EQ(Bytes(x.GetXYZ()), Bytes(y.GetXYZ()));
      EXPECT_EQ(Bytes(x.GetUVW()), Bytes(y.GetUVW()));
      EXPECT_EQ(Bytes(x.GetNormals()), Bytes(y.GetNormals()));
      EXPECT_EQ(Bytes(x.GetIndices()), Bytes(y.GetIndices()));
      ASSERT_EQ(x.GetColourSets().size(), y.GetColourSets().size());
      for (std::size_t k = 0; k < x.GetColourSets().size(); ++k)
        EXPECT_EQ(Bytes(x.GetColourSets()[k]), Bytes(y.GetColourSets()[k])) << "colour set " << k;
    }
}

}

// The point lists' and the wire's positions are those of the mesh's elements they list.
void ExpectPositionsOfTheirElements(const CDisplayMesh& display, const NJIX::CMultiMeshUV& mesh)
{
  const auto expect = [](const CVBO<float>& array, std::size_t at, const NJIX::CVector3& p) {
    ASSERT_GE(array.size(), at + 3);
    EXPECT_EQ(array[unsigned(at)], float(p.x));
    EXPECT_EQ(array[unsigned(at + 1)], float(p.y));
    EXPECT_EQ(array[unsigned(at + 2)], float(p.z));
  };
  for (unsigned i = 0; i < display.GetSubMeshNB(); ++i) {
    const NJIX::CSubMesh& island = mesh.GetSubMesh(i);
    for (const unsigned list : {3u, 11u}) {
      SCOPED_TRACE(testing::Message() << "island " << i << ", list " << list);
      const CDispPrimSet& set = display.GetSubMesh(i).GetList(list);
      const std::vector<unsigned>& ids = display.GetSubMesh(i).GetListIDs(list);
      for (std::size_t j = 0; j < ids.size(); ++j) {
        expect(set.GetXYZ(), 3 * j, island.GetVert(ids[j]).Get3D());
        expect(set.GetUVW(), 3 * j, island.GetVert(ids[j]).GetUVW());
      }
    }
    const CDispPrimSet& wire = display.GetSubMesh(i).GetList(2);
    const std::vector<unsigned>& edges = display.GetSubMesh(i).GetListIDs(2);
    for (std::size_t j = 0; j < edges.size(); ++j)
      for (unsigned k = 0; k < 2; ++k) {
        const std::size_t at = 3 * std::size_t(wire.CornerVertex(2 * j + k));
        expect(wire.GetXYZ(), at, island.GetEdge(edges[j]).GetVert(k).Get3D());
        expect(wire.GetUVW(), at, island.GetEdge(edges[j]).GetVert(k).GetUVW());
      }
    // The faces' corners, shared or not.
    const CDispPrimSet& faces = display.GetSubMesh(i).GetList(1);
    const std::vector<unsigned>& triangles = display.GetSubMesh(i).GetListIDs(1);
    ASSERT_EQ(faces.IsIndexed() ? faces.GetIndices().size() : faces.GetXYZ().size() / 3, 3 * triangles.size());
    for (std::size_t t = 0; t < triangles.size(); ++t)
      for (unsigned k = 0; k < 3; ++k) {
        const std::size_t at = 3 * std::size_t(faces.CornerVertex(3 * t + k));
        expect(faces.GetXYZ(), at, island.GetTri(triangles[t]).GetVert(k).Get3D());
        expect(faces.GetUVW(), at, island.GetTri(triangles[t]).GetVert(k).GetUVW());
      }
  }
}

TEST_F(CDisplayMeshTest, ListsAfterACoordinateChangeAreAFreshBuildsAndKeepXYZWhileThe3DStampStays)
{
  // A change reported as the islands' coordinates only: the lists rewritten where they are equal
  // those of a display built afresh, byte for byte, the faces' 3D positions and normals too. Every
  // list compares its XYZ with the mesh only when an island's 3D stamp moved; lists 3 and 11 share
  // their positions when they hold the same vertices, and build their own when a vertex is hidden
  // from list 11. The wire holds list 3's position arrays while list 3 holds every vertex, and
  // arrays of its own (the same values) when one is out of list 3.
  struct SCase {
    const char* name;
    bool move3D;
    bool hideFromList11;
    bool hideFromList3 = false;
  };
  const SCase cases[] = {
      {"UVs only", false, false},
      {"UVs only, vertices out of list 11", false, true},
      {"3D positions too", true, false},
      {"3D positions too, vertices out of list 11", true, true},
      {"UVs only, a vertex out of list 3", false, false, true},
      {"3D positions too, a vertex out of list 3", true, false, true},
  };
  for (const SCase& c : cases)
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", threads " << threads);
      NJIX::NParallel::Testing::ForcedThreads() = threads;
      NJIX::CMultiMeshUV local;
      displaytest::BuildTwoIslands(local);
      if (c.hideFromList11)
        for (const unsigned k : {0u, 2u})
          local.GetSubMesh(1).GetVert(k).SetProperty(0x800);
      if (c.hideFromList3)
        local.GetSubMesh(1).GetVert(1).SetProperty(0x20);
      CDisplayMesh moved;
      moved.UpdateFromRepport(local, NJIX::CDataRepport(), root);
      const auto expectSharing = [&] {
        for (unsigned i = 0; i < moved.GetSubMeshNB(); ++i) {
          SCOPED_TRACE(testing::Message() << "island " << i);
          const CDisplaySubMesh& shown = moved.GetSubMesh(i);
          const bool cube = i == 1;
          EXPECT_EQ(shown.GetList(2).SharesXYZAndUVW(shown.GetList(3)), !(cube && c.hideFromList3));
          EXPECT_EQ(shown.GetList(11).SharesXYZAndUVW(shown.GetList(3)),
                    !(cube && (c.hideFromList3 || c.hideFromList11)));
        }
      };
      expectSharing();
      ASSERT_EQ(moved.GetSubMesh(1).GetListIDs(3).size() != moved.GetSubMesh(1).GetListIDs(11).size(),
                c.hideFromList11 || c.hideFromList3);
      std::vector<std::vector<std::uint64_t>> xyzRevisions;
      for (unsigned i = 0; i < moved.GetSubMeshNB(); ++i)
        for (unsigned list = 0; list < CDisplaySubMesh::kListsNB; ++list)
          xyzRevisions.push_back({moved.GetSubMesh(i).GetList(list).GetXYZRevision()});
      const unsigned stripBefore = moved.GetSubMesh(0).GetXYZComparisonsNB();
      const unsigned cubeBefore = moved.GetSubMesh(1).GetXYZComparisonsNB();

      NJIX::CDataRepport report;
      for (unsigned i = 0; i < local.GetSubMeshsNB(); ++i) {
        NJIX::CSubMesh& island = local.GetSubMesh(i);
        for (unsigned k = 0; k < island.GetVertsNB(); ++k) {
          NJIX::CVertexUV& v = island.GetVert(k);
          v.SetUVW(NJIX::CVector3(v.GetUVW().x * (1.0 + 0.37 * k), v.GetUVW().y + 0.5, v.GetUVW().z));
          if (c.move3D && i == 1)
            v.Set3D(v.Get3D() + NJIX::CVector3(0.25 * k, 0, 0));
        }
        island.IncUVCoordsVers();
        report.SetSubMeshRepport(i).UVCoordsChanged = true;
      }
      moved.UpdateFromRepport(local, report, root);
      const unsigned strip = moved.GetSubMesh(0).GetXYZComparisonsNB() - stripBefore;
      const unsigned cube = moved.GetSubMesh(1).GetXYZComparisonsNB() - cubeBefore;
      EXPECT_EQ(strip, 0u);
      if (c.move3D) {
        // The cube moved: at least its faces, its wire and its two point lists look again.
        EXPECT_GE(cube, 4u);
      } else {
        EXPECT_EQ(cube, 0u);
        for (unsigned i = 0, at = 0; i < moved.GetSubMeshNB(); ++i)
          for (unsigned list = 0; list < CDisplaySubMesh::kListsNB; ++list, ++at)
            EXPECT_EQ(moved.GetSubMesh(i).GetList(list).GetXYZRevision(), xyzRevisions[at][0])
              << "island " << i << ", list " << list;
      }

      ExpectPositionsOfTheirElements(moved, local);
      expectSharing();
      CDisplayMesh fresh;
      fresh.UpdateFromRepport(local, NJIX::CDataRepport(), root);
      ExpectSameLists(moved, fresh);
      if (c.move3D) {
        // The faces show the cube where it is now, lit by its new normals.
        const CDispPrimSet& faces = moved.GetSubMesh(1).GetList(1);
        EXPECT_NE(faces.GetXYZRevision(), xyzRevisions[CDisplaySubMesh::kListsNB + 1][0]);
        NJIX::CSubMesh& cube = local.GetSubMesh(1);
        const std::vector<unsigned>& ids = moved.GetSubMesh(1).GetListIDs(1);
        for (std::size_t t = 0; t < ids.size(); ++t) {
          const NJIX::CVector3 normal = cube.GetTri(ids[t]).GetPoly().GetNormal(true);
          for (unsigned k = 0; k < 3; ++k) {
            const NJIX::CVector3 p = cube.GetTri(ids[t]).GetVert(k).Get3D();
            // An indexed triangle is lit by its last corner's normal.
            const std::size_t lit = faces.IsIndexed() ? faces.TriangleVertex(t) : faces.CornerVertex(3 * t + k);
            EXPECT_FLOAT_EQ(faces.GetXYZ()[3 * faces.CornerVertex(3 * t + k)], float(p.x)) << "triangle " << t;
            EXPECT_FLOAT_EQ(faces.GetNormals()[unsigned(3 * lit)], float(normal.x)) << "triangle " << t;
          }
        }
      }
    }
  NJIX::NParallel::Testing::ForcedThreads() = 0;
}

TEST_F(CDisplayMeshTest, UVChangesBetweenElementChangesEqualAFreshBuild)
{
  // UV changes of some or all islands, between changes of a triangle's shade and of the wire's
  // edges: what each update keeps (the wire's indices while it holds the points' positions, the
  // faces' layout and what their colours read, the islands' flatness found once) is what a
  // display built afresh holds, byte for byte. The strip is flat, the cube is not.
  constexpr unsigned kSecondClass = NJIX::CTriUV::PROPERTY_SYM_SIDE_B;
  struct SStep {
    const char* name;
    std::vector<unsigned> moved; // islands whose UVs move
    int shadeStripTriangle;      // the strip's triangle whose second-class bit flips, or -1
    bool swapCubeHiddenEdge;     // the cube's hidden edge shown, the next one hidden
    // The shade's bit alone rebuilds no list (the faces take it at their next colouring): the
    // display is compared after the next step.
    bool compare = true;
  };
  const SStep steps[] = {
      {"the cube's UVs alone", {1}, -1, false},
      {"a strip triangle turns second class", {}, 1, false, false},
      {"every island's UVs", {0, 1}, -1, false},
      {"the cube's hidden edge moves, with its UVs", {1}, -1, true},
      {"every island's UVs again", {0, 1}, -1, false},
      {"the strip triangle turns back, with its UVs", {0}, 1, false},
      {"the strip's UVs alone", {0}, -1, false},
  };
  root.Set("Vars").Add("Viewport", NJIX::CRef(NJIX::VT_TABLE));
  root.Set("Vars.Viewport").Add("ColorMapIDDisplayed", NJIX::CRef(1));
  for (const int map : {1, 2})
    for (const unsigned threads : {1u, 4u}) {
      NJIX::NParallel::Testing::ForcedThreads() = threads;
      root.SetInt("Vars.Viewport.ColorMapIDDisplayed") = map;
      NJIX::CMultiMeshUV local;
      displaytest::BuildTwoIslands(local);
      unsigned hiddenEdge = 0;
      local.GetSubMesh(1).GetEdge(hiddenEdge).SetProperty(0x40);
      CDisplayMesh shown;
      shown.UpdateFromRepport(local, NJIX::CDataRepport(), root);
      double step = 0.0;
      for (const SStep& c : steps) {
        SCOPED_TRACE(testing::Message() << c.name << ", map " << map << ", threads " << threads);
        NJIX::CDataRepport report;
        for (const unsigned i : c.moved) {
          NJIX::CSubMesh& island = local.GetSubMesh(i);
          step += 1.0;
          for (unsigned k = 0; k < island.GetVertsNB(); ++k) {
            NJIX::CVertexUV& v = island.GetVert(k);
            v.SetUVW(NJIX::CVector3(v.GetUVW().x * (1.0 + 0.11 * step * (k % 3)), v.GetUVW().y + 0.25, v.GetUVW().z));
          }
          island.IncUVCoordsVers();
          report.SetSubMeshRepport(i).UVCoordsChanged = true;
        }
        if (c.shadeStripTriangle >= 0) {
          NJIX::CTriUV& tri = local.GetSubMesh(0).GetTri(unsigned(c.shadeStripTriangle));
          if (tri.HasProperty(kSecondClass))
            tri.UnSetProperty(kSecondClass);
          else
            tri.SetProperty(kSecondClass);
          report.SetSubMeshRepport(0).TriPropsChanged |= kSecondClass;
        }
        if (c.swapCubeHiddenEdge) {
          NJIX::CSubMesh& cube = local.GetSubMesh(1);
          cube.GetEdge(hiddenEdge).UnSetProperty(0x40);
          hiddenEdge = (hiddenEdge + 1) % cube.GetEdgesNB();
          cube.GetEdge(hiddenEdge).SetProperty(0x40);
          report.SetSubMeshRepport(1).EdgePropsChanged |= 0x40;
        }
        shown.UpdateFromRepport(local, report, root);
        if (!c.compare)
          continue;
        ExpectPositionsOfTheirElements(shown, local);
        CDisplayMesh fresh;
        fresh.UpdateFromRepport(local, NJIX::CDataRepport(), root);
        ExpectSameLists(shown, fresh);
        EXPECT_TRUE(shown.GetSubMesh(1).GetList(2).SharesXYZAndUVW(shown.GetSubMesh(1).GetList(3)));
      }
    }
  NJIX::NParallel::Testing::ForcedThreads() = 0;
}

namespace {

TEST_F(CDisplayMeshTest, AnIslandMovedByATranslationKeepsItsMapColoursAndEqualsAFreshBuild)
{
  // A translation leaves every triangle's stretch as it was: told so, the display rewrites the
  // island's positions alone, and the lists are those of a display built afresh. The islands not
  // named rebuild as before, and the hint holds for one update only.
  root.Set("Vars").Add("Viewport", NJIX::CRef(NJIX::VT_TABLE));
  root.Set("Vars.Viewport").Add("ColorMapIDDisplayed", NJIX::CRef(1));
  struct SCase {
    const char* name;
    int map;
    NJIX::CVector2 shift;
  };
  const SCase cases[] = {
      {"stretch, a quarter across", 1, NJIX::CVector2(0.25, -0.5)},
      {"absolute stretch, far out", 2, NJIX::CVector2(3.0, 2.0)},
      {"islands' colours", 7, NJIX::CVector2(-1.0, 0.125)},
  };
  for (const SCase& c : cases)
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", threads " << threads);
      NJIX::NParallel::Testing::ForcedThreads() = threads;
      root.SetInt("Vars.Viewport.ColorMapIDDisplayed") = c.map;
      NJIX::CMultiMeshUV local;
      displaytest::BuildTwoIslands(local);
      // Uneven first, so that the colours differ from triangle to triangle.
      for (unsigned k = 0; k < local.GetSubMesh(1).GetVertsNB(); ++k) {
        NJIX::CVertexUV& v = local.GetSubMesh(1).GetVert(k);
        v.SetUVW(NJIX::CVector3(v.GetUVW().x * (1.0 + 0.25 * k), v.GetUVW().y, v.GetUVW().z));
      }
      local.GetSubMesh(1).IncUVCoordsVers();
      CDisplayMesh moved;
      moved.UpdateFromRepport(local, NJIX::CDataRepport(), root);
      const std::uint64_t mapRevision = moved.GetSubMesh(1).GetList(1).GetColourSetRevision(2);
      const std::uint64_t uvwRevision = moved.GetSubMesh(1).GetList(1).GetUVWRevision();

      NJIX::CDataRepport report;
      NJIX::CSubMesh& island = local.GetSubMesh(1);
      for (unsigned k = 0; k < island.GetVertsNB(); ++k) {
        NJIX::CVertexUV& v = island.GetVert(k);
        v.SetUVW(v.GetUVW() + NJIX::CVector3(c.shift.x, c.shift.y, 0.0));
      }
      island.IncUVCoordsVers();
      report.SetSubMeshRepport(1).UVCoordsChanged = true;
      moved.KeepShapesInNextUpdate({0, 1});
      moved.UpdateFromRepport(local, report, root);
      EXPECT_EQ(moved.GetSubMesh(1).GetList(1).GetColourSetRevision(2), mapRevision) << "the colours were made again";
      EXPECT_NE(moved.GetSubMesh(1).GetList(1).GetUVWRevision(), uvwRevision) << "the positions stayed";
      CDisplayMesh fresh;
      fresh.UpdateFromRepport(local, NJIX::CDataRepport(), root);
      ExpectSameLists(moved, fresh);

      // Without the hint the next change of the island's shape colours it anew.
      for (unsigned k = 0; k < island.GetVertsNB(); ++k) {
        NJIX::CVertexUV& v = island.GetVert(k);
        v.SetUVW(NJIX::CVector3(v.GetUVW().x * (1.0 + 0.5 * k), v.GetUVW().y, v.GetUVW().z));
      }
      island.IncUVCoordsVers();
      moved.UpdateFromRepport(local, report, root);
      CDisplayMesh again;
      again.UpdateFromRepport(local, NJIX::CDataRepport(), root);
      ExpectSameLists(moved, again);
    }
  NJIX::NParallel::Testing::ForcedThreads() = 0;
}

}

namespace {

TEST_F(CDisplayMeshTest, APaintedMapRecoloursTheFacesOnlyWhereTheShownMapReadsItAndEqualsAFreshBuild)
{
  // A brush changes one map of an island: the faces are built again only when the map shown
  // colours by it (or the points show it: pins); either way the lists are those of a display
  // built afresh.
  root.Set("Vars").Add("Viewport", NJIX::CRef(NJIX::VT_TABLE));
  root.Set("Vars.Viewport").Add("ColorMapIDDisplayed", NJIX::CRef(1));
  struct SCase {
    const char* name;
    int map;
    const char* painted;
    bool polygons;
    bool facesRebuilt;
  };
  const SCase cases[] = {
      {"stretch shown, density painted", 1, "Density", true, false},
      {"absolute stretch shown, density painted", 2, "Density", true, false},
      {"density shown, density painted", 3, "Density", true, true},
      {"islands shown, protect painted", 7, "Protect", false, false},
      {"protect shown, protect painted", 6, "Protect", false, true},
      {"density shown, protect painted", 3, "Protect", false, false},
      {"stretch shown, pin painted", 1, "Pin", false, true},
  };
  for (const SCase& c : cases)
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", threads " << threads);
      NJIX::NParallel::Testing::ForcedThreads() = threads;
      root.SetInt("Vars.Viewport.ColorMapIDDisplayed") = c.map;
      NJIX::CMultiMeshUV local;
      displaytest::BuildTwoIslands(local);
      // Uneven, so that the stretch colours differ from triangle to triangle.
      for (unsigned k = 0; k < local.GetSubMesh(1).GetVertsNB(); ++k) {
        NJIX::CVertexUV& v = local.GetSubMesh(1).GetVert(k);
        v.SetUVW(NJIX::CVector3(v.GetUVW().x * (1.0 + 0.25 * k), v.GetUVW().y, v.GetUVW().z));
      }
      local.GetSubMesh(1).IncUVCoordsVers();
      CDisplayMesh painted;
      painted.UpdateFromRepport(local, NJIX::CDataRepport(), root);
      const unsigned facesBuilt = painted.GetSubMesh(1).GetRebuildsNB(1);

      NJIX::CSubMesh& island = local.GetSubMesh(1);
      const unsigned count = c.polygons ? island.GetPolysNB() : island.GetVertsNB();
      std::vector<double> values(count);
      for (unsigned k = 0; k < count; ++k)
        values[k] = 0.1 + 0.8 * k / count;
      island.Add(c.painted, NJIX::CRef(std::move(values)));
      NJIX::CDataRepport report;
      NJIX::CSubMeshPropRepport& entry = report.SetSubMeshRepport(1);
      entry.DensityChanged = std::strcmp(c.painted, "Density") == 0;
      entry.ProtectChanged = std::strcmp(c.painted, "Protect") == 0;
      entry.PinChanged = std::strcmp(c.painted, "Pin") == 0;
      painted.UpdateFromRepport(local, report, root);
      EXPECT_EQ(painted.GetSubMesh(1).GetRebuildsNB(1) != facesBuilt, c.facesRebuilt);
      CDisplayMesh fresh;
      fresh.UpdateFromRepport(local, NJIX::CDataRepport(), root);
      ExpectSameLists(painted, fresh);
    }
  NJIX::NParallel::Testing::ForcedThreads() = 0;
}

}
