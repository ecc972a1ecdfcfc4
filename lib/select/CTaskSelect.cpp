#include "lib/select/CTaskSelect.h"

#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CMeshUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

namespace NJIX {

bool CTaskSelect::IsVertexPseudoSelected(const CVertexUV& vertex, PRIMTYPES kind)
{
  switch (kind) {
  case PRIMTYPE_VERT:
    return vertex.HasProperty(CVertexUV::PROPERTY_SELECTED);
  case PRIMTYPE_EDGE:
    for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k)
      if (vertex.GetEdge(k).HasProperty(CEdgeUV::PROPERTY_SELECTED))
        return true;
    return false;
  case PRIMTYPE_TRI:
    for (unsigned int k = 0; k < vertex.GetTrisNB(); ++k)
      if (vertex.GetTri(k).HasProperty(CTriUV::PROPERTY_SELECTED))
        return true;
    return false;
  default:
    return false;
  }
}

void CTaskSelect::VertIDsToTriIDs(const CMeshUV& mesh, const std::unordered_set<unsigned int>& vertIDs,
                                  std::unordered_set<unsigned int>& triIDs)
{
  triIDs.clear();
  for (const unsigned int vertexID : vertIDs) {
    const CVertexUV& vertex = mesh.GetVert(vertexID);
    for (unsigned int k = 0; k < vertex.GetTrisNB(); ++k)
      triIDs.insert(vertex.GetTriID(k));
  }
}

}
