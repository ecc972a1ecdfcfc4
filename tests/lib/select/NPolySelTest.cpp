#include "SelectFixtures.h"

#include "lib/select/CTaskCutWeld.h"
#include "lib/select/CTaskSelect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace NJIX;
using namespace NJIX::NSelectFixtures;
namespace F = NJIX::NFixtures;

CRef On() { return CRef(true); }

std::vector<unsigned int> Range(unsigned int from, unsigned int to)
{
  std::vector<unsigned int> out;
  for (unsigned int k = from; k < to; ++k)
    out.push_back(k);
  return out;
}

// Moves the UVs of every vertex of an island by (du, dv), or mirrors them in u.
void MoveIslandUVs(CMultiMeshUV& mesh, unsigned int islandID, double du, double dv, bool mirror)
{
  const CSubMesh& island = mesh.GetSubMesh(islandID);
  for (unsigned int k = 0; k < island.GetVertsNB(); ++k) {
    CVertexUV& vertex = mesh.GetVert(island.GetVertGlobID(k));
    const CVector3 uvw = vertex.GetUVW();
    vertex.SetUVW((mirror ? -uvw.x : uvw.x) + du, uvw.y + dv, uvw.z);
  }
}

class NPolySelTest : public CSelectLibraryTest
{
protected:
  // A polygon request: the entries plus "PrimType" "Polygon".
  void Polys(std::vector<SParam> entries)
  {
    CRef params = Params({{"PrimType", CRef(std::string("Polygon"))}});
    for (const SParam& entry : entries)
      params->Add(entry.first, entry.second);
    Run(new CTaskSelect(params));
  }
  std::vector<unsigned int> Selected()
  {
    std::vector<unsigned int> out;
    for (unsigned int p = 0; p < Mesh().GetPolysNB(); ++p)
      if (Mesh().GetPoly(p).HasProperty(CPolyUV::PROPERTY_SELECTED))
        out.push_back(p);
    return out;
  }
  // Every triangle of the listed polygons selected, and no other.
  void ExpectWholePolys(const std::vector<unsigned int>& polys)
  {
    std::vector<bool> expected(Mesh().GetTrisNB(), false);
    std::vector<unsigned int> tris;
    for (const unsigned int p : polys) {
      Mesh().GetPoly(p).GetTriIDs(tris);
      for (const unsigned int t : tris)
        expected[t] = true;
    }
    for (unsigned int t = 0; t < Mesh().GetTrisNB(); ++t)
      EXPECT_EQ(Mesh().GetTri(t).HasProperty(CTriUV::PROPERTY_SELECTED), expected[t]) << "triangle " << t;
  }
};

TEST_F(NPolySelTest, ListGrowAndPerPolygonListsWorkOnWholePolygons)
{
  Load(F::QuadGrid(4, 4));
  // One triangle of polygon 5 selected: selecting the polygon completes it.
  Mesh().GetTri(Mesh().GetPoly(5).GetTriID(0)).SetProperty(CTriUV::PROPERTY_SELECTED);
  Polys({{"List", On()}, {"IDs", Ints({5})}, {"Select", On()}});
  ExpectWholePolys({5});
  Polys({{"Grow", On()}, {"Select", On()}});
  ExpectWholePolys({0, 1, 2, 4, 5, 6, 8, 9, 10});
  Polys({{"UnGrow", On()}, {"DeSelect", On()}});
  ExpectWholePolys({5});
  Undo();
  ExpectWholePolys({0, 1, 2, 4, 5, 6, 8, 9, 10});

  // Smoothing groups count only when the list covers every polygon.
  struct SCase
  {
    const char* name;
    std::vector<int> groups;
    std::vector<unsigned int> polys;
  };
  std::vector<int> full(16, 0);
  full[3] = full[11] = 7;
  const SCase cases[] = {
    {"one entry per polygon", full, {3, 11}},
    {"a list too short", {7, 7, 7}, {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh().SetInts("SmoothingGroupsPolyIDs") = c.groups;
    Polys({{"SmoothingGroups", Ints({7})}, {"Select", On()}, {"ResetBefore", On()}});
    EXPECT_EQ(Selected(), c.polys);
  }
}

// Mirror toggles a polygon once even when the wand lists its seed again.
TEST_F(NPolySelTest, MirrorFlipsEachPolygonOnce)
{
  Load(F::QuadGrid(2, 2));
  Polys({{"List", On()}, {"IDs", Ints({0, 0, 1})}, {"Mirror", On()}});
  EXPECT_EQ(Selected(), (std::vector<unsigned int>{0, 1}));
  // The wand lists seed 0 and then the whole grid: 0 and 1 go off, 2 and 3 come on.
  Polys({{"List", On()}, {"IDs", Ints({0})}, {"PolyArea", CRef(VT_TABLE)}, {"Mirror", On()}});
  EXPECT_EQ(Selected(), (std::vector<unsigned int>{2, 3}));
}

// A 4 x 4 grid cut in two along its middle column and a separate 2 x 2 grid: "Element" takes the
// whole piece across its seam.
TEST_F(NPolySelTest, ElementCrossesSeams)
{
  Load(F::Joined(F::QuadGrid(4, 4), F::Moved(F::QuadGrid(2, 2), CVector3(10, 0, 0))));
  std::vector<int> column;
  for (unsigned int j = 0; j < 4; ++j)
    column.push_back(GridEdge(Mesh(), 4, 2, j, 2, j + 1));
  Run(new CTaskCut(Params({{"IDs", Ints(column)}})));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 3u);
  ASSERT_NE(Mesh().GetPolyDoubleSubID(0).SubMeshID, Mesh().GetPolyDoubleSubID(3).SubMeshID);

  Polys({{"Element", CRef(VT_TABLE)}, {"Select", On()}});
  EXPECT_TRUE(Selected().empty());
  Polys({{"Element", CRef(VT_TABLE)}, {"IDs", Ints({0})}, {"Select", On()}});
  EXPECT_EQ(Selected(), Range(0, 16));
  // Without ids the seeds are the selected polygons.
  Polys({{"List", On()}, {"IDs", Ints({17})}, {"Select", On()}, {"ResetBefore", On()}});
  Polys({{"Element", CRef(VT_TABLE)}, {"Select", On()}});
  EXPECT_EQ(Selected(), Range(16, 20));
}

TEST_F(NPolySelTest, InvertedNormalsAndOverlapsFollowTheLayout)
{
  // Three single quads apart in 3D; their UVs start as their 3D positions.
  F::SFaceList faces = F::QuadGrid(1, 1);
  for (unsigned int k = 1; k < 3; ++k)
    faces = F::Joined(faces, F::Moved(F::QuadGrid(1, 1), CVector3(2.0 * k, 0, 0)));
  Load(faces);
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 3u);
  const unsigned int third = Mesh().GetPolyDoubleSubID(2).SubMeshID;

  Polys({{"InvertedNormals", On()}, {"Select", On()}});
  EXPECT_TRUE(Selected().empty());
  Polys({{"Overlaps", On()}, {"Select", On()}});
  EXPECT_TRUE(Selected().empty());

  // The third quad mirrored in u and laid half over the first.
  MoveIslandUVs(Mesh(), third, 5.5, 0.0, true);
  Polys({{"InvertedNormals", On()}, {"Select", On()}, {"ResetBefore", On()}});
  EXPECT_EQ(Selected(), std::vector<unsigned int>{2});
  Polys({{"Overlaps", On()}, {"Select", On()}, {"ResetBefore", On()}});
  EXPECT_EQ(Selected(), (std::vector<unsigned int>{0, 2}));
}

}  // namespace
