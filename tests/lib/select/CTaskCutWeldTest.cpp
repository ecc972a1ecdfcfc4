#include "SelectFixtures.h"

#include "lib/core/CEx.h"
#include "lib/islands/CDataMap.h"
#include "lib/islands/CMeshRegionRecord.h"
#include "lib/select/CTaskCutWeld.h"
#include "lib/select/CTaskSelect.h"
#include "tests/lib/islands/IslandMapChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace NJIX;
using namespace NJIX::NSelectFixtures;
namespace F = NJIX::NFixtures;

constexpr unsigned int kGrid = 4;

CRef On() { return CRef(true); }
CRef Text(const char* text) { return CRef(std::string(text)); }

// Values of the map at every polygon corner ("Vertex" maps) or polygon ("Polygon" maps), in polygon
// order: the form that survives a change of vertices.
std::vector<double> CornerValues(const CMultiMeshUV& mesh, const std::string& name)
{
  const CRef map = NDataMap::GetMeshBased(mesh, name);
  const std::vector<double>& data = map->GetDoubles("Data");
  const bool perVertex = map->GetString("PrimType") == "Vertex";
  std::vector<double> out;
  for (unsigned int p = 0; p < mesh.GetPolysNB(); ++p) {
    if (!perVertex) {
      out.push_back(data[p]);
      continue;
    }
    for (unsigned int k = 0; k < mesh.GetPoly(p).GetVertsNB(); ++k)
      out.push_back(data[mesh.GetPoly(p).GetVertID(k)]);
  }
  return out;
}

// Writes a map's values by global id and puts the map back into the islands.
void SetMap(CMultiMeshUV& mesh, const std::string& name, const std::vector<double>& values)
{
  NDataMap::MoveToMesh(mesh, name);
  mesh.SetDoubles("Maps." + name + ".Data") = values;
  NDataMap::MoveToIslands(mesh, name);
}

// Number of seam edges (edges with a twin).
unsigned int SeamEdgesNB(const CMultiMeshUV& mesh)
{
  unsigned int count = 0;
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e)
    if (mesh.GetEdge(e).GetSisterEdgeID() != NO_PRIM_ID)
      ++count;
  return count;
}

using SKey = std::tuple<double, double, double>;
SKey KeyOf(const CVector3& p) { return {p.x, p.y, p.z}; }

class CTaskCutWeldGrid : public CSelectLibraryTest
{
protected:
  void SetUp() override
  {
    Load(F::QuadGrid(kGrid, kGrid));
    // "Pin" on the four grid corners, "Density" growing with the polygon id.
    std::vector<double> pins(Mesh().GetVertsNB(), 0.0);
    for (const unsigned int corner : {0u, kGrid, kGrid * (kGrid + 1), (kGrid + 1) * (kGrid + 1) - 1})
      pins[corner] = 1.0;
    SetMap(Mesh(), "Pin", pins);
    std::vector<double> density(Mesh().GetPolysNB());
    for (unsigned int p = 0; p < density.size(); ++p)
      density[p] = 1.0 + 0.25 * p;
    SetMap(Mesh(), "Density", density);
  }
  int Edge(unsigned int i0, unsigned int j0, unsigned int i1, unsigned int j1)
  {
    return GridEdge(Mesh(), kGrid, i0, j0, i1, j1);
  }
  std::vector<int> Column(unsigned int i)
  {
    std::vector<int> ids;
    for (unsigned int j = 0; j < kGrid; ++j)
      ids.push_back(Edge(i, j, i, j + 1));
    return ids;
  }
  std::vector<int> Row(unsigned int j, unsigned int from, unsigned int to)
  {
    std::vector<int> ids;
    for (unsigned int i = from; i < to; ++i)
      ids.push_back(Edge(i, j, i + 1, j));
    return ids;
  }
  std::vector<std::vector<double>> Maps() { return {CornerValues(Mesh(), "Pin"), CornerValues(Mesh(), "Density")}; }
  // Seam edges of one island.
  std::vector<int> SeamEdgesOf(unsigned int island)
  {
    std::vector<int> ids;
    for (unsigned int e = 0; e < Mesh().GetEdgesNB(); ++e)
      if (Mesh().GetEdge(e).GetSisterEdgeID() != NO_PRIM_ID && Mesh().GetEdgeDoubleSubID(e).SubMeshID == island)
        ids.push_back(int(e));
    return ids;
  }
};

TEST_F(CTaskCutWeldGrid, ScriptedSelectCutAndWeldKeepMapsAndSnapThePartnerSide)
{
  const std::vector<std::vector<double>> maps = Maps();
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 1u);

  Run(new CTaskSelect(Params({{"PrimType", Text("Edge")}, {"List", On()}, {"IDs", Ints(Column(2))}, {"Select", On()}})));
  ASSERT_EQ(EdgesWith(Mesh(), CEdgeUV::PROPERTY_SELECTED).size(), kGrid);
  Run(new CTaskCut(Params({{"PrimType", Text("Edge")}})));
  EXPECT_EQ(Mesh().GetSubMeshsNB(), 2u);
  EXPECT_EQ(Mesh().InvariantTest(), "");
  EXPECT_EQ(Maps(), maps);
  // The selection was consumed.
  EXPECT_TRUE(EdgesWith(Mesh(), CEdgeUV::PROPERTY_SELECTED).empty());
  // The maps went back into the islands.
  EXPECT_FALSE(Mesh().Exists("Maps.Pin.Data"));

  // Island 1 moves away in UV; welding the seam edges of island 0 brings it back onto island 0.
  NTaskFixtures::MoveIsland(library, 1, CVector3(0.5, 0.25, 0));
  std::map<SKey, CVector3> givenSide;
  const CSubMesh& given = Mesh().GetSubMesh(0);
  for (unsigned int k = 0; k < given.GetVertsNB(); ++k)
    givenSide[KeyOf(given.GetVert(k).Get3D())] = given.GetVert(k).GetUVW();
  const std::vector<int> seam = SeamEdgesOf(0);
  ASSERT_EQ(seam.size(), kGrid);
  Run(new CTaskWeld(Params({{"IDs", Ints(seam)}, {"Mode", Text("All")}})));
  EXPECT_EQ(Mesh().GetSubMeshsNB(), 1u);
  EXPECT_EQ(SeamEdgesNB(Mesh()), 0u);
  EXPECT_EQ(Mesh().InvariantTest(), "");
  EXPECT_EQ(Maps(), maps);
  // Every vertex of the former island 0 (the seam included) keeps the UVW it had.
  for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) {
    const auto found = givenSide.find(KeyOf(Mesh().GetVert(v).Get3D()));
    if (found == givenSide.end())
      continue;
    SCOPED_TRACE(v);
    EXPECT_EQ(Mesh().GetVert(v).GetUVW(), found->second);
  }
}

// The flatness kept per UV stamp, read before every step, matches the records after a cut that
// leaves a lifted corner on one side, its undo and its redo.
TEST_F(CTaskCutWeldGrid, FlatnessKeptPerUVStampFollowsACutItsUndoAndRedo)
{
  const auto expectKept = [this](std::size_t islands) {
    ASSERT_EQ(Mesh().GetSubMeshsNB(), islands);
    std::size_t flats = 0;
    for (unsigned int id = 0; id < islands; ++id) {
      SCOPED_TRACE(id);
      const bool flat = Mesh().GetSubMesh(id).IsFlat();
      EXPECT_EQ(Mesh().GetSubMesh(id).IsFlatAtStamp(), flat);
      flats += flat ? 1 : 0;
    }
    EXPECT_EQ(flats, islands - 1);
  };
  ASSERT_TRUE(Mesh().GetSubMesh(0).IsFlatAtStamp());
  CVertexUV& corner = Mesh().GetVert(0);
  corner.SetUVW(corner.GetUVW() + CVector3(0, 0, 0.5));
  Mesh().GetSubMesh(0).IncUVCoordsVers();
  expectKept(1);
  Run(new CTaskCut(Params({{"IDs", Ints(Column(2))}})));
  expectKept(2);
  for (int round = 0; round < 2; ++round) {
    Undo();
    expectKept(1);
    Redo();
    expectKept(2);
  }
}

