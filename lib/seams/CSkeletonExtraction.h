#pragma once

#include "lib/core/CVector3.h"
#include "lib/flatten/CFVector.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace NJIX {

class CMultiMeshUV;
class CProgress;
class CSMatrix;
class CSubMesh;

// Shrinks one island towards its curve skeleton by repeated Laplacian contraction (Au, Tai, Chu,
// Cohen-Or & Lee, "Skeleton extraction by mesh contraction", 2008): every iteration solves the
// least-squares system [WL L; diag(WH)] p' = [0; WH p] (L the cotangent Laplacian), which pulls
// each vertex towards its neighbours while holding it near its place, then multiplies WL by 10 and
// re-balances WH by how much each one-ring shrank. It stops when the enclosed volume has fallen to
// 1e-4 of its start. The contracted positions stay in the object for the skeleton graph and the
// curvature-based choice of extremity vertices. Ids are island-local unless told otherwise.
class CSkeletonExtraction
{
public:
  // How Do solves the normal system KᵀK p' = KᵀS of an iteration.
  enum class ESolve {
    // KᵀK = WL² L² + diag(WH²) from L² formed once, one Cholesky factorisation per iteration
    // serving the three coordinates, the ordering and symbolic analysis kept across iterations
    // (run on the pool beside the weights).
    Factorised,
    // KᵀK formed from the assembled Kᵀ and solved by LU afresh for each coordinate: the plain form,
    // kept to check the other against.
    Fresh
  };

  // epsilon: floor of sin² in the cotangent weights, magnitude under which a weight is 0, lowest
  // one-ring area ratio of the attraction weights. Every caller uses 1e-6.
  explicit CSkeletonExtraction(double epsilon = 1e-6) : m_Epsilon(epsilon) {}

  // --- contraction
  // Contracts the island for at most count iterations (0: no limit, as 4294967295). True when the
  // volume ratio fell to 1e-4 or the iteration limit was met; the working positions then hold the
  // contracted shape, relative to the centre of the island's 3D bounding box. False when a solve
  // failed or gave a NaN (positions of the previous iteration kept), when the volume ratio is not
  // a finite number (an island without volume, flat or open), or at a stop request of the library.
  // meanwhile, when given, runs on this thread while the factor's analysis is made on the pool,
  // before the first iteration: work of the caller's own on the island that the contraction does
  // not need, in time this thread would otherwise wait.
  bool Do(const CSubMesh& island, CProgress& progress, unsigned int count,
          const std::function<void()>& meanwhile = {});

  void SetSolve(ESolve solve) { m_Solve = solve; }
  // Test-only: while true, the factorised solve treats every system as one Cholesky refused and
  // takes the LU that stands in for it then.
  static bool& RefuseCholeskyForTesting();
  // How the factorised solve orders its factor: Default lets the factorisation choose (minimum
  // degree, then nested dissection if its fill is high); MinimumDegree is AMD on the whole
  // pattern, taken as given; PairedDissection is nested dissection of the pattern taken over pairs
  // of neighbouring vertices; PlaneDissection is nested dissection by planes through the island's
  // points (NPlaneDissection), made on the worker threads without a process-wide lock.
  enum class EOrdering { Default, MinimumDegree, PairedDissection, PlaneDissection };
  // Islands of at least this many vertices take PlaneDissection, whatever the two thresholds
  // below say.
  void SetPlaneDissectionFrom(unsigned int vertices) { m_PlaneDissectionFrom = vertices; }
  // Islands of at least this many vertices take PairedDissection.
  void SetNestedDissectionFrom(unsigned int vertices) { m_NestedDissectionFrom = vertices; }
  // Islands of at least this many vertices, and fewer than SetNestedDissectionFrom's, take
  // MinimumDegree; smaller ones Default.
  void SetMinimumDegreeFrom(unsigned int vertices) { m_MinimumDegreeFrom = vertices; }
  // The ordering an island of this many vertices gets.
  EOrdering OrderingFor(unsigned int vertices) const;
  // The ordering the last Do's factor took: Default before any, with the fresh solves, or where
  // the ordering asked for failed (the factorisation then orders by its own means).
  EOrdering GetOrdering() const { return m_Ordering; }
  double GetEpsilon() const { return m_Epsilon; }
  // One position per island vertex: the contracted shape after a successful Do.
  const std::vector<CVector3>& GetPositions() const { return m_Positions; }
  std::vector<CVector3>& SetPositions() { return m_Positions; }
  // Iterations run and the last volume ratio (NaN before any) of the last Do.
  unsigned int GetIterationsNB() const { return m_IterationsNB; }
  double GetVolumeRatio() const { return m_VolumeRatio; }
  // Wall-clock seconds of the last Do: weights, matrices and the factor's analysis before the first
  // iteration, the solves
  // (assembly, factorisation, triangular solves), the weight and volume updates.
  struct CTimes
  {
    double setup = 0.0, solve = 0.0, update = 0.0;
  };
  const CTimes& GetTimes() const { return m_Times; }

