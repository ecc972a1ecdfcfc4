/*
 * Exercises the mesh data shared by the IO classes: positions, polygons, UV sets and the name
 * maps. Most tests start from one small mesh, write UV corner lists into set 0 through SetUVSet,
 * call one operation and compare ids or coordinates worked out by hand. UV lists run parallel to
 * the polygons, corner by corner, and much of the checking concerns what happens when that pairing
 * is incomplete, shared or broken. Island property records and copy behaviour are covered at the
 * end.
 */
#include "lib/io/CMeshIOBase.h"

#include "lib/core/CEx.h"
#include "lib/core/CVal.h"
#include "lib/core/CVector3.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NJIX {
namespace {

using CPolygon = CMeshIOBase::CPolygon;
// Marks a polygon corner that has no UVW yet.
constexpr unsigned kNo = CMeshIOBase::NoIndex;

// The smallest concrete IO object: the base data only.
class CPlainIO : public CMeshIOBase {
public:
  void FreeData() override { FreeClassData(); }
};

// Copies a polygon into a plain vector, so it can be compared with a literal list.
std::vector<unsigned> Ids(const CPolygon& polygon) { return std::vector<unsigned>(polygon.begin(), polygon.end()); }

// Two quads sharing an edge and a triangle: positions 0..6, z = 0 for the first three.
CPlainIO TwoQuadsAndATriangle() {
  CPlainIO io;
  io.m_Positions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}};
  // Polygons 0 and 1 share the edge 1-4, and polygons 1 and 2 share 2-5. Shared positions are what
  // make reuse of ids visible in the tests below.
  io.m_Polygons = {{0, 1, 4, 3}, {1, 2, 5, 4}, {2, 6, 5}};
  // The set has a name but no UVWs or corner lists; tests that need them fill them in.
  io.CreateUVSet("Default");
  return io;
}

TEST(CMeshIOBase, UVSetsAreFoundByExactNameAndCheckedByIndex) {
  CPlainIO io;
  // The lookup is signed so that -1 can mean "not found", while creation returns the new index,
  // counted from 0.
  EXPECT_EQ(io.FindUVSetID("Default"), -1);
  EXPECT_EQ(io.CreateUVSet("Default"), 0u);
  EXPECT_EQ(io.CreateUVSet("Second"), 1u);
  EXPECT_EQ(io.FindUVSetID("Second"), 1);
  EXPECT_EQ(io.FindUVSetID("second"), -1);
  // A new set owns an empty properties table, so callers can add to it without creating one first.
  ASSERT_TRUE(io.GetUVSet(1).m_Properties);
  EXPECT_TRUE(io.GetUVSet(1).m_Properties->IsTable());
  EXPECT_EQ(io.GetUVSet(1).m_Properties->GetTable().Size(), 0u);
  EXPECT_NO_THROW(io.GetUVSet(1));
  try {
    io.GetUVSet(2);
    FAIL() << "an index equal to the set count must be refused";
  } catch (const CCodeEx& e) {
    EXPECT_EQ(e.GetCustomMsg(), "UV Channel exceed the size of the UVSets list.");
  }
  try {
    io.CreateUVSet("Default");
    FAIL() << "a duplicate name must be refused";
  } catch (const CEx& e) {
    EXPECT_EQ(e.Msg(), "Trying to create an UV Set that has a name that already exists");
  }
  // The refused duplicate must not leave a half-made third set behind.
  EXPECT_EQ(io.GetUVSetsNB(), 2u);
}

TEST(CMeshIOBase, FreeClassDataEmptiesEverythingButTheUpAxis) {
  CPlainIO io = TwoQuadsAndATriangle();
  io.m_Normals = {{0, 1, 0}};
  io.m_NormalPolygons = {{0, 0, 0, 0}};
  io.m_MaterialLibName = "lib.mtl";
  io.m_ObjectNames[0] = "o";
  io.m_MaterialNames[0] = "m";
  io.m_GroupNames[0] = "g";
  io.m_SmoothingGroups[0] = "1";
  io.m_FatalErrorVertices = {1};
  io.m_ErrorVertices = {2};
  io.m_UpAxis = NGeo::UP_AXIS::z;
  io.FreeData();
  EXPECT_TRUE(io.m_Positions.empty() && io.m_Normals.empty() && io.m_Polygons.empty() && io.m_NormalPolygons.empty());
  EXPECT_TRUE(io.m_UVSets.empty() && io.m_MaterialLibName.empty());
  EXPECT_TRUE(io.m_ObjectNames.empty() && io.m_MaterialNames.empty() && io.m_GroupNames.empty() &&
              io.m_SmoothingGroups.empty());
  EXPECT_TRUE(io.m_FatalErrorVertices.empty() && io.m_ErrorVertices.empty());
  EXPECT_EQ(io.m_UpAxis, NGeo::UP_AXIS::z);
  // The old name is free again and numbering restarts at 0, which shows that no trace of the
  // former set remains.
  EXPECT_EQ(io.CreateUVSet("Default"), 0u);
}

