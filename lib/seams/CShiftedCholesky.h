#pragma once

#include "lib/flatten/NSparseDirect.h"
#include "lib/topology/NGeoTopoSpectral.h"

#include <functional>
#include <vector>

namespace NJIX {

// The shift-and-invert factorisation of the spectral splits by the supernodal Cholesky instead of
// the simplicial LDLT: on the dual Laplacian of a 100k to 300k-polygon island it factorises and
// solves in about half the time. M − σI of a dual Laplacian is definite (σ lies off the side of its
// spectrum); with a negative diagonal its negation is factorised and each answer negated back,
// which is exact. A matrix the Cholesky refuses is left to EigenVectors' own LDLT.
class CShiftedCholesky : public NGeoTopo::MeshTools::CShiftedSolver
{
public:
  int Factorise(const NGeoTopo::MeshTools::SpectralMatrix& shifted, const std::function<bool()>& stopped) override;
  void Solve(const double* in, double* out) override;

  // The fill-reducing order Factorise finds for a matrix whose lower triangle has this pattern (in
  // each column the rows from the diagonal down, ascending), made on its own: the ordering of a
  // large island costs seconds, and the pattern is known long before the values. Empty when the
  // analysis fails.
  static std::vector<int> Ordering(int n, const std::vector<int>& colStart, const std::vector<int>& rowIndex);
  // The next Factorise takes perm (from Ordering, for the same pattern) instead of ordering again:
  // the same factor, so the same bits.
  void GiveOrdering(std::vector<int> perm) { m_Given = std::move(perm); }

private:
  NSparseDirect::CCholesky m_Cholesky;
  std::vector<int> m_Given;
  int m_N = 0;
  bool m_Negated = false;
};

}
