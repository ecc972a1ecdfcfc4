#include "lib/flatten/CTaskUnfold.h"
#include "lib/flatten/NTaskMarks.h"

#include "lib/core/NParallel.h"
#include "lib/files/CTaskImportExport.h"
#include "lib/flatten/CABF.h"
#include "lib/flatten/CConstraintMan.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/flatten/CTaskOptimize.h"
#include "lib/flatten/NInjectiveRelax.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/flatten/NUnfoldStop.h"
#include "lib/islands/CDataSym.h"
#include "lib/library/CTaskInit.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/params/CTaskParamsBrush.h"
#include "tests/lib/SharedFixtures.h"
#include "tests/lib/TaskFixtures.h"
#include "tests/lib/XzFiles.h"
#include "lib/topology/NGeoTopoOverlaps.h"
#include "tests/lib/flatten/FlattenFixtures.h"
#include "tests/lib/flatten/IslandFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>

#include <unistd.h>

namespace NJIX {
namespace {

// A tube of `around` by `rings` quads cut open along one line: a developable disc whose 3D
// angles span `span` radians.
NFixtures::SFaceList OpenCylinder(unsigned int around, unsigned int rings, double span)
{
  NFixtures::SFaceList out;
  for (unsigned int j = 0; j <= rings; ++j)
    for (unsigned int i = 0; i <= around; ++i) {
      const double phi = span * i / around;
      out.points.emplace_back(std::cos(phi), std::sin(phi), 2.0 * j / rings);
    }
  const auto at = [around](unsigned int j, unsigned int i) { return j * (around + 1) + i; };
  for (unsigned int j = 0; j < rings; ++j)
    for (unsigned int i = 0; i < around; ++i)
      out.polys.push_back({at(j, i), at(j, i + 1), at(j + 1, i + 1), at(j + 1, i)});
  return out;
}

// A flat ring of quads between radius 1 and 2 in the z = 0 plane, with a bump so that it is not
// flat in 3D: two border loops.
NFixtures::SFaceList Annulus(unsigned int around, unsigned int rings)
{
  NFixtures::SFaceList out;
  for (unsigned int j = 0; j <= rings; ++j)
    for (unsigned int i = 0; i < around; ++i) {
      const double phi = 2.0 * std::numbers::pi * i / around;
      const double r = 1.0 + double(j) / rings;
      out.points.emplace_back(r * std::cos(phi), r * std::sin(phi), 0.2 * std::sin(phi));
    }
  const auto at = [around](unsigned int j, unsigned int i) { return j * around + i % around; };
  for (unsigned int j = 0; j < rings; ++j)
    for (unsigned int i = 0; i < around; ++i)
      out.polys.push_back({at(j, i), at(j, i + 1), at(j + 1, i + 1), at(j + 1, i)});
  return out;
}

// A flat grid of nx by nx quads over the unit square, folded along x = 0.5 by `fold` radians,
// without the block of quads [i0, i0 + hole) x [j0, j0 + hole): a developable disc with one hole
// whose border is bent with the fold.
NFixtures::SFaceList FoldedHoledGrid(unsigned int nx, unsigned int i0, unsigned int j0, unsigned int hole, double fold)
{
  NFixtures::SFaceList out;
  for (unsigned int j = 0; j <= nx; ++j)
    for (unsigned int i = 0; i <= nx; ++i) {
      const double x = double(i) / nx, y = double(j) / nx;
      if (x <= 0.5)
        out.points.emplace_back(x, y, 0.0);
      else
        out.points.emplace_back(0.5 + (x - 0.5) * std::cos(fold), y, (x - 0.5) * std::sin(fold));
    }
  const auto at = [nx](unsigned int j, unsigned int i) { return j * (nx + 1) + i; };
  for (unsigned int j = 0; j < nx; ++j)
    for (unsigned int i = 0; i < nx; ++i)
      if (i < i0 || i >= i0 + hole || j < j0 || j >= j0 + hole)
        out.polys.push_back({at(j, i), at(j, i + 1), at(j + 1, i + 1), at(j + 1, i)});
  return out;
}

// Faces over the unit square raised into a dome of this height (16 x (1 - x) y (1 - y)): not
// developable.
NFixtures::SFaceList Domed(NFixtures::SFaceList faces, double height)
{
  for (CVector3& p : faces.points)
    p.z += height * 16.0 * p.x * (1.0 - p.x) * p.y * (1.0 - p.y);
  return faces;
}

// A grid of quads bent around the z axis: an open, non-flat disc.
NFixtures::SFaceList BentGrid(unsigned int nx, unsigned int ny)
{
  NFixtures::SFaceList out = NFixtures::QuadGrid(nx, ny, 1.0 / nx);
  for (CVector3& p : out.points) {
    const double phi = 1.5 * p.x;
    p = CVector3(std::sin(phi), p.y, 1.0 - std::cos(phi));
  }
  return out;
}

// The unit sphere down to `reach` radians from its north pole (SphericalCap: nearly closed, its
// opening the outer border), drawn out `length` times along z, with a window cut out every
// `ringStep` rings from ring 3 and every `sectorStep` sectors: `size` by `size` cells each.
NFixtures::SFaceList WindowedSphere(unsigned int around, unsigned int rings, double reach, double length,
                                    unsigned int size, unsigned int ringStep, unsigned int sectorStep)
{
  std::vector<std::array<unsigned int, 2>> windows;
  for (unsigned int k = 3; k + size + 1 < rings; k += ringStep)
    for (unsigned int j = 0; j + size < around; j += sectorStep)
      windows.push_back({k, j});
  const NFixtures::SFaceList cap = NIslandFixtures::SphericalCap(around, rings, reach);
  NFixtures::SFaceList out;
  out.points = cap.points;
  for (CVector3& p : out.points)
    p.z *= length;
  for (std::size_t t = 0; t < cap.polys.size(); ++t) {
    // The fan's triangles first, then two a cell: ring k from 1, sector j.
    const bool inWindow = t >= around && std::any_of(windows.begin(), windows.end(), [&](const auto& w) {
      const std::size_t cell = (t - around) / 2, k = 1 + cell / around, j = cell % around;
      return k >= w[0] && k < w[0] + size && (j + around - w[1]) % around < size;
    });
    if (!inWindow)
      out.polys.push_back(cap.polys[t]);
  }
  return out;
}

NFixtures::SFaceList SingleTriangle()
{
  NFixtures::SFaceList out;
  out.points = {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.3}, {0.0, 1.0, 0.1}};
  out.polys = {{0, 1, 2}};
  return out;
}

// σmax / σmin of the map from a triangle's 3D shape to its UV shape.
double SingularRatio(const CTriUV& tri)
{
  const CVector3 p0 = tri.GetVert(0).Get3D(), p1 = tri.GetVert(1).Get3D(), p2 = tri.GetVert(2).Get3D();
  const CVector3 e1 = p1 - p0, e2 = p2 - p0;
  const double x1 = e1.Norm();
  const double x2 = (e1.x * e2.x + e1.y * e2.y + e1.z * e2.z) / x1;
  const double y2 = std::sqrt(std::max(0.0, e2.NormSquared() - x2 * x2));
  const CVector3 q0 = tri.GetVert(0).GetUVW(), q1 = tri.GetVert(1).GetUVW(), q2 = tri.GetVert(2).GetUVW();
  const double a = q1.x - q0.x, c = q1.y - q0.y, b = q2.x - q0.x, d = q2.y - q0.y;
  // J = [a b; c d] [x1 x2; 0 y2]⁻¹
  const double j11 = a / x1, j21 = c / x1;
  const double j12 = (b - a * x2 / x1) / y2, j22 = (d - c * x2 / x1) / y2;
  const double s = j11 * j11 + j12 * j12 + j21 * j21 + j22 * j22;
  const double det = std::fabs(j11 * j22 - j12 * j21);
  const double root = std::sqrt(std::max(0.0, s * s / 4.0 - det * det));
  const double smax = std::sqrt(s / 2.0 + root), smin = std::sqrt(std::max(0.0, s / 2.0 - root));
  return smax / smin;
}

class CTaskUnfoldTest : public ::testing::Test {
protected:
  void SetUp() override { CTaskUnfold::Testing::ResetCounters(); }
  void Load(const NFixtures::SFaceList& faces)
  {
    NIslandFixtures::Load(library, faces);
    Init();
  }
  void Init()
  {
    CDataRepport report;
    CRef init(VT_TABLE);
    init->Add("UndoHistorySize", CRef(10));
    library.Do(CRef(new CTaskInit(init)), report);
  }
  // An OBJ file read through the import task, positions and UVs; the import's answer.
  CRef Import(const std::filesystem::path& path)
  {
    Init();
    CRef load(VT_TABLE);
    load->Add("File.Path", CRef(path.string()));
    load->Add("File.XYZUVW", CRef(true));
    return Run(CRef(new CTaskImport(load)));
  }
  CMultiMeshUV& Mesh() { return library.GetMultiMesh(); }
  CSubMesh& Island(unsigned int id = 0) { return Mesh().GetSubMesh(id); }
  // A compressed file of the shared seamed meshes, beside the main checkout or two levels up from
  // a worktree.
  static std::filesystem::path SharedSeamed(const char* name)
  {
    const std::filesystem::path shared = std::filesystem::path("shared") / "meshes" / "seamed";
    std::filesystem::path seamed = std::filesystem::path(TALVO_SOURCE_DIR) / ".." / shared;
    if (!std::filesystem::is_directory(seamed))
      seamed = std::filesystem::path(TALVO_SOURCE_DIR) / ".." / ".." / shared;
    return seamed / name;
  }
  // Imports a compressed OBJ; the id of its island of that many triangles, -1 when it fails.
  int ImportIslandOfTris(const std::filesystem::path& xz, unsigned int tris)
  {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("talvo_unfold_" + std::to_string(tris) + "_" + std::to_string(::getpid()) + ".obj");
    if (!NXzFiles::Decompress(xz, path)) {
      ADD_FAILURE() << "cannot decompress " << xz.string();
      return -1;
    }
    const CRef loaded = Import(path);
    std::filesystem::remove(path);
    if (CTalvoUV::HasError(loaded)) {
      ADD_FAILURE() << CTalvoUV::GetErrorString(loaded);
      return -1;
    }
    int id = -1;
    for (unsigned int i = 0; i < Mesh().GetSubMeshsNB(); ++i)
      if (Island(i).GetTrisNB() == tris)
        id = int(i);
    return id;
  }
  static CRef Params(std::initializer_list<std::pair<const char*, CRef>> entries = {})
  {
    CRef params(VT_TABLE);
    for (const auto& [key, value] : entries)
      params->Add(key, value);
    return params;
  }
  // The unfolds the pool tests run each island through, alone and side by side.
  struct SPoolCase
  {
    const char* name;
    bool optimise;
    bool pinned; // a pinned vertex on the first island
    double mix;
  };
  static constexpr SPoolCase kPoolCases[] = {
    {"finished", true, false, 1.0},
    {"placed only", false, false, 1.0},
    {"with a pinned vertex", true, true, 1.0},
    {"half blended", true, false, 0.5},
  };
  // An unfold watched for neither flips nor crossings, as the automatic seams' first unfolds run.
  static CRef UnwatchedParams(double mix, bool optimise)
  {
    CRef params = Params({{"MinAngle", CRef(0.00001)}, {"BorderIntersections", CRef(false)},
                          {"TriangleFlips", CRef(false)}, {"StopIfZeroMix", CRef(false)},
                          {"PreIterations", CRef(2)}, {"StopIfOutOFDomain", CRef(true)}, {"Mix", CRef(mix)}});
    if (!optimise)
      params->Add("DisableOptimize", CRef(true));
    return params;
  }
  // Discs of several sizes, an island with a hole, one with two and a closed one, side by side.
  static NFixtures::SFaceList SixIslandsOfEveryKind()
  {
    NFixtures::SFaceList faces = BentGrid(9, 7);
    faces = Joined(faces, Moved(NIslandFixtures::Hemisphere(14, 5), CVector3(6, 0, 0)));
    faces = Joined(faces, Moved(FoldedHoledGrid(12, 4, 4, 3, 1.2), CVector3(12, 0, 0)));
    faces = Joined(faces, Moved(Annulus(24, 3), CVector3(18, 0, 0)));
    faces = Joined(faces, Moved(NFixtures::Cube(1.0), CVector3(24, 0, 0)));
    faces = Joined(faces, Moved(OpenCylinder(30, 6, 4.0), CVector3(30, 0, 0)));
    return faces;
  }
  // Flips and border crossings kept, no optimise; `id` >= 0 unfolds that island alone.
  static CRef KeptParams(int id = -1)
  {
    CRef table =
      Params({{"TriangleFlips", CRef(true)}, {"BorderIntersections", CRef(true)}, {"DisableOptimize", CRef(true)}});
    if (id >= 0)
      table->Add("IDs", CRef(std::vector<int>{id}));
    return table;
  }
  // Each island's UVs, each checked free of flips and of overlaps of its own.
  std::vector<std::vector<CVector3>> FlipFreeUVs(unsigned int islands)
  {
    std::vector<std::vector<CVector3>> uvs;
    for (unsigned int i = 0; i < islands; ++i) {
      SCOPED_TRACE(i);
      uvs.push_back(UVs(i));
      const CFVector x = CIsomap::GetPositions(Island(i));
      EXPECT_EQ(CIsomap::FlippedNB(Island(i), x), 0u);
      EXPECT_TRUE(NGeoTopo::MeshTools::TriOverlaps(Island(i), false, 64).empty());
    }
    return uvs;
  }
  // faces loaded afresh, each island unfolded alone ends with the UVs `expected` gives it.
  void ExpectEachAloneAs(const NFixtures::SFaceList& faces, const std::vector<std::vector<CVector3>>& expected)
  {
    library.GetMultiMesh() = CMultiMeshUV();
    Load(faces);
    for (unsigned int i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "island " << i << " alone");
      Unfold(KeptParams(int(i)));
      EXPECT_EQ(UVs(i), expected[i]);
    }
  }
  CRef Run(CRef task)
  {
    CDataRepport report;
    return library.Do(std::move(task), report);
  }
  CRef Unfold(CRef params) { return Run(CRef(new CTaskUnfold(params))); }
  CRef Optimize(CRef params) { return Run(CRef(new CTaskOptimize(params))); }
  std::vector<CVector3> UVs(unsigned int id = 0) { return NTaskFixtures::IslandUVs(library, id); }
  // A mesh of one island of at least 20,000 vertices, unfolded alone with these parameters: its
  // UVs and the mix reached.
  // before, when given, prepares the loaded island.
  void UnfoldLargeLoneIsland(const NFixtures::SFaceList& faces, const CRef& params, std::vector<CVector3>& uvs,
                             double& mix, const std::function<void()>& before = {})
  {
    library.GetMultiMesh() = CMultiMeshUV();
    Load(faces);
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 1u);
    ASSERT_GE(Island(0).GetVertsNB(), 20000u);
    if (before)
      before();
    if (HasFatalFailure())
      return;
    CProgress progress;
    const CRef result = CTaskUnfold::Unfold(progress, library, Island(0), CTaskUnfoldParams(*params), CBrush());
    uvs = UVs(0);
    mix = result->GetDouble("MixAcheived");
  }
  using TUnfoldInto = std::function<void(std::vector<CVector3>& uvs, double& mix)>;
  // unfold run once with a path of work found ahead switched off by setAhead, then with it on at
  // 1, 3, 7 and the machine's threads: each layout and mix must be the first's. checkOff and
  // checkOn read the task's counters after each run.
  void ExpectAheadEndsAsInPlace(const TUnfoldInto& unfold, void (*setAhead)(bool), const std::function<void()>& checkOff,
                                const std::function<void()>& checkOn)
  {
    std::vector<CVector3> inPlace;
    double inPlaceMix = 0.0;
    setAhead(false);
    CTaskUnfold::Testing::ResetCounters();
    unfold(inPlace, inPlaceMix);
    checkOff();
    EXPECT_GT(inPlaceMix, 0.0);
    setAhead(true);
    for (const unsigned int threads : {1u, 3u, 7u, 0u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads (0: the machine's)");
      CTaskUnfold::Testing::ResetCounters();
      NParallel::Testing::ForcedThreads() = threads;
      std::vector<CVector3> uvs;
      double mix = 0.0;
      unfold(uvs, mix);
      NParallel::Testing::ForcedThreads() = 0;
      checkOn();
      EXPECT_EQ(uvs, inPlace);
      EXPECT_EQ(mix, inPlaceMix);
    }
  }
  // No vertex of the mesh carries a temporary mark.
  void ExpectNoTemporaryBits(const std::unordered_set<unsigned int>& pinnedBefore = {})
  {
    for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) {
      const CVertexUV& vertex = Mesh().GetVert(v);
      EXPECT_FALSE(vertex.HasProperty(CVertexUV::PROPERTY_KEEP_UV)) << v;
      EXPECT_EQ(vertex.HasProperty(CVertexUV::PROPERTY_PINNED), pinnedBefore.count(v) != 0) << v;
    }
    EXPECT_FALSE(Mesh().Exists("SubMeshPropSets"));
  }

  CTalvoUV library;
};

TEST_F(CTaskUnfoldTest, DevelopableCylinderKeepsEveryEdgeLength)
{
  Load(OpenCylinder(100, 50, 1.8 * std::numbers::pi));
  ASSERT_EQ(Island().GetTrisNB(), 10000u);
  const CRef output = Unfold(Params());
  EXPECT_TRUE(output->GetInts("BijectionFailedIslandIDs").empty());
  ASSERT_TRUE(Island().IsFlat());
  double worst = 0.0;
  for (unsigned int e = 0; e < Island().GetEdgesNB(); ++e) {
    const CEdgeUV& edge = Island().GetEdge(e);
    const double l3 = edge.Getlo();
    const double luv = edge.GetVert(0).GetUVW().Dist(edge.GetVert(1).GetUVW());
    worst = std::max(worst, std::fabs(luv - l3) / l3);
  }
  EXPECT_LT(worst, 1e-3);
}

