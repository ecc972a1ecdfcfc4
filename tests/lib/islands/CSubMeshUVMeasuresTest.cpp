// The island's computed measures: values, laziness and failures.

#include "lib/islands/CSubMeshUV.h"

#include "lib/mesh/CEdgeUV.h"
#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/islands/NGeoTopoMeasures.h"
#include "lib/core/NParallel.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <map>
#include <string>
#include <vector>

using NJIX::CBox3D;
using NJIX::CEx;
using NJIX::CExBadType;
using NJIX::CMultiMeshUV;
using NJIX::CRef;
using NJIX::CSubMesh;
using NJIX::CVal;
using NJIX::CVector3;
namespace F = NJIX::NFixtures;
namespace PT = NJIX::NGeoTopo::PolygonTools;
namespace MT = NJIX::NGeoTopo::MeshTools;

namespace {

// Measures that must run again after a UV move. The last four also depend on the 3D positions, so
// a 3D move reruns them too.
const std::vector<std::string> kUVMeasures = {"BBoxUV", "TrisAreaUV", "AreaUV", "TrisS", "PolysS", "Stretch",
                                              "ADMin_ADMax_AQS_AQP"};
// Measures that a UV move must leave alone; they follow the 3D positions only.
const std::vector<std::string> k3DMeasures = {"BBox3D", "TrisArea3D", "Area3D"};
const std::vector<std::string> kTopoMeasures = {"Genus", "PolyIDs"};

void Build(CMultiMeshUV& mesh, const F::SFaceList& input, bool fillHoles = false)
{
  ASSERT_EQ(F::BuildMesh(mesh, input), 0u);
  // The tests fetch islands with GetSubMesh after this step. With fillHoles set, an open inner rim
  // gets a fill-in polygon: a ring of 6 quads becomes an island of 7 polygons.
  mesh.Upgrade(fillHoles);
}

// UVs that are not a copy of the 3D positions: every vertex moved by its own small amount in the
// plane w = 0.
void WobbleUVs(CSubMesh& island)
{
  for (unsigned int k = 0; k < island.GetVertsNB(); ++k) {
    const CVector3& p = island.GetVert(k).Get3D();
    // Adding z to y keeps points that differ only in height apart in UV space. The offsets depend
    // on k alone, so each run builds the same layout; vertex 0 moves by (0, 0.1).
    island.GetVert(k).SetUVW(p.x + 0.1 * std::sin(3.0 * k), p.y + p.z + 0.1 * std::cos(5.0 * k), 0.0);
  }
}

// A flat ring of `around` quads between the radii inner and outer.
F::SFaceList Annulus(unsigned int around, double inner, double outer)
{
  F::SFaceList out;
  // The inner ring takes point indices 0 to around - 1 and the outer ring the next `around`
  // indices, which the quads below rely on.
  for (const double radius : {inner, outer})
    for (unsigned int i = 0; i < around; ++i) {
      const double a = 2.0 * M_PI * i / around;
      out.points.emplace_back(radius * std::cos(a), radius * std::sin(a), 0.0);
    }
  for (unsigned int i = 0; i < around; ++i) {
    // Wraps the last quad back to the start of the ring: with around = 8, i = 7 gives next = 0 and
    // the quad {7, 0, 8, 15}.
    const unsigned int next = (i + 1) % around;
    out.polys.push_back({i, next, around + next, around + i});
  }
  return out;
}

// Compares with no tolerance: both boxes should come from the same coordinates, so a difference in
// the last bit already counts as a stale or wrong box.
void ExpectSameBox(const CBox3D& a, const CBox3D& b)
{
  EXPECT_EQ(a.GetIsSet(), b.GetIsSet());
  EXPECT_EQ(a.GetXMin(), b.GetXMin());
  EXPECT_EQ(a.GetXMax(), b.GetXMax());
  EXPECT_EQ(a.GetYMin(), b.GetYMin());
  EXPECT_EQ(a.GetYMax(), b.GetYMax());
  EXPECT_EQ(a.GetZMin(), b.GetZMin());
  EXPECT_EQ(a.GetZMax(), b.GetZMax());
}

// Every measure read through the tree equals the same measure computed here from the elements.
void ExpectMeasuresMatchDirectComputation(const CSubMesh& island)
{
  const unsigned int triangles = island.GetTrisNB();
  ExpectSameBox(island.GetBox3D("BBox3D"), island.GetBBox3D());
  ExpectSameBox(island.GetBox3D("BBoxUV"), island.GetBBox());
  const std::vector<double> areas3D = island.GetDoubles("TrisArea3D");
  const std::vector<double> areasUV = island.GetDoubles("TrisAreaUV");
  const std::vector<double> stretches = island.GetDoubles("TrisS");
  // The size checks are fatal because the loop below indexes all three arrays by triangle.
  ASSERT_EQ(areas3D.size(), triangles);
  ASSERT_EQ(areasUV.size(), triangles);
  ASSERT_EQ(stretches.size(), triangles);
  double area3D = 0.0, areaUV = 0.0;
  for (unsigned int k = 0; k < triangles; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(areas3D[k], island.GetTri(k).Area(true, false));
    // The second argument asks for a signed area. Only a flat island has a meaningful sign, so the
    // expectation switches with IsFlat().
    EXPECT_EQ(areasUV[k], island.GetTri(k).Area(false, island.IsFlat()));
    EXPECT_EQ(stretches[k], PT::S(areasUV[k], areas3D[k]));
    area3D += areas3D[k];
    // Flipped triangles have negative areas in a flat island. Summing magnitudes keeps them from
    // cancelling the others, as AreaUV does.
    areaUV += std::fabs(areasUV[k]);
  }
  // The totals are compared within a few units in the last place, not exactly, since the result of
  // a floating-point sum depends on the order of its terms.
  EXPECT_DOUBLE_EQ(island.GetDouble("Area3D"), area3D);
  EXPECT_DOUBLE_EQ(island.GetDouble("AreaUV"), areaUV);
  EXPECT_DOUBLE_EQ(island.GetDouble("Area3D"), PT::GetArea(island, 0, true));

  const std::vector<int> polyIDs = island.GetInts("PolyIDs");
  const std::vector<double> polyStretches = island.GetDoubles("PolysS");
  ASSERT_EQ(polyStretches.size(), polyIDs.size());
  for (unsigned int k = 0; k < polyIDs.size(); ++k) {
    // PolyIDs holds mesh-wide ids, so the polygon is looked up in the mesh and not in the island.
    // Entry k of PolysS belongs to entry k of PolyIDs.
    const NJIX::CPolyUV& poly = island.GetMeshUV().GetPoly(unsigned(polyIDs[k]));
    EXPECT_EQ(polyStretches[k], PT::S(PT::GetPolyArea(poly, false), PT::GetPolyArea(poly, true)));
  }

  // The expected figures are derived from the per-triangle stretches already checked above, so a
  // mismatch here points at the statistics and not at their input.
  const std::vector<double> expectedStretch = PT::Stretches(stretches, nullptr, DBL_MAX);
  const std::vector<double> stretch = island.GetDoubles("Stretch");
  ASSERT_EQ(stretch.size(), 7u);
  for (unsigned int k = 0; k < 7; ++k)
    EXPECT_EQ(stretch[k], expectedStretch[k]) << k;
  EXPECT_EQ(island.GetDoubles("ADMin_ADMax_AQS_AQP"), MT::Angulars(island, nullptr));
}

// Counts the runs of one measure's update function by wrapping it. Slot N is one measure.
template <int N>
struct SCounter
{
  // The update function is a plain static function with no room for captured state. The template
  // number gives each measure its own Update, with its own counter and saved original.
  static inline int calls = 0;
  static inline CVal::UpdateFunction original = nullptr;
  static void Update(CVal& node)
  {
    ++calls;
    original(node);
  }
  static void Wrap(CSubMesh& island, const std::string& name)
  {
    CVal& node = island.Set(name);
    // The original must be saved before it is replaced. Wrapping the same node twice with one slot
    // would save Update as its own original, and the next read would recurse without end.
    original = node.GetUpdateFunction();
    ASSERT_NE(original, nullptr) << name;
    node.SetUpdateFunction(&Update);
    calls = 0;
  }
};

// The update runs of every measure of one island, by name.
class CUpdateCounts
{
public:
  // The slot numbers here must match those in Take(), which pairs each name with a number again.
  // The counters are static, so two objects alive at once would share and reset the same counts.
  explicit CUpdateCounts(CSubMesh& island)
  {
    Wrap<0>(island, "BBox3D");
    Wrap<1>(island, "TrisArea3D");
    Wrap<2>(island, "Area3D");
    Wrap<3>(island, "BBoxUV");
    Wrap<4>(island, "TrisAreaUV");
    Wrap<5>(island, "AreaUV");
    Wrap<6>(island, "TrisS");
    Wrap<7>(island, "PolysS");
    Wrap<8>(island, "Stretch");
    Wrap<9>(island, "ADMin_ADMax_AQS_AQP");
    Wrap<10>(island, "Genus");
    Wrap<11>(island, "PolyIDs");
  }
  // Returns the runs since the previous call and sets the counters back to zero, so each check
  // covers only the reads made after the one before it.
  std::map<std::string, int> Take()
  {
    std::map<std::string, int> counts = {
      {"BBox3D", Take<0>()}, {"TrisArea3D", Take<1>()}, {"Area3D", Take<2>()}, {"BBoxUV", Take<3>()},
      {"TrisAreaUV", Take<4>()}, {"AreaUV", Take<5>()}, {"TrisS", Take<6>()}, {"PolysS", Take<7>()},
      {"Stretch", Take<8>()}, {"ADMin_ADMax_AQS_AQP", Take<9>()}, {"Genus", Take<10>()}, {"PolyIDs", Take<11>()},
    };
    return counts;
  }

private:
  template <int N>
  static void Wrap(CSubMesh& island, const std::string& name)
  {
    SCounter<N>::Wrap(island, name);
  }
  template <int N>
  static int Take()
  {
    const int calls = SCounter<N>::calls;
    SCounter<N>::calls = 0;
    return calls;
  }
};

// Reads the twelve wrapped measures for their side effect: a read runs the update function if the
// node is out of date. The values themselves are dropped.
void ReadAll(const CSubMesh& island)
{
  island.GetBox3D("BBox3D");
  island.GetDoubles("TrisArea3D");
  island.GetDouble("Area3D");
  island.GetBox3D("BBoxUV");
  island.GetDoubles("TrisAreaUV");
  island.GetDouble("AreaUV");
  island.GetDoubles("TrisS");
  island.GetDoubles("PolysS");
  island.GetDoubles("Stretch");
  island.GetDoubles("ADMin_ADMax_AQS_AQP");
  island.GetTable("Genus");
  island.GetInts("PolyIDs");
}

}

