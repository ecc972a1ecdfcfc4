#include "lib/islands/CMultiMeshUV.h"

#include "lib/islands/CDataMap.h"
#include "lib/islands/CDataSelect.h"
#include "lib/islands/CDataRayTracer.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CIDBits.h"
#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/NParallel.h"
#include "lib/core/NStageClock.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/islands/CSubMeshPropSet.h"
#include "lib/islands/CSymPlane.h"
#include "lib/islands/SIslandWalk.h"
#include "lib/core/CTable.h"
#include "lib/params/CTaskParams.h"
#include "lib/mesh/CTopoError.h"
#include "lib/mesh/NTopoTools.h"
#include "lib/core/CTransform.h"
#include "lib/core/NMiscTools.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace NJIX {

namespace {

const char* const kIslands = "Islands";

// The working-set names in the order of their bits.
struct SWorkingSetName
{
  IWS bit;
  const std::string& name;
};

const SWorkingSetName kWorkingSetNames[] = {
  {IWS_VISIBLE, sWORKING_SET_VISIBLE}, {IWS_SELECTED, sWORKING_SET_SELECTED}, {IWS_FLAT, sWORKING_SET_FLAT},
  {IWS_NOTFLAT, sWORKING_SET_NOTFLAT}, {IWS_LOCKED, sWORKING_SET_LOCKED},     {IWS_UNLOCKED, sWORKING_SET_UNLOCKED},
};

bool Has(IWS flags, IWS bit)
{
  return (flags & bit) != IWS_NONE;
}

// Writes an error block: the opening line, the description, the closing line.
void Block(std::ostream& out, const char* head, const std::string& description, const char* tail = "</ERROR>")
{
  out << head << '\n' << description << '\n' << tail << '\n';
}

}

// --- construction and copy

CMultiMeshUV::CMultiMeshUV(CVal* parent)
{
  if (parent != nullptr && !parent->IsTable())
    throw CEx("Trying to add parent table which is not a TABLE");
  SetParentPtr(parent);
  AddChildren();
}

CMultiMeshUV::CMultiMeshUV(const CMultiMeshUV& other) : CMeshUV()
{
  *this = other;
}

CMultiMeshUV::~CMultiMeshUV()
{
  // Sets held in this mesh's own tree die after its members: they must not reach back.
  for (CSubMesh* set : m_RegisteredPropSets)
    if (CSubMeshPropSet* propSet = dynamic_cast<CSubMeshPropSet*>(set))
      propSet->ForgetMeshUV();
}

CMultiMeshUV& CMultiMeshUV::operator=(const CMultiMeshUV& other)
{
  if (this == &other)
    return *this;
  CMeshUV::operator=(other);
  CVal& islands = Set(kIslands);
  if (!islands.IsTable())
    throw CExBadType(kIslands, VT_TABLE, islands.GetType());
  islands.SetVersion()++;
  m_IslandsNode = nullptr;
  m_TriGroupIDs = other.m_TriGroupIDs;
  m_VertGlobIDToDoubleSubID = other.m_VertGlobIDToDoubleSubID;
  m_TriGlobIDToDoubleSubID = other.m_TriGlobIDToDoubleSubID;
  m_EdgeGlobIDToDoubleSubID = other.m_EdgeGlobIDToDoubleSubID;
  m_PolyGlobIDToDoubleSubID = other.m_PolyGlobIDToDoubleSubID;
  m_SizeInMemBytes = other.m_SizeInMemBytes;
  return *this;
}

CVal* CMultiMeshUV::Clone() const
{
  return new CMultiMeshUV(*this);
}

void CMultiMeshUV::AddChildren()
{
  auto add = [this](const char* path, CRef node) {
    CVal::Add(path, node);
    return node;
  };
  auto addComputed = [&add](const char* path, VALTYPES type, UpdateFunction update) {
    CRef node(type, VP_NONE);
    node->SetUpdateFunction(update);
    return add(path, node);
  };
  // Statistics over one measure of every island: stale when that measure of any island, or the
  // set of islands, changed.
  auto addOverIslands = [&add](const char* path, VALTYPES type, UpdateFunction update, const char* depName,
                               const char* measure) {
    CRef node(type, VP_NONE);
    node->SetUpdateFunction(update);
    add(path, node)->AddDGGrandChildrenDep(depName, "<Islands", measure);
  };

  add(kIslands, CRef(VT_TABLE, VP_NONE));
  add("DataSelect", CRef(new CDataSelect()))->Add("SelectSequenceFirstIslandID", CRef(-1, VP_NONE));
  // Place of the symmetry pairs (per vertex its mirror, -1 for none); the symmetry pairing owns it.
  add("DataSym", CRef(new CDataSym(this)));
  add("SymPlane", CRef(new CSymPlane(false, 0.01)));
  add("RayTraceXYZ", CRef(new CDataRayTrace(this, true)));
  add("RayTraceUVW", CRef(new CDataRayTrace(this, false)));
  add("MaterialsNames", CRef(VT_STRINGS, VP_NONE));
  add("MaterialsPolyIDs", CRef(VT_INTS, VP_NONE));
  add("ObjectsNames", CRef(VT_STRINGS, VP_NONE));
  add("ObjectsPolyIDs", CRef(VT_INTS, VP_NONE));
  add("SmoothingGroupsPolyIDs", CRef(VT_INTS, VP_NONE));
  add("PolyGroups", CRef(VT_TABLE, VP_NONE));
  add("Maps", CRef(VT_TABLE, VP_NONE));
  AddDefaultSubMeshRootGroup();
  add("SelectedIslandIDs", CRef(VT_INTS, VP_NONE));
  add("CreationInfo.PolyIDToParentPolyIDs", CRef(VT_INTS, VP_NONE));
  add("CreationInfo.SymTypeByPoly", CRef(VT_INTS, VP_NONE));
  add("CreationInfo.Mode", CRef(0, VP_NONE));
  // No dependency: recomputed at every read.
  add("Quality", CRef(VT_TABLE, VP_NONE))->SetUpdateFunction(&UpdateQuality);
  add("Quality.TotalBorderLUV", CRef(0.0, VP_NONE));
  add("Quality.TotalBorderL3D", CRef(0.0, VP_NONE));
  add("Quality.NumSelectedVert", CRef(0, VP_NONE));
  add("Quality.SMinus", CRef(0.0, VP_NONE));
  add("Quality.SPlus", CRef(0.0, VP_NONE));
  add("Quality.NegativeUVArea", CRef(0.0, VP_NONE));
  add("Quality.TotalPolyPerimeter3D", CRef(0.0, VP_NONE));
  AddMaps();
  addComputed("PolyIDToIslandIDs", VT_INTS, &UpdatePolyIDToIslandIDs)->AddDGDep("Topology", "<PolygonVertIDs");
  addOverIslands("BBox3D", VT_BOX3D, &UpdateBBox3D, "BBox3DIslands", "BBox3D");
  addOverIslands("Area3D", VT_DOUBLE, &UpdateArea3D, "Area3DIslands", "Area3D");
  addOverIslands("BBoxUV", VT_BOX3D, &UpdateBBoxUV, "BBoxUVIslands", "BBoxUV");
  addOverIslands("AreaUV", VT_DOUBLE, &UpdateAreaUV, "AreaUVIslands", "AreaUV");
  // The key of these five reads "AreaUVIslands" but they watch every island's "Stretch" (whose
  // stamps follow the UV stamps, so the islands' UV areas too).
  addOverIslands("SMax", VT_DOUBLE, &UpdateSMax, "AreaUVIslands", "Stretch");
  addOverIslands("SMin", VT_DOUBLE, &UpdateSMin, "AreaUVIslands", "Stretch");
  addOverIslands("SAvg", VT_DOUBLE, &UpdateSAvg, "AreaUVIslands", "Stretch");
  addOverIslands("SNormMin", VT_DOUBLE, &UpdateSNormMin, "AreaUVIslands", "Stretch");
  addOverIslands("SNormMax", VT_DOUBLE, &UpdateSNormMax, "AreaUVIslands", "Stretch");
  addOverIslands("SQ", VT_DOUBLE, &UpdateSQ, "Stretch", "Stretch");
  addOverIslands("AQ", VT_DOUBLE, &UpdateAQ, "ADMin_ADMax_AQS_AQP", "ADMin_ADMax_AQS_AQP");
  addComputed("SizeInMem", VT_INT, &UpdateSizeInMem)->AddDGDep("Topology", "<PolygonVertIDs");
}

void CMultiMeshUV::AddMaps()
{
  struct SMapDefaults
  {
    const char* name;
    const char* primType;
    double defaultValue;
    double minValue;
    double maxValue;
    const char* scaleType;
    const char* mergeMode;
  };
  const SMapDefaults maps[] = {
    {"Density", "Polygon", 1.0, 0.1, 4.0, "Log", "Average"},
    {"Pin", "Vertex", 0.0, 0.0, 1.0, "Normalized", "Max"},
    {"Protect", "Vertex", 0.0, -1.0, 1.0, "Normalized", "Average"},
  };
  for (const SMapDefaults& defaults : maps) {
    CRef map(new CDataMap(VP_ADDDEFAULT));
    map->SetString("PrimType") = defaults.primType;
    map->SetDouble("DefaultValue") = defaults.defaultValue;
    map->Add("MinValue", CRef(defaults.minValue, VP_NONE));
    map->Add("MaxValue", CRef(defaults.maxValue, VP_NONE));
    map->SetString("ScaleType") = defaults.scaleType;
    map->SetString("MergeMode") = defaults.mergeMode;
    CVal::Add(std::string("Maps.") + defaults.name, map);
  }
}

void CMultiMeshUV::AddDefaultSubMeshRootGroup()
{
  CRef root(new CSubMeshGroup(this));
  root->SetBox3D("TopoStable.Box") = CBox3D(0, 1, 0, 1, 0, 1);
  root->Add("TopoStable.Pack", CRef(VT_TABLE, VP_NONE));
  CVal& pack = root->Set("TopoStable.Pack");
  pack.Add("Rotate.Mode", CRef(2, VP_NONE));
  pack.Add("Rotate.Min", CRef(0.0, VP_NONE));
  // A whole turn in steps of 90 degrees: measured on the seamed test meshes the steps lift the
  // median coverage from 0.61 to 0.65, and the fourth turn (270 degrees) takes skull from 0.680
  // to 0.727 and nefertiti from 0.678 to 0.709. Every layout of one order is tried side by side.
  pack.Add("Rotate.Max", CRef(360.0, VP_NONE));
  pack.Add("Rotate.Step", CRef(90.0, VP_NONE));
  pack.Add("SpacingSize", CRef(1.0 / 256.0, VP_NONE));
  pack.Add("MarginSize", CRef(1.0 / 512.0, VP_NONE));
  pack.Add("Resolution", CRef(200, VP_NONE));
  pack.Add("Scaling.Mode", CRef(0, VP_NONE));
  pack.Add("LayoutScalingMode", CRef(2, VP_NONE));
  pack.Add("MaxMutations", CRef(1, VP_NONE));
  root->SetBool("IsRoot") = true;
  CRef tile(new CSubMeshGroup(root.Ptr()));
  tile->SetBool("IsTile") = true;
  root->SetAs<CSubMeshGroup>().AddChildGroup("Tile_0_0", tile);
  CVal::Add("RootGroup", root);
}

// --- memory

std::uint64_t CMultiMeshUV::SizeInMemBytes() const
{
  // Triangles and edges are of one size; vertices and polygons are summed in blocks on the
  // workers (a sum of integers: the same whatever the blocks).
  std::uint64_t bytes = 0;
  if (GetTrisNB() > 0)
    bytes += std::uint64_t(GetTrisNB()) * GetTri(0).SizeInMem();
  if (GetEdgesNB() > 0)
    bytes += std::uint64_t(GetEdgesNB()) * GetEdge(0).SizeInMem();
  std::uint64_t partial[64] = {};
  const std::size_t vertBlocks = NTopo::ForBlocks(GetVertsNB(), [&](std::size_t t, std::size_t begin, std::size_t end) {
    for (std::size_t id = begin; id < end; ++id)
      partial[t] += GetVert(unsigned(id)).SizeInMem();
  });
  for (std::size_t t = 0; t < vertBlocks; ++t)
    bytes += std::exchange(partial[t], 0);
  const std::size_t polyBlocks = NTopo::ForBlocks(GetPolysNB(), [&](std::size_t t, std::size_t begin, std::size_t end) {
    for (std::size_t id = begin; id < end; ++id)
      partial[t] += GetPoly(unsigned(id)).SizeInMem();
  });
  for (std::size_t t = 0; t < polyBlocks; ++t)
    bytes += partial[t];
  // The polygon map is not counted.
  bytes += 56 + 8 * (std::uint64_t(m_VertGlobIDToDoubleSubID.size()) + m_TriGlobIDToDoubleSubID.size() +
                     m_EdgeGlobIDToDoubleSubID.size());
  for (const std::vector<unsigned int>& group : m_TriGroupIDs)
    bytes += 24 + 4 * std::uint64_t(group.size());
  return bytes;
}

unsigned int CMultiMeshUV::SizeInMem() const
{
  return unsigned(std::min<std::uint64_t>(SizeInMemBytes(), std::numeric_limits<unsigned int>::max()));
}

std::uint64_t CMultiMeshUV::GetSizeInMem() const
{
  const CVal& node = Get("SizeInMem");
  if (!IsConvertibleTo(node.GetType(), VT_INT, false))
    throw CExBadType("SizeInMem", VT_INT, node.GetType());
  // A value that a script put in place of the computed one is taken as it is.
  if (node.GetUpdateFunction() != &UpdateSizeInMem)
    return std::uint64_t(std::max(node.GetInt(), 0));
  node.UpdateIfNeeded();
  return m_SizeInMemBytes;
}

void CMultiMeshUV::UpdateSizeInMem(CVal& node)
{
  const CMultiMeshUV& mesh = node.GetParentAs<CMultiMeshUV>();
  mesh.m_SizeInMemBytes = mesh.SizeInMemBytes();
  // The int child shows the count up to the largest int; GetSizeInMem gives all of it.
  node.SetInt() = int(std::min<std::uint64_t>(mesh.m_SizeInMemBytes, std::numeric_limits<int>::max()));
}

// --- change reports

void CMultiMeshUV::IncrementUVCoords(unsigned int vertexID)
{
  GetSubMesh(GetVertDoubleSubID(vertexID).SubMeshID).IncUVCoordsVers();
  for (CSubMesh* set : m_RegisteredPropSets)
    if (set->GetVertSubIDFromGlobID(vertexID) != NO_PRIM_ID)
      set->IncUVCoordsVers();
}

void CMultiMeshUV::Increment3DCoords(unsigned int vertexID)
{
  GetSubMesh(GetVertDoubleSubID(vertexID).SubMeshID).Inc3DCoordsVers();
  for (CSubMesh* set : m_RegisteredPropSets)
    if (set->GetVertSubIDFromGlobID(vertexID) != NO_PRIM_ID)
      set->Inc3DCoordsVers();
}

void CMultiMeshUV::IncrementUVCoords()
{
  for (unsigned int id = 0; id < GetSubMeshsNB(); ++id)
    GetSubMesh(id).IncUVCoordsVers();
  for (CSubMesh* set : m_RegisteredPropSets)
    set->IncUVCoordsVers();
}

unsigned int CMultiMeshUV::GetPrimSubID(PRIMTYPES kind, unsigned int id) const
{
  switch (kind) {
  case PRIMTYPE_VERT:
    return GetVertDoubleSubID(id).SubID;
  case PRIMTYPE_EDGE:
    return GetEdgeDoubleSubID(id).SubID;
  case PRIMTYPE_TRI:
    return GetTriDoubleSubID(id).SubID;
  case PRIMTYPE_POLY:
    return GetPolyDoubleSubID(id).SubID;
  default:
    return NO_PRIM_ID;
  }
}

CRef CMultiMeshUV::SubMeshsFromTriProps(const std::unordered_set<unsigned int>& triIDs)
{
  std::vector<unsigned int> sorted(triIDs.begin(), triIDs.end());
  std::sort(sorted.begin(), sorted.end());
  return CSubMeshPropSet::SplitIntoSets(*this, sorted);
}

void CMultiMeshUV::RefSubMeshPropSet(CSubMesh* set)
{
  m_RegisteredPropSets.push_back(set);
}

void CMultiMeshUV::UnRefSubMeshPropSet(CSubMesh* set)
{
  const auto found = std::find(m_RegisteredPropSets.begin(), m_RegisteredPropSets.end(), set);
  if (found != m_RegisteredPropSets.end())
    m_RegisteredPropSets.erase(found);
}

// --- islands

const CTable& CMultiMeshUV::IslandsTable() const
{
  const CTable& table = GetTable();
  if (m_IslandsNode == nullptr || m_IslandsIndex >= table.Size() ||
      table.GetAt(m_IslandsIndex).Ptr() != m_IslandsNode) {
    // First use, or the child was replaced (copy, text read): find it again once.
    const std::ptrdiff_t index = table.Find(kIslands);
    if (index < 0 || !table.GetAt(std::size_t(index)))
      throw CExNotFound(kIslands);
    m_IslandsNode = const_cast<CVal*>(table.GetAt(std::size_t(index)).Ptr());
    m_IslandsIndex = std::size_t(index);
  }
  if (!m_IslandsNode->IsTable())
    throw CExBadType(kIslands, VT_TABLE, m_IslandsNode->GetType());
  return m_IslandsNode->GetTable();
}

CTable& CMultiMeshUV::SetIslandsTable()
{
  IslandsTable();
  SetVersion()++;
  return m_IslandsNode->SetTable();
}

unsigned int CMultiMeshUV::GetSubMeshsNB() const
{
  return unsigned(IslandsTable().Size());
}

const CRef& CMultiMeshUV::GetSubMeshRef(unsigned int id) const
{
  return IslandsTable().GetAt(id);
}

const std::string& CMultiMeshUV::GetSubMeshName(unsigned int id) const
{
  return IslandsTable().GetNameAt(id);
}

const CSubMesh& CMultiMeshUV::GetSubMesh(unsigned int id) const
{
  const CRef& ref = GetSubMeshRef(id);
  if (!ref)
    throw CExNotFound(GetSubMeshName(id));
  return ref->GetAs<CSubMesh>();
}

