/*
 * Stores a polygon mesh as four arrays of vertices, edges, triangles and polygons that refer to
 * one another by index. Vertices go in first; a polygon push then triangulates the corner loop or
 * takes given triangles, finds or makes the edges, pushes the triangles and appends the polygon
 * record last. Triangulation tries ear clipping in the polygon's plane, then a search over strips
 * and fans. Vertex, edge and triangle pushes step a version stamp kept on one child node, and the
 * computed children reach the arrays through their parent mesh to flatten them into int and double
 * lists.
 */
#include "lib/CMeshUV.h"

#include "lib/CTable.h"
#include "lib/GeoTools.h"
#include "lib/NGeoTopo.h"
#include "lib/NMiscTools.h"

#include <algorithm>
#include <iostream>
#include <string>

namespace NJIX {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDefaultTriangulationEpsilon = 0.1;
// AddChildren, IncTopoVers and UpdatePolygonVertIDs all look the child up under this one name, so
// they must keep sharing the constant.
const char* const kTopoStampChild = "PolygonVertIDs";
const char* const kEpsilonPath = "Triangulation.Epsilon";

// Whether loop positions a and b are consecutive in a loop of n corners.
bool AreLoopNeighbours(unsigned int a, unsigned int b, unsigned int n)
{
  // Subtracting the smaller position from the larger keeps the unsigned gap from wrapping. A gap
  // of n - 1 is the closing side: in a loop of 5, positions 4 and 0 have gap 4 and are neighbours,
  // while 1 and 3 have gap 2 and are not.
  const unsigned int gap = a > b ? a - b : b - a;
  return gap == 1 || gap == n - 1;
}

}

// --- construction and copy

CMeshUV::CMeshUV() : CVal(VT_TABLE, VP_NONE)
{
  AddChildren();
}

// The base starts without a type and AddChildren is not called, because the assignment brings the
// children over from the source through CVal::operator=.
CMeshUV::CMeshUV(const CMeshUV& other) : CVal(VT_NONE, VP_NONE)
{
  CMeshUV::operator=(other);
}

CMeshUV::~CMeshUV() = default;

CVal* CMeshUV::Clone() const
{
  return new CMeshUV(*this);
}

void CMeshUV::AddChildren()
{
  CVal::Add("Errors", CRef(new CTopoErrors()));
  // The update callbacks capture nothing and receive the node as their argument; each finds its
  // mesh through the node's parent. They therefore hold no pointer to this particular mesh that
  // could go stale.
  auto addComputed = [this](const char* name, VALTYPES type, UpdateFunction update) {
    CRef node(type, VP_NONE);
    node->SetUpdateFunction(update);
    CVal::Add(name, node);
  };
  addComputed("PolygonSizes", VT_INTS, [](CVal& node) { UpdatePolygonSizes(&node); });
  addComputed(kTopoStampChild, VT_INTS, [](CVal& node) { UpdatePolygonVertIDs(&node); });
  addComputed("TriangleVertIDs", VT_INTS, [](CVal& node) { UpdateTriangleVertIDs(&node); });
  addComputed("UVCoords", VT_DOUBLES, [](CVal& node) { UpdateUVCoords(&node); });
  addComputed("SelectedPolyEdgeIDs", VT_INTS, [](CVal& node) { UpdateSelectedPolyEdgeIDs(&node); });
}

CMeshUV& CMeshUV::operator=(const CMeshUV& other)
{
  // Without this test, a self-assignment would reach FreeDatas and empty the very arrays it is
  // about to copy.
  if (this == &other)
    return *this;
  // The children have to be in place before FreeDatas runs, since that writes to "Errors" and
  // steps the stamp on "PolygonVertIDs". A freshly copy-constructed mesh has neither child until
  // this call.
  CVal::operator=(other);
  // Runs after the children are copied, so it also clears the error list that came from the
  // source.
  FreeDatas();
  m_Verts = other.m_Verts;
  m_Tris = other.m_Tris;
  m_Edges = other.m_Edges;
  m_Polys = other.m_Polys;
  // The copied records still point at the source mesh. Each one must be redirected here, or it
  // would resolve its ids in the other mesh's arrays, which may change or be destroyed first.
  for (CVertexUV& vertex : m_Verts)
    vertex.m_Mesh = this;
  for (CTriUV& tri : m_Tris) {
    tri.m_Mesh = this;
    // What the triangle had cached was worked out while it belonged to the source, so it is
    // dropped together with the old mesh pointer.
    tri.InvalidateVertCache();
  }
  for (CEdgeUV& edge : m_Edges)
    edge.SetMesh(this);
  for (CPolyUV& poly : m_Polys) {
    poly.m_Mesh = this;
    poly.ClearCornerCache();
  }
  return *this;
}

// --- change reports and island look-ups

unsigned int CMeshUV::SizeInMem() const
{
  unsigned int bytes = 0;
  for (const CVertexUV& vertex : m_Verts)
    bytes += vertex.SizeInMem();
  for (const CTriUV& tri : m_Tris)
    bytes += tri.SizeInMem();
  for (const CEdgeUV& edge : m_Edges)
    bytes += edge.SizeInMem();
  for (const CPolyUV& poly : m_Polys)
    bytes += poly.SizeInMem();
  return bytes;
}

