#include "lib/flatten/NPositionSolve.h"

#include "lib/core/NParallel.h"
#include "lib/flatten/CConstraintMan.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/flatten/NSparseDirect.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace NJIX::NPositionSolve {

namespace {

using CCt = CCtMan::CCt;

// Conjugate gradient steps on a system near the factor's, and the preconditioned residual, against
// the first, at which they stop: the rounds of one island take two to four.
constexpr int kNearSteps = 8;
constexpr double kNearTolerance = 1e-13;

bool Close(double a, double b)
{
  return std::fabs(a - b) <= 1e-9 * (1.0 + std::max(std::fabs(a), std::fabs(b)));
}

// Classes of coordinates tied by x_a − x_b = c: x_i = x_root + offset_i; a class may be fixed to a
// value of its root.
class CClasses
{
public:
  explicit CClasses(std::uint32_t n)
    : m_Parent(n), m_Offset(n, 0.0), m_Size(n, 1), m_Value(n, std::numeric_limits<double>::quiet_NaN())
  {
    std::iota(m_Parent.begin(), m_Parent.end(), 0u);
  }

  std::uint32_t Find(std::uint32_t i)
  {
    // Iterative, with path compression that keeps the offsets to the root.
    std::uint32_t root = i;
    double total = 0.0;
    while (m_Parent[root] != root) {
      total += m_Offset[root];
      root = m_Parent[root];
    }
    while (m_Parent[i] != root) {
      const std::uint32_t next = m_Parent[i];
      const double rest = total - m_Offset[i];
      m_Offset[i] = total;
      m_Parent[i] = root;
      total = rest;
      i = next;
    }
    return root;
  }
  double Offset(std::uint32_t i)
  {
    Find(i);
    return m_Parent[i] == i ? 0.0 : m_Offset[i];
  }
  bool IsFixed(std::uint32_t root) const { return !std::isnan(m_Value[root]); }
  double RootValue(std::uint32_t root) const { return m_Value[root]; }

  // x_i = v; false when it contradicts an earlier fix.
  bool Fix(std::uint32_t i, double v)
  {
    const std::uint32_t r = Find(i);
    const double rootValue = v - Offset(i);
    if (IsFixed(r))
      return Close(m_Value[r], rootValue);
    m_Value[r] = rootValue;
    return true;
  }
  // x_a − x_b = c; false when it contradicts the classes (a repeated consistent tie is accepted).
  bool Tie(std::uint32_t a, std::uint32_t b, double c)
  {
    std::uint32_t ra = Find(a), rb = Find(b);
    double oa = Offset(a), ob = Offset(b);
    if (ra == rb)
      return Close(oa - ob, c);
    // Attach the smaller class: x_rb = x_ra + oa − ob − c.
    if (m_Size[ra] < m_Size[rb]) {
      std::swap(ra, rb);
      std::swap(oa, ob);
      c = -c;
    }
    const double offset = oa - ob - c;
    const double movedValue = m_Value[rb];
    m_Parent[rb] = ra;
    m_Offset[rb] = offset;
    m_Size[ra] += m_Size[rb];
    if (!std::isnan(movedValue)) {
      const double implied = movedValue - offset;
      if (IsFixed(ra))
        return Close(m_Value[ra], implied);
      m_Value[ra] = implied;
    }
    return true;
  }

private:
  std::vector<std::uint32_t> m_Parent;
  std::vector<double> m_Offset;
  std::vector<std::uint32_t> m_Size;
  std::vector<double> m_Value;
};

// The bordered system as the constraint manager builds it, for the constraint sets the
// elimination does not take.
int SolveBordered(const CSMatrix& M, const CFVector& rhs, const CCtMan& ct, CFVector& x)
{
  CSMatrix A = M;
  CFVector b = rhs;
  const CFVector guess = x;
  ct.AddConstraintsToSystem(A, guess);
  ct.AddConstraintsToSystem(b, guess, true);
  ct.AddPinMap(A);
  ct.AddPinMap(b, true);
  CFVector solution = x;
  solution.ReSize(A.GetColNB());
  const int code = A.Solve(solution, b, false);
  if (code == NSparseDirect::kSolved)
    x = solution;
  return code;
}

// The coordinates below n2 the constraints touch, ascending, each once: the rows Multipliers reads.
std::vector<std::uint32_t> ConstraintDofs(const CCtMan& ct, std::uint32_t n2)
{
  std::vector<std::uint32_t> dofs;
  for (const CCt& constraint : ct.constraints)
    for (const std::uint32_t dof : constraint.dofs)
      if (dof < n2)
        dofs.push_back(dof);
  std::sort(dofs.begin(), dofs.end());
  dofs.erase(std::unique(dofs.begin(), dofs.end()), dofs.end());
  return dofs;
}

// Multipliers of the eliminated constraints from the residual of the free rows: a coordinate
// touched by one unresolved constraint gives that constraint's multiplier, which is peeled off
// its other coordinate (constraint forests resolve fully). dofs are ConstraintDofs; remaining and
// rowCarries hold each one's residual and whether its row carries multipliers, in that order.
void Multipliers(const CCtMan& ct, const std::vector<std::uint32_t>& dofs, std::vector<double> remaining,
                 const std::vector<bool>& rowCarries, CFVector& x, std::uint32_t n2)
{
  const auto nc = std::uint32_t(ct.constraints.size());
  const auto rowOf = [&](std::uint32_t dof) {
    return std::uint32_t(std::lower_bound(dofs.begin(), dofs.end(), dof) - dofs.begin());
  };
  std::vector<std::uint32_t> count(dofs.size(), 0);
  std::vector<std::vector<std::uint32_t>> touching(dofs.size());
  for (std::uint32_t k = 0; k < nc; ++k)
    for (const std::uint32_t dof : ct.constraints[k].dofs) {
      if (dof >= n2)
        continue;
      if (const std::uint32_t r = rowOf(dof); rowCarries[r]) {
        ++count[r];
        touching[r].push_back(k);
      }
    }
  std::vector<bool> done(nc, false);
  std::vector<std::uint32_t> queue;
  for (std::uint32_t r = 0; r < dofs.size(); ++r)
    if (count[r] == 1)
      queue.push_back(r);
  // The constraints read positions only (their dofs lie below n2), which the multipliers written
  // into x leave as they are.
  const CFVector& positions = x;
  while (!queue.empty()) {
    const std::uint32_t r = queue.back();
    queue.pop_back();
    if (count[r] != 1)
      continue;
    std::uint32_t k = nc;
    for (const std::uint32_t candidate : touching[r])
      if (!done[candidate])
        k = candidate;
    if (k == nc)
      continue;
    const CCt& constraint = ct.constraints[k];
    unsigned int local = 0;
    while (constraint.dofs[local] != dofs[r])
      ++local;
    const double lambda = remaining[r] / constraint.GetDerivative(local, positions);
    x[n2 + k] = lambda;
    done[k] = true;
    for (unsigned int j = 0; j < constraint.dofs.size(); ++j) {
      const std::uint32_t dof = constraint.dofs[j];
      if (dof >= n2)
        continue;
      const std::uint32_t row = rowOf(dof);
      if (!rowCarries[row])
        continue;
      remaining[row] -= constraint.GetDerivative(j, positions) * lambda;
      if (--count[row] == 1)
        queue.push_back(row);
    }
  }
}

}

