#pragma once

#include "app/widgets/CFeaturePanel.h"
#include "lib/core/CBox3D.h"
#include "lib/core/CVal.h"
#include "lib/core/CVector2.h"
#include "lib/core/CVector3.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The "Align | Straighten | Flip | Fit | Stack" panel (feature 353): the one-click layout tools of
// the current UV selection. Straighten, horizontalize, verticalize, parallelize and rectangularize;
// align and crush; align islands to the selection or to paired edges; flip about the selection's
// box, each group's own box or the tile; distribute and distribute space; fit to the grid or the
// map's pixels; stack symmetrical halves and similar islands. Every button queues one deform, move
// or topology-copy command built from the settings under "Vars.Align", "Vars.Flip",
// "Vars.DistributeSpace", a few preferences and the selection; the panel keeps no state. UI thread.
class CFeatureAlignStraightenFlip : public CFeaturePanel {
public:
  // One queued command.
  struct CPost {
    JIXIDS command;
    NJIX::CVal params;
  };

  static constexpr const char* kNoSelectionMessage = "Please select some primitives";

  // --- the arithmetic of the buttons (no display needed)
  // The tile (column, row) that holds `point` in the grid of tiles of `size` from `offset`; a point
  // on a tile's lower or left edge belongs to that tile.
  static std::pair<int, int> TileOf(const NJIX::CVector2& point, const NJIX::CVector3& offset,
                                    const NJIX::CVector3& size);
  // The axis of flip button `id` (513 to 518) in flip mode `mode` ("Tile": a line of the tile that
  // holds the box's centre; otherwise a side or the centre of `box`).
  static double FlipAxis(JIXIDS id, const std::string& mode, const NJIX::CBox3D& box, const NJIX::CVector3& offset,
                         const NJIX::CVector3& size);
  // The grid cell of fit to grid: the tile's `size` over the subdivisions, or over `mapResolution`
  // in both directions with `pixels`; a subdivision of 0 counts as 1. The w extent is 1.
  static NJIX::CVector3 GridCell(const NJIX::CVector3& size, double subdivU, double subdivV, bool pixels,
                                 int mapResolution);
  // The gap distribute space sends along v (`vertical`) or u, from the "DistributeSpace" settings
  // `settings` ("Vars.DistributeSpace"): the real gap, or the pixel gap times `pixelSize` along that
  // direction (CFeatureUVTile::GetMapPixelSize); none in "Available" mode, where the library spreads
  // the free space evenly.
  static std::optional<double> IntervalSize(bool vertical, const NJIX::CVal& settings, const NJIX::CVector2& pixelSize);

  // --- the commands
  // What `button` queues for an event concerning `viewport` (CAppData::VIEWPORTS), read from the
  // settings, the selection and the transform frame now: one command, or none for Straighten,
  // Verticalize and Horizontalize with nothing selected and for ids that are no button of the panel.
  static std::vector<CPost> Commands(JIXIDS button, int viewport);
  // Whether `button` refuses to act on an empty selection (the three straightening buttons).
  static bool NeedsSelection(JIXIDS button);
  // The topology copy that stacks similar islands on the first one selected, from "Prefs.Similar"
  // and the view's working set: with exactly one island selected it is searched for in the whole
  // working set, otherwise among the selected islands.
  static NJIX::CVal StackSimilarParams(int viewport);

  // --- the feature
  // The arguments are not used.
  CFeatureAlignStraightenFlip(wxWindow* parent, int id);
  ~CFeatureAlignStraightenFlip() override;

  // Five rows of titled groups: straighten and fit to grid; flip and stack symmetrical; align and
  // align island; distribute and distribute space; similar islands.
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  // Queues the command of a button (Commands); with nothing selected the three straightening buttons
  // show a message instead. Toggles, radios and fields have written their values already.
  void OnCommandEvent(CCommandEvent& event) override;
};
