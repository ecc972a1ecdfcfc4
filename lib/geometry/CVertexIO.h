#pragma once

#include "lib/core/CVector3.h"

#include <cstdint>
#include <vector>

namespace NJIX {

class CVal;

// One entry of a vertex move list: where an island vertex should go in UVW (or by how much, where
// a list is applied relatively), with a weight for blending (1 moves it all the way).
struct CVertexIO {
  // UVW target, or UVW displacement in relative use.
  CVector3 Position;
  // Island id (index under "Mesh.Islands").
  std::uint32_t SubMeshID = 0xFFFFFFFFu;
  // Island-local vertex id.
  std::uint32_t VertSubID = 0xFFFFFFFFu;
  double Weight = 1.0;
};

// A vertex move list, in order. A vertex may be named several times (an edge list names a vertex
// once per edge ending in it); when a list is applied the first entry of a vertex wins. The
// operations that compute moves answer one and the move task applies it.
class CVertexIOs : public std::vector<CVertexIO> {
public:
  using std::vector<CVertexIO>::vector;

  // Replaces the list by the data form {"xyz" doubles, three per entry; "SubMeshID" ints;
  // "SubVertID" ints}, every weight 1. CExNotFound for a missing key, CExBadType naming "xyz"
  // when it is not numbers, CEx when the lengths disagree or an id is negative; the list is
  // unchanged on error. Whether the ids name vertices of a mesh is for the caller to check.
  void FromDyData(const CVal& data);
};

}
