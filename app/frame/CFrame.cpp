#include "app/frame/CFrame.h"

#include "app/commands/JIXIDS.h"
#include "app/gl/CGLCanvas.h"
#include "app/viewport/CFeatureViewport.h"
#include "lib/library/CTalvoUV.h"

#include <wx/filefn.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>

CFrame::CFrame(const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, style)
{
  Bind(wxEVT_CLOSE_WINDOW, &CFrame::OnClose, this);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, JIXID_QUIT_UI);
}

void CFrame::Create(const std::string& exeFolder)
{
  BuildMenus();
  CreateStatusBar(1);
  SetStatusText("Ready");

  m_splitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3DSASH);
  m_splitter->SetMinimumPaneSize(50);
  m_splitter->SetSashGravity(0.5);
  m_viewport3D = new CFeatureViewport::CWindowViewport(m_splitter, true);
  m_viewportUV = new CFeatureViewport::CWindowViewport(m_splitter, false);
  m_splitter->SplitVertically(m_viewport3D, m_viewportUV);

  const wxString iconPath = wxString::FromUTF8(exeFolder + "logo512x512.png");
  if (wxFileExists(iconPath)) {
    wxLogNull quiet;
    wxImage logo;
    if (logo.LoadFile(iconPath, wxBITMAP_TYPE_PNG)) {
      wxIcon icon;
      icon.CopyFromBitmap(wxBitmap(logo));
      SetIcon(icon);
    }
  }
  SetFrameTitle("");
}

void CFrame::BuildMenus()
{
  auto* file = new wxMenu;
  file->Append(JIXID_LOAD_FILE_SELECTOR_UI, "Load...\tCtrl-O");
  auto* recent = new wxMenu;
  for (int id = JIXID_LOAD_RECENT_0_UI; id <= JIXID_LOAD_RECENT_7_UI; ++id)
    recent->Append(id, "...");
  file->AppendSubMenu(recent, "Recent Files");
  file->AppendSeparator();
  file->Append(JIXID_SAVE_LOADED_NAME_UI, "Save\tCtrl-S");
  file->Append(JIXID_SAVE_AS_UI, "Save As...");
  file->AppendSeparator();
  file->Append(JIXID_QUIT_UI, "Quit\tCtrl-Q");

  auto* edit = new wxMenu;
  edit->Append(JIXID_UNDO_UI, "Undo\tCtrl-Z");
  edit->Append(JIXID_REDO_UI, "Redo\tCtrl-Shift-Z");

  auto* help = new wxMenu;
  help->Append(JIXID_ABOUT_UI, "About TalvoUV");

  auto* bar = new wxMenuBar;
  bar->Append(file, "File");
  bar->Append(edit, "Edit");
  bar->Append(help, "Help");
  SetMenuBar(bar);
}

void CFrame::SetFrameTitle(const std::string& fileName)
{
  const std::string program = "TalvoUV " + NJIX::CTalvoUV::GetLibVersion();
  SetTitle(wxString::FromUTF8(fileName.empty() ? program : fileName + " - " + program));
}

bool CFrame::ViewsGLInitialised() const
{
  for (const CFeatureViewport::CWindowViewport* viewport : {m_viewport3D, m_viewportUV})
    if (viewport != nullptr && viewport->GetCanvas()->IsGLInitialised())
      return true;
  return false;
}

void CFrame::OnClose(wxCloseEvent& event)
{
  // The application may keep the window open (unsaved work, a save that quits once written).
  if (m_onClose && !m_onClose(event.CanVeto())) {
    event.Veto();
    return;
  }
  Destroy();
}
