/*
 * Checks how CFrontiers turns UV islands and groups into outlines for packing. Each test builds a
 * mesh from a fixture, may move UV vertices or set a property on an island or group, and only then
 * takes the outline, so the change is in place when the outline is made. The outline is judged by
 * its segments, its box, the crossings of vertical probes and the slices that CSlicedArea cuts
 * from it. The last test compares outlines made for many elements at once with outlines appended
 * one at a time.
 */
#include "lib/pack/CFrontiers.h"

#include "lib/core/CTransform.h"
#include "lib/core/NParallel.h"
#include "lib/pack/CSlicedArea.h"
#include "lib/pack/NFinalPack.h"
#include "tests/lib/pack/PackFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using NJIX::CBox2D;
using NJIX::CMultiMeshUV;
using NJIX::CRef;
using NJIX::CVector2;
using NJIX::NFinalPack::CFrontiers;
using NJIX::NFinalPack::CPackElemRef;
using NJIX::NFinalPack::CSlicedArea;
using NJIX::NFinalPack::SInterval;
namespace F = NJIX::NFixtures;
namespace P = NJIX::NPackFixtures;

namespace {

// Passed to both Append and Outlines, so the last test compares the two under the same argument.
constexpr unsigned int kOutlineEdges = 0x28;

using Intervals = std::vector<SInterval>;

// Starts from a new outline each time, so the segments and box belong to this one element.
CFrontiers OutlineOf(const CRef& value)
{
  CFrontiers outline;
  outline.Append(CPackElemRef(value), kOutlineEdges);
  return outline;
}

// The intervals of every slice of the outline's element area.
std::vector<Intervals> SlicesOf(const CFrontiers& outline, double width)
{
  CSlicedArea area(CVector2(0, 0), width);
  // Spacing 0 leaves the intervals undilated, so they can be compared with the shape itself.
  area.Create(outline, width, 0.0);
  std::vector<Intervals> slices;
  for (const auto& slice : area.slices)
    slices.push_back(slice.GetIntervals());
  return slices;
}

// A failed ASSERT returns from this helper only; the calling test goes on.
void ExpectSlices(const std::vector<Intervals>& got, const std::vector<Intervals>& expected)
{
  // The size checks stop the helper before the loops index past the shorter list.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].size(), expected[i].size()) << "slice " << i;
    for (std::size_t k = 0; k < got[i].size(); ++k) {
      EXPECT_DOUBLE_EQ(got[i][k].lo, expected[i][k].lo) << "slice " << i;
      EXPECT_DOUBLE_EQ(got[i][k].hi, expected[i][k].hi) << "slice " << i;
    }
  }
}

bool IsBoxSide(const CFrontiers::CSegment& s)
{
  return s.subMeshID == -1 && s.weight == 1;
}

}

TEST(CFrontiersTest, FlatIslandGivesItsBorderCoveredInside)
{
  CMultiMeshUV mesh;
  P::Build(mesh, P::Rectangle());
  const CFrontiers outline = OutlineOf(mesh.GetSubMeshRef(0));
  // Two bottom, two top and two side edges, the island on their left.
  ASSERT_EQ(outline.GetSegments().size(), 6u);
  for (const CFrontiers::CSegment& s : outline.GetSegments()) {
    EXPECT_EQ(s.subMeshID, 0);
    EXPECT_EQ(s.weight, 1);
  }
  EXPECT_EQ(outline.GetBBox(), CBox2D(0, 2, 0, 1));
  std::vector<double> ys;
  // x = 0.5 runs between the vertices at 0 and 1 and crosses one bottom and one top edge. x = 1
  // below hits the vertices shared by the two quads, so that probe is Touching.
  EXPECT_EQ(outline.Intersections(ys, 0.5), CFrontiers::EProbe::Clean);
  EXPECT_EQ(ys, (std::vector<double>{0, 1}));
  EXPECT_EQ(outline.Intersections(ys, 1.0), CFrontiers::EProbe::Touching);
  // The box is 2 wide, so width 0.5 gives four filled slices, then an empty one that starts at its
  // right edge.
  ExpectSlices(SlicesOf(outline, 0.5), {{{0, 1}}, {{0, 1}}, {{0, 1}}, {{0, 1}}, {}});
}

