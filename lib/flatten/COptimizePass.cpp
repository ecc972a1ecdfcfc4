/*
 * Runs the isometric loop over a pass's flat islands, either in batches on the pool or one at a
 * time on the calling thread. Run sends an island to Pool or Alone; Pool sets a run up and gathers
 * it into a pending batch, Launch gives that batch to a job and collects earlier ones, and
 * FinishBatch writes the results back. These steps share the pending batch, the flights and the
 * stop flag, so an island iterated on the calling thread is preceded by a Drain.
 */
#include "lib/flatten/COptimizePass.h"

#include "lib/core/CDisjointSets.h"
#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/flatten/CConstraintMan.h"
#include "lib/flatten/CDragUVs.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/flatten/NBijectiveKeeper.h"
#include "lib/flatten/NHoledLayout.h"
#include "lib/flatten/NInjectiveRelax.h"
#include "lib/core/NHeap.h"
#include "lib/core/NParallel.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/flatten/NTaskMarks.h"
#include "lib/core/CTable.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CSubMeshPropSet.h"
#include "lib/params/CTaskParamsBrush.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CVertexUV.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>

namespace NJIX::TaskOptimizeDetail {

namespace {

// CSubMesh::IsFlat, and for a flat island whether a vertex keeps its UV and whether one is pinned
// or keeps its UV, in one walk.
bool FlatKeepingUVs(const CSubMesh& island, bool& keepsUV, bool& marked)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  keepsUV = false;
  marked = false;
  for (const unsigned int id : island.GetVertSubIDToGlobID()) {
    const CVertexUV& vertex = mesh.GetVert(id);
    // Written as a negated equality so that a NaN z also counts as not flat; the two flags are
    // then incomplete and Run ignores them.
    if (!(vertex.z() == 0.0))
      return false;
    keepsUV = keepsUV || vertex.HasProperty(CVertexUV::PROPERTY_KEEP_UV);
    marked = marked || vertex.HasProperty(CVertexUV::PROPERTY_PINNED);
  }
  marked = marked || keepsUV;
  return true;
}

}

void COptimizePass::Run(std::vector<int>& repaired)
{
  m_Repaired = &repaired;
  for (unsigned int k = 0; k < m_N && !m_Stopped; ++k) {
    CSubMesh& island = Island(k);
    if (m_JustCut && !island.HasProperty(CSubMesh::PROPERTY_CUT_WELDED))
      continue;
    bool keepsUV = false, marked = false;
    if (!FlatKeepingUVs(island, keepsUV, marked))
      continue;
    const bool filled = m_Params.Enabled("FillHoles") && island.GetStartFrontierEdgeSubIDs().size() >= 2;
    if (m_Together && !filled)
      Pool(k, keepsUV, marked);
    else
      Alone(k);
  }
  Drain();
}

void COptimizePass::FinishIsland(CSubMesh& island)
{
  if (island.UVWHasNAN()) {
    // One NaN in the UVs replaces the island's whole layout with its 3D coordinates, and its ID is
    // reported to Run's caller.
    island.Copy3DToUV();
    m_Repaired->push_back(int(island.GetID()));
  }
  NTaskMarks::IslandDone(m_Library, island, m_DisplayLevel);
}

void COptimizePass::Done(unsigned int k)
{
  m_Progress = double(k + 1) / m_N;
  m_Stopped = m_Library.StopAsked();
}

void COptimizePass::FinishBatch(CRunBatch& batch)
{
  for (auto& item : batch) {
    CSubMesh& island = Island(item->k);
    // A run whose Setup returned false has nothing to write back, but its island still gets the
    // NaN check and the done mark.
    if (item->active)
      item->run->Finish();
    item->run.reset();
    FinishIsland(island);
    m_Progress = double(item->k + 1) / m_N;
  }
  batch.clear();
}

void COptimizePass::Launch(bool all)
{
  if (!m_Pending.empty() && !m_Stopped) {
    auto flight = std::make_unique<CFlight>();
    // The job holds a pointer to this batch, so the flight lives on the heap, where its address
    // survives the move into the queue.
    flight->batch = std::move(m_Pending);
    flight->tris = m_PendingTris;
    flight->job = std::make_unique<NParallel::CAsync<CIterateBatch>>(CIterateBatch{&flight->batch});
    m_FlyingTris += m_PendingTris;
    m_Flights.push_back(std::move(flight));
  }
  // After a stop the pending runs are dropped here without being iterated or finished; flights
  // already launched are still collected.
  m_Pending.clear();
  m_PendingTris = 0;
  // With a budget of 1000 triangles and flights of 600 and 500, the 1100 in flight make the oldest
  // be waited for, leaving 500.
  while (!m_Flights.empty() && (all || m_FlyingTris > m_TrisInFlight)) {
    std::unique_ptr<CFlight> oldest = std::move(m_Flights.front());
    m_Flights.pop_front();
    m_FlyingTris -= oldest->tris;
    oldest->job->Wait();
    // The job must go before FinishBatch empties the batch it points to.
    oldest->job.reset();
    FinishBatch(oldest->batch);
    m_Stopped = m_Stopped || m_Library.StopAsked();
  }
}

void COptimizePass::Pool(unsigned int k, bool keepsUV, bool marked)
{
  CSubMesh& island = Island(k);
  auto item = std::make_unique<CPendingRun>();
  item->k = k;
  item->run = std::make_unique<CIsomapRun>(island, m_RunParams, item->frames, nullptr, m_KeptMetric);
  if (!keepsUV)
    item->run->AllowPlacedWriteBack();
  item->run->SeeMarks(marked);
  item->active = item->run->Setup();
  const CDataSym::SYMTYPES sym = item->run->Symmetry();
  if (sym != CDataSym::SYMTYPE_SELF && sym != CDataSym::SYMTYPE_OTHER) {
    m_PendingTris += island.GetTrisNB();
    m_Pending.push_back(std::move(item));
    // A budget of 1000 over 4 batches would launch at 250 pending triangles; a long island
    // launches at once.
    if (m_PendingTris >= std::max<std::size_t>(1, m_TrisInFlight / kBatchesInFlight) ||
        island.GetTrisNB() >= g_LongRunTris)
      Launch(false);
    return;
  }
  Drain();
  // Drain can raise the stop flag while collecting flights, hence the new test.
  if (m_Stopped)
    return;
  if (item->active) {
    item->run->Iterate(&m_Progress.SendChild(1.0 / m_N), &m_Library);
    item->run->Finish();
  }
  FinishIsland(island);
  Done(k);
}

void COptimizePass::Alone(unsigned int k)
{
  Drain();
  if (m_Stopped)
    return;
  CSubMesh& island = Island(k);
  std::vector<CIsomap::CGeoTri2> frames;
  CTaskOptimize::Isomap(m_Progress.SendChild(1.0 / m_N), m_Library, island, CTaskOptimizeParams(m_Params), frames,
                        nullptr, m_KeptMetric);
  FinishIsland(island);
  Done(k);
}

}
