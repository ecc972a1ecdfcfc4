/*
 * Moves the UVs of selected vertices, edges, triangles or whole islands, by a matrix or by a named
 * geometrical mode such as align, flip or distribute. Planning and writing are separate: the
 * helpers gather vertex entries (island, vertex within it, position, weight) and return them with
 * target positions, without touching the mesh, and Task writes them. Do plans a move, records the
 * old positions and writes, while Update does the same for the ready-made moves of a drag step.
 * RecordBefore has to run ahead of Task because it reads the old positions from the mesh. Undo and
 * Redo send the recorded lists through Task again.
 */
#include "lib/pack/CTaskMove.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CEx.h"
#include "lib/core/NMiscTools.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/islands/CSymPlane.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/mesh/NTopoTools.h"
#include "lib/pack/NGridMoves.h"
#include "lib/pack/NMatchMoves.h"
#include "lib/pack/NStraightenMoves.h"
#include "lib/select/CTaskSelect.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace NJIX {

namespace {

// Serves vertices, edges and triangles; polygons place these two bits differently and need the
// mask below.
constexpr unsigned int VISIBLE_SELECTED = 0x3;
// Polygon bits: selected (0x2) and visible (0x4), both answered by the polygon's triangles.
constexpr unsigned int POLY_VISIBLE_SELECTED = 0x6;
// Task clears this mark on each island it writes to.
constexpr unsigned int ISLAND_CUT_WELD_MARK = 8;

const std::string KIND_ERROR =
  "The Move operation is not implemented for that kind of primitive. Supported are Vertex/Edge/Tri/Island (but not Poly)";
const std::string KIND_ERROR_COG = "The Move operation is not implemented for that kind of primitive. Supported are "
                                   "Vertex/Edge/Triangles/Island (but not Polygons)";
const std::string COMBINATION_ERROR = "TaskMove parameter combination not implemented in GeometricalMoves.";

CTaskMoveParams Validated(const CRef& params)
{
  return params ? CTaskMoveParams(*params) : CTaskMoveParams(VP_ADDDEFAULT);
}

// Vertex ids are unique only within their island, so both go into the key: island 2, vertex 5
// gives 0x200000005. The widening must come before the shift, as shifting a 32-bit value by 32 is
// undefined.
std::uint64_t VertexKey(std::uint32_t island, std::uint32_t vertex)
{
  return (std::uint64_t(island) << 32) | vertex;
}

// A range test, so it depends on the order of PRIMTYPES: a kind placed between vertex and island
// counts as supported and needs a case in the switches below.
bool IsSupportedKind(PRIMTYPES kind)
{
  return kind >= PRIMTYPE_VERT && kind <= PRIMTYPE_ISLAND;
}

// Starts an entry at the vertex's present position with full weight; the planning functions then
// overwrite Position with the target. The id is turned from mesh-wide to island-wide because Task
// addresses vertices through their island.
CVertexIO EntryOf(const CSubMesh& island, std::uint32_t islandID, unsigned int vertexGlobID)
{
  CVertexIO entry;
  entry.SubMeshID = islandID;
  entry.VertSubID = island.GetVertSubIDFromGlobID(vertexGlobID);
  entry.Position = island.GetMeshUV().GetVert(vertexGlobID).GetUVW();
  entry.Weight = 1.0;
  return entry;
}

// Appends the vertices of one primitive (by global id) of the kind, in its corner order.
void AppendPrimitive(const CSubMesh& island, std::uint32_t islandID, PRIMTYPES kind, unsigned int primGlobID,
                     CVertexIOs& out)
{
  // Corners shared by neighbouring primitives are appended once per primitive. The repeats are
  // kept on purpose of the order: Task writes the first entry of a vertex and skips the others,
  // while MeanUV counts them all.
  const CMultiMeshUV& mesh = island.GetMeshUV();
  switch (kind) {
  case PRIMTYPE_VERT:
    out.push_back(EntryOf(island, islandID, primGlobID));
    break;
  case PRIMTYPE_EDGE: {
    const CEdgeUV& edge = mesh.GetEdge(primGlobID);
    out.push_back(EntryOf(island, islandID, edge.GetVertID(0)));
    out.push_back(EntryOf(island, islandID, edge.GetVertID(1)));
    break;
  }
  case PRIMTYPE_TRI: {
    const CTriUV& tri = mesh.GetTri(primGlobID);
    for (unsigned int k = 0; k < 3; ++k) out.push_back(EntryOf(island, islandID, tri.GetVertID(k)));
    break;
  }
  case PRIMTYPE_POLY: {
    const CPolyUV& poly = mesh.GetPoly(primGlobID);
    for (unsigned int k = 0; k < poly.GetVertsNB(); ++k) out.push_back(EntryOf(island, islandID, poly.GetVertID(k)));
    break;
  }
  default:
    break;
  }
}

// The vertex occurrences of the visible selected primitives of one island, in primitive order
// (every vertex for the island kind). The kind must be supported.
void CollectIsland(const CSubMesh& island, std::uint32_t islandID, PRIMTYPES kind, CVertexIOs& out)
{
  // Whole islands ignore the selection bits of their vertices; which islands take part was settled
  // by the working set.
  if (kind == PRIMTYPE_ISLAND) {
    for (unsigned int k = 0; k < island.GetVertsNB(); ++k)
      out.push_back(EntryOf(island, islandID, island.GetVertGlobID(k)));
    return;
  }
  std::vector<unsigned int> primIDs;
  switch (kind) {
  case PRIMTYPE_VERT: island.GetVertIDs(VISIBLE_SELECTED, primIDs, true); break;
  case PRIMTYPE_EDGE: island.GetEdgeIDs(VISIBLE_SELECTED, primIDs, true); break;
  case PRIMTYPE_TRI: island.GetTriIDs(VISIBLE_SELECTED, primIDs, true); break;
  case PRIMTYPE_POLY: island.GetPolyIDs(POLY_VISIBLE_SELECTED, primIDs, true); break;
  default: break;
  }
  for (const unsigned int primID : primIDs) AppendPrimitive(island, islandID, kind, primID, out);
}

// The connected groups of the visible selected primitives of one island, each as its vertex
// occurrences in the group's order; the island kind is one group of every vertex.
std::vector<CVertexIOs> GroupsOfIsland(const CSubMesh& island, std::uint32_t islandID, PRIMTYPES kind)
{
  std::vector<CVertexIOs> groups;
  if (kind == PRIMTYPE_ISLAND) {
    groups.emplace_back();
    CollectIsland(island, islandID, kind, groups.back());
    return groups;
  }
  const CMultiMeshUV& mesh = island.GetMeshUV();
  // The ids go into a set here, not a vector as in CollectIsland, because the grouping functions
  // take one and decide the order themselves.
  std::unordered_set<unsigned int> primIDs;
  NTopo::TIDGroups idGroups;
  switch (kind) {
  case PRIMTYPE_VERT:
    island.GetVertIDs(VISIBLE_SELECTED, primIDs, true);
    NTopo::VertexGroups(mesh, primIDs, idGroups, false);
    break;
  case PRIMTYPE_EDGE:
    island.GetEdgeIDs(VISIBLE_SELECTED, primIDs, true);
    NTopo::EdgeGroups(mesh, primIDs, idGroups, false);
    break;
  case PRIMTYPE_TRI:
    island.GetTriIDs(VISIBLE_SELECTED, primIDs, true);
    NTopo::TriGroups(mesh, primIDs, idGroups);
    break;
  case PRIMTYPE_POLY:
    island.GetPolyIDs(POLY_VISIBLE_SELECTED, primIDs, true);
    NTopo::PolyGroups(mesh, primIDs, idGroups);
    break;
  default:
    break;
  }
  // Groups are formed from primitives and only then turned into vertices, so one vertex can occur
  // several times within a group.
  for (const std::vector<unsigned int>& idGroup : idGroups) {
    groups.emplace_back();
    for (const unsigned int primID : idGroup) AppendPrimitive(island, islandID, kind, primID, groups.back());
  }
  return groups;
}

// T about c: (u, v) -> M·((u, v) − c) + t + c, w scaled.
CTransform2 AboutCentre(const CTransform2& transform, const CVector2& centre)
{
  // Read from right to left: shift the centre to the origin, transform, shift back. Scaling by 2
  // about (1, 1) takes (2, 1) to (1, 0), then (2, 0), then (3, 1).
  return CTransform2(centre) * transform * CTransform2(CVector2(-centre.x, -centre.y));
}

CVector2 MeanUV(const CVertexIOs& entries)
{
  // An empty list gives the origin instead of a division by zero.
  CVector2 sum(0.0, 0.0);
  if (entries.empty())
    return sum;
  // The mean is over occurrences, not distinct vertices. Two edges from u = 0 to 1 and from 1 to 4
  // give (0 + 1 + 1 + 4) / 4 = 1.5, where the three distinct vertices would give 5 / 3.
  for (const CVertexIO& entry : entries) {
    sum.x += entry.Position.x;
    sum.y += entry.Position.y;
  }
  return CVector2(sum.x / double(entries.size()), sum.y / double(entries.size()));
}

void AppendTransformed(const CTransform2& transform, const CVertexIOs& entries, CVertexIOs& out)
{
  // Works on a copy of each entry, so the ids and the weight carry over and the source list stays
  // usable.
  for (CVertexIO entry : entries) {
    entry.Position = transform * entry.Position;
    out.push_back(entry);
  }
}

CBox3D BoxOf(const CVertexIOs& set)
{
  CBox3D box;
  for (const CVertexIO& entry : set) box.Grow(entry.Position);
  return box;
}

std::vector<std::uint32_t> IslandList(const CMultiMeshUV& mesh, IWS workingSet)
{
  const std::vector<unsigned int> ids = mesh.WorkingSetIDs(workingSet);
  return std::vector<std::uint32_t>(ids.begin(), ids.end());
}

// --- the box-based families

bool IsOneOf(const std::string& mode, std::initializer_list<const char*> names)
{
  return std::any_of(names.begin(), names.end(), [&](const char* name) { return mode == name; });
}

// Align and crush: every set translated so that its box edge or centre meets that of the union.
CVertexIOs AlignSets(const std::vector<CVertexIOs>& sets, const std::string& edge)
{
  // Needs a pass of its own: the union of all boxes has to be complete before the first offset can
  // be worked out.
  std::vector<CBox3D> boxes;
  CBox3D all;
  for (const CVertexIOs& set : sets) {
    boxes.push_back(BoxOf(set));
    all.Grow(boxes.back());
  }
  CVertexIOs out;
  for (std::size_t s = 0; s < sets.size(); ++s) {
    if (sets[s].empty())
      continue;
    const CBox3D& box = boxes[s];
    double dx = 0.0;
    double dy = 0.0;
    // With "Right" and sets ending at u = 1 and u = 3, the first moves by 2 and the second stays.
    // "Horizontal" shifts u, so the box centres end on one vertical line. For the crush modes each
    // set is a single vertex, so all vertices land on the same line.
    if (edge == "Right") dx = all.GetXMax() - box.GetXMax();
    else if (edge == "Left") dx = all.GetXMin() - box.GetXMin();
    else if (edge == "Top") dy = all.GetYMax() - box.GetYMax();
    else if (edge == "Bottom") dy = all.GetYMin() - box.GetYMin();
    else if (edge == "Horizontal") dx = all.GetXCenter() - box.GetXCenter();
    else if (edge == "Vertical") dy = all.GetYCenter() - box.GetYCenter();
    for (CVertexIO entry : sets[s]) {
      entry.Position.x += dx;
      entry.Position.y += dy;
      out.push_back(entry);
    }
  }
  return out;
}

// Flips: every set mirrored about its own axis, or about `value` when one is given; w becomes 0.
CVertexIOs FlipSets(const std::vector<CVertexIOs>& sets, const std::string& mode, double value)
{
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  const bool horizontal = mode.rfind("FlipHorizontal", 0) == 0;
  CVertexIOs out;
  for (const CVertexIOs& set : sets) {
    if (set.empty())
      continue;
    const CBox3D box = BoxOf(set);
    double axis = value;
    // NO_VALUE asks for an axis per set, taken from that set's own box; any other value, 0
    // included, is one axis shared by all sets. The last branch stands for "FlipVerticalBottom".
    if (value == CTaskMove::NO_VALUE) {
      if (mode == "FlipHorizontal") axis = box.GetXCenter();
      else if (mode == "FlipHorizontalLeft") axis = box.GetXMin();
      else if (mode == "FlipHorizontalRight") axis = box.GetXMax();
      else if (mode == "FlipVertical") axis = box.GetYCenter();
      else if (mode == "FlipVerticalTop") axis = box.GetYMax();
      else axis = box.GetYMin();
    }
    for (CVertexIO entry : set) {
      // The distance to the axis is kept and its side swapped: about 0.5, a coordinate of 0.2
      // becomes 0.8.
      if (horizontal) entry.Position.x = 2.0 * axis - entry.Position.x;
      else entry.Position.y = 2.0 * axis - entry.Position.y;
      entry.Position.z = 0.0;
      out.push_back(entry);
    }
  }
  return out;
}

// Distributions: sets sorted by their box centre along the axis, then spread at even steps of an
// edge or centre, or at even spacing; w becomes 0.
CVertexIOs DistributeSets(const std::vector<CVertexIOs>& sets, const std::string& mode, double value)
{
  CVertexIOs out;
  // With fewer than two sets there is nothing to spread, and n - 1 below would be zero. The empty
  // result means no vertex moves.
  if (sets.size() < 2)
    return out;
  // The "Left", "Right" and "Horizontally" modes work along u; the remaining ones, "Top", "Bottom"
  // and "Vertically", along v.
  const bool alongU = mode.find("Horizontally") != std::string::npos || mode.find("Left") != std::string::npos ||
                      mode.find("Right") != std::string::npos;
  struct SBoxed {
    // Points into the caller's `sets`, which outlives this function's use of it, so sorting moves
    // small records and not whole vertex lists.
    const CVertexIOs* set;
    double min;
    double max;
    double centre;
  };
  std::vector<SBoxed> boxed;
  for (const CVertexIOs& set : sets) {
    const CBox3D box = BoxOf(set);
    boxed.push_back(alongU ? SBoxed{&set, box.GetXMin(), box.GetXMax(), box.GetXCenter()}
                           : SBoxed{&set, box.GetYMin(), box.GetYMax(), box.GetYCenter()});
  }
  // The order found here decides which sets are the first and the last, and so which ones anchor
  // the spread.
  std::sort(boxed.begin(), boxed.end(), [](const SBoxed& a, const SBoxed& b) { return a.centre < b.centre; });

  const std::size_t n = boxed.size();
  std::vector<double> offsets(n, 0.0);
  if (mode.find("DistributeSpace") == 0) {
    double space = value;
    if (value == CTaskMove::NO_VALUE) {
      // The mean gap between neighbours. Boxes [0, 1], [2, 3] and [6, 7] have gaps 1 and 3, so the
      // space is 2. Overlaps count as negative gaps, and a negative mean is raised to 0.
      double gaps = 0.0;
      for (std::size_t j = 1; j < n; ++j) gaps += boxed[j].min - boxed[j - 1].max;
      space = std::max(0.0, gaps / double(n - 1));
    }
    // Each set starts one space after the shifted end of the one before, so the offsets must be
    // found in sorted order. In the example above they are 0, 1 and 0. With a given value of 0
    // they are 0, -1 and -4, and the boxes touch.
    for (std::size_t j = 1; j < n; ++j) offsets[j] = boxed[j - 1].max + offsets[j - 1] + space - boxed[j].min;
  } else {
    const auto edgeOf = [&mode](const SBoxed& b) {
      if (mode == "DistributeLeft" || mode == "DistributeBottom") return b.min;
      if (mode == "DistributeRight" || mode == "DistributeTop") return b.max;
      return b.centre;
    };
    const double first = edgeOf(boxed.front());
    const double step = (edgeOf(boxed.back()) - first) / double(n - 1);
    // The first and last sets keep their places and those between go to even steps: left edges at
    // 0, 1 and 4 give a step of 2 and offsets 0, 1 and 0.
    for (std::size_t j = 1; j < n; ++j) offsets[j] = first + double(j) * step - edgeOf(boxed[j]);
  }
  for (std::size_t j = 0; j < n; ++j) {
    for (CVertexIO entry : *boxed[j].set) {
      (alongU ? entry.Position.x : entry.Position.y) += offsets[j];
      entry.Position.z = 0.0;
      out.push_back(entry);
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- construction

CTaskMove::CTaskMove(const CRef& params) : CTask(TASKDATA_MESH, "DefaultName", true), m_params(Validated(params)) {}

CTaskMove::CTaskMove(const CTaskMove& other) = default;

CTaskMove::~CTaskMove() = default;

CVal* CTaskMove::Clone() const
{
  // The defaulted copy takes the recorded positions along with the parameters.
  CTaskMove* const clone = new CTaskMove(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

// ---------------------------------------------------------------- running

void CTaskMove::Do(CTalvoUV& library)
{
  CTask::Do(library);
  const std::string& mode = m_params.GetString("Geometrical");
  const PRIMTYPES kind = NJIXTools::StrToPrimType(m_params.GetString("PrimType"));
  // Also the result for a missing "CenterMode" and for text other than "MultiCOG" and "COG".
  CENTERMODES centerMode = CENTERMODE_ORIGIN;
  if (m_params.Exists("CenterMode")) {
    const std::string& text = m_params.GetString("CenterMode");
    if (text == "MultiCOG") centerMode = CENTERMODE_MULTICOG;
    else if (text == "COG") centerMode = CENTERMODE_COG;
  }
  const IWS workingSet = CMultiMeshUV::StrToWorkingSetFlags(m_params.GetString("WorkingSet"));
  CMultiMeshUV& mesh = library.GetMultiMesh();

  CVertexIOs after;
  if (mode != "Transform") {
    // A flip asked about a centre mirrors each set about its own axis; about the origin, it
    // mirrors about u = 0 or v = 0. Every other mode takes 0 (spacings edge to edge).
    const bool ownAxis = mode.rfind("Flip", 0) == 0 && centerMode != CENTERMODE_ORIGIN;
    after = GeometricalMoves(kind, workingSet, mode, mesh, centerMode, CVector2(0.0, 0.0), CVector2(0.0, 0.0),
                             ownAxis ? NO_VALUE : 0.0);
  } else {
    // Tested up front so that a missing matrix and one of the wrong type both surface as the same
    // kind of error. Types that convert to a 3D matrix are accepted.
    if (!m_params.Exists("Transform") ||
        !CVal::IsConvertibleTo(m_params.Get("Transform").GetType(), VT_MATRIX3D, false))
      throw CExBadType("#Transform matrix3d", VT_MATRIX3D,
                       m_params.Exists("Transform") ? m_params.Get("Transform").GetType() : VT_NONE);
    const CTransform2 transform(m_params.Get("Transform").GetMatrix3D());
    TransformSelected(library, kind, workingSet, after, transform, centerMode);
  }

  // The order matters: the records of an earlier run are dropped first, and the old positions are
  // then read from the mesh before Task overwrites them.
  m_after = std::move(after);
  m_before.clear();
  m_recorded.clear();
  RecordBefore(mesh, m_after);
  // The entries hold final positions, so `relative` is false; the empty map name means that no
  // vertex is held back.
  Task(library, m_after, false, "", PRIMTYPE_DEFAULT, true);
  CTask::EndDo(library);
}

void CTaskMove::Update(CTalvoUV& library, CRef data)
{
  if (!data)
    throw CEx("The move task's drag step needs vertex move data.");
  CVertexIOs moves;
  moves.FromDyData(*data);
  CMultiMeshUV& mesh = library.GetMultiMesh();
  // Task checks the ids again, but they must be good before they are recorded.
  for (const CVertexIO& entry : moves) {
    // The island test comes first, and the short circuit keeps a bad island id from reaching
    // GetSubMesh.
    if (entry.SubMeshID >= mesh.GetSubMeshsNB() || entry.VertSubID >= mesh.GetSubMesh(entry.SubMeshID).GetVertsNB())
      throw CEx("Vertex move data names island " + std::to_string(entry.SubMeshID) + " vertex " +
                std::to_string(entry.VertSubID) + ", which the mesh does not have.");
  }
  // RecordBefore only appends, so the old length is enough to remove exactly what this step added
  // if Task throws.
  const std::size_t recordedBefore = m_before.size();
  RecordBefore(mesh, moves);
  try {
    Task(library, moves, false, "", PRIMTYPE_DEFAULT, true);
  } catch (...) {
    m_before.resize(recordedBefore);
    // The key set has to match m_before again. A key left behind would make a later step skip the
    // vertex, and its old position would never be recorded.
    m_recorded.clear();
    for (const CVertexIO& entry : m_before) m_recorded.insert(VertexKey(entry.SubMeshID, entry.VertSubID));
    throw;
  }
  RecordAfter(mesh);
}

// A drag needs no closing work here, because each Update has already brought m_after up to date.
void CTaskMove::EndDo(CTalvoUV&, CRef) {}

void CTaskMove::Undo(CTalvoUV& library)
{
  // Absolute positions are written, so the result does not depend on how many drag steps led to
  // the present state.
  Task(library, m_before, false, "", PRIMTYPE_DEFAULT, true);
}

void CTaskMove::Redo(CTalvoUV& library)
{
  Task(library, m_after, false, "", PRIMTYPE_DEFAULT, true);
}

void CTaskMove::RecordBefore(const CMultiMeshUV& mesh, const CVertexIOs& moves)
{
  for (const CVertexIO& entry : moves) {
    // Keeps the first position seen. If a vertex is dragged from u = 0 to 1 and then to 3, the
    // record stays at 0 and undo goes back to the start of the drag.
    if (!m_recorded.insert(VertexKey(entry.SubMeshID, entry.VertSubID)).second)
      continue;
    CVertexIO before = entry;
    // The entry's own position is the target of the move, so the old one has to come from the
    // mesh.
    before.Position = mesh.GetSubMesh(entry.SubMeshID).GetVert(entry.VertSubID).GetUVW();
    m_before.push_back(before);
  }
}

void CTaskMove::RecordAfter(const CMultiMeshUV& mesh)
{
  // Built from m_before so that it covers the vertices of all steps so far, not just the last one.
  // Reading the mesh back captures what Task really left there, symmetry included.
  m_after = m_before;
  for (CVertexIO& entry : m_after) entry.Position = mesh.GetSubMesh(entry.SubMeshID).GetVert(entry.VertSubID).GetUVW();
}

// ---------------------------------------------------------------- the move kernel

void CTaskMove::Transform(CTransform2 transform, CVertexIOs& moves, bool relative)
{
  // The weight scales the effect of the matrix. For p = (1, 0), an image of (3, 0) and weight 0.5,
  // relative mode stores the offset (1, 0) and absolute mode the position (2, 0). Task must then
  // be called with the same `relative` flag, or it would take an offset for a position.
  for (CVertexIO& entry : moves) {
    const CVector3 p = entry.Position;
    const CVector3 moved = transform * p;
    const double w = entry.Weight;
    entry.Position = relative ? (moved - p) * w : moved * w + p * (1.0 - w);
  }
}

void CTaskMove::Task(CTalvoUV& library, const CVertexIOs& moves, bool relative, const std::string& mapName,
                     PRIMTYPES kind, bool symmetrise)
{
  // Runs in three stages: group and check the entries, load and check the maps, then write. The
  // explicit checks all lie in the first two, so an entry or map they refuse leaves the mesh as it
  // was.
  CMultiMeshUV& mesh = library.GetMultiMesh();
  const unsigned int islandsNB = mesh.GetSubMeshsNB();

  // Entries grouped by island in first-seen island order, every id checked before anything moves.
  std::vector<std::uint32_t> islandOrder;
  // Holds pointers into `moves`, which must therefore stay unchanged until the writing is done.
  std::unordered_map<std::uint32_t, std::vector<const CVertexIO*>> byIsland;
  for (const CVertexIO& entry : moves) {
    if (entry.SubMeshID >= islandsNB)
      throw CEx("A vertex move names island " + std::to_string(entry.SubMeshID) + ", but the mesh has " +
                std::to_string(islandsNB) + " islands.");
    if (entry.VertSubID >= mesh.GetSubMesh(entry.SubMeshID).GetVertsNB())
      throw CEx("A vertex move names vertex " + std::to_string(entry.VertSubID) + " of island " +
                std::to_string(entry.SubMeshID) + ", which has no such vertex.");
    std::vector<const CVertexIO*>& list = byIsland[entry.SubMeshID];
    // An empty list means that this is the island's first entry, which is how the order gets each
    // island once.
    if (list.empty())
      islandOrder.push_back(entry.SubMeshID);
    list.push_back(&entry);
  }
  std::unordered_map<std::uint32_t, std::vector<double>> maps;
  if (!mapName.empty()) {
    for (const std::uint32_t islandID : islandOrder) {
      const CSubMesh& island = mesh.GetSubMesh(islandID);
      // An island without the named map is not an error; its vertices move in full.
      if (!island.Exists(mapName))
        continue;
      std::vector<double> values = island.Get(mapName).GetDoublesStrict();
      if (values.size() < island.GetVertsNB())
        throw CEx("The map \"" + mapName + "\" of island " + std::to_string(islandID) + " holds " +
                  std::to_string(values.size()) + " values for " + std::to_string(island.GetVertsNB()) +
                  " vertices.");
      maps.emplace(islandID, std::move(values));
    }
  }

  for (const std::uint32_t islandID : islandOrder) {
    CSubMesh& island = mesh.GetSubMesh(islandID);
    const auto map = maps.find(islandID);
    std::vector<bool> seen(island.GetVertsNB(), false);
    for (const CVertexIO* entry : byIsland[islandID]) {
      // The first entry of a vertex wins. In relative mode a second one would add its offset on
      // top of the first, and vertices shared between primitives would move too far.
      if (seen[entry->VertSubID])
        continue;
      seen[entry->VertSubID] = true;
      CVertexUV& vertex = island.GetVert(entry->VertSubID);
      // The map tells how strongly a vertex is held: 0 gives t = 1, the full move, 0.25 gives
      // 0.75, and 1 gives 0.
      double t = map != maps.end() ? 1.0 - map->second[entry->VertSubID] : 1.0;
      // A vertex that counts as selected for this kind follows the move in full, whatever its map
      // value.
      if (CTaskSelect::IsVertexPseudoSelected(vertex, kind))
        t = 1.0;
      vertex.MixUV(relative ? vertex.GetUVW() + entry->Position : entry->Position, t);
    }
    island.UnSetProperty(ISLAND_CUT_WELD_MARK);
  }

  if (!symmetrise || !std::as_const(mesh).GetAs<CSymPlane>("SymPlane").Enabled())
    return;
  // A separate loop, so that symmetry is applied only after all listed islands have their new
  // positions.
  for (const std::uint32_t islandID : islandOrder) {
    CSubMesh& island = mesh.GetSubMesh(islandID);
    const CDataSym::SYMTYPES symmetry = CDataSym::Is3DGeometricalySymmetric(island);
    if (symmetry == CDataSym::SYMTYPE_SELF || symmetry == CDataSym::SYMTYPE_OTHER)
      CDataSym::ApplySymmetry(island);
  }
}

void CTaskMove::TransformSelected(CTalvoUV& library, PRIMTYPES kind, IWS workingSet, CVertexIOs& out,
                                  CTransform2 transform, CENTERMODES centerMode)
{
  const CMultiMeshUV& mesh = library.GetMultiMesh();
  const std::vector<std::uint32_t> islandIDs = IslandList(mesh, workingSet);
  // Cleared ahead of the kind check, so `out` holds no old entries even when that throws. An
  // unsupported kind is refused only if there are islands to work on; an empty working set just
  // yields no moves.
  out.clear();
  if (!islandIDs.empty() && !IsSupportedKind(kind))
    JIX_CODE_EX(centerMode == CENTERMODE_COG ? KIND_ERROR_COG : KIND_ERROR);

  if (centerMode == CENTERMODE_COG) {
    // One centre for everything: the vertices of all islands are gathered before the mean is
    // taken, so the selection turns or scales as a single piece.
    CVertexIOs all;
    for (const std::uint32_t islandID : islandIDs) CollectIsland(mesh.GetSubMesh(islandID), islandID, kind, all);
    AppendTransformed(AboutCentre(transform, MeanUV(all)), all, out);
    return;
  }
  for (const std::uint32_t islandID : islandIDs) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    if (centerMode == CENTERMODE_MULTICOG) {
      // Each connected group gets a centre of its own, so groups turn or scale in place and keep
      // their distance from one another.
      for (const CVertexIOs& group : GroupsOfIsland(island, islandID, kind))
        AppendTransformed(AboutCentre(transform, MeanUV(group)), group, out);
    } else {
      CVertexIOs entries;
      CollectIsland(island, islandID, kind, entries);
      // About the origin the matrix is applied as given, and no grouping is needed.
      AppendTransformed(transform, entries, out);
    }
  }
}

void CTaskMove::ConstructSetsToTransform(const CMultiMeshUV& mesh, const std::vector<std::uint32_t>& islandIDs,
                                         PRIMTYPES kind, CONSTRUCTSET_MODES setMode, std::vector<CVertexIOs>& sets)
{
  sets.clear();
  // This mode yields exactly one set even when nothing is selected, so its users have to cope with
  // an empty one, as FlipSets does.
  if (setMode == CONSTRUCTSET_ONE)
    sets.emplace_back();
  if (!islandIDs.empty() && !IsSupportedKind(kind))
    JIX_CODE_EX(KIND_ERROR);
  for (const std::uint32_t islandID : islandIDs) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    if (setMode == CONSTRUCTSET_ONE) {
      CollectIsland(island, islandID, kind, sets.front());
    } else if (setMode == CONSTRUCTSET_PER_VERTEX) {
      CVertexIOs entries;
      CollectIsland(island, islandID, kind, entries);
      // One set per occurrence: a vertex shared by two selected edges gives two sets.
      for (const CVertexIO& entry : entries) sets.push_back(CVertexIOs{entry});
    } else {
      for (CVertexIOs& group : GroupsOfIsland(island, islandID, kind)) sets.push_back(std::move(group));
    }
  }
}

void CTaskMove::SoftExtendGroup(const CMultiMeshUV& mesh, CVertexIOs& moves, bool in3D, double distance,
                                BRUSH_PROFILES profile, PRIMTYPES kind)
{
  // Shortest edge-path distances from every listed vertex at once (a heap-based search, cut at
  // `distance`); duplicates in the sources are harmless.
  const unsigned int vertsNB = mesh.GetVertsNB();
  std::vector<unsigned int> sources;
  sources.reserve(moves.size());
  for (const CVertexIO& entry : moves) {
    if (entry.SubMeshID >= mesh.GetSubMeshsNB() || entry.VertSubID >= mesh.GetSubMesh(entry.SubMeshID).GetVertsNB())
      throw CEx("A vertex to extend from names island " + std::to_string(entry.SubMeshID) + " vertex " +
                std::to_string(entry.VertSubID) + ", which the mesh does not have.");
    // The search runs over the whole mesh and needs mesh-wide ids, which are turned back into
    // island ids when the entries are built.
    sources.push_back(mesh.GetSubMesh(entry.SubMeshID).GetVertGlobID(entry.VertSubID));
  }
  std::vector<double> dist;
  CTaskSelect::DistanceToVertexSet(mesh, sources, dist, in3D, distance);

  CVertexIOs extended;
  for (unsigned int vertexID = 0; vertexID < vertsNB; ++vertexID) {
    // Written as a negation so that a NaN distance is dropped too.
    if (!(dist[vertexID] <= distance))
      continue;
    const CVertexUV& vertex = mesh.GetVert(vertexID);
    // Pinned vertices stay out of the soft region unless they count as selected, so a nearby move
    // does not drag them along.
    if (vertex.HasProperty(CVertexUV::PROPERTY_PINNED) && !CTaskSelect::IsVertexPseudoSelected(vertex, kind))
      continue;
    const CMultiMeshUV::SDoubleSubID& ids = mesh.GetVertDoubleSubID(vertexID);
    // Without an island there are no ids to put into an entry.
    if (ids.SubMeshID == NO_PRIM_ID)
      continue;
    CVertexIO entry;
    entry.Position = vertex.Get(in3D);
    entry.SubMeshID = ids.SubMeshID;
    entry.VertSubID = ids.SubID;
    // A zero radius skips the fall-off, which has no range to work over, and gives the vertices at
    // distance 0 full weight.
    entry.Weight = distance == 0.0 ? 1.0 : CBrush::FallOff(dist[vertexID], distance, profile);
    extended.push_back(entry);
  }
  // The result replaces the input and does not extend it. The source vertices come back through
  // their distance of 0, now in mesh order, and the weights they had are gone.
  moves.swap(extended);
}

CVertexIOs CTaskMove::GeometricalMoves(PRIMTYPES kind, IWS workingSet, const std::string& mode,
                                       const CMultiMeshUV& mesh, CENTERMODES centerMode, const CVector2& gridSize,
                                       const CVector2&, double value)
{
  const std::vector<std::uint32_t> islandIDs = IslandList(mesh, workingSet);
  const bool perGroup = centerMode == CENTERMODE_MULTICOG;
  // Only MultiCOG splits the selection into connected groups; COG and the origin both treat it as
  // one set.
  const CONSTRUCTSET_MODES groupOrOne = perGroup ? CONSTRUCTSET_PER_GROUP : CONSTRUCTSET_ONE;
  std::vector<CVertexIOs> sets;

  // The order of the tests decides: "Align" with vertices is the straightening, not a family name.
  if (mode == "ProjectBox" || mode == "ProjectAvgNormal") {
    ConstructSetsToTransform(mesh, islandIDs, kind, groupOrOne, sets);
    return NGridMoves::Project(mesh, sets, mode == "ProjectBox");
  }
  if (mode == "SnapToGrid") {
    // Checked before any set is built, so an unusable grid size is reported first.
    NGridMoves::CheckGridSize(gridSize);
    ConstructSetsToTransform(mesh, islandIDs, kind, groupOrOne, sets);
    return NGridMoves::SnapToGrid(mesh, sets, gridSize);
  }
  if (IsOneOf(mode, {"FitToGridLarger", "FitToGridSmaller", "FitToGridClosest"})) {
    NGridMoves::CheckGridSize(gridSize);
    ConstructSetsToTransform(mesh, islandIDs, kind, groupOrOne, sets);
    return NGridMoves::FitToGrid(sets, mode, gridSize);
  }
  if (IsOneOf(mode, {"AlignRight", "AlignLeft", "AlignTop", "AlignBottom", "AlignHorizontal", "AlignVertical"})) {
    // Always per group, whatever the centre mode: a single set is its own union and would not
    // move.
    ConstructSetsToTransform(mesh, islandIDs, kind, CONSTRUCTSET_PER_GROUP, sets);
    return AlignSets(sets, mode.substr(5));
  }
  if (IsOneOf(mode, {"CrushRight", "CrushLeft", "CrushTop", "CrushBottom", "CrushVertical", "CrushHorizontal"})) {
    ConstructSetsToTransform(mesh, islandIDs, kind, CONSTRUCTSET_PER_VERTEX, sets);
    // "Align" and "Crush" both have five letters, so the same cut leaves the edge name:
    // "CrushLeft" gives "Left".
    return AlignSets(sets, mode.substr(5));
  }
  if (IsOneOf(mode, {"FlipHorizontal", "FlipVertical", "FlipHorizontalLeft", "FlipVerticalTop",
                                "FlipHorizontalRight", "FlipVerticalBottom"})) {
    ConstructSetsToTransform(mesh, islandIDs, kind, groupOrOne, sets);
    return FlipSets(sets, mode, value);
  }
  if (IsOneOf(mode, {"DistributeSpaceHorizontally", "DistributeSpaceVertically", "DistributeLeft",
                                "DistributeCenterHorizontally", "DistributeRight", "DistributeBottom",
                                "DistributeCenterVertically", "DistributeTop"})) {
    // Without MultiCOG the single vertices are spread out; one set for the whole selection would
    // leave DistributeSets nothing to do.
    ConstructSetsToTransform(mesh, islandIDs, kind, perGroup ? CONSTRUCTSET_PER_GROUP : CONSTRUCTSET_PER_VERTEX, sets);
    return DistributeSets(sets, mode, value);
  }
  if (mode == "StackSymmetricalMaster" || mode == "StackSymmetricalSlave")
    return NMatchMoves::StackSymmetrical(mesh, islandIDs, mode == "StackSymmetricalMaster");
  if (mode == "Align" && kind == PRIMTYPE_VERT)
    return NStraightenMoves::StraightenVertices(mesh, islandIDs, mode);
  if (mode == "AlignIslandToSelection")
    return NStraightenMoves::AlignIslandToSelection(mesh, islandIDs, kind, value == NO_VALUE ? 0.0 : value);
  if (kind == PRIMTYPE_VERT && (mode == "Verticalize" || mode == "Horizontalize"))
    return NStraightenMoves::StraightenVertices(mesh, islandIDs, mode);
  if (kind == PRIMTYPE_EDGE && mode == "TransformIslandsByEdgePairs")
    return NMatchMoves::TransformIslandsByEdgePairs(mesh, islandIDs);
  if (kind == PRIMTYPE_EDGE && IsOneOf(mode, {"Align", "Parallelize", "Verticalize", "Horizontalize"}))
    return NStraightenMoves::StraightenEdges(mesh, islandIDs, mode);
  if (kind >= PRIMTYPE_TRI && kind <= PRIMTYPE_ISLAND && IsOneOf(mode, {"Parallelize", "Verticalize", "Horizontalize"}))
    return NStraightenMoves::StraightenRegions(mesh, islandIDs, kind, mode);
  // Also reached by a known mode with a kind it does not serve, such as "Align" with triangles.
  // Nothing has been written at this point, since this function only reads the mesh.
  throw CEx(COMBINATION_ERROR);
}

}
