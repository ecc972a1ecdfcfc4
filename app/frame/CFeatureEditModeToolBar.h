#pragma once

#include "app/widgets/CFeaturePanel.h"

class CJIXStaticBoxSizer;

// The strip of icon buttons beside the views that picks the principal edit modes: the tool (select,
// transform gizmo, brushes), the element kind, the area selection tool and symmetry. It also
// registers the ray-casting and edge-path radios, which only the menus and hotkeys reach. Every
// control writes "Vars.EditMode" (or the symmetry variables) through its binder; the panel has no
// handler of its own. UI thread only.
class CFeatureEditModeToolBar : public CFeaturePanel {
public:
  // Where the strip's column mode is read, each time the window is built.
  static constexpr const char* kTwoColumnsPath = "Prefs.UI.Frame.LayoutOptions.EditBarTwoColumns";

  // Registers the radios and the symmetry-dialog toggle; neither argument is used.
  CFeatureEditModeToolBar(wxWindow* parent, int id);

  // The strip: groups "Edit.", "Prim.", "Area" and "Sym." in a wrap sizer, one or two buttons per
  // row by the column mode. CExBadType when the column mode is no bool.
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES type, const wxSize& size, const wxString& name) override;
  // One row of icon buttons in `group`: `first` alone when `second` is -1, else both, side by side
  // in two-column mode and one below the other in one-column mode.
  void AddButton(wxWindow* window, CJIXStaticBoxSizer* group, int first, int second);

private:
  // The column mode as stored: CExBadType when the value is no bool (false when absent).
  static bool TwoColumns();
};
