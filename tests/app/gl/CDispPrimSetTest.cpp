#include "app/gl/CDispPrimSet.h"

#include "app/base/CAppException.h"
#include "lib/core/CBox3D.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Kind = CDispPrimSet::PRIMTYPES;

TEST(CDispPrimSet, ChangeCounterCountsEachFieldThatChanged)
{
  struct SCase {
    std::string name;
    Kind kind;
    unsigned listType;
    unsigned count;
    int expectedBump;
  };
  // From a set at (edges, list 2, 5 primitives).
  const std::vector<SCase> cases = {
      {"same values", CDispPrimSet::PRIM_EDGES, 2, 5, 0},
      {"count only", CDispPrimSet::PRIM_EDGES, 2, 6, 1},
      {"kind and list", CDispPrimSet::PRIM_TRIANGLES, 3, 5, 2},
      {"all three", CDispPrimSet::PRIM_VERTICES, 0, 0, 3},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CDispPrimSet set;
    set.Set(CDispPrimSet::PRIM_EDGES, 2, 5);
    const int before = set.GetChangeCounter();
    EXPECT_EQ(before, 3);
    set.Set(c.kind, c.listType, c.count);
    EXPECT_EQ(set.GetChangeCounter() - before, c.expectedBump);
    EXPECT_EQ(set.GetPrimNB(), c.count);
  }
}

TEST(CDispPrimSet, CopyKeepsArraysLabelsAndCounter)
{
  CDispPrimSet set;
  set.SetUVW().Push(NJIX::CVector3(1, 2, 3));
  set.SetLabelSets().push_back({"a"});
  set.SetColourSets().push_back(CVBO<unsigned>());
  set.SetColourSets()[0].push_back(0x11223344u);
  set.Set(CDispPrimSet::PRIM_VERTICES, 4, 1);
  const CDispPrimSet copy = set;
  EXPECT_EQ(copy.GetChangeCounter(), set.GetChangeCounter());
  EXPECT_EQ(copy.GetListType(), 4u);
  ASSERT_EQ(copy.GetUVW().size(), 3u);
  EXPECT_EQ(copy.GetUVW()[2], 3.0f);
  EXPECT_EQ(copy.GetLabelSets().at(0).at(0), "a");
  EXPECT_EQ(copy.GetColourSets().at(0)[0], 0x11223344u);
}

