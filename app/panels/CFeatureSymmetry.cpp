#include "app/panels/CFeatureSymmetry.h"

#include "app/base/CEditMode.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/gl/CDisplayMesh.h"
#include "app/gl/CDisplaySubMesh.h"
#include "app/gl/CFeatureMeshDisplay.h"
#include "app/gl/CGLCanvas.h"
#include "app/main/CApp.h"
#include "app/panels/CFeatureUVTile.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXPanel.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/geometry/GeoTools.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"

#include <GL/gl.h>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <typeinfo>

namespace {

CApp& App()
{
  return dynamic_cast<CApp&>(CAppData::Current());
}

NJIX::CRef Bound(const std::string& path)
{
  return NJIX::CRef(new CBinder(path, NJIX::CVal()));
}

const NJIX::CMultiMeshUV& Mesh()
{
  return std::as_const(CAppData::GetLib()).GetMultiMesh();
}

// A value of the data tree when it exists with the type, else `fallback`.
int IntOr(const NJIX::CVal& node, const std::string& path, int fallback)
{
  return node.Exists(path) && node.Get(path).GetType() == NJIX::VT_INT ? node.GetInt(path) : fallback;
}

// The tile rows times the reference tile's height: the multi-tile panel's and the UV tile panel's
// copies when they are there, else the library's own values.
double AxisHeight(CFeature& root)
{
  const NJIX::CVal& data = *CAppData::GetData();
  int rows = IntOr(data, "Lib.Mesh.RootGroup.TopoStable.NV", 1);
  if (const CFeature* tiles = root.FindFeatRecursive(JIXID_CUSTOM_MULTI_TILE_UI))
    rows = IntOr(*tiles, "NV", rows);
  const bool local = root.FindFeatRecursive(JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI) != nullptr;
  return rows * CFeatureUVTile::GetReferenceTileBox(local).GetYDim();
}

}

// --- the widget

CFeatureSymmetry::CGLWidget::CGLWidget() : CJIXGLWidgetBase(kLayer), plane(false, 0.01) {}

std::vector<NJIX::CVector3> CFeatureSymmetry::CGLWidget::DiscRim(const NJIX::CVector3& centre,
                                                                 const NJIX::CVector3& normal, float radius)
{
  NJIX::CVector3 u;
  NJIX::NGeo::GetArbitraryOrthonormal(normal, u);
  const NJIX::CVector3 v = normal.Cross(u);
  std::vector<NJIX::CVector3> rim;
  rim.reserve(kDiscSegments + 1);
  for (int i = 0; i <= kDiscSegments; ++i) {
    const float angle = float(i) * 2.0f / float(kDiscSegments) * 3.1416f;
    rim.push_back(centre + (v * std::cos(angle) + u * std::sin(angle)) * radius);
  }
  return rim;
}

bool CFeatureSymmetry::CGLWidget::BlendsInCachedLayers(const CGLCanvas& canvas) const
{
  const bool enabled = plane.Enabled();
  if (!canvas.Is3D())
    return enabled;
  return shown && !plane.IsTopoBased();
}