TEST_F(CTaskCutWeldGrid, UndoAndRedoOfACutAreBitExact)
{
  const std::vector<std::string> maps = {"Pin", "Density"};
  const std::vector<std::uint64_t> before = Signature(Mesh(), maps);
  Run(new CTaskCut(Params({{"IDs", Ints(Column(1))}})));
  const std::vector<std::uint64_t> after = Signature(Mesh(), maps);
  ASSERT_NE(after, before);
  for (int round = 0; round < 2; ++round) {
    Undo();
    EXPECT_EQ(Signature(Mesh(), maps), before);
    Redo();
    EXPECT_EQ(Signature(Mesh(), maps), after);
  }
}

// A cut that reaches one of two islands keeps the records it writes there, a weld of both islands
// the records it writes anywhere (every island's node and map entries with them); undo and redo
// write them in place and stay bit-exact. (A mesh copy handed over between undo and redo is kept
// where the log does not cover the edit: AMeshWithFilledHolesKeepsTheMeshCopy.)
TEST_F(CTaskCutWeldGrid, UndoAndRedoWriteTheRecordsOfTheReachedOrEveryIslandInPlace)
{
  const std::vector<std::string> maps = {"Pin", "Density"};
  Run(new CTaskCut(Params({{"IDs", Ints(Column(2))}})));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  struct SCase { const char* name; bool weld; };
  for (const SCase& c : {SCase{"cut", false}, SCase{"weld", true}}) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint64_t> before = Signature(Mesh(), maps);
    CRef taskRef = c.weld ? CRef(new CTaskWeld(Params({{"IDs", Ints(SeamEdgesOf(0))}, {"Mode", Text("All")}})))
                          : CRef(new CTaskCut(Params({{"IDs", Ints(Row(2, 0, 2))}})));
    const CTask& task = taskRef->GetAs<CTask>();
    CDataRepport report;
    library.Do(taskRef, report);
    const std::vector<std::uint64_t> after = Signature(Mesh(), maps);
    ASSERT_NE(after, before);
    EXPECT_EQ(task.GetAfterMesh(), nullptr);
    EXPECT_EQ(task.GetBeforeMesh(), nullptr);
    ASSERT_NE(task.GetRegionRecord(), nullptr);
    EXPECT_GT(task.SizeInMem(), 0u);
    for (int round = 0; round < 2; ++round) {
      const CMultiMeshUV* const left = &Mesh();
      Undo();
      EXPECT_EQ(Mesh().GetParentPtr(), &library);
      EXPECT_EQ(Signature(Mesh(), maps), before);
      EXPECT_EQ(Mesh().InvariantTest(), "");
      EXPECT_EQ(&Mesh(), left);
      Redo();
      EXPECT_EQ(&Mesh(), left);
      EXPECT_EQ(task.GetBeforeMesh(), nullptr);
      EXPECT_EQ(Signature(Mesh(), maps), after);
      EXPECT_EQ(Mesh().InvariantTest(), "");
    }
  }
  // Undoing both returns to the single cut; a new task after an undo drops the redo side.
  Undo();
  Undo();
  EXPECT_EQ(Mesh().GetSubMeshsNB(), 2u);
  Run(new CTaskCut(Params({{"IDs", Ints(Row(1, 0, 2))}})));
  CDataRepport report;
  EXPECT_FALSE(library.Redo(report));
  EXPECT_EQ(Mesh().InvariantTest(), "");
}

TEST_F(CTaskCutWeldGrid, TrianglesCutAlongTheOutlineOfTheirSelection)
{
  // The two triangles of an inner polygon, one of them only by its mirror mark.
  const CPolyUV& poly = Mesh().GetPoly(5);
  Mesh().GetTri(poly.GetTriID(0)).SetProperty(CTriUV::PROPERTY_SELECTED);
  Mesh().GetTri(poly.GetTriID(1)).SetProperty(CTriUV::PROPERTY_MIRROR_SELECTED);
  Run(new CTaskCut(Params({{"PrimType", Text("Triangle")}})));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  EXPECT_EQ(Mesh().GetSubMesh(Mesh().GetPolyDoubleSubID(5).SubMeshID).GetPolysNB(), 1u);
  EXPECT_EQ(SeamEdgesNB(Mesh()), 8u);
}

TEST_F(CTaskCutWeldGrid, MirrorEdgesFollowUnderASymmetryPlane)
{
  // The plane x = 2 pairs the grid's columns 1 and 3.
  CVal& plane = Mesh().Set("SymPlane");
  plane.SetVector3D("Point") = CVector3(2, 0, 0);
  plane.SetVector3D("Normal") = CVector3(1, 0, 0);
  plane.SetBool("Enabled") = true;
  const int mirrored = Edge(3, 1, 3, 2);
  // Cut edges keep their ids (the vertices at their ends may change): named once, before.
  const std::vector<int> column = Column(1);
  Run(new CTaskCut(Params({{"IDs", Ints(column)}})));
  EXPECT_EQ(Mesh().GetSubMeshsNB(), 3u);
  EXPECT_NE(Mesh().GetEdge(unsigned(mirrored)).GetSisterEdgeID(), NO_PRIM_ID);
  EXPECT_EQ(SeamEdgesNB(Mesh()), 4 * kGrid);

  // Welding one side's seam welds the mirrored seam too.
  Run(new CTaskWeld(Params({{"IDs", Ints(column)}})));
  EXPECT_EQ(Mesh().GetSubMeshsNB(), 1u);
  EXPECT_EQ(SeamEdgesNB(Mesh()), 0u);

  // Without the plane an edge goes alone.
  Undo();
  Undo();
  Mesh().SetBool("SymPlane.Enabled") = false;
  Run(new CTaskCut(Params({{"IDs", Ints(column)}})));
  EXPECT_EQ(Mesh().GetSubMeshsNB(), 2u);
  EXPECT_EQ(SeamEdgesNB(Mesh()), 2 * kGrid);
}

// A seam inside one island (a slit) and a seam between two islands: "SelfIslands" welds only the
// first, "AcrossIslands" only the second, "All" both.
TEST_F(CTaskCutWeldGrid, WeldModesChooseSeamsWithinOrBetweenIslands)
{
  std::vector<int> cut = Column(2);
  const std::vector<int> slit = Row(2, 0, 1);
  cut.insert(cut.end(), slit.begin(), slit.end());
  Run(new CTaskCut(Params({{"IDs", Ints(cut)}})));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  const unsigned int slitEdge = unsigned(slit.front());
  ASSERT_NE(Mesh().GetEdge(slitEdge).GetSisterEdgeID(), NO_PRIM_ID);
  const std::vector<std::uint64_t> cutState = Signature(Mesh());
  const std::vector<std::vector<double>> maps = Maps();

  struct SCase
  {
    const char* mode;
    unsigned int islands;
    unsigned int seams;
  };
  const SCase cases[] = {
    {"SelfIslands", 2, 2 * kGrid},
    {"AcrossIslands", 1, 2},
    {"All", 1, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mode);
    Run(new CTaskWeld(Params({{"PrimType", Text("Island")}, {"Mode", Text(c.mode)}})));
    EXPECT_EQ(Mesh().GetSubMeshsNB(), c.islands);
    EXPECT_EQ(SeamEdgesNB(Mesh()), c.seams);
    EXPECT_EQ(Maps(), maps);
    Undo();
    EXPECT_EQ(Signature(Mesh()), cutState);
  }
}

TEST_F(CTaskCutWeldGrid, WeldOfSelectedEdgesConsumesTheSelection)
{
  Run(new CTaskCut(Params({{"IDs", Ints(Column(2))}})));
  for (const int id : SeamEdgesOf(1))
    Mesh().GetEdge(unsigned(id)).SetProperty(CEdgeUV::PROPERTY_SELECTED | CEdgeUV::PROPERTY_MIRROR_SELECTED);
  Run(new CTaskWeld(Params({})));
  EXPECT_EQ(Mesh().GetSubMeshsNB(), 1u);
  EXPECT_TRUE(EdgesWith(Mesh(), CEdgeUV::PROPERTY_SELECTED).empty());
  EXPECT_TRUE(EdgesWith(Mesh(), CEdgeUV::PROPERTY_MIRROR_SELECTED).empty());
}

