#include "lib/seams/CShiftedCholesky.h"

namespace NJIX {

int CShiftedCholesky::Factorise(const NGeoTopo::MeshTools::SpectralMatrix& shifted,
                                const std::function<bool()>& stopped)
{
  const int n = int(shifted.rows());
  if (n == 0 || shifted.cols() != n)
    return 1;
  m_N = n;
  m_Negated = shifted.coeff(0, 0) < 0.0;
  const double sign = m_Negated ? -1.0 : 1.0;
  // The lower triangle, rows ascending in each column: the diagonal comes first.
  std::vector<int> colStart(std::size_t(n) + 1, 0), rowIndex;
  std::vector<double> values;
  rowIndex.reserve(std::size_t(shifted.nonZeros() / 2 + n));
  values.reserve(rowIndex.capacity());
  for (int j = 0; j < n; ++j) {
    for (NGeoTopo::MeshTools::SpectralMatrix::InnerIterator it(shifted, j); it; ++it)
      if (it.row() >= j) {
        rowIndex.push_back(int(it.row()));
        values.push_back(sign * it.value());
      }
    colStart[std::size_t(j) + 1] = int(rowIndex.size());
  }
  const NSparseDirect::CCompressedView lower{n, colStart.data(), rowIndex.data(), values.data()};
  // Minimum degree alone, as the LDLT was ordered: the factor serves one eigen-solve of about
  // twenty solves, where nested dissection's analysis costs more than it saves.
  m_Cholesky.SetOrdering(NSparseDirect::CCholesky::EOrdering::MinimumDegree);
  // A permutation that is not one is ignored: the analysis orders again.
  if (!m_Given.empty() && int(m_Given.size()) == n)
    m_Cholesky.GivePermutation(std::move(m_Given));
  m_Given.clear();
  if (m_Cholesky.Analyse(lower) != NSparseDirect::kSolved)
    return 1;
  if (stopped && stopped())
    return 3;
  if (m_Cholesky.FactoriseLower(lower) != NSparseDirect::kSolved || m_Cholesky.NotPosDef())
    return 1;
  return 0;
}

std::vector<int> CShiftedCholesky::Ordering(int n, const std::vector<int>& colStart, const std::vector<int>& rowIndex)
{
  if (n <= 0 || colStart.size() != std::size_t(n) + 1)
    return {};
  // The analysis reads the pattern only.
  const NSparseDirect::CCompressedView lower{n, colStart.data(), rowIndex.data(), nullptr};
  NSparseDirect::CCholesky cholesky;
  cholesky.SetOrdering(NSparseDirect::CCholesky::EOrdering::MinimumDegree);
  cholesky.KeepOrdering(true);
  if (cholesky.Analyse(lower) != NSparseDirect::kSolved)
    return {};
  return cholesky.KeptPermutation();
}

void CShiftedCholesky::Solve(const double* in, double* out)
{
  m_Cholesky.SolveFactorisedPlain(in, out, 1);
  if (m_Negated)
    for (int i = 0; i < m_N; ++i)
      out[i] = -out[i];
}

}
