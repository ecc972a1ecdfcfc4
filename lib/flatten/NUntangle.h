#pragma once

#include "lib/flatten/CFVector.h"

#include <array>
#include <cstdint>
#include <vector>

namespace NJIX {

class CSubMesh;

// Lays a few flipped triangles and the rings around them out again by averages of their fan
// neighbours, the rest of the layout held.
namespace NUntangle {

// What Untangle reads of an island: each vertex's neighbours in its fan, whether it is inner, and
// the triangles' corners; gathered on the task's thread.
struct CUntangleGraph
{
  std::vector<std::uint32_t> begin; // n + 1 entries: ranges in neighbours
  std::vector<std::uint32_t> neighbours;
  std::vector<bool> inner;
};

// Whether one of x's first count entries is NaN (a solve that failed without saying so).
bool HasNaN(const CFVector& x, unsigned int count);

// The graph of an island, read on the task's thread.
CUntangleGraph UntangleGraphOf(const CSubMesh& island);

// A small tangle is unfolded and the layout elsewhere left as it was. Reads the gathered arrays
// only.
bool Untangle(const CUntangleGraph& graph, const std::vector<std::array<std::uint32_t, 3>>& corners, CFVector& x);

// Untangle of the island whose corners (CIsomap::TriCorners) were gathered already.
bool UntangleOver(const CSubMesh& island, const std::vector<std::array<std::uint32_t, 3>>& corners, CFVector& x);

// Untangle of the island, its corners gathered here.
bool Untangle(const CSubMesh& island, CFVector& x);

}

}