// Bad requests are refused before anything changes; a failing edit puts the mesh back whole.
TEST_F(CTaskCutWeldGrid, BadRequestsAndFailedEditsLeaveTheMeshAsItWas)
{
  const std::vector<std::string> mapNames = {"Pin", "Density"};
  const std::vector<std::uint64_t> before = Signature(Mesh(), mapNames);
  const std::int32_t position = library.GetUndoPosition();
  const int edges = int(Mesh().GetEdgesNB());
  struct SCase
  {
    const char* name;
    std::function<CVal*()> task;
    std::string message;
  };
  const std::string edgeCount = std::to_string(edges);
  const SCase cases[] = {
    {"cut edge past the end", [&] { return new CTaskCut(Params({{"IDs", Ints({0, edges})}})); },
     "The cut names edge " + edgeCount + ", but the mesh has " + edgeCount + " edges."},
    {"cut negative edge", [&] { return new CTaskCut(Params({{"IDs", Ints({-3})}})); },
     "The cut names edge -3, but the mesh has " + edgeCount + " edges."},
    {"weld edge past the end", [&] { return new CTaskWeld(Params({{"IDs", Ints({edges + 7})}})); },
     "The weld names edge " + std::to_string(edges + 7) + ", but the mesh has " + edgeCount + " edges."},
    {"weld island past the end", [&] { return new CTaskWeld(Params({{"PrimType", Text("Island")}, {"IDs", Ints({1})}})); },
     "The weld names island 1, but the mesh has 1 islands."},
    {"unknown weld mode", [&] { return new CTaskWeld(Params({{"Mode", Text("Sideways")}})); },
     "The weld mode \"Sideways\" is unknown: use \"All\", \"SelfIslands\" or \"AcrossIslands\"."},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Run(c.task());
      ADD_FAILURE() << "no error";
    } catch (const CEx& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    EXPECT_EQ(Signature(Mesh(), mapNames), before);
    EXPECT_EQ(library.GetUndoPosition(), position);
  }

  // A polygon map whose values are not doubles passes the cut but cannot go back to the islands:
  // the cut fails after the topology changed, and the mesh comes back as it was, maps included.
  CRef broken(new CDataMap(VP_ADDDEFAULT));
  broken->SetString("PrimType") = "Polygon";
  broken->Add("Data", Ints(std::vector<int>(Mesh().GetPolysNB(), 1)));
  Mesh().Add("Maps.Broken", broken);
  const std::vector<std::uint64_t> withBroken = Signature(Mesh(), mapNames);
  EXPECT_THROW(Run(new CTaskCut(Params({{"IDs", Ints(Column(2))}}))), CEx);
  EXPECT_EQ(Signature(Mesh(), mapNames), withBroken);
  EXPECT_EQ(Mesh().GetSubMeshsNB(), 1u);
  EXPECT_FALSE(Mesh().Exists("Maps.Pin.Data"));
  EXPECT_EQ(library.GetUndoPosition(), position);
}

// Cut and weld of a seam inside one island of many change nothing of the others: the fans' vertex
// records keep their bytes (found by 3D position, since a weld moves records into freed ids),
// though their centres' UVs are values a mean of equal corners would not give back exactly.
class CTaskCutWeldIslands : public CSelectLibraryTest
{
protected:
  // A grid and three fans side by side, one island each.
  static F::SFaceList GridAndFans()
  {
    F::SFaceList faces = F::Joined(F::QuadGrid(kGrid, kGrid), F::Moved(F::Fan(6, true), CVector3(10, 0, 0)));
    faces = F::Joined(faces, F::Moved(F::Fan(5, true), CVector3(20, 0, 0)));
    return F::Joined(faces, F::Moved(F::Fan(7, true), CVector3(30, 0, 0)));
  }

  // Two more grids above: a cut in the first grid's island then reaches less than half the mesh.
  static F::SFaceList GridsAndFans()
  {
    F::SFaceList faces = F::Joined(GridAndFans(), F::Moved(F::QuadGrid(kGrid, kGrid), CVector3(0, 10, 0)));
    return F::Joined(faces, F::Moved(F::QuadGrid(kGrid, kGrid), CVector3(0, 20, 0)));
  }

  // A different "Protect" value on every vertex (the two sides of a seam included), then the
  // corners' values before a change of vertices, and where each polygon's start.
  void ProtectEveryVertex(std::vector<double>& corners, std::vector<unsigned int>& firstCorner)
  {
    std::vector<double> protect(Mesh().GetVertsNB());
    for (unsigned int v = 0; v < protect.size(); ++v)
      protect[v] = 0.1 + 0.037 * v;
    SetMap(Mesh(), "Protect", protect);
    corners = CornerValues(Mesh(), "Protect");
    firstCorner.assign(Mesh().GetPolysNB() + 1, 0);
    for (unsigned int p = 0; p < Mesh().GetPolysNB(); ++p)
      firstCorner[p + 1] = firstCorner[p] + Mesh().GetPoly(p).GetVertsNB();
  }

  // After a weld, every vertex's "Protect" value is what the corner form gives from the corners'
  // values of before: their one value, or their mean when they differ (merged); the merged count.
  unsigned int MergedAsTheCornerForm(const std::vector<double>& corners, const std::vector<unsigned int>& firstCorner)
  {
    const CMultiMeshUV& welded = Mesh();
    EXPECT_EQ(welded.GetPolysNB() + 1, firstCorner.size());
    const std::vector<double> values = NDataMap::GetMeshBased(welded, "Protect")->GetDoubles("Data");
    unsigned int merged = 0;
    for (unsigned int v = 0; v < welded.GetVertsNB(); ++v) {
      std::vector<double> seen;
      for (unsigned int p = 0; p < welded.GetPolysNB(); ++p)
        for (unsigned int k = 0; k < welded.GetPoly(p).GetVertsNB(); ++k)
          if (welded.GetPoly(p).GetVertID(k) == v)
            seen.push_back(corners[firstCorner[p] + k]);
      EXPECT_FALSE(seen.empty()) << "vertex " << v;
      if (seen.empty())
        continue;
      const bool one = std::all_of(seen.begin(), seen.end(), [&](double x) { return x == seen.front(); });
      double expected = seen.front();
      if (!one) {
        ++merged;
        expected = 0.0;
        for (const double x : seen)
          expected += x;
        expected /= double(seen.size());
      }
      EXPECT_EQ(std::bit_cast<std::uint64_t>(values[v]), std::bit_cast<std::uint64_t>(expected)) << "vertex " << v;
    }
    return merged;
  }

  // UVs off any grid and a "Protect" vertex map, so that undo must bring back more than the layout.
  void SetOffGridUVsAndProtect()
  {
    for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v)
      Mesh().GetVert(v).SetUVW(0.1 * (v % 13), 0.37 * (v % 7), 0.0);
    std::vector<double> protect(Mesh().GetVertsNB());
    for (unsigned int v = 0; v < protect.size(); ++v)
      protect[v] = 0.1 * (v % 4);
    SetMap(Mesh(), "Protect", protect);
  }
};

