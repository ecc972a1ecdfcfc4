/*
 * Runs a list of seam steps over a mesh and cuts what each step finds before the next one starts.
 * Each pass begins a step, offers it the islands in turn, gathers the edges it returns as
 * mesh-wide ids, cuts them together, ends the step and asks it which index runs next. Steps share
 * two per-polygon rating arrays, which also drive the progress value and the colours of the debug
 * display. The display senders work on a separate copy of the mesh and pass it to the library
 * object above the mesh.
 */
#include "lib/seams/CSerialSegment.h"

#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/NStageClock.h"
#include "lib/core/CVal.h"
#include "lib/islands/CDataMap.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace NJIX {

namespace {

const std::string kDisplayLevel = "DisplayLevel";
const std::string kMeshDebug = "MeshDebug";

// Each component must lie in 0 to 255: Pack adds them by place value, so a larger one would spill
// into the next byte.
struct SColour
{
  unsigned int r, g, b, a;
};

// Quality on triangles, overlaps on edges, indexed by PState.
constexpr SColour kQualityColours[] = {{128, 128, 128, 100}, {128, 200, 128, 100}, {200, 128, 128, 100}};
constexpr SColour kOverlapColours[] = {{128, 128, 128, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}};

// Red in the low byte, alpha in the high one (an alpha above 127 reads as a negative int).
int Pack(const SColour& colour)
{
  // The sum needs unsigned arithmetic, as an alpha of 255 alone exceeds the int range. Opaque
  // green {0, 255, 0, 255} gives 65280 + 4278190080 = 4278255360, which reads as -16711936 once
  // cast.
  const std::uint32_t word = colour.r + colour.g * 256u + colour.b * 65536u + colour.a * 16777216u;
  return static_cast<int>(word);
}

// Components in [0, 1] scaled to bytes; values outside are clamped.
int Pack(const CVector4& colour)
{
  // The scaled value is truncated, not rounded: 0.5 becomes 127, and only 1.0 or more reaches 255.
  const auto byte = [](double value) { return unsigned(std::clamp(value, 0.0, 1.0) * 255.0); };
  return Pack(SColour{byte(colour.x), byte(colour.y), byte(colour.z), byte(colour.w)});
}

const SColour& ColourOf(const SColour (&table)[3], PState state)
{
  // A state outside the table falls back to the first entry, a grey, instead of reading past the
  // end.
  return table[unsigned(state) < 3 ? unsigned(state) : 0];
}

PState StateAt(const std::vector<PState>& states, unsigned int polyID)
{
  return polyID < states.size() ? states[polyID] : PSTATE_UNRATED;
}

double GoodShare(const std::vector<PState>& states)
{
  // An empty array counts as nothing good, which also avoids dividing zero by zero.
  if (states.empty())
    return 0.0;
  const auto good = std::count(states.begin(), states.end(), PSTATE_GOOD);
  return double(good) / double(states.size());
}

const CTalvoUV& LibraryOf(const CMultiMeshUV& mesh) { return mesh.FindParentAs<CTalvoUV>(); }

}  // namespace

// --- construction

CSerialSegment::CSerialSegment() = default;

CSerialSegment::~CSerialSegment() = default;

void CSerialSegment::PushStep(CSegStep* step)
{
  if (step == nullptr)
    JIX_CODE_EX("A null step cannot join the automatic seam pipeline.");
  step->SetOwner(this);
  m_steps.emplace_back(step);
}

// --- state arrays

void CSerialSegment::Init(int polyCount)
{
  const std::size_t size = std::size_t(std::max(polyCount, 0));
  // The fill value reaches added entries only, so a further run on the same object starts from the
  // ratings the last one left.
  m_polyQ.resize(size, PSTATE_UNRATED);
  m_polyOverlaps.resize(size, PSTATE_UNRATED);
}

void CSerialSegment::SetPolyQ(unsigned int polyID, PState state)
{
  if (polyID < m_polyQ.size())
    m_polyQ[polyID] = state;
}

PState CSerialSegment::GetPolyQ(unsigned int polyID) const { return StateAt(m_polyQ, polyID); }

