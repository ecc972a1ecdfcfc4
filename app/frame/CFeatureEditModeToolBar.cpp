/*
 * Registers the edit-mode radios as features and builds the strip of buttons for them. The
 * constructor registers the radios from one table; CreateWindow later makes buttons by id from
 * those features, so an id placed in a group must have been registered before. Radios act through
 * binders, each pairing a variable path with the value it stands for. The column preference is
 * read anew at each build, and a size handler bound at the end keeps the strip's width in step
 * with its height.
 */
#include "app/frame/CFeatureEditModeToolBar.h"

#include "app/base/CAppData.h"
#include "app/base/CEditModeBoolBinder.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/core/CEx.h"

#include <wx/sizer.h>
#include <wx/wrapsizer.h>

#include <algorithm>
#include <string>

namespace {

// The binder gets the one value the radio stands for, where the symmetry toggle passes an empty
// CVal.
NJIX::CRef Fixed(const std::string& path, NJIX::CRef value)
{
  return NJIX::CRef(new CBinder(path, *value));
}

// One line of the constructor's table; an empty help text is replaced by the label when the radio
// is registered.
struct CRadio {
  JIXIDS id;
  const char* label;
  const char* hotkey;
  const char* path;
  NJIX::CRef value;
  int column;
  int row;
  const char* help;
};

}

CFeatureEditModeToolBar::CFeatureEditModeToolBar(wxWindow*, int)
{
  SetLabel("Edit Mode Toolbar");
  SetHelp("The Edit Mode ToolBar contains selectors to change the principal TalvoUV edition modes");
  const char* const element = "Vars.EditMode.ElementMode";
  const char* const tool = "Vars.EditMode.ToolMode";
  const char* const area = "Vars.EditMode.AreaTool";
  const char* const ray = "Vars.EditMode.RayCasting";
  const char* const path = "Vars.Viewport.ShortcutPathAsPrimary";
  const auto i = [](int value) { return NJIX::CRef(value); };
  const auto s = [](const char* value) { return NJIX::CRef(std::string(value)); };
  // Radios with the same path exclude one another, since they set one variable to different
  // values: the four Primitive Mode lines write 0 to 3 to ElementMode. Two lines with the same
  // path and value could not be told apart.
  const CRadio radios[] = {
      {JIXID_PRIM_MODE_SELECT_POINT_UI, "Primitive Mode Point", "F1", element, i(0), 3, 6, ""},
      {JIXID_PRIM_MODE_SELECT_EDGE_UI, "Primitive Mode Edge", "F2", element, i(1), 3, 7, ""},
      {JIXID_PRIM_MODE_SELECT_POLY_UI, "Primitive Mode Polygon", "F3", element, i(2), 3, 8, ""},
      {JIXID_PRIM_MODE_SELECT_MESH_UI, "Primitive Mode Island", "F4", element, i(3), 3, 9, ""},
      {JIXID_EDIT_MODE_SELECT_UI, "Edit Mode Select", "Q", tool, i(1), 3, 2,
       "Switch to edit mode selection (TIP: Press TAB + LMB for rapid access to Trans/Rot/Scal gizmo)"},
      {JIXID_SHOW_TRANSFORM_TOOL_UI, "Edit Mode Transform", "F5", tool, i(13), 11, 1,
       "Show transform tool when selection is not empty (Hit TAB key to display the tool whenever this button is "
       "down or not)."},
      {JIXID_EDIT_MODE_UNFOLD_PAINT_UI, "Edit Mode Unfold Brush", "F6", tool, i(9), 7, 8, ""},
      {JIXID_EDIT_MODE_OPTIMIZE_PAINT_UI, "Edit Mode Optimize Brush", "F7", tool, i(6), 8, 7, ""},
      {JIXID_EDIT_MODE_DENSITY_PAINT_UI, "Edit Mode Density Multiplier Map", "F8", tool, i(5), 7, 6,
       "Switch to edit mode density multiplier map. Once edited, a value of the density multiplier different from "
       "zero will change the UV polygon's area after running optimize."},
      {JIXID_EDIT_MODE_PIN_PAINT_UI, "Edit Mode Pin Map", "F9", tool, i(8), 3, 4, ""},
      {JIXID_EDIT_MODE_PROTECT_PAINT_UI, "Edit Mode Protect/Attract Map", "F10", tool, i(7), 8, 6, ""},
      {JIXID_EDIT_MODE_SPREAD_UI, "Edit Mode Spread", "F11", tool, i(10), 6, 4, ""},
      {JIXID_EDIT_MODE_PINCH_UI, "Edit Mode Pinch", "Ctrl-F11", tool, i(11), 6, 3, ""},
      {JIXID_EDIT_MODE_DRAG_UI, "Edit Mode Drag", "F12", tool, i(12), 6, 5, ""},
      {JIXID_AREA_TOOL_MODE_RECTANGLE_UI, "Area Tool Mode Rectangle", "", area, i(0), 7, 2, ""},
      {JIXID_AREA_TOOL_MODE_LASSO_UI, "Area Tool Mode Lasso", "", area, i(2), 7, 5, ""},
      {JIXID_AREA_TOOL_MODE_POLYLINES_UI, "Area Tool Mode Polyline", "", area, i(1), 7, 4,
       "RMB to add point, DRMB to finish, RMB to cancel, MMB to remove last point."},
      {JIXID_AREA_TOOL_MODE_CIRCLE_UI, "Area Tool Mode Circle ", "", area, i(3), 7, 3, ""},
      {JIXID_AREA_TOOL_RAY_CASTING_AUTO_UI, "Ray Casting Mode Auto", "", ray, s("Auto"), -1, -1,
       "Ray casting will be enabled only if polygon are displayed."},
      {JIXID_AREA_TOOL_RAY_CASTING_ON_UI, "Ray Casting Mode Enabled", "", ray, s("On"), -1, -1, ""},
      {JIXID_AREA_TOOL_RAY_CASTING_OFF_UI, "Ray Casting Mode Disabled", "", ray, s("Off"), -1, -1, ""},
      {JIXID_PATH_MODE_EDGE_LOOP_UI, "Edge Tool Loop", "B", path, NJIX::CRef(false), 2, 2, ""},
      {JIXID_PATH_MODE_EDGE_SHORTEST_PATH_UI, "Edge Tool Shortest Path", "V", path, NJIX::CRef(true), 2, 1, ""},
  };
  for (const CRadio& radio : radios) {
    // Without a help text the label and a full stop serve: "Edit Mode Spread" gives "Edit Mode
    // Spread.".
    const std::string help = *radio.help != '\0' ? radio.help : std::string(radio.label) + ".";
    CFeatureWidget& made = RegRadio(radio.id, NJixIds::MacroName(radio.id), Fixed(radio.path, radio.value), radio.label,
                                    radio.hotkey, help, radio.column, radio.row);
    // The edge-path radios mean something only while edges are picked.
    if (radio.id == JIXID_PATH_MODE_EDGE_LOOP_UI || radio.id == JIXID_PATH_MODE_EDGE_SHORTEST_PATH_UI)
      made.SetEnableCondition(NJIX::CRef(new CEditModeBoolBinder(CEditMode::ELEMENT_EDGE)));
  }
  RegToggle(JIXID_SHOW_SYMMETRY_DIALOG_UI, NJixIds::MacroName(JIXID_SHOW_SYMMETRY_DIALOG_UI),
            NJIX::CRef(new CBinder("Vars.UI.Display.DialogSymmetryShown", NJIX::CVal())), "Show Dialog...",
            "Ctrl-Alt-S", "Show / Hide the symmetry dialog.", 5, 9);
}

