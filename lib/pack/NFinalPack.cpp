#include "lib/pack/NFinalPack.h"

#include "lib/core/CEx.h"
#include "lib/core/CTransform.h"
#include "lib/core/NParallel.h"
#include "lib/core/TaskConstants.h"
#include "lib/geometry/GeoTools.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/pack/CFrontiers.h"
#include "lib/pack/CSlicedArea.h"
#include "lib/pack/NFinalPackDetail.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <deque>
#include <optional>
#include <random>
#include <thread>

namespace NJIX::NFinalPack {

namespace {

using Detail::kPackedFill;
using Detail::PackTableOf;

constexpr double kHalfPi = 1.5707963267948966;

const CMultiMeshUV& MeshOf(const CPackElemRef& element)
{
  if (element.IsGroup())
    return element.GetSubMeshGroup().FindParentAs<CMultiMeshUV>();
  return element.GetSubMesh().GetMeshUV();
}

}

// --- settings

CRef LookUp(std::string_view key, const CRef& params, const CRef& elementPack, const CRef& rootPack, CRef fallback)
{
  return CRef::FirstPresent(key, params, elementPack, rootPack, std::move(fallback));
}

// --- pre-orientation and scaling

namespace {

struct SAreaTotals
{
  double uv = 0.0;
  double xyz = 0.0;
};

// Totals of "AreaUV" and "Area3D" of the reference set of a scaling mode: 2 the active elements, 4
// the inactive ones, 5 the whole mesh, any other mode all elements. An empty or flat reference set
// falls back to all elements.
template <class AreaUVOf>
SAreaTotals ReferenceTotals(const std::vector<CPackElemRef>& elements, int mode, bool selectedMode,
                            const AreaUVOf& areaUVOf)
{
  const auto sum = [&](auto take) {
    SAreaTotals totals;
    for (std::size_t id = 0; id < elements.size(); ++id)
      if (take(elements[id])) {
        totals.uv += areaUVOf(id);
        totals.xyz += elements[id].GetDouble("Area3D");
      }
    return totals;
  };
  const auto all = [](const CPackElemRef&) { return true; };
  SAreaTotals totals;
  if (mode == 2)
    totals = sum([&](const CPackElemRef& e) { return e.IsActive(selectedMode); });
  else if (mode == 4)
    totals = sum([&](const CPackElemRef& e) { return !e.IsActive(selectedMode); });
  else if (mode == 5 && !elements.empty())
    totals = SAreaTotals{MeshOf(elements.front()).GetDouble("AreaUV"), MeshOf(elements.front()).GetDouble("Area3D")};
  else
    totals = sum(all);
  if (!(totals.uv > 0.0) || !(totals.xyz > 0.0))
    totals = sum(all);
  return totals;
}

// The points of an island's outline (CSubMesh::GetOutline) after the turn `pre`, and the box of
// its vertices after it, without moving the island.
void TurnedOutline(const CSubMesh& island, const CTransform2& pre, std::vector<CVector2>& outline, CBox2D& box)
{
  box.Reset();
  outline.clear();
  if (island.IsOpen() && island.IsFlat()) {
    // The box of the opening stands for the island's: it only places the centre of the turn.
    for (const CVector2& p : island.GetOutline()) {
      outline.push_back(pre * p);
      box.Grow(outline.back());
    }
    return;
  }
  for (unsigned int k = 0; k < island.GetVertsNB(); ++k)
    box.Grow(pre * island.GetVert(k).GetUVW().GetXY());
  for (unsigned int corner = 0; corner < 4; ++corner)
    outline.push_back(box.GetCorner(corner));
}

struct SOrientation
{
  double theta = 0.0;
  CTransform2 pre;  // applied first: modes 1 and 2 turn about the origin by minus the edge-0 angle
  CBox2D turnedBox; // the element's UV box after pre (unset when pre is the identity)
};

// Which islands of the mesh have an edge constrained horizontally or vertically, in one pass over
// the mesh's edges (asking each island walks its edges scattered through memory).
std::vector<bool> ConstrainedIslands(const CMultiMeshUV& mesh)
{
  std::vector<bool> constrained(mesh.GetSubMeshsNB(), false);
  const unsigned int bits = CEdgeUV::PROPERTY_CONSTRAINED_H | CEdgeUV::PROPERTY_CONSTRAINED_V;
  const auto& islandOf = mesh.GetEdgeGlobIDToDoubleSubID();
  for (unsigned int e = 0; e < mesh.GetEdgesNB() && e < islandOf.size(); ++e)
    if ((mesh.GetEdge(e).GetProperties() & bits) != 0 && islandOf[e].SubMeshID < constrained.size())
      constrained[islandOf[e].SubMeshID] = true;
  return constrained;
}

// The turn that gives an element the orientation of its rotate mode, deciding canRotate.
// constrained: the islands with orientation constraints (ConstrainedIslands).
SOrientation OrientationOf(CPackElemRef& element, int mode, bool active, const std::vector<bool>& constrained)
{
  SOrientation orientation;
  if (mode == 0 || !active)
    return orientation;
  const bool hasConstraints = element.IsGroup() || constrained.at(element.GetSubMesh().GetID());
  if (element.Is3DGeometricalySymmetric() >= CDataSym::SYMTYPE_SELF || hasConstraints) {
    element.canRotate = false;
    return orientation;
  }
  element.canRotate = true;
  if (mode == 1 || mode == 2) {
    // Groups never get here (they report orientation constraints), so the element is an island.
    orientation.pre = CRot2(-element.GetAbsoluteOrientation(), CVector2(0.0, 0.0));
    std::vector<CVector2> outline;
    TurnedOutline(element.GetSubMesh(), orientation.pre, outline, orientation.turnedBox);
    std::vector<CVector2> hull;
    NGeo::ConvexPolygon(outline, hull);
    const double alpha = NGeo::MinimalBBoxOrientation(hull);
    orientation.theta = mode == 1 ? -alpha : kHalfPi - alpha;
    return orientation;
  }
  const CVector3 axis = mode == 3 ? CVector3(1, 0, 0) : (mode == 5 ? CVector3(0, 0, 1) : CVector3(0, 1, 0));
  orientation.theta = -element.GetLeastSquareRotationFromBothSpace(axis);
  return orientation;
}

}

double RotateScaleElements(std::vector<CPackElemRef>& elements, const CRef& params, const CRef& group, const CRef& root,
                           bool selectedMode, std::vector<double>* areas, std::vector<CTransform2>* transforms,
                           bool move, const std::vector<double>* knownAreasUV)
{
  // "AreaUV" of element id: measured already, or from the value tree.
  const auto areaUVOf = [&](std::size_t id) {
    if (knownAreasUV != nullptr && id < knownAreasUV->size() && !std::isnan((*knownAreasUV)[id]))
      return (*knownAreasUV)[id];
    return elements[id].GetDouble("AreaUV");
  };
  const CRef rootPack = PackTableOf(root);
  const int scalingMode = LookUp(T_PACK_SCALING_MODE, params, PackTableOf(group), rootPack, CRef(0))->GetInt();
  double specifiedScale = 1.0;
  if (scalingMode == 6) {
    if (!params || !params->Exists(T_PACK_SCALING_SPECIFIED_SCALE))
      throw CEx("Scaling mode 6 needs \"Scaling.SpecifiedScale\" in the pack parameters.");
    specifiedScale = params->GetDouble(T_PACK_SCALING_SPECIFIED_SCALE);
  }
  const SAreaTotals reference = ReferenceTotals(elements, scalingMode, selectedMode, areaUVOf);
  if (areas != nullptr)
    areas->clear();
  if (transforms != nullptr)
    transforms->clear();

  std::vector<bool> constrained;
  if (!elements.empty())
    constrained = ConstrainedIslands(MeshOf(elements.front()));

  double predicted = 0.0;
  for (std::size_t id = 0; id < elements.size(); ++id) {
    CPackElemRef& element = elements[id];
    const bool active = element.IsActive(selectedMode);
    const int rotateMode = element.GetSetting(T_PACK_ROTATE_MODE, params, rootPack, CRef(0))->GetInt();
    const SOrientation orientation = OrientationOf(element, rotateMode, active, constrained);
    // Read before any move: turns keep the area and a scale by s multiplies it by s^2, so the
    // island's area need not be measured again.
    const double areaUV = areaUVOf(id);

    double scale = 1.0;
    if (active && scalingMode != 0) {
      const double ratio = std::sqrt(element.GetDouble("Area3D") / (areaUV == 0.0 ? 1.0 : areaUV));
      if (scalingMode == 1)
        scale = ratio;
      else if (scalingMode == 6)
        scale = ratio * specifiedScale;
      else
        scale = ratio * std::sqrt(reference.uv / reference.xyz);
      if (!(std::isfinite(scale) && scale > 0.0))
        scale = 1.0;
    }

    // One pass over the vertices: the edge-0 turn, then the turn and scale about the centre of
    // the box the element has after it.
    const bool turned = orientation.turnedBox.GetIsSet();
    CTransform2 change;
    if (turned || orientation.theta != 0.0 || scale != 1.0) {
      const CVector2 centre =
        turned ? orientation.turnedBox.GetCenter() : element.GetBox3D("BBoxUV").GetBoxXY().GetCenter();
      change = CRot2(orientation.theta, centre) * CScale2(scale, centre) * orientation.pre;
      if (move)
        element.Transform(change);
    }
    if (transforms != nullptr)
      transforms->push_back(change);
    const double areaAfter = areaUV * scale * scale;
    if (areas != nullptr)
      areas->push_back(areaAfter);
    predicted += areaAfter / kPackedFill;
  }
  return predicted;
}

}

