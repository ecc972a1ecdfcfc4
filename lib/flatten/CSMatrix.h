#pragma once

#include "lib/flatten/CFVector.h"
#include "lib/flatten/CSVector.h"
#include "lib/flatten/NSparseDirect.h"

#include <cstddef>
#include <cstdint>
#include <ios>
#include <iosfwd>
#include <string>
#include <vector>

namespace NJIX {

// Sparse matrix of the least-squares and constraint systems, stored by columns: column j is a
// CSVector whose entries (value, i) are the entries in row i. Filled entry by entry, combined into
// normal matrices by products, exported in compressed column or row form for the direct solvers,
// and solved by Solve.
//
// Within a column, entries keep their insertion order until the compressed column export sorts
// them. Lookups take the first entry of a row; Create and CreateTrans append without searching,
// so a row may be stored twice, and both entries then count in products and exports. Stored values
// may be 0.0 (explicit zeros stay in the pattern). No operation checks rows, columns or shapes:
// callers keep rows below the row count, columns below the column count and products between
// compatible shapes.
class CSMatrix
{
public:
  using CSolveReport = NSparseDirect::CSolveReport;
  using EMatrixKind = NSparseDirect::EMatrixKind;

  // --- construction and shape
  CSMatrix() = default;
  // cols empty columns and the given row count.
  CSMatrix(std::uint32_t rows, std::uint32_t cols);
  // The column sequence gets length cols (new columns empty, surplus ones destroyed) and the row
  // count becomes rows; the remaining columns keep their entries, even rows beyond the new count.
  void ReSize(std::uint32_t rows, std::uint32_t cols);
  // Empties every column (keeping its array), sets the shape, and when reserve is not 0 gives every
  // column whose capacity is below reserve an array of exactly reserve entries.
  void SetSize(std::uint32_t rows, std::uint32_t cols, std::uint32_t reserve = 0);
  // Every column's size becomes 0; the arrays stay allocated for the next fill.
  void Clear();
  // Every stored value becomes 0.0; the pattern stays.
  void SetZero();
  std::uint32_t GetColNB() const { return std::uint32_t(m_Cols.size()); }
  std::uint32_t GetRowNB() const { return m_RowNB; }
  // Stored entries, explicit zeros and repeated rows included.
  std::size_t GetNNZ() const;
  // 12 bytes per stored entry.
  std::size_t SizeInMem() const { return 12 * GetNNZ(); }

  // --- entries (i a row, j a column)
  const CSVector& GetCol(std::uint32_t j) const { return m_Cols[j]; }
  CSVector& SetCol(std::uint32_t j) { return m_Cols[j]; }
  bool Exist(std::uint32_t i, std::uint32_t j) const { return m_Cols[j].Exist(i); }
  // First entry of row i in column j; 0.0 when there is none.
  double Get(std::uint32_t i, std::uint32_t j) const { return m_Cols[j].Get(i); }
  // Overwrites the first entry of row i in column j, or appends it.
  void Set(std::uint32_t i, std::uint32_t j, double v) { m_Cols[j].Set(i, v); }
  // Adds v to the first entry of row i in column j, or appends it.
  void Add(std::uint32_t i, std::uint32_t j, double v) { m_Cols[j].Add(i, v); }
  // Appends (v, i) to column j without searching: for entries that cannot exist yet.
  void Create(std::uint32_t i, std::uint32_t j, double v) { m_Cols[j].Create(i, v); }
  // Appends the entry in row j and column i without searching (the transposed position).
  void CreateTrans(std::uint32_t i, std::uint32_t j, double v) { m_Cols[i].Create(j, v); }

  // --- products with vectors (x, y, z dense, d a dense diagonal, s and t sparse)
  // y = A x; y gets the row count. Columns at or past x's size are ignored.
  void Mult(const CFVector& x, CFVector& y) const;
  // y += A x; y is first reset to zeros when its size is not the row count.
  void MultAdd(const CFVector& x, CFVector& y) const;
  // y = A x + a z; z holds at least the row count.
  void Mult(const CFVector& x, double a, const CFVector& z, CFVector& y) const;
  // y = Aᵀ x; y gets the column count.
  void MultTrans(const CFVector& x, CFVector& y) const;
  // t = A s: t's values are zeroed (its entries stay), then the products are added into it.
  void Mult(const CSVector& s, CSVector& t) const;
  // A = A diag(d); columns with d[j] exactly 1.0 are skipped.
  void MultDiagInPlace(const CFVector& d);
  // A = diag(d) A.
  void PreMultDiagInPlace(const CFVector& d);
  // A += a B; B has at least A's column count.
  void AddInPlace(double a, const CSMatrix& B);

  // --- products with matrices. The target C first gets the product's shape: when it already has
  // it, its pattern stays and its values become 0.0 (so repeated products reuse the arrays and may
  // keep explicit zeros); otherwise it is emptied and reshaped. The target may be an operand.
  // C = A B.
  void Mult(const CSMatrix& B, CSMatrix& C) const;
  // C = A diag(d) B.
  void Mult(const CFVector& d, const CSMatrix& B, CSMatrix& C) const;
  // C = A Aᵀ: the normal matrix of a least-squares system whose equations are A's columns. Formed by
  // pairing the entries of each column, without a transpose.
  void MultTransOther(CSMatrix& C) const;
  // C = A Bᵀ; B has A's row count and at least its column count.
  void MultTransOther(const CSMatrix& B, CSMatrix& C) const;
  // B = Aᵀ. A freshly shaped transpose has every column in ascending row order.
  void GetTrans(CSMatrix& B) const;

