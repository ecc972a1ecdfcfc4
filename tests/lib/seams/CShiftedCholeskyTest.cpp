#include "lib/seams/CShiftedCholesky.h"

#include "tests/lib/Fixtures.h"
#include "tests/lib/SparseSystems.h"

#include "lib/core/NParallel.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/topology/NGeoTopoSpectral.h"

#include <Eigen/Eigenvalues>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <vector>

namespace NJIX {
namespace {

namespace F = NFixtures;
namespace MT = NGeoTopo::MeshTools;
using MT::SpectralMatrix;

SpectralMatrix DualLaplacian(const F::SFaceList& faces)
{
  CMultiMeshUV mesh;
  EXPECT_EQ(F::BuildMesh(mesh, faces), 0u);
  mesh.Upgrade(false);
  SpectralMatrix matrix;
  MT::LaplacianDualMatrix(mesh.GetSubMesh(0), matrix);
  return matrix;
}

// The count eigenvalues of smallest magnitude, largest first (the order of EigenVectors' columns).
Eigen::VectorXd NearestZero(const SpectralMatrix& matrix, Eigen::Index count)
{
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> dense{Eigen::MatrixXd(matrix)};
  std::vector<double> values(dense.eigenvalues().data(), dense.eigenvalues().data() + matrix.rows());
  std::sort(values.begin(), values.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
  values.resize(std::size_t(count));
  std::sort(values.begin(), values.end(), std::greater<>());
  return Eigen::Map<Eigen::VectorXd>(values.data(), count);
}

// The Cholesky's vectors are eigenvectors for the eigenvalues nearest zero, in the LDLT's column
// order, for dual Laplacians (negative diagonal: the negated matrix is factorised) and for their
// negations (positive diagonal: factorised as they are).
TEST(CShiftedCholeskyTest, VectorsAreTheEigenvectorsNearestZeroInTheLDLTsOrder)
{
  struct SCase
  {
    const char* name;
    F::SFaceList faces;
    double sign;
    unsigned int count;
  };
  const SCase cases[] = {{"strip", F::QuadStrip(14), 1.0, 3},
                         {"grid", F::QuadGrid(9, 5), 1.0, 4},
                         {"cylinder", F::Cylinder(10, 4), 1.0, 3},
                         {"torus", F::Torus(12, 8), 1.0, 5},
                         {"negated grid", F::QuadGrid(9, 5), -1.0, 4},
                         {"negated strip", F::QuadStrip(14), -1.0, 3}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SpectralMatrix matrix = c.sign * DualLaplacian(c.faces);
    CShiftedCholesky cholesky;
    Eigen::MatrixXd vectors, plain;
    ASSERT_EQ(MT::EigenVectors(matrix, c.count, vectors, {}, &cholesky), 0);
    ASSERT_EQ(MT::EigenVectors(matrix, c.count, plain), 0);
    ASSERT_EQ(vectors.rows(), matrix.rows());
    ASSERT_EQ(vectors.cols(), Eigen::Index(c.count));
    const Eigen::VectorXd expected = NearestZero(matrix, vectors.cols());
    for (Eigen::Index k = 0; k < vectors.cols(); ++k) {
      SCOPED_TRACE(k);
      const Eigen::VectorXd v = vectors.col(k);
      EXPECT_NEAR(v.norm(), 1.0, 1e-9);
      const double lambda = v.dot(matrix * v);
      EXPECT_NEAR(lambda, expected(k), 1e-8);
      EXPECT_LE((matrix * v - lambda * v).norm(), 1e-7);
      const Eigen::VectorXd w = plain.col(k);
      EXPECT_NEAR(w.dot(matrix * w), lambda, 1e-8);
    }
  }
}

// A stop seen between the ordering and the numbers ends the solve with 3 and keeps the vectors;
// unstopped, the solve polls as often as with the LDLT (two around the factorisation, one a solve).
TEST(CShiftedCholeskyTest, AStopBetweenTheOrderingAndTheNumbersEndsTheSolve)
{
  const SpectralMatrix matrix = DualLaplacian(F::QuadGrid(12, 9));
  int cholmodPolls = 0, plainPolls = 0;
  Eigen::MatrixXd vectors;
  {
    CShiftedCholesky cholesky;
    ASSERT_EQ(MT::EigenVectors(matrix, 3, vectors, [&] { return ++cholmodPolls < 0; }, &cholesky), 0);
  }
  ASSERT_EQ(MT::EigenVectors(matrix, 3, vectors, [&] { return ++plainPolls < 0; }), 0);
  EXPECT_EQ(cholmodPolls, plainPolls);
  for (const int stopAt : {1, 2, 3, cholmodPolls}) {
    SCOPED_TRACE(stopAt);
    const Eigen::MatrixXd kept = Eigen::MatrixXd::Constant(2, 2, 7.0);
    vectors = kept;
    int seen = 0;
    CShiftedCholesky cholesky;
    EXPECT_EQ(MT::EigenVectors(matrix, 3, vectors, [&] { return ++seen >= stopAt; }, &cholesky), 3);
    EXPECT_EQ(seen, stopAt);
    EXPECT_EQ(vectors, kept);
  }
}

// The solves of a large factor run on the worker threads: the vectors have the same bits at any
// thread count (every factor taken through the planned sweeps).
TEST(CShiftedCholeskyTest, VectorsHaveTheSameBitsAtAnyThreadCount)
{
  const NSparseSystems::SPlannedSweeps hooks;
  const SpectralMatrix matrix = DualLaplacian(F::Torus(60, 30));
  Eigen::MatrixXd first;
  for (const unsigned int threads : {1u, 3u, 7u}) {
    SCOPED_TRACE(threads);
    NParallel::Testing::ForcedThreads() = threads;
    CShiftedCholesky cholesky;
    Eigen::MatrixXd vectors;
    ASSERT_EQ(MT::EigenVectors(matrix, 3, vectors, {}, &cholesky), 0);
    if (first.size() == 0)
      first = vectors;
    else
      EXPECT_TRUE(vectors == first);
  }
}

// The lower triangle's pattern of a matrix, as the Cholesky reads it.
void LowerOf(const SpectralMatrix& matrix, std::vector<int>& colStart, std::vector<int>& rowIndex)
{
  colStart.assign(1, 0);
  rowIndex.clear();
  for (int j = 0; j < matrix.outerSize(); ++j) {
    for (SpectralMatrix::InnerIterator it(matrix, j); it; ++it)
      if (it.row() >= j)
        rowIndex.push_back(int(it.row()));
    colStart.push_back(int(rowIndex.size()));
  }
}

// An ordering made ahead from the pattern alone gives the factor the solve would have made: the
// same vectors, bit for bit, on a factor CHOLMOD fills and on one taken through the planned
// sweeps; an order that is not one is ignored.
TEST(CShiftedCholeskyTest, AnOrderingMadeAheadGivesTheSameBits)
{
  struct SCase
  {
    const char* name;
    F::SFaceList faces;
    bool planned;
  };
  const SCase cases[] = {{"grid", F::QuadGrid(30, 17), false},
                         {"torus, planned sweeps", F::Torus(60, 30), true},
                         {"cylinder", F::Cylinder(40, 12), false}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<NSparseSystems::SPlannedSweeps> hooks;
    if (c.planned)
      hooks.emplace();
    const SpectralMatrix matrix = DualLaplacian(c.faces);
    std::vector<int> colStart, rowIndex;
    LowerOf(matrix, colStart, rowIndex);
    const std::vector<int> order = CShiftedCholesky::Ordering(int(matrix.rows()), colStart, rowIndex);
    ASSERT_EQ(order.size(), std::size_t(matrix.rows()));
    // A fill-reducing order of a mesh numbered row by row is not the identity.
    std::vector<int> identity(order.size());
    std::iota(identity.begin(), identity.end(), 0);
    EXPECT_NE(order, identity);
    Eigen::MatrixXd own, given, notOne;
    CShiftedCholesky ordering, ordered, refused;
    ASSERT_EQ(MT::EigenVectors(matrix, 3, own, {}, &ordering), 0);
    ordered.GiveOrdering(order);
    ASSERT_EQ(MT::EigenVectors(matrix, 3, given, {}, &ordered), 0);
    EXPECT_TRUE(given == own);
    refused.GiveOrdering(std::vector<int>(order.size(), 0));
    ASSERT_EQ(MT::EigenVectors(matrix, 3, notOne, {}, &refused), 0);
    EXPECT_TRUE(notOne == own);
  }
  EXPECT_TRUE(CShiftedCholesky::Ordering(0, {0}, {}).empty());
}

}  // namespace
}  // namespace NJIX