  // --- the pieces of an iteration
  // Mean 3D area of the island's triangles on positions (one per vertex); 0 without triangles.
  static double ComputeA(const CSubMesh& island, const std::vector<CVector3>& positions);
  // Total area of the island's triangles on positions, and their count.
  static void ComputeMeshArea(const CSubMesh& island, const std::vector<CVector3>& positions, double& area,
                              unsigned int& trisNB);
  // weights becomes GetOmegaIJ of every island edge (one visit per triangle).
  static void CreateOmega(const CSubMesh& island, const std::vector<CVector3>& positions,
                          std::vector<double>& weights, double epsilon);
  // Cotangent weight of an edge: the sum of cot of the angles facing it in its island triangles
  // (not halved; may be negative), sin² floored at epsilon. Fill-in triangles add nothing and the
  // weight of a virtual-border edge is doubled in their place; below epsilon in magnitude it is 0.
  static double GetOmegaIJ(const CSubMesh& island, const std::vector<CVector3>& positions, unsigned int edge,
                           double epsilon);
  // A[i] = area of the island triangles around vertex i on positions (one-ring area).
  static void CreateA(const CSubMesh& island, CFVector& A, const std::vector<CVector3>& positions);
  // WH gets one entry per vertex, all value.
  static void InitWh(const CSubMesh& island, CFVector& WH, double value);
  // KT (n × 2n) = Kᵀ for K = [WL L; diag(WH)], L the Laplacian of the weights omega (rows sum to 0).
  static void CreateKT(const CSubMesh& island, const std::vector<double>& omega, double WL, const CFVector& WH,
                       CSMatrix& KT, double epsilon);
  // The right-hand sides [0; WH x], [0; WH y], [0; WH z] of length 2n.
  static void CreateSM(const CFVector& WH, const std::vector<CVector3>& positions, CFVector& SMx, CFVector& SMy,
                       CFVector& SMz);
  // Re-balances the attraction weights: WH[i] = WH0 sqrt(A0[i] / A[i]) from the one-ring areas on
  // positions, WH0 / epsilon where the ring shrank below epsilon of its start.
  static void MajWh(const CSubMesh& island, const std::vector<CVector3>& positions, const CFVector& A0, double WH0,
                    CFVector& WH, double epsilon);

  // --- extremity vertices, on the working positions of the last Do
  // Appends the global ids of the interior vertices whose curvature c = 1 - (angle sum) / 2π lies in
  // [low, high] (high > low) or outside (high, low) (high < low; none for high = low), in local
  // order; with extremities, also the tips that border loops and symmetry planes call for (two
  // extreme vertices of a closed island with fewer than two, a tip and the sharpest border vertex of
  // a one-loop island, the plane vertices nearest to them on a halved mesh). CCodeEx when the
  // working positions do not fit the island.
  void GetVertIDsByCurvature(const CSubMesh& island, double low, double high, std::vector<unsigned int>& out,
                             bool extremities) const;
  // The same choice, appended as island-local ids.
  void GetVertSubIDsByCurvature(const CSubMesh& island, double low, double high, std::vector<unsigned int>& out,
                                bool extremities) const;
  // Appends the local ids of the island's symmetry-plane vertices (ends of 0x8000 edges) that form
  // their convex outline in the plane of the mesh's "SymPlane.Normal". CExBadType when that is not
  // a 3D vector.
  static void FindConvexPolygonFromSubMesh(const CSubMesh& island, std::vector<unsigned int>& out);