TEST(CSubMeshUVMeasuresTest, MeasuresEqualADirectComputationBeforeAndAfterMoves)
{
  CMultiMeshUV mesh;
  Build(mesh, F::Cylinder(6, 2), true);
  CSubMesh& island = mesh.GetSubMesh(0);
  WobbleUVs(island);
  {
    SCOPED_TRACE("fresh");
    ExpectMeasuresMatchDirectComputation(island);
  }
  // The third coordinate stays 0, so the island remains flat and its UV areas stay signed for the
  // second comparison.
  island.GetVert(3).SetUVW(CVector3(7, 8, 0));
  island.GetVert(5).Set3D(CVector3(0, 0, 4));
  {
    SCOPED_TRACE("after a UV and a 3D move");
    ExpectMeasuresMatchDirectComputation(island);
  }
  // A layout that is not flat has unsigned UV areas.
  island.GetVert(0).SetUVW(CVector3(1, 2, 0.5));
  {
    SCOPED_TRACE("not flat");
    ExpectMeasuresMatchDirectComputation(island);
  }
}

TEST(CSubMeshUVMeasuresTest, MeasuresAreRecomputedOnlyWhenTheirStampMoved)
{
  CMultiMeshUV mesh;
  Build(mesh, F::QuadGrid(3, 2));
  CSubMesh& island = mesh.GetSubMesh(0);
  // Wrapped before the first read, so that the first computation is counted as well.
  CUpdateCounts counts(island);
  // Takes the expected runs of the UV measures and of the pure 3D measures since the last check.
  // Calling it also clears the counters.
  auto expectCounts = [&counts](int uv, int xyz, const std::string& when) {
    SCOPED_TRACE(when);
    const std::map<std::string, int> taken = counts.Take();
    for (const std::string& name : kUVMeasures)
      EXPECT_EQ(taken.at(name), uv) << name;
    for (const std::string& name : k3DMeasures)
      EXPECT_EQ(taken.at(name), xyz) << name;
    // The topological measures follow every read (PolysS reads PolyIDs once more).
    EXPECT_GE(taken.at("Genus"), 1) << "Genus";
    EXPECT_GE(taken.at("PolyIDs"), 1) << "PolyIDs";
  };

  ReadAll(island);
  // One run each, although some measures are read directly and also serve as sources: TrisS is
  // read by name and again for Stretch.
  expectCounts(1, 1, "first reads");
  ReadAll(island);
  ReadAll(island);
  expectCounts(0, 0, "reads without a move");

  island.GetVert(2).SetUVW(CVector3(0.5, 0.25, 0.0));
  ReadAll(island);
  ReadAll(island);
  expectCounts(1, 0, "after a UV move");

  island.GetVert(2).Set3D(CVector3(0.5, 0.25, 1.0));
  ReadAll(island);
  // TrisS, PolysS and the angular figures follow both stamps.
  const std::map<std::string, int> taken = counts.Take();
  for (const char* name : {"TrisS", "PolysS", "Stretch", "ADMin_ADMax_AQS_AQP", "BBox3D", "TrisArea3D", "Area3D"})
    EXPECT_EQ(taken.at(name), 1) << name;
  for (const char* name : {"BBoxUV", "TrisAreaUV", "AreaUV"})
    EXPECT_EQ(taken.at(name), 0) << name;

  // Writing an equal position reports nothing; a silent write plus one stamp step recomputes once.
  island.GetVert(2).SetUVW(CVector3(0.5, 0.25, 0.0));
  ReadAll(island);
  expectCounts(0, 0, "after an equal write");
  // Writes the island's own UVs back unchanged. The UV measures still run once, because
  // recomputation follows the stamp and does not compare coordinates.
  MT::SetCoordinates(island, MT::ExtractCoordinates(island, false), false);
  ReadAll(island);
  expectCounts(1, 0, "after a silent write and one stamp step");

  // Reading one derived value brings its sources up to date once.
  island.GetVert(0).SetUVW(CVector3(-1, -1, 0));
  // Stretch pulls in TrisS, which pulls in TrisAreaUV. TrisArea3D is still current after a UV
  // move, and AreaUV is not a source of Stretch, so both stay at zero runs.
  island.GetDoubles("Stretch");
  const std::map<std::string, int> chain = counts.Take();
  EXPECT_EQ(chain.at("Stretch"), 1);
  EXPECT_EQ(chain.at("TrisS"), 1);
  EXPECT_EQ(chain.at("TrisAreaUV"), 1);
  EXPECT_EQ(chain.at("TrisArea3D"), 0);
  EXPECT_EQ(chain.at("AreaUV"), 0);
}