TEST(CMeshIOBase, CompletingUVsGivesOneUVWPerPositionInOrderOfFirstUse) {
  CPlainIO io = TwoQuadsAndATriangle();
  CMeshIOBase::CUVSet& set = io.SetUVSet(0);
  set.m_UVWs = {{0.5, 0.5, 0}};
  // The first quad has a UV at its third corner; everything else is missing.
  set.m_PolyUVWIDs = {{kNo, kNo, 0, kNo}, {kNo, kNo, kNo, kNo}, {kNo, kNo, kNo}};
  // New UVWs are shared per position. Position 1 gets UVW 2 in the first quad and the second quad
  // reuses it. Position 4 already has UVW 0 at one corner, but that given id is not spread: the
  // second quad's missing corner at position 4 gets a new one, UVW 6.
  io.CheckThenCompleteUVWArrays(0);

  EXPECT_EQ(Ids(set.m_PolyUVWIDs[0]), (std::vector<unsigned>{1, 2, 0, 3}));
  EXPECT_EQ(Ids(set.m_PolyUVWIDs[1]), (std::vector<unsigned>{2, 4, 5, 6}));
  EXPECT_EQ(Ids(set.m_PolyUVWIDs[2]), (std::vector<unsigned>{4, 7, 5}));
  // One given UVW plus one new UVW for each of the 7 positions.
  ASSERT_EQ(set.m_UVWs.size(), 8u);
  EXPECT_EQ(set.m_UVWs[0].x, 0.5);
  // Position id of each new UVW, in order of first use.
  const unsigned positionOf[] = {0, 1, 3, 2, 5, 4, 6};
  for (unsigned i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    CVector3 expected = io.m_Positions[positionOf[i]];
    // A position with z = 0 gets a small offset instead; other coordinates are copied unchanged.
    if (expected.z == 0.0) expected.z = CMeshIOBase::SmallZOffset;
    EXPECT_EQ(set.m_UVWs[i + 1].x, expected.x);
    EXPECT_EQ(set.m_UVWs[i + 1].y, expected.y);
    EXPECT_EQ(set.m_UVWs[i + 1].z, expected.z);
  }
  // The comparison above would also pass if the offset constant were 0, so its sign is checked
  // separately.
  EXPECT_GT(set.m_UVWs[1].z, 0.0);
}

TEST(CMeshIOBase, CompletingRefusesACornerWithoutPosition) {
  CPlainIO io = TwoQuadsAndATriangle();
  // Only positions 0 to 6 exist. This corner also lacks a UVW, so completing it would have to read
  // position 99.
  io.m_Polygons[2][1] = 99;
  io.SetUVSet(0).m_PolyUVWIDs = {{}, {}, {kNo, kNo, kNo}};
  EXPECT_THROW(io.CheckThenCompleteUVWArrays(0), CEx);
}

TEST(CMeshIOBase, CopyXYZToUVWTakesPositionsAndPolygons) {
  CPlainIO io = TwoQuadsAndATriangle();
  // UVW ids become equal to position ids, so the polygon lists can be taken over as they are.
  io.CopyXYZToUVW(0);
  EXPECT_EQ(io.GetUVSet(0).m_UVWs.size(), io.m_Positions.size());
  EXPECT_EQ(io.GetUVSet(0).m_PolyUVWIDs, io.m_Polygons);
}