CSubMesh& CMultiMeshUV::GetSubMesh(unsigned int id)
{
  // The node itself is writable; only the table read is const, so that no stamp moves.
  CVal* const node = const_cast<CVal*>(GetSubMeshRef(id).Ptr());
  if (node == nullptr)
    throw CExNotFound(GetSubMeshName(id));
  return node->SetAs<CSubMesh>();
}

const CTriUV& CMultiMeshUV::GetTriFromSubID(unsigned int island, unsigned int k) const
{
  return GetTri(m_TriGroupIDs[island][k]);
}

CTriUV& CMultiMeshUV::GetTriFromSubID(unsigned int island, unsigned int k)
{
  return GetTri(m_TriGroupIDs[island][k]);
}

unsigned int CMultiMeshUV::GetSubMeshTriNB(unsigned int island) const
{
  return unsigned(CheckedAt(m_TriGroupIDs, island).size());
}

unsigned int CMultiMeshUV::GetPolyIDFromSubMeshID(unsigned int island) const
{
  if (island >= m_TriGroupIDs.size())
    return NO_PRIM_ID;
  if (!m_TriGroupIDs[island].empty())
    return GetTri(m_TriGroupIDs[island].front()).GetPolyID();
  // The island of edge-less polygons has no triangle: its first polygon stands for it.
  if (island < GetSubMeshsNB()) {
    const CSubMesh& subMesh = GetSubMesh(island);
    if (subMesh.GetPolysNB() > 0)
      return subMesh.GetPolyGlobID(0);
  }
  return NO_PRIM_ID;
}

namespace {

// Per triangle side (3 per triangle, in triangle order), the triangle across it when the side joins
// an island (an edge with exactly two triangles), else NO_PRIM_ID; a side whose other triangle is
// the triangle itself reads NO_PRIM_ID too. Gathered in one pass over the triangles so the walk
// reads 12 contiguous bytes per triangle instead of a triangle record and three edge records.
// False when an edge of two triangles does not hold the triangle that names it (a broken mesh):
// the record walk then decides, as it always did.
bool GatherJoinedSides(const CMeshUV& mesh, std::vector<unsigned int>& across)
{
  const unsigned int count = mesh.GetTrisNB();
  const CBigArray<CEdgeUV>& edges = mesh.GetEdges();
  across.assign(std::size_t(count) * 3, NO_PRIM_ID);
  for (unsigned int triID = 0; triID < count; ++triID) {
    const CTriUV& tri = mesh.GetTri(triID);
    for (unsigned int k = 0; k < 3; ++k) {
      const unsigned int edgeID = tri.GetEdgeID(k);
      if (edgeID >= edges.size())
        return false;
      if (!TriAcross(edges[edgeID], triID, across[std::size_t(triID) * 3 + k]))
        return false;
    }
  }
  return true;
}

// The groups of FloodTriGroup over the gathered sides: seeds ascending, depth first, the sides of a
// triangle in order; the same groups in the same order.
std::vector<std::vector<unsigned int>> FloodGroups(const std::vector<unsigned int>& across)
{
  const std::size_t count = across.size() / 3;
  std::vector<std::vector<unsigned int>> groups;
  std::vector<char> grouped(count, 0);
  std::vector<unsigned int> stack;
  std::vector<unsigned int> group;
  for (std::size_t seed = 0; seed < count; ++seed) {
    if (grouped[seed] != 0)
      continue;
    group.clear();
    grouped[seed] = 1;
    stack.assign(1, unsigned(seed));
    while (!stack.empty()) {
      const unsigned int triID = stack.back();
      stack.pop_back();
      group.push_back(triID);
      for (unsigned int k = 0; k < 3; ++k) {
        const unsigned int other = across[std::size_t(triID) * 3 + k];
        if (other == NO_PRIM_ID || grouped[other] != 0)
          continue;
        grouped[other] = 1;
        stack.push_back(other);
        __builtin_prefetch(&across[std::size_t(other) * 3]);
      }
    }
    groups.emplace_back(group.begin(), group.end());
  }
  return groups;
}

}

void CMultiMeshUV::UpdateTriGroupIDs()
{
  m_TriGroupIDs.clear();
  const unsigned int count = GetTrisNB();
  if (count == 0)
    return;
  std::vector<unsigned int> across;
  if (GatherJoinedSides(*this, across)) {
    m_TriGroupIDs = FloodGroups(across);
    return;
  }
  std::vector<char> state(count, 1);
  std::vector<unsigned int> stack;
  for (unsigned int seed = 0; seed < count; ++seed) {
    if (state[seed] == 2)
      continue;
    std::vector<unsigned int> group;
    FloodTriGroup(seed, state, stack, group);
    m_TriGroupIDs.push_back(std::move(group));
  }
}

bool CMultiMeshUV::FloodTriGroup(unsigned int seed, std::vector<char>& state, std::vector<unsigned int>& stack,
                                 std::vector<unsigned int>& group) const
{
  const CBigArray<CEdgeUV>& edges = GetEdges();
  state[seed] = 2;
  stack.assign(1, seed);
  while (!stack.empty()) {
    const unsigned int triID = stack.back();
    stack.pop_back();
    group.push_back(triID);
    const CTriUV& tri = GetTri(triID);
    for (unsigned int k = 0; k < 3; ++k) {
      const CEdgeUV& edge = edges[tri.GetEdgeID(k)];
      // Only interior edges join: seams, borders and non-manifold edges separate islands.
      if (edge.GetTrisNB() != 2)
        continue;
      for (unsigned int j = 0; j < 2; ++j) {
        const unsigned int other = edge.GetTriID(j);
        if (other == triID || state[other] == 2)
          continue;
        if (state[other] != 1)
          return false;
        state[other] = 2;
        stack.push_back(other);
        break;
      }
    }
  }
  return true;
}

void CMultiMeshUV::Upgrade(bool fillHoles, bool topologyChecked)
{
  UpgradeSteps(fillHoles, topologyChecked, nullptr);
}

void CMultiMeshUV::UpgradeSteps(bool fillHoles, bool topologyChecked, std::vector<unsigned int>* fanVerts)
{
  // When every fan is sorted after the islands and nothing between writes a record (no hole
  // filled, no check to run), the sort's walk over the records runs beside the island lists: both
  // only read them. The vertices are written afterwards, in the same order as before.
  std::shared_ptr<SFanPlan> fans;
  bool planned = false;
  std::function<void()> beside;
  if (fanVerts == nullptr && !fillHoles && topologyChecked)
    beside = [&] {
      fans = PlanFans();
      planned = true;
    };
  if (!FloodAndBuildIslands(fillHoles, beside)) {
    UpdateTriGroupIDs();
    BuildIslands(fillHoles);
  }
  FinishUpgradeSteps(fillHoles, topologyChecked, fanVerts, planned ? &fans : nullptr);
}

void CMultiMeshUV::FinishUpgradeSteps(bool fillHoles, bool topologyChecked, std::vector<unsigned int>* fanVerts,
                                      const std::shared_ptr<SFanPlan>* fans)
{
  // The island maps changed: values read from them ("PolyIDToIslandIDs" and the views built on
  // it) follow the topology stamp. The records did not: a clean check stays clean.
  const bool clean = IsTopologyCheckedClean();
  const bool sorted = AreFansSorted();
  IncTopoVers();
  KeepTopologyCheckedClean(clean);
  KeepFansSorted(sorted);
  // A check that passed finds nothing new on the same topology.
  if (!topologyChecked || fillHoles)
    CheckTopology(false);
  ThrowIfBlocking();
  // The listed fans are the only ones left unsorted: the caller knew every other one sorted.
  if (fans != nullptr)
    CMeshUV::Upgrade(*fans);
  else if (fanVerts != nullptr)
    SortFansAt(*fanVerts);
  else
    CMeshUV::Upgrade();
  KeepFansSorted(true);
  if (CDataSym* sym = dynamic_cast<CDataSym*>(&Set("DataSym")))
    sym->UpdatePropertyFlags();
}

void CMultiMeshUV::SortFansAt(std::vector<unsigned int>& vertIDs)
{
  std::sort(vertIDs.begin(), vertIDs.end());
  vertIDs.erase(std::unique(vertIDs.begin(), vertIDs.end()), vertIDs.end());
  while (!vertIDs.empty() && vertIDs.back() >= GetVertsNB())
    vertIDs.pop_back();
  // The fans' edges lie anywhere in the arrays: fetched a few vertices ahead.
  constexpr std::size_t kAhead = 8;
  const std::size_t count = vertIDs.size();
  for (std::size_t k = 0; k < count; ++k) {
    if (k + kAhead < count)
      for (const unsigned int edgeID : GetVert(vertIDs[k + kAhead]).GetEdgeIDs())
        if (edgeID < GetEdgesNB())
          __builtin_prefetch(&GetEdge(edgeID));
    NoteWrite(PRIMTYPE_VERT, vertIDs[k]);
    CVertexUV& vertex = GetVert(vertIDs[k]);
    vertex.SortEdges();
    vertex.FillTris();
  }
}

void CMultiMeshUV::AppendEdgelessIsland(CTable& islands, const std::vector<unsigned int>& polys)
{
  if (polys.empty())
    return;
  const unsigned int last = unsigned(islands.Size());
  m_TriGroupIDs.emplace_back();
  CRef subMesh(new CSubMesh(m_IslandsNode));
  CSubMesh& record = subMesh->SetAs<CSubMesh>();
  record.Import(last, {}, {}, polys);
  record.Upgrade(false);
  islands.Append(std::to_string(last), subMesh, true);
}

void CMultiMeshUV::BuildIslands(bool fillHoles)
{
  CTable& islands = SetIslandsTable();
  CVal* const islandsNode = m_IslandsNode;
  islands.Clear();
  const std::size_t groupCount = m_TriGroupIDs.size();
  islands.Resize(groupCount);
  m_VertGlobIDToDoubleSubID.assign(GetVertsNB(), SDoubleSubID());
  m_TriGlobIDToDoubleSubID.assign(GetTrisNB(), SDoubleSubID());
  m_EdgeGlobIDToDoubleSubID.assign(GetEdgesNB(), SDoubleSubID());
  m_PolyGlobIDToDoubleSubID.assign(GetPolysNB(), SDoubleSubID());
  // Seen over the whole pass: an element met by an earlier island is not listed again.
  std::vector<bool> vertSeen(GetVertsNB());
  std::vector<bool> edgeSeen(GetEdgesNB());
  std::vector<bool> polySeen(GetPolysNB());
  std::vector<unsigned int> verts;
  std::vector<unsigned int> edges;
  std::vector<unsigned int> polys;
  auto collect = [](unsigned int id, std::vector<bool>& seen, std::vector<unsigned int>& out) {
    if (id == NO_PRIM_ID || seen[id])
      return;
    seen[id] = true;
    out.push_back(id);
  };
  auto map = [](const std::vector<unsigned int>& ids, unsigned int island, std::vector<SDoubleSubID>& to) {
    for (unsigned int k = 0; k < ids.size(); ++k)
      to[ids[k]] = SDoubleSubID{island, k};
  };
  // Corners, sides and polygon of every triangle, gathered in triangle order into one 7-entry row
  // each: the islands walk their triangles in flood order, which jumps across the records. Each
  // list depends only on the order of its own kind, so one walk of the group fills all three.
  // Fill-in triangles made below join only the group of the island that makes them, after its walk.
  constexpr std::size_t kRow = 7;
  const unsigned int triCount = GetTrisNB();
  std::vector<unsigned int> rows(std::size_t(triCount) * kRow);
  for (unsigned int triID = 0; triID < triCount; ++triID) {
    const CTriUV& tri = GetTri(triID);
    unsigned int* row = &rows[std::size_t(triID) * kRow];
    for (unsigned int c = 0; c < 3; ++c) {
      row[c] = tri.GetVertID(c);
      row[3 + c] = tri.GetEdgeID(c);
    }
    row[6] = tri.GetPolyID();
  }
  for (unsigned int island = 0; island < groupCount; ++island) {
    verts.clear();
    edges.clear();
    polys.clear();
    // The island's own Upgrade may append fill-in triangles to its group: no reference is kept.
    const std::vector<unsigned int>& group = m_TriGroupIDs[island];
    for (unsigned int k = 0; k < group.size(); ++k) {
      m_TriGlobIDToDoubleSubID[group[k]] = SDoubleSubID{island, k};
      const unsigned int* row = &rows[std::size_t(group[k]) * kRow];
      for (unsigned int c = 0; c < 3; ++c)
        collect(row[c], vertSeen, verts);
      for (unsigned int c = 0; c < 3; ++c)
        collect(row[3 + c], edgeSeen, edges);
      collect(row[6], polySeen, polys);
    }
    map(verts, island, m_VertGlobIDToDoubleSubID);
    map(edges, island, m_EdgeGlobIDToDoubleSubID);
    map(polys, island, m_PolyGlobIDToDoubleSubID);
    CRef subMesh(new CSubMesh(islandsNode));
    CSubMesh& record = subMesh->SetAs<CSubMesh>();
    record.Import(island, verts, edges, polys);
    record.Upgrade(fillHoles);
    islands.SetAt(island) = subMesh;
    islands.SetNameAt(island, std::to_string(island));
  }
  // Polygons without edges have no triangle: they form one more island, without vertices.
  const unsigned int last = unsigned(islands.Size());
  polys.clear();
  for (unsigned int polyID = 0; polyID < GetPolysNB(); ++polyID) {
    if (GetPoly(polyID).GetEdgesNB() != 0)
      continue;
    m_PolyGlobIDToDoubleSubID[polyID] = SDoubleSubID{last, unsigned(polys.size())};
    polys.push_back(polyID);
  }
  AppendEdgelessIsland(islands, polys);
}

namespace {

// Fewer triangles than this per thread are gathered on one.
constexpr std::size_t kFloodRowsPerThread = 32768;

// What the island lists read of one triangle, gathered in id order: the corners, the sides, the
// polygon and, as bit k, whether side k's edge has two triangles. Two rows fill a cache line.
struct STriRow
{
  unsigned int verts[3];
  unsigned int edges[3];
  unsigned int poly;
  unsigned int interior;
};


// map[ids[k]] = (island, k) for every k, the entries fetched ahead.
void MapInOrder(const unsigned int* ids, std::size_t count, unsigned int island,
                std::vector<CMultiMeshUV::SDoubleSubID>& map)
{
  CMultiMeshUV::SDoubleSubID* entries = map.data();
  for (std::size_t k = 0; k < count; ++k) {
    if (k + kFloodAhead < count)
      __builtin_prefetch(entries + ids[k + kFloodAhead], 1);
    entries[ids[k]] = CMultiMeshUV::SDoubleSubID{island, unsigned(k)};
  }
}

// One walk over the triangle records gathers the sides for the flood fill (as
// GatherJoinedSides) and the rows for the lists; false on a record pointing outside its array.
// Each triangle fills its own row and sides, so the walk is shared out over blocks of triangles
// (the records are only read).
bool GatherFloodRows(const CMultiMeshUV& mesh, std::vector<unsigned int>& across, std::vector<STriRow>& rows)
{
  const unsigned int triCount = mesh.GetTrisNB();
  const unsigned int vertCount = mesh.GetVertsNB();
  const unsigned int edgeCount = mesh.GetEdgesNB();
  const unsigned int polyCount = mesh.GetPolysNB();
  const CBigArray<CEdgeUV>& edgeRecords = mesh.GetEdges();
  across.assign(std::size_t(triCount) * 3, 0);
  rows.assign(triCount, STriRow());
  std::atomic<bool> sound{true};
  const auto gather = [&](unsigned int triID) {
    const CTriUV& tri = mesh.GetTri(triID);
    STriRow& row = rows[triID];
    unsigned int* sides = &across[std::size_t(triID) * 3];
    row.interior = 0;
    for (unsigned int k = 0; k < 3; ++k) {
      const unsigned int edgeID = tri.GetEdgeID(k);
      const unsigned int vertexID = tri.GetVertID(k);
      if (edgeID >= edgeCount || (vertexID != NO_PRIM_ID && vertexID >= vertCount))
        return false;
      row.verts[k] = vertexID;
      row.edges[k] = edgeID;
      const CEdgeUV& edge = edgeRecords[edgeID];
      if (edge.GetTrisNB() == 2)
        row.interior |= 1u << k;
      if (!TriAcross(edge, triID, sides[k]))
        return false;
    }
    row.poly = tri.GetPolyID();
    return row.poly == NO_PRIM_ID || row.poly < polyCount;
  };
  NParallel::For(triCount, kFloodRowsPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t triID = begin; triID < end; ++triID) {
      // The edges of a triangle lie anywhere in their array: fetched a few triangles ahead.
      if (triID + kFloodAhead < end) {
        const CTriUV& ahead = mesh.GetTri(unsigned(triID + kFloodAhead));
        for (unsigned int k = 0; k < 3; ++k)
          if (ahead.GetEdgeID(k) < edgeCount)
            __builtin_prefetch(&edgeRecords[ahead.GetEdgeID(k)]);
      }
      if (!gather(unsigned(triID))) {
        sound.store(false, std::memory_order_relaxed);
        return;
      }
    }
  });
  return sound.load();
}

// Every island's lists one after another, with the interior flag of each listed edge beside it;
// island k's run from starts[k] to starts[k + 1].
struct SFloodLists
{
  struct SStarts
  {
    std::size_t verts;
    std::size_t edges;
    std::size_t polys;
  };
  std::vector<unsigned int> verts;
  std::vector<unsigned int> edges;
  std::vector<unsigned char> interior;
  std::vector<unsigned int> polys;
  std::vector<SStarts> starts;
  // Whether the island shares a vertex with another.
  std::vector<signed char> shares;
};

// The four id maps of an island split.
struct SIslandMaps
{
  std::vector<CMultiMeshUV::SDoubleSubID>& verts;
  std::vector<CMultiMeshUV::SDoubleSubID>& tris;
  std::vector<CMultiMeshUV::SDoubleSubID>& edges;
  std::vector<CMultiMeshUV::SDoubleSubID>& polys;
};