TEST(CSubMeshUVMeasuresTest, FlippedTriangleOfAFlatIsland)
{
  CMultiMeshUV mesh;
  Build(mesh, F::Fan(4, true));
  CSubMesh& island = mesh.GetSubMesh(0);
  // Moving the centre out past the rim flips the triangles on that side.
  mesh.GetVert(0).SetUVW(CVector3(1.5, 0.0, 0.0));
  const std::vector<double> areas = island.GetDoubles("TrisAreaUV");
  const std::vector<double> stretches = island.GetDoubles("TrisS");
  unsigned int flipped = 0;
  double sum = 0.0;
  for (unsigned int k = 0; k < areas.size(); ++k) {
    sum += std::fabs(areas[k]);
    // A triangle's stretch carries the sign of its UV area, so both must agree with IsInverted().
    EXPECT_EQ(areas[k] < 0.0, stretches[k] < 0.0) << k;
    EXPECT_EQ(areas[k] < 0.0, island.GetTri(k).IsInverted()) << k;
    flipped += areas[k] < 0.0 ? 1 : 0;
  }
  // Some but not all triangles must flip; otherwise the sign checks above would cover only one of
  // the two cases.
  EXPECT_GT(flipped, 0u);
  EXPECT_LT(flipped, areas.size());
  EXPECT_DOUBLE_EQ(island.GetDouble("AreaUV"), sum);
  // Statistics use magnitudes.
  EXPECT_GT(island.GetDoubles("Stretch")[0], 0.0);

  // The same layout lifted off the plane is no longer flat: every UV area counts unsigned.
  mesh.GetVert(1).SetUVW(CVector3(1.0, 0.0, 1e-3));
  for (const double area : island.GetDoubles("TrisAreaUV"))
    EXPECT_GE(area, 0.0);
  for (const double s : island.GetDoubles("TrisS"))
    EXPECT_GE(s, 0.0);
}

