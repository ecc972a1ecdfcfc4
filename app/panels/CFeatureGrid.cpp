/*
 * Draws the guide lines inside each UV tile and registers the controls that set their spacing and
 * the snapping. The constructor binds each control to a data path, and CreateWindow lays the same
 * ids out in two framed parts. UpdateFromData reads the tile box, the tile counts and the grid
 * preferences and compares them with the inputs of the last build; when one differs, it replaces
 * the single GL widget and has AddSubGridWidget fill one drawable per tile. The snap settings are
 * only bound and shown here, and no grid line depends on them.
 */
#include "app/panels/CFeatureGrid.h"

#include "app/base/CAppData.h"
#include "app/gl/CJIXGLWidget.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCustomBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXCtrlInt.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/core/CBox3D.h"

#include <wx/sizer.h>

#include <cmath>
#include <limits>

namespace {

// With a fixed value the binder stands for one particular value of the path: the three distance
// modes share a path and differ by "Grid", "View" and "Absolute", and a fixed false on the pixel
// snap path serves as an enable condition.
NJIX::CRef Bound(const std::string& path, const NJIX::CVal& fixed = NJIX::CVal())
{
  return NJIX::CRef(new CBinder(path, fixed));
}

// Paths read through this start below "Vars", as in "Viewport.Snap.GridSnapOn", while the paths
// given to Bound carry the full "Vars.Viewport.Snap.GridSnapOn".
const NJIX::CVal& Vars()
{
  return CAppData::GetVars();
}

// The distance modes and fields show while a snap that uses them is on and pixel snapping (which
// has its own distance) is off.
bool DistanceShown()
{
  const NJIX::CVal& vars = Vars();
  return !vars.GetBool("Viewport.Snap.PixelSnapOn") &&
         (vars.GetBool("Viewport.Snap.GridSnapOn") || vars.GetBool("Viewport.Snap.PointSnapOn"));
}

// Wraps a test as a boolean binder whose value comes from calling the test. The test is moved into
// the binder and outlives this call, so it must not capture locals by reference.
NJIX::CRef Condition(std::function<bool()> test)
{
  return NJIX::CRef(new CCustomBinder(
      NJIX::VT_BOOL, [test = std::move(test)](CCustomBinder& binder) { binder.SetComputed().SetBool() = test(); }, {}));
}

// The positions of the inner lines from `low` to `high`, one every (high - low) / subdivision. The
// k-th line is placed by multiplication, so rounding never walks a last line onto the border.
template <class Add>
void InnerLines(double low, double high, double subdivision, Add add)
{
  const double extent = high - low;
  // The negated comparisons turn NaN away as well. An infinite subdivision would give a step of 0,
  // and the loop below would never reach its end.
  if (!(subdivision > 0.0) || !(extent > 0.0) || !std::isfinite(subdivision))
    return;
  const double step = extent / subdivision;
  // Lines closer to the border than this are the border.
  const double end = extent * (1.0 - 1e-9);
  // k starts at 1 to leave out the line on `low`. From 0 to 1 with subdivision 4 the step is 0.25
  // and the lines fall at 0.25, 0.5 and 0.75; with 2.5 the step is 0.4, which gives 0.4 and 0.8
  // and a narrower last cell. A subdivision of 1 gives no line.
  for (unsigned k = 1; double(k) * step < end; ++k)
    add(low + double(k) * step);
}

}

