/*
 * Keeps a mesh as flat arrays tied together by ids and converts it to and from plain arrays, name
 * lists and lookup maps. A polygon's index links its position corners, its entry in each UV set
 * and the name ranges, so these lists must stay in step. A UV set without seams may swap its
 * polygon list for a table from position id to UVW id; GetUVSet and SetUVSet undo this, which is
 * why the methods here fetch an existing set through them before reading its list. Name maps store
 * just the first polygon of each range, and the name getters expand them to the current polygon
 * count.
 */
#include "lib/io/CMeshIOBase.h"

#include "lib/core/CEx.h"
#include "lib/core/CVal.h"
#include "lib/core/NMiscTools.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <set>
#include <system_error>
#include <utility>

namespace NJIX {

namespace {

const char* const kIslandsPath = "Mesh.Islands";

// Calls f(name, first, end) for every entry of a name map: the polygons from its key up to the next
// key, clamped to the polygon count (a name given after the last face covers nothing).
template <class F>
void ForEachNameRange(const std::map<unsigned, std::string>& names, std::size_t polyCount, F&& f) {
  // With 10 polygons and the keys 0, 4 and 12, the ranges are 0 to 4, 4 to 10 and 10 to 10. The
  // last one is empty but f is still called for it, so f must accept first equal to end.
  for (auto it = names.begin(); it != names.end(); ++it) {
    const auto next = std::next(it);
    const std::size_t end = next == names.end() ? polyCount : std::min<std::size_t>(next->first, polyCount);
    const std::size_t first = std::min<std::size_t>(it->first, end);
    f(it->second, first, end);
  }
}

// The integer that starts the text (leading white space and a sign allowed), 0 when there is none
// or it does not fit an int.
int LeadingInt(const std::string& text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')) ++p;
  // from_chars accepts a minus sign but no plus, so one plus is skipped here. It is left in place
  // when a minus follows, which makes "+-5" fail and give 0 rather than -5.
  if (p != end && *p == '+' && p + 1 != end && *(p + 1) != '-') ++p;
  int value = 0;
  const auto [ptr, ec] = std::from_chars(p, end, value);
  return ec == std::errc() ? value : 0;
}

}

// --- CUVSet

CMeshIOBase::CUVSet::CUVSet() : m_Properties(VT_TABLE) {}

CMeshIOBase::CUVSet::CUVSet(std::string name) : m_Name(std::move(name)), m_Properties(VT_TABLE) {}

bool CMeshIOBase::CUVSet::HasIslandProperties() const {
  return m_Properties && m_Properties->Exists(kIslandsPath);
}

const CRef& CMeshIOBase::CUVSet::GetIslandProperties() const {
  if (!m_Properties) throw CExNotFound(kIslandsPath);
  return m_Properties->GetRef(kIslandsPath);
}

void CMeshIOBase::CUVSet::AddIslandPropertiesPolyIDBased(CRef record) {
  if (!m_Properties) m_Properties = CRef(VT_TABLE);
  if (!m_Properties->Exists(kIslandsPath)) m_Properties->Add(kIslandsPath, CRef(VT_TABLE));
  // Taken by reference so that the record added below lands in the set's own tree and not in a
  // separate handle.
  CRef& islands = m_Properties->SetRef(kIslandsPath);
  if (!islands || !islands->IsTable()) {
    throw CExBadType(kIslandsPath, VT_TABLE, islands ? islands->GetType() : VT_NONE);
  }
  // The size is read before the insertion, so the first record gets "0" and the third "2".
  const std::string key = std::to_string(islands->GetTable().Size());
  islands->Add(key, std::move(record));
}

bool CMeshIOBase::CUVSet::IslandPropertiesPolyIDToIslandID(CRef& islands, const std::vector<unsigned>& polyToIsland) {
  if (!islands) throw CExNotATable(VT_NONE);
  if (!islands->IsTable()) throw CExNotATable(islands->GetType());
  // Holds a handle to each record that stays, so the records survive the clearing of the table
  // below. The numeric key also sets the final order: island 2 comes before island 10, which text
  // keys would reverse.
  std::map<unsigned, CRef> byIsland;
  std::size_t converted = 0;
  const CTable& table = islands->GetTable();
  const std::size_t childCount = table.Size();
  for (std::size_t i = 0; i < childCount; ++i) {
    CRef record = table.GetAt(i);
    if (!record || !record->Exists("PolyIDs")) continue;
    const CVal& polyIDs = record->Get("PolyIDs");
    if (polyIDs.GetType() != VT_INTS) throw CExBadType("PolyIDs", VT_INTS, polyIDs.GetType());
    for (const int polyID : polyIDs.GetInts()) {
      // A negative id becomes a very large unsigned number, so the one range test below skips it
      // too.
      const unsigned p = static_cast<unsigned>(polyID);
      if (p >= polyToIsland.size()) continue;
      // emplace leaves an existing entry alone, which is how the first record wins. With
      // polyToIsland {2, 2, 0, 1}, a record whose PolyIDs are {0, 3} is entered for islands 2 and
      // 1, and both entries then share that one record.
      byIsland.emplace(polyToIsland[p], record);
    }
    // Done after the loop above, which still reads the ids from the record.
    record->Remove("PolyIDs");
    ++converted;
  }
  CTable& rebuilt = islands->SetTable();
  rebuilt.Clear();
  for (auto& [island, record] : byIsland) rebuilt.Append(std::to_string(island), record, true);
  // An empty table answers true. A record whose polygon ids were all out of range counts as
  // converted although no island refers to it.
  return converted == childCount;
}

bool CMeshIOBase::CUVSet::IslandPropertiesIslandIDToPolyID(CRef& /*islands*/, const std::vector<unsigned>& /*polyIDs*/) {
  return false;
}

std::unordered_map<unsigned, unsigned> CMeshIOBase::CUVSet::GetVertIDSubSetMap(const std::vector<int>& polyIDs) const {
  std::unordered_map<unsigned, unsigned> numbering;
  unsigned next = 0;
  for (const int polyID : polyIDs) {
    const auto p = static_cast<unsigned>(polyID);
    // Reads the list directly, without GetUVSet. A set that follows the positions holds no list,
    // so fetch the set through GetUVSet or SetUVSet before calling this. Negative ids turn into
    // large numbers and end up here as well.
    if (p >= m_PolyUVWIDs.size()) {
      throw CExBadArrayIndex(p, static_cast<unsigned long long>(m_PolyUVWIDs.size()) - 1);
    }
    for (const unsigned uvw : m_PolyUVWIDs[p]) {
      // The counter moves on just when the id is new. Polygons with the corners {7, 3, 7} and {3,
      // 9} give 7 the number 0, 3 the number 1 and 9 the number 2.
      if (numbering.emplace(uvw, next).second) ++next;
    }
  }
  return numbering;
}

// --- CMeshIOBase

void CMeshIOBase::FreeClassData() {
  m_Positions.clear();
  m_Normals.clear();
  m_UVSets.clear();
  m_Polygons.clear();
  m_NormalPolygons.clear();
  m_MaterialLibName.clear();
  m_ObjectNames.clear();
  m_MaterialNames.clear();
  m_GroupNames.clear();
  m_SmoothingGroups.clear();
  m_FatalErrorVertices.clear();
  m_ErrorVertices.clear();
}

long CMeshIOBase::FindUVSetID(const std::string& name) const {
  for (std::size_t s = 0; s < m_UVSets.size(); ++s) {
    if (m_UVSets[s].m_Name == name) return static_cast<long>(s);
  }
  return -1;
}

const CMeshIOBase::CUVSet& CMeshIOBase::GetUVSet(unsigned long s) const {
  if (s >= m_UVSets.size()) JIX_CODE_EX("UV Channel exceed the size of the UVSets list.");
  // Even this const getter can rewrite the set's mutable fields, so two threads must not fetch the
  // same following set at once.
  Unfollow(m_UVSets[s]);
  return m_UVSets[s];
}

CMeshIOBase::CUVSet& CMeshIOBase::SetUVSet(unsigned long s) {
  if (s >= m_UVSets.size()) JIX_CODE_EX("UV Channel exceed the size of the UVSets list.");
  Unfollow(m_UVSets[s]);
  return m_UVSets[s];
}

void CMeshIOBase::FollowPositions() {
  const std::size_t positionCount = m_Positions.size();
  for (CUVSet& set : m_UVSets) {
    // Skips sets that already follow, sets whose list is not aligned with the polygons, and meshes
    // without polygons, where there is nothing to save.
    if (!set.m_UVWOfPosition.empty() || set.m_PolyUVWIDs.size() != m_Polygons.size() || m_Polygons.empty()) continue;
    // NoIndex marks a position no corner has met yet, so a set holding it cannot follow.
    std::vector<unsigned> uvwOf(positionCount, NoIndex);
    bool follows = true;
    for (std::size_t p = 0; p < m_Polygons.size() && follows; ++p) {
      const CPolygon& corners = m_Polygons[p];
      const CPolygon& uvCorners = set.m_PolyUVWIDs[p];
      // Unfollow rebuilds each entry with the corner count of its polygon, so an entry of another
      // length, such as the empty one of an unmapped polygon, could not be restored.
      if (uvCorners.size() != corners.size() || corners.empty()) {
        follows = false;
        break;
      }
      for (unsigned k = 0; k < corners.size(); ++k) {
        const unsigned position = corners[k];
        const unsigned uvw = uvCorners[k];
        if (position >= positionCount || uvw == NoIndex) {
          follows = false;
          break;
        }
        unsigned& known = uvwOf[position];
        if (known == NoIndex) {
          known = uvw;
        } else if (known != uvw) {
          // A seam: if position 5 has UVW 8 in one polygon and UVW 12 in another, one table entry
          // cannot hold both, and the set keeps its list.
          follows = false;
          break;
        }
      }
    }
    if (!follows) continue;
    // The table has at least one entry here, since every polygon had a corner with a valid
    // position. That matters because an empty table means that the set does not follow. Positions
    // used by no corner keep NoIndex, which Unfollow does not read.
    set.m_UVWOfPosition = std::move(uvwOf);
    // Swapping with an empty temporary gives the memory back; clear would keep the capacity and
    // lose the saving.
    std::vector<CPolygon>().swap(set.m_PolyUVWIDs);
  }
}

void CMeshIOBase::UnfollowPositions() const {
  for (const CUVSet& set : m_UVSets) Unfollow(set);
}

void CMeshIOBase::Unfollow(const CUVSet& set) const {
  if (set.m_UVWOfPosition.empty()) return;
  std::vector<CPolygon> polygons(m_Polygons.size());
  for (std::size_t p = 0; p < m_Polygons.size(); ++p) {
    const CPolygon& corners = m_Polygons[p];
    CPolygon& uvCorners = polygons[p];
    uvCorners.resize(corners.size());
    // The table is read without a range check. FollowPositions has checked every corner against
    // the position count, which is the table's length, and this holds as long as the polygons stay
    // unchanged.
    for (unsigned k = 0; k < corners.size(); ++k) uvCorners[k] = set.m_UVWOfPosition[corners[k]];
  }
  // The list is complete before it replaces the old one, and the table goes last because its
  // presence marks the set as following. If an allocation fails earlier, the set is left as it
  // was.
  set.m_PolyUVWIDs = std::move(polygons);
  std::vector<unsigned>().swap(set.m_UVWOfPosition);
}

unsigned long CMeshIOBase::CreateUVSet(const std::string& name) {
  if (FindUVSetID(name) >= 0) throw CEx("Trying to create an UV Set that has a name that already exists");
  // The vector may move its elements when it grows, so references obtained earlier from GetUVSet
  // or SetUVSet must not be used after this.
  m_UVSets.emplace_back(name);
  return m_UVSets.size() - 1;
}

void CMeshIOBase::CopyXYZToUVW(unsigned long s) {
  // SetUVSet drops a position table first. If one were left, the next fetch would rebuild the list
  // from it and overwrite the ids assigned below.
  CUVSet& set = SetUVSet(s);
  // Here z is copied as it is, so a position with z = 0 gives a UVW that counts as flattened,
  // unlike in CheckThenCompleteUVWArrays.
  set.m_UVWs = m_Positions;
  set.m_PolyUVWIDs = m_Polygons;
}

void CMeshIOBase::CheckThenCompleteUVWArrays(unsigned long s) {
  CUVSet& set = SetUVSet(s);
  // New ids continue after the existing ones. With 4 UVWs and corners without UV at positions 9, 2
  // and 9, the corners get the ids 4, 5 and 4, and positionOfNewID ends as {9, 2}.
  const auto firstNewID = static_cast<unsigned>(set.m_UVWs.size());
  // Position id -> new UVW id (a flat array is the cheapest map for dense position ids), and the
  // position of each new UVW in order. The UVWs are made in a second pass: gathering the positions
  // apart from the id walk keeps the random reads independent of each other.
  std::vector<unsigned> newIDOfPosition;
  std::vector<unsigned> positionOfNewID;
  const std::size_t polyCount = std::min(m_Polygons.size(), set.m_PolyUVWIDs.size());
  for (std::size_t p = 0; p < polyCount; ++p) {
    CPolygon& uvCorners = set.m_PolyUVWIDs[p];
    const CPolygon& corners = m_Polygons[p];
    // Runs over the UV entry and not over the polygon, so a polygon with an empty entry stays
    // without UVs.
    for (unsigned c = 0; c < uvCorners.size(); ++c) {
      if (uvCorners[c] != NoIndex) continue;
      if (c >= corners.size() || corners[c] >= m_Positions.size()) {
        throw CEx("A polygon corner without UV has no valid position: polygon " + std::to_string(p) + ", corner " +
                  std::to_string(c) + ".");
      }
      const unsigned position = corners[c];
      // Allocated at the first missing corner, so a set that is already complete does not pay for
      // an array of the size of the positions.
      if (newIDOfPosition.empty()) newIDOfPosition.assign(m_Positions.size(), NoIndex);
      unsigned& newID = newIDOfPosition[position];
      if (newID == NoIndex) {
        newID = firstNewID + static_cast<unsigned>(positionOfNewID.size());
        positionOfNewID.push_back(position);
      }
      uvCorners[c] = newID;
    }
  }
  set.m_UVWs.resize(firstNewID + positionOfNewID.size());
  for (std::size_t i = 0; i < positionOfNewID.size(); ++i) {
    CVector3& uvw = set.m_UVWs[firstNewID + i];
    uvw = m_Positions[positionOfNewID[i]];
    // The comparison is also true for -0.0, which is replaced in the same way.
    if (uvw.z == 0.0) uvw.z = SmallZOffset;
  }
}

int CMeshIOBase::ImportData(const std::vector<int>& polySizes, const std::vector<int>& polyXYZIDs,
                            const std::vector<double>& coordsXYZ, const std::vector<int>& polyUVWIDs,
                            const std::vector<double>& coordsUVW, const std::vector<int>& unmappedPolyIDs) {
  // Both checks come before FreeData because they throw: bad input must not cost the caller the
  // mesh already held.
  CheckFinite(coordsXYZ, "XYZ coordinates");
  CheckFinite(coordsUVW, "UVW coordinates");
  // Must come before CreateUVSet, which throws if a set named "Default" is left from an earlier
  // import.
  FreeData();
  const unsigned long s = CreateUVSet("Default");

  // The division drops an incomplete triple at the end: 7 numbers make 2 positions.
  const std::size_t positionCount = coordsXYZ.size() / 3;
  m_Polygons.resize(polySizes.size());
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < polySizes.size(); ++i) {
    const int size = polySizes[i];
    // The cursor does not pass the end of the list, so the subtraction cannot wrap. The size is
    // tested for being negative before it is cast to an unsigned type.
    if (size < 0 || polyXYZIDs.size() - cursor < static_cast<std::size_t>(size)) return 2;
    CPolygon& polygon = m_Polygons[i];
    polygon.reserve(static_cast<unsigned>(size));
    for (int c = 0; c < size; ++c) {
      // A negative id wraps to a large unsigned value and is refused by the same test as an id
      // that is too high.
      const auto id = static_cast<unsigned>(polyXYZIDs[cursor++]);
      if (id >= positionCount) return 2;
      polygon.push_back(id);
    }
  }
  m_Positions.resize(positionCount);
  for (std::size_t v = 0; v < positionCount; ++v) {
    m_Positions[v] = CVector3(coordsXYZ[3 * v], coordsXYZ[3 * v + 1], coordsXYZ[3 * v + 2]);
  }

