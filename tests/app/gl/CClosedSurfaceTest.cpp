// Whether the faces of a display bound a closed surface, and which way it faces: from triangle
// arrays, and from a display's faces lists with the check on its own thread.
#include "app/gl/CClosedSurface.h"
#include "app/gl/CDisplayMesh.h"
#include "lib/core/CVal.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTask.h"
#include "tests/app/gl/DisplayFixtures.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace F = NJIX::NFixtures;
using Facing = CClosedSurface::EFacing;

// The face list's polygons as fans of triangles, 9 floats each.
std::vector<float> Triangles(const F::SFaceList& faces)
{
  std::vector<float> out;
  for (const std::vector<unsigned>& poly : faces.polys)
    for (std::size_t k = 1; k + 1 < poly.size(); ++k)
      for (const unsigned id : {poly[0], poly[k], poly[k + 1]}) {
        const NJIX::CVector3& p = faces.points[id];
        out.insert(out.end(), {float(p.x), float(p.y), float(p.z)});
      }
  return out;
}

// Triangle t's corners in the other order.
void Flip(std::vector<float>& corners, std::size_t t)
{
  for (unsigned k = 0; k < 3; ++k)
    std::swap(corners[9 * t + 3 + k], corners[9 * t + 6 + k]);
}

}

TEST(CClosedSurfaceTest, AClosedSurfaceFacesTheWayItsTrianglesTurn)
{
  struct SCase {
    const char* name;
    std::vector<std::vector<float>> parts;
    Facing facing;
  };
  const std::vector<float> cube = Triangles(F::Cube(2.0));
  std::vector<float> inward = cube;
  for (std::size_t t = 0; t < inward.size() / 9; ++t)
    Flip(inward, t);
  std::vector<float> oneFlipped = cube;
  Flip(oneFlipped, 3);
  const std::vector<float> holed(cube.begin(), cube.end() - 9);
  // The cube cut in two along its edges: the halves meet where their corners are the same points.
  const std::vector<float> half0(cube.begin(), cube.begin() + 9 * 5), half1(cube.begin() + 9 * 5, cube.end());
  // A square drawn from both sides encloses nothing.
  std::vector<float> sheet = Triangles(F::QuadStrip(1)), back = sheet;
  for (std::size_t t = 0; t < back.size() / 9; ++t)
    Flip(back, t);
  sheet.insert(sheet.end(), back.begin(), back.end());
  std::vector<float> collapsed = cube;
  for (unsigned k = 0; k < 3; ++k)
    collapsed[3 + k] = collapsed[k];
  std::vector<float> notANumber = cube;
  notANumber[4] = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> twoCubes = cube;
  for (std::size_t k = 0; k < cube.size(); ++k)
    twoCubes.push_back(cube[k] + (k % 3 == 0 ? 5.0f : 0.0f));
  std::vector<float> negativeZero = cube;
  for (float& v : negativeZero)
    if (v == 0.0f)
      v = &v - negativeZero.data() < 40 ? -0.0f : 0.0f;
  const SCase cases[] = {
      {"cube", {cube}, CClosedSurface::OUTWARD},
      {"cube turned inside out", {inward}, CClosedSurface::INWARD},
      {"one triangle turned", {oneFlipped}, CClosedSurface::OPEN},
      {"a triangle missing", {holed}, CClosedSurface::OPEN},
      {"cut in two islands", {half0, half1}, CClosedSurface::OUTWARD},
      {"two cubes apart", {twoCubes}, CClosedSurface::OUTWARD},
      {"corners at -0 and 0", {negativeZero}, CClosedSurface::OUTWARD},
      {"a sheet drawn from both sides", {sheet}, CClosedSurface::OPEN},
      {"a collapsed triangle", {collapsed}, CClosedSurface::OPEN},
      {"a corner not a number", {notANumber}, CClosedSurface::OPEN},
      {"nothing", {}, CClosedSurface::OPEN},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CClosedSurface::STriangles> parts;
    for (const std::vector<float>& part : c.parts)
      parts.push_back({part.data(), part.size() / 9});
    EXPECT_EQ(CClosedSurface::Facing(parts), c.facing);
  }
}

TEST(CClosedSurfaceTest, ADisplayIsCheckedOnceForItsPositionsAndOnlyWhenBig)
{
  NJIX::CVal root(NJIX::VT_TABLE);
  root.Add("Prefs", NJIX::CRef(NJIX::VT_TABLE));
  root.Add("Vars", NJIX::CRef(NJIX::VT_TABLE));
  root.Set("Vars").Add("TexelDensity", NJIX::CRef(1.0));
  const auto build = [&root](NJIX::CMultiMeshUV& mesh, CDisplayMesh& display) {
    NJIX::CDataRepport replaced;
    replaced.TaskDataType = NJIX::TASKDATA_MESH;
    display.UpdateFromRepport(mesh, replaced, root);
  };
  NJIX::CMultiMeshUV cubeMesh;
  ASSERT_EQ(F::BuildMesh(cubeMesh, F::Cube()), 0u);
  cubeMesh.Upgrade(false);
  CDisplayMesh cube;
  build(cubeMesh, cube);

  CClosedSurface closed;
  // A small mesh is not checked: its faces cost little.
  EXPECT_EQ(closed.Update(cube), CClosedSurface::OPEN);
  EXPECT_EQ(closed.GetChecksNB(), 0u);
  closed.leastTriangles = 1;
  closed.Update(cube);
  closed.Wait();
  EXPECT_EQ(closed.Update(cube), CClosedSurface::OUTWARD);
  EXPECT_EQ(closed.GetChecksNB(), 1u);
  ASSERT_EQ(closed.GetBox().size(), 6u);
  EXPECT_EQ(closed.GetBox()[0], 0.0);
  EXPECT_EQ(closed.GetBox()[5], 1.0);
  // The same positions: the answer kept.
  EXPECT_EQ(closed.Update(cube), CClosedSurface::OUTWARD);
  EXPECT_EQ(closed.GetChecksNB(), 1u);

  // Other lists: checked again, and open while the check runs.
  NJIX::CMultiMeshUV twoMesh;
  displaytest::BuildTwoIslands(twoMesh);
  CDisplayMesh two;
  build(twoMesh, two);
  closed.Update(two);
  closed.Wait();
  EXPECT_EQ(closed.Update(two), CClosedSurface::OPEN) << "a strip beside the cube";
  EXPECT_EQ(closed.GetChecksNB(), 2u);
  EXPECT_TRUE(closed.GetBox().empty());
}