void CSerialSegment::SetOverlapPolyState(unsigned int polyID, PState state)
{
  if (polyID < m_polyOverlaps.size())
    m_polyOverlaps[polyID] = state;
}

PState CSerialSegment::GetOverlapPolyState(unsigned int polyID) const { return StateAt(m_polyOverlaps, polyID); }

// --- running

std::unordered_set<unsigned int> CSerialSegment::Execute(CMultiMeshUV& mesh, CProgress& progress, CVal& params)
{
  progress = 0.0;
  m_stopped = false;
  // Throws when no library stands above the mesh, before any step has begun or any edge is cut.
  CTalvoUV& library = mesh.FindParentAs<CTalvoUV>();
  const unsigned int islandsBefore = mesh.GetSubMeshsNB();
  Init(int(mesh.GetPolysNB()));
  std::unordered_set<unsigned int> cutEdges;
  double cutSeconds = 0.0;
  const bool display = params.Exists(kDisplayLevel) && params.GetInt(kDisplayLevel) > 1;

  int index = 0;
  // A step's Next may point backwards to repeat earlier steps. A negative index turns into a huge
  // unsigned number and ends the run just as one past the last step does.
  while (!m_steps.empty() && unsigned(index) < m_steps.size()) {
    CSegStep& step = *m_steps[std::size_t(index)];
    library.GetVars().SetInfoString(step.GetName() + " " + std::to_string(mesh.GetSubMeshsNB()) + " isl");
    if (NStageClock::Enabled())
      NStageClock::Mark(("seams: " + step.GetName()).c_str());
    // The set passed here holds the edges of completed passes only; this pass's own edges join it
    // after Next.
    step.BeginBase(mesh, params, cutEdges);

    std::vector<unsigned int> stepEdges;
    // Nothing is cut inside this loop, so island ids and island-local edge ids stay valid until
    // every island has had its turn.
    for (unsigned int islandID = 0; islandID < mesh.GetSubMeshsNB(); ++islandID) {
      CSubMesh& island = mesh.GetSubMesh(islandID);
      if (step.Condition(island)) {
        for (const unsigned int edgeSubID : step.ExecuteBase(island, progress, params)) {
          // A bad local id throws before this step's cut, so none of the edges gathered in this
          // pass are cut.
          if (edgeSubID >= island.GetEdgesNB())
            JIX_CODE_EX("The step \"" + step.GetName() + "\" returned edge " + std::to_string(edgeSubID) +
                        " of an island of " + std::to_string(island.GetEdgesNB()) + " edges.");
          // Local ids lose their meaning once the cut divides the island; the mesh-wide id
          // survives it.
          const unsigned int edgeID = island.GetEdgeGlobID(edgeSubID);
          stepEdges.push_back(edgeID);
          mesh.GetEdge(edgeID).SetProperty(CEdgeUV::PROPERTY_SELECTED);
        }
      }
      // Tested after skipped islands too, so a stop does not wait for the next island that meets
      // the condition.
      if (library.StopAsked()) {
        m_stopped = true;
        break;
      }
    }
    // The edges found before a stop are still cut: a stopped run keeps its seams.
    if (!stepEdges.empty()) {
      NStageClock::Mark("seams: cut");
      cutSeconds += Cut(mesh, stepEdges);
    }
    NStageClock::Mark("seams: step end");
    // Runs after the cut, and also after a stop, so each step that was begun is ended unless
    // something throws.
    step.EndBase(mesh, params);
    if (display) {
      CreateDisplayMesh(mesh, 6, "UV");
      SendPolygonsDisplayMeshQ(mesh);
    }
    index = step.Next(index);
    cutEdges.insert(stepEdges.begin(), stepEdges.end());
    RaiseProgress(progress);
    // The check above leaves only the island loop; this one leaves the run, and also catches a
    // stop that arrives during the cut or the step's end.
    if (library.StopAsked()) {
      m_stopped = true;
      break;
    }
  }

  NStageClock::Mark("seams: steps done");
  if (display)
    library.SendData(kMeshDebug, CRef(std::string("Delete")));
  library.LogS(FinalReport(islandsBefore, mesh.GetSubMeshsNB()), CTalvoUV::LOG_DEBUG);
  library.LogS((boost::format("%-15s %10ds") % "Cut" % cutSeconds).str(), CTalvoUV::LOG_DEBUG);
  if (m_stopped)
    library.LogS("Automatic seams stopped on request: the seams found so far are kept.", CTalvoUV::LOG_DEBUG);
  // Set whatever the ratings say, including after a stop or with an empty step list.
  progress = 1.0;
  return cutEdges;
}

