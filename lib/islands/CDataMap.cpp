#include "lib/islands/CDataMap.h"

#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/NTopoTools.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/core/CTable.h"
#include "lib/core/CVal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

namespace NJIX::NDataMap {

namespace {

const char* const DATA = "Data";
const char* const NOT_EXTRACTABLE = "The Data map must be stored inside the mesh for being extracted.";

enum class EKind { Vertex, Polygon, PolygonNode };

// What every transfer reads of a map before it changes anything.
struct SMapInfo
{
  EKind kind = EKind::Vertex;
  std::string primType;
  double defaultValue = 0.0;
};

SMapInfo ReadInfo(const CVal& map)
{
  SMapInfo info;
  info.primType = map.GetString("PrimType");
  info.defaultValue = map.GetDouble("DefaultValue");
  if (info.primType == sPRIMTYPE_VERT)
    info.kind = EKind::Vertex;
  else if (info.primType == sPRIMTYPE_POLY)
    info.kind = EKind::Polygon;
  else if (info.primType == "PolygonNode")
    info.kind = EKind::PolygonNode;
  else
    JIX_CODE_EX("The PrimType is not handled: " + info.primType);
  return info;
}

// Refuses a corner map where only vertex and polygon maps can go.
void RefuseCorners(const SMapInfo& info, const char* message)
{
  if (info.kind == EKind::PolygonNode)
    throw CEx(message);
}

bool Differs(double value, double reference)
{
  return value != reference || std::isnan(value) || std::isnan(reference);
}

// The island's own values, named once from a blank island.
const std::set<std::string>& IslandValueNames()
{
  static const std::set<std::string> names = [] {
    std::set<std::string> out;
    const CSubMesh blank;
    for (const CTable::CElem& elem : blank.GetTable().GetElems())
      out.insert(elem.GetName());
    return out;
  }();
  return names;
}

// A map name addresses one key of "Maps" and one child of each island.
void CheckName(const std::string& name)
{
  if (name.empty() || name.find('.') != std::string::npos || IslandValueNames().count(name) != 0)
    throw CEx("The map name '" + name + "' cannot be used: a map name must be a single key that names none of " +
              "the islands' own values.");
}

const CVal& StoredMap(const CMultiMeshUV& mesh, const std::string& name)
{
  return mesh.Get("Maps").Get(name);
}

CVal& WritableMap(CMultiMeshUV& mesh, const std::string& name)
{
  return mesh.Set("Maps").Set(name);
}

// Number of primitives of the map's kind, on the mesh or on one island.
unsigned int MeshCount(const CMultiMeshUV& mesh, EKind kind)
{
  return kind == EKind::Vertex ? mesh.GetVertsNB() : mesh.GetPolysNB();
}

unsigned int IslandCount(const CSubMesh& island, EKind kind)
{
  return kind == EKind::Vertex ? island.GetVertsNB() : island.GetPolysNB();
}

unsigned int GlobalID(const CSubMesh& island, EKind kind, unsigned int local)
{
  return kind == EKind::Vertex ? island.GetVertGlobID(local) : island.GetPolyGlobID(local);
}

// Writes the island's array from mesh-level data, or removes it when every value is the default.
void FillIsland(CSubMesh& island, const std::vector<double>& data, const SMapInfo& info, const std::string& name)
{
  const unsigned int count = IslandCount(island, info.kind);
  std::vector<double> values(count, info.defaultValue);
  // Each element reads its global slot and writes its own: in blocks on the workers for a large
  // island (the same array whoever fills it).
  std::atomic<bool> anyDiffers{false};
  NTopo::ForBlocks(count, [&](std::size_t, std::size_t begin, std::size_t end) {
    bool differs = false;
    for (std::size_t local = begin; local < end; ++local) {
      const unsigned int global = GlobalID(island, info.kind, unsigned(local));
      if (global < data.size())
        values[local] = data[global];
      differs = differs || Differs(values[local], info.defaultValue);
    }
    if (differs)
      anyDiffers = true;
  });
  const bool differs = anyDiffers.load();
  if (differs)
    island.Add(name, CRef(std::move(values), VP_NONE));
  else if (island.Exists(name))
    island.Remove(name, false);
}

// Mesh-level data from the island arrays: the default where no island says otherwise.
std::vector<double> GatherIslands(const CMultiMeshUV& mesh, const SMapInfo& info, const std::string& name)
{
  std::vector<double> data(MeshCount(mesh, info.kind), info.defaultValue);
  for (unsigned int id = 0; id < mesh.GetSubMeshsNB(); ++id) {
    const CSubMesh& island = mesh.GetSubMesh(id);
    if (!island.Exists(name))
      continue;
    const CVal& node = island.Get(name);
    // Exact doubles are read in place; other numeric lists are converted.
    std::vector<double> converted;
    if (node.GetType() != VT_DOUBLES)
      converted = island.GetDoubles(name);
    const std::vector<double>& values = node.GetType() == VT_DOUBLES ? node.GetDoublesStrict() : converted;
    const std::size_t count = std::min<std::size_t>(values.size(), IslandCount(island, info.kind));
    for (std::size_t local = 0; local < count; ++local)
      data[GlobalID(island, info.kind, unsigned(local))] = values[local];
  }
  return data;
}

// What GatherIslands would answer at one index, read from the island holding that primitive: the
// default where no island says otherwise and beyond the mesh's count. Each island's array is
// converted once, when first read.
class CIslandValues
{
public:
  CIslandValues(const CMultiMeshUV& mesh, const SMapInfo& info, const std::string& name)
    : m_Mesh(mesh), m_Info(info), m_Name(name)
  {
  }
  double At(std::size_t global)
  {
    const std::vector<CMultiMeshUV::SDoubleSubID>& places =
      m_Info.kind == EKind::Vertex ? m_Mesh.GetVertGlobIDToDoubleSubID() : m_Mesh.GetPolyGlobIDToDoubleSubID();
    if (global >= MeshCount(m_Mesh, m_Info.kind) || global >= places.size())
      return m_Info.defaultValue;
    const CMultiMeshUV::SDoubleSubID& place = places[global];
    if (place.SubMeshID == NO_PRIM_ID || place.SubMeshID >= m_Mesh.GetSubMeshsNB())
      return m_Info.defaultValue;
    const std::vector<double>& values = Values(place.SubMeshID);
    return place.SubID < values.size() ? values[place.SubID] : m_Info.defaultValue;
  }

private:
  // The island's array, cut to its count of primitives (empty when it has none).
  const std::vector<double>& Values(unsigned int islandID)
  {
    const auto found = m_Values.find(islandID);
    if (found != m_Values.end())
      return found->second;
    std::vector<double>& values = m_Values[islandID];
    const CSubMesh& island = m_Mesh.GetSubMesh(islandID);
    if (island.Exists(m_Name)) {
      values = island.GetDoubles(m_Name);
      values.resize(std::min<std::size_t>(values.size(), IslandCount(island, m_Info.kind)));
    }
    return values;
  }