  const std::set<int> unmapped(unmappedPolyIDs.begin(), unmappedPolyIDs.end());
  const std::size_t uvwCount = coordsUVW.size() / 3;
  CUVSet& set = m_UVSets[s];
  set.m_PolyUVWIDs.resize(polySizes.size());
  cursor = 0;
  for (std::size_t i = 0; i < polySizes.size(); ++i) {
    // The cursor stays where it is, because polyUVWIDs has no ids for unmapped polygons. With the
    // sizes 3, 4 and 3 and polygon 1 unmapped, polygon 2 reads its ids from index 3. In
    // polyXYZIDs, by contrast, every polygon has its ids.
    if (unmapped.count(static_cast<int>(i)) != 0) continue;
    const auto size = static_cast<std::size_t>(polySizes[i]);
    if (polyUVWIDs.size() - cursor < size) return 3;
    CPolygon& uvCorners = set.m_PolyUVWIDs[i];
    uvCorners.reserve(static_cast<unsigned>(size));
    for (std::size_t c = 0; c < size; ++c) {
      const auto id = static_cast<unsigned>(polyUVWIDs[cursor++]);
      if (id >= uvwCount) return 3;
      uvCorners.push_back(id);
    }
  }
  set.m_UVWs.resize(uvwCount);
  for (std::size_t u = 0; u < uvwCount; ++u) {
    set.m_UVWs[u] = CVector3(coordsUVW[3 * u], coordsUVW[3 * u + 1], coordsUVW[3 * u + 2]);
  }
  return 0;
}