// A large island's UV areas are measured in blocks on the workers, triangles whose corner cache
// is still empty after them: every triangle gets its own signed area at any thread count.
TEST(CSubMeshUVMeasuresTest, UVAreasOfALargeIslandAreEachTrianglesOwnAtAnyThreadCount)
{
  CMultiMeshUV mesh;
  Build(mesh, F::QuadGrid(200, 180));
  CSubMesh& island = mesh.GetSubMesh(0);
  // 200 by 180 quads with two triangles each make 72000 triangles, above the size this test needs.
  ASSERT_GT(island.GetTrisNB(), 65536u);
  WobbleUVs(island);
  // Every 997th vertex pushed past its neighbours: the triangles around it turn over.
  for (unsigned int k = 0; k < island.GetVertsNB(); k += 997) {
    const CVector3 uvw = island.GetVert(k).GetUVW();
    island.GetVert(k).SetUVW(uvw.x + 2.5, uvw.y, 0.0);
  }
  // The destructor puts the forced thread count back to 0 even when a fatal assertion leaves the
  // test early, so later tests are not affected.
  struct SThreads
  {
    ~SThreads() { NJIX::NParallel::Testing::ForcedThreads() = 0; }
  } reset;
  for (const unsigned int threads : {1u, 3u, 8u}) {
    for (const bool emptyCaches : {false, true}) {
      SCOPED_TRACE(testing::Message() << threads << " threads" << (emptyCaches ? ", caches emptied" : ""));
      NJIX::NParallel::Testing::ForcedThreads() = threads;
      // A vertex moved: the areas are measured again.
      const CVector3 first = island.GetVert(0).GetUVW();
      // Without this small move the areas from the previous pass would still be current, and the
      // new thread count would not be exercised at all.
      island.GetVert(0).SetUVW(first.x + 1e-3, first.y, 0.0);
      // Empties every fifth triangle's cache and the unbroken run from 30001 to 30099, so the
      // workers meet both scattered and neighbouring empty caches.
      if (emptyCaches)
        for (unsigned int k = 0; k < island.GetTrisNB(); ++k)
          if (k % 5 == 0 || (k > 30000 && k < 30100))
            island.GetTri(k).InvalidateVertCache();
      const std::vector<double> areas = island.GetDoubles("TrisAreaUV");
      ASSERT_EQ(areas.size(), island.GetTrisNB());
      ASSERT_TRUE(island.IsFlat());
      unsigned int flipped = 0;
      for (unsigned int k = 0; k < areas.size(); ++k) {
        // Exact equality with the triangle's own signed area: the thread count must not change
        // even the last bit. The assertion is fatal so that one error does not print thousands of
        // lines.
        ASSERT_EQ(areas[k], island.GetTri(k).Area(false, true)) << "triangle " << k;
        flipped += areas[k] < 0.0 ? 1 : 0;
      }
      EXPECT_GT(flipped, 0u);
    }
  }
}