  const CMultiMeshUV& m_Mesh;
  const SMapInfo& m_Info;
  const std::string& m_Name;
  std::unordered_map<unsigned int, std::vector<double>> m_Values;
};

// The checks of MoveToMesh; answers what it read.
SMapInfo CheckMoveToMesh(const CMultiMeshUV& mesh, const std::string& name)
{
  CheckName(name);
  const CVal& map = StoredMap(mesh, name);
  if (map.Exists(DATA))
    throw CEx("Cannot move the map to mesh: The map is already inside the mesh");
  const SMapInfo info = ReadInfo(map);
  RefuseCorners(info, "Transfer PolygonNode data from island(s) to mesh is not supported.");
  for (unsigned int id = 0; id < mesh.GetSubMeshsNB(); ++id) {
    const CSubMesh& island = mesh.GetSubMesh(id);
    if (island.Exists(name) && island.Get(name).GetType() != VT_DOUBLES)
      throw CExBadType(name, VT_DOUBLES, island.Get(name).GetType());
  }
  return info;
}

void ApplyMoveToMesh(CMultiMeshUV& mesh, const std::string& name, const SMapInfo& info)
{
  std::vector<double> data = GatherIslands(mesh, info, name);
  WritableMap(mesh, name).Add(DATA, CRef(std::move(data), VP_NONE));
  for (unsigned int id = 0; id < mesh.GetSubMeshsNB(); ++id) {
    CSubMesh& island = mesh.GetSubMesh(id);
    if (island.Exists(name))
      island.Remove(name, false);
  }
}

// The checks of MoveToIslands; answers what it read.
SMapInfo CheckMoveToIslands(const CMultiMeshUV& mesh, const std::string& name)
{
  CheckName(name);
  const CVal& map = StoredMap(mesh, name);
  if (!map.Exists(DATA))
    throw CEx("Cannot move the map to islands since map data is not present in mesh.");
  if (map.Get(DATA).GetType() != VT_DOUBLES)
    throw CExBadType(DATA, VT_DOUBLES, map.Get(DATA).GetType());
  const SMapInfo info = ReadInfo(map);
  RefuseCorners(info, "Transfer PolygonNode data from mesh to island(s) is not yet supported.");
  return info;
}

void ApplyMoveToIslands(CMultiMeshUV& mesh, const std::string& name, const SMapInfo& info)
{
  {
    const std::vector<double>& data = StoredMap(mesh, name).Get(DATA).GetDoublesStrict();
    for (unsigned int id = 0; id < mesh.GetSubMeshsNB(); ++id)
      FillIsland(mesh.GetSubMesh(id), data, info, name);
  }
  WritableMap(mesh, name).Remove(DATA);
}

bool AnyIslandHolds(const CMultiMeshUV& mesh, const std::string& name)
{
  for (unsigned int id = 0; id < mesh.GetSubMeshsNB(); ++id)
    if (mesh.GetSubMesh(id).Exists(name))
      return true;
  return false;
}

// The maps of "Maps" with (or without) "Data", in table order.
std::vector<std::string> MapNames(const CMultiMeshUV& mesh, bool withData)
{
  std::vector<std::string> names;
  for (const CTable::CElem& elem : mesh.GetTable("Maps").GetElems())
    if (elem.Ref() && elem.Ref()->Exists(DATA) == withData)
      names.push_back(elem.GetName());
  return names;
}

// The numbers of a mesh-based map's "Data", which must be exactly doubles.
const std::vector<double>& StrictData(const CVal& map)
{
  const CVal& data = map.Get(DATA);
  if (data.GetType() != VT_DOUBLES)
    throw CExBadType(DATA, VT_DOUBLES, data.GetType());
  return data.GetDoublesStrict();
}

// A clone of the map with new "PrimType", "Size" and "Data" (all props "none").
CRef Reshaped(const CVal& map, const std::string& primType, int size, std::vector<double> data)
{
  CRef result(map.Clone());
  result->Add("PrimType", CRef(primType, VP_NONE));
  result->Add("Size", CRef(size, VP_NONE));
  result->Add(DATA, CRef(std::move(data), VP_NONE));
  return result;
}

// Block `from` of source (size numbers, the default beyond its end) into block `to` of target.
void CopyBlock(const std::vector<double>& source, std::size_t from, std::vector<double>& target, std::size_t to,
               std::size_t size, double defaultValue)
{
  for (std::size_t j = 0; j < size; ++j) {
    const std::size_t at = from * size + j;
    target[to * size + j] = at < source.size() ? source[at] : defaultValue;
  }
}

}

// ---------------------------------------------------------------- place of one map

void MoveToMesh(CMultiMeshUV& mesh, const std::string& name)
{
  const SMapInfo info = CheckMoveToMesh(mesh, name);
  ApplyMoveToMesh(mesh, name, info);
}

void MoveToIslands(CMultiMeshUV& mesh, const std::string& name)
{
  const SMapInfo info = CheckMoveToIslands(mesh, name);
  ApplyMoveToIslands(mesh, name, info);
}

void MoveAllToMesh(CMultiMeshUV& mesh)
{
  const std::vector<std::string> names = MapNames(mesh, false);
  std::vector<SMapInfo> infos;
  for (const std::string& name : names)
    infos.push_back(CheckMoveToMesh(mesh, name));
  for (std::size_t k = 0; k < names.size(); ++k)
    ApplyMoveToMesh(mesh, names[k], infos[k]);
}

void MoveAllToIslands(CMultiMeshUV& mesh)
{
  const std::vector<std::string> names = MapNames(mesh, true);
  std::vector<SMapInfo> infos;
  for (const std::string& name : names)
    infos.push_back(CheckMoveToIslands(mesh, name));
  for (std::size_t k = 0; k < names.size(); ++k)
    ApplyMoveToIslands(mesh, names[k], infos[k]);
}

// ---------------------------------------------------------------- moves around an edit of a few islands

namespace {

// Whether the island's array of the map is as FillIsland would write it from mesh-level data
// gathered from it: exact doubles (checked before), one per element, some value not the default.
bool WrittenBackAsItIs(const CSubMesh& island, const SMapInfo& info, const std::string& name)
{
  if (!island.Exists(name))
    return true;
  const std::vector<double>& values = island.Get(name).GetDoublesStrict();
  if (values.size() != IslandCount(island, info.kind))
    return false;
  for (const double value : values)
    if (Differs(value, info.defaultValue))
      return true;
  return false;
}

}

bool MoveReachedToMesh(CMultiMeshUV& mesh, const std::vector<char>& reached)
{
  const std::vector<std::string> names = MapNames(mesh, false);
  std::vector<SMapInfo> infos;
  for (const std::string& name : names)
    infos.push_back(CheckMoveToMesh(mesh, name));
  const unsigned int count = mesh.GetSubMeshsNB();
  if (reached.size() != count)
    return false;
  for (std::size_t k = 0; k < names.size(); ++k)
    for (unsigned int id = 0; id < count; ++id)
      if (reached[id] == 0 && !WrittenBackAsItIs(mesh.GetSubMesh(id), infos[k], names[k]))
        return false;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::string& name = names[k];
    // Room for the records a cut adds (the array grows with them before it moves back), so that
    // growing it copies nothing.
    const std::size_t entries = MeshCount(mesh, infos[k].kind);
    std::vector<double> data;
    data.reserve(entries + entries / 32 + 64);
    data.assign(entries, infos[k].defaultValue);
    for (unsigned int id = 0; id < count; ++id) {
      CSubMesh& island = mesh.GetSubMesh(id);
      if (reached[id] == 0 || !island.Exists(name))
        continue;
      const std::vector<double>& values = island.Get(name).GetDoublesStrict();
      const std::size_t size = std::min<std::size_t>(values.size(), IslandCount(island, infos[k].kind));
      for (std::size_t local = 0; local < size; ++local)
        data[GlobalID(island, infos[k].kind, unsigned(local))] = values[local];
      island.Remove(name, false);
    }
    WritableMap(mesh, name).Add(DATA, CRef(std::move(data), VP_NONE));
  }
  return true;
}

