#pragma once

#include "lib/core/CMatrix4.h"
#include "lib/core/CPriorityQueue.h"
#include "lib/core/CVector3.h"
#include "lib/core/CVector4.h"

#include <string>
#include <vector>

namespace NJIX {

class CProgress;
class CSubMesh;
class CTalvoUV;

// Cuts one island into charts that are each close to a developable surface (a plane, or with cone
// fitting a cone or cylinder), by iterated region growing: each chart has a proxy (an axis a and an
// offset d that its polygon normals N should fit with a.N = d), a seed and a cost-driven growth;
// proxies and seeds are refitted after each growth until the assignment stops changing, then small
// charts go, unclaimed regions become charts, charts merge, holes are filled and frontiers are
// straightened on request. After "Variational Shape Approximation" (Cohen-Steiner, Alliez, Desbrun
// 2004) with the developable proxies of "D-Charts" (Julius, Kraevoy, Sheffer 2005).
// All geometry is 3D; UV coordinates play no part. One object serves one Do call on one island.
class CQuasiDevelopable
{
public:
  static constexpr unsigned int NO_CHART = 0xFFFFFFFFu;

  // Per-island polygon data, computed once per Do; every array is indexed by island-local ids.
  class CSubMeshCache
  {
  public:
    // Fills every array from the island's 3D geometry; protect weights are the mean over each
    // polygon's corners of the island's per-vertex doubles named protectMapName (all 0 when the name
    // is empty or the island holds no such value).
    void Update(const CSubMesh& island, const std::string& protectMapName);

    std::vector<CVector3> Normals;                    // one unit normal per polygon
    std::vector<double> Areas;                        // one 3D area per polygon
    std::vector<std::vector<unsigned int>> Neighbours; // per polygon, one entry per shared loop edge
    std::vector<std::vector<unsigned int>> NeighbourEdges; // the shared edge of each neighbour entry
    std::vector<CVector3> Barycenters;                // mean of each polygon's corners
    std::vector<std::vector<unsigned int>> PolyEdges; // per polygon, its loop edges in loop order
    std::vector<double> EdgeLengths;                  // one 3D length per edge
    std::vector<double> Protect;                      // one weight per polygon, 0 = free
  };

  // One chart: its proxy, its polygons (the first is the seed), their area and its candidate heap.
  class CChart
  {
  public:
    explicit CChart(const CQuasiDevelopable* owner = nullptr) : m_Owner(owner) {}

    // --- polygons
    // Appends t and adds its area.
    void RefPolySubID(unsigned int t);
    // Removes the first occurrence of t and subtracts its area.
    void UnrefPolySubID(unsigned int t);
    unsigned int GetSeedPolySubID() const { return m_PolySubIDs.front(); }
    const std::vector<unsigned int>& GetPolySubIDs() const { return m_PolySubIDs; }
    std::vector<unsigned int>& SetPolySubIDs() { return m_PolySubIDs; }
    unsigned int PolySubIDsNB() const { return unsigned(m_PolySubIDs.size()); }
    double GetArea() const { return m_Area; }
    void SetArea(double area) { m_Area = area; }
    // The seed alone, its area and map entry set.
    void ResetToSeed(std::vector<unsigned int>& polySubIDToChartIDs, unsigned int chartID);
    // Drops every polygon and releases the storage.
    void Clear();

    // --- proxy and fit
    const CVector4& GetProxy() const { return m_Proxy; }
    void SetProxy(const CVector4& proxy) { m_Proxy = proxy; }
    bool HasProxy() const { return !(m_Proxy == CVector4()); }
    // 0.25 (a.N - d)^2 for the chart's proxy, or a given one.
    double F(const CVector3& normal) const { return F(m_Proxy, normal); }
    static double F(const CVector4& proxy, const CVector3& normal);
    // Border factor L_out / L_in of t against this chart (membership read through the seed's id).
    double P(unsigned int t, const std::vector<unsigned int>& polySubIDToChartIDs) const;
    // Compactness pi |B_seed - B_t|^2 / area.
    double C(unsigned int t) const;
    // Growth cost P^0.7 F C; never NaN (a degenerate term gives the largest double).
    double Cost(unsigned int t, const std::vector<unsigned int>& polySubIDToChartIDs) const;