CFeatureGrid::CFeatureGrid() : m_cache(std::make_unique<SCache>())
{
  SetLabel("Grid");
  SetHelp("The grid serves as a guide to place your element in UV spaces. Enable Snap to male points/edges/polygon/"
          "island by snapped to the grid when transforming them.");
  const double largest = std::numeric_limits<double>::max();
  const auto reg = [](JIXIDS id) { return NJixIds::MacroName(id); };

  RegToggle(JIXID_GRID_SHOW_ENABLE_UI, reg(JIXID_GRID_SHOW_ENABLE_UI), Bound("Prefs.Grid.Visible"),
            "Enable Grid Visibility", "", "Enable grid visibility.", -1, -1);
  RegDouble(JIXID_GRID_NU_UI, reg(JIXID_GRID_NU_UI), Bound("Prefs.Grid.SubdivU"), "Grid Subdiv U",
            "Grid subdivision in the U direction.", 1, largest, 1, largest, 1);
  RegDouble(JIXID_GRID_NV_UI, reg(JIXID_GRID_NV_UI), Bound("Prefs.Grid.SubdivV"), "Grid Subdiv V",
            "Grid subdivision in the V direction.", 1, largest, 1, largest, 1);
  // Grid and point snap can be switched only while pixel snap is off. Either may still be on when
  // pixel snap is turned on, which is why DistanceShown tests the pixel switch too.
  RegToggle(JIXID_GRID_SNAP_ENABLE_UI, reg(JIXID_GRID_SNAP_ENABLE_UI), Bound("Vars.Viewport.Snap.GridSnapOn"),
            "Enable Grid Snap", "", "Enable grid snap.", -1, -1)
      .SetEnableCondition(Bound("Vars.Viewport.Snap.PixelSnapOn", NJIX::CVal(false)));
  RegToggle(JIXID_PIXEL_SNAP_ENABLE_UI, reg(JIXID_PIXEL_SNAP_ENABLE_UI), Bound("Vars.Viewport.Snap.PixelSnapOn"),
            "Enable Pixel Snap", "",
            "Enable snapping on pixels using the resolution of the custom texture (or the map resolution when no "
            "custom texture is loaded).",
            -1, -1);
  RegToggle(JIXID_POINT_SNAP_ENABLE_UI, reg(JIXID_POINT_SNAP_ENABLE_UI), Bound("Vars.Viewport.Snap.PointSnapOn"),
            "Enable Point Snap", "", "Enable point snapping on island vertexes borders.", -1, -1)
      .SetEnableCondition(Bound("Vars.Viewport.Snap.PixelSnapOn", NJIX::CVal(false)));

  struct SMode {
    JIXIDS id;
    const char* mode;
    const char* label;
    const char* help;
  };
  const SMode modes[] = {
      {JIXID_SNAP_DISTANCE_MODE_GRID_UI, "Grid", "Snap Distance Mode Grid",
       "Use the grid size to determine the snapping distance."},
      {JIXID_SNAP_DISTANCE_MODE_VIEW_UI, "View", "Snap Distance Mode View",
       "Use the viewport zoom to determine the snapping distance. "},
      {JIXID_SNAP_DISTANCE_MODE_ABSOLUTE_UI, "Absolute", "Snap Distance Mode Absolute",
       "Use absolute uv space distance to determine the snapping distance"},
  };
  // One binder is shared by the three mode toggles, so they appear and vanish together.
  const NJIX::CRef distanceShown = Condition(&DistanceShown);
  for (const SMode& mode : modes)
    RegToggle(mode.id, reg(mode.id), Bound("Vars.Viewport.Snap.DistanceMode", NJIX::CVal(std::string(mode.mode))),
              mode.label, "", mode.help, -1, -1)
        .SetVisibleCondition(distanceShown);
  // This field and the subdivision field below each add a test for their own mode to
  // DistanceShown, so at most one of them shows, and in "View" mode neither does.
  RegDouble(JIXID_POINT_SNAP_ABSOLUTE_DISTANCE_UI, reg(JIXID_POINT_SNAP_ABSOLUTE_DISTANCE_UI),
            Bound("Vars.Viewport.Snap.AbsoluteDistance"), "Point Snap Absolute Distance",
            "Absolute value of the point snapping distance.", 0, largest, 0, largest, 0.01)
      .SetVisibleCondition(
          Condition([] { return DistanceShown() && Vars().GetString("Viewport.Snap.DistanceMode") == "Absolute"; }));
  RegInt(JIXID_SNAP_SUBDIVISION_UI, reg(JIXID_SNAP_SUBDIVISION_UI), Bound("Vars.Viewport.Snap.SubDivision"),
         "Additional Grid Subdivision Count",
         "Additional subdivision applied on the current grid. For instance, if the value is 10, the current grid will "
         "be divided by 10, after the current grid subdivision.",
         1, 2147483647, 1, 2147483647)
      .SetVisibleCondition(
          Condition([] { return DistanceShown() && Vars().GetString("Viewport.Snap.DistanceMode") == "Grid"; }));
}

CFeatureGrid::~CFeatureGrid()
{
  ClearGrid();
}

// m_glWidgets holds the raw pointer of the widget that m_widget owns, so the list is emptied
// first; the other order would leave it pointing at a freed widget for a moment.
void CFeatureGrid::ClearGrid()
{
  m_glWidgets.clear();
  m_widget.reset();
}

