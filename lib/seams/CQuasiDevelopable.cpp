/*
 * Splits an island's polygons into charts whose normals nearly satisfy a.N = d for one proxy (axis
 * a, offset d) per chart, and returns the island edges between different charts. Do fills the
 * cache first; the later steps read areas, normals and neighbours from it by polygon sub-id.
 * MainIteration alternates refitting the proxies with regrowing the charts from their seeds, and
 * opens new charts in the regions left over. Merging, hole filling and straightening then rework
 * that partition. The partition is held twice, as a polygon list in each chart and as a
 * polygon-to-chart map, and a step that moves a polygon has to update both.
 */
#include "lib/seams/CQuasiDevelopable.h"

#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/CPrimIDs.h"
#include "lib/geometry/GeoTools.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <numbers>
#include <queue>
#include <unordered_set>

namespace NJIX {

namespace {

// Serves both as the starting value of minimum searches, which a strict comparison must beat, and
// as the priority given to NaN costs so that they sort last.
constexpr double kLargest = std::numeric_limits<double>::max();
// As the size limit of MergeCharts, lets a chart of whatever size go on absorbing its neighbours.
constexpr unsigned int kNoLimit = 0xFFFFFFFFu;

// The weighted normal moments the fitting energy depends on: with w_t = A_t / sum A,
// sum w (a.N - d)^2 = a^T M2 a - 2 d a.M1 + d^2, so E, its gradient and Hessian cost O(1) once
// the moments are known. Polygons of no area at all count alike rather than dividing by zero.
struct CMoments
{
  // M1 is the weighted sum of the normals N and M2 that of the products N N^T, so M2 is symmetric.
  // The weights add up to 1, which is why d^2 stands without a factor in the energy.
  CVector3 M1;
  double M2[3][3] = {};
};

// Areas 1 and 3 give the weights 0.25 and 0.75; if both areas are 0, each polygon weighs 0.5.
CMoments NormalMoments(const CQuasiDevelopable::CSubMeshCache& cache, const std::vector<unsigned int>& polySubIDs)
{
  double total = 0.0;
  for (const unsigned int t : polySubIDs)
    total += cache.Areas[t];
  // Written as a negation so that a NaN total also falls back to equal weights.
  const bool uniform = !(total > 0.0);
  if (uniform)
    total = double(polySubIDs.size());
  CMoments moments;
  // Reached only with an empty polygon list. The zero moments reduce the energy to (|a|^2 - 1)^2 +
  // d^2.
  if (total == 0.0)
    return moments;
  for (const unsigned int t : polySubIDs) {
    const double w = (uniform ? 1.0 : cache.Areas[t]) / total;
    const CVector3& n = cache.Normals[t];
    moments.M1 += n * w;
    for (unsigned int r = 0; r < 3; ++r)
      for (unsigned int c = 0; c < 3; ++c)
        moments.M2[r][c] += w * n[r] * n[c];
  }
  return moments;
}

// A proxy is packed as (a.x, a.y, a.z, d): this takes out the axis, while the offset d stays in w.
CVector3 Axis(const CVector4& v) { return CVector3(v.x, v.y, v.z); }

// Adds (|a|^2 - 1)^2 to the weighted squared deviation. Without that term a = 0, d = 0 would fit
// perfectly. For the single normal (1,0,0), the proxy (1,0,0,0) has energy 0 + 1 - 0 + 0 = 1, and
// (1,0,0,1) has 0 + 1 - 2 + 1 = 0.
double EnergyOf(const CMoments& m, const CVector4& v)
{
  const CVector3 a = Axis(v);
  const double norm = a.NormSquared() - 1.0;
  double quadratic = 0.0;
  for (unsigned int r = 0; r < 3; ++r)
    for (unsigned int c = 0; c < 3; ++c)
      quadratic += a[r] * m.M2[r][c] * a[c];
  return norm * norm + quadratic - 2.0 * v.w * a.Dot(m.M1) + v.w * v.w;
}

// The axis part is 2 M2 a - 2 d M1 + 4 (|a|^2 - 1) a and the offset part 2 (d - a.M1). It must
// stay the exact derivative of EnergyOf, and HessianOf that of this function, or the Newton steps
// in Descend point the wrong way.
CVector4 GradientOf(const CMoments& m, const CVector4& v)
{
  const CVector3 a = Axis(v);
  const double norm = a.NormSquared() - 1.0;
  CVector4 g;
  for (unsigned int r = 0; r < 3; ++r) {
    double row = 0.0;
    for (unsigned int c = 0; c < 3; ++c)
      row += m.M2[r][c] * a[c];
    g[r] = 2.0 * row - 2.0 * v.w * m.M1[r] + 4.0 * norm * a[r];
  }
  g.w = -2.0 * (a.Dot(m.M1) - v.w);
  return g;
}

// The axis block is 8 a a^T + 4 (|a|^2 - 1) I + 2 M2. The 4 (|a|^2 - 1) term turns negative when
// the axis is shorter than 1, so the matrix need not be positive definite away from a minimum.
CMatrix4 HessianOf(const CMoments& m, const CVector4& v)
{
  const CVector3 a = Axis(v);
  const double norm = a.NormSquared() - 1.0;
  CMatrix4 h;
  for (unsigned int r = 0; r < 3; ++r) {
    for (unsigned int c = 0; c < 3; ++c)
      h(r, c) = 8.0 * a[r] * a[c] + (r == c ? 4.0 * norm : 0.0) + 2.0 * m.M2[r][c];
    h(r, 3) = h(3, r) = -2.0 * m.M1[r];
  }
  h(3, 3) = 2.0;
  return h;
}

// Newton descent of E from one start: at most 40 steps, each along the Newton direction (the
// gradient when the Hessian is singular) scaled by the best of seven factors.
CVector4 Descend(const CMoments& m, CVector4 v)
{
  // The factors lie on both sides of the full Newton step 1.0, which is itself not tried. The line
  // search costs seven O(1) energy evaluations, independent of the polygon count.
  static constexpr double kFactors[] = {0.1, 0.3, 0.5, 0.7, 0.9, 1.1, 1.3};
  CVector4 g = GradientOf(m, v);
  for (unsigned int iteration = 0; iteration < 40; ++iteration) {
    bool singular = false;
    CVector4 step = HessianOf(m, v).Solve(g, singular, 1e-10);
    // The solved step is H^-1 g. When there is no usable inverse, the plain gradient takes its
    // place, and the same factors scale it.
    if (singular)
      step = g;
    // The smallest factor is the default, so the descent still has a defined step when no trial
    // energy is below kLargest, for instance when they are NaN.
    double bestFactor = kFactors[0];
    double bestEnergy = kLargest;
    for (const double factor : kFactors) {
      const double energy = EnergyOf(m, v - step * factor);
      if (energy < bestEnergy) {
        bestEnergy = energy;
        bestFactor = factor;
      }
    }
    v = v - step * bestFactor;
    // Keeps the offset strictly between -1 and 1. The gradient is taken after the clamp, so the
    // stop test and the next step see the proxy that is really kept.
    v.w = std::clamp(v.w, -0.999999999, 0.999999999);
    g = GradientOf(m, v);
    if (g.Norm() <= 1e-7)
      break;
  }
  return v;
}

}  // namespace

// ---------------------------------------------------------------- cache

void CQuasiDevelopable::CSubMeshCache::Update(const CSubMesh& island, const std::string& protectMapName)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  const unsigned int polyCount = island.GetPolysNB();
  const unsigned int edgeCount = island.GetEdgesNB();
  // Each array is reassigned at full size, so a cache that served another island keeps nothing of
  // it. Polygon arrays are indexed by polygon sub-id and EdgeLengths by edge sub-id.
  Normals.assign(polyCount, CVector3());
  Areas.assign(polyCount, 0.0);
  Neighbours.assign(polyCount, {});
  NeighbourEdges.assign(polyCount, {});
  Barycenters.assign(polyCount, CVector3());
  PolyEdges.assign(polyCount, {});
  EdgeLengths.assign(edgeCount, 0.0);
  Protect.assign(polyCount, 0.0);