bool CFeatureEditModeToolBar::TwoColumns()
{
  const NJIX::CVal& prefs = CAppData::GetPrefs();
  // The preference tree starts below "Prefs", so the six characters of "Prefs." are cut off and
  // "UI.Frame.LayoutOptions.EditBarTwoColumns" is looked up.
  const std::string key = std::string(kTwoColumnsPath).substr(6);
  if (!prefs.Exists(key))
    return false;
  const NJIX::CVal& value = prefs.Get(key);
  // A value of another type is an error and not taken as false, so the message can name the full
  // path.
  if (value.GetType() != NJIX::VT_BOOL)
    throw NJIX::CExBadType(kTwoColumnsPath, NJIX::VT_BOOL, value.GetType());
  return value.GetBool();
}

void CFeatureEditModeToolBar::AddButton(wxWindow* window, CJIXStaticBoxSizer* group, int first, int second)
{
  const auto button = [&](int id) {
    return NWxFeatureControls::CreateBitmapButton(*this, window, JIXIDS(id), wxDefaultSize, 0, "");
  };
  if (second == -1) {
    group->Add(button(first), 0, wxEXPAND, 0);
    return;
  }
  if (TwoColumns()) {
    // Equal proportions give both buttons half of the row's width.
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(button(first), 1, 0, 0);
    row->Add(button(second), 1, 0, 0);
    group->Add(row, 0, wxEXPAND, 0);
    return;
  }
  group->Add(button(first), 0, wxEXPAND, 0);
  group->Add(button(second), 0, wxEXPAND, 0);
}