  // --- debugging
  // Writes "mat_KT.txt", "mat_KTK.txt", "mat_SM.txt" and "mat_KTSM.txt" into folder, a folder a
  // caller of the library chose. CEx when a file cannot be written.
  static void SaveAllMatAsTxtFiles(const std::filesystem::path& folder, const CSMatrix& KT, const CFVector& SMx,
                                   const CFVector& SMy, const CFVector& SMz, const CFVector& KTSMx,
                                   const CFVector& KTSMy, const CFVector& KTSMz, const CSMatrix& KTK);
  // Imports into mesh the positions as points and every island triangle as a polygon of local ids.
  static void DEBUG_CreateMeshFromSubMesh(CProgress& progress, const CSubMesh& island, CMultiMeshUV& mesh,
                                          const std::vector<CVector3>& positions);

private:
  // Each island vertex's edges in its own order, by the local id of their other end (NO_PRIM_ID
  // for an edge of another island): what the curvatures read, made once in the contraction's
  // wait for its analysis so that they are computed from plain arrays on the worker threads.
  struct CFans
  {
    const CSubMesh* island = nullptr;
    std::vector<unsigned int> start, other;
    unsigned int edgesNB = 0;
    void Build(const CSubMesh& of);
    // Made from this island (the one the last Do contracted).
    bool Fits(const CSubMesh& of) const;
  };
  // Curvature c(v) of every island vertex on the working positions.
  std::vector<double> Curvatures(const CSubMesh& island) const;

  double m_Epsilon = 1e-6;
  std::vector<CVector3> m_Positions;
  CFans m_Fans;
  ESolve m_Solve = ESolve::Factorised;
  // Orderings by island size. Below m_MinimumDegreeFrom the default is kept: on skull (50k
  // vertices) nested dissection halves the factorisation (1.3 against 2.5 GFlop) but its analysis
  // (0.55 s against 0.09) takes back what six factorisations gain. From there the default would go
  // on to nested dissection of the two-ring pattern (1.5 s on nefertiti-280k's 140k vertices);
  // AMD given as the ordering skips that, needs no process-wide lock and orders nefertiti-280k in
  // 0.20 s against the pairs' dissection's 0.70 (set-up 0.85 -> 0.36 s), for 22.4 against 21.2 M
  // entries and about 0.02 s more per factorisation. On nefertiti-1m (560k vertices) AMD's factor
  // has 23 % more entries (123 against 100 M): six factorisations lose 1.5 s where the ordering
  // gains 1.2, and the peak grows 200 MiB, so from m_NestedDissectionFrom the pairs' dissection
  // (2.6 s there, for 24 % more entries than the whole pattern's, whose ordering takes three times
  // as long) stays.
  // The planes' dissection orders nefertiti-280k in about 0.15 s, beside the weights, for 20.9 M
  // entries, and nefertiti-1m in about 0.6 s for 100.9 M (the pairs' 99.8 M took 2.4-2.6 s on one
  // thread under the lock): from 100k vertices it replaces both. On skull's 50k vertices its
  // factor has 7.4 M entries against the default's 6.5 M, so smaller islands keep the default.
  unsigned int m_PlaneDissectionFrom = 100000;
  unsigned int m_MinimumDegreeFrom = 100000;
  unsigned int m_NestedDissectionFrom = 300000;
  EOrdering m_Ordering = EOrdering::Default;
  unsigned int m_IterationsNB = 0;
  double m_VolumeRatio = 0.0;
  CTimes m_Times;
};

}