void CMeshIOBase::CheckFinite(std::span<const double> values, const std::string& what) {
  const auto bad = std::find_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); });
  if (bad == values.end()) return;
  // The reported position counts single numbers from 0, not points: 7 is the y of the third point,
  // since 7 = 3 * 2 + 1.
  throw CEx("The " + what + " hold a value that is not a finite number (NaN or infinite) at position " +
            std::to_string(bad - values.begin()) + ": every coordinate must be a finite number.");
}

std::vector<CVector3> CMeshIOBase::GetXYZForPolygonUVWs(const std::vector<CVector3>& positions,
                                                        const std::vector<CPolygon>& polygons,
                                                        const std::vector<CPolygon>& polygonUVWIDs, unsigned uvwCount) {
  if (polygons.size() != polygonUVWIDs.size()) return {};
  std::vector<CVector3> result(uvwCount);
  for (std::size_t p = 0; p < polygons.size(); ++p) {
    const CPolygon& corners = polygons[p];
    const CPolygon& uvCorners = polygonUVWIDs[p];
    if (uvCorners.empty() || uvCorners.size() != corners.size()) continue;
    for (unsigned c = 0; c < corners.size(); ++c) {
      // NoIndex corners fall out here too, as their id is above any UVW count in use.
      if (uvCorners[c] >= uvwCount || corners[c] >= positions.size()) continue;
      result[uvCorners[c]] = positions[corners[c]];
    }
  }
  return result;
}

