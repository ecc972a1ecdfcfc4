/*
 * Keeps a brush settings panel in step with the record of the current tool under "Vars.Brushes."
 * and draws the matching mouse circle. Edits travel outwards: a handler updates the panel's local
 * copy and queues a command that sets the same entry of the record. UpdateFromData travels the
 * other way, copying the record into the local values, then adjusting the value limits, the
 * visible boxes and the circle. Reset and Invert bypass the record and queue a paint command on
 * the map named after the tool. The widget pointers that the refresh uses are set in CreateWindow,
 * so until then the refresh skips the widgets and updates only the values and the circle.
 */
#include "app/panels/CFeatureBrushMap.h"

#include "app/base/CAppData.h"
#include "app/base/CEditMode.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/frame/CFrame.h"
#include "app/gl/CCustomColorMapper.h"
#include "app/gl/CGLCanvas.h"
#include "app/gl/CJIXGLWidget.h"
#include "app/main/CApp.h"
#include "app/panels/NMouseCircle.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXChoice.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/params/CTaskParamsUnfold.h"

#include <wx/arrstr.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <limits>
#include <utility>

namespace {

// Throws std::bad_cast when the current application object is not a CApp.
CApp& App()
{
  return dynamic_cast<CApp&>(CAppData::Current());
}

// Binds to a full path among the application's data, for settings shared by all brushes; the
// per-tool settings use the local binder made in the constructor instead.
NJIX::CRef Bound(const char* path)
{
  return NJIX::CRef(new CBinder(path, NJIX::CVal()));
}

// Items of the "Brush Settings" box that only map brushes show: the value field and its spacer,
// the spacer above the painting toggles and their row.
constexpr std::size_t kValueItems[] = {0, 1};
// The indices follow the order of the Add calls in CreateWindow: value 0, spacer 1, pressure 2,
// spacer 3, radius 4, spacer 5, profile 6, spacer 7, toggles 8. An item inserted there shifts
// those after it, and both lists must follow.
constexpr std::size_t kPaintingItems[] = {7, 8};

// Values for the "PaintMode" entry that MapParams writes; they have to agree with what the paint
// command understands.
constexpr int kResetMode = 0;
constexpr int kInvertMode = 2;

}

// --- parameter builders

NJIX::CVal CFeatureBrushMap::MapParams(const std::string& mapName, int paintMode, const std::string& workingSet)
{
  // Starts from the entries that CTaskPaintParams sets up and overrides three of them, so anything
  // else keeps the task's defaults.
  NJIX::CVal params = NJIX::CTaskPaintParams();
  params.SetString("WorkingSet") = workingSet;
  params.SetString("MapName") = mapName;
  params.SetInt("PaintMode") = paintMode;
  return params;
}

// Narrows the view's working set to its selected islands if it has at least one, and otherwise
// keeps the whole set. Selected islands outside the view's set do not count: with such a selection
// alone, the command still covers every island of the view. The result is in string form because
// the paint parameters store it that way.
std::string CFeatureBrushMap::MapWorkingSet(const NJIX::CMultiMeshUV& mesh, unsigned viewFlags)
{
  const auto flags = static_cast<NJIX::IWS>(viewFlags);
  const bool anySelected = !mesh.WorkingSetIDs(flags | NJIX::IWS_SELECTED).empty();
  return NJIX::CMultiMeshUV::WorkingSetFlagsToStr(anySelected ? flags | NJIX::IWS_SELECTED : flags);
}

