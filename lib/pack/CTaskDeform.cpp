/*
 * Moves UV vertices with a brush, a named geometrical operation or a transform, and can relax the
 * touched islands after each move. A drag runs as Do, then Update for each step, then EndDo. Do
 * gathers the groups, centres, scales, areas and solver frames before anything moves, and the
 * steps reuse them. A transform step starts again from the UVs recorded by Do, so steps replace
 * one another, while brush steps add up. Relaxing steps can work in plain arrays held in m_uvs,
 * whose UVs go back to the mesh at the end of the step. EndDo drops this working state.
 */
#include "lib/pack/CTaskDeform.h"

#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/NMiscTools.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/islands/CSymPlane.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/pack/CTaskMove.h"
#include "lib/params/CTaskParamsBrush.h"
#include "lib/select/CTaskSelect.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace NJIX {

namespace {

// CTmpPinMap stores the pins on the island under this name and RelaxParams gives the same name to
// the solver, so the two must agree.
const std::string PIN_MAP_TMP = "PinMapTmp";

// Shared by all tasks of the process. When set, steps avoid the array and single-pass shortcuts
// and end with the full CTask::EndDo.
bool g_WholeWalks = false;

// A null reference stands for the default parameters, so the constructor can clone m_params
// without a test.
CTaskDeformParams Validated(const CRef& params)
{
  return params ? CTaskDeformParams(*params) : CTaskDeformParams(VP_ADDDEFAULT);
}

// A missing or unknown mode falls back to the origin, without an error.
CTaskMove::CENTERMODES CenterModeOf(const CVal& params)
{
  if (!params.Exists("CenterMode"))
    return CTaskMove::CENTERMODE_ORIGIN;
  const std::string& mode = params.GetString("CenterMode");
  if (mode == "COG")
    return CTaskMove::CENTERMODE_COG;
  if (mode == "MultiCOG")
    return CTaskMove::CENTERMODE_MULTICOG;
  return CTaskMove::CENTERMODE_ORIGIN;
}

// T ∘ (translation by -c) preceded by the translation back: T acting about c.
CTransform2 About(const CTransform2& transform, const CVector3& centre)
{
  // The rightmost factor acts first. With c = (2, 0) and a quarter turn, the point (3, 0) goes to
  // (1, 0), then (0, 1), then (2, 1).
  const CVector2 c(centre.x, centre.y);
  return CTransform2(c) * transform * CTransform2(CVector2(-c.x, -c.y));
}

// Compares exactly, without a tolerance: a matrix that is off by one rounding counts as a real
// move. Update keeps the answer for DataRepport.
bool IsIdentityTransform(const CTransform2& transform)
{
  const CMatrix2& m = transform.GetMatrix();
  const CVector2& t = transform.GetTranslation();
  return m(0, 0) == 1.0 && m(0, 1) == 0.0 && m(1, 0) == 0.0 && m(1, 1) == 1.0 && t.x == 0.0 && t.y == 0.0;
}

// Removes "PinMapTmp" from the island on every exit.
class CTmpPinMap
{
public:
  // Keeps a reference, so the island must outlive this object. Copying is deleted because each
  // copy would remove the same map again.
  CTmpPinMap(CSubMesh& island, std::vector<double> pins) : m_island(island)
  {
    m_island.Add(PIN_MAP_TMP, CRef(std::move(pins)));
  }
  CTmpPinMap(const CTmpPinMap&) = delete;
  CTmpPinMap& operator=(const CTmpPinMap&) = delete;
  ~CTmpPinMap() { m_island.Remove(PIN_MAP_TMP, false); }

private:
  CSubMesh& m_island;
};

}

// ---------------------------------------------------------------- construction

CTaskDeform::CTaskDeform(const CRef& params)
  : CTask(TASKDATA_COORDS, TN_DEFORM, true), m_params(Validated(params))
{
  // The stored value is a clone, so it and m_params are separate objects.
  Add("Params", CRef(m_params.Clone()));
}

CTaskDeform::CTaskDeform(const CTaskDeform& other) = default;

CTaskDeform::~CTaskDeform() = default;

CVal* CTaskDeform::Clone() const
{
  auto* clone = new CTaskDeform(*this);
  // The clone starts without a parent, whatever the copied task was attached to.
  clone->SetParentPtr(nullptr);
  return clone;
}

// ---------------------------------------------------------------- helpers

std::vector<unsigned int> CTaskDeform::IslandIDs(const CMultiMeshUV& mesh) const
{
  // The IDs parameter counts only when whole islands are moved; for the other primitive types the
  // working set decides. Listed ids keep their order and their duplicates.
  const PRIMTYPES kind = NJIXTools::StrToPrimType(m_params.GetString("PrimType"));
  if (kind == PRIMTYPE_ISLAND && m_params.Exists("IDs")) {
    std::vector<unsigned int> ids;
    for (const int id : m_params.GetInts("IDs")) {
      // The sign is tested before the cast, since a negative id would turn into a huge unsigned
      // one.
      if (id < 0 || unsigned(id) >= mesh.GetSubMeshsNB())
        throw CEx("The island id " + std::to_string(id) + " does not exist.");
      ids.push_back(unsigned(id));
    }
    return ids;
  }
  return mesh.WorkingSetIDs(CMultiMeshUV::StrToWorkingSetFlags(m_params.GetString("WorkingSet")));
}

// An empty name stands for no pin map; MoveFromDoUVs tests for it before looking anything up on an
// island.
std::string CTaskDeform::PinMapName() const
{
  return m_params.Exists("PinMapName") ? m_params.GetString("PinMapName") : std::string();
}

void CTaskDeform::Testing::SetWholeWalks(bool on)
{
  g_WholeWalks = on;
  CTaskOptimize::Testing::SetFreshCollections(on);
}

// Ends one step of a drag. The normal way leaves the snapshot of the new UVs pending, which
// DataRepport has to allow for; whole walks finish the task completely at each step.
void CTaskDeform::EndStep(CTalvoUV& library)
{
  if (g_WholeWalks)
    CTask::EndDo(library);
  else
    EndDoStep(library);
}

