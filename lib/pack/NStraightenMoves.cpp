/*
 * Computes straightened UV positions for selected vertices, edge chains or polygon regions, and
 * turns whole islands so that their selection lies at a given angle. Each public function walks
 * the listed islands, gathers the selection as mesh-wide IDs, reads the current UVs, fits a line,
 * grid or box to them and returns the new positions as entries. The mesh is only read, so each fit
 * sees the layout as it was before the call, whatever was computed for earlier islands.
 */
#include "lib/pack/NStraightenMoves.h"

#include "lib/core/CEx.h"
#include "lib/core/CVector2.h"
#include "lib/geometry/GeoTools.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/mesh/NTopoTools.h"
#include "lib/topology/NGeoTopoQuads.h"

#include <cmath>
#include <numbers>
#include <unordered_set>

namespace NJIX::NStraightenMoves {

namespace {

constexpr unsigned int SELECTED = 0x2;

// An entry for a mesh vertex of the island at (u, v, 0).
CVertexIO TargetOf(const CSubMesh& island, std::uint32_t islandID, unsigned int vertexGlobID, const CVector2& uv)
{
  CVertexIO entry;
  entry.Position = CVector3(uv.x, uv.y, 0.0);
  entry.SubMeshID = islandID;
  // Entries address a vertex by its index inside the island, while the selections here hold
  // mesh-wide IDs.
  entry.VertSubID = island.GetVertSubIDFromGlobID(vertexGlobID);
  entry.Weight = 1.0;
  return entry;
}

CVector2 UVOf(const CMultiMeshUV& mesh, unsigned int vertexGlobID)
{
  return mesh.GetVert(vertexGlobID).GetUVW().GetXY();
}

// One chain of selected edges: its vertices, an edge's vertex 0 then vertex 1, edge after edge.
struct SChain {
  // Both lists run in parallel: points[k] is the UV of vertexIDs[k], and aligned results are
  // matched back by the same k.
  std::vector<unsigned int> vertexIDs;
  std::vector<CVector2> points;
};

// Splits the island's selected edges into groups and lists both ends of each edge. A vertex shared
// by two edges of a chain is therefore listed twice: edges a-b and b-c give a, b, b, c. Inner
// vertices thus count double in a fit, and callers return an entry for each occurrence.
std::vector<SChain> ChainsOf(const CSubMesh& island)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  std::unordered_set<unsigned int> edgeIDs;
  island.GetEdgeIDs(SELECTED, edgeIDs, true);
  NTopo::TIDGroups groups;
  NTopo::EdgeGroups(mesh, edgeIDs, groups, false);
  std::vector<SChain> chains;
  for (const std::vector<unsigned int>& group : groups) {
    SChain chain;
    for (const unsigned int edgeID : group) {
      for (unsigned int end = 0; end < 2; ++end) {
        const unsigned int vertexID = mesh.GetEdge(edgeID).GetVertID(end);
        chain.vertexIDs.push_back(vertexID);
        chain.points.push_back(UVOf(mesh, vertexID));
      }
    }
    chains.push_back(std::move(chain));
  }
  return chains;
}

// The common direction of an island's chains. Each chain's direction is turned to agree with the
// first chain's before they are added: chains drawn in opposite directions would otherwise cancel
// (or, nearly horizontal, add up to a vertical) and come out crossed.
CVector2 MeanDirection(const std::vector<SChain>& chains)
{
  CVector2 sum(0.0, 0.0);
  CVector2 reference(0.0, 0.0);
  for (const SChain& chain : chains) {
    CVector2 pos, dir;
    NGeo::LinearRegressionPosDir(chain.points, pos, dir);
    // A chain without a direction cannot be normalised, so it is left out of the sum and cannot
    // become the reference.
    const double length = std::hypot(dir.x, dir.y);
    if (length == 0.0)
      continue;
    dir = CVector2(dir.x / length, dir.y / length);
    // A zero reference means that none has been taken yet; the first chain with a direction sets
    // it, and later chains are compared with that one and not with the running sum.
    if (reference.x == 0.0 && reference.y == 0.0)
      reference = dir;
    // With the reference (1, 0), a chain along (−0.8, 0.6) has the dot product −0.8 and is added
    // as (0.8, −0.6), which makes the sum (1.8, −0.6).
    if (dir.x * reference.x + dir.y * reference.y < 0.0)
      dir = CVector2(-dir.x, -dir.y);
    sum = CVector2(sum.x + dir.x, sum.y + dir.y);
  }
  // The sum is not normalised, so only its direction has a meaning; it is (0, 0) if no chain had a
  // direction.
  return sum;
}

// The island-local polygons whose regions the kind straightens, in the order of their triangles
// or polygons (a polygon is listed once per selected triangle for kind 3).
std::vector<unsigned int> RegionPolygons(const CSubMesh& island, PRIMTYPES kind)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  std::vector<unsigned int> polySubIDs;
  const auto addPolyOfTri = [&](const CTriUV& tri) {
    if (tri.HasProperty(CTriUV::PROPERTY_FILLIN))
      return;
    // A triangle names its polygon by mesh-wide ID; one whose polygon has no index in this island
    // is dropped.
    const unsigned int polySubID = island.GetPolySubIDFromGlobID(tri.GetPolyID());
    if (polySubID != NO_PRIM_ID)
      polySubIDs.push_back(polySubID);
  };
  if (kind == PRIMTYPE_TRI) {
    std::vector<unsigned int> triIDs;
    island.GetTriIDs(SELECTED, triIDs, true);
    for (const unsigned int triID : triIDs) addPolyOfTri(mesh.GetTri(triID));
  } else if (kind == PRIMTYPE_POLY) {
    std::vector<unsigned int> polyIDs;
    island.GetPolyIDs(SELECTED, polyIDs, true);
    for (const unsigned int polyID : polyIDs) polySubIDs.push_back(island.GetPolySubIDFromGlobID(polyID));
  } else {
    // For other kinds the selection is ignored and the whole island is taken, through its real
    // triangles.
    for (unsigned int k = 0; k < island.GetTrisNB(); ++k) addPolyOfTri(island.GetTri(k));
  }
  return polySubIDs;
}

}  // namespace

