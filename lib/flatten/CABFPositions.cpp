#include "lib/flatten/CABF.h"

#include "lib/flatten/CABFDetail.h"

#include "lib/flatten/CSMatrix.h"
#include "lib/core/NParallel.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/islands/CSubMeshUV.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <span>
#include <vector>

namespace NJIX {

using namespace ABFDetail;

namespace {

// Where each vertex's slots start (nV + 1 entries) when it takes three per triangle it is a corner
// of: room for the corners of its triangles, each triangle counted apart.
std::vector<std::uint32_t> CornerSlotStarts(std::span<const std::array<std::uint32_t, 3>> triCorners, unsigned int nV)
{
  std::vector<std::uint32_t> start(std::size_t(nV) + 1, 0);
  for (const std::array<std::uint32_t, 3>& tri : triCorners)
    for (const std::uint32_t v : tri)
      start[v + 1] += 3;
  for (unsigned int v = 0; v < nV; ++v)
    start[v + 1] += start[v];
  return start;
}

}

void CABF::AngleToPosSystem(const CSubMesh& island, double minSine, const CFVector& angles,
                            CSMatrix& M, CFVector& rhs)
{
  const std::vector<unsigned int> flat = CornerVertSubIDs(island);
  std::vector<std::array<std::uint32_t, 3>> corners(island.GetTrisNB());
  for (std::size_t t = 0; t < corners.size(); ++t)
    corners[t] = {flat[3 * t], flat[3 * t + 1], flat[3 * t + 2]};
  AngleToPosSystem(corners, island.GetVertsNB(), minSine, angles, M, rhs);
}

void CABF::AngleToPosSystem(std::span<const std::array<std::uint32_t, 3>> triCorners, unsigned int nV,
                            double minSine, const CFVector& angles, CSMatrix& M, CFVector& rhs)
{
  const auto nT = unsigned(triCorners.size());
  const auto corner = [&](unsigned int t, unsigned int c) { return triCorners[t][c]; };
  // M = E Eᵀ, E holding the two equations of each triangle as its columns 2t and 2t + 1. Entry
  // (i, j) sums its products equation after equation, and each column of M holds its entries in
  // the order they are first met: the matrix a sparse product of E would give, found without
  // searching its columns. A vertex meets the vertices of its triangles only: its column slots
  // are its neighbours' coordinates.
  const std::vector<std::uint32_t> start = CornerSlotStarts(triCorners, nV);
  std::vector<std::uint32_t> neighbour(start[nV]);
  std::vector<std::uint32_t> count(nV, 0);
  const auto slotOf = [&](unsigned int w, unsigned int u) {
    const std::uint32_t* first = neighbour.data() + start[w];
    for (std::uint32_t k = 0; k < count[w]; ++k)
      if (first[k] == u)
        return k;
    neighbour[start[w] + count[w]] = u;
    return count[w]++;
  };
  // Per triangle, the neighbour slot of corner d's vertex in corner c's: entry 9t + 3c + d.
  std::vector<std::uint32_t> pairSlot(9 * std::size_t(nT));
  for (unsigned int t = 0; t < nT; ++t)
    for (unsigned int c = 0; c < 3; ++c)
      for (unsigned int d = 0; d < 3; ++d)
        pairSlot[9 * std::size_t(t) + 3 * c + d] = slotOf(corner(t, c), corner(t, d));
  // Column x (2w) and y (2w + 1) of vertex w: two slots per neighbour of w, one per axis; the
  // neighbours found, not the room kept for them.
  std::vector<std::uint32_t> found(std::size_t(nV) + 1, 0);
  for (unsigned int v = 0; v < nV; ++v)
    found[v + 1] = found[v] + count[v];
  const auto columnSlots = [&](std::uint32_t column) { return 2 * std::size_t(found[column / 2]); };
  std::vector<double> value(2 * std::size_t(found[nV]) * 2, 0.0);
  std::vector<std::uint32_t> firstMet(value.size(), 0);
  std::vector<std::uint32_t> metNB(2 * std::size_t(nV), 0);
  // Coordinate row of the vertex at corner rowCorner into column of the vertex at columnCorner.
  const auto add = [&](unsigned int t, std::uint32_t row, unsigned int rowCorner, std::uint32_t column,
                       unsigned int columnCorner, double product) {
    const unsigned int w = column / 2;
    const std::size_t base = 2 * columnSlots(column) + (column % 2) * 2 * std::size_t(count[w]);
    const std::size_t slot = base + 2 * std::size_t(pairSlot[9 * std::size_t(t) + 3 * columnCorner + rowCorner]) + row % 2;
    if (firstMet[slot] == 0)
      firstMet[slot] = ++metNB[column];
    value[slot] += product;
  };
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

    const std::uint32_t xP = 2 * corner(t, P), yP = xP + 1;
    const std::uint32_t xQ = 2 * corner(t, Q), yQ = xQ + 1;
    const std::uint32_t xR = 2 * corner(t, R), yR = xR + 1;
    // R - P = ratio Rot(A) (Q - P), one equation per axis.
    struct STerm
    {
      std::uint32_t coordinate;
      unsigned int corner;
      double value;
    };
    const std::array<STerm, 5> eu = {{{xP, P, rc - 1.0}, {yP, P, -rs}, {xQ, Q, -rc}, {yQ, Q, rs}, {xR, R, 1.0}}};
    const std::array<STerm, 5> ev = {{{xP, P, rs}, {yP, P, rc - 1.0}, {xQ, Q, -rs}, {yQ, Q, -rc}, {yR, R, 1.0}}};
    for (const auto* equation : {&eu, &ev})
      for (const STerm& outer : *equation)
        for (const STerm& inner : *equation)
          add(t, outer.coordinate, outer.corner, inner.coordinate, inner.corner, outer.value * inner.value);
    // Neither equation couples R's two coordinates: held as zeros, so that the pattern does not
    // depend on which corner the angles make R, and the rounds of an island keep one analysis.
    add(t, xR, R, yR, R, 0.0);
    add(t, yR, R, xR, R, 0.0);
  }
  M.SetSize(2 * nV, 2 * nV);
  std::vector<std::pair<std::uint32_t, std::size_t>> met;
  for (std::uint32_t column = 0; column < 2 * nV; ++column) {
    const unsigned int w = column / 2;
    const std::uint32_t slotsNB = 2 * count[w];
    const std::size_t base = 2 * columnSlots(column) + (column % 2) * std::size_t(slotsNB);
    met.clear();
    for (std::uint32_t k = 0; k < 2 * count[w]; ++k)
      if (firstMet[base + k] != 0)
        met.emplace_back(firstMet[base + k], base + k);
    std::sort(met.begin(), met.end());
    for (const auto& [order, slot] : met) {
      const std::size_t k = slot - base;
      M.Create(2 * neighbour[start[w] + k / 2] + std::uint32_t(k % 2), column, value[slot]);
    }
  }
  rhs.SetSize(M.GetRowNB());
}