// A set follows the positions only when one UVW id per position gives every corner; whether it
// follows or not, every way of reading it (the set, a copy, the flat export, a write through
// SetUVSet) gives the lists it had.
TEST(CMeshIOBase, ASetFollowsThePositionsOnlyWhereEveryCornerReadsBackTheSame) {
  const std::vector<std::vector<unsigned>> none;
  // Following needs a single-valued map from position to UVW. The renumbered case has one: 0 to 6,
  // 1 to 0, 2 to 5, 3 to 2, 4 to 1, 5 to 4, 6 to 3. Two positions may share a UVW, but the seam
  // case asks for both 1 and 7 at position 1, which such a map cannot hold.
  const struct {
    const char* name;
    std::vector<std::vector<unsigned>> uv;
    bool follows;
  } cases[] = {
      {"one UVW per position, renumbered", {{6, 0, 1, 2}, {0, 5, 4, 1}, {5, 3, 4}}, true},
      {"two positions on one UVW", {{0, 1, 4, 3}, {1, 1, 5, 4}, {1, 6, 5}}, true},
      {"a seam: position 1 on two UVWs", {{0, 1, 4, 3}, {7, 2, 5, 4}, {2, 6, 5}}, false},
      {"a polygon without UVs", {{0, 1, 4, 3}, {}, {2, 6, 5}}, false},
      {"a corner without UVW", {{0, 1, 4, 3}, {1, 2, 5, 4}, {2, kNo, 5}}, false},
      {"a corner count that differs", {{0, 1, 4, 3}, {1, 2, 5}, {2, 6, 5}}, false},
      {"fewer lists than polygons", {{0, 1, 4, 3}, {1, 2, 5, 4}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPlainIO io = TwoQuadsAndATriangle();
    io.CreateUVSet("Second");
    for (unsigned long s = 0; s < 2; ++s) {
      CMeshIOBase::CUVSet& set = io.SetUVSet(s);
      // Eight UVWs, one more than the positions, keep id 7 valid for the seam case and for the
      // later write.
      set.m_UVWs.assign(8, CVector3(0.5, 0.25, 0.0));
      // The second set uses the position ids themselves, so it can follow whatever the first set
      // does.
      for (const auto& ids : s == 0 ? c.uv : std::vector<std::vector<unsigned>>{{0, 1, 4, 3}, {1, 2, 5, 4}, {2, 6, 5}}) {
        CPolygon& polygon = set.m_PolyUVWIDs.emplace_back();
        for (const unsigned id : ids) polygon.push_back(id);
      }
    }
    std::vector<int> sizes, ids;
    std::vector<double> coords;
    // Taken before any following, this export is the reference for the one made later.
    io.ExportUVWData(sizes, ids, coords, 0);

    io.FollowPositions();
    // The member is read directly because GetUVSet restores the corner lists, which would hide
    // whether the set follows.
    EXPECT_EQ(io.m_UVSets[0].m_PolyUVWIDs.empty(), c.follows);
    EXPECT_EQ(!io.m_UVSets[0].m_UVWOfPosition.empty(), c.follows);
    EXPECT_TRUE(io.m_UVSets[1].m_PolyUVWIDs.empty()) << "the plain set follows too";

    // Copied while the set may still be following, so the copy has to be able to rebuild the lists
    // from its own data.
    const CPlainIO copy = io;
    for (const CMeshIOBase* reader : {static_cast<const CMeshIOBase*>(&io), static_cast<const CMeshIOBase*>(&copy)}) {
      const CMeshIOBase::CUVSet& set = reader->GetUVSet(0);
      ASSERT_EQ(set.m_PolyUVWIDs.size(), c.uv.size());
      for (std::size_t p = 0; p < c.uv.size(); ++p) EXPECT_EQ(Ids(set.m_PolyUVWIDs[p]), c.uv[p]) << p;
      // A set that has been read holds explicit lists again, and its position map is gone.
      EXPECT_TRUE(set.m_UVWOfPosition.empty());
    }
    // The reads above ended the following, so it is started again to run the export from the
    // compact state.
    io.FollowPositions();
    std::vector<int> sizesAfter, idsAfter;
    std::vector<double> coordsAfter;
    io.ExportUVWData(sizesAfter, idsAfter, coordsAfter, 0);
    EXPECT_EQ(sizesAfter, sizes);
    EXPECT_EQ(idsAfter, ids);
    EXPECT_EQ(coordsAfter, coords);

    // A list written through SetUVSet is the set's own from then on.
    io.FollowPositions();
    io.SetUVSet(0).m_PolyUVWIDs[0][0] = 7;
    // Position 0 is used by a single corner, so the new id can still fit a one-UVW-per-position
    // map; following again must not bring back the old id.
    io.FollowPositions();
    EXPECT_EQ(io.GetUVSet(0).m_PolyUVWIDs[0][0], 7u);
    // Restores the lists of the sets, which makes the direct member read on the next line
    // meaningful.
    io.UnfollowPositions();
    EXPECT_EQ(Ids(io.m_UVSets[1].m_PolyUVWIDs[2]), (std::vector<unsigned>{2, 6, 5}));
  }
}

TEST(CMeshIOBase, ImportDataFillsFromFlatArraysAndRefusesBadIds) {
  const std::vector<int> sizes = {3, 4, 3};
  // Corner ids are stored end to end and cut by the sizes: 3 + 4 + 3 = 10 ids.
  const std::vector<int> xyzIDs = {0, 1, 2, 0, 2, 3, 1, 3, 2, 1};
  const std::vector<double> xyz = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 9};  // a stray double is ignored
  const std::vector<int> uvwIDs = {0, 1, 2, 2, 1, 0};                       // polygon 1 is unmapped
  const std::vector<double> uvw = {0, 0, 0, 1, 0, 0, 1, 1, 0};

  CPlainIO io;
  // The last argument lists unmapped polygons. They take no ids from the UVW list, so 6 ids are
  // enough for polygons 0 and 2.
  ASSERT_EQ(io.ImportData(sizes, xyzIDs, xyz, uvwIDs, uvw, {1}), 0);
  ASSERT_EQ(io.m_Positions.size(), 4u);
  EXPECT_EQ(io.m_Positions[2].y, 1.0);
  EXPECT_EQ(Ids(io.m_Polygons[1]), (std::vector<unsigned>{0, 2, 3, 1}));
  const CMeshIOBase::CUVSet& set = io.GetUVSet(0);
  EXPECT_EQ(set.m_Name, "Default");
  ASSERT_EQ(set.m_PolyUVWIDs.size(), 3u);
  // An unmapped polygon keeps an empty list, so UV lists and polygons still share their indexes.
  EXPECT_TRUE(set.m_PolyUVWIDs[1].empty());
  EXPECT_EQ(Ids(set.m_PolyUVWIDs[2]), (std::vector<unsigned>{2, 1, 0}));
  EXPECT_EQ(set.m_UVWs.size(), 3u);

  struct SCase {
    const char* name;
    std::vector<int> sizes;
    std::vector<int> xyzIDs;
    std::vector<int> uvwIDs;
    int code;
    std::size_t polygons;
    std::size_t positions;
  };
  // Code 2 stands for bad sizes or position ids, code 3 for bad UVW ids. The last two columns fix
  // what is left after a failure: the polygon list already has its full count in both cases, but
  // positions are present only with code 3. With 4 positions and 3 UVWs, ids 4 and 3 are the first
  // ones out of range.
  const SCase cases[] = {
      {"position id too large", {3, 3}, {0, 1, 2, 0, 4, 1}, uvwIDs, 2, 2, 0},
      {"negative position id", {3}, {0, -1, 2}, uvwIDs, 2, 1, 0},
      {"negative size", {-1}, {0, 1, 2}, uvwIDs, 2, 1, 0},
      {"short position id list", {3, 4}, {0, 1, 2, 0}, uvwIDs, 2, 2, 0},
      {"UVW id too large", {3}, {0, 1, 2}, {0, 1, 3}, 3, 1, 4},
      {"short UVW id list", {3}, {0, 1, 2}, {0, 1}, 3, 1, 4},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CPlainIO failed;
    EXPECT_EQ(failed.ImportData(c.sizes, c.xyzIDs, xyz, c.uvwIDs, uvw, {}), c.code);
    EXPECT_EQ(failed.m_Polygons.size(), c.polygons);
    EXPECT_EQ(failed.m_Positions.size(), c.positions);
    // Set 0 exists even after a failed import, and no UVW has been stored in it.
    EXPECT_TRUE(failed.GetUVSet(0).m_UVWs.empty());
  }
}

TEST(CMeshIOBase, XYZOfUVWsTakesTheLastCornerMet) {
  CPlainIO io = TwoQuadsAndATriangle();
  CMeshIOBase::CUVSet& set = io.SetUVSet(0);
  set.m_UVWs.resize(5);
  // UVW 1 is used by position 1 and, later, by position 2; polygon 2 has no UVs.
  set.m_PolyUVWIDs = {{0, 1, 2, 3}, {4, 1, 2, 0}, {}};
  // Polygons are walked in order and later corners overwrite earlier ones. UVW 0 first meets
  // position 0, then position 4 at the last corner of polygon 1, so position 4 remains.
  const std::vector<CVector3> xyz = io.GetXYZForPolygonUVWs(0);
  ASSERT_EQ(xyz.size(), 5u);
  EXPECT_EQ(xyz[1].x, io.m_Positions[2].x);
  EXPECT_EQ(xyz[0].x, io.m_Positions[4].x);
  EXPECT_EQ(xyz[4].x, io.m_Positions[1].x);
  // With one UV list fewer than polygons the corners can no longer be paired, and the result is
  // empty.
  set.m_PolyUVWIDs.pop_back();
  EXPECT_TRUE(io.GetXYZForPolygonUVWs(0).empty());
}

TEST(CMeshIOBase, ExportUVWDataWritesInTheTargetNumbering) {
  CPlainIO io = TwoQuadsAndATriangle();
  CMeshIOBase::CUVSet& set = io.SetUVSet(0);
  set.m_UVWs = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 0}};
  set.m_PolyUVWIDs = {{0, 1, 2, 3}, {1, 4, 2, 0}, {}};

  // Stale values in a buffer that is too short: the export has to grow it to 5 ids times 3 doubles
  // and overwrite what it maps.
  std::vector<double> coords = {7, 7, 7};
  // Target id 0 is hit by UVW 0 and later by UVW 4 (corner 1 of polygon 1): the later wins.
  const std::vector<CPolygon> target = {{0, 1, 2, 3}, {1, 0, 2, 3}, {}};
  ASSERT_EQ(io.ExportUVWData(coords, target, 5, 0), 0);
  ASSERT_EQ(coords.size(), 15u);
  EXPECT_EQ(coords[0], 5.0);
  EXPECT_EQ(coords[9], 0.0);
  // Target id 3 gets UVW 3, (0, 1, 0), from polygon 0 and then UVW 0 from polygon 1. A 1 here
  // would mean that the earlier corner had won.
  EXPECT_EQ(coords[10], 0.0);
  EXPECT_EQ(coords[12], 0.0);  // id 4 untouched, new doubles are 0

  // Each mismatch has its own code: 5 for a different polygon count, 4 for a different corner
  // count, 6 for a target id not below the given count of 5.
  EXPECT_EQ(io.ExportUVWData(coords, {{0, 1, 2, 3}}, 5, 0), 5);
  EXPECT_EQ(io.ExportUVWData(coords, {{0, 1, 2, 3}, {0, 1, 2}, {}}, 5, 0), 4);
  EXPECT_EQ(io.ExportUVWData(coords, {{0, 1, 2, 3}, {0, 1, 2, 5}, {}}, 5, 0), 6);

  // The leftover 42 must disappear: the flat export replaces its outputs instead of appending to
  // them.
  std::vector<int> sizes = {42};
  std::vector<int> ids;
  std::vector<double> uvw;
  io.ExportUVWData(sizes, ids, uvw, 0);
  // A polygon without UVs still writes a size of 0, so sizes stay aligned with polygons while the
  // id list skips it.
  EXPECT_EQ(sizes, (std::vector<int>{4, 4, 0}));
  EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3, 1, 4, 2, 0}));
  EXPECT_EQ(uvw.size(), 15u);
  EXPECT_EQ(uvw[12], 5.0);
}

