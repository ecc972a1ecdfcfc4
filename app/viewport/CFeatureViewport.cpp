/*
 * Runs one view of the mesh, 3D or UV: its window, its OpenGL canvas, its button bar and the state
 * machine that turns input into edits. Construction registers the controls and builds the machine
 * on an adapter, and CreateWindow later makes the canvas, hands it to the adapter and binds the
 * input events. Settings go round in a loop: a button posts a set command to the application, and
 * the next refresh pass copies the stored values into the canvas. The feature and its windows
 * point at each other, so whichever dies first clears the other's pointer. The canvas pointer is
 * null while no window holds one, and the refresh passes and button commands test it first.
 */
#include "app/viewport/CFeatureViewport.h"

#include "app/base/CAppData.h"
#include "app/base/CAppPrefs.h"
#include "app/base/CAppVars.h"
#include "app/base/CEditMode.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/gl/CFeatureColorDB.h"
#include "app/gl/CGLCanvas.h"
#include "app/gl/CJIXGLWidget.h"
#include "app/gl/NSelectionOps.h"
#include "app/main/CApp.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CCustomBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/viewport/COperation.h"
#include "app/viewport/CViewportView.h"
#include "app/widgets/CFeaturePanel.h"
#include "app/widgets/CJIXPanel.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CTriUV.h"

#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/wrapsizer.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Borrowed, not copied: the object must outlive its use by GetOperations. Null selects the
// built-in operations.
const COperation* g_operations = nullptr;

// The viewport's canvas as its states see it.
class CCanvasView : public CViewportView {
public:
  // Set by CreateWindow and cleared when the window holding the canvas is destroyed, in step with
  // the feature's m_canvas. The methods below use it without a test, so the state machine may be
  // driven only while a canvas exists.
  CGLCanvas* canvas = nullptr;

  void OnBeginNavigate() override { canvas->OnBeginNavigate(); }
  void OnOperationPan(const wxMouseEvent& event) override { canvas->OnOperationPan(event); }
  void OnOperationOrbit(const wxMouseEvent& event) override { canvas->OnOperationOrbit(event); }
  void OnOperationZoom(const wxMouseEvent& event) override { canvas->OnOperationZoom(event); }
  void WheelZoom(int x, int y, double amount) override
  {
    canvas->Zoom(x, y, amount);
    // Redrawn at once, so that each wheel notch shows before the next one is handled.
    canvas->Refresh(CGLCanvas::RMODE_NOW);
  }
  double FieldOfView() const override { return canvas->GetCamera().fieldOfView; }
  bool ViewRotation() const override { return canvas->GetCamera().viewRotation; }
  void SetLastMouse(double x, double y) override { canvas->lastMouse = NJIX::CVector2(x, y); }
  void SetPressPosition(int x, int y) override { canvas->pressPosition = wxPoint(x, y); }
  void SetPivotUnderMouse() override
  {
    // Orbiting turns around the mesh point under the pointer; when the pointer hits nothing, p
    // holds no position and the camera's target serves instead.
    CCamera& camera = canvas->GetCamera();
    NJIX::CVector3 p;
    camera.pivot = canvas->PositionUnderMouse(p) ? p : camera.target;
  }
  void OnOperationEdgeSelection(NJIX::CTaskSelectParams params) override
  {
    canvas->OnOperationEdgeSelection(std::move(params));
  }
  void OnOperationTriSelection(NJIX::CTaskSelectParams params) override
  {
    canvas->OnOperationTriSelection(std::move(params));
  }
  void OnOperationStartAreaSelection(const CEditMode& mode) override { canvas->OnOperationStartAreaSelection(mode); }
  void OnOperationProcessingAreaSelection(const CEditMode& mode) override
  {
    canvas->OnOperationProcessingAreaSelection(mode);
  }
  void OnOperationSuspendAreaSelection(const CEditMode& mode) override
  {
    canvas->OnOperationSuspendAreaSelection(mode);
  }
  void OnOperationEndAreaSelection(bool select, bool reset) override
  {
    canvas->OnOperationEndAreaSelection(select, reset);
  }
  std::size_t AreaPointsNB() const override { return canvas->GetAreaOutline().size(); }
  void RemoveLastAreaPoint() override { canvas->RemoveLastAreaPoint(); }
  void GetPressPosition(int& x, int& y) const override
  {
    x = canvas->pressPosition.x;
    y = canvas->pressPosition.y;
  }
  void AddMagicWandParams(NJIX::CTaskSelectParams& params) const override
  {
    NSelectionOps::AddMagicWandParams(params, CAppData::GetPrefs());
  }
  bool Is3D() const override { return canvas->Is3D(); }
  void OnOperationStartMoveSingleIsland(const CEditMode& mode) override
  {
    canvas->OnOperationStartMoveSingleIsland(mode);
  }
  void OnOperationEndMoveSingleIsland(const CEditMode& mode) override { canvas->OnOperationEndMoveSingleIsland(mode); }
  void OnOperationStartMove(const CEditMode& mode, bool resetIfUnselected, NJIX::CVector2 center) override
  {
    canvas->OnOperationStartMove(mode, resetIfUnselected, center);
  }
  void OnOperationProcessingMoveRotation(const CEditMode& mode) override
  {
    canvas->OnOperationProcessingMoveRotation(mode);
  }
  void OnOperationProcessingMoveScale(const CEditMode& mode) override { canvas->OnOperationProcessingMoveScale(mode); }
  void OnOperationProcessingMoveTranslation(const CEditMode& mode) override
  {
    canvas->OnOperationProcessingMoveTranslation(mode);
  }
  void OnOperationEndMove(const CEditMode& mode) override { canvas->OnOperationEndMove(mode); }
  void SetBeginOperationMode(const CEditMode& mode) override
  {
    // Kept in the application's variables under one key, so both viewports share it: the mode
    // stored when an operation begins is what GetBeginOperationMode returns until the next store,
    // even if the current edit mode changes meanwhile.
    CAppData::GetVars().SetAs<CEditMode>("EditModeBeginOperation") = mode;
  }
  const CEditMode& GetBeginOperationMode() const override
  {
    return CAppData::GetVars().GetAs<CEditMode>("EditModeBeginOperation");
  }
  void OnOperationPaint(int step, const std::string& mapName) override { canvas->OnOperationPaint(step, mapName); }
  void OnOperationOptimizePaint(int step) override { canvas->OnOperationOptimizePaint(step); }
  void OnOperationUnfoldPaint(int step) override { canvas->OnOperationUnfoldPaint(step); }
  void OnOperationSpreadPinchDrag(const CEditMode& mode, int step) override
  {
    canvas->OnOperationSpreadPinchDrag(mode, step);
  }
  void OnOperationBrushSizeWheel(int wheelRotation) override { canvas->OnOperationBrushSizeWheel(wheelRotation); }
  void OnOperationMagicWandSizeWheel(bool absolute, int wheelRotation) override
  {
    canvas->OnOperationMagicWandSizeWheel(absolute, wheelRotation);
  }
  bool ReadBool(const std::string& path) const override
  {
    // rfind with position 0 matches at the start only, which makes it a prefix test. The prefix is
    // then cut off, 6 characters for "Prefs." and 5 for "Vars.": "Vars.Layout.ViewportsMode" is
    // looked up in the variables as "Layout.ViewportsMode". A path with neither prefix goes whole
    // to the application's data.
    if (path.rfind("Prefs.", 0) == 0)
      return CAppData::GetPrefs().GetBool(path.substr(6));
    if (path.rfind("Vars.", 0) == 0)
      return CAppData::GetVars().GetBool(path.substr(5));
    return CAppData::GetData()->GetBool(path);
  }
};

