#include "lib/pack/CTaskIslandProperties.h"

#include "lib/core/CEx.h"
#include "lib/core/CTable.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"

#include <map>
#include <string>
#include <utility>

namespace NJIX {

namespace {

const std::string kTopoStable = "TopoStable";
// "A_ADD|AIB_ADD_A_VALUE_B|B_CLONE".
constexpr CRef::MERGES kDefaultPolicy = CRef::A_ADD | CRef::AIB_ADD_A_VALUE_B | CRef::B_CLONE;

CTaskIslandPropertiesParams Validated(const CRef& params)
{
  return params ? CTaskIslandPropertiesParams(*params) : CTaskIslandPropertiesParams(VP_ADDDEFAULT);
}

[[noreturn]] void InvalidID(int id) { throw CEx("Island Properties: Invalid Island ID: " + std::to_string(id)); }

CRef::MERGES Policy(const CVal& params)
{
  CRef::MERGES policy = kDefaultPolicy;
  const std::string textKey(CVal::PathOf(T_ISLAND_PROPERTIES_MERGING_POLICY_STRING));
  const std::string bitsKey(CVal::PathOf(T_ISLAND_PROPERTIES_MERGING_POLICY));
  if (params.Exists(textKey)) {
    const CVal& text = params.Get(textKey);
    if (text.GetType() != VT_STRING)
      throw CExBadType(textKey, VT_STRING, text.GetType());
    policy = CRef::StringToMergePolicy(text.GetString());
  }
  if (params.Exists(bitsKey)) {
    const CVal& bits = params.Get(bitsKey);
    if (bits.GetType() != VT_INT)
      throw CExBadType(bitsKey, VT_INT, bits.GetType());
    policy = static_cast<CRef::MERGES>(static_cast<std::uint32_t>(bits.GetInt()));
  }
  return policy;
}

// Points every node below `table` at the table that holds it. A merge may hand back nodes still
// naming a table it dropped, and the computed "Selected" and "Visible" find their island through
// their parents.
void LinkParents(CVal& table)
{
  for (const CTable::CElem& elem : table.GetTable().GetElems()) {
    CRef child = elem.Ref();
    if (!child)
      continue;
    child->SetParentPtr(&table);
    if (child->IsTable())
      LinkParents(*child);
  }
}

std::string TopoStablePath(const CMultiMeshUV& mesh, std::uint32_t islandID)
{
  return "Mesh.Islands." + mesh.GetSubMeshName(islandID) + "." + kTopoStable;
}

}  // namespace

CTaskIslandProperties::CTaskIslandProperties(const CRef& params)
    : CTask(TASKDATA_NONE, TN_ISLAND_PROPERTIES, true), m_params(Validated(params))
{
}

CTaskIslandProperties::CTaskIslandProperties(const CTaskIslandProperties& other) = default;

CTaskIslandProperties::~CTaskIslandProperties() = default;

CVal* CTaskIslandProperties::Clone() const
{
  CTaskIslandProperties* const clone = new CTaskIslandProperties(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

std::vector<std::uint32_t> CTaskIslandProperties::IslandList(const CMultiMeshUV& mesh) const
{
  std::vector<std::uint32_t> islands;
  const std::string islandKey(CVal::PathOf(T_ISLAND_PROPERTIES_ISLAND_IDS));
  const std::string polygonKey(CVal::PathOf(T_ISLAND_PROPERTIES_ISLAND_BY_POLYGON_IDS));
  if (m_params.Exists(islandKey)) {
    for (const int id : m_params.GetInts(islandKey)) {
      if (id < 0 || unsigned(id) >= mesh.GetSubMeshsNB())
        InvalidID(id);
      islands.push_back(std::uint32_t(id));
    }
  }
  if (m_params.Exists(polygonKey)) {
    const std::vector<CMultiMeshUV::SDoubleSubID>& polyToIsland = mesh.GetPolyGlobIDToDoubleSubID();
    for (const int id : m_params.GetInts(polygonKey)) {
      if (id < 0 || unsigned(id) >= mesh.GetPolysNB())
        InvalidID(id);
      // A polygon the islands do not hold (added since their rebuild) names no island either.
      if (unsigned(id) >= polyToIsland.size() || polyToIsland[unsigned(id)].SubMeshID >= mesh.GetSubMeshsNB())
        InvalidID(id);
      islands.push_back(polyToIsland[unsigned(id)].SubMeshID);
    }
  }
  return islands;
}

void CTaskIslandProperties::Do(CTalvoUV& library)
{
  CTask::Do(library);
  CMultiMeshUV& mesh = library.GetMultiMesh();
  const std::vector<std::uint32_t> islands = IslandList(std::as_const(mesh));
  const CRef::MERGES policy = Policy(m_params);
  const CRef& properties = m_params.GetRef(CVal::PathOf(T_ISLAND_PROPERTIES_PROPERTIES));
  std::as_const(mesh).GetTable("Islands");

  // Every merge runs on copies first, in request order (an island named twice is merged twice),
  // so an error leaves every island as it was. Each merge gets its own copy of "Properties": no
  // two islands may share a node.
  std::map<std::uint32_t, CRef> merged;
  std::vector<std::uint32_t> touched;
  for (const std::uint32_t islandID : islands) {
    auto found = merged.find(islandID);
    if (found == merged.end()) {
      const CRef& current = std::as_const(mesh).GetSubMesh(islandID).GetRef(kTopoStable);
      found = merged.emplace(islandID, CRef(current->Clone())).first;
      touched.push_back(islandID);
    }
    const std::string name = TopoStablePath(mesh, islandID);
    CRef result = CRef::Merge(found->second, CRef(properties->Clone()), policy, name, name);
    if (!result || !result->IsTable())
      throw CEx("Island Properties: merging into island " + std::to_string(islandID) + " gives no table.");
    LinkParents(*result);
    found->second = std::move(result);
  }

  // One record per island, taken before its first change: undo returns to the state before the
  // task even when an island was named more than once.
  for (const std::uint32_t islandID : touched)
    StoreUndoData(library, TopoStablePath(mesh, islandID));
  mesh.Set("Islands");
  for (const std::uint32_t islandID : touched)
    mesh.GetSubMesh(islandID).Add(kTopoStable, merged.at(islandID), true);
  for (const std::uint32_t islandID : touched)
    StoreRedoData(library, TopoStablePath(mesh, islandID));
  CTask::EndDo(library);
}

}