unsigned int CTaskDeform::FactorisationsNB() const
{
  // Adds the total saved by EndDo to what the live caches report. During a drag the saved part is
  // 0, and after EndDo the caches are gone, so nothing is counted twice.
  unsigned int count = m_factorisationsDone;
  for (const auto& [id, cache] : m_solveCaches)
    count += cache.FactorisationsNB();
  return count;
}

// Builds the full transform of one group: the rescale acts first, then the given transform, both
// about the chosen centre. With scale 2, a translation by (1, 0) and centre (3, 0), the point (4,
// 0) becomes (1, 0), (2, 0), (3, 0) and finally (6, 0).
CTransform2 CTaskDeform::GroupTransform(std::size_t group, const CTransform2& transform) const
{
  CTransform2 composed = transform;
  if (group < m_scales.size() && m_scales[group] != 1.0) {
    CTransform2 scale;
    scale.SetMatrix() = CMatrix2(m_scales[group], 0.0, 0.0, m_scales[group]);
    composed = composed * scale;
  }
  switch (CenterModeOf(m_params)) {
  case CTaskMove::CENTERMODE_MULTICOG:
    return About(composed, m_centres[group]);
  case CTaskMove::CENTERMODE_COG:
    return About(composed, m_commonCentre);
  default:
    return composed;
  }
}

void CTaskDeform::ApplyGroups(CTalvoUV& library, const CTransform2& transform)
{
  const PRIMTYPES kind = NJIXTools::StrToPrimType(m_params.GetString("PrimType"));
  const std::string pinMap = PinMapName();
  for (std::size_t i = 0; i < m_groups.size(); ++i) {
    // Works on a copy, so that m_groups keeps the positions of Do and the next step can apply its
    // own transform to them.
    CVertexIOs moves = m_groups[i];
    CTaskMove::Transform(GroupTransform(i, transform), moves, true);
    CTaskMove::Task(library, moves, true, pinMap, kind, true);
  }
}

// A vertex that belongs to several groups appears several times here; IslandPins adds up such
// weights and caps them at 1.
CVertexIOs CTaskDeform::JoinedGroups() const
{
  CVertexIOs joined;
  for (const CVertexIOs& group : m_groups)
    joined.insert(joined.end(), group.begin(), group.end());
  return joined;
}

// ---------------------------------------------------------------- Do

void CTaskDeform::Do(CTalvoUV& library)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  // Resolved before the state is cleared: an unknown island id throws while the task is still as
  // it was.
  const std::vector<unsigned int> islands = IslandIDs(mesh);

  m_frames.clear();
  m_areas.clear();
  m_solveCaches.clear();
  m_starts.clear();
  m_uvs.islands.clear();
  m_recordsWholeKnown = false;
  m_factorisationsDone = 0;
  if (Optimizing()) {
    const bool elastic = m_params.Enabled("ElasticMode");
    // Frames and UV areas are taken before the move. RelaxParams hands this area to the solver at
    // each step, so the wanted size does not drift with what earlier steps did to the island.
    for (const unsigned int id : islands) {
      const CSubMesh& island = mesh.GetSubMesh(id);
      CIsomap::ComputeXs(island, m_frames[id], elastic, elastic);
      m_areas[id] = island.GetDouble("AreaUV");
    }
  }

  // When several are given, the brush stroke comes before the geometrical operation, and that
  // before the transform.
  if (m_params.Enabled("BrushStroke"))
    DoBrush(library, islands);
  else if (m_params.Exists("Geometrical"))
    DoGeometrical(library);
  else
    DoTransform(library);
}

void CTaskDeform::DoBrush(CTalvoUV& library, const std::vector<unsigned int>& islands)
{
  // Every brush is read before the first one moves anything.
  std::vector<CBrush> brushes;
  const CTable& stroke = m_params.GetTable("BrushStroke");
  for (std::size_t k = 0; k < stroke.Size(); ++k) {
    brushes.emplace_back(*stroke.GetAt(k));
    // The matrix is discarded here and read again by BrushMove. If reading it fails, it does so
    // before the snapshot and before the first brush has moved a vertex.
    brushes.back().GetMatrix3D("Value");
  }
  CTask::Do(library);
  // With ApplyOptimizeOnUpdate the stroke given to Do is moved but not relaxed; relaxing is left
  // to the steps of Update.
  const bool onDo = Optimizing() && !m_params.Enabled("ApplyOptimizeOnUpdate");
  for (const CBrush& brush : brushes) {
    // Taken again for every brush, because each relaxation uses up or drops the starts it was
    // given.
    if (onDo)
      KeepStarts(library.GetMultiMesh(), std::vector<std::uint32_t>(islands.begin(), islands.end()));
    const CVertexIOs moves = BrushMove(library, islands, brush);
    if (onDo)
      ApplyOptimize(library, moves);
  }
  CTask::EndDo(library);
}

// Moves the vertices under one brush and returns them with their weights, which the relaxation
// then uses as pin strengths. Positions are the current UVs, so successive brushes build on each
// other.
CVertexIOs CTaskDeform::BrushMove(CTalvoUV& library, const std::vector<unsigned int>& islands, const CBrush& brush)
{
  const CTransform2 transform(brush.GetMatrix3D("Value"));
  const PRIMTYPES kind = NJIXTools::StrToPrimType(m_params.GetString("PrimType"));
  // The mask is ignored for islands: their vertices are never pseudo-selected, so masking would
  // leave nothing to move.
  const bool masked = m_params.Enabled("UseSelectionMask") && kind != PRIMTYPE_ISLAND;
  const double pressure = brush.GetPressure();
  const CMultiMeshUV& mesh = library.GetMultiMesh();
  CVertexIOs moves;
  for (const unsigned int id : islands) {
    const CSubMesh& island = mesh.GetSubMesh(id);
    for (std::uint32_t v = 0; v < island.GetVertsNB(); ++v) {
      const CVertexUV& vertex = island.GetVert(v);
      // Hidden and pinned vertices stay put. Side B of the symmetry is left out of the list
      // because the move below is called with its mirror argument on.
      if (!vertex.HasProperty(CVertexUV::PROPERTY_VISIBLE) || vertex.HasProperty(CVertexUV::PROPERTY_PINNED) ||
          vertex.HasProperty(CVertexUV::PROPERTY_SYM_SIDE_B))
        continue;
      if (masked && !CTaskSelect::IsVertexPseudoSelected(vertex, kind))
        continue;
      double distance = 0.0;
      if (!brush.IsInside(vertex.GetUVW(), distance))
        continue;
      CVertexIO entry;
      entry.Position = vertex.GetUVW();
      entry.SubMeshID = id;
      entry.VertSubID = v;
      // Fall-off and pressure multiply: a fall-off of 0.5 at pressure 0.8 gives a weight of 0.4.
      entry.Weight = brush.FallOff(distance) * pressure;
      moves.push_back(entry);
    }
  }
  CTaskMove::Transform(transform, moves, false);
  CTaskMove::Task(library, moves, false, PinMapName(), kind, true);
  return moves;
}