// Binds a control to the value at a path, with an empty value in place of a fixed one; used for
// plain on/off settings such as the lighting.
NJIX::CRef Bound(const std::string& path)
{
  return NJIX::CRef(new CBinder(path, NJIX::CVal()));
}

// Binds a control to one particular value of a setting, so several controls can share a path and
// act as a choice: the three polygon mode toggles bind the same ShadingMode to 0, 1 and 2.
template <class T>
NJIX::CRef Bound(const std::string& path, T fixed)
{
  return NJIX::CRef(new CBinder(path, *NJIX::CRef(fixed)));
}

// A bool computed at every refresh; `pick` runs when the user picks the control.
NJIX::CRef Custom(std::function<bool()> shown, std::function<void()> pick = {})
{
  return NJIX::CRef(new CCustomBinder(
      NJIX::VT_BOOL, [shown = std::move(shown)](CCustomBinder& binder) { binder.SetComputed().SetBool() = shown(); },
      [pick = std::move(pick)](CCustomBinder&, const NJIX::CVal&) {
        // A condition passes no pick function, and calling an empty std::function would throw.
        if (pick)
          pick();
      }));
}

// Which views are shown: 0 for both, 1 for the 3D view alone, 2 for the UV view alone.
int ViewportsMode()
{
  return CAppData::GetVars().GetInt("Layout.ViewportsMode");
}

// The widest item of a sizer at its least size.
int WidestItem(wxSizer& sizer)
{
  // CalcMin is not a const method, hence the cast. A sizer without items gives 0.
  int widest = 0;
  for (const wxSizerItem* item : sizer.GetChildren())
    widest = std::max(widest, const_cast<wxSizerItem*>(item)->CalcMin().x);
  return widest;
}

// OpenGL attributes: RGBA, double buffer and the deepest depth buffer the display offers.
wxGLAttributes ChooseAttributes()
{
  // Tried from the deepest down, and the first depth the display supports wins: a display without
  // 32 bits but with 24 gets 24.
  for (const int depth : {32, 24, 16}) {
    wxGLAttributes attributes;
    attributes.PlatformDefaults().RGBA().DoubleBuffer().Depth(depth).EndList();
    if (wxGLCanvas::IsDisplaySupported(attributes))
      return attributes;
  }
  // Reached when none of the three depths is supported. The user is told, and the platform's
  // defaults are returned so that the canvas can still be constructed with some attributes.
  wxMessageBox("No OpenGL attribs available", "OpenGL Fatal Error", wxOK | wxCENTRE);
  wxGLAttributes attributes;
  attributes.PlatformDefaults().Defaults().EndList();
  return attributes;
}

}

// --- window

CFeatureViewport::CWindowViewport::CWindowViewport(wxWindow* parent, int id, const wxSize& size,
                                                   const wxString& name)
    : wxPanel(parent, id, wxDefaultPosition, size, wxTAB_TRAVERSAL | wxNO_BORDER | wxFULL_REPAINT_ON_RESIZE, name)
{
}

// Builds a complete viewport window from a parent alone. It joins the application's feature for
// that view when there is one; otherwise it creates and owns a feature. That feature gets a null
// parent so that its constructor makes no window of its own, and CreateWindow then fills this one,
// recognising it by its type, its matching id and its still empty m_feature.
CFeatureViewport::CWindowViewport::CWindowViewport(wxWindow* parent, bool is3D)
    : CWindowViewport(parent, is3D ? kId3D : kIdUV, wxDefaultSize, "Viewport")
{
  CFeatureViewport* feature = Find(is3D);
  if (feature == nullptr) {
    m_ownFeature = std::make_unique<CFeatureViewport>(nullptr, is3D ? kId3D : kIdUV, is3D);
    feature = m_ownFeature.get();
  }
  feature->CreateWindow(this, GetId(), WIN_PANEL, wxDefaultSize, "Viewport");
}

