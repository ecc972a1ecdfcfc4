#include "app/gl/CDisplayMesh.h"

#include "app/base/CAppData.h"
#include "app/base/CAppException.h"
#include "app/base/CAppServices.h"
#include "lib/core/CEx.h"
#include "lib/core/CVal.h"
#include "lib/core/NHeap.h"
#include "lib/core/NParallel.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/islands/NGeoTopoMeasures.h"
#include "lib/library/CTask.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <optional>
#include <utility>

namespace {

// A number of the tree, int or double; 0 when it is missing or of another type.
double Number(const NJIX::CVal& root, const char* path)
{
  if (!root.Exists(path))
    return 0.0;
  const NJIX::CVal& value = root.Get(path);
  if (value.GetType() == NJIX::VT_INT)
    return double(value.GetInt());
  if (value.GetType() == NJIX::VT_DOUBLE)
    return value.GetDouble();
  return 0.0;
}

NJIX::CVersion Stamp(const NJIX::CVal& root, const char* path)
{
  return root.Exists(path) ? root.Get(path).GetVersion() : NJIX::CVersion(0);
}

// How far ahead record walks ask for the memory they read.
constexpr std::size_t kAhead = 8;

bool SameDouble(double a, double b)
{
  return !std::isnan(a) && !std::isnan(b) && a == b;
}

}

void CDisplayMesh::CDependantData::Define(const NJIX::CVal& root,
                                          const std::function<void(double& sMin, double& sMax)>& bounds)
{
  colorMapID = unsigned(Number(root, "Vars.Viewport.ColorMapIDDisplayed"));
  rangeMode = unsigned(Number(root, "Prefs.UI.TexelDensity.RangeMode"));
  // Only the absolute stretch map reads the mesh's stretch bounds, and the texel-density range of
  // mode 2 the islands' texel densities (others keep 0: the colours do not depend on them). A
  // change of one island's UVs can move them and so recolour every island.
  sMax = 0.0;
  sMin = 0.0;
  if (colorMapID == CCustomColorMapper::MAP_ABSOLUTE_STRETCH)
    bounds(sMin, sMax);
  if (colorMapID == CCustomColorMapper::MAP_TEXEL_DENSITY && rangeMode == 2)
    CCustomColorMapper::IslandScaleRange(root, sMin, sMax);
  mapResolution = Number(root, "Prefs.PackOptions.MapResolution");
  try {
    tileWidth = CCustomColorMapper::TileWidth(root);
  } catch (const NJIX::CEx&) {
    tileWidth = 0.0;
  }
  texelDensity = Number(root, "Vars.TexelDensity");
  userMax = Number(root, "Prefs.UI.TexelDensity.UserMax");
  userMin = Number(root, "Prefs.UI.TexelDensity.UserMin");
  selectedStamp = Stamp(root, "Prefs.Viewport.Colors.Selected");
  wireStamp = Stamp(root, "Prefs.Viewport.Colors.MeshWire");
  bordersStamp = Stamp(root, "Prefs.Viewport.Colors.MeshBorders");
}

bool CDisplayMesh::CDependantData::SameAs(const CDependantData& o) const
{
  return SameDouble(sMax, o.sMax) && SameDouble(sMin, o.sMin) && SameBesidesRange(o);
}

bool CDisplayMesh::CDependantData::SameBesidesRange(const CDependantData& o) const
{
  return colorMapID == o.colorMapID && SameDouble(mapResolution, o.mapResolution) && SameDouble(tileWidth, o.tileWidth) &&
         SameDouble(texelDensity, o.texelDensity) && SameDouble(userMax, o.userMax) &&
         SameDouble(userMin, o.userMin) && rangeMode == o.rangeMode && selectedStamp == o.selectedStamp &&
         wireStamp == o.wireStamp && bordersStamp == o.bordersStamp;
}

CDisplayMesh::CDisplayMesh() = default;

CDisplayMesh::~CDisplayMesh() = default;

void CDisplayMesh::InternalError(int line)
{
  throw CAppException("src/CFeatureMeshDisplay", line, "linux");
}

void CDisplayMesh::UpdateFromRepport(NJIX::CMultiMeshUV& mesh, const NJIX::CDataRepport& report)
{
  UpdateFromRepport(mesh, report, *CAppData::GetData());
}

