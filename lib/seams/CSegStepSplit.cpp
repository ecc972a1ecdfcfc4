/*
 * Splits islands in two, or in four, by trying one method and falling back on the other. Begin
 * batches the spectral solves of the islands that meet the condition, Execute takes those results
 * or solves on the spot, and End clears the batch and the in-four answers. The size variant swaps
 * the rating condition for flags computed from island extents, then runs the same batch. The jump
 * step cuts nothing and moves the pipeline index according to the owner's polygon ratings.
 */
#include "lib/seams/CSegStepSplit.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CVal.h"
#include "lib/flatten/NUnfoldStop.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/seams/CQuasiDevelopable.h"
#include "lib/seams/CSegStepFlatten.h"
#include "lib/seams/CSerialSegment.h"
#include "lib/seams/CSpectralSegmentation.h"

#include <algorithm>
#include <atomic>

namespace NJIX {

namespace {

// Largest side of the island's UVW box in the plane.
double Extent(const CSubMesh& island)
{
  // A box of 3 by 1 gives 3, whatever its third side. An unset box counts as 0 and so lowers the
  // mean used by the size split.
  const CBox3D box = island.GetBBox();
  if (!box.GetIsSet())
    return 0.0;
  return std::max(box.GetXMax() - box.GetXMin(), box.GetYMax() - box.GetYMin());
}

bool MosaicFirst(const CVal& params)
{
  // A missing key or another value means the spectral split goes first.
  return params.Exists("Auto.SplitMethod") && params.GetString("Auto.SplitMethod") == "Mosaic";
}

bool AnyNotGood(const std::vector<PState>& states)
{
  // Unrated polygons count as not good as well, so a jump can fire before any rating was made; an
  // empty vector answers false.
  return std::any_of(states.begin(), states.end(), [](PState state) { return state != PSTATE_GOOD; });
}

// Eigenvectors tried by the spectral split.
constexpr int kSpectralVectors = 3;

// Atomic, so the testing switch can be changed while other threads read it.
std::atomic<bool> g_InFour{true};

}  // namespace

// ---------------------------------------------------------------- split

CSegStepSplit::CSegStepSplit()
  : CSegStep("Split", false), m_spectral(std::make_shared<CSpectralSegmentation::CBatch>())
{
}

// Gives 0 when the mosaic goes first, since no batch is solved then, and otherwise the 3
// eigenvectors the batch uses.
int CSegStepSplit::SpectralFirstVectors(const CVal& params) { return MosaicFirst(params) ? 0 : kSpectralVectors; }

CSegStepSplit::~CSegStepSplit() = default;

void CSegStepSplit::Testing::SetInFour(bool inFour) { g_InFour = inFour; }

void CSegStepSplit::Begin(CMultiMeshUV& mesh, CVal& params, std::unordered_set<unsigned int>& /*cutEdges*/)
{
  SolveSpectralSplits(mesh, params);
}

void CSegStepSplit::End(CMultiMeshUV& /*mesh*/, CVal& /*params*/)
{
  m_spectral->Clear();
  m_inFour.clear();
}

void CSegStepSplit::SolveSpectralSplits(const CMultiMeshUV& mesh, CVal& params)
{
  m_inFour.clear();
  if (MosaicFirst(params)) {
    m_spectral->Clear();
    return;
  }
  // What an earlier step solved for this pass's islands is taken as it stands: the eigenvectors
  // depend on the polygon graph alone, which nothing changed since.
  for (unsigned int islandID = 0; islandID < mesh.GetSubMeshsNB(); ++islandID) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    // An island the batch already holds gets no in-four entry here, so InFourOf measures it when
    // Execute asks.
    if (island.GetPolysNB() > 1 && Condition(island) && !m_spectral->Holds(island)) {
      const bool inFour = InFour(island, params);
      // The polygon count is kept beside the answer so that InFourOf can notice when the id has
      // come to name a different island.
      m_inFour[islandID] = {island.GetPolysNB(), inFour};
      m_spectral->Add(island, inFour);
    }
  }
  // A stopped run drops its splits: the eigen-solves may end early.
  const NUnfoldStop::CScope stopScope(NUnfoldStop::LibraryAbove(mesh));
  m_spectral->Solve(kSpectralVectors);
}