// "Align" fits each island's selected vertices on their own. The other two modes pool the selected
// vertices of all listed islands and put them on one common line, so the result depends on which
// islands are passed together.
CVertexIOs StraightenVertices(const CMultiMeshUV& mesh, const std::vector<std::uint32_t>& islandIDs,
                              const std::string& mode)
{
  CVertexIOs out;
  if (mode == "Align") {
    for (const std::uint32_t islandID : islandIDs) {
      const CSubMesh& island = mesh.GetSubMesh(islandID);
      std::vector<unsigned int> vertexIDs;
      island.GetVertIDs(SELECTED, vertexIDs, true);
      std::vector<CVector2> points;
      for (const unsigned int vertexID : vertexIDs) points.push_back(UVOf(mesh, vertexID));
      std::vector<CVector2> aligned;
      NGeo::Align(points, aligned);
      for (std::size_t k = 0; k < vertexIDs.size(); ++k)
        out.push_back(TargetOf(island, islandID, vertexIDs[k], aligned[k]));
    }
    return out;
  }
  const bool vertical = mode == "Verticalize";
  if (!vertical && mode != "Horizontalize")
    JIX_CODE_EX("Unknown vertex straightening mode " + mode);
  CVector2 sum(0.0, 0.0);
  for (const std::uint32_t islandID : islandIDs) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    std::vector<unsigned int> vertexIDs;
    island.GetVertIDs(SELECTED, vertexIDs, true);
    for (const unsigned int vertexID : vertexIDs) {
      const CVector2 uv = UVOf(mesh, vertexID);
      sum = CVector2(sum.x + uv.x, sum.y + uv.y);
      // The entry first holds the current position, because the mean is known only after the last
      // island; the loop at the end then overwrites one coordinate and leaves the other as it was.
      out.push_back(TargetOf(island, islandID, vertexID, uv));
    }
  }
  // With nothing selected the mean would be zero divided by zero.
  if (out.empty())
    return out;
  // Verticalize evens out u, Horizontalize v: selected vertices at v = 0.2, 0.4 and 0.9 all go to
  // v = 0.5 and keep their u.
  const double mean = (vertical ? sum.x : sum.y) / double(out.size());
  for (CVertexIO& entry : out) (vertical ? entry.Position.x : entry.Position.y) = mean;
  return out;
}

