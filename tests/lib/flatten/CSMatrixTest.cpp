/*
 * Checks a sparse matrix that stores each column as a list of row and value entries, where one row
 * may occur twice in a column. Small hand-made or seeded random matrices go through an operation,
 * are expanded to dense arrays and are compared with plain loops over dense arrays, while exports
 * and printed forms are compared literally. The solve tests read three results together: the
 * return code (0 for solved, 1 for failed), the solver named in the report, and x, which a failed
 * solve must leave as it was. Each test builds its own matrices and vectors, so the tests need no
 * particular order.
 */
#include "lib/flatten/CSMatrix.h"

#include "lib/core/CEx.h"
#include "tests/lib/SparseSystems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace NJIX {
namespace {

using NSparseDirect::CSolveReport;
using NSparseDirect::EMatrixKind;
using NSparseDirect::ESolver;
using TDense = std::vector<std::vector<double>>;

// --- helpers

// The matrix as the products see it: every stored entry counts, repeated rows summed.
TDense Dense(const CSMatrix& A)
{
  // The first index is the row, the second the column. Row indices are not checked here: an entry
  // left at or beyond GetRowNB(), as ReSize to fewer rows can leave it, would be written past the
  // array.
  TDense dense(A.GetRowNB(), std::vector<double>(A.GetColNB(), 0.0));
  for (std::uint32_t j = 0; j < A.GetColNB(); ++j) {
    for (const CSElem& elem : A.GetCol(j))
      dense[elem.m_Index][j] += elem.m_Value;
  }
  return dense;
}

// The reference for matrix products: c[i][j] is the sum over k of a[i][k] * b[k][j]. Each row of a
// must have at least b.size() entries. A b without rows has lost its column count, so the result
// then has rows of length zero.
TDense DenseProduct(const TDense& a, const TDense& b)
{
  const std::size_t inner = b.size();
  const std::size_t cols = b.empty() ? 0 : b[0].size();
  TDense c(a.size(), std::vector<double>(cols, 0.0));
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t k = 0; k < inner; ++k) {
      for (std::size_t j = 0; j < cols; ++j)
        c[i][j] += a[i][k] * b[k][j];
    }
  }
  return c;
}

// An a without rows gives an empty result, because its column count cannot be recovered from a
// vector of rows.
TDense DenseTranspose(const TDense& a)
{
  const std::size_t cols = a.empty() ? 0 : a[0].size();
  TDense t(cols, std::vector<double>(a.size(), 0.0));
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < cols; ++j)
      t[j][i] = a[i][j];
  }
  return t;
}

void ExpectNear(const TDense& actual, const TDense& expected)
{
  // A failed ASSERT leaves only this helper, not the calling test, which goes on with its next
  // statement. The size checks must come before the element loop, which indexes both arrays by the
  // size of actual. The tolerance of 1e-12 is absolute, which suits the small values used here.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    ASSERT_EQ(actual[i].size(), expected[i].size());
    for (std::size_t j = 0; j < actual[i].size(); ++j)
      EXPECT_NEAR(actual[i][j], expected[i][j], 1e-12) << "at (" << i << ", " << j << ")";
  }
}

// Random sparse matrix with a few entries per column, some of them repeated rows.
CSMatrix RandomSparse(std::uint32_t rows, std::uint32_t cols, std::uint32_t seed)
{
  // The same seed gives the same matrix within one build, but the standard does not fix how the
  // distributions turn random bits into numbers. Expected results must therefore be computed from
  // the matrix, not written down as constants.
  std::mt19937 random(seed);
  // The bounds are inclusive, hence rows - 1. With rows equal to 0 this would wrap around to the
  // largest 32-bit value, so callers must ask for at least one row.
  std::uniform_int_distribution<std::uint32_t> row(0, rows - 1);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  CSMatrix A(rows, cols);
  for (std::uint32_t j = 0; j < cols; ++j) {
    // The three rows are drawn independently. With 4 rows, a column has three different rows in
    // 4*3*2 of 64 draws, so repeats turn up in 5 of 8 columns on average.
    for (int k = 0; k < 3; ++k)
      A.Create(row(random), j, value(random));
  }
  return A;
}

CFVector Vec(std::initializer_list<double> values)
{
  CFVector v;
  for (double value : values)
    v.push_back(value);
  return v;
}

// The copy lets EXPECT_EQ compare two vectors entry by entry and exactly, without a tolerance. A
// NaN would make the comparison fail even against itself.
std::vector<double> Entries(const CFVector& v)
{
  return std::vector<double>(v.begin(), v.end());
}

// Square matrix from dense rows, entries created column by column (zeros not stored).
CSMatrix FromRows(const TDense& rows)
{
  // The column count comes from the first row, so no row may be longer than that. The outer loop
  // runs over rows, which leaves the entries of each column in ascending row order.
  CSMatrix A(std::uint32_t(rows.size()), std::uint32_t(rows.empty() ? 0 : rows[0].size()));
  for (std::uint32_t i = 0; i < rows.size(); ++i) {
    for (std::uint32_t j = 0; j < rows[i].size(); ++j) {
      if (rows[i][j] != 0.0)
        A.Create(i, j, rows[i][j]);
    }
  }
  return A;
}

// --- shape and entries

TEST(CSMatrixTest, SetGetAndCounts)
{
  CSMatrix A(3, 3);
  A.Set(2, 0, 5.0);
  ASSERT_EQ(A.GetCol(0).size(), 1u);
  EXPECT_EQ(A.GetCol(0)[0].m_Index, 2u);
  EXPECT_EQ(A.Get(2, 0), 5.0);
  EXPECT_EQ(A.Get(0, 2), 0.0);
  EXPECT_TRUE(A.Exist(2, 0));
  EXPECT_FALSE(A.Exist(0, 2));
  EXPECT_EQ(A.GetNNZ(), 1u);
  EXPECT_EQ(A.SizeInMem(), 12u);

  // Add on a stored position sums into it, 5 + 1 = 6, and on a free position such as (1, 1) it
  // creates the entry. Only the second call raises the count.
  A.Add(2, 0, 1.0);
  A.Add(1, 1, -1.0);
  EXPECT_EQ(A.Get(2, 0), 6.0);
  EXPECT_EQ(A.Get(1, 1), -1.0);
  EXPECT_EQ(A.GetNNZ(), 2u);

  // The arguments are swapped on the way in: (0, 2) is stored at row 2 of column 0, where 6.0
  // already stands. That column now has two entries for row 2.
  A.CreateTrans(0, 2, 1.0);
  EXPECT_EQ(A.Get(2, 0), 6.0); // Create appends: the first entry of row 2 still answers
  EXPECT_EQ(A.GetCol(0)[1].m_Index, 2u);
  EXPECT_EQ(A.GetNNZ(), 3u);
  A.SetCol(2).Create(0, 4.0);
  EXPECT_EQ(A.Get(0, 2), 4.0);
}