// --- placement

namespace NJIX::NFinalPack {

namespace {

constexpr double kDegree = 3.141592653589793 / 180.0;
constexpr double kTurn = 2.0 * 3.141592653589793;
constexpr double kLargest = std::numeric_limits<double>::max();
// Up to this many elements every column is tried: the coarse scan would save little and may miss
// a narrow gap.
constexpr std::size_t kFullScanElements = 64;
// How much denser than the grown layout the fixed frames of an order are tried.
constexpr double kDenserFrames[] = {0.03, 0.07, 0.11};
// Past those, frames this much denser again are tried, at most this many, while they improve.
constexpr double kDenserStep = 0.04;
constexpr int kMoreDenserFrames = 6;
constexpr double kSmallestArea = 1e-300;
// With a single order, its layout is also made with these weights of the closed-off free space
// (the workers have room for them): on the seamed meshes no one weight is best for every mesh;
// with 4 orders the variants gained nothing.
constexpr double kOtherWasteWeights[] = {0.5, 2.0};
// How many times a layout's elements on the side that decides its box are tucked into it: each
// round moves those that reach furthest, often a single one. Measured on the seamed meshes, 16
// rounds gain next to nothing over 4 and make packs of a few islands up to twice as slow.
constexpr int kTuckRounds = 4;
// Up to this many active elements the few large ones decide the layout, and each layout costs
// little: many more orders are laid out, each grown once, as many as kWidePlacements placements
// allow (at most kWideOrders), and the best kWideKept of them are then kept to denser frames as
// the first orders are. Measured on boat's 7 islands: 16 or 24 orders gain 0.004 of coverage, 32
// gain 0.027 and 48 0.034; 96 orders or 8 and 12 kept gain no more.
constexpr std::size_t kWideSearchElements = 32;
constexpr int kWideOrders = 48;
constexpr int kWidePlacements = 768;
constexpr int kWideKept = 6;
// The wide search's orders come in this many batches of kWideOrders, each screened and kept on
// its own; the batches after the first run after the local search and replace its layout only by
// covering more. Measured: the automatic seams' pack of armadillo's 12 islands 0.625 to 0.651
// with two; the seamed meshes the same bytes; a single pool of 96 orders lost on others (its best
// few left out an order the smaller pool had laid out in full).
constexpr int kWideBatches = 2;
// The local search after those: how many of the largest turning elements are held at other
// angles of their lists, about how far apart those are at each level (degrees; the first over the
// whole list, the others kRefineSpan strides either side of the angle taken; never closer than the
// list's step) and how many rounds it runs at most.
// Measured on the seamed meshes when it could still turn between the steps: steps of 30 degrees at
// the first level lost most of the gain, 4 rounds instead of 8 half of it on boat and torus, and
// keeping 4 candidates of a round instead of 2 gained nothing at half again the time (at 90-degree
// steps neither 4 kept nor 8 elements held gains either). The order exchanges
// are those among the first kRefineExchanges entries, the large elements; kRefinePlacements
// bounds the work to about that of the wide search's screening many times over (spot's 69
// islands get one round).
constexpr std::size_t kRefineMostElements = 100;
constexpr int kRefinedElements = 4;
constexpr double kRefineSteps[] = {15.0, 5.0, 2.5};
constexpr int kRefineSpan = 2;
constexpr int kRefineRounds = 8;
constexpr int kRefineKept = 2;
constexpr std::size_t kRefineFullLayouts = 10;
constexpr std::size_t kRefineExchanges = 8;
constexpr std::size_t kRefinePlacements = 12000;
// A layout scaled to its frame afterwards that scales by less than its spacing needs is made
// again with the spacing its own scale needs and kSpacingStep more, at most this many times in all.
constexpr int kSpacingAttempts = 4;
constexpr double kSpacingStep = 0.02;

double Setting(std::string_view key, const CRef& params, const CRef& table, const CRef& rootPack, double fallback)
{
  return LookUp(key, params, table, rootPack, CRef(fallback))->GetDouble();
}

bool SelectedModeOf(const CRef& params)
{
  const std::string names = params && params->Exists(T_PACK_WORKING_SET) ? params->GetString(T_PACK_WORKING_SET)
                                                                          : std::string("Visible");
  return (CMultiMeshUV::StrToWorkingSetFlags(names) & IWS_SELECTED) != 0;
}

// The smallest box of proportions aspect (width / height) that holds box, from its lower-left corner.
CBox2D WantedBox(const CBox2D& box, double aspect)
{
  CBox2D wanted = box;
  if (box.GetYDim() == 0.0 || box.GetXDim() / box.GetYDim() > aspect)
    wanted.SetYMax() = box.GetYMin() + box.GetXDim() / aspect;
  else
    wanted.SetXMax() = box.GetXMin() + box.GetYDim() * aspect;
  return wanted;
}

// Half the relative mismatch of the proportions of a width x height box with aspect.
double Mismatch(double width, double height, double aspect)
{
  const double ratio = width / height;
  return 0.5 * std::fabs(aspect - ratio) / (ratio + aspect);
}

// The UVW of every vertex of the mesh, to be put back after showing a trial, with the answers
// kept on the islands' own overlaps for those UVs (they hold again once the UVs are back).
class CSavedUVs
{
public:
  explicit CSavedUVs(CMultiMeshUV& mesh) : m_mesh(mesh)
  {
    m_uvs.reserve(mesh.GetVertsNB());
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      m_uvs.push_back(mesh.GetVert(v).GetUVW());
    for (unsigned int island = 0; island < mesh.GetSubMeshsNB(); ++island)
      m_known.push_back(mesh.GetSubMesh(island).KnownOwnOverlap());
  }
  void Restore()
  {
    for (unsigned int v = 0; v < m_uvs.size(); ++v)
      m_mesh.GetVert(v).SetUVW(m_uvs[v]);
    for (unsigned int island = 0; island < m_known.size() && island < m_mesh.GetSubMeshsNB(); ++island)
      if (m_known[island])
        m_mesh.GetSubMesh(island).KeepOwnOverlap(*m_known[island]);
  }

private:
  CMultiMeshUV& m_mesh;
  std::vector<CVector3> m_uvs;
  std::vector<std::optional<bool>> m_known;
};

bool IsIdentity(const CTransform2& t)
{
  const CMatrix2& m = t.GetMatrix();
  return m(0, 0) == 1.0 && m(0, 1) == 0.0 && m(1, 0) == 0.0 && m(1, 1) == 1.0 && t.GetTranslation().x == 0.0 &&
         t.GetTranslation().y == 0.0 && t.GetZScale() == 1.0;
}

}

// --- angles

std::vector<double> TrialAngles(const CPackElemRef& element, const CRef& params, const CRef& rootPack)
{
  const CRef table = element.GetPackTable();
  double lo = Setting(T_PACK_ROTATE_MIN, params, table, rootPack, 0.0) * kDegree;
  double hi = Setting(T_PACK_ROTATE_MAX, params, table, rootPack, 360.0) * kDegree;
  const double step = element.canRotate ? Setting(T_PACK_ROTATE_STEP, params, table, rootPack, 0.0) * kDegree : 0.0;
  if (lo > hi)
    std::swap(lo, hi);
  std::vector<double> angles{lo};
  if (!(step > 0.0) || !std::isfinite(step))
    return angles;
  // Counted, not summed, so that the last angle is not lost to rounding; a whole turn past the
  // first angle would only repeat an earlier one.
  constexpr double kSlack = 1e-9;
  // A step far below a tenth of a degree would ask for more angles than memory holds; the first
  // ones are tried.
  constexpr double kMostAngles = 3600.0;
  const auto count = static_cast<std::size_t>(std::min(std::floor((hi - lo) / step + kSlack), kMostAngles));
  for (std::size_t k = 1; k <= count && double(k) * step < kTurn - kSlack; ++k)
    angles.push_back(lo + double(k) * step);
  return angles;
}

// --- one trial

std::vector<SPlan> PlanElements(const std::vector<CPackElemRef>& elements, const CRef& params, const CRef& rootPack,
                                CShapeCache& shapes, const std::vector<int>& ids)
{
  const bool selectedMode = SelectedModeOf(params);
  std::vector<SPlan> plans(elements.size());
  for (const int id : ids) {
    const CPackElemRef& element = elements.at(std::size_t(id));
    SPlan& plan = plans[std::size_t(id)];
    plan.area = shapes.AreaUV(element, id);
    plan.active = element.IsActive(selectedMode);
    if (!plan.active)
      continue;
    plan.angles = TrialAngles(element, params, rootPack);
    plan.centre = shapes.Outline(element, id).GetBBox().GetCenter();
  }
  shapes.BuildAreas(elements, plans);
  return plans;
}

double PlaceSequence(const std::vector<SPlan>& plans, const CShapeCache& shapes, CSlicedArea& area, double aspect,
                     const CSequence& sequence, std::vector<CTransform2>& moves, const std::function<bool()>& stop,
                     const std::function<void(std::size_t, double)>& placedOne, std::vector<SPlaced>* placedOut,
                     bool coarse, double wasteWeight)
{
  if (!(aspect > 0.0) || !std::isfinite(aspect))
    aspect = 1.0;
  moves.clear();
  if (placedOut != nullptr)
    placedOut->clear();
  const int stride = sequence.entries.size() <= kFullScanElements && !coarse ? 1 : -1;
  double placed = 0.0;
  for (std::size_t j = 0; j < sequence.entries.size(); ++j) {
    const int id = sequence.entries[j].id;
    const SPlan& plan = plans.at(std::size_t(id));
    placed += plan.area;
    if (!plan.active) {
      moves.emplace_back();
      if (placedOut != nullptr)
        placedOut->emplace_back();
      continue;
    }
    struct SBest
    {
      CTransform2 move;
      const CSlicedArea* area = nullptr;
      CVector2 displacement;
      double score = kLargest;
      std::size_t angle = 0;
    } best;
    for (std::size_t k = 0; k < plan.angles.size(); ++k) {
      const CRot2 rotation(plan.angles[k], plan.centre);
      const CSlicedArea& shape = shapes.BuiltArea(id, plan.firstArea + k);
      // The orientation that closes off the least free space and stays lowest wins: a score of
      // the layout's box alone cannot tell orientations apart once the box no longer grows.
      // Only a placement cheaper than the best angle's can change the choice.
      const CSlicedArea::SPlacement placement = area.FindLeastWasteDisplace(
        shape, stride, aspect, wasteWeight, best.area == nullptr ? CSlicedArea::kTop : best.score);
      // The first angle is taken even when no column had room (the search then falls back on
      // the first column at no cost it could name).
      if (best.area == nullptr || placement.cost < best.score)
        best = SBest{CTransl2(placement.displacement) * rotation, &shape, placement.displacement, placement.cost, k};
      if (stop && stop())
        break;
    }
    area.BooleanOperation(*best.area, best.displacement, false);
    moves.push_back(best.move);
    if (placedOut != nullptr)
      placedOut->push_back(SPlaced{best.angle, best.displacement, best.score < kLargest});
    if (stop && stop())
      return 0.0;
    if (placedOne)
      placedOne(j, placed);
  }
  const double w = area.box.GetXDim();
  const double h = area.box.GetYDim();
  if (!(w > 0.0 && h > 0.0))
    return 0.0;
  return placed / (w * h) - Mismatch(w, h, aspect);
}

namespace {

// The box a target area has after the placements (BooleanOperation grows it by each element's
// top right corner), leaving out the entries skip marks.
CBox2D PlacedBox(const std::vector<SPlan>& plans, const CShapeCache& shapes, const CSequence& sequence,
                 const CBox2D& start, const std::vector<SPlaced>& placed, const std::vector<char>& skip)
{
  CBox2D box = start;
  for (std::size_t j = 0; j < placed.size(); ++j) {
    const int id = sequence.entries[j].id;
    const SPlan& plan = plans[std::size_t(id)];
    // An inactive element stands in the start box already; one placed where it did not fit
    // still took its place.
    if (!plan.active || skip[j])
      continue;
    const CSlicedArea& shape = shapes.BuiltArea(id, plan.firstArea + placed[j].angle);
    box.Grow(CVector2(std::max(placed[j].displacement.x + shape.box.GetXMax(), box.GetXMin()),
                      std::max(placed[j].displacement.y + shape.box.GetYMax(), box.GetYMin())));
  }
  return box;
}

}

bool TuckInBindingSide(const std::vector<SPlan>& plans, const CShapeCache& shapes, CSlicedArea& area, double aspect,
                       const CSequence& sequence, const CBox2D& start, std::vector<CTransform2>& moves,
                       std::vector<SPlaced>& placed, int rounds, bool coarse, double wasteWeight)
{
  if (!(aspect > 0.0) || !std::isfinite(aspect))
    aspect = 1.0;
  const std::size_t n = std::min(placed.size(), moves.size());
  const auto shapeOf = [&](std::size_t j, std::size_t angle) -> const CSlicedArea& {
    const int id = sequence.entries[j].id;
    return shapes.BuiltArea(id, plans[std::size_t(id)].firstArea + angle);
  };
  const CBox2D savedFrame = area.frame;
  const int stride = sequence.entries.size() <= kFullScanElements && !coarse ? 1 : -1;
  bool movedAny = false;
  std::vector<char> none(n, 0);
  for (int round = 0; round < rounds; ++round) {
    const CBox2D box = PlacedBox(plans, shapes, sequence, start, placed, none);
    if (!(box.GetXDim() > 0.0 && box.GetYDim() > 0.0))
      break;
    const CBox2D wanted = WantedBox(box, aspect);
    // The side the box of aspect is measured from: the right one when the layout is wider.
    const bool right = box.GetXDim() / box.GetYDim() > aspect;
    std::vector<char> reaching(n, 0);
    std::size_t count = 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (!placed[j].fitted)
        continue;
      const CSlicedArea& shape = shapeOf(j, placed[j].angle);
      const double reach = right ? placed[j].displacement.x + shape.box.GetXMax()
                                 : placed[j].displacement.y + shape.box.GetYMax();
      if (reach >= (right ? box.GetXMax() : box.GetYMax())) {
        reaching[j] = 1;
        ++count;
      }
    }
    // The side may be the target's own (an obstacle, the frame's corner): nothing to move then.
    const CBox2D inner = PlacedBox(plans, shapes, sequence, start, placed, reaching);
    if (count == 0 || !inner.GetIsSet())
      break;
    const CBox2D frame = WantedBox(inner, aspect);
    if (!(frame.GetArea() < wanted.GetArea()))
      break;
    // Every element on that side leaves its place, then each in turn, in sequence order, takes
    // the cheapest place inside the smaller box of aspect, at any of its angles; if one finds
    // none, all go back where they were.
    for (std::size_t j = 0; j < n; ++j)
      if (reaching[j])
        area.RestoreFreeSpace(shapeOf(j, placed[j].angle), placed[j].displacement);
    area.frame = frame;
    std::vector<SPlaced> tucked = placed;
    std::vector<std::size_t> done;
    bool all = true;
    for (std::size_t j = 0; j < n && all; ++j) {
      if (!reaching[j])
        continue;
      const int id = sequence.entries[j].id;
      const SPlan& plan = plans[std::size_t(id)];
      SPlaced best;
      double bestCost = kLargest;
      for (std::size_t k = 0; k < plan.angles.size(); ++k) {
        const CSlicedArea& shape = shapeOf(j, k);
        const CSlicedArea::SPlacement placement = area.FindLeastWasteDisplace(shape, stride, aspect, wasteWeight);
        const bool inside = placement.cost < kLargest &&
                            placement.displacement.x + shape.box.GetXMax() <= frame.GetXMax() &&
                            placement.displacement.y + shape.box.GetYMax() <= frame.GetYMax();
        if (inside && placement.cost < bestCost) {
          bestCost = placement.cost;
          best = SPlaced{k, placement.displacement, true};
        }
      }
      if (!best.fitted) {
        all = false;
        break;
      }
      area.BooleanOperation(shapeOf(j, best.angle), best.displacement, false);
      tucked[j] = best;
      done.push_back(j);
    }
    if (!all) {
      for (const std::size_t j : done)
        area.RestoreFreeSpace(shapeOf(j, tucked[j].angle), tucked[j].displacement);
      for (std::size_t j = 0; j < n; ++j)
        if (reaching[j])
          area.BooleanOperation(shapeOf(j, placed[j].angle), placed[j].displacement, false);
      break;
    }
    for (const std::size_t j : done) {
      const int id = sequence.entries[j].id;
      const SPlan& plan = plans[std::size_t(id)];
      moves[j] = CTransl2(tucked[j].displacement) * CRot2(plan.angles[tucked[j].angle], plan.centre);
    }
    placed = std::move(tucked);
    movedAny = true;
  }
  area.frame = savedFrame;
  if (movedAny) {
    // The box as the placements leave it: grown from the target's by each element.
    area.box = PlacedBox(plans, shapes, sequence, start, placed, none);
  }
  return movedAny;
}