std::vector<CVector3> CMeshIOBase::GetXYZForPolygonUVWs(unsigned long s) const {
  // Fetching through GetUVSet matters here: a following set read directly would have an empty
  // list, and the length test in the static overload would then give an empty result.
  const CUVSet& set = GetUVSet(s);
  return GetXYZForPolygonUVWs(m_Positions, m_Polygons, set.m_PolyUVWIDs, static_cast<unsigned>(set.m_UVWs.size()));
}

int CMeshIOBase::ExportUVWData(std::vector<double>& coords, const std::vector<CPolygon>& targetPolygons,
                               unsigned targetCount, unsigned long s) const {
  const CUVSet& set = GetUVSet(s);
  if (targetPolygons.size() != set.m_PolyUVWIDs.size()) return 5;
  // The count is widened before the multiplication, because 3 * 1,500,000,000 does not fit 32
  // bits. Targets that no corner reaches keep the value they had, or 0 if the resize added them.
  coords.resize(std::size_t(targetCount) * 3, 0.0);
  for (std::size_t p = 0; p < targetPolygons.size(); ++p) {
    const CPolygon& uvCorners = set.m_PolyUVWIDs[p];
    const CPolygon& targets = targetPolygons[p];
    if (uvCorners.size() != targets.size()) return 4;
    for (unsigned c = 0; c < targets.size(); ++c) {
      const unsigned t = targets[c];
      if (t >= targetCount) return 6;
      // A corner holding NoIndex ends here as well, so a set with missing UVs has to go through
      // CheckThenCompleteUVWArrays first.
      if (uvCorners[c] >= set.m_UVWs.size()) JIX_CODE_EX("A UV polygon refers to a UVW outside its UV set.");
      const CVector3& uvw = set.m_UVWs[uvCorners[c]];
      // Corners that share a target id overwrite each other, and the last one visited stays.
      coords[3 * std::size_t(t)] = uvw.x;
      coords[3 * std::size_t(t) + 1] = uvw.y;
      coords[3 * std::size_t(t) + 2] = uvw.z;
    }
  }
  return 0;
}