// The islands one update rebuilds, each with the report it is rebuilt for (its own, or one made
// here: all new, or recoloured).
struct CDisplayMesh::CUpdateWork {
  NJIX::CSubMeshPropRepport allNew;
  std::vector<NJIX::CSubMeshPropRepport> recoloured;
  std::vector<std::pair<unsigned, const NJIX::CSubMeshPropRepport*>> islands;
};

void CDisplayMesh::UpdateFromRepport(NJIX::CMultiMeshUV& mesh, const NJIX::CDataRepport& report,
                                     const NJIX::CVal& root)
{
  const unsigned meshIslands = mesh.GetSubMeshsNB();
  const bool replaced = (report.TaskDataType & 1) != 0;
  // The hint is for this update alone.
  struct SForget {
    std::vector<char>& kept;
    double& seconds;
    const bool newMesh;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~SForget()
    {
      kept.clear();
      // A new mesh: the working arrays of its import and of this build (freed by now, this
      // update's own included) leave many free pages in the worker threads' heaps, which the
      // allocator keeps unless asked. Some ms at a million triangles, once per mesh.
      if (newMesh)
        NJIX::NHeap::ReturnFreed();
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  } forget{m_shapesKept, m_lastUpdateSeconds, replaced};
  if (replaced)
    m_shapesKept.clear();
  if (replaced) {
    m_islands.clear();
    m_islands.resize(meshIslands);
    ++m_islandsGeneration;
  }
  if (replaced)
    m_extremes.clear();
  std::vector<std::vector<double>> computedTrisS;
  // Whether each island is flat, where found: a walk over every vertex, made once per update.
  std::vector<signed char> flats;
  CDependantData current;
  current.Define(root, [&](double& sMin, double& sMax) { StretchBounds(mesh, sMin, sMax, computedTrisS, flats); });
  CCustomColorMapper mapper;
  mapper.SetColorMapID(CCustomColorMapper::CUSTOM_COLOR_MAPS(current.colorMapID), root,
                       [](const std::string& text) { CAppServices::Current().LogError(text); });

  CUpdateWork work;
  ChooseIslandsToUpdate(report, meshIslands, replaced, current, work);
  m_dependant = current;
  if (work.islands.empty())
    return;
  RebuildIslands(mesh, work.islands, mapper, computedTrisS, flats);
  ++m_updates;
}

// The islands to update with their reports: all of them for a new mesh or other shown data, every
// island's map colours where only the range the map colours by moved, else those reported.
void CDisplayMesh::ChooseIslandsToUpdate(const NJIX::CDataRepport& report, unsigned meshIslands, bool replaced,
                                         const CDependantData& current, CUpdateWork& work)
{
  work.allNew.SetAllNew();
  std::vector<NJIX::CSubMeshPropRepport>& recoloured = work.recoloured;
  if (!replaced && m_islands.size() == meshIslands && !current.SameAs(m_dependant) &&
      current.SameBesidesRange(m_dependant)) {
    // Only the range the map colours by moved: every island's map colours (the colour set of the
    // faces that a map change rebuilds) are built again, with the reported islands' own changes.
    recoloured.resize(meshIslands);
    for (unsigned i = 0; i < meshIslands; ++i) {
      if (const NJIX::CSubMeshPropRepport* own = report.GetSubMeshRepport(i))
        recoloured[i] = *own;
      recoloured[i].DensityChanged = true;
      work.islands.emplace_back(i, &recoloured[i]);
    }
  } else if (replaced || !current.SameAs(m_dependant)) {
    // A display that does not match the mesh's islands any more starts again.
    if (m_islands.size() != meshIslands) {
      m_islands.clear();
      m_islands.resize(meshIslands);
      ++m_islandsGeneration;
    }
    for (unsigned i = 0; i < meshIslands; ++i)
      work.islands.emplace_back(i, &work.allNew);
  } else {
    // A painted map that the shown colours do not read leaves the faces as they are: the stretch
    // colours of a brushed island are not made again for every touch.
    const bool density = current.colorMapID == CCustomColorMapper::MAP_DENSITY;
    const bool protect = current.colorMapID == CCustomColorMapper::MAP_PROTECT;
    recoloured.reserve(report.SubMeshRepports.size());
    for (const auto& [island, islandReport] : report.SubMeshRepports) {
      if (island >= meshIslands)
        continue;
      const NJIX::CSubMeshPropRepport* own = &islandReport;
      if ((islandReport.DensityChanged && !density) || (islandReport.ProtectChanged && !protect)) {
        recoloured.push_back(islandReport);
        recoloured.back().DensityChanged = islandReport.DensityChanged && density;
        recoloured.back().ProtectChanged = islandReport.ProtectChanged && protect;
        own = &recoloured.back();
      }
      if (island >= m_islands.size()) {
        // The mesh grew without saying so: the new islands are built whole.
        const unsigned first = unsigned(m_islands.size());
        m_islands.resize(meshIslands);
        ++m_islandsGeneration;
        for (unsigned i = first; i < meshIslands; ++i)
          if (report.SubMeshRepports.count(i) == 0)
            work.islands.emplace_back(i, &work.allNew);
      }
      work.islands.emplace_back(island, own);
    }
    if (m_islands.size() > meshIslands) {
      m_islands.resize(meshIslands);
      ++m_islandsGeneration;
    }
  }
}

// The lists of the chosen islands: what the tree holds read on the UI thread, then the colour
// values and the lists on the workers.
void CDisplayMesh::RebuildIslands(NJIX::CMultiMeshUV& mesh,
                                  const std::vector<std::pair<unsigned, const NJIX::CSubMeshPropRepport*>>& work,
                                  CCustomColorMapper& mapper, std::vector<std::vector<double>>& computedTrisS,
                                  std::vector<signed char>& flats)
{
  const unsigned meshIslands = mesh.GetSubMeshsNB();
  // UI thread: what the value tree holds, and the island records the lists are built from.
  std::vector<NJIX::CSubMesh*> islands(work.size());
  std::vector<CDisplaySubMesh::CInputs> inputs(work.size());
  flats.resize(meshIslands, -1);
  std::vector<std::size_t> flatness;
  for (std::size_t w = 0; w < work.size(); ++w) {
    islands[w] = &mesh.GetSubMesh(work[w].first);
    islands[w]->GetMeshUV();
    const NJIX::CSubMeshPropRepport& r = *work[w].second;
    if (flats[work[w].first] < 0 && (r.SubMeshPropsChanged != 0 || r.UVCoordsChanged ||
                                     (CDisplaySubMesh::ListsToRebuild(r) & (1u << 1))))
      flatness.push_back(w);
  }
  // The islands' flatness that their properties and stretch values read, found side by side.
  NJIX::NParallel::ForEach(flatness.size(), [&](std::size_t k) {
    const std::size_t w = flatness[k];
    flats[work[w].first] = islands[w]->IsFlat() ? 1 : 0;
  });
  for (std::size_t w = 0; w < work.size(); ++w) {
    // The stretch values computed for the bounds read every triangle's corners on the workers.
    const unsigned island = work[w].first;
    const bool cornersRead = island < computedTrisS.size() && !computedTrisS[island].empty() &&
                             computedTrisS[island].size() == islands[w]->GetTrisNB();
    const std::optional<bool> flat = flats[island] < 0 ? std::nullopt : std::optional<bool>(flats[island] != 0);
    inputs[w] = m_islands[island].Prepare(*islands[w], *work[w].second, mapper, cornersRead, flat);
  }
  // Stretch values computed for the bounds serve the colours as they are.
  for (std::size_t w = 0; w < work.size(); ++w) {
    CCustomColorMapper::CIslandData& map = inputs[w].map;
    const unsigned island = work[w].first;
    if (map.fromTriangles && island < computedTrisS.size() &&
        computedTrisS[island].size() == islands[w]->GetTrisNB()) {
      map.data = std::move(computedTrisS[island]);
      map.fromTriangles = false;
    }
  }
  // A translated island whose report names its positions alone keeps its map colours.
  for (std::size_t w = 0; w < work.size(); ++w) {
    const NJIX::CSubMeshPropRepport& r = *work[w].second;
    inputs[w].keepMapColours = ShapeKept(work[w].first) && r.UVCoordsChanged && r.VertPropsChanged == 0 &&
                               r.EdgePropsChanged == 0 && r.TriPropsChanged == 0 && r.SubMeshPropsChanged == 0 &&
                               !r.DensityChanged && !r.PinChanged && !r.ProtectChanged &&
                               m_islands[work[w].first].GetList(1).GetColourSets().size() > 2 &&
                               m_islands[work[w].first].GetList(1).GetColourSets()[2].size() * 3 ==
                                   m_islands[work[w].first].GetList(1).GetUVW().size();
  }
  // Stretch values the tree would compute here one island after another: on the workers instead.
  NJIX::NParallel::ForEach(work.size(), [&](std::size_t w) {
    if (!inputs[w].keepMapColours)
      mapper.CompleteIslandData(*islands[w], inputs[w].map);
  });
  RebuildListsOnWorkers(work, islands, mapper, inputs);
}

// One job per island for its counts, one per list to rebuild, side by side on the workers.
void CDisplayMesh::RebuildListsOnWorkers(
  const std::vector<std::pair<unsigned, const NJIX::CSubMeshPropRepport*>>& work,
  const std::vector<NJIX::CSubMesh*>& islands, CCustomColorMapper& mapper, std::vector<CDisplaySubMesh::CInputs>& inputs)
{
  // The largest lists first.
  struct SJob {
    std::size_t w;
    int list; // -1: the counts; -2: lists 3, 11 and 2, which may hold the same position arrays
  };
  constexpr int kCounts = -1, kSharing = -2;
  constexpr unsigned kSharingLists = (1u << 2) | (1u << 3) | (1u << 11);
  std::vector<SJob> jobs;
  for (std::size_t w = 0; w < work.size(); ++w) {
    jobs.push_back({w, kCounts});
    const unsigned lists = CDisplaySubMesh::ListsToRebuild(*work[w].second);
    for (const int list : {1, 4, 5, 6, 7, 8, 9})
      if (lists & (1u << list))
        jobs.push_back({w, list});
    if (lists & kSharingLists)
      jobs.push_back({w, kSharing});
  }
  NJIX::NParallel::ForEach(jobs.size(), [&](std::size_t j) {
    const SJob& job = jobs[j];
    CDisplaySubMesh& displayed = m_islands[work[job.w].first];
    const NJIX::CSubMesh& island = *islands[job.w];
    if (job.list == kCounts) {
      displayed.UpdateCounts(island, *work[job.w].second);
    } else if (job.list == kSharing) {
      const unsigned lists = CDisplaySubMesh::ListsToRebuild(*work[job.w].second);
      for (const GLLISTTYPE list : {3u, 11u, 2u})
        if (lists & (1u << list))
          displayed.RebuildList(list, island, *work[job.w].second, mapper, inputs[job.w]);
    } else
      displayed.RebuildList(GLLISTTYPE(job.list), island, *work[job.w].second, mapper, inputs[job.w]);
  });
}

void CDisplayMesh::StretchBounds(NJIX::CMultiMeshUV& mesh, double& sMin, double& sMax,
                                 std::vector<std::vector<double>>& trisS, std::vector<signed char>& flats)
{
  const unsigned n = mesh.GetSubMeshsNB();
  m_extremes.resize(n);
  trisS.assign(n, {});
  flats.assign(n, -1);
  std::vector<CStaleStretch> stale;
  if (!FindStaleStretch(mesh, stale)) {
    sMax = mesh.Exists("SMax") ? mesh.GetDouble("SMax") : 0.0;
    sMin = mesh.Exists("SMin") ? mesh.GetDouble("SMin") : 0.0;
    return;
  }
  // The UV positions of the islands computed from their triangles, by mesh vertex: read from a
  // plain array, the corners of a large island cost far less than from the vertex records. Each
  // island writes its own vertices, and its own entries of trisS and flats.
  std::vector<NJIX::CVector3> uvs;
  if (std::any_of(stale.begin(), stale.end(), [](const CStaleStretch& s) { return s.treeTrisS == nullptr; }))
    uvs.resize(mesh.GetVertsNB());
  NJIX::NParallel::ForEach(stale.size(), [&](std::size_t k) {
    const CStaleStretch& s = stale[k];
    const bool flat = s.record->IsFlat();
    flats[s.island] = flat ? 1 : 0;
    ComputeStretchExtremes(mesh, s, flat, uvs, trisS[s.island]);
  });
  FoldStretchExtremes(sMin, sMax);
}

bool CDisplayMesh::FindStaleStretch(NJIX::CMultiMeshUV& mesh, std::vector<CStaleStretch>& stale)
{
  // UI thread: what the tree holds. An island whose "Stretch" is up to date gives its own
  // extremes; one of another form than the tree's own is left to the tree's fold.
  for (unsigned i = 0; i < mesh.GetSubMeshsNB(); ++i) {
    NJIX::CSubMesh& island = mesh.GetSubMesh(i);
    island.GetMeshUV();
    if (!island.Exists("Stretch") || !island.Exists("TrisS"))
      return false;
    const NJIX::CVal& stretch = island.Get("Stretch");
    const NJIX::CVal& values = island.Get("TrisS");
    if (stretch.GetType() != NJIX::VT_DOUBLES || values.GetType() != NJIX::VT_DOUBLES)
      return false;
    CStretchExtremes& kept = m_extremes[i];
    if (stretch.IsUpToDate()) {
      const std::vector<double>& s = stretch.GetDoublesStrict();
      if (s.size() < 2)
        return false;
      kept.known = true;
      kept.stamp = stretch.GetDGDepsVersion();
      kept.smallest = s[0];
      kept.largest = s[1];
      continue;
    }
    const NJIX::CVersion stamp = stretch.GetDGDepsVersion();
    if (kept.known && kept.stamp == stamp)
      continue;
    // Translated, the triangles keep their stretch.
    if (kept.known && ShapeKept(i)) {
      kept.stamp = stamp;
      continue;
    }
    stale.push_back({i, &island, stamp, values.IsUpToDate() ? &values.GetDoublesStrict() : nullptr,
                     island.Get("3DCoords").GetVersion()});
  }
  return true;
}

void CDisplayMesh::ComputeStretchExtremes(const NJIX::CMultiMeshUV& mesh, const CStaleStretch& s, bool flat,
                                          std::vector<NJIX::CVector3>& uvs, std::vector<double>& trisS)
{
  // On a worker: the island's extremes as the tree's "Stretch" would hold them (its smallest and
  // largest magnitude of "TrisS"), from the same values. Minimum and maximum skip a
  // not-a-number alike in any order, so blocks combine to the same bits.
  const NJIX::CSubMesh& island = *s.record;
  std::vector<double>* computed = nullptr;
  if (s.treeTrisS == nullptr) {
    computed = &trisS;
    computed->assign(island.GetTrisNB(), 1.0);
    NJIX::NParallel::For(island.GetVertsNB(), 8192, [&](std::size_t begin, std::size_t end) {
      for (std::size_t v = begin; v < end; ++v) {
        if (v + kAhead < end)
          __builtin_prefetch(&mesh.GetVert(island.GetVertGlobID(unsigned(v + kAhead))));
        const unsigned g = island.GetVertGlobID(unsigned(v));
        uvs[g] = mesh.GetVert(g).GetUVW();
      }
    });
  }
  const std::vector<double>& values = computed != nullptr ? *computed : *s.treeTrisS;
  const std::size_t count = values.size();
  CStretchExtremes& kept = m_extremes[s.island];
  // The 3D areas, as the triangles give them, are kept while the 3D stamp stays.
  const bool areasKept = kept.areasKnown && kept.areasStamp == s.areasStamp && kept.areas3D.size() == count;
  if (computed != nullptr && !areasKept) {
    kept.areas3D.assign(count, 0.0);
    kept.areasKnown = false;
  }
  const std::size_t blocks = std::max<std::size_t>(1, std::min<std::size_t>(64, count / 8192));
  std::vector<double> smallest(blocks, DBL_MAX), largest(blocks, 0.0);
  NJIX::NParallel::For(blocks, 1, [&](std::size_t first, std::size_t last) {
    for (std::size_t b = first; b < last; ++b) {
      const std::size_t begin = count * b / blocks, end = count * (b + 1) / blocks;
      double lo = DBL_MAX, hi = 0.0;
      for (std::size_t t = begin; t < end; ++t) {
        if (computed != nullptr) {
          // The triangles' records lie apart: each is asked for ahead of its turn, and the UVs
          // of its corners (with their vertex records, when the 3D areas are found again) a
          // little later.
          if (t + 2 * kAhead < end)
            __builtin_prefetch(&island.GetTri(unsigned(t + 2 * kAhead)));
          if (t + kAhead < end) {
            const NJIX::CTriUV& ahead = island.GetTri(unsigned(t + kAhead));
            for (unsigned c = 0; c < 3; ++c) {
              __builtin_prefetch(&uvs[ahead.GetVertID(c)]);
              if (!areasKept)
                __builtin_prefetch(&mesh.GetVert(ahead.GetVertID(c)));
            }
          }
          const NJIX::CTriUV& tri = island.GetTri(unsigned(t));
          if (!areasKept)
            kept.areas3D[t] = tri.Area(true, false);
          const double uvArea = NJIX::CTriUV::Area(uvs[tri.GetVertID(0)], uvs[tri.GetVertID(1)],
                                                   uvs[tri.GetVertID(2)], flat);
          (*computed)[t] = NJIX::NGeoTopo::PolygonTools::S(uvArea, kept.areas3D[t]);
        }
        const double magnitude = std::fabs(values[t]);
        if (magnitude < lo)
          lo = magnitude;
        if (magnitude > hi)
          hi = magnitude;
      }
      smallest[b] = lo;
      largest[b] = hi;
    }
  });
  if (computed != nullptr) {
    kept.areasKnown = true;
    kept.areasStamp = s.areasStamp;
  }
  kept.smallest = DBL_MAX;
  kept.largest = 0.0;
  for (std::size_t b = 0; b < blocks; ++b) {
    if (smallest[b] < kept.smallest)
      kept.smallest = smallest[b];
    if (largest[b] > kept.largest)
      kept.largest = largest[b];
  }
  kept.stamp = s.stamp;
  kept.known = true;
}

void CDisplayMesh::FoldStretchExtremes(double& sMin, double& sMax) const
{
  // The tree's fold over the islands in id order (its update functions of "SMin" and "SMax").
  sMin = DBL_MAX;
  sMax = 0.0;
  for (unsigned id = 0; id < m_extremes.size(); ++id) {
    const double low = std::fabs(m_extremes[id].smallest);
    if (sMin > low)
      sMin = low;
    const double high = std::fabs(m_extremes[id].largest);
    if (high > sMax || id == 0)
      sMax = high;
  }
}

void CDisplayMesh::Display(GLLISTTYPE list, DISPLAYMODES modes, COLOR_MAPS colours, unsigned mask)
{
  for (CDisplaySubMesh& island : m_islands)
    if (island.HasProperty(mask))
      island.Display(list, modes, colours);
}

void CDisplayMesh::DisplaySubMesh(GLLISTTYPE list, DISPLAYMODES modes, COLOR_MAPS colours, unsigned mask,
                                  unsigned island)
{
  CDisplaySubMesh& displayed = GetSubMesh(island);
  if (displayed.HasProperty(mask))
    displayed.Display(list, modes, colours);
}

CDisplaySubMesh& CDisplayMesh::GetSubMesh(unsigned island)
{
  if (island >= m_islands.size())
    InternalError(__LINE__);
  return m_islands[island];
}

const CDisplaySubMesh& CDisplayMesh::GetSubMesh(unsigned island) const
{
  if (island >= m_islands.size())
    InternalError(__LINE__);
  return m_islands[island];
}

bool CDisplayMesh::HasSubMeshProperty(unsigned island, unsigned bits) const
{
  return GetSubMesh(island).HasProperty(bits);
}

bool CDisplayMesh::IsUVSetFlat() const
{
  for (const CDisplaySubMesh& island : m_islands)
    if (!island.HasProperty(CDisplaySubMesh::PROP_FLAT))
      return false;
  return true;
}

bool CDisplayMesh::OneUVSetFlat() const
{
  for (const CDisplaySubMesh& island : m_islands)
    if (island.HasProperty(CDisplaySubMesh::PROP_FLAT))
      return true;
  return false;
}

void CDisplayMesh::ResetSubMeshProperties()
{
  for (CDisplaySubMesh& island : m_islands)
    island.ResetProperties();
}

std::size_t CDisplayMesh::GetDisplayedTrisNB() const
{
  std::size_t n = 0;
  for (const CDisplaySubMesh& island : m_islands)
    n += std::size_t(std::max(0, island.GetTrisNB()));
  return n;
}

std::size_t CDisplayMesh::GetMemoryBytes() const
{
  std::size_t bytes = 0;
  for (const CDisplaySubMesh& island : m_islands)
    for (unsigned list = 0; list < CDisplaySubMesh::kListsNB; ++list) {
      const CDispPrimSet& set = island.GetList(list);
      // Position arrays held by several lists count once.
      bool counted = false;
      for (unsigned earlier = 0; earlier < list && !counted; ++earlier)
        counted = set.SharesXYZAndUVW(island.GetList(earlier));
      if (!counted)
        bytes += sizeof(float) * (set.GetXYZ().capacity() + set.GetUVW().capacity());
      bytes += sizeof(float) * set.GetNormals().capacity();
      bytes += sizeof(unsigned) * (island.GetListIDs(list).capacity() + set.GetIndices().capacity());
      for (const CVBO<unsigned>& colours : set.GetColourSets())
        bytes += sizeof(unsigned) * colours.capacity();
    }
  return bytes;
}
