#include "lib/flatten/CABF.h"

#include "lib/flatten/CSMatrix.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace NJIX {

namespace {

constexpr double kPi = M_PI;
constexpr unsigned int kNoID = std::numeric_limits<unsigned int>::max();
// "CreationInfo.Mode" bit of a mesh that holds one symmetry half of each symmetric island.
constexpr int kModeHalfCopy = 1;

// The angle ids around one vertex, one entry per incident island triangle in the vertex's order.
struct CWheel
{
  std::vector<unsigned int> own;
  std::vector<unsigned int> next;
  std::vector<unsigned int> previous;
};

// What the angle steps need of the island, gathered once: its triangle count and the wheels of the
// vertices that carry conditions.
struct CAngleTopology
{
  unsigned int trisNB = 0;
  std::vector<CWheel> interior; // interior vertices, increasing local id
  std::vector<CWheel> symPlane; // border vertices on the symmetry plane of a half-mesh
};

CWheel WheelOf(const CSubMesh& island, const CVertexUV& vertex)
{
  CWheel wheel;
  for (unsigned int k = 0; k < vertex.GetTrisNB(); ++k) {
    // A triangle set may lack some triangles of its vertices.
    if (island.GetTriSubIDFromGlobID(vertex.GetTriID(k)) == kNoID)
      continue;
    wheel.own.push_back(CABF::GetAngle3ID(island, vertex, k));
    wheel.next.push_back(CABF::GetAngle1ID(island, vertex, k));
    wheel.previous.push_back(CABF::GetAngle2ID(island, vertex, k));
  }
  return wheel;
}

// A border vertex on the symmetry plane: it and exactly two of its edges lie on the plane.
bool IsSymPlaneBorderVertex(const CSubMesh& island, unsigned int v)
{
  const CVertexUV& vertex = island.GetVert(v);
  if (island.IsInteriorVertex(v) || !vertex.HasProperty(CVertexUV::PROPERTY_SYM_ON_PLANE))
    return false;
  unsigned int onPlane = 0;
  for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k)
    if (vertex.GetEdge(k).HasProperty(CEdgeUV::PROPERTY_SYM_ON_PLANE))
      ++onPlane;
  return onPlane == 2;
}

CAngleTopology GatherTopology(const CSubMesh& island)
{
  CAngleTopology topology;
  topology.trisNB = island.GetTrisNB();
  const bool halfCopy = (island.GetMeshUV().GetInt("CreationInfo.Mode") & kModeHalfCopy) != 0;
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
    if (island.IsInteriorVertex(v))
      topology.interior.push_back(WheelOf(island, island.GetVert(v)));
  }
  if (halfCopy) {
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
      if (IsSymPlaneBorderVertex(island, v))
        topology.symPlane.push_back(WheelOf(island, island.GetVert(v)));
  }
  return topology;
}

// The local vertex id at each corner: entry 3t + c.
std::vector<unsigned int> CornerVertSubIDs(const CSubMesh& island)
{
  std::vector<unsigned int> corners(3 * std::size_t(island.GetTrisNB()));
  for (unsigned int t = 0; t < island.GetTrisNB(); ++t) {
    const CTriUV& tri = island.GetTri(t);
    for (unsigned int c = 0; c < 3; ++c)
      corners[3 * t + c] = island.GetVertSubIDFromGlobID(tri.GetVertID(c));
  }
  return corners;
}

double Cotangent(double angle)
{
  return std::tan(kPi / 2.0 - angle);
}

// Work arrays of the steps of one island, kept so that the later steps reuse them.
struct CStepWork
{
  CSMatrix J;
  CSMatrix C;
  CFVector r;
  CFVector lambda;
  CFVector change;
};

// Assembles the conditions at the estimate e: J (one row per condition, one column per angle)
// and the residuals r.
void AssembleConditions(const CAngleTopology& topology, const CFVector& e, CSMatrix& J, CFVector& r)
{
  const unsigned int nT = topology.trisNB;
  const auto nI = unsigned(topology.interior.size());
  const auto nS = unsigned(topology.symPlane.size());
  const unsigned int rows = nT + 2 * nI + nS;
  r.SetSize(rows);
  // Each angle enters its triangle's sum, its vertex's sum and the wheels of its two neighbours.
  J.SetSize(rows, 3 * nT, 4);

  for (unsigned int t = 0; t < nT; ++t) {
    r[t] = kPi - (e[3 * t] + e[3 * t + 1] + e[3 * t + 2]);
    for (unsigned int c = 0; c < 3; ++c)
      J.Create(t, 3 * t + c, 1.0);
  }
  for (unsigned int q = 0; q < nI; ++q) {
    const CWheel& wheel = topology.interior[q];
    const unsigned int sumRow = nT + q;
    const unsigned int sineRow = nT + nI + q;
    r[sumRow] = 2.0 * kPi;
    for (std::size_t k = 0; k < wheel.own.size(); ++k) {
      const unsigned int own = wheel.own[k];
      const unsigned int next = wheel.next[k];
      const unsigned int previous = wheel.previous[k];
      r[sumRow] -= e[own];
      r[sineRow] += std::log(std::sin(e[previous]) / std::sin(e[next]));
      J.Create(sumRow, own, 1.0);
      J.Create(sineRow, next, Cotangent(e[next]));
      J.Create(sineRow, previous, -Cotangent(e[previous]));
    }
  }
  for (unsigned int q = 0; q < nS; ++q) {
    const CWheel& wheel = topology.symPlane[q];
    const unsigned int row = nT + 2 * nI + q;
    r[row] = kPi;
    for (const unsigned int own : wheel.own) {
      r[row] -= e[own];
      J.Create(row, own, 1.0);
    }
  }
}

