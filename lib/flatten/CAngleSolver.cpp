#include "lib/flatten/CABF.h"

#include "lib/flatten/CABFDetail.h"

#include "lib/core/NStageClock.h"
#include "lib/flatten/NUnfoldStop.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CTriUV.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace NJIX {

using namespace ABFDetail;

namespace {

// ComputeOriginalAngles from the 3D corners of every triangle (3t + c).
void OriginalAnglesOf(const std::vector<CVector3>& points, double minAngle, CFVector& angles)
{
  const auto nT = unsigned(points.size() / 3);
  SetSizeExactly(angles, 3 * nT);
  for (unsigned int t = 0; t < nT; ++t) {
    std::array<double, 3> a{};
    for (unsigned int c = 0; c < 3; ++c)
      a[c] = CTriUV::Angles(points[3 * t], points[3 * t + 1], points[3 * t + 2], c);
    RaiseSmallAngle(a, minAngle);
    for (unsigned int c = 0; c < 3; ++c)
      angles[3 * t + c] = a[c];
  }
}

}

// Conjugate gradient steps a warm round's solve may take on the held factor, and the reduction of
// the preconditioned residual they must reach (CHOLMOD's one-thread factorisation costs about 12
// of those steps; the steps converge by about 1e-2 each).
constexpr int kNearSteps = 8;
constexpr double kNearTolerance = 1e-13;

struct CABF::CAngleSolver::CImpl
{
  double minAngle = 0.0;
  CFVector o; // mesh angles
  CReducedRows rows;
  // The system without chains, built at the first solve; that of the last chain set, and the
  // set's vertices (a set with the same vertices only changes the targets).
  std::optional<CReducedSystem> plain;
  std::optional<CReducedSystem> chained;
  std::vector<std::vector<unsigned int>> chainVerts;
  // The system without chains is the leading block of every chained one: its analysis serves
  // every round, and its factor is held from step to step and round to round, the chain rows
  // bordered onto it.
  NSparseDirect::CBorderedCholesky factor;
  // Whether warm solves may take the held factor (SetFactorReuse).
  bool reuseFactor = true;
  // Fill-reducing order of the island's vertices, found for a large island (else empty).
  std::vector<int> vertexOrder;
  // Warm start (steps above 0): the answer of the last solve, from which the next starts.
  unsigned int warmSteps = 0;
  CFVector last;

  // The starting estimate of a cold solve, worked out again for each (a pass over the angles)
  // rather than held beside the mesh angles through every factorisation.
  void Estimate(CFVector& e) const
  {
    const std::vector<bool>& interior = rows.interior;
    EstimatedAnglesOf(rows.corners, interior.size(), [&interior](unsigned int v) { return bool(interior[v]); },
                      minAngle, o, e);
  }
};

const std::vector<int>& CABF::CAngleSolver::VertexOrder() const
{
  return m_Impl->vertexOrder;
}

void CABF::CAngleSolver::SetWarmStart(unsigned int steps)
{
  m_Impl->warmSteps = steps;
}

void CABF::CAngleSolver::SetFactorReuse(bool reuse)
{
  m_Impl->reuseFactor = reuse;
  if (!reuse)
    m_Impl->factor.DropFactor();
}

struct CABF::CAngleSolver::CInput::CData
{
  CReducedRows rows;
  std::vector<CVector3> points; // the 3D corners of every triangle, 3t + c
  std::vector<int> vertexOrder; // found ahead, when given
};

void CABF::CAngleSolver::CInput::GiveVertexOrder(std::vector<int> order)
{
  m_Data->vertexOrder = std::move(order);
}

