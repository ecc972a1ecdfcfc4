#include "lib/flatten/CSMatrix.h"

#include "lib/core/CEx.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>

namespace NJIX {

namespace {

using NSparseDirect::kFailed;
using NSparseDirect::kOutOfMemory;
using NSparseDirect::kSolved;

// Runs a product into C, through a copy of C when C is also an operand: the products read their
// operands while they reshape and fill the target.
template <class TProduct>
void IntoTarget(CSMatrix& C, bool aliased, TProduct&& product)
{
  if (!aliased) {
    product(C);
    return;
  }
  CSMatrix target(C);
  product(target);
  C = std::move(target);
}

// One stored position with the value a lookup finds there (the first entry of its row).
struct CPosition
{
  std::uint32_t m_Row;
  std::uint32_t m_Col;
  double m_Value;
};

// The stored positions in row-major order, each once: what a dense walk over rows and columns
// with lookups would meet, without visiting the empty positions.
std::vector<CPosition> StoredPositions(const CSMatrix& A)
{
  std::vector<CPosition> positions;
  positions.reserve(A.GetNNZ());
  for (std::uint32_t j = 0; j < A.GetColNB(); ++j) {
    for (const CSElem& elem : A.GetCol(j))
      positions.push_back({elem.m_Index, j, elem.m_Value});
  }
  // Stable, so that among repeated rows of a column the first entry leads.
  std::stable_sort(positions.begin(), positions.end(), [](const CPosition& a, const CPosition& b) {
    return std::tie(a.m_Row, a.m_Col) < std::tie(b.m_Row, b.m_Col);
  });
  positions.erase(std::unique(positions.begin(), positions.end(),
                              [](const CPosition& a, const CPosition& b) {
                                return a.m_Row == b.m_Row && a.m_Col == b.m_Col;
                              }),
                  positions.end());
  return positions;
}

// Sums the repeated rows of each sorted column of zero-based compressed arrays in place, as the
// products count them: the solvers either reject repeats or keep only one of them.
void FoldRepeatedRows(std::vector<double>& values, std::vector<std::int32_t>& colStart,
                      std::vector<std::int32_t>& rowIndex)
{
  const std::size_t cols = colStart.size() - 1;
  std::int32_t write = 0;
  std::int32_t start = colStart[0];
  for (std::size_t j = 0; j < cols; ++j) {
    const std::int32_t end = colStart[j + 1];
    colStart[j] = write;
    for (std::int32_t k = start; k < end; ++k) {
      if (write > colStart[j] && rowIndex[write - 1] == rowIndex[k]) {
        values[write - 1] += values[k];
      } else {
        rowIndex[write] = rowIndex[k];
        values[write] = values[k];
        ++write;
      }
    }
    start = end;
  }
  colStart[cols] = write;
  values.resize(std::size_t(write));
  rowIndex.resize(std::size_t(write));
}

// Zero-based compressed columns of a square system, ready for a solver.
struct CSolverArrays
{
  std::vector<double> m_Values;
  std::vector<std::int32_t> m_ColStart;
  std::vector<std::int32_t> m_RowIndex;

  NSparseDirect::CCompressedView View() const
  {
    return {int(m_ColStart.size() - 1), m_ColStart.data(), m_RowIndex.data(), m_Values.data()};
  }
};

// Sets every stored value to 0.0 (not a multiplication, which would keep NaN and infinities).
void ZeroValues(CSVector& vector)
{
  for (CSElem& elem : vector)
    elem.m_Value = 0.0;
}

// Whether a matrix's shape and entry count fit 32-bit compressed indexes offset by base.
bool FitsInt32Indexes(const CSMatrix& A, std::int32_t base)
{
  const std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int32_t>::max() - base);
  return A.GetNNZ() <= limit && A.GetRowNB() <= limit && A.GetColNB() <= limit;
}

}

// --- construction and shape

CSMatrix::CSMatrix(std::uint32_t rows, std::uint32_t cols) : m_Cols(cols), m_RowNB(rows) {}

void CSMatrix::ReSize(std::uint32_t rows, std::uint32_t cols)
{
  m_Cols.resize(cols);
  m_RowNB = rows;
}