  for (unsigned int e = 0; e < edgeCount; ++e) {
    const CEdgeUV& edge = island.GetEdge(e);
    // The edge comes from the island by sub-id, but its vertex ids are global and have to be
    // looked up in the whole mesh.
    EdgeLengths[e] = mesh.GetVert(edge.GetVertID(0)).Get3D().Dist(mesh.GetVert(edge.GetVertID(1)).Get3D());
  }

  std::vector<double> protect;
  // Without a map of that name protect stays empty and Protect stays 0 for each polygon, which
  // leaves fits and priorities unscaled.
  if (!protectMapName.empty() && island.Exists(protectMapName)) {
    protect = island.GetDoubles(protectMapName);
    // The values are indexed by vertex sub-id further down, so a short array is refused here
    // before it could be read past its end. A longer one is accepted.
    if (protect.size() < island.GetVertsNB())
      throw CEx("The protect values \"" + protectMapName + "\" hold " + std::to_string(protect.size()) +
                " entries, but the island has " + std::to_string(island.GetVertsNB()) + " vertices.");
  }

  std::vector<unsigned int> triIDs;
  for (unsigned int t = 0; t < polyCount; ++t) {
    const CPolyUV& poly = island.GetPoly(t);
    Normals[t] = poly.GetNormal(true);
    Barycenters[t] = poly.GetG(true);
    poly.GetTriIDs(triIDs);
    // A polygon's area is the sum of its triangles' 3D areas, whereas its normal and barycenter
    // are asked of the polygon itself.
    for (const unsigned int triID : triIDs)
      Areas[t] += mesh.GetTri(triID).Area(true, false);
    for (unsigned int k = 0; k < poly.GetEdgesNB(); ++k) {
      const unsigned int edgeID = poly.GetEdgeID(k);
      const unsigned int edgeSubID = island.GetEdgeSubIDFromGlobID(edgeID);
      PolyEdges[t].push_back(edgeSubID);
      const CEdgeUV& edge = mesh.GetEdge(edgeID);
      // Walks the triangles on the edge to find the polygons across it. A polygon that shares two
      // edges with this one is therefore listed twice, once with each edge, and P relies on this
      // to add up both lengths.
      for (unsigned int j = 0; j < edge.GetTrisNB(); ++j) {
        const unsigned int otherID = mesh.GetTri(edge.GetTriID(j)).GetPolyID();
        // Triangles of the same polygon and polygons outside the island are no neighbours. An edge
        // on the island border thus adds nothing to the list.
        if (otherID == poly.GetID() || !island.IsPolyIDOnSubMesh(otherID))
          continue;
        // The two lists run in parallel: entry k of NeighbourEdges is the edge crossed to reach
        // entry k of Neighbours, so both must be pushed together.
        Neighbours[t].push_back(island.GetPolySubIDFromGlobID(otherID));
        NeighbourEdges[t].push_back(edgeSubID);
      }
    }
    if (!protect.empty() && poly.GetVertsNB() > 0) {
      // The polygon gets the mean of its vertex values: corners of 0, 0, 1 and 1 give 0.5, which
      // halves its fit error in WeightedFit.
      double sum = 0.0;
      for (unsigned int k = 0; k < poly.GetVertsNB(); ++k)
        sum += protect[island.GetVertSubIDFromGlobID(poly.GetVertID(k))];
      Protect[t] = sum / poly.GetVertsNB();
    }
  }
}

// ---------------------------------------------------------------- chart

void CQuasiDevelopable::CChart::RefPolySubID(unsigned int t)
{
  // Keeps m_Area equal to the sum of the listed polygons' areas. Neither duplicates nor the map
  // are looked at here: the caller sets the polygon's map entry and must not add it twice.
  m_PolySubIDs.push_back(t);
  m_Area += Cache().Areas[t];
}

void CQuasiDevelopable::CChart::UnrefPolySubID(unsigned int t)
{
  // A polygon that is not in the list leaves list and area untouched. The erase keeps the order of
  // the others.
  const auto found = std::find(m_PolySubIDs.begin(), m_PolySubIDs.end(), t);
  if (found == m_PolySubIDs.end())
    return;
  m_PolySubIDs.erase(found);
  m_Area -= Cache().Areas[t];
}

void CQuasiDevelopable::CChart::ResetToSeed(std::vector<unsigned int>& polySubIDToChartIDs, unsigned int chartID)
{
  // The seed is read before the list is overwritten. Only the seed's map entry is written, so the
  // entries of the dropped polygons must already be free, as after the fill in MainIteration, or
  // be freed by the caller.
  const unsigned int seed = GetSeedPolySubID();
  m_PolySubIDs.assign(1, seed);
  m_Area = Cache().Areas[seed];
  polySubIDToChartIDs[seed] = chartID;
}

void CQuasiDevelopable::CChart::Clear()
{
  // Swapping with a temporary releases the memory, which clear() need not do. The proxy is left as
  // it is; MergeCharts recognises an absorbed chart by its empty list.
  std::vector<unsigned int>().swap(m_PolySubIDs);
  m_Area = 0.0;
}