void CFeatureSymmetry::CGLWidget::DrawGL(CGLCanvas* canvas, unsigned layer)
{
  if (layer != kLayer)
    return;
  const bool enabled = plane.Enabled();
  const bool is3D = canvas->Is3D();
  glLineWidth(1.0f);
  if (!is3D && enabled) {
    const float u = float(plane.GetDouble("UPos"));
    glColor4f(0.0f, 1.0f, 0.0f, 0.5f);
    glBegin(GL_LINES);
    glVertex3f(u, 0.0f, 0.0f);
    glVertex3f(u, float(axisHeight), 0.0f);
    glEnd();
  }
  if (!shown)
    return;
  glPointSize(4.0f);
  glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
  if (enabled)
    if (auto* root = dynamic_cast<CFeature*>(&CAppData::Current()))
      if (CDisplayMesh* mesh = CFeatureMeshDisplay::Find(*root))
        mesh->Display(11, canvas->GetDisplayModes(), CDisplaySubMesh::COLOR_NONE, CDisplaySubMesh::PROP_VISIBLE);
  if (!is3D || plane.IsTopoBased())
    return;
  const NJIX::CVector3 centre = plane.GetVector3D("Point");
  const std::vector<NJIX::CVector3> rim = DiscRim(centre, plane.GetVector3D("Normal"), size);
  glColor4f(0.0f, 1.0f, 0.0f, 0.15f);
  glBegin(GL_TRIANGLES);
  for (int i = 1; i <= kDiscSegments; ++i)
    for (const NJIX::CVector3& p : {centre, rim[i - 1], rim[i]})
      glVertex3d(p.x, p.y, p.z);
  glEnd();
  glBegin(GL_LINES);
  for (int i = 1; i <= kDiscSegments; ++i)
    for (const NJIX::CVector3& p : {rim[i - 1], rim[i]})
      glVertex3d(p.x, p.y, p.z);
  glEnd();
}

// --- the dialog

CFeatureSymmetry::CFeatureSymmetry(wxWindow* parent, int id) : m_mainFrame(parent)
{
  SetLabel("Symmetry");
  SetVisibleCondition(Bound(kShownPath));
  const auto button = [this](JIXIDS feature, const char* label, const char* hotkey, const char* help) {
    RegButton(feature, NJixIds::MacroName(feature), label, hotkey, help, -1, -1)
        .SetEnableCondition(Bound("Lib.Mesh.SymPlane.Enabled"));
  };
  button(JIXID_SYMMETRY_SET_XY_UI, "Symmetry XY", "", "Set the symmetry plane orientation to XY");
  button(JIXID_SYMMETRY_SET_YZ_UI, "Symmetry YZ", "", "Set the symmetry plane orientation to YZ");
  button(JIXID_SYMMETRY_SET_ZX_UI, "Symmetry ZX", "", "Set the symmetry plane orientation to ZX");
  button(JIXID_SYMMETRY_SET_WORLDORIGIN_UI, "Symmetry World Origin", "",
         "Set the axis plane position to the world origin");
  button(JIXID_SYMMETRY_SET_BBOXCENTER_UI, "Symmetry B.Box Center", "",
         "Set the axis plane position to the object bounding box, or bounding box of the current selection");
  RegDouble(JIXID_SYMMETRY_SET_TOLERANCE_UI, NJixIds::MacroName(JIXID_SYMMETRY_SET_TOLERANCE_UI),
            Bound("Lib.Mesh.SymPlane.Threshold"), "Symmetry Point Tolerance",
            "Threshold distance value for symmetry detection", 0, 1, 0, 0.1, 0.001)
      .SetEnableCondition(Bound("Lib.Mesh.SymPlane.Enabled"));
  RegDouble(JIXID_SYMMETRY_SET_U_POSITION_UI, NJixIds::MacroName(JIXID_SYMMETRY_SET_U_POSITION_UI),
            Bound("Lib.Mesh.SymPlane.UPos"), "Symmetry UV Space Axis Position", "UV space axis position", 0, DBL_MAX,
            0, 10, 1)
      .SetEnableCondition(Bound("Lib.Mesh.SymPlane.Enabled"));
  button(JIXID_SYMMETRY_SET_BY_EDGE_SELECTION_UI, "Edge Based Symmetry Detection", "Shift-S",
         "Set the symmetry map using the current edge selection (only on edge must be selected). Only the mesh "
         "topology is read, the 3D coordinates are ignored.");
  if (parent != nullptr)
    CreateWindow(parent, id, WIN_FRAME, wxDefaultSize, "Symmetry Dialog");
  m_widget = std::make_unique<CGLWidget>();
  m_glWidgets.push_back(m_widget.get());
}

CFeatureSymmetry::~CFeatureSymmetry()
{
  m_glWidgets.clear();
  if (wxWindow* window = m_window.get())
    window->Unbind(wxEVT_CLOSE_WINDOW, &CFeatureSymmetry::OnCloseEvent, this);
}

