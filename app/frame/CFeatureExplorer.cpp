/*
 * Ties a floating frame with a data view to the copied value tree. The constructor makes the
 * model, the frame and the control, Register hands the feature to the application, and the refresh
 * pass reaches the model through UpdateFromData. Showing and hiding go through one variable, which
 * the toggle, the visibility condition and the close box share.
 */
#include "app/frame/CFeatureExplorer.h"

#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/frame/CExplorerTreeModel.h"
#include "app/main/CApp.h"
#include "app/scripting/CBinder.h"
#include "app/widgets/NWxFeatureWindows.h"

#include <wx/dataview.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

namespace {

constexpr const char* kShownPath = "Vars.UI.Display.DialogExplorerShown";

}

CFeatureExplorer::CFeatureExplorer(CApp& app, wxWindow* parent, int id) : m_app(app)
{
  SetLabel("Explorer (Debug)");
  // A new model starts with one reference, which is the feature's own; AssociateModel adds the
  // control's.
  m_model = new CExplorerTreeModel(CAppData::GetData().Ptr());
  m_model->Update();
  m_window = new wxFrame(parent, id, "Explorer", wxDefaultPosition, wxSize(600, 300),
                         wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxRESIZE_BORDER | wxFRAME_FLOAT_ON_PARENT);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* group = new wxStaticBoxSizer(wxHORIZONTAL, m_window, "Explorer");
  m_control = new wxDataViewCtrl(group->GetStaticBox(), wxID_ANY);
  const std::pair<const char*, int> columns[] = {{"Name", 300}, {"Value", 300}, {"Type", 100}, {"Class", 100}};
  for (unsigned column = 0; column < 4; ++column)
    m_control->AppendColumn(new wxDataViewColumn(columns[column].first, new wxDataViewTextRenderer("string"), column,
                                                 columns[column].second, wxALIGN_LEFT,
                                                 wxDATAVIEW_COL_RESIZABLE | wxDATAVIEW_COL_SORTABLE));
  group->Add(m_control, 1, wxEXPAND | wxALL, 5);
  sizer->Add(group, 1, wxEXPAND | wxALL, 5);
  m_window->SetSizer(sizer);
  sizer->SetSizeHints(m_window);
  sizer->Fit(m_window);
  m_control->AssociateModel(m_model);
  m_window->Refresh();
  // Wide enough for all four columns (800 pixels) with the group's borders.
  m_window->SetSize(840, 600);
  m_window->Bind(wxEVT_CLOSE_WINDOW, &CFeatureExplorer::OnCloseEvent, this);
  CreatedWindows().push_back(NWxFeatureWindows::Created(m_window));
}

CFeatureExplorer::~CFeatureExplorer()
{
  // The pointer is empty if the toolkit has already destroyed the frame with its parent.
  if (m_window) {
    m_window->Unbind(wxEVT_CLOSE_WINDOW, &CFeatureExplorer::OnCloseEvent, this);
    m_window->Destroy();
  }
  // Releases only the feature's reference: Destroy on a frame is deferred, so the control may
  // still hold the model for a while.
  m_model->DecRef();
}

CFeatureExplorer& CFeatureExplorer::Register(CApp& app, wxWindow* parent)
{
  auto explorer = std::make_unique<CFeatureExplorer>(app, parent, JIXID_CUSTOM_EXPLORER_DIALOG_UI);
  explorer->SetVisibleCondition(NJIX::CRef(new CBinder(kShownPath, NJIX::CVal())));
  // The application owns the explorer from here on; the cast only gives the registered feature its
  // class back.
  auto& registered = dynamic_cast<CFeatureExplorer&>(
      app.RegCustom(JIXID_CUSTOM_EXPLORER_DIALOG_UI, "JIXID_CUSTOM_EXPLORER_DIALOG_UI", std::move(explorer)));
  app.RegToggle(JIXID_SHOW_EXPLORER_DIALOG_UI, "JIXID_SHOW_EXPLORER_DIALOG_UI",
                NJIX::CRef(new CBinder(kShownPath, NJIX::CVal())), "Explorer Dialog...", "Ctrl-Alt-E",
                "Show / Hide the explorer dialog.", -1, -1);
  return registered;
}

void CFeatureExplorer::UpdateFromData(const NJIX::CRef& data)
{
  (void)data;
  // The refresh pass runs on the UI thread between commands: the tree holds still while it is copied.
  m_model->Update();
  // The control is a child of the frame, so its pointer may be used only while the frame lives.
  if (m_window)
    m_control->Refresh();
}

void CFeatureExplorer::OnCommandEvent(CCommandEvent& event)
{
  (void)event;
}

void CFeatureExplorer::OnSpinDoubleEvent(CCommandEvent& event)
{
  (void)event;
}

void CFeatureExplorer::OnCloseEvent(wxCloseEvent& event)
{
  (void)event;
  // The event is not skipped, so the frame is not destroyed; the posted command sets the variable
  // to false, and the visibility condition then hides it.
  m_app.PostCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam(kShownPath, NJIX::CRef(false), false, false), true);
}