void CMeshUV::IncrementUVCoords(unsigned int) {}

void CMeshUV::Increment3DCoords(unsigned int) {}

void CMeshUV::IncrementUVCoords() {}

unsigned int CMeshUV::GetPrimSubID(PRIMTYPES, unsigned int) const
{
  return NO_PRIM_ID;
}

// --- counts and access

unsigned int CMeshUV::GetPolyNodesNB() const
{
  unsigned int corners = 0;
  for (const CPolyUV& poly : m_Polys)
    corners += poly.GetVertsNB();
  return corners;
}

unsigned int CMeshUV::FindEdgeID(unsigned int a, unsigned int b) const
{
  return m_Verts[a].FindEdgeID(b);
}

unsigned int CMeshUV::EdgeBetween(unsigned int a, unsigned int b) const
{
  const CVertexUV& from = m_Verts[a];
  const CVertexUV& to = m_Verts[b];
  // The push operations list every edge at both of its ends, so the edges joining a and b are the
  // same seen from either end: search the shorter list, so that a hub of high valence is not
  // scanned for each of its neighbours. Only when that end lists several of them does the order of
  // a's list decide.
  if (a == b || to.GetEdgesNB() >= from.GetEdgesNB())
    return from.FindEdgeID(b);
  unsigned int found = NO_PRIM_ID;
  for (const unsigned int edgeID : to.GetEdgeIDs()) {
    const CEdgeUV& edge = m_Edges[edgeID];
    if (edge.GetVertID(0) != a && edge.GetVertID(1) != a)
      continue;
    if (found != NO_PRIM_ID && found != edgeID)
      return from.FindEdgeID(b);
    found = edgeID;
  }
  return found;
}

// Turns a position in a polygon's loop into a mesh-wide vertex id. Neither the polygon id nor the
// position is checked here.
unsigned int CMeshUV::PolyVertIDToVertID(CPolyVertID id) const
{
  return m_Polys[id.PolyID].GetVertID(id.CtdID);
}

unsigned int CMeshUV::PolyEdgeIDToEdgeID(CPolyEdgeID id) const
{
  return m_Polys[id.PolyID].GetEdgeID(id.CtdID);
}

// Goes from the edge to its triangles and from there to a polygon, looking at no more than the
// first two triangles. If the first belongs to a fill-in polygon, the second is tried; with
// triangles in polygons 7 (fill-in) and 3 (ordinary), the answer is a position in polygon 3.
CPolyEdgeID CMeshUV::EdgeIDtoPolyEdgeID(unsigned int edgeID) const
{
  const CEdgeUV& edge = m_Edges[edgeID];
  if (edge.GetTrisNB() == 0)
    return CPolyEdgeID();
  auto isFillIn = [this](unsigned int polyID) {
    return (m_Polys[polyID].GetProperties() & CPolyUV::PROPERTY_FILLIN) != 0;
  };
  unsigned int polyID = edge.GetTri(0).GetPolyID();
  // A triangle of no polygon has no loop to be found in.
  if (polyID == NO_PRIM_ID)
    return CPolyEdgeID();
  if (isFillIn(polyID)) {
    if (edge.GetTrisNB() == 1)
      return CPolyEdgeID();
    polyID = edge.GetTri(1).GetPolyID();
    if (polyID == NO_PRIM_ID || isFillIn(polyID))
      return CPolyEdgeID();
  }
  return CPolyEdgeID(polyID, unsigned(m_Polys[polyID].FindEdgeCtdID(edgeID)));
}

namespace {

// Marked noreturn so that the default branches of CountPrims need no return value. The form
// argument, "One" or "Two", tells the reader of the message which overload was called.
[[noreturn]] void ThrowUncountable(PRIMTYPES kind, const char* form)
{
  const std::string suffix = std::string(" unimplemented in CountPrims ") + form;
  if (kind == PRIMTYPE_DEFAULT)
    throw CEx("Prim type DEFAULT" + suffix);
  if (kind == PRIMTYPE_ISLAND)
    throw CEx("Prim type Island" + suffix);
  throw CEx(std::string("Prim type unspecified in CountPrims ") + form);
}

template <class Records>
unsigned int CountWithBits(const Records& records, unsigned int required, unsigned int excluded)
{
  unsigned int count = 0;
  for (const auto& record : records) {
    const unsigned int word = record.GetProperties();
    // All required bits must be set and no excluded bit may be. With required 5 and excluded 2,
    // the words 5 and 13 count, 7 fails on the excluded bit and 4 lacks a required one. Two zero
    // masks count every record.
    if ((word & required) == required && (word & excluded) == 0)
      ++count;
  }
  return count;
}

}