double MetaTetris(CTalvoUV& lib, const CRef& params, const CRef& rootPack, CSlicedArea& area, double aspect,
                  const CSequence& sequence, std::vector<CPackElemRef>& elements, std::vector<CTransform2>& moves,
                  double spacing)
{
  CShapeCache shapes(elements.size(), area.sliceWidth, spacing);
  return MetaTetris(lib, params, rootPack, area, aspect, sequence, elements, moves, spacing, shapes);
}

double MetaTetris(CTalvoUV& lib, const CRef& params, const CRef& rootPack, CSlicedArea& area, double aspect,
                  const CSequence& sequence, std::vector<CPackElemRef>& elements, std::vector<CTransform2>& moves,
                  double /*spacing: the shapes carry it*/, CShapeCache& shapes)
{
  std::vector<int> ids;
  for (const CSequence::CWeigtedID& entry : sequence.entries)
    ids.push_back(entry.id);
  const std::vector<SPlan> plans = PlanElements(elements, params, rootPack, shapes, ids);
  double total = 0.0;
  for (const int id : ids)
    total += plans[std::size_t(id)].area;
  CProgress& progress = lib.GetVars().GetRootProgress();
  const double count = double(sequence.entries.size());
  return PlaceSequence(
    plans, shapes, area, aspect, sequence, moves, [&lib] { return lib.StopAsked(); },
    [&](std::size_t j, double placed) {
      progress = placed / (total == 0.0 ? 1.0 : total) * 0.5 + double(j) / count * 0.5;
    });
}

}

