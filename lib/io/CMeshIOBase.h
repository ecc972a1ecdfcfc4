#pragma once

#include "lib/core/CMVector.h"
#include "lib/core/CRef.h"
#include "lib/core/CVector3.h"
#include "lib/geometry/GeoTools.h"

#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace NJIX {

// The mesh as a file sees it: flat arrays of positions, normals and polygons, any number of named
// UV sets, the name statements of the file and the lists of error vertices. Every reader fills it
// and every writer reads it; the mesh builder turns it into the library mesh after a load, and the
// export task fills a copy of it before a write. It knows no file format.
//
// Ids are 0-based everywhere; NoIndex stands for a missing UVW or normal id in a corner. A name map
// entry (k, name) names the polygons from k up to the next key of the same map (or the polygon
// count); polygons before the smallest key carry the default name.
//
// Copies share the UV sets' properties trees (counted handles, not thread-safe): a copy and its
// source stay on one thread.
class CMeshIOBase {
public:
  // Corners of one polygon as ids; four inline, so triangles and quads need no heap block.
  using CPolygon = CMVector<4u, unsigned int>;

  // Id of a corner without UVW or normal.
  static constexpr unsigned int NoIndex = 0xFFFFFFFFu;
  // Smallest positive normalised double: w of a UVW made from a position whose z is 0, so that the
  // node does not count as flattened (w = 0 means flat).
  static constexpr double SmallZOffset = 2.2250738585072014e-308;

  // One named UV set.
  class CUVSet {
  public:
    // Unnamed set with empty arrays and a new empty properties table.
    CUVSet();
    explicit CUVSet(std::string name);

    // --- island records in the properties tree ("Mesh.Islands")
    // Whether the properties hold "Mesh.Islands" (false for properties that are not a table).
    bool HasIslandProperties() const;
    // The "Mesh.Islands" child; CExNotFound when absent.
    const CRef& GetIslandProperties() const;
    // Appends one island record (shared, not copied) under the key "0", "1", ... (the table's
    // child count), creating "Mesh.Islands" as an empty table first when missing. CExBadType when
    // "Mesh.Islands" is not a table.
    void AddIslandPropertiesPolyIDBased(CRef record);
    // Re-keys the records of an "Mesh.Islands" table by island: a record's "PolyIDs" (ints) give
    // its islands through polyToIsland (one island id per polygon); the first record met for an
    // island wins, "PolyIDs" is removed from every record that had it, records without it are
    // dropped, and the table ends with one entry per island in ascending order, named by the
    // island id. Polygon ids not below polyToIsland's length are skipped. True when every record
    // had "PolyIDs". CExBadType when a "PolyIDs" is not ints; CExNotATable when islands is not a
    // table.
    static bool IslandPropertiesPolyIDToIslandID(CRef& islands, const std::vector<unsigned>& polyToIsland);
    // The reverse conversion is not supported: no effect, answers false.
    static bool IslandPropertiesIslandIDToPolyID(CRef& islands, const std::vector<unsigned>& polyIDs);

    // --- numbering
    // Compact numbering 0, 1, ... of the UVW ids used by the listed polygons of this set, in order
    // of first use. CExBadArrayIndex for a polygon id that is not below the set's polygon count.
    std::unordered_map<unsigned, unsigned> GetVertIDSubSetMap(const std::vector<int>& polyIDs) const;

    // --- data
    // Unique within its IO object.
    std::string m_Name;
    // UVW coordinates indexed by UVW id; w = 0 marks a flattened node.
    std::vector<CVector3> m_UVWs;
    // One entry per polygon, aligned with the IO object's polygons: the corners as UVW ids, or an
    // empty entry for a polygon without UVs in this set. Empty while the set follows the
    // positions (below): GetUVSet and SetUVSet make it again first.
    mutable std::vector<CPolygon> m_PolyUVWIDs;
    // When not empty, the set's polygons are the IO object's polygons with each position id read
    // through this table (the UVW id of every position) and m_PolyUVWIDs is not held: a set
    // without seams needs no list of its own (see FollowPositions).
    mutable std::vector<unsigned> m_UVWOfPosition;
    // Per UVW id, the polygons that use it; empty until UVWVertIDToUVWPolyIDs builds it, never
    // refreshed afterwards.
    mutable std::vector<CPolygon> m_VertToPolyCache;
    // The set's properties tree, a table; island properties live under "Mesh.Islands".
    CRef m_Properties;
  };