TEST(CSubMeshUVMeasuresTest, TrianglesWithoutAreaGiveTheLargestStretchAndNoNaN)
{
  CMultiMeshUV mesh;
  Build(mesh, F::QuadStrip(2));
  CSubMesh& island = mesh.GetSubMesh(0);
  // The second quad collapses onto the line x = 1 in 3D; its UVs keep their area.
  mesh.GetVert(4).Set3D(CVector3(1, 0.25, 0));
  // All four corners of the second quad now have x = 1, so both of its triangles have an area of
  // exactly zero and the comparison with 0.0 below finds them.
  mesh.GetVert(5).Set3D(CVector3(1, 0.75, 0));
  const std::vector<double> stretches = island.GetDoubles("TrisS");
  unsigned int collapsed = 0;
  for (unsigned int k = 0; k < stretches.size(); ++k)
    if (island.GetTri(k).Area(true, false) == 0.0) {
      ++collapsed;
      EXPECT_EQ(stretches[k], DBL_MAX) << k;
    }
  EXPECT_EQ(collapsed, 2u);
  for (const char* name : {"TrisS", "PolysS", "Stretch", "ADMin_ADMax_AQS_AQP"})
    for (const double value : island.GetDoubles(name))
      EXPECT_FALSE(std::isnan(value)) << name;
  const std::vector<double> stretch = island.GetDoubles("Stretch");
  // The collapsed triangles bring DBL_MAX into the statistics. Entry 1 must show it, while entry 4
  // must stay finite in spite of it.
  EXPECT_EQ(stretch[1], DBL_MAX);
  EXPECT_TRUE(std::isfinite(stretch[4]));
}

