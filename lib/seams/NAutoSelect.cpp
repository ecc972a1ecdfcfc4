/*
 * Turns the "Auto" keys of a selection into a pipeline of segmentation steps, runs it on a working
 * copy of the mesh and answers the resulting cut as edges of the real mesh. A fixed table pairs
 * keys with functions that push steps, so the table's order decides the order of the run. Results
 * go back to the real mesh through the list of parent polygons stored in the working mesh: a
 * polygon is looked up there, and a corner or side keeps its position within it. The same lookup
 * gives the UV table, which is built after the run from the working vertices and goes to the
 * library, the task's output or both.
 */
#include "lib/seams/NAutoSelect.h"

#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/CRef.h"
#include "lib/core/CVal.h"
#include "lib/core/NParallel.h"
#include "lib/core/NStageClock.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CDataMap.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTask.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/params/CTaskParamsSelect.h"
#include "lib/seams/CSegStepBooleanOverlaps.h"
#include "lib/seams/CSegStepBox.h"
#include "lib/seams/CSegStepFlatten.h"
#include "lib/seams/CSegStepGusset.h"
#include "lib/seams/CSegStepHandleCutter.h"
#include "lib/seams/CSegStepMosaic.h"
#include "lib/seams/CSegStepOverlapState.h"
#include "lib/seams/CSegStepPipeCutter.h"
#include "lib/seams/CSegStepQuadLoopCutter.h"
#include "lib/seams/CSegStepReWelder.h"
#include "lib/seams/CSegStepSimpleAngle.h"
#include "lib/seams/CSegStepSkeleton.h"
#include "lib/seams/CSegStepSmooth.h"
#include "lib/seams/CSegStepSpectral.h"
#include "lib/seams/CSegStepSplit.h"
#include "lib/seams/CSerialSegment.h"
#include "lib/select/CTaskSelect.h"
#include "lib/select/NSelectTools.h"

#include <algorithm>
#include <string>