TEST(CSMatrixTest, RepeatedRowCountsTwiceInProducts)
{
  CSMatrix A(2, 2);
  A.Create(1, 1, 1.0);
  A.Create(1, 1, 1.0);
  EXPECT_EQ(A.GetNNZ(), 2u);
  EXPECT_EQ(A.Get(1, 1), 1.0);
  CFVector y;
  // Both entries of row 1 contribute, 1*3 + 1*3 = 6, while Get answers with the first one alone.
  A.Mult(Vec({0.0, 3.0}), y);
  EXPECT_EQ(Entries(y), (std::vector<double>{0.0, 6.0}));
}

TEST(CSMatrixTest, ShapeOperations)
{
  CSMatrix A(3, 3);
  A.Create(2, 2, 1.0);
  A.Create(0, 1, 2.0);

  A.ReSize(2, 4); // fewer rows keep their entries, new column is empty
  EXPECT_EQ(A.GetRowNB(), 2u);
  EXPECT_EQ(A.GetColNB(), 4u);
  EXPECT_EQ(A.Get(2, 2), 1.0);
  EXPECT_EQ(A.GetCol(3).size(), 0u);
  // Cutting columns does discard entries: column 2 goes with its entry at row 2, and only (0, 1)
  // is left. Cutting rows above discarded nothing.
  A.ReSize(2, 2);
  EXPECT_EQ(A.GetNNZ(), 1u);

  // The pattern survives with its values set to zero, so the count stays at 1.
  A.SetZero();
  EXPECT_EQ(A.GetNNZ(), 1u);
  EXPECT_EQ(A.Get(0, 1), 0.0);
  A.Set(0, 1, std::nan(""));
  A.SetZero(); // a zero, not a product with zero
  EXPECT_EQ(A.Get(0, 1), 0.0);

  // Clear empties the columns but keeps their storage, so refilling the matrix to the same size
  // needs no new allocation.
  const std::uint32_t capacity = A.GetCol(1).capacity();
  A.Clear();
  EXPECT_EQ(A.GetNNZ(), 0u);
  EXPECT_EQ(A.GetCol(1).capacity(), capacity);

  // The third argument is the storage reserved per column. It changes the capacity, not the number
  // of entries, which is 0 afterwards.
  A.SetSize(5, 3, 4);
  EXPECT_EQ(A.GetRowNB(), 5u);
  EXPECT_EQ(A.GetColNB(), 3u);
  for (std::uint32_t j = 0; j < 3; ++j) {
    EXPECT_EQ(A.GetCol(j).size(), 0u);
    EXPECT_EQ(A.GetCol(j).capacity(), 4u);
  }
  A.SetSize(5, 3, 2); // already larger: kept
  EXPECT_EQ(A.GetCol(0).capacity(), 4u);
}

TEST(CSMatrixTest, CopiesAreDeep)
{
  CSMatrix A(2, 2);
  A.Create(0, 0, 1.0);
  CSMatrix B(A);
  // Each side is changed or assigned after the copy, so shared column storage would show up as a 5
  // in A too early.
  B.Set(0, 0, 5.0);
  EXPECT_EQ(A.Get(0, 0), 1.0);
  A = B;
  EXPECT_EQ(A.Get(0, 0), 5.0);
  EXPECT_EQ(A.GetRowNB(), 2u);
}

// --- products with vectors

TEST(CSMatrixTest, VectorProductsMatchDense)
{
  // The matrix is 5 x 4 rather than square, so a mix-up of rows and columns changes the result
  // sizes as well as the values.
  const CSMatrix A = RandomSparse(5, 4, 11);
  const TDense dense = Dense(A);
  const CFVector x = NSparseSystems::RandomVector(4, 1);
  const CFVector z = NSparseSystems::RandomVector(5, 2);
  const CFVector r = NSparseSystems::RandomVector(5, 3);

  // The targets start with the wrong size and with values that are not zero. Each product has to
  // resize its target and drop the old content, or a 7 or 1 would leak into the sums.
  CFVector y = Vec({7, 7});
  A.Mult(x, y);
  CFVector yAxz;
  // This form computes A x + (-0.5) z in one call.
  A.Mult(x, -0.5, z, yAxz);
  CFVector yt = Vec({1});
  A.MultTrans(r, yt);
  ASSERT_EQ(y.Size(), 5u);
  ASSERT_EQ(yAxz.Size(), 5u);
  ASSERT_EQ(yt.Size(), 4u);
  for (std::uint32_t i = 0; i < 5; ++i) {
    double ax = 0.0;
    for (std::uint32_t j = 0; j < 4; ++j)
      ax += dense[i][j] * x[j];
    EXPECT_NEAR(y[i], ax, 1e-14);
    EXPECT_NEAR(yAxz[i], ax - 0.5 * z[i], 1e-14);
  }
  for (std::uint32_t j = 0; j < 4; ++j) {
    double atr = 0.0;
    for (std::uint32_t i = 0; i < 5; ++i)
      atr += dense[i][j] * r[i];
    EXPECT_NEAR(yt[j], atr, 1e-14);
  }

  // acc starts as A x and has the right size, so MultAdd adds to it and gives 2 A x.
  CFVector acc = y;
  A.MultAdd(x, acc);
  for (std::uint32_t i = 0; i < 5; ++i)
    EXPECT_NEAR(acc[i], 2.0 * y[i], 1e-14);
  CFVector wrongSize = Vec({100.0});
  A.MultAdd(x, wrongSize); // reset to zeros first
  for (std::uint32_t i = 0; i < 5; ++i)
    EXPECT_NEAR(wrongSize[i], y[i], 1e-14);
}

