/*
 * Registers the edge loop preferences as panel controls and lays them out in a window. Each
 * control is tied through a binder to a path under Prefs.EdgeLoop, so no event handler is needed
 * to store an edit. The constructor has to register an id before CreateWindow builds a control for
 * it, since the layout passes just the id and a caption. Each numeric limit also depends on the
 * switch beside it, through a second binder on that switch's preference.
 */
#include "app/panels/CFeatureEdgeLoop.h"

#include "app/scripting/CBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXCtrlInt.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"

#include <wx/sizer.h>

#include <climits>
#include <string>

namespace {

// Makes a new binder on each call. A limit's value and the switch that enables it are separate
// entries, so a limit field takes two of them.
NJIX::CRef Bound(const std::string& path)
{
  return NJIX::CRef(new CBinder(path, NJIX::CVal()));
}

}

CFeatureEdgeLoop::CFeatureEdgeLoop()
{
  SetLabel("Edge Loop");
  SetHelp("These settings influence the edge loop tool. A loop is started by a double click on an edge, or by "
          "the path gesture when the edge loop replaces the shortest path as the primary tool; the keys 'V' and "
          "'B' switch the primary tool between shortest path and edge loop. The mouse and key combinations are "
          "set in the mouse preset configuration.");
  // Deriving the name from the id keeps the two from drifting apart when a control is added or
  // renumbered.
  const auto name = [](JIXIDS id) { return NJixIds::MacroName(id); };
  // The switches turn their limit on: they are labelled by what they do.
  RegDouble(JIXID_LOOP_MAX_ANGLE_UI, name(JIXID_LOOP_MAX_ANGLE_UI), Bound("Prefs.EdgeLoop.MaxAngle"),
            "Edge Loop Path Max Angle",
            "Maximum angle between two edges that allow edge selection propagation. (180 = disabled).", 0.0, 180.0,
            0.0, 180.0, 10.0);
  // The condition reads the same path that the toggle registered next writes, so pressing "Enable"
  // is what unlocks the angle field.
  SetFeat(JIXID_LOOP_MAX_ANGLE_UI).SetEnableCondition(Bound("Prefs.EdgeLoop.MaxAngleEnable"));
  RegToggle(JIXID_LOOP_MAX_ANGLE_ENABLE_UI, name(JIXID_LOOP_MAX_ANGLE_ENABLE_UI), Bound("Prefs.EdgeLoop.MaxAngleEnable"),
            "Edge Loop Path Max Angle Limit Enable", "",
            "Enable the maximum angle limit of the edge loop selection propagation; off, the loop crosses any angle.",
            9, 2);
  // Zero lies outside both ranges given here (1 to INT_MAX and 1 to 20), so the limit is turned
  // off by its switch and not by a special count.
  RegInt(JIXID_LOOP_EDGE_NUM_UI, name(JIXID_LOOP_EDGE_NUM_UI), Bound("Prefs.EdgeLoop.MaxNum"),
         "Edge Loop Path  Iteration ", "Maximum number of edge selected for the two propagation directions.", 1,
         INT_MAX, 1, 20);
  SetFeat(JIXID_LOOP_EDGE_NUM_UI).SetEnableCondition(Bound("Prefs.EdgeLoop.MaxNumEnable"));
  RegToggle(JIXID_LOOP_EDGE_NUM_ENABLE_UI, name(JIXID_LOOP_EDGE_NUM_ENABLE_UI), Bound("Prefs.EdgeLoop.MaxNumEnable"),
            "Edge Loop Path Iteration Limit Enable", "", "Enable edge count for edge loop selection.", 9, 2);
  RegToggle(JIXID_LOOP_GEOMETRY_BASED_UI, name(JIXID_LOOP_GEOMETRY_BASED_UI), Bound("Prefs.EdgeLoop.GeometryBased"),
            "Edge Loop Path Geometry Based Mode", "",
            "Geometry-based propagation: keeps the loop as straight as possible, also through vertices with more "
            "than four edges where the topological propagation stops (for triangulated meshes).",
            -1, -1);
  RegToggle(JIXID_LOOP_STOP_AT_SELECTION_UI, name(JIXID_LOOP_STOP_AT_SELECTION_UI),
            Bound("Prefs.EdgeLoop.StopAtSelection"), "Edge Loop Stop At Selection Mode", "",
            "Stop selecting edges when it meets an edge that's already selected.", -1, -1);
}

wxWindow* CFeatureEdgeLoop::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                         const wxString& title)
{
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  using namespace NWxFeatureControls;
  const int margin = GetSpacing();
  auto* column = new wxBoxSizer(wxVERTICAL);

  auto* angle = new wxBoxSizer(wxHORIZONTAL);
  angle->Add(CreateCtrlDouble(*this, window, JIXID_LOOP_MAX_ANGLE_UI, wxSize(100, -1), 0, "Angle Limit"), 0, wxEXPAND,
             0);
  angle->AddSpacer(margin);
  angle->Add(CreateButton(*this, window, JIXID_LOOP_MAX_ANGLE_ENABLE_UI, "Enable", wxDefaultSize, 0), 0, wxEXPAND, 0);
  column->Add(angle, 0, wxEXPAND | wxALL, margin);

  auto* count = new wxBoxSizer(wxHORIZONTAL);
  count->Add(CreateCtrlInt(*this, window, JIXID_LOOP_EDGE_NUM_UI, wxSize(100, -1), 0, "Edge Count Limit"), 0, wxEXPAND,
             0);
  count->AddSpacer(margin);
  count->Add(CreateButton(*this, window, JIXID_LOOP_EDGE_NUM_ENABLE_UI, "Enable", wxDefaultSize, 0), 0, wxEXPAND, 0);
  column->Add(count, 0, wxEXPAND | wxALL, margin);

  // The box itself is the parent of its two buttons. Both have proportion 1 and share the width
  // equally, while the controls of the limit rows have proportion 0 and keep their own width.
  auto* options = new CJIXStaticBoxSizer(wxHORIZONTAL, window, "Options", GetBoxMargin(), 0);
  options->Add(CreateButton(*this, options, JIXID_LOOP_GEOMETRY_BASED_UI, "Geometric", wxDefaultSize, 0), 1, wxEXPAND,
               0);
  options->AddSpacer(margin);
  options->Add(CreateButton(*this, options, JIXID_LOOP_STOP_AT_SELECTION_UI, "Stop", wxDefaultSize, 0), 1, wxEXPAND,
               0);
  column->Add(options, 0, wxEXPAND | wxALL, margin);

  window->Bind(wxEVT_CLOSE_WINDOW, &CFeatureEdgeLoop::OnCloseEvent, this);
  window->SetSizer(column);
  column->Fit(window);
  return window;
}

// Leaving the body empty, without a Skip, is what keeps the window: a handled close event doesn't
// go on to the toolkit's default handler, which would destroy a frame.
void CFeatureEdgeLoop::OnCloseEvent(wxCloseEvent&)
{
}