// Columns a thread sorts and sums at least.
constexpr std::size_t kMinCompressedColumns = 8192;

// Each column's entries sorted by row on the worker threads, counted, and summed into place: the
// same sort of the same entries and the same sums in the same order at any thread count.
CCompressed Compress(std::uint32_t n, const std::vector<CTriplet>& triplets)
{
  CCompressed out;
  out.n = int(n);
  std::vector<int> start(std::size_t(n) + 1, 0);
  for (const CTriplet& t : triplets)
    ++start[t.col + 1];
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<std::pair<int, double>> entries(triplets.size());
  {
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (const CTriplet& t : triplets)
      entries[std::size_t(fill[t.col]++)] = {int(t.row), t.value};
  }
  out.colStart.assign(std::size_t(n) + 1, 0);
  NParallel::For(n, kMinCompressedColumns, [&](std::size_t begin, std::size_t end) {
    for (std::size_t j = begin; j < end; ++j) {
      const auto first = entries.begin() + start[j];
      const auto last = entries.begin() + start[j + 1];
      std::sort(first, last, [](const auto& a, const auto& b) { return a.first < b.first; });
      int rows = 0;
      for (auto it = first; it != last; ++it)
        rows += it == first || it->first != (it - 1)->first ? 1 : 0;
      out.colStart[j + 1] = rows;
    }
  });
  for (std::uint32_t j = 0; j < n; ++j)
    out.colStart[j + 1] += out.colStart[j];
  out.rowIndex.assign(std::size_t(out.colStart[n]), 0);
  out.values.assign(std::size_t(out.colStart[n]), 0.0);
  NParallel::For(n, kMinCompressedColumns, [&](std::size_t begin, std::size_t end) {
    for (std::size_t j = begin; j < end; ++j) {
      const auto first = entries.begin() + start[j];
      const auto last = entries.begin() + start[j + 1];
      auto at = std::size_t(out.colStart[j]);
      for (auto it = first; it != last; ++it) {
        if (it != first && it->first == (it - 1)->first) {
          out.values[at - 1] += it->second;
          continue;
        }
        out.rowIndex[at] = it->first;
        out.values[at] = it->second;
        ++at;
      }
    }
  });
  return out;
}

namespace {

// The columns [0, m) each once: first those visitOrder hands to the place it is given (negative ids
// and repeats pass), then the rest ascending.
template <class TVisit>
std::vector<int> ColumnsInOrder(std::uint32_t m, const TVisit& visitOrder)
{
  std::vector<int> perm;
  perm.reserve(m);
  std::vector<bool> placed(m, false);
  const auto place = [&](int c) {
    if (c >= 0 && !placed[std::size_t(c)]) {
      placed[std::size_t(c)] = true;
      perm.push_back(c);
    }
  };
  visitOrder(place);
  for (std::uint32_t c = 0; c < m; ++c)
    place(int(c));
  return perm;
}

// The reduced unknowns in the order of their vertices (coordinate 2v + a of vertex v), each class at
// its first coordinate; those no vertex of the order reaches go last.
std::vector<int> ColumnsByVertexOrder(const std::vector<int>& vertexOrder, const std::vector<std::uint32_t>& root,
                                      const std::vector<int>& column, std::uint32_t m)
{
  return ColumnsInOrder(m, [&](const auto& place) {
    for (const int v : vertexOrder)
      for (std::size_t i = 2 * std::size_t(v); i < 2 * std::size_t(v) + 2 && i < root.size(); ++i)
        place(column[root[i]]);
  });
}

}