void MoveReachedToIslands(CMultiMeshUV& mesh, const std::vector<unsigned int>& islands)
{
  const std::vector<std::string> names = MapNames(mesh, true);
  std::vector<SMapInfo> infos;
  for (const std::string& name : names)
    infos.push_back(CheckMoveToIslands(mesh, name));
  for (std::size_t k = 0; k < names.size(); ++k) {
    {
      const std::vector<double>& data = StoredMap(mesh, names[k]).Get(DATA).GetDoublesStrict();
      for (const unsigned int id : islands)
        FillIsland(mesh.GetSubMesh(id), data, infos[k], names[k]);
    }
    WritableMap(mesh, names[k]).Remove(DATA);
  }
}

bool HoldsNoValue(const CMultiMeshUV& mesh)
{
  for (const CTable::CElem& elem : mesh.GetTable("Maps").GetElems())
    if (elem.Ref() && (elem.Ref()->Exists(DATA) || AnyIslandHolds(mesh, elem.GetName())))
      return false;
  return true;
}

// ---------------------------------------------------------------- reading without moving

CRef GetMeshBased(const CMultiMeshUV& mesh, const std::string& name)
{
  const CRef& stored = mesh.Get("Maps").GetRef(name);
  if (!stored)
    throw CExNotFound(name);
  if (stored->Exists(DATA))
    return stored;
  CheckName(name);
  CRef result(new CDataMap(*stored));
  const SMapInfo info = ReadInfo(*result);
  RefuseCorners(info, "Transfer PolygonNode data from island(s) to mesh is not yet supported.");
  result->Add(DATA, CRef(GatherIslands(mesh, info, name), VP_NONE));
  return result;
}