  // --- structure and export
  // Makes the pattern of a square matrix symmetric with a complete diagonal by adding explicit
  // zeros; values are unchanged.
  void ConvertToStructuralSymmetric();
  // True when every stored entry (i, j) has a stored mirror (j, i); the diagonal is not required.
  bool IsStructuralSymmetric() const;
  // Compressed column arrays with every index offset by base (0 or 1): values and rowIndex have one
  // element per stored entry, colStart the column count + 1. Sorts every column by row in place
  // first (the matrix itself is reordered). Every stored entry is exported, explicit zeros and
  // repeated rows included. Throws CEx when the matrix is too large for 32-bit indexes.
  void GetInCCS(std::vector<double>& values, std::vector<std::int32_t>& colStart,
                std::vector<std::int32_t>& rowIndex, std::int32_t base);
  // Compressed row arrays (rowStart has the row count + 1 elements, column indexes ascend within
  // each row), built from a transposed copy: A itself is not reordered.
  void GetInCRS(std::vector<double>& values, std::vector<std::int32_t>& rowStart,
                std::vector<std::int32_t>& colIndex, std::int32_t base) const;

  // --- diagnostics, with the stream's current number formatting; rows outer, columns inner
  // Appends (or writes, by mode) one line with the entry, row and column counts. A file that does
  // not open is silently skipped.
  void WriteStats(const std::string& path, std::ios_base::openmode mode) const;
  // Dense picture: one "[v v ... ]" line per row, 0 for absent entries.
  void Print(std::ostream& os) const;
  // Pattern picture: "X " for a stored non-zero value, two blanks otherwise.
  void PrintNNZ(std::ostream& os) const;
  // Values above threshold in magnitude; smaller ones as "0      " unless omitSmall.
  void PrintValues(std::ostream& os, double threshold, bool omitSmall) const;
  // One "row  col value" line per stored position, zero-based.
  void PrintIJVal(std::ostream& os) const;
  // Coordinate file that MATLAB's spconvert reads: one-based "row col value" lines, then
  // "rows cols 0". A file that does not open is silently skipped.
  void MatlabFileExport(const std::string& path) const;

  // --- direct solve of the square system A x = b. Results: 0 solved, 1 failed (missing or zero
  // pivot, singular factor, non-square A, b not as long as A has rows, any other solver error),
  // 2 out of memory. x is resized to the column count (zeros) when its size differs, even when the
  // solve then fails, and is otherwise written only on success. Callers needing a usable solution
  // also treat a NaN in x as a failure. No factorisation survives a call; the only change to A is
  // the row order inside its columns (the compressed export sorts them). Repeated rows count with
  // their sum, as in the products. Pass a report to learn the path and the phase times.
  //
  // Picks the path by the column count: closed forms for fewer than 3 right-hand side entries,
  // then SuperLU below 2000 columns, the large-system solvers from 2000 on. structSym: A is
  // numerically symmetric. kind SymPosDef lets the large path try Cholesky first.
  int Solve(CFVector& x, const CFVector& b, bool structSym,
            EMatrixKind kind = EMatrixKind::General, CSolveReport* report = nullptr);
  // Solve for a symmetric positive definite A in a sequence of systems of one pattern: from
  // kLargeSystemCols columns on, by factor, which analyses the pattern once and then only
  // factorises (falling back to LU when A turns out not positive definite); below, exactly as
  // Solve with structSym set. Codes and x as Solve.
  int Solve(CFVector& x, const CFVector& b, NSparseDirect::CCholesky& factor,
            CSolveReport* report = nullptr);
  // Closed form for a right-hand side of 0, 1 or 2 entries (Cramer's rule for 2); an exactly zero
  // pivot or determinant gives 1 without writing x, and so does a matrix or an x with fewer
  // columns or entries than b. 0 for longer right-hand sides (nothing done).
  int SolveLowDim(CFVector& x, const CFVector& b) const;
  // Sparse LU of SuperLU (dgssv: minimum degree on Aᵀ + A, diagonal pivot threshold 0.001). The
  // flag has no effect on this path.
  int SolveSUPERLU(CFVector& x, const CFVector& b, bool structSym, CSolveReport* report = nullptr);
  // The large-system path (named after the vendor solver it first used): UMFPACK, or CHOLMOD for
  // kind SymPosDef with UMFPACK as fallback. structSym selects UMFPACK's symmetric strategy.
  int SolveMKL(CFVector& x, const CFVector& b, bool structSym,
               EMatrixKind kind = EMatrixKind::General, CSolveReport* report = nullptr);

  // Column count from which Solve takes the large-system path.
  static constexpr std::uint32_t kLargeSystemCols = 2000;

private:
  std::vector<CSVector> m_Cols;
  std::uint32_t m_RowNB = 0;
};

}
