#pragma once

#include "lib/flatten/CABF.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/islands/NRecordsAhead.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

// What the angle stage's files share: the reduced system of the linearised steps and the reads of
// the island it is built from.
namespace NJIX::ABFDetail {

constexpr double kPi = M_PI;

// Offsets into the columns of a pattern, in 16 bits while every column is that short.
class CSlotOffsets
{
public:
  static constexpr std::size_t kNarrowColumn = std::size_t(1) << 16;

  // size offsets, all 0, into columns of at most longestColumn entries: 32 bits each above
  // narrowColumn (at most kNarrowColumn) entries.
  void Resize(std::size_t size, std::size_t longestColumn, std::size_t narrowColumn = kNarrowColumn)
  {
    m_Wide = longestColumn > std::min(narrowColumn, kNarrowColumn);
    m_Narrow.assign(m_Wide ? 0 : size, 0);
    m_WideOffsets.assign(m_Wide ? size : 0, 0);
  }
  std::uint32_t At(std::size_t k) const { return m_Wide ? m_WideOffsets[k] : m_Narrow[k]; }
  void Set(std::size_t k, std::uint32_t offset)
  {
    if (m_Wide)
      m_WideOffsets[k] = offset;
    else
      m_Narrow[k] = std::uint16_t(offset);
  }
  bool Wide() const { return m_Wide; }
  std::size_t Size() const { return m_Wide ? m_WideOffsets.size() : m_Narrow.size(); }

private:
  bool m_Wide = false;
  std::vector<std::uint16_t> m_Narrow;
  std::vector<std::uint32_t> m_WideOffsets;
};

// Slots of one triangle: the lower triangle of its at most 6 rows.
constexpr std::size_t kSlotsPerTri = 21;

// The linearised step solves (J W Jᵀ) λ = r, W = diag(o²), and takes Δ = W Jᵀ λ. The rows of J
// are the triangle sums (each angle in exactly one of them), then the conditions of the vertices.
// The triangle block of J W Jᵀ is diagonal, so it is eliminated exactly: what is left is the Schur
// complement over the vertex conditions (about half the rows, a vertex-adjacency pattern), solved
// by Cholesky with one analysis for all the steps of an island.
struct CReducedSystem
{
  unsigned int trisNB = 0;
  unsigned int rowsNB = 0; // vertex conditions
  // Per triangle, its vertex condition rows (at most 6: sum and sine of each interior corner
  // vertex, or the plane sum of a symmetry-plane corner vertex).
  std::vector<std::array<int, 6>> rows;
  std::vector<std::uint8_t> rowsNBOfTri;
  // Per angle, the local row (in its triangle's list) of its vertex's sum, of the sine condition
  // it is the next angle of, of the one it is the previous angle of, of its vertex's plane sum and
  // of its vertex's inner border loop and chain; −1 when there is none.
  std::vector<std::array<std::int8_t, 6>> local;
  // Initial residual part of each row: 2π for sums, π for plane sums, 0 for sines, (k + 2)π for
  // an inner loop of k vertices, the target of a chain.
  std::vector<double> base;
  // Row of each chain of sums given, −1 for a chain left out (empty, or a vertex it cannot take).
  std::vector<int> rowOfSum;
  // Pattern of the lower triangle of the Schur complement (symmetric), rows ascending in each
  // column.
  NPositionSolve::CCompressed S;
  // Per triangle, kSlotsPerTri places from kSlotsPerTri * t: those of its entries (i, j) of local
  // rows, j-major, that lie in the lower triangle (rows[t][i] >= rows[t][j]), each as its offset
  // in column rows[t][j] of S: the assembly of each step needs no search. A triangle's rows are
  // distinct, so it has at most 21 such entries.
  CSlotOffsets slots;
  // A chained system made from the plain one shares its slots (see ExtendReduced): the chain rows
  // come last, so a triangle the chains leave alone has the plain system's offsets in the same
  // columns; ownStart[t] is the block of a triangle laid out again in slots (kNoSlot: shared).
  // Null plain: every triangle's block is its own, at t.
  const CReducedSystem* plain = nullptr;
  std::vector<std::uint32_t> ownStart;
  // Per row, from termsStart[row], the angles its residual takes (angle id << 2 | kind of term,
  // ERowTerm) in the order of a sweep of the triangles, corners and conditions: a row's residual
  // gathered from them, on any thread, has the bits of that sweep.
  std::vector<std::size_t> termsStart;
  std::vector<std::uint32_t> termsOfRow;
  // The Schur sum on the threads (AddSchurTermsInChunks), for a large system: per entry of S and
  // per row, the first chunk of kSumChunkTris triangles that reaches it, and where each chunk's
  // terms on places that an earlier chunk reached first go among the held terms of a step. Empty
  // for a system summed on one thread.
  std::vector<std::uint16_t> firstOfEntry, firstOfRow;
  // Held terms go to buckets of places (place >> shift), and within a bucket chunk after chunk: the
  // held terms of chunk c on bucket b start at start[b * chunks + c].
  struct CHeldLayout
  {
    unsigned int shift = 0;
    std::vector<std::uint32_t> start;
  };
  CHeldLayout heldEntries, heldRows;
};

// What the reduced system takes from the island, the same for every chain set: the rows of the
// vertex conditions and of the inner loops, the corners and which vertices are interior.
struct CReducedRows
{
  unsigned int trisNB = 0;
  unsigned int nI = 0; // interior vertices
  unsigned int nS = 0; // symmetry-plane border vertices
  std::vector<int> sumRow, sineRow, planeRow, loopRow;
  std::vector<double> loopBase;
  std::vector<unsigned int> corners;
  std::vector<bool> interior;
  std::vector<unsigned int> opening; // until the loop rows are added
};

// Solves the step's system (given by its lower triangle) for the multipliers. lower's values are
// the step's own (writable as values): the solve may use them as work space.
using CStepSolve =
  std::function<int(const NSparseDirect::CCompressedView& lower, double* values, const double* f, double* lambda)>;

// What the angle system's walks ask for ahead of each triangle: its corners' 3D positions
// (with3D) or their island ids.
inline void PrefetchTriAhead(const CSubMesh& island, unsigned int t, bool with3D)
{
  NRecordsAhead::TriAhead(island, t, [with3D](const CMultiMeshUV& mesh, unsigned int id) -> const void* {
    return with3D ? &mesh.GetVert(id).Get3D() : NRecordsAhead::IslandIDsAt(mesh, id);
  });
}

// An angle of a triangle below minAngle raised to it at the expense of the other two (the sum is
// kept): the smallest and the largest corner, the lowest corner winning among equal values.
inline void RaiseSmallAngle(std::array<double, 3>& a, double minAngle)
{
  if (!(a[0] < minAngle || a[1] < minAngle || a[2] < minAngle))
    return;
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

// n entries, all 0.0, in an array of exactly n unless it holds them already: an array of angles
// sized from empty would otherwise take half as much again (the vectors' growth rule), and several
// live through every factorisation of a large island.
inline void SetSizeExactly(CFVector& v, unsigned int n)
{
  if (v.capacity() < n) {
    v.resize(0);
    v.reserve(n);
  }
  v.SetSize(n);
}

// ComputeEstimatedAngles over the corners' local vertex ids (3t + c) and nV vertices.
template <class Interior>
void EstimatedAnglesOf(const std::vector<unsigned int>& corners, std::size_t nV, const Interior& interior,
                       double minAngle, const CFVector& meshAngles, CFVector& estimated)
{
  const auto nK = unsigned(corners.size());
  if (estimated.Size() != nK)
    SetSizeExactly(estimated, nK);

  // The sum of each vertex's own angles over its island triangles.
  std::vector<double> sums(nV, 0.0);
  for (std::size_t k = 0; k < corners.size(); ++k)
    sums[corners[k]] += meshAngles[unsigned(k)];

  for (unsigned int k = 0; k < nK; ++k) {
    const unsigned int v = corners[k];
    double angle = meshAngles[k];
    if (interior(v)) {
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

// The local vertex id at each corner: entry 3t + c.
std::vector<unsigned int> CornerVertSubIDs(const CSubMesh& island);
// What the rows read of the island (on its thread); the inner loops' rows are added by AddLoopRows.
CReducedRows ReducedRowsRead(const CSubMesh& island);
void AddLoopRows(CReducedRows& rowsOf);
// A fill-reducing order of the island's vertex graph; empty when it cannot be found. xyz: the
// vertices' 3D positions (3 doubles each), from which an island of at least kPlaneOrderVertices
// is ordered by planes; without them, or below that size, by METIS.
std::vector<int> IslandVertexOrder(const std::vector<unsigned int>& corners, std::size_t verticesNB,
                                   const std::vector<double>& xyz);
// The vertices' 3D positions (3 doubles each) from the 3D corners of the triangles (3t + c, at
// the vertices `corners` gives), for IslandVertexOrder; empty below kPlaneOrderVertices.
std::vector<double> OrderPositions(const std::vector<unsigned int>& corners, const std::vector<CVector3>& points,
                                   std::size_t verticesNB);
// The rows of the system without chains in the order of the island's vertices.
std::vector<int> RowsByVertexOrder(const CReducedRows& rowsOf, const std::vector<int>& vertexOrder);
CReducedSystem AssembleReduced(const CReducedRows& rowsOf, const std::vector<CABF::CBorderSum>& sums);
// AssembleReduced(rowsOf, sums) from the system without chains, whose slots it shares.
CReducedSystem ExtendReduced(const CReducedSystem& plain, const CReducedRows& rowsOf,
                             const std::vector<CABF::CBorderSum>& sums);
// One linearised step from e into solution (CABF::ComputeSolutionAngles).
bool SolutionStep(const CReducedSystem& sys, double minAngle, const CFVector& o, const CFVector& e,
                  CFVector& solution, const CStepSolve& solve);

}