namespace {

// The coordinates' classes under the hard pin weights, the pins and the ties of the constraints,
// with each coordinate's soft pin weight w / (1 − w) and whether its weight is hard (1); false for
// what the elimination cannot take (the bordered system's then).
bool CoordinateClasses(const CCtMan& ct, std::uint32_t n2, CClasses& classes, std::vector<double>& soft,
                       std::vector<bool>& hard)
{
  soft.assign(n2, 0.0);
  hard.assign(n2, false);
  const auto weight = [&](std::uint32_t i) { return i < ct.pinWeights.size() ? ct.pinWeights[i] : 0.0; };
  for (std::uint32_t i = 0; i < n2; ++i) {
    const double w = weight(i);
    if (!(w >= 0.0 && w <= 1.0))
      return false;
    if (w == 1.0) {
      hard[i] = true;
      if (!classes.Fix(i, ct.targets[i]))
        return false;
    } else if (w > 0.0) {
      soft[i] = w / (1.0 - w);
    }
  }
  for (const CCt& constraint : ct.constraints) {
    bool ok = true;
    switch (constraint.type) {
    case CCt::CT_PIN_U:
    case CCt::CT_PIN_V:
      // A hard pin on a weighted row leaves the bordered system singular: let it say so.
      ok = !hard[constraint.dofs[0]] && classes.Fix(constraint.dofs[0], constraint.value);
      break;
    case CCt::CT_HORIZONTAL:
    case CCt::CT_VERTICAL:
      ok = !hard[constraint.dofs[0]] && !hard[constraint.dofs[1]] &&
           classes.Tie(constraint.dofs[0], constraint.dofs[1], 0.0);
      break;
    case CCt::CT_RIGID_U:
    case CCt::CT_RIGID_V:
      ok = !hard[constraint.dofs[0]] && !hard[constraint.dofs[1]] &&
           classes.Tie(constraint.dofs[0], constraint.dofs[1], constraint.value);
      break;
    default:
      ok = false;
    }
    if (!ok)
      return false;
  }
  return true;
}

// The reduced unknowns, one per free class: each coordinate's class root and its column (−1 when
// fixed), and its known part (the fixed value, or the offset inside a free class).
struct CReducedUnknowns
{
  std::vector<std::uint32_t> root;
  std::vector<int> column;
  std::vector<double> known;
  std::uint32_t m = 0;

  int ColumnOf(std::uint32_t i) const { return column[root[i]]; }
};

CReducedUnknowns ReducedUnknowns(CClasses& classes, std::uint32_t n2)
{
  CReducedUnknowns r;
  r.root.resize(n2);
  std::vector<double> offset(n2);
  r.column.assign(n2, -1);
  for (std::uint32_t i = 0; i < n2; ++i) {
    r.root[i] = classes.Find(i);
    offset[i] = classes.Offset(i);
  }
  for (std::uint32_t i = 0; i < n2; ++i)
    if (r.root[i] == i && !classes.IsFixed(i))
      r.column[i] = int(r.m++);
  r.known.resize(n2);
  for (std::uint32_t i = 0; i < n2; ++i)
    r.known[i] = (classes.IsFixed(r.root[i]) ? classes.RootValue(r.root[i]) : 0.0) + offset[i];
  return r;
}

// K y = f over the reduced unknowns from the lower triangle of M mirrored (K exactly symmetric),
// the soft pins on its diagonal; K as triplets of its lower triangle.
void ReducedRealSystem(const CSMatrix& M, const CFVector& rhs, const CCtMan& ct, const CReducedUnknowns& r,
                       const std::vector<double>& soft, std::vector<CTriplet>& triplets, std::vector<double>& f)
{
  const std::uint32_t n2 = M.GetColNB();
  triplets.reserve(M.GetNNZ() + n2);
  f.assign(r.m, 0.0);
  for (std::uint32_t i = 0; i < n2 && i < rhs.Size(); ++i)
    if (r.ColumnOf(i) >= 0)
      f[std::size_t(r.ColumnOf(i))] += rhs[i] + soft[i] * (ct.targets.size() > i ? ct.targets[i] : 0.0);
  for (std::uint32_t j = 0; j < n2; ++j) {
    const int cj = r.ColumnOf(j);
    for (const CSElem& e : M.GetCol(j)) {
      const std::uint32_t i = e.m_Index;
      if (i < j || i >= n2)
        continue;
      const int ci = r.ColumnOf(i);
      const double v = e.m_Value;
      // Entry (i, j) and its mirror (j, i); K keeps its lower triangle only.
      if (ci >= 0)
        f[std::size_t(ci)] -= v * r.known[j];
      if (cj >= 0 && i != j)
        f[std::size_t(cj)] -= v * r.known[i];
      if (ci >= 0 && cj >= 0) {
        const auto low = std::uint32_t(std::min(ci, cj)), high = std::uint32_t(std::max(ci, cj));
        triplets.push_back({high, low, v});
        if (i != j && ci == cj)
          triplets.push_back({high, low, v});
      }
    }
  }
  for (std::uint32_t i = 0; i < n2; ++i) {
    const int ci = r.ColumnOf(i);
    if (ci >= 0 && soft[i] != 0.0) {
      triplets.push_back({std::uint32_t(ci), std::uint32_t(ci), soft[i]});
      f[std::size_t(ci)] -= soft[i] * r.known[i];
    }
  }
}

// y = K⁻¹ f, through the held factor when there is one.
int SolveReducedReal(std::vector<CTriplet>& triplets, const std::vector<double>& f, const CReducedUnknowns& r,
                     NSparseDirect::CCholesky* factor, const std::vector<int>* vertexOrder, std::vector<double>& y)
{
  const CCompressed K = Compress(r.m, triplets);
  triplets = {};
  const NSparseDirect::CCompressedView view = K.View();
  if (factor != nullptr && vertexOrder != nullptr && factor->AnalysesNB() == 0)
    factor->GivePermutation(ColumnsByVertexOrder(*vertexOrder, r.root, r.column, r.m));
  NSparseDirect::CCholesky local;
  // The next round's system differs from this one by the eased angles only: preconditioned by
  // this factor, a few conjugate gradient steps solve it.
  return factor != nullptr ? factor->SolveLowerNear(view, f.data(), y.data(), kNearSteps, kNearTolerance)
                           : local.SolveLower(view, f.data(), y.data());
}

// The multipliers from the residual of the rows that carry them (those without a hard weight).
void RealMultipliers(const CSMatrix& M, const CFVector& rhs, const CCtMan& ct, const std::vector<double>& soft,
                     const std::vector<bool>& hard, CFVector& solution)
{
  const std::uint32_t n2 = M.GetColNB();
  std::vector<double> residual(n2, 0.0);
  std::vector<bool> carries(n2, false);
  for (std::uint32_t i = 0; i < n2; ++i) {
    carries[i] = !hard[i];
    residual[i] = (i < rhs.Size() ? rhs[i] : 0.0) -
                  soft[i] * (solution[i] - (ct.targets.size() > i ? ct.targets[i] : 0.0));
  }
  for (std::uint32_t j = 0; j < n2; ++j)
    for (const CSElem& e : M.GetCol(j))
      if (e.m_Index < n2)
        residual[e.m_Index] -= e.m_Value * solution[j];
  const std::vector<std::uint32_t> dofs = ConstraintDofs(ct, n2);
  std::vector<double> remaining(dofs.size());
  std::vector<bool> rowCarries(dofs.size());
  for (std::size_t k = 0; k < dofs.size(); ++k) {
    remaining[k] = residual[dofs[k]];
    rowCarries[k] = carries[dofs[k]];
  }
  Multipliers(ct, dofs, std::move(remaining), rowCarries, solution, n2);
}

}