TEST(CFrontiersTest, BoxOutlinesForClosedUnflattenedAndBoxModeIslands)
{
  struct SCase
  {
    const char* name;
    F::SFaceList input;
    bool bboxMode;
    bool lift; // one vertex off the UV plane
  };
  // Each row has one reason to get a box instead of edges; the cube has no border edge at all.
  const SCase cases[] = {
    {"closed island", F::Cube(), false, false},
    {"not flat", P::Rectangle(), false, true},
    {"BBoxMode", P::Rectangle(), true, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    P::Build(mesh, c.input);
    if (c.lift)
      P::SetUV(mesh, 5, 2, 1, 0.5);
    if (c.bboxMode)
      mesh.GetSubMesh(0).Add("TopoStable.Pack.BBoxMode", CRef(true));
    const CFrontiers outline = OutlineOf(mesh.GetSubMeshRef(0));
    ASSERT_EQ(outline.GetSegments().size(), 4u);
    for (const CFrontiers::CSegment& s : outline.GetSegments())
      EXPECT_TRUE(IsBoxSide(s));
    // The third coordinate is dropped, so the lifted vertex counts only by its place in the plane.
    EXPECT_EQ(outline.GetBBox(), mesh.GetSubMesh(0).GetBox3D("BBoxUV").GetBoxXY());
  }
}

TEST(CFrontiersTest, FoldedIslandIsFilledWhereItCoversItselfTwice)
{
  // The second quad of the strip folded back over the first: with parity the doubly covered part
  // would be a hole into which small islands drop.
  struct SCase
  {
    const char* name;
    // The x to which vertices 4 and 5, the strip's right end, are moved.
    double foldTo;
  };
  for (const SCase c : {SCase{"partial fold", 0.5}, SCase{"full fold", 0.0}}) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    P::Build(mesh, P::Rectangle());
    P::SetUV(mesh, 4, c.foldTo, 0);
    P::SetUV(mesh, 5, c.foldTo, 1);
    const CFrontiers outline = OutlineOf(mesh.GetSubMeshRef(0));
    std::vector<double> ys;
    // x = 0.75 lies under both quads in either case: the second spans 0.5 to 1 or 0 to 1. Four
    // sides are crossed, at 0, 0, 1 and 1; pairing them by parity would leave only empty
    // stretches.
    outline.Intersections(ys, 0.75);
    EXPECT_EQ(ys, (std::vector<double>{0, 1}));
    ExpectSlices(SlicesOf(outline, 0.25), {{{0, 1}}, {{0, 1}}, {{0, 1}}, {{0, 1}}, {}});
  }
}

TEST(CFrontiersTest, HoleOfAnIslandStaysFree)
{
  // A 3 x 3 grid without its middle quad, with and without the fill-in polygon.
  F::SFaceList grid = F::QuadGrid(3, 3);
  std::vector<std::vector<unsigned int>> kept;
  for (const auto& poly : grid.polys) {
    double x = 0, y = 0;
    for (const unsigned int p : poly) {
      // A quarter of each of the four corners adds up to the quad's centre.
      x += grid.points[p].x / 4;
      y += grid.points[p].y / 4;
    }
    // The corners are whole numbers, so their quarters add up exactly and == is reliable here.
    if (!(x == 1.5 && y == 1.5))
      kept.push_back(poly);
  }
  grid.polys = kept;
  for (const bool fillHoles : {false, true}) {
    SCOPED_TRACE(fillHoles);
    CMultiMeshUV mesh;
    P::Build(mesh, grid, fillHoles);
    const CFrontiers outline = OutlineOf(mesh.GetSubMeshRef(0));
    const Intervals full = {{0, 3}}, ring = {{0, 1}, {2, 3}};
    // With width 0.5 the hole, x 1 to 2, takes up slices 2 and 3, where y 1 to 2 must stay free.
    ExpectSlices(SlicesOf(outline, 0.5), {full, full, ring, ring, full, full, {}});
  }
}