TEST_F(CTaskUnfoldTest, HemisphereIsFlatWithoutFlipsAndKeepsItsArea)
{
  Load(NIslandFixtures::Hemisphere(100, 50));
  ASSERT_EQ(Island().GetTrisNB(), 9900u);
  Unfold(Params());
  const CFVector x = CIsomap::GetPositions(Island());
  EXPECT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
  const double area3D = Island().GetDouble("Area3D");
  EXPECT_NEAR(CIsomap::ComputeArea(Island(), x), area3D, 0.005 * area3D);
  std::vector<double> ratios;
  for (unsigned int t = 0; t < Island().GetTrisNB(); ++t)
    ratios.push_back(SingularRatio(Island().GetTri(t)));
  std::sort(ratios.begin(), ratios.end());
  EXPECT_LT(ratios[ratios.size() * 95 / 100], 1.5);
}

TEST_F(CTaskUnfoldTest, AnnulusGoesThroughTheFilledCopyAndKeepsItsVertexOrder)
{
  Load(Annulus(24, 3));
  ASSERT_EQ(Island().GetStartFrontierEdgeSubIDs().size(), 2u);
  CProgress progress;
  const CRef result = CTaskUnfold::Unfold(progress, library, Island(), CTaskUnfoldParams(*Params()), CBrush());
  EXPECT_GT(result->GetDouble("MixAcheived"), 0.0);
  // The copy answers in the island's own order: distances between vertices follow the 3D ones.
  const unsigned int n = Island().GetVertsNB();
  double worst = 0.0;
  for (unsigned int a = 0; a < n; a += 5)
    for (unsigned int b = a + 1; b < n; b += 7) {
      const CVertexUV& va = Island().GetVert(a);
      const CVertexUV& vb = Island().GetVert(b);
      const double l3 = va.Get3D().Dist(vb.Get3D());
      worst = std::max(worst, std::fabs(va.GetUVW().Dist(vb.GetUVW()) - l3) / l3);
    }
  EXPECT_LT(worst, 0.1);
  EXPECT_EQ(CIsomap::FlippedNB(Island(), CIsomap::GetPositions(Island())), 0u);
}

TEST_F(CTaskUnfoldTest, HoledIslandsUnfoldWithoutCollapseOrFlips)
{
  struct SCase {
    const char* name;
    unsigned int i0, j0, hole;
    double fold;
  };
  // Developable, so the flat layout is an isometry; the hole sits across the fold, where its
  // border is least flat.
  const SCase cases[] = {{"right-angle fold", 8, 8, 8, 1.57},
                         {"sharp fold", 8, 8, 8, 2.8},
                         {"wide hole, sharp fold", 2, 2, 20, 2.8},
                         {"hole off-centre", 10, 3, 12, 2.2}};
  for (const SCase& c : cases) {
    for (const bool optimise : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (optimise ? ", optimised" : ", unfold only"));
      library.GetMultiMesh() = CMultiMeshUV();
      Load(FoldedHoledGrid(24, c.i0, c.j0, c.hole, c.fold));
      ASSERT_EQ(Island().GetStartFrontierEdgeSubIDs().size(), 2u);
      CRef params = Params({{"TriangleFlips", CRef(true)}, {"BorderIntersections", CRef(true)}});
      if (!optimise)
        params->Add("DisableOptimize", CRef(true));
      const CRef output = Unfold(params);
      EXPECT_FALSE(output->Exists("UnfoldFailedIslandIDs"));
      const CFVector x = CIsomap::GetPositions(Island());
      EXPECT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
      // The whole keeps its 3D area and no triangle shrinks or swells: nothing collapses next to
      // the hole.
      const double area3D = Island().GetDouble("Area3D");
      EXPECT_NEAR(CIsomap::ComputeArea(Island(), x), area3D, 0.005 * area3D);
      double smallest = std::numeric_limits<double>::max(), largest = 0.0;
      for (unsigned int t = 0; t < Island().GetTrisNB(); ++t) {
        const CTriUV& tri = Island().GetTri(t);
        const double ratio = tri.Area(false, false) / tri.Area(true, false);
        smallest = std::min(smallest, ratio);
        largest = std::max(largest, ratio);
      }
      EXPECT_GT(smallest, 0.98);
      EXPECT_LT(largest, 1.02);
      EXPECT_LT(CIsomap::L2Stretch(Island(), x), 1.001);
    }
  }
}

// Islands whose inner loops surround curvature (caps cut off a sphere) or that are tubes: left to
// their 3D turning, an inner loop makes the flat layout overlap itself or opens the ring. They
// unfold without a flip, without an overlap and with their area, the stretch bounded by the
// curvature they hold.
TEST_F(CTaskUnfoldTest, IslandsWithCurvedHolesAndTubesLieFlatWithoutOverlap)
{
  struct SCase {
    const char* name;
    NFixtures::SFaceList faces;
    double unfoldL2, optimisedL2;
  };
  // Unfold-only bounds: the angle layout made true to its lengths around the holes (before,
  // 1.37, 2.35, 1.19 and 1.89 in this order).
  const SCase cases[] = {{"sphere with two holes", NFlattenFixtures::SphereBand(24, 6, -0.9, 0.6), 1.11, 1.12},
                         {"sphere with a small and a large hole", NFlattenFixtures::SphereBand(32, 8, -1.2, 1.0), 1.22,
                          1.21},
                         {"tube open at both ends", NFixtures::Cylinder(24, 6, 1.0, 1.0), 1.08, 1.08},
                         {"tube twice as long as wide", NFixtures::Cylinder(20, 4, 1.0, 2.0), 1.33, 1.35},
                         {"bumped annulus", Annulus(24, 3), 1.001, 1.001}};
  for (const SCase& c : cases) {
    for (const bool optimise : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (optimise ? ", optimised" : ", unfold only"));
      library.GetMultiMesh() = CMultiMeshUV();
      Load(c.faces);
      ASSERT_EQ(Island().GetStartFrontierEdgeSubIDs().size(), 2u);
      CRef params = Params({{"TriangleFlips", CRef(true)}, {"BorderIntersections", CRef(true)}});
      if (!optimise)
        params->Add("DisableOptimize", CRef(true));
      EXPECT_FALSE(Unfold(params)->Exists("UnfoldFailedIslandIDs"));
      const CFVector x = CIsomap::GetPositions(Island());
      EXPECT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
      EXPECT_TRUE(NGeoTopo::MeshTools::TriOverlaps(Island(), false, 64).empty());
      const double area3D = Island().GetDouble("Area3D");
      EXPECT_NEAR(CIsomap::ComputeArea(Island(), x), area3D, 0.005 * area3D);
      EXPECT_LT(CIsomap::L2Stretch(Island(), x), optimise ? c.optimisedL2 : c.unfoldL2);
    }
  }
}

// A fan around a border vertex whose 3D angles total more than a full turn: laid out with those
// angles its border crosses itself next to that vertex, a layout the keeper cannot reach from the
// convex start. The angles there are eased until the layout is free of crossings, and the unfold
// lands on it rather than part of the way from the start.
TEST_F(CTaskUnfoldTest, BorderThatTurnsBackOnItselfIsEasedIntoAReachableLayout)
{
  Load(NFlattenFixtures::SpiralFan(23, 2.3 * std::numbers::pi));
  const CRef output = Unfold(Params({{"TriangleFlips", CRef(true)},
                                     {"BorderIntersections", CRef(true)},
                                     {"DisableOptimize", CRef(true)}}));
  EXPECT_FALSE(output->Exists("UnfoldFailedIslandIDs"));
  const CFVector x = CIsomap::GetPositions(Island());
  EXPECT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
  EXPECT_TRUE(NGeoTopo::MeshTools::TriOverlaps(Island(), false, 64).empty());
  EXPECT_LT(CIsomap::L2Stretch(Island(), x), 1.1);
}

// A large island whose hole crosses itself between sides far apart along the hole: seamed
// nefertiti-1m's island of 205,869 triangles and 31 border loops, one of them a Y-shaped hole of
// 354 sides whose lips lay over each other. Its angles are eased along the whole of that chain, and
// it lies flat without overlap (before, 176 of its triangles overlapped: the relax of the regions
// found no start there, and a whole relax is beyond so large an island's budget).
TEST_F(CTaskUnfoldTest, LargeIslandWhoseHoleCrossesItselfFarAlongItLiesFlatWithoutOverlap)
{
  const std::filesystem::path source = SharedSeamed("nefertiti-1m.obj.xz");
  TALVO_SKIP_WITHOUT_SHARED(source.parent_path());
  const int id = ImportIslandOfTris(source, 205869u);
  ASSERT_GE(id, 0);
  ASSERT_EQ(Island(unsigned(id)).GetStartFrontierEdgeSubIDs().size(), 31u);
  EXPECT_FALSE(Unfold(KeptParams(id))->Exists("UnfoldFailedIslandIDs"));
  const CSubMesh& island = Island(unsigned(id));
  const CFVector x = CIsomap::GetPositions(island);
  EXPECT_EQ(CIsomap::FlippedNB(island, x), 0u);
  EXPECT_FALSE(NInjectiveRelax::Crosses(island, x));
  EXPECT_TRUE(NGeoTopo::MeshTools::TriOverlaps(island, false, 64).empty());
  EXPECT_LT(CIsomap::L2Stretch(island, x), 1.01);
}


// Seamed nefertiti-1m's island of 124,817 triangles and 20 border loops: beside the left eye a
// strip runs off a bay of its outer border, and its angles bend the strip's tip back over the body
// it leaves from, by a band several sides wide. The relax of the regions around the crossings
// found no start there at any size (pulling the tip's border straight cut across the strip,
// drawing it back only nudged it), the whole relax's convex start is crushed beyond its limit, and
// 1,661 of the island's triangles overlapped. The tip is now turned off the body as one piece
// first; the island lies flat without overlap, as near its lengths as before, with or without its
// isometric finish, and the same bits on one thread or three.
TEST_F(CTaskUnfoldTest, LargeIslandWhoseStripTipLiesOverTheBodyLiesFlatWithoutOverlap)
{
  const std::filesystem::path source = SharedSeamed("nefertiti-1m.obj.xz");
  TALVO_SKIP_WITHOUT_SHARED(source.parent_path());
  const int id = ImportIslandOfTris(source, 124817u);
  ASSERT_GE(id, 0);
  ASSERT_EQ(Island(unsigned(id)).GetStartFrontierEdgeSubIDs().size(), 20u);
  // Each unfold starts from the file's UVs.
  const std::vector<CVector3> start = UVs(unsigned(id));
  std::vector<CVector3> finished;
  for (const bool finish : {false, true})
    for (const unsigned int threads : {0u, 1u, 3u}) {
      if (threads != 0 && !finish)
        continue;
      SCOPED_TRACE(testing::Message() << (finish ? "with its finish" : "unfold only") << ", threads " << threads);
      for (unsigned int k = 0; k < Island(unsigned(id)).GetVertsNB(); ++k)
        Mesh().GetSubMesh(unsigned(id)).GetVert(k).SetUVW(start[k]);
      CRef params = KeptParams(id);
      if (finish)
        params->Add("DisableOptimize", CRef(false));
      NParallel::Testing::ForcedThreads() = threads;
      const CRef output = Unfold(params);
      NParallel::Testing::ForcedThreads() = 0;
      EXPECT_FALSE(output->Exists("UnfoldFailedIslandIDs"));
      const CSubMesh& island = Island(unsigned(id));
      const CFVector x = CIsomap::GetPositions(island);
      EXPECT_EQ(CIsomap::FlippedNB(island, x), 0u);
      EXPECT_FALSE(NInjectiveRelax::Crosses(island, x));
      EXPECT_TRUE(NGeoTopo::MeshTools::TriOverlaps(island, false, 64).empty());
      // The crossing layout's L2 was 1.003545.
      EXPECT_LT(CIsomap::L2Stretch(island, x), 1.0036);
      if (finish && threads == 0) {
        finished = UVs(unsigned(id));
      } else if (finish) {
        EXPECT_EQ(UVs(unsigned(id)), finished);
      }
    }
}


// Seamed nefertiti-1m's island of 193,212 triangles: one place where its border crosses itself
// finds none of the usual starts, nor one from its tip turned off the body at any size; its whole
// relax is what is taken. The turned tip was tried at three sizes, the third (20,576 free
// vertices, the same border over material as the second) alone 5-7 s for nothing. A larger region
// that lies over material along no more of its border than one whose turned tip found no start is
// not turned again: the layout keeps every bit it had with those tries, on any thread count.
TEST_F(CTaskUnfoldTest, ATurnedTipIsNotTriedAgainOnALargerRegionOverTheSameBorder)
{
  const std::filesystem::path source = SharedSeamed("nefertiti-1m.obj.xz");
  TALVO_SKIP_WITHOUT_SHARED(source.parent_path());
  const int id = ImportIslandOfTris(source, 193212u);
  ASSERT_GE(id, 0);
  const std::vector<CVector3> start = UVs(unsigned(id));
  const auto unfold = [&](bool once, unsigned int threads) {
    for (unsigned int k = 0; k < Island(unsigned(id)).GetVertsNB(); ++k)
      Mesh().GetSubMesh(unsigned(id)).GetVert(k).SetUVW(start[k]);
    NInjectiveRelax::Testing::TurnedOncePerBorder() = once;
    NParallel::Testing::ForcedThreads() = threads;
    const unsigned int skipped = NInjectiveRelax::Testing::TurnedTipsSkipped();
    const CRef output = Unfold(KeptParams(id));
    NParallel::Testing::ForcedThreads() = 0;
    NInjectiveRelax::Testing::TurnedOncePerBorder() = true;
    EXPECT_FALSE(output->Exists("UnfoldFailedIslandIDs"));
    EXPECT_TRUE(output->GetInts("BijectionFailedIslandIDs").empty());
    return NInjectiveRelax::Testing::TurnedTipsSkipped() - skipped;
  };
  EXPECT_EQ(unfold(false, 0), 0u);
  const std::vector<CVector3> tried = UVs(unsigned(id));
  {
    const CSubMesh& island = Island(unsigned(id));
    const CFVector x = CIsomap::GetPositions(island);
    EXPECT_EQ(CIsomap::FlippedNB(island, x), 0u);
    EXPECT_FALSE(NInjectiveRelax::Crosses(island, x));
  }
  for (const unsigned int threads : {0u, 1u, 3u, 7u}) {
    SCOPED_TRACE(testing::Message() << "threads " << threads);
    EXPECT_GE(unfold(true, threads), 1u);
    EXPECT_EQ(UVs(unsigned(id)), tried);
  }
}

// A long closed surface with windows, opened at a small hole at one end, and a long tube laid out
// as a ring: they lie flat nowhere near their lengths, even crossing themselves, so the whole relax
// from the crushed start gave up by the measure of an island that can (L2 1.05), the relax of the
// regions around the crossings grew too large, and the layout that crosses itself was kept (L2
// 3.49 with 224 overlapping triangles, 2.62 with 522, 5.37 with 21, 15.3 with 36). The whole relax
// goes on by the crossed layout's own measure and ends without overlap, nearer its lengths than
// the crossed layout; the optimise with Keep Metric and the checks keeps it so.
TEST_F(CTaskUnfoldTest, IslandThatLiesFlatNowhereNearItsLengthsEndsWithoutOverlap)
{
  struct SCase
  {
    const char* what;
    NFixtures::SFaceList faces;
    double crossedL2;
  };
  const SCase cases[] = {{"windows of one cell", WindowedSphere(12, 80, 3.1, 10.0, 1, 10, 4), 3.49},
                         {"windows of two by two cells", WindowedSphere(16, 64, 3.12, 12.0, 2, 8, 6), 2.62},
                         {"tube fourteen times as long as wide", NFixtures::Cylinder(12, 30, 1.0, 14.0), 5.37},
                         {"tube twenty times as long as wide", NFixtures::Cylinder(12, 40, 1.0, 20.0), 15.3}};
  for (const SCase& c : cases) {
    for (const bool finish : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (finish ? ", with its finish" : ", unfold only"));
      library.GetMultiMesh() = CMultiMeshUV();
      Load(c.faces);
      ASSERT_EQ(Mesh().GetSubMeshsNB(), 1u);
      ASSERT_GE(Island().GetStartFrontierEdgeSubIDs().size(), 2u);
      CRef params = KeptParams();
      if (finish)
        params->Add("DisableOptimize", CRef(false));
      EXPECT_TRUE(Unfold(params)->GetInts("BijectionFailedIslandIDs").empty());
      CFVector x = CIsomap::GetPositions(Island());
      EXPECT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
      EXPECT_FALSE(NInjectiveRelax::Crosses(Island(), x));
      EXPECT_TRUE(NGeoTopo::MeshTools::TriOverlaps(Island(), false, 64).empty());
      const double unfolded = CIsomap::L2Stretch(Island(), x);
      EXPECT_LT(unfolded, c.crossedL2);
      if (!finish) {
        // Beside a disc its relaxes run with its rounds on the pool: the same bits on any thread
        // count.
        const std::vector<CVector3> alone = UVs();
        for (const unsigned int threads : {1u, 3u}) {
          SCOPED_TRACE(testing::Message() << "beside a disc, " << threads << " threads");
          library.GetMultiMesh() = CMultiMeshUV();
          Load(NFixtures::Joined(c.faces, NFixtures::Moved(BentGrid(6, 6), CVector3(0, 40, 0))));
          ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
          NParallel::Testing::ForcedThreads() = threads;
          Unfold(KeptParams());
          NParallel::Testing::ForcedThreads() = 0;
          EXPECT_EQ(UVs(), alone);
        }
        continue;
      }
      CRef optimize =
        Params({{"TriangleFlips", CRef(true)}, {"BorderIntersections", CRef(true)}, {"KeepMetric", CRef(true)}});
      Optimize(optimize);
      x = CIsomap::GetPositions(Island());
      EXPECT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
      EXPECT_TRUE(NGeoTopo::MeshTools::TriOverlaps(Island(), false, 64).empty());
      EXPECT_LE(CIsomap::L2Stretch(Island(), x), unfolded * (1.0 + 1e-9));
    }
  }
}