int Solve(const CSMatrix& M, const CFVector& rhs, const CCtMan& ct, CFVector& x, NSparseDirect::CCholesky* factor,
          const std::vector<int>* vertexOrder)
{
  const std::uint32_t n2 = M.GetColNB();
  const auto nc = std::uint32_t(ct.constraints.size());
  CClasses classes(n2);
  std::vector<double> soft;
  std::vector<bool> hard;
  if (!ct.energies.empty() || !CoordinateClasses(ct, n2, classes, soft, hard))
    return SolveBordered(M, rhs, ct, x);
  const CReducedUnknowns reduced = ReducedUnknowns(classes, n2);
  std::vector<CTriplet> triplets;
  std::vector<double> f;
  ReducedRealSystem(M, rhs, ct, reduced, soft, triplets, f);
  std::vector<double> y(reduced.m, 0.0);
  if (reduced.m > 0) {
    const int code = SolveReducedReal(triplets, f, reduced, factor, vertexOrder, y);
    if (code != NSparseDirect::kSolved)
      return code;
  }
  CFVector solution(n2 + nc);
  for (std::uint32_t i = 0; i < n2; ++i) {
    const int ci = reduced.ColumnOf(i);
    solution[i] = reduced.known[i] + (ci >= 0 ? y[std::size_t(ci)] : 0.0);
  }
  if (nc > 0)
    RealMultipliers(M, rhs, ct, soft, hard, solution);
  x = solution;
  return NSparseDirect::kSolved;
}