// Takes the window out of its feature, which may live on and create another one later. A null
// m_feature means the feature went first and there is nothing left to undo.
CFeatureViewport::CWindowViewport::~CWindowViewport()
{
  if (m_feature != nullptr) {
    std::erase(m_feature->m_windows, this);
    // The feature follows the canvas of its latest window. If a newer window has replaced this
    // one's canvas, the pointers belong to that window and must stay; otherwise both are cleared,
    // as the canvas is destroyed with its parent.
    if (m_feature->m_canvas != nullptr && m_feature->m_canvas->GetParent() == this) {
      m_feature->m_canvas = nullptr;
      static_cast<CCanvasView&>(*m_feature->m_view).canvas = nullptr;
    }
  }
}

CGLCanvas* CFeatureViewport::CWindowViewport::GetCanvas() const
{
  return m_feature->GetCanvas();
}

bool CFeatureViewport::CWindowViewport::Is3D() const
{
  return m_feature->Is3D();
}

// --- construction

CFeatureViewport::CFeatureViewport(wxWindow* parent, int id, bool is3D)
    : m_is3D(is3D), m_view(std::make_unique<CCanvasView>())
{
  SetLabel(is3D ? "Viewport 3D" : "Viewport UV");
  RegisterControls();
  Add("LastKeyCode", NJIX::CRef(0));
  // The view's windows keep an empty tooltip whatever the hotkeys become.
  SetToolTipEnabled(false);
  // The machine receives the operations here, so a later SetOperations does not change what this
  // viewport was given. It also keeps working through the adapter, whose canvas is still null
  // until CreateWindow runs.
  m_machine = std::make_unique<CViewportMachine>(GetOperations(), *m_view);
  // Without a parent the feature exists with no window, and the caller must call CreateWindow
  // before anything can be drawn.
  if (parent != nullptr)
    CreateWindow(parent, id, WIN_FRAME, wxDefaultSize, "Viewport");
}

CFeatureViewport::~CFeatureViewport()
{
  *m_alive = nullptr;
  // The widget list holds plain pointers, so the overlay has to leave it before it is freed with
  // this object. Its predicate also points at this feature's state machine.
  std::erase(m_glWidgets, m_areaOverlay.get());
  // The windows may outlive the feature; a cleared pointer tells their destructors not to touch
  // it.
  for (CWindowViewport* window : m_windows)
    window->m_feature = nullptr;
}

// Call it before the viewports are constructed, since they read the operations at that moment.
// Null goes back to the built-in ones.
void CFeatureViewport::SetOperations(const COperation* operations)
{
  g_operations = operations;
}

const COperation& CFeatureViewport::GetOperations()
{
  static const COperation builtIn;
  return g_operations != nullptr ? *g_operations : builtIn;
}

// Looks among the direct children of the application's root feature. The answer is null when there
// is no application (the access throws, and the exception ends here), when the root is not a
// feature, when it has no child with the id, or when that child is not a viewport.
CFeatureViewport* CFeatureViewport::Find(bool is3D)
{
  try {
    auto* root = dynamic_cast<CFeature*>(&CAppData::Current());
    if (root == nullptr)
      return nullptr;
    const JIXIDS id = is3D ? JIXID_CUSTOM_CANVAS_3D : JIXID_CUSTOM_CANVAS_UV;
    const auto found = root->GetChildrenFeats().find(id);
    return found == root->GetChildrenFeats().end() ? nullptr : dynamic_cast<CFeatureViewport*>(found->second.get());
  } catch (const NJIX::CEx&) {
    return nullptr;
  }
}

std::string CFeatureViewport::SettingsPath() const
{
  // Both results start with "Vars.": the full path is for binders and PostSet, while code that
  // reads the variables directly cuts those 5 characters with substr(5).
  return m_is3D ? "Vars.Viewport.Viewport3D" : "Vars.Viewport.ViewportUV";
}

// Changes a setting through the application's set command instead of writing it in place. The
// value is cloned because the command needs one of its own and the caller's is often a temporary.
// The current application must be a CApp, or the cast throws.
void CFeatureViewport::PostSet(const std::string& path, const NJIX::CVal& value)
{
  auto& app = dynamic_cast<CApp&>(CAppData::Current());
  app.ExecuteCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam(path, NJIX::CRef(value.Clone()), false, false), true,
                     false, false);
}