float CFeatureSymmetry::DiscRadius(const NJIX::CBox3D& box)
{
  const double extent = box.GetIsSet() ? box.GetMaxDim() : 0.0;
  // An empty or flat-to-a-point selection still shows a disc of unit size.
  return extent > 0.0 && std::isfinite(extent) ? float(extent) : 1.0f;
}

std::array<int, 2> CFeatureSymmetry::SymmetryEdgeIDs(const NJIX::CMultiMeshUV& mesh)
{
  // Selected edges of hidden primitives or hidden islands are not what the user picked on screen.
  std::vector<unsigned> ids;
  mesh.GetActivePrimitiveIDs(ids, NJIX::PRIMTYPE_EDGE, NJIX::IWS_VISIBLE, false);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::array<int, 2> pair{-1, -1};
  for (std::size_t k = 0; k < pair.size() && k < ids.size(); ++k)
    pair[k] = int(ids[k]);
  return pair;
}

NJIX::CBox3D CFeatureSymmetry::SelectionBox(CAppData::VIEWPORTS viewport)
{
  const CEditMode& mode = CAppData::GetEditMode();
  if (mode.GetElementMode() < CEditMode::ELEMENT_POINT || mode.GetElementMode() > CEditMode::ELEMENT_ISLAND)
    return NJIX::CBox3D();
  // Selection-aware, so that in island mode the selected islands count as the selection they are.
  const auto flags = static_cast<NJIX::IWS>(CAppData::GetWorkingSetFlags(viewport, true, false));
  return Mesh().GetActivePrimitivesBBox(true, mode.GetPrimType(), flags, true);
}

bool CFeatureSymmetry::EditPlane(JIXIDS id, CAppData::VIEWPORTS viewport, NJIX::CSymPlane& plane)
{
  switch (id) {
  case JIXID_SYMMETRY_SET_XY_UI:
  case JIXID_SYMMETRY_SET_YZ_UI:
  case JIXID_SYMMETRY_SET_ZX_UI:
    plane.UnSetTopoBased();
    plane.SetNormal(id == JIXID_SYMMETRY_SET_XY_UI   ? NJIX::CSymPlane::SYMPLANE_XY
                    : id == JIXID_SYMMETRY_SET_YZ_UI ? NJIX::CSymPlane::SYMPLANE_YZ
                                                     : NJIX::CSymPlane::SYMPLANE_ZX);
    return true;
  case JIXID_SYMMETRY_SET_WORLDORIGIN_UI:
    plane.UnSetTopoBased();
    plane.SetVector3D("Point") = NJIX::CVector3(0, 0, 0);
    return true;
  case JIXID_SYMMETRY_SET_BBOXCENTER_UI: {
    // The box is a convenience: a failure leaves the centre of the empty box, as the origin.
    NJIX::CBox3D box;
    try {
      box = SelectionBox(viewport);
    } catch (const std::exception&) {
    }
    plane.UnSetTopoBased();
    plane.SetVector3D("Point") = box.GetCenter();
    return true;
  }
  case JIXID_SYMMETRY_SET_BY_EDGE_SELECTION_UI: {
    const std::array<int, 2> edges = SymmetryEdgeIDs(Mesh());
    plane.SetEdgeID(unsigned(edges[0]));
    plane.SetSymEdgeID(unsigned(edges[1]));
    plane.SetBool("Enabled") = true;
    return true;
  }
  default:
    return false;
  }
}

void CFeatureSymmetry::UpdateFromData(const NJIX::CRef&)
{
  CGLWidget& widget = *m_widget;
  widget.shown = ReadCondition(GetVisibleCondition());
  const NJIX::CVal& data = *CAppData::GetData();
  const auto& plane = dynamic_cast<const NJIX::CSymPlane&>(data.Get(kPlanePath));
  widget.plane.CVal::operator=(plane);
  if (!widget.plane.Enabled())
    return;
  CFeature& root = App();
  widget.axisHeight = AxisHeight(root);
  const auto flags = static_cast<NJIX::IWS>(CAppData::GetWorkingSetFlags(CAppData::VIEWPORT_BOTH, false, false));
  widget.size = DiscRadius(Mesh().GetActivePrimitivesBBox(true, NJIX::PRIMTYPE_ISLAND, flags, true));
}

