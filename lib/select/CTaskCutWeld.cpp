#include "lib/select/CTaskCutWeld.h"

#include "lib/islands/CDataMap.h"
#include "lib/islands/CDataSym.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/core/CEx.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CTopoError.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/mesh/NTopoTools.h"
#include "lib/core/TaskConstants.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace NJIX {

namespace {

constexpr unsigned int kSelected = CEdgeUV::PROPERTY_SELECTED;
// The edge selection and its display marks, consumed by a cut or weld of selected edges.
constexpr unsigned int kConsumedEdgeBits =
  CEdgeUV::PROPERTY_SELECTED | CEdgeUV::PROPERTY_MIRROR_SELECTED | CEdgeUV::PROPERTY_SISTER_SELECTED;
const std::string kModeAll = "All";
const std::string kModeSelfIslands = "SelfIslands";
const std::string kModeAcrossIslands = "AcrossIslands";

std::vector<int> GivenIDs(const CVal& params)
{
  return params.Enabled("IDs") ? params.GetInts("IDs") : std::vector<int>();
}

unsigned int CountOfKind(const CMultiMeshUV& mesh, PRIMTYPES kind)
{
  switch (kind) {
  case PRIMTYPE_VERT: return mesh.GetVertsNB();
  case PRIMTYPE_EDGE: return mesh.GetEdgesNB();
  case PRIMTYPE_TRI: return mesh.GetTrisNB();
  case PRIMTYPE_POLY: return mesh.GetPolysNB();
  case PRIMTYPE_ISLAND: return mesh.GetSubMeshsNB();
  default: return 0;
  }
}

std::string NameOfKind(PRIMTYPES kind)
{
  switch (kind) {
  case PRIMTYPE_VERT: return "vertex";
  case PRIMTYPE_EDGE: return "edge";
  case PRIMTYPE_TRI: return "triangle";
  case PRIMTYPE_POLY: return "polygon";
  case PRIMTYPE_ISLAND: return "island";
  default: return "primitive";
  }
}

std::string PluralOfKind(PRIMTYPES kind)
{
  return kind == PRIMTYPE_VERT ? std::string("vertices") : NameOfKind(kind) + "s";
}

// Every given id must name a primitive of the kind; checked before the task changes anything.
void CheckIDs(const CMultiMeshUV& mesh, PRIMTYPES kind, const std::vector<int>& ids, const std::string& task)
{
  if (kind == PRIMTYPE_DEFAULT || kind == PRIMTYPE_ISLAND_GROUP)
    return;
  const unsigned int count = CountOfKind(mesh, kind);
  for (const int id : ids)
    if (id < 0 || unsigned(id) >= count)
      throw CEx("The " + task + " names " + NameOfKind(kind) + " " + std::to_string(id) + ", but the mesh has " +
                std::to_string(count) + " " + PluralOfKind(kind) + ".");
}

// The mirror of an edge under the mesh's symmetry pairs; -1 without pairs or mirror.
int MirrorEdge(const CDataSym& sym, const std::vector<int>& pairs, unsigned int edgeID)
{
  return pairs.empty() ? -1 : sym.GetSymEdgeID(pairs, edgeID);
}

void ClearEdgeSelection(CMultiMeshUV& mesh)
{
  // Written only where a bit is set: most edges carry none, and a read leaves their memory clean.
  // The edges holding one are found in blocks on the workers (reads only), then cleared here.
  const CMultiMeshUV& records = mesh;
  const std::vector<unsigned int> holding = NTopo::AllWhere(
    records.GetEdgesNB(), [&](unsigned int edgeID) { return (records.GetEdge(edgeID).GetProperties() & kConsumedEdgeBits) != 0; });
  for (const unsigned int edgeID : holding) {
    mesh.NoteWrite(PRIMTYPE_EDGE, edgeID);
    mesh.GetEdge(edgeID).UnSetProperty(kConsumedEdgeBits);
  }
}

// The vertex maps of "Maps" when each holds plain numbers ("Data" doubles, "Size" an int), else
// nothing is returned and `plain` is false.
std::vector<std::string> PlainVertexMaps(const CMultiMeshUV& mesh, bool& plain)
{
  std::vector<std::string> names;
  plain = true;
  for (const CTable::CElem& elem : mesh.GetTable("Maps").GetElems()) {
    const CRef& map = elem.Ref();
    if (!map || map->GetString("PrimType") != "Vertex")
      continue;
    if (!map->Exists("Data") || map->Get("Data").GetType() != VT_DOUBLES || !map->Exists("Size") ||
        map->Get("Size").GetType() != VT_INT || !map->Exists("DefaultValue")) {
      plain = false;
      return {};
    }
    names.push_back(elem.GetName());
  }
  return names;
}

// Polygon and corner as one key.
std::uint64_t CornerKey(unsigned int poly, unsigned int corner)
{
  return (std::uint64_t(poly) << 32) | corner;
}

// How the vertex maps cross a topology edit. Polygons and their corners survive a cut or a weld,
// vertices do not: the general way takes every vertex map into its corner form and back (a mean
// of equal corners may come back a rounding step apart). A cut or weld of a mesh without fill-in
// polygons whose vertex maps hold plain numbers carries them by vertex instead, bit for bit.
enum class EMapCarry { Corners, Cut, Weld };

// A cut of a mesh without fill-in polygons removes no record: every vertex keeps its id and the
// vertices split off come last, each taking the values of the vertex it was split from.
template <class Edit>
void CarryMapsAcrossCut(CMultiMeshUV& mesh, const std::vector<std::string>& names,
                        const std::vector<unsigned int>& cutEdges, Edit& edit)
{
  // The vertex behind each corner around the cut's ends, before the cut.
  std::unordered_set<unsigned int> ends;
  for (const unsigned int edgeID : cutEdges)
    if (edgeID < mesh.GetEdgesNB()) {
      ends.insert(mesh.GetEdge(edgeID).GetVertID(0));
      ends.insert(mesh.GetEdge(edgeID).GetVertID(1));
    }
  std::unordered_map<std::uint64_t, unsigned int> sourceOf;
  if (!names.empty())
    for (const unsigned int vertexID : ends) {
      const CVertexUV& vertex = mesh.GetVert(vertexID);
      for (unsigned int t = 0; t < vertex.GetTrisNB(); ++t) {
        const unsigned int polyID = mesh.GetTri(vertex.GetTriID(t)).GetPolyID();
        if (polyID >= mesh.GetPolysNB())
          continue;
        const CPolyUV& poly = mesh.GetPoly(polyID);
        for (unsigned int k = 0; k < poly.GetVertsNB(); ++k)
          if (poly.GetVertID(k) == vertexID)
            sourceOf[CornerKey(polyID, k)] = vertexID;
      }
    }
  const unsigned int vertsBefore = mesh.GetVertsNB();
  edit(mesh);
  const unsigned int vertsAfter = mesh.GetVertsNB();
  if (vertsAfter < vertsBefore)
    throw CEx("A cut removed vertices.");
  // The source of every split-off vertex, through any of its corners.
  std::vector<unsigned int> sources(vertsAfter - vertsBefore, NO_PRIM_ID);
  if (!names.empty())
    for (unsigned int vertexID = vertsBefore; vertexID < vertsAfter; ++vertexID) {
      const CVertexUV& vertex = mesh.GetVert(vertexID);
      for (unsigned int t = 0; t < vertex.GetTrisNB() && sources[vertexID - vertsBefore] == NO_PRIM_ID; ++t) {
        const unsigned int polyID = mesh.GetTri(vertex.GetTriID(t)).GetPolyID();
        if (polyID >= mesh.GetPolysNB())
          continue;
        const CPolyUV& poly = mesh.GetPoly(polyID);
        for (unsigned int k = 0; k < poly.GetVertsNB(); ++k) {
          const auto found = poly.GetVertID(k) == vertexID ? sourceOf.find(CornerKey(polyID, k)) : sourceOf.end();
          if (found != sourceOf.end()) {
            sources[vertexID - vertsBefore] = found->second;
            break;
          }
        }
      }
      if (sources[vertexID - vertsBefore] == NO_PRIM_ID)
        throw CEx("A vertex split off by a cut has no vertex it came from.");
    }
  for (const std::string& name : names) {
    CVal& map = mesh.Set("Maps").Set(name);
    const int size = map.GetInt("Size");
    const std::size_t block = size > 0 ? std::size_t(size) : 0;
    const double defaultValue = map.GetDouble("DefaultValue");
    std::vector<double>& data = map.SetDoubles("Data");
    data.resize(std::size_t(vertsAfter) * block, defaultValue);
    for (unsigned int vertexID = vertsBefore; vertexID < vertsAfter; ++vertexID) {
      const unsigned int source = sources[vertexID - vertsBefore];
      for (std::size_t j = 0; j < block; ++j) {
        const std::size_t from = std::size_t(source) * block + j;
        data[std::size_t(vertexID) * block + j] = from < std::size_t(vertsBefore) * block ? data[from] : defaultValue;
      }
    }
  }
}

// The vertex behind every corner before an edit, and where each polygon's corners start: of every
// polygon, or of the listed ones only (`slot` then gives each listed polygon's place).
struct SCornerVerts {
  std::vector<unsigned int> verts;
  std::vector<unsigned int> start;
  std::vector<unsigned int> slot;
  std::vector<unsigned int> listed;