// Registers the controls without creating any window; CreateButtons later makes buttons for some
// of them, and the rest act by hotkey or from elsewhere. Id() gives each view its own id for the
// same control, since an id names a single feature in the tree. The macro name is still made from
// the common id.
void CFeatureViewport::RegisterControls()
{
  const std::string vp = SettingsPath();
  const std::string vpVars = vp.substr(5);
  const bool is3D = m_is3D;
  // Icons are given as (row, column) of the mosaic.
  const auto toggle = [this](JIXIDS id, NJIX::CRef binder, const std::string& label, const std::string& hotkey,
                             const std::string& help, int row, int column) -> CFeatureWidget& {
    // The helpers take the icon as row, column, as the tables below are written, but registration
    // wants the column first: the arguments are swapped here on purpose. An icon of -1, -1 stands
    // for none.
    return RegToggle(Id(id), NJixIds::MacroName(id), std::move(binder), label, hotkey, help, column, row);
  };
  const auto button = [this](JIXIDS id, const std::string& label, const std::string& hotkey, const std::string& help,
                             int row, int column) -> CFeatureWidget& {
    return RegButton(Id(id), NJixIds::MacroName(id), label, hotkey, help, column, row);
  };
  toggle(JIXID_FRAME_LAYOUT_FULLSCREEN_UI, Bound("Vars.Layout.ViewportsMode", is3D ? 1 : 2),
         is3D ? "Layout FullScreen 3D" : "Layout FullScreen UV", "E", is3D ? "FullScreen 3D" : "FullScreen UV", 6, 0);
  toggle(JIXID_FRAME_LAYOUT_SWITCH_3D_UV_UI, Bound("Vars.Layout.ViewportsMode", is3D ? 2 : 1),
         "Switch UV and 3D Viewport", "Ctrl-E", "Switch UV and 3D viewport visibility", 6, 2)
      .SetVisibleCondition(Custom([] { return ViewportsMode() != 0; }));
  toggle(JIXID_VIEWPORT_FACES_UI, Bound(vp + ".ShadingMode", 0), "Viewport Polygon Mode", "", "Viewport Polygon Mode",
         1, 4);
  toggle(JIXID_VIEWPORT_EDGES_UI, Bound(vp + ".ShadingMode", 1), "Viewport Wireframe Mode", "",
         "Viewport Wireframe Mode", 1, 5);
  toggle(JIXID_VIEWPORT_FACES_EDGES_UI, Bound(vp + ".ShadingMode", 2), "Viewport Polygon + Wireframe Mode", "",
         "Viewport Polygon + Wireframe Mode", 1, 6);
  toggle(JIXID_VIEWPORT_LIGHTING_UI, Bound(vp + ".Lighting"), "Viewport Lighting Toggle", "",
         "Enable/Disable Lighting", 1, 8)
      .SetEnableCondition(Custom([] { return !CAppData::GetVars().GetBool("Viewport.TextureDecal"); }));
  // The texture choices: none, or one of the three textures; no choice in wireframe.
  const auto textured = [vpVars] { return CAppData::GetVars().GetBool(vpVars + ".Textured"); };
  // The chosen id outlives switching the texture off, so a texture counts as shown only while the
  // view is textured as well; otherwise its toggle would stay lit beside "No Texture".
  const auto textureIs = [textured](int id) {
    return textured() && CAppData::GetVars().GetInt("Viewport.TextureID") == id;
  };
  // Two settings change: whether this view is textured, which is its own, and which texture is
  // used, which both views share. Picking the grid in the UV view therefore also changes the 3D
  // view's texture if that view is textured.
  const auto pickTexture = [vp](int id) {
    PostSet(vp + ".Textured", *NJIX::CRef(true));
    PostSet("Vars.Viewport.TextureID", *NJIX::CRef(id));
  };
  // Computed at each refresh, so the texture toggles turn grey as soon as ShadingMode becomes 1,
  // the wireframe.
  const NJIX::CRef notWireframe = Custom([vpVars] { return CAppData::GetVars().GetInt(vpVars + ".ShadingMode") != 1; });
  // A bare frame of its own: the polygon mode's cell would make the two toggles look the same.
  toggle(JIXID_VIEWPORT_NO_TEX_UI,
         Custom([textured] { return !textured(); }, [vp] { PostSet(vp + ".Textured", *NJIX::CRef(false)); }),
         "Viewport No Texture", "", "Disable texture display", 2, 7)
      .SetEnableCondition(notWireframe);
  const char* const textureLabels[3] = {"Viewport Texture Check board", "Viewport Texture Grid",
                                        "Viewport Texture Custom"};
  const char* const textureHelps[3] = {
      "Textured with a check board",
      "Textured with a numerated grid. The grid texture can be changed persistently using the preference dialog "
      "(see Grid Texture).",
      "Textured with a custom user image. Use 'Files->Load User Texture...' to load your texture."};
  const int textureIcons[3][2] = {{1, 7}, {3, 0}, {3, 1}};
  // The loop relies on the three ids being consecutive and in the order of the tables; t is also
  // the stored TextureID. It is captured by value because the functions run long after the loop
  // has ended.
  for (int t = 0; t < 3; ++t)
    toggle(JIXIDS(JIXID_VIEWPORT_CHECKERBOARDTEX_UI + t),
           Custom([textureIs, t] { return textureIs(t); }, [pickTexture, t] { pickTexture(t); }), textureLabels[t], "",
           textureHelps[t], textureIcons[t][0], textureIcons[t][1])
        .SetEnableCondition(notWireframe);
  button(JIXID_VIEWPORT_CENTER_MOUSE_HIT_UI, "Viewport Center Mouse", "Alt-F",
         "Center View on the primitive which is under mouse pointer", 2, 3);
  button(JIXID_VIEWPORT_CENTER_SEL_UI, "Viewport Center Selection", "F",
         "Center View on the selection set. TIP: Press 'Alt-F' to center on the element which located under the "
         "mouse pointer.",
         2, 3);
  button(JIXID_VIEWPORT_CENTERVIEW_UI, "Viewport Center All", "A", "Center View on All", 2, 4);
  button(JIXID_VIEWPORT_ORBIT_TOGGLE_UI, "Viewport Block Orbit OnOff", "",
         "Block/unblock view orbit (view orbit must be blocked for translation, rotation and scale editions).", 8, 4);
  // The multiplier is shared and its steps have no button: the 3D view holds their hotkeys alone,
  // as an id names one feature in the tree.
  if (is3D) {
    button(JIXID_TEXTURE_MULTIPLIER_INCREASE_UI, "Increase Texture Multiplier", "PGUP",
           "Increase the texture multiplier", -1, -1);
    button(JIXID_TEXTURE_MULTIPLIER_DECREASE_UI, "Decrease Texture Multiplier", "PGDN",
           "Decrease the texture multiplier", -1, -1);
  }
  toggle(JIXID_VIEWPORT_BACKGROUND_TEXTURE_ENABLE_UI, Bound("Vars.Viewport.BackGroundTextureOn"),
         "Viewport Background Texture OnOff", "", "Switch on/off background pic in uv quad", 5, 6);
  toggle(JIXID_VIEWPORT_SEETHROUGH_UI, Bound("Vars.Viewport.SeeThrough"), "Viewport See Through Selection", "",
         "When enabled, the selection will be visible behind the polygons", 10, 0);
  if (is3D) {
    const char* const axes[3] = {"X", "Y", "Z"};
    const char* const values[3] = {"x", "y", "z"};
    // The X, Y and Z ids must be consecutive. The axis is stored as a lower-case letter in the
    // preferences, not in the variables like the view's other settings.
    for (int a = 0; a < 3; ++a)
      RegRadio(Id(JIXIDS(JIXID_VIEWPORT_UP_VECTOR_X_UI + a)), NJixIds::MacroName(JIXIDS(JIXID_VIEWPORT_UP_VECTOR_X_UI + a)),
               Bound("Prefs.Viewport.Viewport3D.UpVector", std::string(values[a])), std::string("Up Vector ") + axes[a],
               "",
               std::string("Orient the view so that ") + axes[a] + " vector is Up and use appropriate rotation axises",
               -1, -1);
  }
  toggle(JIXID_VIEWPORT_BORDERS_VISIBLE_UI, Bound(vp + ".BordersOn"), "Viewport Borders Visibility Enable", "",
         "Switch on/off borders/seams visibility. Be careful when disabled, you will not see the effect of cut "
         "operations, which can be error prone.",
         1, 10);
  // The three display toggles are one choice: each binds its own text to the same WorkingSet, so
  // setting one replaces the others.
  toggle(JIXID_VIEWPORT_DISPLAY_BOTH, Bound(vp + ".WorkingSet", std::string("Visible")), "Display Both", "Shift-Alt-I",
         "Display flat and not flat islands.", -1, -1);
  toggle(JIXID_VIEWPORT_DISPLAY_NOTFLAT, Bound(vp + ".WorkingSet", std::string("Visible&NotFlat")),
         "Display Not Flats", "Shift-I", "Display not flat islands (i.e: islands that are not yet unfolded)", -1, -1);
  toggle(JIXID_VIEWPORT_DISPLAY_FLAT, Bound(vp + ".WorkingSet", std::string("Visible&Flat")), "Display Flats",
         "Ctrl-H", "Display flat islands", -1, -1);
}

