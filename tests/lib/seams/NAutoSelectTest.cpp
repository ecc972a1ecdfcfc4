#include "SeamsFixtures.h"

#include "lib/core/CEx.h"
#include "lib/core/NParallel.h"
#include "lib/islands/CSymPlane.h"
#include "lib/params/CTaskParamsSelect.h"
#include "lib/seams/CSegStepFlatten.h"
#include "lib/flatten/NUnfoldStop.h"
#include "lib/islands/NGeoTopoMeasures.h"
#include "lib/seams/CSerialSegment.h"
#include "lib/seams/NAutoSeamsDefaults.h"
#include "lib/seams/NAutoSelect.h"
#include "lib/select/CTaskSelect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace NJIX;
using namespace NJIX::NSeamsFixtures;

// An automatic edge selection request: "Auto" with the given keys inside.
CRef AutoRequest(const std::vector<std::pair<std::string, CRef>>& keys)
{
  CRef params(VT_TABLE);
  params->Add("PrimType", CRef(std::string("Edge")));
  params->Add("Auto", CRef(VT_TABLE));
  params->Add("Select", CRef(true));
  for (const auto& [key, value] : keys)
    params->Add(key, value);
  return params;
}

class NAutoSelectTest : public CSeamsLibraryTest
{
protected:
  // Runs the selection task; answers its output.
  CRef Select(const CRef& params)
  {
    CDataRepport report;
    return library.Do(CRef(new CTaskSelect(params)), report);
  }
  std::vector<unsigned int> SelectedEdges()
  {
    std::vector<unsigned int> out;
    for (unsigned int edgeID = 0; edgeID < Mesh().GetEdgesNB(); ++edgeID)
      if (Mesh().GetEdge(edgeID).HasProperty(CEdgeUV::PROPERTY_SELECTED))
        out.push_back(edgeID);
    return out;
  }
  std::vector<CVector3> RealUVs()
  {
    std::vector<CVector3> out;
    for (unsigned int vertID = 0; vertID < Mesh().GetVertsNB(); ++vertID)
      out.push_back(Mesh().GetVert(vertID).GetUVW());
    return out;
  }
};

TEST_F(NAutoSelectTest, WithoutStepKeysNothingIsProposed)
{
  Load(Strips(2));
  const std::vector<CVector3> uvs = RealUVs();
  const CRef output = Select(AutoRequest({}));
  EXPECT_TRUE(SelectedEdges().empty());
  EXPECT_FALSE(output && output->GetType() == VT_TABLE && output->Exists("Auto"));
  EXPECT_EQ(RealUVs(), uvs);
  EXPECT_EQ(logs, (std::vector<std::string>{"TOTAL TIME          0s\nEDGES 0\nISLANDS 2 -> 2\n",
                                            "Cut                      0s"}));
  EXPECT_EQ(library.GetVars().GetInfoString(), "");
}

// Alone, "Auto.OutputCoordsUVW" runs one flatten step: one entry per vertex, nothing cut, and the
// real mesh keeps its UVs.
TEST_F(NAutoSelectTest, TheUVTableHoldsOneEntryPerVertex)
{
  Load(F::QuadGrid(2, 2));
  const std::vector<CVector3> uvs = RealUVs();
  const CRef output = Select(AutoRequest({{"Auto.OutputCoordsUVW", CRef(true)}}));
  EXPECT_TRUE(SelectedEdges().empty());
  EXPECT_EQ(RealUVs(), uvs);
  ASSERT_TRUE(output->Exists("Auto.UVW"));
  const std::vector<int> ids = output->GetInts("Auto.UVW.PolyVertIDs");
  const std::vector<double> uvws = output->GetDoubles("Auto.UVW.UVWs");
  ASSERT_EQ(ids.size(), 2 * Mesh().GetVertsNB());
  ASSERT_EQ(uvws.size(), 3 * Mesh().GetVertsNB());
  // Every (polygon, corner) names a different real vertex, and every vertex is named.
  std::set<unsigned int> vertices;
  for (std::size_t k = 0; k < ids.size(); k += 2) {
    ASSERT_LT(unsigned(ids[k]), Mesh().GetPolysNB());
    const CPolyUV& poly = Mesh().GetPoly(unsigned(ids[k]));
    ASSERT_LT(unsigned(ids[k + 1]), poly.GetVertsNB());
    vertices.insert(poly.GetVertID(unsigned(ids[k + 1])));
    EXPECT_EQ(uvws[3 * (k / 2) + 2], 0.0);
  }
  EXPECT_EQ(vertices.size(), Mesh().GetVertsNB());
  EXPECT_FALSE(library.Exists("Mesh.Tmp.AutoSelect.UVW"));

  // Stored in the library instead, the same table.
  Load(F::QuadGrid(2, 2));
  const CRef stored = Select(AutoRequest({{"Auto.StoreCoordsUVW", CRef(true)}}));
  ASSERT_TRUE(library.Exists("Mesh.Tmp.AutoSelect.UVW"));
  EXPECT_EQ(library.GetInts("Mesh.Tmp.AutoSelect.UVW.PolyVertIDs"), ids);
  EXPECT_FALSE(stored && stored->GetType() == VT_TABLE && stored->Exists("Auto.UVW"));
}