// --- a group pack

namespace NJIX::NFinalPack {

namespace {

// The slice width of a group pack (settings checked): "Accuracy" when "Resolution" is -1, else the
// estimated layout width over "Resolution". Widened when the layout, however badly packed, could
// need more slices than a target area may hold.
double SliceWidth(const CRef& params, const CRef& groupPack, const CRef& rootPack, double layoutWidth,
                  double worstWidth)
{
  const int resolution = LookUp(T_PACK_RESOLUTION, params, groupPack, rootPack, CRef(-1))->GetInt();
  const double width = resolution == -1
                         ? LookUp(T_PACK_ACCURACY, params, groupPack, rootPack, CRef(0.01))->GetDouble()
                         : layoutWidth / resolution;
  return std::max(width, worstWidth / (CSlicedArea::kMaxSlices / 2));
}

double Sum(const std::vector<double>& values)
{
  double sum = 0.0;
  for (const double value : values)
    sum += value;
  return sum;
}

}

void CheckPlacementSettings(const CRef& params, const CRef& groupPack, const CRef& rootPack, const CBox2D& frame)
{
  if (!params || !params->Enabled(T_PACK_TRANSLATE))
    return;
  if (!(frame.GetXDim() > 0.0 && frame.GetYDim() >= 0.0))
    throw CEx("The frame to pack into has no width: make the tile larger or its \"MarginSize\" smaller.");
  const double spacing = LookUp(T_PACK_SPACING_SIZE, params, groupPack, rootPack, CRef(0.0))->GetDouble();
  if (!(spacing >= 0.0) || !std::isfinite(spacing))
    throw CEx("The packing \"SpacingSize\" must be a number of at least 0.");
  const int resolution = LookUp(T_PACK_RESOLUTION, params, groupPack, rootPack, CRef(-1))->GetInt();
  if (resolution == -1) {
    const double accuracy = LookUp(T_PACK_ACCURACY, params, groupPack, rootPack, CRef(0.01))->GetDouble();
    if (!(accuracy > 0.0) || !std::isfinite(accuracy))
      throw CEx("The packing \"Accuracy\" must be a positive number.");
  } else if (resolution < 1) {
    throw CEx("The packing \"Resolution\" must be -1 (to use \"Accuracy\") or a number of slices of at least 1.");
  }
  LookUp(T_PACK_MAX_MUTATIONS, params, groupPack, rootPack, CRef(1))->GetInt();
}

namespace {

// Moves each element by its pre-orientation followed by its placement in moves (none for the
// elements past the end of moves or outside the order).
void ApplyMoves(std::vector<CPackElemRef>& elements, const std::vector<CTransform2>& preMoves, const CSequence& order,
                const std::vector<CTransform2>& moves)
{
  std::vector<CTransform2> total = preMoves;
  for (std::size_t j = 0; j < moves.size() && j < order.entries.size(); ++j) {
    const std::size_t id = std::size_t(order.entries[j].id);
    total[id] = moves[j] * preMoves[id];
  }
  for (std::size_t id = 0; id < elements.size(); ++id)
    if (!IsIdentity(total[id]))
      elements[id].Transform(total[id]);
}

// The spacing of n elements in the frame: n elements kept `spacing` apart need n spacing² of the
// frame for the gaps alone, so past a quarter of the frame the layout would have to crush or pile
// them; the spacing is then made smaller and notice (when given) told.
double FittedSpacing(double spacing, std::size_t count, const CBox2D& frame, std::string* notice)
{
  const double n = double(count);
  const double largest = n > 0.0 ? 0.5 * std::sqrt(frame.GetXDim() * frame.GetYDim() / n) : spacing;
  if (spacing > largest) {
    if (notice != nullptr)
      *notice = "The packing \"SpacingSize\" " + std::to_string(spacing) + " is too large for " +
                std::to_string(count) + " elements in a frame of " + std::to_string(frame.GetXDim()) + " x " +
                std::to_string(frame.GetYDim()) + ": " + std::to_string(largest) + " was used.";
    spacing = largest;
  }
  return spacing;
}

// The estimated width of the layout of n elements of predicted area; with spacingInTileUnits the
// layout is scaled to the frame afterwards, so spacing becomes layout units.
double LayoutWidth(double predicted, double aspect, double n, double frameWidth, bool spacingInTileUnits,
                   double& spacing)
{
  if (!spacingInTileUnits)
    return std::sqrt(predicted * aspect) + std::sqrt(n) * spacing;
  const double gap = std::exp(-std::sqrt(n) * spacing / frameWidth);
  const double layoutWidth = std::sqrt(predicted * aspect) / gap;
  spacing = spacing * layoutWidth / frameWidth;
  return layoutWidth;
}

// The widest a layout of these elements could grow: every element side by side, and the
// obstacles where they stand. An outline's box is its element's UV box.
double WorstWidth(const CBox2D& frame, const std::vector<CFrontiers>& outlines, double spacing)
{
  CBox2D reach = frame;
  double sideBySide = 0.0;
  for (const CFrontiers& outline : outlines) {
    const CBox2D& box = outline.GetBBox();
    reach.Grow(box);
    sideBySide += (box.GetIsSet() ? std::max(box.GetXDim(), box.GetYDim()) : 0.0) + 2.0 * spacing;
  }
  return reach.GetXDim() + sideBySide;
}

// The layouts of a group's elements tried into a sliced target: the orders, each grown from the
// target's corner and then kept to denser frames, the best kept. The layouts are independent of
// each other and run side by side on the workers; which one wins depends on the orders and frames
// alone, never on the threads.
class CGroupLayout
{
public:
  CGroupLayout(CTalvoUV& lib, const CRef& params, const CRef& rootPack, std::vector<CPackElemRef>& elements,
               const std::vector<CTransform2>& preMoves, double aspect, double spacing, const CBox2D& frame,
               double width)
    : m_lib(lib), m_params(params), m_rootPack(rootPack), m_elements(elements), m_preMoves(preMoves),
      m_aspect(aspect), m_spacing(spacing), m_width(width), m_target(CVector2(frame.GetXMin(), frame.GetYMin()), width),
      m_shapes(elements.size(), width, spacing)
  {
    m_target.maxSlices = CSlicedArea::kMaxSlices;
  }