TEST(CMeshIOBase, PolygonsOfAUVWAreCachedOnce) {
  CPlainIO io = TwoQuadsAndATriangle();
  CMeshIOBase::CUVSet& set = io.SetUVSet(0);
  set.m_UVWs.resize(4);
  set.m_PolyUVWIDs = {{0, 1, 2, 3}, {1, 1, 2, 3}, {3, 2, 0}};
  // The list has one entry per corner, not per polygon: polygon 1 uses UVW 1 twice and appears
  // twice.
  EXPECT_EQ(Ids(io.UVWVertIDToUVWPolyIDs(1, 0)), (std::vector<unsigned>{0, 1, 1}));
  EXPECT_EQ(Ids(io.UVWVertIDToUVWPolyIDs(0, 0)), (std::vector<unsigned>{0, 2}));
  // The cache is not refreshed when the polygons change.
  set.m_PolyUVWIDs[2] = {1, 2, 3};
  EXPECT_EQ(Ids(io.UVWVertIDToUVWPolyIDs(0, 0)), (std::vector<unsigned>{0, 2}));
  // There are 4 UVWs, so 4 is the first id out of range.
  EXPECT_THROW(io.UVWVertIDToUVWPolyIDs(4, 0), CExBadArrayIndex);
}

TEST(CMeshIOBase, TrianglesAreReexpressedInUVWIds) {
  // A quad (split 0 1 2 / 0 2 3), an unmapped triangle, a two-corner polygon and a triangle. The
  // lists hold the mapped polygons only: the unmapped one moves no cursor.
  const std::vector<int> sizes = {4, 3, 2, 3};
  const std::vector<int> xyz = {10, 11, 12, 13, 30, 31, 40, 41, 42};
  const std::vector<int> uvw = {0, 1, 2, 3, 7, 8, 4, 5, 6};
  const std::vector<int> triangles = {10, 11, 12, 10, 12, 13, 42, 40, 41};
  // Each triangle corner is looked up in its own polygon and replaced by the UVW id at the same
  // place: 42, 40, 41 become 6, 4, 5. The two-corner polygon yields no triangle, yet its two ids
  // are still stepped over in both lists.
  EXPECT_EQ(CMeshIOBase::TriangleUVWVertIDsToTriangleXYZVertIDs(sizes, xyz, uvw, triangles, {1}),
            (std::vector<int>{0, 1, 2, 0, 2, 3, 6, 4, 5}));

  try {
    CMeshIOBase::TriangleUVWVertIDsToTriangleXYZVertIDs({3}, {1, 2, 3}, {0, 1, 2}, {1, 2, 4}, {});
    FAIL() << "a corner not in its polygon must be refused";
  } catch (const CEx& e) {
    EXPECT_EQ(e.Msg(), "Bad formed PolyXYZIDs and TriangleXYZIDs lists. A vertex ID present in triangleXYZIDs is not "
                       "found again into the corresponding polygon of PolyXYZIDs.");
  }
  // Refused in turn: a one-corner polygon, a size of 4 with only 3 ids, and a triangle list that
  // ends in mid-triangle.
  EXPECT_THROW(CMeshIOBase::TriangleUVWVertIDsToTriangleXYZVertIDs({1}, {1}, {1}, {}, {}), CEx);
  EXPECT_THROW(CMeshIOBase::TriangleUVWVertIDsToTriangleXYZVertIDs({4}, {1, 2, 3}, {1, 2, 3}, {}, {}), CEx);
  EXPECT_THROW(CMeshIOBase::TriangleUVWVertIDsToTriangleXYZVertIDs({3}, {1, 2, 3}, {1, 2, 3}, {1, 2}, {}), CEx);
}