// The lists of BuildIslands: each island walks its triangles in flood order, and an element met
// by an earlier island is not listed again. Fills the maps on the way.
SFloodLists ListIslandsInFloodOrder(const std::vector<std::vector<unsigned int>>& groups,
                                    const std::vector<STriRow>& rows, const SIslandMaps& maps)
{
  SFloodLists lists;
  lists.verts.reserve(maps.verts.size());
  lists.edges.reserve(maps.edges.size());
  lists.interior.reserve(maps.edges.size());
  lists.polys.reserve(maps.polys.size());
  const std::size_t groupCount = groups.size();
  lists.starts.reserve(groupCount + 1);
  CIDBits vertSeen(maps.verts.size());
  CIDBits edgeSeen(maps.edges.size());
  CIDBits polySeen(maps.polys.size());
  // A corner claimed by an earlier island (mapped already; this island's are mapped after its
  // walk) is a vertex the two share.
  lists.shares.assign(groupCount, 0);
  for (unsigned int island = 0; island < groupCount; ++island) {
    const SFloodLists::SStarts start{lists.verts.size(), lists.edges.size(), lists.polys.size()};
    lists.starts.push_back(start);
    const std::vector<unsigned int>& group = groups[island];
    const std::size_t count = group.size();
    for (std::size_t k = 0; k < count; ++k) {
      if (k + kFloodAhead < count)
        __builtin_prefetch(&rows[group[k + kFloodAhead]]);
      const STriRow& row = rows[group[k]];
      for (unsigned int c = 0; c < 3; ++c) {
        if (row.verts[c] == NO_PRIM_ID)
          continue;
        if (vertSeen.Claim(row.verts[c])) {
          lists.verts.push_back(row.verts[c]);
          continue;
        }
        const unsigned int owner = maps.verts[row.verts[c]].SubMeshID;
        if (owner != NO_PRIM_ID) {
          lists.shares[island] = 1;
          lists.shares[owner] = 1;
        }
      }
      for (unsigned int c = 0; c < 3; ++c)
        if (edgeSeen.Claim(row.edges[c])) {
          lists.edges.push_back(row.edges[c]);
          lists.interior.push_back((row.interior >> c) & 1u);
        }
      if (row.poly != NO_PRIM_ID && polySeen.Claim(row.poly))
        lists.polys.push_back(row.poly);
    }
    MapInOrder(group.data(), count, island, maps.tris);
    MapInOrder(lists.verts.data() + start.verts, lists.verts.size() - start.verts, island, maps.verts);
    MapInOrder(lists.edges.data() + start.edges, lists.edges.size() - start.edges, island, maps.edges);
    MapInOrder(lists.polys.data() + start.polys, lists.polys.size() - start.polys, island, maps.polys);
  }
  lists.starts.push_back({lists.verts.size(), lists.edges.size(), lists.polys.size()});
  return lists;
}

}

bool CMultiMeshUV::FloodAndBuildIslands(bool fillHoles, const std::function<void()>& beside)
{
  if (NTopo::Testing::RecordWalks().load())
    return false;
  std::vector<unsigned int> across;
  std::vector<STriRow> rows;
  if (!GatherFloodRows(*this, across, rows))
    return false;
  // The walk filled every corner cache it read; a triangle without its first corner would fill
  // its cache again at every read, a write beside the other reader.
  std::optional<NParallel::CAsync<std::function<void()>>> job;
  if (beside && !fillHoles &&
      NTopo::FirstWhere(unsigned(rows.size()), [&](unsigned int t) { return rows[t].verts[0] == NO_PRIM_ID; }) ==
          NO_PRIM_ID)
    job.emplace(beside);
  m_TriGroupIDs = FloodGroups(across);
  across = std::vector<unsigned int>();

  m_VertGlobIDToDoubleSubID.assign(GetVertsNB(), SDoubleSubID());
  m_TriGlobIDToDoubleSubID.assign(GetTrisNB(), SDoubleSubID());
  m_EdgeGlobIDToDoubleSubID.assign(GetEdgesNB(), SDoubleSubID());
  m_PolyGlobIDToDoubleSubID.assign(GetPolysNB(), SDoubleSubID());
  SFloodLists lists = ListIslandsInFloodOrder(
      m_TriGroupIDs, rows,
      {m_VertGlobIDToDoubleSubID, m_TriGlobIDToDoubleSubID, m_EdgeGlobIDToDoubleSubID, m_PolyGlobIDToDoubleSubID});
  rows = std::vector<STriRow>();

  // The records, in island order: an island's own Upgrade may close its holes, adding fill-in
  // records that only it lists.
  CTable& islands = SetIslandsTable();
  CVal* const islandsNode = m_IslandsNode;
  const std::size_t groupCount = lists.shares.size();
  islands.Clear();
  islands.Resize(groupCount);
  const auto run = [](const std::vector<unsigned int>& ids, std::size_t from, std::size_t to) {
    return std::vector<unsigned int>(ids.begin() + std::ptrdiff_t(from), ids.begin() + std::ptrdiff_t(to));
  };
  for (unsigned int island = 0; island < groupCount; ++island) {
    const SFloodLists::SStarts& from = lists.starts[island];
    const SFloodLists::SStarts& to = lists.starts[island + 1];
    CRef subMesh(new CSubMesh(islandsNode));
    CSubMesh& record = subMesh->SetAs<CSubMesh>();
    record.m_ID = island;
    record.m_VertSubIDToGlobID = run(lists.verts, from.verts, to.verts);
    record.m_EdgeSubIDToGlobID = run(lists.edges, from.edges, to.edges);
    record.m_PolySubIDToGlobID = run(lists.polys, from.polys, to.polys);
    // A hole closed by an earlier island can give an existing edge one more triangle: with
    // filling, the records decide.
    record.UpgradeBorders(fillHoles, fillHoles ? nullptr : lists.interior.data() + from.edges);
    // Fill-in records may join islands along their holes: not known then.
    record.m_SharesVertex = fillHoles ? -1 : lists.shares[island];
    islands.SetAt(island) = subMesh;
    islands.SetNameAt(island, std::to_string(island));
  }
  // Polygons without edges have no triangle: they form one more island, without vertices. A
  // polygon an island lists has triangles, hence edges.
  const unsigned int last = unsigned(islands.Size());
  std::vector<unsigned int>& polys = lists.polys;
  polys.clear();
  const unsigned int polyCount = GetPolysNB();
  for (unsigned int polyID = 0; polyID < polyCount; ++polyID) {
    if (m_PolyGlobIDToDoubleSubID[polyID].SubMeshID != NO_PRIM_ID || GetPoly(polyID).GetEdgesNB() != 0)
      continue;
    m_PolyGlobIDToDoubleSubID[polyID] = SDoubleSubID{last, unsigned(polys.size())};
    polys.push_back(polyID);
  }
  // The edgeless island's own upgrade is not known to leave the records alone.
  if (job)
    job->Wait();
  AppendEdgelessIsland(islands, polys);
  return true;
}

void CMultiMeshUV::ThrowIfTopologyBlocks()
{
  // The island build relies on a sound topology: a file whose problems the repair could not mend
  // must end in the topology report, not in a broken island. The check finds nothing more once
  // this passed, so Upgrade's own check adds no second record.
  CheckTopology(false);
  ThrowIfBlocking();
}

void CMultiMeshUV::ThrowIfBlocking() const
{
  const CTopoErrors& errors = GetErrors();
  if (!errors.IsBlocking())
    return;
  CTopoErrors copy(errors);
  copy.SetParentPtr(nullptr);
  throw copy;
}

std::string CMultiMeshUV::InvariantTest() const
{
  std::ostringstream out;
  out << CMeshUV::InvariantTest();
  std::size_t grouped = 0;
  for (const std::vector<unsigned int>& group : m_TriGroupIDs)
    grouped += group.size();
  if (grouped != GetTrisNB())
    out << "<ERROR> CMultiMeshUV::TriGroupIDs total tri num != GetTrisNB()\n</ERROR>\n";
  const struct
  {
    std::size_t size;
    unsigned int count;
    const char* message;
  } sizes[] = {
    {m_TriGlobIDToDoubleSubID.size(), GetTrisNB(), "<ERROR> CMultiMeshUV::TriGlobIDToDoubleSubID.size() != GetTrisNB()"},
    {m_EdgeGlobIDToDoubleSubID.size(), GetEdgesNB(), "<ERROR> CMultiMeshUV::EdgeGlobIDToDoubleSubID.size() != GetEdgesNB()"},
    {m_VertGlobIDToDoubleSubID.size(), GetVertsNB(), "<ERROR> CMultiMeshUV::VertGlobIDToDoubleSubID.size() != GetVertsNB()"},
    {m_PolyGlobIDToDoubleSubID.size(), GetPolysNB(), "<ERROR> CMultiMeshUV::PolyGlobIDToDoubleSubID.size() != GetPolysNB()"},
  };
  for (const auto& check : sizes)
    if (check.size != check.count)
      out << check.message << "\n</ERROR>\n";
  // Whether local id `sub` of island `island` leads back to `id` through lookup; an unknown island
  // (-1 among them) raises CExBadArrayIndex through GetSubMesh.
  auto leadsBack = [](const SDoubleSubID& at, unsigned int id, unsigned int count, auto lookup) {
    return at.SubID < count && lookup(at.SubID) == id;
  };
  for (unsigned int t = 0; t < std::min<std::size_t>(GetTrisNB(), m_TriGlobIDToDoubleSubID.size()); ++t) {
    const SDoubleSubID& at = m_TriGlobIDToDoubleSubID[t];
    const CSubMesh& island = GetSubMesh(at.SubMeshID);
    if (!leadsBack(at, t, GetSubMeshTriNB(at.SubMeshID), [&](unsigned int k) { return island.GetTriGlobID(k); }))
      Block(out, "<ERROR> CMultiMeshUV::TriGlobIDToDoubleSubID !<=> CMultiMeshUV::TriGroupIDs", GetTri(t).GetStrInfos(2));
  }
  for (unsigned int v = 0; v < std::min<std::size_t>(GetVertsNB(), m_VertGlobIDToDoubleSubID.size()); ++v) {
    const SDoubleSubID& at = m_VertGlobIDToDoubleSubID[v];
    const CSubMesh& island = GetSubMesh(at.SubMeshID);
    if (!leadsBack(at, v, island.GetVertsNB(), [&](unsigned int k) { return island.GetVertGlobID(k); }))
      Block(out, "<ERROR> CMultiMeshUV::VertGlobIDToDoubleSubID !<=> CSubMeshUV::VertSubIDToGlobID",
            GetVert(v).GetStrInfos(2));
  }
  for (unsigned int e = 0; e < std::min<std::size_t>(GetEdgesNB(), m_EdgeGlobIDToDoubleSubID.size()); ++e) {
    const SDoubleSubID& at = m_EdgeGlobIDToDoubleSubID[e];
    const CSubMesh& island = GetSubMesh(at.SubMeshID);
    if (!leadsBack(at, e, island.GetEdgesNB(), [&](unsigned int k) { return island.GetEdgeGlobID(k); }))
      Block(out, "<ERROR> CMultiMeshUV::EdgeGlobIDToDoubleSubID !<=> CSubMeshUV::EdgeSubIDToGlobID",
            GetEdge(e).GetStrInfos(2));
  }
  for (unsigned int p = 0; p < std::min<std::size_t>(GetPolysNB(), m_PolyGlobIDToDoubleSubID.size()); ++p) {
    const SDoubleSubID& at = m_PolyGlobIDToDoubleSubID[p];
    if (at.SubMeshID == NO_PRIM_ID) {
      Block(out, "<WARNING> Polygon triangulation not found", GetPoly(p).GetStrInfos(), "</WARNING>");
      continue;
    }
    const CSubMesh& island = GetSubMesh(at.SubMeshID);
    if (!leadsBack(at, p, island.GetPolysNB(), [&](unsigned int k) { return island.GetPolyGlobID(k); }))
      Block(out, "<ERROR> CMultiMeshUV::PolyGlobIDToDoubleSubID !<=> CSubMeshUV::PolySubIDToGlobID",
            GetPoly(p).GetStrInfos());
  }
  return out.str();
}

// --- statistics

namespace {

// The doubles of an island child, up to date; CExBadType naming the child for another type.
const std::vector<double>& DoublesOf(const CSubMesh& island, const char* name)
{
  const CVal& node = island.Get(name);
  if (node.GetType() != VT_DOUBLES)
    throw CExBadType(name, VT_DOUBLES, node.GetType());
  return node.GetDoublesStrict();
}

// Element k of an island's statistics list; CEx when the list is too short to hold it.
double StatisticOf(const CSubMesh& island, const char* name, std::size_t k)
{
  const std::vector<double>& values = DoublesOf(island, name);
  if (k >= values.size())
    throw CEx("The island value \"" + std::string(name) + "\" holds " + std::to_string(values.size()) +
              " numbers where at least " + std::to_string(k + 1) + " are needed.");
  return values[k];
}

// Folds one figure of every island, in id order, into the node's double.
template <class Fold>
void FoldIslands(CVal& node, double start, Fold fold)
{
  const CMultiMeshUV& mesh = node.SetParentAs<CMultiMeshUV>();
  double value = start;
  for (unsigned int id = 0; id < mesh.GetSubMeshsNB(); ++id)
    fold(value, mesh.GetSubMesh(id), id);
  node.SetDouble() = value;
}

CBox3D UnionOfIslandBoxes(const CMultiMeshUV& mesh, const char* name)
{
  CBox3D box;
  for (unsigned int id = 0; id < mesh.GetSubMeshsNB(); ++id)
    box.Grow(mesh.GetSubMesh(id).GetBox3D(name));
  return box;
}

}

void CMultiMeshUV::UpdateBBox3D(CVal& node)
{
  node.SetBox3D() = UnionOfIslandBoxes(node.SetParentAs<CMultiMeshUV>(), "BBox3D");
}

void CMultiMeshUV::UpdateBBoxUV(CVal& node)
{
  node.SetBox3D() = UnionOfIslandBoxes(node.SetParentAs<CMultiMeshUV>(), "BBoxUV");
}

void CMultiMeshUV::UpdateArea3D(CVal& node)
{
  FoldIslands(node, 0.0, [](double& sum, const CSubMesh& island, unsigned int) { sum += island.GetDouble("Area3D"); });
}

void CMultiMeshUV::UpdateAreaUV(CVal& node)
{
  FoldIslands(node, 0.0, [](double& sum, const CSubMesh& island, unsigned int) { sum += island.GetDouble("AreaUV"); });
}

// The comparisons below are strict and ordered so that a not-a-number never replaces the value.

void CMultiMeshUV::UpdateSMin(CVal& node)
{
  FoldIslands(node, DBL_MAX, [](double& value, const CSubMesh& island, unsigned int) {
    const double x = std::fabs(StatisticOf(island, "Stretch", 0));
    if (value > x)
      value = x;
  });
}

void CMultiMeshUV::UpdateSMax(CVal& node)
{
  FoldIslands(node, 0.0, [](double& value, const CSubMesh& island, unsigned int id) {
    const double x = std::fabs(StatisticOf(island, "Stretch", 1));
    if (x > value || id == 0)
      value = x;
  });
}

void CMultiMeshUV::UpdateSAvg(CVal& node)
{
  FoldIslands(node, 0.0, [](double& sum, const CSubMesh& island, unsigned int) {
    sum += std::fabs(island.GetDouble("AreaUV") * StatisticOf(island, "Stretch", 4));
  });
  const double areaUV = node.SetParentAs<CMultiMeshUV>().GetDouble("AreaUV");
  if (areaUV != 0.0)
    node.SetDouble() /= areaUV;
}

void CMultiMeshUV::UpdateSNormMin(CVal& node)
{
  const double mean = node.SetParentAs<CMultiMeshUV>().GetDouble("SAvg");
  FoldIslands(node, DBL_MAX, [mean](double& value, const CSubMesh& island, unsigned int) {
    const double x = std::fabs(StatisticOf(island, "Stretch", 0) / mean);
    if (value > x)
      value = x;
  });
}

void CMultiMeshUV::UpdateSNormMax(CVal& node)
{
  const double mean = node.SetParentAs<CMultiMeshUV>().GetDouble("SAvg");
  FoldIslands(node, 0.0, [mean](double& value, const CSubMesh& island, unsigned int) {
    const double x = std::fabs(StatisticOf(island, "Stretch", 1) / mean);
    if (x > value)
      value = x;
  });
}

void CMultiMeshUV::UpdateSQ(CVal& node)
{
  FoldIslands(node, DBL_MAX, [](double& value, const CSubMesh& island, unsigned int) {
    const double x = std::fabs(StatisticOf(island, "Stretch", 5));
    if (x < value)
      value = x;
  });
}

void CMultiMeshUV::UpdateAQ(CVal& node)
{
  // The angular quality keeps its sign.
  FoldIslands(node, DBL_MAX, [](double& value, const CSubMesh& island, unsigned int) {
    const double x = StatisticOf(island, "ADMin_ADMax_AQS_AQP", 2);
    if (x < value)
      value = x;
  });
}

void CMultiMeshUV::UpdateQuality(CVal& node)
{
  const CMultiMeshUV& mesh = node.SetParentAs<CMultiMeshUV>();
  double borderUV = 0.0, border3D = 0.0;
  for (unsigned int edgeID = 0; edgeID < mesh.GetEdgesNB(); ++edgeID) {
    const CEdgeUV& edge = mesh.GetEdge(edgeID);
    if (!edge.HasProperty(CEdgeUV::PROPERTY_FRONTIER))
      continue;
    borderUV += edge.GetLen(false);
    border3D += edge.GetLen(true);
  }

  // Triangle stretches relative to the mesh's mean; a zero mean gives IEEE quotients.
  const double inverse = 1.0 / mesh.GetDouble("SAvg");
  double below = 0.0, above = 0.0;
  std::size_t belowCount = 0, aboveCount = 0;
  for (unsigned int id = 0; id < mesh.GetSubMeshsNB(); ++id)
    for (const double stretch : DoublesOf(mesh.GetSubMesh(id), "TrisS")) {
      const double h = inverse * stretch;
      if (h < 1.0) {
        below += h;
        ++belowCount;
      } else {
        above += h;
        ++aboveCount;
      }
    }
  if (belowCount > 0)
    below /= double(belowCount);
  if (aboveCount > 0)
    above /= double(aboveCount);

  double negativeUV = 0.0;
  for (unsigned int triID = 0; triID < mesh.GetTrisNB(); ++triID) {
    const double area = mesh.GetTri(triID).Area(false, true);
    if (area < 0.0)
      negativeUV += area;
  }
  double perimeter3D = 0.0;
  for (unsigned int polyID = 0; polyID < mesh.GetPolysNB(); ++polyID) {
    const CPolyUV& poly = mesh.GetPoly(polyID);
    for (unsigned int k = 0; k < poly.GetEdgesNB(); ++k)
      perimeter3D += poly.GetEdge(k).GetLen(true);
  }

  node.SetDouble("TotalBorderLUV") = borderUV;
  node.SetDouble("TotalBorderL3D") = border3D;
  node.SetDouble("SMinus") = below;
  node.SetDouble("SPlus") = above;
  node.SetDouble("NegativeUVArea") = negativeUV;
  node.SetDouble("TotalPolyPerimeter3D") = perimeter3D;
}

