/*
 * Answers the model-group window's questions from the mesh's grouping data and the group tree.
 * Rows fills a list and IslandSets turns chosen positions of that list into island ids, so both
 * have to read the mesh in the same order. DestinationTiles gathers the tiles that can take those
 * sets, ordered by NaturalLess. ShortageText and NewGroupNames supply the message and the names
 * that go with a distribution. Nothing is kept between calls.
 */
#include "app/panels/NModelGroupSelect.h"

#include "lib/core/CTable.h"
#include "lib/core/CVal.h"
#include "lib/islands/CSubMeshGroup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

namespace NModelGroupSelect {

namespace {

bool IsDigit(char c)
{
  // std::isdigit is undefined for negative values other than EOF, which a plain char above 127 can
  // be; hence the cast.
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Sorts and drops duplicates.
std::vector<int> Normalised(std::vector<int> ids)
{
  std::sort(ids.begin(), ids.end());
  // std::unique drops only equal neighbours, so the sort has to come first.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::string TileName(const std::string& path)
{
  // "RootGroup.Children.T2" gives "T2"; a path without a dot is the name itself.
  const std::size_t dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(dot + 1);
}

}

const char* SourceKey(KINDS kind)
{
  switch (kind) {
    case KIND_OBJECTS: return "ObjectsNames";
    case KIND_MATERIALS: return "MaterialsNames";
    case KIND_POLYGROUPS: return "PolyGroups";
    case KIND_SMOOTHING: return "SmoothingGroupsPolyIDs";
  }
  // Reached only with a value outside the enum. Without a default case, compilers can warn when a
  // new kind is not handled.
  return "";
}

std::vector<std::string> Rows(const NJIX::CVal& mesh, KINDS kind)
{
  const std::string key = SourceKey(kind);
  if (!mesh.Exists(key))
    return {};
  switch (kind) {
    case KIND_OBJECTS:
    case KIND_MATERIALS: return mesh.GetStrings(key);
    case KIND_POLYGROUPS: {
      std::vector<std::string> names;
      for (const NJIX::CTable::CElem& child : mesh.GetTable(key).GetElems())
        names.push_back(child.GetName());
      return names;
    }
    case KIND_SMOOTHING: {
      std::vector<std::string> rows;
      // The mesh holds one value per polygon, and the list shows each value once: 7, 2, 7, 2 gives
      // the rows "2" and "7".
      for (const int value : Normalised(mesh.GetInts(key))) {
        // The longest 32-bit int, "-2147483648", takes 11 characters and the terminator.
        char text[16];
        std::snprintf(text, sizeof text, "%i", value);
        rows.push_back(text);
      }
      return rows;
    }
  }
  return {};
}

std::vector<std::vector<int>> IslandSetsByValue(const std::vector<int>& perPolygon, const std::vector<int>& values,
                                                const std::vector<std::uint32_t>& polyIsland,
                                                std::uint32_t islandCount)
{
  std::vector<std::vector<int>> sets;
  const std::size_t polygons = std::min(perPolygon.size(), polyIsland.size());
  for (const int value : values) {
    std::vector<int> islands;
    // With perPolygon 0, 1, 0, polyIsland 5, 6, 5 and 7 islands, the value 0 collects 5 twice, and
    // Normalised leaves one 5. Each value scans all polygons again.
    for (std::size_t polyID = 0; polyID < polygons; ++polyID)
      if (perPolygon[polyID] == value && polyIsland[polyID] < islandCount)
        islands.push_back(int(polyIsland[polyID]));
    // Empty sets are pushed as well, so that set k always belongs to value k.
    sets.push_back(Normalised(std::move(islands)));
  }
  return sets;
}

std::vector<std::vector<int>> IslandSetsByPolygons(const std::vector<std::vector<int>>& polygonsPerRow,
                                                   const std::vector<std::uint32_t>& polyIsland,
                                                   std::uint32_t islandCount)
{
  std::vector<std::vector<int>> sets;
  for (const std::vector<int>& polygons : polygonsPerRow) {
    std::vector<int> islands;
    // The range tests come before the last one because that one indexes polyIsland with the id.
    for (const int polyID : polygons)
      if (polyID >= 0 && std::size_t(polyID) < polyIsland.size() && polyIsland[std::size_t(polyID)] < islandCount)
        islands.push_back(int(polyIsland[std::size_t(polyID)]));
    sets.push_back(Normalised(std::move(islands)));
  }
  return sets;
}

std::vector<std::vector<int>> IslandSets(const NJIX::CVal& mesh, KINDS kind, const std::vector<int>& rows,
                                         const std::vector<std::uint32_t>& polyIsland, std::uint32_t islandCount)
{
  const auto ints = [&](const char* key) { return mesh.Exists(key) ? mesh.GetInts(key) : std::vector<int>(); };
  switch (kind) {
    // The row itself serves as the value to look for: the per-polygon numbers of objects and
    // materials are positions in their name lists.
    case KIND_OBJECTS: return IslandSetsByValue(ints("ObjectsPolyIDs"), rows, polyIsland, islandCount);
    case KIND_MATERIALS: return IslandSetsByValue(ints("MaterialsPolyIDs"), rows, polyIsland, islandCount);
    case KIND_SMOOTHING: {
      // Here a row is a position among the distinct values, not a value: with the rows "2" and
      // "7", row 1 means 7. Going through Rows keeps the order equal to the one shown. A row
      // outside the list yields no set at all, while a polygroup row outside its table yields an
      // empty one.
      const std::vector<std::string> shown = Rows(mesh, KIND_SMOOTHING);
      std::vector<int> values;
      for (const int row : rows)
        if (row >= 0 && std::size_t(row) < shown.size())
          values.push_back(std::stoi(shown[std::size_t(row)]));
      return IslandSetsByValue(ints("SmoothingGroupsPolyIDs"), values, polyIsland, islandCount);
    }
    case KIND_POLYGROUPS: {
      std::vector<std::vector<int>> polygons;
      const std::vector<NJIX::CTable::CElem> groups = mesh.Exists("PolyGroups")
                                                          ? mesh.GetTable("PolyGroups").GetElems()
                                                          : std::vector<NJIX::CTable::CElem>();
      for (const int row : rows)
        polygons.push_back(row >= 0 && std::size_t(row) < groups.size() ? groups[std::size_t(row)].Ref()->GetInts()
                                                                         : std::vector<int>());
      return IslandSetsByPolygons(polygons, polyIsland, islandCount);
    }
  }
  return {};
}

bool NaturalLess(const std::string& a, const std::string& b)
{
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    // Digit runs are compared as whole numbers only when both names have one at this point. For
    // "T2" and "T10" the T's match, then "2" is shorter than "10" and comes first.
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      const std::size_t startA = i;
      const std::size_t startB = j;
      while (i < a.size() && IsDigit(a[i]))
        ++i;
      while (j < b.size() && IsDigit(b[j]))
        ++j;
      // Compared without leading zeros: first by length, then digit by digit.
      std::size_t digitsA = startA;
      // The + 1 keeps the last digit, so "000" becomes "0" and not an empty number.
      while (digitsA + 1 < i && a[digitsA] == '0')
        ++digitsA;
      std::size_t digitsB = startB;
      while (digitsB + 1 < j && b[digitsB] == '0')
        ++digitsB;
      // Comparing text instead of converting it means that a run of any length cannot overflow.
      const std::string_view numberA(a.data() + digitsA, i - digitsA);
      const std::string_view numberB(b.data() + digitsB, j - digitsB);
      if (numberA.size() != numberB.size())
        return numberA.size() < numberB.size();
      if (numberA != numberB)
        return numberA < numberB;
      // Same number, different zeros: "T2" has the shorter run and precedes "T02", so the two
      // never count as equal.
      if (i - startA != j - startB)
        return i - startA < j - startB;
      // Both positions already stand behind the runs; falling through would skip a character.
      continue;
    }
    if (a[i] != b[j])
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // One name is used up here, so the shorter one comes first; equal names give false, as a sort's
  // ordering must.
  return a.size() - i < b.size() - j;
}

bool AnyTileSelected(const NJIX::CRef& rootGroup)
{
  bool selected = false;
  NJIX::CSubMeshGroup::Recursion(rootGroup, -1, [&](const NJIX::CRef& group) {
    const auto& node = dynamic_cast<const NJIX::CSubMeshGroup&>(*group);
    // The callback cannot stop the walk, so the flag stays true once a selected tile was found.
    selected = selected || (node.IsTile() && node.IsSelected());
  });
  return selected;
}

std::vector<std::string> DestinationTiles(const NJIX::CRef& rootGroup, bool selectedOnly)
{
  std::vector<NJIX::CSubMeshGroup::GroupAndName> groups;
  NJIX::CSubMeshGroup::FindGroupsAndPathByDepth(rootGroup, groups, -1, "RootGroup");
  std::vector<std::string> paths;
  for (const auto& [group, path] : groups) {
    const auto& node = dynamic_cast<const NJIX::CSubMeshGroup&>(*group);
    // The root is no destination, even when it is a tile itself.
    if (node.IsRoot() || !node.IsTile() || node.IsLocked())
      continue;
    if (selectedOnly && !node.IsSelected())
      continue;
    paths.push_back(path);
  }
  // Tiles whose names compare equal under different paths keep the order in which the tree walk
  // found them.
  std::stable_sort(paths.begin(), paths.end(),
                   [](const std::string& a, const std::string& b) { return NaturalLess(TileName(a), TileName(b)); });
  return paths;
}

std::string ShortageText(std::size_t sets, std::size_t tiles)
{
  char count[32];
  // Meant for more sets than tiles, since the difference is unsigned: 5 sets and 3 tiles ask for
  // 2. The cast matches "%lu" whatever type size_t is.
  std::snprintf(count, sizeof count, "%lu", static_cast<unsigned long>(sets - tiles));
  return std::string("Not enough available tiles (selected and not locked) for the number of set to distribute.\n"
                     " Please add ") +
         count + " tiles.";
}

std::vector<std::string> NewGroupNames(const std::set<std::string>& existing, std::size_t count)
{
  std::vector<std::string> names;
  // The counter moves on for taken names too: with "G0" and "G2" existing, two new names are "G1"
  // and "G3".
  std::size_t n = 0;
  while (names.size() < count) {
    std::string name = "G" + std::to_string(n++);
    if (existing.count(name) == 0)
      names.push_back(std::move(name));
  }
  return names;
}

}