TEST(CSubMeshUVMeasuresTest, IsometricUnfoldHasUnitStretchAtEveryScale)
{
  // A strip folded along its rungs in 3D; its UVs are the strip laid flat, so the unfold keeps
  // every length.
  for (const double s : {1.0, 1e8, 1e-8}) {
    SCOPED_TRACE(s);
    F::SFaceList strip = F::QuadStrip(4);
    const double heights[] = {0.0, 0.6, 0.0, -0.8, 0.0};
    double x = 0.0;
    std::vector<CVector3> flat;
    for (unsigned int i = 0; i <= 4; ++i) {
      // The flat x advances by the slanted length of each fold: a rise of 0.6 over 0.5 gives about
      // 0.781, a drop of 0.8 about 0.943. The four steps add up to about 3.449.
      if (i > 0)
        x += std::hypot(0.5, heights[i] - heights[i - 1]);
      for (unsigned int side = 0; side < 2; ++side) {
        // Points and flat UVs are filled in the same order, rung by rung, so flat[v] below belongs
        // to vertex v. The scale applies to both, which keeps the ratio at 1.
        strip.points[2 * i + side] = CVector3(0.5 * i, side, heights[i]) * s;
        flat.push_back(CVector3(x, side, 0.0) * s);
      }
    }
    CMultiMeshUV mesh;
    Build(mesh, strip);
    CSubMesh& island = mesh.GetSubMesh(0);
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      mesh.GetVert(v).SetUVW(flat[v]);
    for (const double value : island.GetDoubles("TrisS"))
      EXPECT_NEAR(value, 1.0, 1e-12);
    for (const double value : island.GetDoubles("PolysS"))
      EXPECT_NEAR(value, 1.0, 1e-12);
    for (const double value : island.GetDoubles("Stretch"))
      EXPECT_NEAR(value, 1.0, 1e-12);
    const std::vector<double> angular = island.GetDoubles("ADMin_ADMax_AQS_AQP");
    EXPECT_NEAR(angular[0], 0.0, 1e-7);
    EXPECT_NEAR(angular[1], 0.0, 1e-7);
    EXPECT_NEAR(angular[3], 1.0, 1e-7);
    // The tolerance scales with the area. At s = 1e-8 the area is about 3.4e-16, so a fixed
    // tolerance of 1e-12 would accept even zero.
    EXPECT_NEAR(island.GetDouble("AreaUV"), island.GetDouble("Area3D"), 1e-12 * island.GetDouble("Area3D"));
    // The strip is x long and 1 wide before scaling, so its area is x times s squared.
    EXPECT_NEAR(island.GetDouble("Area3D"), x * s * s, 1e-12 * x * s * s);
  }
}