void CMultiMeshUV::UpdatePolyIDToIslandIDs(CVal& node)
{
  const CMultiMeshUV& mesh = node.GetParentAs<CMultiMeshUV>();
  std::vector<int>& ids = node.SetInts();
  ids.clear();
  // Only the polygons the last rebuild saw have an island; fill-in polygons come after all others.
  const std::size_t known = std::min<std::size_t>(mesh.GetPolysNB(), mesh.m_PolyGlobIDToDoubleSubID.size());
  for (unsigned int polyID = 0; polyID < known; ++polyID) {
    if ((mesh.GetPoly(polyID).GetProperties() & CPolyUV::PROPERTY_FILLIN) != 0)
      continue;
    ids.push_back(int(mesh.m_PolyGlobIDToDoubleSubID[polyID].SubMeshID));
  }
}

// --- working sets

IWS CMultiMeshUV::StrToWorkingSetFlags(const std::string& names)
{
  IWS flags = IWS_NONE;
  for (const std::string& piece : NJIXTools::Split(names, '&'))
    for (const SWorkingSetName& entry : kWorkingSetNames)
      if (piece == entry.name)
        flags |= entry.bit;
  return flags;
}

std::string CMultiMeshUV::WorkingSetFlagsToStr(IWS flags)
{
  std::string names;
  for (const SWorkingSetName& entry : kWorkingSetNames) {
    if (!Has(flags, entry.bit))
      continue;
    if (!names.empty())
      names += '&';
    names += entry.name;
  }
  return names;
}

bool CMultiMeshUV::Included(const CSubMesh& island, IWS flags)
{
  if (Has(flags, IWS_VISIBLE) && !island.HasProperty(CSubMesh::PROPERTY_VISIBLE))
    return false;
  if (Has(flags, IWS_SELECTED) && !island.HasProperty(CSubMesh::PROPERTY_SELECTED))
    return false;
  const bool flat = Has(flags, IWS_FLAT);
  const bool notFlat = Has(flags, IWS_NOTFLAT);
  if (flat && notFlat)
    return false;
  if ((flat || notFlat) && island.IsFlat() != flat)
    return false;
  const bool locked = Has(flags, IWS_LOCKED);
  const bool unLocked = Has(flags, IWS_UNLOCKED);
  if (!locked && !unLocked)
    return true;
  const bool isLocked = island.IsLocked();
  if (locked && !isLocked)
    return false;
  return unLocked ? !isLocked : true;
}

bool CMultiMeshUV::OneSubMeshActiveAtLeast(IWS a, IWS b) const
{
  for (unsigned int id = 0; id < GetSubMeshsNB(); ++id)
    if (Included(GetSubMesh(id), a | b))
      return true;
  return false;
}

std::vector<unsigned int> CMultiMeshUV::WorkingSetIDs(IWS flags) const
{
  auto scan = [this](IWS test) {
    std::vector<unsigned int> ids;
    for (unsigned int id = 0; id < GetSubMeshsNB(); ++id)
      if (Included(GetSubMesh(id), test))
        ids.push_back(id);
    return ids;
  };
  std::vector<unsigned int> ids = scan(flags);
  // With nothing selected, the fall-back acts on the islands that pass the other bits.
  if (ids.empty() && Has(flags, IWS_FALLBACK) && Has(flags, IWS_SELECTED))
    ids = scan(flags & ~IWS_SELECTED);
  return ids;
}

std::vector<unsigned int> CMultiMeshUV::WorkingSetIDs(const std::string& names) const
{
  return WorkingSetIDs(StrToWorkingSetFlags(names));
}

void CMultiMeshUV::WorkingSetIDs(IWS flags, std::set<unsigned int>& out) const
{
  const std::vector<unsigned int> ids = WorkingSetIDs(flags);
  out.clear();
  out.insert(ids.begin(), ids.end());
}

void CMultiMeshUV::WorkingSetIDs(const std::string& names, std::set<unsigned int>& out) const
{
  WorkingSetIDs(StrToWorkingSetFlags(names), out);
}

std::vector<const CSubMesh*> CMultiMeshUV::WorkingSet(IWS flags) const
{
  std::vector<const CSubMesh*> islands;
  for (const unsigned int id : WorkingSetIDs(flags))
    islands.push_back(&GetSubMesh(id));
  return islands;
}

std::vector<const CSubMesh*> CMultiMeshUV::WorkingSet(const std::string& names) const
{
  return WorkingSet(StrToWorkingSetFlags(names));
}

std::vector<CSubMesh*> CMultiMeshUV::WorkingSet(IWS flags)
{
  std::vector<CSubMesh*> islands;
  for (const unsigned int id : WorkingSetIDs(flags)) {
    CSubMesh& island = GetSubMesh(id);
    island.UpdateIfNeeded();
    islands.push_back(&island);
  }
  return islands;
}

std::vector<CSubMesh*> CMultiMeshUV::WorkingSet(const std::string& names)
{
  return WorkingSet(StrToWorkingSetFlags(names));
}

bool CMultiMeshUV::GetActiveSubMeshIDs(std::vector<unsigned int>& out, bool selected, bool visible, bool fallBack) const
{
  out.clear();
  const unsigned int count = GetSubMeshsNB();
  bool active = false;
  for (unsigned int id = 0; id < count && !active; ++id)
    active = GetSubMesh(id).HasProperty(CSubMesh::PROPERTY_VISIBLE | CSubMesh::PROPERTY_SELECTED);
  // Without an active island and with the fall-back, selection no longer filters.
  const bool filterSelected = selected && (active || !fallBack);
  const unsigned int bits = (filterSelected ? CSubMesh::PROPERTY_SELECTED : 0u) | (visible ? CSubMesh::PROPERTY_VISIBLE : 0u);
  for (unsigned int id = 0; id < count; ++id)
    if (GetSubMesh(id).HasProperty(bits))
      out.push_back(id);
  return active;
}

CBox3D CMultiMeshUV::GetBBox(const std::vector<unsigned int>& islandIDs, bool in3D) const
{
  const char* const name = in3D ? "BBox3D" : "BBoxUV";
  CBox3D box;
  for (const unsigned int id : islandIDs)
    box.Grow(GetSubMesh(id).GetBox3D(name));
  return box;
}

CBox3D CMultiMeshUV::GetBBox(bool in3D, IWS flags) const
{
  return GetBBox(WorkingSetIDs(flags), in3D);
}

// --- primitive queries

void CMultiMeshUV::AppendVertIDs(PRIMTYPES type, const std::vector<unsigned int>& primIDs,
                                 std::vector<unsigned int>& out) const
{
  for (const unsigned int id : primIDs) {
    switch (type) {
    case PRIMTYPE_VERT:
      out.push_back(id);
      break;
    case PRIMTYPE_EDGE:
      out.push_back(GetEdge(id).GetVertID(0));
      out.push_back(GetEdge(id).GetVertID(1));
      break;
    case PRIMTYPE_TRI:
      for (unsigned int c = 0; c < 3; ++c)
        out.push_back(GetTri(id).GetVertID(c));
      break;
    case PRIMTYPE_POLY: {
      const CPolyUV& poly = GetPoly(id);
      for (unsigned int c = 0; c < poly.GetVertsNB(); ++c)
        out.push_back(poly.GetVertID(c));
      break;
    }
    case PRIMTYPE_ISLAND: {
      const std::vector<unsigned int>& verts = GetSubMesh(id).GetVertSubIDToGlobID();
      out.insert(out.end(), verts.begin(), verts.end());
      break;
    }
    default:
      return;
    }
  }
}

CBox3D CMultiMeshUV::BoxOfVerts(const std::vector<unsigned int>& vertIDs, bool in3D) const
{
  CBox3D box;
  for (const unsigned int id : vertIDs)
    box.Grow(GetVert(id).Get(in3D));
  return box;
}

void CMultiMeshUV::GetActivePrimitiveIDs(std::vector<unsigned int>& out, PRIMTYPES type, IWS flags,
                                         bool fallBack) const
{
  out.clear();
  const std::vector<unsigned int> islandIDs = WorkingSetIDs(fallBack ? flags | IWS_FALLBACK : flags);
  auto collect = [&](unsigned int primBits, unsigned int polyBits) {
    for (const unsigned int id : islandIDs) {
      const CSubMesh& island = GetSubMesh(id);
      switch (type) {
      case PRIMTYPE_VERT:
        island.GetVertIDs(primBits, out, false);
        break;
      case PRIMTYPE_EDGE:
        island.GetEdgeIDs(primBits, out, false);
        break;
      case PRIMTYPE_TRI:
        island.GetTriIDs(primBits, out, false);
        break;
      case PRIMTYPE_POLY:
        island.GetPolyIDs(polyBits, out, false);
        break;
      default:
        return;
      }
    }
  };
  if (type == PRIMTYPE_ISLAND) {
    out = islandIDs;
    return;
  }
  collect(CVertexUV::PROPERTY_VISIBLE | CVertexUV::PROPERTY_SELECTED, CPolyUV::PROPERTY_SELECTED | CPolyUV::PROPERTY_VISIBLE);
  // Nothing selected: the fall-back takes the visible primitives.
  if (fallBack && out.empty() && !islandIDs.empty())
    collect(CVertexUV::PROPERTY_VISIBLE, CPolyUV::PROPERTY_VISIBLE);
}

void CMultiMeshUV::GetVertIDsFromActivePrimitives(std::vector<unsigned int>& out, PRIMTYPES type, IWS flags,
                                                  bool fallBack) const
{
  out.clear();
  std::vector<unsigned int> primIDs;
  GetActivePrimitiveIDs(primIDs, type, flags, fallBack);
  AppendVertIDs(type, primIDs, out);
}

CBox3D CMultiMeshUV::GetActivePrimitivesBBox(bool in3D, PRIMTYPES type, IWS flags, bool fallBack) const
{
  std::vector<unsigned int> vertIDs;
  GetVertIDsFromActivePrimitives(vertIDs, type, flags, fallBack);
  return BoxOfVerts(vertIDs, in3D);
}

void CMultiMeshUV::GetPrimitiveIDsFromProperties(std::vector<unsigned int>& out, PRIMTYPES type, IWS flags,
                                                 unsigned int bits) const
{
  for (const unsigned int id : WorkingSetIDs(flags)) {
    const CSubMesh& island = GetSubMesh(id);
    switch (type) {
    case PRIMTYPE_VERT:
      island.GetVertIDs(bits, out, false);
      break;
    case PRIMTYPE_EDGE:
      island.GetEdgeIDs(bits, out, false);
      break;
    case PRIMTYPE_TRI:
      island.GetTriIDs(bits, out, false);
      break;
    case PRIMTYPE_POLY:
      island.GetPolyIDs(bits, out, false);
      break;
    case PRIMTYPE_ISLAND:
      if (island.HasProperty(bits))
        out.push_back(id);
      break;
    default:
      return;
    }
  }
}

void CMultiMeshUV::GetVertIDsFromProperties(std::vector<unsigned int>& out, PRIMTYPES type, IWS flags,
                                            unsigned int bits) const
{
  out.clear();
  std::vector<unsigned int> primIDs;
  GetPrimitiveIDsFromProperties(primIDs, type, flags, bits);
  AppendVertIDs(type, primIDs, out);
}

CBox3D CMultiMeshUV::GetBBoxFromProperties(bool in3D, PRIMTYPES type, IWS flags, unsigned int bits) const
{
  std::vector<unsigned int> vertIDs;
  GetVertIDsFromProperties(vertIDs, type, flags, bits);
  return BoxOfVerts(vertIDs, in3D);
}

void CMultiMeshUV::GetTriIDsFromProperties(std::vector<unsigned int>& out, PRIMTYPES type, IWS flags,
                                           unsigned int bits) const
{
  out.clear();
  switch (type) {
  case PRIMTYPE_TRI:
    GetPrimitiveIDsFromProperties(out, type, flags, bits);
    break;
  case PRIMTYPE_ISLAND: {
    std::vector<unsigned int> islandIDs;
    GetPrimitiveIDsFromProperties(islandIDs, type, flags, bits);
    for (const unsigned int id : islandIDs)
      GetSubMesh(id).GetTriIDs(0, out, false);
    break;
  }
  case PRIMTYPE_DEFAULT:
  case PRIMTYPE_VERT:
  case PRIMTYPE_EDGE:
  case PRIMTYPE_POLY:
    throw CEx("Not yet implemented");
  default:
    break;
  }
}

std::unordered_set<unsigned int> CMultiMeshUV::SelectPolygonsByTris(const std::unordered_set<unsigned int>& triIDs) const
{
  std::unordered_set<unsigned int> result;
  std::unordered_set<unsigned int> polysDone;
  std::vector<unsigned int> polyTris;
  for (const unsigned int triID : triIDs) {
    const unsigned int polyID = GetTri(triID).GetPolyID();
    if (polyID == NO_PRIM_ID) {
      result.insert(triID);
      continue;
    }
    if (!polysDone.insert(polyID).second)
      continue;
    GetPoly(polyID).GetTriIDs(polyTris);
    result.insert(polyTris.begin(), polyTris.end());
  }
  return result;
}

void CMultiMeshUV::SelectPolygonsByTris(std::vector<unsigned int>& triIDs) const
{
  const std::unordered_set<unsigned int> result =
    SelectPolygonsByTris(std::unordered_set<unsigned int>(triIDs.begin(), triIDs.end()));
  triIDs.assign(result.begin(), result.end());
}

// --- transforms

void CMultiMeshUV::Transform(const CTransform& t)
{
  // Each island moves its own vertices: the same moves in vertex order, which walks the records
  // once instead of jumping through them island by island. A vertex listed twice moves twice.
  std::vector<unsigned char> listed(GetVertsNB(), 0);
  for (unsigned int id = 0; id < GetSubMeshsNB(); ++id)
    for (const unsigned int vertexID : GetSubMesh(id).GetVertSubIDToGlobID()) {
      if (vertexID >= listed.size() || listed[vertexID] == std::numeric_limits<unsigned char>::max()) {
        for (unsigned int other = 0; other < GetSubMeshsNB(); ++other)
          GetSubMesh(other).Transform(t);
        return;
      }
      ++listed[vertexID];
    }
  for (unsigned int vertexID = 0; vertexID < listed.size(); ++vertexID)
    for (unsigned int k = 0; k < listed[vertexID]; ++k) {
      CVertexUV& vertex = GetVert(vertexID);
      vertex.SetUVW(t * vertex.GetUVW());
    }
}

void CMultiMeshUV::Transform(const CTransform& t, const std::vector<unsigned int>& islandIDs)
{
  for (const unsigned int id : islandIDs)
    GetSubMesh(id).Transform(t);
}


// --- building from imports, islands and selections

