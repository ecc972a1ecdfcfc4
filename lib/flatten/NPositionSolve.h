#pragma once

#include "lib/flatten/CFVector.h"
#include "lib/flatten/CHermitianCholesky.h"
#include "lib/flatten/NSparseDirect.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace NJIX {

class CCtMan;
class CSMatrix;


// Solves the least-squares position systems of the unfolding in their symmetric positive definite
// form: the pinned coordinates and the coordinates tied by edge constraints are eliminated from
// the normal equations, and the rest goes to a Cholesky factorisation. The answer is the solution
// of the bordered system that the constraint manager would build, without ever factorising that
// indefinite system.
namespace NPositionSolve {

struct CTriplet
{
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  double value = 0.0;
};

// A square matrix in zero-based compressed columns, rows ascending, no repeats.
struct CCompressed
{
  int n = 0;
  std::vector<int> colStart;
  std::vector<int> rowIndex;
  std::vector<double> values;

  // The solvers' view of these columns (valid while they are).
  NSparseDirect::CCompressedView View() const
  {
    NSparseDirect::CCompressedView view;
    view.n = n;
    view.colStart = colStart.data();
    view.rowIndex = rowIndex.data();
    view.values = values.data();
    return view;
  }
  // Index in values of entry (row, col), which the pattern must hold.
  std::size_t Slot(int row, int col) const
  {
    const int* first = rowIndex.data() + colStart[std::size_t(col)];
    const int* last = rowIndex.data() + colStart[std::size_t(col) + 1];
    return std::size_t(std::lower_bound(first, last, row) - rowIndex.data());
  }
};

// Sums the triplets of each position into compressed columns (n x n).
CCompressed Compress(std::uint32_t n, const std::vector<CTriplet>& triplets);

// Solves [A Jᵀ; J 0] (x, λ) = (b, c), where A and b are the normal matrix M and rhs blended with
// the manager's pin weights (CCtMan::AddPinMap) and J, c are its constraints in value form
// (CCtMan::AddConstraintsToSystem): pins, horizontal, vertical and rigid rows are eliminated
// exactly; constraint sets the elimination cannot take (aligned triples, energies, weights outside
// [0, 1], contradictory fixes) go to the bordered system and the general solver. x holds the guess
// on entry (the general path starts from it) and gets 2n positions then one multiplier per
// constraint (multipliers of constraints that form cycles are 0). Codes of CSMatrix::Solve; x
// keeps its entry content unless the code is 0. factor, when given, keeps the analysis and the
// factor of the reduced matrix for the next solve of the same pattern (the rounds of one island),
// which then takes a few conjugate gradient steps preconditioned by it
// (NSparseDirect::CCholesky::SolveLowerNear) instead of a factorisation when its matrix is near.
// vertexOrder, when given with a factor that has not analysed the reduced pattern, is an order of
// the vertices (NSparseDirect::VertexOrder of the island's vertex graph, as the angle solve found
// it) from which the reduced unknowns take their ordering instead of ordering them anew.
int Solve(const CSMatrix& M, const CFVector& rhs, const CCtMan& ct, CFVector& x,
          NSparseDirect::CCholesky* factor = nullptr, const std::vector<int>* vertexOrder = nullptr);

// A position system in complex form (CABF::AngleToPosComplex): the lower triangle of H over the
// vertices in compressed columns, rows ascending, the diagonal first, two doubles per entry.
struct CComplexLower
{
  std::vector<int> colStart, rowIndex;
  std::vector<double> values;

  CHermitianCholesky::CView View() const
  {
    CHermitianCholesky::CView view;
    view.n = int(colStart.size()) - 1;
    view.colStart = colStart.data();
    view.rowIndex = rowIndex.data();
    view.values = values.data();
    return view;
  }
};

// A complex position system laid out once for the rounds of one island (CABF::LayOutComplex): H's
// pattern, the same whatever the angles, and each vertex's triangles in ascending order; each
// round fills H's values on it (CABF::AngleToPosComplex with the layout).
struct CComplexLayout
{
  CComplexLower H;
  std::vector<std::uint32_t> triStart, tris;

  bool Laid() const { return !H.colStart.empty(); }
};

// The factors one island's rounds hold between their position solves: the complex one (its
// analysis) for the systems solved in complex form, the real one for the others; and the complex
// system's layout.
struct CHeldFactor
{
  NSparseDirect::CCholesky real;
  CHermitianCholesky complex;
  CComplexLayout layout;
};

// Whether SolveComplex takes a system of n2 coordinates under these constraints: no energy, no
// coordinate tied to another (pins only), both coordinates of each vertex fixed, weighted or free
// alike, and no contradictory fixes.
bool TakesComplexForm(const CCtMan& ct, std::uint32_t n2);

// Solve for the position system in complex form, H z = 0 under the manager's pins (which
// TakesComplexForm must accept): the fixed vertices eliminated, the rest solved as a Hermitian
// system of half the real one's size (about half its factorisation's arithmetic and memory).
// x gets what Solve gives for the real form (2n positions then one multiplier per constraint), to
// rounding. held, when given, keeps the complex analysis for the next solve of the same pattern;
// vertexOrder orders the vertices of the first analysis as for Solve. kFailed with notPosDef set when the complex factorisation finds the
// system not positive definite: the caller then solves the real form (Solve), which goes on to LU.
int SolveComplex(const CComplexLower& H, const CCtMan& ct, CFVector& x, CHeldFactor* held,
                 const std::vector<int>* vertexOrder, bool& notPosDef);
// What SolveComplex with held does before it reads a value, for systems of pattern's pattern
// (H's, values not read: CABF::AngleToPosComplexPattern) under the same manager: the reduced
// system's analysis, in vertexOrder, and the kernel's plan, so that the first SolveComplex then
// only factorises. For a solve set up ahead, on another thread. kSolved when prepared (or when no
// vertex is free); otherwise SolveComplex analyses for itself.
int PrepareComplex(const CComplexLower& pattern, const CCtMan& ct, CHeldFactor& held,
                   const std::vector<int>* vertexOrder);

// Solves the Dirichlet problem of a disc: rows of the vertices with hasRow are the Laplacian rows
// given as triplets (row, column, value over vertex ids), vertices onBoundary sit at boundary
// (2 entries per vertex). out gets 2n coordinates. kFailed when a vertex has both a row and a
// boundary value or neither. vertexOrder, when given (n entries), is a fill-reducing order of the
// vertices (NSparseDirect::VertexOrder of the mesh's vertex graph) that the rows take instead of
// CHOLMOD's minimum degree, and both coordinates are then solved at once (other bits, to rounding).
int SolveDirichlet(std::uint32_t n, const std::vector<CTriplet>& laplacian, const std::vector<bool>& hasRow,
                   const std::vector<bool>& onBoundary, const std::vector<double>& boundary, CFVector& out,
                   const std::vector<int>* vertexOrder = nullptr);
// The same without vertexOrder, the factorisation held in factor: a second solve of a Laplacian of
// the same rows and pattern (other weights) takes the first one's analysis, and its bits (the
// analysis reads the pattern only).
int SolveDirichlet(std::uint32_t n, const std::vector<CTriplet>& laplacian, const std::vector<bool>& hasRow,
                   const std::vector<bool>& onBoundary, const std::vector<double>& boundary, CFVector& out,
                   NSparseDirect::CCholesky& factor);

}

}