TEST(CMeshIOBase, NameGettersFollowTheNameMaps) {
  CPlainIO io;
  io.m_Polygons.resize(7, CPolygon{0, 1, 2});
  // Each key is the first polygon of a run, and its name holds until the next key. Polygons 0 to 2
  // take group 1, 3 and 4 are "off" and read as 0, and the rest take group 2.
  io.m_SmoothingGroups = {{0, "1"}, {3, "off"}, {5, "2"}};
  EXPECT_EQ(io.GetSmoothingGroups(), (std::vector<int>{1, 1, 1, 0, 0, 2, 2}));
  // Numbers are read leniently: leading blanks and trailing text are skipped, while empty or
  // overflowing text gives 0. Polygon 0 comes before the first key and gets 0 too.
  io.m_SmoothingGroups = {{1, " 7 x"}, {2, ""}, {4, "99999999999"}};
  EXPECT_EQ(io.GetSmoothingGroups(), (std::vector<int>{0, 7, 0, 0, 0, 0, 0}));

  // "DefaultObject" given by the file is listed twice; its polygons take the later index.
  io.m_ObjectNames = {{2, "b"}, {4, "DefaultObject"}, {5, "a"}, {6, "b"}, {9, "late"}};
  // The default name comes first, then the distinct given names in sorted order. "late" starts at
  // polygon 9, past the 7 polygons, and is listed all the same.
  EXPECT_EQ(io.GetObjectsNames(), (std::vector<std::string>{"DefaultObject", "DefaultObject", "a", "b", "late"}));
  EXPECT_EQ(io.GetObjectsPolyIDs(), (std::vector<int>{0, 0, 3, 3, 1, 2, 3}));
  const auto objects = io.GetObjectNamesToPolyIDs(true);
  // Lookup by name merges both default entries: polygons 0 and 1, which precede the first key, and
  // polygon 4, which is named so explicitly.
  EXPECT_EQ(objects.at("DefaultObject"), (std::vector<int>{0, 1, 4}));
  EXPECT_EQ(objects.at("b"), (std::vector<int>{2, 3, 6}));
  EXPECT_TRUE(objects.at("late").empty());

  io.m_MaterialNames = {{0, "wood"}};
  // The default material is listed even though "wood" covers the whole mesh, so the polygon
  // indexes are 1 rather than 0.
  EXPECT_EQ(io.GetMaterialNames(), (std::vector<std::string>{"DefaultMat", "wood"}));
  EXPECT_EQ(io.GetMaterialsPolyIDs(), std::vector<int>(7, 1));

  io.m_ObjectNames.clear();
  // Without names, the flag decides between an empty map and one default object that holds the
  // whole mesh.
  EXPECT_TRUE(io.GetObjectNamesToPolyIDs(false).empty());
  const auto all = io.GetObjectNamesToPolyIDs(true);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all.at("DefaultObject"), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));

  io.m_Polygons.resize(4);
  io.m_GroupNames = {{2, "a b"}};
  const auto groups = io.GetGroupNamesToPolyIDs();
  // One group string can hold several names separated by spaces, and its polygons belong to each
  // of them. Polygons 0 and 1 precede the first key and are in no group.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups.at("a"), (std::vector<int>{2, 3}));
  EXPECT_EQ(groups.at("b"), (std::vector<int>{2, 3}));
  io.m_GroupNames = {{0, "a  b"}};
  // Two spaces in a row enclose an empty name, which is kept as a group of its own.
  EXPECT_EQ(io.GetGroupNamesToPolyIDs().count(""), 1u);
}