    // Fitting energy (|a|^2 - 1)^2 + sum A (a.N - d)^2 / sum A over the polygons, its gradient and
    // Hessian in (a, d).
    static double E(const CSubMeshCache& cache, const std::vector<unsigned int>& polySubIDs, const CVector4& proxy);
    static CVector4 GradientE(const CSubMeshCache& cache, const std::vector<unsigned int>& polySubIDs,
                              const CVector4& proxy);
    static CMatrix4 HessianE(const CSubMeshCache& cache, const std::vector<unsigned int>& polySubIDs,
                             const CVector4& proxy);
    // Fits the proxy to the polygons: the plane of their summed normals, or a Newton minimisation of
    // E from six axis starts.
    void ComputeProxy(const CSubMeshCache& cache, const std::vector<unsigned int>& polySubIDs, bool planeOnly);
    void UpdateProxy(bool fitCones);
    // For a chart not fitted yet: the best fit of the seed with one of its neighbours.
    void UpdateProxyFromSeed(bool fitCones);
    // Moves to the front, among the ten best fitting polygons, the one nearest the chart's mean
    // barycenter.
    void UpdateSeed();

    // --- candidate heap (lowest priority on top)
    void InitCandidateList(const std::vector<unsigned int>& polySubIDToChartIDs);
    void RefCandidatePoly(unsigned int t, double priority) { m_Candidates.push(priority, t); }
    void DeleteFirstCandidatePoly() { m_Candidates.pop(); }
    unsigned int GetFirstCandidatePoly() const { return m_Candidates.top().ID; }
    double GetCandidatePolyPriority() const { return m_Candidates.top().Key; }
    std::size_t GetCandidatePolysSize() const { return m_Candidates.size(); }

  private:
    const CSubMeshCache& Cache() const { return m_Owner->m_Cache; }

    CVector4 m_Proxy;
    CPriorityQueue<unsigned int> m_Candidates;
    std::vector<unsigned int> m_PolySubIDs;
    double m_Area = 0.0;
    const CQuasiDevelopable* m_Owner = nullptr;
  };

  // (chart id, polygon sub-id) of a shared growth candidate.
  struct CLocator
  {
    unsigned int ChartID = 0;
    unsigned int PolySubID = 0;
  };

  // library, when given, receives the status lines and iteration numbers and is asked for stops.
  explicit CQuasiDevelopable(CTalvoUV* library = nullptr) : m_Library(library) {}

  // The island edges (local ids, ascending) that separate two charts.
  // threshold: largest weighted fit with which a polygon may join a chart; islandPolyNBMin: fewest
  // polygons of a chart; areaMinRatio: fewest area of a chart as a share of the island's "Area3D"
  // (<= 0: off); fitCones: cone proxies in place of planes; islandsNB: wanted chart count (-1
  // automatic, 1 no cut); straighten: straighten chart frontiers at the end; iterations: most
  // refit-and-grow rounds; protectMapName: per-vertex protect values on the island ("" none).
  std::vector<unsigned int> Do(const CSubMesh& island, CProgress& progress, double threshold, int islandPolyNBMin,
                               double areaMinRatio, bool fitCones, int islandsNB, bool straighten, int iterations,
                               const std::string& protectMapName);

