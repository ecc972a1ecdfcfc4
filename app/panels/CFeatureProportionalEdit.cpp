#include "app/panels/CFeatureProportionalEdit.h"

#include "app/base/CAppData.h"
#include "app/base/CEditMode.h"
#include "app/gl/CFeatureColorDB.h"
#include "app/gl/CGLCanvas.h"
#include "app/gl/CJIXGLWidget.h"
#include "app/panels/NMouseCircle.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/viewport/CFeatureViewport.h"
#include "app/widgets/CJIXCheckBox.h"
#include "app/widgets/CJIXChoice.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"

#include <wx/arrstr.h>
#include <wx/sizer.h>

#include <limits>

namespace {

NJIX::CRef Bound(const char* path)
{
  return NJIX::CRef(new CBinder(path, NJIX::CVal()));
}

constexpr int kTabKey = 9;

// The key held in the view the canvas belongs to; 0 for a canvas outside a viewport window.
int HeldKey(const CGLCanvas& canvas)
{
  const auto* window = dynamic_cast<const CFeatureViewport::CWindowViewport*>(canvas.GetParent());
  return window != nullptr ? window->GetFeature().GetLastKeyCode() : 0;
}

}

bool CFeatureProportionalEdit::CircleShown(const SCircleState& state)
{
  return state.focusOrCapture && !state.is3D && state.enabled && state.elementMode != CEditMode::ELEMENT_ISLAND &&
         (state.toolMode == CEditMode::TOOL_SELECT || state.heldKey == kTabKey);
}

CFeatureProportionalEdit::CFeatureProportionalEdit()
{
  SetLabel("Proportional Edit");
  SetHelp("Proportional editing spreads a move, a rotation or a scale of the selected points, edges or polygons to "
          "the primitives around the selection, less and less the farther they lie, following the fall-off "
          "profile up to the fall-off distance. Switch the mode on, select points, edges or polygons and transform "
          "them with the transform tools. The distance is measured along the mesh, not straight across. With the "
          "Select tool the fall-off circle follows the pointer in the UV view; with a transform tool it shows while "
          "Tab is held. Ctrl and the wheel change the distance while the Select tool is active.");
  const auto name = [](JIXIDS id) { return NJixIds::MacroName(id); };
  RegToggle(JIXID_PROPORTIONAL_EDITING_ENABLE_UI, name(JIXID_PROPORTIONAL_EDITING_ENABLE_UI),
            Bound("Vars.Proportional.Enabled"), "Enable Proportional Falloff Edit", "",
            "Enable proportional fall-off editing: transformations spread softly to the connected primitives within "
            "the fall-off distance, with the attenuation curve of the fall-off profile.",
            -1, -1);
  RegDouble(JIXID_PROPORTIONAL_EDITING_FALLOFF_DISTANCE_UI, name(JIXID_PROPORTIONAL_EDITING_FALLOFF_DISTANCE_UI),
            Bound("Vars.Proportional.FallOffDistance"), "Set The Proportional Falloff Distance",
            "Set the proportional editing falloff distance.", 0.0, std::numeric_limits<double>::max(), 0.0, 1.0,
            0.01);
  RegToggle(JIXID_PROPORTIONAL_EDITING_FALLOFF_DISTANCE_SCREEN_SPACE_UI,
            name(JIXID_PROPORTIONAL_EDITING_FALLOFF_DISTANCE_SCREEN_SPACE_UI),
            Bound("Vars.Proportional.FallOffDistanceScreenSpace"),
            "Set The Proportional Falloff Distance to Screen Space Mode", "",
            "On, the fall-off distance is relative to the viewport's size (1 is half its width, whatever the zoom); "
            "off, it is a distance in world space and follows the zoom.",
            -1, -1);
  RegInt(JIXID_PROPORTIONAL_EDITING_FALLOFF_TYPE_UI, name(JIXID_PROPORTIONAL_EDITING_FALLOFF_TYPE_UI),
         Bound("Vars.Proportional.FallOffProfileType"), "Set The Proportional Falloff Type",
         "Set the proportional editing falloff curve type.", 0, 5, 0, 5);
  RegToggle(JIXID_TRANSFORM_PROPORTIONAL_EDITING_PIN_MAP_ENABLED_UI,
            name(JIXID_TRANSFORM_PROPORTIONAL_EDITING_PIN_MAP_ENABLED_UI), Bound("Vars.Proportional.PinMapEnabled"),
            "Enable/Disable Pin Map Primitive For Proportional Mode", "",
            "Enable the pin map for proportional editing: the darker a vertex is in the pin map, the less it moves. "
            "Disabled, pinned primitives move freely without clearing the pin map.",
            4, 3);
  for (const JIXIDS id : {JIXID_PROPORTIONAL_EDITING_FALLOFF_DISTANCE_UI,
                          JIXID_PROPORTIONAL_EDITING_FALLOFF_DISTANCE_SCREEN_SPACE_UI,
                          JIXID_PROPORTIONAL_EDITING_FALLOFF_TYPE_UI,
                          JIXID_TRANSFORM_PROPORTIONAL_EDITING_PIN_MAP_ENABLED_UI})
    SetFeat(id).SetEnableCondition(Bound("Vars.Proportional.Enabled"));
}

