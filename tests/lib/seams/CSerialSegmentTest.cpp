/*
 * Checks the whole run of a pipeline: steps are tried on the islands of a working mesh, the edges
 * they return are cut, and the next step then sees the islands that the cuts made. Small probe
 * steps with lambdas take the place of real algorithms, so a test controls which edges come back,
 * which polygons are rated and which step follows. Results are read from the returned edge IDs,
 * the island count, the polygon states, the log lines and the display copies. The runs that
 * succeed use the mesh from Working(), while Mesh() stays uncut for comparison.
 */
#include "SeamsFixtures.h"

#include "lib/core/CEx.h"
#include "lib/islands/CDataMap.h"
#include "lib/seams/CSerialSegment.h"
#include "lib/seams/NAutoSelect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace NJIX;
using namespace NJIX::NSeamsFixtures;

// Records every value the progress chain reports.
class CProgressRecorder : public CProgressListener
{
public:
  void UpdateProgressBar(double value) override { values.push_back(value); }
  std::vector<double> values;
};

// A step that asks for the inner sides of every island it sees.
CProbeStep* Splitter(const std::string& name = "Splitter")
{
  return new CProbeStep(name, [](CProbeStep&, CSubMesh& island) { return InnerSides(island); });
}

class CSerialSegmentTest : public CSeamsLibraryTest
{
protected:
  std::unordered_set<unsigned int> Run(CSerialSegment& pipeline, CMultiMeshUV& mesh)
  {
    CProgress progress;
    return pipeline.Execute(mesh, progress, params);
  }
  CRef paramsRef{VT_TABLE};
  CVal& params = *paramsRef;
};

// --- run loop

TEST_F(CSerialSegmentTest, WithoutStepsNothingIsCutAndOnlyTheTotalsAreReported)
{
  Load(Strips(2));
  CMultiMeshUV& mesh = Working();
  CSerialSegment pipeline;
  CProgress progress;
  EXPECT_TRUE(pipeline.Execute(mesh, progress, params).empty());
  // Progress still ends at 1.0 and the state array is still sized to the mesh, so callers can rely
  // on both when no step is set.
  EXPECT_EQ(progress.GetValue(), 1.0);
  EXPECT_EQ(mesh.GetSubMeshsNB(), 2u);
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0], "TOTAL TIME          0s\nEDGES 0\nISLANDS 2 -> 2\n");
  EXPECT_EQ(logs[1], "Cut                      0s");
  EXPECT_EQ(levels[0], CTalvoUV::LOG_DEBUG);
  EXPECT_EQ(pipeline.GetPolyQVector().size(), mesh.GetPolysNB());
}

TEST_F(CSerialSegmentTest, EdgesOfAStepAreCutAndMappedBackToTheRealMesh)
{
  Load(Strips(2));
  CMultiMeshUV& mesh = Working();
  CSerialSegment pipeline;
  pipeline.PushStep(Splitter());
  const std::unordered_set<unsigned int> cut = Run(pipeline, mesh);

  // Each strip's shared side runs from (1, y) to (1, y + 1).
  const std::set<unsigned int> expectedWorking = {EdgeAt(mesh, CVector3(1, 0, 0), CVector3(1, 1, 0)),
                                                  EdgeAt(mesh, CVector3(1, 3, 0), CVector3(1, 4, 0))};
  EXPECT_EQ(std::set<unsigned int>(cut.begin(), cut.end()), expectedWorking);
  EXPECT_EQ(mesh.GetSubMeshsNB(), 4u);
  for (const unsigned int edgeID : cut)
    EXPECT_TRUE(mesh.GetEdge(edgeID).HasProperty(CEdgeUV::PROPERTY_SELECTED));
  const CSegStep& step = *pipeline.GetSteps()[0];
  EXPECT_EQ(step.GetPasses(), 1);
  EXPECT_EQ(step.GetProcessed(), 2);
  EXPECT_EQ(step.GetTotalEdges(), 2);

  // The returned IDs belong to the working mesh. MapBack turns them into IDs of the real mesh, and
  // the expected edges are looked up by 3D position in each mesh, so the test does not assume that
  // both number their edges alike.
  const std::vector<unsigned int> real =
    NAutoSelect::MapBack(mesh, std::vector<unsigned int>(cut.begin(), cut.end()));
  const std::set<unsigned int> expectedReal = {EdgeAt(Mesh(), CVector3(1, 0, 0), CVector3(1, 1, 0)),
                                               EdgeAt(Mesh(), CVector3(1, 3, 0), CVector3(1, 4, 0))};
  EXPECT_EQ(std::set<unsigned int>(real.begin(), real.end()), expectedReal);
  // The real mesh is not cut: only the working copy is.
  EXPECT_EQ(Mesh().GetSubMeshsNB(), 2u);
  EXPECT_EQ(logs.front().substr(0, 16), "Splitter        ");
  EXPECT_NE(logs.front().find("EDGES 2\nISLANDS 2 -> 4\n"), std::string::npos);
}