// Builds one island record. The marker has no meaning to the library; it lets a test recognise the
// record after its key has changed.
CRef IslandRecord(std::vector<int> polyIDs, int marker) {
  CRef record(VT_TABLE);
  record->Add("PolyIDs", CRef(std::move(polyIDs)));
  record->Add("Marker", CRef(marker));
  return record;
}

TEST(CMeshIOBase, IslandRecordsAreAppendedUnderCountingKeys) {
  CMeshIOBase::CUVSet set("Default");
  EXPECT_FALSE(set.HasIslandProperties());
  EXPECT_THROW(set.GetIslandProperties(), CExNotFound);
  const CRef first = IslandRecord({0}, 0);
  set.AddIslandPropertiesPolyIDBased(first);
  set.AddIslandPropertiesPolyIDBased(IslandRecord({1}, 1));
  ASSERT_TRUE(set.HasIslandProperties());
  const CTable& islands = set.GetIslandProperties()->GetTable();
  ASSERT_EQ(islands.Size(), 2u);
  EXPECT_EQ(islands.GetNameAt(0), "0");
  EXPECT_EQ(islands.GetNameAt(1), "1");
  EXPECT_EQ(islands.GetAt(0).Ptr(), first.Ptr()) << "records are shared, not copied";

  CMeshIOBase::CUVSet notATable("Other");
  // The dotted name is a path to the place where island records are kept. The getter hands back
  // whatever sits there, and only appending insists on a table.
  notATable.m_Properties->Add("Mesh.Islands", CRef(3));
  EXPECT_FALSE(notATable.GetIslandProperties()->IsTable());
  EXPECT_THROW(notATable.AddIslandPropertiesPolyIDBased(IslandRecord({0}, 0)), CExBadType);
  notATable.m_Properties = CRef(VT_INTS);
  // Properties that are not a table count as having no islands, rather than raising an error.
  EXPECT_FALSE(notATable.HasIslandProperties());
}