namespace {

// Polygons a worker reads at least when a mesh is built from islands.
constexpr std::size_t kCopiedPolysPerBlock = 16384;

// Below this 3D corner angle (radians) a triangle counts as degenerate for the import nudge.
constexpr double kNudgeMinAngle = 1e-5;
// Amplitudes 1e-15, 1e-14, ..., 0.1.
constexpr int kNudgeTries = 15;
constexpr double kNudgeFirstAmplitude = 1e-15;

// A corner whose cosine is below this is surely wider than the limit (acos(1 - 1e-10) is about
// 1.4e-5): far from any rounding of the exact test below.
constexpr double kNudgeSureCosine = 1.0 - 1e-10;

// The common case without arc cosines: every 3D corner clearly wider than the limit and the area
// clearly not 0. False only means "not sure": the exact test then decides. Products outside
// [1e-250, 1e250] (denormal or overflowing squares), NaN and infinities are never sure.
bool SurelyNoNudge(const CVector3& p0, const CVector3& p1, const CVector3& p2)
{
  const CVector3 e01 = p1 - p0;
  const CVector3 e02 = p2 - p0;
  const CVector3 e12 = p2 - p1;
  const double l01 = e01.Norm();
  const double l02 = e02.Norm();
  const double l12 = e12.Norm();
  const auto wide = [](double dot, double lengths) {
    return lengths > 1e-250 && lengths < 1e250 && dot < kNudgeSureCosine * lengths;
  };
  if (!wide(e02.Dot(e01), l02 * l01) || !wide(-e01.Dot(e12), l01 * l12) || !wide(e12.Dot(e02), l12 * l02))
    return false;
  // With every corner wider than 1e-5 the cross product is at least about 1e-5 of the sides' product.
  const double cross = e01.Cross(e02).Norm();
  return cross > 1e-7 * (l01 * l02) && cross > 1e-250;
}

// Whether the nudge must (still) move the triangle: a 3D corner angle below the limit (NaN
// included), or, with testArea, a 3D area of exactly 0 (a NaN area is not 0).
bool NeedsNudge(const CTriUV& tri, bool testArea)
{
  if (SurelyNoNudge(tri.GetVert(0).Get3D(), tri.GetVert(1).Get3D(), tri.GetVert(2).Get3D()))
    return false;
  for (unsigned int k = 0; k < 3; ++k)
    if (!(tri.Angles(k, true) >= kNudgeMinAngle))
      return true;
  return testArea && tri.Area(true, false) == 0.0;
}

// A copy of the mesh's vertex symmetry pairs; empty when "DataSym" holds no pair list.
std::vector<int> SymPairsOf(const CMultiMeshUV& mesh)
{
  const CVal& node = mesh.Get("DataSym");
  if (node.GetType() != VT_INTS)
    return {};
  return node.GetInts();
}

// The polygons a mesh built from islands copies, in island order, and the symmetry class of each
// one's island.
struct SCopiedPolys
{
  std::vector<int> sourcePolyIDs;
  std::vector<int> symTypes;
};

SCopiedPolys CopiedPolys(const CMultiMeshUV& mesh, const std::vector<CSubMesh*>& islands, unsigned int modes)
{
  const std::vector<int> pairs = SymPairsOf(mesh);
  // Each island's class first; then whether each polygon is copied, read from its records alone
  // on the workers over all the islands' polygons in turn, and gathered in that order.
  std::vector<int> symTypes;
  std::vector<std::size_t> firsts{0};
  for (const CSubMesh* island : islands) {
    symTypes.push_back(CDataSym::Is3DGeometricalySymmetric(pairs, *island));
    firsts.push_back(firsts.back() + island->GetPolysNB());
  }
  const std::size_t total = firsts.back();
  std::vector<char> copied(total, 0);
  NParallel::For(total, kCopiedPolysPerBlock, [&](std::size_t begin, std::size_t end) {
    std::vector<unsigned int> triIDs;
    std::size_t at = std::size_t(std::upper_bound(firsts.begin(), firsts.end(), begin) - firsts.begin()) - 1;
    for (std::size_t slot = begin; slot < end; ++slot) {
      while (slot >= firsts[at + 1])
        ++at;
      const int symType = symTypes[at];
      const bool symmetric = symType == CDataSym::SYMTYPE_SELF || symType == CDataSym::SYMTYPE_OTHER;
      const CPolyUV& poly = islands[at]->GetPoly(unsigned(slot - firsts[at]));
      // A polygon without edges holds no triangle to copy.
      if (poly.GetEdgesNB() < 3)
        continue;
      if ((modes & CMultiMeshUV::CREATE_MODE_FILLIN) == 0 && poly.HasProperty(CPolyUV::PROPERTY_FILLIN))
        continue;
      if (symmetric && (modes & CMultiMeshUV::CREATE_MODE_SYM_HALF) != 0) {
        poly.GetTriIDs(triIDs);
        if (triIDs.empty() || triIDs.front() == NO_PRIM_ID ||
            !mesh.GetTri(triIDs.front()).HasProperty(CTriUV::PROPERTY_SYM_SIDE_A))
          continue;
      }
      copied[slot] = 1;
    }
  });
  SCopiedPolys out;
  for (std::size_t at = 0; at < islands.size(); ++at)
    for (std::size_t slot = firsts[at]; slot < firsts[at + 1]; ++slot)
      if (copied[slot] != 0) {
        out.sourcePolyIDs.push_back(int(islands[at]->GetPolyGlobID(unsigned(slot - firsts[at]))));
        out.symTypes.push_back(symTypes[at]);
      }
  return out;
}

// The source vertices of the copied polygons' triangle corners and loops, read in blocks of
// polygons on the workers.
struct SCornerBlocks
{
  std::size_t blockSize = 0;
  std::vector<std::vector<unsigned int>> triCorners, loopCorners, loopSizes;
};

SCornerBlocks ReadCorners(const CMultiMeshUV& source, const std::vector<int>& sourcePolyIDs)
{
  const unsigned int forced = NParallel::Testing::ForcedThreads();
  const std::size_t blocks =
    forced > 0 ? std::clamp<std::size_t>(sourcePolyIDs.size(), 1, forced)
               : std::clamp<std::size_t>(sourcePolyIDs.size() / kCopiedPolysPerBlock, 1, NParallel::Threads());
  SCornerBlocks out;
  out.blockSize = (sourcePolyIDs.size() + blocks - 1) / blocks;
  out.triCorners.resize(blocks);
  out.loopCorners.resize(blocks);
  out.loopSizes.resize(blocks);
  NParallel::ForEach(blocks, [&](std::size_t block) {
    std::vector<unsigned int> polyTris;
    const std::size_t end = std::min(sourcePolyIDs.size(), (block + 1) * out.blockSize);
    for (std::size_t k = block * out.blockSize; k < end; ++k) {
      const CPolyUV& poly = source.GetPoly(unsigned(sourcePolyIDs[k]));
      poly.GetTriIDs(polyTris);
      for (const unsigned int triID : polyTris)
        for (unsigned int c = 0; c < 3; ++c)
          out.triCorners[block].push_back(source.GetTri(triID).GetVertID(c));
      for (unsigned int c = 0; c < poly.GetVertsNB(); ++c)
        out.loopCorners[block].push_back(poly.GetVertID(c));
      out.loopSizes[block].push_back(poly.GetVertsNB());
    }
  });
  return out;
}

// The copy's import lists: its vertices renumbered by first use in the triangles, in polygon order.
struct SCopyLists
{
  std::vector<unsigned int> sourceVertIDs;
  std::vector<int> corners;
  std::vector<CMVector<4u, unsigned int>> loops;
};

SCopyLists Renumbered(const CMultiMeshUV& source, const std::vector<int>& sourcePolyIDs, const SCornerBlocks& read)
{
  SCopyLists out;
  std::vector<unsigned int> newVertID(source.GetVertsNB(), NO_PRIM_ID);
  auto renumber = [&](unsigned int vertexID) {
    if (newVertID[vertexID] == NO_PRIM_ID) {
      newVertID[vertexID] = unsigned(out.sourceVertIDs.size());
      out.sourceVertIDs.push_back(vertexID);
    }
    return newVertID[vertexID];
  };
  std::size_t cornerCount = 0;
  for (const std::vector<unsigned int>& block : read.triCorners)
    cornerCount += block.size();
  out.corners.reserve(cornerCount);
  for (const std::vector<unsigned int>& block : read.triCorners)
    for (const unsigned int vertexID : block)
      out.corners.push_back(int(renumber(vertexID)));
  // The loops' sizes were read with their corners: no polygon record is visited again.
  out.loops.reserve(sourcePolyIDs.size());
  for (std::size_t block = 0; block < read.loopCorners.size(); ++block) {
    std::size_t at = 0;
    for (const unsigned int size : read.loopSizes[block]) {
      CMVector<4u, unsigned int> loop;
      for (unsigned int c = 0; c < size; ++c)
        loop.push_back(newVertID[read.loopCorners[block][at++]]);
      out.loops.push_back(std::move(loop));
    }
  }
  return out;
}

}

template <class Steps>
void CMultiMeshUV::RestoreOnFailure(Steps steps)
{
  // The load works in place, so on success every node of the tree keeps its identity; the copy
  // puts back the mesh already loaded when the load fails half-way. Assignment empties the error
  // list, so the previous report is kept aside too.
  const CMultiMeshUV saved(*this);
  CTopoErrors savedErrors(GetErrors());
  savedErrors.SetParentPtr(nullptr);
  try {
    steps();
  } catch (...) {
    *this = saved;
    SetErrors() = savedErrors;
    throw;
  }
}

void CMultiMeshUV::NudgeDegenerateTris(bool testArea)
{
  // The common sure case reads positions and corners gathered once in id order, not the large
  // vertex records in the jumps of the triangle order. A vertex the nudge moved sends its later
  // triangles back through the record test, so the result is that of the record walk alone.
  const unsigned int vertCount = GetVertsNB();
  const unsigned int triCount = GetTrisNB();
  // Gathered on the workers, each slot by one: a filled corner cache is only read. A triangle
  // whose cache is stale fills it afterwards on this thread, in id order, as the walk would.
  std::vector<CVector3> points(vertCount);
  const CMultiMeshUV& view = *this;
  NParallel::For(vertCount, 65536, [&](std::size_t begin, std::size_t end) {
    for (std::size_t vertexID = begin; vertexID < end; ++vertexID)
      points[vertexID] = view.GetVert(unsigned(vertexID)).Get3D();
  });
  std::vector<unsigned int> corners(std::size_t(triCount) * 3);
  std::vector<char> stale(triCount, 0);
  NParallel::For(triCount, 65536, [&](std::size_t begin, std::size_t end) {
    for (std::size_t triID = begin; triID < end; ++triID) {
      const CTriUV& tri = view.GetTri(unsigned(triID));
      if (!tri.VertCacheFilled()) {
        stale[triID] = 1;
        continue;
      }
      for (unsigned int c = 0; c < 3; ++c)
        corners[triID * 3 + c] = tri.GetVertID(c);
    }
  });
  for (unsigned int triID = 0; triID < triCount; ++triID)
    if (stale[triID] != 0)
      for (unsigned int c = 0; c < 3; ++c)
        corners[std::size_t(triID) * 3 + c] = GetTri(triID).GetVertID(c);
  // Random reads of the positions: threads overlap their waits.
  std::vector<char> sure(triCount, 0);
  NParallel::For(triCount, 65536, [&](std::size_t begin, std::size_t end) {
    for (std::size_t triID = begin; triID < end; ++triID) {
      const unsigned int* corner = &corners[triID * 3];
      if (corner[0] < vertCount && corner[1] < vertCount && corner[2] < vertCount)
        sure[triID] = SurelyNoNudge(points[corner[0]], points[corner[1]], points[corner[2]]) ? 1 : 0;
    }
  });
  std::vector<char> moved(vertCount, 0);
  const auto surelyKept = [&](unsigned int triID) {
    const unsigned int* corner = &corners[std::size_t(triID) * 3];
    return sure[triID] != 0 && moved[corner[0]] == 0 && moved[corner[1]] == 0 && moved[corner[2]] == 0;
  };
  for (unsigned int triID = 0; triID < GetTrisNB(); ++triID) {
    if (triID < triCount && surelyKept(triID))
      continue;
    double amplitude = kNudgeFirstAmplitude;
    for (int attempt = 0; attempt < kNudgeTries && NeedsNudge(GetTri(triID), testArea); ++attempt) {
      for (unsigned int j = 0; j < 3; ++j) {
        const unsigned int vertexID = GetTri(triID).GetVertID(j);
        CVertexUV& vertex = GetVert(vertexID);
        // Offsets add up on a vertex shared by several degenerate triangles.
        vertex.Set3D(vertex.Get3D().Perturb(amplitude, int(triID + j)));
        vertex.SetProperty(CVertexUV::PROPERTY_REPAIRED);
        if (vertexID < vertCount)
          moved[vertexID] = 1;
      }
      amplitude *= 10.0;
    }
  }
}

int CMultiMeshUV::Import(CProgress& progress, const std::vector<CVector3>& points,
                         const std::vector<CMVector<4u, unsigned int>>& polygons, SImportPlan* plan)
{
  RestoreOnFailure([&] {
    progress = 0.0;
    CProgress& base = progress.SendChild(0.9);
    CMeshUV::Import(base, points, polygons, plan);
    NStageClock::Mark("mesh: records");
    CMeshUV::Repair();
    NStageClock::Mark("mesh: repaired");
    progress = 0.9;
    // A clean file's build proves what the check would find: nothing.
    if (CMeshUV::RepairProvedSound()) {
      KeepTopologyCheckedClean(true);
      ThrowIfBlocking();
    } else {
      ThrowIfTopologyBlocks();
    }
    Upgrade(false, true);
    NStageClock::Mark("mesh: islands and fans");
    NudgeDegenerateTris(true);
    NStageClock::Mark("mesh: nudged");
    progress = 1.0;
  });
  return 0;
}

int CMultiMeshUV::ImportTriangulated(CProgress& progress, const std::vector<CVector3>& points,
                                     const std::vector<CMVector<4u, unsigned int>>& polygons,
                                     const std::vector<int>& triangleCorners, bool fillHoles)
{
  RestoreOnFailure([&] {
    progress = 0.0;
    CProgress& base = progress.SendChild(0.9);
    CMeshUV::ImportTriangulated(base, points, polygons, triangleCorners);
    progress = 0.9;
    ThrowIfTopologyBlocks();
    Upgrade(fillHoles, true);
    NudgeDegenerateTris(false);
    progress = 1.0;
  });
  return 0;
}

CRef CMultiMeshUV::BuildMultiMeshFromSelection(CProgress& progress, const std::vector<CSubMesh*>& islands,
                                               unsigned int modes, const std::vector<std::string>& mapNames)
{
  for (const CSubMesh* island : islands)
    if (island == nullptr || &island->GetMeshUV() != this)
      throw CEx("A mesh can only be built from islands of the mesh it is asked from.");

  const SCopiedPolys copied = CopiedPolys(*this, islands, modes);
  SCopyLists lists;
  {
    // The corners read are gone before the import, whose own lists are the copy's peak.
    const SCornerBlocks read = ReadCorners(*this, copied.sourcePolyIDs);
    lists = Renumbered(*this, copied.sourcePolyIDs, read);
  }
  std::vector<CVector3> points;
  points.reserve(lists.sourceVertIDs.size());
  for (const unsigned int vertexID : lists.sourceVertIDs)
    points.push_back(GetVert(vertexID).GetUVW());

  CRef handle(new CMultiMeshUV());
  CMultiMeshUV& mesh = handle->SetAs<CMultiMeshUV>();
  mesh.SetParentPtr(this);
  mesh.ImportTriangulated(progress, points, lists.loops, lists.corners, (modes & CREATE_MODE_FILL_HOLES) != 0);
  // The import saw the UVW as positions (and may have nudged them); the 3D is the source's.
  for (unsigned int vertexID = 0; vertexID < lists.sourceVertIDs.size(); ++vertexID)
    mesh.GetVert(vertexID).Set3D(GetVert(lists.sourceVertIDs[vertexID]).Get3D());
  mesh.Set("SymPlane") = Get("SymPlane");
  mesh.SetInts("CreationInfo.PolyIDToParentPolyIDs") = copied.sourcePolyIDs;
  mesh.SetInts("CreationInfo.SymTypeByPoly") = copied.symTypes;
  mesh.SetInt("CreationInfo.Mode") = int(modes);
  if (CDataSym* sym = dynamic_cast<CDataSym*>(&mesh.Set("DataSym")))
    sym->UpdatePropertyFlags();
  for (const std::string& name : mapNames)
    NDataMap::Copy(*this, mesh, copied.sourcePolyIDs, name);
  return handle;
}

CRef CMultiMeshUV::BuildMultiMeshFromSubMesh(CProgress&, CSubMesh& island, bool fillHoles,
                                             const std::vector<std::string>& mapNames)
{
  const CMultiMeshUV& source = island.GetMeshUV();
  auto local = [](unsigned int id, const char* what) {
    if (id == NO_PRIM_ID)
      throw CEx(std::string("A mesh cannot be built from a set that holds a polygon but not all its ") + what + ".");
    return id;
  };

  CRef handle(new CMultiMeshUV());
  CMultiMeshUV& mesh = handle->SetAs<CMultiMeshUV>();
  mesh.SetParentPtr(&island);
  const unsigned int vertCount = island.GetVertsNB();
  const unsigned int edgeCount = island.GetEdgesNB();
  const unsigned int polyCount = island.GetPolysNB();
  const unsigned int triCount = island.GetTrisNB();
  mesh.Reserve(vertCount, edgeCount, triCount, polyCount);
  // Pushed in island-local order, so each new id is the island-local id; the vertex and edge
  // lists fill up again with local ids as edges and triangles arrive, holding only what is on the
  // island.
  for (unsigned int k = 0; k < vertCount; ++k) {
    CVertexUV record = island.GetVert(k);
    record.ClearEdges();
    record.ClearTris();
    mesh.PushVert(std::move(record));
  }
  for (unsigned int k = 0; k < edgeCount; ++k) {
    const CEdgeUV& edge = island.GetEdge(k);
    const unsigned int a = island.GetVertSubIDFromGlobID(edge.GetVertID(0));
    const unsigned int b = island.GetVertSubIDFromGlobID(edge.GetVertID(1));
    // A fresh edge has no sister across a seam.
    mesh.PushEdge(a, b, 0);
    mesh.GetEdge(k).SetProperties(edge.GetProperties());
  }
  CMVector<2u, unsigned int> unusedTris;
  CMVector<6u, unsigned int> unusedEdges;
  for (unsigned int k = 0; k < polyCount; ++k) {
    const CPolyUV& poly = island.GetPoly(k);
    // Without edges yet, the property word reaches no triangle.
    mesh.PushPoly(CMVector<4u, unsigned int>(), poly.GetProperties(), false, unusedTris, unusedEdges);
    for (const unsigned int edgeID : poly.GetEdgeIDs())
      mesh.GetPoly(k).AddEdgeID(local(island.GetEdgeSubIDFromGlobID(edgeID), "edges"));
  }
  for (unsigned int k = 0; k < triCount; ++k) {
    const CTriUV& tri = island.GetTri(k);
    unsigned int edges[3];
    for (unsigned int c = 0; c < 3; ++c)
      edges[c] = island.GetEdgeSubIDFromGlobID(tri.GetEdgeID(c));
    const unsigned int polyID = tri.GetPolyID() == NO_PRIM_ID ? NO_PRIM_ID : island.GetPolySubIDFromGlobID(tri.GetPolyID());
    mesh.PushTri(edges[0], edges[1], edges[2], polyID, 0, false);
    mesh.GetTri(k).SetProperties(tri.GetProperties());
  }
  for (unsigned int k = 0; k < vertCount; ++k)
    mesh.GetVert(k).UpdateTopological();

  // A topological plane keeps its seed edge only when that edge is on the island.
  CVal& planeNode = mesh.Set("SymPlane");
  planeNode = source.Get("SymPlane");
  CSymPlane& plane = dynamic_cast<CSymPlane&>(planeNode);
  const int seedEdge = plane.GetEdgeID();
  if (seedEdge != -1) {
    const bool onIsland = seedEdge >= 0 && unsigned(seedEdge) < source.GetEdgesNB() &&
                          unsigned(seedEdge) < source.GetEdgeGlobIDToDoubleSubID().size() &&
                          island.IsEdgeIDOnSubMesh(unsigned(seedEdge));
    if (plane.GetSymEdgeID() == -1 && onIsland)
      plane.SetEdgeID(island.GetEdgeSubIDFromGlobID(unsigned(seedEdge)));
    else
      plane.SetBool("Enabled") = false;
  }

  mesh.Upgrade(fillHoles);
  const std::vector<int> sourcePolyIDs(island.GetPolySubIDToGlobID().begin(), island.GetPolySubIDToGlobID().end());
  for (const std::string& name : mapNames)
    NDataMap::Copy(source, mesh, sourcePolyIDs, name);
  return handle;
}

// --- cut and weld of the whole mesh

void CMultiMeshUV::CutWeld(CProgress& progress, const std::vector<unsigned int>& edgeIDs, bool cut, bool fillHoles)
{
  CutWeldSteps(progress, edgeIDs, cut, fillHoles, true);
}

void CMultiMeshUV::CutWeldFullRebuild(CProgress& progress, const std::vector<unsigned int>& edgeIDs, bool cut,
                                      bool fillHoles)
{
  CutWeldSteps(progress, edgeIDs, cut, fillHoles, false);
}