// A quarter of the squared deviation from the proxy. With a unit axis, a unit normal and d in [-1,
// 1] the deviation lies in [-2, 2], so the result lies in [0, 1]. For a plane proxy (d = 1), a
// normal 60 degrees off the axis gives 0.25 * (0.5 - 1)^2 = 0.0625 and an opposite normal gives 1.
double CQuasiDevelopable::CChart::F(const CVector4& proxy, const CVector3& normal)
{
  const double r = Axis(proxy).Dot(normal) - proxy.w;
  return 0.25 * r * r;
}

double CQuasiDevelopable::CChart::P(unsigned int t, const std::vector<unsigned int>& polySubIDToChartIDs) const
{
  const CSubMeshCache& cache = Cache();
  // The chart's id is taken from the map entry of its seed, so the seed has to be entered in the
  // map before costs are asked for.
  const unsigned int chartID = polySubIDToChartIDs[GetSeedPolySubID()];
  double inside = 0.0;
  double outside = 0.0;
  for (std::size_t k = 0; k < cache.Neighbours[t].size(); ++k) {
    const double length = cache.EdgeLengths[cache.NeighbourEdges[t][k]];
    if (polySubIDToChartIDs[cache.Neighbours[t][k]] == chartID)
      inside += length;
    else
      outside += length;
  }
  // Low when the polygon is mostly surrounded by the chart, which favours smooth borders. With
  // four unit edges, one neighbour inside gives 3 / 1 = 3 and three inside give 1 / 3. No shared
  // length at all gives infinity, or NaN when both sums are 0.
  return outside / inside;
}

double CQuasiDevelopable::CChart::C(unsigned int t) const
{
  const CSubMeshCache& cache = Cache();
  // Squared distance from the seed relative to the chart's present area: 1 at the radius of a disc
  // of that area. It favours round charts, and the same polygon gets cheaper as the chart grows.
  return std::numbers::pi * cache.Barycenters[GetSeedPolySubID()].DistSquared(cache.Barycenters[t]) / m_Area;
}

double CQuasiDevelopable::CChart::Cost(unsigned int t, const std::vector<unsigned int>& polySubIDToChartIDs) const
{
  // As this is a product, a polygon that fits the proxy exactly costs 0 whatever its finite border
  // ratio and distance. An infinite ratio times a zero fit gives NaN.
  const double cost = std::pow(P(t, polySubIDToChartIDs), 0.7) * F(Cache().Normals[t]) * C(t);
  // 0/0 from a zero-length border or a chart of no area: such a candidate goes last, and the heap
  // order stays well defined.
  return std::isnan(cost) ? kLargest : cost;
}

double CQuasiDevelopable::CChart::E(const CSubMeshCache& cache, const std::vector<unsigned int>& polySubIDs,
                                    const CVector4& proxy)
{
  // E, GradientE and HessianE each rebuild the moments from the polygons on every call.
  // ComputeProxy builds them once and works on them directly.
  return EnergyOf(NormalMoments(cache, polySubIDs), proxy);
}

CVector4 CQuasiDevelopable::CChart::GradientE(const CSubMeshCache& cache, const std::vector<unsigned int>& polySubIDs,
                                              const CVector4& proxy)
{
  return GradientOf(NormalMoments(cache, polySubIDs), proxy);
}

CMatrix4 CQuasiDevelopable::CChart::HessianE(const CSubMeshCache& cache, const std::vector<unsigned int>& polySubIDs,
                                             const CVector4& proxy)
{
  return HessianOf(NormalMoments(cache, polySubIDs), proxy);
}

void CQuasiDevelopable::CChart::ComputeProxy(const CSubMeshCache& cache, const std::vector<unsigned int>& polySubIDs,
                                             bool planeOnly)
{
  // A plane needs no descent: the axis is the direction of the summed normals, not weighted by
  // area, and the offset 1 makes F zero exactly for normals equal to that unit axis.
  if (planeOnly) {
    CVector3 sum;
    for (const unsigned int t : polySubIDs)
      sum += cache.Normals[t];
    sum.NormalizeInPlace(true);
    m_Proxy = CVector4(sum.x, sum.y, sum.z, 1.0);
    return;
  }
  // The energy can have several local minima, so the descent is run from six axis directions and
  // the lowest result wins, the earlier start on a tie. A proxy and its negative have the same
  // energy and the same F, so the sign of a fitted cone carries no meaning.
  static const CVector4 kStarts[] = {CVector4(1, 0, 0, 0),  CVector4(0, 1, 0, 0),  CVector4(0, 0, 1, 0),
                                     CVector4(-1, 0, 0, 0), CVector4(0, -1, 0, 0), CVector4(0, 0, -1, 0)};
  const CMoments moments = NormalMoments(cache, polySubIDs);
  double bestEnergy = kLargest;
  for (const CVector4& start : kStarts) {
    const CVector4 v = Descend(moments, start);
    const double energy = EnergyOf(moments, v);
    if (energy < bestEnergy) {
      bestEnergy = energy;
      m_Proxy = v;
    }
  }
}

void CQuasiDevelopable::CChart::UpdateProxy(bool fitCones)
{
  ComputeProxy(Cache(), m_PolySubIDs, !fitCones);
}

void CQuasiDevelopable::CChart::UpdateProxyFromSeed(bool fitCones)
{
  // One normal alone does not determine a cone, so the seed is paired with each neighbour in turn
  // and the proxy that fits the seed best is kept. A seed without neighbours leaves m_Proxy
  // unchanged.
  const CSubMeshCache& cache = Cache();
  const unsigned int seed = GetSeedPolySubID();
  double best = kLargest;
  CChart pair(m_Owner);
  for (const unsigned int n : cache.Neighbours[seed]) {
    pair.ComputeProxy(cache, {seed, n}, !fitCones);
    const double fit = F(pair.m_Proxy, cache.Normals[seed]);
    if (fit < best) {
      best = fit;
      m_Proxy = pair.m_Proxy;
    }
  }
}