TEST(CMeshIOBase, IslandRecordsAreRekeyedByIsland) {
  // Indexed by polygon: polygons 0 and 1 lie in island 2, polygon 2 in island 0 and polygon 3 in
  // island 1.
  const std::vector<unsigned> polyToIsland = {2, 2, 0, 1};
  {
    SCOPED_TRACE("two records in one island: the first wins");
    CRef islands(VT_TABLE);
    islands->Add("0", IslandRecord({0, 1}, 10));
    islands->Add("1", IslandRecord({1, 2}, 11));
    islands->Add("2", IslandRecord({3, 77}, 12));  // 77 is not a polygon: skipped
    // Record 10 claims island 2 through polygon 0. Record 11 finds that island taken when it
    // reaches polygon 1, but still gains island 0 through polygon 2. Record 12 takes island 1.
    EXPECT_TRUE(CMeshIOBase::CUVSet::IslandPropertiesPolyIDToIslandID(islands, polyToIsland));
    const CTable& table = islands->GetTable();
    ASSERT_EQ(table.Size(), 3u);
    EXPECT_EQ(table.GetNameAt(0), "0");
    EXPECT_EQ(table.GetAt(0)->GetInt("Marker"), 11);
    EXPECT_EQ(table.GetNameAt(1), "1");
    EXPECT_EQ(table.GetAt(1)->GetInt("Marker"), 12);
    EXPECT_EQ(table.GetNameAt(2), "2");
    EXPECT_EQ(table.GetAt(2)->GetInt("Marker"), 10);
    // Once the key is the island id, the polygon list is removed from the record.
    EXPECT_FALSE(table.GetAt(2)->Exists("PolyIDs"));
  }
  {
    SCOPED_TRACE("a record without polygons is dropped");
    CRef islands(VT_TABLE);
    islands->Add("0", IslandRecord({2}, 20));
    CRef bare(VT_TABLE);
    bare->Add("Marker", CRef(21));
    islands->Add("1", bare);
    // Islands 1 and 2 get no record here and the call returns false, yet record 20 is still
    // rekeyed and kept.
    EXPECT_FALSE(CMeshIOBase::CUVSet::IslandPropertiesPolyIDToIslandID(islands, polyToIsland));
    ASSERT_EQ(islands->GetTable().Size(), 1u);
    EXPECT_EQ(islands->GetTable().GetAt(0)->GetInt("Marker"), 20);
  }
  {
    SCOPED_TRACE("polygon ids that are not ints");
    CRef islands(VT_TABLE);
    CRef record(VT_TABLE);
    record->Add("PolyIDs", CRef(std::vector<double>{0.0}));
    islands->Add("0", record);
    EXPECT_THROW(CMeshIOBase::CUVSet::IslandPropertiesPolyIDToIslandID(islands, polyToIsland), CExBadType);
  }
  CRef anything(VT_TABLE);
  EXPECT_FALSE(CMeshIOBase::CUVSet::IslandPropertiesIslandIDToPolyID(anything, {}));
}