void CMultiMeshUV::CutWeldIntoIslands(CProgress& progress, const std::vector<unsigned int>& edgeIDs, bool cut,
                                      bool fillHoles)
{
  CutWeldSteps(progress, edgeIDs, cut, fillHoles, true, false, nullptr, false);
}

bool CMultiMeshUV::ReachedByCut(const std::vector<unsigned int>& edgeIDs, std::vector<char>& reached) const
{
  for (const unsigned int edgeID : edgeIDs)
    if (edgeID >= GetEdgesNB())
      return false;
  if (GetPolysNB() > 0 && GetPoly(GetPolysNB() - 1).HasProperty(CPolyUV::PROPERTY_FILLIN))
    return false;
  return FindReachedIslands(edgeIDs, true, reached);
}

bool CMultiMeshUV::ReachedByWeld(const std::vector<unsigned int>& edgeIDs, std::vector<char>& reached,
                                 std::vector<std::vector<unsigned int>>& moved) const
{
  for (const unsigned int edgeID : edgeIDs)
    if (edgeID >= GetEdgesNB())
      return false;
  if (GetPolysNB() > 0 && GetPoly(GetPolysNB() - 1).HasProperty(CPolyUV::PROPERTY_FILLIN))
    return false;
  if (!FindReachedIslands(edgeIDs, false, reached))
    return false;
  // One edge per welded pair goes, and every edge left without a triangle, with the vertices
  // they leave unconnected: at most that many records move from the ends of the arrays. A mesh
  // checked clean has no edge without triangles.
  std::vector<unsigned int> looseEdges;
  if (!IsTopologyCheckedClean())
    for (unsigned int edgeID = 0; edgeID < GetEdgesNB(); ++edgeID)
      if (GetEdge(edgeID).GetTrisNB() == 0)
        looseEdges.push_back(edgeID);
  const std::size_t edgesOut = edgeIDs.size() + looseEdges.size();
  const std::size_t vertsOut = 2 * edgesOut;
  moved.assign(4, {});
  auto markEdge = [&](unsigned int edgeID) {
    const CEdgeUV& edge = GetEdge(edgeID);
    moved[1].push_back(edgeID);
    for (unsigned int end = 0; end < 2; ++end)
      moved[0].push_back(edge.GetVertID(end));
    for (unsigned int k = 0; k < edge.GetTrisNB(); ++k) {
      const unsigned int triID = edge.GetTriID(k);
      moved[2].push_back(triID);
      if (triID < GetTrisNB() && GetTri(triID).GetPolyID() != NO_PRIM_ID)
        moved[3].push_back(GetTri(triID).GetPolyID());
    }
    const unsigned int sister = edge.GetSisterEdgeID();
    if (sister != NO_PRIM_ID && sister < GetEdgesNB())
      moved[1].push_back(sister);
  };
  for (const unsigned int edgeID : looseEdges)
    markEdge(edgeID);
  for (std::size_t k = 0; k < edgesOut && k < GetEdgesNB(); ++k)
    markEdge(unsigned(GetEdgesNB() - 1 - k));
  for (std::size_t k = 0; k < vertsOut && k < GetVertsNB(); ++k) {
    const unsigned int vertexID = unsigned(GetVertsNB() - 1 - k);
    const CVertexUV& vertex = GetVert(vertexID);
    moved[0].push_back(vertexID);
    for (unsigned int e = 0; e < vertex.GetEdgesNB(); ++e)
      moved[1].push_back(vertex.GetEdgeID(e));
  }
  return true;
}

bool CMultiMeshUV::WeldReached(CProgress& progress, const std::vector<unsigned int>& edgeIDs,
                               const std::vector<char>& reached)
{
  return CutWeldSteps(progress, edgeIDs, false, false, true, true, &reached);
}

bool CMultiMeshUV::CutReached(CProgress& progress, const std::vector<unsigned int>& edgeIDs,
                              const std::vector<char>& reached)
{
  return CutWeldSteps(progress, edgeIDs, true, false, true, true, &reached);
}

namespace {

// How far ahead the walk over a reached island's records fetches them.
constexpr std::size_t kReachAhead = 8;

}

bool CMultiMeshUV::FindReachedIslands(const std::vector<unsigned int>& edgeIDs, bool cut,
                                      std::vector<char>& reached) const
{
  const unsigned int count = GetSubMeshsNB();
  if (m_TriGroupIDs.size() != count || m_TriGlobIDToDoubleSubID.size() != GetTrisNB() ||
      m_VertGlobIDToDoubleSubID.size() != GetVertsNB() || m_EdgeGlobIDToDoubleSubID.size() != GetEdgesNB() ||
      m_PolyGlobIDToDoubleSubID.size() != GetPolysNB())
    return false;
  std::size_t grouped = 0;
  for (const std::vector<unsigned int>& group : m_TriGroupIDs) {
    // The island of edge-less polygons has no triangle: the whole rebuild places it.
    if (group.empty())
      return false;
    grouped += group.size();
  }
  if (grouped != GetTrisNB())
    return false;
  reached.assign(count, 0);
  std::vector<unsigned int> pending;
  bool known = true;
  std::size_t reachedTris = 0;
  auto mark = [&](unsigned int island) {
    if (island >= count) {
      known = false;
      return;
    }
    if (reached[island] == 0) {
      reached[island] = 1;
      pending.push_back(island);
      reachedTris += m_TriGroupIDs[island].size();
      if (reachedTris * 2 > grouped)
        known = false;
    }
  };
  auto markTrisOf = [&](const CEdgeUV& edge) {
    for (unsigned int k = 0; k < edge.GetTrisNB(); ++k) {
      const unsigned int triID = edge.GetTriID(k);
      mark(triID < GetTrisNB() ? m_TriGlobIDToDoubleSubID[triID].SubMeshID : NO_PRIM_ID);
    }
  };
  for (const unsigned int edgeID : edgeIDs) {
    if (!known)
      return false;
    const CEdgeUV& edge = GetEdge(edgeID);
    markTrisOf(edge);
    const unsigned int sister = edge.GetSisterEdgeID();
    if (!cut && sister != NO_PRIM_ID && sister < GetEdgesNB())
      markTrisOf(GetEdge(sister));
  }
  // Islands that share a vertex claim it in island order, and a cut or weld splits or merges the
  // fans at its seam's ends: every island sharing a vertex with a reached one is built again. The
  // walk finds them from the records (every corner and every vertex's edges of the island).
  while (known && !pending.empty()) {
    const unsigned int island = pending.back();
    pending.pop_back();
    // The rebuild that made the record found no vertex it shares: nothing more to reach from it.
    if (GetSubMesh(island).SharesVertex() == 0)
      continue;
    // The records lie anywhere in the arrays: those of a few steps ahead are fetched first, then
    // what they name.
    const std::vector<unsigned int>& tris = m_TriGroupIDs[island];
    for (std::size_t at = 0; at < tris.size(); ++at) {
      if (!known)
        return false;
      if (at + 2 * kReachAhead < tris.size())
        __builtin_prefetch(&GetTri(tris[at + 2 * kReachAhead]));
      if (at + kReachAhead < tris.size() && tris[at + kReachAhead] < GetTrisNB())
        for (unsigned int c = 0; c < 3; ++c) {
          const unsigned int ahead = GetTri(tris[at + kReachAhead]).GetVertID(c);
          if (ahead < m_VertGlobIDToDoubleSubID.size())
            __builtin_prefetch(&m_VertGlobIDToDoubleSubID[ahead]);
        }
      for (unsigned int c = 0; c < 3; ++c) {
        const unsigned int vertexID = GetTri(tris[at]).GetVertID(c);
        mark(vertexID < GetVertsNB() ? m_VertGlobIDToDoubleSubID[vertexID].SubMeshID : NO_PRIM_ID);
      }
    }
    const std::vector<unsigned int>& verts = GetSubMesh(island).GetVertSubIDToGlobID();
    for (std::size_t at = 0; at < verts.size(); ++at) {
      if (!known)
        return false;
      if (at + 2 * kReachAhead < verts.size())
        __builtin_prefetch(&GetVert(verts[at + 2 * kReachAhead]));
      if (at + kReachAhead < verts.size())
        for (const unsigned int edgeID : GetVert(verts[at + kReachAhead]).GetEdgeIDs())
          if (edgeID < GetEdgesNB())
            __builtin_prefetch(&GetEdge(edgeID));
      const CVertexUV& vertex = GetVert(verts[at]);
      for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k)
        markTrisOf(GetEdge(vertex.GetEdgeID(k)));
    }
  }
  return known;
}

namespace {

// Marks the reached islands' triangles and lists them in ascending ids (`tris`), with each one's
// position in that list (`positionOf`, -1 elsewhere). False on a fill-in or unknown triangle.
bool ListReachedTris(const CMultiMeshUV& mesh, const std::vector<char>& reached, std::vector<char>& marked,
                     std::vector<unsigned int>& positionOf, std::vector<unsigned int>& tris)
{
  const std::vector<std::vector<unsigned int>>& groups = mesh.GetTriGroupIDs();
  const unsigned int triCount = mesh.GetTrisNB();
  positionOf.assign(triCount, NO_PRIM_ID);
  std::size_t total = 0;
  for (unsigned int island = 0; island < reached.size(); ++island)
    if (reached[island] != 0)
      total += groups[island].size();
  marked.assign(triCount, 0);
  for (unsigned int island = 0; island < reached.size(); ++island) {
    if (reached[island] == 0)
      continue;
    for (const unsigned int triID : groups[island]) {
      if (triID == NO_PRIM_ID)
        continue;
      if (triID >= triCount || mesh.GetTri(triID).HasProperty(CTriUV::PROPERTY_FILLIN))
        return false;
      marked[triID] = 1;
    }
  }
  tris.clear();
  tris.reserve(total);
  for (unsigned int triID = 0; triID < triCount; ++triID)
    if (marked[triID] != 0) {
      positionOf[triID] = unsigned(tris.size());
      tris.push_back(triID);
    }
  return true;
}

// Fetches the records a block's walk reads a few triangles ahead of it.
void PrefetchReachedTri(const CMultiMeshUV& mesh, const std::vector<CMultiMeshUV::SDoubleSubID>& edgeIslands,
                        const std::vector<unsigned int>& tris, std::size_t at, std::size_t end)
{
  constexpr std::size_t kAhead = 8;
  const CBigArray<CEdgeUV>& edges = mesh.GetEdges();
  if (at + 2 * kAhead < end)
    __builtin_prefetch(&mesh.GetTri(tris[at + 2 * kAhead]));
  if (at + kAhead < end)
    for (unsigned int k = 0; k < 3; ++k) {
      const unsigned int ahead = mesh.GetTri(tris[at + kAhead]).GetEdgeID(k);
      if (ahead < edges.size()) {
        __builtin_prefetch(&edges[ahead]);
        if (ahead < edgeIslands.size())
          __builtin_prefetch(&edgeIslands[ahead]);
      }
    }
}

}

bool CMultiMeshUV::GatherReachedTris(const std::vector<char>& reached, SReachedTris& out) const
{
  const unsigned int oldCount = unsigned(reached.size());
  const unsigned int triCount = GetTrisNB();
  std::vector<char> marked;
  std::vector<unsigned int> positionOf;
  if (!ListReachedTris(*this, reached, marked, positionOf, out.tris))
    return false;
  const std::size_t count = out.tris.size();
  out.across.assign(3 * count, NO_PRIM_ID);
  out.corners.assign(3 * count, NO_PRIM_ID);
  out.sides.assign(3 * count, NO_PRIM_ID);
  out.joined.assign(3 * count, 0);
  out.polys.assign(count, NO_PRIM_ID);
  const CBigArray<CEdgeUV>& edges = GetEdges();
  // Every vertex, edge and polygon of those triangles must belong to a reached island or be new.
  auto outside = [&](const std::vector<SDoubleSubID>& map, unsigned int id) {
    const unsigned int island = id < map.size() ? map[id].SubMeshID : NO_PRIM_ID;
    return island < oldCount && reached[island] == 0;
  };
  // Each triangle reads records only and writes its own slots: in blocks on the workers, the same
  // arrays whoever fills them.
  std::atomic<bool> fits{true};
  NTopo::ForBlocks(count, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t at = begin; at < end && fits.load(std::memory_order_relaxed); ++at) {
      PrefetchReachedTri(*this, m_EdgeGlobIDToDoubleSubID, out.tris, at, end);
      const unsigned int triID = out.tris[at];
      const CTriUV& tri = GetTri(triID);
      for (unsigned int k = 0; k < 3; ++k) {
        const unsigned int edgeID = tri.GetEdgeID(k);
        if (edgeID >= edges.size() || outside(m_EdgeGlobIDToDoubleSubID, edgeID)) {
          fits = false;
          return;
        }
        const CEdgeUV& edge = edges[edgeID];
        unsigned int across = NO_PRIM_ID;
        // Records that disagree, or a walk leaving the reached triangles: the whole rebuild decides.
        if (!TriAcross(edge, triID, across) || (across != NO_PRIM_ID && (across >= triCount || marked[across] == 0))) {
          fits = false;
          return;
        }
        out.across[3 * at + k] = across == NO_PRIM_ID ? NO_PRIM_ID : positionOf[across];
        out.sides[3 * at + k] = edgeID;
        out.joined[3 * at + k] = edge.GetTrisNB() == 2 ? 1 : 0;
      }
      for (unsigned int c = 0; c < 3; ++c) {
        // The corner cache is not filled here: a worker only reads records.
        const unsigned int vertexID = tri.VertCacheFilled() ? tri.GetVertID(c) : tri.DoGetVertID(c);
        if (vertexID >= GetVertsNB() || outside(m_VertGlobIDToDoubleSubID, vertexID)) {
          fits = false;
          return;
        }
        out.corners[3 * at + c] = vertexID;
      }
      const unsigned int polyID = tri.GetPolyID();
      if (polyID != NO_PRIM_ID && (polyID >= GetPolysNB() || outside(m_PolyGlobIDToDoubleSubID, polyID))) {
        fits = false;
        return;
      }
      out.polys[at] = polyID;
    }
  });
  return fits.load();
}

void CMultiMeshUV::FloodReachedTris(SReachedTris& reachedTris) const
{
  // FloodTriGroup's walk over the gathered sides: seeds ascending, depth first, the sides of a
  // triangle in order (positions ascend with the ids).
  const std::size_t count = reachedTris.tris.size();
  std::vector<char> grouped(count, 0);
  std::vector<unsigned int> stack;
  reachedTris.groups.clear();
  for (std::size_t seed = 0; seed < count; ++seed) {
    if (grouped[seed] != 0)
      continue;
    std::vector<unsigned int>& group = reachedTris.groups.emplace_back();
    grouped[seed] = 1;
    stack.assign(1, unsigned(seed));
    while (!stack.empty()) {
      const unsigned int at = stack.back();
      stack.pop_back();
      group.push_back(at);
      for (unsigned int k = 0; k < 3; ++k) {
        const unsigned int other = reachedTris.across[std::size_t(at) * 3 + k];
        if (other == NO_PRIM_ID || grouped[other] != 0)
          continue;
        grouped[other] = 1;
        stack.push_back(other);
      }
    }
  }
}

CRef CMultiMeshUV::BuildReachedRecord(unsigned int island, const SReachedTris& reachedTris,
                                      const std::vector<unsigned int>& group, bool fillHoles, CVal* islandsNode,
                                      std::vector<signed char>& shares)
{
  // Vertices, edges and polygons by first use in walk order, as BuildIslands lists them; the maps
  // take the new entries (the reached islands' entries were freed).
  std::vector<unsigned int> verts, edgeList, polys;
  std::vector<unsigned char> interior;
  auto claim = [island](unsigned int id, std::vector<SDoubleSubID>& map, std::vector<unsigned int>& list) {
    if (id == NO_PRIM_ID || map[id].SubMeshID != NO_PRIM_ID)
      return false;
    map[id] = SDoubleSubID{island, unsigned(list.size())};
    list.push_back(id);
    return true;
  };
  for (unsigned int k = 0; k < group.size(); ++k) {
    const std::size_t at = group[k];
    m_TriGlobIDToDoubleSubID[reachedTris.tris[at]] = SDoubleSubID{island, k};
    for (unsigned int c = 0; c < 3; ++c) {
      const unsigned int vertexID = reachedTris.corners[3 * at + c];
      if (claim(vertexID, m_VertGlobIDToDoubleSubID, verts) || vertexID == NO_PRIM_ID)
        continue;
      // Claimed by another island built or kept before: the two share it.
      const unsigned int owner = m_VertGlobIDToDoubleSubID[vertexID].SubMeshID;
      if (owner != island && owner < shares.size()) {
        shares[island] = 1;
        shares[owner] = 1;
      }
    }
  }
  for (const unsigned int at : group)
    for (unsigned int c = 0; c < 3; ++c)
      if (claim(reachedTris.sides[3 * std::size_t(at) + c], m_EdgeGlobIDToDoubleSubID, edgeList))
        interior.push_back(reachedTris.joined[3 * std::size_t(at) + c]);
  for (const unsigned int at : group)
    claim(reachedTris.polys[at], m_PolyGlobIDToDoubleSubID, polys);
  CRef subMesh(new CSubMesh(islandsNode));
  CSubMesh& record = subMesh->SetAs<CSubMesh>();
  record.Import(island, verts, edgeList, polys);
  // The two-triangle test of the border walk, read from the gathered sides.
  record.UpgradeBorders(fillHoles, interior.data());
  return subMesh;
}

std::vector<unsigned int>& CMultiMeshUV::IslandList(PRIMTYPES kind, CSubMesh& record, unsigned int island)
{
  switch (kind) {
  case PRIMTYPE_VERT:
    return record.m_VertSubIDToGlobID;
  case PRIMTYPE_EDGE:
    return record.m_EdgeSubIDToGlobID;
  case PRIMTYPE_POLY:
    return record.m_PolySubIDToGlobID;
  default:
    return m_TriGroupIDs[island];
  }
}

std::vector<CMultiMeshUV::SDoubleSubID>& CMultiMeshUV::IdMap(PRIMTYPES kind)
{
  switch (kind) {
  case PRIMTYPE_VERT:
    return m_VertGlobIDToDoubleSubID;
  case PRIMTYPE_EDGE:
    return m_EdgeGlobIDToDoubleSubID;
  case PRIMTYPE_POLY:
    return m_PolyGlobIDToDoubleSubID;
  default:
    return m_TriGlobIDToDoubleSubID;
  }
}