void CTaskDeform::DoGeometrical(CTalvoUV& library)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  const PRIMTYPES kind = NJIXTools::StrToPrimType(m_params.GetString("PrimType"));
  const IWS flags = CMultiMeshUV::StrToWorkingSetFlags(m_params.GetString("WorkingSet"));
  const CVector3 gridSize = m_params.Exists("GridSize") ? m_params.GetVector3D("GridSize") : CVector3();
  const CVector3 gridOffset = m_params.Exists("GridOffset") ? m_params.GetVector3D("GridOffset") : CVector3();
  // The last of the three given wins.
  double value = CTaskMove::NO_VALUE;
  // The order of this list decides. With AxisPosition 0.5 and Rotation 90 both given, value ends
  // as 90; with none given it stays NO_VALUE.
  for (const char* key : {"AxisPosition", "Rotation", "IntervalSize"})
    if (m_params.Exists(key))
      value = m_params.GetDouble(key);
  const std::string& operation = m_params.GetString("Geometrical");

  // The move list is computed before the snapshot: a refused operation changes nothing.
  const CVertexIOs moves =
    CTaskMove::GeometricalMoves(kind, flags, operation, mesh, CenterModeOf(m_params), CVector2(gridSize.x, gridSize.y),
                                CVector2(gridOffset.x, gridOffset.y), value);
  CTask::Do(library);
  if (Optimizing()) {
    // Starts are needed just for the islands that the operation moves, each once.
    std::set<std::uint32_t> reached;
    for (const CVertexIO& entry : moves)
      reached.insert(entry.SubMeshID);
    KeepStarts(mesh, std::vector<std::uint32_t>(reached.begin(), reached.end()));
  }
  const bool mirror = operation != "StackSymmetricalMaster" && operation != "StackSymmetricalSlave";
  CTaskMove::Task(library, moves, false, PinMapName(), kind, mirror);
  // This relaxation depends on Optimizing alone; ApplyOptimizeOnUpdate does not postpone it.
  if (Optimizing())
    ApplyOptimize(library, moves);
  CTask::EndDo(library);
}

// Prepares the groups that the steps of a drag reuse, and applies the transform when one is given.
// Without one the UVs may stay as they are, and the press mainly gets the groups, centres, scales
// and caches ready for Update.
void CTaskDeform::DoTransform(CTalvoUV& library)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  const PRIMTYPES kind = NJIXTools::StrToPrimType(m_params.GetString("PrimType"));
  const bool perGroup = CenterModeOf(m_params) == CTaskMove::CENTERMODE_MULTICOG;
  const bool hasTransform = m_params.Enabled("Transform");
  const CTransform2 transform = hasTransform ? CTransform2(m_params.GetMatrix3D("Transform")) : CTransform2();
  BuildGroups(mesh, kind, perGroup);
  FindRescales(mesh, kind);
  // Centres come before the soft extension, so that the vertices it adds do not pull the pivot
  // away from what the user picked.
  FindCentres();
  SoftExtendGroups(mesh, kind);

  // --- snapshot of the islands the groups reach, then the move
  const std::vector<std::uint32_t> touched = ReachedIslands();
  StoreUndoCoordinates(library, &touched);
  const bool onDo = Optimizing() && !m_params.Enabled("ApplyOptimizeOnUpdate");
  // Must come before ApplyGroups: a start is the UVs as they were before this move.
  if (onDo)
    KeepStarts(mesh, touched);
  if (hasTransform)
    ApplyGroups(library, transform);
  if (onDo)
    ApplyOptimize(library, JoinedGroups());
  else if (Optimizing())
    // The drag's steps pin the same vertices as strongly: their first factorisation is made on
    // the press, not in the first step.
    RelaxIslands(library, JoinedGroups(), true);
  CTask::EndDo(library);
  // The steps read the islands from arrays: they are read on the press.
  if (Optimizing() && !g_WholeWalks)
    for (const std::uint32_t id : touched)
      m_uvs.islands[id].Read(mesh.GetSubMesh(id));
}

// Given island ids make one group per island, holding all its vertices at full weight, whatever
// perGroup says. In the other cases CTaskMove builds the sets, and perGroup chooses between one
// set and one per group.
void CTaskDeform::BuildGroups(const CMultiMeshUV& mesh, PRIMTYPES kind, bool perGroup)
{
  m_groups.clear();
  if (m_params.Exists("IDs") && kind == PRIMTYPE_ISLAND) {
    for (const unsigned int id : IslandIDs(mesh)) {
      const CSubMesh& island = mesh.GetSubMesh(id);
      CVertexIOs group;
      for (std::uint32_t v = 0; v < island.GetVertsNB(); ++v) {
        CVertexIO entry;
        entry.Position = island.GetVert(v).GetUVW();
        entry.SubMeshID = id;
        entry.VertSubID = v;
        entry.Weight = 1.0;
        group.push_back(entry);
      }
      m_groups.push_back(std::move(group));
    }
    return;
  }
  CTaskMove::ConstructSetsToTransform(
    mesh, IslandIDs(mesh), kind,
    perGroup ? CTaskMove::CONSTRUCTSET_PER_GROUP : CTaskMove::CONSTRUCTSET_ONE,
    m_groups);
}