  // The active elements into the sequence by decreasing box area; each inactive one stays where it
  // is and takes its room in the target first. Every shape the trials need is built here. A probe
  // only grows the first order (ScreenFirstOrder).
  void Prepare(const std::vector<double>& areas, std::vector<CFrontiers>& outlines, bool selectedMode,
               bool probe = false)
  {
    m_shapes.SetAreas(areas);
    for (std::size_t id = 0; id < m_elements.size(); ++id) {
      CPackElemRef& element = m_elements[id];
      const CBox2D box = outlines[id].GetBBox();
      m_boxes.push_back(box);
      m_shapes.SetOutline(int(id), std::move(outlines[id]));
      if (element.IsActive(selectedMode)) {
        m_sequence.entries.push_back(CSequence::CWeigtedID{int(id), box.GetXDim() * box.GetYDim()});
        continue;
      }
      CSlicedArea obstacle(CVector2(0.0, 0.0), m_width);
      obstacle.CreateFine(m_shapes.Outline(element, int(id)), m_width, m_spacing);
      m_target.BooleanOperation(obstacle, CVector2(0.0, 0.0), true);
    }
    m_sequence.SortByDecreasingWeight();
    std::vector<int> ids;
    for (const CSequence::CWeigtedID& entry : m_sequence.entries) {
      m_placedArea += areas[std::size_t(entry.id)];
      ids.push_back(entry.id);
    }
    m_plans = PlanElements(m_elements, m_params, m_rootPack, m_shapes, ids);
    // A probe is shown nowhere.
    if (probe)
      return;
    // Every better trial is shown while the pack runs, when a display listens.
    if (m_lib.SendDataCallback)
      m_saved.emplace(m_lib.GetMultiMesh());
  }

  // The first order grown once with coarse column searches: the box of the elements' outlines it
  // leaves (the obstacles where they stand); unset when a stop cut it short.
  CBox2D ScreenFirstOrder()
  {
    std::vector<SLayout> grown(1);
    m_screening = true;
    RunLayouts({SCandidate{&m_sequence, &m_plans}}, grown, {0}, [](std::size_t) { return CBox2D(); });
    m_screening = false;
    return grown.front().complete ? grown.front().content : CBox2D();
  }

  // The box of the elements' outlines in the best layout, the obstacles where they stand; unset
  // before any complete layout.
  const CBox2D& BestContent() const { return m_bestContent; }

  // The outlines Prepare was given, handed back for another layout; this one may then only apply
  // its best moves.
  std::vector<CFrontiers> TakeOutlines()
  {
    std::vector<CFrontiers> outlines;
    for (std::size_t id = 0; id < m_elements.size(); ++id)
      outlines.push_back(m_shapes.TakeOutline(int(id)));
    return outlines;
  }

  // Up to maxMutations orders, each grown and then kept to denser frames; a stop ends the trials
  // and keeps the best complete layout.
  void TryOrders(int maxMutations)
  {
    std::vector<CSequence> orders{m_sequence};
    while (int(orders.size()) < maxMutations) {
      CSequence next = orders.back();
      if (!next.NextOrder())
        break;
      orders.push_back(std::move(next));
    }
    // The first trial alone, then all others side by side (trial 1 in the run status): a stop
    // then keeps the first trial's layout.
    m_lib.GetVars().SetIteration(0);
    SearchOrders({SCandidate{&orders.front(), &m_plans}});
    std::vector<SCandidate> candidates;
    for (std::size_t k = 1; k < orders.size(); ++k)
      candidates.push_back(SCandidate{&orders[k], &m_plans});
    // Where a few weights swing a greedy layout both ways, the best of them is kept.
    if (orders.size() == 1 && m_sequence.entries.size() > 1)
      for (const double weight : kOtherWasteWeights)
        candidates.push_back(SCandidate{&orders.front(), &m_plans, weight});
    if (candidates.empty() || m_stopped.load() || m_bestMoves.empty())
      return;
    m_lib.GetVars().SetIteration(1);
    SearchOrders(candidates);
    MakeWideOrders(orders);
    SearchWideBatch(0);
    RefineBest();
    // The later batches after the local search, so that the layout it found stays unless one of
    // them covers more; that one is then searched around too.
    for (std::size_t batch = 1; batch < m_wideBatches.size(); ++batch)
      if (SearchWideBatch(batch))
        RefineBest();
  }

  void ApplyBest() { ApplyMoves(m_elements, m_preMoves, m_bestSequence, m_bestMoves); }

private:
  struct SLayout
  {
    bool complete = false;
    double coverage = -kLargest;
    CBox2D box;
    CBox2D content; // of the outlines, without the spacing around them
    std::vector<CTransform2> moves;
    std::vector<std::size_t> angles; // per sequence entry, the shape cache's angle index it took
  };
  // An order with the plans it is laid out with.
  struct SCandidate
  {
    const CSequence* order;
    const std::vector<SPlan>* plans;
    double wasteWeight = kWasteWeight;
  };