bool CMultiMeshUV::FollowRemovals(const std::vector<SRemoval>& log, const std::vector<CSubMesh*>& records,
                                  std::vector<char>& listsChanged, std::vector<unsigned int>& movedVerts,
                                  std::vector<unsigned int>& movedEdges)
{
  const unsigned int oldCount = unsigned(records.size());
  bool fits = true;
  for (const SRemoval& removal : log) {
    std::vector<SDoubleSubID>& map = IdMap(removal.kind);
    if (removal.id >= map.size() || (removal.movedFrom != NO_PRIM_ID && removal.movedFrom >= map.size())) {
      fits = false;
      continue;
    }
    const SDoubleSubID gone = map[removal.id];
    if (gone.SubMeshID < oldCount) {
      std::vector<unsigned int>& list = IslandList(removal.kind, *records[gone.SubMeshID], gone.SubMeshID);
      listsChanged[gone.SubMeshID] = 1;
      if (gone.SubID < list.size() && list[gone.SubID] == removal.id)
        list[gone.SubID] = NO_PRIM_ID;
      else
        fits = false;
    }
    map[removal.id] = SDoubleSubID();
    if (removal.movedFrom == NO_PRIM_ID)
      continue;
    const SDoubleSubID moved = map[removal.movedFrom];
    map[removal.id] = moved;
    map[removal.movedFrom] = SDoubleSubID();
    if (moved.SubMeshID < oldCount) {
      std::vector<unsigned int>& list = IslandList(removal.kind, *records[moved.SubMeshID], moved.SubMeshID);
      listsChanged[moved.SubMeshID] = 1;
      if (moved.SubID < list.size() && list[moved.SubID] == removal.movedFrom)
        list[moved.SubID] = removal.id;
      else
        fits = false;
    }
    if (removal.kind == PRIMTYPE_VERT)
      movedVerts.push_back(removal.id);
    else if (removal.kind == PRIMTYPE_EDGE)
      movedEdges.push_back(removal.id);
  }
  return fits;
}

bool CMultiMeshUV::TrimKeptIslands(bool fillHoles, const std::vector<char>& reached,
                                   const std::vector<CSubMesh*>& records, const std::vector<char>& listsChanged,
                                   std::vector<char>& redoBorders)
{
  const unsigned int oldCount = unsigned(records.size());
  redoBorders.assign(oldCount, 0);
  for (unsigned int island = 0; island < oldCount; ++island) {
    if (reached[island] != 0)
      continue;
    // Only the removals leave holes in the lists.
    for (const PRIMTYPES kind : {PRIMTYPE_VERT, PRIMTYPE_EDGE, PRIMTYPE_TRI, PRIMTYPE_POLY}) {
      if (listsChanged[island] == 0)
        continue;
      std::vector<unsigned int>& list = IslandList(kind, *records[island], island);
      const std::size_t before = list.size();
      while (!list.empty() && list.back() == NO_PRIM_ID)
        list.pop_back();
      if (list.size() != before)
        redoBorders[island] = 1;
      if (std::find(list.begin(), list.end(), NO_PRIM_ID) != list.end())
        return false;
    }
    if (m_TriGroupIDs[island].empty() || GetTri(m_TriGroupIDs[island].front()).HasProperty(CTriUV::PROPERTY_FILLIN))
      return false;
    if (fillHoles && records[island]->GetStartFrontierEdgeSubIDs().size() >= 2)
      redoBorders[island] = 1;
  }
  return true;
}

bool CMultiMeshUV::UpgradeReached(bool fillHoles, const std::vector<char>& reached, const std::vector<SRemoval>& log,
                                  std::vector<unsigned int>& inheritFrom, std::vector<char>& fresh,
                                  const std::vector<unsigned int>* fanVerts)
{
  const unsigned int oldCount = unsigned(reached.size());
  if (GetSubMeshsNB() != oldCount || m_TriGroupIDs.size() != oldCount)
    return false;
  std::vector<CSubMesh*> records(oldCount);
  for (unsigned int island = 0; island < oldCount; ++island)
    records[island] = &GetSubMesh(island);

  // 1. Follow the removals, in the order they happened, in the maps and in every island's lists.
  // Slots that received a moved record: their fans or their ends' fans are sorted again below.
  std::vector<unsigned int> movedVerts;
  std::vector<unsigned int> movedEdges;
  // Islands whose lists changed: their computed measures are made stale below.
  std::vector<char> listsChanged(oldCount, 0);
  if (!FollowRemovals(log, records, listsChanged, movedVerts, movedEdges))
    return false;

  // 2. Kept islands lose only their fill-in records, which sit at the ends of their lists; such an
  // island closes its holes again, as does one with holes when they are to be filled.
  std::vector<char> redoBorders;
  if (!TrimKeptIslands(fillHoles, reached, records, listsChanged, redoBorders))
    return false;

  // 3. The triangles of the reached islands, grouped as UpdateTriGroupIDs does: seeds ascending,
  // the same walk. The walk must stay among them.
  SReachedTris gathered;
  std::vector<std::vector<unsigned int>> groups;
  if (!GroupReachedTris(reached, records, gathered, groups))
    return false;

  // From here on nothing refuses: the new numbering is made.
  // 4. New order: kept islands and new groups by their first triangle, the seed of the walk.
  const std::vector<SIslandPlace> order = PlaceIslands(reached, groups, inheritFrom, fresh);
  RenumberKeptIslands(reached, order, records);

  // 5. The "Islands" table in the new order; records are made and holes closed in that order, as
  // the whole rebuild does, so the fill-in records get the same ids.
  const unsigned int polysBeforeFill = GetPolysNB();
  std::vector<unsigned int> sortVerts;
  FillIslandsTable(fillHoles, reached, order, records, redoBorders, listsChanged, gathered, groups,
                   fanVerts == nullptr, sortVerts);

  // 6. The rest of Upgrade, the fans only where they can have changed.
  if (fanVerts != nullptr)
    sortVerts.insert(sortVerts.end(), fanVerts->begin(), fanVerts->end());
  FinishReachedUpgrade(GetPolysNB() != polysBeforeFill, sortVerts, movedVerts, movedEdges);
  return true;
}

bool CMultiMeshUV::GroupReachedTris(const std::vector<char>& reached, const std::vector<CSubMesh*>& records,
                                    SReachedTris& gathered, std::vector<std::vector<unsigned int>>& groups)
{
  if (!GatherReachedTris(reached, gathered))
    return false;
  // An edge-less polygon would make an island of its own: only the reached islands' polygons can
  // have lost their edges.
  for (unsigned int island = 0; island < reached.size(); ++island)
    if (reached[island] != 0)
      for (const unsigned int polyID : IslandList(PRIMTYPE_POLY, *records[island], island))
        if (polyID != NO_PRIM_ID && (polyID >= GetPolysNB() || GetPoly(polyID).GetEdgesNB() == 0))
          return false;
  FloodReachedTris(gathered);
  groups.assign(gathered.groups.size(), {});
  for (std::size_t g = 0; g < groups.size(); ++g) {
    groups[g].reserve(gathered.groups[g].size());
    for (const unsigned int at : gathered.groups[g])
      groups[g].push_back(gathered.tris[at]);
  }
  return true;
}

std::vector<CMultiMeshUV::SIslandPlace> CMultiMeshUV::PlaceIslands(const std::vector<char>& reached,
                                                                   const std::vector<std::vector<unsigned int>>& groups,
                                                                   std::vector<unsigned int>& inheritFrom,
                                                                   std::vector<char>& fresh) const
{
  const unsigned int oldCount = unsigned(reached.size());
  std::vector<SIslandPlace> order;
  order.reserve(oldCount + groups.size());
  for (unsigned int island = 0; island < oldCount; ++island)
    if (reached[island] == 0)
      order.push_back({m_TriGroupIDs[island].front(), false, island});
  for (unsigned int g = 0; g < groups.size(); ++g)
    order.push_back({groups[g].front(), true, g});
  std::sort(order.begin(), order.end(), [](const SIslandPlace& a, const SIslandPlace& b) { return a.key < b.key; });
  const unsigned int newCount = unsigned(order.size());
  inheritFrom.assign(newCount, NO_PRIM_ID);
  fresh.assign(newCount, 0);
  for (unsigned int island = 0; island < newCount; ++island) {
    const SIslandPlace& place = order[island];
    fresh[island] = place.isNew ? 1 : 0;
    inheritFrom[island] = place.isNew ? m_TriGlobIDToDoubleSubID[place.key].SubMeshID : place.index;
  }
  return order;
}

void CMultiMeshUV::RenumberKeptIslands(const std::vector<char>& reached, const std::vector<SIslandPlace>& order,
                                       const std::vector<CSubMesh*>& records)
{
  const unsigned int oldCount = unsigned(reached.size());
  // The reached islands' entries are free for the new groups to claim.
  for (unsigned int island = 0; island < oldCount; ++island) {
    if (reached[island] == 0)
      continue;
    for (const PRIMTYPES kind : {PRIMTYPE_VERT, PRIMTYPE_EDGE, PRIMTYPE_TRI, PRIMTYPE_POLY}) {
      std::vector<SDoubleSubID>& map = IdMap(kind);
      for (const unsigned int id : IslandList(kind, *records[island], island))
        if (id < map.size() && map[id].SubMeshID == island)
          map[id] = SDoubleSubID();
    }
  }
  m_VertGlobIDToDoubleSubID.resize(GetVertsNB());
  m_EdgeGlobIDToDoubleSubID.resize(GetEdgesNB());
  m_TriGlobIDToDoubleSubID.resize(GetTrisNB());
  m_PolyGlobIDToDoubleSubID.resize(GetPolysNB());

  // Kept islands take their new ids; the groups follow the new order.
  const unsigned int newCount = unsigned(order.size());
  std::vector<std::vector<unsigned int>> oldGroups = std::move(m_TriGroupIDs);
  m_TriGroupIDs.assign(newCount, {});
  for (unsigned int island = 0; island < newCount; ++island) {
    const SIslandPlace& place = order[island];
    if (place.isNew)
      continue;
    m_TriGroupIDs[island] = std::move(oldGroups[place.index]);
    CSubMesh& record = *records[place.index];
    if (place.index == island)
      continue;
    record.m_ID = island;
    for (const PRIMTYPES kind : {PRIMTYPE_VERT, PRIMTYPE_EDGE, PRIMTYPE_TRI, PRIMTYPE_POLY}) {
      std::vector<SDoubleSubID>& map = IdMap(kind);
      const std::vector<unsigned int>& list =
        kind == PRIMTYPE_TRI ? m_TriGroupIDs[island] : IslandList(kind, record, place.index);
      for (const unsigned int id : list)
        map[id].SubMeshID = island;
    }
  }
}

void CMultiMeshUV::FillIslandsTable(bool fillHoles, const std::vector<char>& reached,
                                    const std::vector<SIslandPlace>& order, const std::vector<CSubMesh*>& records,
                                    const std::vector<char>& redoBorders, const std::vector<char>& listsChanged,
                                    const SReachedTris& gathered, std::vector<std::vector<unsigned int>>& groups,
                                    bool sortNewFans, std::vector<unsigned int>& sortVerts)
{
  const unsigned int oldCount = unsigned(reached.size());
  CTable& islands = SetIslandsTable();
  CVal* const islandsNode = m_IslandsNode;
  std::vector<CRef> kept(oldCount);
  for (unsigned int island = 0; island < oldCount; ++island)
    if (reached[island] == 0)
      kept[island] = islands.GetAt(island);
  islands.Clear();
  const unsigned int newCount = unsigned(order.size());
  islands.Resize(newCount);
  // Vertices the new islands share, among themselves (a kept island shares none with them: it
  // would have been reached).
  std::vector<signed char> shares(newCount, 0);
  for (unsigned int island = 0; island < newCount; ++island) {
    const SIslandPlace& place = order[island];
    if (!place.isNew) {
      CSubMesh& record = *records[place.index];
      if (redoBorders[place.index] != 0) {
        record.Upgrade(fillHoles);
        sortVerts.insert(sortVerts.end(), record.m_VertSubIDToGlobID.begin(), record.m_VertSubIDToGlobID.end());
      }
      // Measures kept from before count the fill-in records of then (the genus, the areas): a
      // changed island recomputes them, as a new record would.
      if (redoBorders[place.index] != 0 || listsChanged[place.index] != 0) {
        record.IncUVCoordsVers();
        record.Inc3DCoordsVers();
      }
      islands.SetAt(island) = kept[place.index];
      // Clearing the table cut the link to it.
      kept[place.index]->SetParentPtr(islandsNode);
      islands.SetNameAt(island, std::to_string(island));
      continue;
    }
    m_TriGroupIDs[island] = std::move(groups[place.index]);
    islands.SetAt(island) =
      BuildReachedRecord(island, gathered, gathered.groups[place.index], fillHoles, islandsNode, shares);
    islands.SetNameAt(island, std::to_string(island));
    if (sortNewFans)
      for (const unsigned int at : gathered.groups[place.index])
        sortVerts.insert(sortVerts.end(), &gathered.corners[std::size_t(at) * 3], &gathered.corners[std::size_t(at) * 3] + 3);
  }
  for (unsigned int island = 0; island < newCount; ++island) {
    const SIslandPlace& place = order[island];
    CSubMesh& record = islands.SetAt(island)->SetAs<CSubMesh>();
    // Fill-in records may join islands along their holes: not known then.
    if (fillHoles && (place.isNew || redoBorders[place.index] != 0))
      record.m_SharesVertex = -1;
    else if (place.isNew)
      record.m_SharesVertex = shares[island];
    else if (shares[island] != 0)
      record.m_SharesVertex = 1;
  }
}

void CMultiMeshUV::FinishReachedUpgrade(bool filledNewHoles, std::vector<unsigned int>& sortVerts,
                                        const std::vector<unsigned int>& movedVerts,
                                        const std::vector<unsigned int>& movedEdges)
{
  // The caller checked the edited mesh (any record found blocks it); only new fill-in polygons can
  // make the check find more.
  const bool clean = IsTopologyCheckedClean();
  IncTopoVers();
  KeepTopologyCheckedClean(clean);
  if (filledNewHoles) {
    CheckTopology(false);
    ThrowIfBlocking();
  }
  for (const unsigned int vertexID : movedVerts)
    sortVerts.push_back(vertexID);
  for (const unsigned int edgeID : movedEdges)
    if (edgeID < GetEdgesNB()) {
      sortVerts.push_back(GetEdge(edgeID).GetVertID(0));
      sortVerts.push_back(GetEdge(edgeID).GetVertID(1));
    }
  SortFansAt(sortVerts);
  if (CDataSym* sym = dynamic_cast<CDataSym*>(&Set("DataSym")))
    sym->UpdatePropertyFlags();
}

// --- the in-place road of a one-island mesh

std::atomic<unsigned int>& CMultiMeshUV::InPlaceUpdates()
{
  static std::atomic<unsigned int> count{0};
  return count;
}

bool CMultiMeshUV::IsOneWholeIsland() const
{
  if (GetSubMeshsNB() != 1 || m_TriGroupIDs.size() != 1 || GetTrisNB() == 0 ||
      m_TriGroupIDs[0].size() != GetTrisNB() || m_TriGlobIDToDoubleSubID.size() != GetTrisNB() ||
      m_VertGlobIDToDoubleSubID.size() != GetVertsNB() || m_EdgeGlobIDToDoubleSubID.size() != GetEdgesNB() ||
      m_PolyGlobIDToDoubleSubID.size() != GetPolysNB())
    return false;
  if (GetPolysNB() > 0 && GetPoly(GetPolysNB() - 1).HasProperty(CPolyUV::PROPERTY_FILLIN))
    return false;
  const CSubMesh& island = GetSubMesh(0);
  return island.GetVertSubIDToGlobID().size() == GetVertsNB() && island.GetEdgeSubIDToGlobID().size() == GetEdgesNB() &&
         island.GetPolySubIDToGlobID().size() == GetPolysNB();
}

bool CMultiMeshUV::SidesBeforeEdit(const std::vector<unsigned int>& vertIDs, SSidesBefore& out) const
{
  out.tris = NTopo::TrisAroundVerts(*this, vertIDs);
  out.across.assign(out.tris.size(), SSides{});
  for (std::size_t k = 0; k < out.tris.size(); ++k)
    if (!SidesOf(*this, out.tris[k], out.across[k]))
      return false;
  // Every edge not interior lies on one of the island's loops.
  out.borders.clear();
  if (GetSubMeshsNB() == 1) {
    const CSubMesh& island = GetSubMesh(0);
    std::vector<unsigned int> loop;
    for (const unsigned int start : island.GetStartFrontierEdgeSubIDs()) {
      island.GetFrontierEdgeSubIDs(start, loop);
      for (const unsigned int local : loop)
        out.borders.push_back(island.GetEdgeGlobID(local));
    }
  }
  return true;
}

bool CMultiMeshUV::UpgradeIslandInPlace(const SSidesBefore& before, const std::vector<SRemoval>& log,
                                        const std::vector<unsigned int>& editVerts)
{
  // Triangles and polygons keep their ids through the edits this road takes.
  for (const SRemoval& removal : log)
    if (removal.kind != PRIMTYPE_VERT && removal.kind != PRIMTYPE_EDGE)
      return false;
  if (GetSubMeshsNB() != 1 || m_TriGroupIDs.size() != 1 || m_TriGroupIDs[0].size() != GetTrisNB() ||
      m_TriGlobIDToDoubleSubID.size() != GetTrisNB())
    return false;
  const SIslandWalk walk{*this, before, m_TriGroupIDs[0], m_TriGlobIDToDoubleSubID};

  // 1. The walk: kept up to the first triangle that pops differently, walked again from there.
  bool fits = true;
  const unsigned int from = FirstChangedPop(walk, editVerts, fits);
  SSuffix suffix;
  std::vector<unsigned int> popped;
  if (!fits || !GatherSuffix(walk, from, suffix) || !WalkSuffix(suffix, popped))
    return false;

  // 2. The lists.
  std::array<std::vector<unsigned int>, 3> lists;
  std::vector<unsigned int> changedEdges;
  if (!ListsInPlace(walk, from, suffix, popped, editVerts, log, lists, changedEdges))
    return false;

  // 3. The edges not interior, for the border walk: those of before, followed through the
  // removals, with the changed edges' own counts.
  std::unordered_set<unsigned int> borders(before.borders.begin(), before.borders.end());
  for (const SRemoval& removal : log) {
    if (removal.kind != PRIMTYPE_EDGE)
      continue;
    const bool moves = removal.movedFrom != NO_PRIM_ID && borders.erase(removal.movedFrom) != 0;
    borders.erase(removal.id);
    if (moves)
      borders.insert(removal.id);
  }
  for (const unsigned int edgeID : changedEdges) {
    borders.erase(edgeID);
    if (GetEdge(edgeID).GetTrisNB() != 2)
      borders.insert(edgeID);
  }
  std::vector<unsigned int> borderList(borders.begin(), borders.end());
  for (const unsigned int edgeID : borderList)
    if (edgeID >= GetEdgesNB())
      return false;
  std::vector<unsigned int> suffixTris(popped.size());
  for (std::size_t k = 0; k < popped.size(); ++k)
    suffixTris[k] = m_TriGroupIDs[0][from + popped[k]];
  CommitIslandInPlace(from, suffixTris, lists, borderList);
  ++InPlaceUpdates();
  return true;
}