// Finds for each island group the factor that brings its UV area to its 3D area. Areas grow with
// the square of lengths, hence the root: a 3D area of 4 over a UV area of 1 gives a scale of 2.
// The island is the one of the group's first entry.
void CTaskDeform::FindRescales(const CMultiMeshUV& mesh, PRIMTYPES kind)
{
  m_scales.assign(m_groups.size(), 1.0);
  if (!m_params.Enabled("ResetIslandScale") || kind != PRIMTYPE_ISLAND)
    return;
  for (std::size_t i = 0; i < m_groups.size(); ++i) {
    if (m_groups[i].empty())
      continue;
    const CSubMesh& island = mesh.GetSubMesh(m_groups[i].front().SubMeshID);
    const double ratio = island.GetDouble("Area3D") / island.GetDouble("AreaUV");
    // A collapsed island keeps its size rather than going to infinity.
    if (std::isfinite(ratio) && ratio > 0.0)
      m_scales[i] = std::sqrt(ratio);
  }
}

// Lists each island once, in the order in which the groups first mention it: entries on islands 4,
// 4, 1, 4 give 4, 1.
std::vector<std::uint32_t> CTaskDeform::ReachedIslands() const
{
  std::vector<std::uint32_t> reached;
  std::set<std::uint32_t> seen;
  for (const CVertexIOs& group : m_groups)
    for (const CVertexIO& entry : group)
      if (seen.insert(entry.SubMeshID).second)
        reached.push_back(entry.SubMeshID);
  return reached;
}

// A group's centre is the plain mean of its positions, without weights. The common centre is the
// mean of the group centres, so a group of 100 vertices around (0, 0) and a single vertex at (4,
// 0) give (2, 0). Empty groups keep a zero centre and are not counted.
void CTaskDeform::FindCentres()
{
  m_centres.assign(m_groups.size(), CVector3());
  m_commonCentre = CVector3();
  std::size_t centred = 0;
  for (std::size_t i = 0; i < m_groups.size(); ++i) {
    if (m_groups[i].empty())
      continue;
    CVector3 sum;
    for (const CVertexIO& entry : m_groups[i])
      sum = sum + entry.Position;
    m_centres[i] = sum / double(m_groups[i].size());
    m_commonCentre = m_commonCentre + m_centres[i];
    ++centred;
  }
  if (centred > 0)
    m_commonCentre = m_commonCentre / double(centred);
}

void CTaskDeform::SoftExtendGroups(const CMultiMeshUV& mesh, PRIMTYPES kind)
{
  // Without a distance the groups stay as built, even if a profile is given.
  if (!m_params.Exists("Proportional.FallOffDistance"))
    return;
  const double distance = m_params.GetDouble("Proportional.FallOffDistance");
  const auto profile = BRUSH_PROFILES(m_params.Exists("Proportional.FallOffProfileType")
                                        ? m_params.GetInt("Proportional.FallOffProfileType")
                                        : int(BRUSH_PROFILE_GAUSSIAN));
  for (CVertexIOs& group : m_groups)
    CTaskMove::SoftExtendGroup(mesh, group, false, distance, profile, kind);
}

// ---------------------------------------------------------------- Update and EndDo

void CTaskDeform::Update(CTalvoUV& library, CRef data)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  if (m_params.Enabled("BrushStroke")) {
    if (!data || !data->Exists("Brush"))
      throw CExNotFound("Brush");
    const std::vector<unsigned int> islands = IslandIDs(mesh);
    const CBrush brush(data->Get("Brush"));
    // Read early for its errors: a brush whose matrix cannot be read fails before any start is
    // kept or vertex moved.
    brush.GetMatrix3D("Value");
    if (Optimizing())
      KeepStarts(mesh, std::vector<std::uint32_t>(islands.begin(), islands.end()));
    // Brush steps go on from the current UVs and are not reset to those of Do.
    const CVertexIOs moves = BrushMove(library, islands, brush);
    if (Optimizing())
      ApplyOptimize(library, moves);
    EndStep(library);
    return;
  }

  if (!data)
    throw CExNotFound("Transform");
  const CTransform2 transform(data->GetMatrix3D());
  const std::vector<CVector3Undo>* records = GetCoordRecords();
  if (records == nullptr)
    JIX_CODE_EX("No coordinates available for undo");
  // Remembered because a step back to the identity needs its own report, see DataRepport.
  m_identity = IsIdentityTransform(transform);

  // Each step applies the whole transform from the UVs of Do; the relaxation starts from where
  // the last step left the islands. A relaxing step resets in the arrays, and the records are
  // written once, with the relaxed UVs.
  const bool keepStarts = Optimizing() && KeepsFlipsOut();
  // The arrays need records that cover whole islands in vertex order, since a vertex's record is
  // then found by its index.
  const bool inArrays = Optimizing() && !g_WholeWalks && RecordsWholeIslandsOnce(mesh, *records);
  {
    // On every exit the records end as the arrays say.
    struct CPutOnExit
    {
      CTaskDeform& task;
      CMultiMeshUV& mesh;
      ~CPutOnExit()
      {
        // Nothing may leave a destructor: an exception passing out of it would end the program.
        // The enclosing block closes before EndStep, so the UVs are back in the records by then.
        try {
          task.PutPendingUVs(mesh);
        } catch (...) {
          // A mesh that lost the island has no record to write.
        }
      }
    } putOnExit{*this, mesh};
    if (inArrays) {
      ResetInArrays(mesh, *records, keepStarts);
      MoveGroups(library, transform, true);
    } else if (Optimizing() || !MoveFromDoUVs(library, *records, transform)) {
      // Reached by a relaxing step that cannot use the arrays, or when MoveFromDoUVs has refused.
      // It refuses before its first write, so this walk starts from an unchanged mesh.
      RestoreDoUVs(mesh, *records, keepStarts);
      MoveGroups(library, transform, false);
    }
    if (Optimizing())
      ApplyOptimize(library, JoinedGroups());
  }
  // The next step or the end of the drag takes the after snapshot.
  EndStep(library);
}

