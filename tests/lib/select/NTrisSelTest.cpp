#include "SelectFixtures.h"

#include "lib/select/CTaskSelect.h"
#include "lib/select/NTrisSel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace NJIX;
using namespace NJIX::NSelectFixtures;
namespace F = NJIX::NFixtures;

CRef On() { return CRef(true); }

// A 6 x 6 grid whose middle point is lifted: the four quads around it tilt, the rest is flat.
F::SFaceList BumpedGrid()
{
  F::SFaceList faces = F::QuadGrid(6, 6);
  faces.points[3 * 7 + 3].z = 1.0;
  return faces;
}

// Polygons with a triangle carrying every bit, ascending.
std::vector<unsigned int> PolysWith(const CMultiMeshUV& mesh, unsigned int bits)
{
  std::vector<unsigned int> out;
  std::vector<unsigned int> tris;
  for (unsigned int p = 0; p < mesh.GetPolysNB(); ++p) {
    mesh.GetPoly(p).GetTriIDs(tris);
    for (const unsigned int t : tris)
      if (mesh.GetTri(t).HasProperty(bits)) {
        out.push_back(p);
        break;
      }
  }
  return out;
}

// Whether every triangle of the polygon carries the bits.
bool WholePoly(const CMultiMeshUV& mesh, unsigned int polyID, unsigned int bits)
{
  std::vector<unsigned int> tris;
  mesh.GetPoly(polyID).GetTriIDs(tris);
  for (const unsigned int t : tris)
    if (!mesh.GetTri(t).HasProperty(bits))
      return false;
  return true;
}

unsigned int FirstTri(const CMultiMeshUV& mesh, unsigned int polyID)
{
  std::vector<unsigned int> tris;
  mesh.GetPoly(polyID).GetTriIDs(tris);
  return tris.front();
}

class NTrisSelTest : public CSelectLibraryTest
{
protected:
  // A triangle request: the entries plus "PrimType" "Triangle".
  void Tris(std::vector<SParam> entries)
  {
    CRef params = Params({{"PrimType", CRef(std::string("Triangle"))}});
    for (const SParam& entry : entries)
      params->Add(entry.first, entry.second);
    Run(new CTaskSelect(params));
  }
  // The wand from polygon seed with the given "PolyArea" keys, on a fresh selection.
  void Wand(unsigned int seed, const std::vector<SParam>& area)
  {
    std::vector<SParam> entries = {{"List", On()},
                                   {"IDs", Ints({int(FirstTri(Mesh(), seed))})},
                                   {"Select", On()},
                                   {"ResetBefore", On()},
                                   {"PolyArea", CRef(VT_TABLE)}};
    for (const SParam& entry : area)
      entries.push_back({"PolyArea." + entry.first, entry.second});
    Tris(entries);
  }
  std::vector<unsigned int> Selected() { return PolysWith(Mesh(), CTriUV::PROPERTY_SELECTED); }
};

// --- list, reset, operation and highlight

TEST_F(NTrisSelTest, ListTakesWholePolygonsAndMirrorTogglesEachOnce)
{
  Load(F::QuadGrid(4, 4));
  std::vector<unsigned int> quad5;
  Mesh().GetPoly(5).GetTriIDs(quad5);
  ASSERT_EQ(quad5.size(), 2u);

  Tris({{"List", On()}, {"IDs", Ints({int(quad5[0])})}, {"Select", On()}});
  EXPECT_EQ(Selected(), std::vector<unsigned int>{5});
  EXPECT_TRUE(WholePoly(Mesh(), 5, CTriUV::PROPERTY_SELECTED));

  // Both triangles named: the polygon flips once, not twice.
  Tris({{"List", On()}, {"IDs", Ints({int(quad5[0]), int(quad5[1]), int(FirstTri(Mesh(), 6))})}, {"Mirror", On()}});
  EXPECT_EQ(Selected(), std::vector<unsigned int>{6});

  // First id unselected: everything else goes first; first id selected: the rest stays.
  Tris({{"List", On()}, {"IDs", Ints({int(FirstTri(Mesh(), 7))})}, {"Select", On()}, {"ResetBeforeIfUnselected", On()}});
  EXPECT_EQ(Selected(), std::vector<unsigned int>{7});
  Tris({{"List", On()}, {"IDs", Ints({int(FirstTri(Mesh(), 7)), int(FirstTri(Mesh(), 8))})}, {"Select", On()},
        {"ResetBeforeIfUnselected", On()}});
  EXPECT_EQ(Selected(), (std::vector<unsigned int>{7, 8}));

  Undo();
  EXPECT_EQ(Selected(), std::vector<unsigned int>{7});
}