void CMeshIOBase::ExportUVWData(std::vector<int>& polySizes, std::vector<int>& polyUVWIDs,
                                std::vector<double>& coordsUVW, unsigned long s) const {
  const CUVSet& set = GetUVSet(s);
  polySizes.clear();
  polyUVWIDs.clear();
  coordsUVW.clear();
  polySizes.reserve(set.m_PolyUVWIDs.size());
  for (const CPolygon& uvCorners : set.m_PolyUVWIDs) {
    // A polygon without UVs is written as size 0 with no ids, which keeps the sizes aligned with
    // the mesh's polygons.
    polySizes.push_back(static_cast<int>(uvCorners.size()));
    // A NoIndex corner comes out as -1.
    for (const unsigned id : uvCorners) polyUVWIDs.push_back(static_cast<int>(id));
  }
  coordsUVW.reserve(3 * set.m_UVWs.size());
  for (const CVector3& uvw : set.m_UVWs) {
    coordsUVW.push_back(uvw.x);
    coordsUVW.push_back(uvw.y);
    coordsUVW.push_back(uvw.z);
  }
}

const CMeshIOBase::CPolygon& CMeshIOBase::UVWVertIDToUVWPolyIDs(unsigned uvw, unsigned long s) const {
  const CUVSet& set = GetUVSet(s);
  if (uvw >= set.m_UVWs.size()) {
    throw CExBadArrayIndex(uvw, static_cast<unsigned long long>(set.m_UVWs.size()) - 1);
  }
  // An empty cache means that it was not built yet. The check above guarantees at least one UVW,
  // so a built cache is not empty and the work is done once.
  if (set.m_VertToPolyCache.empty()) {
    std::vector<CPolygon> cache(set.m_UVWs.size());
    for (std::size_t p = 0; p < set.m_PolyUVWIDs.size(); ++p) {
      for (const unsigned id : set.m_PolyUVWIDs[p]) {
        // Passes over corners without a UVW, whose NoIndex would lie outside the cache.
        if (id < cache.size()) cache[id].push_back(static_cast<unsigned>(p));
      }
    }
    set.m_VertToPolyCache = std::move(cache);
  }
  return set.m_VertToPolyCache[uvw];
}