TEST_F(CTaskCutWeldIslands, OnlyTheReachedIslandChanges)
{
  Load(GridAndFans());
  CMultiMeshUV& mesh = Mesh();
  ASSERT_EQ(mesh.GetSubMeshsNB(), 4u);
  // UVs whose repeated sums do not divide back exactly.
  const double uvs[] = {0.1, 0.7, 0.37, 3.3, 2.3, 0.2, 1.1};
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
    mesh.GetVert(v).SetUVW(uvs[v % 7], uvs[(v + 3) % 7], 0.0);
  // An averaged vertex map with values whose repeated sums do not divide back exactly either.
  const double protects[] = {0.1, 0.7, 0.37, 0.2};
  std::vector<double> protect(mesh.GetVertsNB());
  for (unsigned int v = 0; v < protect.size(); ++v)
    protect[v] = protects[v % 4];
  SetMap(mesh, "Protect", protect);
  // The "Protect" value of every vertex by 3D position: a cut gives the copies of a vertex its value.
  auto pinsByPosition = [&] {
    std::map<SKey, std::uint64_t> out;
    const std::vector<double> values = NDataMap::GetMeshBased(Mesh(), "Protect")->GetDoubles("Data");
    for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) {
      const auto [at, fresh] = out.emplace(KeyOf(Mesh().GetVert(v).Get3D()), std::bit_cast<std::uint64_t>(values[v]));
      EXPECT_TRUE(fresh || at->second == std::bit_cast<std::uint64_t>(values[v])) << "vertex " << v;
    }
    return out;
  };
  const auto pinValues = pinsByPosition();

  using SRecord = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, unsigned int, unsigned int>;
  // The fans' vertices by 3D position: UVW bits, property word and corner count.
  auto others = [&] {
    std::map<SKey, SRecord> out;
    for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) {
      const CVertexUV& vertex = Mesh().GetVert(v);
      if (vertex.Get3D().x < 9.0)
        continue;
      out[KeyOf(vertex.Get3D())] = {std::bit_cast<std::uint64_t>(vertex.GetUVW().x),
                                   std::bit_cast<std::uint64_t>(vertex.GetUVW().y),
                                   std::bit_cast<std::uint64_t>(vertex.GetUVW().z), vertex.GetProperties(),
                                   vertex.GetTrisNB()};
    }
    return out;
  };
  const auto fans = others();
  ASSERT_EQ(fans.size(), 7u + 6u + 8u);
  const std::vector<std::uint64_t> before = Signature(mesh);

  std::vector<int> seam;
  for (unsigned int j = 0; j < kGrid; ++j)
    seam.push_back(GridEdge(mesh, kGrid, 2, j, 2, j + 1));
  Run(new CTaskCut(Params({{"IDs", Ints(seam)}})));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 5u);
  EXPECT_EQ(others(), fans);
  EXPECT_EQ(pinsByPosition(), pinValues);
  const std::vector<std::uint64_t> cut = Signature(Mesh());

  // Weld the seam back from the island on the left of it.
  std::vector<int> twins;
  for (unsigned int e = 0; e < Mesh().GetEdgesNB(); ++e)
    if (Mesh().GetEdge(e).GetSisterEdgeID() != NO_PRIM_ID && Mesh().GetEdgeDoubleSubID(e).SubMeshID == 0)
      twins.push_back(int(e));
  ASSERT_EQ(twins.size(), kGrid);
  Run(new CTaskWeld(Params({{"IDs", Ints(twins)}, {"Mode", Text("All")}})));
  CMultiMeshUV& welded = Mesh();
  EXPECT_EQ(welded.GetSubMeshsNB(), 4u);
  EXPECT_EQ(welded.InvariantTest(), "");
  // Every record of the fans, counted and compared: none was rewritten.
  std::map<SKey, SRecord> after;
  for (unsigned int v = 0; v < welded.GetVertsNB(); ++v)
    if (welded.GetVert(v).Get3D().x >= 9.0)
      after[KeyOf(welded.GetVert(v).Get3D())] = {
        std::bit_cast<std::uint64_t>(welded.GetVert(v).GetUVW().x), std::bit_cast<std::uint64_t>(welded.GetVert(v).GetUVW().y),
        std::bit_cast<std::uint64_t>(welded.GetVert(v).GetUVW().z), welded.GetVert(v).GetProperties(),
        welded.GetVert(v).GetTrisNB()};
  EXPECT_EQ(after, fans);
  // The weld merges corners of equal values: every vertex keeps its "Protect" value bit for bit,
  // the merged ones included.
  EXPECT_EQ(pinsByPosition(), pinValues);

  Undo();
  EXPECT_EQ(Signature(Mesh()), cut);
  Undo();
  EXPECT_EQ(Signature(Mesh()), before);
  Redo();
  EXPECT_EQ(Signature(Mesh()), cut);
}

// A cut inside one island of many records that island only (the edge selection it consumes
// elsewhere comes back as listed words), the weld back records the islands its removals reach,
// and undo and redo of both are bit-exact. A cut that fails half-way is put back from the record.
TEST_F(CTaskCutWeldIslands, ACutRecordsTheReachedIslandAndTheWordsItChangesElsewhere)
{
  Load(GridsAndFans());
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 6u);
  for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v)
    Mesh().GetVert(v).SetUVW(0.1 * v, 0.37 * (v % 5), 0.0);
  std::vector<double> protect(Mesh().GetVertsNB());
  for (unsigned int v = 0; v < protect.size(); ++v)
    protect[v] = 0.1 * (v % 4);
  SetMap(Mesh(), "Protect", protect);
  // A selected edge on a fan island: the cut of given edges consumes the selection everywhere.
  const unsigned int fanIsland = Mesh().GetVertDoubleSubID(Mesh().GetVertsNB() - 1).SubMeshID;
  const unsigned int selected = Mesh().GetSubMesh(fanIsland).GetEdgeGlobID(0);
  Mesh().GetEdge(selected).SetProperty(CEdgeUV::PROPERTY_SELECTED);
  const std::vector<std::string> maps = {"Protect"};
  const std::vector<std::uint64_t> before = Signature(Mesh(), maps);
  // The island maps and triangle groups, which the record keeps by change.
  auto expectIslandMaps = [&](const CMultiMeshUV& state) {
    F::ExpectSameIslandMaps(Mesh(), state);
    EXPECT_EQ(Mesh().GetTriGroupIDs(), state.GetTriGroupIDs());
  };
  const CMultiMeshUV atBefore(Mesh());

  std::vector<int> seam;
  for (unsigned int j = 0; j < kGrid; ++j)
    seam.push_back(GridEdge(Mesh(), kGrid, 2, j, 2, j + 1));
  CRef taskRef(new CTaskCut(Params({{"IDs", Ints(seam)}})));
  const CTask& task = taskRef->GetAs<CTask>();
  CDataRepport report;
  library.Do(taskRef, report);
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 7u);
  ASSERT_NE(task.GetRegionRecord(), nullptr);
  EXPECT_EQ(task.GetBeforeMesh(), nullptr);
  EXPECT_FALSE(Mesh().GetEdge(selected).HasProperty(CEdgeUV::PROPERTY_SELECTED));
  EXPECT_EQ(Mesh().InvariantTest(), "");
  const std::vector<std::uint64_t> after = Signature(Mesh(), maps);
  const CMultiMeshUV atCut(Mesh());
  for (int round = 0; round < 2; ++round) {
    Undo();
    EXPECT_EQ(Signature(Mesh(), maps), before);
    expectIslandMaps(atBefore);
    EXPECT_EQ(Mesh().InvariantTest(), "");
    EXPECT_TRUE(Mesh().GetEdge(selected).HasProperty(CEdgeUV::PROPERTY_SELECTED));
    for (unsigned int i = 0; i < Mesh().GetSubMeshsNB(); ++i)
      EXPECT_EQ(Mesh().GetSubMesh(i).GetID(), i);
    Redo();
    EXPECT_EQ(Signature(Mesh(), maps), after);
    expectIslandMaps(atCut);
    EXPECT_EQ(Mesh().InvariantTest(), "");
  }

  // The weld of the seam from its left side removes records: they move from the ends of the
  // arrays, whose islands are recorded too.
  const unsigned int left = Mesh().GetEdgeDoubleSubID(unsigned(seam[0])).SubMeshID;
  std::vector<int> twins;
  for (unsigned int e = 0; e < Mesh().GetEdgesNB(); ++e)
    if (Mesh().GetEdge(e).GetSisterEdgeID() != NO_PRIM_ID && Mesh().GetEdgeDoubleSubID(e).SubMeshID == left)
      twins.push_back(int(e));
  ASSERT_EQ(twins.size(), kGrid);
  CRef weldRef(new CTaskWeld(Params({{"IDs", Ints(twins)}, {"Mode", Text("All")}})));
  library.Do(weldRef, report);
  const CTask& weld = weldRef->GetAs<CTask>();
  ASSERT_NE(weld.GetRegionRecord(), nullptr);
  EXPECT_EQ(weld.GetBeforeMesh(), nullptr);
  EXPECT_EQ(Mesh().GetSubMeshsNB(), 6u);
  EXPECT_LT(Mesh().GetVertsNB(), after[0]);
  EXPECT_EQ(Mesh().InvariantTest(), "");
  const std::vector<std::uint64_t> welded = Signature(Mesh(), maps);
  const CMultiMeshUV atWeld(Mesh());
  for (int round = 0; round < 2; ++round) {
    Undo();
    EXPECT_EQ(Signature(Mesh(), maps), after);
    expectIslandMaps(atCut);
    EXPECT_EQ(Mesh().InvariantTest(), "");
    Undo();
    EXPECT_EQ(Signature(Mesh(), maps), before);
    expectIslandMaps(atBefore);
    Redo();
    EXPECT_EQ(Signature(Mesh(), maps), after);
    Redo();
    EXPECT_EQ(Signature(Mesh(), maps), welded);
    expectIslandMaps(atWeld);
    EXPECT_EQ(Mesh().InvariantTest(), "");
  }
  Undo();

  // A vertex map that cannot go back to the islands fails the cut after the topology changed.
  Undo();
  CRef broken(new CDataMap(VP_ADDDEFAULT));
  broken->SetString("PrimType") = "Polygon";
  broken->Add("Data", Ints(std::vector<int>(Mesh().GetPolysNB(), 1)));
  Mesh().Add("Maps.Broken", broken);
  const std::vector<std::uint64_t> withBroken = Signature(Mesh(), maps);
  EXPECT_THROW(Run(new CTaskCut(Params({{"IDs", Ints(seam)}}))), CEx);
  EXPECT_EQ(Signature(Mesh(), maps), withBroken);
  EXPECT_EQ(Mesh().GetSubMeshsNB(), 6u);
  EXPECT_EQ(Mesh().InvariantTest(), "");
}