void CopyDataToIsland(CSubMesh& island, const CVal& map, const std::string& name)
{
  CheckName(name);
  if (!map.Exists(DATA))
    throw CEx("Cannot move the map to the island since it is currently island based.");
  const CVal& dataNode = map.Get(DATA);
  std::vector<double> converted;
  if (dataNode.GetType() != VT_DOUBLES)
    converted = map.GetDoubles(DATA);
  const std::vector<double>& data = dataNode.GetType() == VT_DOUBLES ? dataNode.GetDoublesStrict() : converted;
  const SMapInfo info = ReadInfo(map);
  RefuseCorners(info, "Transfer PolygonNode data from mesh to island(s) is not yet supported.");
  FillIsland(island, data, info, name);
}

// ---------------------------------------------------------------- corner form of vertex maps

CRef ConvertVertexMapToPolyNodeMap(const CMultiMeshUV& mesh, const CVal& map)
{
  if (map.GetString("PrimType") != sPRIMTYPE_VERT)
    JIX_CODE_EX("A vertex map was expected");
  const double defaultValue = map.GetDouble("DefaultValue");
  const int size = map.GetInt("Size");
  const std::vector<double>& source = StrictData(map);

  const std::size_t block = size > 0 ? std::size_t(size) : 0;
  std::vector<double> corners(std::size_t(mesh.GetPolyNodesNB()) * block, 0.0);
  std::size_t corner = 0;
  for (unsigned int polyID = 0; polyID < mesh.GetPolysNB(); ++polyID) {
    const CPolyUV& poly = mesh.GetPoly(polyID);
    for (unsigned int k = 0; k < poly.GetVertsNB(); ++k, ++corner)
      CopyBlock(source, poly.GetVertID(k), corners, corner, block, defaultValue);
  }
  return Reshaped(map, "PolygonNode", size, std::move(corners));
}

