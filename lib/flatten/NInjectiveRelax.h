#pragma once

#include "lib/flatten/CFVector.h"

namespace NJIX {

class CSubMesh;

// Lowers the distortion of a layout without a flipped triangle and keeps it so: descent on the
// symmetric Dirichlet energy Σ A (σ1² + σ1⁻² + σ2² + σ2⁻²), whose barrier grows without bound as a
// triangle collapses, by reweighted local/global steps (Rabinovich, Poranne, Panozzo & Sorkine-
// Hornung, "Scalable Locally Injective Mappings", 2017, with one weight per triangle) and a line
// search that never lets a triangle reach zero area (Smith & Schaefer, "Bijective
// Parameterization with Free Boundaries", 2015). For layouts crushed into a few triangles, where
// the isometric loop's steps fold the crushed triangles at any fraction its keeper samples.
namespace NInjectiveRelax {

// Stretch (L2) above which the unfold relaxes a flip-free layout before its isometric finish.
constexpr double kCrushedStretch = 10.0;
constexpr unsigned int kIterations = 60;

// At most `iterations` steps on x (2n island positions, no triangle flipped or degenerate),
// scaled first to the island's 3D area; only the translation is held (no pins). Stops when a
// step lowers the energy by less than a thousandth. Returns the steps taken; x is unchanged when
// it starts with a flipped or degenerate triangle or a solve fails at once. With keepBorder, a
// step that makes two border sides cross that did not at the start is shortened as well.
unsigned int Minimise(const CSubMesh& island, CFVector& x, unsigned int iterations, bool keepBorder);

// The symmetric Dirichlet energy of x per unit of 3D area (4 for an isometry; infinite with a
// flipped or degenerate triangle).
double Energy(const CSubMesh& island, const CFVector& x);

}

}
