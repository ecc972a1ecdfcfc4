#pragma once

#include "app/panels/NInformationBox.h"
#include "app/widgets/CFeaturePanel.h"

class wxCloseEvent;

// The "Multi-Tile" section under the UV view (feature 350): the grid of UV tiles of the root island
// group (its column and row counts, changed through the island-group command), how tile ids are
// shown (UDIM numbers, "_u_v" from 0, "_U_V" from 1) and whether packing first spreads the islands
// evenly over the tiles; switching that off explains what it means until the user asks not to be
// told again. UI thread only.
class CFeatureMultiTile : public CFeaturePanel {
public:
  static constexpr const char* kColumnsPath = "Lib.Mesh.RootGroup.TopoStable.NU";
  static constexpr const char* kRowsPath = "Lib.Mesh.RootGroup.TopoStable.NV";
  static constexpr const char* kRedistributeWarning =
      "You disabled Redistribute. Take note that the islands will no longer be moved to the tiles automatically "
      "before a Pack operation. Instead, they will remain in their respective tiles, or stay at their current "
      "position if they are located outside the tile grid.";

  // The arguments are not used.
  CFeatureMultiTile(wxWindow* parent, int id);
  ~CFeatureMultiTile() override;

  // The two counts stacked on the left; "Redistribute" over the three tile-id buttons on the right.
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  // Copies the library's row count into the local "NV" (read by drawing code as the tile rows).
  void UpdateFromData(const NJIX::CRef& data) override;
  // A column (138) or row (139) count typed: the island-group command lays the grid out again.
  void OnSpinEvent(CCommandEvent& event) override;
  // Redistribute (177) switched off: the information box, while its preference is on.
  void OnCommandEvent(CCommandEvent& event) override;
  void OnCloseEvent(wxCloseEvent& event);

  // Answers the information box instead of the dialog (tests).
  NInformationBox::Asker askInformation;
};