void CMultiMeshUV::CommitIslandInPlace(unsigned int from, const std::vector<unsigned int>& suffix,
                                       std::array<std::vector<unsigned int>, 3>& lists,
                                       const std::vector<unsigned int>& borders)
{
  std::vector<unsigned int>& group = m_TriGroupIDs[0];
  for (std::size_t k = 0; k < suffix.size(); ++k)
    if (group[from + k] != suffix[k]) {
      group[from + k] = suffix[k];
      m_TriGlobIDToDoubleSubID[suffix[k]] = SDoubleSubID{0, unsigned(from + k)};
    }
  // Every element is listed once: an entry changes only where the list holds another id.
  CSubMesh& island = GetSubMesh(0);
  const std::array<const std::vector<unsigned int>*, 3> oldLists = {
    &island.m_VertSubIDToGlobID, &island.m_EdgeSubIDToGlobID, &island.m_PolySubIDToGlobID};
  const std::array<std::vector<SDoubleSubID>*, 3> maps = {&m_VertGlobIDToDoubleSubID, &m_EdgeGlobIDToDoubleSubID,
                                                         &m_PolyGlobIDToDoubleSubID};
  for (std::size_t kind = 0; kind < 3; ++kind) {
    const std::vector<unsigned int>& was = *oldLists[kind];
    const std::vector<unsigned int>& now = lists[kind];
    std::vector<SDoubleSubID>& map = *maps[kind];
    map.resize(now.size());
    for (std::size_t k = 0; k < now.size(); ++k)
      if (k >= was.size() || was[k] != now[k])
        map[now[k]] = SDoubleSubID{0, unsigned(k)};
  }
  std::vector<unsigned char> interior(lists[1].size(), 1);
  for (const unsigned int edgeID : borders)
    interior[m_EdgeGlobIDToDoubleSubID[edgeID].SubID] = 0;
  CTable& islands = SetIslandsTable();
  CVal* const islandsNode = m_IslandsNode;
  CRef subMesh(new CSubMesh(islandsNode));
  CSubMesh& record = subMesh->SetAs<CSubMesh>();
  record.m_ID = 0;
  record.m_VertSubIDToGlobID = std::move(lists[0]);
  record.m_EdgeSubIDToGlobID = std::move(lists[1]);
  record.m_PolySubIDToGlobID = std::move(lists[2]);
  record.UpgradeBorders(false, interior.data());
  record.m_SharesVertex = 0;
  islands.Clear();
  islands.Resize(1);
  islands.SetAt(0) = subMesh;
  islands.SetNameAt(0, "0");
}

namespace {

// The ends of the edges and of their twins, and the ends of every twin of their edges: the copies
// of a vertex a weld may merge (a fan it closes can take in copies across further seams).
std::vector<unsigned int> WeldEnds(const CMultiMeshUV& mesh, const std::vector<unsigned int>& edgeIDs)
{
  std::vector<unsigned int> ends;
  auto addEnds = [&](unsigned int edgeID) {
    if (edgeID >= mesh.GetEdgesNB())
      return;
    ends.push_back(mesh.GetEdge(edgeID).GetVertID(0));
    ends.push_back(mesh.GetEdge(edgeID).GetVertID(1));
  };
  for (const unsigned int edgeID : edgeIDs) {
    addEnds(edgeID);
    addEnds(mesh.GetEdge(edgeID).GetSisterEdgeID());
  }
  const std::vector<unsigned int> direct = ends;
  for (const unsigned int vertexID : direct) {
    const CVertexUV& vertex = mesh.GetVert(vertexID);
    for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k)
      addEnds(mesh.GetEdge(vertex.GetEdgeID(k)).GetSisterEdgeID());
  }
  return ends;
}

// The vertices whose records a weld changed: those of WeldEnds before it, followed through its
// removals (a removed one goes, a moved one takes its new id), every vertex moved into a freed
// id, and the ends of every edge, triangle or polygon moved into a freed id and of their twins.
std::vector<unsigned int> WeldChangedVerts(const CMultiMeshUV& mesh, std::vector<unsigned int> verts,
                                           const std::vector<CMeshUV::SRemoval>& log)
{
  // Sets of the ids as they stand after each removal: a removed id goes, a moved record takes
  // the freed id, and a freed id that received a record is changed (one look-up per removal).
  std::unordered_set<unsigned int> sets[4];
  sets[0].insert(verts.begin(), verts.end());
  auto follow = [](std::unordered_set<unsigned int>& ids, const CMeshUV::SRemoval& removal) {
    ids.erase(removal.id);
    if (removal.movedFrom != NO_PRIM_ID) {
      ids.erase(removal.movedFrom);
      ids.insert(removal.id);
    }
  };
  for (const CMeshUV::SRemoval& removal : log) {
    switch (removal.kind) {
    case PRIMTYPE_VERT: follow(sets[0], removal); break;
    case PRIMTYPE_EDGE: follow(sets[1], removal); break;
    case PRIMTYPE_TRI: follow(sets[2], removal); break;
    case PRIMTYPE_POLY: follow(sets[3], removal); break;
    default: break;
    }
  }
  verts.assign(sets[0].begin(), sets[0].end());
  const std::vector<unsigned int> edges(sets[1].begin(), sets[1].end());
  const std::vector<unsigned int> tris(sets[2].begin(), sets[2].end());
  const std::vector<unsigned int> polys(sets[3].begin(), sets[3].end());
  std::vector<unsigned int> out;
  auto addEnds = [&](unsigned int edgeID) {
    if (edgeID >= mesh.GetEdgesNB())
      return;
    out.push_back(mesh.GetEdge(edgeID).GetVertID(0));
    out.push_back(mesh.GetEdge(edgeID).GetVertID(1));
  };
  for (const unsigned int vertexID : verts)
    if (vertexID < mesh.GetVertsNB())
      out.push_back(vertexID);
  for (const unsigned int edgeID : edges) {
    addEnds(edgeID);
    if (edgeID < mesh.GetEdgesNB())
      addEnds(mesh.GetEdge(edgeID).GetSisterEdgeID());
  }
  for (const unsigned int triID : tris)
    if (triID < mesh.GetTrisNB())
      for (unsigned int k = 0; k < 3; ++k)
        addEnds(mesh.GetTri(triID).GetEdgeID(k));
  for (const unsigned int polyID : polys)
    if (polyID < mesh.GetPolysNB())
      for (const unsigned int edgeID : mesh.GetPoly(polyID).GetEdgeIDs())
        addEnds(edgeID);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// After a cut or weld, each new island takes the word, "TopoStable" and group places of the old
// island it came from (inheritFrom; kept islands, fresh 0, hold their own), and the islands of the
// polygons beside the edited edges are marked cut or welded.
void PassOnIslandState(CMultiMeshUV& mesh, const std::vector<unsigned int>& inheritFrom,
                       const std::vector<char>& fresh, const std::vector<CRef>& topoStables,
                       const std::vector<unsigned int>& words, const std::vector<unsigned int>& touchedPolys)
{
  const unsigned int oldCount = unsigned(words.size());
  const unsigned int newCount = mesh.GetSubMeshsNB();
  for (unsigned int island = 0; island < newCount; ++island) {
    const unsigned int old = inheritFrom[island];
    if (old == NO_PRIM_ID || fresh[island] == 0)
      continue;
    CSubMesh& subMesh = mesh.GetSubMesh(island);
    subMesh.UnSetProperty(~0u);
    subMesh.SetProperty(words[old]);
    if (topoStables[old])
      subMesh.Add("TopoStable", CRef(topoStables[old]->Clone()));
  }
  for (const unsigned int polyID : touchedPolys)
    mesh.GetSubMesh(mesh.GetPolyDoubleSubID(polyID).SubMeshID).SetProperty(CSubMesh::PROPERTY_CUT_WELDED);

  // Group membership follows the same rule: every listed old id is taken out, new ids go in.
  const CRef root = mesh.Ref("RootGroup");
  if (!root)
    return;
  std::vector<CRef> groupOf(oldCount);
  CSubMeshGroup::RecursionNonConst(root, -1, [&](CRef& group) {
    std::vector<int>& ids = group->SetInts("IslandIDs");
    for (const int id : ids)
      if (id >= 0 && unsigned(id) < oldCount)
        groupOf[unsigned(id)] = group;
    ids.clear();
  });
  for (unsigned int island = 0; island < newCount; ++island) {
    const unsigned int old = inheritFrom[island];
    if (old != NO_PRIM_ID && groupOf[old])
      groupOf[old]->SetInts("IslandIDs").push_back(int(island));
  }
}

// The edges an edit hands on, in order: those with an ordinary triangle or none (an edge of
// fill-in triangles only goes with them, so its id would name another edge by then); touchedPolys
// gets the polygons beside them.
std::vector<unsigned int> OrdinaryEdges(const CMultiMeshUV& mesh, const std::vector<unsigned int>& edgeIDs,
                                        std::vector<unsigned int>& touchedPolys)
{
  std::vector<unsigned int> kept;
  kept.reserve(edgeIDs.size());
  for (const unsigned int edgeID : edgeIDs) {
    const CEdgeUV& edge = mesh.GetEdge(edgeID);
    bool ordinary = edge.GetTrisNB() == 0;
    for (unsigned int k = 0; k < edge.GetTrisNB(); ++k) {
      const CTriUV& tri = mesh.GetTri(edge.GetTriID(k));
      if (tri.HasProperty(CTriUV::PROPERTY_FILLIN))
        continue;
      ordinary = true;
      touchedPolys.push_back(tri.GetPolyID());
    }
    if (ordinary)
      kept.push_back(edgeID);
  }
  return kept;
}

// After the whole rebuild: each new island inherits from the old island of its first triangle
// (0 when that triangle had none); -1 for an island without triangles or past the old ones.
void InheritFromFirstTris(const CMultiMeshUV& mesh, const std::vector<unsigned int>& oldIslandOfTri,
                          unsigned int oldCount, std::vector<unsigned int>& inheritFrom, std::vector<char>& fresh)
{
  const std::vector<std::vector<unsigned int>>& groups = mesh.GetTriGroupIDs();
  const unsigned int newCount = mesh.GetSubMeshsNB();
  inheritFrom.assign(newCount, NO_PRIM_ID);
  fresh.assign(newCount, 1);
  for (unsigned int island = 0; island < newCount; ++island) {
    if (island >= groups.size() || groups[island].empty())
      continue;
    const unsigned int first = groups[island].front();
    const unsigned int found = first < oldIslandOfTri.size() ? oldIslandOfTri[first] : NO_PRIM_ID;
    const unsigned int old = found == NO_PRIM_ID ? 0u : found;
    inheritFrom[island] = old < oldCount ? old : NO_PRIM_ID;
  }
}

}  // namespace

bool CMultiMeshUV::CutWeldSteps(CProgress& progress, const std::vector<unsigned int>& edgeIDs, bool cut,
                                bool fillHoles, bool partial, bool partialOnly, const std::vector<char>* givenReached,
                                bool inPlaceRoad)
{
  for (const unsigned int edgeID : edgeIDs)
    if (edgeID >= GetEdgesNB())
      throw CEx("The edge " + std::to_string(edgeID) + " to " + (cut ? "cut" : "weld") + " is not in the mesh, which has " +
                std::to_string(GetEdgesNB()) + " edges.");
  progress = 0.0;
  const unsigned int oldCount = GetSubMeshsNB();

  std::vector<unsigned int> touchedPolys;
  const std::vector<unsigned int> kept = OrdinaryEdges(*this, edgeIDs, touchedPolys);

  // Island state, kept alive here until the new islands have taken their clones.
  std::vector<CRef> topoStables(oldCount);
  std::vector<unsigned int> words(oldCount);
  for (unsigned int island = 0; island < oldCount; ++island) {
    const CSubMesh& subMesh = GetSubMesh(island);
    topoStables[island] = subMesh.Ref("TopoStable");
    words[island] = subMesh.GetProperties();
  }
  // A cut changes records only at the ends of its edges and at the vertices it splits off them, a
  // weld at the copies it merges and at the records its removals move: a mesh checked clean is
  // checked again there only, and, when every fan was sorted, only those fans are sorted again.
  // Fill-in records going or coming (holes filled again) change records along every border: the
  // whole check and sort run then. This holds for the whole island rebuild too (an edit reaching
  // most of the mesh).
  const bool editsAround = partial;
  const bool fansSortedBefore = AreFansSorted();
  const bool cleanBefore = IsTopologyCheckedClean();
  std::vector<char> reached;
  if (partial && givenReached != nullptr && givenReached->size() == oldCount)
    reached = *givenReached;
  else
    partial = partial && FindReachedIslands(kept, cut, reached);
  if (partialOnly && (!partial || fillHoles || kept.size() != edgeIDs.size() ||
                      (GetPolysNB() > 0 && GetPoly(GetPolysNB() - 1).HasProperty(CPolyUV::PROPERTY_FILLIN))))
    return false;
  // The old island of every ordinary triangle (ordinary triangles keep their ids through the
  // edit); -1 for fill-in triangles. Only the whole rebuild needs it.
  std::vector<unsigned int> oldIslandOfTri;
  auto takeOldIslands = [&] {
    const unsigned int mapped = unsigned(std::min<std::size_t>(GetTrisNB(), m_TriGlobIDToDoubleSubID.size()));
    oldIslandOfTri.assign(GetTrisNB(), NO_PRIM_ID);
    for (unsigned int triID = 0; triID < mapped; ++triID)
      if (!GetTri(triID).HasProperty(CTriUV::PROPERTY_FILLIN))
        oldIslandOfTri[triID] = m_TriGlobIDToDoubleSubID[triID].SubMeshID;
  };
  // A mesh that is one island is updated in place (only an edit the log and the vertices
  // describe, and with no holes to fill); it has no fill-in polygon to remove.
  const bool inPlace = inPlaceRoad && editsAround && !partial && !fillHoles && IsOneWholeIsland();
  if (!partial && !inPlace)
    takeOldIslands();

  // Removals move records; the partial rebuild follows them through the log.
  std::vector<SRemoval> log;
  struct SLogScope
  {
    CMultiMeshUV& mesh;
    ~SLogScope() { mesh.SetRemovalLog(nullptr); }
  } logScope{*this};
  if (editsAround)
    SetRemovalLog(&log);

  // Hole-filling polygons come after all others: removing them moves no other polygon. The
  // reached-only road is taken when the last polygon is no fill-in one: there is none to remove.
  bool fillInRemoved = false;
  for (unsigned int polyID = partialOnly || inPlace ? GetPolysNB() : 0; polyID < GetPolysNB();) {
    if (GetPoly(polyID).HasProperty(CPolyUV::PROPERTY_FILLIN)) {
      DelPoly(polyID);
      fillInRemoved = true;
    } else {
      ++polyID;
    }
  }
  progress = 0.1;

  // The vertices whose records the edit changes: for a cut the ends of its edges and those split
  // off them; for a weld the copies it may merge and what its removals move.
  const unsigned int vertsBeforeEdit = GetVertsNB();
  std::vector<unsigned int> editVerts;
  const bool editKnown = editsAround && !fillInRemoved;
  if (editKnown && cut)
    for (const unsigned int edgeID : kept) {
      editVerts.push_back(GetEdge(edgeID).GetVertID(0));
      editVerts.push_back(GetEdge(edgeID).GetVertID(1));
    }
  else if (editKnown)
    editVerts = WeldEnds(*this, kept);
  SSidesBefore sidesBefore;
  const bool sidesKnown = inPlace && editKnown && SidesBeforeEdit(editVerts, sidesBefore);
  if (cut)
    Cut(kept);
  else
    Weld(kept);
  if (editKnown && cut)
    for (unsigned int vertexID = vertsBeforeEdit; vertexID < GetVertsNB(); ++vertexID)
      editVerts.push_back(vertexID);
  else if (editKnown)
    editVerts = WeldChangedVerts(*this, std::move(editVerts), log);
  SetRemovalLog(nullptr);
  if (editKnown)
    CheckTopologyAround(editVerts, cleanBefore);
  else
    CheckTopology(false);
  ThrowIfBlocking();
  const bool fansKnown = editKnown && !fillHoles && fansSortedBefore;
  progress = 0.5;

  std::vector<unsigned int> inheritFrom;
  std::vector<char> fresh;
  if (partial && UpgradeReached(fillHoles, reached, log, inheritFrom, fresh, fansKnown ? &editVerts : nullptr)) {
    // Sorted again where the edit reached; elsewhere as before.
    KeepFansSorted(fansSortedBefore);
  } else if (!partial && sidesKnown && UpgradeIslandInPlace(sidesBefore, log, editVerts)) {
    FinishUpgradeSteps(false, true, fansKnown ? &editVerts : nullptr);
    inheritFrom.assign(1, 0);
    fresh.assign(1, 1);
  } else {
    if (partialOnly)
      return false;
    if (partial || inPlace)
      takeOldIslands();
    UpgradeSteps(fillHoles, true, fansKnown ? &editVerts : nullptr);
    InheritFromFirstTris(*this, oldIslandOfTri, oldCount, inheritFrom, fresh);
  }
  PassOnIslandState(*this, inheritFrom, fresh, topoStables, words, touchedPolys);
  progress = 1.0;
  return true;
}

}
