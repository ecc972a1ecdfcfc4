/*
 * Turns a selection request into changes of the selected, highlighted and mirror bits on a mesh's
 * triangles. Select drives the work: one source yields candidate triangles, an optional region
 * growth adds polygons, the list is completed to whole polygons and filtered by island, and only
 * then is the operation applied. GrowRegions splits seed polygons by island, and GrowRegion walks
 * each island over normals that CachedSmoothedNormals keeps inside the island itself. RegionEdges
 * supplies the edges behind the frustum source. The order counts: resets come before the
 * candidates are gathered, mirror marks after the selection is final.
 */
#include "lib/select/NTrisSel.h"

#include "lib/core/TaskConstants.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/islands/NGeoTopoMeasures.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/NTopoTools.h"
#include "lib/params/CTaskParamsSelect.h"
#include "lib/select/NSelectTools.h"

#include <cmath>
#include <map>
#include <numbers>
#include <unordered_set>

namespace NJIX::NTrisSel {

using namespace NSelectTools;

namespace {

constexpr unsigned int kSelected = CTriUV::PROPERTY_SELECTED;
constexpr unsigned int kHighlighted = CTriUV::PROPERTY_HIGHLIGHTED;
constexpr double kPi = std::numbers::pi;

// Path used for reading. CachedSmoothedNormals writes the same place in two steps, a "Cache" table
// and a "SmoothedNormals" entry in it, so a change here must be made there too.
const std::string kCachePath = "Cache.SmoothedNormals";

// Candidate sources of the triangle mode, in the order they are consulted.
const std::vector<std::string> kSources = {
  T_SELECT_ALL,         T_SELECT_LIST,          T_SELECT_GROW,      T_SELECT_UNGROW,
  T_SELECT_HIGHLIGHTED, T_SELECT_POLY_GROUPS,   T_SELECT_SMOOTH_GROUPS, T_SELECT_MATERIALS,
  T_SELECT_OBJECTS,     T_SELECT_PYRAMIDAL_FRUSTUM_SECTION};

// 180 degrees gives exactly kPi in double arithmetic, which matters because GrowRegion compares
// with kPi by equality to switch its absolute test off.
double ToRadians(double degrees) { return degrees * kPi / 180.0; }

// The angle between two directions; 0 when one of them is null.
double Angle(const CVector3& a, const CVector3& b)
{
  const CVector3 cross(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
  const double sine = std::sqrt(cross.x * cross.x + cross.y * cross.y + cross.z * cross.z);
  const double cosine = a.x * b.x + a.y * b.y + a.z * b.z;
  // Both values carry the same factor, the product of the two lengths, so the inputs need not be
  // normalized: (1,0,0) and (0,2,0) give sine 2 and cosine 0, hence pi/2. The result lies between
  // 0 and pi. A null normal counts as parallel to everything.
  return std::atan2(sine, cosine);
}

// The triangles of the polygons named in the mesh's "PolyGroups" table under the given names.
void AppendPolyGroupTris(const CMultiMeshUV& mesh, const std::vector<std::string>& names,
                         std::vector<unsigned int>& out)
{
  if (!mesh.Exists("PolyGroups"))
    return;
  const CVal& groups = mesh.Get("PolyGroups");
  std::vector<unsigned int> tris;
  for (const std::string& name : names) {
    // A dot separates the steps of a path, as in kCachePath, so a dotted name is skipped instead
    // of being looked up below the table. Unknown names are passed over silently.
    if (name.empty() || name.find('.') != std::string::npos || !groups.Exists(name))
      continue;
    for (const int polyID : groups.GetInts(name)) {
      // The sign is tested before the cast: -1 would otherwise turn into a huge unsigned number.
      if (polyID < 0 || unsigned(polyID) >= mesh.GetPolysNB())
        continue;
      mesh.GetPoly(unsigned(polyID)).GetTriIDs(tris);
      for (const unsigned int triID : tris)
        if (triID != NO_PRIM_ID)
          out.push_back(triID);
    }
  }
}

// Every triangle, once per value of values equal to its polygon's entry of the per-polygon list
// (a polygon past the list's end has no value).
void AppendValueTris(const CMultiMeshUV& mesh, const std::string& listName, const std::vector<int>& values,
                     std::vector<unsigned int>& out)
{
  if (values.empty() || !mesh.Exists(listName))
    return;
  const std::vector<int>& perPoly = mesh.GetInts(listName);
  for (unsigned int triID = 0; triID < mesh.GetTrisNB(); ++triID) {
    const unsigned int polyID = mesh.GetTri(triID).GetPolyID();
    if (polyID >= perPoly.size())
      continue;
    for (const int value : values)
      if (perPoly[polyID] == value)
        out.push_back(triID);
  }
}

// Gathers the triangles of a single source; when none matches, the list stays empty. It may hold
// repeats, which Select removes when it completes the polygons. The mesh is not const because
// reading the highlighted source also clears bits.
std::vector<unsigned int> Candidates(CMultiMeshUV& mesh, const CTaskSelectParams& params)
{
  const unsigned int triCount = mesh.GetTrisNB();
  const std::string source = FirstSource(params, kSources);
  std::vector<unsigned int> out;
  if (source == KeyOf(T_SELECT_ALL)) {
    out.resize(triCount);
    for (unsigned int triID = 0; triID < triCount; ++triID)
      out[triID] = triID;
  } else if (source == KeyOf(T_SELECT_LIST)) {
    for (const int id : RawIDs(params))
      if (id >= 0 && unsigned(id) < triCount)
        out.push_back(unsigned(id));
  } else if (source == KeyOf(T_SELECT_GROW)) {
    out = mesh.PolySelectionGrow();
  } else if (source == KeyOf(T_SELECT_UNGROW)) {
    out = mesh.PolySelectionUnGrow();
  } else if (source == KeyOf(T_SELECT_HIGHLIGHTED)) {
    for (unsigned int triID = 0; triID < triCount; ++triID) {
      CTriUV& tri = mesh.GetTri(triID);
      if (tri.HasProperty(kHighlighted)) {
        // The highlight is used up as it is read, so these triangles lose it even when the request
        // keeps highlights and Select skips its own clearing.
        tri.UnSetProperty(kHighlighted);
        out.push_back(triID);
      }
    }
  } else if (source == KeyOf(T_SELECT_POLY_GROUPS)) {
    AppendPolyGroupTris(mesh, params.GetStrings(source), out);
  } else if (source == KeyOf(T_SELECT_SMOOTH_GROUPS)) {
    AppendValueTris(mesh, "SmoothingGroupsPolyIDs", params.GetInts(source), out);
  } else if (source == KeyOf(T_SELECT_MATERIALS)) {
    // The names are first turned into indices, since the per-polygon list holds numbers; the
    // objects below work the same way.
    AppendValueTris(mesh, "MaterialsPolyIDs", NameIndices(mesh, "MaterialsNames", params.GetStrings(source)), out);
  } else if (source == KeyOf(T_SELECT_OBJECTS)) {
    AppendValueTris(mesh, "ObjectsPolyIDs", NameIndices(mesh, "ObjectsNames", params.GetStrings(source)), out);
  } else if (source == KeyOf(T_SELECT_PYRAMIDAL_FRUSTUM_SECTION)) {
    // A triangle with several edges in the region is pushed once for each of them, so up to three
    // times.
    for (const unsigned int edgeID : RegionEdges(mesh, params)) {
      const CEdgeUV& edge = mesh.GetEdge(edgeID);
      for (unsigned int k = 0; k < edge.GetTrisNB(); ++k) {
        const CTriUV& tri = edge.GetTri(k);
        if (tri.HasProperty(CTriUV::PROPERTY_VISIBLE) && !tri.HasProperty(CTriUV::PROPERTY_FILLIN))
          out.push_back(edge.GetTriID(k));
      }
    }
  }
  return out;
}

// The polygon of every listed triangle, in list order (triangles of no polygon give none).
std::vector<unsigned int> PolysOfTris(const CMultiMeshUV& mesh, const std::vector<unsigned int>& triIDs)
{
  std::vector<unsigned int> polys;
  polys.reserve(triIDs.size());
  for (const unsigned int triID : triIDs) {
    if (triID >= mesh.GetTrisNB())
      continue;
    const unsigned int polyID = mesh.GetTri(triID).GetPolyID();
    // Repeats stay in: both triangles of a selected quad give its polygon, so it appears twice.
    // GrowRegion accepts repeated seeds.
    if (polyID < mesh.GetPolysNB())
      polys.push_back(polyID);
  }
  return polys;
}

// Rebuilds the mirror marks from nothing, reading the selected bits as they stand, so it has to
// run after the operation has been applied. One selected triangle is enough to mark its whole
// mirror polygon.
void MarkMirrors(CMultiMeshUV& mesh)
{
  const unsigned int triCount = mesh.GetTrisNB();
  for (unsigned int triID = 0; triID < triCount; ++triID)
    mesh.GetTri(triID).UnSetProperty(CTriUV::PROPERTY_MIRROR_SELECTED);
  const CDataSym& sym = mesh.GetAs<CDataSym>("DataSym");
  const std::vector<int>& pairs = sym.GetVertPairIDs();
  // The old marks are already gone at this point, so a mesh without vertex pairs ends with none.
  if (pairs.empty())
    return;
  std::vector<unsigned int> tris;
  for (unsigned int triID = 0; triID < triCount; ++triID) {
    const CTriUV& tri = mesh.GetTri(triID);
    // A selected triangle that already carries the mark is not mirrored back. If polygons P and Q
    // mirror each other and both are selected, the one met first marks the other and the second is
    // skipped.
    if (!tri.HasProperty(kSelected) || tri.HasProperty(CTriUV::PROPERTY_MIRROR_SELECTED))
      continue;
    const unsigned int polyID = tri.GetPolyID();
    if (polyID >= mesh.GetPolysNB())
      continue;
    const int mirror = sym.GetSymPolyID(pairs, polyID);
    if (mirror < 0 || unsigned(mirror) >= mesh.GetPolysNB())
      continue;
    mesh.GetPoly(unsigned(mirror)).GetTriIDs(tris);
    for (const unsigned int mirrorTri : tris)
      if (mirrorTri != NO_PRIM_ID)
        mesh.GetTri(mirrorTri).SetProperty(CTriUV::PROPERTY_MIRROR_SELECTED);
  }
}

}  // namespace

// --- the triangle mode

void Select(CMultiMeshUV& mesh, const CTaskSelectParams& params)
{
  const unsigned int triCount = mesh.GetTrisNB();
  const std::vector<int> ids = RawIDs(params);
  auto deselectAll = [&] {
    for (unsigned int triID = 0; triID < triCount; ++triID)
      mesh.GetTri(triID).UnSetProperty(kSelected);
  };
  // Only the first listed id decides: with ids 7 and 9 and triangle 7 selected, nothing is reset,
  // whatever the state of 9. An empty list or an id out of range never triggers this reset.
  if (params.Enabled(T_SELECT_RESET_BEFORE_IF_UNSELECTED) && !ids.empty() && ids.front() >= 0 &&
      unsigned(ids.front()) < triCount && !mesh.GetTri(unsigned(ids.front())).HasProperty(kSelected))
    deselectAll();
  if (params.Enabled(T_SELECT_RESET_BEFORE))
    deselectAll();

  std::vector<unsigned int> list = Candidates(mesh, params);

  if (params.Exists(KeyOf(T_SELECT_POLY_AREA))) {
    std::vector<unsigned int> tris;
    // The seeds are computed once, before the loop starts, so appending to the list inside it does
    // not feed back into the growth. The original candidates stay in the list beside the grown
    // ones.
    for (const unsigned int polyID : GrowRegions(mesh, PolysOfTris(mesh, list), ReadPolyArea(params))) {
      mesh.GetPoly(polyID).GetTriIDs(tris);
      for (const unsigned int triID : tris)
        if (triID != NO_PRIM_ID)
          list.push_back(triID);
    }
  }

  // Whole polygons, each triangle once: "Mirror" then toggles a polygon once.
  mesh.SelectPolygonsByTris(list);

  const std::vector<bool> keepIsland = IslandFilter(mesh, params, true);
  const std::vector<CMultiMeshUV::SDoubleSubID>& triIslands = mesh.GetTriGlobIDToDoubleSubID();
  // Runs after growth and completion, so polygons added by those steps are filtered as well. A
  // triangle past the end of the map gets NO_PRIM_ID, fails the size test and is dropped.
  std::erase_if(list, [&](unsigned int triID) {
    const unsigned int islandID = triID < triIslands.size() ? triIslands[triID].SubMeshID : NO_PRIM_ID;
    return islandID >= keepIsland.size() || !keepIsland[islandID];
  });

  const EOperation operation = OperationOf(params);
  for (const unsigned int triID : list)
    Apply(operation, mesh.GetTri(triID), kSelected);

  // Old highlights are cleared before new ones are set, otherwise the new ones would be lost. The
  // new ones go on the whole filtered list whatever the operation was, so triangles that were just
  // deselected are highlighted too.
  if (!params.Enabled(T_SELECT_KEEP_HIGHLIGHTED))
    for (unsigned int triID = 0; triID < triCount; ++triID)
      mesh.GetTri(triID).UnSetProperty(kHighlighted);
  if (params.Enabled(T_SELECT_HIGHLIGHT))
    for (const unsigned int triID : list)
      mesh.GetTri(triID).SetProperty(kHighlighted);

  MarkMirrors(mesh);
}

// --- region growth

SPolyArea ReadPolyArea(const CTaskSelectParams& params)
{
  SPolyArea area;
  const std::string absolute = KeyOf(T_SELECT_POLY_AREA_ABSOLUTE_ANGLE);
  const std::string relative = KeyOf(T_SELECT_POLY_AREA_RELATIVE_ANGLE);
  const std::string mix = KeyOf(T_SELECT_POLY_AREA_SMOOTH_MIX);
  const std::string iterations = KeyOf(T_SELECT_POLY_AREA_SMOOTH_ITERATIONS);
  const std::string holes = KeyOf(T_SELECT_POLY_AREA_MIN_HOLE_SIZE);
  // A missing angle becomes kPi itself, the exact value GrowRegion takes as "no absolute test".
  area.absoluteAngle = params.Exists(absolute) ? ToRadians(params.GetDouble(absolute)) : kPi;
  area.relativeAngle = params.Exists(relative) ? ToRadians(params.GetDouble(relative)) : kPi;
  area.mix = params.Exists(mix) ? params.GetDouble(mix) : 0.0;
  area.iterations = params.Exists(iterations) ? params.GetInt(iterations) : 2;
  // Negative sizes become 0, which turns hole filling off and keeps the later cast to an unsigned
  // size meaningful.
  area.minHoleSize = params.Exists(holes) ? std::max(params.GetInt(holes), 0) : 0;
  return area;
}

std::vector<CVector3> CachedSmoothedNormals(CSubMesh& island, double mix, int iterations)
{
  const std::size_t polyCount = island.GetPolysNB();
  if (island.Exists(kCachePath)) {
    const CVal& cache = island.Get(kCachePath);
    // A cache of other settings, of another type or of another length (the island changed, or a
    // script wrote it) is made again rather than read past its end.
    const bool fits = cache.Exists("Mix") && cache.Get("Mix").GetType() == VT_DOUBLE &&
                      cache.GetDouble("Mix") == mix && cache.Exists("Iterations") &&
                      cache.Get("Iterations").GetType() == VT_INT && cache.GetInt("Iterations") == iterations &&
                      cache.Exists("Normals") && cache.Get("Normals").GetType() == VT_DOUBLES &&
                      cache.Get("Normals").GetDoublesStrict().size() == 3 * polyCount;
    if (fits) {
      const std::vector<double>& numbers = cache.Get("Normals").GetDoublesStrict();
      std::vector<CVector3> normals(polyCount);
      // The numbers lie flat as x, y, z per polygon: polygon 2 takes entries 6, 7 and 8.
      for (std::size_t k = 0; k < polyCount; ++k)
        normals[k] = CVector3(numbers[3 * k], numbers[3 * k + 1], numbers[3 * k + 2]);
      return normals;
    }
  }
  std::vector<CVector3> normals = NGeoTopo::MeshTools::SmoothedNormals(island, mix, iterations);
  // Ensures one normal per polygon, so that GrowRegion can index by local id and the stored list
  // passes the 3 * polyCount test on the next call.
  normals.resize(polyCount);
  std::vector<double> numbers;
  numbers.reserve(3 * polyCount);
  for (const CVector3& normal : normals) {
    numbers.push_back(normal.x);
    numbers.push_back(normal.y);
    numbers.push_back(normal.z);
  }
  CRef cache(VT_TABLE);
  cache->Add("Mix", CRef(mix));
  cache->Add("Iterations", CRef(iterations));
  cache->Add("Normals", CRef(std::move(numbers)));
  // The table is made only when absent, so that other entries already in it survive.
  if (!island.Exists("Cache"))
    island.Add("Cache", CRef(VT_TABLE));
  island.Set("Cache").Add("SmoothedNormals", cache);
  return normals;
}

std::vector<unsigned int> GrowRegion(CMultiMeshUV& mesh, unsigned int islandID,
                                     const std::vector<unsigned int>& seedPolyIDs, const SPolyArea& area)
{
  CSubMesh& island = mesh.GetSubMesh(islandID);
  const unsigned int polyCount = island.GetPolysNB();
  const std::vector<CMultiMeshUV::SDoubleSubID>& polyMap = mesh.GetPolyGlobIDToDoubleSubID();
  // The island-local id of a global polygon, -1 when it lies elsewhere.
  auto local = [&](unsigned int polyID) {
    if (polyID >= polyMap.size() || polyMap[polyID].SubMeshID != islandID || polyMap[polyID].SubID >= polyCount)
      return NO_PRIM_ID;
    return polyMap[polyID].SubID;
  };

  std::vector<unsigned int> stack;
  for (const unsigned int polyID : seedPolyIDs)
    if (local(polyID) != NO_PRIM_ID)
      stack.push_back(local(polyID));
  // Leaves before the normals are asked for, which spares the smoothing when no seed lies on this
  // island.
  if (stack.empty())
    return {};

  const std::vector<CVector3> normals = CachedSmoothedNormals(island, area.mix, area.iterations);
  // Copied now because the walk below empties the stack, while the absolute test needs the normals
  // of the seeds until the end.
  std::vector<CVector3> seedNormals;
  for (const unsigned int seed : stack)
    seedNormals.push_back(normals[seed]);
  // Pi has to switch the test off explicitly: the comparison below is strict, so a normal exactly
  // opposite to the seeds would otherwise be refused.
  const bool testAbsolute = area.absoluteAngle != kPi;

  std::vector<bool> visited(polyCount, false);
  // Seeds are marked without any angle test, so they are always part of the result.
  for (const unsigned int seed : stack)
    visited[seed] = true;
  while (!stack.empty()) {
    const unsigned int p = stack.back();
    stack.pop_back();
    const CPolyUV& poly = island.GetPoly(p);
    for (unsigned int k = 0; k < poly.GetEdgesNB(); ++k) {
      if (poly.GetEdge(k).GetTrisNB() < 2)
        continue;
      const unsigned int q = local(poly.GetPolyID(k));
      if (q == NO_PRIM_ID || visited[q])
        continue;
      if (testAbsolute) {
        bool close = false;
        for (const CVector3& seedNormal : seedNormals)
          if (Angle(normals[q], seedNormal) < area.absoluteAngle) {
            close = true;
            break;
          }
        if (!close)
          continue;
      }
      // The comparison is with the polygon the walk comes from, so a region may bend gradually.
      // With a relative limit of 10 degrees, normals at 0, 8, 16 and 24 degrees are all within
      // reach from the first; an absolute limit of 20 would stop at 24. A refused neighbour is not
      // marked visited, so it can still be taken from another side.
      if (Angle(normals[q], normals[p]) > area.relativeAngle)
        continue;
      visited[q] = true;
      stack.push_back(q);
    }
  }

  // Groups what the walk left out and adds the small groups. With minHoleSize 5 a pocket of 4
  // polygons is added and one of 5 stays out. Size alone decides, not whether the region surrounds
  // the pocket. PolyGroups works on global ids, hence the conversions both ways.
  if (area.minHoleSize > 0) {
    std::unordered_set<unsigned int> rest;
    for (unsigned int k = 0; k < polyCount; ++k)
      if (!visited[k])
        rest.insert(island.GetPolyGlobID(k));
    NTopo::TIDGroups pockets;
    NTopo::PolyGroups(mesh, std::move(rest), pockets);
    for (const auto& pocket : pockets) {
      if (pocket.size() >= std::size_t(area.minHoleSize))
        continue;
      for (const unsigned int polyID : pocket)
        if (local(polyID) != NO_PRIM_ID)
          visited[local(polyID)] = true;
    }
  }

  // Reading the flags in local order gives each polygon once, in an order that does not depend on
  // how the walk went.
  std::vector<unsigned int> out;
  for (unsigned int k = 0; k < polyCount; ++k)
    if (visited[k])
      out.push_back(island.GetPolyGlobID(k));
  return out;
}

std::vector<unsigned int> GrowRegions(CMultiMeshUV& mesh, const std::vector<unsigned int>& seedPolyIDs,
                                      const SPolyArea& area)
{
  const std::vector<CMultiMeshUV::SDoubleSubID>& polyMap = mesh.GetPolyGlobIDToDoubleSubID();
  // The map keeps islands in ascending order and gives each island only its own seeds, so the
  // absolute test never compares normals with a seed elsewhere.
  std::map<unsigned int, std::vector<unsigned int>> seedsByIsland;
  for (const unsigned int polyID : seedPolyIDs)
    if (polyID < polyMap.size() && polyMap[polyID].SubMeshID < mesh.GetSubMeshsNB())
      seedsByIsland[polyMap[polyID].SubMeshID].push_back(polyID);
  std::vector<unsigned int> out;
  for (const auto& [islandID, seeds] : seedsByIsland) {
    const std::vector<unsigned int> grown = GrowRegion(mesh, islandID, seeds, area);
    out.insert(out.end(), grown.begin(), grown.end());
  }
  return out;
}

// --- screen region

std::vector<unsigned int> RegionEdges(CMultiMeshUV& mesh, const CTaskSelectParams& params)
{
  const CRegion region(mesh, params);
  const bool crossing = params.Enabled(T_SELECT_PYRAMIDAL_FRUSTUM_CROSSING);
  std::vector<unsigned int> out;
  std::vector<CVector3> points;
  for (unsigned int edgeID = 0; edgeID < mesh.GetEdgesNB(); ++edgeID) {
    const CEdgeUV& edge = mesh.GetEdge(edgeID);
    const CVector3& a = edge.GetVert(0).Get(region.In3D());
    const CVector3& b = edge.GetVert(1).Get(region.In3D());
    points.clear();
    if (crossing)
      points = region.Crossings(a, b);
    if (region.Included(a))
      points.push_back(a);
    if (region.Included(b))
      points.push_back(b);
    // Both ends inside give two points. An edge with one end inside gives one and is left out,
    // unless crossing mode adds the point where it passes through a side. In that mode an edge
    // with both ends outside also counts when it crosses two sides.
    if (points.size() < 2)
      continue;
    // One visible point of the first two is enough to keep the edge; crossing points come first in
    // the list, so they are the ones tested when there are two.
    if (region.Hidden(points[0]) && region.Hidden(points[1]))
      continue;
    out.push_back(edgeID);
  }
  return out;
}

}