  // --- construction (empty, up axis y); copies take every field, sharing the properties trees
  CMeshIOBase() = default;
  CMeshIOBase(const CMeshIOBase&) = default;
  CMeshIOBase& operator=(const CMeshIOBase&) = default;
  virtual ~CMeshIOBase() = default;

  // Frees all IO data of the concrete object.
  virtual void FreeData() = 0;
  // Empties positions, normals, polygons, normal polygons, UV sets, the material library name, the
  // four name maps and both error-vertex sets; the up axis stays.
  void FreeClassData();

  // --- UV sets (s is a set index)
  std::size_t GetUVSetsNB() const { return m_UVSets.size(); }
  // Index of the set whose name is byte-for-byte equal; -1 when none.
  long FindUVSetID(const std::string& name) const;
  // CCodeEx "UV Channel exceed the size of the UVSets list." when s is not below the set count.
  // A set that follows the positions gets its own list first.
  const CUVSet& GetUVSet(unsigned long s) const;
  // Writable set; same check.
  CUVSet& SetUVSet(unsigned long s);
  // Appends an empty set with a new empty properties table and answers its index. CEx "Trying to
  // create an UV Set that has a name that already exists" (nothing added) for a name in use.
  unsigned long CreateUVSet(const std::string& name);
  // Set s takes the positions as UVWs and the polygons as its polygon UVW ids.
  void CopyXYZToUVW(unsigned long s);
  // Every set whose polygons are the IO object's polygons read through one UVW id per position
  // (a set without seams, such as the one made for a file without UVs) drops its own list and
  // keeps that table instead; GetUVSet and SetUVSet give the list back as it was, so every
  // reader sees the same ids. The IO object's polygons must not change while a set follows them
  // (every reader empties the object first).
  void FollowPositions();
  // Gives every set that follows the positions its own list again.
  void UnfollowPositions() const;
  // Gives every corner of set s that holds NoIndex a UVW: corners without UV that share a position
  // share one new UVW (the position, z = 0 replaced by SmallZOffset), numbered in order of first
  // use after the existing ones. Linear in the number of corners. CEx when such a corner's
  // position id is not below the position count.
  void CheckThenCompleteUVWArrays(unsigned long s);

  // --- flat arrays
  // Fills the object from flat arrays into one UV set "Default": polySizes[i] corners per polygon,
  // their position ids in polyXYZIDs, positions as x, y, z triples in coordsXYZ, the UVW ids of
  // the mapped polygons in polyUVWIDs and the UVWs as triples in coordsUVW; the polygons listed in
  // unmappedPolyIDs get empty UV entries. Answers 0; 2 for a position id out of range, a negative
  // size or a short id list (polygons filled up to the failing one, positions and UVWs empty); 3
  // for a UVW id out of range or a short UVW id list (positions and polygons filled, UVWs empty).
  // CEx, with the object unchanged, for a coordinate that is NaN or infinite.
  int ImportData(const std::vector<int>& polySizes, const std::vector<int>& polyXYZIDs,
                 const std::vector<double>& coordsXYZ, const std::vector<int>& polyUVWIDs,
                 const std::vector<double>& coordsUVW, const std::vector<int>& unmappedPolyIDs);
  // CEx naming the list `what` when one of values is NaN or infinite: such coordinates make every
  // measure of the mesh meaningless and are written as text that no reader takes back.
  static void CheckFinite(std::span<const double> values, const std::string& what);
  // 3D position of every UVW id (uvwCount of them, zero when unused): for each polygon whose UVW
  // entry has its corner count (not 0), the UVW of each corner gets the corner's position; the last
  // corner met wins. Empty when polygons and polygonUVWIDs differ in length. Ids out of range are
  // skipped.
  static std::vector<CVector3> GetXYZForPolygonUVWs(const std::vector<CVector3>& positions,
                                                    const std::vector<CPolygon>& polygons,
                                                    const std::vector<CPolygon>& polygonUVWIDs, unsigned uvwCount);
  std::vector<CVector3> GetXYZForPolygonUVWs(unsigned long s) const;
  // Set s's UVWs written into coords (resized to targetCount triples, existing values kept) in the
  // numbering of targetPolygons: the UVW at corner j of polygon i goes to target id
  // targetPolygons[i][j]. Answers 0; 5 when the polygon counts differ; 4 when a polygon's corner
  // counts differ; 6 for a target id not below targetCount (polygons before the failing one are
  // written).
  int ExportUVWData(std::vector<double>& coords, const std::vector<CPolygon>& targetPolygons, unsigned targetCount,
                    unsigned long s) const;
  // Set s as flat arrays: each polygon's UVW corner count, all UVW ids polygon after polygon, the
  // UVWs as u, v, w triples (the three outputs are replaced).
  void ExportUVWData(std::vector<int>& polySizes, std::vector<int>& polyUVWIDs, std::vector<double>& coordsUVW,
                     unsigned long s) const;
  // The polygons that use UVW id uvw in set s (a polygon using it twice is listed twice); builds
  // the set's cache on first use. CExBadArrayIndex when uvw is not below the set's UVW count.
  const CPolygon& UVWVertIDToUVWPolyIDs(unsigned uvw, unsigned long s) const;
  // Triangle corners given as position ids (three per triangle, n - 2 triangles per polygon of n
  // corners, unmapped polygons skipped) re-expressed as the UVW ids of the same corners. CEx
  // "Bad formed PolyXYZIDs and TriangleXYZIDs lists. ..." when a triangle corner is not a corner
  // of its polygon; CEx also for a size below 2 or lists shorter than the sizes ask for.
  static std::vector<int> TriangleUVWVertIDsToTriangleXYZVertIDs(const std::vector<int>& polySizes,
                                                                 const std::vector<int>& polyXYZIDs,
                                                                 const std::vector<int>& polyUVWIDs,
                                                                 const std::vector<int>& triangleXYZIDs,
                                                                 const std::vector<int>& unmappedPolyIDs);