// The table of a working mesh cut into islands: per island in order, per island vertex in order,
// the real polygon and corner of the vertex's first triangle and the vertex's UVW; a vertex left
// without triangles has no entry. The same table at any thread count.
TEST_F(NAutoSelectTest, TheUVTableFollowsTheIslandsVerticesAtAnyThreadCount)
{
  Load(F::Joined(F::QuadGrid(6, 5), F::Moved(F::QuadGrid(3, 4), CVector3(10.0, 0.0, 0.0))));
  CMultiMeshUV& working = Working();
  // Cut into more islands, with the UVs moved off the 3D so that every vertex has its own.
  CSerialSegment pipeline;
  pipeline.PushStep(new CProbeStep("Columns x = 2 and 4", [](CProbeStep&, CSubMesh& island) {
    std::vector<unsigned int> out;
    for (const unsigned int side : InnerSides(island)) {
      const CEdgeUV& edge = island.GetEdge(side);
      const double x = edge.GetVert(0).Get3D().x;
      if ((x == 2.0 || x == 4.0) && edge.GetVert(1).Get3D().x == x)
        out.push_back(side);
    }
    return out;
  }));
  CRef params(VT_TABLE);
  CProgress progress;
  pipeline.Execute(working, progress, *params);
  ASSERT_EQ(working.GetSubMeshsNB(), 4u);
  for (unsigned int v = 0; v < working.GetVertsNB(); ++v)
    working.GetVert(v).SetUVW(CVector3(0.5 * v, 1.0 - 0.25 * v, 0.125 * (v % 3)));

  std::vector<int> expectedIDs;
  std::vector<double> expectedUVWs;
  const std::vector<int> creation = working.GetInts("CreationInfo.PolyIDToParentPolyIDs");
  for (unsigned int islandID = 0; islandID < working.GetSubMeshsNB(); ++islandID) {
    const CSubMesh& island = working.GetSubMesh(islandID);
    for (unsigned int k = 0; k < island.GetVertsNB(); ++k) {
      const CVertexUV& vertex = island.GetVert(k);
      ASSERT_GT(vertex.GetTrisNB(), 0u);
      const unsigned int polyID = working.GetTri(vertex.GetTriID(0)).GetPolyID();
      expectedIDs.push_back(creation[polyID]);
      expectedIDs.push_back(working.GetPoly(polyID).FindVertCtdID(island.GetVertGlobID(k)));
      for (const double value : {vertex.GetUVW().x, vertex.GetUVW().y, vertex.GetUVW().z})
        expectedUVWs.push_back(value);
    }
  }
  for (const unsigned int threads : {1u, 3u, 7u}) {
    SCOPED_TRACE(threads);
    NParallel::Testing::ForcedThreads() = threads;
    const CRef table = NAutoSelect::UVTable(working);
    NParallel::Testing::ForcedThreads() = 0;
    EXPECT_EQ(table->GetInts("PolyVertIDs"), expectedIDs);
    EXPECT_EQ(table->GetDoubles("UVWs"), expectedUVWs);
  }
}