std::vector<int> CMeshIOBase::TriangleUVWVertIDsToTriangleXYZVertIDs(const std::vector<int>& polySizes,
                                                                     const std::vector<int>& polyXYZIDs,
                                                                     const std::vector<int>& polyUVWIDs,
                                                                     const std::vector<int>& triangleXYZIDs,
                                                                     const std::vector<int>& unmappedPolyIDs) {
  const std::set<int> unmapped(unmappedPolyIDs.begin(), unmappedPolyIDs.end());
  std::vector<int> result;
  result.reserve(triangleXYZIDs.size());
  // d walks the corner lists of the polygons and t the triangle corners. A skipped polygon moves
  // neither, so all three id lists must leave out the unmapped polygons, whereas polySizes
  // includes them.
  std::size_t d = 0;
  std::size_t t = 0;
  for (std::size_t i = 0; i < polySizes.size(); ++i) {
    if (unmapped.count(static_cast<int>(i)) != 0) continue;
    const int size = polySizes[i];
    // Also keeps n - 2 below from wrapping around. A size of 2 passes and yields no triangle,
    // though its two corners are still stepped over.
    if (size < 2) {
      throw CEx("Bad formed PolySizes list. Polygon " + std::to_string(i) + " has fewer than two corners.");
    }
    const auto n = static_cast<std::size_t>(size);
    if (polyXYZIDs.size() < d + n || polyUVWIDs.size() < d + n) {
      throw CEx("Bad formed PolyXYZIDs or PolyUVWIDs list. The list is shorter than the polygon sizes ask for.");
    }
    // A quad takes 6 triangle corners, a pentagon 9.
    const std::size_t cornerCount = 3 * (n - 2);
    if (triangleXYZIDs.size() < t + cornerCount) {
      throw CEx("Bad formed TriangleXYZIDs list. The list is shorter than the polygon sizes ask for.");
    }
    for (std::size_t c = t; c < t + cornerCount; ++c) {
      // Finds the triangle corner's place in its polygon and takes the UVW at that place. With
      // positions {4, 7, 9, 2} and UVWs {10, 11, 12, 13}, the triangle 4, 9, 2 becomes 10, 12, 13.
      // If a polygon visits a position twice, the first visit supplies the UVW.
      std::size_t k = 0;
      while (k < n && polyXYZIDs[d + k] != triangleXYZIDs[c]) ++k;
      if (k == n) {
        throw CEx("Bad formed PolyXYZIDs and TriangleXYZIDs lists. A vertex ID present in triangleXYZIDs is not "
                  "found again into the corresponding polygon of PolyXYZIDs.");
      }
      result.push_back(polyUVWIDs[d + k]);
    }
    t += cornerCount;
    d += n;
  }
  return result;
}

