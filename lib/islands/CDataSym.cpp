#include "lib/islands/CDataSym.h"

#include "lib/mesh/CEdgeUV.h"
#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/islands/CSubMeshPropSet.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/islands/CSymPlane.h"
#include "lib/core/CTransform.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/mesh/NTopoTools.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>

namespace NJIX {

namespace {

// Symmetry bits, as the element classes name them.
constexpr unsigned int kTriSideA = CTriUV::PROPERTY_SYM_SIDE_A;
constexpr unsigned int kTriSideB = CTriUV::PROPERTY_SYM_SIDE_B;
constexpr unsigned int kTriStraddling = CTriUV::PROPERTY_SYM_ON_PLANE;
constexpr unsigned int kTriBits = kTriSideA | kTriSideB | kTriStraddling;
constexpr unsigned int kVertSideA = CVertexUV::PROPERTY_SYM_SIDE_A;
constexpr unsigned int kVertSideB = CVertexUV::PROPERTY_SYM_SIDE_B;
constexpr unsigned int kVertOnPlane = CVertexUV::PROPERTY_SYM_ON_PLANE;
constexpr unsigned int kVertBits = kVertSideA | kVertSideB | kVertOnPlane;
constexpr unsigned int kEdgeSideA = CEdgeUV::PROPERTY_SYM_SIDE_A;
constexpr unsigned int kEdgeSideB = CEdgeUV::PROPERTY_SYM_SIDE_B;
constexpr unsigned int kEdgeOnPlane = CEdgeUV::PROPERTY_SYM_ON_PLANE;
constexpr unsigned int kEdgeBits = kEdgeSideA | kEdgeSideB | kEdgeOnPlane;
// The flood fill of the halves stops at the plane and at outlines.
constexpr unsigned int kFillStop = kEdgeOnPlane | CEdgeUV::PROPERTY_VIRTUAL_FRONTIER | CEdgeUV::PROPERTY_FRONTIER;
// "CreationInfo.Mode": the mesh holds one half of each symmetric source island.
constexpr int kModeHalfCopy = 0x1;

using CEdgeList = CMVector<6u, unsigned int>;

// x mirrored across the plane through point with the (unit) normal.
CVector3 Reflect(const CVector3& x, const CVector3& point, const CVector3& normal)
{
  return x + normal * (2.0 * (point - x).Dot(normal));
}

// The incident edges of a vertex that are no polygon diagonals, in the vertex's rotational order.
CEdgeList RealEdges(const CMeshUV& mesh, unsigned int vertexID)
{
  CEdgeList real;
  for (const unsigned int edgeID : mesh.GetVert(vertexID).GetEdgeIDs())
    if (!mesh.GetEdge(edgeID).HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
      real.push_back(edgeID);
  return real;
}

unsigned int Valence(const CMeshUV& mesh, unsigned int vertexID)
{
  return RealEdges(mesh, vertexID).size();
}

// pairs[id], or -1 for an id outside the list and for an entry that names no vertex of it (the
// list is a value of the tree, which scripts can write).
int EntryOf(const std::vector<int>& pairs, unsigned int id)
{
  if (id >= pairs.size())
    return -1;
  const int entry = pairs[id];
  return entry >= 0 && std::size_t(entry) < pairs.size() ? entry : -1;
}

int MutualMirror(const std::vector<int>& pairs, unsigned int vertexID)
{
  const int mirror = EntryOf(pairs, vertexID);
  if (mirror == -1 || EntryOf(pairs, unsigned(mirror)) != int(vertexID))
    return -1;
  return mirror;
}

unsigned int SymEdgeOf(const CMeshUV& mesh, const std::vector<int>& pairs, unsigned int edgeID)
{
  const CEdgeUV& edge = mesh.GetEdge(edgeID);
  const int a = MutualMirror(pairs, edge.GetVertID(0));
  const int b = MutualMirror(pairs, edge.GetVertID(1));
  if (a == -1 || b == -1)
    return NO_PRIM_ID;
  for (const unsigned int candidate : mesh.GetVert(unsigned(a)).GetEdgeIDs())
    if (mesh.GetEdge(candidate).GetOtherVertID(unsigned(a)) == unsigned(b))
      return candidate;
  return NO_PRIM_ID;
}

// Whether the triangle's three edges are exactly the given ones, in any order.
bool UsesEdges(const CTriUV& tri, const unsigned int (&edges)[3])
{
  for (unsigned int k = 0; k < 3; ++k)
    if (std::find(std::begin(edges), std::end(edges), tri.GetEdgeID(k)) == std::end(edges))
      return false;
  return true;
}

// Lists of polygon ids by the grid cell of their centroids over a box: at most 100 cells per
// axis, about 100 vertices per cell along the longest axis, plus one overflow list for every
// point outside the cells (the box's upper faces and every axis of zero extent included).
class CCentroidGrid
{
public:
  CCentroidGrid(const CBox3D& box, unsigned int vertsNB)
  {
    const CVector3 dims = box.GetIsSet() ? box.GetDims() : CVector3();
    const CVector3 min = box.GetIsSet() ? box.GetCorner(0) : CVector3();
    const double maxDim = std::max({dims.x, dims.y, dims.z});
    for (unsigned int axis = 0; axis < 3; ++axis) {
      m_Min[axis] = min[axis];
      m_Dim[axis] = dims[axis];
      const double cells = std::trunc(double(vertsNB) * (dims[axis] / (maxDim + DBL_MIN)) / 100.0) + 1.0;
      m_Count[axis] = unsigned(std::min(100.0, cells));
    }
  }

  std::vector<unsigned int>& ListOf(const CVector3& p) { return m_Lists[CellOf(p)]; }

  // The list of the point's cell; nullptr when nothing was put there.
  const std::vector<unsigned int>* FindList(const CVector3& p) const
  {
    const auto found = m_Lists.find(CellOf(p));
    return found == m_Lists.end() ? nullptr : &found->second;
  }

private:
  std::uint64_t CellOf(const CVector3& p) const
  {
    const std::uint64_t overflow = std::uint64_t(m_Count[0]) * m_Count[1] * m_Count[2];
    unsigned int at[3] = {0, 0, 0};
    for (unsigned int axis = 0; axis < 3; ++axis) {
      if (!(m_Dim[axis] > 0.0))
        return overflow;
      // A NaN coordinate fails both tests and overflows too.
      const double cell = std::trunc(m_Count[axis] * (p[axis] - m_Min[axis]) / m_Dim[axis]);
      if (!(cell >= 0.0 && cell < double(m_Count[axis])))
        return overflow;
      at[axis] = unsigned(cell);
    }
    return at[0] + std::uint64_t(m_Count[0]) * (at[1] + std::uint64_t(m_Count[1]) * at[2]);
  }

  double m_Min[3] = {0, 0, 0};
  double m_Dim[3] = {0, 0, 0};
  unsigned int m_Count[3] = {1, 1, 1};
  // Sparse: a large grid is mostly empty.
  std::unordered_map<std::uint64_t, std::vector<unsigned int>> m_Lists;
};

bool IsFillIn(const CPolyUV& poly)
{
  return (poly.GetProperties() & CPolyUV::PROPERTY_FILLIN) != 0;
}

// The edge id of a symmetry plane field as an edge of the mesh; CEx for any other value.
unsigned int CheckedSeedEdge(const CMultiMeshUV& mesh, int edgeID, const char* field)
{
  if (edgeID < 0 || unsigned(edgeID) >= mesh.GetEdgesNB())
    throw CEx(std::string("The symmetry plane's ") + field + " " + std::to_string(edgeID) +
              " is not an edge of the mesh (it has " + std::to_string(mesh.GetEdgesNB()) + " edges).");
  return unsigned(edgeID);
}

// The pair list of the mesh that holds the island, brought up to date.
const std::vector<int>& PairsOf(const CMultiMeshUV& mesh)
{
  return mesh.GetAs<CDataSym>("DataSym").GetVertPairIDs();
}

}

// --- construction

CDataSym::CDataSym(CMultiMeshUV* mesh) : CVal(VT_INTS, VP_NONE)
{
  if (mesh != nullptr && !mesh->IsTable())
    throw CEx("Trying to add parent table which is not a TABLE");
  SetParentPtr(mesh);
  AddDGDep("Topology", "<PolygonVertIDs");
  AddDGDep("SymPlane", "<SymPlane");
  AddDGDep("SymPlanePoint", "<SymPlane.Point");
  AddDGDep("SymPlaneEnabled", "<SymPlane.Enabled");
  AddDGDep("SymPlaneThreshold", "<SymPlane.Threshold");
  AddDGDep("SymPlaneNormal", "<SymPlane.Normal");
  AddDGDep("SymPlaneEdgeID", "<SymPlane.EdgeID");
}

CDataSym::~CDataSym() = default;

CVal* CDataSym::Clone() const
{
  CDataSym* const clone = new CDataSym(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

const CMultiMeshUV& CDataSym::Mesh() const
{
  return GetParentAs<CMultiMeshUV>();
}

// --- pairing

void CDataSym::Update()
{
  CMultiMeshUV& mesh = SetParentAs<CMultiMeshUV>();
  mesh.UpdateIfNeeded();
  const CSymPlane& plane = mesh.GetAs<CSymPlane>("SymPlane");
  if (!plane.GetBool("Enabled")) {
    SetInts().clear();
    return;
  }
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
    mesh.GetVert(v).UnSetProperty(CVertexUV::PROPERTY_SYM_PAIRED);
  std::vector<int> pairs;
  if (plane.GetInt("EdgeID") == -1)
    ComputeVertPairsGeometryBased(mesh, plane, pairs);
  else
    ComputeVertPairsTopoBased(mesh, plane, pairs);
  for (unsigned int v = 0; v < pairs.size(); ++v) {
    CVertexUV& vertex = mesh.GetVert(v);
    if (MutualMirror(pairs, v) != -1)
      vertex.SetProperty(CVertexUV::PROPERTY_SYM_PAIRED);
    else
      vertex.UnSetProperty(CVertexUV::PROPERTY_SYM_PAIRED);
  }
  // In island order on the list as it goes: an island reset here may make a later island that
  // mirrors into it unsymmetric too. The paired bit stays as set above.
  for (unsigned int id = 0; id < mesh.GetSubMeshsNB(); ++id) {
    const CSubMesh& island = mesh.GetSubMesh(id);
    if (Is3DGeometricalySymmetric(pairs, island) != SYMTYPE_NONE)
      continue;
    for (const unsigned int vertexID : island.GetVertSubIDToGlobID())
      if (vertexID < pairs.size())
        pairs[vertexID] = -1;
  }
  SetInts() = std::move(pairs);
}

void CDataSym::ComputeVertPairsGeometryBased(const CMultiMeshUV& mesh, const CSymPlane& plane, std::vector<int>& pairs)
{
  const CVector3 point = plane.GetVector3D("Point");
  const CVector3 normal = plane.GetVector3D("Normal");
  const double threshold = plane.GetDouble("Threshold");
  const unsigned int vertsNB = mesh.GetVertsNB();
  const unsigned int polysNB = mesh.GetPolysNB();
  CBox3D box;
  for (unsigned int v = 0; v < vertsNB; ++v)
    box.Grow(mesh.GetVert(v).Get3D());

  // Every polygon enters the grid, fill-in ones too; only the search skips them.
  CCentroidGrid grid(box, vertsNB);
  std::vector<CVector3> centroids(polysNB);
  for (unsigned int p = 0; p < polysNB; ++p) {
    centroids[p] = mesh.GetPoly(p).GetG(true);
    grid.ListOf(centroids[p]).push_back(p);
  }

  std::vector<unsigned int> mirrorPolys(polysNB, NO_PRIM_ID);
  for (unsigned int p = 0; p < polysNB; ++p) {
    if (IsFillIn(mesh.GetPoly(p)))
      continue;
    const CVector3 mirrored = Reflect(centroids[p], point, normal);
    const std::vector<unsigned int>* list = grid.FindList(mirrored);
    if (list == nullptr)
      continue;
    double best = DBL_MAX;
    for (const unsigned int candidate : *list) {
      const double distance = (centroids[candidate] - mirrored).Norm();
      // Of equal distances the first in the list, the lowest id, stays.
      if (mirrorPolys[p] == NO_PRIM_ID || distance < best) {
        best = distance;
        mirrorPolys[p] = candidate;
      }
    }
  }

  pairs.assign(vertsNB, -1);
  for (unsigned int p = 0; p < polysNB; ++p) {
    const CPolyUV& poly = mesh.GetPoly(p);
    const unsigned int mirrorID = mirrorPolys[p];
    if (IsFillIn(poly) || mirrorID == NO_PRIM_ID || IsFillIn(mesh.GetPoly(mirrorID)))
      continue;
    const CPolyUV& mirror = mesh.GetPoly(mirrorID);
    for (unsigned int corner = 0; corner < poly.GetVertsNB(); ++corner) {
      const unsigned int vertexID = poly.GetVertID(corner);
      if (vertexID == NO_PRIM_ID)
        continue;
      const CVector3 mirrored = Reflect(mesh.GetVert(vertexID).Get3D(), point, normal);
      unsigned int nearest = NO_PRIM_ID;
      double best = DBL_MAX;
      for (unsigned int k = 0; k < mirror.GetVertsNB(); ++k) {
        const unsigned int candidate = mirror.GetVertID(k);
        if (candidate == NO_PRIM_ID)
          continue;
        const double distance = (mesh.GetVert(candidate).Get3D() - mirrored).Norm();
        // Of equal distances the last corner wins.
        if (nearest == NO_PRIM_ID || distance <= best) {
          best = distance;
          nearest = candidate;
        }
      }
      // A later polygon overwrites what an earlier one wrote for a shared vertex.
      pairs[vertexID] = nearest != NO_PRIM_ID && threshold >= best ? int(nearest) : -1;
    }
  }
}

void CDataSym::ComputeVertPairsTopoBased(const CMultiMeshUV& mesh, const CSymPlane& plane, std::vector<int>& pairs)
{
  const int seedID = plane.GetInt("EdgeID");
  if (seedID == -1)
    throw CEx("EdgeID is equal to -1 in ComputeVertPairsTopoBased");
  const int symSeedID = plane.GetInt("SymEdgeID");
  const CEdgeUV& seed = mesh.GetEdge(CheckedSeedEdge(mesh, seedID, "EdgeID"));
  const unsigned int vertsNB = mesh.GetVertsNB();

  // Pairs the neighbours of each paired vertex in mirrored rotational order: the edge d steps
  // after e around v matches the edge d steps before e' around v'. Each vertex is pushed once,
  // when it receives its pair. False when the walk meets a vertex it cannot pair.
  auto walk = [&]() {
    std::vector<std::pair<unsigned int, unsigned int>> stack{{seed.GetID(), seed.GetVertID(0)}};
    while (!stack.empty()) {
      const auto [edgeID, vertexID] = stack.back();
      stack.pop_back();
      const unsigned int symEdgeID = SymEdgeOf(mesh, pairs, edgeID);
      const int symVertexID = pairs[vertexID];
      if (symEdgeID == NO_PRIM_ID || symVertexID == -1)
        return false;
      const CEdgeList around = RealEdges(mesh, vertexID);
      const CEdgeList aroundSym = RealEdges(mesh, unsigned(symVertexID));
      if (around.size() != aroundSym.size())
        return false;
      const int valence = int(aroundSym.size());
      const int at = around.Find(edgeID);
      const int atSym = aroundSym.Find(symEdgeID);
      for (unsigned int k = 0; k < around.size(); ++k) {
        const unsigned int edge = around[k];
        if (edge == edgeID)
          continue;
        const unsigned int other = mesh.GetEdge(edge).GetOtherVertID(vertexID);
        if (pairs[other] != -1)
          continue;
        // A seed that is a diagonal has no position (-1): the index wraps into range all the same.
        const int step = int(k) - at;
        const int slot = ((atSym - step) % valence + valence) % valence;
        const unsigned int otherSym = mesh.GetEdge(aroundSym[unsigned(slot)]).GetOtherVertID(unsigned(symVertexID));
        pairs[other] = int(otherSym);
        pairs[otherSym] = int(other);
        stack.emplace_back(edge, other);
      }
    }
    return true;
  };

  const unsigned int e0 = seed.GetVertID(0);
  const unsigned int e1 = seed.GetVertID(1);
  if (symSeedID == -1) {
    pairs.assign(vertsNB, -1);
    pairs[e0] = int(e0);
    pairs[e1] = int(e1);
    walk();
    return;
  }
  const CEdgeUV& symSeed = mesh.GetEdge(CheckedSeedEdge(mesh, symSeedID, "SymEdgeID"));
  const unsigned int s0 = symSeed.GetVertID(0);
  const unsigned int s1 = symSeed.GetVertID(1);
  auto seedPairs = [&](unsigned int first, unsigned int second) {
    pairs.assign(vertsNB, -1);
    pairs[e0] = int(first);
    pairs[e1] = int(second);
    pairs[first] = int(e0);
    pairs[second] = int(e1);
  };
  seedPairs(s0, s1);
  if (walk())
    return;
  seedPairs(s1, s0);
  walk();
}

const std::vector<int>& CDataSym::GetVertPairIDs() const
{
  return GetInts();
}

// --- elementary queries

int CDataSym::GetSymVertID(const std::vector<int>& pairs, unsigned int vertexID)
{
  return MutualMirror(pairs, vertexID);
}

bool CDataSym::IsOnSymPlane(const std::vector<int>& pairs, unsigned int vertexID)
{
  return vertexID < pairs.size() && pairs[vertexID] == int(vertexID);
}

int CDataSym::GetSymEdgeID(const std::vector<int>& pairs, unsigned int edgeID) const
{
  return int(SymEdgeOf(Mesh(), pairs, edgeID));
}

CDataSym::SYMTYPES CDataSym::Is3DGeometricalySymmetric(const std::vector<int>& pairs, const CSubMesh& island)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  bool crossing = false;
  bool onPlaneEdge = false;
  for (const unsigned int vertexID : island.GetVertSubIDToGlobID()) {
    const int mirror = MutualMirror(pairs, vertexID);
    if (mirror == -1)
      return SYMTYPE_NONE;
    if (mesh.GetVertDoubleSubID(unsigned(mirror)).SubMeshID != island.GetID())
      crossing = true;
    if (Valence(mesh, vertexID) != Valence(mesh, unsigned(mirror)))
      return SYMTYPE_NONE;
    if (mirror != int(vertexID))
      continue;
    for (const unsigned int edgeID : RealEdges(mesh, vertexID)) {
      const unsigned int other = mesh.GetEdge(edgeID).GetOtherVertID(vertexID);
      if (MutualMirror(pairs, other) == int(other))
        onPlaneEdge = true;
    }
  }
  if (onPlaneEdge && !crossing)
    return SYMTYPE_SELF;
  if (crossing && !onPlaneEdge)
    return SYMTYPE_OTHER;
  return SYMTYPE_NONE;
}

CDataSym::SYMTYPES CDataSym::Is3DGeometricalySymmetric(const CSubMesh& island)
{
  // A triangle set is classed by the island it belongs to: its own id (-1) matches no island.
  const CSubMesh& real = island.GetRealSubMesh();
  const CMultiMeshUV& mesh = real.GetMeshUV();
  mesh.UpdateIfNeeded();
  if (!mesh.GetAs<CSymPlane>("SymPlane").GetBool("Enabled"))
    return SYMTYPE_DISABLED;
  return Is3DGeometricalySymmetric(PairsOf(mesh), real);
}

CDataSym::SYMTYPES CDataSym::Is3DGeometricalySymmetric(const CSubMeshPropSet& set)
{
  return Is3DGeometricalySymmetric(set.GetRealSubMesh());
}

// --- mirrors of larger elements

int CDataSym::GetSymTriID(const std::vector<int>& pairs, unsigned int triID) const
{
  const CMultiMeshUV& mesh = Mesh();
  const CTriUV& tri = mesh.GetTri(triID);
  unsigned int mirrorEdges[3];
  for (unsigned int k = 0; k < 3; ++k) {
    mirrorEdges[k] = SymEdgeOf(mesh, pairs, tri.GetEdgeID(k));
    if (mirrorEdges[k] == NO_PRIM_ID)
      return -1;
  }
  for (const unsigned int edgeID : mirrorEdges) {
    const CEdgeUV& edge = mesh.GetEdge(edgeID);
    for (unsigned int k = 0; k < edge.GetTrisNB(); ++k)
      if (UsesEdges(edge.GetTri(k), mirrorEdges))
        return int(edge.GetTriID(k));
  }
  return -1;
}

int CDataSym::GetSymPolyID(const std::vector<int>& pairs, unsigned int polyID) const
{
  const CMultiMeshUV& mesh = Mesh();
  const CPolyUV& poly = mesh.GetPoly(polyID);
  std::vector<unsigned int> mirrorEdges;
  for (unsigned int k = 0; k < poly.GetEdgesNB(); ++k) {
    const unsigned int mirror = SymEdgeOf(mesh, pairs, poly.GetEdgeID(k));
    if (mirror == NO_PRIM_ID)
      return -1;
    mirrorEdges.push_back(mirror);
  }
  auto isMirrorEdge = [&mirrorEdges](unsigned int edgeID) {
    return std::find(mirrorEdges.begin(), mirrorEdges.end(), edgeID) != mirrorEdges.end();
  };
  for (const unsigned int edgeID : mirrorEdges) {
    const CEdgeUV& edge = mesh.GetEdge(edgeID);
    for (unsigned int k = 0; k < edge.GetTrisNB(); ++k) {
      const unsigned int candidateID = edge.GetPolyID(k);
      if (candidateID == NO_PRIM_ID)
        continue;
      const CPolyUV& candidate = mesh.GetPoly(candidateID);
      if (candidate.GetEdgesNB() != mirrorEdges.size())
        continue;
      const CMVector<4u, unsigned int>& loop = candidate.GetEdgeIDs();
      if (std::all_of(loop.begin(), loop.end(), isMirrorEdge))
        return int(candidateID);
    }
  }
  return -1;
}

int CDataSym::GetSymSubMeshID(const std::vector<int>& pairs, const CSubMesh& island) const
{
  if (island.GetPolysNB() == 0)
    return -1;
  const int mirror = GetSymPolyID(pairs, island.GetPolyGlobID(0));
  if (mirror == -1)
    JIX_CODE_EX("Symmetry problem");
  return int(Mesh().GetPolyDoubleSubID(unsigned(mirror)).SubMeshID);
}

// --- UV mirroring

bool CDataSym::ComputeSymmetryPlaneUV(const CSubMesh& island, CSymPlane& plane, double uPos)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  const std::vector<int>& pairs = PairsOf(mesh);
  plane.SetVector3D("Normal") = CVector3(1, 0, 0);
  CVector3 sum;
  unsigned int onPlane = 0;
  for (const unsigned int vertexID : island.GetVertSubIDToGlobID()) {
    if (!IsOnSymPlane(pairs, vertexID))
      continue;
    // The midpoint of a vertex and its own mirror is the vertex itself.
    sum = sum + mesh.GetVert(vertexID).GetUVW();
    ++onPlane;
  }
  if (onPlane == 0) {
    plane.SetVector3D("Point") = CVector3(uPos, 0, 0);
    return false;
  }
  plane.SetVector3D("Point") = sum / double(onPlane);
  return true;
}

int CDataSym::ApplySymmetry(CSubMesh& islandOrSet)
{
  if (islandOrSet.GetVertsNB() == 0)
    return -1;
  CSubMesh& island = islandOrSet.GetRealSubMesh();
  const SYMTYPES type = Is3DGeometricalySymmetric(island);
  if (type != SYMTYPE_SELF && type != SYMTYPE_OTHER)
    return -1;
  CMultiMeshUV& mesh = island.GetMeshUV();
  const std::vector<int>& pairs = PairsOf(mesh);
  CSymPlane axis(false, 0.01);
  ComputeSymmetryPlaneUV(island, axis, mesh.GetDouble("SymPlane.UPos"));
  const CVector3 point = axis.GetVector3D("Point");
  const CVector3 normal = axis.GetVector3D("Normal");

  if (type == SYMTYPE_SELF) {
    for (const unsigned int a : island.GetVertSubIDToGlobID()) {
      CVertexUV& vertex = mesh.GetVert(a);
      if (vertex.HasProperty(CVertexUV::PROPERTY_SYM_SIDE_B))
        continue;
      const unsigned int b = unsigned(pairs[a]);
      CVertexUV& mirror = mesh.GetVert(b);
      // A pinned vertex moves only with a pinned mirror.
      if (mirror.HasProperty(CVertexUV::PROPERTY_PINNED) && !vertex.HasProperty(CVertexUV::PROPERTY_PINNED))
        continue;
      if (b == a)
        vertex += normal * (point - vertex.GetUVW()).Dot(normal);
      else
        mirror = Reflect(vertex.GetUVW(), point, normal);
    }
    return -1;
  }

  const int first = pairs[island.GetVertGlobID(0)];
  if (first == -1)
    return -1;
  const unsigned int otherID = mesh.GetVertDoubleSubID(unsigned(first)).SubMeshID;
  if (otherID == NO_PRIM_ID)
    return -1;
  CSubMesh& other = mesh.GetSubMesh(otherID);
  const CVector3 centre = other.GetBBox().GetCenter();
  for (const unsigned int a : island.GetVertSubIDToGlobID())
    mesh.GetVert(unsigned(pairs[a])) = Reflect(mesh.GetVert(a).GetUVW(), point, normal);
  if (mesh.GetBool("SymPlane.LocalMode")) {
    const CVector3 moved = other.GetBBox().GetCenter();
    other.Transform(CTransl2(centre.x - moved.x, centre.y - moved.y));
  }
  return int(otherID);
}

int CDataSym::ApplySymmetry(CSubMeshPropSet& set)
{
  return ApplySymmetry(static_cast<CSubMesh&>(set));
}

// --- property bits

void CDataSym::UpdatePropertyFlags()
{
  CMultiMeshUV& mesh = FindParentAs<CMultiMeshUV>();
  const CSymPlane plane(mesh.GetAs<CSymPlane>("SymPlane"));
  if ((mesh.GetInt("CreationInfo.Mode") & kModeHalfCopy) != 0) {
    InheritPropertyFlags(mesh);
    return;
  }
  // Without the plane there are no pairs (OnlyClearsPropertyFlags): the pair list is not needed.
  if (!plane.GetBool("Enabled")) {
    ClearPropertyFlags(mesh);
    return;
  }
  const std::vector<int> pairs = GetVertPairIDs();
  // Without a single mutual pair no island is symmetric: each only loses its bits.
  bool anyPair = false;
  for (unsigned int vertexID = 0; vertexID < pairs.size() && !anyPair; ++vertexID)
    anyPair = MutualMirror(pairs, vertexID) != -1;
  if (!anyPair) {
    ClearPropertyFlags(mesh);
    return;
  }
  for (unsigned int id = 0; id < mesh.GetSubMeshsNB(); ++id)
    ClassifyHalves(mesh, plane, pairs, mesh.GetSubMesh(id));
}

bool CDataSym::OnlyClearsPropertyFlags(const CMultiMeshUV& mesh, unsigned int& verts, unsigned int& edges,
                                       unsigned int& tris)
{
  // Without the plane there are no pairs: UpdatePropertyFlags clears, as ClearPropertyFlags does.
  if ((mesh.GetInt("CreationInfo.Mode") & kModeHalfCopy) != 0 || mesh.GetAs<CSymPlane>("SymPlane").GetBool("Enabled"))
    return false;
  verts = kVertBits;
  edges = kEdgeBits;
  tris = kTriBits;
  return true;
}

void CDataSym::ClearPropertyFlags(CMultiMeshUV& mesh)
{
  // Most meshes carry no symmetry bit at all: one plain pass finds that without marking. It reads
  // one word of every record, in blocks on the workers (bound by memory, not by work).
  const CMultiMeshUV& records = mesh;
  const bool anySet =
    NTopo::FirstWhere(records.GetVertsNB(),
                      [&](unsigned int id) { return (records.GetVert(id).GetProperties() & kVertBits) != 0; }) !=
      NO_PRIM_ID ||
    NTopo::FirstWhere(records.GetTrisNB(),
                      [&](unsigned int id) { return (records.GetTri(id).GetProperties() & kTriBits) != 0; }) !=
      NO_PRIM_ID ||
    NTopo::FirstWhere(records.GetEdgesNB(),
                      [&](unsigned int id) { return (records.GetEdge(id).GetProperties() & kEdgeBits) != 0; }) !=
      NO_PRIM_ID;
  if (!anySet)
    return;
  // The elements of the islands are marked first and cleared in id order: island order jumps
  // across the records.
  std::vector<char> verts(mesh.GetVertsNB(), 0);
  std::vector<char> tris(mesh.GetTrisNB(), 0);
  std::vector<char> edges(mesh.GetEdgesNB(), 0);
  const auto mark = [](std::vector<char>& marks, unsigned int id) {
    if (id < marks.size())
      marks[id] = 1;
  };
  for (unsigned int id = 0; id < mesh.GetSubMeshsNB(); ++id) {
    const CSubMesh& island = mesh.GetSubMesh(id);
    for (const unsigned int vertexID : island.GetVertSubIDToGlobID())
      mark(verts, vertexID);
    for (const unsigned int edgeID : island.GetEdgeSubIDToGlobID())
      mark(edges, edgeID);
    for (unsigned int k = 0; k < island.GetTrisNB(); ++k)
      mark(tris, mesh.GetTriGlobIDFromSubID(island.GetID(), k));
  }
  // Written only where a bit is set: a record left as it is stays clean in the caches.
  for (unsigned int vertexID = 0; vertexID < verts.size(); ++vertexID)
    if (verts[vertexID] != 0 && (mesh.GetVert(vertexID).GetProperties() & kVertBits) != 0)
      mesh.GetVert(vertexID).UnSetProperty(kVertBits);
  for (unsigned int triID = 0; triID < tris.size(); ++triID)
    if (tris[triID] != 0 && (mesh.GetTri(triID).GetProperties() & kTriBits) != 0)
      mesh.GetTri(triID).UnSetProperty(kTriBits);
  for (unsigned int edgeID = 0; edgeID < edges.size(); ++edgeID)
    if (edges[edgeID] != 0 && (mesh.GetEdge(edgeID).GetProperties() & kEdgeBits) != 0)
      mesh.GetEdge(edgeID).UnSetProperty(kEdgeBits);
}

void CDataSym::InheritPropertyFlags(CMultiMeshUV& mesh)
{
  const std::vector<int> symTypes = mesh.GetInts("CreationInfo.SymTypeByPoly");
  const std::vector<int> parentIDs = mesh.GetInts("CreationInfo.PolyIDToParentPolyIDs");
  const CMultiMeshUV& parent = mesh.GetParentAs<CMultiMeshUV>();
  const std::size_t count = std::min({std::size_t(mesh.GetPolysNB()), parentIDs.size(), symTypes.size()});
  std::vector<unsigned int> parentTris;
  for (unsigned int i = 0; i < count; ++i) {
    if (symTypes[i] != SYMTYPE_SELF && symTypes[i] != SYMTYPE_OTHER)
      continue;
    // Ids from the tree are checked: a script may have written them.
    if (parentIDs[i] < 0 || unsigned(parentIDs[i]) >= parent.GetPolysNB())
      continue;
    const CPolyUV& source = parent.GetPoly(unsigned(parentIDs[i]));
    CPolyUV& target = mesh.GetPoly(i);
    source.GetTriIDs(parentTris);
    if (!parentTris.empty()) {
      const unsigned int halves = parent.GetTri(parentTris.back()).GetProperties() & (kTriSideA | kTriSideB);
      for (CTriUV* tri : target.GetTris())
        tri->SetProperty(halves);
    }
    const unsigned int corners = std::min(source.GetVertsNB(), target.GetVertsNB());
    for (unsigned int k = 0; k < corners; ++k) {
      target.GetVert(k).SetProperty(source.GetVert(k).GetProperties() & kVertBits);
      target.GetEdge(k).SetProperty(source.GetEdge(k).GetProperties() & kEdgeBits);
    }
  }
}

void CDataSym::ClassifyHalves(CMultiMeshUV& mesh, const CSymPlane& plane, const std::vector<int>& pairs,
                              CSubMesh& island) const
{
  const SYMTYPES type = Is3DGeometricalySymmetric(pairs, island);
  for (unsigned int k = 0; k < island.GetVertsNB(); ++k)
    island.GetVert(k).UnSetProperty(kVertBits);
  for (unsigned int k = 0; k < island.GetTrisNB(); ++k)
    island.GetTri(k).UnSetProperty(kTriBits);
  for (unsigned int k = 0; k < island.GetEdgesNB(); ++k)
    island.GetEdge(k).UnSetProperty(kEdgeBits);
  if ((type != SYMTYPE_SELF && type != SYMTYPE_OTHER) || island.GetTrisNB() == 0)
    return;

  // On the plane: self-paired vertices, edges between two of them (diagonals included).
  for (unsigned int k = 0; k < island.GetVertsNB(); ++k)
    if (IsOnSymPlane(pairs, island.GetVertGlobID(k)))
      island.GetVert(k).SetProperty(kVertOnPlane);
  for (unsigned int k = 0; k < island.GetEdgesNB(); ++k) {
    CEdgeUV& edge = island.GetEdge(k);
    if (edge.GetVert(0).HasProperty(kVertOnPlane) && edge.GetVert(1).HasProperty(kVertOnPlane))
      edge.SetProperty(kEdgeOnPlane);
  }
  // Straddling polygons: the plane cuts across them, through two corners, along no side.
  for (unsigned int k = 0; k < island.GetPolysNB(); ++k) {
    CPolyUV& poly = island.GetPoly(k);
    unsigned int cornersOnPlane = 0;
    bool sideOnPlane = false;
    for (unsigned int c = 0; c < poly.GetVertsNB(); ++c) {
      if (poly.GetVert(c).HasProperty(kVertOnPlane))
        ++cornersOnPlane;
      if (poly.GetEdge(c).HasProperty(kEdgeOnPlane))
        sideOnPlane = true;
    }
    if (cornersOnPlane >= 2 && !sideOnPlane)
      for (CTriUV* tri : poly.GetTris())
        tri->SetProperty(kTriStraddling);
  }

  // Whether the part reached from the first triangle is the first half.
  bool firstHalf = true;
  if (plane.GetInt("EdgeID") == -1) {
    const CVector3 g = island.GetTri(0).GetG(true);
    firstHalf = (plane.GetVector3D("Point") - g).Dot(plane.GetVector3D("Normal")) < 0.0;
  } else {
    // Follow the choice already made on the mirror: the island whose mirror is the first half
    // becomes the second. A polygon without a mirror gives no hint (first half).
    for (unsigned int k = 0; k < island.GetPolysNB(); ++k) {
      const CPolyUV& poly = island.GetPoly(k);
      const unsigned int firstTri = poly.GetTriID(0);
      if (firstTri == NO_PRIM_ID || mesh.GetTri(firstTri).HasProperty(kTriStraddling))
        continue;
      const int mirror = GetSymPolyID(pairs, poly.GetID());
      if (mirror != -1) {
        const unsigned int mirrorTri = mesh.GetPoly(unsigned(mirror)).GetTriID(0);
        if (mirrorTri != NO_PRIM_ID) {
          const CTriUV& tri = mesh.GetTri(mirrorTri);
          firstHalf = !(tri.HasProperty(kTriSideA) && !tri.HasProperty(kTriSideB));
        }
      }
      break;
    }
  }

  // Flood fill from the first triangle; with firstHalf false it enters straddling triangles but
  // does not leave them.
  std::vector<bool> reached(island.GetTrisNB(), false);
  std::vector<unsigned int> stack{island.GetTri(0).GetID()};
  reached[0] = true;
  while (!stack.empty()) {
    const CTriUV& tri = mesh.GetTri(stack.back());
    stack.pop_back();
    for (unsigned int k = 0; k < 3; ++k) {
      if ((tri.GetEdge(k).GetProperties() & kFillStop) != 0)
        continue;
      const unsigned int next = tri.GetTriID(k);
      // A non-manifold edge may lead out of the island: its triangles have no place here.
      if (next == NO_PRIM_ID || !island.IsTriIDOnSubMesh(next))
        continue;
      const unsigned int local = island.GetTriSubIDFromGlobID(next);
      if (local >= reached.size() || reached[local] || (!firstHalf && tri.HasProperty(kTriStraddling)))
        continue;
      reached[local] = true;
      stack.push_back(next);
    }
  }
  for (unsigned int k = 0; k < island.GetTrisNB(); ++k)
    island.GetTri(k).SetProperty(reached[k] == firstHalf ? kTriSideA : kTriSideB);

  // Vertices and edges by the halves of their triangles.
  auto sides = [&mesh](auto triIDs, bool& a, bool& b) {
    a = false;
    b = false;
    for (const unsigned int triID : triIDs) {
      const CTriUV& tri = mesh.GetTri(triID);
      if (tri.HasProperty(kTriSideA))
        a = true;
      else if (tri.HasProperty(kTriSideB))
        b = true;
    }
  };
  auto classify = [](auto& element, bool a, bool b, unsigned int sideA, unsigned int sideB, unsigned int onPlane) {
    if (a)
      element.SetProperty(b ? sideA | onPlane : sideA);
    else if (b)
      element.SetProperty(sideB);
  };
  bool a = false;
  bool b = false;
  for (unsigned int k = 0; k < island.GetVertsNB(); ++k) {
    CVertexUV& vertex = island.GetVert(k);
    sides(vertex.GetTriIDs(), a, b);
    classify(vertex, a, b, kVertSideA, kVertSideB, kVertOnPlane);
  }
  for (unsigned int k = 0; k < island.GetEdgesNB(); ++k) {
    CEdgeUV& edge = island.GetEdge(k);
    sides(edge.GetTriIDs(), a, b);
    classify(edge, a, b, kEdgeSideA, kEdgeSideB, kEdgeOnPlane);
  }
}

}
