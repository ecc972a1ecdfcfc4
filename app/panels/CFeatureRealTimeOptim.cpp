/*
 * Binds three deform settings to controls and lays two of them out in a window. The constructor
 * registers the controls by id and CreateWindow later makes widgets for those same ids, so an id
 * has to be registered before it can be laid out. The controls share state only through their
 * "Prefs.Deform" paths; no method here copies a value from one to another.
 */
#include "app/panels/CFeatureRealTimeOptim.h"

#include "app/scripting/CBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXCtrlInt.h"
#include "app/widgets/NWxFeatureControls.h"

#include <wx/sizer.h>

namespace {

// Each call makes a new binder handed straight to a CRef, so controls that use the same path share
// the setting, not the binder object.
NJIX::CRef Bound(const char* path)
{
  return NJIX::CRef(new CBinder(path, NJIX::CVal()));
}

}

CFeatureRealTimeOptim::CFeatureRealTimeOptim()
{
  SetLabel("Real Time Optimize");
  SetHelp("The real time optimize engine moves the vertices around the point, edge or polygon selection being "
          "transformed so that the distortion stays as low as possible while you deform. It applies optimize "
          "iterations in real time and gives interesting results only when some vertices are pinned first. On "
          "dense meshes it can slow the views down.");
  RegToggle(JIXID_REAL_TIME_OPTIMIZE_ENABLE_UI, NJixIds::MacroName(JIXID_REAL_TIME_OPTIMIZE_ENABLE_UI),
            Bound("Prefs.Deform.RealTimeOn"), "Real Time Optimize", "",
            "Enable the Real time optimize engine. The R.T.O engine will help to reduce stretching by applying some "
            "optimize iterations on islands while you deform them using rotate scale translate or any drag spread "
            "pinch operations.",
            4, 8);
  RegInt(JIXID_REAL_TIME_OPTIMIZE_ITE_UI, NJixIds::MacroName(JIXID_REAL_TIME_OPTIMIZE_ITE_UI),
         Bound("Prefs.Deform.IterationsNB"), "Real Time Optimize Iteration Count",
         "Number of iterations when deforming mesh. More iteration bring better results, but the computation is "
         "slower.",
         1, 2147483647, 1, 10);
  RegToggle(JIXID_REAL_TIME_OPTIMIZE_RESTART_MODE_ENABLE_UI,
            NJixIds::MacroName(JIXID_REAL_TIME_OPTIMIZE_RESTART_MODE_ENABLE_UI), Bound("Prefs.Deform.RestartModeOn"),
            "Real Time Optimize Restart Mode Enable", "",
            "When enabled, the selection behaves like rubber: the island's deformation is reset to its initial "
            "unfolded shape before being conformed to your constraints. When disabled, it behaves like modelling "
            "clay.",
            8, 0);
  // The condition reads the same path that the toggle above writes, so the toggle needs no code of
  // its own to enable or disable these two.
  for (const JIXIDS id : {JIXID_REAL_TIME_OPTIMIZE_ITE_UI, JIXID_REAL_TIME_OPTIMIZE_RESTART_MODE_ENABLE_UI})
    SetFeat(id).SetEnableCondition(Bound("Prefs.Deform.RealTimeOn"));
}

CFeatureRealTimeOptim::~CFeatureRealTimeOptim() = default;

wxWindow* CFeatureRealTimeOptim::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                              const wxString& title)
{
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // Proportion 1 gives the iteration field the spare width of the row; the restart button has 0
  // and keeps its own width.
  row->Add(NWxFeatureControls::CreateCtrlInt(*this, window, JIXID_REAL_TIME_OPTIMIZE_ITE_UI, wxSize(100, -1), 0,
                                             "Iterations"),
           1, wxEXPAND | wxALL, GetSpacing());
  row->Add(NWxFeatureControls::CreateButton(*this, window, JIXID_REAL_TIME_OPTIMIZE_RESTART_MODE_ENABLE_UI, "Restart",
                                            wxDefaultSize, 0),
           0, wxEXPAND | wxALL, GetSpacing());
  column->Add(row, 0, wxEXPAND, 0);
  // The handler is a method of this object, so the object has to be alive whenever the window can
  // receive a close event.
  window->Bind(wxEVT_CLOSE_WINDOW, &CFeatureRealTimeOptim::OnCloseEvent, this);
  window->SetSizer(column);
  column->Fit(window);
  return window;
}

void CFeatureRealTimeOptim::OnCloseEvent(wxCloseEvent& event)
{
  // Skip is not called, so processing ends here and the toolkit's default close handler, which
  // would destroy the window, does not run.
  event.Veto();
}
