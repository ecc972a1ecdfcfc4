#pragma once

#include "lib/core/CBox3D.h"
#include "lib/core/CRef.h"
#include "lib/core/CTransform.h"
#include "lib/core/CVector2.h"
#include "lib/core/CVector3.h"
#include "lib/pack/CFrontiers.h"
#include "lib/pack/CPackElemRef.h"
#include "lib/pack/CSequence.h"
#include "lib/pack/CShapeCache.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace NJIX {

class CMultiMeshUV;
class CTalvoUV;

// The island packer. Islands and island groups are packed alike, as pack elements; the outline
// of an element is cut into vertical slices (CFrontiers, CSlicedArea) that are dropped into the
// free space of a tile.
namespace NFinalPack {

// The handle of a pack setting: params, then elementPack, then rootPack (each skipped when null or
// lacking the key), else fallback.
CRef LookUp(std::string_view key, const CRef& params, const CRef& elementPack, const CRef& rootPack, CRef fallback);

// The first phase of a group pack: turns every active element to the orientation of its
// "Rotate.Mode" (looked up per element) and scales it by the group's "Scaling.Mode" (texel
// density), deciding each element's canRotate. group is the group being packed and root the root
// group (their "TopoStable.Pack" tables take part in the look-up; either may be null). Inactive
// elements are left as they are. Answers the UV area the elements are expected to take once packed
// (the sum of their predicted consumed areas); areas and transforms, when given, get each element's
// UV area after the change and the move it was given (or is to be given: without move the elements
// stay where they are). knownAreasUV, when given, holds per element its "AreaUV" where it is
// known already (NaN where not), so that it need not be measured again. CEx, before any change,
// when "Scaling.Mode" 6 is asked without "Scaling.SpecifiedScale" in the parameters.
double RotateScaleElements(std::vector<CPackElemRef>& elements, const CRef& params, const CRef& group,
                           const CRef& root, bool selectedMode, std::vector<double>* areas = nullptr,
                           std::vector<CTransform2>* transforms = nullptr, bool move = true,
                           const std::vector<double>* knownAreasUV = nullptr);

// --- placement

class CSlicedArea;

// What the placement of one element needs, read from the value tree beforehand so that trials can
// run off the task's thread: whether it moves, its UV area, its trial angles (TrialAngles) and the
// centre of its outline box, about which it turns.
struct SPlan
{
  bool active = false;
  double area = 0.0;
  std::vector<double> angles;
  std::size_t firstArea = 0; // the shape cache's angle index of angles[0] (the others follow)
  CVector2 centre;
};

// The trial angles of an element in radians: "Rotate.Min", "Rotate.Max" and "Rotate.Step" (degrees;
// parameters, the element's "TopoStable.Pack", rootPack; defaults 0, 360, 0), min and max
// exchanged when min is the larger; min, min + step, ... up to max, angles a whole turn past min
// left out, at most 3,601 angles. One angle (the smaller bound) when the step is not positive or the
// element may not rotate.
std::vector<double> TrialAngles(const CPackElemRef& element, const CRef& params, const CRef& rootPack);

// Checks, with "Translate" enabled, what a group pack reads before it changes anything (looked up
// in params, groupPack, rootPack): a frame with width, "SpacingSize" at least 0, "Resolution" -1 or
// at least 1, a positive "Accuracy" when "Resolution" is -1, an int "MaxMutations". CEx (or
// CExBadType) naming the setting otherwise.
void CheckPlacementSettings(const CRef& params, const CRef& groupPack, const CRef& rootPack, const CBox2D& frame);

// Packs the children of group (an island packs nothing) into frame: pre-orientation and scaling
// (RotateScaleElements), then, with "Translate" enabled, the active elements are placed one after
// another into a sliced area of the frame from its lower-left corner, the inactive ones standing
// as obstacles where they are. Up to "MaxMutations" orders are tried, each laid out several
// times: grown from the corner, then kept to frames of the frame's proportions a little denser
// than that first layout, and denser still while that improves, each layout's elements on the side
// that decides its box then tucked into it (TuckInBindingSide); the layout that would cover the
// most of a box of the frame's proportions is applied. The layouts run side by side on the
// workers; which one wins never depends on their number. With few elements (up to 32) many more
// orders (by other size measures, and by box areas scaled by factors from a fixed generator) are
// grown once and the best of them kept to the denser frames. With up to 100 elements the best
// layout is then searched around: its first entries exchanged in the order and its largest
// turning elements held at other angles of their lists, closer and closer to the ones they took;
// with few elements a second batch of orders follows, whose best replaces that layout only by
// covering more (and is searched around in turn).
// Every element is placed at one of its trial angles (TrialAngles), never between them. spacingInTileUnits: the layout will
// afterwards be scaled to fill the frame, so the spacing is converted to layout units. A stop request keeps the best complete
// layout so far (nothing is placed when the first was stopped).
// The trial number goes to the library status (iteration). CheckPlacementSettings runs first.
// Answers the UV area of the group's elements after the pack.
// A spacing too large for the element count (the gaps alone would take more than a quarter of the
// frame) is made smaller; notice, when given, then gets a text saying so.
double RotateScaleTranslateElements(CTalvoUV& lib, const CRef& params, const CRef& root, const CRef& group,
                                    bool spacingInTileUnits, const CBox2D& frame, std::string* notice = nullptr);

// Places the elements of sequence into area, which it changes, and fills moves (one per entry:
// the turn by the chosen angle about the centre of the element's outline box, then the chosen
// displacement); the elements do not move. Each element takes the angle and column of least cost
// (CSlicedArea::FindLeastWasteDisplace), kept to area.frame when that is set. Answers the layout
// score, higher is better: the placed UV area over the area of the target box minus half the
// relative mismatch of its proportions with aspect. A stop request ends the placement: moves then holds fewer entries than sequence
// and the answer is 0. The second form reuses the shapes of earlier trials.
double MetaTetris(CTalvoUV& lib, const CRef& params, const CRef& rootPack, CSlicedArea& area, double aspect,
                  const CSequence& sequence, std::vector<CPackElemRef>& elements, std::vector<CTransform2>& moves,
                  double spacing);
double MetaTetris(CTalvoUV& lib, const CRef& params, const CRef& rootPack, CSlicedArea& area, double aspect,
                  const CSequence& sequence, std::vector<CPackElemRef>& elements, std::vector<CTransform2>& moves,
                  double spacing, CShapeCache& shapes);

// The plans of the elements ids (one entry per element, the others left inactive), their areas
// built in shapes.
std::vector<SPlan> PlanElements(const std::vector<CPackElemRef>& elements, const CRef& params, const CRef& rootPack,
                                CShapeCache& shapes, const std::vector<int>& ids);
// Where PlaceSequence put one sequence entry: the index of its angle among its plan's angles and
// its displacement; fitted is false for an inactive element and for one no column had room for.
struct SPlaced
{
  std::size_t angle = 0;
  CVector2 displacement;
  bool fitted = false;
};

// How much the free space an element closes off below itself weighs against the height of its
// top in the placement's column search, unless a layout is told otherwise.
constexpr double kWasteWeight = 1.0;

// MetaTetris on plans whose areas are built: reads no value and moves nothing, so trials may run
// side by side. stop (when given) is asked after each angle; placedOne (when given) is told the
// entry index and the UV area placed so far after each element; placed (when given) gets one
// entry per placed sequence entry. coarse: every column search scans coarsely first, however few
// the elements (a cheaper layout to rank orders by). wasteWeight: what the column search weighs
// the closed-off free space by (CSlicedArea::FindLeastWasteDisplace).
double PlaceSequence(const std::vector<SPlan>& plans, const CShapeCache& shapes, CSlicedArea& area, double aspect,
                     const CSequence& sequence, std::vector<CTransform2>& moves, const std::function<bool()>& stop,
                     const std::function<void(std::size_t, double)>& placedOne,
                     std::vector<SPlaced>* placed = nullptr, bool coarse = false,
                     double wasteWeight = kWasteWeight);

// After PlaceSequence (placed from it, area its target): the elements that reach the side of the
// layout's box that decides the box of aspect around it are put back into the free space inside
// the layout, into the holes and hollows the others leave, when all of them fit there; repeated
// while the box of aspect shrinks, at most rounds times. start is the target's box before the
// placements. moves, placed and area follow; wasteWeight as for PlaceSequence. Answers whether
// anything moved.
bool TuckInBindingSide(const std::vector<SPlan>& plans, const CShapeCache& shapes, CSlicedArea& area, double aspect,
                       const CSequence& sequence, const CBox2D& start, std::vector<CTransform2>& moves,
                       std::vector<SPlaced>& placed, int rounds, bool coarse = false,
                       double wasteWeight = kWasteWeight);

// sqrt(b) exp(-sqrt(n) s / sqrt(b)) / sqrt(a): an estimate of the scale a layout of n elements of
// total area b takes in a square of area a with spacing s. The mesh form takes n = the island count
// and a = the mesh's "Area3D"; given an island list it is not implemented (CEx).
double ReScalePredictor(double a, double b, int n, double s);
double ReScalePredictor(const CMultiMeshUV& mesh, const std::vector<int>& islandIDs, double b, double s);

}
}
