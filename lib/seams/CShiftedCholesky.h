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

private:
  NSparseDirect::CCholesky m_Cholesky;
  int m_N = 0;
  bool m_Negated = false;
};

}
