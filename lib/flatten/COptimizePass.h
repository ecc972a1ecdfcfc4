#pragma once

#include "lib/flatten/CIsomapRun.h"

namespace NJIX::TaskOptimizeDetail {

// One island set up for the pool, its iterations still to run.
struct CPendingRun
{
  std::unique_ptr<CIsomapRun> run;
  std::vector<CIsomap::CGeoTri2> frames;
  unsigned int k = 0;
  bool active = false;
};
using CRunBatch = std::vector<std::unique_ptr<CPendingRun>>;

// Iterates a batch's islands on the pool, largest first so that the long ones start early.
struct CIterateBatch
{
  CRunBatch* batch;
  void operator()() const
  {
    std::vector<CPendingRun*> order;
    for (auto& item : *batch)
      if (item->active)
        order.push_back(item.get());
    std::stable_sort(order.begin(), order.end(),
                     [](const CPendingRun* a, const CPendingRun* b) { return a->run->TrisNB() > b->run->TrisNB(); });
    NParallel::ForEach(order.size(), [&](std::size_t j) {
      order[j]->run->Iterate(nullptr, nullptr);
      order[j]->run->AfterIterate();
      ReturnFreedMemory(order[j]->run->TrisNB());
    });
  }
  // A large island's solver freed its factors in this worker's arena, where only this worker could
  // reuse them: the islands iterating beside it would raise the peak instead.
  static void ReturnFreedMemory(std::size_t trisNB)
  {
    if (trisNB >= kTrimTris)
      NHeap::ReturnFreed();
  }
};

// The triangles a pass lets iterate at once: the budget, lowered so that the islands in flight take
// at most half of the machine's memory. Not of what is free as the pass starts: that changes from
// run to run, and with it the batches.
inline std::size_t TrisInFlightBeside(std::size_t machineBytes)
{
  return std::max<std::size_t>(1, std::min(g_TrisInFlight, machineBytes / 2 / kFlightBytesPerTri));
}

// A batch whose iterations run; it waits for its job before its runs go (also on an exception).
struct CFlight
{
  CRunBatch batch;
  std::size_t tris = 0;
  std::unique_ptr<NParallel::CAsync<CIterateBatch>> job;
  ~CFlight() { job.reset(); }
};

// The whole islands of one pass. They run their iterations together on the pool: each is set up
// and written back here, in island order, and iterates over its own plain arrays only. While one
// batch iterates, the next is set up; a long island's batch goes as soon as it is set up. A
// symmetric island (its write-back mirrors UVs), one whose holes are filled on a copy, or a run
// with the test hook goes alone through Isomap, after every island set up before it was written
// back.
class COptimizePass
{
public:
  COptimizePass(CTalvoUV& library, const CTaskOptimizeParams& params, std::vector<unsigned int> ids)
    : m_Library(library), m_Mesh(library.GetMultiMesh()), m_Progress(library.GetVars().GetRootProgress()),
      m_Params(params), m_RunParams(params), m_IDs(std::move(ids)), m_N(unsigned(m_IDs.size())),
      m_Together(!g_IterationHook), m_JustCut(params.Enabled("ProcessJustCut")),
      m_DisplayLevel(params.Exists("DisplayLevel") ? params.GetInt("DisplayLevel") : 0),
      m_TrisInFlight(TrisInFlightBeside(NHeap::PhysicalBytes())),
      m_KeptMetric(params.Enabled("KeepMetric") ? CTaskOptimize::KeptMetric(m_Mesh) : 1.0)
  {
  }
  // The islands whose solve left NaN coordinates, replaced by their 3D positions, are appended to
  // repaired, in the order they were written back.
  void Run(std::vector<int>& repaired);

private:
  CSubMesh& Island(unsigned int k) const { return m_Mesh.GetSubMesh(m_IDs[k]); }
  // The island was written back: NaN coordinates replaced, its marks gone and the display told.
  void FinishIsland(CSubMesh& island);
  // The island's part of the progress done; whether a stop was asked.
  void Done(unsigned int k);
  // Each island of the batch, its iterations ended, written back in island order.
  void FinishBatch(CRunBatch& batch);
  // Starts the pending batch, then writes back the oldest batches while more triangles than the
  // budget are in flight (all of them with `all`), in island order.
  void Launch(bool all);
  // Every island set up so far iterated and written back.
  void Drain() { Launch(true); }
  // The island set up and queued for the pool, or, when symmetric, run alone once the islands
  // set up before it were written back (its own set-up read only its own island).
  // keepsUV: a vertex of the island keeps its UV; marked: one is pinned or keeps its UV.
  void Pool(unsigned int k, bool keepsUV, bool marked);
  // The island through Isomap, once the islands set up before it were written back.
  void Alone(unsigned int k);

  CTalvoUV& m_Library;
  CMultiMeshUV& m_Mesh;
  CProgress& m_Progress;
  const CTaskOptimizeParams& m_Params;
  // The table every island's run reads, validated once for the pass.
  const CTaskOptimizeParams m_RunParams;
  const std::vector<unsigned int> m_IDs;
  const unsigned int m_N;
  const bool m_Together, m_JustCut;
  const int m_DisplayLevel;
  const std::size_t m_TrisInFlight;
  // One scale for every island the pass keeps at its metric, taken before any moves.
  const double m_KeptMetric;
  std::vector<int>* m_Repaired = nullptr;
  // Batches whose iterations run, oldest first.
  std::deque<std::unique_ptr<CFlight>> m_Flights;
  CRunBatch m_Pending;
  std::size_t m_PendingTris = 0, m_FlyingTris = 0;
  bool m_Stopped = false;
};

}