void CSMatrix::SetSize(std::uint32_t rows, std::uint32_t cols, std::uint32_t reserve)
{
  Clear();
  m_Cols.resize(cols);
  m_RowNB = rows;
  if (reserve == 0)
    return;
  for (CSVector& col : m_Cols)
    col.reserve(reserve);
}

void CSMatrix::Clear()
{
  for (CSVector& col : m_Cols)
    col.resize(0);
}

void CSMatrix::SetZero()
{
  for (CSVector& col : m_Cols)
    ZeroValues(col);
}

std::size_t CSMatrix::GetNNZ() const
{
  std::size_t count = 0;
  for (const CSVector& col : m_Cols)
    count += col.size();
  return count;
}

// --- products with vectors

void CSMatrix::Mult(const CFVector& x, CFVector& y) const
{
  if (&x == &y) {
    const CFVector copy(x);
    Mult(copy, y);
    return;
  }
  y.SetSize(m_RowNB);
  MultAdd(x, y);
}

void CSMatrix::MultAdd(const CFVector& x, CFVector& y) const
{
  if (&x == &y) {
    const CFVector copy(x);
    MultAdd(copy, y);
    return;
  }
  if (y.Size() != m_RowNB)
    y.SetSize(m_RowNB);
  const std::uint32_t cols = std::min(GetColNB(), x.Size());
  for (std::uint32_t j = 0; j < cols; ++j) {
    const double xj = x[j];
    for (const CSElem& elem : m_Cols[j])
      y[elem.m_Index] += elem.m_Value * xj;
  }
}

void CSMatrix::Mult(const CFVector& x, double a, const CFVector& z, CFVector& y) const
{
  if (&y == &x || &y == &z) {
    CFVector result;
    Mult(x, a, z, result);
    y = std::move(result);
    return;
  }
  Mult(x, y);
  for (std::uint32_t i = 0; i < m_RowNB; ++i)
    y[i] += a * z[i];
}

void CSMatrix::MultTrans(const CFVector& x, CFVector& y) const
{
  if (&x == &y) {
    const CFVector copy(x);
    MultTrans(copy, y);
    return;
  }
  y.SetSize(GetColNB());
  for (std::uint32_t j = 0; j < GetColNB(); ++j) {
    double sum = 0.0;
    for (const CSElem& elem : m_Cols[j])
      sum += elem.m_Value * x[elem.m_Index];
    y[j] = sum;
  }
}

void CSMatrix::Mult(const CSVector& s, CSVector& t) const
{
  if (&s == &t) {
    const CSVector copy(s);
    Mult(copy, t);
    return;
  }
  ZeroValues(t);
  for (const CSElem& sElem : s) {
    for (const CSElem& elem : m_Cols[sElem.m_Index])
      t.Add(elem.m_Index, elem.m_Value * sElem.m_Value);
  }
}

void CSMatrix::MultDiagInPlace(const CFVector& d)
{
  for (std::uint32_t j = 0; j < GetColNB(); ++j) {
    if (d[j] != 1.0)
      m_Cols[j].MultInPlace(d[j]);
  }
}

void CSMatrix::PreMultDiagInPlace(const CFVector& d)
{
  for (CSVector& col : m_Cols) {
    for (CSElem& elem : col)
      elem.m_Value *= d[elem.m_Index];
  }
}

void CSMatrix::AddInPlace(double a, const CSMatrix& B)
{
  // Adding a matrix to itself finds every entry in place: nothing is appended while reading.
  for (std::uint32_t j = 0; j < GetColNB(); ++j) {
    for (const CSElem& elem : B.m_Cols[j])
      Add(elem.m_Index, j, a * elem.m_Value);
  }
}

// --- products with matrices

namespace {

// Gives a product's target its shape: a target of that shape keeps its pattern with zero values.
void ShapeTarget(CSMatrix& C, std::uint32_t rows, std::uint32_t cols)
{
  if (C.GetRowNB() == rows && C.GetColNB() == cols) {
    C.SetZero();
    return;
  }
  C.Clear();
  C.ReSize(rows, cols);
}

}