namespace {

// Vertices a thread takes at least in the complex position system's build.
constexpr std::size_t kMinComplexColumns = 4096;

// One triangle's row of the complex position system: coefficients w − 1, −w, 1 of z_P, z_Q, z_R
// with w = rc + i rs, R the corner of the largest sine (P, Q the next ones).
struct CComplexTerm
{
  double rc = 0.0, rs = 0.0;
  std::uint32_t R = 0;
};

CComplexTerm ComplexTermOf(const double* angles, double minSine)
{
  std::array<double, 3> s{};
  for (unsigned int c = 0; c < 3; ++c)
    s[c] = std::sin(angles[c]);
  const double largest = std::max({s[0], s[1], s[2]});
  const unsigned int R = s[2] == largest ? 2 : (s[0] == largest ? 0 : 1);
  const unsigned int P = (R + 1) % 3;
  const unsigned int Q = (P + 1) % 3;
  const double ratio = s[Q] / (s[R] < minSine ? minSine : s[R]);
  const double A = angles[P];
  return {ratio * std::cos(A), ratio * std::sin(A), R};
}

struct CComplexRow
{
  std::array<std::uint32_t, 3> v{};
  std::array<double, 3> re{}, im{};
};

CComplexRow ComplexRowOf(const std::array<std::uint32_t, 3>& tri, const CComplexTerm& term)
{
  const std::uint32_t P = (term.R + 1) % 3, Q = (P + 1) % 3;
  CComplexRow row;
  row.v = {tri[P], tri[Q], tri[term.R]};
  row.re = {term.rc - 1.0, -term.rc, 1.0};
  row.im = {term.rs, -term.rs, 0.0};
  return row;
}

// Each vertex's triangles, ascending, each once: vertex v's are tris[triStart[v] … triStart[v + 1]).
struct CVertexTris
{
  std::vector<std::uint32_t> triStart; // nV + 1 entries
  std::vector<std::uint32_t> tris;
};

CVertexTris VertexTrisOf(std::span<const std::array<std::uint32_t, 3>> triCorners, unsigned int nV)
{
  const auto eachVertexOnce = [&](const std::array<std::uint32_t, 3>& tri, const auto& visit) {
    for (unsigned int c = 0; c < 3; ++c)
      if ((c < 1 || tri[c] != tri[0]) && (c < 2 || tri[c] != tri[1]))
        visit(tri[c]);
  };
  CVertexTris vt;
  vt.triStart.assign(std::size_t(nV) + 1, 0);
  for (const std::array<std::uint32_t, 3>& tri : triCorners)
    eachVertexOnce(tri, [&](std::uint32_t v) { ++vt.triStart[v + 1]; });
  for (unsigned int v = 0; v < nV; ++v)
    vt.triStart[v + 1] += vt.triStart[v];
  vt.tris.resize(vt.triStart[nV]);
  std::vector<std::uint32_t> fill(vt.triStart.begin(), vt.triStart.end() - 1);
  for (std::size_t t = 0; t < triCorners.size(); ++t)
    eachVertexOnce(triCorners[t], [&](std::uint32_t v) { vt.tris[fill[v]++] = std::uint32_t(t); });
  return vt;
}

// Column b holds the rows a ≥ b of the vertices b shares a triangle with (b itself first); a
// vertex in no triangle keeps its diagonal all the same.
void ComplexColumnRows(std::span<const std::array<std::uint32_t, 3>> triCorners, const CVertexTris& vt,
                       unsigned int b, std::vector<int>& rows)
{
  rows.assign(1, int(b));
  for (std::uint32_t k = vt.triStart[b]; k < vt.triStart[b + 1]; ++k)
    for (const std::uint32_t a : triCorners[vt.tris[k]])
      if (a > b)
        rows.push_back(int(a));
  std::sort(rows.begin() + 1, rows.end());
  rows.erase(std::unique(rows.begin() + 1, rows.end()), rows.end());
}

// Column starts of H, counted on the workers; rowIndex sized.
void ComplexPattern(std::span<const std::array<std::uint32_t, 3>> triCorners, const CVertexTris& vt,
                    unsigned int nV, NPositionSolve::CComplexLower& H)
{
  H.colStart.assign(std::size_t(nV) + 1, 0);
  NParallel::For(nV, kMinComplexColumns, [&](std::size_t begin, std::size_t end) {
    std::vector<int> rows;
    for (std::size_t b = begin; b < end; ++b) {
      ComplexColumnRows(triCorners, vt, unsigned(b), rows);
      H.colStart[b + 1] = int(rows.size());
    }
  });
  for (unsigned int b = 0; b < nV; ++b)
    H.colStart[b + 1] += H.colStart[b];
  H.rowIndex.assign(std::size_t(H.colStart[nV]), 0);
}

// Column b's entries (a, b) = conj(c_a) c_b, summed over b's triangles in order, into the rows H
// holds (vt: CVertexTris or a held layout's lists).
template <class TVertexTris>
void AddColumnTerms(std::span<const std::array<std::uint32_t, 3>> triCorners, const TVertexTris& vt,
                    const std::vector<CComplexTerm>& terms, unsigned int b, NPositionSolve::CComplexLower& H)
{
  const int* const firstRow = H.rowIndex.data() + H.colStart[b];
  const int* const lastRow = H.rowIndex.data() + H.colStart[b + 1];
  for (std::uint32_t k = vt.triStart[b]; k < vt.triStart[b + 1]; ++k) {
    const std::uint32_t t = vt.tris[k];
    const CComplexRow row = ComplexRowOf(triCorners[t], terms[t]);
    for (unsigned int i = 0; i < 3; ++i)
      for (unsigned int j = 0; j < 3; ++j) {
        if (row.v[j] != b || row.v[i] < row.v[j])
          continue;
        const std::size_t at = 2 * std::size_t(std::lower_bound(firstRow, lastRow, int(row.v[i])) - H.rowIndex.data());
        H.values[at] += row.re[i] * row.re[j] + row.im[i] * row.im[j];
        if (row.v[i] != row.v[j])
          H.values[at + 1] += row.re[i] * row.im[j] - row.im[i] * row.re[j];
      }
  }
}

// Column b's rows and its entries.
void FillComplexColumn(std::span<const std::array<std::uint32_t, 3>> triCorners, const CVertexTris& vt,
                       const std::vector<CComplexTerm>& terms, unsigned int b, std::vector<int>& rows,
                       NPositionSolve::CComplexLower& H)
{
  ComplexColumnRows(triCorners, vt, b, rows);
  std::copy(rows.begin(), rows.end(), H.rowIndex.begin() + H.colStart[b]);
  AddColumnTerms(triCorners, vt, terms, b, H);
}

// Each triangle's terms once, side by side.
std::vector<CComplexTerm> ComplexTermsOf(std::size_t trisNB, double minSine, const CFVector& angles)
{
  std::vector<CComplexTerm> terms(trisNB);
  NParallel::For(trisNB, kMinComplexColumns, [&](std::size_t begin, std::size_t end) {
    for (std::size_t t = begin; t < end; ++t)
      terms[t] = ComplexTermOf(&angles[unsigned(3 * t)], minSine);
  });
  return terms;
}
}