bool CSegStepSplit::Condition(const CSubMesh& island) const
{
  return (BadQ(island) || BadOverlap(island)) && island.GetPolysNB() > 1;
}

std::vector<unsigned int> CSegStepSplit::Execute(CSubMesh& island, CProgress& progress, CVal& params)
{
  if (island.GetPolysNB() == 1)
    return {};
  const bool mosaicFirst = MosaicFirst(params);
  const CTalvoUV* library = NUnfoldStop::LibraryAbove(island);
  const NUnfoldStop::CScope stopScope(library);
  // The sides of the spectral split solved with it, for a split in four.
  std::vector<unsigned int> sides;
  // The sides are asked for before UseSpectral takes the split of the same island from the batch;
  // keep this order.
  const bool sidesSolved = !mosaicFirst && m_spectral->TakeSides(island, sides);
  std::vector<unsigned int> edges = mosaicFirst ? UseMosaic(island, params, progress) : UseSpectral(island, progress, params);
  // After a stop nothing more is tried: the method may have ended early, and the run ends.
  const auto stopped = [library] { return library != nullptr && library->StopAsked(); };
  // The second method runs only when the first found no edge and no stop was asked.
  if (edges.empty() && !stopped())
    edges = mosaicFirst ? UseSpectral(island, progress, params) : UseMosaic(island, params, progress);
  const bool inFour = !edges.empty() && !mosaicFirst && InFourOf(island, params);
  // A stop seen while the sides of a split in four were solved cuts nothing of the island.
  if (stopped())
    return inFour ? std::vector<unsigned int>() : edges;
  if (inFour) {
    std::vector<int> parts;
    // The four-way split builds on exactly two parts. With any other count the first cut is
    // returned as it is.
    if (CSpectralSegmentation::Parts(island, edges, parts) == 2) {
      const std::vector<unsigned int> more =
        sidesSolved ? sides : CSpectralSegmentation::SplitParts(island, parts, 2, kSpectralVectors);
      // A stop in those solves cuts nothing of the island: the run ends.
      if (stopped())
        return {};
      edges.insert(edges.end(), more.begin(), more.end());
      std::sort(edges.begin(), edges.end());
    }
  }
  if (!edges.empty())
    return edges;
  // At least a notch: the first side that starts at the border.
  const CMultiMeshUV& mesh = island.GetMeshUV();
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = island.GetEdge(e);
    // A frontier edge is already open and a diagonal lies inside a polygon, so neither can serve
    // as the notch.
    if (edge.HasProperty(CEdgeUV::PROPERTY_FRONTIER) || edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
      continue;
    // One end on the border is enough. A closed island has no such edge and falls through to the
    // empty result.
    if (mesh.GetVert(edge.GetVertID(0)).IsInteriorVertex() && mesh.GetVert(edge.GetVertID(1)).IsInteriorVertex())
      continue;
    return {e};
  }
  return {};
}

bool CSegStepSplit::InFour(const CSubMesh& island, CVal& params)
{
  // The plain tests come first, so the island is measured only when the answer can still be yes.
  if (!MayGoInFour(island))
    return false;
  double measures[4], thresholds[4];
  CSegStepFlatten::Measures(island, params, measures, thresholds);
  return InFour(measures, thresholds);
}

bool CSegStepSplit::MayGoInFour(const CSubMesh& island)
{
  return g_InFour && island.GetTrisNB() >= kFourWayTris && island.IsFlat();
}

bool CSegStepSplit::InFour(const double measures[4], const double thresholds[4])
{
  // Either measure falling strictly below its share of the threshold is enough; entries 1 and 3
  // play no part.
  return measures[0] < kFourWayShare * thresholds[0] || measures[2] < kFourWayShare * thresholds[2];
}

bool CSegStepSplit::InFourOf(const CSubMesh& island, CVal& params) const
{
  // Found by the pass's Begin on the same layout: a split changes no UV.
  const auto found = m_inFour.find(island.GetID());
  // A missing entry or a changed polygon count means the stored answer is not for this island, and
  // it is measured anew.
  if (found != m_inFour.end() && found->second.first == island.GetPolysNB())
    return found->second.second;
  return InFour(island, params);
}