// The angle rounds of the islands of one task run together on worker threads, those of the
// hole-filled copies too: every island ends bit for bit where it ends when unfolded alone (whose
// rounds run on the task's thread), with or without the optimise finish.
TEST_F(CTaskUnfoldTest, IslandsUnfoldedTogetherEndAsEachAlone)
{
  using NFixtures::Joined;
  using NFixtures::Moved;
  const NFixtures::SFaceList faces =
    Joined(Joined(Joined(NFlattenFixtures::SpiralFan(23, 2.3 * std::numbers::pi),
                         Moved(NFlattenFixtures::SphereBand(24, 6, -0.9, 0.6), CVector3(5, 0, 0))),
                  Joined(Moved(FoldedHoledGrid(24, 8, 8, 8, 2.8), CVector3(0, 5, 0)),
                         Moved(NFixtures::Cylinder(20, 4, 1.0, 2.0), CVector3(5, 5, 0)))),
           Joined(Moved(Annulus(24, 3), CVector3(10, 0, 0)), Moved(OpenCylinder(16, 6, 1.5), CVector3(10, 5, 0))));
  // Which islands count as large changes only how they are scheduled: all small (rounds on the
  // pool while the task's thread unfolds each island whose rounds ended), some large (unfolded
  // first, one at a time), all large. With ordered starts every Tutte start solves in its island's
  // vertex order: a large island's found ahead for its angle solver, a small one's with its
  // rounds, an island alone's with its start.
  struct SSchedule
  {
    const char* name;
    std::size_t largeTris;
    bool optimise;
    std::size_t orderedStartRows;
  };
  const SSchedule schedules[] = {
    {"all small, unfold only", 0, false, 0},
    {"all small, optimised", 0, true, 0},
    {"some large", 150, false, 0},
    {"all large", 1, true, 0},
    {"all small, ordered starts", 0, false, 1},
    {"some large, ordered starts", 150, false, 1},
  };
  struct SRestore
  {
    ~SRestore()
    {
      CTaskUnfold::Testing::SetLargeIslandTris(0);
      CTaskUnfold::Testing::SetOrderedStartRows(0);
    }
  } restore;
  for (const SSchedule& schedule : schedules) {
    SCOPED_TRACE(schedule.name);
    const bool optimise = schedule.optimise;
    CTaskUnfold::Testing::SetLargeIslandTris(schedule.largeTris);
    CTaskUnfold::Testing::SetOrderedStartRows(schedule.orderedStartRows);
    const auto params = [&](int id) {
      CRef table = Params({{"TriangleFlips", CRef(true)}, {"BorderIntersections", CRef(true)}});
      if (!optimise)
        table->Add("DisableOptimize", CRef(true));
      if (id >= 0)
        table->Add("IDs", CRef(std::vector<int>{id}));
      return table;
    };
    library.GetMultiMesh() = CMultiMeshUV();
    Load(faces);
    const unsigned int islandsNB = Mesh().GetSubMeshsNB();
    ASSERT_EQ(islandsNB, 6u);
    EXPECT_FALSE(Unfold(params(-1))->Exists("UnfoldFailedIslandIDs"));
    std::vector<std::vector<CVector3>> together;
    for (unsigned int i = 0; i < islandsNB; ++i)
      together.push_back(UVs(i));
    library.GetMultiMesh() = CMultiMeshUV();
    Load(faces);
    for (unsigned int i = 0; i < islandsNB; ++i) {
      SCOPED_TRACE(i);
      EXPECT_FALSE(Unfold(params(int(i)))->Exists("UnfoldFailedIslandIDs"));
      const std::vector<CVector3> alone = UVs(i);
      ASSERT_EQ(alone.size(), together[i].size());
      for (std::size_t v = 0; v < alone.size(); ++v) {
        ASSERT_EQ(alone[v].x, together[i][v].x) << v;
        ASSERT_EQ(alone[v].y, together[i][v].y) << v;
      }
    }
  }
}

// An island with holes whose own layout overlaps itself is unfolded again through its hole-filled
// copy, and the layout that overlaps less is kept unless it is far more stretched: a long tube laid
// out with flips allowed folds over itself where its copy does not (the copy is kept); a sphere
// with two small holes comes out of its copy overlapping more (its own is kept, bit for bit); a
// very long tube whose own layout turns most of its copy's fill over does not try the copy.
// Islands unfolded together, the overlap count of their own layouts on the pool, end as each
// alone.
TEST_F(CTaskUnfoldTest, HoledIslandsThatOverlapThemselvesKeepTheLayoutThatOverlapsLess)
{
  struct SCase
  {
    const char* name;
    NFixtures::SFaceList faces;
    bool flipsWatched;
    // -1: the copy is not tried; else whether its layout is kept.
    int copyKept;
  };
  const SCase cases[] = {{"long tube", NFixtures::Cylinder(24, 12, 1.0, 6.0), false, 1},
                         {"sphere with two small holes", NFlattenFixtures::SphereBand(16, 12, -1.5, 1.5), false, 0},
                         {"very long tube", NFixtures::Cylinder(8, 40, 1.0, 30.0), true, -1}};
  struct SCapture
  {
    CFVector own, copy;
    bool kept = false;
  };
  std::vector<SCapture> captured;
  struct SRestore
  {
    ~SRestore() { CTaskUnfold::Testing::SetCopyCapture(nullptr); }
  } restore;
  CTaskUnfold::Testing::SetCopyCapture([&](const CSubMesh&, const CFVector& own, const CFVector& copy, bool kept) {
    captured.push_back({own, copy, kept});
  });
  const auto params = [](const SCase& c, int id) {
    CRef table = Params({{"TriangleFlips", CRef(c.flipsWatched)},
                         {"BorderIntersections", CRef(true)},
                         {"DisableOptimize", CRef(c.flipsWatched)}});
    if (id >= 0)
      table->Add("IDs", CRef(std::vector<int>{id}));
    return table;
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Alone: the overlap count and the copy's pass on the task's thread.
    captured.clear();
    library.GetMultiMesh() = CMultiMeshUV();
    Load(c.faces);
    ASSERT_EQ(Island().GetStartFrontierEdgeSubIDs().size(), 2u);
    EXPECT_FALSE(Unfold(params(c, 0))->Exists("UnfoldFailedIslandIDs"));
    const std::vector<CVector3> alone = UVs();
    const CFVector x = CIsomap::GetPositions(Island());
    const std::size_t overlaps = NGeoTopo::MeshTools::TriOverlaps(Island(), false, 64).size();
    if (c.copyKept < 0) {
      EXPECT_TRUE(captured.empty());
      EXPECT_GT(overlaps, 0u);
    } else {
      ASSERT_EQ(captured.size(), 1u);
      const SCapture& pass = captured.front();
      EXPECT_EQ(pass.kept, c.copyKept == 1);
      const std::vector<std::array<std::uint32_t, 3>> corners = CIsomap::TriCorners(Island());
      const std::size_t ownOverlaps = NGeoTopo::MeshTools::TriOverlapsNB(corners, pass.own.data(), 64);
      const std::size_t copyOverlaps = NGeoTopo::MeshTools::TriOverlapsNB(corners, pass.copy.data(), 64);
      EXPECT_GT(ownOverlaps, 0u);
      if (pass.kept)
        EXPECT_LT(copyOverlaps, ownOverlaps);
      else
        EXPECT_GE(copyOverlaps, ownOverlaps);
      // The island ends with the layout kept.
      const CFVector& kept = pass.kept ? pass.copy : pass.own;
      ASSERT_EQ(x.size(), kept.size());
      for (std::size_t k = 0; k < x.size(); ++k)
        ASSERT_EQ(x[k], kept[k]) << k;
      EXPECT_EQ(overlaps, pass.kept ? copyOverlaps : ownOverlaps);
    }

    // Together with a disc: the island's own layout counted on the pool, then the copy readied.
    const std::size_t passesAlone = captured.size();
    captured.clear();
    library.GetMultiMesh() = CMultiMeshUV();
    Load(NFixtures::Joined(c.faces, NFixtures::Moved(BentGrid(6, 6), CVector3(20, 0, 0))));
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
    EXPECT_FALSE(Unfold(params(c, -1))->Exists("UnfoldFailedIslandIDs"));
    EXPECT_EQ(captured.size(), passesAlone);
    const std::vector<CVector3> together = UVs(0);
    ASSERT_EQ(together.size(), alone.size());
    for (std::size_t v = 0; v < alone.size(); ++v) {
      ASSERT_EQ(together[v].x, alone[v].x) << v;
      ASSERT_EQ(together[v].y, alone[v].y) << v;
    }
  }
}

// Runs body on a thread of its own and fails when it has not returned within the deadline: a hang
// ends the test program with the body's name instead of holding the run up (the thread cannot be
// taken back). The deadline only guards against hangs: a sanitizer build on a loaded machine runs
// these bodies a hundred times slower than a release build alone, so it sits far above that.
void WithinDeadline(const char* what, const std::function<void()>& body)
{
  constexpr std::chrono::seconds kDeadline(1200);
  std::packaged_task<void()> task(body);
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(kDeadline) != std::future_status::ready) {
    ADD_FAILURE() << what << " has not returned within " << kDeadline.count() << " s";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  runner.join();
  done.get();
}

// Islands with holes whose own layouts overlap themselves, unfolded in one task beside a disc: a
// copy is readied while another island's own layout is still being counted, and the islands that
// count as large have their counts on the pool too, their copies' rounds then run on the task's
// thread. On one thread or several, each island goes through its copy as when unfolded alone and
// ends with the same UVs.
TEST_F(CTaskUnfoldTest, HoledIslandsOverlappingThemselvesTogetherEndAsEachAlone)
{
  using NFixtures::Joined;
  using NFixtures::Moved;
  const NFixtures::SFaceList faces =
    Joined(Joined(NFixtures::Cylinder(24, 12, 1.0, 6.0), Moved(NFlattenFixtures::SphereBand(16, 12, -1.5, 1.5),
                                                               CVector3(20, 0, 0))),
           Joined(Moved(NFixtures::Cylinder(24, 12, 1.0, 6.0), CVector3(0, 20, 0)),
                  Moved(BentGrid(6, 6), CVector3(20, 20, 0))));
  const auto params = [](int id) {
    CRef table = Params({{"TriangleFlips", CRef(false)}, {"BorderIntersections", CRef(true)}});
    if (id >= 0)
      table->Add("IDs", CRef(std::vector<int>{id}));
    return table;
  };
  unsigned int passes = 0;
  struct SRestore
  {
    ~SRestore()
    {
      CTaskUnfold::Testing::SetCopyCapture(nullptr);
      CTaskUnfold::Testing::SetLargeIslandTris(0);
      NParallel::Testing::ForcedThreads() = 0;
    }
  } restore;
  CTaskUnfold::Testing::SetCopyCapture([&](const CSubMesh&, const CFVector&, const CFVector&, bool) { ++passes; });
  Load(faces);
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 4u);
  std::vector<std::vector<CVector3>> alone;
  for (unsigned int i = 0; i < 4; ++i) {
    Unfold(params(int(i)));
    alone.push_back(UVs(i));
  }
  const unsigned int passesAlone = passes;
  ASSERT_GE(passesAlone, 3u);
  // All pooled; the holed islands large, the disc pooled; all large.
  for (const std::size_t largeTris : {std::size_t(0), std::size_t(300), std::size_t(1)})
    for (const unsigned int threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(testing::Message() << "large from " << largeTris << ", " << threads << " threads");
      CTaskUnfold::Testing::SetLargeIslandTris(largeTris);
      library.GetMultiMesh() = CMultiMeshUV();
      Load(faces);
      if (largeTris == 300) {
        for (unsigned int i = 0; i < 4; ++i)
          ASSERT_EQ(Island(i).GetTrisNB() >= largeTris, i != 3) << i;
      }
      passes = 0;
      NParallel::Testing::ForcedThreads() = threads;
      WithinDeadline("the unfold of the holed islands", [&] { Unfold(params(-1)); });
      NParallel::Testing::ForcedThreads() = 0;
      EXPECT_EQ(passes, passesAlone);
      for (unsigned int i = 0; i < 4; ++i)
        EXPECT_EQ(UVs(i), alone[i]) << i;
    }
}

// The islands an unfold leaves overlapping themselves are reported, whether their overlap test
// was searched or answered from the count of an island with holes' own layout: a very long tube
// keeps its own layout, which overlaps (the copy is not tried), a short tube's own layout overlaps
// nowhere, and a disc has no count. Pooled or large, on one thread or several, the report is the
// one a search of the islands as they end gives.
TEST_F(CTaskUnfoldTest, IslandsLeftOverlappingThemselvesAreReportedAsASearchFindsThem)
{
  using NFixtures::Joined;
  using NFixtures::Moved;
  const NFixtures::SFaceList faces =
    Joined(Joined(NFixtures::Cylinder(8, 40, 1.0, 30.0), Moved(NFixtures::Cylinder(16, 4, 1.0, 1.0), CVector3(20, 0, 0))),
           Moved(BentGrid(6, 6), CVector3(0, 20, 0)));
  struct SRestore
  {
    ~SRestore()
    {
      CTaskUnfold::Testing::SetLargeIslandTris(0);
      NParallel::Testing::ForcedThreads() = 0;
    }
  } restore;
  for (const std::size_t largeTris : {std::size_t(0), std::size_t(1)})
    for (const unsigned int threads : {1u, 3u}) {
      SCOPED_TRACE(testing::Message() << "large from " << largeTris << ", " << threads << " threads");
      CTaskUnfold::Testing::SetLargeIslandTris(largeTris);
      library.GetMultiMesh() = CMultiMeshUV();
      Load(faces);
      ASSERT_EQ(Mesh().GetSubMeshsNB(), 3u);
      ASSERT_EQ(Island(0).GetStartFrontierEdgeSubIDs().size(), 2u);
      ASSERT_EQ(Island(1).GetStartFrontierEdgeSubIDs().size(), 2u);
      NParallel::Testing::ForcedThreads() = threads;
      const CRef output = Unfold(KeptParams());
      NParallel::Testing::ForcedThreads() = 0;
      const std::vector<int> searched = NTaskMarks::InvertedIslandIDs(Mesh(), "Visible", true);
      EXPECT_EQ(searched, std::vector<int>{0});
      EXPECT_EQ(output->GetInts("BijectionFailedIslandIDs"), searched);
    }
}

// A box whose six faces are each a UV island of their own, and an octahedron whose UVs are shared
// at every vertex: a closed island beside six open ones, as another program wrote them.
const char* const kBoxAndOctahedron = R"(v -67.64487789707542 84.86474126839994 28.867570147385848
v -42.54015269558364 138.60800018839095 37.890596275285205
v -103.9434185871662 114.70766282688479 -47.890599582970026
v -78.83869338567445 168.45092174687576 -38.86757345507067
v 78.83869338567445 31.549078253124236 -61.13242654492933
v 103.9434185871662 85.29233717311521 -52.109400417029974
v 42.54015269558364 61.39199981160906 -137.8905962752852
v 67.64487789707542 115.13525873160006 -128.86757014738583
v 138.9372804898308 162.061787062282 -213.16512927843345
v 161.44193602432495 166.04256650057448 -156.46625583960056
v 149.73702992878734 195.24931167762315 -191.44549071487933
v 150.64218658536842 132.85504188523333 -178.1858944031547
v 176.35805968253752 165.76178946383146 -210.43463017292052
v 124.02115683161824 162.34256409902503 -159.1967549451135
vt 0.42500001192092896 0.44999998807907104 0
vt 0.42500001192092896 0.550000011920929 0
vt 0.574999988079071 0.44999998807907104 0
vt 0.574999988079071 0.550000011920929 0
vt 0.42500001192092896 0.44999998807907104 0
vt 0.42500001192092896 0.550000011920929 0
vt 0.574999988079071 0.44999998807907104 0
vt 0.574999988079071 0.550000011920929 0
vt 0.5 0.5 0
vt 0.5 0.5 0
vt 0.5625 0.5 0
vt 0.4375 0.5 0
vt 0.5 0.574999988079071 0
vt 0.5 0.42500001192092896 0
vt 0.3499999940395355 0.44999998807907104 0
vt 0.3499999940395355 0.574999988079071 0
vt 0.3499999940395355 0.44999998807907104 0
vt 0.3499999940395355 0.42500001192092896 0
vt 0.3499999940395355 0.550000011920929 0
vt 0.3499999940395355 0.42500001192092896 0
vt 0.3499999940395355 0.574999988079071 0
vt 0.3499999940395355 0.550000011920929 0
vt 0.6499999761581421 0.42500001192092896 0
vt 0.6499999761581421 0.550000011920929 0
vt 0.6499999761581421 0.44999998807907104 0
vt 0.6499999761581421 0.42500001192092896 0
vt 0.6499999761581421 0.44999998807907104 0
vt 0.6499999761581421 0.574999988079071 0
vt 0.6499999761581421 0.550000011920929 0
vt 0.6499999761581421 0.574999988079071 0
f 1/1 2/2 4/4 3/3
f 5/5 7/7 8/8 6/6
f 1/17 5/25 6/24 2/19
f 3/15 4/22 8/29 7/27
f 1/18 3/16 7/28 5/26
f 2/20 6/23 8/30 4/21
f 9/9 11/11 13/13
f 11/11 10/10 13/13
f 10/10 12/12 13/13
f 12/12 9/9 13/13
f 11/11 9/9 14/14
f 10/10 11/11 14/14
f 12/12 10/10 14/14
f 9/9 12/12 14/14
)";