// The data maps cross every cut of the run: a painted vertex map follows the vertices (those split
// off take the values of the vertex they came from), a painted polygon map its polygons, and maps
// that hold only their defaults come out holding nothing, on the islands or on the mesh.
TEST_F(CSerialSegmentTest, DataMapsCrossTheCutsOfTheRun)
{
  // The value depends on position alone, so a vertex split off by a cut must carry the same number
  // as the one it came from. The factors are exact binary fractions, which allows EXPECT_EQ
  // instead of a tolerance: the point (2, 3) gives 0.5 - 0.375 = 0.125.
  const auto vertexValue = [](const CVector3& p) { return 0.25 * p.x - 0.125 * p.y; };
  // Polygon values follow the mesh ID of the polygon, which a cut must leave unchanged for the
  // later check to hold.
  const auto polyValue = [](unsigned int polyID) { return 1.5 + 0.5 * polyID; };
  const struct
  {
    const char* name;
    bool protect;
    bool density;
  } cases[] = {{"nothing painted", false, false}, {"protect painted", true, false},
               {"density painted", false, true}, {"both painted", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two strips of three quads: the first step cuts one inner side of each, the second the rest.
    Load(F::Joined(F::QuadStrip(3), F::Moved(F::QuadStrip(3), CVector3(0.0, 3.0, 0.0))));
    CMultiMeshUV& mesh = Working();
    if (c.protect) {
      NDataMap::MoveToMesh(mesh, "Protect");
      std::vector<double>& data = mesh.Set("Maps").Set("Protect").SetDoubles("Data");
      for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
        data[v] = vertexValue(mesh.GetVert(v).Get3D());
      NDataMap::MoveToIslands(mesh, "Protect");
    }
    if (c.density) {
      NDataMap::MoveToMesh(mesh, "Density");
      std::vector<double>& data = mesh.Set("Maps").Set("Density").SetDoubles("Data");
      for (unsigned int p = 0; p < mesh.GetPolysNB(); ++p)
        data[p] = polyValue(p);
      NDataMap::MoveToIslands(mesh, "Density");
    }
    const unsigned int vertsBefore = mesh.GetVertsNB();
    CSerialSegment pipeline;
    // Only the first inner side is returned, so the maps have to cross two rounds of cuts. An
    // empty list is passed through because front() on an empty vector is undefined.
    pipeline.PushStep(new CProbeStep("First side", [](CProbeStep&, CSubMesh& island) {
      const std::vector<unsigned int> sides = InnerSides(island);
      return sides.empty() ? sides : std::vector<unsigned int>{sides.front()};
    }));
    pipeline.PushStep(Splitter());
    // Each strip of three quads has two inner sides. The first step cuts one in both strips,
    // giving 2 edges and 4 islands; the splitter cuts the 2 that remain, which makes 4 edges and 6
    // islands.
    EXPECT_EQ(Run(pipeline, mesh).size(), 4u);
    EXPECT_EQ(pipeline.GetSteps()[0]->GetTotalEdges(), 2);
    ASSERT_EQ(mesh.GetSubMeshsNB(), 6u);
    EXPECT_GT(mesh.GetVertsNB(), vertsBefore);
    for (const char* name : {"Density", "Pin", "Protect"})
      EXPECT_FALSE(mesh.Get("Maps").Get(name).Exists("Data")) << name;
    for (unsigned int islandID = 0; islandID < mesh.GetSubMeshsNB(); ++islandID) {
      const CSubMesh& island = mesh.GetSubMesh(islandID);
      EXPECT_FALSE(island.Exists("Pin"));
      ASSERT_EQ(island.Exists("Protect"), c.protect);
      ASSERT_EQ(island.Exists("Density"), c.density);
      if (c.protect) {
        const std::vector<double> values = island.GetDoubles("Protect");
        // The length must match the island after the cuts, split-off vertices included, or the
        // values would no longer line up with the local IDs.
        ASSERT_EQ(values.size(), island.GetVertsNB());
        for (unsigned int k = 0; k < island.GetVertsNB(); ++k)
          EXPECT_EQ(values[k], vertexValue(island.GetVert(k).Get3D())) << islandID << " " << k;
      }
      if (c.density) {
        const std::vector<double> values = island.GetDoubles("Density");
        ASSERT_EQ(values.size(), island.GetPolysNB());
        for (unsigned int k = 0; k < island.GetPolysNB(); ++k)
          EXPECT_EQ(values[k], polyValue(island.GetPolyGlobID(k))) << islandID << " " << k;
      }
    }
  }
}

TEST_F(CSerialSegmentTest, NextChoosesTheFollowingStep)
{
  struct SCase
  {
    const char* name;
    std::function<int(int)> firstNext;
    int firstRuns;
    int secondRuns;
  };
  // The repeat case counts its calls through a shared_ptr because the function is copied into the
  // step, and an int captured by value could not be changed in a lambda that is not mutable. The
  // first call returns 0 and runs the step again, the second returns 1 and moves on, hence 2 runs
  // of the first step and 1 of the second.
  const SCase cases[] = {
    {"default", {}, 1, 1},
    {"negative ends the run", [](int) { return -1; }, 1, 0},
    {"past the end ends the run", [](int) { return 7; }, 1, 0},
    {"repeat once", [calls = std::make_shared<int>(0)](int) { return ++*calls == 1 ? 0 : 1; }, 2, 1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Load(Strips(1));
    CMultiMeshUV& mesh = Working();
    CSerialSegment pipeline;
    auto* first = new CProbeStep("First");
    first->next = c.firstNext;
    auto* second = new CProbeStep("Second");
    pipeline.PushStep(first);
    pipeline.PushStep(second);
    Run(pipeline, mesh);
    EXPECT_EQ(first->runs, c.firstRuns);
    EXPECT_EQ(first->GetPasses(), c.firstRuns);
    EXPECT_EQ(second->runs, c.secondRuns);
  }
}

// The status text names the running step and the island count at its start.
TEST_F(CSerialSegmentTest, TheStatusTextNamesTheStepAndItsIslands)
{
  Load(Strips(3));
  CMultiMeshUV& mesh = Working();
  CSerialSegment pipeline;
  std::vector<std::string> texts;
  const auto note = [&](CProbeStep&, CSubMesh& island) {
    texts.push_back(library.GetVars().GetInfoString());
    return InnerSides(island);
  };
  pipeline.PushStep(new CProbeStep("Cutter", note));
  pipeline.PushStep(new CProbeStep("Flatten", note));
  Run(pipeline, mesh);
  // The first step sees 3 islands and cuts each in two, so the second sees 6: 3 + 6 = 9 notes.
  ASSERT_EQ(texts.size(), 9u);
  EXPECT_EQ(texts.front(), "Cutter 3 isl");
  EXPECT_EQ(texts.back(), "Flatten 6 isl");
}

TEST_F(CSerialSegmentTest, AStepWhoseConditionNeverHoldsStillCountsItsPass)
{
  Load(Strips(2));
  CMultiMeshUV& mesh = Working();
  CSerialSegment pipeline;
  // The step would return edges if it ran, so an empty result proves that the condition held it
  // back.
  auto* idle = new CProbeStep("Idle", [](CProbeStep&, CSubMesh& island) { return InnerSides(island); });
  idle->condition = [](const CSubMesh&) { return false; };
  auto* after = new CProbeStep("After");
  pipeline.PushStep(idle);
  pipeline.PushStep(after);
  params.Add("Auto.LogLevel", CRef(1));
  EXPECT_TRUE(Run(pipeline, mesh).empty());
  EXPECT_EQ(idle->runs, 0);
  EXPECT_EQ(idle->GetPasses(), 1);
  EXPECT_EQ(after->runs, 2);
  EXPECT_EQ(logs.front(), "I0     2i   0up            Idle");
}

// A stop asked while island k runs ends the run after that island: what was found is cut and
// answered, later steps do not run, and the run says it stopped.
TEST_F(CSerialSegmentTest, AStopKeepsTheSeamsFoundSoFar)
{
  for (unsigned int k = 0; k < 3; ++k) {
    SCOPED_TRACE("stop at island " + std::to_string(k));
    Load(Strips(3));
    CMultiMeshUV& mesh = Working();
    bool stop = false;
    library.StopAskedCallback = [&stop](const CTalvoUV&) { return stop; };
    CSerialSegment pipeline;
    unsigned int seen = 0;
    auto* splitter = new CProbeStep("Splitter", [&](CProbeStep&, CSubMesh& island) {
      // The old count is compared with k before it rises, so the flag goes up while island k is
      // running. For k = 1 the first island leaves it false, the second sets it, and the third is
      // not run: 2 edges are cut and 3 + 2 = 5 islands result.
      stop = seen++ == k;
      return InnerSides(island);
    });
    auto* later = new CProbeStep("Later");
    pipeline.PushStep(splitter);
    pipeline.PushStep(later);
    CProgress progress;
    const std::unordered_set<unsigned int> cut = pipeline.Execute(mesh, progress, params);
    EXPECT_TRUE(pipeline.WasStopped());
    EXPECT_EQ(cut.size(), k + 1);
    EXPECT_EQ(mesh.GetSubMeshsNB(), 3u + k + 1);
    EXPECT_EQ(later->runs, 0);
    EXPECT_EQ(splitter->GetPasses(), 1);
    // A stopped run still brings progress to its end and writes its totals; the third log line is
    // what marks it as stopped.
    EXPECT_EQ(progress.GetValue(), 1.0);
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_NE(logs[0].find("EDGES " + std::to_string(k + 1)), std::string::npos);
    EXPECT_NE(logs[2].find("stopped"), std::string::npos);
  }
}

TEST_F(CSerialSegmentTest, ProgressRisesWithGoodPolygonsAndNeverFalls)
{
  Load(Strips(2));
  CMultiMeshUV& mesh = Working();
  CSerialSegment pipeline;
  const auto rate = [](PState quality, PState overlap) {
    return [quality, overlap](CProbeStep& step, CSubMesh& island) {
      step.SetUniformQ(island, quality);
      step.SetUniformOverlapState(island, overlap);
      return std::vector<unsigned int>{};
    };
  };
  pipeline.PushStep(new CProbeStep("Half", rate(PSTATE_GOOD, PSTATE_BAD)));
  pipeline.PushStep(new CProbeStep("Bad", rate(PSTATE_BAD, PSTATE_BAD)));
  pipeline.PushStep(new CProbeStep("Good", rate(PSTATE_GOOD, PSTATE_GOOD)));
  CProgress progress;
  CProgressRecorder recorder;
  progress.SetListener(&recorder);
  pipeline.Execute(mesh, progress, params);
  // The two states of a polygon weigh one half each, so good quality with bad overlap gives 0.5.
  // The second step would bring this back to 0, so it adds no value; the third reaches 1.0, and
  // the end of the run reports 1.0 again. Both islands are rated before a step's value appears,
  // which is why 0.25 is not in the list.
  EXPECT_EQ(recorder.values, (std::vector<double>{0.0, 0.5, 1.0, 1.0}));
}

TEST_F(CSerialSegmentTest, InitKeepsExistingStatesAndIgnoresIdsOutside)
{
  CSerialSegment pipeline;
  pipeline.Init(2);
  pipeline.SetPolyQ(1, PSTATE_GOOD);
  pipeline.SetOverlapPolyState(0, PSTATE_BAD);
  // ID 5 lies outside the two entries, so the write is dropped and does not enlarge the array. The
  // later Init(3) adds only one unrated entry and keeps those already set.
  pipeline.SetPolyQ(5, PSTATE_GOOD);
  pipeline.Init(3);
  EXPECT_EQ(pipeline.GetPolyQVector(), (std::vector<PState>{PSTATE_UNRATED, PSTATE_GOOD, PSTATE_UNRATED}));
  EXPECT_EQ(pipeline.GetPolyOverlapsVector(), (std::vector<PState>{PSTATE_BAD, PSTATE_UNRATED, PSTATE_UNRATED}));
  EXPECT_EQ(pipeline.GetPolyQ(9), PSTATE_UNRATED);
  EXPECT_THROW(pipeline.PushStep(nullptr), CCodeEx);
}

TEST_F(CSerialSegmentTest, AStepReturningAnEdgeOutsideItsIslandIsAFault)
{
  Load(Strips(1));
  CMultiMeshUV& mesh = Working();
  CSerialSegment pipeline;
  pipeline.PushStep(new CProbeStep("Wrong", [](CProbeStep&, CSubMesh& island) {
    // Local edge IDs run from 0 to GetEdgesNB() - 1, so this is the first one out of range.
    return std::vector<unsigned int>{island.GetEdgesNB()};
  }));
  EXPECT_THROW(Run(pipeline, mesh), CCodeEx);
}

TEST_F(CSerialSegmentTest, TheWorkingMeshMustLieBelowTheLibrary)
{
  // This mesh is built on its own and never placed under the library, and the run refuses it with
  // an exception.
  CMultiMeshUV orphan;
  ASSERT_EQ(F::BuildMesh(orphan, Strips(1)), 0u);
  orphan.Upgrade(false);
  CSerialSegment pipeline;
  EXPECT_THROW(Run(pipeline, orphan), CEx);
}

// --- display copies

TEST_F(CSerialSegmentTest, DisplayCopiesAreColouredByTheStates)
{
  Load(Strips(1));
  CMultiMeshUV& mesh = Working();
  CSerialSegment pipeline;
  // The polygon holding point (0, 0) is rated good in both arrays, the other bad.
  pipeline.PushStep(new CProbeStep("Rate", [](CProbeStep& step, CSubMesh& island) {
    for (unsigned int polySubID = 0; polySubID < island.GetPolysNB(); ++polySubID) {
      // The two quads meet at x = 1, so one triangle is enough to tell on which side the whole
      // quad lies.
      const bool left = island.GetPoly(polySubID).GetTri(0).GetG(true).x < 1.0;
      const unsigned int polyID = island.GetPolyGlobID(polySubID);
      step.GetOwner()->SetPolyQ(polyID, left ? PSTATE_GOOD : PSTATE_BAD);
      step.GetOwner()->SetOverlapPolyState(polyID, left ? PSTATE_GOOD : PSTATE_BAD);
    }
    return std::vector<unsigned int>{};
  }));
  params.Add("DisplayLevel", CRef(2));
  Run(pipeline, mesh);

  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, "MeshDebug");
  EXPECT_EQ(sent[1].first, "MeshDebug");
  // The second message uses the same name to delete the copy, so the run does not leave it on
  // display.
  EXPECT_EQ(sent[1].second->GetString(), "Delete");
  const CVal& copy = *sent[0].second;
  EXPECT_EQ(copy.GetInt("DrawMode"), 6);
  EXPECT_EQ(copy.GetString("SpaceMode"), "UV");
  const std::vector<int> triColours = copy.GetInts("TriColors");
  const std::vector<int> edgeColours = copy.GetInts("EdgeColors");
  ASSERT_EQ(triColours.size(), mesh.GetTrisNB());
  ASSERT_EQ(edgeColours.size(), mesh.GetEdgesNB());
  // Four components are packed into one int, the first in the lowest byte. The fourth is 100 here,
  // and the sum 1686161536 still fits a signed int.
  const int goodTri = 128 + 200 * 256 + 128 * 65536 + 100 * 16777216;
  const int badTri = 200 + 128 * 256 + 128 * 65536 + 100 * 16777216;
  // With 255 in the top byte the sum passes the signed range, so it is built in unsigned
  // arithmetic and then converted: 4278255360 becomes -16711936.
  const int goodEdge = int(0u + 255u * 256u + 0u * 65536u + 255u * 16777216u);
  const int badEdge = int(255u + 0u * 256u + 0u * 65536u + 255u * 16777216u);
  for (unsigned int triID = 0; triID < mesh.GetTrisNB(); ++triID)
    EXPECT_EQ(triColours[triID], mesh.GetTri(triID).GetG(true).x < 1.0 ? goodTri : badTri);
  for (unsigned int edgeID = 0; edgeID < mesh.GetEdgesNB(); ++edgeID) {
    const CEdgeUV& edge = mesh.GetEdge(edgeID);
    // A side shared by both polygons keeps the colour of the later polygon.
    const unsigned int lastPoly = std::max(edge.GetPolyID(0), edge.GetTrisNB() > 1 ? edge.GetPolyID(1) : 0u);
    if (edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
      continue;
    EXPECT_EQ(edgeColours[edgeID], mesh.GetPoly(lastPoly).GetTri(0).GetG(true).x < 1.0 ? goodEdge : badEdge);
  }
}

TEST_F(CSerialSegmentTest, DebugColoursArePackedFromUnitComponents)
{
  Load(Strips(1));
  CMultiMeshUV& mesh = Working();
  CSerialSegment pipeline;
  pipeline.SendPolygonsDisplayMesh(mesh, {CVector4(1, 0, 0, 1), CVector4(0, 0.5, 1, 0)});
  ASSERT_EQ(sent.size(), 1u);
  const CVal& copy = *sent[0].second;
  const std::vector<int> triColours = copy.GetInts("TriColors");
  std::vector<unsigned int> triIDs;
  mesh.GetPoly(0).GetTriIDs(triIDs);
  for (const unsigned int triID : triIDs)
    EXPECT_EQ(triColours[triID], int(255u + 255u * 16777216u));
  // The component 0.5 gives 127.5, which is cut down to 127 rather than rounded up. The fourth
  // component of 0 leaves the top byte empty.
  mesh.GetPoly(1).GetTriIDs(triIDs);
  for (const unsigned int triID : triIDs)
    EXPECT_EQ(triColours[triID], 127 * 256 + 255 * 65536);
  EXPECT_EQ(copy.GetStrings("EdgeStrings").size(), mesh.GetEdgesNB());
  EXPECT_EQ(copy.GetStrings("EdgeStrings").back(), std::to_string(mesh.GetEdgesNB() - 1));
}

}  // namespace