TEST(CFrontiersTest, GroupsJoinTheirMembersOrGiveTheirBox)
{
  CMultiMeshUV mesh;
  P::Build(mesh, F::Joined(P::Rectangle(), F::Moved(F::QuadStrip(1), NJIX::CVector3(3, 0, 0))));
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  CRef outer = P::AddGroup(mesh, "Outer", {0});
  // Inner is a child of Outer, so Outer reaches island 1 only through it.
  P::AddGroup(mesh, "Inner", {1}, &outer->SetAs<NJIX::CSubMeshGroup>());
  const CFrontiers joined = OutlineOf(outer);
  // Six border edges of the two-quad rectangle and four of the single quad.
  EXPECT_EQ(joined.GetSegments().size(), 6u + 4u);
  EXPECT_EQ(joined.GetBBox(), CBox2D(0, 4, 0, 1));
  // Islands first, then the child groups.
  EXPECT_EQ(joined.GetSegments().front().subMeshID, int(mesh.GetSubMesh(0).GetID()));
  EXPECT_EQ(joined.GetSegments().back().subMeshID, int(mesh.GetSubMesh(1).GetID()));

  outer->Add("TopoStable.Pack.BBoxMode", CRef(true));
  const CFrontiers box = OutlineOf(outer);
  ASSERT_EQ(box.GetSegments().size(), 4u);
  EXPECT_EQ(box.GetBBox(), CBox2D(0, 4, 0, 1));
  // The box also covers the gap between the islands: slice 2, x 2 to 3, is filled although neither
  // island lies there.
  ExpectSlices(SlicesOf(box, 1.0), {{{0, 1}}, {{0, 1}}, {{0, 1}}, {{0, 1}}, {}});
}

TEST(CFrontiersTest, RotateKeepsIdsAndCoveredSides)
{
  CMultiMeshUV mesh;
  P::Build(mesh, P::Rectangle());
  P::SetUV(mesh, 4, 0.5, 0);
  P::SetUV(mesh, 5, 0.5, 1);
  const CFrontiers outline = OutlineOf(mesh.GetSubMeshRef(0));
  // A half turn about (0, 0): the folded island now spans x -1 .. 0, y -1 .. 0.
  const CFrontiers turned = outline.Rotate(NJIX::CRot2(M_PI, CVector2(0, 0)));
  ASSERT_EQ(turned.GetSegments().size(), outline.GetSegments().size());
  for (std::size_t i = 0; i < turned.GetSegments().size(); ++i) {
    EXPECT_EQ(turned.GetSegments()[i].subMeshID, outline.GetSegments()[i].subMeshID);
    EXPECT_EQ(turned.GetSegments()[i].weight, outline.GetSegments()[i].weight);
  }
  // M_PI is rounded, so the turned coordinates match only within a tolerance.
  EXPECT_NEAR(turned.GetBBox().GetXMin(), -1, 1e-12);
  EXPECT_NEAR(turned.GetBBox().GetYMax(), 0, 1e-12);
  std::vector<double> ys;
  // The mirror of x = 0.75, again under both quads. Just two crossings show that the fold still
  // merges after the turn.
  turned.Intersections(ys, -0.75);
  ASSERT_EQ(ys.size(), 2u);
  EXPECT_NEAR(ys[0], -1, 1e-12);
  EXPECT_NEAR(ys[1], 0, 1e-12);
}