TEST_F(NTrisSelTest, HighlightIsClearedTakenAndKept)
{
  Load(F::QuadGrid(4, 4));
  Tris({{"List", On()}, {"IDs", Ints({int(FirstTri(Mesh(), 2))})}, {"Highlight", On()}});
  EXPECT_EQ(PolysWith(Mesh(), CTriUV::PROPERTY_HIGHLIGHTED), std::vector<unsigned int>{2});
  EXPECT_TRUE(Selected().empty());

  // No source: nothing selected, but the highlight goes unless kept.
  Tris({{"KeepHighlighted", On()}, {"Select", On()}});
  EXPECT_EQ(PolysWith(Mesh(), CTriUV::PROPERTY_HIGHLIGHTED), std::vector<unsigned int>{2});
  Tris({{"Select", On()}});
  EXPECT_TRUE(PolysWith(Mesh(), CTriUV::PROPERTY_HIGHLIGHTED).empty());
  EXPECT_TRUE(Selected().empty());

  // "Highlighted" selects what was highlighted and takes its highlight off.
  Tris({{"List", On()}, {"IDs", Ints({int(FirstTri(Mesh(), 9))})}, {"Highlight", On()}});
  Tris({{"Highlighted", On()}, {"Select", On()}, {"KeepHighlighted", On()}});
  EXPECT_EQ(Selected(), std::vector<unsigned int>{9});
  EXPECT_TRUE(PolysWith(Mesh(), CTriUV::PROPERTY_HIGHLIGHTED).empty());
}