  // --- names
  // "DefaultObject" (or "DefaultMat"), then every distinct name of the map in ascending byte order.
  std::vector<std::string> GetObjectsNames() const;
  std::vector<std::string> GetMaterialNames() const;
  // One entry per polygon: the index of its name in the list above (0 before the first entry; a
  // name listed twice gives its later index).
  std::vector<int> GetObjectsPolyIDs() const;
  std::vector<int> GetMaterialsPolyIDs() const;
  // One entry per polygon: the integer at the start of its smoothing text, 0 when there is none
  // ("off", empty) or it does not fit an int.
  std::vector<int> GetSmoothingGroups() const;
  // Object name to its polygon ids. With withDefault, polygons before the first object name go to
  // "DefaultObject" (all polygons when there is no object name).
  std::map<std::string, std::vector<int>> GetObjectNamesToPolyIDs(bool withDefault) const;
  // Group name to polygon ids; a group text names several groups separated by blanks (two blanks
  // in a row give an empty name). Polygons before the first entry belong to no group.
  std::map<std::string, std::vector<int>> GetGroupNamesToPolyIDs() const;

  // --- data
  // 3D positions in the system's y-up frame, indexed by position id.
  std::vector<CVector3> m_Positions;
  // Normals, y-up frame, indexed by normal id.
  std::vector<CVector3> m_Normals;
  // Per polygon, its corners as position ids in file order.
  std::vector<CPolygon> m_Polygons;
  // Per polygon, its corners as normal ids; may be shorter than m_Polygons (a file that gives
  // normals only from some face on).
  std::vector<CPolygon> m_NormalPolygons;
  // The UV sets in creation order.
  std::vector<CUVSet> m_UVSets;
  // Text of the material library statement.
  std::string m_MaterialLibName;
  // First polygon id to object name, material name, group text (names separated by blanks) and
  // smoothing-group text.
  std::map<unsigned, std::string> m_ObjectNames;
  std::map<unsigned, std::string> m_MaterialNames;
  std::map<unsigned, std::string> m_GroupNames;
  std::map<unsigned, std::string> m_SmoothingGroups;
  // Vertex ids the system cannot handle, and vertex ids with errors.
  std::unordered_set<unsigned> m_FatalErrorVertices;
  std::unordered_set<unsigned> m_ErrorVertices;
  // Up axis given to the last OBJ read, used again by the OBJ writer.
  NGeo::UP_AXIS m_UpAxis = NGeo::UP_AXIS::y;

private:
  // Set's own list made again from the polygons and its table, which it then drops.
  void Unfollow(const CUVSet& set) const;
  // Shared body of the object and material getters.
  static std::vector<std::string> NamesWithDefault(const std::map<unsigned, std::string>& names,
                                                   const char* defaultName);
  std::vector<int> NameIndexPerPolygon(const std::map<unsigned, std::string>& names, const char* defaultName) const;
};

}
