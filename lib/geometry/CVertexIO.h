#pragma once

#include "lib/core/CVector3.h"

#include <cstdint>
#include <vector>

namespace NJIX {

// One entry of a vertex move list: where an island vertex should go in UVW, with a weight for
// blending (1 moves it all the way).
struct CVertexIO {
  CVector3 Position;
  // Island id (index under "Mesh.Islands").
  std::uint32_t SubMeshID = 0xFFFFFFFFu;
  // Island-local vertex id.
  std::uint32_t VertSubID = 0xFFFFFFFFu;
  double Weight = 1.0;
};

// A vertex move list, appended to in order; the operations that compute moves answer one and the
// move task applies it.
class CVertexIOs : public std::vector<CVertexIO> {
public:
  using std::vector<CVertexIO>::vector;
};

}