void CSMatrix::Mult(const CSMatrix& B, CSMatrix& C) const
{
  IntoTarget(C, &C == this || &C == &B, [&](CSMatrix& target) {
    ShapeTarget(target, m_RowNB, B.GetColNB());
    for (std::uint32_t k = 0; k < B.GetColNB(); ++k)
      Mult(B.m_Cols[k], target.m_Cols[k]);
  });
}

void CSMatrix::Mult(const CFVector& d, const CSMatrix& B, CSMatrix& C) const
{
  CSMatrix scaled(*this);
  scaled.MultDiagInPlace(d);
  // B and C may be this matrix: the scaled copy reads B as it was, and guards C against B.
  scaled.Mult(B, C);
}

void CSMatrix::MultTransOther(CSMatrix& C) const
{
  IntoTarget(C, &C == this, [&](CSMatrix& target) {
    ShapeTarget(target, m_RowNB, m_RowNB);
    for (const CSVector& col : m_Cols) {
      for (const CSElem& outer : col) {
        for (const CSElem& inner : col)
          target.Add(outer.m_Index, inner.m_Index, outer.m_Value * inner.m_Value);
      }
    }
  });
}

void CSMatrix::MultTransOther(const CSMatrix& B, CSMatrix& C) const
{
  IntoTarget(C, &C == this || &C == &B, [&](CSMatrix& target) {
    ShapeTarget(target, m_RowNB, m_RowNB);
    for (std::uint32_t j = 0; j < GetColNB(); ++j) {
      for (const CSElem& outer : m_Cols[j]) {
        for (const CSElem& inner : B.m_Cols[j])
          target.Add(outer.m_Index, inner.m_Index, outer.m_Value * inner.m_Value);
      }
    }
  });
}

void CSMatrix::GetTrans(CSMatrix& B) const
{
  IntoTarget(B, &B == this, [&](CSMatrix& target) {
    const std::uint32_t rows = GetColNB();
    const std::uint32_t cols = m_RowNB;
    if (target.GetRowNB() == rows && target.GetColNB() == cols) {
      target.SetZero();
      for (std::uint32_t j = 0; j < GetColNB(); ++j) {
        for (const CSElem& elem : m_Cols[j])
          target.Add(j, elem.m_Index, elem.m_Value);
      }
      return;
    }
    target.Clear();
    target.ReSize(rows, cols);
    for (std::uint32_t j = 0; j < GetColNB(); ++j) {
      for (const CSElem& elem : m_Cols[j])
        target.Create(j, elem.m_Index, elem.m_Value);
    }
  });
}

// --- structure and export

void CSMatrix::ConvertToStructuralSymmetric()
{
  const std::uint32_t cols = GetColNB();
  for (std::uint32_t j = 0; j < cols; ++j)
    Add(j, j, 0.0);
  for (std::uint32_t j = 0; j < cols; ++j) {
    // By position: entries appended to this column by earlier columns are visited too, and
    // appending to another column may move that column's storage, never this one's.
    for (std::uint32_t k = 0; k < m_Cols[j].size(); ++k) {
      const std::uint32_t i = m_Cols[j][k].m_Index;
      // A row past the last column has no column to mirror into (the matrix is not square).
      if (i < cols)
        Add(j, i, 0.0);
    }
  }
}

bool CSMatrix::IsStructuralSymmetric() const
{
  for (std::uint32_t j = 0; j < GetColNB(); ++j) {
    for (const CSElem& elem : m_Cols[j]) {
      if (elem.m_Index >= GetColNB() || !m_Cols[elem.m_Index].Exist(j))
        return false;
    }
  }
  return true;
}