// Of a symmetric island only one half is worked on; the table gives the other half the same UVs,
// mirrored entries first.
TEST_F(NAutoSelectTest, MirroredEntriesComeFirstOnAHalvedSymmetricMesh)
{
  Load(F::QuadStrip(2));
  CSymPlane& plane = Mesh().SetAs<CSymPlane>("SymPlane");
  plane.SetVector3D("Point") = CVector3(1, 0, 0);
  plane.SetVector3D("Normal") = CVector3(1, 0, 0);
  plane.SetBool("Enabled") = true;
  for (unsigned int triID = 0; triID < Mesh().GetTrisNB(); ++triID)
    if (Mesh().GetTri(triID).GetG(true).x < 1.0)
      Mesh().GetTri(triID).SetProperty(CTriUV::PROPERTY_SYM_SIDE_A);
  const auto polyOnSide = [&](bool left) {
    for (unsigned int polyID = 0; polyID < Mesh().GetPolysNB(); ++polyID)
      if ((Mesh().GetPoly(polyID).GetTri(0).GetG(true).x < 1.0) == left)
        return int(polyID);
    return -1;
  };

  const CRef output = Select(AutoRequest({{"Auto.OutputCoordsUVW", CRef(true)}}));
  const std::vector<int> ids = output->GetInts("Auto.UVW.PolyVertIDs");
  const std::vector<double> uvws = output->GetDoubles("Auto.UVW.UVWs");
  // Four corners worked on, each with a mirror.
  ASSERT_EQ(ids.size(), 16u);
  ASSERT_EQ(uvws.size(), 24u);
  std::map<std::vector<double>, double> mirroredX; // UVW -> 3D x of the mirrored vertex
  for (std::size_t k = 0; k < 8; k += 2) {
    EXPECT_EQ(ids[k], polyOnSide(false));
    const CVector3& p = Mesh().GetVert(Mesh().GetPoly(unsigned(ids[k])).GetVertID(unsigned(ids[k + 1]))).Get3D();
    mirroredX[{uvws[3 * (k / 2)], uvws[3 * (k / 2) + 1]}] = p.x;
  }
  for (std::size_t k = 8; k < 16; k += 2) {
    EXPECT_EQ(ids[k], polyOnSide(true));
    const CVector3& p = Mesh().GetVert(Mesh().GetPoly(unsigned(ids[k])).GetVertID(unsigned(ids[k + 1]))).Get3D();
    const std::vector<double> uv = {uvws[3 * (k / 2)], uvws[3 * (k / 2) + 1]};
    ASSERT_EQ(mirroredX.count(uv), 1u);
    EXPECT_EQ(mirroredX[uv], 2.0 - p.x);
  }
}

// The mirrored entries are found in blocks of vertices: at any thread count they are the same
// entries in the same order, one per vertex worked on, each with its own vertex's UVW.
TEST_F(NAutoSelectTest, MirroredEntriesAreTheSameAtAnyThreadCount)
{
  Load(F::QuadStrip(8));
  CSymPlane& plane = Mesh().SetAs<CSymPlane>("SymPlane");
  plane.SetVector3D("Point") = CVector3(4, 0, 0);
  plane.SetVector3D("Normal") = CVector3(1, 0, 0);
  plane.SetBool("Enabled") = true;
  for (unsigned int triID = 0; triID < Mesh().GetTrisNB(); ++triID)
    if (Mesh().GetTri(triID).GetG(true).x < 4.0)
      Mesh().GetTri(triID).SetProperty(CTriUV::PROPERTY_SYM_SIDE_A);
  // Every UVW its own, so that an entry in the wrong place shows.
  for (unsigned int vertID = 0; vertID < Mesh().GetVertsNB(); ++vertID)
    Mesh().GetVert(vertID).SetUVW(CVector3(0.25 * vertID, 1.0 - 0.5 * vertID, 0.0));

  std::vector<int> firstIDs;
  std::vector<double> firstUVWs;
  for (const unsigned int threads : {1u, 3u, 7u}) {
    SCOPED_TRACE(threads);
    NParallel::Testing::ForcedThreads() = threads;
    const CRef output = Select(AutoRequest({{"Auto.OutputCoordsUVW", CRef(true)}}));
    NParallel::Testing::ForcedThreads() = 0;
    const std::vector<int> ids = output->GetInts("Auto.UVW.PolyVertIDs");
    const std::vector<double> uvws = output->GetDoubles("Auto.UVW.UVWs");
    // The left half's ten corners worked on, each mirrored (the plane's own onto themselves).
    ASSERT_EQ(ids.size(), 40u);
    ASSERT_EQ(uvws.size(), 60u);
    // Each mirrored entry names the real corner mirroring one worked on, with that one's UVW.
    std::multiset<std::vector<double>> worked, mirrored;
    for (std::size_t k = 0; k < 10; ++k) {
      mirrored.insert({uvws[3 * k], uvws[3 * k + 1]});
      worked.insert({uvws[30 + 3 * k], uvws[30 + 3 * k + 1]});
      const CVector3& mirror =
        Mesh().GetVert(Mesh().GetPoly(unsigned(ids[2 * k])).GetVertID(unsigned(ids[2 * k + 1]))).Get3D();
      EXPECT_GE(mirror.x, 4.0);
    }
    EXPECT_EQ(mirrored, worked);
    if (threads == 1) {
      firstIDs = ids;
      firstUVWs = uvws;
    }
    EXPECT_EQ(ids, firstIDs);
    EXPECT_EQ(uvws, firstUVWs);
  }
}