namespace NJIX::NAutoSelect {

namespace {

using NSelectTools::KeyOf;
using FLATTENING_MODES = CSegStepFlatten::FLATTENING_MODES;

// Integer list indexed by working polygon, holding the real polygon it was copied from; RealPoly
// checks the entries before use.
const std::string kCreationPolys = "CreationInfo.PolyIDToParentPolyIDs";
const std::string kCreationMode = "CreationInfo.Mode";
// Vertices of the UV table per worker: below twice this it is filled on the task's thread.
constexpr std::size_t kUVTableSlotsPerThread = 8192;

// One group of steps of the pipeline: pushed when its key is present. A group without push
// belongs to steps this build lacks; its key is refused.
struct SGroup
{
  // Key the group answers to, also named in the refusal. A key may stand in more than one group,
  // as the smoothing and quad loop keys do.
  std::string key;
  bool (*present)(const CVal& params, const std::string& key);
  void (*push)(CSerialSegment& pipeline, FLATTENING_MODES mode, const CVal& params);
};

bool Present(const CVal& params, const std::string& key) { return params.Enabled(key); }

// Without stretch limiting one flatten step still runs when the UV table is asked for.
bool UVTableOnly(const CVal& params, const std::string& /*key*/)
{
  // The stretch limiter brings its own flatten step, so this extra one is pushed only when the
  // limiter is off and a UV table is wanted, for storing or for output. The group's own key is
  // ignored because two keys can ask for it.
  return !params.Enabled(KeyOf(T_SELECT_AUTO_STRETCH_LIMITER)) &&
         (params.Enabled(KeyOf(T_SELECT_AUTO_STORE_COORDS_UVW)) || params.Enabled(KeyOf(T_SELECT_AUTO_OUTPUT_COORDS_UVW)));
}

void PushFlatten(CSerialSegment& pipeline, FLATTENING_MODES mode, const CVal&)
{
  pipeline.PushStep(new CSegStepFlatten(mode, CSegStepFlatten::BIJECTIVE_MODE_PARAMS));
}

// A group of one step made without arguments.
template <class Step>
void PushOne(CSerialSegment& pipeline, FLATTENING_MODES, const CVal&)
{
  pipeline.PushStep(new Step);
}

// One key pushes this twice: the storing form ahead of the cutters and the other form after the
// box and mosaic steps. Both get the address of the same position buffer inside the pipeline,
// which is how the second finds what the first left, so the pair must stay in this order.
template <bool Storing>
void PushSmooth(CSerialSegment& pipeline, FLATTENING_MODES, const CVal&)
{
  pipeline.PushStep(new CSegStepSmooth(Storing, &pipeline.GetSmoothPositions()));
}

constexpr auto kBothJumpConditions = CSegStepJump::E_JUMP_CONDITIONS(CSegStepJump::JUMP_ON_OVERLAPS |
                                                                     CSegStepJump::JUMP_ON_QUALITY);

void PushStretchLimiter(CSerialSegment& pipeline, FLATTENING_MODES mode, const CVal&)
{
  // One pass count serves both the flatten step and the jump, so the two agree on how long the
  // loop may run.
  constexpr int kPasses = 32;
  auto* flatten = new CSegStepFlatten(mode, CSegStepFlatten::BIJECTIVE_MODE_PARAMS);
  flatten->SetLoopPasses(kPasses);
  auto* split = new CSegStepSplit;
  // The flatten step is given the spectral splits of the split step that comes later in the same
  // loop, which is why both objects are made before the first push.
  flatten->SetEarlySplits(split->SpectralSplits());
  pipeline.PushStep(flatten);
  pipeline.PushStep(new CSegStepOverlapState(true));
  pipeline.PushStep(split);
  // The offset counts back from the jump over split and overlap state to the flatten step. A step
  // added to or taken from this loop needs a new offset, or the loop would restart at the wrong
  // place.
  pipeline.PushStep(new CSegStepJump(-3, kPasses, kBothJumpConditions));
}

void PushSizeLimiter(CSerialSegment& pipeline, FLATTENING_MODES mode, const CVal& params)
{
  pipeline.PushStep(new CSegStepFlatten(mode, CSegStepFlatten::BIJECTIVE_MODE_PARAMS));
  // The ratio is read from the same key whose presence pushes this group, so it exists whenever
  // this runs.
  pipeline.PushStep(new CSegStepSplitSize(params.GetDouble(KeyOf(T_SELECT_AUTO_SIZE_LIMITER_LENGHT_RATIO))));
}

void PushSkeletonUnoverlap(CSerialSegment& pipeline, FLATTENING_MODES mode, const CVal&)
{
  pipeline.PushStep(new CSegStepFlatten(mode, CSegStepFlatten::BIJECTIVE_MODE_CHECK));
  pipeline.PushStep(new CSegStepOverlapState);
  pipeline.PushStep(new CSegStepSkeletonUnoverlap(0));
  // As in the stretch limiter, -3 leads back to the flatten step of this group, here with a limit
  // of 10.
  pipeline.PushStep(new CSegStepJump(-3, 10, kBothJumpConditions));
}

void PushBooleanUnoverlap(CSerialSegment& pipeline, FLATTENING_MODES mode, const CVal&)
{
  pipeline.PushStep(new CSegStepFlatten(mode, CSegStepFlatten::BIJECTIVE_MODE_CHECK));
  pipeline.PushStep(new CSegStepOverlapState);
  pipeline.PushStep(new CSegStepBooleanOverlaps);
}

void PushCutOverlaps(CSerialSegment& pipeline, FLATTENING_MODES, const CVal&)
{
  pipeline.PushStep(new CSegStepOverlapState);
  pipeline.PushStep(new CSegStepBooleanOverlaps);
}

void PushReWeld(CSerialSegment& pipeline, FLATTENING_MODES mode, const CVal&)
{
  pipeline.PushStep(new CSegStepFlatten(mode, CSegStepFlatten::BIJECTIVE_MODE_NONE));
  pipeline.PushStep(new CSegStepReWelder(20));
}

// The groups in pipeline order.
const std::vector<SGroup>& Groups()
{
  // Built once, on the first call. The quad loop cutter stands both before and after the sharp
  // edge step, so without a sharp angle it runs twice in a row. The keys PeltKeys adds by default
  // give, in order, quad loop cutter twice, skeleton, handle cutter, stretch limiter and re-weld;
  // the UV-only flatten is left out because the limiter is on.
  static const std::vector<SGroup> groups = {
    {KeyOf(T_SELECT_AUTO_SMOOTH), &Present, &PushSmooth<true>},
    {KeyOf(T_SELECT_AUTO_QUAD_LOOP_CUTTER), &Present, &PushOne<CSegStepQuadLoopCutter>},
    {KeyOf(T_SELECT_AUTO_SHARP_EDGES_ANGLE_MIN), &Present, &PushOne<CSegStepSimpleAngle>},
    {KeyOf(T_SELECT_AUTO_QUAD_LOOP_CUTTER), &Present, &PushOne<CSegStepQuadLoopCutter>},
    {KeyOf(T_SELECT_AUTO_SKELETON), &Present, &PushOne<CSegStepSkeleton>},
    {KeyOf(T_SELECT_AUTO_BOX), &Present, &PushOne<CSegStepBox>},
    {KeyOf(T_SELECT_AUTO_QUASIDEVELOPABLE), &Present, &PushOne<CSegStepMosaic>},
    {KeyOf(T_SELECT_AUTO_SMOOTH), &Present, &PushSmooth<false>},
    {KeyOf(T_SELECT_AUTO_HANDLE_CUTTER), &Present, &PushOne<CSegStepHandleCutter>},
    {KeyOf(T_SELECT_AUTO_PIPE_CUTTER), &Present, &PushOne<CSegStepPipeCutter>},
    {KeyOf(T_SELECT_AUTO_SPECTRAL), &Present, &PushOne<CSegStepSpectral>},
    {"Auto.GussetCutter", &Present, &PushOne<CSegStepGusset>},
    {KeyOf(T_SELECT_AUTO_STRETCH_LIMITER), &Present, &PushStretchLimiter},
    {KeyOf(T_SELECT_AUTO_OUTPUT_COORDS_UVW), &UVTableOnly, &PushFlatten},
    {KeyOf(T_SELECT_AUTO_SIZE_LIMITER_LENGHT_RATIO), &Present, &PushSizeLimiter},
    {KeyOf(T_SELECT_AUTO_SKELETON_UNOVERLAP), &Present, &PushSkeletonUnoverlap},
    {KeyOf(T_SELECT_AUTO_BOOLEAN_UNOVERLAP), &Present, &PushBooleanUnoverlap},
    {"Auto.CutOverlaps", &Present, &PushCutOverlaps},
    {KeyOf(T_SELECT_AUTO_REWELD_THRESHOLD), &Present, &PushReWeld},
  };
  return groups;
}

FLATTENING_MODES FlatteningMode(const CVal& params)
{
  // A missing key means mode 0, the value PeltKeys also sends. The number is cast unchecked, so it
  // may match no enumerator; KnownMode tests that.
  const std::string key = KeyOf(T_SELECT_AUTO_FLATTENING_MODE);
  return FLATTENING_MODES(params.Exists(key) ? unsigned(params.GetInt(key)) : 0u);
}

bool KnownMode(FLATTENING_MODES mode)
{
  return mode == CSegStepFlatten::FLATTENING_MODE_UNFOLD || mode == CSegStepFlatten::FLATTENING_MODE_AVG_NORMAL ||
         mode == CSegStepFlatten::FLATTENING_MODE_BOX;
}

// The polygon of the first triangle of a working-mesh vertex or edge.
unsigned int FirstPoly(const CMultiMeshUV& mesh, unsigned int triCount, unsigned int triID)
{
  // Callers pass triangle 0 when the primitive has none, so the count has to be tested first. They
  // then compare the answer with the polygon count, which sorts out NO_PRIM_ID as well.
  if (triCount == 0 || triID >= mesh.GetTrisNB())
    return NO_PRIM_ID;
  return mesh.GetTri(triID).GetPolyID();
}

// The real polygon a working polygon copies.
unsigned int RealPoly(const std::vector<int>& creation, const CMultiMeshUV& realMesh, unsigned int polyID)
{
  // Three cases are refused: a polygon past the end of the list, a negative entry, and a parent
  // the real mesh does not have. The sign is tested before the cast, since a negative number would
  // turn into a huge unsigned one.
  if (polyID >= creation.size() || creation[polyID] < 0 || unsigned(creation[polyID]) >= realMesh.GetPolysNB())
    JIX_CODE_EX("The working mesh's polygon " + std::to_string(polyID) + " copies no polygon of the real mesh.");
  return unsigned(creation[polyID]);
}

void Append(std::vector<double>& uvws, const CVector3& uvw)
{
  uvws.push_back(uvw.x);
  uvws.push_back(uvw.y);
  uvws.push_back(uvw.z);
}

// Mirrored entries of the working vertices whose real vertex and real polygon have mirrors, in
// vertex order. Each vertex reads records alone: in blocks on the workers, joined in block order.
void MirroredEntries(const CMultiMeshUV& mesh, const CMultiMeshUV& realMesh, const std::vector<int>& creation,
                     std::vector<int>& ids, std::vector<double>& uvws)
{
  const CDataSym& sym = realMesh.GetAs<CDataSym>("DataSym");
  const std::vector<int>& pairs = sym.GetVertPairIDs();
  const std::size_t vertCount = mesh.GetVertsNB();
  // A forced thread count sets the number of blocks directly, but never more than there are
  // vertices: 4 forced threads on 3 vertices give 3 blocks. Otherwise it follows the mesh size:
  // 20000 vertices give 20000 / 8192 = 2 blocks.
  const unsigned int forced = NParallel::Testing::ForcedThreads();
  const std::size_t blocks = forced > 0 ? std::clamp<std::size_t>(vertCount, 1, forced)
                                        : std::clamp<std::size_t>(vertCount / kUVTableSlotsPerThread, 1, 64);
  // Rounded up so that the blocks cover the last vertices too. Late blocks may then be empty: 5
  // vertices in 4 blocks give size 2, and block 3 would start at 6, past its end of 5, so its loop
  // does not run.
  const std::size_t blockSize = (vertCount + blocks - 1) / blocks;
  std::vector<std::vector<int>> blockIDs(blocks);
  std::vector<std::vector<double>> blockUVWs(blocks);
  NParallel::ForEach(blocks, [&](std::size_t block) {
    const std::size_t end = std::min(vertCount, (block + 1) * blockSize);
    for (std::size_t k = block * blockSize; k < end; ++k) {
      const unsigned int vertID = unsigned(k);
      const CVertexUV& vertex = mesh.GetVert(vertID);
      const unsigned int polyID = FirstPoly(mesh, vertex.GetTrisNB(), vertex.GetTrisNB() ? vertex.GetTriID(0) : 0);
      if (polyID >= mesh.GetPolysNB())
        continue;
      // The corner number found in the working polygon is used on the real one, which relies on
      // the copy keeping the corner order.
      const int corner = mesh.GetPoly(polyID).FindVertCtdID(vertID);
      const unsigned int realPolyID = RealPoly(creation, realMesh, polyID);
      const CPolyUV& realPoly = realMesh.GetPoly(realPolyID);
      if (corner < 0 || unsigned(corner) >= realPoly.GetVertsNB())
        continue;
      const int mirrorVert = CDataSym::GetSymVertID(pairs, realPoly.GetVertID(unsigned(corner)));
      const int mirrorPoly = sym.GetSymPolyID(pairs, realPolyID);
      if (mirrorVert < 0 || mirrorPoly < 0 || unsigned(mirrorPoly) >= realMesh.GetPolysNB())
        continue;
      // The corner is searched in the mirror polygon by its vertex and not taken over from the
      // original, because a mirrored polygon need not list its corners in the same order.
      const int mirrorCorner = realMesh.GetPoly(unsigned(mirrorPoly)).FindVertCtdID(unsigned(mirrorVert));
      if (mirrorCorner < 0)
        continue;
      blockIDs[block].push_back(mirrorPoly);
      blockIDs[block].push_back(mirrorCorner);
      // The mirrored corner gets the UVs of the original unchanged, so both halves lie on the same
      // place in the layout.
      Append(blockUVWs[block], vertex.GetUVW());
    }
  });
  // Both lists are joined in the same block order, so pair i of the ids still belongs to triple i
  // of the UVs, whatever the number of blocks.
  NParallel::AppendInOrder(blockIDs, ids);
  NParallel::AppendInOrder(blockUVWs, uvws);
}

}  // namespace

// --- installing

void Install() { CTaskSelect::SetAutoSelectFunction(&AutoSelectSerialized); }

// --- pieces

void PushSteps(CSerialSegment& pipeline, const CVal& params)
{
  const FLATTENING_MODES mode = FlatteningMode(params);
  // Groups are gathered first and pushed in a second loop, so a refused request leaves the
  // pipeline as it was.
  std::vector<const SGroup*> present;
  for (const SGroup& group : Groups()) {
    if (!group.present(params, group.key))
      continue;
    if (group.push == nullptr)
      throw CEx("The automatic seams asked by \"" + group.key + "\" are not available in this version of the library.");
    present.push_back(&group);
  }
  // Every group here starts with a flatten step.
  if (!present.empty() && !KnownMode(mode))
    throw CEx("Flatten mode unknown");
  for (const SGroup* group : present)
    group->push(pipeline, mode, params);
}

std::vector<unsigned int> MapBack(const CMultiMeshUV& workingMesh, const std::vector<unsigned int>& edgeIDs)
{
  const CMultiMeshUV& realMesh = workingMesh.GetParentAs<CMultiMeshUV>();
  const std::vector<int> creation = workingMesh.GetInts(kCreationPolys);
  std::vector<unsigned int> out;
  out.reserve(edgeIDs.size());
  // The answer has one real edge per cut edge, in the same order. Ids that meet on the same real
  // edge are not merged.
  for (const unsigned int edgeID : edgeIDs) {
    if (edgeID >= workingMesh.GetEdgesNB())
      JIX_CODE_EX("The automatic seams cut edge " + std::to_string(edgeID) + " outside the working mesh.");
    const CEdgeUV& edge = workingMesh.GetEdge(edgeID);
    const unsigned int polyID = FirstPoly(workingMesh, edge.GetTrisNB(), edge.GetTrisNB() ? edge.GetTriID(0) : 0);
    // A missing polygon becomes -1 and is refused below together with an edge that is no side of
    // its polygon, such as a diagonal between two triangles of one polygon.
    const int side = polyID < workingMesh.GetPolysNB() ? workingMesh.GetPoly(polyID).FindEdgeCtdID(edgeID) : -1;
    if (side < 0)
      JIX_CODE_EX("The automatic seams cut edge " + std::to_string(edgeID) + ", which is no side of a polygon.");
    // For example, side 2 of working polygon 7, with creation[7] = 40, becomes edge 2 of real
    // polygon 40.
    out.push_back(realMesh.GetPoly(RealPoly(creation, realMesh, polyID)).GetEdgeID(unsigned(side)));
  }
  return out;
}

CRef UVTable(const CMultiMeshUV& workingMesh)
{
  const CMultiMeshUV& realMesh = workingMesh.GetParentAs<CMultiMeshUV>();
  const std::vector<int> creation = workingMesh.GetInts(kCreationPolys);
  // One slot per island vertex in island order, each read from its own vertex and polygon alone:
  // in blocks on the workers for a large mesh. A vertex without triangles leaves its slot empty.
  std::vector<const CSubMesh*> islands;
  // Running sums of the island vertex counts, with a leading 0: islands of 4 and 3 vertices give
  // {0, 4, 7}. Island i owns the slots from entry i up to entry i + 1, and the last entry is the
  // total.
  std::vector<std::size_t> firstSlots{0};
  for (unsigned int islandID = 0; islandID < workingMesh.GetSubMeshsNB(); ++islandID) {
    islands.push_back(&workingMesh.GetSubMesh(islandID));
    firstSlots.push_back(firstSlots.back() + islands.back()->GetVertsNB());
  }
  const std::size_t slots = firstSlots.back();
  // Each slot holds a polygon and a corner, and -1 marks it as not filled. Workers write only the
  // slots of their own range, so they need no lock.
  std::vector<int> slotIDs(2 * slots, -1);
  std::vector<double> slotUVWs(3 * slots);
  NParallel::For(slots, kUVTableSlotsPerThread, [&](std::size_t begin, std::size_t end) {
    // Finds the island that owns the first slot of the range. With {0, 4, 7} and begin 5, the
    // first larger entry is 7 at index 2, so the island is 1 and the vertex in it is 5 - 4 = 1.
    std::size_t island = std::size_t(std::upper_bound(firstSlots.begin(), firstSlots.end(), begin) - firstSlots.begin()) - 1;
    for (std::size_t slot = begin; slot < end; ++slot) {
      // A loop and not a single step, because islands without vertices own no slot and have to be
      // passed over.
      while (slot >= firstSlots[island + 1])
        ++island;
      const unsigned int vertSubID = unsigned(slot - firstSlots[island]);
      const CVertexUV& vertex = islands[island]->GetVert(vertSubID);
      const unsigned int polyID =
        FirstPoly(workingMesh, vertex.GetTrisNB(), vertex.GetTrisNB() ? vertex.GetTriID(0) : 0);
      if (polyID >= workingMesh.GetPolysNB())
        continue;
      slotIDs[2 * slot] = int(RealPoly(creation, realMesh, polyID));
      // Polygons name their vertices by mesh-wide id, so the island's own number is translated
      // before the search.
      slotIDs[2 * slot + 1] = workingMesh.GetPoly(polyID).FindVertCtdID(islands[island]->GetVertGlobID(vertSubID));
      const CVector3& uvw = vertex.GetUVW();
      slotUVWs[3 * slot] = uvw.x;
      slotUVWs[3 * slot + 1] = uvw.y;
      slotUVWs[3 * slot + 2] = uvw.z;
    }
  });
  // Empty slots are rare: the slots become the table as they are when there is none.
  std::vector<int> ids;
  std::vector<double> uvws;
  if (std::find(slotIDs.begin(), slotIDs.end(), -1) == slotIDs.end()) {
    ids = std::move(slotIDs);
    uvws = std::move(slotUVWs);
  } else {
    // Drops the unfilled slots from both lists at once, keeping the island order and the match
    // between ids and UVs.
    for (std::size_t slot = 0; slot < slots; ++slot) {
      if (slotIDs[2 * slot] < 0)
        continue;
      ids.push_back(slotIDs[2 * slot]);
      ids.push_back(slotIDs[2 * slot + 1]);
      uvws.insert(uvws.end(), slotUVWs.begin() + std::ptrdiff_t(3 * slot),
                  slotUVWs.begin() + std::ptrdiff_t(3 * slot + 3));
    }
  }
  // With halves only, the working mesh has no vertices for the other side, so its entries are
  // derived from the symmetry data of the real mesh.
  if (workingMesh.Exists(kCreationMode) && (workingMesh.GetInt(kCreationMode) & CMultiMeshUV::CREATE_MODE_SYM_HALF)) {
    std::vector<int> mirrorIDs;
    std::vector<double> mirrorUVWs;
    MirroredEntries(workingMesh, realMesh, creation, mirrorIDs, mirrorUVWs);
    // Both lists grow at the front by the same number of entries, so they stay aligned: entry i is
    // ids 2i and 2i + 1 with UVs 3i to 3i + 2.
    ids.insert(ids.begin(), mirrorIDs.begin(), mirrorIDs.end());
    uvws.insert(uvws.begin(), mirrorUVWs.begin(), mirrorUVWs.end());
  }
  CRef table(VT_TABLE);
  table->Add("PolyVertIDs", CRef(std::move(ids)));
  table->Add("UVWs", CRef(std::move(uvws)));
  return table;
}

// --- the proposal

std::vector<unsigned int> AutoSelectSerialized(CMultiMeshUV& workingMesh, CProgress& progress,
                                               CTaskSelectParams& params, CTask* task)
{
  CTalvoUV& library = workingMesh.FindParentAs<CTalvoUV>();
  CSerialSegment pipeline;
  // Comes before the first change to the working mesh, so a refused key leaves the mesh and the
  // library untouched.
  PushSteps(pipeline, params);

  NDataMap::MoveAllToIslands(workingMesh);
  const std::unordered_set<unsigned int> cut = pipeline.Execute(workingMesh, progress, params);
  NStageClock::Mark("seams: map back");
  const std::vector<unsigned int> edges = MapBack(workingMesh, std::vector<unsigned int>(cut.begin(), cut.end()));

  // A stopped run keeps no UVs: a load queued after it must find nothing rather than half a layout.
  const bool store = params.Enabled(KeyOf(T_SELECT_AUTO_STORE_COORDS_UVW)) && !pipeline.WasStopped();
  // Unlike the stored table, the output table is also given after a stop.
  const bool output = params.Enabled(KeyOf(T_SELECT_AUTO_OUTPUT_COORDS_UVW));
  if (store || output) {
    const CRef table = UVTable(workingMesh);
    if (store)
      library.Add(KeyOf(TI_SELECT_AUTO_COORDS_UVW_STORAGE_LOCATION), table);
    if (output && task != nullptr) {
      // A table that is already there is kept with its entries; only a missing output or one of
      // another type is replaced.
      if (!task->GetOutput() || task->GetOutput()->GetType() != VT_TABLE)
        task->SetOutput(CRef(VT_TABLE));
      task->GetOutput()->Add(KeyOf(TO_SELECT_AUTO_COORDS_UVW), table);
    }
  }
  if (pipeline.WasStopped() && task != nullptr)
    task->SetOutputWarning("The automatic seams were stopped before the end: only the seams found until then are "
                           "selected.",
                           1);
  library.GetVars().SetInfoString("");
  return edges;
}

}