wxWindow* CFeatureEditModeToolBar::CreateWindow(wxWindow* parent, int id, WIN_TYPES type, const wxSize& size,
                                                const wxString& name)
{
  // Read first: a bad preference leaves no half-built strip behind.
  const bool twoColumns = TwoColumns();
  wxWindow* window = CFeaturePanel::CreateWindow(parent, id, type, size, name);
  // Groups go on in a further column when the strip is not tall enough.
  auto* strip = new wxWrapSizer(wxVERTICAL, wxEXTEND_LAST_ON_EACH_LINE | wxREMOVE_LEADING_SPACES);
  // Each pair is one row; -1 as its second id leaves the first button alone on the row.
  const auto group = [&](const char* title, std::initializer_list<std::pair<int, int>> rows) {
    auto* box = new CJIXStaticBoxSizer(wxVERTICAL, window, title, 1, 0);
    for (const auto& [first, second] : rows)
      AddButton(window, box, first, second);
    return box;
  };
  const auto place = [&](CJIXStaticBoxSizer* box) {
    strip->Add(box, 0, wxEXPAND, 0);
    strip->AddSpacer(3);
  };
  place(group("Edit.", {{JIXID_EDIT_MODE_SELECT_UI, -1},
                        {JIXID_SHOW_TRANSFORM_TOOL_UI, JIXID_EDIT_MODE_DRAG_UI},
                        {JIXID_EDIT_MODE_SPREAD_UI, JIXID_EDIT_MODE_PINCH_UI},
                        {JIXID_EDIT_MODE_UNFOLD_PAINT_UI, JIXID_EDIT_MODE_OPTIMIZE_PAINT_UI},
                        {JIXID_EDIT_MODE_DENSITY_PAINT_UI, JIXID_EDIT_MODE_PIN_PAINT_UI},
                        {JIXID_EDIT_MODE_PROTECT_PAINT_UI, -1}}));
  place(group("Prim.", {{JIXID_PRIM_MODE_SELECT_POINT_UI, JIXID_PRIM_MODE_SELECT_EDGE_UI},
                        {JIXID_PRIM_MODE_SELECT_POLY_UI, JIXID_PRIM_MODE_SELECT_MESH_UI}}));
  place(group("Area", {{JIXID_AREA_TOOL_MODE_RECTANGLE_UI, JIXID_AREA_TOOL_MODE_LASSO_UI},
                       {JIXID_AREA_TOOL_MODE_POLYLINES_UI, JIXID_AREA_TOOL_MODE_CIRCLE_UI}}));

  // The symmetry on/off and local-mode toggles are the application's own features.
  CFeature* root = this;
  // The buttons are made from the feature that holds their id, so the climb goes to the top of the
  // tree, the one feature without a parent.
  while (root->GetParent() != nullptr)
    root = root->GetParent();
  auto* symmetry = new CJIXStaticBoxSizer(wxVERTICAL, window, "Sym.", 1, 0);
  wxWindow* enabled = NWxFeatureControls::CreateBitmapButton(*root, window, JIXID_SYMMETRY_ENABLED_UI, wxDefaultSize, 0, "");
  wxWindow* dialog =
      NWxFeatureControls::CreateBitmapButton(*this, window, JIXID_SHOW_SYMMETRY_DIALOG_UI, wxDefaultSize, 0, "");
  if (twoColumns) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(enabled, 1, 0, 0);
    row->Add(dialog, 1, 0, 0);
    symmetry->Add(row, 0, wxEXPAND, 0);
  } else {
    symmetry->Add(enabled, 1, 0, 0);
    symmetry->Add(dialog, 1, 0, 0);
  }
  // The shorter label keeps the button from widening a strip of one column.
  symmetry->Add(NWxFeatureControls::CreateButton(*root, window, JIXID_SYMMETRY_LOCAL_MODE_ENABLE_UI,
                                                 twoColumns ? "Local" : "Loc", wxDefaultSize, 0),
                0, wxEXPAND, 0);
  place(symmetry);

  window->SetSizer(strip);
  // Sets the window's least size from the strip as it stands; the size handler replaces it as soon
  // as another width is needed.
  strip->SetSizeHints(window);
  // Lower than its groups, the strip wraps into a further column: the bar widens to hold it (its
  // least width is that of one column), and narrows again when the window grows taller.
  // Its least height is the tallest group's: a wrapped strip would otherwise ask for the height it
  // was given and keep the window from getting lower.
  int tallest = 0;
  for (wxSizerItem* item : strip->GetChildren())
    tallest = std::max(tallest, item->CalcMin().y);
  // The captures are copies because the handler runs long after this method has returned. The
  // strip belongs to the window through SetSizer, so its pointer holds as long as the window.
  window->Bind(wxEVT_SIZE, [window, strip, tallest](wxSizeEvent& event) {
    // Lets the toolkit's own size handling run as well, which lays out the strip.
    event.Skip();
    // Tells the wrap sizer the height it may fill, so that CalcMin answers the width of as many
    // columns as that height calls for.
    strip->InformFirstDirection(wxVERTICAL, event.GetSize().y, -1);
    const int width = strip->CalcMin().x;
    // A new least width causes another layout and with it another size event; stopping when the
    // width is unchanged ends that cycle.
    if (width <= 0 || width == window->GetMinSize().x)
      return;
    window->SetMinSize(wxSize(width, tallest));
    // The holders below the top-level window may have cached a best size from the old width, and
    // the layout below would otherwise reuse it.
    for (wxWindow* holder = window; holder != nullptr && !holder->IsTopLevel(); holder = holder->GetParent())
      holder->InvalidateBestSize();
    // The layout waits until this size event is done, because laying out the top window here would
    // resize the strip within its own handler. Pending calls go with the window when it is
    // destroyed.
    window->CallAfter([window] {
      if (wxWindow* top = wxGetTopLevelParent(window))
        top->Layout();
    });
  });
  return window;
}