CABF::CAngleSolver::COrderInput CABF::CAngleSolver::ReadForOrder(const CSubMesh& island)
{
  COrderInput input{CornerVertSubIDs(island), island.GetVertsNB(), {}};
  if (input.verticesNB >= kPlaneOrderVertices) {
    input.xyz.resize(3 * input.verticesNB);
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
      const CVector3& p = island.GetVert(v).Get3D();
      input.xyz[3 * std::size_t(v)] = p.x;
      input.xyz[3 * std::size_t(v) + 1] = p.y;
      input.xyz[3 * std::size_t(v) + 2] = p.z;
    }
  }
  return input;
}

std::vector<int> CABF::CAngleSolver::VertexOrder(const COrderInput& input)
{
  return IslandVertexOrder(input.corners, input.verticesNB, input.xyz);
}

CABF::CAngleSolver::CInput::CInput(const CSubMesh& island) : m_Data(std::make_unique<CData>())
{
  m_Data->rows = ReducedRowsRead(island);
  const unsigned int nT = island.GetTrisNB();
  m_Data->points.reserve(3 * std::size_t(nT));
  for (unsigned int t = 0; t < nT; ++t) {
    PrefetchTriAhead(island, t, true);
    const CTriUV& tri = island.GetTri(t);
    for (unsigned int c = 0; c < 3; ++c)
      m_Data->points.push_back(tri.GetVert(c).Get3D());
  }
}

CABF::CAngleSolver::CInput::~CInput() = default;
CABF::CAngleSolver::CInput::CInput(CInput&& other) noexcept = default;
CABF::CAngleSolver::CInput& CABF::CAngleSolver::CInput::operator=(CInput&& other) noexcept = default;

CABF::CAngleSolver::CAngleSolver(const CSubMesh& island, double minAngle) : CAngleSolver(CInput(island), minAngle)
{
}

CABF::CAngleSolver::CAngleSolver(CInput input, double minAngle) : m_Impl(std::make_unique<CImpl>())
{
  m_Impl->minAngle = minAngle;
  OriginalAnglesOf(input.m_Data->points, minAngle, m_Impl->o);
  m_Impl->rows = std::move(input.m_Data->rows);
  AddLoopRows(m_Impl->rows);
  const std::vector<bool>& interior = m_Impl->rows.interior;
  // A large island's system is factorised at every step of every round: the costlier ordering
  // with the cheaper factor, found once, on the vertex graph that the position system shares; the
  // chain rows of later rounds are ordered after it.
  if (2 * std::size_t(m_Impl->rows.nI) >= NSparseDirect::CCholesky::kDissectionUnknowns) {
    // An order found ahead came from the same corners by the same steps.
    std::vector<int>& ahead = input.m_Data->vertexOrder;
    m_Impl->vertexOrder = ahead.size() == interior.size() ? std::move(ahead)
                                                          : IslandVertexOrder(m_Impl->rows.corners, interior.size(),
                                                                              OrderPositions(m_Impl->rows.corners,
                                                                                             input.m_Data->points,
                                                                                             interior.size()));
    if (!m_Impl->factor.Leading().GivePermutation(RowsByVertexOrder(m_Impl->rows, m_Impl->vertexOrder))) {
      m_Impl->vertexOrder.clear();
      m_Impl->factor.Leading().SetOrdering(NSparseDirect::CCholesky::EOrdering::Dissection);
    }
  }
}

CABF::CAngleSolver::~CAngleSolver() = default;
CABF::CAngleSolver::CAngleSolver(CAngleSolver&& other) noexcept = default;
CABF::CAngleSolver& CABF::CAngleSolver::operator=(CAngleSolver&& other) noexcept = default;

void CABF::CAngleSolver::Prepare()
{
  CImpl& impl = *m_Impl;
  if (!impl.plain)
    impl.plain = AssembleReduced(impl.rows, {});
  // Only a large island's system is ordered and analysed once for all its steps; the leading
  // block of its first solve is the whole system without chains.
  if (2 * std::size_t(impl.rows.nI) < NSparseDirect::CCholesky::kDissectionUnknowns || impl.plain->rowsNB == 0)
    return;
  // The analysis and the kernel's preparation read the pattern alone, but take a view with values.
  const std::vector<double> zeros(impl.plain->S.rowIndex.size(), 0.0);
  NSparseDirect::CCompressedView view = impl.plain->S.View();
  view.values = zeros.data();
  NStageClock::Mark("unfold: analysing");
  impl.factor.Leading().PrepareFor(view);
  NStageClock::Mark("unfold: analysed");
}

