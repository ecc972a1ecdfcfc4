#pragma once

#include "lib/flatten/CFVector.h"

#include <array>
#include <cstdint>
#include <vector>

namespace NJIX {

namespace NBijectiveKeeper {
struct CBorderLoops;
}

// Keeps an island's border from crossing itself while its layout moves: an energy over the pairs
// (border vertex, border side not ending at it) closer than ε that grows without bound as the pair
// meets, λ (ε/d − 1)² (Smith & Schaefer, "Bijective Parameterization with Free Boundaries",
// 2015), and the first fraction of a move at which some border vertex would touch such a side. A
// flip-free layout whose border loops never cross stays overlap-free.
namespace NBorderBarrier {

struct CBorder
{
  std::vector<std::array<std::uint32_t, 2>> sides; // island-local vertex ids, each loop closed
  std::vector<std::uint32_t> verts;                // every vertex that ends a side, once
};

CBorder BorderOf(const NBijectiveKeeper::CBorderLoops& loops);

// One pair's share of the energy's Hessian: the border vertex and its side's two ends, and the
// 6 × 6 Hessian over their positions (row 2i + h for ids[i]'s coordinate h) with its negative
// eigenvalues set to zero.
struct CPairHessian
{
  std::array<std::uint32_t, 3> ids;
  std::array<double, 36> H;
};

// The energy at x (2n positions), ε of each side `reach` times its length at x (a scale that
// follows the layout's, a crushed start included). With gradient, the energy's gradient is added
// to it (2n entries); with hessians, each pair's Hessian block is appended (in the order of
// border.verts, then of the sides found). Pairs are found through a uniform grid: about linear in
// the border size; the results do not depend on the thread count.
double Energy(const CBorder& border, const CFVector& x, double reach, double lambda, CFVector* gradient = nullptr,
              std::vector<CPairHessian>* hessians = nullptr);

// Energy in two halves, for a caller that finds the pairs beside other work and adds their
// derivatives after it: FindTerms (on any thread) finds each border vertex's pairs with, when
// derivatives, their gradients (and Hessians with hessians); AddFoundTerms adds them to gradient
// and appends them to hessians as Energy does, and returns the energy.
struct CFoundTerms
{
  struct CTerm
  {
    std::uint32_t ids[3];
    double g[6];
    double H[36];
  };
  std::vector<double> energies;          // one per border vertex
  std::vector<std::vector<CTerm>> found; // a block of vertices' terms at its first vertex
};
CFoundTerms FindTerms(const CBorder& border, const CFVector& x, double reach, double lambda, bool derivatives,
                      bool hessians);
double AddFoundTerms(const CFoundTerms& terms, CFVector* gradient, std::vector<CPairHessian>* hessians);

// The pairs (border vertex, side's first end, side's second end) closer than `reach` times the
// side's length at x, in the order Energy finds them.
std::vector<std::array<std::uint32_t, 3>> Pairs(const CBorder& border, const CFVector& x, double reach);

// A model of the barrier for the pairs just out of its reach (ε ≤ d < wider ε at x): the rank-one
// block k ∇d ∇dᵀ of each, d the vertex's distance to the side (its direction and the closest
// point held), k = 2 λ / ε² (ε / d)⁴ the barrier's curvature at its reach carried on with the
// decay of its (ε / d)² growth. For a step's matrix only: the energy is 0 there, but without
// these a full Newton step drives vertices from just out of reach onto a side, and every step is
// cut short at that contact. In the order of Pairs.
std::vector<CPairHessian> ApproachHessians(const CBorder& border, const CFVector& x, double reach, double wider,
                                           double lambda);

// Whether two border sides without a common end cross or touch at x (any two, also of one loop
// and a few sides apart).
bool Crosses(const CBorder& border, const CFVector& x);
// Every such pair of sides (indices into border.sides, the lower first), in the order of the
// first side.
std::vector<std::array<std::uint32_t, 2>> CrossingSides(const CBorder& border, const CFVector& x);

// The smallest s in (0, limit] at which some border vertex, every position moving from x along d
// (x + s d), lies on a border side that does not end at it; infinity when none does.
double ContactStep(const CBorder& border, const CFVector& x, const CFVector& d, double limit);
// Each border vertex that meets a side not ending at it within (0, limit] along d, with the side
// it meets first and where (the s of ContactStep), in the order of border.verts.
struct CContact
{
  std::array<std::uint32_t, 3> ids; // the vertex, the side's first end, its second end
  double at;
};
std::vector<CContact> Contacts(const CBorder& border, const CFVector& x, const CFVector& d, double limit);

namespace Testing {
// The term of one pair z = (vertex, side's first end, side's second end) as Energy counts it, and
// its 6 × 6 Hessian over z: exact, or with its negative eigenvalues set to zero as Energy gives it.
double PairHessian(const double z[6], double reach, double lambda, bool project, double H[36]);
}

}

}