// Imported with its UVs, the box and the octahedron unfold together: the six faces lie flat, the
// closed octahedron is left as it was.
TEST_F(CTaskUnfoldTest, BoxBesideAClosedIslandUnfoldsWithTheDefaults)
{
  const std::filesystem::path path =
    std::filesystem::temp_directory_path() / ("talvo_unfold_" + std::to_string(::getpid()) + ".obj");
  std::ofstream(path) << kBoxAndOctahedron;
  const CRef loaded = Import(path);
  std::filesystem::remove(path);
  ASSERT_FALSE(CTalvoUV::HasError(loaded)) << CTalvoUV::GetErrorString(loaded);
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 7u);
  unsigned int closedNB = 0;
  std::vector<std::vector<CVector3>> before;
  for (unsigned int i = 0; i < 7; ++i) {
    closedNB += Island(i).IsOpen() ? 0 : 1;
    before.push_back(UVs(i));
  }
  ASSERT_EQ(closedNB, 1u);

  for (const unsigned int threads : {0u, 1u, 3u, 7u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    NParallel::Testing::ForcedThreads() = threads;
    CRef out;
    WithinDeadline("the unfold of the box and the octahedron", [&] {
      out = Unfold(Params({{"PrimType", CRef(std::string("Edge"))}, {"WorkingSet", CRef(std::string("Visible"))}}));
    });
    NParallel::Testing::ForcedThreads() = 0;
    ASSERT_TRUE(out);
    EXPECT_FALSE(CTalvoUV::HasError(out));
    for (unsigned int i = 0; i < 7; ++i) {
      SCOPED_TRACE(i);
      EXPECT_FALSE(Island(i).UVWHasNAN());
      if (!Island(i).IsOpen()) {
        EXPECT_EQ(UVs(i), before[i]);
        continue;
      }
      // Each face is a flat rectangle: unfolded, it keeps its shape.
      const CFVector x = CIsomap::GetPositions(Island(i));
      EXPECT_EQ(CIsomap::FlippedNB(Island(i), x), 0u);
      EXPECT_NEAR(CIsomap::L2Stretch(Island(i), x), 1.0, 1e-6);
    }
    CDataRepport report;
    library.Undo(report);
  }
}

// Random mixes of islands (closed and open, discs and islands with holes, of many sizes, in one
// mesh) unfold together on any number of threads and under either schedule of the large islands;
// the closed ones keep their UVs, and the UVs do not depend on the thread count.
TEST_F(CTaskUnfoldTest, RandomIslandMixesUnfoldOnAnyThreadCount)
{
  using NFixtures::Joined;
  using NFixtures::Moved;
  struct SCase
  {
    std::uint32_t seed;
    std::size_t largeTris; // 0: the default
    bool optimise;
  };
  // Among them: closed islands only (6), seven islands (11, 17), two with holes (17), every island
  // large (9), a few large (12, 3).
  const SCase cases[] = {{2, 0, false}, {4, 0, true},  {11, 0, false}, {12, 60, false},
                         {9, 1, false}, {17, 0, false}, {6, 0, false},  {3, 100, true}};
  struct SRestore
  {
    ~SRestore()
    {
      CTaskUnfold::Testing::SetLargeIslandTris(0);
      NParallel::Testing::ForcedThreads() = 0;
    }
  } restore;
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed);
    // Park-Miller: the same numbers on every standard library.
    std::uint64_t state = c.seed;
    const auto next = [&](unsigned int below) {
      state = state * 48271u % 2147483647u;
      return unsigned(state % below);
    };
    NFixtures::SFaceList faces;
    std::vector<bool> closed;
    const unsigned int piecesNB = 2 + next(6);
    for (unsigned int p = 0; p < piecesNB; ++p) {
      NFixtures::SFaceList piece;
      bool shut = false;
      // Drawn one by one: the order of a call's arguments is the compiler's.
      const unsigned int kind = next(9), r1 = next(12), r2 = next(12);
      switch (kind) {
      case 0: piece = NFixtures::Cube(0.5 + r1 % 3); shut = true; break;
      case 1: piece = NFixtures::Torus(5 + r1 % 6, 4 + r2 % 4); shut = true; break;
      case 2: piece = NFixtures::Tetrahedron(); shut = true; break;
      case 3: piece = NFixtures::QuadGrid(1 + r1 % 8, 1 + r2 % 8); break;
      case 4: piece = NIslandFixtures::Hemisphere(5 + r1, 2 + r2 % 5); break;
      case 5: piece = BentGrid(2 + r1 % 8, 2 + r2 % 6); break;
      case 6: piece = NFixtures::Cylinder(5 + r1 % 10, 1 + r2 % 4); break;
      case 7: piece = Annulus(8 + r1, 1 + r2 % 3); break;
      default: piece = FoldedHoledGrid(12, 4, 4, 3 + r1 % 3, 1.0 + 0.3 * (r2 % 6)); break;
      }
      faces = Joined(faces, Moved(piece, CVector3(6.0 * p, 0, 0)));
      closed.push_back(shut);
    }
    CTaskUnfold::Testing::SetLargeIslandTris(c.largeTris);
    CRef params = Params({{"TriangleFlips", CRef(true)}, {"BorderIntersections", CRef(true)}});
    if (!c.optimise)
      params->Add("DisableOptimize", CRef(true));

    std::vector<std::vector<CVector3>> first;
    for (const unsigned int threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      library.GetMultiMesh() = CMultiMeshUV();
      Load(faces);
      ASSERT_EQ(Mesh().GetSubMeshsNB(), piecesNB);
      std::vector<std::vector<CVector3>> before;
      for (unsigned int i = 0; i < piecesNB; ++i)
        before.push_back(UVs(i));
      NParallel::Testing::ForcedThreads() = threads;
      WithinDeadline("the unfold of a random mix", [&] { Unfold(params); });
      NParallel::Testing::ForcedThreads() = 0;
      std::vector<std::vector<CVector3>> after;
      for (unsigned int i = 0; i < piecesNB; ++i) {
        SCOPED_TRACE(i);
        after.push_back(UVs(i));
        EXPECT_FALSE(Island(i).UVWHasNAN());
        // Islands keep the order of their pieces: the pieces lie apart and are built in order.
        EXPECT_EQ(!Island(i).IsOpen(), bool(closed[i]));
        if (!Island(i).IsOpen()) {
          EXPECT_EQ(after.back(), before[i]);
        }
      }
      if (first.empty())
        first = after;
      else
        EXPECT_EQ(after, first);
    }
  }
}

// An unfold pass that watches neither flips nor crossings (the automatic seams' first unfold of a
// piece) solves its smaller islands' positions with their rounds and iterates their isometric
// finishes on the pool: every island ends with the bits of its unfold alone, at any thread count.
TEST_F(CTaskUnfoldTest, FreeIslandsSolvedAndFinishedOnThePoolEndAsEachAlone)
{
  using NFixtures::Joined;
  using NFixtures::Moved;
  const auto& cases = kPoolCases;
  struct SRestore
  {
    ~SRestore() { NParallel::Testing::ForcedThreads() = 0; }
  } restore;
  const NFixtures::SFaceList faces = SixIslandsOfEveryKind();
  for (const SPoolCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CRef params = UnwatchedParams(c.mix, c.optimise);
    const auto load = [&] {
      library.GetMultiMesh() = CMultiMeshUV();
      Load(faces);
      if (c.pinned)
        Island(0).GetVert(3).SetProperty(CVertexUV::PROPERTY_PINNED);
    };
    load();
    const unsigned int islandsNB = Mesh().GetSubMeshsNB();
    ASSERT_EQ(islandsNB, 6u);
    std::vector<std::vector<CVector3>> alone;
    std::vector<double> aloneMix;
    CTaskUnfold::Testing::ResetCounters();
    for (unsigned int i = 0; i < islandsNB; ++i) {
      CProgress progress;
      const CRef result = CTaskUnfold::Unfold(progress, library, Island(i), CTaskUnfoldParams(*params), CBrush());
      alone.push_back(UVs(i));
      aloneMix.push_back(result->GetDouble("MixAcheived"));
    }
    EXPECT_EQ(CTaskUnfold::Testing::PositionsWithRoundsNB(), 0u);
    EXPECT_EQ(CTaskUnfold::Testing::IsometricOnPoolNB(), 0u);
    std::vector<unsigned int> ids(islandsNB);
    std::iota(ids.begin(), ids.end(), 0u);
    for (const unsigned int threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      load();
      CTaskUnfold::Testing::ResetCounters();
      NParallel::Testing::ForcedThreads() = threads;
      CProgress progress;
      const std::vector<CRef> results =
        CTaskUnfold::UnfoldBatch(progress, library, Mesh(), ids, CTaskUnfoldParams(*params));
      NParallel::Testing::ForcedThreads() = 0;
      // The five open islands took the pool's way.
      EXPECT_EQ(CTaskUnfold::Testing::PositionsWithRoundsNB(), 5u);
      EXPECT_EQ(CTaskUnfold::Testing::IsometricOnPoolNB(), c.optimise ? 5u : 0u);
      ASSERT_EQ(results.size(), std::size_t(islandsNB));
      for (unsigned int i = 0; i < islandsNB; ++i) {
        SCOPED_TRACE(testing::Message() << "island " << i);
        EXPECT_EQ(UVs(i), alone[i]);
        ASSERT_TRUE(results[i]);
        EXPECT_EQ(results[i]->GetDouble("MixAcheived"), aloneMix[i]);
      }
    }
  }
}

// An island whose rounds run on the task's thread, watched for neither flips nor crossings, solves
// its positions with its rounds on an analysis set up on the pool beside its first angle solve:
// alone or as a pass's large island, at any thread count, it ends with the bits of the solve
// analysed in place.
TEST_F(CTaskUnfoldTest, PositionsAnalysedBesideTheAngleSolveEndAsAnalysedInPlace)
{
  using NFixtures::Joined;
  using NFixtures::Moved;
  const auto& cases = kPoolCases;
  struct SRestore
  {
    ~SRestore()
    {
      NParallel::Testing::ForcedThreads() = 0;
      CTaskUnfold::Testing::SetPositionsAheadVerts(0);
      CTaskUnfold::Testing::SetLargeIslandTris(0);
    }
  } restore;
  const NFixtures::SFaceList faces = SixIslandsOfEveryKind();
  for (const SPoolCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CRef params = UnwatchedParams(c.mix, c.optimise);
    const auto load = [&] {
      library.GetMultiMesh() = CMultiMeshUV();
      Load(faces);
      if (c.pinned)
        Island(0).GetVert(3).SetProperty(CVertexUV::PROPERTY_PINNED);
    };
    load();
    const unsigned int islandsNB = Mesh().GetSubMeshsNB();
    ASSERT_EQ(islandsNB, 6u);
    const auto unfoldAlone = [&](std::vector<std::vector<CVector3>>& uvs, std::vector<double>& mixes) {
      for (unsigned int i = 0; i < islandsNB; ++i) {
        CProgress progress;
        const CRef result = CTaskUnfold::Unfold(progress, library, Island(i), CTaskUnfoldParams(*params), CBrush());
        uvs.push_back(UVs(i));
        mixes.push_back(result->GetDouble("MixAcheived"));
      }
    };
    std::vector<std::vector<CVector3>> inPlace;
    std::vector<double> inPlaceMix;
    CTaskUnfold::Testing::SetPositionsAheadVerts(UINT_MAX);
    CTaskUnfold::Testing::ResetCounters();
    unfoldAlone(inPlace, inPlaceMix);
    EXPECT_EQ(CTaskUnfold::Testing::PositionsAheadNB(), 0u);
    CTaskUnfold::Testing::SetPositionsAheadVerts(1);
    std::vector<unsigned int> ids(islandsNB);
    std::iota(ids.begin(), ids.end(), 0u);
    for (const bool batch : {false, true}) {
      SCOPED_TRACE(batch ? "a pass's large islands" : "alone");
      for (const unsigned int threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        load();
        CTaskUnfold::Testing::ResetCounters();
        NParallel::Testing::ForcedThreads() = threads;
        std::vector<std::vector<CVector3>> uvs;
        std::vector<double> mixes;
        if (batch) {
          CTaskUnfold::Testing::SetLargeIslandTris(1);
          CProgress progress;
          const std::vector<CRef> results =
            CTaskUnfold::UnfoldBatch(progress, library, Mesh(), ids, CTaskUnfoldParams(*params));
          CTaskUnfold::Testing::SetLargeIslandTris(0);
          ASSERT_EQ(results.size(), std::size_t(islandsNB));
          for (unsigned int i = 0; i < islandsNB; ++i) {
            ASSERT_TRUE(results[i]);
            uvs.push_back(UVs(i));
            mixes.push_back(results[i]->GetDouble("MixAcheived"));
          }
        } else {
          unfoldAlone(uvs, mixes);
        }
        NParallel::Testing::ForcedThreads() = 0;
        // The five open islands took that way, none on the pool's; as a pass's large islands,
        // they iterate their finishes on the pool.
        EXPECT_EQ(CTaskUnfold::Testing::PositionsAheadNB(), 5u);
        EXPECT_EQ(CTaskUnfold::Testing::IsometricOnPoolNB(), batch && c.optimise ? 5u : 0u);
        for (unsigned int i = 0; i < islandsNB; ++i) {
          SCOPED_TRACE(testing::Message() << "island " << i);
          EXPECT_EQ(uvs[i], inPlace[i]);
          EXPECT_EQ(mixes[i], inPlaceMix[i]);
        }
      }
    }
  }
}

// The same for islands large enough that their angle solver orders their vertices (the order the
// position analysis must not take, for the bits analysed in place), at the default threshold.
TEST_F(CTaskUnfoldTest, LargeIslandsPositionsAnalysedBesideTheAngleSolveEndAsAnalysedInPlace)
{
  struct SCase
  {
    const char* name;
    NFixtures::SFaceList faces;
  };
  const SCase cases[] = {
    {"disc", BentGrid(150, 150)},
    {"with a hole", FoldedHoledGrid(150, 60, 60, 20, 1.2)},
  };
  struct SRestore
  {
    ~SRestore()
    {
      NParallel::Testing::ForcedThreads() = 0;
      CTaskUnfold::Testing::SetPositionsAheadVerts(0);
    }
  } restore;
  const CRef params = Params({{"MinAngle", CRef(0.00001)}, {"BorderIntersections", CRef(false)},
                              {"TriangleFlips", CRef(false)}, {"StopIfZeroMix", CRef(false)},
                              {"PreIterations", CRef(2)}, {"StopIfOutOFDomain", CRef(true)}});
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto unfold = [&](std::vector<CVector3>& uvs, double& mix) { UnfoldLargeLoneIsland(c.faces, params, uvs, mix); };
    std::vector<CVector3> inPlace;
    double inPlaceMix = 0.0;
    CTaskUnfold::Testing::SetPositionsAheadVerts(UINT_MAX);
    CTaskUnfold::Testing::ResetCounters();
    unfold(inPlace, inPlaceMix);
    EXPECT_EQ(CTaskUnfold::Testing::PositionsAheadNB(), 0u);
    EXPECT_GT(inPlaceMix, 0.0);
    CTaskUnfold::Testing::SetPositionsAheadVerts(0);
    for (const unsigned int threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      CTaskUnfold::Testing::ResetCounters();
      NParallel::Testing::ForcedThreads() = threads;
      std::vector<CVector3> uvs;
      double mix = 0.0;
      unfold(uvs, mix);
      NParallel::Testing::ForcedThreads() = 0;
      EXPECT_EQ(CTaskUnfold::Testing::PositionsAheadNB(), 1u);
      EXPECT_EQ(uvs, inPlace);
      EXPECT_EQ(mix, inPlaceMix);
    }
  }
}

// A large island unfolded alone finds its vertex order and angle solver on the pool while its
// rounds are gathered, unless its hole-filled copy's start finds the order: the layout is the one
// found on the task's thread, at any thread count, watched for crossings (eased chains) or not
// (positions solved with the rounds).
TEST_F(CTaskUnfoldTest, ALargeIslandsSolverFoundAheadEndsAsFoundInPlaceAtAnyThreadCount)
{
  struct SCase
  {
    const char* name;
    NFixtures::SFaceList faces;
    bool crossings;
    unsigned int solversAhead, positionsAhead;
  };
  const SCase cases[] = {
    {"free disc", BentGrid(150, 150), false, 1, 1},
    {"disc watched for crossings", BentGrid(150, 150), true, 1, 0},
    {"free, with a hole", FoldedHoledGrid(150, 60, 60, 20, 1.2), false, 1, 1},
    {"with a hole, watched for crossings", FoldedHoledGrid(150, 60, 60, 20, 1.2), true, 0, 0},
  };
  struct SRestore
  {
    ~SRestore()
    {
      NParallel::Testing::ForcedThreads() = 0;
      CTaskUnfold::Testing::SetDiskSolversAhead(true);
    }
  } restore;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CRef params = Params({{"MinAngle", CRef(0.00001)}, {"BorderIntersections", CRef(c.crossings)},
                                {"TriangleFlips", CRef(false)}, {"StopIfZeroMix", CRef(false)},
                                {"PreIterations", CRef(2)}, {"StopIfOutOFDomain", CRef(true)}});
    const auto unfold = [&](std::vector<CVector3>& uvs, double& mix) { UnfoldLargeLoneIsland(c.faces, params, uvs, mix); };
    ExpectAheadEndsAsInPlace(
      unfold, &CTaskUnfold::Testing::SetDiskSolversAhead,
      [&] {
        EXPECT_EQ(CTaskUnfold::Testing::DiskSolversAheadNB(), 0u);
      },
      [&] {
        EXPECT_EQ(CTaskUnfold::Testing::DiskSolversAheadNB(), c.solversAhead);
        EXPECT_EQ(CTaskUnfold::Testing::PositionsAheadNB(), c.positionsAhead);
      });
  }
}