TEST(CSMatrixTest, VectorProductsMayOverwriteTheirInput)
{
  // A is [[1, 2], [1, 0]]. If a product cleared its target before reading the input, these calls
  // would work on zeros, since both are the same vector.
  CSMatrix A(2, 2);
  A.Create(0, 0, 1.0);
  A.Create(1, 0, 1.0);
  A.Create(0, 1, 2.0);
  CFVector x = Vec({1, 1});
  A.Mult(x, x);
  EXPECT_EQ(Entries(x), (std::vector<double>{3, 1}));
  CFVector t = Vec({1, 1});
  A.MultTrans(t, t);
  EXPECT_EQ(Entries(t), (std::vector<double>{2, 2}));
  CFVector z = Vec({1, 1});
  // A z + 1 * z with z = (1, 1) is (3, 1) + (1, 1) = (4, 2). Here one vector is factor, addend and
  // target at once.
  A.Mult(z, 1.0, z, z);
  EXPECT_EQ(Entries(z), (std::vector<double>{4, 2}));
}

TEST(CSMatrixTest, SparseVectorProductKeepsTargetEntries)
{
  CSMatrix A(3, 2);
  A.Create(0, 0, 1.0);
  A.Create(2, 0, 2.0);
  A.Create(2, 1, 3.0);
  CSVector s;
  s.Create(1, 2.0);
  s.Create(0, 1.0);
  CSVector t;
  t.Create(1, 9.0); // stays as an explicit zero
  // Row 0 gets 1*1 = 1 and row 2 gets 2*1 + 3*2 = 8. Row 1 receives nothing, but its old 9 must
  // not survive, so it stays stored with value 0 and the size is 3.
  A.Mult(s, t);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t.Get(1), 0.0);
  EXPECT_EQ(t.Get(2), 8.0);
  EXPECT_EQ(t.Get(0), 1.0);
}

TEST(CSMatrixTest, DiagonalScalings)
{
  CSMatrix A = RandomSparse(3, 3, 5);
  const TDense before = Dense(A);
  A.MultDiagInPlace(Vec({1, 1, 1}));
  ExpectNear(Dense(A), before);

  const CFVector d = Vec({2, -1, 0.5});
  // Scaling from the right multiplies column j by d[j], that is A diag(d).
  A.MultDiagInPlace(d);
  TDense expected = before;
  for (auto& row : expected) {
    for (std::size_t j = 0; j < 3; ++j)
      row[j] *= d[std::uint32_t(j)];
  }
  ExpectNear(Dense(A), expected);

  // Scaling from the left multiplies row i by d[i] and works on the matrix already scaled above.
  // Entry (0, 2), for instance, ends up with the factor 0.5 * 2 = 1.
  A.PreMultDiagInPlace(d);
  for (std::size_t i = 0; i < 3; ++i) {
    for (auto& value : expected[i])
      value *= d[std::uint32_t(i)];
  }
  ExpectNear(Dense(A), expected);
}

TEST(CSMatrixTest, AddInPlaceMergesPatterns)
{
  CSMatrix A = RandomSparse(4, 3, 7);
  const CSMatrix B = RandomSparse(4, 3, 8);
  TDense expected = Dense(A);
  const TDense b = Dense(B);
  // The expected matrix is A - 2 B, taken from the dense forms before A is changed.
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = 0; j < 3; ++j)
      expected[i][j] += -2.0 * b[i][j];
  }
  A.AddInPlace(-2.0, B);
  // Merging into the first entry of a repeated row keeps the sum of A's entries right.
  ExpectNear(Dense(A), expected);

  CSMatrix C = FromRows({{1, 2}, {0, 3}});
  // The matrix is source and target at once. Every stored value must be doubled exactly once.
  C.AddInPlace(1.0, C);
  ExpectNear(Dense(C), {{2, 4}, {0, 6}});
}

// --- products with matrices

struct CMatrixProductCase
{
  const char* name;
  // The third parameter is the target. Cases that need only A still receive a B and ignore it, so
  // that one loop can run them all.
  std::function<void(const CSMatrix& A, const CSMatrix& B, CSMatrix& C)> product;
  std::function<TDense(const TDense& a, const TDense& b)> expected;
  std::uint32_t bRows, bCols; // B's shape for A of 4 x 3
};

TEST(CSMatrixTest, MatrixProductsMatchDense)
{
  const CFVector d = Vec({2.0, -1.0, 1.0});
  // Forms a diag(d) by scaling column j with d[j]. d must have as many entries as A has columns,
  // which is 3 here.
  const auto scaled = [&](const TDense& a) {
    TDense s = a;
    for (auto& row : s)
      for (std::size_t j = 0; j < row.size(); ++j)
        row[j] *= d[std::uint32_t(j)];
    return s;
  };
  // Some of these lambdas hold references to d and scaled, so the table must not outlive this test
  // body.
  const std::vector<CMatrixProductCase> cases = {
      {"A B", [](const CSMatrix& A, const CSMatrix& B, CSMatrix& C) { A.Mult(B, C); },
       [](const TDense& a, const TDense& b) { return DenseProduct(a, b); }, 3, 5},
      {"A diag(d) B",
       [&](const CSMatrix& A, const CSMatrix& B, CSMatrix& C) { A.Mult(d, B, C); },
       [&](const TDense& a, const TDense& b) { return DenseProduct(scaled(a), b); }, 3, 5},
      {"A At", [](const CSMatrix& A, const CSMatrix&, CSMatrix& C) { A.MultTransOther(C); },
       [](const TDense& a, const TDense&) { return DenseProduct(a, DenseTranspose(a)); }, 4, 3},
      {"A Bt", [](const CSMatrix& A, const CSMatrix& B, CSMatrix& C) { A.MultTransOther(B, C); },
       [](const TDense& a, const TDense& b) { return DenseProduct(a, DenseTranspose(b)); }, 4, 3},
      {"At", [](const CSMatrix& A, const CSMatrix&, CSMatrix& C) { A.GetTrans(C); },
       [](const TDense& a, const TDense&) { return DenseTranspose(a); }, 4, 3},
  };
  const CSMatrix A = RandomSparse(4, 3, 21);
  for (const CMatrixProductCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CSMatrix B = RandomSparse(c.bRows, c.bCols, 22);
    const TDense expected = c.expected(Dense(A), Dense(B));

    // A default-constructed target brings no useful shape, so the product has to set it from its
    // operands.
    CSMatrix fresh;
    c.product(A, B, fresh);
    EXPECT_EQ(fresh.GetRowNB(), expected.size());
    ExpectNear(Dense(fresh), expected);

    // A target of the right shape keeps its former positions as explicit zeros.
    CSMatrix reused(fresh.GetRowNB(), fresh.GetColNB());
    // Row 0 is now occupied in every column, whether or not the product has an entry there. Any
    // 100 that is not reset would show in the dense comparison.
    for (std::uint32_t j = 0; j < reused.GetColNB(); ++j)
      reused.Create(0, j, 100.0);
    reused.Create(0, 0, 100.0); // a repeated row is reset too
    c.product(A, B, reused);
    ExpectNear(Dense(reused), expected);
    for (std::uint32_t j = 0; j < reused.GetColNB(); ++j)
      EXPECT_TRUE(reused.Exist(0, j));

    // A wrongly shaped target is emptied and reshaped, keeping nothing of its entries.
    CSMatrix wrong(1, 1);
    // None of the products in the table has the shape 1 x 1, so this target takes the reshaping
    // path in every case.
    wrong.Create(0, 0, 55.0);
    c.product(A, B, wrong);
    ExpectNear(Dense(wrong), expected);
  }
}

