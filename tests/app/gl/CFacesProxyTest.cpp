// The coarse copy of the faces that a moving view draws, without a display: what it keeps of the
// faces, where it is made again, and that it does not depend on the thread count.
#include "app/gl/CFacesProxy.h"
#include "app/gl/CDisplayMesh.h"
#include "app/gl/CCustomColorMapper.h"
#include "lib/core/CVal.h"
#include "lib/core/NParallel.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTask.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <vector>

namespace {

namespace F = NJIX::NFixtures;

using Point = std::array<float, 3>;

Point CornerOf(const CVBO<float>& positions, std::size_t corner)
{
  return {positions[3 * corner], positions[3 * corner + 1], positions[3 * corner + 2]};
}

double Area(const Point& a, const Point& b, const Point& c)
{
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// The 3D position of corner c of a set, its vertices shared or not.
Point CornerOf(const CDispPrimSet& set, std::size_t corner)
{
  return CornerOf(set.GetXYZ(), set.CornerVertex(corner));
}

double AreaOf(const CDispPrimSet& set)
{
  double area = 0.0;
  for (std::size_t t = 0; t < set.GetPrimNB(); ++t)
    area += Area(CornerOf(set, 3 * t), CornerOf(set, 3 * t + 1), CornerOf(set, 3 * t + 2));
  return area;
}

// Two grids of 40 x 40 quads side by side, apart in the mesh but meeting along x = 40 in space (an
// island border of a cut mesh), UVs 1 / 100 of the positions: 6400 triangles, two islands.
class CFacesProxyTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_EQ(F::BuildMesh(mesh, F::Joined(F::QuadGrid(40, 40), F::Moved(F::QuadGrid(40, 40), NJIX::CVector3(40, 0, 0)))),
              0u);
    mesh.Upgrade(false);
    ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
    for (unsigned v = 0; v < mesh.GetVertsNB(); ++v) {
      NJIX::CVertexUV& vertex = mesh.GetVert(v);
      const NJIX::CVector3 p = vertex.Get3D();
      vertex.SetUVW(p.x / 100, p.y / 100, 0);
    }
    root.Add("Prefs", NJIX::CRef(NJIX::VT_TABLE));
    root.Add("Vars", NJIX::CRef(NJIX::VT_TABLE));
    root.Set("Vars").Add("TexelDensity", NJIX::CRef(1.0));
    root.Set("Vars").Add("Viewport", NJIX::CRef(NJIX::VT_TABLE));
    root.Set("Vars.Viewport").Add("ColorMapIDDisplayed", NJIX::CRef(int(CCustomColorMapper::MAP_STRETCH)));
    Replace();
    proxy.targetTriangles = 400;
  }
  // The display built again from nothing, as after a load.
  void Replace()
  {
    NJIX::CDataRepport replaced;
    replaced.TaskDataType = NJIX::TASKDATA_MESH;
    display.UpdateFromRepport(mesh, replaced, root);
  }
  // Island 0's UVs stretched along u: its UVs and its stretch colours change, nothing else.
  void StretchIsland0()
  {
    NJIX::CSubMesh& island = mesh.GetSubMesh(0);
    for (unsigned k = 0; k < island.GetVertsNB(); ++k) {
      NJIX::CVertexUV& vertex = island.GetVert(k);
      const NJIX::CVector3 uv = vertex.GetUVW();
      vertex.SetUVW(uv.x * (1.0 + uv.y * 3.0), uv.y, 0);
    }
    NJIX::CDataRepport report;
    report.SetSubMeshRepport(0).UVCoordsChanged = true;
    display.UpdateFromRepport(mesh, report, root);
  }

  NJIX::CMultiMeshUV mesh;
  NJIX::CVal root{NJIX::VT_TABLE};
  CDisplayMesh display;
  CFacesProxy proxy;
};