std::vector<unsigned int> CSegStepSplit::UseMosaic(CSubMesh& island, CVal& params, CProgress& progress)
{
  const std::string protect = params.Exists("ProtectMapName") ? params.GetString("ProtectMapName") : std::string();
  CQuasiDevelopable segmenter;
  return segmenter.Do(island, progress, 0.5, 1, -1.0, false, int(std::min<unsigned int>(island.GetPolysNB(), 2)),
                      false, 50, protect);
}

std::vector<unsigned int> CSegStepSplit::UseSpectral(CSubMesh& island, CProgress& progress, CVal& params)
{
  // Takes the batched result when there is one; otherwise the island is solved alone with the same
  // number of eigenvectors.
  if (m_spectral->Holds(island))
    return m_spectral->Take(island);
  const int display = params.Exists("Auto.Spectral.Display") ? params.GetInt("Auto.Spectral.Display") : -1;
  return CSpectralSegmentation::Do(island, progress, kSpectralVectors, display);
}

// ---------------------------------------------------------------- split by size

CSegStepSplitSize::CSegStepSplitSize(double lengthRatio) : m_lengthRatio(lengthRatio) {}

CSegStepSplitSize::~CSegStepSplitSize() = default;

void CSegStepSplitSize::Begin(CMultiMeshUV& mesh, CVal& params, std::unordered_set<unsigned int>&)
{
  const unsigned int count = mesh.GetSubMeshsNB();
  std::vector<double> extents(count);
  double sum = 0.0;
  for (unsigned int island = 0; island < count; ++island) {
    extents[island] = Extent(mesh.GetSubMesh(island));
    sum += extents[island];
  }
  // The guard avoids dividing by zero on a mesh without islands.
  const double mean = count > 0 ? sum / count : 0.0;
  m_flags.resize(count, false);
  // Extents 1, 1 and 4 have mean 2; with a ratio of 1.5 the limit is 3 and only the third island
  // is flagged. A single polygon is left out because it cannot be split.
  for (unsigned int island = 0; island < count; ++island)
    m_flags[island] = mesh.GetSubMesh(island).GetPolysNB() >= 2 && extents[island] > mean * m_lengthRatio;
  ++m_begins;
  // Must follow the flags, because the batch chooses its islands through Condition, which reads
  // them here.
  SolveSpectralSplits(mesh, params);
}

bool CSegStepSplitSize::Condition(const CSubMesh& island) const
{
  // Islands with ids beyond the flagged range, such as ones created since Begin, answer false
  // instead of reading past the end.
  return island.GetID() < m_flags.size() && m_flags[island.GetID()];
}

int CSegStepSplitSize::Next(int index) const
{
  // Moves on after enough passes even if islands are still flagged, because a relative size limit
  // may keep flagging some island after every split.
  if (m_begins > m_maxBegins)
    return index + 1;
  return std::find(m_flags.begin(), m_flags.end(), true) != m_flags.end() ? index : index + 1;
}

// ---------------------------------------------------------------- jump

CSegStepJump::CSegStepJump(int offset, int maximum, E_JUMP_CONDITIONS conditions)
  : CSegStep("Jumper", false), m_offset(offset), m_maximum(std::uint32_t(maximum)), m_conditions(conditions)
{
}

CSegStepJump::~CSegStepJump() = default;

bool CSegStepJump::Condition(const CSubMesh&) const
{
  return false;
}

std::vector<unsigned int> CSegStepJump::Execute(CSubMesh&, CProgress&, CVal&)
{
  return {};
}

int CSegStepJump::Next(int index) const
{
  // The positive test comes before the cast, which would turn a negative count into a huge one. A
  // negative maximum wraps the same way in the constructor: -1 becomes 4294967295, in effect no
  // limit.
  if (GetPasses() > 0 && std::uint32_t(GetPasses()) > m_maximum)
    return index + 1;
  const CSerialSegment* owner = GetOwner();
  if (owner == nullptr)
    return index + 1;
  // Both conditions lead to the same target, so one hit is enough: from index 5 an offset of -3
  // resumes at 2.
  if ((m_conditions & JUMP_ON_OVERLAPS) != 0 && AnyNotGood(owner->GetPolyOverlapsVector()))
    return index + m_offset;
  if ((m_conditions & JUMP_ON_QUALITY) != 0 && AnyNotGood(owner->GetPolyQVector()))
    return index + m_offset;
  return index + 1;
}

}