// Requests the pipeline cannot run (a smoothing group without its keys, an unknown flattening mode
// with a flatten step to run) are refused, and the refusal changes nothing.
TEST_F(NAutoSelectTest, RefusedRequestsChangeNothing)
{
  struct SCase
  {
    const char* name;
    std::vector<std::pair<std::string, CRef>> keys;
    std::string message; // part of the error text; empty: accepted
  };
  const SCase cases[] = {
    {"smoothing without its keys", {{"Auto.Smooth", CRef(VT_TABLE)}}, "Force"},
    {"a switched-off bool is absent", {{"Auto.HandleCutter", CRef(false)}}, ""},
    {"unknown flattening mode", {{"Auto.OutputCoordsUVW", CRef(true)}, {"Auto.FlatteningMode", CRef(3)}},
     "Flatten mode unknown"},
    {"unknown mode without flatten step", {{"Auto.FlatteningMode", CRef(3)}}, ""},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Load(Strips(1));
    Mesh().GetEdge(0).SetProperty(CEdgeUV::PROPERTY_SELECTED);
    const std::vector<CVector3> uvs = RealUVs();
    CRef request = AutoRequest(c.keys);
    request->Add("ResetBefore", CRef(true));
    if (c.message.empty()) {
      EXPECT_NO_THROW(Select(request));
      continue;
    }
    try {
      Select(request);
      ADD_FAILURE() << "no error";
    } catch (const CEx& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_EQ(SelectedEdges(), std::vector<unsigned int>{0});
    EXPECT_EQ(RealUVs(), uvs);
  }
}

// Every step group of the assembly is served: each key alone runs to the end on a cube.
TEST_F(NAutoSelectTest, EveryStepGroupRuns)
{
  CRef smooth(VT_TABLE);
  smooth->Add("Iterations", CRef(1));
  smooth->Add("Force", CRef(0.5));
  const std::vector<std::pair<std::string, CRef>> groups = {
    {"Auto.Smooth", smooth},
    {"Auto.QuadLoopCutter", CRef(true)},
    {"Auto.SharpEdges.AngleMin", CRef(45.0)},
    {"Auto.Skeleton", CRef(VT_TABLE)},
    {"Auto.Box", CRef(VT_TABLE)},
    {"Auto.QuasiDevelopable", CRef(VT_TABLE)},
    {"Auto.HandleCutter", CRef(true)},
    {"Auto.PipesCutter", CRef(true)},
    {"Auto.Spectral.Vectors", CRef(3)},
    {"Auto.GussetCutter", CRef(1)},
    {"Auto.StretchLimiter", CRef(true)},
    {"Auto.SizeLimiter.LengthRatio", CRef(2.0)},
    {"Auto.SkeletonUnoverlap", CRef(VT_TABLE)},
    {"Auto.BooleanUnoverlap", CRef(VT_TABLE)},
    {"Auto.CutOverlaps", CRef(1)},
    {"Auto.ReWeld.Threshold", CRef(0.1)},
  };
  for (const auto& group : groups) {
    SCOPED_TRACE(group.first);
    Load(F::Cube());
    EXPECT_NO_THROW(Select(AutoRequest({group})));
  }
  // Hard edges alone select exactly the cube's twelve edges.
  Load(F::Cube());
  Select(AutoRequest({{"Auto.SharpEdges.AngleMin", CRef(45.0)}}));
  EXPECT_EQ(SelectedEdges().size(), 12u);
}

// A stopped run still hands out what it has and says it was stopped.
TEST_F(NAutoSelectTest, AStoppedRunSaysSo)
{
  Load(Strips(2));
  library.StopAskedCallback = [](const CTalvoUV&) { return true; };
  const CRef output = Select(AutoRequest({{"Auto.OutputCoordsUVW", CRef(true)}}));
  library.StopAskedCallback = nullptr;
  EXPECT_TRUE(CTalvoUV::HasWarning(output));
  EXPECT_NE(CTalvoUV::GetWarningString(output).find("stopped"), std::string::npos);
  EXPECT_TRUE(output->Exists("Auto.UVW"));
  EXPECT_NE(logs.back().find("stopped"), std::string::npos);
}

// A stop asked while the panel's run unfolds ends it there: the mesh keeps its polygons and UVs,
// no UV table is kept for a load after it, and the run says it was stopped.
TEST_F(NAutoSelectTest, AStopInTheUnfoldEndsThePanelsRunAndKeepsTheMesh)
{
  F::SFaceList dome = F::QuadGrid(40, 40);
  for (CVector3& p : dome.points) {
    const double u = p.x / 20.0 - 1.0, v = p.y / 20.0 - 1.0;
    p = CVector3(u, v, std::sqrt(3.0 - u * u - v * v));
  }
  Load(dome);
  const std::vector<CVector3> before = NGeoTopo::MeshTools::ExtractCoordinates(Mesh().GetSubMesh(0), false);
  const unsigned int polysNB = Mesh().GetPolysNB();
  std::atomic<bool> stop{false};
  library.StopAskedCallback = [&stop](const CTalvoUV&) { return stop.load(); };
  NUnfoldStop::Testing::Reset();
  NUnfoldStop::Testing::SetPollHook([&stop](unsigned int stage) {
    if (stage == NUnfoldStop::kAngles)
      stop = true;
  });
  const CRef output = Select(NAutoSeamsDefaults::PeltKeys(NAutoSeamsDefaults::SPeltOptions()));
  NUnfoldStop::Testing::SetPollHook({});
  library.StopAskedCallback = nullptr;
  EXPECT_EQ(NUnfoldStop::Testing::StoppedAt(), int(NUnfoldStop::kAngles));
  EXPECT_NE(CTalvoUV::GetWarningString(output).find("stopped"), std::string::npos);
  EXPECT_FALSE(library.Exists("Mesh.Tmp.AutoSelect.UVW"));
  EXPECT_EQ(Mesh().GetPolysNB(), polysNB);
  EXPECT_EQ(Mesh().GetSubMeshsNB(), 1u);
  EXPECT_EQ(NGeoTopo::MeshTools::ExtractCoordinates(Mesh().GetSubMesh(0), false), before);
}

// The selection task hands "Auto" to whatever pipeline is installed and selects the real edges
// it answers, through the usual filters.
TEST_F(NAutoSelectTest, TheSelectionSelectsTheEdgesThePipelineAnswers)
{
  Load(Strips(2));
  const unsigned int side = EdgeAt(Mesh(), CVector3(1, 3, 0), CVector3(1, 4, 0));
  static unsigned int s_side = 0;
  static unsigned int s_workingPolys = 0;
  s_side = side;
  struct SReinstall
  {
    ~SReinstall() { NAutoSelect::Install(); }
  } reinstall;
  CTaskSelect::SetAutoSelectFunction([](CMultiMeshUV& workingMesh, CProgress&, CTaskSelectParams&, CTask*) {
    s_workingPolys = workingMesh.GetPolysNB();
    return std::vector<unsigned int>{s_side};
  });
  Select(AutoRequest({}));
  EXPECT_EQ(SelectedEdges(), std::vector<unsigned int>{side});
  EXPECT_EQ(s_workingPolys, Mesh().GetPolysNB());
}

// Without an installed pipeline "Auto" is refused before anything changes.
TEST_F(NAutoSelectTest, WithoutAPipelineAutoIsNotAvailable)
{
  struct SReinstall
  {
    ~SReinstall() { NAutoSelect::Install(); }
  } reinstall;
  CTaskSelect::SetAutoSelectFunction(nullptr);
  Load(Strips(1));
  Mesh().GetEdge(0).SetProperty(CEdgeUV::PROPERTY_SELECTED);
  CRef request = AutoRequest({});
  request->Add("ResetBefore", CRef(true));
  try {
    Select(request);
    ADD_FAILURE() << "no error";
  } catch (const CEx& error) {
    EXPECT_EQ(std::string(error.what()), "Selecting edges by \"Auto\" is not available in this version of the library.");
  }
  EXPECT_EQ(SelectedEdges(), std::vector<unsigned int>{0});
  EXPECT_TRUE(logs.empty());
}

TEST(NAutoSelect, TheFlattenGroupUsesTheFlatteningMode)
{
  CRef params(VT_TABLE);
  params->Add("Auto.StoreCoordsUVW", CRef(true));
  params->Add("Auto.FlatteningMode", CRef(2));
  CSerialSegment pipeline;
  NAutoSelect::PushSteps(pipeline, *params);
  ASSERT_EQ(pipeline.GetSteps().size(), 1u);
  const auto* flatten = dynamic_cast<const CSegStepFlatten*>(pipeline.GetSteps()[0].get());
  ASSERT_NE(flatten, nullptr);
  EXPECT_EQ(flatten->GetFlatteningMode(), CSegStepFlatten::FLATTENING_MODE_BOX);
  EXPECT_EQ(flatten->GetBijectiveMode(), CSegStepFlatten::BIJECTIVE_MODE_PARAMS);
}

}  // namespace