// Only the density and pin brushes take their colour from the value, through the same mapper
// functions that colour those maps; the other tools get a fixed colour and ignore it. The mapper's
// byte channels are scaled to 0..1, so 255 becomes 1.0 and 51 becomes 0.2.
std::array<float, 4> CFeatureBrushMap::CircleColour(int toolMode, double value)
{
  const auto bytes = [](const CColour& c) {
    return std::array<float, 4>{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
  };
  switch (toolMode) {
  case CEditMode::TOOL_DENSITY:
    return bytes(CCustomColorMapper::ColorDensityMap(float(value)));
  case CEditMode::TOOL_PIN:
    return bytes(CCustomColorMapper::ColorPinMap(float(value)));
  case CEditMode::TOOL_UNFOLD:
    return {0.0f, 0.5f, 0.5f, 1.0f};
  default:
    return {1.0f, 0.5f, 0.5f, 1.0f};
  }
}

// The map brushes show their circle in both views, the five local brushes only in the UV view, and
// any other tool shows none. A view without focus or capture shows nothing, whatever the tool.
bool CFeatureBrushMap::CircleShown(bool is3D, bool focusOrCapture, int toolMode)
{
  if (!focusOrCapture)
    return false;
  using E = CEditMode;
  switch (toolMode) {
  case E::TOOL_PIN:
  case E::TOOL_DENSITY:
  case E::TOOL_PROTECT:
    return true;
  case E::TOOL_UNFOLD:
  case E::TOOL_OPTIMIZE:
  case E::TOOL_SPREAD:
  case E::TOOL_PINCH:
  case E::TOOL_DRAG:
    return !is3D;
  default:
    return false;
  }
}

// --- construction

CFeatureBrushMap::CFeatureBrushMap()
{
  SetLabel("Brush Map");
  SetHelp("The settings of the brush of the current tool: the value a map brush paints, its pressure, its size "
          "and the profile of its fall-off from the centre. The density, pin and protect brushes paint their map "
          "in either view, and Reset and Invert act on that map; the unfold, optimize, spread, pinch and drag "
          "brushes work in the UV view, where the pin switch decides whether the pin map holds pinned primitives "
          "back. Ctrl and the wheel change the size in the views.");
  const double largest = std::numeric_limits<double>::max();
  // These local copies are what the fields display, and they are added before the binders that
  // name them. The numbers only serve until the first UpdateFromData finds a record for the tool.
  CVal::Add("BrushValue", NJIX::CRef(0.0));
  CVal::Add("BrushPressure", NJIX::CRef(0.0));
  CVal::Add("BrushRadius", NJIX::CRef(0.0));
  CVal::Add("BrushProfile", NJIX::CRef(1));
  CVal::Add("BrushPinMapEnabled", NJIX::CRef(false));
  const auto local = [this](const char* key) { return NJIX::CRef(new CBinder(this, key, NJIX::CVal(), false)); };
  const auto name = [](JIXIDS id) { return NJixIds::MacroName(id); };

  // The fields only show the local copy: the handlers write it and the record.
  RegDouble(JIXID_BRUSH_VALUE_UI, name(JIXID_BRUSH_VALUE_UI), local("BrushValue"), "Brush Value", "Brush value.",
            -largest, largest, -largest, largest, 0.1)
      .SetUIToDataBinder(NJIX::CRef());
  RegDouble(JIXID_BRUSH_PRESSURE_UI, name(JIXID_BRUSH_PRESSURE_UI), local("BrushPressure"), "Brush Pressure",
            "Brush pressure/opacity.", 0.0, 1.0, 0.0, 1.0, 0.1)
      .SetUIToDataBinder(NJIX::CRef());
  RegDouble(JIXID_BRUSH_RADIUS_UI, name(JIXID_BRUSH_RADIUS_UI), local("BrushRadius"), "Brush Size",
            "Brush size in painting mode.", 0.0, 1.0, 0.0, 1.0, 0.1)
      .SetUIToDataBinder(NJIX::CRef());
  // The range 0 to 5 matches the six profile names that CreateWindow puts in the choice; adding a
  // name means raising it too.
  RegInt(JIXID_BRUSH_PROFILE_UI, name(JIXID_BRUSH_PROFILE_UI), local("BrushProfile"), "Brush Profile",
         "Define how the influence of the brush will decrease versus the brush's center distance.", 0, 5, 0, 5)
      .SetUIToDataBinder(NJIX::CRef());
  RegToggle(JIXID_BRUSH_USENORMAL_ENABLED_UI, name(JIXID_BRUSH_USENORMAL_ENABLED_UI),
            Bound("Vars.Viewport.PaintUseNormalEnabled"), "Brush Use Normal Enable", "",
            "Enable or disable the influence of normal for brush painting actions.", -1, -1);
  RegToggle(JIXID_BRUSH_RAYCAST_ENABLED_UI, name(JIXID_BRUSH_RAYCAST_ENABLED_UI),
            Bound("Vars.Viewport.PaintRaycastEnabled"), "Brush Ray Casting Enable", "",
            "Enable or disable ray casting for brush painting actions.", -1, -1);
  RegToggle(JIXID_TRANSFORM_MODIFY_PIN_MAP_ENABLED_UI, name(JIXID_TRANSFORM_MODIFY_PIN_MAP_ENABLED_UI),
            local("BrushPinMapEnabled"), "Enable/Disable Pin Map For Local Brush Tools", "",
            "With the pin map enabled, the darker a vertex is in the pin map, the less the local brush tools move "
            "it. Disable it to move pinned primitives without clearing the pin map.",
            4, 3);
  RegButton(JIXID_MAP_RESET_UI, name(JIXID_MAP_RESET_UI), "Reset Map", "",
            "Will set the current map to his neutral value (on selected islands, or all islands if none selected)",
            -1, -1);
  RegButton(JIXID_MAP_INVERT_UI, name(JIXID_MAP_INVERT_UI), "Invert Map", "",
            "Will invert the current map (on selected islands, or all islands if none selected)", -1, -1);
}

CFeatureBrushMap::~CFeatureBrushMap()
{
  // The list holds a raw pointer to the circle that m_circle owns, so it is emptied before the
  // members are destroyed.
  m_glWidgets.clear();
}

// --- handlers

std::string CFeatureBrushMap::RecordPath()
{
  const int tool = CAppData::GetEditMode().GetToolMode();
  const std::string name = CEditMode::ToolModeName(static_cast<CEditMode::TOOLMODES>(tool));
  // The lookup starts inside the variables, while the returned path carries the "Vars." level that
  // the set command needs. An empty string means that the tool has no brush record.
  return CAppData::GetVars().Exists("Brushes." + name) ? "Vars.Brushes." + name : std::string();
}

// Changes the record through a queued command rather than directly. For a tool without a record
// nothing is queued, and only the local copy written by the handler changes.
void CFeatureBrushMap::SetRecord(const std::string& key, NJIX::CRef value)
{
  const std::string record = RecordPath();
  if (record.empty())
    return;
  App().ExecuteCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam(record + "." + key, std::move(value), false, false),
                       true, false, false);
}