// A cut of the last island renumbers no other: its record keeps only the island map entries and
// triangle groups that changed, and undo and redo put them back exactly.
TEST_F(CTaskCutWeldIslands, ACutOfTheLastIslandUndoesItsMapEntriesExactly)
{
  F::SFaceList faces = F::Joined(F::Moved(F::Fan(6, true), CVector3(10, 0, 0)), F::QuadGrid(kGrid, kGrid));
  for (int k = 1; k <= 3; ++k)
    faces = F::Joined(F::Moved(F::QuadGrid(kGrid, kGrid), CVector3(0, 10.0 * k, 0)), faces);
  Load(faces);
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 5u);
  const unsigned int last = Mesh().GetSubMeshsNB() - 1;
  // The middle column of the last island.
  std::vector<int> seam;
  const CSubMesh& island = Mesh().GetSubMesh(last);
  const double x0 = Mesh().GetVert(island.GetVertGlobID(0)).Get3D().x;
  double low = x0, high = x0;
  for (unsigned int k = 0; k < island.GetVertsNB(); ++k) {
    low = std::min(low, Mesh().GetVert(island.GetVertGlobID(k)).Get3D().x);
    high = std::max(high, Mesh().GetVert(island.GetVertGlobID(k)).Get3D().x);
  }
  for (unsigned int k = 0; k < island.GetEdgesNB(); ++k) {
    const unsigned int e = island.GetEdgeGlobID(k);
    const CEdgeUV& edge = Mesh().GetEdge(e);
    const double a = Mesh().GetVert(edge.GetVertID(0)).Get3D().x, b = Mesh().GetVert(edge.GetVertID(1)).Get3D().x;
    if (a == b && a == (low + high) / 2 && edge.GetTrisNB() == 2)
      seam.push_back(int(e));
  }
  ASSERT_EQ(seam.size(), kGrid);
  const std::vector<std::uint64_t> before = Signature(Mesh());
  const CMultiMeshUV atBefore(Mesh());
  CRef taskRef(new CTaskCut(Params({{"IDs", Ints(seam)}})));
  CDataRepport report;
  library.Do(taskRef, report);
  ASSERT_NE(taskRef->GetAs<CTask>().GetRegionRecord(), nullptr);
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 6u);
  const std::vector<std::uint64_t> after = Signature(Mesh());
  const CMultiMeshUV atCut(Mesh());
  for (int round = 0; round < 2; ++round) {
    Undo();
    EXPECT_EQ(Signature(Mesh()), before);
    F::ExpectSameIslandMaps(Mesh(), atBefore);
    EXPECT_EQ(Mesh().GetTriGroupIDs(), atBefore.GetTriGroupIDs());
    EXPECT_EQ(Mesh().InvariantTest(), "");
    Redo();
    EXPECT_EQ(Signature(Mesh()), after);
    F::ExpectSameIslandMaps(Mesh(), atCut);
    EXPECT_EQ(Mesh().GetTriGroupIDs(), atCut.GetTriGroupIDs());
    EXPECT_EQ(Mesh().InvariantTest(), "");
  }
}

// The undo budget counts what a cut's record holds: besides the changed records, both sides keep
// copies of the nodes of the islands the cut changes and of the mesh's other children (a large
// list among them).
TEST_F(CTaskCutWeldIslands, ARecordCountsTheIslandNodesAndChildrenItCopies)
{
  F::SFaceList faces = F::Joined(F::QuadGrid(kGrid, kGrid), F::Moved(F::Fan(6, true), CVector3(10, 0, 0)));
  faces = F::Joined(faces, F::Moved(F::QuadGrid(kGrid, kGrid), CVector3(0, 10, 0)));
  faces = F::Joined(faces, F::Moved(F::QuadGrid(kGrid, kGrid), CVector3(0, 20, 0)));
  Load(faces);
  constexpr std::size_t kListNB = 200000;
  Mesh().Add("Notes", CRef(std::vector<double>(kListNB, 0.5)));
  std::vector<int> seam;
  for (unsigned int j = 0; j < kGrid; ++j)
    seam.push_back(GridEdge(Mesh(), kGrid, 2, j, 2, j + 1));
  std::uint64_t islandLists = 0;
  for (unsigned int i = 0; i < Mesh().GetSubMeshsNB(); ++i)
    islandLists += Mesh().GetSubMesh(i).SizeInMem();
  CRef taskRef(new CTaskCut(Params({{"IDs", Ints(seam)}})));
  CDataRepport report;
  library.Do(taskRef, report);
  const CTask& task = taskRef->GetAs<CTask>();
  ASSERT_NE(task.GetRegionRecord(), nullptr);
  for (unsigned int i = 0; i < Mesh().GetSubMeshsNB(); ++i)
    islandLists += Mesh().GetSubMesh(i).SizeInMem();
  EXPECT_GE(task.SizeInMem(), 2 * kListNB * sizeof(double) + islandLists);
  EXPECT_LT(task.SizeInMem(), 4 * kListNB * sizeof(double));
  // The library's own count, which the undo budget compares, includes it.
  EXPECT_GE(library.SizeInMem(), 3 * task.SizeInMem());
}

// A slit inside one island of three changes a few records of it: the record keeps those (and the
// new ones) only, less than one copy of the island's records, and undo and redo stay bit-exact.
// Corner and normal caches filled after the cut are not left stale by the undo, which writes back
// only the changed records.
TEST_F(CTaskCutWeldIslands, ARecordKeepsOnlyTheRecordsTheEditChanges)
{
  constexpr unsigned int kSide = 12;
  F::SFaceList faces = F::Joined(F::QuadGrid(kSide, kSide), F::Moved(F::QuadGrid(kSide, kSide), CVector3(20, 0, 0)));
  faces = F::Joined(faces, F::Moved(F::QuadGrid(kSide, kSide), CVector3(40, 0, 0)));
  Load(faces);
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 3u);
  SetOffGridUVsAndProtect();
  const std::vector<std::string> maps = {"Protect"};
  const unsigned int island = Mesh().GetVertDoubleSubID(0).SubMeshID;
  std::uint64_t islandRecords = 0;
  {
    const CSubMesh& subMesh = Mesh().GetSubMesh(island);
    islandRecords = subMesh.GetVertsNB() * sizeof(CVertexUV) + subMesh.GetEdgesNB() * sizeof(CEdgeUV) +
                    subMesh.GetTrisNB() * sizeof(CTriUV) + subMesh.GetPolysNB() * sizeof(CPolyUV);
  }
  const std::vector<std::uint64_t> before = Signature(Mesh(), maps);
  const CMultiMeshUV atBefore(Mesh());
  // Two edges of the middle column: a slit, the island stays whole.
  const std::vector<int> slit = {GridEdge(Mesh(), kSide, 6, 5, 6, 6), GridEdge(Mesh(), kSide, 6, 6, 6, 7)};
  CRef taskRef(new CTaskCut(Params({{"IDs", Ints(slit)}})));
  CDataRepport report;
  library.Do(taskRef, report);
  const CTask& task = taskRef->GetAs<CTask>();
  ASSERT_NE(task.GetRegionRecord(), nullptr);
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 3u);
  EXPECT_GT(Mesh().GetVertsNB(), atBefore.GetVertsNB());
  EXPECT_LT(task.SizeInMem(), islandRecords);
  const std::vector<std::uint64_t> after = Signature(Mesh(), maps);
  const CMultiMeshUV atCut(Mesh());

  // The corners of every triangle and the normal of every vertex as a fresh copy of a state gives them.
  auto fillCaches = [](const CMultiMeshUV& mesh) {
    for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t)
      for (unsigned int k = 0; k < 3; ++k)
        (void)mesh.GetTri(t).GetVertID(k);
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      (void)mesh.GetVert(v).GetNormal(true);
  };
  auto expectCaches = [](const CMultiMeshUV& mesh, const CMultiMeshUV& fresh) {
    ASSERT_EQ(mesh.GetTrisNB(), fresh.GetTrisNB());
    for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t)
      for (unsigned int k = 0; k < 3; ++k)
        ASSERT_EQ(mesh.GetTri(t).GetVertID(k), fresh.GetTri(t).GetVertID(k)) << "triangle " << t;
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      ASSERT_EQ(KeyOf(mesh.GetVert(v).GetNormal(true)), KeyOf(fresh.GetVert(v).GetNormal(true))) << "vertex " << v;
  };
  for (int round = 0; round < 2; ++round) {
    fillCaches(Mesh());
    Undo();
    EXPECT_EQ(Signature(Mesh(), maps), before);
    F::ExpectSameIslandMaps(Mesh(), atBefore);
    EXPECT_EQ(Mesh().InvariantTest(), "");
    expectCaches(Mesh(), CMultiMeshUV(atBefore));
    fillCaches(Mesh());
    Redo();
    EXPECT_EQ(Signature(Mesh(), maps), after);
    F::ExpectSameIslandMaps(Mesh(), atCut);
    EXPECT_EQ(Mesh().InvariantTest(), "");
    expectCaches(Mesh(), CMultiMeshUV(atCut));
  }
}

