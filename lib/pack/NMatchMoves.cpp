/*
 * Computes where vertices must go for one part of the UV layout to land on another. Both public
 * functions walk the listed islands, find a counterpart through the mesh (a mirror vertex or a
 * twin edge) and append entries addressed to the counterpart's island, so the counterpart moves
 * and the listed side stays the model. The mesh is only read; applying the entries is left to the
 * caller.
 */
#include "lib/pack/NMatchMoves.h"

#include "lib/core/CTransform.h"
#include "lib/core/CVector2.h"
#include "lib/geometry/GeoTools.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"

namespace NJIX::NMatchMoves {

namespace {

constexpr unsigned int SELECTED_BORDER = CEdgeUV::PROPERTY_SELECTED | CEdgeUV::PROPERTY_FRONTIER;
constexpr unsigned int ISLAND_VISIBLE = 1;

CVertexIO TargetOf(std::uint32_t islandID, std::uint32_t vertexSubID, const CVector2& uv)
{
  CVertexIO entry;
  entry.Position = CVector3(uv.x, uv.y, 0.0);
  entry.SubMeshID = islandID;
  entry.VertSubID = vertexSubID;
  entry.Weight = 1.0;
  return entry;
}

CVector2 UVOf(const CMultiMeshUV& mesh, unsigned int vertexGlobID)
{
  return mesh.GetVert(vertexGlobID).GetUVW().GetXY();
}

}  // namespace

CVertexIOs StackSymmetrical(const CMultiMeshUV& mesh, const std::vector<std::uint32_t>& islandIDs, bool master)
{
  const unsigned int side = master ? CVertexUV::PROPERTY_SYM_SIDE_B : CVertexUV::PROPERTY_SYM_SIDE_A;
  const std::vector<int>& pairs = mesh.GetAs<CDataSym>("DataSym").GetVertPairIDs();
  CVertexIOs out;
  for (const std::uint32_t islandID : islandIDs) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    for (unsigned int k = 0; k < island.GetVertsNB(); ++k) {
      const CVertexUV& vertex = island.GetVert(k);
      if (!vertex.HasProperty(side))
        continue;
      const int mirrorID = CDataSym::GetSymVertID(pairs, island.GetVertGlobID(k));
      if (mirrorID < 0)
        continue;
      // The mirror is known by its mesh-wide ID, but an entry needs an island and an index inside
      // it. A mirror that belongs to no island cannot be addressed and is skipped.
      const CMultiMeshUV::SDoubleSubID& mirror = mesh.GetVertDoubleSubID(unsigned(mirrorID));
      if (mirror.SubMeshID == NO_PRIM_ID)
        continue;
      out.push_back(TargetOf(mirror.SubMeshID, mirror.SubID, vertex.GetUVW().GetXY()));
    }
  }
  return out;
}

CVertexIOs TransformIslandsByEdgePairs(const CMultiMeshUV& mesh, const std::vector<std::uint32_t>& islandIDs)
{
  CVertexIOs out;
  for (const std::uint32_t islandID : islandIDs) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    for (unsigned int k = 0; k < island.GetEdgesNB(); ++k) {
      const CEdgeUV& edge = island.GetEdge(k);
      const unsigned int twinID = edge.GetSisterEdgeID();
      if (!edge.HasProperty(SELECTED_BORDER) || twinID == NO_PRIM_ID)
        continue;
      // A twin in the same island is skipped too: the island would be moved onto an edge of its
      // own.
      const std::uint32_t otherID = mesh.GetEdgeDoubleSubID(twinID).SubMeshID;
      if (otherID == NO_PRIM_ID || otherID == islandID)
        continue;
      const CSubMesh& other = mesh.GetSubMesh(otherID);
      if (!other.HasProperty(ISLAND_VISIBLE))
        continue;
      const CEdgeUV& twin = mesh.GetEdge(twinID);
      // The twin runs the other way round its own island: its end meets this edge's start.
      const std::vector<CVector2> here = {UVOf(mesh, edge.GetOrigID()), UVOf(mesh, edge.GetDestID(-1))};
      const std::vector<CVector2> there = {UVOf(mesh, twin.GetDestID(-1)), UVOf(mesh, twin.GetOrigID())};
      // Two point pairs fix turn, scale and shift exactly. With this edge from (0, 0) to (1, 0)
      // and the matching twin ends at (3, 0) and (3, 2), the other island is halved and turned by
      // −90 degrees, so its point (3, 1) goes to (0.5, 0).
      const CTransform2 onto = NGeo::LeastSquareTransformABminusBA(there, here);
      for (unsigned int v = 0; v < other.GetVertsNB(); ++v)
        out.push_back(TargetOf(otherID, v, onto * other.GetVert(v).GetUVW().GetXY()));
    }
  }
  return out;
}

}