namespace {

// The fixed value of each coordinate (NaN: free) under the manager's pins and hard weights; false
// when two fixes contradict each other or a pin falls on a hard weight (Solve's bordered path
// reports those).
bool FixedCoordinates(const CCtMan& ct, std::uint32_t n2, std::vector<double>& fixed)
{
  fixed.assign(n2, std::numeric_limits<double>::quiet_NaN());
  for (std::uint32_t i = 0; i < n2; ++i) {
    const double w = i < ct.pinWeights.size() ? ct.pinWeights[i] : 0.0;
    if (!(w >= 0.0 && w <= 1.0))
      return false;
    if (w == 1.0)
      fixed[i] = ct.targets[i];
  }
  for (const CCt& constraint : ct.constraints) {
    if (constraint.type != CCt::CT_PIN_U && constraint.type != CCt::CT_PIN_V)
      return false;
    const std::uint32_t dof = constraint.dofs[0];
    if (dof >= n2 || (dof < ct.pinWeights.size() && ct.pinWeights[dof] == 1.0))
      return false;
    if (std::isnan(fixed[dof]))
      fixed[dof] = constraint.value;
    else if (!Close(fixed[dof], constraint.value))
      return false;
  }
  return true;
}

double SoftWeight(const CCtMan& ct, std::uint32_t i)
{
  const double w = i < ct.pinWeights.size() ? ct.pinWeights[i] : 0.0;
  return w > 0.0 && w < 1.0 ? w / (1.0 - w) : 0.0;
}

// The free vertices (complex columns) in the order of vertexOrder, those it does not reach last.
std::vector<int> VerticesByOrder(const std::vector<int>& vertexOrder, const std::vector<int>& column, std::uint32_t m)
{
  return ColumnsInOrder(m, [&](const auto& place) {
    for (const int v : vertexOrder)
      if (v >= 0 && std::size_t(v) < column.size())
        place(column[std::size_t(v)]);
  });
}

// Rows `rows` (vertices, ascending) of H z for H given by its lower triangle (complex,
// interleaved): y gets two doubles per row, in that order, each with the same sums in the same
// order as the whole product walked column by column, each entry and its mirror: a row takes the
// entries left of the diagonal in its row, column by column, then its own column's.
void MultiplyHermitianRows(const CComplexLower& H, const std::vector<double>& z, const std::vector<std::uint32_t>& rows,
                           std::vector<double>& y)
{
  const auto n = std::size_t(H.colStart.size() - 1);
  // Each vertex's place in y, kNotNeeded for the rows not asked for.
  constexpr std::size_t kNotNeeded = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> slotOf(n, kNotNeeded);
  for (std::size_t k = 0; k < rows.size(); ++k)
    slotOf[rows[k]] = 2 * k;
  y.assign(2 * rows.size(), 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    for (int p = H.colStart[j]; p < H.colStart[j + 1]; ++p) {
      const auto i = std::size_t(H.rowIndex[std::size_t(p)]);
      if (slotOf[i] == kNotNeeded || i == j)
        continue;
      const double hr = H.values[2 * std::size_t(p)], hi = H.values[2 * std::size_t(p) + 1];
      const std::size_t at = slotOf[i];
      y[at] += hr * z[2 * j] - hi * z[2 * j + 1];
      y[at + 1] += hr * z[2 * j + 1] + hi * z[2 * j];
    }
    if (slotOf[j] == kNotNeeded)
      continue;
    const std::size_t at = slotOf[j];
    for (int p = H.colStart[j]; p < H.colStart[j + 1]; ++p) {
      const auto i = std::size_t(H.rowIndex[std::size_t(p)]);
      const double hr = H.values[2 * std::size_t(p)], hi = H.values[2 * std::size_t(p) + 1];
      if (i == j) {
        y[at] += hr * z[2 * j] - hi * z[2 * j + 1];
        y[at + 1] += hr * z[2 * j + 1] + hi * z[2 * j];
        continue;
      }
      y[at] += hr * z[2 * i] + hi * z[2 * i + 1];
      y[at + 1] += hr * z[2 * i + 1] - hi * z[2 * i];
    }
  }
}


}