// Does the reset to the UVs of Do and the move in one pass, so that each vertex is written once.
// Returns false, with nothing written, for cases it does not cover: whole walks, symmetry, partial
// records, an entry outside the records or an unfit pin map.
bool CTaskDeform::MoveFromDoUVs(CTalvoUV& library, const std::vector<CVector3Undo>& records,
                                const CTransform2& transform)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  if (g_WholeWalks || std::as_const(mesh).GetAs<CSymPlane>("SymPlane").Enabled() ||
      !RecordsWholeIslandsOnce(mesh, records))
    return false;
  const unsigned int islandsNB = mesh.GetSubMeshsNB();
  constexpr std::size_t kNone = ~std::size_t(0);
  // Index of each island's first record. With island 5 of three vertices followed by island 2,
  // begins[5] is 0 and begins[2] is 3, so vertex 1 of island 2 is record 4. An island without
  // vertices would have failed the check above, so the step is never 0.
  std::vector<std::size_t> begins(islandsNB, kNone);
  for (std::size_t b = 0; b < records.size(); b += mesh.GetSubMesh(records[b].island).GetVertsNB())
    begins[records[b].island] = b;
  // The pin map's values by island; a map the move would refuse goes the walk that says why.
  const std::string pinMap = PinMapName();
  std::vector<const std::vector<double>*> pins(islandsNB, nullptr);
  for (const CVertexIOs& group : m_groups)
    for (const CVertexIO& entry : group) {
      if (entry.SubMeshID >= islandsNB || begins[entry.SubMeshID] == kNone ||
          entry.VertSubID >= mesh.GetSubMesh(entry.SubMeshID).GetVertsNB())
        return false;
      // The map is looked up until it is found, then the pointer serves the island's other
      // entries.
      if (pinMap.empty() || pins[entry.SubMeshID] != nullptr)
        continue;
      const CSubMesh& island = mesh.GetSubMesh(entry.SubMeshID);
      if (!island.Exists(pinMap))
        continue;
      const CVal& values = island.Get(pinMap);
      if (values.GetType() != VT_DOUBLES || values.GetDoublesStrict().size() < island.GetVertsNB())
        return false;
      pins[entry.SubMeshID] = &values.GetDoublesStrict();
    }

  // The walk of the records' UVs of Do and then of each group's move, in plain arrays: the same
  // sums in the same order, each record written once at the end.
  const PRIMTYPES kind = NJIXTools::StrToPrimType(m_params.GetString("PrimType"));
  std::vector<CVector3> uvs(records.size());
  for (std::size_t r = 0; r < records.size(); ++r)
    uvs[r] = records[r].before;
  // Holds the number of the last group that moved the record, 0 for none. A vertex listed twice in
  // one group thus moves once, yet can move again with a later group, and nothing has to be
  // cleared in between.
  std::vector<std::uint32_t> seen(records.size(), 0);
  std::vector<char> moved(islandsNB, 0);
  for (std::size_t i = 0; i < m_groups.size(); ++i) {
    const CTransform2 t = GroupTransform(i, transform);
    const std::uint32_t mark = std::uint32_t(i + 1);
    CSubMesh* island = nullptr;
    std::uint32_t islandID = 0;
    for (const CVertexIO& entry : m_groups[i]) {
      const std::size_t r = begins[entry.SubMeshID] + entry.VertSubID;
      if (seen[r] == mark)
        continue;
      seen[r] = mark;
      if (island == nullptr || entry.SubMeshID != islandID) {
        island = &mesh.GetSubMesh(entry.SubMeshID);
        islandID = entry.SubMeshID;
        moved[islandID] = 1;
      }
      const CVector3 p = entry.Position;
      // The shift is measured from the position of Do but added to the running UV, so the shifts
      // of several groups add up.
      const CVector3 delta = (t * p - p) * entry.Weight;
      const std::vector<double>* pin = pins[entry.SubMeshID];
      // The pin value holds the vertex back, except that a pseudo-selected one moves fully. With p
      // = (1, 0), a translation by (2, 0), entry weight 0.5 and pin 0.25, the target is (2, 0),
      // the weight 0.75 and the result (1.75, 0).
      double weight = pin != nullptr ? 1.0 - (*pin)[entry.VertSubID] : 1.0;
      // Islands are never pseudo-selected: their vertices' records are not read for it.
      if (kind != PRIMTYPE_ISLAND && CTaskSelect::IsVertexPseudoSelected(island->GetVert(entry.VertSubID), kind))
        weight = 1.0;
      const CVector3 now = uvs[r];
      const CVector3 target = now + delta;
      // Skipping the blend keeps an unmoved UV exactly as it was; weighting a value with itself
      // could change its last bits.
      if (weight == 0.0 || target == now)
        continue;
      uvs[r] = target * weight + now * (1.0 - weight);
    }
  }
  {
    // The records are written in record order; the vertex a few records on is fetched ahead.
    constexpr std::size_t kAhead = 8;
    CTaskOptimize::CUVWrites writes(mesh);
    CMeshUV& vertices = mesh;
    const std::vector<unsigned int>* globalIDs = nullptr;
    std::uint32_t islandID = 0;
    for (std::size_t r = 0; r < records.size(); ++r) {
      if (globalIDs == nullptr || records[r].island != islandID) {
        islandID = records[r].island;
        globalIDs = &mesh.GetSubMesh(islandID).GetVertSubIDToGlobID();
      }
      // Limited to the same island, because globalIDs maps the vertices of the current one. The
      // arguments ask for a fetch meant for writing, to be kept in the caches.
      if (r + kAhead < records.size() && records[r + kAhead].island == islandID)
        __builtin_prefetch(&vertices.GetVert((*globalIDs)[records[r + kAhead].vertex]).GetUVW(), 1, 3);
      writes.Set(vertices.GetVert((*globalIDs)[records[r].vertex]), uvs[r], islandID);
    }
  }
  // Touches the islands that a group entry landed on, even if pins held all their vertices in
  // place.
  for (unsigned int id = 0; id < islandsNB; ++id)
    if (moved[id])
      mesh.GetSubMesh(id).UnSetProperty(CSubMesh::PROPERTY_CUT_WELDED);
  return true;
}

