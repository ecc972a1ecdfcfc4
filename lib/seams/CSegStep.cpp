/*
 * Keeps the books around a step's own Begin, Execute and End. BeginBase resets the per-pass
 * counters and notes the island count, ExecuteBase times one island's run and hands back its
 * edges, and EndBase compares the island count with the noted one, so the cuts must be made before
 * EndBase. The quality and overlap ratings belong to the owner and are looked up by global polygon
 * id; without an owner, setting them does nothing.
 */
#include "lib/seams/CSegStep.h"

#include "lib/core/CVal.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/seams/CSerialSegment.h"

#include <boost/format.hpp>

#include <ctime>

namespace NJIX {

namespace {

const std::string kLogLevel = "Auto.LogLevel";
// The pass lines of the steps start under the step's own report column.
const std::string kPassIndent(31, ' ');

unsigned int SinglePolygonIslands(const CMultiMeshUV& mesh)
{
  unsigned int count = 0;
  for (unsigned int islandID = 0; islandID < mesh.GetSubMeshsNB(); ++islandID)
    if (mesh.GetSubMesh(islandID).GetPolysNB() == 1)
      ++count;
  return count;
}

// An id past the end of the array counts as not good, so with an empty array one polygon is enough
// for true. An island without polygons gives false.
bool AnyNotGood(const std::vector<PState>& states, const CSubMesh& island)
{
  for (const unsigned int polyID : island.GetPolySubIDToGlobID())
    if (polyID >= states.size() || states[polyID] != PSTATE_GOOD)
      return true;
  return false;
}

// Ids past the end are skipped and the array is not grown, so those polygons still read as not
// good afterwards.
void SetUniform(std::vector<PState>& states, const CSubMesh& island, PState state)
{
  for (const unsigned int polyID : island.GetPolySubIDToGlobID())
    if (polyID < states.size())
      states[polyID] = state;
}

}  // namespace

// --- construction

CSegStep::CSegStep(const std::string& name, bool /*unused*/) : m_name(name) {}

CSegStep::~CSegStep() = default;

// --- defaults

void CSegStep::Begin(CMultiMeshUV& /*mesh*/, CVal& /*params*/, std::unordered_set<unsigned int>& /*cutEdges*/) {}

void CSegStep::End(CMultiMeshUV& /*mesh*/, CVal& /*params*/) {}

bool CSegStep::Condition(const CSubMesh& /*island*/) const { return true; }

int CSegStep::Next(int index) const { return index + 1; }

std::string CSegStep::Report(bool /*totals*/) const { return {}; }

std::string CSegStep::ReportBase(bool totals) const
{
  // The d in Boost.Format does not turn a double into an integer, so the seconds keep their
  // fraction.
  const std::string line =
    (boost::format("%-15s %10ds %10de\n") % m_name % (totals ? m_totalTime : m_lastTime) %
     (totals ? m_totalEdges : m_lastEdges))
      .str();
  return line + Report(totals);
}

// --- pass bookkeeping

void CSegStep::BeginBase(CMultiMeshUV& mesh, CVal& params, std::unordered_set<unsigned int>& cutEdges)
{
  m_processed = 0;
  m_lastEdges = 0;
  // Noted before Begin, so islands that Begin itself adds would count as created.
  m_islandsAtBegin = mesh.GetSubMeshsNB();
  if (PassLogging(params))
    Log(mesh, (boost::format("I%-2d %4di %3dup %15s") % m_passes % m_islandsAtBegin % SinglePolygonIslands(mesh) %
               m_name)
                .str());
  // A step may do its pass's work up front (the splits solve all their islands at once): that
  // time is the step's too.
  const std::clock_t start = std::clock();
  Begin(mesh, params, cutEdges);
  // Goes into the total only; the last time stays that of a single island's run.
  m_totalTime += double(std::clock() - start) / CLOCKS_PER_SEC;
}

void CSegStep::EndBase(CMultiMeshUV& mesh, CVal& params)
{
  // Raised before End, so End sees this pass counted and a count it sets through SetPasses stands.
  ++m_passes;
  // Both counts become signed before the subtraction: 8 islands down to 5 give -3 rather than a
  // wrapped unsigned value.
  const int created = int(mesh.GetSubMeshsNB()) - int(m_islandsAtBegin);
  End(mesh, params);
  if (!PassLogging(params))
    return;
  std::string text;
  if (m_lastEdges != 0)
    text = kPassIndent + (boost::format("\\__ Processed %-7d created %-7d edges %-7d") % m_processed % created %
                          m_lastEdges)
                           .str();
  text += Report(false);
  if (!text.empty())
    Log(mesh, text);
}

std::vector<unsigned int> CSegStep::ExecuteBase(CSubMesh& island, CProgress& /*progress*/, CVal& params)
{
  // Raised before Execute, so a run that throws counts as processed but adds no time or edges.
  ++m_processed;
  // The step's own progress feeds nothing: the pipeline moves once per step.
  CProgress own;
  const std::clock_t start = std::clock();
  std::vector<unsigned int> edges = Execute(island, own, params);
  Account(double(std::clock() - start) / CLOCKS_PER_SEC, edges.size());
  return edges;
}

void CSegStep::Account(double seconds, std::size_t edges)
{
  m_lastEdges = int(edges);
  m_totalEdges += int(edges);
  m_lastTime = seconds;
  m_totalTime += seconds;
}

// --- state arrays

void CSegStep::SetUniformQ(const CSubMesh& island, PState state)
{
  if (m_owner != nullptr)
    SetUniform(m_owner->GetPolyQVector(), island, state);
}

void CSegStep::SetUniformOverlapState(const CSubMesh& island, PState state)
{
  if (m_owner != nullptr)
    SetUniform(m_owner->GetPolyOverlapsVector(), island, state);
}

// Without an owner there are no ratings: every polygon reads as unrated.
bool CSegStep::BadQ(const CSubMesh& island) const
{
  static const std::vector<PState> kNone;
  return AnyNotGood(m_owner != nullptr ? m_owner->GetPolyQVector() : kNone, island);
}

bool CSegStep::BadOverlap(const CSubMesh& island) const
{
  static const std::vector<PState> kNone;
  return AnyNotGood(m_owner != nullptr ? m_owner->GetPolyOverlapsVector() : kNone, island);
}

// --- logging

void CSegStep::Log(const CMultiMeshUV& mesh, const std::string& text)
{
  mesh.FindParentAs<CTalvoUV>().LogS(text, CTalvoUV::LOG_DEBUG);
}

bool CSegStep::PassLogging(const CVal& params)
{
  // The presence test comes first, so an absent key means no pass lines and GetInt is not asked
  // for it.
  return params.Exists(kLogLevel) && params.GetInt(kLogLevel) > 0;
}

}