void CSMatrix::GetInCCS(std::vector<double>& values, std::vector<std::int32_t>& colStart,
                        std::vector<std::int32_t>& rowIndex, std::int32_t base)
{
  if (!FitsInt32Indexes(*this, base))
    throw CEx("The sparse matrix is too large for a compressed export with 32-bit indexes.");

  for (CSVector& col : m_Cols) {
    std::sort(col.begin(), col.end(),
              [](const CSElem& a, const CSElem& b) { return a.m_Index < b.m_Index; });
  }

  const std::size_t nnz = GetNNZ();
  values.resize(nnz);
  rowIndex.resize(nnz);
  colStart.resize(std::size_t(GetColNB()) + 1);
  std::size_t written = 0;
  for (std::uint32_t j = 0; j < GetColNB(); ++j) {
    colStart[j] = base + std::int32_t(written);
    for (const CSElem& elem : m_Cols[j]) {
      values[written] = elem.m_Value;
      rowIndex[written] = base + std::int32_t(elem.m_Index);
      ++written;
    }
  }
  colStart[GetColNB()] = base + std::int32_t(nnz);
}

void CSMatrix::GetInCRS(std::vector<double>& values, std::vector<std::int32_t>& rowStart,
                        std::vector<std::int32_t>& colIndex, std::int32_t base) const
{
  CSMatrix transposed;
  GetTrans(transposed);
  transposed.GetInCCS(values, rowStart, colIndex, base);
}

// --- diagnostics

void CSMatrix::WriteStats(const std::string& path, std::ios_base::openmode mode) const
{
  std::ofstream file(path, mode | std::ios_base::out);
  if (!file)
    return;
  file << "CSMatrix Stats : total nbCoefs = " << GetNNZ() << " nbRows " << m_RowNB << " nbCols "
       << GetColNB() << std::endl;
}

void CSMatrix::Print(std::ostream& os) const
{
  for (std::uint32_t i = 0; i < m_RowNB; ++i) {
    os << "[";
    for (const CSVector& col : m_Cols)
      os << col.Get(i) << " ";
    os << "]" << std::endl;
  }
}

void CSMatrix::PrintNNZ(std::ostream& os) const
{
  for (std::uint32_t i = 0; i < m_RowNB; ++i) {
    os << "[";
    for (const CSVector& col : m_Cols) {
      const CSElem* elem = col.Find(i);
      os << (elem != nullptr && elem->m_Value != 0.0 ? "X " : "  ");
    }
    os << "]" << std::endl;
  }
}

void CSMatrix::PrintValues(std::ostream& os, double threshold, bool omitSmall) const
{
  for (std::uint32_t i = 0; i < m_RowNB; ++i) {
    os << "[";
    for (const CSVector& col : m_Cols) {
      const double value = col.Get(i);
      if (std::fabs(value) > threshold)
        os << value << "  ";
      else if (!omitSmall)
        os << "0      " << "  ";
    }
    os << "]" << std::endl;
  }
}

void CSMatrix::PrintIJVal(std::ostream& os) const
{
  for (const CPosition& position : StoredPositions(*this))
    os << position.m_Row << "  " << position.m_Col << " " << position.m_Value << std::endl;
}

void CSMatrix::MatlabFileExport(const std::string& path) const
{
  std::ofstream file(path, std::ios_base::out | std::ios_base::trunc);
  if (!file)
    return;
  for (const CPosition& position : StoredPositions(*this)) {
    file << std::uint64_t(position.m_Row) + 1 << " " << std::uint64_t(position.m_Col) + 1 << " "
         << position.m_Value << std::endl;
  }
  file << m_RowNB << " " << GetColNB() << " " << "0" << std::endl;
}

// --- solve

namespace {

// Marks a solve that the common start did not settle.
constexpr int kContinue = -1;

using CClock = std::chrono::steady_clock;

}

int CSMatrix::SolveLowDim(CFVector& x, const CFVector& b) const
{
  // A right-hand side longer than the matrix (or than x) is the caller's mistake, not a reason to
  // read or write outside them.
  if (b.Size() <= 2 && (x.Size() < b.Size() || GetColNB() < b.Size()))
    return kFailed;
  switch (b.Size()) {
  case 0:
    return kSolved;
  case 1: {
    const double pivot = Get(0, 0);
    // Exact zero only: a NaN pivot divides through and reaches x.
    if (pivot == 0.0)
      return kFailed;
    x[0] = b[0] / pivot;
    return kSolved;
  }
  case 2: {
    const double a = Get(0, 0);
    const double c = Get(0, 1);
    const double g = Get(1, 0);
    const double h = Get(1, 1);
    const double det = a * h - c * g;
    if (det == 0.0)
      return kFailed;
    x[0] = (b[0] * h - b[1] * c) / det;
    x[1] = (b[1] * a - b[0] * g) / det;
    return kSolved;
  }
  default:
    return kSolved;
  }
}