void CFeatureBrushMap::OnSpinDoubleEvent(CCommandEvent& event)
{
  // Both writes are needed: the fields were registered with an empty UI-to-data binder, so they do
  // not store an edit themselves. The local key and the record key differ, as in "BrushRadius" and
  // "Radius".
  const auto write = [&](const char* local, const char* key) {
    SetDouble(local) = event.real;
    SetRecord(key, NJIX::CRef(event.real));
  };
  switch (event.id) {
  case JIXID_BRUSH_VALUE_UI:
    write("BrushValue", "Value");
    break;
  case JIXID_BRUSH_PRESSURE_UI:
    write("BrushPressure", "Pressure");
    break;
  case JIXID_BRUSH_RADIUS_UI:
    write("BrushRadius", "Radius");
    break;
  default:
    break;
  }
}

// The profile's number goes to the record under "ProfileType", the one entry whose name does not
// follow from the local key.
void CFeatureBrushMap::OnChoiceEvent(CCommandEvent& event)
{
  if (event.id != JIXID_BRUSH_PROFILE_UI)
    return;
  SetInt("BrushProfile") = event.integer;
  SetRecord("ProfileType", NJIX::CRef(event.integer));
}

void CFeatureBrushMap::OnCommandEvent(CCommandEvent& event)
{
  switch (event.id) {
  case JIXID_TRANSFORM_MODIFY_PIN_MAP_ENABLED_UI: {
    const bool on = event.integer != 0;
    SetBool("BrushPinMapEnabled") = on;
    SetRecord("__PinMapEnabled", NJIX::CRef(on));
    break;
  }
  case JIXID_MAP_RESET_UI:
  case JIXID_MAP_INVERT_UI: {
    CApp& app = App();
    const int tool = CAppData::GetEditMode().GetToolMode();
    // The view in which the button was pressed decides which islands are affected, and
    // MapWorkingSet then narrows them to the selected ones if there are any.
    const auto view = static_cast<CAppData::VIEWPORTS>(app.EvtToVP(event.objectId));
    const std::string workingSet =
        MapWorkingSet(std::as_const(app.GetLib()).GetMultiMesh(), CAppData::GetWorkingSetFlags(view, false, false));
    // The map has the same name as the tool that paints it, so the current tool alone decides
    // which map is reset or inverted.
    const std::string map = CEditMode::ToolModeName(static_cast<CEditMode::TOOLMODES>(tool));
    app.ExecuteCommand(JIXID_CMD_PAINT_MAP,
                       MapParams(map, event.id == JIXID_MAP_RESET_UI ? kResetMode : kInvertMode, workingSet), true,
                       false, false);
    break;
  }
  default:
    break;
  }
}