// A large island unfolded alone: what its isometric finish fits of it is read while its angle
// solver is set up on the pool, and its terms and its solver's order are made there, before the
// layout exists. The finish must end as the one that fits the island itself, at any thread count.
// An island without UV area has its finish read that area from its own walk (of the UVs the
// unfold wrote): nothing is fitted ahead for it.
TEST_F(CTaskUnfoldTest, AFinishFittedAheadEndsAsFittedInPlaceAtAnyThreadCount)
{
  struct SCase
  {
    const char* name;
    NFixtures::SFaceList faces;
    bool crossings, flatUVs;
    unsigned int finishesAhead;
  };
  const SCase cases[] = {
    {"free disc", BentGrid(150, 150), false, false, 1},
    {"disc watched for crossings", BentGrid(150, 150), true, false, 1},
    {"free, with a hole", FoldedHoledGrid(150, 60, 60, 20, 1.2), false, false, 1},
    {"free dome", Domed(FoldedHoledGrid(150, 0, 0, 0, 0.0), 0.4), false, false, 1},
    {"dome without UV area", Domed(FoldedHoledGrid(150, 0, 0, 0, 0.0), 0.4), false, true, 0},
  };
  struct SRestore
  {
    ~SRestore()
    {
      NParallel::Testing::ForcedThreads() = 0;
      CTaskUnfold::Testing::SetFinishesAhead(true);
    }
  } restore;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CRef params = Params({{"MinAngle", CRef(0.00001)}, {"BorderIntersections", CRef(c.crossings)},
                                {"TriangleFlips", CRef(false)}, {"StopIfZeroMix", CRef(false)},
                                {"PreIterations", CRef(2)}, {"StopIfOutOFDomain", CRef(true)}});
    const auto flatten = [&] {
      if (c.flatUVs) {
        for (unsigned int v = 0; v < Island(0).GetVertsNB(); ++v)
          Island(0).GetVert(v).SetUVWNoVersionIncrement(0.0, 0.0, 0.0);
        Island(0).IncUVCoordsVers();
        ASSERT_EQ(Island(0).GetDouble("AreaUV"), 0.0);
      } else {
        ASSERT_GT(Island(0).GetDouble("AreaUV"), 0.0);
      }
    };
    const auto unfold = [&](std::vector<CVector3>& uvs, double& mix) {
      UnfoldLargeLoneIsland(c.faces, params, uvs, mix, flatten);
    };
    ExpectAheadEndsAsInPlace(
      unfold, &CTaskUnfold::Testing::SetFinishesAhead,
      [&] {
        EXPECT_EQ(CTaskUnfold::Testing::FinishesAheadNB(), 0u);
        EXPECT_EQ(CTaskUnfold::Testing::DiskSolversAheadNB(), 1u);
      },
      [&] {
        EXPECT_EQ(CTaskUnfold::Testing::FinishesAheadNB(), c.finishesAhead);
      });
  }
}

// A large island with holes unfolded alone, free: the relax its angle layout gets before the
// placement runs on a system (walk, terms, factorised Laplacian) made on the pool beside the angle
// solver's set-up, before the layout exists. It must end as the relax that makes its own, at any
// thread count; a pinned island is not relaxed that way, and ends as before too.
TEST_F(CTaskUnfoldTest, AFreeHoledIslandsRelaxFromASystemMadeAheadEndsAsMadeInPlaceAtAnyThreadCount)
{
  // FoldedHoledGrid unfolded, then raised into a dome: no longer developable, so that its angle
  // layout leaves the hole's ring out of scale and the relax runs.
  const auto domed = Domed;
  struct SCase
  {
    const char* name;
    NFixtures::SFaceList faces;
    bool pinned;
    unsigned int relaxesAhead;
  };
  const SCase cases[] = {
    {"dome, small hole", domed(FoldedHoledGrid(150, 60, 60, 20, 0.0), 0.35), false, 1},
    {"high dome, hole off the centre", domed(FoldedHoledGrid(150, 20, 90, 35, 0.0), 0.45), false, 1},
    {"a vertex pinned", domed(FoldedHoledGrid(150, 60, 60, 20, 0.0), 0.2), true, 0},
  };
  struct SRestore
  {
    ~SRestore()
    {
      NParallel::Testing::ForcedThreads() = 0;
      CTaskUnfold::Testing::SetHoledRelaxesAhead(true);
    }
  } restore;
  const CRef params = Params({{"MinAngle", CRef(0.00001)}, {"BorderIntersections", CRef(false)},
                              {"TriangleFlips", CRef(false)}, {"StopIfZeroMix", CRef(false)},
                              {"PreIterations", CRef(2)}, {"StopIfOutOFDomain", CRef(true)}});
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pin = [&] {
      ASSERT_GE(Island(0).GetStartFrontierEdgeSubIDs().size(), 2u);
      if (c.pinned)
        Island(0).GetVert(7).SetProperty(CVertexUV::PROPERTY_PINNED);
    };
    const auto unfold = [&](std::vector<CVector3>& uvs, double& mix) {
      UnfoldLargeLoneIsland(c.faces, params, uvs, mix, pin);
    };
    ExpectAheadEndsAsInPlace(
      unfold, &CTaskUnfold::Testing::SetHoledRelaxesAhead,
      [&] {
        EXPECT_EQ(CTaskUnfold::Testing::HoledRelaxesAheadNB(), 0u);
        EXPECT_EQ(CTaskUnfold::Testing::DiskSolversAheadNB(), 1u);
      },
      [&] {
        EXPECT_EQ(CTaskUnfold::Testing::HoledRelaxesAheadNB(), c.relaxesAhead);
      });
  }
}