void CFeatureGrid::UpdateFromData(const NJIX::CRef&)
{
  const NJIX::CVal& root = *CAppData::GetData();
  // The box is that of one tile: its size is the step from one tile to the next, and its lower
  // corner is where tile (0, 0) starts.
  const NJIX::CBox3D box = root.GetBox3D("Lib.Mesh.RootGroup.TopoStable.Box");
  SCache now;
  now.drawn = true;
  now.tileSize = box.GetDims();
  now.tileOffset = NJIX::CVector3(box.GetXMin(), box.GetYMin(), box.GetZMin());
  now.visible = root.GetBool("Prefs.Grid.Visible");
  now.nu = root.GetInt("Lib.Mesh.RootGroup.TopoStable.NU");
  now.nv = root.GetInt("Lib.Mesh.RootGroup.TopoStable.NV");
  now.subdivU = root.GetDouble("Prefs.Grid.SubdivU");
  now.subdivV = root.GetDouble("Prefs.Grid.SubdivV");
  // `drawn` is false until the first refresh, so that one builds whatever the inputs are.
  const SCache& last = *m_cache;
  if (last.drawn && last.tileSize == now.tileSize && last.tileOffset == now.tileOffset && last.nu == now.nu &&
      last.nv == now.nv && last.visible == now.visible && last.subdivU == now.subdivU && last.subdivV == now.subdivV)
    return;
  *m_cache = now;
  // The inputs are stored and the build is counted before the visibility test, so a hidden grid
  // counts as built too. Later refreshes then stop at the comparison until an input changes, and
  // turning the grid visible is such a change.
  ++m_builds;
  ClearGrid();
  if (!now.visible)
    return;
  m_widget = std::make_unique<CJIXGLWidget>(kLayer);
  m_glWidgets.push_back(m_widget.get());
  for (int i = 0; i < now.nu; ++i)
    for (int k = 0; k < now.nv; ++k) {
      const double us = now.tileOffset.x + i * now.tileSize.x;
      const double vs = now.tileOffset.y + k * now.tileSize.y;
      const NJIX::CBox2D tile(float(us), float(us + now.tileSize.x), float(vs), float(vs + now.tileSize.y));
      // Tiles are numbered along V first: with 2 by 3 tiles, tile (1, 2) gets 1 * 3 + 2 = 5, the
      // last of the indices 0 to 5, so no two tiles share a drawable.
      AddSubGridWidget(unsigned(i * now.nv + k), tile, now.subdivU, now.subdivV);
    }
}

void CFeatureGrid::AddSubGridWidget(unsigned tileIndex, const NJIX::CBox2D& tile, double subdivU, double subdivV)
{
  if (m_widget == nullptr)
    return;
  std::vector<CJIXGLWidget::CGLDrawable>& drawables = m_widget->SetDrawables();
  // The list grows but never shrinks here, so tiles may be filled in any order. The reference
  // below is taken after the resize because a vector may move its elements when it grows.
  if (drawables.size() < tileIndex + 1)
    drawables.resize(tileIndex + 1);
  CJIXGLWidget::CGLDrawable& lines = drawables[tileIndex];
  lines.uvOnly = true;
  lines.pen.colour = CColourf{0.43f, 0.43f, 0.43f, 0.5f};
  lines.pen.width = 1.0f;
  CDispPrimSet& set = lines.primSet;
  // Emptied first, so that filling the same tile again replaces its lines instead of adding to
  // them.
  set.SetXYZ().resize(0);
  set.SetUVW().resize(0);
  unsigned count = 0;
  // Pushes both ends of a line, with the same coordinates as position and as UV, and counts the
  // line once, so the set holds two points per counted edge.
  const auto segment = [&set, &count](double x0, double y0, double x1, double y1) {
    for (const NJIX::CVector3& end : {NJIX::CVector3(float(x0), float(y0), 0), NJIX::CVector3(float(x1), float(y1), 0)}) {
      set.SetXYZ().Push(end);
      set.SetUVW().Push(end);
    }
    ++count;
  };
  const double u0 = tile.GetXMin(), u1 = tile.GetXMax(), v0 = tile.GetYMin(), v1 = tile.GetYMax();
  InnerLines(u0, u1, subdivU, [&](double x) { segment(x, v0, x, v1); });
  InnerLines(v0, v1, subdivV, [&](double y) { segment(u0, y, u1, y); });
  // Comes last because both passes raise the count. A tile with subdivisions 4 in U and 2 in V has
  // 3 vertical lines and 1 horizontal line: 4 edges over 8 points.
  set.Set(CDispPrimSet::PRIM_EDGES, 0, count);
}