unsigned int CMeshUV::CountPrims(PRIMTYPES kind, unsigned int required) const
{
  switch (kind) {
  case PRIMTYPE_VERT:
    return CountWithBits(m_Verts, required, 0);
  case PRIMTYPE_EDGE:
    return CountWithBits(m_Edges, required, 0);
  case PRIMTYPE_TRI:
    return CountWithBits(m_Tris, required, 0);
  case PRIMTYPE_POLY:
    return unsigned(std::count_if(m_Polys.begin(), m_Polys.end(),
                                  [required](const CPolyUV& poly) { return poly.HasProperty(required); }));
  default:
    ThrowUncountable(kind, "One");
  }
}

unsigned int CMeshUV::CountPrims(PRIMTYPES kind, unsigned int required, unsigned int excluded) const
{
  switch (kind) {
  case PRIMTYPE_VERT:
    return CountWithBits(m_Verts, required, excluded);
  case PRIMTYPE_EDGE:
    return CountWithBits(m_Edges, required, excluded);
  case PRIMTYPE_TRI:
    return CountWithBits(m_Tris, required, excluded);
  case PRIMTYPE_POLY:
    // An empty exclusion mask excludes nothing, as for the other kinds.
    return unsigned(std::count_if(m_Polys.begin(), m_Polys.end(), [required, excluded](const CPolyUV& poly) {
      return poly.HasProperty(required) && (excluded == 0 || !poly.HasAtLeastOneOfProperty(excluded));
    }));
  default:
    ThrowUncountable(kind, "Two");
  }
}

bool CMeshUV::CoordsHasNAN() const
{
  return std::any_of(m_Verts.begin(), m_Verts.end(), [](const CVertexUV& v) { return v.GetUVW().HasNAN(); });
}

CBox3D CMeshUV::CompBBox() const
{
  CBox3D box;
  if (m_Verts.empty()) {
    std::cout << "Error : Mesh has no vertices in Compute3DBox()." << std::endl;
    return box;
  }
  for (const CVertexUV& vertex : m_Verts)
    box.Grow(vertex.GetUVW());
  return box;
}

// Brings the mesh node up to date before reading, so the list reflects any pending update.
// SetErrors makes no such call itself, and FreeDatas uses it to clear the list.
const CTopoErrors& CMeshUV::GetErrors() const
{
  UpdateIfNeeded();
  return GetAs<CTopoErrors>("Errors");
}

CTopoErrors& CMeshUV::SetErrors()
{
  return SetAs<CTopoErrors>("Errors");
}

// --- topology

void CMeshUV::IncTopoVers()
{
  // Stepping the mesh node's stamp, as a write by path through it would.
  CTable& table = SetTable();
  // The cached pointer is only compared here, never dereferenced until it has matched the child
  // now in the table. That matters because a copy into this mesh can replace the child and leave
  // the old pointer dangling. The size test comes first so that GetAt is not asked for a slot
  // beyond the table.
  if (m_TopoNode == nullptr || m_TopoIndex >= table.Size() || table.GetAt(m_TopoIndex).Ptr() != m_TopoNode) {
    // First use, or the child was replaced (copy, text read): find it again once.
    const std::ptrdiff_t index = table.Find(kTopoStampChild);
    if (index < 0)
      throw CExNotFound(kTopoStampChild);
    CVal* node = table.SetAt(std::size_t(index)).Ptr();
    if (node == nullptr)
      throw CExNotFound(kTopoStampChild);
    // A child of another type under this name is refused before it is cached, so later pushes can
    // step the stamp without repeating the type check.
    if (node->GetType() != VT_INTS)
      throw CExBadType(kTopoStampChild, VT_INTS, node->GetType());
    m_TopoNode = node;
    m_TopoIndex = std::size_t(index);
  }
  m_TopoNode->SetVersion()++;
}

void CMeshUV::Upgrade()
{
  for (CVertexUV& vertex : m_Verts) {
    vertex.SortEdges();
    vertex.FillTris();
  }
}

void CMeshUV::FreeDatas()
{
  SetErrors().Clear();
  // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
  // capacity. References and pointers to records are invalid afterwards.
  std::vector<CVertexUV>().swap(m_Verts);
  std::vector<CTriUV>().swap(m_Tris);
  std::vector<CEdgeUV>().swap(m_Edges);
  std::vector<CPolyUV>().swap(m_Polys);
  IncTopoVers();
}

void CMeshUV::Reserve(std::size_t verts, std::size_t edges, std::size_t tris, std::size_t polys)
{
  m_Verts.reserve(verts);
  m_Edges.reserve(edges);
  m_Tris.reserve(tris);
  m_Polys.reserve(polys);
}

void CMeshUV::ReserveForPolygons(std::size_t points, std::size_t corners, std::size_t polys)
{
  // Summing n - 2 over all polygons gives corners - 2 * polys, and each polygon has one diagonal
  // fewer than it has triangles. For a cube, 24 corners in 6 quads give 12 triangles and 6
  // diagonals, so room is made for 30 edges; shared sides bring the real number down to 18. The
  // comparisons stop the unsigned subtractions from wrapping when polygons have too few corners.
  const std::size_t tris = corners > 2 * polys ? corners - 2 * polys : 0;
  const std::size_t diagonals = tris > polys ? tris - polys : 0;
  Reserve(points, corners + diagonals, tris, polys);
}

// --- building