// Puts the UVs of Do into the arrays and leaves the mesh alone. Needs records of whole islands in
// vertex order, because each Reset is given a pointer to the island's first record and the loop
// advances by its vertex count.
void CTaskDeform::ResetInArrays(const CMultiMeshUV& mesh, const std::vector<CVector3Undo>& records, bool keepStarts)
{
  if (keepStarts)
    m_starts.clear();
  for (std::size_t begin = 0; begin < records.size();) {
    const std::uint32_t id = records[begin].island;
    const CSubMesh& island = mesh.GetSubMesh(id);
    CDragUVs& uvs = m_uvs.islands[id];
    // Arrays that no longer match the island are read afresh, so that the start kept below is what
    // the mesh shows.
    if (!uvs.Holds(island))
      uvs.Read(island);
    // Before the reset, which would overwrite the UVs that the last step left.
    if (keepStarts)
      uvs.KeepStart();
    uvs.Reset(&records[begin]);
    begin += island.GetVertsNB();
  }
}

// In array mode the UVs of the vertices to move are put into the mesh, moved there by ApplyGroups,
// and taken back into the arrays. The rest of the island stays out of date in the mesh until
// PutPendingUVs or the relaxation writes it.
void CTaskDeform::MoveGroups(CTalvoUV& library, const CTransform2& transform, bool inArrays)
{
  if (!inArrays) {
    ApplyGroups(library, transform);
    return;
  }
  CMultiMeshUV& mesh = library.GetMultiMesh();
  // The move reads and writes the records of its vertices; with the symmetry on, it rewrites
  // whole islands from their records.
  const bool symmetric = std::as_const(mesh).GetAs<CSymPlane>("SymPlane").Enabled();
  std::map<std::uint32_t, std::vector<std::uint32_t>> moved;
  for (const CVertexIOs& group : m_groups)
    for (const CVertexIO& entry : group)
      moved[entry.SubMeshID].push_back(entry.VertSubID);
  std::vector<std::uint32_t> held;
  for (auto& [id, uvs] : m_uvs.islands) {
    CSubMesh& island = mesh.GetSubMesh(id);
    if (!uvs.Holds(island))
      continue;
    // Here the whole island goes to the mesh and is not taken back afterwards; HeldDragUVs sorts
    // out the arrays that no longer match.
    if (symmetric) {
      uvs.PutAll(island);
      continue;
    }
    // An island without moved vertices gets an empty list from the map, so nothing is put for it.
    uvs.Put(island, moved[id]);
    held.push_back(id);
  }
  ApplyGroups(library, transform);
  for (const std::uint32_t id : held)
    m_uvs.islands[id].Take(mesh.GetSubMesh(id), moved[id]);
}

// Writes what the arrays still owe the mesh. Arrays whose island is gone or has been changed
// behind them are left out, so they cannot overwrite newer UVs.
void CTaskDeform::PutPendingUVs(CMultiMeshUV& mesh)
{
  for (auto& [id, uvs] : m_uvs.islands)
    if (uvs.Pending() && id < mesh.GetSubMeshsNB() && uvs.Holds(mesh.GetSubMesh(id)))
      uvs.PutAll(mesh.GetSubMesh(id));
}

// True when the records are one run per island, each listing vertices 0, 1, 2 and so on to the
// last. For an island 3 of two vertices, (3, 0), (3, 1) passes; (3, 1), (3, 0), a missing vertex
// or a second run of island 3 does not. An empty list passes.
bool CTaskDeform::RecordsWholeIslands(const CMultiMeshUV& mesh, const std::vector<CVector3Undo>& records)
{
  std::vector<char> seen(mesh.GetSubMeshsNB(), 0);
  for (std::size_t begin = 0; begin < records.size();) {
    const std::uint32_t id = records[begin].island;
    if (id >= seen.size() || seen[id])
      return false;
    seen[id] = 1;
    const std::uint32_t n = mesh.GetSubMesh(id).GetVertsNB();
    // Checked before the inner loop, which would otherwise read past the end of the records.
    if (records.size() - begin < n)
      return false;
    for (std::uint32_t v = 0; v < n; ++v)
      if (records[begin + v].island != id || records[begin + v].vertex != v)
        return false;
    begin += n;
  }
  return true;
}

bool CTaskDeform::RecordsWholeIslandsOnce(const CMultiMeshUV& mesh, const std::vector<CVector3Undo>& records)
{
  // Keyed by the counts too: a mesh of other counts is walked again.
  if (!m_recordsWholeKnown || m_recordsWholeSize != records.size() || m_recordsWholeVerts != mesh.GetVertsNB()) {
    // The walk over all records is made once per drag and its answer kept; Do and EndDo forget it.
    // The key is the counts, not the contents of the records.
    m_recordsWhole = RecordsWholeIslands(mesh, records);
    m_recordsWholeSize = records.size();
    m_recordsWholeVerts = mesh.GetVertsNB();
    m_recordsWholeKnown = true;
  }
  return m_recordsWhole;
}

// Reads the kept answer without walking, as a const report must. An answer not yet known counts as
// no, which sends DataRepport to the general way.
bool CTaskDeform::KnownWholeIslands(const CMultiMeshUV& mesh, const std::vector<CVector3Undo>& records) const
{
  return m_recordsWholeKnown && m_recordsWhole && m_recordsWholeSize == records.size() &&
         m_recordsWholeVerts == mesh.GetVertsNB();
}