// Column by column on the worker threads: column b walks its vertex's triangles in ascending
// order and takes their terms of its entries in the order one walk of all triangles would, so each
// entry gets the same sums in the same order at any thread count.
void CABF::AngleToPosComplex(std::span<const std::array<std::uint32_t, 3>> triCorners, unsigned int nV,
                             double minSine, const CFVector& angles, NPositionSolve::CComplexLower& H)
{
  const CVertexTris vt = VertexTrisOf(triCorners, nV);
  const std::vector<CComplexTerm> terms = ComplexTermsOf(triCorners.size(), minSine, angles);
  ComplexPattern(triCorners, vt, nV, H);
  H.values.assign(2 * H.rowIndex.size(), 0.0);
  NParallel::For(nV, kMinComplexColumns, [&](std::size_t begin, std::size_t end) {
    std::vector<int> rows;
    for (std::size_t b = begin; b < end; ++b)
      FillComplexColumn(triCorners, vt, terms, unsigned(b), rows, H);
  });
}

void CABF::AngleToPosComplexPattern(std::span<const std::array<std::uint32_t, 3>> triCorners, unsigned int nV,
                                    NPositionSolve::CComplexLower& H)
{
  NPositionSolve::CComplexLayout layout;
  LayOutComplex(triCorners, nV, layout);
  H = std::move(layout.H);
}