  unsigned int Place(unsigned int polyID) const { return slot.empty() ? polyID : slot[polyID]; }
  unsigned int Corner(unsigned int polyID, unsigned int k) const { return verts[start[Place(polyID)] + k]; }
};

SCornerVerts CornerVerts(const CMultiMeshUV& mesh, const std::vector<unsigned int>* polys)
{
  SCornerVerts corners;
  const unsigned int count = polys != nullptr ? unsigned(polys->size()) : mesh.GetPolysNB();
  corners.start.assign(std::size_t(count) + 1, 0);
  if (polys != nullptr) {
    corners.listed = *polys;
    corners.slot.assign(mesh.GetPolysNB(), NO_PRIM_ID);
  } else {
    corners.verts.reserve(mesh.GetPolyNodesNB());
  }
  for (unsigned int at = 0; at < count; ++at) {
    const unsigned int polyID = polys != nullptr ? (*polys)[at] : at;
    const CPolyUV& poly = mesh.GetPoly(polyID);
    for (unsigned int k = 0; k < poly.GetVertsNB(); ++k)
      corners.verts.push_back(poly.GetVertID(k));
    corners.start[at + 1] = unsigned(corners.verts.size());
    if (polys != nullptr)
      corners.slot[polyID] = at;
  }
  return corners;
}

// For every vertex after a weld, the vertex of before its corners come from (NO_PRIM_ID without
// corners, or without corners in the polygons `before` lists); `merged` gets, sorted, the vertices
// whose corners come from several.
std::vector<unsigned int> WeldSources(const CMultiMeshUV& mesh, const SCornerVerts& before,
                                      std::vector<unsigned int>& merged)
{
  const unsigned int vertsNB = mesh.GetVertsNB();
  std::vector<unsigned int> source(vertsNB, NO_PRIM_ID);
  const bool all = before.slot.empty();
  if (all && mesh.GetPolysNB() + 1 != before.start.size())
    JIX_CODE_EX("A weld changed the polygon count.");
  const unsigned int count = all ? mesh.GetPolysNB() : unsigned(before.listed.size());
  for (unsigned int at = 0; at < count; ++at) {
    const unsigned int polyID = all ? at : before.listed[at];
    if (polyID >= mesh.GetPolysNB())
      JIX_CODE_EX("A weld changed the polygon count.");
    const CPolyUV& poly = mesh.GetPoly(polyID);
    if (before.start[at] + poly.GetVertsNB() != before.start[at + 1])
      JIX_CODE_EX("A weld changed the corners of a polygon.");
    for (unsigned int k = 0; k < poly.GetVertsNB(); ++k) {
      const unsigned int vertexID = poly.GetVertID(k);
      const unsigned int was = before.verts[before.start[at] + k];
      if (vertexID >= vertsNB)
        continue;
      if (source[vertexID] == NO_PRIM_ID)
        source[vertexID] = was;
      else if (source[vertexID] != was && (merged.empty() || merged.back() != vertexID) &&
               !std::binary_search(merged.begin(), merged.end(), vertexID))
        merged.insert(std::upper_bound(merged.begin(), merged.end(), vertexID), vertexID);
    }
  }
  return source;
}

// The polygons around `vertexID`, sorted, each once.
void PolysAround(const CMultiMeshUV& mesh, unsigned int vertexID, std::vector<unsigned int>& polys)
{
  const CVertexUV& vertex = mesh.GetVert(vertexID);
  polys.clear();
  for (unsigned int t = 0; t < vertex.GetTrisNB(); ++t)
    polys.push_back(mesh.GetTri(vertex.GetTriID(t)).GetPolyID());
  std::sort(polys.begin(), polys.end());
  polys.erase(std::unique(polys.begin(), polys.end()), polys.end());
}

// Item `j` of merged vertex `vertexID` among `polys`: the largest (`maxMode`) or the mean of its
// corners' values before, summed in polygon and corner order.
template <class ValueBefore>
double MergedValue(const CMultiMeshUV& mesh, unsigned int vertexID, std::size_t j, const std::vector<unsigned int>& polys,
                   const SCornerVerts& before, bool maxMode, const ValueBefore& valueBefore)
{
  double value = 0.0;
  unsigned int count = 0;
  for (const unsigned int polyID : polys) {
    if (polyID >= mesh.GetPolysNB())
      continue;
    if (before.Place(polyID) == NO_PRIM_ID)
      JIX_CODE_EX("A merged vertex has a corner outside the islands the weld reached.");
    const CPolyUV& poly = mesh.GetPoly(polyID);
    for (unsigned int k = 0; k < poly.GetVertsNB(); ++k) {
      if (poly.GetVertID(k) != vertexID)
        continue;
      const double corner = valueBefore(before.Corner(polyID, k), j);
      value = count == 0 ? corner : maxMode ? std::max(value, corner) : value + corner;
      ++count;
    }
  }
  if (!maxMode && count > 1)
    value /= count;
  return value;
}

// A weld merges vertices and moves the last records into the ids freed. A vertex whose corners
// all come from one vertex of before takes that vertex's values as they were; one merged from
// several takes the largest ("MergeMode" "Max") or the mean of its corners' values, summed in
// polygon and corner order, as the corner form gives; one without corners the default. With
// `reachedPolys` (the polygons of the islands the weld reaches, ascending) only the vertices of
// those polygons get their values: the maps are then read back for the new islands alone.
template <class Edit>
void CarryMapsAcrossWeld(CMultiMeshUV& mesh, const std::vector<std::string>& names, Edit& edit,
                         const std::vector<unsigned int>* reachedPolys)
{
  if (names.empty()) {
    edit(mesh);
    return;
  }
  const SCornerVerts before = CornerVerts(mesh, reachedPolys);
  edit(mesh);
  std::vector<unsigned int> merged;
  const std::vector<unsigned int> source = WeldSources(mesh, before, merged);
  const unsigned int vertsNB = mesh.GetVertsNB();
  // The vertices given a source, ascending (merged ones among them).
  std::vector<unsigned int> touched;
  if (reachedPolys != nullptr)
    for (unsigned int vertexID = 0; vertexID < vertsNB; ++vertexID)
      if (source[vertexID] != NO_PRIM_ID)
        touched.push_back(vertexID);

  std::vector<unsigned int> polys;
  for (const std::string& name : names) {
    CVal& map = mesh.Set("Maps").Set(name);
    const int size = map.GetInt("Size");
    const std::size_t block = size > 0 ? std::size_t(size) : 0;
    const double defaultValue = map.GetDouble("DefaultValue");
    const bool maxMode = map.Exists("MergeMode") && map.GetString("MergeMode") == "Max";
    std::vector<double>& data = map.SetDoubles("Data");
    const auto valueBefore = [&](unsigned int vertexID, std::size_t j) {
      const std::size_t at = std::size_t(vertexID) * block + j;
      return at < data.size() ? data[at] : defaultValue;
    };
    if (reachedPolys != nullptr) {
      // Only the listed polygons' vertices are read back: their values are taken first (all read
      // from before), then written in place.
      std::vector<double> values(touched.size() * block);
      for (std::size_t at = 0; at < touched.size(); ++at)
        for (std::size_t j = 0; j < block; ++j)
          values[at * block + j] = valueBefore(source[touched[at]], j);
      for (const unsigned int vertexID : merged) {
        PolysAround(mesh, vertexID, polys);
        const std::size_t at = std::size_t(std::lower_bound(touched.begin(), touched.end(), vertexID) - touched.begin());
        for (std::size_t j = 0; j < block; ++j)
          values[at * block + j] = MergedValue(mesh, vertexID, j, polys, before, maxMode, valueBefore);
      }
      data.resize(std::size_t(vertsNB) * block, defaultValue);
      for (std::size_t at = 0; at < touched.size(); ++at)
        for (std::size_t j = 0; j < block; ++j)
          data[std::size_t(touched[at]) * block + j] = values[at * block + j];
      continue;
    }
    std::vector<double> values(std::size_t(vertsNB) * block, defaultValue);
    for (unsigned int vertexID = 0; vertexID < vertsNB; ++vertexID)
      if (source[vertexID] != NO_PRIM_ID)
        for (std::size_t j = 0; j < block; ++j)
          values[std::size_t(vertexID) * block + j] = valueBefore(source[vertexID], j);
    for (const unsigned int vertexID : merged) {
      PolysAround(mesh, vertexID, polys);
      for (std::size_t j = 0; j < block; ++j)
        values[std::size_t(vertexID) * block + j] = MergedValue(mesh, vertexID, j, polys, before, maxMode, valueBefore);
    }
    data = std::move(values);
  }
}

// The polygons whose corners a weld of the edges can give another vertex, ascending: those around
// the ends of the edges and of their twins and the copies across the seams there (the vertices it
// may merge), and those around the last vertices of the array, which its removals may move into
// freed ids (one edge per welded pair and every edge without triangles go, with at most both their
// ends). Elsewhere a vertex keeps its id and its corners.
std::vector<unsigned int> PolysAWeldCanChange(const CMultiMeshUV& mesh, const std::vector<unsigned int>& edges)
{
  std::vector<unsigned int> verts;
  auto addEnds = [&](unsigned int edgeID) {
    if (edgeID >= mesh.GetEdgesNB())
      return;
    verts.push_back(mesh.GetEdge(edgeID).GetVertID(0));
    verts.push_back(mesh.GetEdge(edgeID).GetVertID(1));
  };
  for (const unsigned int edgeID : edges) {
    addEnds(edgeID);
    if (edgeID < mesh.GetEdgesNB())
      addEnds(mesh.GetEdge(edgeID).GetSisterEdgeID());
  }
  const std::vector<unsigned int> direct = verts;
  for (const unsigned int vertexID : direct)
    if (vertexID < mesh.GetVertsNB())
      for (const unsigned int edgeID : mesh.GetVert(vertexID).GetEdgeIDs())
        if (edgeID < mesh.GetEdgesNB())
          addEnds(mesh.GetEdge(edgeID).GetSisterEdgeID());
  // A mesh checked clean has no edge without triangles; elsewhere they are counted in blocks.
  const std::size_t loose =
    mesh.IsTopologyCheckedClean()
      ? 0
      : NTopo::AllWhere(mesh.GetEdgesNB(), [&](unsigned int edgeID) { return mesh.GetEdge(edgeID).GetTrisNB() == 0; })
          .size();
  const std::size_t moving = std::min<std::size_t>(mesh.GetVertsNB(), 2 * (edges.size() + loose));
  for (std::size_t k = 0; k < moving; ++k)
    verts.push_back(unsigned(mesh.GetVertsNB() - 1 - k));
  // Through the vertices' edges, which every edit keeps exact.
  std::vector<unsigned int> polys;
  for (const unsigned int triID : NTopo::TrisAroundVerts(mesh, verts))
    if (triID < mesh.GetTrisNB())
      polys.push_back(mesh.GetTri(triID).GetPolyID());
  std::sort(polys.begin(), polys.end());
  polys.erase(std::unique(polys.begin(), polys.end()), polys.end());
  while (!polys.empty() && polys.back() >= mesh.GetPolysNB())
    polys.pop_back();
  return polys;
}

// The new islands of an edit that changed the reached islands only: those holding their triangles
// (kept through the edit), ascending.
std::vector<unsigned int> IslandsOfTris(const CMultiMeshUV& mesh, const std::vector<unsigned int>& tris)
{
  std::vector<char> holds(mesh.GetSubMeshsNB(), 0);
  for (const unsigned int triID : tris) {
    const unsigned int island = mesh.GetTriDoubleSubID(triID).SubMeshID;
    if (island < holds.size())
      holds[island] = 1;
  }
  std::vector<unsigned int> islands;
  for (unsigned int island = 0; island < holds.size(); ++island)
    if (holds[island] != 0)
      islands.push_back(island);
  return islands;
}

// The shared frame of cut and weld around the topology edit: maps to mesh level, vertex maps
// carried across the edit (above), maps back into the islands. When anything fails, the mesh
// (maps and error list included) is put back from the task's record or copy. `cutEdges` names
// the cut's edges. `reached`: the edit changes only those islands' records (CutReached,
// WeldReached); the maps of the other islands then stay where they are. `weldEdges` names the
// weld's edges: vertex maps are then carried over the polygons the weld can change only.
template <class Edit, class AfterMaps>
void RunTopologyEdit(CTalvoUV& library, const CTask& task, Edit edit, AfterMaps afterMaps, EMapCarry carry,
                     const std::vector<unsigned int>* cutEdges = nullptr, const std::vector<char>* reached = nullptr,
                     const std::vector<unsigned int>* weldEdges = nullptr)
{
  library.GetVars().ResetProgress();
  CMultiMeshUV& mesh = library.GetMultiMesh();
  try {
    const bool reachedMaps = reached != nullptr && NDataMap::MoveReachedToMesh(mesh, *reached);
    if (!reachedMaps)
      NDataMap::MoveAllToMesh(mesh);
    std::vector<unsigned int> reachedTris;
    if (reachedMaps)
      for (unsigned int island = 0; island < reached->size(); ++island)
        if ((*reached)[island] != 0)
          reachedTris.insert(reachedTris.end(), mesh.GetTriGroupIDs()[island].begin(),
                             mesh.GetTriGroupIDs()[island].end());
    bool plain = false;
    const std::vector<std::string> names =
      carry != EMapCarry::Corners ? PlainVertexMaps(mesh, plain) : std::vector<std::string>();
    const bool fillIn = mesh.GetPolysNB() > 0 && mesh.GetPoly(mesh.GetPolysNB() - 1).HasProperty(CPolyUV::PROPERTY_FILLIN);
    if (carry == EMapCarry::Cut && cutEdges != nullptr && plain && !fillIn) {
      CarryMapsAcrossCut(mesh, names, *cutEdges, edit);
    } else if (carry == EMapCarry::Weld && plain && !fillIn) {
      // Only the polygons whose corners can change are read: those of the reached islands, or
      // those a weld of the edges can change when every island goes through the edit.
      std::vector<unsigned int> reachedPolys;
      if (reachedMaps) {
        for (unsigned int island = 0; island < reached->size(); ++island)
          if ((*reached)[island] != 0) {
            const std::vector<unsigned int>& polys = mesh.GetSubMesh(island).GetPolySubIDToGlobID();
            reachedPolys.insert(reachedPolys.end(), polys.begin(), polys.end());
          }
        std::sort(reachedPolys.begin(), reachedPolys.end());
      } else if (weldEdges != nullptr) {
        reachedPolys = PolysAWeldCanChange(mesh, *weldEdges);
      }
      CarryMapsAcrossWeld(mesh, names, edit, reachedMaps || weldEdges != nullptr ? &reachedPolys : nullptr);
    } else {
      const CRef vertexMaps = NDataMap::ExtractVertexMaps(mesh);
      edit(mesh);
      NDataMap::InsertVertexMaps(mesh, vertexMaps);
    }
    afterMaps(mesh);
    if (reachedMaps)
      NDataMap::MoveReachedToIslands(mesh, IslandsOfTris(mesh, reachedTris));
    else
      NDataMap::MoveAllToIslands(mesh);
  } catch (...) {
    task.RestoreBeforeMesh(mesh);
    throw;
  }
}

// The bits a cut or weld may take off outside the islands it reaches: the symmetry bits while the
// plane is off and, for edges given or selected, the edge selection it consumes. Nothing when the
// symmetry bits may be set anew there (every word is then compared).
std::optional<std::array<unsigned int, 3>> ClearedElsewhere(const CMultiMeshUV& mesh, bool consumesSelection)
{
  unsigned int verts = 0, edges = 0, tris = 0;
  if (!CDataSym::OnlyClearsPropertyFlags(mesh, verts, edges, tris))
    return std::nullopt;
  if (consumesSelection)
    edges |= kConsumedEdgeBits;
  return std::array<unsigned int, 3>{verts, edges, tris};
}

// An edit that reaches most of the mesh rebuilds every island; without fill-in polygons it
// writes only records it tells the write log of, so a logged record of every island stands for
// the mesh copy. Marks every island reached when so.
bool EveryIslandLogged(const CMultiMeshUV& mesh, const std::vector<unsigned int>& edges, std::vector<char>& reached)
{
  for (const unsigned int edgeID : edges)
    if (edgeID >= mesh.GetEdgesNB())
      return false;
  if (mesh.GetSubMeshsNB() == 0 ||
      (mesh.GetPolysNB() > 0 && mesh.GetPoly(mesh.GetPolysNB() - 1).HasProperty(CPolyUV::PROPERTY_FILLIN)))
    return false;
  reached.assign(mesh.GetSubMeshsNB(), 1);
  return true;
}

// Thrown by an edit that may change only the reached islands when it cannot.
struct SReachedRefused
{
};

// The task's run with its snapshot (begin, end): first with the record asked for when recorded
// (run(true)), and when the edit refuses that, again with the mesh copy after drop.
template <class Run, class Begin, class End, class Drop>
void RecordedOrCopied(bool recorded, Run run, Begin begin, End end, Drop drop)
{
  if (recorded) {
    begin();
    try {
      run(true);
      end();
      return;
    } catch (const SReachedRefused&) {
      drop();
    }
  }
  begin();
  run(false);
  end();
}

// One polygon corner and the UVW its vertex had (or snapped to) before a weld.
struct SCornerUVW
{
  unsigned int poly = 0;
  unsigned int corner = 0;
  CVector3 uvw;
};

bool CornerBefore(const SCornerUVW& a, unsigned int poly, unsigned int corner)
{
  return a.poly < poly || (a.poly == poly && a.corner < corner);
}

// The corners of ordinary polygons at the ends of the edges (and of their twins), which the weld
// merges, with their vertex's snapped UVW where it has one, else its own.
std::vector<SCornerUVW> CornersAround(const CMultiMeshUV& mesh, const std::vector<unsigned int>& edges,
                                      const std::unordered_map<unsigned int, CVector3>& snapped)
{
  std::unordered_set<unsigned int> ends;
  auto addEnds = [&](unsigned int edgeID) {
    if (edgeID >= mesh.GetEdgesNB())
      return;
    ends.insert(mesh.GetEdge(edgeID).GetVertID(0));
    ends.insert(mesh.GetEdge(edgeID).GetVertID(1));
  };
  for (const unsigned int edgeID : edges) {
    addEnds(edgeID);
    addEnds(mesh.GetEdge(edgeID).GetSisterEdgeID());
  }
  // A fan the weld closes can merge more copies of a vertex than the two sides of its edges:
  // the copies across every seam at those ends come too.
  const std::vector<unsigned int> direct(ends.begin(), ends.end());
  for (const unsigned int vertexID : direct) {
    const CVertexUV& vertex = mesh.GetVert(vertexID);
    for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k)
      addEnds(mesh.GetEdge(vertex.GetEdgeID(k)).GetSisterEdgeID());
  }
  std::vector<unsigned int> polys;
  for (const unsigned int vertexID : ends) {
    const CVertexUV& vertex = mesh.GetVert(vertexID);
    for (unsigned int k = 0; k < vertex.GetTrisNB(); ++k)
      polys.push_back(mesh.GetTri(vertex.GetTriID(k)).GetPolyID());
  }
  std::sort(polys.begin(), polys.end());
  polys.erase(std::unique(polys.begin(), polys.end()), polys.end());
  std::vector<SCornerUVW> corners;
  for (const unsigned int polyID : polys) {
    if (polyID >= mesh.GetPolysNB() || mesh.GetPoly(polyID).HasProperty(CPolyUV::PROPERTY_FILLIN))
      continue;
    const CPolyUV& poly = mesh.GetPoly(polyID);
    for (unsigned int k = 0; k < poly.GetVertsNB(); ++k) {
      const unsigned int vertexID = poly.GetVertID(k);
      if (!ends.contains(vertexID))
        continue;
      const auto found = snapped.find(vertexID);
      corners.push_back({polyID, k, found != snapped.end() ? found->second : mesh.GetVert(vertexID).GetUVW()});
    }
  }
  return corners;
}