// Two large islands unfolded in one task find their vertex orders side by side on the pool (no
// lock between them): each ends as it ends unfolded alone, flip-free, at any thread count.
TEST_F(CTaskUnfoldTest, LargeIslandsOrderedSideBySideEndAsUnfoldedAlone)
{
  using NFixtures::Joined;
  using NFixtures::Moved;
  const NFixtures::SFaceList faces =
    Joined(BentGrid(150, 150), Moved(FoldedHoledGrid(150, 60, 60, 20, 1.2), CVector3(0, 0, 40)));
  struct SRestore
  {
    ~SRestore() { NParallel::Testing::ForcedThreads() = 0; }
  } restore;
  Load(faces);
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  std::vector<std::vector<CVector3>> alone;
  for (unsigned int i = 0; i < 2; ++i) {
    ASSERT_GE(Island(i).GetVertsNB(), CABF::CAngleSolver::kPlaneOrderVertices) << i;
    const CRef output = Unfold(KeptParams(int(i)));
    EXPECT_FALSE(output->Exists("UnfoldFailedIslandIDs")) << i;
    alone.push_back(UVs(i));
  }
  for (const unsigned int threads : {1u, 3u, 7u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    library.GetMultiMesh() = CMultiMeshUV();
    Load(faces);
    NParallel::Testing::ForcedThreads() = threads;
    const CRef output = Unfold(KeptParams());
    NParallel::Testing::ForcedThreads() = 0;
    EXPECT_FALSE(output->Exists("UnfoldFailedIslandIDs"));
    for (unsigned int i = 0; i < 2; ++i) {
      EXPECT_EQ(UVs(i), alone[i]) << i;
      EXPECT_EQ(CIsomap::FlippedNB(Island(i), CIsomap::GetPositions(Island(i))), 0u) << i;
    }
  }
}

// A stop asked while such a pass's finishes iterate on the pool (at the isometric stage's second
// poll: the first island's iterations, or the next island's set-up) ends every island's unfold
// "Stopped", or leaves it not begun: no layout comes out as finished.
TEST_F(CTaskUnfoldTest, AStopWhileFinishesIterateOnThePoolLeavesNoIslandFinished)
{
  using NFixtures::Joined;
  using NFixtures::Moved;
  struct SRestore
  {
    ~SRestore()
    {
      NParallel::Testing::ForcedThreads() = 0;
      NUnfoldStop::Testing::SetPollHook({});
    }
  } restore;
  NFixtures::SFaceList faces = BentGrid(9, 7);
  faces = Joined(faces, Moved(NIslandFixtures::Hemisphere(14, 5), CVector3(6, 0, 0)));
  faces = Joined(faces, Moved(OpenCylinder(30, 6, 4.0), CVector3(12, 0, 0)));
  const CRef params = Params({{"BorderIntersections", CRef(false)}, {"TriangleFlips", CRef(false)},
                              {"PreIterations", CRef(2)}, {"StopIfOutOFDomain", CRef(true)}});
  for (const unsigned int threads : {1u, 3u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    library.GetMultiMesh() = CMultiMeshUV();
    Load(faces);
    std::atomic<bool> stop{false};
    std::atomic<unsigned int> polls{0};
    library.StopAskedCallback = [&stop](const CTalvoUV&) { return stop.load(); };
    NUnfoldStop::Testing::Reset();
    NUnfoldStop::Testing::SetPollHook([&](unsigned int stage) {
      if (stage == NUnfoldStop::kIsometric && polls++ >= 1)
        stop = true;
    });
    CTaskUnfold::Testing::ResetCounters();
    NParallel::Testing::ForcedThreads() = threads;
    std::vector<CRef> results;
    {
      const NUnfoldStop::CScope scope(library);
      CProgress progress;
      results = CTaskUnfold::UnfoldBatch(progress, library, Mesh(), {0u, 1u, 2u}, CTaskUnfoldParams(*params));
    }
    NParallel::Testing::ForcedThreads() = 0;
    NUnfoldStop::Testing::SetPollHook({});
    library.StopAskedCallback = nullptr;
    EXPECT_EQ(NUnfoldStop::Testing::StoppedAt(), int(NUnfoldStop::kIsometric));
    EXPECT_GE(CTaskUnfold::Testing::IsometricOnPoolNB(), 1u);
    ASSERT_EQ(results.size(), 3u);
    for (unsigned int i = 0; i < 3; ++i) {
      SCOPED_TRACE(testing::Message() << "island " << i);
      EXPECT_TRUE(!results[i] || results[i]->Exists("Stopped"));
    }
  }
}

// Ramps whose layouts true to their angles overlap themselves are laid out again by the barrier
// relax from their convex starts, beside a grid that needs none, in one task: the UVs come out
// without flip or overlap, the same on any thread count and under either schedule of the large
// islands (the smaller islands' relaxes run side by side with their rounds on the pool, the large
// ones' one after the other on the task's thread, each beside its regions' search on the pool),
// and each island ends as when unfolded alone.
TEST_F(CTaskUnfoldTest, IslandsRelaxedFromTheirConvexStartsAreTheSameOnAnyThreadCount)
{
  using NFixtures::Joined;
  using NFixtures::Moved;
  const NFixtures::SFaceList faces =
    Joined(Joined(NFlattenFixtures::Ramp(66, false), Moved(NFlattenFixtures::Ramp(48, true), CVector3(4, 0, 0))),
           Joined(Moved(NFixtures::QuadGrid(6, 6), CVector3(0, 4, 0)),
                  Moved(NFlattenFixtures::Ramp(54, false, 1.2), CVector3(4, 4, 0))));
  struct SRestore
  {
    ~SRestore()
    {
      CTaskUnfold::Testing::SetLargeIslandTris(0);
      CTaskUnfold::Testing::SetWalkAheadBudget(SIZE_MAX);
      CTaskUnfold::Testing::SetPooledBesideWholeWalks(false);
      NParallel::Testing::ForcedThreads() = 0;
    }
  } restore;
  // Pooled islands; large ones one after the other; large ones whose walks and relaxes go ahead
  // on the pool (with more than one thread), taken later: while the next islands are unfolded
  // beside them (they fit the budget), or before the next starts (nothing fits, not even its
  // gather: each island's walk goes ahead in turn). With the grid pooled and the ramps large:
  // the grid unfolded beside the last walk (it fits), or not (nothing fits); or beside the first
  // walk, the next ramp then gathered beside it (its rounds do not fit, its gather does), the last
  // one unfolded beside the second walk.
  struct SWay
  {
    std::size_t largeTris, aheadBytes;
    bool ahead;
  };
  const SWay ways[] = {{0, SIZE_MAX, false},   {1, 0, false},  {1, SIZE_MAX, true},       {1, 1, true},
                       {100, SIZE_MAX, true}, {100, 1, true}, {100, 1'200'000, true}};
  std::vector<std::vector<CVector3>> first;
  for (const SWay& way : ways)
    for (const unsigned int threads : {1u, 2u, 3u, 7u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, large from " << way.largeTris << ", walks ahead "
                                      << way.ahead);
      CTaskUnfold::Testing::SetLargeIslandTris(way.largeTris);
      CTaskUnfold::Testing::SetWalkAheadBudget(way.aheadBytes);
      CTaskUnfold::Testing::SetPooledBesideWholeWalks(way.largeTris > 1);
      library.GetMultiMesh() = CMultiMeshUV();
      Load(faces);
      ASSERT_EQ(Mesh().GetSubMeshsNB(), 4u);
      if (way.largeTris > 1) {
        for (unsigned int i = 0; i < 4; ++i)
          ASSERT_EQ(Island(i).GetTrisNB() < way.largeTris, i == 2) << i;
      }
      CTaskUnfold::Testing::ResetCounters();
      NParallel::Testing::ForcedThreads() = threads;
      WithinDeadline("the unfold of the ramps",
                     [&] { EXPECT_FALSE(Unfold(KeptParams(-1))->Exists("UnfoldFailedIslandIDs")); });
      NParallel::Testing::ForcedThreads() = 0;
      EXPECT_GE(CTaskUnfold::Testing::BarrierRelaxesNB(), 3u);
      EXPECT_EQ(CTaskUnfold::Testing::PooledRelaxesNB(),
                way.largeTris == 0 ? CTaskUnfold::Testing::BarrierRelaxesNB() : 0u);
      if (!way.ahead || threads == 1)
        EXPECT_EQ(CTaskUnfold::Testing::WalksAheadNB(), 0u);
      else if (way.aheadBytes == 1)
        EXPECT_EQ(CTaskUnfold::Testing::WalksAheadNB(), way.largeTris > 1 ? 3u : 4u);
      else
        EXPECT_GE(CTaskUnfold::Testing::WalksAheadNB(), 1u);
      const bool beside = way.ahead && threads > 1 && way.largeTris > 1 && way.aheadBytes > 1;
      EXPECT_EQ(CTaskUnfold::Testing::PooledBesideWalksNB(), beside ? 1u : 0u);
      const std::vector<std::vector<CVector3>> after = FlipFreeUVs(4);
      if (first.empty())
        first = after;
      else
        EXPECT_EQ(after, first);
    }
  ExpectEachAloneAs(faces, first);
}

// Smaller islands beside a large island's walk ahead are unfolded as their rounds end, the largest
// first in line but not waited for while smaller ones have ended: every one is unfolded once,
// beside the walk, and each ends as when unfolded alone, on any thread count.
TEST_F(CTaskUnfoldTest, SmallerIslandsBesideAWalkEachEndOnceAsAlone)
{
  using NFixtures::Joined;
  using NFixtures::Moved;
  const NFixtures::SFaceList faces =
    Joined(Joined(NFlattenFixtures::Ramp(66, false), Moved(NFixtures::QuadGrid(6, 6), CVector3(4, 0, 0))),
           Joined(Moved(NFixtures::QuadGrid(3, 5), CVector3(0, 4, 0)), Moved(BentGrid(4, 4), CVector3(4, 4, 0))));
  struct SRestore
  {
    ~SRestore()
    {
      CTaskUnfold::Testing::SetLargeIslandTris(0);
      CTaskUnfold::Testing::SetPooledBesideWholeWalks(false);
      NParallel::Testing::ForcedThreads() = 0;
    }
  } restore;
  CTaskUnfold::Testing::SetLargeIslandTris(100);
  CTaskUnfold::Testing::SetPooledBesideWholeWalks(true);
  std::vector<std::vector<CVector3>> first;
  for (const unsigned int threads : {2u, 3u, 7u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    library.GetMultiMesh() = CMultiMeshUV();
    Load(faces);
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 4u);
    for (unsigned int i = 0; i < 4; ++i)
      ASSERT_EQ(Island(i).GetTrisNB() >= 100, i == 0) << i;
    CTaskUnfold::Testing::ResetCounters();
    NParallel::Testing::ForcedThreads() = threads;
    WithinDeadline("the unfold beside the walk",
                   [&] { EXPECT_FALSE(Unfold(KeptParams(-1))->Exists("UnfoldFailedIslandIDs")); });
    NParallel::Testing::ForcedThreads() = 0;
    EXPECT_EQ(CTaskUnfold::Testing::WalksAheadNB(), 1u);
    EXPECT_EQ(CTaskUnfold::Testing::PooledBesideWalksNB(), 3u);
    const std::vector<std::vector<CVector3>> after = FlipFreeUVs(4);
    if (first.empty())
      first = after;
    else
      EXPECT_EQ(after, first);
  }
  ExpectEachAloneAs(faces, first);
}

// A pass watched for flips and crossings iterates its islands' isometric finishes on the pool
// while its thread unfolds the islands after them (a large island's walk ahead among them; an
// island with holes goes on to the test of its own overlaps once its finish ended). Each island
// ends with the bits of its finish on the task's thread and of its unfold alone, at any thread
// count.
TEST_F(CTaskUnfoldTest, LargeIslandsFinishedOnThePoolEndAsFinishedInTurn)
{
  using NFixtures::Joined;
  using NFixtures::Moved;
  const NFixtures::SFaceList faces =
    Joined(Joined(Joined(NFlattenFixtures::Ramp(66, false), Moved(BentGrid(9, 8), CVector3(4, 0, 0))),
                  Joined(Moved(Annulus(24, 3), CVector3(0, 8, 0)), Moved(NFixtures::QuadGrid(3, 5), CVector3(8, 8, 0)))),
           Moved(NIslandFixtures::Hemisphere(14, 5), CVector3(16, 0, 0)));
  constexpr unsigned int kIslands = 5;
  struct SRestore
  {
    ~SRestore()
    {
      CTaskUnfold::Testing::SetLargeIslandTris(0);
      CTaskUnfold::Testing::SetFinishesLater(true);
      NParallel::Testing::ForcedThreads() = 0;
    }
  } restore;
  const auto params = [](int id) {
    CRef table = KeptParams(id);
    table->Add("DisableOptimize", CRef(false));
    return table;
  };
  CTaskUnfold::Testing::SetLargeIslandTris(100);
  std::vector<std::vector<CVector3>> first;
  for (const bool later : {false, true})
    for (const unsigned int threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, finishes " << (later ? "later" : "in turn"));
      library.GetMultiMesh() = CMultiMeshUV();
      Load(faces);
      ASSERT_EQ(Mesh().GetSubMeshsNB(), kIslands);
      for (const unsigned int large : {0u, 1u, 2u, 4u})
        ASSERT_GE(Island(large).GetTrisNB(), 100u) << large;
      ASSERT_LT(Island(3).GetTrisNB(), 100u);
      ASSERT_GE(Island(2).GetStartFrontierEdgeSubIDs().size(), 2u);
      CTaskUnfold::Testing::SetFinishesLater(later);
      CTaskUnfold::Testing::ResetCounters();
      const std::size_t fromRecords = CTaskOptimize::Testing::UncrossedFromRecordsRuns();
      const std::size_t placed = CTaskOptimize::Testing::PlacedAheadRuns();
      NParallel::Testing::ForcedThreads() = threads;
      WithinDeadline("the unfold with its finishes",
                     [&] { EXPECT_FALSE(Unfold(params(-1))->Exists("UnfoldFailedIslandIDs")); });
      NParallel::Testing::ForcedThreads() = 0;
      // The four large islands' finishes and the small island's.
      EXPECT_EQ(CTaskUnfold::Testing::IsometricOnPoolNB(), later ? 5u : 0u);
      // A finish iterated on the pool tests its border and works out its write-back there: no
      // end reads the records for the border, and each only writes the UVs.
      if (later) {
        EXPECT_EQ(CTaskOptimize::Testing::UncrossedFromRecordsRuns(), fromRecords);
        EXPECT_EQ(CTaskOptimize::Testing::PlacedAheadRuns(), placed + kIslands);
      } else {
        EXPECT_GT(CTaskOptimize::Testing::UncrossedFromRecordsRuns(), fromRecords);
        EXPECT_EQ(CTaskOptimize::Testing::PlacedAheadRuns(), placed);
      }
      // The first large island's walk goes ahead; whether a later one does depends on when it ends.
      if (threads > 1)
        EXPECT_GE(CTaskUnfold::Testing::WalksAheadNB(), 1u);
      else
        EXPECT_EQ(CTaskUnfold::Testing::WalksAheadNB(), 0u);
      const std::vector<std::vector<CVector3>> after = FlipFreeUVs(kIslands);
      if (first.empty())
        first = after;
      else
        EXPECT_EQ(after, first);
    }
  library.GetMultiMesh() = CMultiMeshUV();
  Load(faces);
  for (unsigned int i = 0; i < kIslands; ++i) {
    SCOPED_TRACE(testing::Message() << "island " << i << " alone");
    Unfold(params(int(i)));
    EXPECT_EQ(UVs(i), first[i]);
  }
}

// Ramps whose layouts' ends cross: the regions around the crossings can be mended, but only
// bent well off their lengths (L2 1.01–1.045), so the unfold takes the whole island's relax from
// its convex start, nearer its lengths. No flip, no overlap, L2 as the whole relax gives (it
// stops near the lengths, leaving the rest to the isometric loop).
TEST_F(CTaskUnfoldTest, ACrossingMendedFarFromItsLengthsGivesWayToTheWholeRelax)
{
  struct SCase
  {
    const char* what;
    unsigned int around, across;
    double turns;
  };
  const SCase cases[] = {{"fine ramp", 200, 6, 1.08}, {"coarse ramp", 66, 3, 1.1}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    library.GetMultiMesh() = CMultiMeshUV();
    Load(NFlattenFixtures::Ramp(c.around, false, c.turns, c.across));
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 1u);
    CTaskUnfold::Testing::ResetCounters();
    const CRef result = Unfold(KeptParams());
    EXPECT_FALSE(result->Exists("UnfoldFailedIslandIDs"));
    EXPECT_EQ(CTaskUnfold::Testing::BarrierRelaxesNB(), 1u);
    EXPECT_EQ(CTaskUnfold::Testing::RegionRelaxesNB(), 0u);
    const CFVector x = CIsomap::GetPositions(Island());
    EXPECT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
    EXPECT_FALSE(NInjectiveRelax::Crosses(Island(), x));
    EXPECT_TRUE(NGeoTopo::MeshTools::TriOverlaps(Island(), false, 64).empty());
    EXPECT_LT(CIsomap::L2Stretch(Island(), x), 1.005);
  }
}

// Pooled ramps start their whole relax beside their rounds, from before the first round's layout is
// known (its start solved beside the first angle solve), and the steps after the walk take it (the
// fine and the coarse ramp keep it, the third ramp's crossing may be mended in its regions); the
// grid's, whose layout never crosses, is dropped. One that solved no start (no worker began it
// before the rounds needed that start, or the start solves in the vertex order) goes, and one from
// the start the rounds solved takes its place, so that the steps after the walk still take a relax
// started beside them. The UVs are those of the whole relax started after the walk, on any thread
// count, and those of each island unfolded alone.
TEST_F(CTaskUnfoldTest, AWholeRelaxStartedBesideTheRoundsEndsAsTheOneAfterTheWalk)
{
  using NFixtures::Joined;
  using NFixtures::Moved;
  const NFixtures::SFaceList faces =
    Joined(Joined(NFlattenFixtures::Ramp(200, false, 1.08, 6), Moved(NFlattenFixtures::Ramp(66, false, 1.1, 3), CVector3(4, 0, 0))),
           Joined(Moved(NFixtures::QuadGrid(6, 6), CVector3(0, 4, 0)),
                  Moved(NFlattenFixtures::Ramp(54, false, 1.2), CVector3(4, 4, 0))));
  struct SRestore
  {
    ~SRestore()
    {
      CTaskUnfold::Testing::SetWholeAheadTris(0);
      CTaskUnfold::Testing::SetEarlyStartsHeld(false);
      CTaskUnfold::Testing::SetOrderedStartRows(0);
      NParallel::Testing::ForcedThreads() = 0;
    }
  } restore;
  // Ordered starts solve in another order, to other bits: their ways are compared among themselves.
  struct SWay
  {
    const char* what;
    std::size_t aheadTris;
    bool earlyHeld;
    std::size_t orderedStartRows;
  };
  const SWay ways[] = {{"after the walk", SIZE_MAX, false, 0},
                       {"beside the rounds", 1, false, 0},
                       {"beside the rounds, early jobs never begun", 1, true, 0},
                       {"after the walk, ordered starts", SIZE_MAX, false, 1},
                       {"beside the rounds, ordered starts", 1, false, 1}};
  struct SFirst
  {
    std::vector<std::vector<CVector3>> uvs;
    unsigned int relaxes = 0, regions = 0;
  };
  std::map<std::size_t, SFirst> firsts;
  for (const SWay& way : ways)
    for (const unsigned int threads : {1u, 2u, 3u, 7u}) {
      SCOPED_TRACE(testing::Message() << way.what << ", " << threads << " threads");
      CTaskUnfold::Testing::SetWholeAheadTris(way.aheadTris);
      CTaskUnfold::Testing::SetEarlyStartsHeld(way.earlyHeld);
      CTaskUnfold::Testing::SetOrderedStartRows(way.orderedStartRows);
      library.GetMultiMesh() = CMultiMeshUV();
      Load(faces);
      ASSERT_EQ(Mesh().GetSubMeshsNB(), 4u);
      CTaskUnfold::Testing::ResetCounters();
      NParallel::Testing::ForcedThreads() = threads;
      WithinDeadline("the unfold of the ramps",
                     [&] { EXPECT_FALSE(Unfold(KeptParams(-1))->Exists("UnfoldFailedIslandIDs")); });
      NParallel::Testing::ForcedThreads() = 0;
      const bool ahead = way.aheadTris == 1 && threads > 1;
      EXPECT_GE(CTaskUnfold::Testing::WholeRelaxesAheadNB(), ahead ? 2u : 0u);
      EXPECT_GE(CTaskUnfold::Testing::WholeRelaxesAheadTakenNB(), ahead ? 2u : 0u);
      if (!ahead) {
        EXPECT_EQ(CTaskUnfold::Testing::WholeRelaxesAheadNB(), 0u);
      }
      const std::vector<std::vector<CVector3>> after = FlipFreeUVs(4);
      SFirst& first = firsts[way.orderedStartRows];
      if (first.uvs.empty()) {
        first = SFirst{after, CTaskUnfold::Testing::BarrierRelaxesNB(), CTaskUnfold::Testing::RegionRelaxesNB()};
        EXPECT_GE(first.relaxes, 2u);
      } else {
        EXPECT_EQ(after, first.uvs);
        EXPECT_EQ(CTaskUnfold::Testing::BarrierRelaxesNB(), first.relaxes);
        EXPECT_EQ(CTaskUnfold::Testing::RegionRelaxesNB(), first.regions);
      }
    }
  CTaskUnfold::Testing::SetEarlyStartsHeld(false);
  for (const auto& [orderedStartRows, first] : firsts) {
    SCOPED_TRACE(testing::Message() << "alone, ordered start rows " << orderedStartRows);
    CTaskUnfold::Testing::SetOrderedStartRows(orderedStartRows);
    ExpectEachAloneAs(faces, first.uvs);
  }
}

TEST_F(CTaskUnfoldTest, ClosedIslandIsReportedAndLeftAlone)
{
  Load(NFixtures::Cube());
  const std::vector<CVector3> before = UVs();
  CProgress progress;
  const CRef result = CTaskUnfold::Unfold(progress, library, Island(), CTaskUnfoldParams(*Params()), CBrush());
  EXPECT_TRUE(result->GetBool("IslandClosed"));
  EXPECT_EQ(result->GetInt("MixAcheived"), 0);
  EXPECT_EQ(UVs(), before);
  Unfold(Params());
  EXPECT_EQ(UVs(), before);
}

// An unfold that changes nothing says why, once, in the words of the user's buttons; one that lays
// out what it was given says nothing.
TEST_F(CTaskUnfoldTest, AnUnfoldThatChangesNothingSaysWhy)
{
  const NFixtures::SFaceList strip = NFixtures::QuadStrip(3);
  const NFixtures::SFaceList cubeAndStrip = NFixtures::Joined(NFixtures::Cube(), NFixtures::Moved(strip, {3, 0, 0}));
  const struct {
    const char* name;
    NFixtures::SFaceList faces;
    bool unfoldFirst;
    CRef params;
    std::vector<std::string> said;  // parts of the warning; none: no warning
  } cases[] = {
      {"an open strip", strip, false, Params(), {}},
      {"a closed cube beside it", cubeAndStrip, false, Params(),
       {"1 island is closed (island ", "cannot be unfolded without seams", "Auto Seams"}},
      {"every visible island flat already", strip, true,
       Params({{"WorkingSet", CRef(std::string("Visible&NotFlat"))}}),
       {"Nothing to unfold", "every visible island is flat already", "press Unflatten first"}},
      {"an empty working set", strip, false, Params({{"WorkingSet", CRef(std::string("Visible&Selected"))}}),
       {"Nothing to unfold: no island is in the working set \"Visible&Selected\"."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    library.GetMultiMesh() = CMultiMeshUV();
    Load(c.faces);
    if (c.unfoldFirst) {
      ASSERT_FALSE(CTalvoUV::HasWarning(Unfold(Params())));
    }
    const CRef output = Unfold(c.params);
    const std::string warning = CTalvoUV::GetWarningString(output);
    if (c.said.empty()) {
      EXPECT_FALSE(CTalvoUV::HasWarning(output)) << warning;
    }
    for (const std::string& part : c.said)
      EXPECT_NE(warning.find(part), std::string::npos) << part << " in: " << warning;
    EXPECT_FALSE(CTalvoUV::HasError(output));
  }
}

TEST_F(CTaskUnfoldTest, ThreeVertexIslandGetsNoConvexStart)
{
  Load(SingleTriangle());
  Unfold(Params({{"TriangleFlips", CRef(true)}, {"DisableOptimize", CRef(true)}}));
  EXPECT_EQ(CTaskUnfold::Testing::ConvexStartsNB(), 0u);
  EXPECT_TRUE(Island().IsFlat());
}

TEST_F(CTaskUnfoldTest, LargerIslandStartsConvexAndEndsWithoutFlips)
{
  Load(BentGrid(4, 4));
  Unfold(KeptParams());
  EXPECT_EQ(CTaskUnfold::Testing::ConvexStartsNB(), 1u);
  EXPECT_EQ(CIsomap::FlippedNB(Island(), CIsomap::GetPositions(Island())), 0u);
}

TEST_F(CTaskUnfoldTest, ConvexSolutionPutsTheOpeningOnTheUnitCircleWithoutFlips)
{
  Load(NIslandFixtures::Hemisphere(16, 6));
  CFVector convex;
  CTaskUnfold::ConvexSolution(Island(), convex);
  ASSERT_EQ(convex.Size(), 2 * Island().GetVertsNB());
  for (const unsigned int v : Island().GetVertsOnOpening())
    EXPECT_NEAR(std::hypot(convex[2 * v], convex[2 * v + 1]), 1.0, 1e-12);
  const unsigned int start = Island().GetVertsOnOpening()[0];
  EXPECT_NEAR(convex[2 * start], 0.0, 1e-12);
  EXPECT_NEAR(convex[2 * start + 1], 1.0, 1e-12);
  EXPECT_EQ(CIsomap::FlippedNB(Island(), convex), 0u);
}

// A grid of nx by nx quads, slightly bent, without the given blocks of quads (i0, j0, side): a disc
// with one hole per block.
NFixtures::SFaceList GridWithHoles(unsigned int nx, const std::vector<std::array<unsigned int, 3>>& blocks)
{
  NFixtures::SFaceList out;
  for (unsigned int j = 0; j <= nx; ++j)
    for (unsigned int i = 0; i <= nx; ++i) {
      const double x = double(i) / nx, y = double(j) / nx;
      out.points.emplace_back(x, y, 0.3 * x * x + 0.1 * std::sin(3.0 * y));
    }
  const auto at = [nx](unsigned int j, unsigned int i) { return j * (nx + 1) + i; };
  for (unsigned int j = 0; j < nx; ++j)
    for (unsigned int i = 0; i < nx; ++i)
      if (std::none_of(blocks.begin(), blocks.end(), [&](const std::array<unsigned int, 3>& b) {
            return i >= b[0] && i < b[0] + b[2] && j >= b[1] && j < b[1] + b[2];
          }))
        out.polys.push_back({at(j, i), at(j, i + 1), at(j + 1, i + 1), at(j + 1, i)});
  return out;
}

// A triangle inside a larger one, joined by three quads: a hole of three sides.
NFixtures::SFaceList TriangleRing()
{
  NFixtures::SFaceList out;
  for (const double r : {0.4, 1.0})
    for (unsigned int k = 0; k < 3; ++k) {
      const double phi = 2.0 * std::numbers::pi * k / 3.0;
      out.points.emplace_back(r * std::cos(phi), r * std::sin(phi), 0.2 * r * r);
    }
  out.polys = {{0, 1, 4, 3}, {1, 2, 5, 4}, {2, 0, 3, 5}};
  return out;
}

// The convex start of an island with holes is gathered from the island and the triangles that
// fill its holes, without building the hole-filled copy: the same rows, weights, circle and
// solved start as the copy gives, bit for bit.
TEST_F(CTaskUnfoldTest, HoleFilledConvexStartIsGatheredWithoutTheCopy)
{
  struct SCase {
    const char* name;
    NFixtures::SFaceList faces;
  };
  const SCase cases[] = {{"annulus", Annulus(24, 3)},
                         {"square hole", GridWithHoles(10, {{3, 4, 3}})},
                         {"two holes", GridWithHoles(12, {{1, 2, 3}, {7, 6, 4}})},
                         {"one-quad hole", GridWithHoles(6, {{2, 2, 1}})},
                         {"three-sided hole", TriangleRing()},
                         {"curved holes", NFlattenFixtures::SphereBand(24, 6, -0.9, 0.6)},
                         {"folded grid", FoldedHoledGrid(16, 5, 5, 6, 2.2)}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    library.GetMultiMesh() = CMultiMeshUV();
    Load(c.faces);
    ASSERT_GE(Island().GetStartFrontierEdgeSubIDs().size(), 2u);
    CProgress progress;
    CRef filled = CMultiMeshUV::BuildMultiMeshFromSubMesh(progress, Island(), true, {"Density"});
    CTaskUnfold::CConvexStart fromCopy, fromIsland;
    CTaskUnfold::GatherConvex(dynamic_cast<CMultiMeshUV&>(*filled).GetSubMesh(0), fromCopy);
    ASSERT_TRUE(CTaskUnfold::GatherFilledConvex(Island(), fromIsland));
    EXPECT_EQ(fromIsland.n, fromCopy.n);
    EXPECT_EQ(fromIsland.hasRow, fromCopy.hasRow);
    EXPECT_EQ(fromIsland.onBoundary, fromCopy.onBoundary);
    EXPECT_EQ(fromIsland.boundary, fromCopy.boundary);
    ASSERT_EQ(fromIsland.laplacian.size(), fromCopy.laplacian.size());
    for (std::size_t k = 0; k < fromCopy.laplacian.size(); ++k) {
      EXPECT_EQ(fromIsland.laplacian[k].row, fromCopy.laplacian[k].row) << k;
      EXPECT_EQ(fromIsland.laplacian[k].col, fromCopy.laplacian[k].col) << k;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(fromIsland.laplacian[k].value),
                std::bit_cast<std::uint64_t>(fromCopy.laplacian[k].value))
        << k;
    }
    EXPECT_EQ(fromIsland.corners.size(), fromCopy.corners.size());
    CFVector a, b;
    CTaskUnfold::SolveConvex(fromCopy, a);
    CTaskUnfold::SolveConvex(fromIsland, b);
    ASSERT_EQ(a.Size(), 2 * Island().GetVertsNB());
    ASSERT_EQ(b.Size(), a.Size());
    for (unsigned int k = 0; k < a.Size(); ++k)
      ASSERT_EQ(std::bit_cast<std::uint64_t>(b[k]), std::bit_cast<std::uint64_t>(a[k])) << k;
    // Every triangle of the filled disc, fill included, turns counter-clockwise in the start.
    for (const std::array<std::uint32_t, 3>& tri : fromIsland.corners) {
      const double ux = b[2 * tri[1]] - b[2 * tri[0]], uy = b[2 * tri[1] + 1] - b[2 * tri[0] + 1];
      const double vx = b[2 * tri[2]] - b[2 * tri[0]], vy = b[2 * tri[2] + 1] - b[2 * tri[0] + 1];
      EXPECT_GT(ux * vy - uy * vx, 0.0);
    }
  }
}

// A hole-filled start whose Tutte layout is crushed (a long tube, its far end filled: each ring
// comes out smaller than the one before) is solved again with its weights eased by its stretch,
// when that takes most of the stretch away: still an embedding of the filled disc, its opening on
// the same circle. A start that is not crushed, one the easing helps too little, and a large
// island's start keep their Tutte layout bit for bit.
TEST_F(CTaskUnfoldTest, CrushedHoleFilledStartIsEasedByItsStretch)
{
  struct SCase {
    const char* name;
    NFixtures::SFaceList faces;
    std::size_t largeTris; // 0: the schedule's own bound
    bool eased;
  };
  const SCase cases[] = {{"long tube", NFixtures::Cylinder(16, 16, 1.0, 4.0), 0, true},
                         {"long tube of a large island", NFixtures::Cylinder(16, 16, 1.0, 4.0), 512, false},
                         {"tube eased too little", NFixtures::Cylinder(16, 16, 1.0, 2.0), 0, false},
                         {"short tube", NFixtures::Cylinder(16, 8, 1.0, 2.0), 0, false},
                         {"square hole", GridWithHoles(10, {{3, 4, 3}}), 0, false}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    library.GetMultiMesh() = CMultiMeshUV();
    Load(c.faces);
    CTaskUnfold::CConvexStart start;
    ASSERT_TRUE(CTaskUnfold::GatherFilledConvex(Island(), start));
    CTaskUnfold::CConvexStart tutte = start;
    tutte.points.clear();
    CFVector plain, x;
    CTaskUnfold::SolveConvex(tutte, plain);
    CTaskUnfold::Testing::SetLargeIslandTris(c.largeTris);
    CTaskUnfold::SolveConvex(start, x);
    CTaskUnfold::Testing::SetLargeIslandTris(0);
    ASSERT_EQ(plain.Size(), 2 * Island().GetVertsNB());
    ASSERT_EQ(x.Size(), plain.Size());
    if (!c.eased) {
      for (unsigned int k = 0; k < x.Size(); ++k)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(x[k]), std::bit_cast<std::uint64_t>(plain[k])) << k;
      continue;
    }
    const double crushed = CIsomap::L2Stretch(Island(), plain), eased = CIsomap::L2Stretch(Island(), x);
    EXPECT_GT(crushed, CTaskUnfold::kEasedStretch);
    EXPECT_LE(eased * CTaskUnfold::kEasedGain, crushed);
    for (unsigned int v = 0; v < start.n; ++v)
      if (start.onBoundary[v]) {
        EXPECT_EQ(x[2 * v], start.boundary[2 * v]) << v;
        EXPECT_EQ(x[2 * v + 1], start.boundary[2 * v + 1]) << v;
      }
    for (const std::array<std::uint32_t, 3>& tri : start.corners) {
      const double ux = x[2 * tri[1]] - x[2 * tri[0]], uy = x[2 * tri[1] + 1] - x[2 * tri[0] + 1];
      const double vx = x[2 * tri[2]] - x[2 * tri[0]], vy = x[2 * tri[2] + 1] - x[2 * tri[0] + 1];
      EXPECT_GT(ux * vy - uy * vx, 0.0);
    }
  }
}

TEST_F(CTaskUnfoldTest, FailedPositionSolveLeavesTheIslandAsItWasAndSaysSo)
{
  Load(BentGrid(6, 6));
  const std::vector<CVector3> before = UVs();
  CFVector angles;
  CABF::ComputeAngles(Island(), 1e-5, angles, 5);
  const CTaskUnfoldParams params(*Params());
  NSparseDirect::Testing::FailAllocationsAfter(0);
  const CRef result = CTaskUnfold::AnglesToPos(Island(), angles, params, CBrush());
  NSparseDirect::Testing::StopFailingAllocations();
  EXPECT_EQ(result->GetInt("PositionSolveFailed"), NSparseDirect::kOutOfMemory);
  EXPECT_EQ(result->GetDouble("MixAcheived"), 0.0);
  EXPECT_EQ(UVs(), before);

  // Through the task: the island is listed, a warning says it, nothing moved.
  NSparseDirect::Testing::FailAllocationsAfter(0);
  const CRef output = Unfold(Params());
  NSparseDirect::Testing::StopFailingAllocations();
  EXPECT_EQ(output->GetInts("UnfoldFailedIslandIDs"), std::vector<int>{0});
  EXPECT_TRUE(CTalvoUV::HasWarning(output));
  EXPECT_EQ(UVs(), before);
}

// Positions so far out that lengths and areas overflow can give no finite UVs: the island is
// reported failed and keeps its UVs, with either switch of the keeper.
TEST_F(CTaskUnfoldTest, CoordinatesThatOverflowAreRefusedAndTheIslandKept)
{
  for (const bool keeper : {false, true}) {
    SCOPED_TRACE(keeper);
    library.Reset();
    NFixtures::SFaceList far = BentGrid(4, 4);
    for (CVector3& p : far.points)
      p = p * 1e307;
    Load(far);
    const std::vector<CVector3> before = UVs();
    const CRef output =
      Unfold(Params({{"BorderIntersections", CRef(keeper)}, {"TriangleFlips", CRef(keeper)}}));
    EXPECT_EQ(output->GetInts("UnfoldFailedIslandIDs"), std::vector<int>{0});
    EXPECT_TRUE(CTalvoUV::HasWarning(output));
    EXPECT_EQ(UVs(), before);
  }
}

// An island whose triangles all keep their orientation but whose layout runs over itself (a strip
// wound one and a half times around a circle) failed the bijection as much as one with a flip.
TEST(NTaskMarksTest, IslandsOverlappingThemselvesCountAsBijectionFailures)
{
  CTalvoUV library;
  NFixtures::SFaceList strip = NFixtures::QuadStrip(24);
  NIslandFixtures::Load(library, strip);
  CMultiMeshUV& mesh = library.GetMultiMesh();
  CSubMesh& island = mesh.GetSubMesh(0);
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
    const CVector3 p = island.GetVert(v).Get3D();
    const double phi = 3.0 * std::numbers::pi * p.x / 24.0;
    const double r = 1.2 - 0.2 * p.y;
    island.GetVert(v).SetUVW(r * std::cos(phi), r * std::sin(phi), 0.0);
  }
  bool positive = true, negative = true;
  for (unsigned int t = 0; t < island.GetTrisNB(); ++t) {
    positive = positive && !island.GetTri(t).IsInverted();
    negative = negative && island.GetTri(t).IsInverted();
  }
  ASSERT_TRUE(positive || negative);
  EXPECT_TRUE(NTaskMarks::InvertedIslandIDs(mesh, "Visible").empty());
  EXPECT_EQ(NTaskMarks::InvertedIslandIDs(mesh, "Visible", true), std::vector<int>{0});
  // The overlap test limited to other islands (those a task laid out) leaves it out; a flipped
  // triangle is found on every island of the working set all the same.
  const std::vector<unsigned int> others, itself{0};
  EXPECT_TRUE(NTaskMarks::InvertedIslandIDs(mesh, "Visible", true, &others).empty());
  EXPECT_EQ(NTaskMarks::InvertedIslandIDs(mesh, "Visible", true, &itself), std::vector<int>{0});
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
    const CVector3 uvw = island.GetVert(v).GetUVW();
    island.GetVert(v).SetUVW(-uvw.x, uvw.y, 0.0);
  }
  EXPECT_EQ(NTaskMarks::InvertedIslandIDs(mesh, "Visible", true, &others), std::vector<int>{0});
}