TEST_F(NTrisSelTest, GrowUnGrowAndGroupSources)
{
  Load(F::QuadGrid(4, 4));
  // Polygon 5 is the quad (1, 1): its grown ring holds the 3 x 3 block around it.
  Tris({{"List", On()}, {"IDs", Ints({int(FirstTri(Mesh(), 5))})}, {"Select", On()}});
  Tris({{"Grow", On()}, {"Select", On()}});
  EXPECT_EQ(Selected(), (std::vector<unsigned int>{0, 1, 2, 4, 5, 6, 8, 9, 10}));
  Tris({{"UnGrow", On()}, {"DeSelect", On()}});
  EXPECT_EQ(Selected(), std::vector<unsigned int>{5});

  // Per-polygon lists shorter than the mesh leave the polygons past their end out.
  Mesh().SetInts("SmoothingGroupsPolyIDs") = {3, 1, 3};
  Mesh().SetStrings("MaterialsNames") = {"wood", "steel"};
  Mesh().SetInts("MaterialsPolyIDs") = std::vector<int>(16, 0);
  Mesh().SetInts("MaterialsPolyIDs")[12] = 1;
  Mesh().Set("PolyGroups").Add("lid", CRef(std::vector<int>{14, 15, 99, -1}));
  struct SCase
  {
    const char* name;
    SParam source;
    std::vector<unsigned int> polys;
  };
  const SCase cases[] = {
    {"smoothing group", {"SmoothingGroups", Ints({3})}, {0, 2}},
    {"material by name", {"Materials", CRef(std::vector<std::string>{"steel", "glass"})}, {12}},
    {"polygon group", {"PolyGroups", CRef(std::vector<std::string>{"lid", "nothing"})}, {14, 15}},
    {"unknown group", {"PolyGroups", CRef(std::vector<std::string>{"nothing"})}, {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Tris({c.source, {"Select", On()}, {"ResetBefore", On()}});
    EXPECT_EQ(Selected(), c.polys);
  }
}

// A region across the middle of the strip's bottom side takes the first quad only with
// "Crossing": that side has no end inside.
TEST_F(NTrisSelTest, RegionTakesEdgesByTheirEndsOrCrossings)
{
  Load(F::QuadStrip(2, 10.0));
  auto region = [](bool crossing) {
    std::vector<SParam> entries = {
      {"PyramidalFrustum.Section", CRef(std::vector<double>{4, -1, 5, 6, -1, 5, 6, 1, 5, 4, 1, 5})},
      {"PyramidalFrustum.SectionNormal", CRef(CVector3(0, 0, -1))},
      {"PyramidalFrustum.Apex", CRef(CVector3(5, 0, 10))},
      {"PyramidalFrustum.Height", CRef(100.0)},
      {"XYZSpace", On()},
      {"Select", On()},
      {"ResetBefore", On()}};
    if (crossing)
      entries.push_back({"PyramidalFrustum.Crossing", On()});
    return entries;
  };
  Tris(region(false));
  EXPECT_TRUE(Selected().empty());
  Tris(region(true));
  EXPECT_EQ(Selected(), std::vector<unsigned int>{0});
}

TEST_F(NTrisSelTest, MirrorMarksGoToTheMirrorPolygonNotItsSelection)
{
  Load(F::QuadGrid(4, 4));
  // The plane x = 2 pairs column 0 with column 3.
  CVal& plane = Mesh().Set("SymPlane");
  plane.SetVector3D("Point") = CVector3(2, 0, 0);
  plane.SetVector3D("Normal") = CVector3(1, 0, 0);
  plane.SetBool("Enabled") = true;
  Tris({{"List", On()}, {"IDs", Ints({int(FirstTri(Mesh(), 4))})}, {"Select", On()}});
  EXPECT_EQ(Selected(), std::vector<unsigned int>{4});
  EXPECT_EQ(PolysWith(Mesh(), CTriUV::PROPERTY_MIRROR_SELECTED), std::vector<unsigned int>{7});
  EXPECT_TRUE(WholePoly(Mesh(), 7, CTriUV::PROPERTY_MIRROR_SELECTED));

  // Deselecting moves the marks away with the selection.
  Tris({{"List", On()}, {"IDs", Ints({int(FirstTri(Mesh(), 4))})}, {"DeSelect", On()}});
  EXPECT_TRUE(PolysWith(Mesh(), CTriUV::PROPERTY_MIRROR_SELECTED).empty());
}

// --- the magic wand

TEST_F(NTrisSelTest, WandFollowsAngleLimitsAndFillsSmallPockets)
{
  Load(BumpedGrid());
  ASSERT_EQ(Mesh().GetPolysNB(), 36u);
  const std::vector<unsigned int> bump = {14, 15, 20, 21};
  std::vector<unsigned int> flat;
  for (unsigned int p = 0; p < 36; ++p)
    if (std::find(bump.begin(), bump.end(), p) == bump.end())
      flat.push_back(p);
  std::vector<unsigned int> all(36);
  for (unsigned int p = 0; p < 36; ++p)
    all[p] = p;

  struct SCase
  {
    const char* name;
    std::vector<SParam> area;
    const std::vector<unsigned int>* polys;
  };
  const SCase cases[] = {
    {"no limit", {}, &all},
    {"relative limit stops at the bump", {{"RelativeAngle", CRef(10.0)}}, &flat},
    {"absolute limit keeps to the seed's plane", {{"AbsoluteAngle", CRef(10.0)}}, &flat},
    {"absolute 180 tests nothing", {{"AbsoluteAngle", CRef(180.0)}}, &all},
    {"a pocket of 4 fills under a size of 5", {{"RelativeAngle", CRef(10.0)}, {"MinHoleSize", CRef(5)}}, &all},
    {"a pocket of 4 stays under a size of 4", {{"RelativeAngle", CRef(10.0)}, {"MinHoleSize", CRef(4)}}, &flat},
    {"a hole size of 0 fills nothing", {{"RelativeAngle", CRef(10.0)}, {"MinHoleSize", CRef(0)}}, &flat},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Wand(0, c.area);
    EXPECT_EQ(Selected(), *c.polys);
  }
}

// Around a tube of 24 facets each neighbour turns by 15 degrees: a relative limit of 20 goes all
// round, an absolute limit of 50 keeps the facets within 45 degrees of the seed on either side.
TEST_F(NTrisSelTest, WandAbsoluteLimitOnACurvedSurface)
{
  Load(F::Cylinder(24, 2));
  ASSERT_EQ(Mesh().GetPolysNB(), 48u);
  Wand(0, {{"RelativeAngle", CRef(20.0)}});
  EXPECT_EQ(Selected().size(), 48u);
  Wand(0, {{"RelativeAngle", CRef(20.0)}, {"AbsoluteAngle", CRef(50.0)}});
  EXPECT_EQ(Selected().size(), 14u);
  // The rest of the island is one pocket of 34: filled under 35, not under 34.
  Wand(0, {{"RelativeAngle", CRef(20.0)}, {"AbsoluteAngle", CRef(50.0)}, {"MinHoleSize", CRef(35)}});
  EXPECT_EQ(Selected().size(), 48u);
  Wand(0, {{"RelativeAngle", CRef(20.0)}, {"AbsoluteAngle", CRef(50.0)}, {"MinHoleSize", CRef(34)}});
  EXPECT_EQ(Selected().size(), 14u);
}

// The normals are kept per island with the mix and the iteration count they were made with: the
// same request reads them back (here doctored so that every polygon looks alike), another count or
// a cache of the wrong length makes them again.
TEST_F(NTrisSelTest, WandCacheIsReusedForTheSameSettingsAndRebuiltOtherwise)
{
  Load(BumpedGrid());
  const std::vector<SParam> request = {{"RelativeAngle", CRef(10.0)}, {"SmoothMix", CRef(0.0)}};
  Wand(0, request);
  ASSERT_EQ(Selected().size(), 32u);
  CSubMesh& island = Mesh().GetSubMesh(0);
  ASSERT_TRUE(island.Exists("Cache.SmoothedNormals"));
  EXPECT_EQ(island.GetInt("Cache.SmoothedNormals.Iterations"), 2);
  EXPECT_EQ(island.GetDouble("Cache.SmoothedNormals.Mix"), 0.0);
  ASSERT_EQ(island.GetDoubles("Cache.SmoothedNormals.Normals").size(), 3u * 36u);

  std::vector<double> alike;
  for (unsigned int p = 0; p < 36; ++p)
    alike.insert(alike.end(), {0.0, 0.0, 1.0});
  island.SetDoubles("Cache.SmoothedNormals.Normals") = alike;
  Wand(0, request);
  EXPECT_EQ(Selected().size(), 36u);

  std::vector<SParam> otherCount = request;
  otherCount.push_back({"SmoothIterations", CRef(1)});
  Wand(0, otherCount);
  EXPECT_EQ(Selected().size(), 32u);
  EXPECT_EQ(island.GetInt("Cache.SmoothedNormals.Iterations"), 1);
  EXPECT_NE(island.GetDoubles("Cache.SmoothedNormals.Normals"), alike);

  // A cache too short for the island is made again, never read past its end.
  island.SetDoubles("Cache.SmoothedNormals.Normals") = {0.0, 0.0, 1.0};
  Wand(0, otherCount);
  EXPECT_EQ(Selected().size(), 32u);
  EXPECT_EQ(island.GetDoubles("Cache.SmoothedNormals.Normals").size(), 3u * 36u);
}

// Seeds on two islands grow each on its own island.
TEST(NTrisSelGrowRegions, EachIslandGrowsFromItsOwnSeeds)
{
  CMultiMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::Joined(F::QuadGrid(2, 2), F::Moved(F::QuadGrid(3, 1), CVector3(5, 0, 0)))), 0u);
  mesh.Upgrade(false);
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  NTrisSel::SPolyArea area;
  area.absoluteAngle = area.relativeAngle = 3.141592653589793;
  auto grown = [&](std::vector<unsigned int> seeds) {
    std::vector<unsigned int> polys = NTrisSel::GrowRegions(mesh, seeds, area);
    std::sort(polys.begin(), polys.end());
    return polys;
  };
  EXPECT_EQ(grown({5, 5}), (std::vector<unsigned int>{4, 5, 6}));
  EXPECT_EQ(grown({6, 1}), (std::vector<unsigned int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(grown({99}).empty());
}

}  // namespace