// --- refresh

void CFeatureBrushMap::UpdateFromData(const NJIX::CRef&)
{
  const int tool = CAppData::GetEditMode().GetToolMode();
  const std::string name = CEditMode::ToolModeName(static_cast<CEditMode::TOOLMODES>(tool));
  const NJIX::CVal& vars = CAppData::GetVars();
  // A tool without a record leaves the values, the boxes and the circle as the previous brush set
  // them.
  if (!vars.Exists("Brushes." + name))
    return;
  // The boxes shown below change the panel's height: the main window lays itself out after this.
  if (wxWindow* window = m_window.get())
    if (auto* frame = dynamic_cast<CFrame*>(wxGetTopLevelParent(window)))
      frame->PostSizeEvent();

  const NJIX::CVal& record = vars.Get("Brushes." + name);
  // The record itself tells the two kinds of brush apart: one with a "Value" of type double paints
  // a map, any other is a local brush. A "Value" of another type counts as absent.
  const bool mapBrush = record.Exists("Value") && record.Get("Value").GetType() == NJIX::VT_DOUBLE;
  if (mapBrush) {
    SetDouble("BrushValue") = record.GetDouble("Value");
  } else {
    // Local brushes have no value to paint, so the hidden field gets a neutral 1.0. Only they read
    // the pin switch, since its box is shown for them alone.
    SetDouble("BrushValue") = 1.0;
    if (record.Exists("__PinMapEnabled"))
      SetBool("BrushPinMapEnabled") = record.GetBool("__PinMapEnabled");
  }
  // An entry missing from the record leaves the local copy at its former value.
  if (record.Exists("Pressure"))
    SetDouble("BrushPressure") = record.GetDouble("Pressure");
  if (record.Exists("Radius"))
    SetDouble("BrushRadius") = record.GetDouble("Radius");
  if (record.Exists("ProfileType"))
    SetInt("BrushProfile") = record.GetInt("ProfileType");

  if (m_window.get() != nullptr && m_value != nullptr) {
    const NJIX::CVal& maps = CAppData::GetLib().GetMultiMesh().Get("Maps");
    // The range 0 to 1 applies when the mesh has no map of the tool's name, as can happen with
    // local brushes.
    double low = 0.0, high = 1.0;
    if (maps.Exists(name)) {
      low = maps.Get(name).GetDouble("MinValue");
      high = maps.Get(name).GetDouble("MaxValue");
    }
    // The limits go both to the registered control and to the live widget, because the widget
    // exists already and would otherwise keep the range of the previous map.
    auto& field = dynamic_cast<CFeatureWidget&>(SetFeat(JIXID_BRUSH_VALUE_UI));
    field.minimum = field.uiMinimum = low;
    field.maximum = field.uiMaximum = high;
    m_value->SetLimits(low, high);
    m_value->SetUIMin(low);
    m_value->SetUIMax(high);
    ShowParts(mapBrush);
  }
  RebuildCircle(record, tool);
}