TEST(CFrontiersTest, OutlinesOfManyElementsAreAppendsAndMeasureTheIslandsAreas)
{
  // Every kind of outline: edges, a fold, box stand-ins (closed, not flat, BBoxMode) and a group.
  struct SCase
  {
    const char* name;
    F::SFaceList input;
    int change; // 0 none, 1 fold, 2 lift off the plane, 3 BBoxMode, 4 in a group
    // Whether element 0 is outlined by its own edges and so gets a measured area.
    bool edges;
  };
  const SCase cases[] = {
    {"flat", P::Rectangle(), 0, true},        {"folded", P::Rectangle(), 1, true},
    {"not flat", P::Rectangle(), 2, false},   {"BBoxMode", P::Rectangle(), 3, false},
    {"closed", F::Cube(), 0, false},          {"in a group", P::Rectangle(), 4, false},
  };
  for (const SCase& c : cases)
    for (const unsigned int threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(threads));
      // A reference to a setting that outlives the loop; it is put back to 0 at the end, or later
      // tests in this process would still find 4.
      NJIX::NParallel::Testing::ForcedThreads() = threads;
      CMultiMeshUV mesh;
      // The second island is a plain quad in every case, so as element 1 it is outlined by its
      // edges whatever happens to the first.
      P::Build(mesh, F::Joined(c.input, F::Moved(F::QuadStrip(1), NJIX::CVector3(3, 0, 0))));
      if (c.change == 1) {
        P::SetUV(mesh, 4, 0.5, 0);
        P::SetUV(mesh, 5, 0.5, 1);
      } else if (c.change == 2) {
        P::SetUV(mesh, 5, 2, 1, 0.5);
      } else if (c.change == 3) {
        mesh.GetSubMesh(0).Add("TopoStable.Pack.BBoxMode", CRef(true));
      }
      // A group is passed as a single element that holds both islands, so id 1 occurs only in the
      // other cases.
      std::vector<CPackElemRef> elements;
      if (c.change == 4)
        elements.emplace_back(P::AddGroup(mesh, "Group", {0, 1}));
      else
        elements = {CPackElemRef(mesh.GetSubMeshRef(0)), CPackElemRef(mesh.GetSubMeshRef(1))};
      std::vector<double> areas;
      const std::vector<CFrontiers> outlines = CFrontiers::Outlines(elements, kOutlineEdges, &areas);
      ASSERT_EQ(outlines.size(), elements.size());
      ASSERT_EQ(areas.size(), elements.size());
      for (std::size_t id = 0; id < elements.size(); ++id) {
        CFrontiers appended;
        appended.Append(elements[id], kOutlineEdges);
        const auto& got = outlines[id].GetSegments();
        const auto& expected = appended.GetSegments();
        ASSERT_EQ(got.size(), expected.size()) << id;
        // Compared index by index, so the order of the segments must not depend on the thread
        // count either.
        for (std::size_t k = 0; k < got.size(); ++k) {
          EXPECT_EQ(got[k].segment.p0, expected[k].segment.p0) << id << " " << k;
          EXPECT_EQ(got[k].segment.p1, expected[k].segment.p1) << id << " " << k;
          EXPECT_EQ(got[k].subMeshID, expected[k].subMeshID);
          EXPECT_EQ(got[k].weight, expected[k].weight);
        }
        EXPECT_EQ(outlines[id].GetBBox(), appended.GetBBox());
        // An island outlined by its edges has its area measured as "AreaUV" would; others not.
        const bool measured = !elements[id].IsGroup() && (id == 1 || c.edges);
        // NaN marks an element without a measured area. It never equals itself, so it needs isnan
        // rather than EXPECT_EQ.
        if (measured)
          EXPECT_EQ(areas[id], elements[id].GetDouble("AreaUV")) << id;
        else
          EXPECT_TRUE(std::isnan(areas[id])) << id;
      }
    }
  NJIX::NParallel::Testing::ForcedThreads() = 0;
}