TEST_F(CFacesProxyTest, TheCopyKeepsTheSurfaceWithAFractionOfItsTriangles)
{
  ASSERT_TRUE(proxy.Update(display, false));
  const std::size_t copied = proxy.GetTrianglesNB();
  EXPECT_GE(copied, proxy.targetTriangles / 4);
  EXPECT_LE(copied, 2 * proxy.targetTriangles);
  double sourceArea = 0.0, copyArea = 0.0;
  for (unsigned i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const CDispPrimSet& faces = display.GetSubMesh(i).GetList(1);
    const CDispPrimSet& copy = proxy.GetIslandSet(i);
    ASSERT_GT(copy.GetPrimNB(), 0u);
    ASSERT_EQ(copy.GetXYZ().size(), 9 * std::size_t(copy.GetPrimNB()));
    ASSERT_EQ(proxy.GetSources(i).size(), copy.GetPrimNB());
    sourceArea += AreaOf(faces);
    copyArea += AreaOf(copy);
    std::set<std::array<Point, 3>> seen;
    for (unsigned t = 0; t < copy.GetPrimNB(); ++t) {
      std::array<Point, 3> corners = {CornerOf(copy.GetXYZ(), 3 * t), CornerOf(copy.GetXYZ(), 3 * t + 1),
                                      CornerOf(copy.GetXYZ(), 3 * t + 2)};
      // No triangle whose corners met, none twice.
      EXPECT_GT(Area(corners[0], corners[1], corners[2]), 0.0) << "triangle " << t;
      std::sort(corners.begin(), corners.end());
      EXPECT_TRUE(seen.insert(corners).second) << "triangle " << t << " twice";
      // Inside the grids, on their plane.
      for (const Point& p : corners) {
        EXPECT_GE(p[0], 0.0f);
        EXPECT_LE(p[0], 80.0f);
        EXPECT_GE(p[1], 0.0f);
        EXPECT_LE(p[1], 40.0f);
        EXPECT_EQ(p[2], 0.0f);
      }
      // The orientation, normals and map colour of the triangle it stands for.
      const unsigned source = proxy.GetSources(i)[t];
      const auto turn = [](const CDispPrimSet& set, std::size_t first) {
        const Point a = CornerOf(set, first), b = CornerOf(set, first + 1), c = CornerOf(set, first + 2);
        return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
      };
      EXPECT_GT(turn(copy, 3 * t) * turn(faces, 3 * std::size_t(source)), 0.0f) << "triangle " << t;
      for (unsigned k = 0; k < 3; ++k) {
        // The source's colour and normal are those it is drawn with.
        const std::size_t drawn = faces.IsIndexed() ? faces.TriangleVertex(source) : 3 * std::size_t(source) + k;
        EXPECT_EQ(copy.GetColourSets()[0][3 * t + k],
                  faces.GetColourSets()[CDisplaySubMesh::COLOR_MAP][faces.TriangleVertex(source)]);
        for (unsigned axis = 0; axis < 3; ++axis)
          EXPECT_EQ(copy.GetNormals()[9 * t + 3 * k + axis], faces.GetNormals()[unsigned(3 * drawn + axis)]);
      }
    }
  }
  // Corners move inwards at the outer border only.
  EXPECT_NEAR(copyArea, sourceArea, 0.15 * sourceArea);
}

TEST_F(CFacesProxyTest, IslandsThatMeetInSpaceMeetInTheCopy)
{
  ASSERT_TRUE(proxy.Update(display, false));
  // The corners of island 0's copy on its right side are corners of island 1's copy too: the
  // cells across the border are shared, and so are their points.
  const auto corners = [&](unsigned island) {
    std::set<Point> points;
    const CVBO<float>& p = proxy.GetIslandSet(island).GetXYZ();
    for (std::size_t c = 0; c < p.size() / 3; ++c)
      points.insert(CornerOf(p, c));
    return points;
  };
  const std::set<Point> left = corners(0), right = corners(1);
  float rightmost = 0.0f;
  for (const Point& p : left)
    rightmost = std::max(rightmost, p[0]);
  std::size_t border = 0, shared = 0;
  for (const Point& p : left)
    if (p[0] == rightmost) {
      ++border;
      shared += right.count(p);
    }
  EXPECT_GE(border, 5u);
  EXPECT_EQ(shared, border);
}