CRef ExtractVertexMaps(const CMultiMeshUV& mesh)
{
  CRef result(VT_TABLE);
  for (const CTable::CElem& elem : mesh.GetTable("Maps").GetElems()) {
    if (!elem.Ref() || elem.Ref()->GetString("PrimType") != sPRIMTYPE_VERT)
      continue;
    if (!elem.Ref()->Exists(DATA))
      throw CEx(NOT_EXTRACTABLE);
    result->SetTable().Append(elem.GetName(), ConvertVertexMapToPolyNodeMap(mesh, *elem.Ref()), true);
  }
  return result;
}

CRef ConvertPolyNodeMapToVertexMap(const CMultiMeshUV& mesh, const CVal& map)
{
  if (map.GetString("PrimType") != "PolygonNode")
    JIX_CODE_EX("A polygon corner map was expected");
  if (!map.Exists(DATA))
    throw CEx(NOT_EXTRACTABLE);
  const std::vector<double>& source = StrictData(map);
  const double defaultValue = map.GetDouble("DefaultValue");
  const int size = map.GetInt("Size");
  const bool maxMode = map.Exists("MergeMode") && map.GetString("MergeMode") == "Max";

  const std::size_t block = size > 0 ? std::size_t(size) : 0;
  const unsigned int vertsNB = mesh.GetVertsNB();
  std::vector<double> values(std::size_t(vertsNB) * block, 0.0);
  std::vector<unsigned int> counts(vertsNB, 0);
  std::size_t corner = 0;
  for (unsigned int polyID = 0; polyID < mesh.GetPolysNB(); ++polyID) {
    const CPolyUV& poly = mesh.GetPoly(polyID);
    // Fill-in polygons come after all real ones, so skipping them keeps the corner numbering.
    if ((poly.GetProperties() & CPolyUV::PROPERTY_FILLIN) != 0)
      continue;
    for (unsigned int k = 0; k < poly.GetVertsNB(); ++k, ++corner) {
      const unsigned int vertexID = poly.GetVertID(k);
      if (vertexID >= vertsNB)
        continue;
      for (std::size_t j = 0; j < block; ++j) {
        const std::size_t at = corner * block + j;
        const double value = at < source.size() ? source[at] : defaultValue;
        double& entry = values[std::size_t(vertexID) * block + j];
        // The first corner sets the value, so "Max" keeps negative values.
        if (counts[vertexID] == 0)
          entry = value;
        else
          entry = maxMode ? std::max(entry, value) : entry + value;
      }
      ++counts[vertexID];
    }
  }
  for (unsigned int v = 0; v < vertsNB; ++v)
    for (std::size_t j = 0; j < block; ++j) {
      double& entry = values[std::size_t(v) * block + j];
      if (counts[v] == 0)
        entry = defaultValue;
      else if (!maxMode && counts[v] > 1)
        entry /= counts[v];
    }
  return Reshaped(map, sPRIMTYPE_VERT, size, std::move(values));
}

void InsertVertexMaps(CMultiMeshUV& mesh, const CRef& cornerMaps)
{
  const CVal& maps = mesh.Get("Maps");
  if (maps.GetType() != VT_TABLE)
    throw CExBadType("Maps", VT_TABLE, maps.GetType());
  if (!cornerMaps || cornerMaps->GetType() != VT_TABLE)
    throw CExBadType(VT_TABLE, cornerMaps ? cornerMaps->GetType() : VT_NONE);
  std::vector<std::pair<std::string, CRef>> converted;
  for (const CTable::CElem& elem : cornerMaps->GetTable().GetElems()) {
    CheckName(elem.GetName());
    if (!elem.Ref())
      throw CExNotFound(elem.GetName());
    converted.emplace_back(elem.GetName(), ConvertPolyNodeMapToVertexMap(mesh, *elem.Ref()));
  }
  CVal& writable = mesh.Set("Maps");
  for (auto& [name, map] : converted)
    writable.Add(name, std::move(map));
}