namespace {

// Vertices a thread takes at least in the reduced complex system's build.
constexpr std::size_t kMinFreeColumns = 8192;

// f_a −= h_ab z_b over the fixed vertices' columns b, in order, for their free rows a.
void AddFixedColumns(const CComplexLower& H, const std::vector<int>& column, const std::vector<double>& known,
                     std::vector<double>& f)
{
  const auto n = std::uint32_t(H.colStart.size() - 1);
  for (std::uint32_t b = 0; b < n; ++b) {
    if (column[b] >= 0)
      continue;
    for (int p = H.colStart[b]; p < H.colStart[b + 1]; ++p) {
      const auto a = std::uint32_t(H.rowIndex[std::size_t(p)]);
      const int ca = column[a];
      if (ca < 0)
        continue;
      const double hr = H.values[2 * std::size_t(p)], hi = H.values[2 * std::size_t(p) + 1];
      const double zr = known[2 * b], zi = known[2 * b + 1];
      f[2 * std::size_t(ca)] -= hr * zr - hi * zi;
      f[2 * std::size_t(ca) + 1] -= hr * zi + hi * zr;
    }
  }
}

// The m free vertices in their columns' order.
std::vector<std::uint32_t> FreeVerticesByColumn(const std::vector<int>& column, std::uint32_t m)
{
  std::vector<std::uint32_t> vertexOf(m);
  for (std::uint32_t v = 0; v < column.size(); ++v)
    if (column[v] >= 0)
      vertexOf[std::size_t(column[v])] = v;
  return vertexOf;
}

// K's column starts, counted on the workers; rowIndex sized.
void ReducedPattern(const CComplexLower& H, const std::vector<int>& column, const std::vector<std::uint32_t>& vertexOf,
                    CComplexLower& K)
{
  const auto m = std::uint32_t(vertexOf.size());
  K.colStart.assign(std::size_t(m) + 1, 0);
  NParallel::For(m, kMinFreeColumns, [&](std::size_t begin, std::size_t end) {
    for (std::size_t cb = begin; cb < end; ++cb) {
      const std::uint32_t b = vertexOf[cb];
      int count = 0;
      for (int p = H.colStart[b]; p < H.colStart[b + 1]; ++p)
        count += column[std::size_t(H.rowIndex[std::size_t(p)])] >= 0 ? 1 : 0;
      K.colStart[cb + 1] = count;
    }
  });
  for (std::uint32_t cb = 0; cb < m; ++cb)
    K.colStart[cb + 1] += K.colStart[cb];
  K.rowIndex.assign(std::size_t(K.colStart[m]), 0);
}

// Free column cb (vertex b): its entries of K with the pin weight on the diagonal, and its share
// of f: the pin's target, then f_b −= conj(h_ab) z_a over its fixed rows a.
void FillReducedColumn(const CComplexLower& H, const CCtMan& ct, const std::vector<int>& column,
                       const std::vector<double>& known, std::uint32_t b, std::size_t cb, CComplexLower& K,
                       std::vector<double>& f)
{
  const auto target = [&](std::uint32_t i) { return i < ct.targets.size() ? ct.targets[i] : 0.0; };
  const double soft = SoftWeight(ct, 2 * b);
  f[2 * cb] += soft * target(2 * b);
  f[2 * cb + 1] += soft * target(2 * b + 1);
  auto at = std::size_t(K.colStart[cb]);
  for (int p = H.colStart[b]; p < H.colStart[b + 1]; ++p) {
    const auto a = std::uint32_t(H.rowIndex[std::size_t(p)]);
    const double hr = H.values[2 * std::size_t(p)], hi = H.values[2 * std::size_t(p) + 1];
    const int ca = column[a];
    if (ca >= 0) {
      K.rowIndex[at] = ca;
      K.values[2 * at] = a == b ? hr + soft : hr;
      K.values[2 * at + 1] = a == b ? 0.0 : hi;
      ++at;
      continue;
    }
    const double zr = known[2 * a], zi = known[2 * a + 1];
    f[2 * cb] -= hr * zr + hi * zi;
    f[2 * cb + 1] -= hr * zi - hi * zr;
  }
}

// The reduced system K y = f of SolveComplex over the free vertices (lower triangle, pin weights on
// the diagonal), f from the pins' targets and the fixed vertices' couplings. The fixed vertices'
// columns first, in order (what they give a free row comes before all that row's own column gives
// it in a walk of the columns in order), then the free columns side by side on the worker
// threads: the same values in the same order as one walk.
void ReducedSystem(const CComplexLower& H, const CCtMan& ct, const std::vector<int>& column, std::uint32_t m,
                   const std::vector<double>& known, CComplexLower& K, std::vector<double>& f)
{
  f.assign(2 * std::size_t(m), 0.0);
  AddFixedColumns(H, column, known, f);
  const std::vector<std::uint32_t> vertexOf = FreeVerticesByColumn(column, m);
  ReducedPattern(H, column, vertexOf, K);
  K.values.assign(2 * K.rowIndex.size(), 0.0);
  NParallel::For(m, kMinFreeColumns, [&](std::size_t begin, std::size_t end) {
    for (std::size_t cb = begin; cb < end; ++cb)
      FillReducedColumn(H, ct, column, known, vertexOf[cb], cb, K, f);
  });
}

// Each vertex's column of the reduced system (its u free, so its v too), −1 when fixed; m the
// free vertices' count.
std::vector<int> FreeColumns(const std::vector<double>& fixed, std::uint32_t& m)
{
  const auto n = std::uint32_t(fixed.size() / 2);
  std::vector<int> column(n, -1);
  m = 0;
  for (std::uint32_t v = 0; v < n; ++v)
    if (std::isnan(fixed[2 * v]))
      column[v] = int(m++);
  return column;
}

// The fixed coordinates' values, 0 where free.
std::vector<double> KnownCoordinates(const std::vector<double>& fixed)
{
  std::vector<double> known(fixed.size(), 0.0);
  for (std::size_t i = 0; i < fixed.size(); ++i)
    if (!std::isnan(fixed[i]))
      known[i] = fixed[i];
  return known;
}

// y = K⁻¹ f through the held factor's analysis when there is one; notPosDef when the
// factorisation found K not positive definite.
int SolveReducedSystem(const CComplexLower& K, const std::vector<double>& f, const std::vector<int>& column,
                       std::uint32_t m, CHeldFactor* held, const std::vector<int>* vertexOrder, bool& notPosDef,
                       std::vector<double>& y)
{
  CHermitianCholesky local;
  CHermitianCholesky& factor = held != nullptr ? held->complex : local;
  if (vertexOrder != nullptr && factor.AnalysesNB() == 0)
    factor.GivePermutation(VerticesByOrder(*vertexOrder, column, m));
  // Factorised at every round, on the kept analysis: the complex factor costs about five
  // conjugate gradient steps on it, and the rounds' next systems (nefertiti-1m, 20k to 105k
  // vertices) needed more than that.
  const int code = factor.Solve(K.View(), f.data(), y.data());
  // The next solve factorises again: only the analysis is kept for it, not the values (an
  // island's next round factorises its angle system meanwhile).
  if (held != nullptr)
    factor.DropFactor();
  if (code != NSparseDirect::kSolved)
    notPosDef = factor.NotPosDef();
  return code;
}

// Every coordinate: the free ones from y, the fixed ones known.
std::vector<double> WholeCoordinates(const std::vector<int>& column, const std::vector<double>& y,
                                     const std::vector<double>& known)
{
  const auto n = std::uint32_t(column.size());
  std::vector<double> z(2 * std::size_t(n));
  for (std::uint32_t v = 0; v < n; ++v)
    for (std::uint32_t a = 0; a < 2; ++a)
      z[2 * v + a] = column[v] >= 0 ? y[2 * std::size_t(column[v]) + a] : known[2 * v + a];
  return z;
}

// The constraints' multipliers into solution from the residual of the rows that carry them (the
// real form's H z, needed at the constraints' rows alone).
void AddMultipliers(const CComplexLower& H, const CCtMan& ct, const std::vector<double>& z, CFVector& solution)
{
  const auto n2 = std::uint32_t(z.size());
  const auto target = [&](std::uint32_t i) { return i < ct.targets.size() ? ct.targets[i] : 0.0; };
  const std::vector<std::uint32_t> dofs = ConstraintDofs(ct, n2);
  std::vector<std::uint32_t> rows;
  for (const std::uint32_t dof : dofs)
    if (rows.empty() || rows.back() != dof / 2)
      rows.push_back(dof / 2);
  std::vector<double> Hz;
  MultiplyHermitianRows(H, z, rows, Hz);
  std::vector<double> residual(dofs.size());
  std::vector<bool> carries(dofs.size());
  for (std::size_t r = 0, row = 0; r < dofs.size(); ++r) {
    const std::uint32_t i = dofs[r];
    while (rows[row] != i / 2)
      ++row;
    const double w = i < ct.pinWeights.size() ? ct.pinWeights[i] : 0.0;
    carries[r] = w != 1.0;
    residual[r] = -SoftWeight(ct, i) * (z[i] - target(i)) - Hz[2 * row + i % 2];
  }
  Multipliers(ct, dofs, std::move(residual), carries, solution, n2);
}

}