// --- names

std::vector<std::string> CMeshIOBase::NamesWithDefault(const std::map<unsigned, std::string>& names,
                                                       const char* defaultName) {
  // The set removes repeated names and sorts them. The default name is put in front without being
  // compared with them, so a mesh that uses it as a real name has it twice in the list.
  std::set<std::string> distinct;
  for (const auto& entry : names) distinct.insert(entry.second);
  std::vector<std::string> result;
  result.reserve(distinct.size() + 1);
  result.emplace_back(defaultName);
  result.insert(result.end(), distinct.begin(), distinct.end());
  return result;
}

std::vector<int> CMeshIOBase::NameIndexPerPolygon(const std::map<unsigned, std::string>& names,
                                                  const char* defaultName) const {
  const std::vector<std::string> list = NamesWithDefault(names, defaultName);
  std::map<std::string, int> indexOf;
  // A later equal name overwrites the earlier index. For the list DefaultMat, DefaultMat, Wood,
  // the name DefaultMat maps to 1, while polygons before the first key keep the 0 set below.
  for (std::size_t i = 0; i < list.size(); ++i) indexOf[list[i]] = static_cast<int>(i);
  std::vector<int> result(m_Polygons.size(), 0);
  ForEachNameRange(names, m_Polygons.size(), [&](const std::string& name, std::size_t first, std::size_t end) {
    std::fill(result.begin() + static_cast<std::ptrdiff_t>(first), result.begin() + static_cast<std::ptrdiff_t>(end),
              indexOf[name]);
  });
  return result;
}

