/*
 * Turns the keys of a selection request into plain data that the selection modes act on: a source
 * key, ids, an operation, a mask over islands, boundary edges and a frustum test. The free
 * functions take the mesh as const and keep no state between calls; the region constructor alone
 * takes it writable, because it may rebuild a ray-casting scene stored there. Malformed region
 * input and bad polygon-corner pairs throw, whereas unknown group names and group polygon ids
 * outside the mesh are passed over. CheckRegion has to run before a CRegion is built, since the
 * constructor reads the same keys without testing them.
 */
#include "lib/select/NSelectTools.h"

#include "lib/core/CEx.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CDataRayTracer.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"

#include <algorithm>

namespace NJIX::NSelectTools {

namespace {

const std::string kPolyGroups = "PolyGroups";

// The two polygons of an edge's first two triangles; false for an edge with fewer than two
// triangles or a polygon diagonal, which never bound a group.
bool TwoPolys(const CEdgeUV& edge, unsigned int& first, unsigned int& second)
{
  // A third or later triangle on the edge is not looked at. On false the two outputs keep their
  // old values, so callers test the result before using them.
  if (edge.GetTrisNB() < 2 || edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
    return false;
  first = edge.GetPolyID(0);
  second = edge.GetPolyID(1);
  return true;
}

}  // namespace

// --- reading the request

std::string KeyOf(const std::string& line)
{
  return std::string(CVal::PathOf(line));
}

// The order of sources is the precedence: if "All" and "List" are both enabled and "All" comes
// first, "List" has no effect. What comes back is the key, not the definition line, so callers
// compare it with KeyOf of a line.
std::string FirstSource(const CTaskSelectParams& params, const std::vector<std::string>& sources)
{
  for (const std::string& line : sources)
    if (params.Enabled(line))
      return KeyOf(line);
  return {};
}

std::vector<int> RawIDs(const CTaskSelectParams& params)
{
  if (!params.Enabled(T_SELECT_IDS))
    return {};
  return params.GetInts(KeyOf(T_SELECT_IDS));
}

// Pairs are resolved in the order given and repeats are kept: {4, 0, 4, 2} gives the edges at
// corners 0 and 2 of polygon 4, and {4, 0, 4, 0} gives the same edge twice.
std::vector<unsigned int> PolyEdgePairsToEdgeIDs(const CMultiMeshUV& mesh, const std::vector<int>& pairs)
{
  if (pairs.size() % 2 != 0)
    throw CEx("The selection \"IDs\" must hold pairs of polygon id and corner index with \"EdgesAsPolyEdgeIDs\", but " +
              std::to_string(pairs.size()) + " numbers were given.");
  std::vector<unsigned int> edgeIDs;
  edgeIDs.reserve(pairs.size() / 2);
  for (std::size_t k = 0; k < pairs.size(); k += 2) {
    const int polyID = pairs[k];
    const int corner = pairs[k + 1];
    // The id stays signed up to this test so that the message shows it as given; after a cast to a
    // 32-bit unsigned, -1 would print as 4294967295.
    if (polyID < 0 || unsigned(polyID) >= mesh.GetPolysNB())
      throw CEx("The selection names polygon " + std::to_string(polyID) + ", but the mesh has " +
                std::to_string(mesh.GetPolysNB()) + " polygons.");
    const CPolyUV& poly = mesh.GetPoly(unsigned(polyID));
    if (corner < 0 || unsigned(corner) >= poly.GetEdgesNB())
      throw CEx("The selection names corner " + std::to_string(corner) + " of polygon " + std::to_string(polyID) +
                ", which has " + std::to_string(poly.GetEdgesNB()) + " sides.");
    edgeIDs.push_back(poly.GetEdgeID(unsigned(corner)));
  }
  return edgeIDs;
}

EOperation OperationOf(const CTaskSelectParams& params)
{
  if (params.Enabled(T_SELECT_SELECT))
    return EOperation::Set;
  if (params.Enabled(T_SELECT_DESELECT))
    return EOperation::Clear;
  if (params.Enabled(T_SELECT_MIRROR))
    return EOperation::Toggle;
  return EOperation::None;
}

// --- island filters

std::vector<bool> IslandFilter(const CMultiMeshUV& mesh, const CTaskSelectParams& params, bool filterSelected)
{
  // Entries start as false and only islands of the working set can raise theirs, so an island
  // outside it is refused whatever its flags are. The mask spans the whole mesh because callers
  // index it by island id.
  std::vector<bool> keep(mesh.GetSubMeshsNB(), false);
  const bool onlyVisible = params.Enabled(T_SELECT_FILTER_ISLAND_VISIBLE);
  // The key counts only when the caller allows it. The island mode passes false, so
  // "FilterIslandSelected" has no effect there.
  const bool onlySelected = filterSelected && params.Enabled(T_SELECT_FILTER_ISLAND_SELECTED);
  for (const unsigned int islandID : mesh.WorkingSetIDs(params.GetString(KeyOf(T_SELECT_WORKING_SET)))) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    keep[islandID] = (!onlyVisible || island.HasProperty(CSubMesh::PROPERTY_VISIBLE)) &&
                     (!onlySelected || island.HasProperty(CSubMesh::PROPERTY_SELECTED));
  }
  return keep;
}

// --- group boundaries

std::vector<unsigned int> PolyGroupBoundaryEdges(const CMultiMeshUV& mesh, const std::vector<std::string>& names)
{
  const unsigned int polyCount = mesh.GetPolysNB();
  // One mark per polygon serves all the names together, so the result outlines the union of the
  // groups: an edge between two polygons that both lie in named groups, even different ones, is no
  // boundary.
  std::vector<bool> marked(polyCount, false);
  if (mesh.Exists(kPolyGroups)) {
    const CVal& groups = mesh.Get(kPolyGroups);
    for (const std::string& name : names) {
      // Empty and dotted names are dropped before the table is asked, so they cannot reach
      // anything but a direct entry of it.
      if (name.empty() || name.find('.') != std::string::npos || !groups.Exists(name))
        continue;
      for (const int polyID : groups.GetInts(name))
        if (polyID >= 0 && unsigned(polyID) < polyCount)
          marked[unsigned(polyID)] = true;
    }
  }
  // A polygon id past the mesh's count reads as unmarked, which keeps the lookup within the
  // vector.
  auto isMarked = [&](unsigned int polyID) { return polyID < polyCount && marked[polyID]; };
  std::vector<unsigned int> edges;
  for (unsigned int edgeID = 0; edgeID < mesh.GetEdgesNB(); ++edgeID) {
    unsigned int first = 0;
    unsigned int second = 0;
    if (TwoPolys(mesh.GetEdge(edgeID), first, second) && isMarked(first) != isMarked(second))
      edges.push_back(edgeID);
  }
  return edges;
}

// Unlike the polygon groups, the values are judged one at a time rather than as a union, so an
// edge between two requested values is a boundary of both.
std::vector<unsigned int> ValueBoundaryEdges(const CMultiMeshUV& mesh, const std::string& listName,
                                             const std::vector<int>& values)
{
  std::vector<unsigned int> edges;
  if (values.empty() || !mesh.Exists(listName))
    return edges;
  // Per-polygon data comes with the file: a list shorter than the polygon count leaves the
  // polygons past its end without a value instead of reading beyond it.
  const std::vector<int>& perPoly = mesh.GetInts(listName);
  for (unsigned int edgeID = 0; edgeID < mesh.GetEdgesNB(); ++edgeID) {
    unsigned int first = 0;
    unsigned int second = 0;
    if (!TwoPolys(mesh.GetEdge(edgeID), first, second) || first >= perPoly.size() || second >= perPoly.size())
      continue;
    // With values {1, 2}, an edge between polygons of value 1 and 2 is added twice, one between 1
    // and 5 once, and one between 5 and 6 not at all. A caller that needs each edge once has to
    // remove the repeats.
    for (const int value : values)
      if ((perPoly[first] == value) != (perPoly[second] == value))
        edges.push_back(edgeID);
  }
  return edges;
}

// The result follows the order of names, not of the mesh's list: with known {"a", "b", "a"}, the
// names {"b", "a", "c"} give {1, 0}. The indices are what the per-polygon lists are compared with.
std::vector<int> NameIndices(const CMultiMeshUV& mesh, const std::string& namesList,
                             const std::vector<std::string>& names)
{
  std::vector<int> indices;
  if (!mesh.Exists(namesList))
    return indices;
  const std::vector<std::string>& known = mesh.GetStrings(namesList);
  for (const std::string& name : names) {
    const auto found = std::find(known.begin(), known.end(), name);
    if (found != known.end())
      indices.push_back(int(found - known.begin()));
  }
  return indices;
}

// Smoothing groups are requested by number and compared directly, while materials and objects are
// requested by name and first become indices. If no name is found, the empty index list yields no
// edges.
std::vector<unsigned int> GroupBoundaryEdges(const CMultiMeshUV& mesh, const CTaskSelectParams& params,
                                             const std::string& source)
{
  if (source == KeyOf(T_SELECT_POLY_GROUPS))
    return PolyGroupBoundaryEdges(mesh, params.GetStrings(source));
  if (source == KeyOf(T_SELECT_SMOOTH_GROUPS))
    return ValueBoundaryEdges(mesh, "SmoothingGroupsPolyIDs", params.GetInts(source));
  if (source == KeyOf(T_SELECT_MATERIALS))
    return ValueBoundaryEdges(mesh, "MaterialsPolyIDs", NameIndices(mesh, "MaterialsNames", params.GetStrings(source)));
  if (source == KeyOf(T_SELECT_OBJECTS))
    return ValueBoundaryEdges(mesh, "ObjectsPolyIDs", NameIndices(mesh, "ObjectsNames", params.GetStrings(source)));
  return {};
}

// --- screen region

void CheckRegion(const CTaskSelectParams& params)
{
  const std::string section = KeyOf(T_SELECT_PYRAMIDAL_FRUSTUM_SECTION);
  const std::size_t count = params.GetDoubles(section).size();
  // Nine numbers make the smallest accepted section, three points; 6 fail for being too few and 10
  // for not being triples.
  if (count % 3 != 0 || count < 9)
    throw CEx("The selection region \"" + section + "\" must hold x, y, z triples of at least three points, but " +
              std::to_string(count) + " numbers were given.");
  for (const std::string* line :
       {&T_SELECT_PYRAMIDAL_FRUSTUM_SECTION_NORMAL, &T_SELECT_PYRAMIDAL_FRUSTUM_APEX, &T_SELECT_PYRAMIDAL_FRUSTUM_HEIGHT})
    if (!params.Exists(KeyOf(*line)))
      throw CEx("The selection region needs \"" + KeyOf(*line) + "\" beside \"" + section + "\".");
  params.GetVector3D(KeyOf(T_SELECT_PYRAMIDAL_FRUSTUM_SECTION_NORMAL));
  params.GetVector3D(KeyOf(T_SELECT_PYRAMIDAL_FRUSTUM_APEX));
  params.GetDouble(KeyOf(T_SELECT_PYRAMIDAL_FRUSTUM_HEIGHT));
}

std::vector<CVector3> CRegion::Section(const CTaskSelectParams& params)
{
  const std::vector<double> numbers = params.GetDoubles(KeyOf(T_SELECT_PYRAMIDAL_FRUSTUM_SECTION));
  std::vector<CVector3> points;
  points.reserve(numbers.size() / 3);
  // Writing the bound as k + 2 < size avoids the unsigned wrap that size - 2 would give on an
  // empty list.
  for (std::size_t k = 0; k + 2 < numbers.size(); k += 3)
    points.emplace_back(numbers[k], numbers[k + 1], numbers[k + 2]);
  return points;
}

// The space flag is read first because the choice of scene below depends on it. Without "Raycast"
// the scene pointer stays null, which Hidden takes as nothing being in the way.
CRegion::CRegion(CMultiMeshUV& mesh, const CTaskSelectParams& params)
  : m_in3D(params.Enabled(T_SELECT_XYZ_SPACE)),
    m_frustum(Section(params), params.GetVector3D(KeyOf(T_SELECT_PYRAMIDAL_FRUSTUM_SECTION_NORMAL)),
              params.GetVector3D(KeyOf(T_SELECT_PYRAMIDAL_FRUSTUM_APEX)),
              params.GetDouble(KeyOf(T_SELECT_PYRAMIDAL_FRUSTUM_HEIGHT)))
{
  if (!params.Enabled(T_SELECT_RAYCAST))
    return;
  // Each space has its own scene entry in the mesh. The region only borrows it, so it must not be
  // used after the mesh or that entry is gone.
  CDataRayTrace& scene = mesh.SetAs<CDataRayTrace>(m_in3D ? "RayTraceXYZ" : "RayTraceUVW");
  scene.Update(mesh.WorkingSet(params.GetString(KeyOf(T_SELECT_WORKING_SET))));
  m_scene = &scene;
}

std::vector<CVector3> CRegion::Crossings(const CVector3& a, const CVector3& b) const
{
  return m_frustum.Intersection(a, b, 1e-4);
}

bool CRegion::Hidden(const CVector3& point) const
{
  if (m_scene == nullptr)
    return false;
  // The start offset keeps the point's own triangles from hiding it.
  return m_scene->SegmentIntersection(point, m_frustum.ProjectOnSection(point), 1e-5) != -1;
}

}