bool SolutionStep(const CAngleTopology& topology, double minAngle, const CFVector& o,
                  const CFVector& e, CFVector& solution, NSparseDirect::CCholesky* factor,
                  CStepWork& work)
{
  AssembleConditions(topology, e, work.J, work.r);
  // Weighted by the mesh angles: the change minimises Σ (Δk / ok)², so small angles change little.
  work.J.MultDiagInPlace(o);
  work.J.MultTransOther(work.C);
  const int result = factor != nullptr ? work.C.Solve(work.lambda, work.r, *factor)
                                       : work.C.Solve(work.lambda, work.r, true,
                                                      CSMatrix::EMatrixKind::SymPosDef);
  solution.SetSize(e.Size());
  // A failed solve has no solution to offer: an all-zero λ would pass for a step that changes
  // nothing. NaN angles make the position solve fail, so the island keeps its UVs.
  if (result != NSparseDirect::kSolved || work.lambda.HasNAN()) {
    for (double& angle : solution)
      angle = std::numeric_limits<double>::quiet_NaN();
    return false;
  }

  work.J.MultTrans(work.lambda, work.change);
  bool outOfDomain = false;
  for (unsigned int k = 0; k < e.Size(); ++k) {
    double delta = o[k] * work.change[k];
    const double a = e[k] + delta;
    if (a < 0.0 || a > kPi)
      outOfDomain = true;
    if (a < minAngle)
      delta = minAngle - e[k];
    if (e[k] + delta > kPi - minAngle)
      delta = kPi - minAngle - e[k];
    solution[k] = e[k] + delta;
  }
  return outOfDomain;
}

}

unsigned int CABF::ComputeAngles(const CSubMesh& island, double minAngle, CFVector& angles,
                                 unsigned int maxSteps)
{
  CFVector o;
  ComputeOriginalAngles(island, minAngle, o, true);
  CFVector e;
  ComputeEstimatedAngles(island, minAngle, o, e);
  angles.SetZero();
  if (maxSteps == 0)
    return 0;

  const CAngleTopology topology = GatherTopology(island);
  // The normal matrix keeps its pattern from step to step: one analysis serves them all.
  NSparseDirect::CCholesky factor;
  CStepWork work;
  unsigned int n = 0;
  while (n < maxSteps) {
    if (!SolutionStep(topology, minAngle, o, e, angles, &factor, work))
      break;
    e = angles;
    ++n;
  }
  return n;
}

void CABF::ComputeOriginalAngles(const CSubMesh& island, double minAngle, CFVector& angles,
                                 bool use3D)
{
  const unsigned int nT = island.GetTrisNB();
  angles.SetSize(3 * nT);
  for (unsigned int t = 0; t < nT; ++t) {
    const CTriUV& tri = island.GetTri(t);
    std::array<double, 3> a{};
    for (unsigned int c = 0; c < 3; ++c)
      a[c] = tri.Angles(c, use3D);
    if (a[0] < minAngle || a[1] < minAngle || a[2] < minAngle) {
      // Lowest corner wins among equal values.
      unsigned int smallest = 0;
      unsigned int largest = 0;
      for (unsigned int c = 1; c < 3; ++c) {
        if (a[c] < a[smallest])
          smallest = c;
        if (a[c] > a[largest])
          largest = c;
      }
      const unsigned int third = 3 - smallest - largest;
      const double delta = minAngle - a[smallest];
      a[smallest] = minAngle;
      a[third] += delta;
      a[largest] -= 2.0 * delta;
    }
    for (unsigned int c = 0; c < 3; ++c)
      angles[3 * t + c] = a[c];
  }
}