// Makes the view's window, its canvas and its button bar, and moves the feature over to the new
// canvas. Calling it again adds a window to m_windows, but the state machine and the refresh
// passes then work on the newest canvas only.
CFeatureViewport::CWindowViewport* CFeatureViewport::CreateWindow(wxWindow* parent, int id, WIN_TYPES,
                                                                  const wxSize& size, const wxString& name)
{
  // A window built by its plain constructor is filled in place.
  auto* window = dynamic_cast<CWindowViewport*>(parent);
  // The parent is used as the window itself only if it is a viewport window, not yet attached to a
  // feature and carrying the requested id. Any other parent gets a new child window.
  if (window == nullptr || window->m_feature != nullptr || window->GetId() != id)
    window = new CWindowViewport(parent, id, size, name);
  window->m_feature = this;
  m_windows.push_back(window);
  CCreatedWindow created(window);
  // The 3D view's window is a pane of the main splitter: the refresh pass hides it while the UV
  // view is shown alone.
  created.show = [window](bool on) { return window->Show(on); };
  CreatedWindows().push_back(std::move(created));
  // The view shows no tooltip: an empty one would pop up as an empty box over the mesh.
  window->UnsetToolTip();
  window->SetHelpText("");

  m_canvas = new CGLCanvas(window, m_is3D ? kId3D : kIdUV, m_is3D, ChooseAttributes(), wxWANTS_CHARS, "GLCanvas");
  // The adapter has to follow m_canvas at once: the events bound below may reach the state
  // machine, which acts through it.
  static_cast<CCanvasView&>(*m_view).canvas = m_canvas;
  CreatedWindows().push_back(CCreatedWindow(static_cast<wxWindow*>(m_canvas)));
  try {
    m_canvas->ReadSettings(CAppData::GetPrefs());
  } catch (const NJIX::CEx&) {
    // No application (a window built alone): the camera keeps its defaults.
  }

  // The handlers are bound through WhileAlive because the canvas belongs to its window and can
  // still send events after the feature is destroyed.
  for (const wxEventTypeTag<wxMouseEvent>& type : {wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DCLICK, wxEVT_LEFT_DOWN,
                                 wxEVT_LEFT_UP, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP,
                                 wxEVT_MOTION, wxEVT_MOUSEWHEEL})
    m_canvas->Bind(type, WhileAlive(&CFeatureViewport::OnMouseEvent));
  m_canvas->Bind(wxEVT_KEY_DOWN, WhileAlive(&CFeatureViewport::OnKeyDown));
  m_canvas->Bind(wxEVT_KEY_UP, WhileAlive(&CFeatureViewport::OnKeyUp));
  m_canvas->Bind(wxEVT_MOUSE_CAPTURE_LOST, WhileAlive(&CFeatureViewport::OnMouseCaptureLost));
  m_canvas->Bind(wxEVT_ENTER_WINDOW, WhileAlive(&CFeatureViewport::OnEnterOrLeaveWindow));
  m_canvas->Bind(wxEVT_LEAVE_WINDOW, WhileAlive(&CFeatureViewport::OnEnterOrLeaveWindow));
  m_canvas->Bind(wxEVT_KILL_FOCUS, WhileAlive(&CFeatureViewport::OnEventFocus));
  m_canvas->Bind(wxEVT_SET_FOCUS, WhileAlive(&CFeatureViewport::OnEventFocus));

  // Starting values until the first UpdateFromData replaces them with the stored settings.
  m_canvas->edgesShown = true;
  m_canvas->facesShown = true;
  m_canvas->textured = false;

  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(CreateButtons(!m_is3D, window, wxHORIZONTAL), 0, wxEXPAND);
  // The canvas has proportion 1 and the bar 0, so the canvas takes all the height that the bar
  // leaves.
  box->Add(m_canvas, 1, wxEXPAND);
  window->SetSizer(box);
  return window;
}

