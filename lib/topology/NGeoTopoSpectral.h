#pragma once

#include <Eigen/Dense>
#include <Eigen/Sparse>

#include <functional>

namespace NJIX {
class CSubMesh;
}

// Laplacians of an island's dual graph (one node per polygon, one link per interior side) and the
// eigenvectors of such a matrix for the eigenvalues nearest zero, for spectral segmentation (the
// dual-graph spectral clustering of Liu and Zhang, "Segmentation of 3D meshes through spectral
// clustering", 2004), solved by implicitly restarted Lanczos iteration.
namespace NJIX::NGeoTopo::MeshTools {

// P x P, column-major, int indices; row and column k stand for island-local polygon k.
using SpectralMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

// The island's dual Laplacian: entry (i, e) is 1 for every polygon e across a side of polygon i
// (listed once however many sides they share), entry (i, i) minus the number of sides of i with a
// polygon across (every shared side counted). Off-diagonals positive, diagonals negative; rows sum to
// zero unless two polygons share several sides. The matrix is replaced and compressed. Cost: linear
// in the polygon sides.
void LaplacianDualMatrix(const CSubMesh& island, SpectralMatrix& matrix);

// The same with the weight of a link the 3D distance between the two polygons' centres (mean of
// their corners), the diagonal minus the sum of its row's weights (per side, as above).
void LaplacianDistDualMatrix(const CSubMesh& island, SpectralMatrix& matrix);

// Eigenvectors of the symmetric matrix for the min(count, n / 2) eigenvalues nearest zero, by
// Lanczos iteration in shift-and-invert mode (a simplicial LDLT factorisation with AMD ordering,
// at most 1000 restarts, tolerance 1e-10): vectors becomes n x that many, one column per eigenvalue
// in decreasing order (for a dual Laplacian the first column belongs to the eigenvalue 0). Answers 0
// on success, 1 on an error (matrix not square, count 0, n < 2, a factorisation or solver failure)
// and 2 when the iteration did not converge; vectors is left unchanged unless the answer is 0. Never
// throws. Signs and, for repeated eigenvalues, the basis of the vectors are not fixed. A caller that
// can drop the answer passes `stopped`, polled before the factorisation and before every solve of
// the iteration: once it says true the solve ends with the answer 3. `solver`, when given, factorises
// the shifted matrix and solves with it in place of the simplicial LDLT.
class CShiftedSolver;
int EigenVectors(const SpectralMatrix& matrix, unsigned int count, Eigen::MatrixXd& vectors,
                 const std::function<bool()>& stopped = {}, CShiftedSolver* solver = nullptr);

// The factorisation under the shift-and-invert iteration: given M − σI once, then asked for many
// solves with it. A layer that has a faster factoriser than the simplicial LDLT hands one in.
class CShiftedSolver
{
public:
  virtual ~CShiftedSolver() = default;
  // Factorises shifted (square, compressed, both triangles, every diagonal entry stored). Answers
  // 0 when factorised, 1 when it cannot (EigenVectors then tries its own LDLT), 3 when stopped
  // said true (polled at least between the ordering and the numbers).
  virtual int Factorise(const SpectralMatrix& shifted, const std::function<bool()>& stopped) = 0;
  // out = (M − σI)⁻¹ in, n entries each.
  virtual void Solve(const double* in, double* out) = 0;
};

}