// ---------------------------------------------------------------- between meshes

void Copy(const CMultiMeshUV& source, CMultiMeshUV& target, const std::vector<int>& sourcePolyIDs,
          const std::string& name)
{
  CheckName(name);
  const CVal& stored = StoredMap(source, name);
  const bool islandBased = !stored.Exists(DATA);
  // An island-based map is read where the polygons ask, not gathered over the whole mesh first:
  // the copy of one island of a large mesh costs that island only.
  const CRef meshBased = islandBased ? CRef(new CDataMap(stored)) : GetMeshBased(source, name);
  const SMapInfo info = ReadInfo(*meshBased);
  const int size = meshBased->GetInt("Size");
  const std::size_t block = size > 0 ? std::size_t(size) : 0;
  RefuseCorners(info, "Transfer PolygonNode data from island(s) to mesh is not yet supported.");
  std::optional<CIslandValues> islandValues;
  std::vector<double> converted;
  const std::vector<double>* sourceData = nullptr;
  if (islandBased) {
    islandValues.emplace(source, info, name);
  } else if (meshBased->Get(DATA).GetType() == VT_DOUBLES) {
    sourceData = &meshBased->Get(DATA).GetDoublesStrict();
  } else {
    converted = meshBased->GetDoubles(DATA);
    sourceData = &converted;
  }
  const auto copyBlock = [&](std::size_t from, std::vector<double>& data, std::size_t to) {
    if (sourceData != nullptr)
      CopyBlock(*sourceData, from, data, to, block, info.defaultValue);
    else
      for (std::size_t j = 0; j < block; ++j)
        data[to * block + j] = islandValues->At(from * block + j);
  };

  for (std::size_t j = 0; j < sourcePolyIDs.size(); ++j) {
    const int q = sourcePolyIDs[j];
    if (q < 0 || unsigned(q) >= source.GetPolysNB())
      JIX_CODE_EX("Source polygon id out of range in a map copy");
    if (info.kind == EKind::Vertex &&
        (j >= target.GetPolysNB() || target.GetPoly(unsigned(j)).GetVertsNB() < source.GetPoly(unsigned(q)).GetVertsNB()))
      JIX_CODE_EX("Target polygon does not match its source in a map copy");
  }

  // An island-based map that no island holds an array of is the default everywhere: the target
  // gets the record alone, as the copy and the move into its islands would leave it.
  if (islandBased && !AnyIslandHolds(source, name)) {
    for (unsigned int id = 0; id < target.GetSubMeshsNB(); ++id)
      if (target.GetSubMesh(id).Exists(name))
        target.GetSubMesh(id).Remove(name, false);
    target.Set("Maps").Add(name, meshBased);
    return;
  }

  std::vector<double> data;
  if (info.kind == EKind::Vertex) {
    data.assign(std::size_t(target.GetVertsNB()) * block, info.defaultValue);
    for (std::size_t j = 0; j < sourcePolyIDs.size(); ++j) {
      const CPolyUV& from = source.GetPoly(unsigned(sourcePolyIDs[j]));
      const CPolyUV& to = target.GetPoly(unsigned(j));
      for (unsigned int k = 0; k < from.GetVertsNB(); ++k) {
        const unsigned int h = to.GetVertID(k);
        if (h < target.GetVertsNB())
          copyBlock(from.GetVertID(k), data, h);
      }
    }
  } else {
    data.assign(sourcePolyIDs.size() * block, info.defaultValue);
    for (std::size_t j = 0; j < sourcePolyIDs.size(); ++j)
      copyBlock(std::size_t(sourcePolyIDs[j]), data, j);
  }

  // The island-based header has no "Data" yet: it is the record itself, not a copy of it.
  CRef result = islandBased ? meshBased : CRef(meshBased->Clone());
  result->Add(DATA, CRef(std::move(data), VP_NONE));
  target.Set("Maps").Add(name, result);
  if (islandBased)
    MoveToIslands(target, name);
}

}