unsigned int CABF::CAngleSolver::Solve(CFVector& angles, unsigned int maxSteps, const std::vector<CBorderSum>& sums)
{
  CImpl& impl = *m_Impl;
  angles.SetZero();
  if (maxSteps == 0)
    return 0;
  if (!impl.plain)
    impl.plain = AssembleReduced(impl.rows, {});
  const CReducedSystem* system = &*impl.plain;
  if (!sums.empty()) {
    const bool sameChains =
      impl.chained && impl.chainVerts.size() == sums.size() &&
      std::equal(sums.begin(), sums.end(), impl.chainVerts.begin(),
                 [](const CBorderSum& chain, const std::vector<unsigned int>& verts) { return chain.verts == verts; });
    if (sameChains) {
      for (std::size_t k = 0; k < sums.size(); ++k)
        if (impl.chained->rowOfSum[k] >= 0)
          impl.chained->base[std::size_t(impl.chained->rowOfSum[k])] = sums[k].target;
    } else {
      impl.chained = ExtendReduced(*impl.plain, impl.rows, sums);
      impl.chainVerts.clear();
      for (const CBorderSum& chain : sums)
        impl.chainVerts.push_back(chain.verts);
    }
    system = &*impl.chained;
  }
  const bool warm = impl.warmSteps > 0 && impl.last.Size() == impl.o.Size();
  // A warm start's last answer is replaced at the end of this solve: it moves into the start.
  CFVector e;
  if (warm)
    e = std::move(impl.last);
  else
    impl.Estimate(e);
  if (warm)
    maxSteps = std::min(maxSteps, impl.warmSteps);
  // A warm round's steps are near the last ones: on the factor held since, conjugate gradients
  // (two triangular solves a step) replace the factorisation while they converge fast. A cold
  // solve factorises at every step, so that it gives the fresh solve's answer bit for bit.
  const int leading = int(impl.plain->rowsNB);
  // A factor the library's own kernel filled (a large system, factorised on the workers) costs
  // about five of those steps (each two sweeps over the factor on one thread): its warm steps
  // factorise as cold ones do.
  const bool near = warm && impl.reuseFactor;
  const auto solve = [&](const NSparseDirect::CCompressedView& lower, double* values, const double* f,
                         double* lambda) {
    return near && !impl.factor.Leading().FactorisedByOwnKernel()
             ? impl.factor.SolveNearInPlace(lower, values, leading, f, lambda, kNearSteps, kNearTolerance)
             : impl.factor.SolveInPlace(lower, values, leading, f, lambda);
  };
  unsigned int n = 0;
  // Each step factorises the whole system: a stop is seen between them.
  while (n < maxSteps && !NUnfoldStop::Asked(NUnfoldStop::kAngles)) {
    if (!SolutionStep(*system, impl.minAngle, impl.o, e, angles, solve))
      break;
    e = angles;
    ++n;
  }
  if (impl.warmSteps > 0) {
    // A failed solve leaves NaN angles: the next starts cold again.
    const bool failed = std::any_of(angles.begin(), angles.end(), [](double a) { return std::isnan(a); });
    if (failed) {
      impl.last = CFVector();
    } else {
      SetSizeExactly(impl.last, angles.Size());
      std::copy(angles.begin(), angles.end(), impl.last.begin());
    }
  }
  // The position solve comes next: unless the next round's steps may take the factor, only the
  // analysis waits for it.
  if (impl.warmSteps == 0 || !impl.reuseFactor || impl.factor.Leading().FactorisedByOwnKernel())
    impl.factor.DropFactor();
  return n;
}

}