void CQuasiDevelopable::CChart::UpdateSeed()
{
  // Chooses, among the ten polygons that fit the proxy best, the one nearest to the mean of the
  // barycenters, so that the next growth starts from a typical and central polygon. The proxy must
  // be up to date, since the fits are measured against it.
  if (m_PolySubIDs.empty())
    return;
  const CSubMeshCache& cache = Cache();
  std::vector<double> fits(m_PolySubIDs.size());
  CVector3 mean;
  for (std::size_t k = 0; k < m_PolySubIDs.size(); ++k) {
    fits[k] = F(cache.Normals[m_PolySubIDs[k]]);
    mean += cache.Barycenters[m_PolySubIDs[k]];
  }
  mean = mean / double(m_PolySubIDs.size());

  std::size_t chosen = 0;
  double nearest = kLargest;
  for (std::size_t pick = 0; pick < std::min<std::size_t>(10, fits.size()); ++pick) {
    const std::size_t best = std::size_t(std::min_element(fits.begin(), fits.end()) - fits.begin());
    // Takes the polygon out of the later searches. The loop makes no more picks than there are
    // polygons, so it does not run on into entries already used up.
    fits[best] = kLargest;
    const double distance = cache.Barycenters[m_PolySubIDs[best]].DistSquared(mean);
    if (distance < nearest) {
      nearest = distance;
      chosen = best;
    }
  }
  // Moves the chosen polygon to the front, the seed's place, and keeps the order of the others:
  // {5, 8, 2, 9} with 2 chosen becomes {2, 5, 8, 9}.
  std::rotate(m_PolySubIDs.begin(), m_PolySubIDs.begin() + std::ptrdiff_t(chosen),
              m_PolySubIDs.begin() + std::ptrdiff_t(chosen) + 1);
}

void CQuasiDevelopable::CChart::InitCandidateList(const std::vector<unsigned int>& polySubIDToChartIDs)
{
  // Expects ResetToSeed to have run, because Cost finds the chart's id through the seed's map
  // entry.
  m_Candidates.clear();
  for (const unsigned int n : Cache().Neighbours[GetSeedPolySubID()])
    RefCandidatePoly(n, Cost(n, polySubIDToChartIDs));
}

// ---------------------------------------------------------------- segmentation

double CQuasiDevelopable::WeightedFit(const CChart& chart, unsigned int t) const
{
  // Protection lowers the fit error: with Protect 0.5 an F of 0.04 counts as 0.02. With Protect 1
  // the error is 0 and the polygon passes a positive threshold whatever its normal, which keeps
  // seams away from it.
  return (1.0 - m_Cache.Protect[t]) * chart.F(m_Cache.Normals[t]);
}

bool CQuasiDevelopable::Accepts(const CChart& chart, unsigned int t, double threshold,
                                const std::vector<unsigned int>& polySubIDToChartIDs, int islandPolyNBMin) const
{
  // A polygon can wait in a queue several times and be taken in the meantime, so this test also
  // discards outdated entries.
  if (polySubIDToChartIDs[t] != NO_CHART)
    return false;
  // Below the minimum size a chart takes a free polygon regardless of fit. With a minimum of 5,
  // the chart's second to fifth polygons are taken this way and the sixth must be under the
  // threshold.
  return chart.PolySubIDsNB() < unsigned(islandPolyNBMin) || threshold > WeightedFit(chart, t);
}

void CQuasiDevelopable::Info(const std::string& text) const
{
  if (m_Library != nullptr)
    m_Library->GetVars().SetInfoString(text);
}

bool CQuasiDevelopable::StopAsked() const
{
  // True only with a library present, which is why Do may use m_Library without a test after a
  // stop.
  return m_Library != nullptr && m_Library->StopAsked();
}

std::vector<unsigned int> CQuasiDevelopable::Do(const CSubMesh& island, CProgress& progress, double threshold,
                                                int islandPolyNBMin, double areaMinRatio, bool fitCones, int islandsNB,
                                                bool straighten, int iterations, const std::string& protectMapName)
{
  m_Cache.Update(island, protectMapName);
  const unsigned int polyCount = island.GetPolysNB();
  std::vector<unsigned int> map(polyCount, NO_CHART);
  // With one chart asked for, or no polygon at all, no edge can separate two charts. The cache has
  // been refreshed by then all the same.
  if (islandsNB == 1 || polyCount == 0)
    return {};

  std::vector<CChart> charts;
  auto addChart = [&](unsigned int seed) {
    charts.emplace_back(this);
    charts.back().RefPolySubID(seed);
  };
  // Below 1 the number of charts is not fixed beforehand: one chart starts at polygon 0 and
  // MainIteration opens others in the regions it leaves free.
  if (islandsNB < 1) {
    addChart(0);
  } else {
    // Seeds in ascending polygon order, so a run does not depend on hashing.
    std::vector<unsigned int> seeds;
    for (const auto& [polySubID, position] : NGeo::MostDistantsPoints(m_Cache.Barycenters, unsigned(islandsNB)))
      seeds.push_back(polySubID);
    std::sort(seeds.begin(), seeds.end());
    for (const unsigned int seed : seeds)
      addChart(seed);
    // Lowers a target that the minimum size rules out: 100 polygons for 10 charts of at least 20
    // give 100 / 20 = 5. The 64-bit product cannot overflow as an int product could. The surplus
    // seeds stay, and MainIteration drops the charts that end up too small.
    if (islandPolyNBMin > 0 && std::int64_t(polyCount) < std::int64_t(islandsNB) * islandPolyNBMin)
      islandsNB = int(polyCount / unsigned(islandPolyNBMin));
  }
  // With a minimum above the polygon count MainIteration would remove each chart as too small,
  // even one that covers the island.
  if (polyCount < unsigned(islandPolyNBMin))
    islandPolyNBMin = int(polyCount);

  for (int pass = 0; pass < iterations; ++pass) {
    if (!MainIteration(island, progress, map, charts, threshold, islandPolyNBMin, islandsNB, areaMinRatio, fitCones))
      break;
    if (m_Library != nullptr)
      m_Library->GetVars().SetIteration(pass);
    if (StopAsked()) {
      // A stop ends only the growth. The steps below still run on the charts found so far, so the
      // caller gets a usable cut list.
      m_Library->CancelStop();
      break;
    }
    if (islandsNB != -1) {
      // While charts are lacking, the threshold falls by a tenth per pass, for example 0.1, 0.09,
      // 0.081. Stricter charts leave larger holes, in which MainIteration can open new ones.
      if (charts.size() >= unsigned(std::max(islandsNB, 0)))
        break;
      threshold *= 0.9;
    }
  }
  progress = 0.9;

  // Merging is kept for the free chart count, as it could take a requested number of charts below
  // its target.
  if (islandsNB == -1) {
    Info("Mosaic_Merge");
    MergeCharts(island, charts, map, threshold, fitCones, kNoLimit);
  }
  // The holes are collected once, before the first is filled. They do not touch each other, so
  // filling one does not alter the next. The chart count serves as the mark because no chart has
  // that id.
  for (const std::vector<unsigned int>& hole : FindHoles(map, unsigned(charts.size()))) {
    Info("Mosaic_Fill Hole " + std::to_string(hole.size()) + "p");
    FillHoleWithAdjacentCharts(hole, charts, map);
  }
  if (straighten) {
    Info("Mosaic_Straigten");
    // Straightening can empty or merge charts. The copies allow it to be undone as a whole, list
    // and map together, when fewer charts than requested remain.
    const std::vector<CChart> chartsBefore = charts;
    const std::vector<unsigned int> mapBefore = map;
    Straighten(map, island, charts, islandPolyNBMin);
    if (islandsNB > 0 && charts.size() < unsigned(islandsNB)) {
      charts = chartsBefore;
      map = mapBefore;
    }
  }

  // Edges between polygons of two charts; virtual borders (beside fill-in triangles) are no seams.
  const CMultiMeshUV& mesh = island.GetMeshUV();
  std::vector<unsigned int> cut;
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = island.GetEdge(e);
    // An edge with fewer than two triangles lies on a border and is open already.
    if (edge.GetTrisNB() < 2)
      continue;
    const CTriUV& first = mesh.GetTri(edge.GetTriID(0));
    const CTriUV& second = mesh.GetTri(edge.GetTriID(1));
    if (first.HasProperty(CTriUV::PROPERTY_FILLIN) || second.HasProperty(CTriUV::PROPERTY_FILLIN))
      continue;
    const unsigned int a = island.GetPolySubIDFromGlobID(first.GetPolyID());
    const unsigned int b = island.GetPolySubIDFromGlobID(second.GetPolyID());
    // The range tests keep an id that is no polygon of this island from indexing the map. Edges
    // inside a polygon have a == b and drop out by the map comparison.
    if (a < polyCount && b < polyCount && map[a] != map[b])
      cut.push_back(e);
  }
  progress = 1.0;
  return cut;
}