// The overlap test run ahead, island by island as each layout is final (gathered at once or
// later, a batch at a time), answers as the test InvertedIslandIDs runs itself; an island left out
// is searched there, and an answer found ahead is not searched again.
TEST(NTaskMarksTest, OverlapSearchesAheadAnswerAsTheSearchAtTheEnd)
{
  CTalvoUV library;
  const NFixtures::SFaceList strip = NFixtures::QuadStrip(24);
  NIslandFixtures::Load(library, NFixtures::Joined(NFixtures::Joined(strip, NFixtures::Moved(strip, CVector3(0.0, 5.0, 0.0))),
                                                   NFixtures::Moved(strip, CVector3(0.0, 10.0, 0.0))));
  CMultiMeshUV& mesh = library.GetMultiMesh();
  ASSERT_EQ(mesh.GetSubMeshsNB(), 3u);
  // Islands 0 and 2 wound one and a half times around a circle (overlapping themselves), island 1
  // laid out flat as it lies.
  for (const unsigned int id : {0u, 2u}) {
    CSubMesh& island = mesh.GetSubMesh(id);
    double y0 = island.GetVert(0).Get3D().y;
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
      y0 = std::min(y0, island.GetVert(v).Get3D().y);
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
      const CVector3 p = island.GetVert(v).Get3D();
      const double phi = 3.0 * std::numbers::pi * p.x / 24.0;
      const double r = 1.2 - 0.2 * (p.y - y0);
      island.GetVert(v).SetUVW(r * std::cos(phi), r * std::sin(phi), 0.0);
    }
  }
  std::vector<char> alone;
  for (unsigned int id = 0; id < 3; ++id)
    alone.push_back(NGeoTopo::MeshTools::HavePolygonOverlaps({&mesh.GetSubMesh(id)}, false, 64)[0]);
  ASSERT_EQ(alone, (std::vector<char>{1, 0, 1}));
  const std::vector<int> atTheEnd = NTaskMarks::InvertedIslandIDs(mesh, "Visible", true);
  ASSERT_EQ(atTheEnd, (std::vector<int>{0, 2}));

  struct SCase
  {
    const char* what;
    std::size_t batchTris;
    std::vector<char> later;  // per island: 0 gathered at once, 1 left for later, 2 left out
    unsigned int gatheredOne; // islands left for later gathered before the answers are asked for
    std::vector<char> searchedAfter = {0, 0, 0}; // per island: 1 when what was gathered is searched then
    std::size_t searchedFrom = 0;                // the fewest gathered triangles searched then
  };
  const SCase cases[] = {
    {"at once, one batch", std::size_t(1) << 18, {0, 0, 0}, 0},
    {"all later", std::size_t(1) << 18, {1, 1, 1}, 0},
    {"a batch per island, mixed", 1, {1, 0, 1}, 1},
    {"a batch per island, later ones first", 1, {1, 1, 0}, 2},
    {"one left out", 1, {0, 2, 1}, 1},
    {"searched as gathered", std::size_t(1) << 18, {0, 0, 0}, 0, {1, 1, 1}},
    {"searched before the later ones", std::size_t(1) << 18, {0, 1, 0}, 1, {0, 1, 0}},
    {"searched, then nothing left", std::size_t(1) << 18, {2, 0, 0}, 0, {0, 0, 1}},
    {"too few gathered to search", std::size_t(1) << 18, {0, 1, 0}, 1, {1, 1, 1}, std::size_t(1) << 18},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    NTaskMarks::COverlapSearches searches(mesh.GetSubMeshsNB(), c.batchTris);
    for (unsigned int id = 0; id < 3; ++id) {
      if (c.later[id] == 0)
        searches.GatherNow(mesh.GetSubMesh(id));
      else if (c.later[id] == 1)
        searches.GatherLater(mesh.GetSubMesh(id));
      if (c.searchedAfter[id] != 0)
        searches.SearchGathered(c.searchedFrom);
    }
    for (unsigned int k = 0; k < c.gatheredOne; ++k)
      EXPECT_TRUE(searches.GatherOne());
    const std::vector<signed char> answers = searches.Answers();
    ASSERT_EQ(answers.size(), 3u);
    for (unsigned int id = 0; id < 3; ++id)
      EXPECT_EQ(int(answers[id]), c.later[id] == 2 ? -1 : int(alone[id])) << id;
    EXPECT_FALSE(searches.GatherOne());
    EXPECT_EQ(NTaskMarks::InvertedIslandIDs(mesh, "Visible", true, nullptr, nullptr, &answers), atTheEnd);
  }
  // An answer given is taken as it stands.
  const std::vector<signed char> given{-1, 1, 0};
  EXPECT_EQ(NTaskMarks::InvertedIslandIDs(mesh, "Visible", true, nullptr, nullptr, &given), (std::vector<int>{0, 1}));
}

TEST_F(CTaskUnfoldTest, UndoRestoresTheUVsBitForBit)
{
  Load(BentGrid(8, 6));
  const std::vector<CVector3> before = UVs();
  Unfold(Params());
  ASSERT_NE(UVs(), before);
  CDataRepport report;
  library.Undo(report);
  EXPECT_EQ(UVs(), before);
}

// Large islands' set-up starts before the task's snapshots are taken; the snapshots still hold the
// UVs from before any change: also an island whose zero area the unfold first replaces by its 3D
// positions comes back as it was, whether its islands count as large or not.
TEST_F(CTaskUnfoldTest, UndoAfterUnfoldingLargeIslandsRestoresTheUVsBitForBit)
{
  struct SRestore
  {
    ~SRestore() { CTaskUnfold::Testing::SetLargeIslandTris(0); }
  } restore;
  for (const std::size_t largeTris : {std::size_t(0), std::size_t(1)}) {
    SCOPED_TRACE(largeTris);
    CTaskUnfold::Testing::SetLargeIslandTris(largeTris);
    library.GetMultiMesh() = CMultiMeshUV();
    Load(NFixtures::Joined(BentGrid(8, 6), NFixtures::Moved(BentGrid(6, 5), CVector3(20, 0, 0))));
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
    CSubMesh& collapsed = Island(1);
    for (unsigned int v = 0; v < collapsed.GetVertsNB(); ++v)
      collapsed.GetVert(v).SetUVW(0.25, 0.5, 0.0);
    ASSERT_EQ(collapsed.GetDouble("AreaUV"), 0.0);
    const std::vector<CVector3> before0 = UVs(0), before1 = UVs(1);
    Unfold(Params({{"TriangleFlips", CRef(true)}, {"BorderIntersections", CRef(true)}}));
    ASSERT_NE(UVs(0), before0);
    ASSERT_NE(UVs(1), before1);
    CDataRepport report;
    library.Undo(report);
    EXPECT_EQ(UVs(0), before0);
    EXPECT_EQ(UVs(1), before1);
  }
}

TEST_F(CTaskUnfoldTest, SelectionFrameMarksAreClearedAlsoWhenThePassThrows)
{
  Load(BentGrid(8, 6));
  Mesh().GetVert(0).SetProperty(CVertexUV::PROPERTY_PINNED);
  for (unsigned int e = 0; e < 10; ++e)
    Island().GetEdge(e + 20).SetProperty(CEdgeUV::PROPERTY_SELECTED);
  const CRef params = Params({{"ProcessSelection", CRef(true)}, {"FreeSelectionBorders", CRef(true)}});

  // Held frame vertices keep their UVs; the marks go.
  std::unordered_set<unsigned int> active;
  for (unsigned int e = 0; e < 10; ++e) {
    active.insert(Island().GetEdge(e + 20).GetVertID(0));
    active.insert(Island().GetEdge(e + 20).GetVertID(1));
  }
  const std::vector<CVector3> before = UVs();
  Unfold(params);
  unsigned int kept = 0;
  const std::vector<CVector3> after = UVs();
  for (unsigned int v = 0; v < Island().GetVertsNB(); ++v) {
    if (active.count(Island().GetVertGlobID(v)) != 0)
      continue;
    if (after[v].x == before[v].x && after[v].y == before[v].y)
      ++kept;
  }
  EXPECT_GT(kept, 0u);
  ExpectNoTemporaryBits({0});

  library.StopAskedCallback = [](const CTalvoUV&) -> bool { throw std::runtime_error("stop"); };
  EXPECT_THROW(Unfold(params), std::runtime_error);
  ExpectNoTemporaryBits({0});
  EXPECT_THROW(Optimize(params), std::runtime_error);
  ExpectNoTemporaryBits({0});
  library.StopAskedCallback = nullptr;
}