TEST(CSMatrixTest, MatrixProductsIntoAnOperand)
{
  // The matrix is square, so the target already has the right shape and only its values are
  // replaced. The expected results come from this untouched original, while each block overwrites
  // its own copy, which the product must finish reading before it is lost.
  const CSMatrix original = RandomSparse(3, 3, 31);
  const TDense a = Dense(original);
  {
    CSMatrix A = original;
    A.Mult(A, A);
    ExpectNear(Dense(A), DenseProduct(a, a));
  }
  {
    CSMatrix A = original;
    A.MultTransOther(A);
    ExpectNear(Dense(A), DenseProduct(a, DenseTranspose(a)));
  }
  {
    CSMatrix A = original;
    A.MultTransOther(A, A);
    ExpectNear(Dense(A), DenseProduct(a, DenseTranspose(a)));
  }
  {
    CSMatrix A = original;
    A.GetTrans(A);
    ExpectNear(Dense(A), DenseTranspose(a));
  }
  {
    CSMatrix A = original;
    A.Mult(Vec({1, 2, 3}), A, A);
    TDense scaled = a;
    // Multiplies column j by j + 1, which matches the diagonal (1, 2, 3) passed above.
    for (auto& row : scaled)
      for (std::size_t j = 0; j < 3; ++j)
        row[j] *= double(j + 1);
    ExpectNear(Dense(A), DenseProduct(scaled, a));
  }
}

TEST(CSMatrixTest, NormalMatrixOfOneColumn)
{
  const double a = 2.0, b = -3.0;
  CSMatrix A(3, 1);
  A.Create(0, 0, a);
  A.Create(2, 0, b);
  CSMatrix C;
  // A times its transpose for the column (2, 0, -3) has entries only where both rows are stored:
  // 4, -6, -6 and 9. The count of 4 shows that row and column 1 are not filled with zeros. These
  // small integers are exact in floating point, so no tolerance is needed.
  A.MultTransOther(C);
  EXPECT_EQ(C.GetRowNB(), 3u);
  EXPECT_EQ(C.GetColNB(), 3u);
  EXPECT_EQ(C.GetNNZ(), 4u);
  EXPECT_EQ(C.Get(0, 0), a * a);
  EXPECT_EQ(C.Get(2, 0), a * b);
  EXPECT_EQ(C.Get(0, 2), a * b);
  EXPECT_EQ(C.Get(2, 2), b * b);
}

TEST(CSMatrixTest, FreshTransposeHasSortedColumns)
{
  // Row 0 is filled in the order of columns 2, 0, 1. Column 0 of the transpose must list them as
  // 0, 1, 2, independent of that order.
  CSMatrix A(3, 3);
  A.Create(0, 2, 1.0);
  A.Create(0, 0, 2.0);
  A.Create(0, 1, 3.0);
  CSMatrix T;
  A.GetTrans(T);
  ASSERT_EQ(T.GetCol(0).size(), 3u);
  for (std::uint32_t k = 0; k < 3; ++k)
    EXPECT_EQ(T.GetCol(0)[k].m_Index, k);
}

// --- structure and export

TEST(CSMatrixTest, StructuralSymmetry)
{
  CSMatrix A(2, 2);
  A.Create(1, 0, 1.0);
  EXPECT_FALSE(A.IsStructuralSymmetric());
  // The conversion adds the mirror position (0, 1) and both missing diagonal positions, so 1 entry
  // becomes 4. The added ones hold zeros and leave the values of the matrix unchanged.
  A.ConvertToStructuralSymmetric();
  EXPECT_TRUE(A.IsStructuralSymmetric());
  EXPECT_EQ(A.GetNNZ(), 4u);
  EXPECT_TRUE(A.Exist(0, 0));
  EXPECT_TRUE(A.Exist(1, 1));
  EXPECT_TRUE(A.Exist(0, 1));
  EXPECT_EQ(A.Get(0, 1), 0.0);
  EXPECT_EQ(A.Get(1, 0), 1.0);

  // The diagonal is not required; a row outside the columns has no mirror.
  CSMatrix offDiagonal(2, 2);
  offDiagonal.Create(0, 1, 1.0);
  offDiagonal.Create(1, 0, 1.0);
  EXPECT_TRUE(offDiagonal.IsStructuralSymmetric());
  CSMatrix tall(3, 2);
  tall.Create(2, 0, 1.0);
  EXPECT_FALSE(tall.IsStructuralSymmetric());

  // This matrix may contain repeated rows, so the dense comparison also shows that their sum
  // survives the conversion.
  CSMatrix larger = RandomSparse(6, 6, 41);
  const TDense before = Dense(larger);
  larger.ConvertToStructuralSymmetric();
  EXPECT_TRUE(larger.IsStructuralSymmetric());
  ExpectNear(Dense(larger), before);
}