double CSerialSegment::Cut(CMultiMeshUV& mesh, const std::vector<unsigned int>& edgeIDs)
{
  // Processor time, not elapsed time: work spread over several threads adds up.
  const std::clock_t start = std::clock();
  // A step may name an edge twice; each is cut once.
  std::vector<unsigned int> unique;
  // The set only filters; the vector keeps the order of first mention, so 7, 3, 7 is cut as 7, 3.
  std::unordered_set<unsigned int> seen;
  for (const unsigned int edgeID : edgeIDs)
    if (seen.insert(edgeID).second)
      unique.push_back(edgeID);
  // The cut reports to a progress of its own, leaving the run's value untouched.
  CProgress own;
  // Maps that hold only their defaults would go to the mesh, into corners and back to write
  // defaults alone: they stay as they are.
  if (NDataMap::HoldsNoValue(mesh)) {
    mesh.CutWeld(own, unique, true, false);
    return double(std::clock() - start) / CLOCKS_PER_SEC;
  }
  // The order matters: values go from islands to the mesh, then into corners, before the cut
  // divides vertices and islands. Afterwards they return by the same route in reverse.
  NDataMap::MoveAllToMesh(mesh);
  const CRef cornerMaps = NDataMap::ExtractVertexMaps(mesh);
  mesh.CutWeld(own, unique, true, false);
  NDataMap::InsertVertexMaps(mesh, cornerMaps);
  NDataMap::MoveAllToIslands(mesh);
  return double(std::clock() - start) / CLOCKS_PER_SEC;
}

void CSerialSegment::RaiseProgress(CProgress& progress) const
{
  // Both ratings weigh the same: half the polygons good in quality and all good in overlaps gives
  // 0.75. Unrated polygons count as not good.
  const double share = (GoodShare(m_polyQ) + GoodShare(m_polyOverlaps)) * 0.5;
  if (progress.GetValue() < share)
    progress = share;
}

// --- reports

std::string CSerialSegment::FinalReport(unsigned int islandsBefore, unsigned int islandsAfter) const
{
  std::string text;
  double seconds = 0.0;
  int edges = 0;
  for (const std::unique_ptr<CSegStep>& step : m_steps) {
    text += step->ReportBase(true);
    seconds += step->GetTotalTime();
    edges += step->GetTotalEdges();
  }
  text += (boost::format("TOTAL TIME %10ds\n") % seconds).str();
  text += (boost::format("EDGES %d\n") % edges).str();
  text += (boost::format("ISLANDS %d -> %d\n") % islandsBefore % islandsAfter).str();
  return text;
}

// --- display copies

void CSerialSegment::CreateDisplayMesh(const CMultiMeshUV& mesh, int drawMode, const std::string& spaceMode)
{
  // Replaces any earlier copy; later cuts to the working mesh do not reach this one.
  m_displayMesh = CRef(new CMultiMeshUV(mesh));
  m_displayMesh->Add("DrawMode", CRef(drawMode));
  m_displayMesh->Add("SpaceMode", CRef(spaceMode));
}

void CSerialSegment::CreateDisplayMesh(const CSubMesh& island)
{
  // The whole mesh is copied, not the island alone, so mesh-wide triangle ids can index the colour
  // array directly.
  CreateDisplayMesh(island.GetMeshUV(), 4, "3D");
}

