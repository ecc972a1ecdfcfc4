/*
 * Sets or removes pins, hinges and edge constraints on the islands of a working set, as a task
 * that can be undone. Do refuses a bad request first, then copies the pin arrays, applies the mode
 * and copies them again; Undo and Redo put one of these copies back after the base class has done
 * its part. Pins are an array of doubles per island, 1.0 for a pinned vertex and 0.0 for a free
 * one, while hinges and edge constraints are property bits on the vertices and edges. Pin arrays
 * are handled per island, so the maps have to be moved to the islands before they are read or
 * written.
 */
#include "lib/select/CTaskConstrain.h"

#include "lib/core/CEx.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CDataMap.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <utility>

namespace NJIX {

namespace {

// Key of the pin array in an island. The mode below has the same text but is a value of the
// request, so the two must not be merged into one constant.
const std::string kPin = "Pin";
const std::string kModeHinge = "Hinge";
const std::string kModeUnHinge = "UnHinge";
const std::string kModePin = "Pin";
const std::string kModeUnPin = "UnPin";
const std::string kModeUnPinAll = "UnPinAll";
const std::string kModeEdgeH = "EdgeH";
const std::string kModeEdgeV = "EdgeV";
const std::string kModeEdgeA = "EdgeA";
const std::string kModeUnConstrainEdge = "UnConstrainEdge";
const std::string kModeUnConstrainAllEdges = "UnConstrainAllEdges";
const std::string kUnsupportedKind = "Unsupported primType for pinUnPin method";

// Flags of a primitive the task acts on.
constexpr unsigned int kSelectedVisible = 0x1 | 0x2;
// Cleared alone once a primitive has been handled, so that the other bit of kSelectedVisible stays
// as it was.
constexpr unsigned int kSelected = 0x2;

// A null reference gives a table of defaults. This runs in the constructor's initializer list, so
// m_params is complete from the start.
CTaskConstrainParams Validated(const CRef& params)
{
  return params ? CTaskConstrainParams(*params) : CTaskConstrainParams(VP_ADDDEFAULT);
}

unsigned int ConstraintBit(CTaskConstrain::CONSTRAINS constraint)
{
  switch (constraint) {
  case CTaskConstrain::CONSTRAIN_HORIZONTAL: return CEdgeUV::PROPERTY_CONSTRAINED_H;
  case CTaskConstrain::CONSTRAIN_VERTICAL: return CEdgeUV::PROPERTY_CONSTRAINED_V;
  case CTaskConstrain::CONSTRAIN_ALIGNED: return CEdgeUV::PROPERTY_CONSTRAINED_ALIGNED;
  // No bit stands for taking constraints away: ConstrainSelectedEdges clears the old ones and then
  // sets nothing.
  default: return 0;
  }
}

// The edge constraint a mode asks for, or -1 when the mode is no edge mode.
int EdgeModeConstraint(const std::string& mode)
{
  if (mode == kModeEdgeH)
    return CTaskConstrain::CONSTRAIN_HORIZONTAL;
  if (mode == kModeEdgeV)
    return CTaskConstrain::CONSTRAIN_VERTICAL;
  if (mode == kModeEdgeA)
    return CTaskConstrain::CONSTRAIN_ALIGNED;
  // Removing is an edge mode too, so CONSTRAIN_NONE has to stay apart from the -1 of the other
  // modes; callers test for >= 0.
  if (mode == kModeUnConstrainEdge)
    return CTaskConstrain::CONSTRAIN_NONE;
  return -1;
}

bool IsPinKind(PRIMTYPES kind)
{
  return kind == PRIMTYPE_VERT || kind == PRIMTYPE_EDGE || kind == PRIMTYPE_TRI || kind == PRIMTYPE_ISLAND;
}

bool IsEdgeKind(PRIMTYPES kind) { return kind == PRIMTYPE_EDGE || kind == PRIMTYPE_ISLAND; }

// Every refusal of a request, before anything changes.
void CheckRequest(const std::string& mode, PRIMTYPES kind)
{
  if (mode == kModeHinge || mode == kModeUnHinge) {
    if (kind != PRIMTYPE_VERT)
      throw CEx("Hinge constraints work only with vertex primitive mode.");
    return;
  }
  if (mode == kModePin || mode == kModeUnPin) {
    if (!IsPinKind(kind))
      JIX_CODE_EX(kUnsupportedKind);
    return;
  }
  if (EdgeModeConstraint(mode) >= 0) {
    if (!IsEdgeKind(kind))
      JIX_CODE_EX(kUnsupportedKind);
    return;
  }
  // These two modes act on whole islands, so the primitive type plays no part and is not checked.
  if (mode == kModeUnPinAll || mode == kModeUnConstrainAllEdges)
    return;
  throw CEx("Unknown mode for Constrain Task: " + mode);
}

// The island's pin array sized to its vertex count (kept values in place, new entries 0.0).
std::vector<double> SizedPins(const CSubMesh& island)
{
  std::vector<double> pins;
  if (island.Exists(kPin))
    pins = island.GetDoubles(kPin);
  // A shorter array is filled up and a longer one cut off: 3 stored values on an island of 5
  // vertices gain two entries of 0.0. An island without the array starts with zeros throughout.
  pins.resize(island.GetVertsNB(), 0.0);
  return pins;
}

void SetHinge(CMultiMeshUV& mesh, const std::vector<unsigned int>& islands, bool hinge)
{
  for (const unsigned int islandID : islands) {
    CSubMesh& island = mesh.GetSubMesh(islandID);
    for (unsigned int k = 0; k < island.GetVertsNB(); ++k) {
      CVertexUV& vertex = island.GetVert(k);
      if (!vertex.HasProperty(kSelectedVisible))
        continue;
      if (hinge)
        vertex.SetProperty(CVertexUV::PROPERTY_HINGE);
      else
        vertex.UnSetProperty(CVertexUV::PROPERTY_HINGE);
      // The vertex is deselected in both directions, whether the hinge was set or removed.
      vertex.UnSetProperty(kSelected);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- construction

CTaskConstrain::CTaskConstrain(const CRef& params)
    : CTask(TASKDATA_FLAGS, TN_CONSTRAIN, true), m_params(Validated(params))
{
}

CTaskConstrain::CTaskConstrain(const CTaskConstrain& other)
    : CTask(other), m_params(other.m_params)
{
  // The stored arrays are private copies: a clone gets its own.
  for (const auto& [islandID, pins] : other.m_pinsBefore)
    m_pinsBefore.emplace(islandID, CRef(pins->Clone()));
  for (const auto& [islandID, pins] : other.m_pinsAfter)
    m_pinsAfter.emplace(islandID, CRef(pins->Clone()));
}

CTaskConstrain::~CTaskConstrain() = default;

CVal* CTaskConstrain::Clone() const
{
  CTaskConstrain* const clone = new CTaskConstrain(*this);
  // The copy belongs to no tree yet, so it must not keep a link to the parent of the original.
  clone->SetParentPtr(nullptr);
  return clone;
}

// ---------------------------------------------------------------- running

void CTaskConstrain::Do(CTalvoUV& library)
{
  const std::string mode = m_params.GetString(T_CONSTRAIN_MODE);
  const PRIMTYPES kind = NTaskParams::GetPrimType(m_params, T_CONSTRAIN_PRIM_TYPE);
  // Must stay ahead of CTask::Do and the move of the maps, so that a refused request leaves the
  // library as it was.
  CheckRequest(mode, kind);

  CTask::Do(library);
  CMultiMeshUV& mesh = library.GetMultiMesh();
  NDataMap::MoveAllToIslands(mesh);
  // Taken after the move, since CopyPins looks only into the islands and would miss an array still
  // at mesh level.
  m_pinsBefore = CopyPins(mesh);
  const std::vector<unsigned int> islands = mesh.WorkingSetIDs(m_params.GetString(T_CONSTRAIN_WORKING_SET));
  Apply(mesh, mode, kind, islands);
  m_pinsAfter = CopyPins(mesh);
  CTask::EndDo(library);
}

void CTaskConstrain::Apply(CMultiMeshUV& mesh, const std::string& mode, PRIMTYPES kind,
                           const std::vector<unsigned int>& islands)
{
  // An unknown mode would fall through without effect; Do has already refused it through
  // CheckRequest.
  if (mode == kModeHinge || mode == kModeUnHinge)
    SetHinge(mesh, islands, mode == kModeHinge);
  else if (mode == kModePin || mode == kModeUnPin)
    PinUnPinSelectedPrim(mesh, islands, mode == kModePin, kind, true);
  else if (mode == kModeUnPinAll)
    UnPinAll(mesh, islands);
  else if (const int constraint = EdgeModeConstraint(mode); constraint >= 0)
    ConstrainSelectedEdges(mesh, islands, CONSTRAINS(constraint), kind);
  else if (mode == kModeUnConstrainAllEdges)
    RemoveAllEdgeConstrains(mesh, islands);
}

void CTaskConstrain::Undo(CTalvoUV& library)
{
  CTask::Undo(library);
  // The pin arrays are restored by this class itself, after the base class has finished. Redo does
  // the same with the arrays taken after the change.
  RestorePins(library, m_pinsBefore);
}

void CTaskConstrain::Redo(CTalvoUV& library)
{
  CTask::Redo(library);
  RestorePins(library, m_pinsAfter);
}

void CTaskConstrain::DataRepport(const CTalvoUV& library, CDataRepport& report, bool undo) const
{
  CTask::DataRepport(library, report, undo);
  const CMultiMeshUV& mesh = library.GetMultiMesh();
  // Every island of the working set is reported, whatever the mode did and without comparing pins,
  // for undo as well as for a first run.
  for (const unsigned int islandID : mesh.WorkingSetIDs(m_params.GetString(T_CONSTRAIN_WORKING_SET)))
    report.SetSubMeshRepport(islandID).PinChanged = true;
}

CTaskConstrain::PinArrays CTaskConstrain::CopyPins(const CMultiMeshUV& mesh)
{
  // Covers all islands, not just the working set. An island without pins gets no entry, and
  // RestorePins reads that gap as an order to remove the array. The values are cloned so that
  // later edits of the mesh cannot reach them.
  PinArrays pins;
  for (unsigned int islandID = 0; islandID < mesh.GetSubMeshsNB(); ++islandID) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    if (island.Exists(kPin))
      pins.emplace(islandID, CRef(island.Get(kPin).Clone()));
  }
  return pins;
}

void CTaskConstrain::RestorePins(CTalvoUV& library, const PinArrays& pins)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  // A later task may have left the maps at mesh level; the arrays belong in the islands.
  NDataMap::MoveAllToIslands(mesh);
  // All stored ids are checked in a pass of their own, so a mismatch is refused before the first
  // pin array is replaced.
  for (const auto& [islandID, stored] : pins)
    if (islandID >= mesh.GetSubMeshsNB())
      JIX_CODE_EX("The pin arrays name island " + std::to_string(islandID) + ", which the mesh does not have");
  for (unsigned int islandID = 0; islandID < mesh.GetSubMeshsNB(); ++islandID) {
    CSubMesh& island = mesh.GetSubMesh(islandID);
    const auto found = pins.find(islandID);
    // The island gets a fresh copy and the stored array stays with the task, so undo and redo can
    // be repeated. An array that appeared since the copy was taken is removed.
    if (found != pins.end())
      island.Add(kPin, CRef(found->second->Clone()), true);
    else if (island.Exists(kPin))
      island.Remove(kPin, false);
  }
}

// ---------------------------------------------------------------- operations

void CTaskConstrain::ConstrainSelectedEdges(CMultiMeshUV& mesh, const std::vector<unsigned int>& islands,
                                            CONSTRAINS constraint, PRIMTYPES kind)
{
  // Do has already checked this; the test here covers calls that reach the method directly.
  if (!IsEdgeKind(kind))
    JIX_CODE_EX(kUnsupportedKind);
  const unsigned int bit = ConstraintBit(constraint);
  for (const unsigned int islandID : islands) {
    CSubMesh& island = mesh.GetSubMesh(islandID);
    for (unsigned int k = 0; k < island.GetEdgesNB(); ++k) {
      CEdgeUV& edge = island.GetEdge(k);
      // Only the edge type looks at the selection. With the island type each edge of the listed
      // islands gets the constraint.
      if (kind == PRIMTYPE_EDGE && !edge.HasProperty(kSelectedVisible))
        continue;
      // The old constraint goes before the new one is set, so asking for vertical on a horizontal
      // edge does not leave both.
      edge.UnSetProperty(kSelected | CEdgeUV::CONSTRAINT_MASK);
      if (bit != 0)
        edge.SetProperty(bit);
    }
  }
}

void CTaskConstrain::PinUnPinSelectedPrim(CMultiMeshUV& mesh, const std::vector<unsigned int>& islands, bool pin,
                                          PRIMTYPES kind, bool deselect)
{
  if (!IsPinKind(kind))
    JIX_CODE_EX(kUnsupportedKind);
  if (kind == PRIMTYPE_ISLAND) {
    UnPinAll(mesh, islands);
    return;
  }
  const double value = pin ? 1.0 : 0.0;
  for (const unsigned int islandID : islands) {
    CSubMesh& island = mesh.GetSubMesh(islandID);
    std::vector<double> pins = SizedPins(island);
    // Edges and triangles name their vertices by mesh-wide id, while the array is indexed by the
    // vertex's place in the island. An id that translates to no place in the array is passed over.
    auto give = [&](unsigned int vertexID) {
      const unsigned int local = island.GetVertSubIDFromGlobID(vertexID);
      if (local < pins.size())
        pins[local] = value;
    };
    if (kind == PRIMTYPE_VERT) {
      for (unsigned int k = 0; k < island.GetVertsNB(); ++k) {
        CVertexUV& vertex = island.GetVert(k);
        if (!vertex.HasProperty(kSelectedVisible))
          continue;
        // The loop already counts in island order, so no translation is needed here.
        pins[k] = value;
        if (deselect)
          vertex.UnSetProperty(kSelected);
      }
    } else if (kind == PRIMTYPE_EDGE) {
      for (unsigned int k = 0; k < island.GetEdgesNB(); ++k) {
        CEdgeUV& edge = island.GetEdge(k);
        if (!edge.HasProperty(kSelectedVisible))
          continue;
        // Both ends get the value. A vertex shared by several selected edges is written more than
        // once, always with the same value, so the order does not matter.
        give(edge.GetVertID(0));
        give(edge.GetVertID(1));
        if (deselect)
          edge.UnSetProperty(kSelected);
      }
    } else {
      for (unsigned int k = 0; k < island.GetTrisNB(); ++k) {
        CTriUV& tri = island.GetTri(k);
        if (!tri.HasProperty(kSelectedVisible))
          continue;
        for (unsigned int corner = 0; corner < 3; ++corner)
          give(tri.GetVertID(corner));
        if (deselect)
          tri.UnSetProperty(kSelected);
      }
    }
    // The array is stored even when nothing in the island was selected, so such an island ends
    // with a Pin array that may hold only zeros.
    island.Add(kPin, CRef(std::move(pins)), true);
  }
}

void CTaskConstrain::UnPinAll(CMultiMeshUV& mesh, const std::vector<unsigned int>& islands)
{
  for (const unsigned int islandID : islands) {
    CSubMesh& island = mesh.GetSubMesh(islandID);
    // The whole array goes, whatever is selected. A later pin request starts again from zeros in
    // SizedPins.
    if (island.Exists(kPin))
      island.Remove(kPin, false);
  }
}

void CTaskConstrain::RemoveAllEdgeConstrains(CMultiMeshUV& mesh, const std::vector<unsigned int>& islands)
{
  for (const unsigned int islandID : islands) {
    CSubMesh& island = mesh.GetSubMesh(islandID);
    // Selection is neither asked for nor changed here, unlike in ConstrainSelectedEdges.
    for (unsigned int k = 0; k < island.GetEdgesNB(); ++k)
      island.GetEdge(k).UnSetProperty(CEdgeUV::CONSTRAINT_MASK);
  }
}

}