bool CQuasiDevelopable::MainIteration(const CSubMesh& island, CProgress& progress,
                                      std::vector<unsigned int>& polySubIDToChartIDs, std::vector<CChart>& charts,
                                      double threshold, int islandPolyNBMin, int islandsNB, double areaMinRatio,
                                      bool fitCones)
{
  std::vector<unsigned int>& map = polySubIDToChartIDs;
  const unsigned int polyCount = unsigned(map.size());
  std::vector<unsigned int> previous(polyCount, NO_CHART);
  std::vector<unsigned int> beforePrevious(polyCount, NO_CHART);
  for (unsigned int pass = 0; pass < 10; ++pass) {
    // The whole map is freed first because ResetToSeed writes nothing but the seed's entry; old
    // entries would block the growth in Accepts.
    std::fill(map.begin(), map.end(), NO_CHART);
    for (unsigned int chartID = 0; chartID < charts.size(); ++chartID) {
      CChart& chart = charts[chartID];
      // A chart with a proxy is refitted to the polygons of the last round, then reseeded by that
      // new proxy, and only then cut back to its seed. In another order the fit would see a single
      // polygon or the seed an outdated proxy.
      if (chart.HasProxy()) {
        chart.UpdateProxy(fitCones);
        chart.UpdateSeed();
      } else {
        chart.UpdateProxyFromSeed(fitCones);
      }
      chart.ResetToSeed(map, chartID);
    }
    GrowAllCharts(charts, threshold, map, islandPolyNBMin);
    double ratio = 0.0;
    const bool settled = BreakLoopTest(map, previous, beforePrevious, 0.05, ratio);
    Info("Mosaic_" + std::to_string(pass) + " " + std::to_string(int((1.0 - ratio) * 100.0)) + "% " +
         std::to_string(charts.size()) + "c");
    if (settled)
      break;
    // The older copy has to be taken before previous is overwritten. Both start as NO_CHART, so in
    // the first pass each assigned polygon counts as changed.
    beforePrevious = previous;
    previous = map;
  }

  bool removed = false;
  // Goes from the last chart to the first: removal shifts only the higher ids, which have been
  // handled already. The decrement inside the condition lets the unsigned index stop after 0.
  for (unsigned int chartID = unsigned(charts.size()); chartID-- > 0;) {
    if (std::int64_t(charts[chartID].PolySubIDsNB()) < islandPolyNBMin) {
      RemoveChart(charts, map, chartID, true);
      removed = true;
    }
  }

  bool added = false;
  std::size_t holePolys = 0;
  const double area3D = areaMinRatio > 0.0 ? island.GetDouble("Area3D") : 0.0;
  // Searched after the small charts are removed, so that their polygons count as free space for
  // new charts.
  for (const std::vector<unsigned int>& hole : FindHoles(map, unsigned(charts.size()))) {
    holePolys += hole.size();
    const double holeArea = ComputeArea(hole);
    unsigned int divisor = 1;
    // Tries to fit a proxy to the whole hole, then to its first half, quarter and so on, since a
    // smaller part may be closer to developable. A hole of 100 polygons with a minimum of 20 gives
    // shares of 100, 50 and 25, and ends at 12 unless the area test still passes.
    for (unsigned int attempt = 0; attempt < 9; ++attempt, divisor *= 2) {
      const std::size_t share = hole.size() / divisor;
      const bool bigEnough = (islandPolyNBMin > 0 && std::int64_t(share) >= islandPolyNBMin) ||
                             (areaMinRatio > 0.0 && holeArea / divisor > area3D * areaMinRatio);
      if (!bigEnough || share == 0)
        break;
      CChart chart(this);
      for (std::size_t k = 0; k < share; ++k)
        chart.RefPolySubID(hole[k]);
      chart.UpdateProxy(fitCones);
      chart.UpdateSeed();
      // The id the chart will have once appended. GrowChart writes it into the map beforehand, so
      // nothing may be added to charts in between.
      const unsigned int chartID = unsigned(charts.size());
      GrowChart(chart, threshold, map, chartID, islandPolyNBMin);
      // The grown chart is divided by the same divisor as the share: with a minimum of 20, the
      // second attempt needs at least 40 polygons to be kept by count.
      const bool keep = (islandPolyNBMin > 0 && std::int64_t(chart.PolySubIDsNB() / divisor) >= islandPolyNBMin) ||
                        (areaMinRatio > 0.0 && chart.GetArea() / divisor > area3D * areaMinRatio);
      if (keep) {
        charts.push_back(std::move(chart));
        added = true;
        break;
      }
      // A refused chart hands its polygons back, so that the next attempt finds the hole as free
      // as before.
      for (const unsigned int t : chart.GetPolySubIDs())
        map[t] = NO_CHART;
    }
  }
  if (polyCount > 0)
    progress = (1.0 - double(holePolys) / polyCount) * 0.9;
  // True asks Do for another pass. New charts always call for one, so that the others can adapt to
  // them; removed charts do so only when a certain number of charts is wanted.
  return added || (islandsNB != -1 && removed);
}

