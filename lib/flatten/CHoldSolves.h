#pragma once

#include "lib/flatten/NInjectiveRelaxDetail.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace NJIX::NInjectiveRelax::Detail {

// One bound of HoldOffContacts: a border vertex and the side it would meet, the gradient of its
// distance to the side over the three (6 entries), and the least gᵀD the step may have.
struct CHold
{
  std::array<std::uint32_t, 3> ids;
  double g[6];
  double bound;
};

// Where coordinate e of a hold's three vertices lies in column `column` of width-row columns.
inline std::size_t HoldSlot(std::size_t width, std::size_t column, std::uint32_t id, unsigned int e)
{
  return column * width + 2 * std::size_t(id) + e % 2;
}

// HoldOffContacts' solves with the step's matrix M: M⁻¹ of the holds' gradients G, their couplings
// S = Gᵀ M⁻¹ G and the bent step D + M⁻¹ G μ. On a supernodal factor M = Pᵀ L Lᵀ P by the solve's
// halves: a gradient has six entries, so its forward half y = L⁻¹ P g walks only the supernodes
// from them up to the root, S comes from those halves' products (gᵢᵀ M⁻¹ gⱼ = yᵢ · yⱼ), and each
// round pays one backward half, of G μ, instead of two whole solves of every new gradient. Other
// factors take the whole solves. Newton's M is its own matrix; the local step's is 2 L for u and v
// alike, each gradient's u and v parts two columns on L's factor.
class CHoldSolves
{
public:
  using CInverse = std::function<bool(const std::vector<CHold>&, std::size_t, double*)>;
  // At most maxHolds holds in all.
  CHoldSolves(NSparseDirect::CCholesky& factor, bool newton, std::uint32_t n, std::size_t maxHolds, CInverse inverse)
    : m_Factor(factor), m_Newton(newton), m_N(n), m_Width(2 * std::size_t(n)),
      m_MaxHolds(maxHolds), m_Inverse(std::move(inverse))
  {
  }
  // The holds from first on, new this round.
  bool Add(const std::vector<CHold>& holds, std::size_t first);
  // Their rows and columns of S.
  void Couple(const std::vector<CHold>& holds, std::size_t first, std::vector<double>& S) const;
  // d = unbent + M⁻¹ G μ over every hold so far.
  bool Bent(const CFVector& unbent, const std::vector<double>& mu, CFVector& d);

private:
  // Factor columns per hold, and the factor's size.
  std::size_t Columns() const { return m_Newton ? 1 : 2; }
  std::size_t FactorN() const { return m_Newton ? m_Width : m_N; }
  const double* Forward(std::size_t hold, std::size_t column) const
  {
    return m_Forward.get() + (hold * Columns() + column) * FactorN();
  }
  bool AddWhole(const std::vector<CHold>& holds, std::size_t first);
  void CoupleByHalves(std::size_t first, std::size_t m, std::vector<double>& S) const;
  void CoupleColumn(std::size_t j, std::size_t m, std::vector<double>& S) const;

  NSparseDirect::CCholesky& m_Factor;
  const bool m_Newton;
  const std::size_t m_N, m_Width, m_MaxHolds;
  const CInverse m_Inverse;
  int m_Halves = -1; // not yet known
  // The halves: each hold's forward columns (room for every round's, as m_Whole), each round's
  // rows where they may be non-zero, and each hold's round.
  std::unique_ptr<double[]> m_Forward;
  std::vector<std::vector<int>> m_Rows;
  std::vector<std::size_t> m_RoundOf;
  // The whole solves: M⁻¹ g of each hold, 2n interleaved entries, with room for every round's at
  // once (growing would hold two copies, a large island's peak); pages are touched only as each
  // round writes its holds'.
  std::unique_ptr<double[]> m_Whole;
};

}