TEST_F(CFacesProxyTest, TheCopyIsMadeAgainOnlyFromOtherPositions)
{
  ASSERT_TRUE(proxy.Update(display, false));
  CFacesProxy uvProxy;
  uvProxy.targetTriangles = proxy.targetTriangles;
  ASSERT_TRUE(uvProxy.Update(display, true));
  ASSERT_EQ(proxy.GetBuildsNB(), 1u);
  // Nothing changed.
  EXPECT_TRUE(proxy.Update(display, false));
  EXPECT_TRUE(uvProxy.Update(display, true));
  EXPECT_EQ(proxy.GetBuildsNB(), 1u);
  EXPECT_EQ(uvProxy.GetBuildsNB(), 1u);
  const unsigned recolours = proxy.GetRecoloursNB();
  // A UV change: the UV copy is made again; the 3D copy keeps its corners and takes the new
  // stretch colours.
  StretchIsland0();
  EXPECT_TRUE(proxy.Update(display, false));
  EXPECT_TRUE(uvProxy.Update(display, true));
  EXPECT_EQ(proxy.GetBuildsNB(), 1u);
  EXPECT_EQ(proxy.GetRecoloursNB(), recolours + 1);
  EXPECT_EQ(uvProxy.GetBuildsNB(), 2u);
  const CDispPrimSet& faces = display.GetSubMesh(0).GetList(1);
  const unsigned source = proxy.GetSources(0)[0];
  EXPECT_EQ(proxy.GetIslandSet(0).GetColourSets()[0][0],
            faces.GetColourSets()[CDisplaySubMesh::COLOR_MAP][faces.TriangleVertex(source)]);
  // The same mesh loaded again: lists made anew, so a copy made anew, whatever they hold.
  Replace();
  EXPECT_TRUE(proxy.Update(display, false));
  EXPECT_EQ(proxy.GetBuildsNB(), 2u);
}

TEST_F(CFacesProxyTest, ASmallMeshHasNoCopy)
{
  proxy.targetTriangles = 3201;
  EXPECT_FALSE(proxy.Update(display, false));
  EXPECT_FALSE(proxy.HasCopy());
  EXPECT_EQ(proxy.GetTrianglesNB(), 0u);
  // Drawing nothing is drawing nothing: no context needed.
  proxy.Display(0, CDispPrimSet::DM_DRAW);
}

// A view that also moves smaller meshes faces only asks for a share of them: the copy is made,
// with about that share, and made again when the share changes.
TEST_F(CFacesProxyTest, ASmallMeshHasTheAskedShareOfItsTrianglesInItsCopy)
{
  proxy.targetTriangles = 3201;
  struct SCase {
    unsigned share;
    bool copy;
  };
  for (const SCase& c : {SCase{0, false}, SCase{1, false}, SCase{4, true}, SCase{16, true}}) {
    SCOPED_TRACE("share " + std::to_string(c.share));
    proxy.smallMeshShare = c.share;
    EXPECT_EQ(proxy.Update(display, false), c.copy);
    EXPECT_EQ(proxy.HasCopy(), c.copy);
    if (!c.copy)
      continue;
    const std::size_t aimed = 6400 / c.share;
    EXPECT_GE(proxy.GetTrianglesNB(), aimed / 4);
    EXPECT_LE(proxy.GetTrianglesNB(), 2 * aimed);
  }
  // At twice the target or more the share plays no part.
  proxy.targetTriangles = 400;
  proxy.smallMeshShare = 4;
  ASSERT_TRUE(proxy.Update(display, false));
  const std::size_t withShare = proxy.GetTrianglesNB();
  proxy.smallMeshShare = 0;
  ASSERT_TRUE(proxy.Update(display, false));
  EXPECT_EQ(proxy.GetTrianglesNB(), withShare);
}

TEST_F(CFacesProxyTest, TheCopyDoesNotDependOnTheThreadCount)
{
  std::vector<std::vector<float>> copies;
  for (const unsigned threads : {1u, 4u}) {
    NJIX::NParallel::Testing::ForcedThreads() = threads;
    CFacesProxy copy;
    copy.targetTriangles = proxy.targetTriangles;
    ASSERT_TRUE(copy.Update(display, false));
    std::vector<float> all;
    for (unsigned i = 0; i < 2; ++i) {
      const CDispPrimSet& set = copy.GetIslandSet(i);
      all.insert(all.end(), set.GetXYZ().begin(), set.GetXYZ().end());
      for (const unsigned c : set.GetColourSets()[0])
        all.push_back(float(c));
    }
    copies.push_back(all);
  }
  NJIX::NParallel::Testing::ForcedThreads() = 0;
  EXPECT_EQ(copies[0], copies[1]);
}

}