void CQuasiDevelopable::GrowAllCharts(std::vector<CChart>& charts, double threshold,
                                      std::vector<unsigned int>& polySubIDToChartIDs, int islandPolyNBMin)
{
  // One heap for all charts; equal priorities leave in the order they came.
  struct SEntry
  {
    double Priority;
    std::uint64_t Order;
    CLocator Locator;
    bool operator>(const SEntry& other) const
    {
      // With std::greater the queue hands out the lowest priority first. The running number
      // settles ties, which makes the result independent of the heap's inner order.
      return Priority != other.Priority ? Priority > other.Priority : Order > other.Order;
    }
  };
  std::priority_queue<SEntry, std::vector<SEntry>, std::greater<SEntry>> heap;
  std::uint64_t order = 0;
  auto push = [&](unsigned int chartID, unsigned int t) {
    // The priority is that of the moment of pushing and is not updated as the chart grows. An
    // infinite cost times a protection factor of 0 is NaN, which would break the heap's ordering.
    const double priority = charts[chartID].Cost(t, polySubIDToChartIDs) * (1.0 - m_Cache.Protect[t]);
    heap.push(SEntry{std::isnan(priority) ? kLargest : priority, order++, CLocator{chartID, t}});
  };
  // The seeds of all charts must be in the map by now. Since the charts share one queue, they
  // compete for each polygon and the cheapest claim is looked at first.
  for (unsigned int chartID = 0; chartID < charts.size(); ++chartID)
    for (const unsigned int n : m_Cache.Neighbours[charts[chartID].GetSeedPolySubID()])
      push(chartID, n);
  while (!heap.empty()) {
    const CLocator locator = heap.top().Locator;
    heap.pop();
    CChart& chart = charts[locator.ChartID];
    // A polygon refused for its fit stays free. It can come up again through another entry, from
    // this chart or from a neighbouring one.
    if (!Accepts(chart, locator.PolySubID, threshold, polySubIDToChartIDs, islandPolyNBMin))
      continue;
    chart.RefPolySubID(locator.PolySubID);
    polySubIDToChartIDs[locator.PolySubID] = locator.ChartID;
    for (const unsigned int n : m_Cache.Neighbours[locator.PolySubID])
      if (polySubIDToChartIDs[n] == NO_CHART)
        push(locator.ChartID, n);
  }
}

void CQuasiDevelopable::GrowChart(CChart& chart, double threshold, std::vector<unsigned int>& polySubIDToChartIDs,
                                  unsigned int chartID, int islandPolyNBMin)
{
  // The same growth as GrowAllCharts for a single chart with its own candidate list. The chart
  // need not be in the chart vector yet, and it takes only free polygons, so existing charts are
  // not changed.
  chart.ResetToSeed(polySubIDToChartIDs, chartID);
  chart.InitCandidateList(polySubIDToChartIDs);
  while (chart.GetCandidatePolysSize() > 0) {
    const unsigned int t = chart.GetFirstCandidatePoly();
    chart.DeleteFirstCandidatePoly();
    if (!Accepts(chart, t, threshold, polySubIDToChartIDs, islandPolyNBMin))
      continue;
    chart.RefPolySubID(t);
    polySubIDToChartIDs[t] = chartID;
    for (const unsigned int n : m_Cache.Neighbours[t]) {
      if (polySubIDToChartIDs[n] != NO_CHART)
        continue;
      const double priority = chart.Cost(n, polySubIDToChartIDs) * (1.0 - m_Cache.Protect[n]);
      chart.RefCandidatePoly(n, std::isnan(priority) ? kLargest : priority);
    }
  }
}

bool CQuasiDevelopable::BreakLoopTest(const std::vector<unsigned int>& current,
                                      const std::vector<unsigned int>& previous,
                                      const std::vector<unsigned int>& beforePrevious, double tolerance,
                                      double& changeRatio)
{
  const std::size_t count = current.size();
  std::size_t changed = 0;
  std::size_t changedBefore = 0;
  for (std::size_t t = 0; t < count; ++t) {
    changed += current[t] != previous[t];
    changedBefore += current[t] != beforePrevious[t];
  }
  const double n = count > 0 ? double(count) : 1.0;
  changeRatio = double(changed) / n;
  // The comparison with the map before last catches growth that flips between two states and would
  // never settle against the last map alone. With 200 polygons and a tolerance of 0.05, 8 changed
  // polygons (0.04) are settled and 20 (0.1) are not.
  return changed / n <= tolerance || changedBefore / n <= tolerance;
}

std::vector<std::vector<unsigned int>> CQuasiDevelopable::FindHoles(const std::vector<unsigned int>& polySubIDToChartIDs,
                                                                    unsigned int mark) const
{
  // Works on a copy, so the caller's map keeps its NO_CHART entries. The mark only has to differ
  // from NO_CHART.
  std::vector<unsigned int> map = polySubIDToChartIDs;
  std::vector<std::vector<unsigned int>> holes;
  std::vector<unsigned int> stack;
  for (unsigned int start = 0; start < map.size(); ++start) {
    if (map[start] != NO_CHART)
      continue;
    std::vector<unsigned int>& hole = holes.emplace_back();
    map[start] = mark;
    stack.assign(1, start);
    while (!stack.empty()) {
      const unsigned int t = stack.back();
      stack.pop_back();
      hole.push_back(t);
      for (const unsigned int n : m_Cache.Neighbours[t]) {
        if (map[n] != NO_CHART)
          continue;
        // Marked when pushed, not when popped, so that a polygon reached from two sides enters the
        // stack, and thus the hole, only once.
        map[n] = mark;
        stack.push_back(n);
      }
    }
  }
  return holes;
}

std::vector<unsigned int> CQuasiDevelopable::FindAdjChartIDs(const std::vector<unsigned int>& polySubIDs,
                                                             const std::vector<unsigned int>& polySubIDToChartIDs,
                                                             unsigned int) const
{
  std::vector<unsigned int> found;
  std::unordered_set<unsigned int> seen;
  for (const unsigned int t : polySubIDs) {
    // The own chart is looked up for each polygon, so the list may span several charts. The set
    // filters repeats while the vector keeps the order of discovery, which decides the order of
    // merging.
    const unsigned int own = polySubIDToChartIDs[t];
    for (const unsigned int n : m_Cache.Neighbours[t]) {
      const unsigned int chartID = polySubIDToChartIDs[n];
      if (chartID != NO_CHART && chartID != own && seen.insert(chartID).second)
        found.push_back(chartID);
    }
  }
  return found;
}