wxWindow* CFeatureSymmetry::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                         const wxString& title)
{
  using namespace NWxFeatureControls;
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  m_window = window;
  CFeature& root = App();
  const int box = GetBoxMargin();
  const auto section = [window](const char* name) {
    return new CJIXPanel(wxVERTICAL, window, name, 0, CJIXPanel::STYLE_NO_TOGGLE, wxALL, 0);
  };
  const auto note = [](wxWindow* parent, const char* text) {
    auto* line = new wxStaticText(parent, wxID_ANY, text);
    line->Wrap(400);
    return line;
  };
  const auto noteBox = [&](CJIXPanel* panel, const char* text) {
    auto* notes = new CJIXStaticBoxSizer(wxHORIZONTAL, panel, "Note :", box, 0);
    notes->Add(note(notes, text), 1, wxEXPAND, 0);
    panel->Add(notes, 0, wxEXPAND, 0, CJIXPanel::VISIBILITY_CONTENT);
  };
  // Each section keeps its own height: shared out, a taller dialog opened gaps inside the short ones.
  auto* column = new wxBoxSizer(wxVERTICAL);

  CJIXPanel* enable = section("Enable / Disable Symmetry");
  enable->Add(CreateButton(root, enable, JIXID_SYMMETRY_ENABLED_UI, "Enable", wxDefaultSize, 0), 1,
              wxEXPAND | wxALL, 5, CJIXPanel::VISIBILITY_CONTENT);
  column->Add(enable, 0, wxEXPAND | wxALL, 5);

  CJIXPanel* topology = section("Topology-Based Symmetry Detection");
  noteBox(topology, "Works only if the mesh is topologically symmetrical. Select an edge on the symmetry axis then "
                    "click on Set Using Current... . For two islands symmetry, select one edge on an island and select "
                    "its symmetric on the symmetric island, then click on Set");
  auto* byEdge = new CJIXStaticBoxSizer(wxHORIZONTAL, topology, "Symmetry Plane Orientation", box, 0);
  byEdge->Add(CreateButton(*this, byEdge, JIXID_SYMMETRY_SET_BY_EDGE_SELECTION_UI, "Set Using Current Edge Selection",
                           wxDefaultSize, 0),
              1, wxEXPAND, 0);
  topology->Add(byEdge, 0, wxEXPAND, 0, CJIXPanel::VISIBILITY_CONTENT);
  column->Add(topology, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

  CJIXPanel* geometry = section("Geometry-Based Symmetry Detection");
  noteBox(geometry, "Works only if the mesh is perfectly symmetric (both the topology and 3D vertexes position must "
                    "be symmetrical). Under your 3D software at modeling stage, use appropriate tools to force the "
                    "geometry to be symmetric. Then use the smallest point tolerance possible that allows symmetry.");
  auto* orientation = new CJIXStaticBoxSizer(wxHORIZONTAL, geometry, "Symmetry Plane Orientation", box, 0);
  for (const auto& [feature, label] : {std::pair{JIXID_SYMMETRY_SET_YZ_UI, "YZ"}, std::pair{JIXID_SYMMETRY_SET_ZX_UI, "ZX"},
                                       std::pair{JIXID_SYMMETRY_SET_XY_UI, "XY"}})
    orientation->Add(CreateButton(*this, orientation, feature, label, wxDefaultSize, 0), 1, wxEXPAND, 0);
  geometry->Add(orientation, 0, wxEXPAND, 0, CJIXPanel::VISIBILITY_CONTENT);
  auto* position = new CJIXStaticBoxSizer(wxHORIZONTAL, geometry, "Symmetry Plane Position", box, 0);
  position->Add(CreateButton(*this, position, JIXID_SYMMETRY_SET_WORLDORIGIN_UI, "World Origin", wxDefaultSize, 0), 1,
                wxEXPAND, 0);
  position->Add(
      CreateButton(*this, position, JIXID_SYMMETRY_SET_BBOXCENTER_UI, "Mesh Bounding Box Center", wxDefaultSize, 0), 1,
      wxEXPAND, 0);
  geometry->Add(position, 0, wxEXPAND, 0, CJIXPanel::VISIBILITY_CONTENT);
  auto* tolerance = new CJIXStaticBoxSizer(wxVERTICAL, geometry, "Point Tolerance", box, 0);
  tolerance->Add(CreateCtrlDouble(*this, tolerance, JIXID_SYMMETRY_SET_TOLERANCE_UI, wxSize(70, -1), 0, ""), 0,
                 wxEXPAND, 0);
  tolerance->AddSpacer(10);
  auto* hint = note(tolerance, "Red points indicate problem in symmetry. Use the \"wireframe displaying\" mode to "
                               "easily find them in viewports.");
  hint->SetWindowStyle(hint->GetWindowStyle() | wxALIGN_CENTRE_HORIZONTAL);
  tolerance->Add(hint, 0, wxALIGN_CENTER, 0);
  geometry->Add(tolerance, 0, wxEXPAND, 0, CJIXPanel::VISIBILITY_CONTENT);
  column->Add(geometry, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

  CJIXPanel* uv = section("UV Space");
  auto* mirror = new CJIXStaticBoxSizer(wxVERTICAL, uv, "Mirror Position in U direction", box, 0);
  mirror->Add(CreateCtrlDouble(*this, mirror, JIXID_SYMMETRY_SET_U_POSITION_UI, wxSize(70, -1), 0, ""), 0, wxEXPAND,
              0);
  uv->Add(mirror, 0, wxEXPAND, 0, CJIXPanel::VISIBILITY_CONTENT);
  auto* local = new CJIXStaticBoxSizer(wxVERTICAL, uv, "Local Mode", box, 0);
  local->Add(CreateButton(root, local, JIXID_SYMMETRY_LOCAL_MODE_ENABLE_UI, "Enable", wxDefaultSize, 0), 0, wxEXPAND,
             0);
  uv->Add(local, 0, wxEXPAND, 0, CJIXPanel::VISIBILITY_CONTENT);
  column->Add(uv, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

  window->Bind(wxEVT_CLOSE_WINDOW, &CFeatureSymmetry::OnCloseEvent, this);
  window->SetSizer(column);
  column->SetSizeHints(window);
  window->Fit();
  return window;
}

void CFeatureSymmetry::Send()
{
  App().ExecuteCommand(JIXID_CMD_SYMMETRY_SET, m_widget->plane, true, false, false);
}

void CFeatureSymmetry::OnCommandEvent(CCommandEvent& event)
{
  const auto viewport = static_cast<CAppData::VIEWPORTS>(App().EvtToVP(event.objectId));
  if (event.id == JIXID_SYMMETRY_SET_BBOXCENTER_UI && m_mainFrame != nullptr)
    if (auto* frame = dynamic_cast<wxFrame*>(m_mainFrame); frame != nullptr && frame->GetStatusBar() != nullptr)
      frame->SetStatusText(kCenteredText, 0);
  if (EditPlane(event.id, viewport, m_widget->plane))
    Send();
}

void CFeatureSymmetry::OnSpinDoubleEvent(CCommandEvent& event)
{
  if (event.id != JIXID_SYMMETRY_SET_TOLERANCE_UI)
    return;
  m_widget->plane.SetDouble("Threshold") = event.real;
  Send();
}

void CFeatureSymmetry::OnCloseEvent(wxCloseEvent&)
{
  // Hidden by its flag, never destroyed.
  App().ExecuteCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam(kShownPath, NJIX::CRef(false), false, false), true,
                       false, false);
}