namespace {

// TakesComplexForm with the fixed coordinates found: fixed as FixedCoordinates gives them.
bool ComplexFormFixed(const CCtMan& ct, std::uint32_t n2, std::vector<double>& fixed)
{
  if (!ct.energies.empty() || n2 % 2 != 0 || !FixedCoordinates(ct, n2, fixed))
    return false;
  for (std::uint32_t i = 0; i < n2; i += 2)
    if (std::isnan(fixed[i]) != std::isnan(fixed[i + 1]) || SoftWeight(ct, i) != SoftWeight(ct, i + 1))
      return false;
  return true;
}

}

bool TakesComplexForm(const CCtMan& ct, std::uint32_t n2)
{
  std::vector<double> fixed;
  return ComplexFormFixed(ct, n2, fixed);
}

int PrepareComplex(const CComplexLower& pattern, const CCtMan& ct, CHeldFactor& held,
                   const std::vector<int>* vertexOrder)
{
  const auto n = std::uint32_t(pattern.colStart.size() - 1);
  std::vector<double> fixed;
  if (!ComplexFormFixed(ct, 2 * n, fixed))
    return NSparseDirect::kFailed;
  // SolveComplex's free vertices and reduced pattern, without values.
  std::uint32_t m = 0;
  const std::vector<int> column = FreeColumns(fixed, m);
  if (m == 0)
    return NSparseDirect::kSolved;
  const std::vector<std::uint32_t> vertexOf = FreeVerticesByColumn(column, m);
  CComplexLower K;
  ReducedPattern(pattern, column, vertexOf, K);
  NParallel::For(m, kMinFreeColumns, [&](std::size_t begin, std::size_t end) {
    for (std::size_t cb = begin; cb < end; ++cb) {
      const std::uint32_t b = vertexOf[cb];
      auto at = std::size_t(K.colStart[cb]);
      for (int p = pattern.colStart[b]; p < pattern.colStart[b + 1]; ++p)
        if (const int ca = column[std::size_t(pattern.rowIndex[std::size_t(p)])]; ca >= 0)
          K.rowIndex[at++] = ca;
    }
  });
  if (vertexOrder != nullptr && held.complex.AnalysesNB() == 0)
    held.complex.GivePermutation(VerticesByOrder(*vertexOrder, column, m));
  return held.complex.Prepare(K.View());
}

int SolveComplex(const CComplexLower& H, const CCtMan& ct, CFVector& x, CHeldFactor* held,
                 const std::vector<int>* vertexOrder, bool& notPosDef)
{
  notPosDef = false;
  const auto n = std::uint32_t(H.colStart.size() - 1);
  const std::uint32_t n2 = 2 * n;
  const auto nc = std::uint32_t(ct.constraints.size());
  std::vector<double> fixed;
  if (!ComplexFormFixed(ct, n2, fixed))
    return NSparseDirect::kFailed;

  std::uint32_t m = 0;
  const std::vector<int> column = FreeColumns(fixed, m);
  const std::vector<double> known = KnownCoordinates(fixed);
  CComplexLower K;
  std::vector<double> f;
  ReducedSystem(H, ct, column, m, known, K, f);
  std::vector<double> y(2 * std::size_t(m), 0.0);
  if (m > 0) {
    const int code = SolveReducedSystem(K, f, column, m, held, vertexOrder, notPosDef, y);
    if (code != NSparseDirect::kSolved)
      return code;
  }

  const std::vector<double> z = WholeCoordinates(column, y, known);
  CFVector solution(n2 + nc);
  for (std::uint32_t i = 0; i < n2; ++i)
    solution[i] = z[i];
  if (nc > 0)
    AddMultipliers(H, ct, z, solution);
  x = solution;
  return NSparseDirect::kSolved;
}