// Builds the bar from controls that RegisterControls has already registered. Both views share most
// groups; the UV bar adds the orbit and background toggles, the 3D bar the see-through toggle and
// the up axis.
wxPanel* CFeatureViewport::CreateButtons(bool isUV, CWindowViewport* window, int orientation)
{
  auto* bar = new wxPanel(window, wxID_ANY);
  // The groups wrap onto a second row when the view is narrower than all of them: a row that runs
  // off the end hides the last groups (the island counters, the up axis).
  wxSizer* sizer = orientation == wxHORIZONTAL ? static_cast<wxSizer*>(new wxWrapSizer(wxHORIZONTAL, 0))
                                               : static_cast<wxSizer*>(new wxBoxSizer(orientation));
  bar->SetSizer(sizer);
  const auto group = [&](const wxString& title) {
    auto* box = new CJIXStaticBoxSizer(orientation, bar, title, 0, 0);
    return box;
  };
  const auto bitmap = [&](CFeature& owner, CJIXStaticBoxSizer* box, JIXIDS id) {
    // This view's controls were registered under its own ids, so the common id is translated; a
    // control of another feature, such as the root's decal toggle, keeps the id it has.
    const JIXIDS own = &owner == this ? Id(id) : id;
    box->Add(NWxFeatureControls::CreateBitmapButton(owner, box, own, wxDefaultSize, 0, ""), 0, wxALL, 1);
  };
  const auto place = [&](CJIXStaticBoxSizer* box, int proportion, int flags) {
    sizer->Add(box, proportion, flags, 1);
    sizer->AddSpacer(GetSpacing());
  };

  CJIXStaticBoxSizer* layout = group(isUV ? "UV" : "3D");
  bitmap(*this, layout, JIXID_FRAME_LAYOUT_FULLSCREEN_UI);
  bitmap(*this, layout, JIXID_FRAME_LAYOUT_SWITCH_3D_UV_UI);
  place(layout, 0, wxEXPAND);

  CJIXStaticBoxSizer* shading = group("Shading");
  for (const JIXIDS id : {JIXID_VIEWPORT_FACES_UI, JIXID_VIEWPORT_EDGES_UI, JIXID_VIEWPORT_FACES_EDGES_UI})
    bitmap(*this, shading, id);
  place(shading, 0, wxEXPAND);

  CJIXStaticBoxSizer* texture = group("Texture");
  for (const JIXIDS id : {JIXID_VIEWPORT_NO_TEX_UI, JIXID_VIEWPORT_CHECKERBOARDTEX_UI, JIXID_VIEWPORT_GRIDTEX_UI,
                          JIXID_VIEWPORT_USERTEX_UI})
    bitmap(*this, texture, id);
  // The decal toggle belongs to the root; a viewport built alone has none.
  if (auto* root = dynamic_cast<CFeature*>(GetParent()))
    if (root->GetChildrenFeats().count(JIXID_VIEWPORT_TEXTURE_DECAL_ENABLE_UI) != 0)
      bitmap(*root, texture, JIXID_VIEWPORT_TEXTURE_DECAL_ENABLE_UI);
  place(texture, 0, wxEXPAND);

  CJIXStaticBoxSizer* center = group("Center");
  bitmap(*this, center, JIXID_VIEWPORT_CENTER_SEL_UI);
  bitmap(*this, center, JIXID_VIEWPORT_CENTERVIEW_UI);
  place(center, 0, wxEXPAND);

  CJIXStaticBoxSizer* options = group("Options");
  bitmap(*this, options, JIXID_VIEWPORT_LIGHTING_UI);
  if (isUV) {
    bitmap(*this, options, JIXID_VIEWPORT_ORBIT_TOGGLE_UI);
    bitmap(*this, options, JIXID_VIEWPORT_BACKGROUND_TEXTURE_ENABLE_UI);
  } else {
    bitmap(*this, options, JIXID_VIEWPORT_SEETHROUGH_UI);
  }
  bitmap(*this, options, JIXID_VIEWPORT_BORDERS_VISIBLE_UI);
  place(options, 0, wxEXPAND);

  if (!isUV) {
    CJIXStaticBoxSizer* up = group("Up");
    const char* const axes[3] = {"X", "Y", "Z"};
    for (int a = 0; a < 3; ++a)
      up->Add(NWxFeatureControls::CreateButton(*this, up, Id(JIXIDS(JIXID_VIEWPORT_UP_VECTOR_X_UI + a)), axes[a],
                                               wxDefaultSize, 0),
              1, wxEXPAND, 0);
    place(up, 0, wxEXPAND);
  }

  // A box keeps the width of its first title: room for the counts that replace it ("%i 3Ds %i Flats").
  window->display = group("888888 3Ds 888888 Flats");
  window->display->SetTitle("Display");
  const JIXIDS shown[3] = {JIXID_VIEWPORT_DISPLAY_BOTH, JIXID_VIEWPORT_DISPLAY_NOTFLAT, JIXID_VIEWPORT_DISPLAY_FLAT};
  const char* const labels[3] = {"Both", "3Ds", "Flats"};
  for (int i = 0; i < 3; ++i) {
    // Spacers go between the buttons only, not before the first.
    if (i > 0)
      window->display->AddSpacer(GetSpacing());
    window->display->Add(NWxFeatureControls::CreateButton(*this, window->display, Id(shown[i]), labels[i], wxDefaultSize, 0),
                         0, wxEXPAND, 0);
  }
  sizer->Add(window->display, 0, wxEXPAND | wxALL, 1);

  // The island counter of the island-visibility panel, where the application has one.
  if (auto* root = dynamic_cast<CFeature*>(GetParent()))
    if (auto* panel = dynamic_cast<CFeaturePanel*>(root->FindFeatRecursive(JIXID_CUSTOM_ISLAND_VISIBILITY_UI)))
      sizer->Add(panel->CreateWindow(bar, JIXID_CUSTOM_ISLAND_VISIBILITY_UI, WIN_PANEL, wxDefaultSize, ""), 0,
                 wxEXPAND);
  // Laid out once, a wrapping row asks for the width it was given: the bar's least width is set
  // here instead, the widest group, so that the window can still be made smaller.
  if (orientation == wxHORIZONTAL)
    bar->SetMinSize(wxSize(WidestItem(*sizer), -1));
  return bar;
}

