/*
 * Tests the dual Laplacian of a mesh island, one row per polygon, and the solver that finds its
 * eigenvectors nearest eigenvalue zero. Most tests build a fixture mesh with one island, fill a
 * sparse matrix from it, then check the entries or hand the matrix to the eigensolver. The
 * solver's results are held against a dense eigensolver or against known properties of the
 * spectrum. Its return code is part of what is tested: 0 for success, 1 for input it refuses, 3
 * for a stop, and the last two must leave the output matrix untouched.
 */
#include "lib/topology/NGeoTopoSpectral.h"

#include "tests/lib/Fixtures.h"

#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"

#include <Eigen/Eigenvalues>
#include <Eigen/LU>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace NJIX {
namespace {

namespace F = NFixtures;
namespace MT = NGeoTopo::MeshTools;
using MT::SpectralMatrix;

// The ASSERT macros return from the enclosing function, which must therefore be void, and end only
// this helper: the calling test carries on after a failure. The single-island check matters
// because the tests read only submesh 0 and expect it to hold the whole fixture.
void Build(CMultiMeshUV& mesh, const F::SFaceList& input) {
  ASSERT_EQ(F::BuildMesh(mesh, input), 0u);
  mesh.Upgrade(false);
  ASSERT_EQ(mesh.GetSubMeshsNB(), 1u);
}

// Works on its own copy and moves only the points, so the polygon links stay the same and just the
// distances change.
F::SFaceList Scaled(F::SFaceList input, double scale) {
  for (CVector3& p : input.points) p = p * scale;
  return input;
}

Eigen::MatrixXd Dense(const SpectralMatrix& m) { return Eigen::MatrixXd(m); }

TEST(NGeoTopoSpectral, TwoQuadsSharingASide) {
  CMultiMeshUV mesh;
  Build(mesh, F::QuadStrip(2, 2.0));
  const CSubMesh& island = mesh.GetSubMesh(0);
  SpectralMatrix matrix;
  MT::LaplacianDualMatrix(island, matrix);
  Eigen::MatrixXd expected(2, 2);
  expected << -1, 1, 1, -1;
  EXPECT_EQ(Dense(matrix), expected);
  EXPECT_TRUE(matrix.isCompressed());
  // Centres two units apart.
  MT::LaplacianDistDualMatrix(island, matrix);
  // The weight is the centre distance itself, not its inverse: 2 off the diagonal and -2 on it.
  // The comparison is relative because distances are rounded.
  EXPECT_TRUE(Dense(matrix).isApprox(2.0 * expected, 1e-14));
}

TEST(NGeoTopoSpectral, APolygonWithoutNeighboursHasOnlyItsZeroDiagonal) {
  CMultiMeshUV mesh;
  Build(mesh, F::QuadStrip(1));
  // Starts at the wrong size on purpose: the call must resize the matrix to 1 x 1, not write into
  // the old 5 x 5 shape.
  SpectralMatrix matrix(5, 5);
  MT::LaplacianDualMatrix(mesh.GetSubMesh(0), matrix);
  ASSERT_EQ(matrix.rows(), 1);
  ASSERT_EQ(matrix.cols(), 1);
  EXPECT_EQ(matrix.coeff(0, 0), 0.0);
}

TEST(NGeoTopoSpectral, PolygonsSharingTwoSidesAreLinkedOnce) {
  // Two darts around the inner point 2 make a square; they share the sides 1-2 and 2-3.
  F::SFaceList darts;
  darts.points = {{0, 0, 0}, {1, 0, 0}, {0.5, 0.5, 0}, {0, 1, 0}, {1, 1, 0}};
  darts.polys = {{0, 1, 2, 3}, {1, 4, 3, 2}};
  CMultiMeshUV mesh;
  Build(mesh, darts);
  SpectralMatrix matrix;
  MT::LaplacianDualMatrix(mesh.GetSubMesh(0), matrix);
  Eigen::MatrixXd expected(2, 2);
  // The diagonal counts shared sides, two for each dart, while the link between the pair is a
  // single 1. Each row thus sums to -1, so the constant vector is not in the null space of this
  // matrix, unlike those of the next test.
  expected << -2, 1, 1, -2;
  EXPECT_EQ(Dense(matrix), expected);
}

TEST(NGeoTopoSpectral, LaplaciansAreSymmetricWithTheConstantVectorInTheirNullSpace) {
  struct SCase {
    const char* name;
    F::SFaceList faces;
  };
  // The two scaled grids push the distance weights to about 1e-8 and 1e8, which would expose an
  // absolute cutoff that takes small lengths for zero.
  const std::vector<SCase> cases = {{"grid", F::QuadGrid(4, 3)},
                                    {"cylinder", F::Cylinder(8, 3)},
                                    {"cube", F::Cube(2.0)},
                                    {"fan", F::Fan(7, true)},
                                    {"tiny grid", Scaled(F::QuadGrid(3, 3), 1e-8)},
                                    {"huge grid", Scaled(F::QuadGrid(3, 3), 1e8)}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    Build(mesh, c.faces);
    const CSubMesh& island = mesh.GetSubMesh(0);
    for (const bool weighted : {false, true}) {
      SCOPED_TRACE(weighted ? "distances" : "unit");
      SpectralMatrix matrix;
      weighted ? MT::LaplacianDistDualMatrix(island, matrix) : MT::LaplacianDualMatrix(island, matrix);
      const Eigen::MatrixXd m = Dense(matrix);
      ASSERT_EQ(m.rows(), Eigen::Index(island.GetPolysNB()));
      EXPECT_EQ(m, m.transpose());
      const double scale = m.cwiseAbs().maxCoeff();
      // Multiplying by a vector of ones gives the row sums. The bound grows with the largest
      // entry, so the same test suits tiny and huge grids.
      EXPECT_LE((m * Eigen::VectorXd::Ones(m.rows())).cwiseAbs().maxCoeff(), 1e-12 * scale);
      for (Eigen::Index i = 0; i < m.rows(); ++i) {
        EXPECT_LT(m(i, i), 0.0);
        for (Eigen::Index j = 0; j < m.cols(); ++j) {
          if (i != j) {
            EXPECT_GE(m(i, j), 0.0);
          }
        }
      }
    }
  }
}

TEST(NGeoTopoSpectral, EigenVectorsRefuseWhatTheyCannotSolve) {
  SpectralMatrix one(1, 1);
  one.insert(0, 0) = -1.0;
  SpectralMatrix path(4, 4);
  for (int i = 0; i < 4; ++i) path.insert(i, i) = (i == 0 || i == 3) ? -1.0 : -2.0;
  for (int i = 0; i < 3; ++i) path.insert(i, i + 1) = path.insert(i + 1, i) = 1.0;
  SpectralMatrix wide(3, 4);
  struct SCase {
    const char* name;
    const SpectralMatrix& matrix;
    unsigned int count;
  };
  // Each case has one reason to be refused: the path matrix is square and large enough, so only
  // its count of 0 is at fault there.
  for (const SCase& c : {SCase{"count 0", path, 0}, SCase{"1 x 1", one, 1}, SCase{"not square", wide, 1}}) {
    SCOPED_TRACE(c.name);
    Eigen::MatrixXd vectors = Eigen::MatrixXd::Constant(2, 2, 7.0);
    EXPECT_EQ(MT::EigenVectors(c.matrix, c.count, vectors), 1);
    EXPECT_EQ(vectors, Eigen::MatrixXd::Constant(2, 2, 7.0));
  }
}

// The eigenpairs nearest zero, by a dense solver, in decreasing order.
Eigen::VectorXd NearestZero(const Eigen::MatrixXd& m, Eigen::Index count) {
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> dense(m);
  Eigen::VectorXd values = dense.eigenvalues();  // increasing
  std::vector<double> sorted(values.data(), values.data() + values.size());
  // Selects by distance from zero first, then orders the chosen values by sign and size. For a
  // strip of five quads the values are about 0, -0.38, -1.38, -2.62 and -3.62, so a count of 2
  // keeps 0 and -0.38, in that order.
  std::sort(sorted.begin(), sorted.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
  sorted.resize(std::size_t(count));
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  return Eigen::Map<Eigen::VectorXd>(sorted.data(), count);
}

TEST(NGeoTopoSpectral, EigenVectorsMatchADenseSolverNearZero) {
  struct SCase {
    const char* name;
    F::SFaceList faces;
    unsigned int count;
    Eigen::Index columns;
  };
  // The last case asks for nine vectors of a 5 x 5 matrix and gets two: too large a count is cut
  // down, not refused.
  const std::vector<SCase> cases = {{"strip", F::QuadStrip(12), 3, 3},
                                    {"grid", F::QuadGrid(5, 4), 4, 4},
                                    {"cylinder", F::Cylinder(10, 3), 5, 5},
                                    {"more than half", F::QuadStrip(5), 9, 2}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    Build(mesh, c.faces);
    SpectralMatrix matrix;
    MT::LaplacianDualMatrix(mesh.GetSubMesh(0), matrix);
    Eigen::MatrixXd vectors;
    ASSERT_EQ(MT::EigenVectors(matrix, c.count, vectors), 0);
    ASSERT_EQ(vectors.rows(), matrix.rows());
    ASSERT_EQ(vectors.cols(), c.columns);
    const Eigen::MatrixXd m = Dense(matrix);
    const Eigen::VectorXd expected = NearestZero(m, c.columns);
    for (Eigen::Index k = 0; k < c.columns; ++k) {
      SCOPED_TRACE(k);
      const Eigen::VectorXd v = vectors.col(k);
      EXPECT_NEAR(v.norm(), 1.0, 1e-9);
      // For a unit vector this product is the Rayleigh quotient, its eigenvalue estimate. Checking
      // value and residual, not the vector's entries, leaves room for an arbitrary sign and for
      // any basis of a repeated eigenvalue, as a cylinder's symmetry produces.
      const double lambda = v.dot(m * v);
      EXPECT_NEAR(lambda, expected(k), 1e-8);
      EXPECT_LE((m * v - lambda * v).norm(), 1e-7);
    }
  }
}

TEST(NGeoTopoSpectral, TheFirstNonTrivialVectorOfAStripSeparatesItsEnds) {
  CMultiMeshUV mesh;
  Build(mesh, F::QuadStrip(9));
  const CSubMesh& island = mesh.GetSubMesh(0);
  SpectralMatrix matrix;
  MT::LaplacianDualMatrix(island, matrix);
  Eigen::MatrixXd vectors;
  ASSERT_EQ(MT::EigenVectors(matrix, 2, vectors), 0);
  ASSERT_EQ(vectors.cols(), 2);
  // The first column is constant (eigenvalue 0).
  EXPECT_LE(vectors.col(0).maxCoeff() - vectors.col(0).minCoeff(), 1e-8);
  // The second changes sign once along the strip (quads are numbered along it).
  const Eigen::VectorXd fiedler = vectors.col(1);
  int changes = 0;
  // Only signs within the vector are compared, since an eigenvector may come back negated.
  for (Eigen::Index i = 1; i < fiedler.size(); ++i)
    if ((fiedler(i - 1) < 0.0) != (fiedler(i) < 0.0)) ++changes;
  EXPECT_EQ(changes, 1);
  EXPECT_LT(fiedler(0) * fiedler(fiedler.size() - 1), 0.0);
}

// A stop seen at any poll, before the factorisation, between its ordering and its numbers or at a
// solve of the iteration, ends the solve with 3 and leaves the vectors as they were; a stop that
// never comes changes nothing, and the solve polls once per solve it makes.
TEST(NGeoTopoSpectral, AStopEndsTheEigenSolveAtAnyPollAndKeepsTheVectors) {
  CMultiMeshUV mesh;
  Build(mesh, F::QuadGrid(12, 9));
  SpectralMatrix matrix;
  MT::LaplacianDualMatrix(mesh.GetSubMesh(0), matrix);
  Eigen::MatrixXd unstopped;
  int polls = 0;
  // This callback never asks for a stop; it only counts the polls, and the count places the later
  // cases.
  ASSERT_EQ(MT::EigenVectors(matrix, 3, unstopped, [&polls] { return ++polls < 0; }), 0);
  // Two around the factorisation, then one a solve: a restarted iteration makes many.
  ASSERT_GT(polls, 10);
  Eigen::MatrixXd plain;
  ASSERT_EQ(MT::EigenVectors(matrix, 3, plain), 0);
  EXPECT_EQ(plain, unstopped);

  struct SCase {
    const char* name;
    int stopAt;  // the poll, counted from 1, that sees the stop
  };
  const SCase cases[] = {{"before the factorisation", 1},
                         {"between the ordering and the numbers", 2},
                         {"at the first solve", 3},
                         {"in the iteration", polls / 2},
                         {"at the last solve", polls}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Eigen::MatrixXd kept = Eigen::MatrixXd::Constant(2, 2, 7.0);
    Eigen::MatrixXd vectors = kept;
    int seen = 0;
    EXPECT_EQ(MT::EigenVectors(matrix, 3, vectors, [&] { return ++seen >= c.stopAt; }), 3);
    // Equality also shows that the solver does not poll again once it has seen the stop.
    EXPECT_EQ(seen, c.stopAt);
    EXPECT_EQ(vectors, kept);
  }
}

// A factoriser handed in serves every solve of the iteration when it factorises; one that cannot
// leaves the solve to the LDLT (the same bits as without it), and one that sees the stop ends it.
TEST(NGeoTopoSpectral, AGivenSolverServesEverySolveOrLeavesThemToTheLDLT) {
  CMultiMeshUV mesh;
  Build(mesh, F::QuadGrid(8, 6));
  SpectralMatrix matrix;
  MT::LaplacianDualMatrix(mesh.GetSubMesh(0), matrix);
  Eigen::MatrixXd plain;
  ASSERT_EQ(MT::EigenVectors(matrix, 3, plain), 0);

  // A dense factorisation standing in for a faster one, answering factorise with `answer`.
  struct CDense : MT::CShiftedSolver {
    explicit CDense(int answer) : answer(answer) {}
    int Factorise(const SpectralMatrix& shifted, const std::function<bool()>&) override {
      ++factorised;
      // Only an answer of 0 leaves a usable factorisation, so Solve must not be called after any
      // other answer.
      if (answer == 0) lu.compute(Eigen::MatrixXd(shifted));
      return answer;
    }
    void Solve(const double* in, double* out) override {
      ++solves;
      Eigen::Map<Eigen::VectorXd>(out, lu.rows()) = lu.solve(Eigen::Map<const Eigen::VectorXd>(in, lu.rows()));
    }
    int answer;
    int factorised = 0, solves = 0;
    Eigen::PartialPivLU<Eigen::MatrixXd> lu;
  };

  int polls = 0;
  CDense used(0);
  Eigen::MatrixXd vectors;
  ASSERT_EQ(MT::EigenVectors(matrix, 3, vectors, [&polls] { return ++polls < 0; }, &used), 0);
  EXPECT_EQ(used.factorised, 1);
  // One poll before the shift, one before each solve.
  EXPECT_EQ(used.solves, polls - 1);
  EXPECT_GT(used.solves, 3);
  // The absolute dot product ignores sign, but needs simple eigenvalues. The unequal sides of the
  // 8 by 6 grid provide them: about 0, -0.15 and -0.27.
  for (Eigen::Index k = 0; k < vectors.cols(); ++k)
    EXPECT_NEAR(std::abs(vectors.col(k).dot(plain.col(k))), 1.0, 1e-8) << k;

  CDense refusing(1);
  ASSERT_EQ(MT::EigenVectors(matrix, 3, vectors, {}, &refusing), 0);
  EXPECT_EQ(refusing.solves, 0);
  EXPECT_EQ(vectors, plain);

  CDense stopped(3);
  const Eigen::MatrixXd kept = Eigen::MatrixXd::Constant(2, 2, 7.0);
  vectors = kept;
  // No stop callback is given here, so the 3 can only come from the factoriser's own answer.
  EXPECT_EQ(MT::EigenVectors(matrix, 3, vectors, {}, &stopped), 3);
  EXPECT_EQ(vectors, kept);
}

}  // namespace
}  // namespace NJIX