CFeatureProportionalEdit::~CFeatureProportionalEdit()
{
  m_glWidgets.clear();
}

void CFeatureProportionalEdit::UpdateFromData(const NJIX::CRef&)
{
  m_glWidgets.clear();
  const NJIX::CVal& vars = CAppData::GetVars();
  const bool screenSpace = vars.GetBool("Proportional.FallOffDistanceScreenSpace");
  const float radius = float(vars.GetDouble("Proportional.FallOffDistance"));

  m_circle = std::make_unique<CJIXGLWidget>(NMouseCircle::kLayer);
  m_circle->SetPredicate([](CGLCanvas* canvas, unsigned) {
    const NJIX::CVal& now = CAppData::GetVars();
    const CEditMode& mode = CAppData::GetEditMode();
    SCircleState state;
    state.is3D = canvas->Is3D();
    state.focusOrCapture = canvas->HasFocusOrCapture();
    state.enabled = now.GetBool("Proportional.Enabled");
    state.elementMode = mode.GetElementMode();
    state.toolMode = mode.GetToolMode();
    state.heldKey = HeldKey(*canvas);
    return CircleShown(state);
  });
  const CGLProjector projector = NMouseCircle::Projector(screenSpace ? &NMouseCircle::HalfWidth : &NMouseCircle::WorldScale);
  CGLPen pen;
  const CColour& grid = CFeatureColorDB::DefaultGridLike;
  pen.colour = {grid.r / 255.0f, grid.g / 255.0f, grid.b / 255.0f, grid.a / 255.0f};
  pen.width = 1.0f;
  m_circle->AddCircle(projector, pen, CJIXGLWidget::kNoIndex, radius, NMouseCircle::kSegments, NMouseCircle::kLayer,
                      NMouseCircle::kLayer);
  m_glWidgets.push_back(m_circle.get());
}

wxWindow* CFeatureProportionalEdit::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                                 const wxString& title)
{
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  using namespace NWxFeatureControls;
  const int spacing = GetSpacing();
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* box = new CJIXStaticBoxSizer(wxVERTICAL, window, " ", GetBoxMargin(), 0);

  auto* distance = new wxBoxSizer(wxHORIZONTAL);
  distance->Add(CreateCtrlDouble(*this, box, JIXID_PROPORTIONAL_EDITING_FALLOFF_DISTANCE_UI, wxSize(80, -1),
                                 CJIXCtrlDouble::STYLE_SLIDER, "Falloff Distance"),
                1, wxEXPAND, 0);
  distance->Add(CreateButton(*this, box, JIXID_PROPORTIONAL_EDITING_FALLOFF_DISTANCE_SCREEN_SPACE_UI, "S",
                             wxDefaultSize, 0),
                0, wxEXPAND, 0);
  box->Add(distance, 0, wxEXPAND, 0);

  box->AddSpacer(spacing);
  wxArrayString profiles;
  for (const char* profile : {"Con", "Lin", "Sha", "Roo", "Spe", "Smo"})
    profiles.Add(profile);
  box->Add(CreateChoice(*this, box, JIXID_PROPORTIONAL_EDITING_FALLOFF_TYPE_UI, profiles, "Falloff Profile",
                        wxDefaultSize, 0),
           0, wxEXPAND, 0);
  box->AddSpacer(spacing);
  box->Add(CreateCheckBox(*this, box, JIXID_TRANSFORM_PROPORTIONAL_EDITING_PIN_MAP_ENABLED_UI, "Pin Map Enable",
                          wxDefaultSize, 0),
           0, wxEXPAND, 0);
  column->Add(box, 0, wxEXPAND, 0);

  window->Bind(wxEVT_CLOSE_WINDOW, &CFeatureProportionalEdit::OnCloseEvent, this);
  window->SetSizer(column);
  column->Fit(window);
  return window;
}

void CFeatureProportionalEdit::OnCloseEvent(wxCloseEvent&)
{
}