  // With few active elements, orders beyond the first ones, in batches: the elements by other
  // measures of their size (longest side, height, width, UV area), then by their box areas each
  // scaled by a fixed pseudo-random factor, as many per batch as kWidePlacements placements allow
  // (at most kWideOrders); none but those already tried.
  void MakeWideOrders(const std::vector<CSequence>& tried)
  {
    m_wideBatches.clear();
    if (m_sequence.entries.size() < 2 || m_sequence.entries.size() > kWideSearchElements)
      return;
    std::vector<CSequence> orders;
    const auto add = [&](CSequence order) {
      for (const CSequence& known : tried)
        if (SameOrder(known, order))
          return;
      for (const CSequence& known : orders)
        if (SameOrder(known, order))
          return;
      orders.push_back(std::move(order));
    };
    const auto by = [&](auto key) {
      CSequence order = m_sequence;
      std::stable_sort(order.entries.begin(), order.entries.end(),
                       [&](const CSequence::CWeigtedID& l, const CSequence::CWeigtedID& r) {
                         return key(l.id) > key(r.id);
                       });
      return order;
    };
    const auto boxOf = [&](int id) -> const CBox2D& { return m_boxes[std::size_t(id)]; };
    add(by([&](int id) { return std::max(boxOf(id).GetXDim(), boxOf(id).GetYDim()); }));
    add(by([&](int id) { return boxOf(id).GetYDim(); }));
    add(by([&](int id) { return boxOf(id).GetXDim(); }));
    add(by([&](int id) { return m_plans[std::size_t(id)].area; }));
    // A fixed generator (its sequence is the same on every platform), so the orders are too.
    std::minstd_rand random(0x5eed);
    const std::size_t wanted = std::size_t(std::min(kWideOrders, kWidePlacements / int(m_sequence.entries.size())));
    for (int batch = 0; batch < kWideBatches; ++batch) {
      const std::size_t target = orders.size() + (batch == 0 ? wanted - std::min(wanted, orders.size()) : wanted);
      for (std::size_t k = 0; orders.size() < target && k < 4 * wanted; ++k) {
        CSequence order = m_sequence;
        for (CSequence::CWeigtedID& entry : order.entries) {
          const double u = double(random() - random.min()) / double(random.max() - random.min());
          entry.weight *= std::exp(1.5 * (u - 0.5));
        }
        order.SortByDecreasingWeight();
        for (CSequence::CWeigtedID& entry : order.entries)
          entry.weight = boxOf(entry.id).GetXDim() * boxOf(entry.id).GetYDim();
        add(std::move(order));
      }
      const std::size_t first = batch == 0 ? 0 : m_wideBatches.back().second;
      m_wideBatches.emplace_back(first, orders.size());
    }
    m_wideOrders.assign(orders.begin(), orders.end());
  }

  // One batch of MakeWideOrders's orders, each grown once, coarsely; the best few by coverage are
  // then laid out in full and kept to denser frames. Only a layout covering more than every
  // earlier one replaces it; answers whether one did.
  bool SearchWideBatch(std::size_t batch)
  {
    if (m_stopped.load() || m_bestMoves.empty() || batch >= m_wideBatches.size())
      return false;
    const double before = m_bestCoverage;
    std::vector<SCandidate> candidates;
    for (std::size_t k = m_wideBatches[batch].first; k < m_wideBatches[batch].second; ++k)
      candidates.push_back(SCandidate{&m_wideOrders[k], &m_plans});
    if (candidates.empty())
      return false;
    m_lib.GetVars().SetIteration(2);
    ScreenAndSearch(candidates, kWideKept);
    return m_bestCoverage > before;
  }

  // The candidates grown once with coarse column searches (a cheap layout to rank by: about 40 %
  // of the time, and on the seamed meshes the same candidates win), the best kept of them then
  // laid out in full as SearchOrders does.
  void ScreenAndSearch(const std::vector<SCandidate>& candidates, int keep)
  {
    std::vector<SLayout> grown(candidates.size());
    std::vector<std::size_t> all(candidates.size());
    for (std::size_t k = 0; k < all.size(); ++k)
      all[k] = k;
    m_screening = true;
    RunLayouts(candidates, grown, all, [](std::size_t) { return CBox2D(); });
    m_screening = false;
    if (m_stopped.load())
      return;
    std::vector<std::size_t> rank = all;
    std::stable_sort(rank.begin(), rank.end(), [&](std::size_t l, std::size_t r) {
      const double a = grown[l].complete ? grown[l].coverage : -kLargest;
      const double b = grown[r].complete ? grown[r].coverage : -kLargest;
      return a > b;
    });
    std::vector<SCandidate> kept;
    for (std::size_t k = 0; k < rank.size() && int(kept.size()) < keep; ++k)
      if (grown[rank[k]].complete)
        kept.push_back(candidates[rank[k]]);
    SearchOrders(kept);
  }

  // The angle indices (in its plan) element id is held at in a round of the local search that
  // starts from index taken: at level 0 the angles of its list kRefineSteps[0] degrees apart, at
  // a later level those kRefineSpan strides of kRefineSteps[level] either side of taken. Only
  // angles of its list, never between them; none at a level no finer than the one before.
  std::vector<std::size_t> RefineAngles(int id, std::size_t taken, std::size_t level) const
  {
    const std::vector<double>& angles = m_plans[std::size_t(id)].angles;
    std::vector<std::size_t> held;
    if (angles.size() < 2)
      return held;
    const double step = angles[1] - angles[0];
    const auto stride = [&](std::size_t l) {
      return std::max<long>(1, std::lround(kRefineSteps[l] * kDegree / step));
    };
    const long k = stride(level);
    const long count = long(angles.size());
    if (level == 0) {
      for (long i = 0; i < count; i += k)
        if (std::size_t(i) != taken)
          held.push_back(std::size_t(i));
      return held;
    }
    if (k == stride(level - 1))
      return held;
    // The list goes round the whole turn when its next angle would be its first again.
    const bool round = std::fabs(double(count) * step - kTurn) < 1e-9;
    for (long span = 1; span <= kRefineSpan; ++span)
      for (const long sign : {-1L, 1L}) {
        long i = long(taken) + sign * span * k;
        if (round)
          i = ((i % count) + count) % count;
        if (i >= 0 && i < count && std::size_t(i) != taken &&
            std::find(held.begin(), held.end(), std::size_t(i)) == held.end())
          held.push_back(std::size_t(i));
      }
    return held;
  }

  // The angle index element id took in the best layout.
  std::size_t TakenAngle(int id) const
  {
    for (std::size_t j = 0; j < m_bestSequence.entries.size() && j < m_bestAngles.size(); ++j)
      if (m_bestSequence.entries[j].id == id)
        return m_bestAngles[j];
    return 0;
  }

  // The elements held in a round of the local search at level, each with the angle index it is
  // held at; a level that holds none is passed for the next.
  std::vector<std::pair<int, std::size_t>> HeldAngles(const std::vector<int>& turning, std::size_t& level) const
  {
    std::vector<std::pair<int, std::size_t>> held;
    for (; level < std::size(kRefineSteps); ++level) {
      for (const int id : turning)
        for (const std::size_t index : RefineAngles(id, TakenAngle(id), level))
          held.emplace_back(id, index);
      if (!held.empty() || level == 0)
        break;
    }
    return held;
  }

  // With few active elements, a local search from the best layout: its order with two of its
  // first entries exchanged, and each of its largest turning elements held at other angles of its
  // list (first a wide stride of them, then closer and closer around the angle it took), all
  // screened and the best few laid out in full as the wide search does; a level is repeated while
  // it covers more, within kRefinePlacements. Only a layout covering more than every earlier one
  // replaces it.
  void RefineBest()
  {
    const std::size_t n = m_sequence.entries.size();
    if (m_stopped.load() || m_bestMoves.empty() || m_bestPlans == nullptr || n > kRefineMostElements)
      return;
    std::vector<int> turning;
    for (const CSequence::CWeigtedID& entry : m_sequence.entries) {
      const SPlan& plan = m_plans[std::size_t(entry.id)];
      if (int(turning.size()) < kRefinedElements && plan.active && plan.angles.size() >= 2)
        turning.push_back(entry.id);
    }
    std::size_t level = 0;
    std::size_t spent = 0;
    for (int round = 0; round < kRefineRounds && !m_stopped.load(); ++round) {
      const double before = m_bestCoverage;
      const std::vector<SPlan>& base = *m_bestPlans;
      const CSequence& order = m_searchOrders.emplace_back(m_bestSequence);
      const double weight = m_bestWeight;
      const std::vector<std::pair<int, std::size_t>> held = HeldAngles(turning, level);
      // Past the first level a round that holds nothing would only repeat the exchanges.
      if (level >= std::size(kRefineSteps) || (level > 0 && held.empty()))
        break;
      std::vector<SCandidate> candidates;
      for (std::size_t j = 0; j + 1 < n && j < kRefineExchanges; ++j) {
        CSequence exchanged = order;
        std::swap(exchanged.entries[j], exchanged.entries[j + 1]);
        candidates.push_back(SCandidate{&m_searchOrders.emplace_back(std::move(exchanged)), &base, weight});
      }
      // The screening of every candidate and the full layouts of those kept, each about one
      // placement per element and layout.
      const std::size_t cost = (candidates.size() + held.size() + kRefineKept * kRefineFullLayouts) * n;
      if (candidates.size() + held.size() == 0 || (spent > 0 && spent + cost > kRefinePlacements))
        break;
      spent += cost;
      for (const auto& [id, index] : held) {
        std::vector<SPlan>& plans = m_searchPlans.emplace_back(base);
        plans[std::size_t(id)].angles = {m_plans[std::size_t(id)].angles[index]};
        plans[std::size_t(id)].firstArea = index;
        candidates.push_back(SCandidate{&order, &plans, weight});
      }
      ScreenAndSearch(candidates, kRefineKept);
      if (!(m_bestCoverage > before) && ++level >= std::size(kRefineSteps))
        break;
    }
  }