// Compares the UVs of Do with the mesh and stops at the first difference in each island. The
// records must cover whole islands, since the loop jumps by vertex counts.
void CTaskDeform::ReportWholeIslands(const CMultiMeshUV& mesh, const std::vector<CVector3Undo>& records,
                                     CDataRepport& report)
{
  for (std::size_t begin = 0; begin < records.size();) {
    const std::uint32_t id = records[begin].island;
    const CSubMesh& island = mesh.GetSubMesh(id);
    const std::size_t end = begin + island.GetVertsNB();
    for (std::size_t r = begin; r < end; ++r)
      if (!(records[r].before == island.GetVert(records[r].vertex).GetUVW())) {
        report.SetSubMeshRepport(id).UVCoordsChanged = true;
        break;
      }
    begin = end;
  }
}

void CTaskDeform::RestoreDoUVs(CMultiMeshUV& mesh, const std::vector<CVector3Undo>& records, bool keepStarts)
{
  // Records of whole islands in vertex order (as Do takes them): one walk over the vertices
  // keeps each UV as the next start and puts the UV of Do back.
  const bool fused = keepStarts && !g_WholeWalks && RecordsWholeIslandsOnce(mesh, records);
  // The separate walk needs each island's id once per run of records; KeepStarts then copies the
  // UVs before any are overwritten.
  if (keepStarts && !fused) {
    std::vector<std::uint32_t> islands;
    for (const CVector3Undo& record : records)
      if (islands.empty() || islands.back() != record.island)
        islands.push_back(record.island);
    KeepStarts(mesh, islands);
  }
  if (fused)
    m_starts.clear();
  CTaskOptimize::CUVWrites writes(mesh);
  CSubMesh* island = nullptr;
  std::uint32_t islandID = 0;
  std::vector<double>* start = nullptr;
  for (const CVector3Undo& record : records) {
    if (island == nullptr || record.island != islandID) {
      island = &mesh.GetSubMesh(record.island);
      islandID = record.island;
      if (fused) {
        start = &m_starts[islandID];
        // Two numbers per vertex: vertex 3 has its x at 6 and its y at 7.
        start->resize(2 * std::size_t(island->GetVertsNB()));
      }
    }
    CVertexUV& vertex = mesh.GetVert(island->GetVertGlobID(record.vertex));
    if (fused) {
      // Read before writes.Set below replaces this UV with the one of Do.
      const CVector3& position = vertex.GetUVW();
      (*start)[2 * std::size_t(record.vertex)] = position.x;
      (*start)[2 * std::size_t(record.vertex) + 1] = position.y;
    }
    writes.Set(vertex, record.before);
  }
}

void CTaskDeform::EndDo(CTalvoUV& library, CRef /*data*/)
{
  CTask::EndDo(library);
  // Must come before m_solveCaches is cleared, because the count is summed from those caches. A
  // second call adds nothing, as no cache is left.
  m_factorisationsDone = FactorisationsNB();
  m_frames.clear();
  m_areas.clear();
  m_solveCaches.clear();
  m_starts.clear();
  m_uvs.islands.clear();
  m_recordsWholeKnown = false;
}

void CTaskDeform::DataRepport(const CTalvoUV& library, CDataRepport& report, bool undo) const
{
  const CMultiMeshUV& mesh = library.GetMultiMesh();
  // While the snapshot of the new UVs is pending, the records are compared directly with the mesh,
  // provided their layout is already known.
  const std::vector<CVector3Undo>* pending = CoordsAfterPending() ? GetCoordRecords() : nullptr;
  if (pending && !m_identity && KnownWholeIslands(mesh, *pending)) {
    report.TaskDataType |= GetTaskDataType();
    ReportWholeIslands(mesh, *pending, report);
  } else {
    CTask::DataRepport(library, report, undo);
  }
  // After an identity step the UVs may equal those of Do, so a comparison would report no change
  // although the previous step showed something else. All recorded islands are therefore reported
  // as changed.
  if (!m_identity)
    return;
  if (const std::vector<CVector3Undo>* records = GetCoordRecords())
    for (const CVector3Undo& record : *records)
      report.SetSubMeshRepport(record.island).UVCoordsChanged = true;
}

std::uint64_t CTaskDeform::SizeInMem() const
{
  // Adds nothing for the drag's working data, such as frames, caches and arrays, which EndDo
  // drops.
  return CTask::SizeInMem();
}

// ---------------------------------------------------------------- real-time optimisation

void CTaskDeform::ApplyOptimize(CTalvoUV& library, const CVertexIOs& moves)
{
  RelaxIslands(library, moves, false);
}

// Relaxes each island that the moves reach, holding the moved vertices by their weights. With
// prepareOnly the solver is just made ready in the island's cache; no UV is relaxed and the starts
// stay.
void CTaskDeform::RelaxIslands(CTalvoUV& library, const CVertexIOs& moves, bool prepareOnly)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  // Checks all the moves first, so a bad entry throws before any island is relaxed.
  const std::map<std::uint32_t, std::vector<const CVertexIO*>> byIsland = MovesByIsland(mesh, moves);
  if (byIsland.empty())
    return;
  const CRef optimize = m_params.Ref("Optimize");
  // Optimize may be something other than a table; the solver then runs with its default
  // parameters.
  const bool tableGiven = optimize && optimize->IsTable();
  const std::string userMap =
    tableGiven && optimize->Exists("PinMapName") ? optimize->GetString("PinMapName") : std::string();
  CProgress& progress = library.GetVars().GetRootProgress();
  // Each island gets an equal share of the progress: 0.25 for four islands.
  const double span = 1.0 / double(byIsland.size());

  for (const auto& [id, entries] : byIsland) {
    CSubMesh& island = mesh.GetSubMesh(id);
    // Comes before TakeStartIntoCache, since it may move a start from the arrays into m_starts.
    CDragUVs* uvs = HeldDragUVs(id, island);
    if (!(uvs ? uvs->SeenFlat() : island.IsFlat()))
      continue;
    std::vector<double> pins = IslandPins(island, entries, userMap);
    const CTaskOptimizeParams params = RelaxParams(id, tableGiven ? optimize : CRef());
    m_solveCaches[id].SetUVs(prepareOnly ? nullptr : uvs);
    if (prepareOnly) {
      const CTmpPinMap tmp(island, std::move(pins));
      CTaskOptimize::PrepareIsomap(island, params, m_frames[id], m_solveCaches[id]);
      continue;
    }
    TakeStartIntoCache(id);
    {
      // The inner block removes the temporary map as soon as the solver is done, also when it
      // throws.
      const CTmpPinMap tmp(island, std::move(pins));
      CTaskOptimize::Isomap(progress.SendChild(span), library, island, params, m_frames[id], &m_solveCaches[id]);
    }
    // The cache outlives this call, so it must not keep pointing at arrays that may be dropped or
    // replaced.
    m_solveCaches[id].SetUVs(nullptr);
    // Islands not yet reached stay moved but unrelaxed. Leaving by break still lets the starts be
    // dropped below.
    if (library.StopAsked())
      break;
  }
  // Starts are taken for one relaxation only.
  if (!prepareOnly)
    DropStarts();
}