// Islands a cut does not reach keep their nodes through the cut, its undo and redo, under new
// numbers, with their data map arrays unchanged; undo and redo stay bit-exact.
TEST_F(CTaskCutWeldIslands, KeptIslandsKeepTheirNodes)
{
  Load(GridsAndFans());
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 6u);
  const double protects[] = {0.1, 0.7, 0.37, 0.2};
  std::vector<double> protect(Mesh().GetVertsNB());
  for (unsigned int v = 0; v < protect.size(); ++v)
    protect[v] = protects[v % 4];
  SetMap(Mesh(), "Protect", protect);
  const std::vector<std::string> maps = {"Protect"};
  // The fans' nodes and their numbers after the cut.
  std::vector<const CVal*> fans;
  for (unsigned int i = 0; i < Mesh().GetSubMeshsNB(); ++i)
    if (Mesh().GetVert(Mesh().GetSubMesh(i).GetVertGlobID(0)).Get3D().x > 9.0)
      fans.push_back(Mesh().GetSubMeshRef(i).Ptr());
  ASSERT_EQ(fans.size(), 3u);
  auto numbers = [&] {
    std::vector<unsigned int> out;
    for (const CVal* fan : fans)
      for (unsigned int i = 0; i < Mesh().GetSubMeshsNB(); ++i)
        if (Mesh().GetSubMeshRef(i).Ptr() == fan)
          out.push_back(i);
    return out;
  };
  const std::vector<unsigned int> numbersBefore = numbers();
  const std::vector<std::uint64_t> before = Signature(Mesh(), maps);
  std::vector<int> seam;
  for (unsigned int j = 0; j < kGrid; ++j)
    seam.push_back(GridEdge(Mesh(), kGrid, 2, j, 2, j + 1));
  CRef taskRef(new CTaskCut(Params({{"IDs", Ints(seam)}})));
  CDataRepport report;
  library.Do(taskRef, report);
  ASSERT_NE(taskRef->GetAs<CTask>().GetRegionRecord(), nullptr);
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 7u);
  const std::vector<unsigned int> numbersAfter = numbers();
  ASSERT_EQ(numbersAfter.size(), 3u);
  EXPECT_NE(numbersAfter, numbersBefore);
  const std::vector<std::uint64_t> after = Signature(Mesh(), maps);
  for (int round = 0; round < 2; ++round) {
    Undo();
    EXPECT_EQ(Signature(Mesh(), maps), before);
    EXPECT_EQ(Mesh().InvariantTest(), "");
    EXPECT_EQ(numbers(), numbersBefore);
    for (unsigned int i = 0; i < Mesh().GetSubMeshsNB(); ++i)
      EXPECT_EQ(Mesh().GetSubMesh(i).GetID(), i);
    Redo();
    EXPECT_EQ(Signature(Mesh(), maps), after);
    EXPECT_EQ(numbers(), numbersAfter);
  }
}

// A weld on the reached islands' road carries a vertex map as the corner form does: a vertex whose
// corners all held one value keeps it bit for bit, a merged one takes the mean of its corners'
// values (summed in polygon and corner order); the islands not reached keep their arrays.
TEST_F(CTaskCutWeldIslands, AWeldCarriesVertexMapsAsTheCornerFormDoes)
{
  Load(GridsAndFans());
  std::vector<int> seam;
  for (unsigned int j = 0; j < kGrid; ++j)
    seam.push_back(GridEdge(Mesh(), kGrid, 2, j, 2, j + 1));
  Run(new CTaskCut(Params({{"IDs", Ints(seam)}})));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 7u);
  std::vector<double> corners;
  std::vector<unsigned int> firstCorner;
  ProtectEveryVertex(corners, firstCorner);
  std::vector<std::vector<double>> fanArrays;
  for (unsigned int i = 0; i < Mesh().GetSubMeshsNB(); ++i)
    if (Mesh().GetVert(Mesh().GetSubMesh(i).GetVertGlobID(0)).Get3D().x > 9.0)
      fanArrays.push_back(Mesh().GetSubMesh(i).GetDoubles("Protect"));
  ASSERT_EQ(fanArrays.size(), 3u);

  std::vector<int> twins;
  for (unsigned int e = 0; e < Mesh().GetEdgesNB(); ++e)
    if (Mesh().GetEdge(e).GetSisterEdgeID() != NO_PRIM_ID && Mesh().GetEdgeDoubleSubID(e).SubMeshID == 0)
      twins.push_back(int(e));
  ASSERT_EQ(twins.size(), kGrid);
  CRef taskRef(new CTaskWeld(Params({{"IDs", Ints(twins)}, {"Mode", Text("All")}})));
  CDataRepport report;
  library.Do(taskRef, report);
  ASSERT_NE(taskRef->GetAs<CTask>().GetRegionRecord(), nullptr);
  const CMultiMeshUV& welded = Mesh();
  ASSERT_EQ(welded.GetSubMeshsNB(), 6u);
  EXPECT_EQ(MergedAsTheCornerForm(corners, firstCorner), kGrid + 1);
  std::vector<std::vector<double>> fanArraysAfter;
  for (unsigned int i = 0; i < welded.GetSubMeshsNB(); ++i)
    if (welded.GetVert(welded.GetSubMesh(i).GetVertGlobID(0)).Get3D().x > 9.0)
      fanArraysAfter.push_back(welded.GetSubMesh(i).GetDoubles("Protect"));
  EXPECT_EQ(fanArraysAfter, fanArrays);
}

// A weld through every island of a one-island grid reads only the polygons whose corners it can
// change: around the merged copies, and around the last vertices, which its removals move into
// the freed ids (a second slit cut after the first puts its copies there).
TEST_F(CTaskCutWeldIslands, AWeldOfEveryIslandCarriesVertexMapsAsTheCornerFormDoes)
{
  constexpr unsigned int kSide = 8;
  Load(F::QuadGrid(kSide, kSide));
  std::vector<int> first, second;
  for (unsigned int j = 2; j < 6; ++j) {
    first.push_back(GridEdge(Mesh(), kSide, 3, j, 3, j + 1));
    second.push_back(GridEdge(Mesh(), kSide, 6, j, 6, j + 1));
  }
  Run(new CTaskCut(Params({{"IDs", Ints(first)}})));
  Run(new CTaskCut(Params({{"IDs", Ints(second)}})));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 1u);
  std::vector<double> corners;
  std::vector<unsigned int> firstCorner;
  ProtectEveryVertex(corners, firstCorner);
  const unsigned int vertsBefore = Mesh().GetVertsNB();
  // The first slit's edges, both sides: welding them frees ids below the second slit's copies.
  std::vector<int> welded;
  for (const int e : first)
    for (const unsigned int side : {unsigned(e), Mesh().GetEdge(unsigned(e)).GetSisterEdgeID()})
      if (side != NO_PRIM_ID)
        welded.push_back(int(side));
  Run(new CTaskWeld(Params({{"IDs", Ints(welded)}, {"Mode", Text("All")}})));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 1u);
  ASSERT_LT(Mesh().GetVertsNB(), vertsBefore);
  EXPECT_EQ(MergedAsTheCornerForm(corners, firstCorner), vertsBefore - Mesh().GetVertsNB());
}