namespace {

// Resizes x and settles right-hand sides of fewer than 3 entries; kContinue otherwise.
int CommonStart(const CSMatrix& A, CFVector& x, const CFVector& b,
                NSparseDirect::CSolveReport* report)
{
  if (report != nullptr)
    *report = {};
  if (x.Size() != A.GetColNB())
    x.SetSize(A.GetColNB());
  if (b.Size() < 3) {
    if (report != nullptr)
      report->m_Solver = NSparseDirect::ESolver::LowDim;
    return A.SolveLowDim(x, b);
  }
  return kContinue;
}

// Exports A for a solver: zero-based, rows sorted, repeats summed. Refuses (kFailed) a system the
// solvers cannot take: not square, b not as long as A has rows, or a stored row outside A, which
// the sparse LU would read past its arrays for.
int ExportForSolver(CSMatrix& A, const CFVector& b, CSolverArrays& arrays,
                    NSparseDirect::CSolveReport* report)
{
  if (A.GetRowNB() != A.GetColNB() || b.Size() != A.GetRowNB())
    return kFailed;
  if (!FitsInt32Indexes(A, 0))
    return kOutOfMemory;
  const CClock::time_point start = CClock::now();
  A.GetInCCS(arrays.m_Values, arrays.m_ColStart, arrays.m_RowIndex, 0);
  const std::int32_t n = std::int32_t(A.GetColNB());
  if (std::any_of(arrays.m_RowIndex.begin(), arrays.m_RowIndex.end(),
                  [n](std::int32_t row) { return row >= n; }))
    return kFailed;
  FoldRepeatedRows(arrays.m_Values, arrays.m_ColStart, arrays.m_RowIndex);
  if (report != nullptr)
    report->m_ExportSec = std::chrono::duration<double>(CClock::now() - start).count();
  return kContinue;
}

}

int CSMatrix::Solve(CFVector& x, const CFVector& b, bool structSym, EMatrixKind kind,
                    CSolveReport* report)
{
  if (GetColNB() < kLargeSystemCols)
    return SolveSUPERLU(x, b, structSym, report);
  return SolveMKL(x, b, structSym, kind, report);
}

int CSMatrix::Solve(CFVector& x, const CFVector& b, NSparseDirect::CCholesky& factor,
                    CSolveReport* report)
{
  if (GetColNB() < kLargeSystemCols)
    return SolveSUPERLU(x, b, true, report);
  const int start = CommonStart(*this, x, b, report);
  if (start != kContinue)
    return start;
  CSolverArrays arrays;
  const int exported = ExportForSolver(*this, b, arrays, report);
  if (exported != kContinue)
    return exported;
  return factor.Solve(arrays.View(), b.data(), x.data(), report);
}

int CSMatrix::SolveSUPERLU(CFVector& x, const CFVector& b, bool /*structSym*/,
                           CSolveReport* report)
{
  const int start = CommonStart(*this, x, b, report);
  if (start != kContinue)
    return start;
  CSolverArrays arrays;
  const int exported = ExportForSolver(*this, b, arrays, report);
  if (exported != kContinue)
    return exported;
  return NSparseDirect::SolveSuperLU(arrays.View(), b.data(), x.data(), report);
}

int CSMatrix::SolveMKL(CFVector& x, const CFVector& b, bool structSym, EMatrixKind kind,
                       CSolveReport* report)
{
  const int start = CommonStart(*this, x, b, report);
  if (start != kContinue)
    return start;
  CSolverArrays arrays;
  const int exported = ExportForSolver(*this, b, arrays, report);
  if (exported != kContinue)
    return exported;
  if (kind == EMatrixKind::SymPosDef)
    return NSparseDirect::SolveSymPosDef(arrays.View(), b.data(), x.data(), report);
  return NSparseDirect::SolveUmfpack(arrays.View(), structSym, b.data(), x.data(), report);
}

}