  // --- the steps of Do
  // One round of refit, growth, clean-up and hole charts; whether charts were added (or, with a wanted
  // count, added or removed).
  bool MainIteration(const CSubMesh& island, CProgress& progress, std::vector<unsigned int>& polySubIDToChartIDs,
                     std::vector<CChart>& charts, double threshold, int islandPolyNBMin, int islandsNB,
                     double areaMinRatio, bool fitCones);
  void GrowAllCharts(std::vector<CChart>& charts, double threshold, std::vector<unsigned int>& polySubIDToChartIDs,
                     int islandPolyNBMin);
  void GrowChart(CChart& chart, double threshold, std::vector<unsigned int>& polySubIDToChartIDs, unsigned int chartID,
                 int islandPolyNBMin);
  // Whether fewer than tolerance of the polygons changed chart against the previous or the one
  // before (a two-state oscillation); changeRatio gets the share changed against the previous.
  static bool BreakLoopTest(const std::vector<unsigned int>& current, const std::vector<unsigned int>& previous,
                            const std::vector<unsigned int>& beforePrevious, double tolerance, double& changeRatio);
  // Connected regions of unassigned polygons, each listing its start polygon first.
  std::vector<std::vector<unsigned int>> FindHoles(const std::vector<unsigned int>& polySubIDToChartIDs,
                                                   unsigned int mark) const;
  // Chart ids next to the polygons (not their own, not unassigned), each once, in discovery order.
  std::vector<unsigned int> FindAdjChartIDs(const std::vector<unsigned int>& polySubIDs,
                                            const std::vector<unsigned int>& polySubIDToChartIDs,
                                            unsigned int chartCount = 0) const;
  std::vector<unsigned int> FindAdjChartIDs(const CChart& chart, const std::vector<unsigned int>& polySubIDToChartIDs,
                                            unsigned int chartCount = 0) const;
  void MergeCharts(const CSubMesh& island, std::vector<CChart>& charts, std::vector<unsigned int>& polySubIDToChartIDs,
                   double threshold, bool fitCones, unsigned int sizeLimit);
  // Moves the source's polygons into the destination (whose proxy stays); CCodeEx "Bad call" when
  // they are one chart.
  void MergeChart(std::vector<CChart>& charts, std::vector<unsigned int>& polySubIDToChartIDs, unsigned int destination,
                  unsigned int source);
  void RemoveChart(std::vector<CChart>& charts, std::vector<unsigned int>& polySubIDToChartIDs, unsigned int chartID,
                   bool renumber);
  void FillHoleWithAdjacentCharts(const std::vector<unsigned int>& hole, std::vector<CChart>& charts,
                                  std::vector<unsigned int>& polySubIDToChartIDs);
  void Straighten(std::vector<unsigned int>& polySubIDToChartIDs, const CSubMesh& island, std::vector<CChart>& charts,
                  int islandPolyNBMin);
  bool AdjustFrontiers(const CSubMesh& island, std::vector<CChart>& charts,
                       std::vector<unsigned int>& polySubIDToChartIDs);

  // --- checks
  double ComputeArea(const std::vector<unsigned int>& polySubIDs) const;
  // Whether the map equals the one the charts' polygon lists give.
  bool TestPolySubIDToChartIDs(const std::vector<CChart>& charts,
                               const std::vector<unsigned int>& polySubIDToChartIDs) const;
  // Whether the chart's frontier polygons fit a proxy fitted to them poorly (mean weighted F > 0.001).
  bool DevelopabilityChartVerification(const CChart& chart, const std::vector<unsigned int>& polySubIDToChartIDs,
                                       bool planeOnly) const;

  const CSubMeshCache& GetCache() const { return m_Cache; }
  CSubMeshCache& SetCache() { return m_Cache; }

private:
  // (1 - protect_t) F_chart(t).
  double WeightedFit(const CChart& chart, unsigned int t) const;
  bool Accepts(const CChart& chart, unsigned int t, double threshold,
               const std::vector<unsigned int>& polySubIDToChartIDs, int islandPolyNBMin) const;
  void Info(const std::string& text) const;
  bool StopAsked() const;

  CSubMeshCache m_Cache;
  CTalvoUV* m_Library = nullptr;
};

}
