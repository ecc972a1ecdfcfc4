/*
 * Selects mesh polygons from a task's parameters. Select applies the optional resets, asks
 * Candidates for polygon ids, can extend them through NTrisSel::GrowRegions, drops those on
 * islands the filter refuses and applies the operation to the rest. Candidates consults a single
 * source; results that arrive as triangles or edges are mapped to their polygons, which is why an
 * id may be listed several times. Such repeats are carried up to the last step, where the Toggle
 * branch alone skips them.
 */
#include "lib/select/NPolySel.h"

#include "lib/core/CEx.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/NTopoTools.h"
#include "lib/params/CTaskParamsSelect.h"
#include "lib/select/NSelectTools.h"
#include "lib/select/NTrisSel.h"
#include "lib/topology/NGeoTopoOverlaps.h"

#include <algorithm>
#include <unordered_set>

namespace NJIX::NPolySel {

using namespace NSelectTools;

namespace {

constexpr unsigned int kSelected = CPolyUV::PROPERTY_SELECTED;
// Cells a side of the grid the overlap search starts from.
constexpr unsigned int kOverlapGrid = 250;

// Candidate sources of the polygon mode, in the order they are consulted.
const std::vector<std::string> kSources = {
  T_SELECT_ALL,        T_SELECT_LIST,         T_SELECT_GROW,      T_SELECT_UNGROW,
  T_SELECT_HIGHLIGHTED, T_SELECT_POLY_GROUPS, T_SELECT_SMOOTH_GROUPS, T_SELECT_MATERIALS,
  T_SELECT_OBJECTS,    T_SELECT_INVERTED_NORMALS, T_SELECT_ELEMENT, T_SELECT_OVERLAPS,
  T_SELECT_PYRAMIDAL_FRUSTUM_SECTION};

// The polygons of the triangles, in triangle order.
std::vector<unsigned int> PolysOfTris(const CMultiMeshUV& mesh, const std::vector<unsigned int>& triIDs)
{
  std::vector<unsigned int> out;
  for (const unsigned int triID : triIDs) {
    // A triangle id outside the mesh becomes NO_PRIM_ID, which then fails the same range test as a
    // triangle without a polygon. A quad with both triangles listed comes out twice.
    const unsigned int polyID = triID < mesh.GetTrisNB() ? mesh.GetTri(triID).GetPolyID() : NO_PRIM_ID;
    if (polyID < mesh.GetPolysNB())
      out.push_back(polyID);
  }
  return out;
}

// Every polygon, once per value of values equal to its entry of the per-polygon list.
void AppendValuePolys(const CMultiMeshUV& mesh, const std::string& listName, const std::vector<int>& values,
                      bool wholeListOnly, std::vector<unsigned int>& out)
{
  if (values.empty() || !mesh.Exists(listName))
    return;
  const std::vector<int>& perPoly = mesh.GetInts(listName);
  // wholeListOnly refuses a list whose length differs from the polygon count; otherwise the
  // shorter length limits the loop. With entries {3, 5, 3} and values {3}, polygons 0 and 2 are
  // added; values {3, 3} add each of them twice.
  if (wholeListOnly && perPoly.size() != mesh.GetPolysNB())
    return;
  const unsigned int count = std::min<unsigned int>(mesh.GetPolysNB(), unsigned(perPoly.size()));
  for (unsigned int polyID = 0; polyID < count; ++polyID)
    for (const int value : values)
      if (perPoly[polyID] == value)
        out.push_back(polyID);
}

// A hash set has no dependable order; sorting makes the candidate list the same for the same set.
std::vector<unsigned int> Sorted(const std::unordered_set<unsigned int>& ids)
{
  std::vector<unsigned int> out(ids.begin(), ids.end());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<unsigned int> Candidates(CMultiMeshUV& mesh, const CTaskSelectParams& params)
{
  const unsigned int polyCount = mesh.GetPolysNB();
  const std::string source = FirstSource(params, kSources);
  const IWS workingSet = CMultiMeshUV::StrToWorkingSetFlags(params.GetString(KeyOf(T_SELECT_WORKING_SET)));
  std::vector<unsigned int> out;
  if (source == KeyOf(T_SELECT_ALL)) {
    out.resize(polyCount);
    for (unsigned int polyID = 0; polyID < polyCount; ++polyID)
      out[polyID] = polyID;
  } else if (source == KeyOf(T_SELECT_LIST)) {
    for (const int id : RawIDs(params))
      if (id >= 0 && unsigned(id) < polyCount)
        out.push_back(unsigned(id));
  } else if (source == KeyOf(T_SELECT_GROW)) {
    out = PolysOfTris(mesh, mesh.PolySelectionGrow());
  } else if (source == KeyOf(T_SELECT_UNGROW)) {
    out = PolysOfTris(mesh, mesh.PolySelectionUnGrow());
  } else if (source == KeyOf(T_SELECT_HIGHLIGHTED)) {
    throw CEx("Selection Highlight unimplemented for polygons");
  } else if (source == KeyOf(T_SELECT_POLY_GROUPS)) {
    if (mesh.Exists("PolyGroups")) {
      const CVal& groups = mesh.Get("PolyGroups");
      for (const std::string& name : params.GetStrings(source)) {
        // Names that are empty, hold a dot or are not among the groups are passed over without an
        // error, so a request may name groups this mesh lacks.
        if (name.empty() || name.find('.') != std::string::npos || !groups.Exists(name))
          continue;
        for (const int polyID : groups.GetInts(name))
          if (polyID >= 0 && unsigned(polyID) < polyCount)
            out.push_back(unsigned(polyID));
      }
    }
  } else if (source == KeyOf(T_SELECT_SMOOTH_GROUPS)) {
    AppendValuePolys(mesh, "SmoothingGroupsPolyIDs", params.GetInts(source), true, out);
  } else if (source == KeyOf(T_SELECT_MATERIALS)) {
    AppendValuePolys(mesh, "MaterialsPolyIDs", NameIndices(mesh, "MaterialsNames", params.GetStrings(source)), false,
                     out);
  } else if (source == KeyOf(T_SELECT_OBJECTS)) {
    AppendValuePolys(mesh, "ObjectsPolyIDs", NameIndices(mesh, "ObjectsNames", params.GetStrings(source)), false, out);
  } else if (source == KeyOf(T_SELECT_INVERTED_NORMALS)) {
    // A signed area below zero marks a triangle wound the opposite way. One such triangle is
    // enough to list its polygon; triangles in none of the groups are not examined.
    const std::vector<std::vector<unsigned int>>& islandTris = mesh.GetTriGroupIDs();
    for (const std::vector<unsigned int>& tris : islandTris)
      for (const unsigned int triID : tris) {
        const CTriUV& tri = mesh.GetTri(triID);
        if (tri.Area(false, true) < 0.0 && tri.GetPolyID() < polyCount)
          out.push_back(tri.GetPolyID());
      }
  } else if (source == KeyOf(T_SELECT_ELEMENT)) {
    std::vector<unsigned int> seeds;
    // When the ids key is present its list supplies the seeds, even if no id in it is usable; only
    // without the key do the active polygons of the working set serve.
    if (params.Exists(KeyOf(T_SELECT_IDS))) {
      // The task refuses ids outside the mesh; a direct caller's are skipped, never read.
      for (const int id : RawIDs(params))
        if (id >= 0 && unsigned(id) < polyCount)
          seeds.push_back(unsigned(id));
    } else {
      mesh.GetActivePrimitiveIDs(seeds, PRIMTYPE_POLY, workingSet, false);
    }
    std::unordered_set<unsigned int> pieces(seeds.begin(), seeds.end());
    NTopo::ConnectedPolys(mesh, pieces, true);
    out = Sorted(pieces);
  } else if (source == KeyOf(T_SELECT_OVERLAPS)) {
    out = Sorted(NGeoTopo::MeshTools::PolyOverlaps(mesh, false, kOverlapGrid, workingSet));
  } else if (source == KeyOf(T_SELECT_PYRAMIDAL_FRUSTUM_SECTION)) {
    // A polygon is taken as soon as one edge of the region borders it, and listed again for each
    // further edge.
    for (const unsigned int edgeID : NTrisSel::RegionEdges(mesh, params)) {
      const CEdgeUV& edge = mesh.GetEdge(edgeID);
      for (unsigned int k = 0; k < edge.GetTrisNB(); ++k) {
        const unsigned int polyID = edge.GetPolyID(k);
        if (polyID >= polyCount)
          continue;
        const CPolyUV& poly = mesh.GetPoly(polyID);
        if (poly.HasProperty(CPolyUV::PROPERTY_VISIBLE) && !poly.HasProperty(CPolyUV::PROPERTY_FILLIN))
          out.push_back(polyID);
      }
    }
  }
  return out;
}

}  // namespace

void Select(CMultiMeshUV& mesh, const CTaskSelectParams& params)
{
  const unsigned int polyCount = mesh.GetPolysNB();
  const std::vector<int> ids = RawIDs(params);
  // Clearing goes through the triangles' selected bit, while the test below and Apply go through
  // the polygon.
  auto deselectAll = [&] {
    for (unsigned int triID = 0; triID < mesh.GetTrisNB(); ++triID)
      mesh.GetTri(triID).UnSetProperty(CTriUV::PROPERTY_SELECTED);
  };
  if (params.Enabled(T_SELECT_RESET_BEFORE_IF_UNSELECTED) && !ids.empty() && ids.front() >= 0 &&
      unsigned(ids.front()) < polyCount && !mesh.GetPoly(unsigned(ids.front())).HasProperty(kSelected))
    deselectAll();
  if (params.Enabled(T_SELECT_RESET_BEFORE))
    deselectAll();

  // Runs after the resets, so a source that starts from the current selection sees what they left.
  std::vector<unsigned int> list = Candidates(mesh, params);

  // The polygons found so far are the seeds and stay in the list, with the grown ones added
  // behind. Growth comes before the island filter, so polygons it reaches on refused islands are
  // dropped as well.
  if (params.Exists(KeyOf(T_SELECT_POLY_AREA))) {
    const std::vector<unsigned int> grown = NTrisSel::GrowRegions(mesh, list, NTrisSel::ReadPolyArea(params));
    list.insert(list.end(), grown.begin(), grown.end());
  }

  const std::vector<bool> keepIsland = IslandFilter(mesh, params, true);
  const std::vector<CMultiMeshUV::SDoubleSubID>& polyIslands = mesh.GetPolyGlobIDToDoubleSubID();
  // A polygon without an island gets NO_PRIM_ID, which the size test rejects before keepIsland is
  // indexed.
  std::erase_if(list, [&](unsigned int polyID) {
    const unsigned int islandID = polyID < polyIslands.size() ? polyIslands[polyID].SubMeshID : NO_PRIM_ID;
    return islandID >= keepIsland.size() || !keepIsland[islandID];
  });

  const EOperation operation = OperationOf(params);
  if (operation == EOperation::Toggle) {
    // A polygon listed again (a seed the wand reaches, a polygon with two flipped triangles)
    // still flips once.
    std::vector<bool> done(polyCount, false);
    // With the list {4, 7, 4}, polygon 4 is flipped at the first entry and skipped at the third; a
    // second flip would restore its old state.
    for (const unsigned int polyID : list) {
      if (done[polyID])
        continue;
      done[polyID] = true;
      Apply(operation, mesh.GetPoly(polyID), kSelected);
    }
    return;
  }
  for (const unsigned int polyID : list)
    Apply(operation, mesh.GetPoly(polyID), kSelected);
}

}