unsigned int CMeshUV::PushVert(const CVector3& position)
{
  return PushVert(CVertexUV(position));
}

unsigned int CMeshUV::PushVert(CVertexUV record)
{
  // The id is the array size before the append, which is what makes an id equal to its index.
  // Whatever id and mesh the record arrived with are overwritten.
  const unsigned int id = GetVertsNB();
  record.m_ID = id;
  record.m_Mesh = this;
  m_Verts.push_back(std::move(record));
  IncTopoVers();
  return id;
}

// The edge is registered with both end vertices, and EdgeBetween relies on that to search from
// either end. Appending may reallocate the edge array, so callers should hold ids across this call
// rather than references.
unsigned int CMeshUV::PushEdge(unsigned int a, unsigned int b, unsigned int properties)
{
  const unsigned int id = GetEdgesNB();
  m_Edges.emplace_back(this, id, a, b, properties);
  m_Verts[a].RefEdge(id, false);
  m_Verts[b].RefEdge(id, false);
  IncTopoVers();
  return id;
}

unsigned int CMeshUV::PushTri(unsigned int edge0, unsigned int edge1, unsigned int edge2, unsigned int polyID,
                              unsigned int properties, bool fixOrientation)
{
  const unsigned int id = GetTrisNB();
  m_Tris.emplace_back(this, id, edge0, edge1, edge2, polyID, properties);
  const unsigned int edges[3] = {edge0, edge1, edge2};
  for (const unsigned int edgeID : edges)
    m_Edges[edgeID].RefTri(id, false);
  // Orientation can be judged only once all three edges list the new triangle. One badly oriented
  // edge is enough to flip the whole triangle.
  if (fixOrientation) {
    const bool bad = std::any_of(std::begin(edges), std::end(edges),
                                 [this](unsigned int edgeID) { return m_Edges[edgeID].BadTriOrientation(); });
    if (bad)
      m_Tris[id].Flip();
  }
  IncTopoVers();
  return id;
}

// Expects the side edges to exist already, because it only looks them up and never makes one. That
// is why both polygon pushes call it after their triangles are in. Entry i is the side from corner
// i to corner i + 1, and the modulo closes the loop: for corners 4, 9, 6 the sides are 4-9, 9-6
// and 6-4. With no corners the loop body, and so the modulo by zero, is never reached.
unsigned int CMeshUV::AppendPoly(const CMVector<4u, unsigned int>& corners, unsigned int properties)
{
  const unsigned int id = GetPolysNB();
  CPolyUV poly(this, id);
  const unsigned int count = corners.size();
  for (unsigned int i = 0; i < count; ++i)
    poly.AddEdgeID(EdgeBetween(corners[i], corners[(i + 1) % count]));
  poly.SetProperty(properties);
  m_Polys.push_back(std::move(poly));
  return id;
}

unsigned int CMeshUV::PushPoly(const CMVector<4u, unsigned int>& corners, unsigned int properties,
                               bool fixOrientation, CMVector<2u, unsigned int>& triangleIDs,
                               CMVector<6u, unsigned int>& newEdgeIDs)
{
  const unsigned int count = corners.size();
  if (count == 0)
    return AppendPoly(corners, properties);

  // Raising the count to at least 3 keeps the unsigned subtraction from wrapping for one or two
  // corners. Such loops still get a list of one entry, and Triangulate then rejects them.
  const unsigned int triCount = std::max(count, 3u) - 2;
  // Reused from one polygon to the next; a bulk build makes no allocation here.
  thread_local std::vector<CTripletID> triplets;
  triplets.assign(triCount, CTripletID());
  triangleIDs.resize(triCount, 0);
  // Triangulation does not alter the mesh, so returning here leaves no half-built polygon behind.
  if (!Triangulate(corners, triplets))
    return NO_PRIM_ID;

  newEdgeIDs.clear();
  CMVector<6u, unsigned int> diagonals;
  // The triangles are pushed before their polygon and need its id in advance. This is the id
  // AppendPoly will hand out, provided no other polygon is appended in between.
  const unsigned int polyID = GetPolysNB();
  const unsigned int triProperties = (properties & CPolyUV::PROPERTY_FILLIN) != 0 ? CTriUV::PROPERTY_FILLIN : 0u;
  for (unsigned int t = 0; t < triplets.size(); ++t) {
    const CTripletID& triplet = triplets[t];
    unsigned int edges[3];
    for (unsigned int k = 0; k < 3; ++k) {
      const unsigned int from = triplet.VertIDs[k];
      const unsigned int to = triplet.VertIDs[(k + 1) % 3];
      if (triplet.IsDiagonal(k)) {
        // Two triangles of the polygon share each diagonal: made once, found the second time.
        edges[k] = NO_PRIM_ID;
        // Only diagonals made during this call are searched. A quad cut into two triangles pushes
        // its diagonal for the first one and finds it here for the second, so one new edge serves
        // both.
        for (const unsigned int diagonal : diagonals)
          if (m_Edges[diagonal].HasVertexes(from, to)) {
            edges[k] = diagonal;
            break;
          }
        if (edges[k] == NO_PRIM_ID) {
          edges[k] = PushEdge(from, to, CEdgeUV::PROPERTY_DIAGONAL);
          newEdgeIDs.push_back(edges[k]);
          diagonals.push_back(edges[k]);
        }
      } else if (triplet.EdgeIDs[k] == CTripletID::EDGE_TO_FIND) {
        edges[k] = PushEdge(from, to, 0);
        newEdgeIDs.push_back(edges[k]);
      } else {
        edges[k] = triplet.EdgeIDs[k];
      }
    }
    triangleIDs[t] = PushTri(edges[0], edges[1], edges[2], polyID, triProperties, fixOrientation);
  }
  return AppendPoly(corners, properties);
}