std::vector<unsigned int> CQuasiDevelopable::FindAdjChartIDs(const CChart& chart,
                                                             const std::vector<unsigned int>& polySubIDToChartIDs,
                                                             unsigned int chartCount) const
{
  return FindAdjChartIDs(chart.GetPolySubIDs(), polySubIDToChartIDs, chartCount);
}

void CQuasiDevelopable::MergeChart(std::vector<CChart>& charts, std::vector<unsigned int>& polySubIDToChartIDs,
                                   unsigned int destination, unsigned int source)
{
  // Merging a chart with itself would append to the list being walked and then clear it.
  if (destination == source)
    throw CCodeEx(__FILE__, __LINE__, "CQuasiDevelopable::MergeChart", "Bad call");
  CChart& into = charts[destination];
  CChart& from = charts[source];
  for (const unsigned int t : from.GetPolySubIDs()) {
    into.RefPolySubID(t);
    polySubIDToChartIDs[t] = destination;
  }
  // The emptied chart stays in the vector so that the other ids remain valid while merging goes
  // on. The receiving chart keeps its old proxy.
  from.Clear();
}

void CQuasiDevelopable::MergeCharts(const CSubMesh&, std::vector<CChart>& charts,
                                    std::vector<unsigned int>& polySubIDToChartIDs, double threshold, bool fitCones,
                                    unsigned int sizeLimit)
{
  std::vector<unsigned int>& map = polySubIDToChartIDs;
  const unsigned int chartCount = unsigned(charts.size());
  auto withinLimit = [&](const CChart& chart) { return sizeLimit == kNoLimit || chart.PolySubIDsNB() <= sizeLimit; };
  auto fitsInto = [&](const CChart& into, const CChart& from) {
    for (const unsigned int t : from.GetPolySubIDs())
      if (!(WeightedFit(into, t) <= threshold))
        return false;
    return true;
  };
  if (chartCount >= 2) {
    for (unsigned int chartID = 0; chartID < chartCount; ++chartID) {
      Info("Mosaic_Merge " + std::to_string(std::uint64_t(chartID) * 100 / chartCount) + "%");
      if (!withinLimit(charts[chartID]))
        continue;
      // The adjacent charts in discovery order. The proxy of this chart stays while it absorbs
      // others and an adjacent chart only changes by being absorbed, so a refused chart stays
      // refused: after a merge, only the charts newly reached through the absorbed polygons join
      // the end of the list, in the order a fresh scan of this chart would find them.
      std::vector<unsigned int> adjacent = FindAdjChartIDs(charts[chartID], map);
      std::unordered_set<unsigned int> listed(adjacent.begin(), adjacent.end());
      for (std::size_t k = 0; k < adjacent.size(); ++k) {
        const unsigned int other = adjacent[k];
        if (charts[other].PolySubIDsNB() != 0 && !fitsInto(charts[chartID], charts[other]))
          continue;
        // Merged polygons are appended, so those from this index on are the newly absorbed ones.
        const std::size_t firstNew = charts[chartID].PolySubIDsNB();
        MergeChart(charts, map, chartID, other);
        // With a limit, a chart absorbs neighbours only until it has outgrown it.
        if (!withinLimit(charts[chartID]))
          break;
        const std::vector<unsigned int>& polys = charts[chartID].GetPolySubIDs();
        const std::vector<unsigned int> absorbed(polys.begin() + std::ptrdiff_t(firstNew), polys.end());
        for (const unsigned int reached : FindAdjChartIDs(absorbed, map))
          if (listed.insert(reached).second)
            adjacent.push_back(reached);
      }
    }
  }

  // Drop the emptied charts, keeping the order, and refit the others.
  std::vector<unsigned int> renumber(charts.size(), NO_CHART);
  std::vector<CChart> kept;
  for (unsigned int chartID = 0; chartID < charts.size(); ++chartID) {
    if (charts[chartID].PolySubIDsNB() == 0)
      continue;
    renumber[chartID] = unsigned(kept.size());
    kept.push_back(std::move(charts[chartID]));
  }
  charts = std::move(kept);
  for (unsigned int& chartID : map)
    if (chartID != NO_CHART)
      chartID = renumber[chartID];
  for (CChart& chart : charts) {
    chart.UpdateProxy(fitCones);
    chart.UpdateSeed();
  }
}

void CQuasiDevelopable::RemoveChart(std::vector<CChart>& charts, std::vector<unsigned int>& polySubIDToChartIDs,
                                    unsigned int chartID, bool renumber)
{
  if (renumber) {
    for (unsigned int& id : polySubIDToChartIDs) {
      // Ids above the removed one move down to match the erase below: removing chart 1 turns 0, 1,
      // 2 into 0, NO_CHART, 1. NO_CHART is excluded from the shift so that free polygons stay
      // free.
      if (id == chartID)
        id = NO_CHART;
      else if (id != NO_CHART && id > chartID)
        --id;
    }
  } else {
    for (const unsigned int t : charts[chartID].GetPolySubIDs())
      polySubIDToChartIDs[t] = NO_CHART;
  }
  charts.erase(charts.begin() + std::ptrdiff_t(chartID));
}

void CQuasiDevelopable::FillHoleWithAdjacentCharts(const std::vector<unsigned int>& hole, std::vector<CChart>& charts,
                                                   std::vector<unsigned int>& polySubIDToChartIDs)
{
  // Without charts the polygons stay at NO_CHART, and Do then sees no difference across any edge.
  if (charts.empty())
    return;
  std::deque<unsigned int> queue(hole.begin(), hole.end());
  // A region with no assigned neighbour at all would cycle forever: stop after a full round
  // without progress.
  std::size_t idle = 0;
  while (!queue.empty() && idle <= queue.size()) {
    const unsigned int h = queue.back();
    queue.pop_back();
    unsigned int best = NO_CHART;
    double bestFit = kLargest;
    for (const unsigned int n : m_Cache.Neighbours[h]) {
      const unsigned int chartID = polySubIDToChartIDs[n];
      if (chartID == NO_CHART)
        continue;
      const double fit = WeightedFit(charts[chartID], n);
      if (best == NO_CHART || fit < bestFit) {
        best = chartID;
        bestFit = fit;
      }
    }
    if (best == NO_CHART) {
      // Set aside until the other waiting polygons have had their turn; one of them may get a
      // chart and become the neighbour this one needs. The hole is thus filled inwards from its
      // rim.
      queue.push_front(h);
      ++idle;
      continue;
    }
    polySubIDToChartIDs[h] = best;
    charts[best].RefPolySubID(h);
    idle = 0;
  }
}