TEST(CSMatrixTest, CompressedColumnExportWithBaseOne)
{
  CSMatrix A(2, 2);
  A.Create(1, 0, 2.0);
  A.Create(0, 0, 1.0);
  A.Create(1, 1, 3.0);
  std::vector<double> values;
  std::vector<std::int32_t> colStart, rowIndex;
  // Column 0 was created with row 1 before row 0 and is exported in row order, 1 then 2. colStart
  // holds the first position of each column plus one closing value: with base 1, column 0 starts
  // at 1, column 1 at 1 + 2 = 3, and the end is 4.
  A.GetInCCS(values, colStart, rowIndex, 1);
  EXPECT_EQ(values, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(rowIndex, (std::vector<std::int32_t>{1, 2, 2}));
  EXPECT_EQ(colStart, (std::vector<std::int32_t>{1, 3, 4}));
  // The export sorted the matrix itself.
  EXPECT_EQ(A.GetCol(0)[0].m_Index, 0u);
  EXPECT_EQ(A.GetCol(0)[1].m_Index, 1u);

  // The vectors still hold the first export, so this call must replace their content, not append
  // to it.
  A.GetInCCS(values, colStart, rowIndex, 0);
  EXPECT_EQ(rowIndex, (std::vector<std::int32_t>{0, 1, 1}));
  EXPECT_EQ(colStart, (std::vector<std::int32_t>{0, 2, 3}));
}

TEST(CSMatrixTest, CompressedExportsKeepEveryEntry)
{
  CSMatrix A(3, 3);
  A.Create(2, 0, 1.0);
  A.Create(2, 0, 2.0); // repeated row
  A.Create(0, 2, 0.0); // explicit zero
  A.Create(1, 1, 5.0);
  std::vector<double> values;
  std::vector<std::int32_t> colStart, rowIndex;
  // Neither the repeated row is merged nor the zero dropped: the column lengths are 2, 1 and 1,
  // which gives the starts 0, 2, 3, 4.
  A.GetInCCS(values, colStart, rowIndex, 0);
  EXPECT_EQ(values.size(), 4u);
  EXPECT_EQ(colStart, (std::vector<std::int32_t>{0, 2, 3, 4}));

  // Row form: rows 0, 1, 2 hold (col 2), (col 1), (col 0 twice).
  CSMatrix B(3, 3);
  B.Create(2, 0, 1.0);
  B.Create(0, 2, 7.0);
  B.Create(1, 1, 5.0);
  B.Create(0, 0, 4.0);
  std::vector<std::int32_t> rowStart, colIndex;
  // Row 0 holds 4 and 7 in columns 0 and 2, row 1 holds 5 in column 1, and row 2 holds 1 in column
  // 0. With base 1 the row starts are therefore 1, 3, 4, 5. The values vector is reused from the
  // first export and must be overwritten.
  B.GetInCRS(values, rowStart, colIndex, 1);
  EXPECT_EQ(rowStart, (std::vector<std::int32_t>{1, 3, 4, 5}));
  EXPECT_EQ(colIndex, (std::vector<std::int32_t>{1, 3, 2, 1}));
  EXPECT_EQ(values, (std::vector<double>{4, 7, 5, 1}));
  // The row export leaves the matrix's order alone.
  EXPECT_EQ(B.GetCol(0)[0].m_Index, 2u);
}

// --- diagnostics

std::string Printed(const std::function<void(std::ostream&)>& print)
{
  std::ostringstream os;
  print(os);
  return os.str();
}

TEST(CSMatrixTest, TextForms)
{
  CSMatrix A(2, 2);
  A.Create(0, 0, 1.0);
  A.Create(1, 1, 0.0);
  // The mark depends on the value, not on being stored: the explicit zero at (1, 1) prints as
  // blank.
  EXPECT_EQ(Printed([&](std::ostream& os) { A.PrintNNZ(os); }), "[X   ]\n[    ]\n");

  CSMatrix B(2, 3);
  B.Create(0, 0, 1.5);
  B.Create(1, 2, -0.001);
  B.Create(1, 1, 2.0);
  EXPECT_EQ(Printed([&](std::ostream& os) { B.Print(os); }), "[1.5 0 0 ]\n[0 2 -0.001 ]\n");
  // The second argument is a threshold on the magnitude: 0.001 is below 0.01, so that entry is
  // shown as 0.
  EXPECT_EQ(Printed([&](std::ostream& os) { B.PrintValues(os, 0.01, false); }),
            "[1.5  0        0        ]\n[0        2  0        ]\n");
  // With true, small entries and empty positions are left out altogether, so the printed place no
  // longer tells the column.
  EXPECT_EQ(Printed([&](std::ostream& os) { B.PrintValues(os, 0.01, true); }), "[1.5  ]\n[2  ]\n");
  // The lines come row by row and then by column, although (1, 2) was created before (1, 1). No
  // threshold applies, so -0.001 is listed.
  EXPECT_EQ(Printed([&](std::ostream& os) { B.PrintIJVal(os); }),
            "0  0 1.5\n1  1 2\n1  2 -0.001\n");

  // The first entry of a repeated row is the one shown.
  CSMatrix repeated(1, 1);
  repeated.Create(0, 0, 3.0);
  repeated.Create(0, 0, 4.0);
  EXPECT_EQ(Printed([&](std::ostream& os) { repeated.PrintIJVal(os); }), "0  0 3\n");

  // Without rows there is no line to print, whatever the column count, so each form must give an
  // empty string.
  const CSMatrix noRows(0, 3);
  for (const auto& print : std::vector<std::function<void(std::ostream&)>>{
           [&](std::ostream& os) { noRows.Print(os); },
           [&](std::ostream& os) { noRows.PrintNNZ(os); },
           [&](std::ostream& os) { noRows.PrintValues(os, 0.0, false); },
           [&](std::ostream& os) { noRows.PrintIJVal(os); }})
    EXPECT_EQ(Printed(print), "");
}

std::string ReadFile(const std::filesystem::path& path)
{
  // A file that cannot be opened also yields an empty string, so a check is only meaningful
  // against expected text that is not empty.
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(CSMatrixTest, FileForms)
{
  // The process id in the name keeps test processes that run at the same time from writing into
  // the same directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("csmatrix_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);

  CSMatrix A(3, 2);
  A.Create(2, 1, 0.5);
  A.Create(0, 0, 1.0 / 3.0);
  const std::filesystem::path matlab = dir / "a.txt";
  {
    // The enclosing block closes the stream before the export runs, so the old text is really in
    // the file by then.
    std::ofstream old(matlab);
    old << "old content that must go\n";
  }
  A.MatlabFileExport(matlab.string());
  // Each line is row, column, value with base 1, in column order, and 1/3 appears with six
  // significant digits. The closing zero at (3, 2) carries the shape of the matrix, and adds
  // nothing to the 0.5 if a reader sums repeated positions.
  EXPECT_EQ(ReadFile(matlab), "1 1 0.333333\n3 2 0.5\n3 2 0\n");

  const std::filesystem::path stats = dir / "stats.txt";
  // The open mode is the caller's choice: the first call starts the file afresh and the second
  // appends, so the same line must appear twice.
  A.WriteStats(stats.string(), std::ios_base::trunc);
  A.WriteStats(stats.string(), std::ios_base::app);
  const std::string line = "CSMatrix Stats : total nbCoefs = 2 nbRows 3 nbCols 2\n";
  EXPECT_EQ(ReadFile(stats), line + line);

  // A path that does not open writes nothing and throws nothing.
  EXPECT_NO_THROW(A.MatlabFileExport((dir / "missing" / "a.txt").string()));
  EXPECT_NO_THROW(A.WriteStats((dir / "missing" / "s.txt").string(), std::ios_base::app));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  std::filesystem::remove_all(dir);
}

// --- solve: closed forms

TEST(CSMatrixTest, OneUnknown)
{
  struct Case
  {
    const char* name;
    bool stored;
    double pivot;
    int result;
    double x;
  };
  for (const Case& c : {Case{"regular", true, 4.0, 0, 0.5}, Case{"zero pivot", true, 0.0, 1, -7.0},
                        Case{"no entry", false, 0.0, 1, -7.0}}) {
    SCOPED_TRACE(c.name);
    CSMatrix A(1, 1);
    if (c.stored)
      A.Create(0, 0, c.pivot);
    // x already has the right size and a value no solve here would produce, so -7 afterwards means
    // it was not written. The regular case gives 2 / 4 = 0.5.
    CFVector x = Vec({-7.0});
    EXPECT_EQ(A.Solve(x, Vec({2.0}), false), c.result);
    EXPECT_EQ(x[0], c.x); // not written on failure
  }
}

TEST(CSMatrixTest, OneUnknownNaNPivotIsNoFailure)
{
  CSMatrix A(1, 1);
  A.Create(0, 0, std::nan(""));
  CFVector x;
  // A NaN is not equal to zero, so it does not count as a zero pivot. The return code is 0, and a
  // caller must look at x itself to notice the NaN.
  EXPECT_EQ(A.Solve(x, Vec({2.0}), false), 0);
  EXPECT_TRUE(x.HasNAN());
}

TEST(CSMatrixTest, TwoUnknowns)
{
  CSMatrix A = FromRows({{2, 1}, {1, 3}});
  CFVector x;
  CSolveReport report;
  // The determinant is 2*3 - 1*1 = 5, so x[0] = (3*3 - 1*4) / 5 = 1 and x[1] = (2*4 - 1*3) / 5 =
  // 1. This matrix is symmetric and cannot reveal swapped off-diagonal entries.
  EXPECT_EQ(A.Solve(x, Vec({3, 4}), false, EMatrixKind::General, &report), 0);
  EXPECT_EQ(report.m_Solver, ESolver::LowDim);
  ASSERT_EQ(x.Size(), 2u);
  EXPECT_DOUBLE_EQ(x[0], 1.0);
  EXPECT_DOUBLE_EQ(x[1], 1.0);

  // Unsymmetric: the closed form must not mix up A(0, 1) and A(1, 0).
  CSMatrix U = FromRows({{1, 2}, {0, 1}});
  // The second row gives x[1] = 2 and the first x[0] = 5 - 2*2 = 1. With the off-diagonal entries
  // swapped, the result would be (5, -8).
  EXPECT_EQ(U.Solve(x, Vec({5, 2}), false), 0);
  EXPECT_DOUBLE_EQ(x[0], 1.0);
  EXPECT_DOUBLE_EQ(x[1], 2.0);

  CSMatrix singular = FromRows({{1, 2}, {2, 4}});
  CFVector kept = Vec({8, 9});
  // The determinant 1*4 - 2*2 is exactly 0, so the solve fails before anything is written to x.
  EXPECT_EQ(singular.Solve(kept, Vec({1, 1}), false), 1);
  EXPECT_EQ(Entries(kept), (std::vector<double>{8, 9}));
}

TEST(CSMatrixTest, EmptyRightHandSideOnlyResizesX)
{
  CSMatrix A = NSparseSystems::GridSystem(5, false, 1);
  CFVector x = Vec({1, 2});
  // An empty b counts as solved: x takes the column count as its size and holds zeros, with none
  // of its old values left.
  EXPECT_EQ(A.Solve(x, CFVector(), false), 0);
  EXPECT_EQ(Entries(x), std::vector<double>(5, 0.0));

  // The large path has the same common start.
  CSMatrix large(2000, 2000);
  CFVector y;
  // This matrix has no entries and could not be factorised, so a result of 0 also shows that the
  // call returns before any factorisation.
  EXPECT_EQ(large.Solve(y, CFVector(), false), 0);
  EXPECT_EQ(y.Size(), 2000u);
}

TEST(CSMatrixTest, ClosedFormWithMatrixOrXSmallerThanRightHandSide)
{
  // A caller's mistake: must fail, not read or write past the matrix or x.
  for (const std::uint32_t n : {0u, 1u}) {
    SCOPED_TRACE(n);
    CSMatrix A(n, n);
    if (n == 1)
      A.Create(0, 0, 1.0);
    CFVector x;
    // The 1 x 1 matrix is regular by itself; the call fails because b has two entries. Even then x
    // has been resized to the column count, as the next check shows.
    EXPECT_EQ(A.Solve(x, Vec({1.0, 2.0}), false), 1);
    EXPECT_EQ(x.Size(), n);
  }
  CSMatrix B = FromRows({{2, 1}, {1, 3}});
  CFVector shortX = Vec({5.0});
  // Calling the closed form directly skips the resizing that Solve does first, so x really arrives
  // with one entry for two unknowns and must not be extended.
  EXPECT_EQ(B.SolveLowDim(shortX, Vec({3, 4})), 1);
  EXPECT_EQ(Entries(shortX), (std::vector<double>{5.0}));
}

// --- solve: factorisations

TEST(CSMatrixTest, PathIsChosenByColumnCount)
{
  struct Case
  {
    std::uint32_t n;
    ESolver solver;
  };
  // The switch lies between 1999 and 2000 columns, and both sides of it are tested. 3 is the
  // smallest size here because two unknowns are solved in closed form.
  for (const Case& c : {Case{3, ESolver::SuperLU}, Case{1999, ESolver::SuperLU},
                        Case{2000, ESolver::UMFPACK}, Case{2001, ESolver::UMFPACK}}) {
    SCOPED_TRACE(c.n);
    CSMatrix A = NSparseSystems::GridSystem(c.n, false, c.n);
    const CFVector b = NSparseSystems::RandomVector(c.n, 7);
    CFVector x;
    CSolveReport report;
    EXPECT_EQ(A.Solve(x, b, false, EMatrixKind::General, &report), 0);
    EXPECT_EQ(report.m_Solver, c.solver);
    EXPECT_LT(NSparseSystems::RelativeResidual(A, x, b), 1e-12);
  }
}

TEST(CSMatrixTest, SymPosDefMarkSelectsCholeskyOnTheLargePathOnly)
{
  for (const std::uint32_t n : {1999u, 2000u}) {
    SCOPED_TRACE(n);
    CSMatrix A = NSparseSystems::GridSystem(n, true, n);
    const CFVector b = NSparseSystems::RandomVector(n, 3);
    CFVector x;
    CSolveReport report;
    EXPECT_EQ(A.Solve(x, b, true, EMatrixKind::SymPosDef, &report), 0);
    // Below 2000 unknowns the mark has no influence on the choice, and the general sparse LU is
    // used.
    EXPECT_EQ(report.m_Solver, n < 2000 ? ESolver::SuperLU : ESolver::CHOLMOD);
    EXPECT_LT(NSparseSystems::RelativeResidual(A, x, b), 1e-12);
  }
}

TEST(CSMatrixTest, StructurallySingularFailsOnBothPaths)
{
  // Singular by their pattern alone, whatever the values: the sparse LU must answer 1, not read
  // past its arrays.
  const auto keepOnlyRow0 = [](CSMatrix& A, std::uint32_t j) {
    A.SetCol(j).resize(0);
    A.Create(0, j, 1.0);
  };
  struct Case
  {
    const char* name;
    std::function<void(CSMatrix&)> spoil;
  };
  const std::vector<Case> cases = {
      {"empty column", [](CSMatrix& A) { A.SetCol(2).resize(0); }},
      {"empty row",
       [](CSMatrix& A) {
         // Each column is rebuilt without row 2 and assigned back, which leaves that row without
         // an entry in the whole matrix.
         for (std::uint32_t j = 0; j < A.GetColNB(); ++j) {
           CSVector kept;
           for (const CSElem& elem : A.GetCol(j)) {
             if (elem.m_Index != 2)
               kept.Create(elem.m_Index, elem.m_Value);
           }
           A.SetCol(j) = kept;
         }
       }},
      {"two columns with one same row",
       [&](CSMatrix& A) {
         // Columns 1 and 3 now have row 0 as their only row. Each needs a pivot row of its own, so
         // no elimination order can succeed, although neither column is empty.
         keepOnlyRow0(A, 1);
         keepOnlyRow0(A, 3);
       }},
  };
  for (const Case& c : cases) {
    for (const std::uint32_t n : {5u, 2000u}) {
      SCOPED_TRACE(std::string(c.name) + " n=" + std::to_string(n));
      CSMatrix A = NSparseSystems::GridSystem(n, false, 3);
      c.spoil(A);
      const CFVector b = NSparseSystems::RandomVector(n, 4);
      CFVector x(n);
      // x already has n entries, so resizing has no reason to touch it. The same x goes through
      // all three failing calls, and the 42 and the 0 must survive each of them.
      x[2] = 42.0;
      EXPECT_EQ(A.Solve(x, b, false), 1);
      EXPECT_EQ(A.SolveSUPERLU(x, b, false), 1);
      EXPECT_EQ(A.SolveMKL(x, b, false), 1);
      EXPECT_EQ(x[2], 42.0);
      EXPECT_EQ(x[0], 0.0);
    }
  }
}

TEST(CSMatrixTest, SingularLargeSystemLeavesXAsItWas)
{
  // A block [[1, 1], [1, 1]] beside a well-posed chain: singular in exact arithmetic, and exactly
  // so in floating point too (every elimination step is exact), yet with a full pattern.
  const std::uint32_t n = 2000;
  CSMatrix A(n, n);
  for (std::uint32_t i : {0u, 1u}) {
    for (std::uint32_t j : {0u, 1u})
      A.Create(i, j, 1.0);
  }
  for (std::uint32_t j = 2; j < n; ++j) {
    A.Create(j, j, 4.0);
    // The chain starts at unknown 2. Without this condition, j = 2 would couple it to unknown 1
    // and change the singular block, whose elimination gives exactly 1 - 1*1 = 0.
    if (j > 2) {
      A.Create(j - 1, j, -1.0);
      A.Create(j, j - 1, -1.0);
    }
  }
  const CFVector b = NSparseSystems::RandomVector(n, 1);
  CFVector x = NSparseSystems::RandomVector(n, 2);
  const CFVector before = x;
  for (const EMatrixKind kind : {EMatrixKind::General, EMatrixKind::SymPosDef}) {
    CSolveReport report;
    EXPECT_EQ(A.SolveMKL(x, b, true, kind, &report), 1);
    // UMFPACK is reported for both kinds. The matrix is not positive definite, so marking it
    // SymPosDef must not end with CHOLMOD as the reported solver.
    EXPECT_EQ(report.m_Solver, ESolver::UMFPACK);
    EXPECT_EQ(Entries(x), Entries(before));
  }
  EXPECT_EQ(A.SolveSUPERLU(x, b, true), 1);
  EXPECT_EQ(Entries(x), Entries(before));
}

TEST(CSMatrixTest, FlagDoesNotChangeTheSparseLUResult)
{
  CSMatrix A = NSparseSystems::GridSystem(300, true, 9);
  const CFVector b = NSparseSystems::RandomVector(300, 1);
  CFVector withFlag, withoutFlag;
  EXPECT_EQ(A.SolveSUPERLU(withFlag, b, true), 0);
  EXPECT_EQ(A.SolveSUPERLU(withoutFlag, b, false), 0);
  // The comparison is exact, so the flag may not even change the rounding.
  EXPECT_EQ(Entries(withFlag), Entries(withoutFlag));
}

TEST(CSMatrixTest, SecondSolveOfSameMatrixGivesSameX)
{
  // One size lies on each side of the switch at 2000 columns, so both factorisations are solved
  // twice.
  for (const std::uint32_t n : {50u, 2500u}) {
    SCOPED_TRACE(n);
    CSMatrix A = NSparseSystems::GridSystem(n, false, 5);
    const CFVector b = NSparseSystems::RandomVector(n, 6);
    CFVector first, second;
    EXPECT_EQ(A.Solve(first, b, false), 0);
    // The first export sorted the columns; the values it solves with are unchanged.
    EXPECT_EQ(A.Solve(second, b, false), 0);
    EXPECT_EQ(Entries(first), Entries(second));
  }
}

TEST(CSMatrixTest, RepeatedRowsAreSolvedWithTheirSum)
{
  // Products count both entries of a repeated row, so the solve must too; on SuperLU alone only
  // one of them would count.
  for (const std::uint32_t n : {40u, 2000u}) {
    SCOPED_TRACE(n);
    CSMatrix A = NSparseSystems::GridSystem(n, false, 8);
    // Every third diagonal position gets a second entry, so its effective value is the stored one
    // plus 0.75. A solver that took only one of the two would miss the residual bound by far.
    for (std::uint32_t j = 0; j < n; j += 3)
      A.Create(j, j, 0.75);
    const CFVector b = NSparseSystems::RandomVector(n, 9);
    // Both solvers are called directly, so each one is tried at both sizes, whatever Solve would
    // choose.
    for (const bool large : {false, true}) {
      CFVector x;
      EXPECT_EQ(large ? A.SolveMKL(x, b, false) : A.SolveSUPERLU(x, b, false), 0);
      EXPECT_LT(NSparseSystems::RelativeResidual(A, x, b), 1e-12);
    }
  }
}

TEST(CSMatrixTest, MalformedSystemsFailInsteadOfCrashing)
{
  struct Case
  {
    const char* name;
    std::function<void(CSMatrix& A, CFVector& b)> spoil;
  };
  const std::vector<Case> cases = {
      {"not square", [](CSMatrix& A, CFVector&) { A.ReSize(A.GetRowNB() + 1, A.GetColNB()); }},
      {"b too long", [](CSMatrix&, CFVector& b) { b.push_back(1.0); }},
      {"b too short", [](CSMatrix&, CFVector& b) { b.ReSize(b.Size() - 1); }},
      {"row beyond the row count", [](CSMatrix& A, CFVector&) {
         A.Create(A.GetRowNB() + 5, 0, 1.0);
       }}};
  for (const Case& c : cases) {
    for (const std::uint32_t n : {6u, 2000u}) {
      SCOPED_TRACE(std::string(c.name) + " n=" + std::to_string(n));
      CSMatrix A = NSparseSystems::GridSystem(n, false, 2);
      CFVector b = NSparseSystems::RandomVector(n, 3);
      c.spoil(A, b);
      // None of the cases changes the column count, so x has the size a solve expects and any
      // change to it would come from the failed call.
      CFVector x = NSparseSystems::RandomVector(A.GetColNB(), 4);
      const CFVector before = x;
      EXPECT_EQ(A.SolveSUPERLU(x, b, false), 1);
      EXPECT_EQ(A.SolveMKL(x, b, false), 1);
      EXPECT_EQ(Entries(x), Entries(before));
    }
  }
}

TEST(CSMatrixTest, BothPathsAgreeOnWellConditionedSystems)
{
  for (const std::uint32_t n : {10u, 137u, 1999u, 2000u, 6000u, 20000u}) {
    for (const bool symmetric : {false, true}) {
      SCOPED_TRACE("n=" + std::to_string(n) + (symmetric ? " symmetric" : ""));
      // Above 2000 unknowns in grid order: on shuffled numbering the sparse LU's ordering fills
      // in so much that 20,000 unknowns take a minute in the sanitizer build.
      CSMatrix A = NSparseSystems::GridSystem(n, symmetric, n + 1, n <= 2000);
      const CFVector b = NSparseSystems::RandomVector(n, n + 2);
      CFVector sparseLU, large;
      CSolveReport report;
      // ASSERT stops the test here, because residuals of an x that was never computed would only
      // add misleading failures.
      ASSERT_EQ(A.SolveSUPERLU(sparseLU, b, symmetric), 0);
      const EMatrixKind kind = symmetric ? EMatrixKind::SymPosDef : EMatrixKind::General;
      ASSERT_EQ(A.SolveMKL(large, b, symmetric, kind, &report), 0);
      EXPECT_EQ(report.m_Solver, symmetric ? ESolver::CHOLMOD : ESolver::UMFPACK);
      EXPECT_LT(NSparseSystems::RelativeResidual(A, sparseLU, b), 1e-10);
      EXPECT_LT(NSparseSystems::RelativeResidual(A, large, b), 1e-10);
      // Two small residuals do not by themselves mean that the solutions are close, since that
      // also depends on the conditioning of the matrix. The two results are therefore compared
      // directly as well.
      EXPECT_LT(NSparseSystems::RelativeDifference(large, sparseLU), 1e-10);
    }
  }
}

}
}