TEST(CSubMeshUVMeasuresTest, EulerCharacteristicAndGenus)
{
  struct SCase
  {
    std::string name;
    F::SFaceList input;
    bool fillHoles;
    int euler, eulerHoles, genus;
  };
  // Euler is vertices - edges + faces, and 2 - 2 * genus - borders gives the same number: the open
  // tube has two borders, so 0 means genus 0. In the last case the eight quads alone give 16 - 24
  // + 8 = 0, which is EulerHoles; the fill-in face raises Euler to 1.
  const SCase cases[] = {
    {"disk of one quad", F::QuadGrid(1, 1), false, 1, 1, 0},
    {"cube", F::Cube(), false, 2, 2, 0},
    {"torus", F::Torus(6, 4), false, 0, 0, 1},
    {"open tube", F::Cylinder(6, 2), false, 0, 0, 0},
    {"annulus with its hole filled", Annulus(8, 0.5, 1.0), true, 1, 0, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    Build(mesh, c.input, c.fillHoles);
    ASSERT_EQ(mesh.GetSubMeshsNB(), 1u);
    const CSubMesh& island = mesh.GetSubMesh(0);
    EXPECT_EQ(island.GetInt("Genus.Euler"), c.euler);
    EXPECT_EQ(island.GetInt("Genus.EulerHoles"), c.eulerHoles);
    EXPECT_EQ(island.GetInt("Genus.Genus"), c.genus);
  }
}

TEST(CSubMeshUVMeasuresTest, PolyIDsLeaveFillInPolygonsOut)
{
  CMultiMeshUV mesh;
  Build(mesh, Annulus(6, 0.5, 1.0), true);
  const CSubMesh& island = mesh.GetSubMesh(0);
  ASSERT_EQ(island.GetPolysNB(), 7u);
  std::vector<int> expected;
  // The six ring quads come first in the island and the fill-in polygon last. The order matters,
  // since the vectors are compared entry by entry.
  for (unsigned int k = 0; k < 6; ++k)
    expected.push_back(int(island.GetPolyGlobID(k)));
  EXPECT_EQ(island.GetInts("PolyIDs"), expected);
  EXPECT_EQ(island.GetDoubles("PolysS").size(), 6u);
  // The fill-in triangles count in the island's areas like any other.
  EXPECT_EQ(island.GetDoubles("TrisS").size(), island.GetTrisNB());
}

TEST(CSubMeshUVMeasuresTest, AnotherTypeOrNoIslandAboveIsAnError)
{
  CMultiMeshUV mesh;
  Build(mesh, F::QuadGrid(1, 1));
  CSubMesh& island = mesh.GetSubMesh(0);
  // A reset node keeps its update function, which refuses to write into a value of type none.
  for (const char* name : {"BBox3D", "Area3D", "TrisS", "Stretch", "PolyIDs"}) {
    SCOPED_TRACE(name);
    island.Set(name).Reset();
    EXPECT_THROW(island.Get(name).UpdateIfNeeded(), CExBadType);
  }
  // A clone has no parent to measure.
  CRef detached(island.Get("AreaUV").Clone());
  // Update() is called directly, so the failure does not depend on whether the clone counts as out
  // of date.
  EXPECT_THROW(detached->Update(), CEx);
}

TEST(CSubMeshUVMeasuresTest, BoxesOfAnIslandWithoutVerticesAreUnset)
{
  CMultiMeshUV mesh;
  // The island is attached to a mesh that was never built, so its measures find a parent but no
  // elements.
  const CRef island(new CSubMesh(&mesh.Set("Islands")));
  EXPECT_FALSE(island->GetBox3D("BBox3D").GetIsSet());
  EXPECT_FALSE(island->GetBox3D("BBoxUV").GetIsSet());
  EXPECT_EQ(island->GetInt("Genus.Euler"), 0);
  // With no elements Euler is 0, and with no borders (2 - 0) / 2 gives 1, the same figure as for a
  // torus. A genus of 1 alone therefore does not show that an island has any surface.
  EXPECT_EQ(island->GetInt("Genus.Genus"), 1);
}