namespace {

// The Dirichlet system K for both coordinates, one after the other on CHOLMOD's minimum degree order.
int SolveDirichletApart(const NSparseDirect::CCompressedView& K, const std::vector<double>& fu,
                        const std::vector<double>& fv, std::vector<double>& yu, std::vector<double>& yv,
                        NSparseDirect::CCholesky& factor)
{
  // Solved once: from the size where the default ordering tries nested dissection (seconds, and
  // one at a time with the orderings of other islands), minimum degree alone.
  if (K.n >= int(NSparseDirect::CCholesky::kDissectionUnknowns))
    factor.SetOrdering(NSparseDirect::CCholesky::EOrdering::MinimumDegree);
  int code = factor.Solve(K, fu.data(), yu.data());
  if (code == NSparseDirect::kSolved)
    code = factor.NotPosDef() ? factor.Solve(K, fv.data(), yv.data()) : factor.SolveFactorised(fv.data(), yv.data());
  return code;
}

// The same in the given order of K's columns, both coordinates in one solve: a large factor is
// then filled and swept on the worker threads (the same bits at any thread count).
int SolveDirichletInOrder(const NSparseDirect::CCompressedView& K, std::vector<int> perm, const std::vector<double>& fu,
                          const std::vector<double>& fv, std::vector<double>& yu, std::vector<double>& yv)
{
  NSparseDirect::CCholesky factor;
  if (!factor.GivePermutation(std::move(perm))) {
    NSparseDirect::CCholesky apart;
    return SolveDirichletApart(K, fu, fv, yu, yv, apart);
  }
  int code = factor.Analyse(K);
  if (code == NSparseDirect::kSolved)
    code = factor.Factorise(K);
  if (factor.NotPosDef()) {
    NSparseDirect::CCholesky apart;
    return SolveDirichletApart(K, fu, fv, yu, yv, apart);
  }
  if (code != NSparseDirect::kSolved)
    return code;
  const std::size_t m = fu.size();
  std::vector<double> f(2 * m), y(2 * m);
  std::copy(fu.begin(), fu.end(), f.begin());
  std::copy(fv.begin(), fv.end(), f.begin() + std::ptrdiff_t(m));
  code = factor.SolveFactorisedPlain(f.data(), y.data(), 2);
  if (code != NSparseDirect::kSolved)
    return code;
  std::copy(y.begin(), y.begin() + std::ptrdiff_t(m), yu.begin());
  std::copy(y.begin() + std::ptrdiff_t(m), y.end(), yv.begin());
  return code;
}

// SolveDirichlet with the factor of the unordered solve given (the ordered one holds its own).
int SolveDirichletWith(std::uint32_t n, const std::vector<CTriplet>& laplacian, const std::vector<bool>& hasRow,
                       const std::vector<bool>& onBoundary, const std::vector<double>& boundary, CFVector& out,
                       const std::vector<int>* vertexOrder, NSparseDirect::CCholesky& factor)
{
  std::vector<int> column(n, -1);
  std::uint32_t m = 0;
  for (std::uint32_t v = 0; v < n; ++v) {
    if (hasRow[v] == onBoundary[v])
      return NSparseDirect::kFailed;
    if (hasRow[v])
      column[v] = int(m++);
  }
  std::vector<CTriplet> triplets;
  triplets.reserve(laplacian.size());
  std::vector<double> fu(m, 0.0), fv(m, 0.0);
  for (const CTriplet& t : laplacian) {
    const int r = column[t.row];
    if (r < 0)
      continue;
    const int c = column[t.col];
    if (c >= 0) {
      triplets.push_back({std::uint32_t(r), std::uint32_t(c), t.value});
    } else {
      fu[std::size_t(r)] -= t.value * boundary[2 * std::size_t(t.col)];
      fv[std::size_t(r)] -= t.value * boundary[2 * std::size_t(t.col) + 1];
    }
  }
  std::vector<double> yu(m, 0.0), yv(m, 0.0);
  if (m > 0) {
    const CCompressed K = Compress(m, triplets);
    const int code = vertexOrder != nullptr && vertexOrder->size() == n
                       ? SolveDirichletInOrder(K.View(), VerticesByOrder(*vertexOrder, column, m), fu, fv, yu, yv)
                       : SolveDirichletApart(K.View(), fu, fv, yu, yv, factor);
    if (code != NSparseDirect::kSolved)
      return code;
  }
  out.SetSize(2 * n);
  for (std::uint32_t v = 0; v < n; ++v) {
    const int c = column[v];
    out[2 * v] = c >= 0 ? yu[std::size_t(c)] : boundary[2 * std::size_t(v)];
    out[2 * v + 1] = c >= 0 ? yv[std::size_t(c)] : boundary[2 * std::size_t(v) + 1];
  }
  for (const double value : out)
    if (std::isnan(value))
      return NSparseDirect::kFailed;
  return NSparseDirect::kSolved;
}

}

int SolveDirichlet(std::uint32_t n, const std::vector<CTriplet>& laplacian, const std::vector<bool>& hasRow,
                   const std::vector<bool>& onBoundary, const std::vector<double>& boundary, CFVector& out,
                   const std::vector<int>* vertexOrder)
{
  NSparseDirect::CCholesky factor;
  return SolveDirichletWith(n, laplacian, hasRow, onBoundary, boundary, out, vertexOrder, factor);
}

int SolveDirichlet(std::uint32_t n, const std::vector<CTriplet>& laplacian, const std::vector<bool>& hasRow,
                   const std::vector<bool>& onBoundary, const std::vector<double>& boundary, CFVector& out,
                   NSparseDirect::CCholesky& factor)
{
  return SolveDirichletWith(n, laplacian, hasRow, onBoundary, boundary, out, nullptr, factor);
}

}