CVertexIOs StraightenEdges(const CMultiMeshUV& mesh, const std::vector<std::uint32_t>& islandIDs,
                           const std::string& mode)
{
  // The mode is checked before the loop, so an unknown one throws even when no island is listed.
  if (mode != "Align" && mode != "Horizontalize" && mode != "Verticalize" && mode != "Parallelize")
    JIX_CODE_EX("Unknown edge straightening mode " + mode);
  CVertexIOs out;
  for (const std::uint32_t islandID : islandIDs) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    const std::vector<SChain> chains = ChainsOf(island);
    // The initial value serves Horizontalize. Parallelize takes the mean of this island's chains
    // only, so two islands can end up with different directions.
    CVector2 direction(1.0, 0.0);
    if (mode == "Verticalize")
      direction = CVector2(0.0, 1.0);
    else if (mode == "Parallelize")
      direction = MeanDirection(chains);
    // Chains are aligned one at a time: a shared direction makes them parallel but does not put
    // them on one line.
    for (const SChain& chain : chains) {
      std::vector<CVector2> aligned;
      if (mode == "Align")
        NGeo::Align(chain.points, aligned);
      else
        NGeo::Align(direction, chain.points, aligned);
      for (std::size_t k = 0; k < chain.vertexIDs.size(); ++k)
        out.push_back(TargetOf(island, islandID, chain.vertexIDs[k], aligned[k]));
    }
  }
  return out;
}

// Gathers each island's polygons and leaves the new positions to Rectangularize, one call per
// island, so no region reaches across two islands. The mode is handed on without a check here.
CVertexIOs StraightenRegions(const CMultiMeshUV& mesh, const std::vector<std::uint32_t>& islandIDs, PRIMTYPES kind,
                             const std::string& mode)
{
  CVertexIOs out;
  for (const std::uint32_t islandID : islandIDs) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    const std::vector<unsigned int> polySubIDs = RegionPolygons(island, kind);
    if (polySubIDs.empty())
      continue;
    const CVertexIOs grid = NGeoTopo::MeshTools::Rectangularize(island, polySubIDs, mode);
    out.insert(out.end(), grid.begin(), grid.end());
  }
  return out;
}

// Fits a box to the island's selected vertices and turns the whole island about the centre of that
// box until the box lies at `angle`, in radians. Size is kept, and so is the position of the box
// centre. Islands with no selected vertices get no entries.
CVertexIOs AlignIslandToSelection(const CMultiMeshUV& mesh, const std::vector<std::uint32_t>& islandIDs,
                                  PRIMTYPES kind, double angle)
{
  CVertexIOs out;
  for (const std::uint32_t islandID : islandIDs) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    std::vector<unsigned int> vertexIDs;
    island.GetVertIDsFromActivePrimitives(vertexIDs, kind, true);
    if (vertexIDs.empty())
      continue;
    std::vector<CVector2> points;
    for (const unsigned int vertexID : vertexIDs) points.push_back(UVOf(mesh, vertexID));
    double fitAngle = 0.0;
    CVector2 size, centre;
    NGeo::BestFitBBox2D(points, fitAngle, size, centre, true);
    // A rectangle's side points both ways: fold the turn by a half turn.
    double turn = angle - fitAngle;
    // One fold each way brings a turn between −3π/2 and 3π/2 to at most a quarter turn. With angle
    // 0 and a box fitted at 100 degrees, the turn of −100 becomes 80, which lays the box along the
    // same line with less rotation.
    if (turn >= std::numbers::pi / 2) turn -= std::numbers::pi;
    if (turn <= -std::numbers::pi / 2) turn += std::numbers::pi;
    const double c = std::cos(turn);
    const double s = std::sin(turn);
    // The loop covers every vertex of the island and not just the selected ones, so the island
    // turns as a rigid piece.
    for (unsigned int k = 0; k < island.GetVertsNB(); ++k) {
      const CVector2 uv = island.GetVert(k).GetUVW().GetXY();
      const double du = uv.x - centre.x;
      const double dv = uv.y - centre.y;
      out.push_back(TargetOf(island, islandID, island.GetVertGlobID(k),
                             CVector2(centre.x + c * du - s * dv, centre.y + s * du + c * dv)));
    }
  }
  return out;
}

}
