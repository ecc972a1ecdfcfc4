#include "lib/topology/NGeoTopoSpectral.h"

#include "lib/mesh/CPolyUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/core/CVector3.h"

#include <Eigen/SparseCholesky>
#include <Spectra/SymEigsShiftSolver.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

namespace NJIX::NGeoTopo::MeshTools {

namespace {

using Triplet = Eigen::Triplet<double, int>;

// Both Laplacians: `weight(i, e)` is the link weight between island polygons i and e.
void DualLaplacian(const CSubMesh& island, SpectralMatrix& matrix,
                   const std::function<double(unsigned int, unsigned int)>& weight) {
  const unsigned int polysNB = island.GetPolysNB();
  matrix.resize(0, 0);
  matrix.resize(polysNB, polysNB);
  std::vector<Triplet> entries;
  for (unsigned int i = 0; i < polysNB; ++i) {
    const CPolyUV& poly = island.GetPoly(i);
    double sum = 0.0;
    for (unsigned int side = 0; side < poly.GetEdgesNB(); ++side) {
      const unsigned int across = poly.GetPolyID(side);
      if (across == NO_PRIM_ID) continue;
      const unsigned int e = island.GetPolySubIDFromGlobID(across);
      // A polygon across a side lies on the same island; anything else is not a link of this graph.
      if (e >= polysNB) continue;
      const double w = weight(i, e);
      entries.emplace_back(int(i), int(e), w);
      sum += w;
    }
    entries.emplace_back(int(i), int(i), -sum);
  }
  // A pair listed twice (two shared sides) keeps the last value instead of the sum.
  matrix.setFromTriplets(entries.begin(), entries.end(), [](const double&, const double& later) { return later; });
  matrix.makeCompressed();
}

// The shift-solve operation y = (M - sigma I)^-1 x that the Lanczos solver runs on: the caller's
// factoriser when it has one and it factorises, else a simplicial LDLT with AMD ordering (the
// solver library's own operator uses sparse LU).
class CShiftSolve {
public:
  using Scalar = double;

  // Thrown out of the iteration when the caller's stop says so.
  struct SStopped {};

  CShiftSolve(const SpectralMatrix& matrix, const std::function<bool()>& stopped, CShiftedSolver* solver)
      : m_matrix(matrix), m_stopped(stopped), m_given(solver) {
    if (matrix.rows() != matrix.cols()) throw std::invalid_argument("The matrix is not square");
  }
  Eigen::Index rows() const { return m_matrix.rows(); }
  Eigen::Index cols() const { return m_matrix.cols(); }
  void set_shift(double sigma) {
    Poll();
    SpectralMatrix identity(m_matrix.rows(), m_matrix.cols());
    identity.setIdentity();
    const SpectralMatrix shifted = m_matrix - sigma * identity;
    if (m_given != nullptr) {
      const int factorised = m_given->Factorise(shifted, m_stopped);
      if (factorised == 3) throw SStopped();
      m_useGiven = factorised == 0;
      if (m_useGiven) return;
    }
    // compute() in its two halves, so a stop between the ordering and the numbers is seen.
    m_solver.analyzePattern(shifted);
    Poll();
    m_solver.factorize(shifted);
    if (m_solver.info() != Eigen::Success) throw std::runtime_error("Factorisation failed");
    if ((m_solver.vectorD().array() == 0.0).any()) throw std::runtime_error("Singular shifted matrix");
  }
  void perform_op(const double* in, double* out) const {
    Poll();
    if (m_useGiven) {
      m_given->Solve(in, out);
      return;
    }
    Eigen::Map<const Eigen::VectorXd> x(in, m_matrix.rows());
    Eigen::Map<Eigen::VectorXd> y(out, m_matrix.rows());
    y.noalias() = m_solver.solve(x);
  }

private:
  void Poll() const {
    if (m_stopped && m_stopped()) throw SStopped();
  }

  const SpectralMatrix& m_matrix;
  const std::function<bool()>& m_stopped;
  CShiftedSolver* m_given = nullptr;
  bool m_useGiven = false;
  Eigen::SimplicialLDLT<SpectralMatrix, Eigen::Lower, Eigen::AMDOrdering<int>> m_solver;
};

// Zero is an eigenvalue of every dual Laplacian, so factorising M itself would divide by a rounding
// error. The shift moves just off zero, away from the side where the spectrum lies (the trace's
// sign), so M - sigma I is definite for a semi-definite M and the eigenvalues nearest sigma are
// exactly those nearest zero; its size follows the matrix's scale.
double SafeShift(const SpectralMatrix& matrix) {
  double largest = 0.0;
  double trace = 0.0;
  for (int k = 0; k < matrix.outerSize(); ++k) {
    for (SpectralMatrix::InnerIterator it(matrix, k); it; ++it) {
      largest = std::max(largest, std::abs(it.value()));
      if (it.row() == it.col()) trace += it.value();
    }
  }
  const double magnitude = 1e-7 * (largest > 0.0 ? largest : 1.0);
  return trace > 0.0 ? -magnitude : magnitude;
}

}  // namespace

void LaplacianDualMatrix(const CSubMesh& island, SpectralMatrix& matrix) {
  DualLaplacian(island, matrix, [](unsigned int, unsigned int) { return 1.0; });
}

void LaplacianDistDualMatrix(const CSubMesh& island, SpectralMatrix& matrix) {
  std::vector<CVector3> centres;
  centres.reserve(island.GetPolysNB());
  for (unsigned int k = 0; k < island.GetPolysNB(); ++k) centres.push_back(island.GetPoly(k).GetG(true));
  DualLaplacian(island, matrix,
                [&centres](unsigned int i, unsigned int e) { return (centres[i] - centres[e]).Norm(); });
}

int EigenVectors(const SpectralMatrix& matrix, unsigned int count, Eigen::MatrixXd& vectors,
                 const std::function<bool()>& stopped, CShiftedSolver* given) {
  try {
    const Eigen::Index n = matrix.rows();
    if (matrix.cols() != n) return 1;
    const Eigen::Index nev = std::min<Eigen::Index>(count, n / 2);
    if (nev < 1 || nev > n - 1) return 1;
    const Eigen::Index ncv = std::min<Eigen::Index>(4 * nev, n);

    CShiftSolve operation(matrix, stopped, given);
    Spectra::SymEigsShiftSolver<CShiftSolve> solver(operation, nev, ncv, SafeShift(matrix));
    solver.init();
    solver.compute(Spectra::SortRule::LargestMagn, 1000, 1e-10, Spectra::SortRule::LargestAlge);
    switch (solver.info()) {
    case Spectra::CompInfo::Successful: break;
    case Spectra::CompInfo::NotConverging: return 2;
    default: return 1;
    }
    vectors = solver.eigenvectors();
    return 0;
  } catch (const CShiftSolve::SStopped&) {
    return 3;
  } catch (...) {
    return 1;
  }
}

}