// After the weld, each vertex of the listed corners takes the mean UVW of all its corners (a
// corner not listed brings the vertex's own), summed in polygon and corner order.
void MergeCornerUVWs(CMultiMeshUV& mesh, const std::vector<SCornerUVW>& corners)
{
  std::vector<unsigned int> merged;
  for (const SCornerUVW& corner : corners)
    if (corner.poly < mesh.GetPolysNB() && corner.corner < mesh.GetPoly(corner.poly).GetVertsNB())
      merged.push_back(mesh.GetPoly(corner.poly).GetVertID(corner.corner));
  std::sort(merged.begin(), merged.end());
  merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
  std::vector<unsigned int> polys;
  for (const unsigned int vertexID : merged) {
    if (vertexID >= mesh.GetVertsNB())
      continue;
    CVertexUV& vertex = mesh.GetVert(vertexID);
    polys.clear();
    for (unsigned int k = 0; k < vertex.GetTrisNB(); ++k)
      polys.push_back(mesh.GetTri(vertex.GetTriID(k)).GetPolyID());
    std::sort(polys.begin(), polys.end());
    polys.erase(std::unique(polys.begin(), polys.end()), polys.end());
    const CVector3 own = vertex.GetUVW();
    std::array<double, 3> sum{};
    unsigned int count = 0;
    for (const unsigned int polyID : polys) {
      if (polyID >= mesh.GetPolysNB() || mesh.GetPoly(polyID).HasProperty(CPolyUV::PROPERTY_FILLIN))
        continue;
      const CPolyUV& poly = mesh.GetPoly(polyID);
      for (unsigned int k = 0; k < poly.GetVertsNB(); ++k) {
        if (poly.GetVertID(k) != vertexID)
          continue;
        const auto at = std::lower_bound(corners.begin(), corners.end(), std::make_pair(polyID, k),
                                         [](const SCornerUVW& a, const std::pair<unsigned int, unsigned int>& b) {
                                           return CornerBefore(a, b.first, b.second);
                                         });
        const CVector3 value = at != corners.end() && at->poly == polyID && at->corner == k ? at->uvw : own;
        const std::array<double, 3> axes = {value.x, value.y, value.z};
        for (std::size_t j = 0; j < 3; ++j)
          sum[j] = count == 0 ? axes[j] : sum[j] + axes[j];
        ++count;
      }
    }
    if (count == 0)
      continue;
    if (count > 1)
      for (double& axis : sum)
        axis /= double(count);
    mesh.NoteWrite(PRIMTYPE_VERT, vertexID);
    vertex.SetUVW(CVector3(sum[0], sum[1], sum[2]));
  }
}