unsigned int CMeshUV::PushPolyTriangulated(const CMVector<4u, unsigned int>& corners,
                                           const CMVector<6u, unsigned int>& triangleCorners,
                                           unsigned int properties)
{
  const unsigned int count = corners.size();
  if (count == 0)
    return AppendPoly(corners, properties);

  NJIXTools::CIntPairSet sides(true);
  for (unsigned int i = 0; i < count; ++i)
    sides.Insert(corners[i], corners[(i + 1) % count]);
  NJIXTools::CIntPairMap diagonals(true);
  const unsigned int polyID = GetPolysNB();
  const unsigned int triProperties = (properties & CPolyUV::PROPERTY_FILLIN) != 0 ? CTriUV::PROPERTY_FILLIN : 0u;

  // Gives the edge for one side of a triangle. Pairs on the polygon's outline may reuse an edge of
  // a neighbouring polygon. Any other pair counts as a diagonal and is looked up only among those
  // made in this call, so a diagonal is never taken from another polygon.
  auto resolve = [&](unsigned int x, unsigned int y) {
    if (sides.Exists(x, y)) {
      const unsigned int existing = EdgeBetween(x, y);
      if (existing == NO_PRIM_ID)
        return PushEdge(x, y, 0);
      // This reference must not be kept across a PushEdge, which can move the edge array. Here it
      // is read and left before anything is pushed, and the edge is returned by id.
      const CEdgeUV& edge = m_Edges[existing];
      if (edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
        throw CEx("Invalid mesh input: Two polygons are connected by their interior edges.");
      if (edge.GetTrisNB() > 1)
        throw CEx("Invalid mesh input: One edge share more than two polygons (non-manifold edge).");
      return existing;
    }
    const auto found = diagonals.Find(x, y);
    if (found != diagonals.End())
      return found->second;
    const unsigned int diagonal = PushEdge(x, y, CEdgeUV::PROPERTY_DIAGONAL);
    diagonals.Insert(x, y, diagonal);
    return diagonal;
  };

  // Writing the bound as i + 2 avoids an unsigned wrap on an empty list and skips an incomplete
  // last triple. Seven entries give triangles at 0 and 3, and the seventh is ignored.
  for (unsigned int i = 0; i + 2 < triangleCorners.size(); i += 3) {
    const unsigned int a = triangleCorners[i], b = triangleCorners[i + 1], c = triangleCorners[i + 2];
    const unsigned int ab = resolve(a, b);
    const unsigned int bc = resolve(b, c);
    const unsigned int ca = resolve(c, a);
    PushTri(ab, bc, ca, polyID, triProperties, true);
  }
  return AppendPoly(corners, properties);
}

// --- building, checked

void CMeshUV::CheckID(unsigned int id, unsigned int count, const char* what, const char* whats)
{
  // Ids run from 0 to count - 1, so an empty array refuses every id, and NO_PRIM_ID is refused
  // too.
  if (id >= count)
    throw CEx("Invalid mesh input: " + std::string(what) + " id " + std::to_string(id) +
              " is out of range (the mesh has " + std::to_string(count) + " " + whats + ").");
}

void CMeshUV::CheckIDs(const CMVector<4u, unsigned int>& ids, unsigned int count, const char* what,
                       const char* whats)
{
  for (const unsigned int id : ids)
    CheckID(id, count, what, whats);
}

unsigned int CMeshUV::PushEdgeChecked(unsigned int a, unsigned int b, unsigned int properties)
{
  CheckID(a, GetVertsNB(), "vertex", "vertices");
  CheckID(b, GetVertsNB(), "vertex", "vertices");
  return PushEdge(a, b, properties);
}

// In a mesh of 4 polygons, polygon ids 0 to 4 and NO_PRIM_ID are accepted. Id 4 allows triangles
// to be pushed ahead of the polygon they will belong to, the order PushPoly itself uses.
unsigned int CMeshUV::PushTriChecked(unsigned int edge0, unsigned int edge1, unsigned int edge2,
                                     unsigned int polyID, unsigned int properties, bool fixOrientation)
{
  for (const unsigned int edgeID : {edge0, edge1, edge2})
    CheckID(edgeID, GetEdgesNB(), "edge", "edges");
  // A triangle belongs to no polygon, to an existing one or to the one being built next.
  if (polyID != NO_PRIM_ID && polyID > GetPolysNB())
    throw CEx("Invalid mesh input: polygon id " + std::to_string(polyID) + " is out of range (the mesh has " +
              std::to_string(GetPolysNB()) + " polygons).");
  return PushTri(edge0, edge1, edge2, polyID, properties, fixOrientation);
}

unsigned int CMeshUV::PushPolyChecked(const CMVector<4u, unsigned int>& corners, unsigned int properties,
                                      bool fixOrientation, CMVector<2u, unsigned int>& triangleIDs,
                                      CMVector<6u, unsigned int>& newEdgeIDs)
{
  CheckIDs(corners, GetVertsNB(), "vertex", "vertices");
  return PushPoly(corners, properties, fixOrientation, triangleIDs, newEdgeIDs);
}

unsigned int CMeshUV::PushPolyTriangulatedChecked(const CMVector<4u, unsigned int>& corners,
                                                  const CMVector<6u, unsigned int>& triangleCorners,
                                                  unsigned int properties)
{
  // All corner ids, the length of the triangle list and then its ids are checked before the first
  // push, so a refusal here leaves the mesh unchanged.
  CheckIDs(corners, GetVertsNB(), "vertex", "vertices");
  if (triangleCorners.size() % 3 != 0)
    throw CEx("Invalid mesh input: the triangles of a polygon need three corners each, but " +
              std::to_string(triangleCorners.size()) + " corners were given.");
  for (const unsigned int id : triangleCorners)
    CheckID(id, GetVertsNB(), "vertex", "vertices");
  return PushPolyTriangulated(corners, triangleCorners, properties);
}

// --- triangulation

// Mesh edge between two corners of the polygon being triangulated, looked up once per pair: the
// best-variant search asks for the same pairs in each of its 2n variants.
class CMeshUV::CCornerEdges
{
public:
  CCornerEdges(const CMeshUV& mesh, const CMVector<4u, unsigned int>& corners) : m_Mesh(mesh), m_Corners(corners)
  {
    const unsigned int count = corners.size();
    // One slot for each ordered pair of corner positions, marked as not yet looked up. The table
    // holds references to the mesh and the corners, so both must outlive it, and its answers hold
    // only while no edges are added.
    m_Edges.resize(count * count, kUnknown);
  }
  // The edge between corners at positions a and b, -1 when none.
  unsigned int Between(unsigned int a, unsigned int b)
  {
    // Row a, column b: with 5 corners, the pair (1, 3) uses slot 8 and (3, 1) uses slot 16. The
    // two directions are stored apart because EdgeBetween can depend on the order of the first
    // vertex's edge list.
    const unsigned int slot = a * m_Corners.size() + b;
    if (m_Edges[slot] == kUnknown)
      m_Edges[slot] = m_Mesh.EdgeBetween(m_Corners[a], m_Corners[b]);
    return m_Edges[slot];
  }

private:
  // Not an answer of EdgeBetween, which gives an edge id or -1; no mesh holds 2^32 - 2 edges.
  static constexpr unsigned int kUnknown = 0xFFFFFFFEu;
  const CMeshUV& m_Mesh;
  const CMVector<4u, unsigned int>& m_Corners;
  // Polygons of up to eight corners keep the table inline.
  CMVector<64u, unsigned int> m_Edges;
};

bool CMeshUV::Triangulate(const CMVector<4u, unsigned int>& corners, std::vector<CTripletID>& result) const
{
  const unsigned int count = corners.size();
  if (count < 3)
    return false;
  // Compares each corner with all earlier ones, which is quadratic but needs no extra storage.
  // Rejecting unknown ids first also protects the unchecked vertex reads below.
  for (unsigned int i = 0; i < count; ++i) {
    if (corners[i] >= GetVertsNB())
      return false;
    for (unsigned int j = 0; j < i; ++j)
      if (corners[i] == corners[j])
        return false;
  }

  // Project the loop on its own plane, keeping its turning sense around the normal.
  CVector3 normal;
  CVector3 centre;
  for (unsigned int i = 0; i < count; ++i) {
    const CVector3& p = m_Verts[corners[i]].Get3D();
    const CVector3& next = m_Verts[corners[(i + 1) % count]].Get3D();
    const CVector3& previous = m_Verts[corners[(i + count - 1) % count]].Get3D();
    // Each corner adds the cross product of its outgoing and incoming sides. For a
    // counter-clockwise unit square in the xy plane, all four corners add +1 in z, so the normal
    // points towards +z. A reflex corner adds the opposite direction. Summing over the loop avoids
    // depending on one corner that may be flat.
    normal += (next - p).Cross(previous - p);
    centre += p;
  }
  normal.NormalizeInPlace(false);
  centre = centre / double(count);
  CVector3 axisU;
  NGeo::GetArbitraryOrthonormal(normal, axisU);
  // Taking normal x axisU, in this order, makes the axes right-handed, so a loop that runs
  // counter-clockwise around the normal also does so in the projected points. Swapping the
  // operands would mirror the polygon.
  const CVector3 axisV = normal.Cross(axisU);
  // Scratch buffers reused from one polygon to the next: a bulk build makes no allocation here.
  thread_local std::vector<CVector2> points;
  thread_local std::vector<CTripletID> clipped;
  points.clear();
  clipped.clear();
  for (unsigned int i = 0; i < count; ++i) {
    // Measuring from the centre keeps the projected coordinates small when the polygon lies far
    // from the origin.
    const CVector3 offset = m_Verts[corners[i]].Get3D() - centre;
    points.emplace_back(axisU.Dot(offset), axisV.Dot(offset));
  }

  // The mesh node can carry its own tolerance under this path; otherwise the default of 0.1 is
  // used.
  const double epsilon = Exists(kEpsilonPath) ? GetDouble(kEpsilonPath) : kDefaultTriangulationEpsilon;
  if (!NGeoTopo::CTriangulate::Process(points, clipped, epsilon))
    return TriangulateBestVariant(corners, result);

  result.clear();
  for (const CTripletID& triangle : clipped) {
    CTripletID triplet;
    for (unsigned int k = 0; k < 3; ++k) {
      // The clipper answers in loop positions, not mesh ids. With corners 12, 7, 30, 5, a clipped
      // triangle 0, 1, 2 becomes vertices 12, 7, 30. The positions are still needed to tell sides
      // from diagonals.
      const unsigned int a = triangle.VertIDs[k];
      const unsigned int b = triangle.VertIDs[(k + 1) % 3];
      triplet.VertIDs[k] = corners[a];
      const unsigned int existing = EdgeBetween(corners[a], corners[b]);
      if (AreLoopNeighbours(a, b, count)) {
        // May be NO_PRIM_ID, meaning that the side has no edge yet; PushPoly then makes it.
        triplet.EdgeIDs[k] = existing;
      } else {
        // A diagonal that already exists in the mesh would join two faces by an interior edge.
        if (existing != NO_PRIM_ID)
          return TriangulateBestVariant(corners, result);
        triplet.EdgeIDs[k] = CTripletID::EDGE_DIAGONAL;
      }
    }
    result.push_back(triplet);
  }
  return true;
}

bool CMeshUV::TriangulateBestVariant(const CMVector<4u, unsigned int>& corners,
                                     std::vector<CTripletID>& result) const
{
  const unsigned int count = corners.size();
  if (count <= 2)
    return false;
  CMVector<4u, const CVector3*> positions;
  positions.reserve(count);
  // Points straight into the vertex array, which is fine because the mesh is const throughout the
  // search.
  for (const unsigned int vertexID : corners)
    positions.push_back(&m_Verts[vertexID].Get3D());

  CCornerEdges edges(*this, corners);
  // Starting at zero with a >= test lets a variant with a zero angle win, so a polygon with
  // collinear corners can still be cut if nothing better turns up.
  double bestScore = 0.0;
  bool found = false;
  thread_local std::vector<CTripletID> scratch;
  // The first n variants are strips and the next n are fans. For a quad, k from 0 to 3 starts a
  // strip at that corner and k from 4 to 7 fans around corner k - 4.
  for (unsigned int k = 0; k < 2 * count; ++k) {
    double score = 0.0;
    const bool conflict = TriangulationSub(k, corners, scratch, positions, score, edges);
    // Ties go to the later variant; a NaN score never wins.
    if (!conflict && score >= bestScore) {
      // The winner is copied rather than swapped out, and result is written nowhere else, so it
      // keeps its old contents when every variant conflicts.
      result = scratch;
      bestScore = score;
      found = true;
    }
  }
  return found;
}

bool CMeshUV::TriangulationSub(unsigned int k, const CMVector<4u, unsigned int>& corners,
                               std::vector<CTripletID>& result, const CMVector<4u, const CVector3*>& positions,
                               double& score) const
{
  CCornerEdges edges(*this, corners);
  return TriangulationSub(k, corners, result, positions, score, edges);
}

bool CMeshUV::TriangulationSub(unsigned int k, const CMVector<4u, unsigned int>& corners,
                               std::vector<CTripletID>& result, const CMVector<4u, const CVector3*>& positions,
                               double& score, CCornerEdges& edges) const
{
  const unsigned int count = corners.size();
  result.clear();
  // No triangle angle exceeds pi, so this start value gives way to the smallest angle found.
  score = kPi;
  bool conflict = false;
  for (unsigned int d = 0; d + 2 < count; ++d) {
    unsigned int slots[3];
    if (k < count) {
      // Zig-zag strip from the ear at corner k, alternately growing forward and backward.
      const unsigned int h = d + 1;
      // For a hexagon with k = 0, the strip is (1,5,0), (2,5,1), (2,4,5), (3,4,2), with the front
      // and back ends advancing in turn. Adding count before subtracting keeps the unsigned values
      // from wrapping below zero.
      slots[0] = (k + 1 + h / 2) % count;
      slots[1] = (count - 1 + k - d / 2) % count;
      slots[2] = (d % 2 == 1 ? k + h / 2 : count + k - h / 2) % count;
    } else {
      const unsigned int centre = k - count;
      // Every triangle of the fan shares the centre corner. With 5 corners and k = 7 the centre is
      // 2, giving (2,3,4), (2,4,0) and (2,0,1).
      slots[0] = centre % count;
      slots[1] = (centre + 1 + d) % count;
      slots[2] = (centre + 2 + d) % count;
    }
    CTripletID triplet;
    for (unsigned int s = 0; s < 3; ++s) {
      const unsigned int a = slots[s];
      const unsigned int b = slots[(s + 1) % 3];
      triplet.VertIDs[s] = corners[a];
      const unsigned int existing = edges.Between(a, b);
      if (AreLoopNeighbours(a, b, count)) {
        triplet.EdgeIDs[s] = existing;
      } else {
        triplet.EdgeIDs[s] = s == 2 ? CTripletID::EDGE_DIAGONAL : CTripletID::EDGE_DIAGONAL_ALT;
        // The conflict is only recorded and the loop goes on, so result and score still describe
        // the whole variant. The caller decides whether to discard it.
        if (existing != NO_PRIM_ID)
          conflict = true;
      }
    }
    const CVector3 angles = positions[slots[0]]->Angles(*positions[slots[1]], *positions[slots[2]]);
    for (const double angle : {angles.x, angles.y, angles.z})
      if (angle < score)
        score = angle;
    result.push_back(triplet);
  }
  return conflict;
}

// --- computed children

unsigned int CMeshUV::ViewPolysNB() const
{
  // The island map, not the polygon array, sets the length of the views, so polygons pushed since
  // that map was built are left out.
  const std::size_t count = GetInts("PolyIDToIslandIDs").size();
  // The island maps come from the last rebuild; they must not send the views past the array.
  if (count > m_Polys.size())
    throw CExBadArrayIndex(count - 1, static_cast<unsigned long long>(m_Polys.size()) - 1);
  return unsigned(count);
}

void CMeshUV::UpdatePolygonSizes(CVal* node)
{
  CMeshUV& mesh = node->SetParentAs<CMeshUV>();
  const unsigned int count = mesh.ViewPolysNB();
  std::vector<int>& sizes = mesh.SetInts("PolygonSizes");
  sizes.resize(count);
  for (unsigned int i = 0; i < count; ++i)
    sizes[i] = int(mesh.m_Polys[i].GetVertsNB());
}

void CMeshUV::UpdatePolygonVertIDs(CVal* node)
{
  CMeshUV& mesh = node->SetParentAs<CMeshUV>();
  // Corners are written one after another with no separators, so a reader needs "PolygonSizes" to
  // split them. A triangle 0,1,2 followed by a quad 2,1,3,4 gives 0,1,2,2,1,3,4 here and 3,4
  // there.
  std::vector<int>& ids = mesh.SetInts(kTopoStampChild);
  ids.clear();
  const unsigned int count = mesh.ViewPolysNB();
  for (unsigned int i = 0; i < count; ++i) {
    const CPolyUV& poly = mesh.m_Polys[i];
    for (unsigned int k = 0; k < poly.GetVertsNB(); ++k)
      ids.push_back(int(poly.GetVertID(k)));
  }
}

void CMeshUV::UpdateTriangleVertIDs(CVal* node)
{
  CMeshUV& mesh = node->SetParentAs<CMeshUV>();
  std::vector<int>& ids = mesh.SetInts("TriangleVertIDs");
  ids.clear();
  for (const CTriUV& tri : mesh.m_Tris) {
    // Tombstones keep their slot but no longer describe a triangle.
    if (tri.GetID() == NO_PRIM_ID || tri.HasProperty(CTriUV::PROPERTY_FILLIN))
      continue;
    for (unsigned int k = 0; k < 3; ++k)
      ids.push_back(int(tri.GetVertID(k)));
  }
}

void CMeshUV::UpdateUVCoords(CVal* node)
{
  CMeshUV& mesh = node->SetParentAs<CMeshUV>();
  std::vector<double>& coords = mesh.SetDoubles("UVCoords");
  // Vertex i fills entries 3i to 3i + 2; vertex 2, for example, is at 6, 7 and 8. No vertex is
  // skipped, so positions in this list always match vertex ids.
  coords.resize(3 * mesh.m_Verts.size());
  for (std::size_t i = 0; i < mesh.m_Verts.size(); ++i) {
    const CVector3& uvw = mesh.m_Verts[i].GetUVW();
    coords[3 * i] = uvw.x;
    coords[3 * i + 1] = uvw.y;
    coords[3 * i + 2] = uvw.z;
  }
}

void CMeshUV::UpdateSelectedPolyEdgeIDs(CVal* node)
{
  CMeshUV& mesh = node->SetParentAs<CMeshUV>();
  std::vector<int>& ids = mesh.SetInts("SelectedPolyEdgeIDs");
  ids.clear();
  for (const CEdgeUV& edge : mesh.m_Edges) {
    if (!edge.HasProperty(CEdgeUV::PROPERTY_SELECTED) || edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
      continue;
    // A selected edge without a usable polygon still writes a pair, taken from the default
    // CPolyEdgeID, so the list always has two entries for each selected edge that is not a
    // diagonal.
    const CPolyEdgeID where = mesh.EdgeIDtoPolyEdgeID(edge.GetID());
    ids.push_back(int(where.PolyID));
    ids.push_back(int(where.CtdID));
  }
}

}