TEST(CMeshIOBase, SubSetNumberingFollowsFirstUse) {
  CMeshIOBase::CUVSet set("Default");
  set.m_PolyUVWIDs = {{5, 6, 7}, {7, 6, 9, 4}, {1, 2, 3}};
  // Ids are numbered in the order the polygons are requested, not stored. Polygon 1 gives 7, 6, 9,
  // 4 the numbers 0 to 3; polygon 0 then adds only 5, as number 4.
  const auto numbering = set.GetVertIDSubSetMap({1, 0});
  ASSERT_EQ(numbering.size(), 5u);
  EXPECT_EQ(numbering.at(7), 0u);
  EXPECT_EQ(numbering.at(6), 1u);
  EXPECT_EQ(numbering.at(9), 2u);
  EXPECT_EQ(numbering.at(4), 3u);
  EXPECT_EQ(numbering.at(5), 4u);
  EXPECT_THROW(set.GetVertIDSubSetMap({3}), CExBadArrayIndex);
}

TEST(CMeshIOBase, CopiesShareThePropertiesTrees) {
  CPlainIO io = TwoQuadsAndATriangle();
  io.m_UpAxis = NGeo::UP_AXIS::x;
  io.SetUVSet(0).m_VertToPolyCache = {{1}};
  CPlainIO copy = io;
  EXPECT_EQ(copy.m_UpAxis, NGeo::UP_AXIS::x);
  EXPECT_EQ(copy.GetUVSet(0).m_VertToPolyCache.size(), 1u);
  EXPECT_EQ(copy.GetUVSet(0).m_Properties.Ptr(), io.GetUVSet(0).m_Properties.Ptr());
  // The copied set points to the same properties object, so a write through the copy shows up in
  // the source.
  copy.SetUVSet(0).m_Properties->Add("Seen", CRef(true));
  EXPECT_TRUE(io.GetUVSet(0).m_Properties->Exists("Seen"));
  // Positions are held by value, so clearing them in the copy leaves the source's 7 in place.
  copy.m_Positions.clear();
  EXPECT_EQ(io.m_Positions.size(), 7u);
}

}
}