// --- refresh passes

void CFeatureViewport::UpdateFromData(const NJIX::CRef&)
{
  // No window yet, or its window is gone: there is no canvas to bring up to date.
  if (m_canvas == nullptr)
    return;
  const CAppVars& vars = CAppData::GetVars();
  const std::string vp = SettingsPath().substr(5);
  // Whether the view draws its texture first: the image is uploaded only once a view needs it.
  m_canvas->textured = vars.GetBool((m_canvas->Is3D() ? "Viewport.Viewport3D" : "Viewport.ViewportUV") +
                                    std::string(".Textured"));
  m_canvas->SetTexture(CGLCanvas::TEXIDS(vars.GetInt("Viewport.TextureID")), false);
  m_canvas->SetTextureMode(vars.GetBool("Viewport.TextureDecal") ? GL_REPLACE : GL_MODULATE);
  // 0 shows faces, 1 edges, 2 both, matching the values bound to the three toggles. Any other
  // value leaves the canvas as it was.
  switch (vars.GetInt(vp + ".ShadingMode")) {
  case 0:
    m_canvas->facesShown = true;
    m_canvas->edgesShown = false;
    break;
  case 1:
    m_canvas->facesShown = false;
    m_canvas->edgesShown = true;
    break;
  case 2:
    m_canvas->facesShown = m_canvas->edgesShown = true;
    break;
  default:
    break;
  }
  RebuildAreaOverlay();

  // Islands are counted as flat or not, and the result goes to the display box of each window:
  // with 7 islands of which 3 are not flat, the title reads "3 3Ds 4 Flats". Two ints of full
  // length still fit in the 64 characters.
  const NJIX::CMultiMeshUV& mesh = CAppData::GetLib().GetMultiMesh();
  const unsigned islands = mesh.GetSubMeshsNB();
  unsigned notFlat = 0;
  for (unsigned i = 0; i < islands; ++i)
    if (!mesh.GetSubMesh(i).IsFlatAtStamp())
      ++notFlat;
  char title[64];
  std::snprintf(title, sizeof title, "%i 3Ds %i Flats", int(notFlat), int(islands - notFlat));
  for (CWindowViewport* window : m_windows)
    if (window->display != nullptr)
      window->display->SetTitle(title);
}

void CFeatureViewport::RebuildAreaOverlay()
{
  // The old overlay must leave the list before the assignment below frees it, or the list would
  // keep a dangling pointer. On the first pass the pointer is null and nothing is removed.
  std::erase(m_glWidgets, m_areaOverlay.get());
  m_areaOverlay = std::make_unique<CJIXGLWidget>(15);
  // Captured by value, so the overlay stays tied to the canvas of this pass; building it anew at
  // each refresh is what makes it follow a replaced canvas.
  CGLCanvas* own = m_canvas;
  CViewportMachine* machine = m_machine.get();
  // Draws the outline on this view's canvas only, and only while its state machine is in an area
  // selection; the other view would otherwise show it too.
  m_areaOverlay->SetPredicate([own, machine](CGLCanvas* canvas, unsigned) {
    return canvas == own && CViewportMachine::IsAreaState(machine->currentState);
  });
  CJIXGLWidget::CGLDrawable outline;
  outline.layer = 15;
  const AppTools::CColour& grid = CFeatureColorDB::DefaultGridLike;
  // Colour channels go from 0..255 to the 0..1 that OpenGL takes, so 255 becomes 1.0.
  outline.pen.colour = CColourf{grid.r / 255.0f, grid.g / 255.0f, grid.b / 255.0f, 1.0f};
  outline.customDraw = [](CGLCanvas* canvas, unsigned) {
    const std::vector<NJIX::CVector2>& points = canvas->GetAreaOutline();
    if (points.empty())
      return;
    canvas->CreateScreenViewProjection();
    const double height = canvas->GetClientSize().y;
    // Mouse points count y from the top of the window, OpenGL from the bottom: in a canvas 600
    // high, y = 10 is drawn at 590.
    const auto vertex = [height](const NJIX::CVector2& p) { glVertex2d(p.x, height - p.y); };
    const int tool = CAppData::GetEditMode().GetInt("AreaTool");
    // Polyline and lasso outlines are still being drawn by the user, so their last point is not
    // joined to the first; the other tools give a closed outline.
    const bool open = tool == CEditMode::AREA_POLYLINE || tool == CEditMode::AREA_LASSO;
    glBegin(open ? GL_LINE_STRIP : GL_LINE_LOOP);
    for (const NJIX::CVector2& p : points)
      vertex(p);
    glEnd();
    if (!open)
      return;
    // A faint line shows how the area would be closed. With two points it would only cover the
    // segment already drawn.
    if (points.size() >= 3) {
      glColor4f(1.0f, 0.7f, 0.4f, 0.25f);
      glBegin(GL_LINES);
      vertex(points.front());
      vertex(points.back());
      glEnd();
    }
    if (tool == CEditMode::AREA_POLYLINE) {
      // The polyline's start, near which a click closes it.
      const NJIX::CVector2& s = points.front();
      glColor4f(1.0f, 0.7f, 0.4f, 1.0f);
      glBegin(GL_LINE_LOOP);
      vertex(NJIX::CVector2(s.x - 5, s.y - 5));
      vertex(NJIX::CVector2(s.x + 5, s.y - 5));
      vertex(NJIX::CVector2(s.x + 5, s.y + 5));
      vertex(NJIX::CVector2(s.x - 5, s.y + 5));
      glEnd();
    }
  };
  m_areaOverlay->SetDrawables().push_back(std::move(outline));
  m_glWidgets.push_back(m_areaOverlay.get());
}

