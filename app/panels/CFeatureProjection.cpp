#include "app/panels/CFeatureProjection.h"

#include "app/base/CEditMode.h"
#include "app/gl/NMoveOps.h"
#include "app/main/CApp.h"
#include "app/scripting/CCommandEvent.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/core/NMiscTools.h"

#include <wx/sizer.h>

namespace {

CApp& App()
{
  return dynamic_cast<CApp&>(CAppData::Current());
}

}

CFeatureProjection::CFeatureProjection()
{
  SetLabel("Classic Projections");
  SetHelp("The classic projection panel contains basic tools to project your 3D geometry into flat UV coordinates.");
  RegButton(JIXID_PROJECT_AVERAGE_NORMAL_UI, NJixIds::MacroName(JIXID_PROJECT_AVERAGE_NORMAL_UI),
            "Average Normal Projection", "Alt-U",
            "Project 3D geometry using the average normal of each islands or each isolated group of selected "
            "primitives. Applied on selection if not empty or on everything in the contrary case.",
            -1, -1);
  RegButton(JIXID_PROJECT_BOX_UI, NJixIds::MacroName(JIXID_PROJECT_BOX_UI), "Box Projection", "",
            "Project 3D geometry on the 6 faces of a cube. Tip: use AutoSeam Box Tool to well prepare the cut of "
            "the object before.",
            -1, -1);
}

CFeatureProjection::~CFeatureProjection() = default;

std::string CFeatureProjection::Operation(JIXIDS id)
{
  switch (id) {
  case JIXID_PROJECT_AVERAGE_NORMAL_UI:
    return kAverageNormal;
  case JIXID_PROJECT_BOX_UI:
    return kBox;
  default:
    return "";
  }
}

NJIX::CTaskDeformParams CFeatureProjection::CreateProjectionParams(CAppData::VIEWPORTS viewport,
                                                                   const std::string& geometrical)
{
  const CEditMode& mode = CAppData::GetEditMode();
  const NJIX::CVal& prefs = CAppData::GetPrefs();
  NJIX::CTaskDeformParams params(NJIX::VP_ADDDEFAULT);
  if (prefs.GetBool("Deform.RealTimeOn")) {
    params.Add("ApplyOptimizeOnUpdate", NJIX::CRef(true));
    NMoveOps::AddRealTimeOptimize(params, mode, prefs);
  }
  const bool selection = CApp::NonEmptySelection(viewport, false);
  params.Add("PrimType", NJIX::CRef(selection ? NJIX::NJIXTools::PrimTypeToStr(mode.GetPrimType()) : std::string("Island")));
  params.Add("WorkingSet", NJIX::CRef(CApp::GetWorkingSetString(viewport, selection, false)));
  params.Add("Geometrical", NJIX::CRef(geometrical));
  params.Add("CenterMode", NJIX::CRef("MultiCOG"));
  return params;
}

wxWindow* CFeatureProjection::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                           const wxString& title)
{
  using namespace NWxFeatureControls;
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  const int border = GetBorder();
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* box = new CJIXStaticBoxSizer(wxVERTICAL, window, "Multi-Planar", GetBoxMargin(), 0);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  buttons->Add(CreateButton(*this, box, JIXID_PROJECT_AVERAGE_NORMAL_UI, "Avg Normal", wxSize(100, -1), 0), 1,
               wxEXPAND | wxTOP | wxBOTTOM, border);
  buttons->Add(CreateButton(*this, box, JIXID_PROJECT_BOX_UI, "Box", wxSize(100, -1), 0), 1,
               wxEXPAND | wxTOP | wxBOTTOM, border);
  box->Add(buttons, 1, wxEXPAND, 0);
  column->Add(box, 1, wxEXPAND | wxALL, border);
  window->Bind(wxEVT_CLOSE_WINDOW, &CFeatureProjection::OnCloseEvent, this);
  window->SetSizer(column);
  column->Fit(window);
  return window;
}

void CFeatureProjection::OnCommandEvent(CCommandEvent& event)
{
  const std::string operation = Operation(event.id);
  if (operation.empty())
    return;
  CApp& app = App();
  const auto viewport = static_cast<CAppData::VIEWPORTS>(app.EvtToVP(event.objectId));
  app.ExecuteCommand(JIXID_CMD_DEFORM, CreateProjectionParams(viewport, operation), true, false, false);
}

void CFeatureProjection::OnCloseEvent(wxCloseEvent&)
{
}