  static bool SameOrder(const CSequence& a, const CSequence& b)
  {
    if (a.entries.size() != b.entries.size())
      return false;
    for (std::size_t k = 0; k < a.entries.size(); ++k)
      if (a.entries[k].id != b.entries[k].id)
        return false;
    return true;
  }

  // The candidates laid out side by side: each grown, then kept to the fixed frames denser than
  // it reached, then to frames denser still for as long as each beats every earlier layout of the
  // candidate; the first candidate of the best layout wins.
  void SearchOrders(const std::vector<SCandidate>& candidates)
  {
    const double before = m_bestCoverage;
    const std::size_t n = candidates.size();
    std::vector<SLayout> best(n);
    std::vector<std::size_t> all(n);
    for (std::size_t k = 0; k < n; ++k)
      all[k] = k;
    RunLayouts(candidates, best, all, [](std::size_t) { return CBox2D(); });
    std::vector<double> reached(n, 0.0);
    std::vector<std::vector<double>> steps(n);
    for (std::size_t k = 0; k < n; ++k)
      if (best[k].complete && m_placedArea > 0.0) {
        reached[k] = m_placedArea / std::max(WantedBox(best[k].box, m_aspect).GetArea(), kSmallestArea);
        steps[k] = DenserSteps(reached[k]);
      }
    // Every step of every candidate at once (the workers would wait for one another between
    // rounds); then each candidate keeps its fixed steps where they do better, and its further
    // steps while each beats every earlier layout of the candidate, as if tried one by one.
    std::vector<std::size_t> jobs;
    std::vector<std::size_t> stepOf;
    for (std::size_t k = 0; k < n; ++k)
      for (std::size_t r = 0; r < steps[k].size(); ++r) {
        jobs.push_back(k);
        stepOf.push_back(r);
      }
    std::vector<SLayout> layouts(jobs.size());
    if (!jobs.empty() && !m_stopped.load())
      RunLayouts(candidates, layouts, jobs,
                 [&](std::size_t i) { return DenserFrame(reached[jobs[i]], steps[jobs[i]][stepOf[i]]); });
    std::vector<char> going(n, 1);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      const std::size_t k = jobs[i];
      if (!going[k])
        continue;
      const bool better = layouts[i].complete && (!best[k].complete || layouts[i].coverage > best[k].coverage);
      if (better)
        best[k] = std::move(layouts[i]);
      if (stepOf[i] >= std::size(kDenserFrames) && !better)
        going[k] = 0;
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (best[k].complete && best[k].coverage > m_bestCoverage) {
        m_bestCoverage = best[k].coverage;
        m_bestSequence = *candidates[k].order;
        m_bestMoves = best[k].moves;
        m_bestPlans = candidates[k].plans;
        m_bestWeight = candidates[k].wasteWeight;
        m_bestAngles = best[k].angles;
        m_bestContent = best[k].content;
      }
    }
    if (m_saved && m_bestCoverage > before) {
      ApplyBest();
      m_lib.SendData("Mesh", m_lib.GetRef("Mesh"));
      m_saved->Restore();
    }
  }

  // The densities over the grown layout's that its frames are tried at: the fixed ones, then
  // further steps up to a full frame (each taken only while it improves).
  static std::vector<double> DenserSteps(double reached)
  {
    std::vector<double> steps(std::begin(kDenserFrames), std::end(kDenserFrames));
    double denser = steps.back();
    for (int extra = 0; extra < kMoreDenserFrames && reached + denser + kDenserStep < 1.0; ++extra) {
      denser += kDenserStep;
      steps.push_back(denser);
    }
    return steps;
  }

  CBox2D DenserFrame(double reached, double denser) const
  {
    const double height = std::sqrt(m_placedArea / std::min(reached + denser, 1.0) / m_aspect);
    return CBox2D(m_target.box.GetXMin(), m_target.box.GetXMin() + height * m_aspect, m_target.box.GetYMin(),
                  m_target.box.GetYMin() + height);
  }

  // Lays out layouts[i] with candidate candidateOf[i] into a copy of the target, kept to
  // frameOf(i) (unset: grown around what is placed), all side by side. The task's thread asks for
  // stops; a layout a stop cut short stays incomplete.
  template <class FrameOf>
  void RunLayouts(const std::vector<SCandidate>& candidates, std::vector<SLayout>& layouts,
                  const std::vector<std::size_t>& candidateOf, const FrameOf& frameOf)
  {
    const std::thread::id owner = std::this_thread::get_id();
    const auto stop = [&] {
      if (!m_stopped.load(std::memory_order_relaxed) && std::this_thread::get_id() == owner && m_lib.StopAsked())
        m_stopped.store(true, std::memory_order_relaxed);
      return m_stopped.load(std::memory_order_relaxed);
    };
    // Asked here too: the workers may take every layout before this thread takes one, and a stop
    // asked before the trials start must keep the last trials' layout whatever the timing.
    if (stop())
      return;
    NParallel::ForEach(layouts.size(), [&](std::size_t i) {
      SLayout& layout = layouts[i];
      if (stop())
        return;
      const SCandidate& candidate = candidates[candidateOf[i]];
      CSlicedArea trial(m_target);
      trial.frame = frameOf(i);
      std::vector<SPlaced> placed;
      PlaceSequence(*candidate.plans, m_shapes, trial, m_aspect, *candidate.order, layout.moves, stop, nullptr,
                    &placed, m_screening, candidate.wasteWeight);
      if (stop())
        return;
      TuckInBindingSide(*candidate.plans, m_shapes, trial, m_aspect, *candidate.order, m_target.box, layout.moves,
                        placed, kTuckRounds, m_screening, candidate.wasteWeight);
      layout.complete = true;
      layout.box = trial.box;
      layout.angles.clear();
      for (std::size_t j = 0; j < placed.size() && j < candidate.order->entries.size(); ++j)
        layout.angles.push_back((*candidate.plans)[std::size_t(candidate.order->entries[j].id)].firstArea +
                                placed[j].angle);
      layout.content = ContentBox(*candidate.plans, *candidate.order, placed);
      // Layouts are compared by the share of the frame they would cover once scaled to it.
      const CBox2D wanted = WantedBox(trial.box, m_aspect);
      layout.coverage = wanted.GetArea() > 0.0 ? m_placedArea / wanted.GetArea() : 0.0;
    });
  }

  // The box of the outlines as placed: each element area's box is its outline's grown by half the
  // spacing on every side.
  CBox2D ContentBox(const std::vector<SPlan>& plans, const CSequence& order, const std::vector<SPlaced>& placed) const
  {
    CBox2D content;
    for (std::size_t id = 0; id < m_boxes.size(); ++id)
      if (!plans[id].active && m_boxes[id].GetIsSet())
        content.Grow(m_boxes[id]);
    const double half = m_spacing / 2.0;
    for (std::size_t j = 0; j < placed.size() && j < order.entries.size(); ++j) {
      const int id = order.entries[j].id;
      const SPlan& plan = plans[std::size_t(id)];
      if (!plan.active)
        continue;
      const CBox2D& box = m_shapes.BuiltArea(id, plan.firstArea + placed[j].angle).box;
      const CVector2& d = placed[j].displacement;
      content.Grow(CVector2(box.GetXMin() + half + d.x, box.GetYMin() + half + d.y));
      content.Grow(CVector2(box.GetXMax() - half + d.x, box.GetYMax() - half + d.y));
    }
    return content;
  }