// With the symmetry plane off, a cut or weld takes the symmetry bits off every island and the
// consumed edge selection off every edge: the record keeps just the words holding those bits, and
// undo and redo bring every word back, on the islands it never reached too.
TEST_F(CTaskCutWeldIslands, WordsClearedOnIslandsNotReachedComeBack)
{
  F::SFaceList faces = F::Joined(F::QuadGrid(kGrid, kGrid), F::Moved(F::Fan(6, true), CVector3(10, 0, 0)));
  faces = F::Joined(faces, F::Moved(F::QuadGrid(kGrid, kGrid), CVector3(0, 10, 0)));
  faces = F::Joined(faces, F::Moved(F::QuadGrid(kGrid, kGrid), CVector3(0, 20, 0)));
  Load(faces);
  ASSERT_FALSE(Mesh().GetBool("SymPlane.Enabled"));
  // Symmetry bits left from a plane turned off, on the fan; a selected edge on the last grid.
  unsigned int fanVertex = 0;
  while (Mesh().GetVert(fanVertex).Get3D().x < 9.0)
    ++fanVertex;
  const unsigned int fan = Mesh().GetVertDoubleSubID(fanVertex).SubMeshID;
  const CSubMesh& fanIsland = Mesh().GetSubMesh(fan);
  for (unsigned int k = 0; k < fanIsland.GetVertsNB(); ++k)
    Mesh().GetVert(fanIsland.GetVertGlobID(k)).SetProperty(CVertexUV::PROPERTY_SYM_SIDE_A);
  for (unsigned int k = 0; k < fanIsland.GetEdgesNB(); ++k)
    Mesh().GetEdge(fanIsland.GetEdgeGlobID(k)).SetProperty(CEdgeUV::PROPERTY_SYM_SIDE_A);
  // Triangles keep their ids through cut and weld.
  std::vector<unsigned int> fanTris;
  for (unsigned int k = 0; k < fanIsland.GetTrisNB(); ++k)
    fanTris.push_back(fanIsland.GetTriGlobID(k));
  for (const unsigned int t : fanTris)
    Mesh().GetTri(t).SetProperty(CTriUV::PROPERTY_SYM_SIDE_A);
  const unsigned int selected = Mesh().GetEdgesNB() - 1;
  Mesh().GetEdge(selected).SetProperty(CEdgeUV::PROPERTY_SELECTED);
  const std::vector<std::uint64_t> before = Signature(Mesh());

  std::vector<int> seam;
  for (unsigned int j = 0; j < kGrid; ++j)
    seam.push_back(GridEdge(Mesh(), kGrid, 2, j, 2, j + 1));
  CRef cutRef(new CTaskCut(Params({{"IDs", Ints(seam)}})));
  CDataRepport report;
  library.Do(cutRef, report);
  ASSERT_NE(cutRef->GetAs<CTask>().GetRegionRecord(), nullptr);
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 5u);
  EXPECT_FALSE(Mesh().GetEdge(selected).HasProperty(CEdgeUV::PROPERTY_SELECTED));
  EXPECT_TRUE(EdgesWith(Mesh(), CEdgeUV::PROPERTY_SYM_SIDE_A).empty());
  const std::vector<std::uint64_t> cut = Signature(Mesh());

  // The weld back, with the bits set again on the fan first.
  for (const unsigned int t : fanTris)
    Mesh().GetTri(t).SetProperty(CTriUV::PROPERTY_SYM_SIDE_A);
  Mesh().GetEdge(selected).SetProperty(CEdgeUV::PROPERTY_SELECTED);
  const std::vector<std::uint64_t> marked = Signature(Mesh());
  std::vector<int> twins;
  for (unsigned int e = 0; e < Mesh().GetEdgesNB(); ++e)
    if (Mesh().GetEdge(e).GetSisterEdgeID() != NO_PRIM_ID && Mesh().GetEdgeDoubleSubID(e).SubMeshID == 0)
      twins.push_back(int(e));
  CRef weldRef(new CTaskWeld(Params({{"IDs", Ints(twins)}, {"Mode", Text("All")}})));
  library.Do(weldRef, report);
  ASSERT_NE(weldRef->GetAs<CTask>().GetRegionRecord(), nullptr);
  EXPECT_EQ(Mesh().GetSubMeshsNB(), 4u);
  EXPECT_FALSE(Mesh().GetEdge(selected).HasProperty(CEdgeUV::PROPERTY_SELECTED));
  const std::vector<std::uint64_t> welded = Signature(Mesh());
  for (int round = 0; round < 2; ++round) {
    Undo();
    EXPECT_EQ(Signature(Mesh()), marked);
    EXPECT_EQ(Mesh().InvariantTest(), "");
    Redo();
    EXPECT_EQ(Signature(Mesh()), welded);
  }
  Undo();
  // Marked outside the history: the cut's undo puts back the words the cut found.
  for (const unsigned int t : fanTris)
    Mesh().GetTri(t).UnSetProperty(CTriUV::PROPERTY_SYM_SIDE_A);
  Mesh().GetEdge(selected).UnSetProperty(CEdgeUV::PROPERTY_SELECTED);
  EXPECT_EQ(Signature(Mesh()), cut);
  Undo();
  EXPECT_EQ(Signature(Mesh()), before);
  EXPECT_EQ(Mesh().InvariantTest(), "");
  Redo();
  EXPECT_EQ(Signature(Mesh()), cut);
}

TEST(CTaskWeldFilterEdges, TwinsArePartnersAndBordersPassOnlyUnderAll)
{
  CMultiMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::QuadGrid(2, 1)), 0u);
  mesh.Upgrade(false);
  const unsigned int middle = mesh.FindEdgeID(1, 4);
  const unsigned int border = mesh.FindEdgeID(0, 1);
  CProgress progress;
  mesh.CutWeld(progress, {middle}, true, false);
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  const unsigned int twin = mesh.GetEdge(middle).GetSisterEdgeID();
  const std::vector<int> ids = {int(middle), int(border)};
  struct SCase
  {
    const char* mode;
    std::unordered_set<unsigned int> expected;
  };
  const SCase cases[] = {
    {"All", {middle, twin, border}},
    {"AcrossIslands", {middle, twin}},
    {"SelfIslands", {}},
    {"Sideways", {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mode);
    std::unordered_set<unsigned int> touched;
    EXPECT_EQ(CTaskWeld::FilterEdges(mesh, PRIMTYPE_EDGE, IWS_VISIBLE, c.mode, ids, true, touched), c.expected);
    // The end vertices of the examined edges only, not of the twin.
    const CEdgeUV& twinEdge = mesh.GetEdge(twin);
    EXPECT_FALSE(touched.contains(twinEdge.GetVertID(0)) && touched.contains(twinEdge.GetVertID(1)));
    EXPECT_TRUE(touched.contains(mesh.GetEdge(middle).GetVertID(0)));
  }
}

}  // namespace

namespace {

// Every record of two meshes as SameData sees it (lists and bits included, caches ignored), the
// island maps, the triangle groups and every island's lists and word.
void ExpectSameRecords(const CMultiMeshUV& mesh, const CMultiMeshUV& copy)
{
  ASSERT_EQ(mesh.GetVertsNB(), copy.GetVertsNB());
  ASSERT_EQ(mesh.GetEdgesNB(), copy.GetEdgesNB());
  ASSERT_EQ(mesh.GetTrisNB(), copy.GetTrisNB());
  ASSERT_EQ(mesh.GetPolysNB(), copy.GetPolysNB());
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
    EXPECT_TRUE(mesh.GetVert(v).SameData(copy.GetVert(v))) << "vertex " << v;
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e)
    EXPECT_TRUE(mesh.GetEdge(e).SameData(copy.GetEdge(e))) << "edge " << e;
  for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t)
    EXPECT_TRUE(mesh.GetTri(t).SameData(copy.GetTri(t))) << "triangle " << t;
  for (unsigned int p = 0; p < mesh.GetPolysNB(); ++p)
    EXPECT_TRUE(mesh.GetPoly(p).SameData(copy.GetPoly(p))) << "polygon " << p;
  F::ExpectSameIslandMaps(mesh, copy);
  EXPECT_EQ(mesh.GetTriGroupIDs(), copy.GetTriGroupIDs());
  ASSERT_EQ(mesh.GetSubMeshsNB(), copy.GetSubMeshsNB());
  for (unsigned int i = 0; i < mesh.GetSubMeshsNB(); ++i) {
    const CSubMesh& a = mesh.GetSubMesh(i);
    const CSubMesh& b = copy.GetSubMesh(i);
    EXPECT_EQ(a.GetID(), b.GetID()) << "island " << i;
    EXPECT_EQ(a.GetProperties(), b.GetProperties()) << "island " << i;
    EXPECT_EQ(a.GetVertSubIDToGlobID(), b.GetVertSubIDToGlobID()) << "island " << i;
    EXPECT_EQ(a.GetEdgeSubIDToGlobID(), b.GetEdgeSubIDToGlobID()) << "island " << i;
    EXPECT_EQ(a.GetPolySubIDToGlobID(), b.GetPolySubIDToGlobID()) << "island " << i;
  }
}

}  // namespace

