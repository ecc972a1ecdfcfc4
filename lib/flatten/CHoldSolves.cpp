#include "lib/flatten/CHoldSolves.h"

#include "lib/core/NParallel.h"

#include <algorithm>
#include <vector>

namespace NJIX::NInjectiveRelax::Detail {

bool CHoldSolves::AddWhole(const std::vector<CHold>& holds, std::size_t first)
{
  if (!m_Whole) {
    m_Whole.reset(new double[m_Width * m_MaxHolds]);
    // Holds of earlier rounds solved by halves have no whole solves: they bend by nothing here.
    std::fill(m_Whole.get(), m_Whole.get() + m_Width * first, 0.0);
  }
  return m_Inverse(holds, first, m_Whole.get() + m_Width * first);
}

bool CHoldSolves::Add(const std::vector<CHold>& holds, std::size_t first)
{
  if (m_Halves == 0 || !Testing::SplitHoldSolves()) {
    m_Halves = 0;
    return AddWhole(holds, first);
  }
  std::vector<int> start{0}, rows;
  std::vector<double> values;
  for (std::size_t j = first; j < holds.size(); ++j)
    for (std::size_t c = 0; c < Columns(); ++c) {
      for (unsigned int e = 0; e < 6; ++e)
        if (holds[j].g[e] != 0.0 && (m_Newton || e % 2 == c)) {
          const std::uint32_t id = holds[j].ids[e / 2];
          rows.push_back(int(m_Newton ? 2 * id + e % 2 : id));
          values.push_back(holds[j].g[e]);
        }
      start.push_back(int(rows.size()));
    }
  std::vector<int> touched;
  if (!m_Forward)
    m_Forward.reset(new double[FactorN() * Columns() * m_MaxHolds]);
  if (!m_Factor.ForwardFew(int(start.size() - 1), start.data(), rows.data(), values.data(),
                           m_Forward.get() + first * Columns() * FactorN(), touched)) {
    m_Halves = 0;
    return AddWhole(holds, first);
  }
  m_Halves = 1;
  ++g_SplitHoldRounds;
  m_RoundOf.resize(holds.size(), m_Rows.size());
  m_Rows.push_back(std::move(touched));
  return true;
}

void CHoldSolves::Couple(const std::vector<CHold>& holds, std::size_t first, std::vector<double>& S) const
{
  const std::size_t m = holds.size();
  if (m_Halves == 1) {
    CoupleByHalves(first, m, S);
    return;
  }
  for (std::size_t j = first; j < m; ++j)
    for (std::size_t i = 0; i < m; ++i) {
      double sum = 0.0;
      for (unsigned int e = 0; e < 6; ++e)
        sum += holds[i].g[e] * m_Whole[HoldSlot(m_Width, j, holds[i].ids[e / 2], e)];
      S[i * kMostHolds + j] = S[j * kMostHolds + i] = sum;
    }
}

// yᵢ · yⱼ over the rows of yⱼ's round (it is zero outside them), kCoupledAtOnce holds i along one
// pass over those rows: each sum takes its terms in the order it would alone, while the pass
// shares yⱼ's loads and the sums' additions overlap instead of waiting on one another. The new
// holds' columns of S on the pool, each by one thread, then carried to their rows (a sum of two
// new holds is the same either way round: the same products in the same order).
void CHoldSolves::CoupleByHalves(std::size_t first, std::size_t m, std::vector<double>& S) const
{
  const std::size_t products = Columns() * m * m_Rows[m_RoundOf[first]].size();
  const std::size_t perThread =
    std::max<std::size_t>(1, kMinCoupledProductsPerThread / std::max<std::size_t>(1, products));
  NParallel::For(m - first, perThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t j = first + begin; j < first + end; ++j)
      CoupleColumn(j, m, S);
  });
  for (std::size_t j = first; j < m; ++j)
    for (std::size_t i = 0; i < first; ++i)
      S[j * kMostHolds + i] = S[i * kMostHolds + j];
}

// Column j of S over holds [0, m).
void CHoldSolves::CoupleColumn(std::size_t j, std::size_t m, std::vector<double>& S) const
{
  const std::vector<int>& rows = m_Rows[m_RoundOf[j]];
  for (std::size_t from = 0; from < m; from += kCoupledAtOnce) {
    const std::size_t count = std::min(kCoupledAtOnce, m - from);
    double sums[kCoupledAtOnce] = {};
    for (std::size_t c = 0; c < Columns(); ++c) {
      const double* yj = Forward(j, c);
      // Past the last hold the slots read yⱼ again; their sums are not kept.
      const double* yi[kCoupledAtOnce];
      for (std::size_t q = 0; q < kCoupledAtOnce; ++q)
        yi[q] = q < count ? Forward(from + q, c) : yj;
      for (const int r : rows) {
        const double y = yj[r];
        for (std::size_t q = 0; q < kCoupledAtOnce; ++q)
          sums[q] += yi[q][r] * y;
      }
    }
    for (std::size_t q = 0; q < count; ++q)
      S[(from + q) * kMostHolds + j] = m_Newton ? sums[q] : 0.5 * sums[q];
  }
}

bool CHoldSolves::Bent(const CFVector& unbent, const std::vector<double>& mu, CFVector& d)
{
  if (m_Halves != 1) {
    // Hold by hold over the whole step: each entry takes the same sums in the same order as
    // entry by entry over the holds, reading each solve once, in order.
    for (std::size_t k = 0; k < m_Width; ++k)
      d[k] = unbent[k];
    for (std::size_t j = 0; j < mu.size(); ++j) {
      const double weight = mu[j];
      const double* whole = m_Whole.get() + j * m_Width;
      for (std::size_t k = 0; k < m_Width; ++k)
        d[k] += weight * whole[k];
    }
    return true;
  }
  if (std::all_of(mu.begin(), mu.end(), [](double value) { return value == 0.0; })) {
    d = unbent;
    return true;
  }
  const std::size_t size = FactorN();
  std::vector<double> w(size * Columns(), 0.0), x(size * Columns());
  for (std::size_t j = 0; j < mu.size(); ++j)
    for (std::size_t c = 0; c < Columns(); ++c) {
      const double* yj = Forward(j, c);
      double* wc = w.data() + c * size;
      for (const int r : m_Rows[m_RoundOf[j]])
        wc[r] += mu[j] * yj[r];
    }
  if (m_Factor.BackwardOfForward(w.data(), x.data(), int(Columns())) != NSparseDirect::kSolved)
    return false;
  if (m_Newton) {
    for (std::size_t k = 0; k < m_Width; ++k)
      d[k] = unbent[k] + x[k];
  } else {
    for (std::size_t v = 0; v < m_N; ++v) {
      d[2 * v] = unbent[2 * v] + 0.5 * x[v];
      d[2 * v + 1] = unbent[2 * v + 1] + 0.5 * x[m_N + v];
    }
  }
  return true;
}

}
