/*
 * Drives a single step by hand, without the pipeline's run loop, to check the bookkeeping of the
 * base class. Ratings go through the owning pipeline, which holds them per polygon, so a step
 * needs an owner before it can read or write them. Timing, edge counts and log lines follow a
 * fixed call order: BeginBase, then ExecuteBase once for each island, then EndBase where the pass
 * is to be closed.
 */
#include "SeamsFixtures.h"

#include "lib/seams/CSegStep.h"
#include "lib/seams/CSerialSegment.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace NJIX;
using namespace NJIX::NSeamsFixtures;

class CSegStepTest : public CSeamsLibraryTest
{
protected:
  CRef paramsRef{VT_TABLE};
  CVal& params = *paramsRef;
};

TEST_F(CSegStepTest, IslandRatingsAreReadAndWrittenThroughTheOwner)
{
  Load(Strips(2));
  CMultiMeshUV& mesh = Working();
  CSerialSegment pipeline;
  auto* step = new CProbeStep("Probe");
  // Before it joins a pipeline a step sees no ratings: everything reads as unrated.
  EXPECT_TRUE(step->BadQ(mesh.GetSubMesh(0)));
  pipeline.PushStep(step);
  EXPECT_EQ(step->GetOwner(), &pipeline);
  // Init gives the state arrays one entry for each polygon and has to come before the ratings,
  // because writes to IDs outside the arrays are ignored.
  pipeline.Init(int(mesh.GetPolysNB()));

  const CSubMesh& first = mesh.GetSubMesh(0);
  const CSubMesh& second = mesh.GetSubMesh(1);
  EXPECT_TRUE(step->BadQ(first));
  EXPECT_TRUE(step->BadOverlap(first));
  // Each island gets just one of the two ratings, which shows that quality and overlap are kept
  // apart and that a write stays on its own island.
  step->SetUniformQ(first, PSTATE_GOOD);
  step->SetUniformOverlapState(second, PSTATE_GOOD);
  EXPECT_FALSE(step->BadQ(first));
  EXPECT_TRUE(step->BadOverlap(first));
  EXPECT_TRUE(step->BadQ(second));
  EXPECT_FALSE(step->BadOverlap(second));
  // One polygon that is not good makes the island bad.
  pipeline.SetPolyQ(first.GetPolyGlobID(1), PSTATE_BAD);
  EXPECT_TRUE(step->BadQ(first));
  for (const unsigned int polyID : second.GetPolySubIDToGlobID())
    EXPECT_EQ(pipeline.GetOverlapPolyState(polyID), PSTATE_GOOD);
}

TEST_F(CSegStepTest, ReportLinesShowNameTimeAndEdges)
{
  Load(Strips(2));
  CMultiMeshUV& mesh = Working();
  CProbeStep step("Probe", [](CProbeStep&, CSubMesh& island) { return InnerSides(island); });
  EXPECT_EQ(step.ReportBase(true), "Probe                    0s          0e\n");
  std::unordered_set<unsigned int> cut;
  CProgress progress;
  step.BeginBase(mesh, params, cut);
  step.ExecuteBase(mesh.GetSubMesh(0), progress, params);
  step.ExecuteBase(mesh.GetSubMesh(1), progress, params);
  EXPECT_EQ(step.GetProcessed(), 2);
  EXPECT_EQ(step.GetLastEdges(), 1);
  EXPECT_EQ(step.GetTotalEdges(), 2);
  EXPECT_GE(step.GetTotalTime(), step.GetLastTime());
  // Times are processor seconds as floating-point numbers, even in the integer columns.
  const std::string totals = step.ReportBase(true);
  EXPECT_EQ(totals.substr(0, 16), "Probe           ");
  // stod stores in used how many characters it read, leading blanks included, so the check of the
  // text behind the number holds however many digits the time has.
  std::size_t used = 0;
  EXPECT_NEAR(std::stod(totals.substr(16), &used), step.GetTotalTime(), 1e-5 * (1.0 + step.GetTotalTime()));
  EXPECT_EQ(totals.substr(16 + used), "s          2e\n");
  EXPECT_TRUE(step.ReportBase(false).ends_with("s          1e\n")) << step.ReportBase(false);
}

// The pass lines come only with "Auto.LogLevel" above 0; the processed line only when the last
// island of the pass returned edges.
TEST_F(CSegStepTest, PassLinesFollowTheLogLevel)
{
  struct SCase
  {
    const char* name;
    int logLevel; // -1: absent
    bool edges;
    std::vector<std::string> lines;
  };
  // Both islands return one edge, yet the line says 1: it shows the count of the last island, not
  // the sum over the pass.
  const std::string processed = std::string(31, ' ') + "\\__ Processed 2       created 0       edges 1      ";
  const SCase cases[] = {
    {"absent", -1, true, {}},
    {"zero", 0, true, {}},
    {"with edges", 1, true, {"I0     2i   0up           Probe", processed}},
    {"without edges", 1, false, {"I0     2i   0up           Probe"}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Load(Strips(2));
    CMultiMeshUV& mesh = Working();
    CRef local(VT_TABLE);
    if (c.logLevel >= 0)
      local->Add("Auto.LogLevel", CRef(c.logLevel));
    const bool edges = c.edges;
    CProbeStep step("Probe", [edges](CProbeStep&, CSubMesh& island) {
      return edges ? std::vector<unsigned int>{InnerSides(island).front()} : std::vector<unsigned int>{};
    });
    std::unordered_set<unsigned int> cut;
    CProgress progress;
    step.BeginBase(mesh, *local, cut);
    step.ExecuteBase(mesh.GetSubMesh(0), progress, *local);
    step.ExecuteBase(mesh.GetSubMesh(1), progress, *local);
    // EndBase closes the pass and raises the pass count. The log is compared as a whole, so a
    // stray line fails the case too.
    step.EndBase(mesh, *local);
    EXPECT_EQ(logs, c.lines);
    EXPECT_EQ(step.GetPasses(), 1);
  }
}

}  // namespace