std::vector<std::string> CMeshIOBase::GetObjectsNames() const { return NamesWithDefault(m_ObjectNames, "DefaultObject"); }

std::vector<std::string> CMeshIOBase::GetMaterialNames() const { return NamesWithDefault(m_MaterialNames, "DefaultMat"); }

std::vector<int> CMeshIOBase::GetObjectsPolyIDs() const { return NameIndexPerPolygon(m_ObjectNames, "DefaultObject"); }

std::vector<int> CMeshIOBase::GetMaterialsPolyIDs() const { return NameIndexPerPolygon(m_MaterialNames, "DefaultMat"); }

std::vector<int> CMeshIOBase::GetSmoothingGroups() const {
  std::vector<int> result(m_Polygons.size(), 0);
  ForEachNameRange(m_SmoothingGroups, m_Polygons.size(), [&](const std::string& text, std::size_t first, std::size_t end) {
    // With 8 polygons and the texts "1" at 0 and "off" at 6, the first six entries are 1 and the
    // last two are 0.
    std::fill(result.begin() + static_cast<std::ptrdiff_t>(first), result.begin() + static_cast<std::ptrdiff_t>(end),
              LeadingInt(text));
  });
  return result;
}

std::map<std::string, std::vector<int>> CMeshIOBase::GetObjectNamesToPolyIDs(bool withDefault) const {
  // Works on a copy, so the default entry added below does not become part of the mesh's own
  // names.
  std::map<unsigned, std::string> names = m_ObjectNames;
  // An entry at 0 covers exactly the polygons before the first real name, or all of them when
  // there is none. It is not needed when a name already starts at 0.
  if (withDefault && (names.empty() || names.begin()->first != 0)) names.emplace(0u, "DefaultObject");
  std::map<std::string, std::vector<int>> result;
  ForEachNameRange(names, m_Polygons.size(), [&](const std::string& name, std::size_t first, std::size_t end) {
    // A name given at several keys collects all its ranges in one list, in ascending order. The
    // entry is created even for an empty range, so a name without polygons appears with an empty
    // list.
    std::vector<int>& ids = result[name];
    for (std::size_t p = first; p < end; ++p) ids.push_back(static_cast<int>(p));
  });
  return result;
}

std::map<std::string, std::vector<int>> CMeshIOBase::GetGroupNamesToPolyIDs() const {
  std::map<std::string, std::vector<int>> result;
  ForEachNameRange(m_GroupNames, m_Polygons.size(), [&](const std::string& text, std::size_t first, std::size_t end) {
    // The whole range is added to every name in the text, so with "a b" starting at polygon 2,
    // polygon 2 is listed under both a and b.
    for (const std::string& name : NJIXTools::Split(text, ' ')) {
      std::vector<int>& ids = result[name];
      for (std::size_t p = first; p < end; ++p) ids.push_back(static_cast<int>(p));
    }
  });
  return result;
}

}