void CABF::LayOutComplex(std::span<const std::array<std::uint32_t, 3>> triCorners, unsigned int nV,
                         NPositionSolve::CComplexLayout& layout)
{
  CVertexTris vt = VertexTrisOf(triCorners, nV);
  NPositionSolve::CComplexLower& H = layout.H;
  ComplexPattern(triCorners, vt, nV, H);
  H.values.clear();
  NParallel::For(nV, kMinComplexColumns, [&](std::size_t begin, std::size_t end) {
    std::vector<int> rows;
    for (std::size_t b = begin; b < end; ++b) {
      ComplexColumnRows(triCorners, vt, unsigned(b), rows);
      std::copy(rows.begin(), rows.end(), H.rowIndex.begin() + H.colStart[b]);
    }
  });
  layout.triStart = std::move(vt.triStart);
  layout.tris = std::move(vt.tris);
}

void CABF::AngleToPosComplex(std::span<const std::array<std::uint32_t, 3>> triCorners, double minSine,
                             const CFVector& angles, NPositionSolve::CComplexLayout& layout)
{
  const std::vector<CComplexTerm> terms = ComplexTermsOf(triCorners.size(), minSine, angles);
  NPositionSolve::CComplexLower& H = layout.H;
  H.values.assign(2 * H.rowIndex.size(), 0.0);
  NParallel::For(H.colStart.size() - 1, kMinComplexColumns, [&](std::size_t begin, std::size_t end) {
    for (std::size_t b = begin; b < end; ++b)
      AddColumnTerms(triCorners, layout, terms, unsigned(b), H);
  });
}

}