TEST(CDispPrimSet, SharedPositionsFollowTheirOwnerUntilOneSetWritesThem)
{
  // Sets holding the same position arrays: each write goes to the writer's own copy, the others
  // keep what they held; a copy of a set holds arrays of its own; letting go empties only the
  // arrays held with that set.
  struct SCase {
    const char* name;
    bool writeOwner; // else the sharer writes
    bool uvw;        // else XYZ
  };
  const SCase cases[] = {
      {"owner writes UVW", true, true},
      {"owner writes XYZ", true, false},
      {"sharer writes UVW", false, true},
      {"sharer writes XYZ", false, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CDispPrimSet owner, sharer;
    owner.SetXYZ().Push(NJIX::CVector3(1, 2, 3));
    owner.SetUVW().Push(NJIX::CVector3(4, 5, 0));
    sharer.ShareXYZAndUVW(owner);
    ASSERT_TRUE(sharer.SharesXYZAndUVW(owner));
    EXPECT_EQ(sharer.GetXYZRevision(), owner.GetXYZRevision());
    EXPECT_EQ(sharer.GetUVWRevision(), owner.GetUVWRevision());
    const std::uint64_t xyz = owner.GetXYZRevision(), uvw = owner.GetUVWRevision();
    // Taking them again changes nothing.
    sharer.ShareXYZAndUVW(owner);
    EXPECT_EQ(sharer.GetXYZRevision(), xyz);
    const CDispPrimSet copy = owner;
    EXPECT_FALSE(copy.SharesXYZAndUVW(owner));

    CDispPrimSet& writer = c.writeOwner ? owner : sharer;
    const CDispPrimSet& other = c.writeOwner ? sharer : owner;
    CVBO<float>& array = c.uvw ? writer.SetUVW() : writer.SetXYZ();
    array[0] = 9.0f;
    EXPECT_FALSE(writer.SharesXYZAndUVW(other));
    EXPECT_EQ((c.uvw ? writer.GetUVW() : writer.GetXYZ())[0], 9.0f);
    EXPECT_EQ((c.uvw ? other.GetUVW() : other.GetXYZ())[0], c.uvw ? 4.0f : 1.0f);
    EXPECT_EQ((c.uvw ? copy.GetUVW() : copy.GetXYZ())[0], c.uvw ? 4.0f : 1.0f);
    EXPECT_NE(c.uvw ? writer.GetUVWRevision() : writer.GetXYZRevision(), c.uvw ? uvw : xyz);
    EXPECT_EQ(c.uvw ? other.GetUVWRevision() : other.GetXYZRevision(), c.uvw ? uvw : xyz);
    // The array not written is still one array.
    EXPECT_EQ((c.uvw ? writer.GetXYZ() : writer.GetUVW()).data(), (c.uvw ? other.GetXYZ() : other.GetUVW()).data());

    // An array held for another thread stays as it was while the set writes its own.
    const std::shared_ptr<const CVBO<float>> held = writer.HoldXYZ();
    writer.SetXYZ()[1] = 7.0f;
    EXPECT_EQ((*held)[1], 2.0f);
    EXPECT_EQ(writer.GetXYZ()[1], 7.0f);

    sharer.ShareXYZAndUVW(owner);
    sharer.DropSharedXYZAndUVW(owner);
    EXPECT_TRUE(sharer.GetXYZ().empty());
    EXPECT_TRUE(sharer.GetUVW().empty());
    EXPECT_EQ(owner.GetXYZ().size(), 3u);
    EXPECT_EQ(owner.GetUVW().size(), 3u);
  }
}

TEST(CDispPrimSet, ValenceAndKindErrors)
{
  struct SCase {
    Kind kind;
    unsigned valence;
  };
  for (const SCase& c : std::vector<SCase>{{CDispPrimSet::PRIM_TRIANGLES, 3}, {CDispPrimSet::PRIM_EDGES, 2},
                                           {CDispPrimSet::PRIM_VERTICES, 1}}) {
    CDispPrimSet set;
    set.Set(c.kind, 0, 0);
    EXPECT_EQ(set.Valence(), c.valence);
  }
  // A set never given a kind cannot be drawn or measured.
  CDispPrimSet none;
  EXPECT_THROW(none.Valence(), CAppException);
  EXPECT_THROW(none.LabelAnchor(0, 0), CAppException);
  EXPECT_THROW(none.Display(CDispPrimSet::DM_LABELS_ONLY, CDispPrimSet::kNone, CDispPrimSet::kNone), CAppException);
  try {
    none.Valence();
  } catch (const CAppException& e) {
    EXPECT_EQ(e.GetFile(), "src/CDispPrimSet");
  }
}

TEST(CDispPrimSet, DisplayWithoutLabelsOrPrimitivesDrawsNothing)
{
  // Labels only with no label set, and a valid kind with count 0: no GL call is made, so this runs
  // without a context.
  CDispPrimSet set;
  set.Set(CDispPrimSet::PRIM_TRIANGLES, 0, 0);
  EXPECT_NO_THROW(set.Display(CDispPrimSet::DM_LABELS_ONLY, 0, CDispPrimSet::kNone));
  EXPECT_NO_THROW(set.Display(CDispPrimSet::DM_DRAW, CDispPrimSet::kNone, CDispPrimSet::kNone));
  EXPECT_EQ(set.GetUploadsNB(), 0u);
}

TEST(CDispPrimSet, Rectangle2DFillsUVWOnly)
{
  const NJIX::CBox2D box(1.0, 3.0, 2.0, 5.0);
  struct SCase {
    std::string name;
    Kind kind;
    unsigned count;
    std::vector<float> uvw;
  };
  const std::vector<SCase> cases = {
      {"triangles 0 1 2 and 0 2 3", CDispPrimSet::PRIM_TRIANGLES, 2,
       {1, 2, 0, 3, 2, 0, 3, 5, 0, 1, 2, 0, 3, 5, 0, 1, 5, 0}},
      {"edges round the box", CDispPrimSet::PRIM_EDGES, 4,
       {1, 2, 0, 3, 2, 0, 3, 2, 0, 3, 5, 0, 3, 5, 0, 1, 5, 0, 1, 5, 0, 1, 2, 0}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CDispPrimSet set;
    set.SetXYZ().Push(NJIX::CVector3(7, 8, 9));
    set.SetUVW().Push(NJIX::CVector3(7, 8, 9)); // emptied first
    set.SetRectangle2D(c.kind, box);
    EXPECT_EQ(set.GetPrimType(), c.kind);
    EXPECT_EQ(set.GetPrimNB(), c.count);
    EXPECT_EQ(set.GetChangeCounter(), 2); // kind and count; the list type stays 0
    EXPECT_EQ(std::vector<float>(set.GetUVW().begin(), set.GetUVW().end()), c.uvw);
    EXPECT_EQ(set.GetXYZ().size(), 3u);
  }
  CDispPrimSet points;
  points.SetRectangle2D(CDispPrimSet::PRIM_VERTICES, box);
  EXPECT_EQ(points.GetPrimType(), CDispPrimSet::PRIM_NONE);
  EXPECT_EQ(points.GetChangeCounter(), 0);
  EXPECT_TRUE(points.GetUVW().empty());
}

TEST(CDispPrimSet, EdgeLabelsAreStaggeredEveryTenEdges)
{
  // Eleven edges, each from (0, 0, 0) to (10, 0, 0) in XYZ and from (0, 0, 0) to (0, 10, 0) in UVW:
  // the anchor is x P0 + (1 - x) P1.
  CDispPrimSet set;
  for (unsigned i = 0; i < 11; ++i) {
    set.SetXYZ().Push(NJIX::CVector3(0, 0, 0));
    set.SetXYZ().Push(NJIX::CVector3(10, 0, 0));
    set.SetUVW().Push(NJIX::CVector3(0, 0, 0));
    set.SetUVW().Push(NJIX::CVector3(0, 10, 0));
  }
  set.Set(CDispPrimSet::PRIM_EDGES, 0, 11);
  struct SCase {
    unsigned edge;
    double fraction;
  };
  for (const SCase& c : std::vector<SCase>{{0, 0.25}, {9, 0.70}, {10, 0.25}, {4, 0.45}}) {
    SCOPED_TRACE(c.edge);
    EXPECT_NEAR(set.LabelAnchor(c.edge, CDispPrimSet::DM_DRAW).x, 10.0 * (1.0 - c.fraction), 1e-5);
    const NJIX::CVector3 uv = set.LabelAnchor(c.edge, CDispPrimSet::DM_UVW);
    EXPECT_NEAR(uv.x, 0.0, 1e-9);
    EXPECT_NEAR(uv.y, 10.0 * (1.0 - c.fraction), 1e-5);
  }
}

TEST(CDispPrimSet, TriangleAndVertexLabelAnchors)
{
  // Corners at the unit axes: the anchor's coordinates are the three weights.
  CDispPrimSet triangles;
  for (unsigned t = 0; t < 10; ++t)
    for (const NJIX::CVector3& p : {NJIX::CVector3(1, 0, 0), NJIX::CVector3(0, 1, 0), NJIX::CVector3(0, 0, 1)})
      triangles.SetXYZ().Push(p);
  triangles.Set(CDispPrimSet::PRIM_TRIANGLES, 0, 10);
  for (unsigned t = 0; t < 10; ++t) {
    SCOPED_TRACE(t);
    const NJIX::CVector3 w = triangles.LabelAnchor(t, CDispPrimSet::DM_DRAW);
    // Inside the triangle, with the third weight never below a third.
    EXPECT_GE(w.x, 0.0);
    EXPECT_GE(w.y, 0.0);
    EXPECT_GE(w.z, 0.33333);
    EXPECT_NEAR(w.x + w.y + w.z, 1.0, 1e-6);
  }
  // Triangle 0: a = 0.33333333, b = 0.49999833, both reduced by their excess over 0.66666.
  const NJIX::CVector3 first = triangles.LabelAnchor(0, CDispPrimSet::DM_DRAW);
  EXPECT_NEAR(first.z, 0.33334, 1e-5);
  EXPECT_NEAR(first.y - first.x, 0.166665, 1e-6);

  CDispPrimSet points;
  points.SetUVW().Push(NJIX::CVector3(4, 5, 6));
  points.Set(CDispPrimSet::PRIM_VERTICES, 0, 1);
  const NJIX::CVector3 p = points.LabelAnchor(0, CDispPrimSet::DM_UVW);
  EXPECT_EQ(p.x, 4.0);
  EXPECT_EQ(p.z, 6.0);
}

TEST(CDispPrimSet, BitmapStringHeightIsTenForAnyFont)
{
  int other = 0;
  EXPECT_EQ(CDispPrimSet::BitmapStringHeight(CDispPrimSet::LabelFont()), 10u);
  EXPECT_EQ(CDispPrimSet::BitmapStringHeight(&other), 10u);
}

}

namespace {

TEST(CDispPrimSet, SoftwareRenderersAreKnownByTheirNames)
{
  struct SCase {
    const char* renderer;
    bool software;
  };
  const SCase cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa DRI swrast", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
      {"", false},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(CDispPrimSet::IsSoftwareRenderer(c.renderer), c.software) << c.renderer;
  // Off, no renderer is asked: every draw reads buffers.
  CDispPrimSet::SetClientArraysOnSoftware(false);
  EXPECT_FALSE(CDispPrimSet::DrawsFromClientArrays());
}

}

namespace {

// Two triangles, every corner with the normal and colour of its triangle.
CDispPrimSet AlikeTriangles()
{
  CDispPrimSet set;
  set.Set(CDispPrimSet::PRIM_TRIANGLES, 1, 2);
  for (unsigned k = 0; k < 6; ++k) {
    set.SetXYZ().Push(NJIX::CVector3(k, k % 2, 0));
    set.SetNormals().Push(k < 3 ? NJIX::CVector3(0, 0, 1) : NJIX::CVector3(0, 1, 0));
  }
  set.SetColourSet(0).resize(6, 0xFF0000FFu);
  for (unsigned k = 3; k < 6; ++k)
    set.SetColourSet(0)[k] = 0xFF00FF00u;
  return set;
}

TEST(CDispPrimSet, CornersAreAlikeOnlyWhereEveryTriangleHasOneNormalAndOneColour)
{
  struct SCase {
    const char* name;
    std::function<void(CDispPrimSet&)> change;
    unsigned colours;
    bool alike;
  };
  const std::vector<SCase> cases = {
      {"one normal and one colour per triangle", [](CDispPrimSet&) {}, 0, true},
      {"no colour array drawn", [](CDispPrimSet&) {}, CDispPrimSet::kNone, true},
      {"a corner of another colour", [](CDispPrimSet& s) { s.SetColourSet(0)[4] = 0xFFFFFFFFu; }, 0, false},
      {"a corner of another colour, the set not drawn",
       [](CDispPrimSet& s) { s.SetColourSet(0)[4] = 0xFFFFFFFFu; }, 1, true},
      {"an empty colour set", [](CDispPrimSet& s) { s.SetColourSet(1); }, 1, true},
      {"a colour set too short", [](CDispPrimSet& s) { s.SetColourSet(0).resize(5); }, 0, false},
      {"a corner with another normal", [](CDispPrimSet& s) { s.SetNormals()[9 + 4] = 0.5f; }, 0, false},
      {"no normals", [](CDispPrimSet& s) { s.SetNormals().resize(0); }, 0, true},
      {"normals too short", [](CDispPrimSet& s) { s.SetNormals().resize(12); }, CDispPrimSet::kNone, false},
      {"edges", [](CDispPrimSet& s) { s.Set(CDispPrimSet::PRIM_EDGES, 2, 3); }, 0, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CDispPrimSet set = AlikeTriangles();
    ASSERT_TRUE(set.CornersAlike(0));
    c.change(set);
    EXPECT_EQ(set.CornersAlike(c.colours), c.alike);
    // The answer stays known until an array is written again.
    const unsigned scans = set.GetAlikeScansNB();
    EXPECT_EQ(set.CornersAlike(c.colours), c.alike);
    EXPECT_EQ(set.GetAlikeScansNB(), scans);
  }
  // A colour written back alike is seen again, and a copy answers as its source.
  CDispPrimSet set = AlikeTriangles();
  set.SetColourSet(0)[1] = 0u;
  EXPECT_FALSE(set.CornersAlike(0));
  set.SetColourSet(0)[1] = 0xFF0000FFu;
  EXPECT_TRUE(set.CornersAlike(0));
  set.SetColourSets()[0][2] = 0u;
  const CDispPrimSet copy = set;
  CDispPrimSet assigned = AlikeTriangles();
  ASSERT_TRUE(assigned.CornersAlike(0));
  assigned = copy;
  EXPECT_FALSE(assigned.CornersAlike(0));
}

}

namespace {

// A window of 100 x 100 pixels whose world coordinates are its pixels (x and y), the eye at
// z = 0 looking along -z with a perspective for z below 0 when `perspective`.
CDispPrimSet::SWindowClip PixelClip(double x0, double y0, double x1, double y1, bool perspective, bool centres)
{
  CDispPrimSet::SWindowClip clip;
  // x_window = 50 + 50 * x_ndc: world x maps to x_ndc = (x - 50) / 50.
  double m[16] = {1.0 / 50, 0, 0, 0, 0, 1.0 / 50, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
  if (perspective) {
    // w = -z: the window position is (x, y) / -z.
    m[11] = -1;
    m[15] = 0;
    m[12] = m[13] = 0;
  }
  std::copy(m, m + 16, clip.matrix);
  clip.viewport[0] = 0;
  clip.viewport[1] = 0;
  clip.viewport[2] = 100;
  clip.viewport[3] = 100;
  clip.x0 = x0;
  clip.y0 = y0;
  clip.x1 = x1;
  clip.y1 = y1;
  clip.pixelCentres = centres;
  return clip;
}

}

TEST(CDispPrimSet, CornersReachingARectangleAreThoseOfPrimitivesThatMayDrawThere)
{
  // The primitives kept are those whose corners come within the margin of the rectangle, those
  // with a corner on or behind the eye's plane, and, with pixel centres, not the triangles whose
  // box holds no pixel centre; whole primitives, in list order, at the positions asked for.
  struct SCase {
    std::string name;
    Kind kind;
    std::vector<float> positions; // three floats a corner
    bool uv;
    bool perspective;
    bool centres;
    std::vector<unsigned> expected;
  };
  const double m = CDispPrimSet::kClipMargin;
  const float far = float(40 + m + 1), near = float(40 + m - 1);
  // The rectangle [40, 60) x [40, 60).
  const std::vector<SCase> cases = {
      {"points inside, beyond the margin, within it",
       CDispPrimSet::PRIM_VERTICES,
       {50, 50, 0, 60 + float(m) + 1, 50, 0, 50, near - 2 * float(m), 0, 50, 60 + float(m) - 1, 0},
       false, false, false, {0, 3}},
      {"an edge crossing the rectangle with both ends outside it", CDispPrimSet::PRIM_EDGES,
       {0, 50, 0, 100, 50, 0, 0, 0, 0, 100, 5, 0}, false, false, false, {0, 1}},
      {"triangles below it, around it, in it", CDispPrimSet::PRIM_TRIANGLES,
       {far - 100, 0, 0, far - 90, 0, 0, far - 95, 10, 0, 0, 0, 0, 100, 0, 0, 50, 100, 0, 50, 50, 0, 51, 50, 0, 50, 51, 0},
       false, false, false, {3, 4, 5, 6, 7, 8}},
      {"at the UV positions", CDispPrimSet::PRIM_VERTICES, {50, 50, 0, 90, 90, 0}, true, false, false, {0}},
      {"a corner behind the eye", CDispPrimSet::PRIM_EDGES,
       {-200, -200, -1, -210, -200, 0.5f, -200, -200, -1, -210, -200, -2}, false, true, false, {0, 1}},
      {"triangles holding a pixel centre or not", CDispPrimSet::PRIM_TRIANGLES,
       // Inside [50.6, 51.4] x [50.6, 51.4] no centre; the next holds (51.5, 50.5); the last is a sliver along x = 52.5.
       {50.6f, 50.6f, 0, 51.4f, 50.6f, 0, 51.0f, 51.4f, 0, 51.2f, 50.2f, 0, 51.8f, 50.2f, 0, 51.5f, 50.9f, 0,
        52.49f, 44, 0, 52.51f, 44, 0, 52.5f, 56, 0},
       false, false, true, {3, 4, 5, 6, 7, 8}},
      {"the same without pixel centres", CDispPrimSet::PRIM_TRIANGLES,
       {50.6f, 50.6f, 0, 51.4f, 50.6f, 0, 51.0f, 51.4f, 0}, false, false, false, {0, 1, 2}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CDispPrimSet set;
    CVBO<float>& positions = c.uv ? set.SetUVW() : set.SetXYZ();
    for (const float v : c.positions)
      positions.push_back(v);
    CVBO<float>& other = c.uv ? set.SetXYZ() : set.SetUVW();
    for (std::size_t k = 0; k < c.positions.size(); ++k)
      other.push_back(-1000.0f);
    const unsigned valence = c.kind == CDispPrimSet::PRIM_TRIANGLES ? 3 : c.kind == CDispPrimSet::PRIM_EDGES ? 2 : 1;
    set.Set(c.kind, 1, unsigned(c.positions.size() / (3 * valence)));
    const CDispPrimSet::SWindowClip clip = PixelClip(40, 40, 60, 60, c.perspective, c.centres);
    std::vector<unsigned> corners = {99};
    set.CornersReaching(clip, c.uv ? CDispPrimSet::DM_UVW : 0u, corners);
    EXPECT_EQ(corners, c.expected);
  }
}