void CSerialSegment::SendPolygonsDisplayMeshQ(const CMultiMeshUV& mesh)
{
  // An existing copy is reused as it is. After a cut the caller has to make a new one first, as
  // Execute does, or the colours land on the old topology.
  if (!m_displayMesh)
    CreateDisplayMesh(mesh, 6, "UV");
  const auto& copy = dynamic_cast<const CMultiMeshUV&>(*m_displayMesh);
  std::vector<int> triColours(copy.GetTrisNB(), 0);
  std::vector<int> edgeColours(copy.GetEdgesNB(), 0);
  std::vector<unsigned int> triIDs;
  for (unsigned int polyID = 0; polyID < mesh.GetPolysNB(); ++polyID) {
    const CPolyUV& poly = mesh.GetPoly(polyID);
    const int quality = Pack(ColourOf(kQualityColours, GetPolyQ(polyID)));
    const int overlap = Pack(ColourOf(kOverlapColours, GetOverlapPolyState(polyID)));
    poly.GetTriIDs(triIDs);
    for (const unsigned int triID : triIDs)
      if (triID < triColours.size())
        triColours[triID] = quality;
    // An edge shared by two polygons keeps the colour of the one with the higher id, which is
    // written last.
    for (const unsigned int edgeID : poly.GetEdgeIDs())
      if (edgeID < edgeColours.size())
        edgeColours[edgeID] = overlap;
  }
  m_displayMesh->Add("TriColors", CRef(std::move(triColours)));
  m_displayMesh->Add("EdgeColors", CRef(std::move(edgeColours)));
  LibraryOf(mesh).SendData(kMeshDebug, m_displayMesh);
}

void CSerialSegment::SendPolygonsDisplayMesh(const CMultiMeshUV& mesh, const std::vector<CVector4>& colours)
{
  if (!m_displayMesh)
    CreateDisplayMesh(mesh, 6, "UV");
  const auto& copy = dynamic_cast<const CMultiMeshUV&>(*m_displayMesh);
  std::vector<int> triColours(copy.GetTrisNB(), 0);
  std::vector<unsigned int> triIDs;
  // Surplus colours are ignored; polygons without one leave their triangles at 0, black with zero
  // alpha.
  const unsigned int polyCount = std::min<unsigned int>(mesh.GetPolysNB(), unsigned(colours.size()));
  for (unsigned int polyID = 0; polyID < polyCount; ++polyID) {
    mesh.GetPoly(polyID).GetTriIDs(triIDs);
    for (const unsigned int triID : triIDs)
      if (triID < triColours.size())
        triColours[triID] = Pack(colours[polyID]);
  }
  std::vector<std::string> edgeStrings;
  edgeStrings.reserve(copy.GetEdgesNB());
  for (unsigned int edgeID = 0; edgeID < copy.GetEdgesNB(); ++edgeID)
    edgeStrings.push_back(std::to_string(edgeID));
  m_displayMesh->Add("TriColors", CRef(std::move(triColours)));
  m_displayMesh->Add("EdgeStrings", CRef(std::move(edgeStrings)));
  LibraryOf(mesh).SendData(kMeshDebug, m_displayMesh);
}

void CSerialSegment::SendPolygonsDisplayMesh(const CSubMesh& island, const std::vector<CVector4>& colours)
{
  // Always makes a fresh copy, unlike the overload for a whole mesh, which reuses the one at hand.
  CreateDisplayMesh(island);
  const auto& copy = dynamic_cast<const CMultiMeshUV&>(*m_displayMesh);
  std::vector<int> triColours(copy.GetTrisNB(), 0);
  std::vector<unsigned int> triIDs;
  const unsigned int polyCount = std::min<unsigned int>(island.GetPolysNB(), unsigned(colours.size()));
  // Colours are looked up by island-local polygon, while the triangle ids written to are those of
  // the whole mesh; triangles of other islands stay at 0.
  for (unsigned int polySubID = 0; polySubID < polyCount; ++polySubID) {
    island.GetPoly(polySubID).GetTriIDs(triIDs);
    for (const unsigned int triID : triIDs)
      if (triID < triColours.size())
        triColours[triID] = Pack(colours[polySubID]);
  }
  m_displayMesh->Add("TriColors", CRef(std::move(triColours)));
  LibraryOf(island.GetMeshUV()).SendData(kMeshDebug, m_displayMesh);
}

}