// Sorts the moves by island. The result points into moves, so it is valid as long as that list is
// alive and unchanged.
std::map<std::uint32_t, std::vector<const CVertexIO*>> CTaskDeform::MovesByIsland(
  const CMultiMeshUV& mesh, const CVertexIOs& moves)
{
  std::map<std::uint32_t, std::vector<const CVertexIO*>> byIsland;
  for (const CVertexIO& entry : moves) {
    if (entry.SubMeshID >= mesh.GetSubMeshsNB() || entry.VertSubID >= mesh.GetSubMesh(entry.SubMeshID).GetVertsNB())
      throw CEx("A vertex move names a vertex that the mesh does not have.");
    byIsland[entry.SubMeshID].push_back(&entry);
  }
  return byIsland;
}

// Builds one pin strength per vertex, from 0 for a vertex that nothing holds up to a cap of 1.
// Repeated entries add up: weights 0.7 and 0.6 give 1. The user's map is added on top, so a weight
// of 0.4 with a map value of 0.3 gives 0.7.
std::vector<double> CTaskDeform::IslandPins(
  const CSubMesh& island, const std::vector<const CVertexIO*>& entries, const std::string& userMap)
{
  std::vector<double> pins(island.GetVertsNB(), 0.0);
  for (const CVertexIO* entry : entries)
    pins[entry->VertSubID] = std::min(1.0, pins[entry->VertSubID] + entry->Weight);
  if (!userMap.empty() && island.Exists(userMap)) {
    const CVal& map = island.Get(userMap);
    if (map.GetType() != VT_DOUBLES)
      throw CExBadType(userMap, VT_DOUBLES, map.GetType());
    const std::vector<double>& values = map.GetDoublesStrict();
    // A map shorter than the island leaves the remaining vertices with their move weights.
    for (std::size_t v = 0; v < pins.size() && v < values.size(); ++v)
      pins[v] = std::min(1.0, pins[v] + values[v]);
  }
  return pins;
}

// Returns the island's arrays if they still match it. Null tells the caller to work from the
// island itself.
CDragUVs* CTaskDeform::HeldDragUVs(std::uint32_t id, const CSubMesh& island)
{
  const auto arrays = m_uvs.islands.find(id);
  if (arrays == m_uvs.islands.end())
    return nullptr;
  if (arrays->second.Holds(island))
    return &arrays->second;
  if (arrays->second.HasStart())
    // Written past the arrays since the reset (a symmetric move): the start goes the usual way.
    m_starts[id] = arrays->second.TakeStart();
  return nullptr;
}

CTaskOptimizeParams CTaskDeform::RelaxParams(std::uint32_t id, const CRef& optimize) const
{
  CTaskOptimizeParams params = optimize ? CTaskOptimizeParams(*optimize) : CTaskOptimizeParams(VP_ADDDEFAULT);
  // Replaces the user's map name, whose values IslandPins has already merged into the temporary
  // map.
  params.Add("PinMapName", CRef(PIN_MAP_TMP));
  const auto area = m_areas.find(id);
  // An island whose area Do did not record gets 0.
  params.Add("WantedUVSurface", CRef(area != m_areas.end() ? area->second : 0.0));
  return params;
}

void CTaskDeform::TakeStartIntoCache(std::uint32_t id)
{
  const auto start = m_starts.find(id);
  if (start == m_starts.end())
    return;
  // The start is moved out and its entry erased, so it serves a single relaxation.
  m_solveCaches[id].SetStart(std::move(start->second));
  m_starts.erase(start);
}

// Starts can wait in m_starts or in the arrays, so both are emptied; one left over would give a
// later step the wrong starting UVs.
void CTaskDeform::DropStarts()
{
  m_starts.clear();
  for (auto& [islandID, uvs] : m_uvs.islands)
    uvs.DropStart();
}

bool CTaskDeform::KeepsFlipsOut() const
{
  const CRef optimize = m_params.Ref("Optimize");
  // Chosen in the same way as in RelaxParams, so the answer matches what the solver will be told.
  const CTaskOptimizeParams params =
    optimize && optimize->IsTable() ? CTaskOptimizeParams(*optimize) : CTaskOptimizeParams(VP_ADDDEFAULT);
  return params.Enabled("TriangleFlips");
}

void CTaskDeform::KeepStarts(const CMultiMeshUV& mesh, const std::vector<std::uint32_t>& islands)
{
  // Cleared even when no new starts are needed, so that none from an earlier step remain.
  m_starts.clear();
  if (!KeepsFlipsOut())
    return;
  for (const std::uint32_t id : islands) {
    if (id >= mesh.GetSubMeshsNB())
      continue;
    const CSubMesh& island = mesh.GetSubMesh(id);
    std::vector<double>& uv = m_starts[id];
    // Same layout as in RestoreDoUVs: x and y side by side, in the island's vertex order.
    uv.resize(2 * std::size_t(island.GetVertsNB()));
    for (std::uint32_t v = 0; v < island.GetVertsNB(); ++v) {
      const CVector3& position = island.GetVert(v).GetUVW();
      uv[2 * v] = position.x;
      uv[2 * v + 1] = position.y;
    }
  }
}

}