  CTalvoUV& m_lib;
  const CRef& m_params;
  const CRef& m_rootPack;
  std::vector<CPackElemRef>& m_elements;
  const std::vector<CTransform2>& m_preMoves;
  const double m_aspect;
  const double m_spacing;
  const double m_width;  // of the target's slices
  CSlicedArea m_target;
  CShapeCache m_shapes;
  std::vector<SPlan> m_plans;
  bool m_screening = false;      // the layouts run are only to rank orders by: coarse searches
  std::vector<CBox2D> m_boxes;     // of each element's outline, before any turn of the placement
  CSequence m_sequence;
  double m_placedArea = 0.0;
  std::optional<CSavedUVs> m_saved;
  std::atomic<bool> m_stopped{false};
  CSequence m_bestSequence;
  std::vector<CTransform2> m_bestMoves;
  const std::vector<SPlan>* m_bestPlans = nullptr;
  double m_bestWeight = kWasteWeight;
  std::vector<std::size_t> m_bestAngles;
  // Plans and orders the candidates of the local search point to (a deque keeps them in place).
  std::deque<std::vector<SPlan>> m_searchPlans;
  std::deque<CSequence> m_searchOrders;
  // The wide search's orders and, per batch, the range of them it holds.
  std::vector<CSequence> m_wideOrders;
  std::vector<std::pair<std::size_t, std::size_t>> m_wideBatches;
  CBox2D m_bestContent;
  double m_bestCoverage = -kLargest;
};

// The scale the layout scaling of a fitted tile gives content in frame, along the axis that
// scales least (the spacing shrinks by that much at most).
double FittedScale(const CBox2D& content, const CBox2D& frame)
{
  if (!content.GetIsSet())
    return 0.0;
  const double x = content.GetXDim() > 0.0 ? frame.GetXDim() / content.GetXDim() : kLargest;
  const double y = content.GetYDim() > 0.0 ? frame.GetYDim() / content.GetYDim() : kLargest;
  const double scale = std::min(x, y);
  return std::isfinite(scale) && scale > 0.0 && scale < kLargest ? scale : 0.0;
}

}

double RotateScaleTranslateElements(CTalvoUV& lib, const CRef& params, const CRef& root, const CRef& group,
                                    bool spacingInTileUnits, const CBox2D& frame, std::string* notice)
{
  CheckPlacementSettings(params, PackTableOf(group), PackTableOf(root), frame);
  const std::string names = params && params->Exists(T_PACK_WORKING_SET) ? params->GetString(T_PACK_WORKING_SET)
                                                                          : std::string("Visible");
  const IWS ws = CMultiMeshUV::StrToWorkingSetFlags(names);
  const bool selectedMode = (ws & IWS_SELECTED) != 0;
  const bool translate = params && params->Enabled(T_PACK_TRANSLATE);

  std::vector<CPackElemRef> elements;
  const CPackElemRef owner(group);
  owner.GetChildrenElements(elements, IWS(ws & ~IWS_SELECTED), IWS(ws & ~0x38u), std::string(), false);
  const CRef rootPack = PackTableOf(root);
  const CRef groupPack = PackTableOf(group);
  // The outlines are taken before the elements move and then follow the moves. The islands are
  // walked on the workers, which measure their UV areas on the way: the pre-orientation then
  // need not update every island's "TrisAreaUV" on this thread.
  std::vector<double> measuredAreas;
  std::vector<CFrontiers> outlines;
  if (translate)
    outlines = CFrontiers::Outlines(elements, Detail::kOutlineEdges, &measuredAreas);
  std::vector<double> areas;
  std::vector<CTransform2> preMoves;
  // With placement the pre-orientation is not applied on its own: each element moves once, by its
  // placement after it.
  const double predicted =
    RotateScaleElements(elements, params, group, root, selectedMode, &areas, &preMoves, !translate,
                        translate ? &measuredAreas : nullptr);
  const double areaAfter = Sum(areas);
  if (!translate)
    return areaAfter;

  const double aspect = frame.GetXDim() / (frame.GetYDim() == 0.0 ? 1.0 : frame.GetYDim());
  double spacing = FittedSpacing(LookUp(T_PACK_SPACING_SIZE, params, groupPack, rootPack, CRef(0.0))->GetDouble(),
                                 elements.size(), frame, notice);
  const double tileSpacing = spacing;
  const double layoutWidth =
    LayoutWidth(predicted, aspect, double(elements.size()), frame.GetXDim(), spacingInTileUnits, spacing);
  // Elements without area leave nothing to arrange.
  std::size_t activeCount = 0;
  for (const CPackElemRef& element : elements)
    activeCount += element.IsActive(selectedMode) ? 1 : 0;
  if (activeCount == 0 || !(layoutWidth > 0.0) || !std::isfinite(layoutWidth)) {
    ApplyMoves(elements, preMoves, CSequence(), {});
    return areaAfter;
  }
  for (std::size_t id = 0; id < elements.size(); ++id)
    if (!IsIdentity(preMoves[id]))
      outlines[id] = outlines[id].Transformed(preMoves[id]);

  const double width = SliceWidth(params, groupPack, rootPack, layoutWidth, WorstWidth(frame, outlines, spacing));
  const int maxMutations = LookUp(T_PACK_MAX_MUTATIONS, params, groupPack, rootPack, CRef(1))->GetInt();
  // A layout that is scaled to the frame afterwards keeps its gaps only in proportion, and the
  // estimated width above may be off by a tenth either way: gaps a tenth narrower than asked (the
  // spacing not held) or wider. With few elements, whose layouts are the most off and cost little
  // next to the many orders they are laid out in, the first order is grown once, coarsely, to
  // measure the scale the frame will give, and the layouts are made with the spacing that scale
  // brings back to the one asked. Whatever the count, a best layout that would still scale by less
  // than its spacing needs is made again with the spacing its own scale needs.
  const bool scaled = spacingInTileUnits && tileSpacing > 0.0;
  if (scaled && activeCount <= kWideSearchElements) {
    CGroupLayout probe(lib, params, rootPack, elements, preMoves, aspect, spacing, frame, width);
    std::vector<CFrontiers> copies = outlines;
    probe.Prepare(areas, copies, selectedMode, true);
    const double scale = FittedScale(probe.ScreenFirstOrder(), frame);
    if (scale > 0.0)
      spacing = tileSpacing / scale;
  }
  std::optional<CGroupLayout> layout;
  for (int attempt = 0;; ++attempt) {
    if (layout)
      outlines = layout->TakeOutlines();
    layout.emplace(lib, params, rootPack, elements, preMoves, aspect, spacing, frame, width);
    layout->Prepare(areas, outlines, selectedMode);
    layout->TryOrders(maxMutations);
    if (!scaled || lib.StopAsked() || attempt + 1 >= kSpacingAttempts)
      break;
    const double scale = FittedScale(layout->BestContent(), frame);
    if (!(scale > 0.0) || spacing * scale >= tileSpacing * (1.0 - 1e-9))
      break;
    // A little more than the scale needs: the layout of the wider spacing scales a little less.
    spacing = std::max(tileSpacing / scale, spacing) * (1.0 + kSpacingStep);
  }
  layout->ApplyBest();
  return areaAfter;
}

// --- estimates

double ReScalePredictor(double a, double b, int n, double s)
{
  return std::sqrt(b) * std::exp(-std::sqrt(double(n)) * s / std::sqrt(b)) / std::sqrt(a);
}

double ReScalePredictor(const CMultiMeshUV& mesh, const std::vector<int>& islandIDs, double b, double s)
{
  if (!islandIDs.empty())
    throw CEx("Not implemented: IslandScalePredictor");
  return ReScalePredictor(mesh.GetDouble("Area3D"), b, int(mesh.GetSubMeshsNB()), s);
}

}