void CABF::ComputeEstimatedAngles(const CSubMesh& island, double minAngle,
                                  const CFVector& meshAngles, CFVector& estimated)
{
  const unsigned int nT = island.GetTrisNB();
  if (estimated.Size() != 3 * nT)
    estimated.SetSize(3 * nT);
  const std::vector<unsigned int> corners = CornerVertSubIDs(island);

  // The sum of each vertex's own angles over its island triangles.
  std::vector<double> sums(island.GetVertsNB(), 0.0);
  for (std::size_t k = 0; k < corners.size(); ++k)
    sums[corners[k]] += meshAngles[unsigned(k)];

  for (unsigned int k = 0; k < 3 * nT; ++k) {
    const unsigned int v = corners[k];
    double angle = meshAngles[k];
    if (island.IsInteriorVertex(v)) {
      const double d = 2.0 * kPi / sums[v];
      const double f = std::sqrt(std::fabs(1.0 - d));
      angle = f > 1.0 ? angle * d : angle * ((1.0 - f) + f * d);
    }
    if (angle < minAngle)
      angle = minAngle;
    if (angle > kPi - minAngle)
      angle = kPi - minAngle;
    estimated[k] = angle;
  }
}

bool CABF::ComputeSolutionAngles(const CSubMesh& island, double minAngle,
                                 const CFVector& meshAngles, const CFVector& estimate,
                                 CFVector& solution, NSparseDirect::CCholesky* factor)
{
  CStepWork work;
  return SolutionStep(GatherTopology(island), minAngle, meshAngles, estimate, solution, factor,
                      work);
}

void CABF::AngleToPosSystem(const CSubMesh& island, double minSine, const CFVector& angles,
                            CSMatrix& M, CFVector& rhs)
{
  const unsigned int nT = island.GetTrisNB();
  const unsigned int nV = island.GetVertsNB();
  const std::vector<unsigned int> corners = CornerVertSubIDs(island);
  // Transposed equation matrix: column 2t and 2t + 1 are the two equations of triangle t.
  CSMatrix T;
  T.SetSize(2 * nV, 2 * nT, 5);
  for (unsigned int t = 0; t < nT; ++t) {
    std::array<double, 3> s{};
    for (unsigned int c = 0; c < 3; ++c)
      s[c] = std::sin(angles[3 * t + c]);
    const double largest = std::max({s[0], s[1], s[2]});
    const unsigned int R = s[2] == largest ? 2 : (s[0] == largest ? 0 : 1);
    const unsigned int P = (R + 1) % 3;
    const unsigned int Q = (P + 1) % 3;
    // Law of sines: |PR| / |PQ| = sin Q / sin R.
    const double ratio = s[Q] / (s[R] < minSine ? minSine : s[R]);
    const double A = angles[3 * t + P];
    const double rc = ratio * std::cos(A);
    const double rs = ratio * std::sin(A);

    const unsigned int xP = 2 * corners[3 * t + P], yP = xP + 1;
    const unsigned int xQ = 2 * corners[3 * t + Q], yQ = xQ + 1;
    const unsigned int xR = 2 * corners[3 * t + R], yR = xR + 1;
    const unsigned int eu = 2 * t, ev = 2 * t + 1;
    // R - P = ratio Rot(A) (Q - P), one equation per axis.
    T.CreateTrans(eu, xP, rc - 1.0);
    T.CreateTrans(eu, yP, -rs);
    T.CreateTrans(ev, xP, rs);
    T.CreateTrans(ev, yP, rc - 1.0);
    T.CreateTrans(eu, xQ, -rc);
    T.CreateTrans(eu, yQ, rs);
    T.CreateTrans(ev, xQ, -rs);
    T.CreateTrans(ev, yQ, -rc);
    T.CreateTrans(eu, xR, 1.0);
    T.CreateTrans(ev, yR, 1.0);
  }
  T.MultTransOther(M);
  rhs.SetSize(M.GetRowNB());
}

unsigned int CABF::GetAngle1ID(const CSubMesh& island, const CVertexUV& vertex, unsigned int k)
{
  return GetAngleID(island, vertex, k, 1);
}

unsigned int CABF::GetAngle2ID(const CSubMesh& island, const CVertexUV& vertex, unsigned int k)
{
  return GetAngleID(island, vertex, k, 2);
}

unsigned int CABF::GetAngle3ID(const CSubMesh& island, const CVertexUV& vertex, unsigned int k)
{
  return GetAngleID(island, vertex, k, 0);
}

unsigned int CABF::GetAngleID(const CSubMesh& island, const CVertexUV& vertex, unsigned int k,
                              unsigned int offset)
{
  const CTriUV& tri = vertex.GetTri(k);
  const unsigned int t = island.GetTriSubIDFromGlobID(tri.GetID());
  const auto c = unsigned(tri.VertLocID(vertex.GetID()));
  return 3 * t + (offset + c) % 3;
}

}