// Uses the ids registered in the constructor. Each control is created with its framed part as the
// container, while the plain sizers in between only arrange the controls.
wxWindow* CFeatureGrid::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                     const wxString& title)
{
  using namespace NWxFeatureControls;
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  const int border = GetBorder();
  auto* row = new wxBoxSizer(wxHORIZONTAL);

  auto* gridPart = new CJIXStaticBoxSizer(wxHORIZONTAL, window, " ", GetBoxMargin(), 0);
  auto* subdivisions = new wxBoxSizer(wxVERTICAL);
  subdivisions->Add(CreateCtrlDouble(*this, gridPart, JIXID_GRID_NU_UI, wxSize(50, -1), 0, "U"), 0, wxEXPAND, 0);
  subdivisions->AddSpacer(2 * GetSpacing());
  subdivisions->Add(CreateCtrlDouble(*this, gridPart, JIXID_GRID_NV_UI, wxSize(50, -1), 0, "V"), 0, wxEXPAND, 0);
  gridPart->Add(subdivisions, 1, wxEXPAND, 0);
  gridPart->AddSpacer(border);
  gridPart->Add(CreateButton(*this, gridPart, JIXID_GRID_SHOW_ENABLE_UI, "Show Grid", wxSize(80, -1), 0), 0, wxEXPAND,
                0);
  row->Add(gridPart, 0, wxEXPAND | wxALL, border);

  auto* snapPart = new CJIXStaticBoxSizer(wxVERTICAL, window, " ", GetBoxMargin(), 0);
  auto* switches = new wxBoxSizer(wxHORIZONTAL);
  switches->Add(CreateButton(*this, snapPart, JIXID_GRID_SNAP_ENABLE_UI, "Grid Snap", wxSize(80, -1), 0), 0, wxEXPAND,
                0);
  switches->Add(CreateButton(*this, snapPart, JIXID_POINT_SNAP_ENABLE_UI, "Point Snap", wxSize(80, -1), 0), 0,
                wxEXPAND, 0);
  switches->Add(CreateButton(*this, snapPart, JIXID_PIXEL_SNAP_ENABLE_UI, "Pixel Snap", wxSize(80, -1), 0), 0,
                wxEXPAND, 0);
  snapPart->Add(switches, 0, wxEXPAND, 0);
  snapPart->AddSpacer(2 * GetSpacing());
  auto* distance = new wxBoxSizer(wxHORIZONTAL);
  distance->Add(CreateButton(*this, snapPart, JIXID_SNAP_DISTANCE_MODE_VIEW_UI, "V", wxDefaultSize, 0), 0, wxEXPAND, 0);
  distance->Add(CreateButton(*this, snapPart, JIXID_SNAP_DISTANCE_MODE_GRID_UI, "G", wxDefaultSize, 0), 0, wxEXPAND, 0);
  distance->Add(CreateButton(*this, snapPart, JIXID_SNAP_DISTANCE_MODE_ABSOLUTE_UI, "A", wxDefaultSize, 0), 0,
                wxEXPAND, 0);
  // Both fields have proportion 5 and the mode buttons 0, so the spare width goes to the fields.
  // Their visibility conditions exclude each other, so they do not compete for it.
  distance->Add(CreateCtrlDouble(*this, snapPart, JIXID_POINT_SNAP_ABSOLUTE_DISTANCE_UI, wxDefaultSize, 0, " "), 5,
                wxEXPAND, 0);
  distance->Add(CreateCtrlInt(*this, snapPart, JIXID_SNAP_SUBDIVISION_UI, wxDefaultSize, 0, " "), 5, wxEXPAND, 0);
  snapPart->Add(distance, 0, wxEXPAND, 0);
  row->Add(snapPart, 1, wxEXPAND | wxALL, border);

  window->SetSizer(row);
  // The handler neither destroys the window nor skips the event, so the default close handling
  // does not run and the window stays.
  window->Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent&) {});
  return window;
}
