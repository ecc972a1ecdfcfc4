#pragma once

#include "lib/core/CRef.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace NJIX {
class CVal;
}

// The logic of the model-group window (CFeatureModelGroupSelect) as plain functions over the
// mesh's grouping data: the rows each list shows, the island sets of chosen rows, the destination
// tiles of a distribution and the names of new groups. No window, no command.
namespace NModelGroupSelect {

// The four lists, left to right in the window's order of ids: objects, materials, polygroups,
// smoothing groups.
enum KINDS : int { KIND_OBJECTS = 0, KIND_MATERIALS = 1, KIND_POLYGROUPS = 2, KIND_SMOOTHING = 3 };

// The mesh child a list is filled from: "ObjectsNames", "MaterialsNames", "PolyGroups",
// "SmoothingGroupsPolyIDs".
const char* SourceKey(KINDS kind);
// The rows of a list from the mesh (a CMultiMeshUV value): names in stored order, polygroup
// names in table order, the distinct smoothing values ascending written with "%i". Empty when the
// mesh has no such child.
std::vector<std::string> Rows(const NJIX::CVal& mesh, KINDS kind);

// One island set (ascending, no duplicates) per chosen value: polygon p contributes the island
// polyIsland[p] when perPolygon[p] equals the value. Polygons past either array or without island
// (an id at or above islandCount) contribute nothing; a value no polygon has gives an empty set.
std::vector<std::vector<int>> IslandSetsByValue(const std::vector<int>& perPolygon, const std::vector<int>& values,
                                                const std::vector<std::uint32_t>& polyIsland,
                                                std::uint32_t islandCount);
// The same when each chosen row lists its polygon ids.
std::vector<std::vector<int>> IslandSetsByPolygons(const std::vector<std::vector<int>>& polygonsPerRow,
                                                   const std::vector<std::uint32_t>& polyIsland,
                                                   std::uint32_t islandCount);
// The sets of the rows at `rows` (positions in the list, ascending) of a kind, from the mesh.
std::vector<std::vector<int>> IslandSets(const NJIX::CVal& mesh, KINDS kind, const std::vector<int>& rows,
                                         const std::vector<std::uint32_t>& polyIsland, std::uint32_t islandCount);

// Whether a comes before b with runs of digits compared as numbers ("T2" before "T10"); equal
// numbers with more leading zeros come later; otherwise byte order.
bool NaturalLess(const std::string& a, const std::string& b);

// Whether some group below or at the root is a selected tile.
bool AnyTileSelected(const NJIX::CRef& rootGroup);
// The full paths ("RootGroup.Children.…") of the tiles that can receive a set, sorted naturally by
// tile name: every tile that is not locked and, when `selectedOnly`, selected.
std::vector<std::string> DestinationTiles(const NJIX::CRef& rootGroup, bool selectedOnly);
// The box text of too few destination tiles.
std::string ShortageText(std::size_t sets, std::size_t tiles);

// `count` new group names "G" + n, n counting from 0 for the whole call, skipping the names in
// `existing`.
std::vector<std::string> NewGroupNames(const std::set<std::string>& existing, std::size_t count);

}
