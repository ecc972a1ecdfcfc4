#pragma once

#include "lib/flatten/NSparseDirect.h"

#include <vector>

// A fill-reducing ordering for the factor of a matrix whose unknowns sit at points in space (one
// per vertex of a mesh): nested dissection by planes. Each part is cut, between 40 and 60 % of its
// points, by the plane across whichever of ten directions (the axes, the part's principal axes and
// four between them) needs the fewest separator vertices; the separator is thinned to a minimal one
// and ordered after both halves. Parts of at most a leaf's size are ordered by minimum degree
// (AMD). Unlike METIS it keeps no process-wide state, so it needs no lock, and the parts of one
// level are cut side by side on the worker threads: the permutation is the same at any thread
// count.
namespace NJIX::NPlaneDissection {

// Parts of at most this many vertices are ordered by AMD.
constexpr int kLeafVertices = 512;

// The permutation (perm[k] = the k-th unknown eliminated) of the pattern given by its lower
// triangle (A's numbering; only rows and column starts read), from the points xyz (3 doubles per
// unknown). Empty when the pattern is empty or AMD fails on a part.
std::vector<int> Order(const NSparseDirect::CCompressedView& lowerPattern, const double* xyz,
                       int leafVertices = kLeafVertices);

}