CTaskCutParams ValidatedCut(const CRef& params)
{
  return params ? CTaskCutParams(*params) : CTaskCutParams(VP_ADDDEFAULT);
}

CTaskWeldParams ValidatedWeld(const CRef& params)
{
  return params ? CTaskWeldParams(*params) : CTaskWeldParams(VP_ADDDEFAULT);
}

}  // namespace

// ---------------------------------------------------------------- cut

CTaskCut::CTaskCut(const CRef& params) : CTask(TASKDATA_MESH, TN_CUT, true), m_params(ValidatedCut(params))
{
  HandOverMeshSnapshots();
}

CTaskCut::CTaskCut(const CTaskCut& other) = default;

CTaskCut::~CTaskCut() = default;

CVal* CTaskCut::Clone() const
{
  CTaskCut* const clone = new CTaskCut(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

std::vector<unsigned int> CTaskCut::EdgesToCut(const CMultiMeshUV& mesh) const
{
  const PRIMTYPES kind = m_params.GetPrimType();
  const std::vector<int> ids = GivenIDs(m_params);
  CheckIDs(mesh, kind, ids, "cut");
  std::vector<unsigned int> edges;
  if (kind != PRIMTYPE_EDGE && kind != PRIMTYPE_TRI)
    return edges;

  const CDataSym& sym = mesh.GetAs<CDataSym>("DataSym");
  const std::vector<int>& pairs = sym.GetVertPairIDs();
  auto append = [&](unsigned int edgeID) {
    edges.push_back(edgeID);
    const int mirror = MirrorEdge(sym, pairs, edgeID);
    if (mirror >= 0)
      edges.push_back(unsigned(mirror));
  };

  if (kind == PRIMTYPE_EDGE && m_params.Enabled("IDs")) {
    // The given edges in their order, then their mirrors in the same order.
    for (const int id : ids)
      edges.push_back(unsigned(id));
    for (const int id : ids) {
      const int mirror = MirrorEdge(sym, pairs, unsigned(id));
      if (mirror >= 0)
        edges.push_back(unsigned(mirror));
    }
    return edges;
  }

  // A triangle counts as selected when it or its mirror is.
  auto counts = [&](unsigned int triID) {
    const unsigned int word = mesh.GetTri(triID).GetProperties();
    return (word & (CTriUV::PROPERTY_SELECTED | CTriUV::PROPERTY_MIRROR_SELECTED)) != 0;
  };
  for (const unsigned int islandID : mesh.WorkingSetIDs(m_params.GetString("WorkingSet"))) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    for (unsigned int k = 0; k < island.GetEdgesNB(); ++k) {
      const unsigned int edgeID = island.GetEdgeGlobID(k);
      const CEdgeUV& edge = mesh.GetEdge(edgeID);
      if (kind == PRIMTYPE_EDGE) {
        if (edge.HasProperty(kSelected))
          append(edgeID);
      } else if (edge.GetTrisNB() >= 2 && counts(edge.GetTriID(0)) != counts(edge.GetTriID(1))) {
        append(edgeID);
      }
    }
  }
  return edges;
}

void CTaskCut::Do(CTalvoUV& library)
{
  // The request is read and checked before the snapshot, so a refused one costs no mesh copy.
  const std::vector<unsigned int> edges = EdgesToCut(std::as_const(library).GetMultiMesh());
  const PRIMTYPES kind = m_params.GetPrimType();
  const bool cuts = kind == PRIMTYPE_EDGE || kind == PRIMTYPE_TRI;
  CProgress& progress = library.GetVars().GetRootProgress();
  std::vector<char> reached;
  auto run = [&](bool reachedOnly) {
    RunTopologyEdit(
      library, *this,
      [&](CMultiMeshUV& mesh) {
        if (!cuts)
          return;
        if (reachedOnly) {
          if (!mesh.CutReached(progress, edges, reached))
            throw SReachedRefused();
        } else {
          mesh.CutWeld(progress, edges, true, false);
        }
        if (kind == PRIMTYPE_EDGE)
          ClearEdgeSelection(mesh);
      },
      [](CMultiMeshUV&) {}, cuts ? EMapCarry::Cut : EMapCarry::Corners, cuts ? &edges : nullptr,
      reachedOnly ? &reached : nullptr);
  };
  // A cut that changes only the islands it reaches is undone from the records it writes there; one
  // the partial rebuild refuses after all is put back and runs again with the mesh copy. A cut
  // that reaches most of the mesh is recorded the same way, with every island.
  const CMultiMeshUV& current = std::as_const(library).GetMultiMesh();
  const bool reachedOnly = cuts && current.ReachedByCut(edges, reached);
  const bool everyIsland = cuts && !reachedOnly && EveryIslandLogged(current, edges, reached);
  if (reachedOnly || everyIsland)
    RecordReachedIslands(reached, {}, ClearedElsewhere(current, kind == PRIMTYPE_EDGE), true);
  RecordedOrCopied(
    reachedOnly || everyIsland, [&](bool recorded) { run(recorded && reachedOnly); }, [&] { CTask::Do(library); },
    [&] { CTask::EndDo(library); }, [&] { DropMeshSnapshots(); });
}

// ---------------------------------------------------------------- weld

CTaskWeld::CTaskWeld(const CRef& params) : CTask(TASKDATA_MESH, TN_WELD, true), m_params(ValidatedWeld(params))
{
  HandOverMeshSnapshots();
}

CTaskWeld::CTaskWeld(const CTaskWeld& other) = default;

CTaskWeld::~CTaskWeld() = default;

CVal* CTaskWeld::Clone() const
{
  CTaskWeld* const clone = new CTaskWeld(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

std::unordered_set<unsigned int> CTaskWeld::FilterEdges(const CMultiMeshUV& mesh, PRIMTYPES kind, IWS workingSet,
                                                        const std::string& mode, const std::vector<int>& ids,
                                                        bool useIDs, std::unordered_set<unsigned int>& touchedVerts)
{
  const std::vector<unsigned int> islandIDs = mesh.WorkingSetIDs(workingSet);
  const std::vector<CMultiMeshUV::SDoubleSubID>& edgeIslands = mesh.GetEdgeGlobIDToDoubleSubID();
  auto islandOf = [&](unsigned int edgeID) {
    return edgeID < edgeIslands.size() ? std::int32_t(edgeIslands[edgeID].SubMeshID) : std::int32_t(-1);
  };
  std::unordered_map<unsigned int, CPair> pairs;

  auto examine = [&](unsigned int edgeID, bool twoSided) {
    const CEdgeUV& edge = mesh.GetEdge(edgeID);
    if (edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL) || !edge.IsFrontier())
      return;
    const std::int32_t island = islandOf(edgeID);
    pairs[edgeID].first = island;
    touchedVerts.insert(edge.GetVertID(0));
    touchedVerts.insert(edge.GetVertID(1));
    const unsigned int twinID = edge.GetSisterEdgeID();
    if (twinID == NO_PRIM_ID || twinID >= mesh.GetEdgesNB())
      return;
    CPair& twin = pairs[twinID];
    twin.second = island;
    if (twoSided) {
      twin.first = islandOf(twinID);
      pairs[edgeID].second = twin.first;
    }
  };
  auto examineTriangle = [&](unsigned int triID) {
    const CTriUV& tri = mesh.GetTri(triID);
    for (unsigned int c = 0; c < 3; ++c)
      examine(tri.GetEdgeID(c), true);
  };

  switch (kind) {
  case PRIMTYPE_EDGE:
    if (useIDs) {
      for (const int id : ids)
        examine(unsigned(id), true);
    } else {
      for (const unsigned int islandID : islandIDs) {
        const CSubMesh& island = mesh.GetSubMesh(islandID);
        for (unsigned int k = 0; k < island.GetEdgesNB(); ++k) {
          const unsigned int edgeID = island.GetEdgeGlobID(k);
          if (mesh.GetEdge(edgeID).HasProperty(CEdgeUV::PROPERTY_VISIBLE | kSelected))
            examine(edgeID, true);
        }
      }
    }
    break;
  case PRIMTYPE_TRI:
    if (useIDs) {
      for (const int id : ids)
        examineTriangle(unsigned(id));
    } else {
      for (const unsigned int islandID : islandIDs) {
        for (const unsigned int triID : mesh.GetTriGroupIDs()[islandID])
          if (mesh.GetTri(triID).HasProperty(CTriUV::PROPERTY_VISIBLE | CTriUV::PROPERTY_SELECTED))
            examineTriangle(triID);
      }
    }
    break;
  case PRIMTYPE_ISLAND: {
    std::vector<unsigned int> islands;
    if (useIDs)
      islands.assign(ids.begin(), ids.end());
    else
      islands = islandIDs;
    for (const unsigned int islandID : islands) {
      const CSubMesh& island = mesh.GetSubMesh(islandID);
      for (unsigned int k = 0; k < island.GetEdgesNB(); ++k)
        examine(island.GetEdgeGlobID(k), false);
    }
    break;
  }
  default: break;
  }

  std::unordered_set<unsigned int> result;
  for (const auto& [edgeID, pair] : pairs) {
    const bool keep = mode == kModeAll ||
                      (mode == kModeSelfIslands && pair.first == pair.second) ||
                      (mode == kModeAcrossIslands && pair.first != -1 && pair.second != -1 && pair.first != pair.second);
    if (keep)
      result.insert(edgeID);
  }
  return result;
}

void CTaskWeld::Do(CTalvoUV& library)
{
  const CMultiMeshUV& current = std::as_const(library).GetMultiMesh();
  const PRIMTYPES kind = m_params.GetPrimType();
  const std::string mode = m_params.GetString("Mode");
  if (mode != kModeAll && mode != kModeSelfIslands && mode != kModeAcrossIslands)
    throw CEx("The weld mode \"" + mode + "\" is unknown: use \"" + kModeAll + "\", \"" + kModeSelfIslands + "\" or \"" +
              kModeAcrossIslands + "\".");
  const bool useIDs = m_params.Enabled("IDs");
  const std::vector<int> ids = GivenIDs(m_params);
  CheckIDs(current, kind, ids, "weld");
  const IWS workingSet = CMultiMeshUV::StrToWorkingSetFlags(m_params.GetString("WorkingSet"));

  // The edges and the snapped UVWs are found before the snapshot: the edit changes no record
  // they read before it runs, and the record of a weld needs its edges.
  std::unordered_set<unsigned int> touched;
  const std::unordered_set<unsigned int> chosen = FilterEdges(current, kind, workingSet, mode, ids, useIDs, touched);
  std::vector<unsigned int> welded(chosen.begin(), chosen.end());

  // The partner side snaps onto the examined side: a weld vertex on a border that no examined
  // edge reached takes the mean UVW of its touched partners across the seams.
  std::unordered_set<unsigned int> weldVerts;
  for (const unsigned int edgeID : welded) {
    weldVerts.insert(current.GetEdge(edgeID).GetVertID(0));
    weldVerts.insert(current.GetEdge(edgeID).GetVertID(1));
  }
  std::unordered_map<unsigned int, CVector3> snapped;
  for (const unsigned int vertexID : weldVerts) {
    const CVertexUV& vertex = current.GetVert(vertexID);
    if (vertex.IsInteriorVertex() || touched.contains(vertexID))
      continue;
    CVector3 sum;
    unsigned int partners = 0;
    for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k) {
      const CEdgeUV& edge = current.GetEdge(vertex.GetEdgeID(k));
      if (!edge.IsFrontier() || edge.GetSisterEdgeID() == NO_PRIM_ID)
        continue;
      unsigned int partner = NO_PRIM_ID;
      if (edge.GetDestID(-1) == vertexID)
        partner = edge.GetOtherSideOrigVertID();
      else if (edge.GetOrigID() == vertexID)
        partner = edge.GetOtherSideDestVertID();
      if (partner == NO_PRIM_ID || !touched.contains(partner))
        continue;
      sum = sum + current.GetVert(partner).GetUVW();
      ++partners;
    }
    if (partners == 0)
      continue;
    snapped[vertexID] = sum / double(partners);
  }

  // Mirrors go last: their vertices were not snapped.
  {
    const CDataSym& sym = current.GetAs<CDataSym>("DataSym");
    const std::vector<int>& symPairs = sym.GetVertPairIDs();
    const std::size_t chosenCount = welded.size();
    for (std::size_t k = 0; k < chosenCount; ++k) {
      const int mirror = MirrorEdge(sym, symPairs, welded[k]);
      if (mirror >= 0)
        welded.push_back(unsigned(mirror));
    }
  }

  CProgress& progress = library.GetVars().GetRootProgress();
  // The UVW each corner around the merged vertices brings into the weld (ordinary polygons keep
  // their ids through it), sorted by polygon and corner.
  std::vector<SCornerUVW> corners;
  std::vector<char> reached;
  auto run = [&](bool reachedOnly) {
    RunTopologyEdit(
      library, *this,
      [&](CMultiMeshUV& mesh) {
        corners = CornersAround(mesh, welded, snapped);
        if (reachedOnly) {
          if (!mesh.WeldReached(progress, welded, reached))
            throw SReachedRefused();
        } else {
          mesh.CutWeld(progress, welded, false, false);
        }
        if (kind == PRIMTYPE_EDGE)
          ClearEdgeSelection(mesh);
      },
      [&](CMultiMeshUV& mesh) { MergeCornerUVWs(mesh, corners); }, EMapCarry::Weld, nullptr,
      reachedOnly ? &reached : nullptr, &welded);
  };
  // As the cut: the islands the weld reaches and the records its removals can move or rename are
  // recorded instead of the mesh when that is known before the edit.
  std::vector<std::vector<unsigned int>> moved;
  const bool reachedOnly = current.ReachedByWeld(welded, reached, moved);
  const bool everyIsland = !reachedOnly && EveryIslandLogged(current, welded, reached);
  if (reachedOnly || everyIsland)
    RecordReachedIslands(reached, std::move(moved), ClearedElsewhere(current, kind == PRIMTYPE_EDGE), true);
  RecordedOrCopied(
    reachedOnly || everyIsland, [&](bool recorded) { run(recorded && reachedOnly); }, [&] { CTask::Do(library); },
    [&] { CTask::EndDo(library); }, [&] { DropMeshSnapshots(); });
}

}