void CFeatureViewport::DataToUI()
{
  if (m_canvas != nullptr)
    m_canvas->Refresh(CGLCanvas::RMODE_LATER);
}

// --- buttons

void CFeatureViewport::OnCommandEvent(CCommandEvent& event)
{
  // The base class handles the event first; the switch then adds what this view does itself. Ids
  // are brought back to the common ones, so one set of cases serves both views.
  CFeature::OnCommandEvent(event);
  const bool busy = CGLCanvas::AppIsBusy();
  switch (NJixIds::ViewportControlBaseId(event.id)) {
  case JIXID_FRAME_LAYOUT_FULLSCREEN_UI:
    // Leaves full screen when either view is alone, otherwise shows this view alone: from 0 the 3D
    // view posts 1 and the UV view 2, and from 1 or 2 both post 0.
    PostSet("Vars.Layout.ViewportsMode", *NJIX::CRef(ViewportsMode() != 0 ? 0 : (m_is3D ? 1 : 2)));
    break;
  case JIXID_FRAME_LAYOUT_SWITCH_3D_UV_UI:
    // With both views shown there is nothing to swap, so the command shows this view alone. In the
    // other modes nothing is posted here.
    if (ViewportsMode() == 0)
      PostSet("Vars.Layout.ViewportsMode", *NJIX::CRef(m_is3D ? 1 : 2));
    break;
  case JIXID_VIEWPORT_ORBIT_TOGGLE_UI:
    if (m_canvas != nullptr) {
      CCamera& camera = m_canvas->GetCamera();
      // Blocking the orbit also sets the angles back to 0, so the view is not left tilted with no
      // way to turn it; unblocking starts from the angles as they are. The test must come before
      // the flag is flipped.
      if (camera.viewRotation)
        camera.angles[0] = camera.angles[1] = camera.angles[2] = 0.0;
      camera.viewRotation = !camera.viewRotation;
      m_canvas->Refresh(CGLCanvas::RMODE_LATER);
    }
    break;
  case JIXID_VIEWPORT_CENTER_MOUSE_HIT_UI:
    // The three centring commands are ignored while the application is busy.
    if (!busy && m_canvas != nullptr)
      m_canvas->CenterMouseHit(true);
    break;
  case JIXID_VIEWPORT_CENTER_SEL_UI:
    if (!busy && m_canvas != nullptr)
      m_canvas->CenterSel();
    break;
  case JIXID_VIEWPORT_CENTERVIEW_UI:
    if (!busy && m_canvas != nullptr)
      m_canvas->OnResetView(false);
    break;
  case JIXID_TEXTURE_MULTIPLIER_INCREASE_UI:
  case JIXID_TEXTURE_MULTIPLIER_DECREASE_UI:
    StepTextureMultiplier(event.id == JIXID_TEXTURE_MULTIPLIER_INCREASE_UI);
    break;
  default:
    break;
  }
}

// Gives the next multiplier up or down, stepping by the power of ten at or below the value: 250
// goes up to 350, 9 to 10 and 0.5 to about 0.6. Zero is accepted; a negative, infinite or NaN
// value throws, so the caller stores nothing.
double CFeatureViewport::TextureMultiplierStep(double factor, bool increase)
{
  if (!std::isfinite(factor) || factor < 0.0)
    throw NJIX::CEx("The texture multiplier must be a positive number or 0; it stays as it is.");
  // From 0 the power-of-ten rule has no magnitude to step by: the smallest step up, no step down.
  constexpr double kSmallestStep = 0.1;
  if (factor == 0.0)
    return increase ? kSmallestStep : 0.0;
  // The largest power of ten not above a: 250 has log10 of about 2.4, floored to 2, which gives
  // 100. The argument must be above 0, which the earlier tests ensure.
  const auto power = [](double a) { return std::pow(10.0, std::floor(std::log10(a))); };
  double step = power(factor);
  if (increase)
    return factor + step;
  // Below a power of ten the step shrinks tenfold: 10 goes to 9, 1 to 0.9, never to 0 or below.
  if (factor - step <= 0.0 || power(factor - step) != step)
    step /= 10.0;
  return factor - step;
}

void CFeatureViewport::StepTextureMultiplier(bool increase)
{
  // The multiplier belongs to another feature, searched for from the parent; a viewport built
  // alone finds none, and the command does nothing.
  auto* root = dynamic_cast<CFeature*>(GetParent());
  CFeature* multiplier = root != nullptr ? root->FindFeatRecursive(JIXID_CUSTOM_TEXTURE_MULTIPLIER_UI) : nullptr;
  if (multiplier == nullptr)
    return;
  // The new value is sent as if typed into the multiplier's U field, so it takes the same path as
  // a user's entry instead of being written straight into the tiling. The step is taken from the
  // tiling's x.
  CCommandEvent typed;
  typed.id = JIXID_TEXTURE_MULTIPLIER_U_UI;
  typed.real = TextureMultiplierStep(multiplier->GetVector3D("Tiling").x, increase);
  multiplier->OnSpinDoubleEvent(typed);
}

int CFeatureViewport::UnderMouse(int mode, unsigned firstLayer, unsigned lastLayer)
{
  // Without a canvas the answer is -1.
  return m_canvas != nullptr ? m_canvas->UnderMouse(mode, firstLayer, lastLayer) : -1;
}
