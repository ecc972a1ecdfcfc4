#pragma once

#include "lib/geometry/CPyramidalFrustum.h"
#include "lib/params/CTaskParamsSelect.h"

#include <string>
#include <vector>

namespace NJIX {

class CDataRayTrace;
class CMultiMeshUV;

// Pieces the modes of the selection task share: reading the request (sources, ids, operation),
// the island filters, the group boundaries and the screen region with its hidden-element test.
namespace NSelectTools {

// --- reading the request

// The key of a definition line ("#All bool" gives "All").
std::string KeyOf(const std::string& line);
// The key of the first source line present in params, in list order; empty when none is.
std::string FirstSource(const CTaskSelectParams& params, const std::vector<std::string>& sources);
// "IDs" as given (signed), empty when absent.
std::vector<int> RawIDs(const CTaskSelectParams& params);
// Edge ids from (polygon id, corner index) pairs; CEx naming the first bad pair (an odd count, a
// polygon outside the mesh, a corner past the polygon's sides), before anything changes.
std::vector<unsigned int> PolyEdgePairsToEdgeIDs(const CMultiMeshUV& mesh, const std::vector<int>& pairs);

// The operation of the request on one flag: "Select" sets, else "DeSelect" clears, else "Mirror"
// toggles; nothing without any of them.
enum class EOperation { None, Set, Clear, Toggle };
EOperation OperationOf(const CTaskSelectParams& params);

template <class Prim>
void Apply(EOperation operation, Prim& prim, unsigned int bit)
{
  switch (operation) {
  case EOperation::Set: prim.SetProperty(bit); break;
  case EOperation::Clear: prim.UnSetProperty(bit); break;
  case EOperation::Toggle:
    if (prim.HasProperty(bit))
      prim.UnSetProperty(bit);
    else
      prim.SetProperty(bit);
    break;
  case EOperation::None: break;
  }
}

// --- island filters

// Which islands a candidate may sit on: one entry per island, true for the islands of "WorkingSet"
// that also pass "FilterIslandVisible" (property 1) and, when filterSelected, "FilterIslandSelected"
// (property 2). Built once so that the filter costs O(1) per candidate.
std::vector<bool> IslandFilter(const CMultiMeshUV& mesh, const CTaskSelectParams& params, bool filterSelected);

// --- group boundaries (the "PolyGroups", "SmoothingGroups", "Materials" and "Objects" sources)

// Edges with two or more triangles, not polygon diagonals, whose first two triangles' polygons
// differ in belonging to the named groups of the mesh's "PolyGroups" table. Names the table lacks
// and polygon ids outside the mesh mark nothing. In edge id order.
std::vector<unsigned int> PolyGroupBoundaryEdges(const CMultiMeshUV& mesh, const std::vector<std::string>& names);
// Edges with two or more triangles, not diagonals, whose two polygons both have a value in the
// per-polygon list at listName (ints; a polygon at or past its end has none): for every value of
// values in order, the edge once when exactly one of its two polygons has it. A missing list gives
// nothing.
std::vector<unsigned int> ValueBoundaryEdges(const CMultiMeshUV& mesh, const std::string& listName,
                                             const std::vector<int>& values);
// The indices in the mesh's strings list at namesList of the given names (first match; names
// not found are dropped); empty when the list is missing.
std::vector<int> NameIndices(const CMultiMeshUV& mesh, const std::string& namesList,
                             const std::vector<std::string>& names);
// The boundary edges of the "PolyGroups", "SmoothingGroups", "Materials" or "Objects" source
// (the key given as its line); empty for any other key.
std::vector<unsigned int> GroupBoundaryEdges(const CMultiMeshUV& mesh, const CTaskSelectParams& params,
                                             const std::string& source);

// --- screen region

// CEx naming the fault when the region keys of params cannot make a frustum: "Section" not made
// of x, y, z triples of at least three points, or the normal, apex or height missing. Checked
// before the task changes anything.
void CheckRegion(const CTaskSelectParams& params);

// The frustum of "PyramidalFrustum" and the ray-casting scene of the space chosen by "XYZSpace",
// rebuilt from the working set's islands when "Raycast" is present. CheckRegion first.
class CRegion
{
public:
  CRegion(CMultiMeshUV& mesh, const CTaskSelectParams& params);

  bool In3D() const { return m_in3D; }
  // Whether the point lies in the frustum, depth included.
  bool Included(const CVector3& point) const { return m_frustum.Included(point, true); }
  // The points where the segment crosses the frustum's sides.
  std::vector<CVector3> Crossings(const CVector3& a, const CVector3& b) const;
  // With "Raycast": whether something lies between the point and its projection on the section;
  // false without "Raycast".
  bool Hidden(const CVector3& point) const;

private:
  static std::vector<CVector3> Section(const CTaskSelectParams& params);

  bool m_in3D = false;
  CPyramidalFrustum m_frustum;
  const CDataRayTrace* m_scene = nullptr;
};

}

}