// A cut and the weld back record only the records they write (the write log), whether the edit
// reaches one island of several or the whole mesh of one island: undo and redo give back, record
// by record, what whole copies of the mesh before and after hold, and so does a second round.
// Each case moves UVs off the grid so that a merge of equal corners is seen, and carries a vertex
// map and an edge selection elsewhere that the cut consumes.
TEST_F(CTaskCutWeldIslands, ALoggedRecordUndoesAsTheWholeCopy)
{
  constexpr unsigned int kSide = 8;
  struct SCase
  {
    const char* name;
    unsigned int grids;
    // The cut: edges of the first grid's column 4 from row `from` to row `to`.
    unsigned int from;
    unsigned int to;
    unsigned int islandsAfter;
  };
  const SCase cases[] = {
    {"slit in one of three grids", 3, 3, 5, 3},
    {"cut from the border into a one-island grid", 1, 0, 5, 1},
    {"slit in a one-island grid", 1, 2, 6, 1},
    {"cut across a one-island grid", 1, 0, kSide, 2},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    F::SFaceList faces = F::QuadGrid(kSide, kSide);
    for (unsigned int g = 1; g < c.grids; ++g)
      faces = F::Joined(faces, F::Moved(F::QuadGrid(kSide, kSide), CVector3(20.0 * g, 0, 0)));
    Load(faces);
    ASSERT_EQ(Mesh().GetSubMeshsNB(), c.grids);
    SetOffGridUVsAndProtect();
    const unsigned int selected = GridEdge(Mesh(), kSide, 1, 1, 2, 1);
    Mesh().GetEdge(selected).SetProperty(CEdgeUV::PROPERTY_SELECTED);
    const std::vector<std::string> maps = {"Protect"};
    const CMultiMeshUV atBefore(Mesh());
    const std::vector<std::uint64_t> before = Signature(Mesh(), maps);

    std::vector<int> seam;
    for (unsigned int j = c.from; j < c.to; ++j)
      seam.push_back(GridEdge(Mesh(), kSide, 4, j, 4, j + 1));
    CRef cutRef(new CTaskCut(Params({{"IDs", Ints(seam)}})));
    CDataRepport report;
    library.Do(cutRef, report);
    const CTask& cut = cutRef->GetAs<CTask>();
    ASSERT_NE(cut.GetRegionRecord(), nullptr);
    EXPECT_TRUE(cut.GetRegionRecord()->IsLogged());
    EXPECT_EQ(cut.GetBeforeMesh(), nullptr);
    ASSERT_EQ(Mesh().GetSubMeshsNB(), c.islandsAfter);
    EXPECT_FALSE(Mesh().GetEdge(selected).HasProperty(CEdgeUV::PROPERTY_SELECTED));
    // The records written, a few around the seam, not those of the island.
    const std::size_t recordsNB =
      atBefore.GetVertsNB() + atBefore.GetEdgesNB() + atBefore.GetTrisNB() + atBefore.GetPolysNB();
    EXPECT_LT(4 * cut.GetRegionRecord()->RecordsBeforeNB(), recordsNB / c.grids);
    const CMultiMeshUV atCut(Mesh());
    const std::vector<std::uint64_t> afterCut = Signature(Mesh(), maps);

    // The weld back from one side of the seam (its twins follow).
    std::vector<int> side;
    for (const int e : seam)
      if (Mesh().GetEdge(unsigned(e)).GetSisterEdgeID() != NO_PRIM_ID)
        side.push_back(e);
    ASSERT_EQ(side.size(), seam.size());
    CRef weldRef(new CTaskWeld(Params({{"IDs", Ints(side)}, {"Mode", Text("All")}})));
    library.Do(weldRef, report);
    const CTask& weld = weldRef->GetAs<CTask>();
    ASSERT_NE(weld.GetRegionRecord(), nullptr);
    EXPECT_TRUE(weld.GetRegionRecord()->IsLogged());
    EXPECT_EQ(weld.GetBeforeMesh(), nullptr);
    EXPECT_EQ(Mesh().GetSubMeshsNB(), c.grids);
    EXPECT_EQ(Mesh().GetVertsNB(), atBefore.GetVertsNB());
    EXPECT_EQ(Mesh().InvariantTest(), "");
    const CMultiMeshUV atWeld(Mesh());
    const std::vector<std::uint64_t> afterWeld = Signature(Mesh(), maps);

    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      Undo();
      ExpectSameRecords(Mesh(), atCut);
      EXPECT_EQ(Signature(Mesh(), maps), afterCut);
      Undo();
      ExpectSameRecords(Mesh(), atBefore);
      EXPECT_EQ(Signature(Mesh(), maps), before);
      EXPECT_EQ(Mesh().InvariantTest(), "");
      Redo();
      ExpectSameRecords(Mesh(), atCut);
      Redo();
      ExpectSameRecords(Mesh(), atWeld);
      EXPECT_EQ(Signature(Mesh(), maps), afterWeld);
      EXPECT_EQ(Mesh().InvariantTest(), "");
    }
  }
}

// A mesh whose holes are filled has fill-in polygons, which an edit may remove and make again
// anywhere: a weld there keeps one mesh copy, handed over between undo and redo.
TEST_F(CTaskCutWeldIslands, AMeshWithFilledHolesKeepsTheMeshCopy)
{
  constexpr unsigned int kSide = 6;
  Load(F::QuadGrid(kSide, kSide));
  const std::vector<int> slit = {GridEdge(Mesh(), kSide, 3, 2, 3, 3), GridEdge(Mesh(), kSide, 3, 3, 3, 4)};
  Run(new CTaskCut(Params({{"IDs", Ints(slit)}})));
  Mesh().Upgrade(true);
  ASSERT_TRUE(Mesh().GetPoly(Mesh().GetPolysNB() - 1).HasProperty(CPolyUV::PROPERTY_FILLIN));
  const std::vector<std::uint64_t> before = Signature(Mesh());
  CRef taskRef(new CTaskWeld(Params({{"IDs", Ints(slit)}, {"Mode", Text("All")}})));
  const CTask& task = taskRef->GetAs<CTask>();
  CDataRepport report;
  library.Do(taskRef, report);
  const std::vector<std::uint64_t> after = Signature(Mesh());
  ASSERT_NE(after, before);
  EXPECT_EQ(task.GetRegionRecord(), nullptr);
  ASSERT_NE(task.GetBeforeMesh(), nullptr);
  EXPECT_EQ(task.GetAfterMesh(), nullptr);
  EXPECT_EQ(task.SizeInMem(), task.GetBeforeMesh()->SizeInMemBytes());
  for (int round = 0; round < 2; ++round) {
    const CMultiMeshUV* const left = &Mesh();
    const CMultiMeshUV* const snapshot = task.GetBeforeMesh();
    Undo();
    EXPECT_EQ(&Mesh(), snapshot);
    EXPECT_EQ(task.GetAfterMesh(), left);
    EXPECT_EQ(task.GetBeforeMesh(), nullptr);
    EXPECT_EQ(Signature(Mesh()), before);
    Redo();
    EXPECT_EQ(&Mesh(), left);
    EXPECT_EQ(task.GetBeforeMesh(), snapshot);
    EXPECT_EQ(Signature(Mesh()), after);
    EXPECT_EQ(Mesh().InvariantTest(), "");
  }
}