bool CQuasiDevelopable::AdjustFrontiers(const CSubMesh&, std::vector<CChart>& charts,
                                        std::vector<unsigned int>& polySubIDToChartIDs)
{
  std::vector<unsigned int>& map = polySubIDToChartIDs;
  auto move = [&](unsigned int t, unsigned int from, unsigned int to) {
    map[t] = to;
    charts[from].UnrefPolySubID(t);
    charts[to].RefPolySubID(t);
  };
  bool anyMoved = false;
  for (unsigned int chartID = 0; chartID < charts.size(); ++chartID) {
    bool rescan = true;
    while (rescan) {
      rescan = false;
      // A copy, because move changes the chart's own list. After each move the scan starts again
      // from a fresh one. It ends because a move always takes a polygon out of this chart.
      const std::vector<unsigned int> polys = charts[chartID].GetPolySubIDs();
      for (const unsigned int t : polys) {
        const std::vector<unsigned int>& neighbours = m_Cache.Neighbours[t];
        // Only polygons with exactly four neighbour entries are moved; those on the island border
        // with fewer are left alone.
        if (neighbours.size() != 4)
          continue;
        unsigned int inside = 0;
        for (const unsigned int n : neighbours)
          inside += map[n] == chartID;
        unsigned int target = NO_CHART;
        // Nearly cut off from its chart: it goes to the adjacent chart that holds most of its
        // neighbours, the first found on a tie. With neighbours in A, B, B and C, a polygon of A
        // goes to B.
        if (inside <= 1) {
          unsigned int most = 0;
          for (const unsigned int candidate : FindAdjChartIDs(std::vector<unsigned int>{t}, map)) {
            const unsigned int held = unsigned(std::count_if(neighbours.begin(), neighbours.end(),
                                                             [&](unsigned int n) { return map[n] == candidate; }));
            if (held > most) {
              most = held;
              target = candidate;
            }
          }
        } else if (inside == 2) {
          const double own = charts[chartID].P(t, map);
          for (const unsigned int n : neighbours) {
            const unsigned int other = map[n];
            if (other == chartID || other == NO_CHART || charts[other].PolySubIDsNB() == 0)
              continue;
            // With two neighbours on each side the border lengths decide. Equal ratios also move
            // the polygon, so it may come back when the other chart is scanned; Straighten stops
            // such cycles.
            if (charts[other].P(t, map) <= own) {
              target = other;
              break;
            }
          }
        }
        if (target == NO_CHART)
          continue;
        move(t, chartID, target);
        anyMoved = true;
        rescan = charts[chartID].PolySubIDsNB() > 0;
        break;
      }
    }
  }
  return anyMoved;
}

void CQuasiDevelopable::Straighten(std::vector<unsigned int>& polySubIDToChartIDs, const CSubMesh& island,
                                   std::vector<CChart>& charts, int islandPolyNBMin)
{
  std::vector<unsigned int>& map = polySubIDToChartIDs;
  std::vector<unsigned int> previous = map;
  std::vector<unsigned int> beforePrevious(map.size(), NO_CHART);
  for (unsigned int round = 0; round < 11; ++round) {
    if (!AdjustFrontiers(island, charts, map))
      break;
    // A map equal to one of the last two means that the frontiers stand still or swing between two
    // states.
    if (map == previous || map == beforePrevious)
      break;
    beforePrevious = previous;
    previous = map;
  }
  // Moves can leave charts empty. They are removed from the highest id down, as each removal
  // renumbers the ids above it.
  for (unsigned int chartID = unsigned(charts.size()); chartID-- > 0;)
    if (charts[chartID].PolySubIDsNB() == 0)
      RemoveChart(charts, map, chartID, true);
  // At threshold 1.0 a plane proxy with a unit axis admits each unit normal, so it is mainly the
  // size limit that decides: charts of at most islandPolyNBMin polygons absorb neighbours until
  // they exceed it. A limit of 0 merges nothing.
  MergeCharts(island, charts, map, 1.0, false, unsigned(std::max(islandPolyNBMin, 0)));
}

// ---------------------------------------------------------------- checks

double CQuasiDevelopable::ComputeArea(const std::vector<unsigned int>& polySubIDs) const
{
  double area = 0.0;
  for (const unsigned int t : polySubIDs)
    area += m_Cache.Areas[t];
  return area;
}

bool CQuasiDevelopable::TestPolySubIDToChartIDs(const std::vector<CChart>& charts,
                                                const std::vector<unsigned int>& polySubIDToChartIDs) const
{
  // Rebuilds the map from the charts' lists and compares the two, so a polygon in no list must be
  // NO_CHART in the map. An id beyond the map fails at once.
  std::vector<unsigned int> rebuilt(polySubIDToChartIDs.size(), NO_CHART);
  for (unsigned int chartID = 0; chartID < charts.size(); ++chartID)
    for (const unsigned int t : charts[chartID].GetPolySubIDs()) {
      if (t >= rebuilt.size())
        return false;
      rebuilt[t] = chartID;
    }
  return rebuilt == polySubIDToChartIDs;
}

bool CQuasiDevelopable::DevelopabilityChartVerification(const CChart& chart,
                                                        const std::vector<unsigned int>& polySubIDToChartIDs,
                                                        bool planeOnly) const
{
  if (chart.PolySubIDsNB() == 0)
    return false;
  const unsigned int chartID = polySubIDToChartIDs[chart.GetSeedPolySubID()];
  std::vector<unsigned int> frontier;
  for (const unsigned int t : chart.GetPolySubIDs())
    for (const unsigned int n : m_Cache.Neighbours[t])
      if (polySubIDToChartIDs[n] != chartID)
        frontier.push_back(t);
  if (frontier.empty())
    return false;
  CChart fitted(this);
  fitted.ComputeProxy(m_Cache, frontier, planeOnly);
  double weighted = 0.0;
  double area = 0.0;
  for (const unsigned int t : frontier) {
    weighted += m_Cache.Areas[t] * fitted.F(m_Cache.Normals[t]);
    area += m_Cache.Areas[t];
  }
  // True means that the frontier strays from its own best proxy: the area-weighted mean of F is
  // above 0.001. An empty chart, one without a frontier and a frontier of no area give false.
  return area > 0.0 && weighted / area > 0.001;
}

}