TEST_F(CTaskUnfoldTest, BrushThatMissesChangesNothing)
{
  Load(BentGrid(6, 6));
  const std::vector<CVector3> before = UVs();
  CRef params = Params({{"ProcessUsingBrushes", CRef(true)}, {"ExportVertIDs", CRef(VT_TABLE)}});
  CBrush brush(0.1, 1.0, CRef());
  brush.SetCenter() = CVector3(100.0, 100.0, 0.0);
  CTaskUnfoldParams::AddBrushTouch(*params, brush);
  const CRef output = Unfold(params);
  EXPECT_EQ(UVs(), before);
  EXPECT_TRUE(output->GetInts("ProcessedVertIDs").empty());
  Optimize(params);
  EXPECT_EQ(UVs(), before);
  ExpectNoTemporaryBits();
}

TEST_F(CTaskUnfoldTest, BrushUnfoldsThePatchUnderItAndPinsItsRing)
{
  Load(BentGrid(8, 8));
  Unfold(Params());
  const std::vector<CVector3> flat = UVs();
  CRef params = Params({{"ProcessUsingBrushes", CRef(true)}, {"ExportVertIDs", CRef(VT_TABLE)}});
  CBrush brush(0.2, 1.0, CRef());
  brush.SetCenter() = Island().GetVert(40).GetUVW();
  CTaskUnfoldParams::AddBrushTouch(*params, brush);
  const CRef output = Unfold(params);
  const std::vector<int>& touched = output->GetInts("ProcessedVertIDs");
  ASSERT_FALSE(touched.empty());
  const std::unordered_set<int> inside(touched.begin(), touched.end());
  const std::vector<CVector3> after = UVs();
  unsigned int moved = 0;
  for (unsigned int v = 0; v < Island().GetVertsNB(); ++v) {
    if (after[v] != flat[v])
      ++moved;
    // The ring is pinned: it stays, up to the rounding of the optimisation's own placement.
    if (inside.count(int(Island().GetVertGlobID(v))) == 0) {
      EXPECT_NEAR(after[v].x, flat[v].x, 1e-12) << v;
      EXPECT_NEAR(after[v].y, flat[v].y, 1e-12) << v;
    }
  }
  EXPECT_GT(moved, 0u);
  ExpectNoTemporaryBits();
}

TEST_F(CTaskUnfoldTest, ProcessJustCutTakesOnlyTheIslandsJustCut)
{
  Load(NFixtures::Joined(BentGrid(4, 4), NFixtures::Moved(BentGrid(4, 4), CVector3(5.0, 0.0, 0.0))));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  Island(0).UnSetProperty(CSubMesh::PROPERTY_CUT_WELDED);
  Island(1).SetProperty(CSubMesh::PROPERTY_CUT_WELDED);
  const std::vector<CVector3> first = UVs(0), second = UVs(1);
  Unfold(Params({{"ProcessJustCut", CRef(true)}}));
  EXPECT_EQ(UVs(0), first);
  EXPECT_NE(UVs(1), second);
  EXPECT_FALSE(Island(1).HasProperty(CSubMesh::PROPERTY_CUT_WELDED));

  // The optimise task follows the same rule.
  Island(0).SetProperty(CSubMesh::PROPERTY_CUT_WELDED);
  Unfold(Params({{"IDs", CRef(std::vector<int>{0})}, {"DisableOptimize", CRef(true)}}));
  Island(0).SetProperty(CSubMesh::PROPERTY_CUT_WELDED);
  const std::vector<CVector3> secondFlat = UVs(1);
  const std::vector<CVector3> firstFlat = UVs(0);
  Optimize(Params({{"ProcessJustCut", CRef(true)}}));
  EXPECT_EQ(UVs(1), secondFlat);
  EXPECT_NE(UVs(0), firstFlat);
  EXPECT_FALSE(Island(0).HasProperty(CSubMesh::PROPERTY_CUT_WELDED));
}

// Unfolding whole islands records the coordinates of the islands it may change, not of every
// visible one, and its undo still brings every island back.
TEST_F(CTaskUnfoldTest, UndoRecordsOnlyTheIslandsTheUnfoldTakes)
{
  struct SCase
  {
    const char* what;
    CRef params;
    std::vector<std::uint32_t> recorded;
  };
  const SCase cases[] = {
    {"just cut", Params({{"ProcessJustCut", CRef(true)}}), {1}},
    {"by id", Params({{"IDs", CRef(std::vector<int>{0})}}), {0}},
    {"all", Params(), {0, 1}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    library.Reset();
    Load(NFixtures::Joined(BentGrid(4, 4), NFixtures::Moved(BentGrid(5, 3), CVector3(5.0, 0.0, 0.0))));
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
    Island(0).UnSetProperty(CSubMesh::PROPERTY_CUT_WELDED);
    Island(1).SetProperty(CSubMesh::PROPERTY_CUT_WELDED);
    const std::vector<CVector3> first = UVs(0), second = UVs(1);
    const CRef task(new CTaskUnfold(c.params));
    Run(task);
    const std::vector<CVector3Undo>* records = dynamic_cast<const CTask&>(*task).GetCoordRecords();
    ASSERT_NE(records, nullptr);
    std::vector<std::uint32_t> islands;
    std::size_t expectedNB = 0;
    for (const std::uint32_t id : c.recorded)
      expectedNB += Island(id).GetVertsNB();
    for (const CVector3Undo& record : *records)
      if (islands.empty() || islands.back() != record.island)
        islands.push_back(record.island);
    EXPECT_EQ(islands, c.recorded);
    EXPECT_EQ(records->size(), expectedNB);
    CDataRepport report;
    library.Undo(report);
    EXPECT_EQ(UVs(0), first);
    EXPECT_EQ(UVs(1), second);
  }
}

// The undo of a whole-island unfold records the flags of the taken islands only: the unfold
// leaves every byte of the other islands as it was (UVs and the words of their vertices, edges
// and triangles), and its undo brings back those of the taken one.
TEST_F(CTaskUnfoldTest, AJustCutUnfoldLeavesTheOtherIslandsBytesUnchanged)
{
  Load(NFixtures::Joined(Annulus(12, 3), NFixtures::Moved(BentGrid(5, 3), CVector3(5.0, 0.0, 0.0))));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  // Words of an island's records and its UVs, by their bits.
  const auto bytes = [&](unsigned int id) {
    const CSubMesh& island = Island(id);
    std::vector<std::uint64_t> out;
    for (unsigned int k = 0; k < island.GetVertsNB(); ++k) {
      const CVertexUV& vertex = island.GetVert(k);
      out.push_back(vertex.GetProperties());
      for (const double c : {vertex.GetUVW().x, vertex.GetUVW().y, vertex.GetUVW().z})
        out.push_back(std::bit_cast<std::uint64_t>(c));
    }
    for (unsigned int k = 0; k < island.GetEdgesNB(); ++k)
      out.push_back(island.GetEdge(k).GetProperties());
    for (unsigned int k = 0; k < island.GetTrisNB(); ++k)
      out.push_back(island.GetTri(k).GetProperties());
    out.push_back(island.GetProperties());
    return out;
  };
  for (const unsigned int taken : {0u, 1u}) {
    SCOPED_TRACE(taken);
    const unsigned int other = 1 - taken;
    Island(other).UnSetProperty(CSubMesh::PROPERTY_CUT_WELDED);
    Island(taken).SetProperty(CSubMesh::PROPERTY_CUT_WELDED);
    const std::vector<std::uint64_t> takenBefore = bytes(taken), otherBefore = bytes(other);
    Unfold(Params({{"ProcessJustCut", CRef(true)}, {"TriangleFlips", CRef(true)},
                   {"BorderIntersections", CRef(true)}}));
    EXPECT_NE(bytes(taken), takenBefore);
    EXPECT_EQ(bytes(other), otherBefore);
    CDataRepport report;
    library.Undo(report);
    EXPECT_EQ(bytes(taken), takenBefore);
    EXPECT_EQ(bytes(other), otherBefore);
  }
}

// An island the unfold does not take is looked at for inverted triangles while the taken ones
// unfold: it is still reported, and an island it unfolds without flips is not.
TEST_F(CTaskUnfoldTest, IslandsLeftAsTheyWereAreStillReportedWithTheirFlips)
{
  struct SCase
  {
    const char* what;
    CRef params;
    bool refused; // the taken island keeps its UVs: a coordinate too large to solve with
    std::vector<int> failed;
  };
  const SCase cases[] = {
    {"just cut", Params({{"ProcessJustCut", CRef(true)}}), false, {1}},
    {"by id", Params({{"IDs", CRef(std::vector<int>{0})}}), false, {1}},
    {"taken island refused", Params({{"IDs", CRef(std::vector<int>{0})}}), true, {0, 1}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    library.Reset();
    Load(NFixtures::Joined(BentGrid(4, 4), NFixtures::Moved(BentGrid(5, 3), CVector3(5.0, 0.0, 0.0))));
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
    Island(0).SetProperty(CSubMesh::PROPERTY_CUT_WELDED);
    Island(1).UnSetProperty(CSubMesh::PROPERTY_CUT_WELDED);
    // Both islands mirrored: every triangle of each comes out inverted or none does.
    for (const unsigned int id : {0u, 1u}) {
      CSubMesh& island = Island(id);
      if (island.GetTri(0).IsInverted())
        continue;
      for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
        const CVector3 uvw = island.GetVert(v).GetUVW();
        island.GetVert(v).SetUVW(-uvw.x, uvw.y, uvw.z);
      }
      ASSERT_TRUE(island.GetTri(0).IsInverted());
    }
    if (c.refused) {
      const CVector3 uvw = Island(0).GetVert(0).GetUVW();
      Island(0).GetVert(0).SetUVW(uvw.x, uvw.y, 1e200);
    }
    const CRef output = Unfold(c.params);
    EXPECT_EQ(output->GetInts("BijectionFailedIslandIDs"), c.failed);
    EXPECT_EQ(output->Exists("UnfoldFailedIslandIDs"), c.refused);
  }
}

// Under a symmetry plane the layout of an island is mirrored onto the island across the plane:
// the undo of an unfold of one of them brings both back.
TEST_F(CTaskUnfoldTest, UndoUnderASymmetryPlaneBringsBackTheMirroredIsland)
{
  NFixtures::SFaceList mirror = NFixtures::Moved(BentGrid(4, 4), CVector3(2.0, 0.0, 0.0));
  for (CVector3& p : mirror.points)
    p.x = -p.x;
  for (std::vector<unsigned int>& poly : mirror.polys)
    std::reverse(poly.begin(), poly.end());
  Load(NFixtures::Joined(NFixtures::Moved(BentGrid(4, 4), CVector3(2.0, 0.0, 0.0)), mirror));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  CVal& plane = Mesh().Set("SymPlane");
  plane.SetVector3D("Point") = CVector3(0, 0, 0);
  plane.SetVector3D("Normal") = CVector3(1, 0, 0);
  plane.SetBool("Enabled") = true;
  ASSERT_EQ(CDataSym::Is3DGeometricalySymmetric(Island(0)), CDataSym::SYMTYPE_OTHER);
  const std::vector<CVector3> first = UVs(0), second = UVs(1);
  Unfold(Params({{"IDs", CRef(std::vector<int>{0})}}));
  ASSERT_NE(UVs(1), second);
  CDataRepport report;
  library.Undo(report);
  EXPECT_EQ(UVs(0), first);
  EXPECT_EQ(UVs(1), second);
}

TEST_F(CTaskUnfoldTest, PinsAndAxisConstraintsHoldAfterUnfoldAndOptimise)
{
  Load(BentGrid(8, 6));
  // Two pinned vertices at given UVs and a horizontal chain along the grid's first row.
  Unfold(Params({{"DisableOptimize", CRef(true)}}));
  CSubMesh& island = Island();
  const unsigned int a = 0, b = 8;
  island.GetVert(a).SetProperty(CVertexUV::PROPERTY_PINNED);
  island.GetVert(b).SetProperty(CVertexUV::PROPERTY_PINNED);
  const CVector3 pinA = island.GetVert(a).GetUVW(), pinB = island.GetVert(b).GetUVW();
  std::vector<unsigned int> chain;
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    CEdgeUV& edge = island.GetEdge(e);
    const CVector3 p = edge.GetVert(0).Get3D(), q = edge.GetVert(1).Get3D();
    if (std::fabs(p.y - 0.5) < 1e-9 && std::fabs(q.y - 0.5) < 1e-9) {
      edge.SetProperty(CEdgeUV::PROPERTY_CONSTRAINED_H);
      chain.push_back(e);
    }
  }
  ASSERT_EQ(chain.size(), 8u);
  const auto check = [&](const char* stage) {
    EXPECT_NEAR(island.GetVert(a).GetUVW().x, pinA.x, 1e-9) << stage;
    EXPECT_NEAR(island.GetVert(a).GetUVW().y, pinA.y, 1e-9) << stage;
    EXPECT_NEAR(island.GetVert(b).GetUVW().x, pinB.x, 1e-9) << stage;
    EXPECT_NEAR(island.GetVert(b).GetUVW().y, pinB.y, 1e-9) << stage;
    for (const unsigned int e : chain) {
      const CEdgeUV& edge = island.GetEdge(e);
      EXPECT_NEAR(edge.GetVert(0).GetUVW().y, edge.GetVert(1).GetUVW().y, 1e-7) << stage;
    }
  };
  Unfold(Params());
  check("unfold");
  Optimize(Params());
  check("optimise");
}

TEST_F(CTaskUnfoldTest, EliminatedPositionSolveMatchesTheBorderedSystem)
{
  Load(BentGrid(6, 5));
  CSubMesh& island = Island();
  Unfold(Params({{"DisableOptimize", CRef(true)}}));
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    CEdgeUV& edge = island.GetEdge(e);
    if (std::fabs(edge.GetVert(0).Get3D().y - 2.0 / 6) < 1e-9 && std::fabs(edge.GetVert(1).Get3D().y - 2.0 / 6) < 1e-9)
      edge.SetProperty(CEdgeUV::PROPERTY_CONSTRAINED_H);
  }
  // A vertex off the chain for the hard weight.
  unsigned int hardVertex = 0;
  while (std::fabs(island.GetVert(hardVertex).Get3D().y - 2.0 / 6) < 1e-9 || hardVertex == 3)
    ++hardVertex;
  CFVector angles;
  CABF::ComputeAngles(island, 1e-5, angles, 5);
  CCtMan ct;
  ct.Collect(island, CDataSym::SYMTYPE_NONE, "", PRIMTYPE_DEFAULT, true, 1.0);
  // A soft pin and a hard one by weight.
  ct.pinWeights[6] = 0.5;
  ct.pinWeights[7] = 0.5;
  ct.pinWeights[2 * hardVertex] = 1.0;
  ct.pinWeights[2 * hardVertex + 1] = 1.0;
  ct.Regularize(1e-6, 0, false);
  ASSERT_GT(ct.GetConstraintsNB(), 2u);
  CSMatrix M;
  CFVector rhs;
  CABF::AngleToPosSystem(island, 1e-5, angles, M, rhs);
  CFVector guess = CIsomap::GetPositions(island);

  CSMatrix A = M;
  CFVector b = rhs;
  ct.AddConstraintsToSystem(A, guess);
  ct.AddConstraintsToSystem(b, guess, true);
  ct.AddPinMap(A);
  ct.AddPinMap(b, true);
  CFVector reference;
  ASSERT_EQ(A.Solve(reference, b, false), 0);

  CFVector x = guess;
  ASSERT_EQ(NPositionSolve::Solve(M, rhs, ct, x), 0);
  ASSERT_EQ(x.Size(), reference.Size());
  double scale = 0.0;
  for (const double value : reference)
    scale = std::max(scale, std::fabs(value));
  for (unsigned int i = 0; i < x.Size(); ++i)
    EXPECT_NEAR(x[i], reference[i], 1e-7 * scale) << i;
}


// A flat 6 x 6 grid laid out as it lies, then one vertex dragged across its neighbours: the
// neighbourhood is laid out again without flip, and the layout far from it stays as it was.
TEST_F(CTaskUnfoldTest, UntangleFlipsUnfoldsASmallTangleAndKeepsTheRest)
{
  struct SCase
  {
    const char* name;
    unsigned int i, j;  // the grid point dragged
    double u, v;        // where to
  };
  const SCase cases[] = {
    {"inner vertex past its ring", 3, 3, 5.5, 3.2},
    {"border vertex pushed inside", 3, 0, 3.1, 1.6},
    {"corner squeezed past the inner rows", 0, 0, 1.7, 1.6},
    {"nothing moved", 3, 3, 3.0, 3.0},
  };
  Load(NFixtures::QuadGrid(6, 6));
  const CSubMesh& island = Island();
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const unsigned int n = island.GetVertsNB();
    CFVector x(2 * n);
    unsigned int dragged = n, far = n;
    for (unsigned int k = 0; k < n; ++k) {
      const CVector3 p = island.GetVert(k).Get3D();
      x[2 * k] = p.x;
      x[2 * k + 1] = p.y;
      if (p.x == c.i && p.y == c.j)
        dragged = k;
      if (p.x == 6.0 && p.y == 6.0)
        far = k;
    }
    ASSERT_LT(dragged, n);
    ASSERT_LT(far, n);
    ASSERT_EQ(CIsomap::FlippedNB(island, x), 0u);
    x[2 * dragged] = c.u;
    x[2 * dragged + 1] = c.v;
    const bool tangled = CIsomap::FlippedNB(island, x) > 0;
    EXPECT_EQ(tangled, std::string(c.name) != "nothing moved");
    const CFVector before = x;

    ASSERT_TRUE(CTaskUnfold::UntangleFlips(island, x));
    EXPECT_EQ(CIsomap::FlippedNB(island, x), 0u);
    EXPECT_EQ(x[2 * far], 6.0);
    EXPECT_EQ(x[2 * far + 1], 6.0);
    if (!tangled) {
      for (unsigned int k = 0; k < 2 * n; ++k)
        EXPECT_EQ(x[k], before[k]);
    }
  }
}

}
}