void CFeatureBrushMap::ShowParts(bool mapBrush)
{
  for (const std::size_t item : kValueItems)
    m_settings->Show(item, mapBrush);
  for (const std::size_t item : kPaintingItems)
    m_settings->Show(item, mapBrush);
  // The preference acts as a master switch for the two lower boxes: when it is off both are
  // hidden, and when it is on exactly one shows, Map for map brushes and Constrains for the
  // others.
  const bool expanded = CAppData::GetPrefs().GetBool("UI.Display.UseBrush");
  m_map->Show(mapBrush && expanded);
  m_constrains->Show(!mapBrush && expanded);
  // Showing or hiding sizer items does not move the rest by itself. The box is laid out first and
  // then the window, so the space of hidden parts is given back.
  m_settings->Layout();
  if (wxWindow* window = m_window.get())
    window->Layout();
}

void CFeatureBrushMap::RebuildCircle(const NJIX::CVal& record, int toolMode)
{
  // Must come before m_circle is replaced below: that assignment destroys the old circle, and the
  // list would be left with a dangling pointer.
  m_glWidgets.clear();
  // The record's entries as the brush reads them, with the brush's own defaults where one is missing.
  const auto entry = [&record](const char* key, double fallback) {
    return record.Exists(key) && record.Get(key).GetType() == NJIX::VT_DOUBLE ? record.GetDouble(key) : fallback;
  };
  const double value = entry("Value", 1.0);
  const double pressure = entry("Pressure", 1.0);
  const double radius = entry("Radius", 1.0);
  m_circle = std::make_unique<CJIXGLWidget>(NMouseCircle::kLayer);
  // The tool is read when the canvas draws: a tool without a record leaves this circle in place.
  m_circle->SetPredicate([](CGLCanvas* canvas, unsigned) {
    return CircleShown(canvas->Is3D(), canvas->HasFocusOrCapture(), CAppData::GetEditMode().GetToolMode());
  });
  // Colour, width and radius are fixed when the circle is built, unlike its visibility, so a
  // change in the record shows only after the next refresh.
  const std::array<float, 4> colour = CircleColour(toolMode, value);
  CGLPen pen;
  pen.colour = {colour[0], colour[1], colour[2], colour[3]};
  // The line thickness shows the pressure: 0 gives 0.5, 0.5 gives 2.5 and 1 gives 4.5. The added
  // 0.5 keeps the circle visible at zero pressure.
  pen.width = float(pressure * 4.0 + 0.5);
  m_circle->AddCircle(NMouseCircle::Projector(&NMouseCircle::HalfWidth), pen, CJIXGLWidget::kNoIndex,
                      float(radius), NMouseCircle::kSegments, NMouseCircle::kLayer, NMouseCircle::kLayer);
  m_glWidgets.push_back(m_circle.get());
}

// --- window

