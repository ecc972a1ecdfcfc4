#pragma once

#include "app/base/CAppData.h"
#include "app/widgets/CFeaturePanel.h"
#include "lib/core/CMatrix3.h"
#include "lib/core/CRef.h"
#include "lib/core/CVal.h"
#include "lib/pack/NLayoutDefaults.h"
#include "lib/params/CTaskParamsPack.h"

#include <wx/weakref.h>

#include <functional>
#include <string>
#include <vector>

class wxCloseEvent;

// The "Layout" panel (feature 347): Pack and Pack Translate, Fit and Squarify, the three island
// rescales, the texel-density tools, and the spacing, tile border, map resolution, unit and density
// settings they use. Each button queues one or two library commands. Its static builders make the
// pack and distribution tables every pack of the program starts from (the layout panel, auto seams,
// unwrap); they read the data tree afresh at each call, keep no state and need no display. UI thread.
class CFeatureLayout : public CFeaturePanel {
public:
  using VIEWPORTS = CAppData::VIEWPORTS;

  // --- selection predicates over the group tree at "Lib.Mesh.RootGroup" (root included)
  // At least one tile is selected. CExBadType when a group's "IsTile" is missing or no bool.
  static bool OneTileIsSelected();
  // At least one regular (non-tile) group passes the view's working set with "Selected" added.
  static bool OneRegularGroupIsSelected(VIEWPORTS view);
  // The view's working set with "Selected" added holds at least one island.
  static bool OneIslandActive(VIEWPORTS view);

  // --- parameter builders
  // The island-group table that puts each island in the tile holding its UV box centre.
  static NJIX::CTaskIslandGroupParams CreateDistributeByBBoxParams();
  // The pack table from the packing preferences, the selected tiles and groups and the view's
  // working set; `translateOnly` keeps the islands' orientation and size.
  static NJIX::CTaskPackParams CreatePackParams(VIEWPORTS view, bool translateOnly);
  // The table that spreads the islands evenly over the tiles; `moveIslands` false freezes them.
  static NJIX::CTaskIslandGroupParams CreateDistributeEvenlyParams(VIEWPORTS view, bool moveIslands);
  // The pack preferences as the layout's options, and what a pack or distribution of the view acts
  // on (the working set, the selected tile, the narrowing to selected islands or groups).
  static NJIX::NLayoutDefaults::SLayoutOptions LayoutOptions();
  static NJIX::NLayoutDefaults::STarget LayoutTarget(VIEWPORTS view);
  // What Pack says before it packs islands of the working set that were never unfolded (their UVs
  // still the 3D projection), or nothing when every one is flat.
  static std::string NeverUnfoldedWarning(const std::string& workingSet);
  // What a pack says after it ran, from its published output: the islands it was given flat but
  // folded over themselves ("SelfOverlappingIslandIDs"), less those `alreadySaid` (told by an unfold
  // of the same press); "" when none is left.
  static std::string SelfOverlapWarning(const NJIX::CRef& packOutput, const std::vector<int>& alreadySaid = {});
  // Queues the pack of `params` (as the Layout panel's Pack does); once it is published, says
  // `before` (a warning made before it ran, may be "") and SelfOverlapWarning in one line.
  static void PackThenWarn(const NJIX::CVal& params, const std::string& before,
                           std::function<std::vector<int>()> alreadySaid = {});
  // The common value of `key` over `tables` (a table without the key counts as `defaultValue`; a
  // stored bool counts as 0 or 1 when `mixed` is an int), `mixed` when they differ, `defaultValue`
  // for an empty list. `key` may be a definition line.
  static NJIX::CVal MixedOrDefault(const std::string& key, std::vector<NJIX::CRef>& tables, NJIX::CVal mixed,
                                   NJIX::CVal defaultValue);

  // --- measures of the rescale and density tools
  // Sums of "AreaUV" and "Area3D" over the islands.
  struct CAreaSums {
    double uv = 0.0;
    double xyz = 0.0;
  };
  static CAreaSums AreaSums(const std::vector<unsigned int>& islandIDs);
  // Names what a panel acts on in the title of the panel holding `control`: "<name> [Global]"
  // when nothing is selected, else the counts of islands, groups and tiles in the selection colour.
  // The selected groups (tiles and regular groups counted apart) and the pack tables of the given
  // islands and those groups; elements without a table of their own add one empty table, once.
  struct CPackSelection {
    std::vector<NJIX::CRef> groups;
    std::vector<NJIX::CRef> tables;
    unsigned int tiles = 0;
    unsigned int regulars = 0;
  };
  static CPackSelection SelectedPackTables(const std::vector<unsigned int>& islandIDs);
  static void ShowSelectionTitle(wxWindow* control, const std::string& name, bool global, std::size_t islands,
                                 unsigned int groups, unsigned int tiles);
  // The U and V scale s as a 3 x 3 matrix.
  static NJIX::CMatrix3 Scale(double s);
  // The text of the refusal when the areas give no ratio to scale by (a sum of 0).
  static const char* const kNoAreaMessage;

  // --- the feature
  // The arguments are not used.
  CFeatureLayout(wxWindow* parent, int id);
  ~CFeatureLayout() override;

  // Kind 1: the hideable part; kind 2: the unhideable part; otherwise a window holding both.
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  wxWindow* CreateWindowPartUnHideable(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                       const wxString& title);
  wxWindow* CreateWindowPartHideable(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                     const wxString& title);
  // The selection counts, the title and the mixed spacing and border.
  void UpdateFromData(const NJIX::CRef& data) override;
  void OnCommandEvent(CCommandEvent& event) override;
  // Spacing (97) and border (98): set on the selected groups, or on the root.
  void OnSpinDoubleEvent(CCommandEvent& event) override;
  void OnCloseEvent(wxCloseEvent& event);

  // Answers the Fit and Squarify warnings instead of the dialog (tests): true for OK; sets
  // `dontShowAgain` when the box would be ticked.
  std::function<bool(const std::string& message, bool& dontShowAgain)> askWarning;

  static const char* const kFitWarning;
  static const char* const kSquarifyWarning;

private:
  // The warning before Fit and Squarify while its preference is on; false when cancelled.
  bool ConfirmWarning(const std::string& preference, const std::string& message);
  // The display factor and step of the length and density fields.
  static double DisplayFactor();
  static double LengthStep();

  wxWeakRef<wxWindow> m_first;
};
