#pragma once

#include "lib/core/PrimTypeNames.h"

#include <unordered_set>

namespace NJIX {

class CMeshUV;
class CVertexUV;

// The selection task. For now it holds only the selection queries that the solving tasks share.
class CTaskSelect
{
public:
  // Whether the vertex counts as selected for a selection of that kind: its own selected bit
  // (Vertex), a selected incident edge (Edge) or a selected incident triangle (Triangle); false
  // for any other kind.
  static bool IsVertexPseudoSelected(const CVertexUV& vertex, PRIMTYPES kind);
  // triIDs becomes the ids of every triangle that has at least one of the vertices (global ids).
  static void VertIDsToTriIDs(const CMeshUV& mesh, const std::unordered_set<unsigned int>& vertIDs,
                              std::unordered_set<unsigned int>& triIDs);
};

}