wxWindow* CFeatureBrushMap::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                         const wxString& title)
{
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  m_window = window;
  using namespace NWxFeatureControls;
  const int spacing = GetSpacing();
  auto* column = new wxBoxSizer(wxVERTICAL);

  m_settings = new CJIXStaticBoxSizer(wxVERTICAL, window, "Brush Settings", GetBoxMargin(), 0);
  // The value field is kept in a member because its limits change with the tool. It must stay the
  // first item of the box, since ShowParts hides it by index.
  m_value = CreateCtrlDouble(*this, m_settings, JIXID_BRUSH_VALUE_UI, wxSize(150, -1), 0, "Value");
  m_settings->Add(m_value, 0, wxEXPAND, 0);
  m_settings->AddSpacer(spacing);
  m_settings->Add(CreateCtrlDouble(*this, m_settings, JIXID_BRUSH_PRESSURE_UI, wxSize(150, -1), 0, "Pressure"), 0,
                  wxEXPAND, 0);
  m_settings->AddSpacer(spacing);
  m_settings->Add(CreateCtrlDouble(*this, m_settings, JIXID_BRUSH_RADIUS_UI, wxSize(150, -1), 0, "Radius"), 0,
                  wxEXPAND, 0);
  m_settings->AddSpacer(spacing);
  // The position in this list is the profile number, from "Con" at 0 to "Smo" at 5, so reordering
  // the names would change the meaning of stored records.
  wxArrayString profiles;
  for (const char* profile : {"Con", "Lin", "Sha", "Roo", "Spe", "Smo"})
    profiles.Add(profile);
  m_settings->Add(CreateChoice(*this, m_settings, JIXID_BRUSH_PROFILE_UI, profiles, "Profile ", wxDefaultSize, 0), 0,
                  wxEXPAND, 0);
  m_settings->AddSpacer(spacing);
  auto* painting = new wxBoxSizer(wxHORIZONTAL);
  painting->Add(CreateButton(*this, m_settings, JIXID_BRUSH_RAYCAST_ENABLED_UI, "Ray Cast", wxDefaultSize, 0), 1,
                wxEXPAND, 0);
  painting->Add(CreateButton(*this, m_settings, JIXID_BRUSH_USENORMAL_ENABLED_UI, "Use Normal", wxDefaultSize, 0), 1,
                wxEXPAND, 0);
  m_settings->Add(painting, 0, wxEXPAND, 0);
  column->Add(m_settings, 0, wxEXPAND, 0);

  // This box and the Map box are both created up front; ShowParts later decides which one is
  // visible, so switching tools needs no new widgets.
  m_constrains = new CJIXStaticBoxSizer(wxHORIZONTAL, window, "Constrains", GetBoxMargin(), 0);
  m_constrains->Add(new wxStaticText(m_constrains, wxID_ANY, "Pin Enable"), 0, wxALIGN_CENTER_VERTICAL, 0);
  m_constrains->AddStretchSpacer(1);
  m_constrains->Add(
      CreateBitmapButton(*this, m_constrains, JIXID_TRANSFORM_MODIFY_PIN_MAP_ENABLED_UI, wxDefaultSize, 0, ""), 0,
      wxEXPAND, 0);
  column->Add(m_constrains, 0, wxEXPAND, 0);

  m_map = new CJIXStaticBoxSizer(wxHORIZONTAL, window, "Map", GetBoxMargin(), 0);
  m_map->Add(CreateButton(*this, m_map, JIXID_MAP_RESET_UI, "Reset", wxDefaultSize, 0), 1, wxEXPAND, 0);
  m_map->AddSpacer(1);
  m_map->Add(CreateButton(*this, m_map, JIXID_MAP_INVERT_UI, "Invert", wxDefaultSize, 0), 1, wxEXPAND, 0);
  column->Add(m_map, 0, wxEXPAND, 0);

  window->Bind(wxEVT_CLOSE_WINDOW, &CFeatureBrushMap::OnCloseEvent, this);
  window->SetSizer(column);
  column->Fit(window);
  return window;
}

// Handling the event without calling Skip keeps it from the default wx handler, which would
// destroy a top-level frame; the widget pointers kept by the panel thus stay usable after a close
// request.
void CFeatureBrushMap::OnCloseEvent(wxCloseEvent&)
{
}
