#include "app/gui/CWxPort.h"

#include "app/frame/CFeatureMainToolBar.h"
#include "app/frame/CFrame.h"
#include "app/panels/CFeatureScriptLog.h"
#include "app/widgets/CProgressBar.h"
#include "app/gl/CGLCanvas.h"
#include "app/gui/WxAppTools.h"
#include "app/widgets/CJIXPanel.h"
#include "app/viewport/CFeatureViewport.h"
#include "app/main/CApp.h"
#include "app/base/NLogText.h"
#include "lib/core/CEx.h"
#include "lib/library/CTalvoUV.h"

#include <wx/app.h>
#include <wx/cursor.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/html/htmlwin.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

CWxPort::CWxPort()
{
  const char* unattended = std::getenv("TALVO_UNATTENDED");
  m_unattended = unattended != nullptr && std::string(unattended) != "0";
}

void CWxPort::SetLogWindow(std::function<void(const std::string&)> write, std::function<void()> show)
{
  if (write)
    SetLogWindow([write = std::move(write)](LOGS, const std::string& line) { write(line); }, std::move(show));
  else
    SetLogWindow(std::function<void(LOGS, const std::string&)>(), std::move(show));
}

void CWxPort::SetLogWindow(std::function<void(LOGS kind, const std::string&)> write, std::function<void()> show)
{
  m_writeLog = std::move(write);
  m_showLog = std::move(show);
}

void CWxPort::Log(LOGS kind, const std::string& text)
{
  const std::string line = NLogText::Cut(text);
  // One write per line: lines of several threads do not interleave.
  if (m_unattended && kind == LOG_ERROR)
    std::cerr << line + "\n" << std::flush;
  Queue(kind, line);
}

bool CWxPort::WaitForLogRoom(std::size_t bytes, std::chrono::milliseconds wait)
{
  std::unique_lock<std::mutex> lock(m_backlogLock);
  return m_backlogChanged.wait_for(lock, wait, [&] { return m_backlog <= bytes; });
}

void CWxPort::Queue(LOGS kind, const std::string& text)
{
  // Counted only when it is queued: without a toolkit application the line goes nowhere. A short
  // line costs the event that carries it too, and showing it costs the window more than its bytes.
  constexpr std::size_t kLineCost = 256;
  const std::size_t size = wxTheApp != nullptr ? std::max(text.size(), kLineCost) : 0;
  {
    std::lock_guard<std::mutex> guard(m_backlogLock);
    m_backlog += size;
  }
  // Shown by the application's command events on the UI thread, in posting order.
  CallOnUI([this, kind, text, size] {
    struct CWritten {
      CWxPort& port;
      std::size_t size;
      ~CWritten()
      {
        {
          std::lock_guard<std::mutex> guard(port.m_backlogLock);
          port.m_backlog -= size;
        }
        port.m_backlogChanged.notify_all();
      }
    } written{*this, size};
    if (m_app == nullptr) {
      // No application yet (or any more): the line still reaches the log.
      DisplayLogLine(kind, CApp::FormatLogLine(kind, text), "");
      return;
    }
    CCommandEvent event;
    event.type = static_cast<CCommandEvent::TYPES>(int(CCommandEvent::TYPE_LOG) + int(kind));
    event.text = text;
    m_app->OnCommandEvent(event);
  });
}

void CWxPort::WakeIdle()
{
  wxWakeUpIdle();
}

void CWxPort::CallOnUI(std::function<void()> job)
{
  if (wxTheApp != nullptr)
    wxTheApp->CallAfter(std::move(job));
}

void CWxPort::ShowLogWindow()
{
  CallOnUI([this] {
    if (m_showLog)
      m_showLog();
  });
}

void CWxPort::ShowBox(BOXES kind, const std::string& text)
{
  static const char* const titles[] = {"TalvoUV Error", "TalvoUV Warning", "TalvoUV Debug", "TalvoUV Information"};
  ShowTitledBox(kind, titles[kind], text);
}

void CWxPort::ShowTitledBox(BOXES kind, const std::string& title, const std::string& text)
{
  static const long icons[] = {wxICON_ERROR, wxICON_WARNING, wxICON_INFORMATION, wxICON_INFORMATION};
  if (m_unattended) {
    std::cerr << title + ": " + text + "\n" << std::flush;
    Queue(kind == BOX_ERROR ? LOG_ERROR : kind == BOX_WARNING ? LOG_WARNING : LOG_COMMENT, text);
    return;
  }
  wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(title), wxOK | icons[kind], m_frame);
}

namespace {

// The views of the main window that are there.
std::vector<CGLCanvas*> Views(wxFrame* frame)
{
  std::vector<CGLCanvas*> views;
  auto* main = dynamic_cast<CFrame*>(frame);
  if (main == nullptr)
    return views;
  for (CFeatureViewport::CWindowViewport* viewport : {main->GetViewport3D(), main->GetViewportUV()})
    if (viewport != nullptr && viewport->GetCanvas() != nullptr)
      views.push_back(viewport->GetCanvas());
  return views;
}

}

// Runs between the application's two refresh passes over the feature tree (CApp::PublishOutput):
// the features took the output in the first; the views show what changed.
void CWxPort::Publish(const NJIX::CRef&)
{
  for (CGLCanvas* view : Views(m_frame))
    view->Refresh(CGLCanvas::RMODE_LATER);
}

void CWxPort::FocusOnBox(int viewport, const NJIX::CBox3D& box)
{
  for (CGLCanvas* view : Views(m_frame))
    if (viewport == CAppData::VIEWPORT_BOTH || view->Is3D() == (viewport == CAppData::VIEWPORT_3D)) {
      view->FocusOnBox(box, true);
      view->Refresh(CGLCanvas::RMODE_LATER);
    }
}

void CWxPort::SetCursor(CURSORS cursor)
{
  if (m_frame == nullptr)
    return;
  const wxStockCursor stock = cursor == CURSOR_BUSY ? wxCURSOR_ARROWWAIT : cursor == CURSOR_CROSS ? wxCURSOR_CROSS : wxCURSOR_ARROW;
  m_frame->SetCursor(wxCursor(stock));
}

void CWxPort::SetProgress(double progress)
{
  // The main toolbar's strip, once the frame has made it.
  if (m_app == nullptr || m_frame == nullptr)
    return;
  auto* toolbar = dynamic_cast<CFeatureMainToolBar*>(m_app->FindFeatRecursive(JIXID_CUSTOM_MAIN_TOOLBAR_UI));
  if (toolbar != nullptr && toolbar->GetProgressBar() != nullptr)
    toolbar->GetProgressBar()->SetValue(progress);
}

bool CWxPort::ViewsReady()
{
  return m_viewsReady && m_viewsReady();
}

void CWxPort::PostInitialisation()
{
  if (m_postInit)
    m_postInit();
}

void CWxPort::SetMenuLabel(int id, const std::string& label)
{
  wxMenuBar* menuBar = m_frame != nullptr ? m_frame->GetMenuBar() : nullptr;
  if (menuBar != nullptr && menuBar->FindItem(id) != nullptr)
    menuBar->SetLabel(id, wxString::FromUTF8(label));
}

void CWxPort::RefreshLayout()
{
  if (auto* frame = dynamic_cast<CFrame*>(m_frame.get()))
    frame->Relayout();
}

void CWxPort::SetHelpTitle(const std::string& title)
{
  auto* frame = dynamic_cast<CFrame*>(m_frame.get());
  CJIXPanel* help = frame != nullptr ? frame->GetBarPanel(JIXID_CUSTOM_HELP_EDITION_UI) : nullptr;
  if (help != nullptr && help->GetTitle() != wxString::FromUTF8(title)) {
    help->SetTitle(wxString::FromUTF8(title));
    help->Refresh();
  }
}

void CWxPort::CheckMenuItem(int id, bool on)
{
  wxMenuBar* menuBar = m_frame != nullptr ? m_frame->GetMenuBar() : nullptr;
  wxMenuItem* item = menuBar != nullptr ? menuBar->FindItem(id) : nullptr;
  if (item != nullptr && item->IsCheckable() && item->IsChecked() != on)
    item->Check(on);
}

void CWxPort::EnableMenuItem(int id, bool on)
{
  wxMenuBar* menuBar = m_frame != nullptr ? m_frame->GetMenuBar() : nullptr;
  wxMenuItem* item = menuBar != nullptr ? menuBar->FindItem(id) : nullptr;
  if (item != nullptr && item->IsEnabled() != on)
    item->Enable(on);
}

void CWxPort::EnableMenuAccelerators(bool on)
{
  wxMenuBar* menuBar = m_frame != nullptr ? m_frame->GetMenuBar() : nullptr;
  if (menuBar == nullptr)
    return;
  if (on) {
    menuBar->SetAcceleratorTable(m_keptAccelerators);
  } else {
    m_keptAccelerators = *menuBar->GetAcceleratorTable();
    menuBar->SetAcceleratorTable(wxNullAcceleratorTable);
  }
}

void CWxPort::SetFrameTitle(const std::string& fileName)
{
  if (m_frame != nullptr)
    m_frame->SetTitle(wxString::FromUTF8(CFrame::FrameTitle(fileName)));
}

void CWxPort::SetMousePreset(int preset)
{
  if (preset >= 0 && preset < COperation::PRESET_NUMBER)
    m_operations.SetPreset(COperation::PRESETS(preset));
}

void CWxPort::SetMouseBindings(const NJIX::CVal& bindings)
{
  // Read into a copy: a bad entry half way must not leave half a set.
  COperation read = m_operations;
  try {
    read.SetFromVal(bindings);
  } catch (const NJIX::CExBadType& e) {
    const std::string refusal = std::string("The custom mouse bindings were not applied: ") + e.what();
    if (refusal != m_bindingsRefusal)
      Log(LOG_ERROR, refusal);
    m_bindingsRefusal = refusal;
    return;
  }
  m_bindingsRefusal.clear();
  m_operations = read;
}

bool CWxPort::DecodeImage(const std::string& path, CTextureImage& image)
{
  return AppTools::DecodeImage(path, image);
}

void CWxPort::ExitMainLoop()
{
  if (wxTheApp != nullptr)
    wxTheApp->ExitMainLoop();
}

void CWxPort::DisplayLogLine(LOGS kind, const std::string& text, const std::string& status)
{
  // The script log window when it is there; standard output too, which unattended runs and the
  // terminal the program was started from read.
  std::cout << text << std::flush;
  // Lines still queued when the window closes (a flood of prints at quit) go to standard output
  // only: the windows are being taken apart, and drawing into them then is what crashes.
  if (m_frame != nullptr && m_frame->IsBeingDeleted())
    return;
  if (m_writeLog)
    m_writeLog(kind, text);
  wxStatusBar* bar = m_frame != nullptr ? m_frame->GetStatusBar() : nullptr;
  if (bar != nullptr)
    bar->SetStatusText(wxString::FromUTF8(status), 0);
}

void CWxPort::OpenBrowser(const std::string& url)
{
  if (m_launchBrowser) {
    m_launchBrowser(url);
    return;
  }
  if (m_unattended) {
    std::cerr << "Open: " << url << std::endl;
    return;
  }
  bool opened = false;
  {
    // The toolkit's own box ("Failed to open URL ... (error 11)") says nothing a user can act on.
    wxLogNull quiet;
    opened = wxLaunchDefaultBrowser(wxString::FromUTF8(url));
  }
  if (!opened)
    ShowPageWithoutBrowser(url);
}

wxFrame* CWxPort::ShowPageWithoutBrowser(const std::string& url)
{
  const std::string prefix = "file://";
  const std::string path = url.rfind(prefix, 0) == 0 ? url.substr(prefix.size()) : "";
  const bool page = path.ends_with(".html") || path.ends_with(".htm");
  if (page && wxFileExists(wxString::FromUTF8(path))) {
    // A page of our own (the command help) shows in a window of our own.
    auto* window = new wxFrame(m_frame, wxID_ANY, "TalvoUV Help", wxDefaultPosition, wxSize(900, 700));
    auto* html = new wxHtmlWindow(window, wxID_ANY);
    html->LoadFile(wxFileName(wxString::FromUTF8(path)));
    window->Show();
    return window;
  }
  const std::string where = path.empty() ? url : path;
  ShowBox(BOX_INFO, "No web browser could be started. The page is at:\n" + where);
  return nullptr;
}

void CWxPort::ShowText(const std::string& title, const std::string& text)
{
  if (m_unattended) {
    ShowTitledBox(BOX_INFO, title, text);
    return;
  }
  CShowText dialog(m_frame, wxString::FromUTF8(title), wxString::FromUTF8(text), wxSize(500, 500));
  dialog.ShowModal();
}

void CWxPort::ShowAbout()
{
  auto* frame = dynamic_cast<CFrame*>(m_frame.get());
  if (m_unattended || frame == nullptr) {
    ShowTitledBox(BOX_INFO, "About", "TalvoUV " + NJIX::CTalvoUV::GetLibVersion());
    return;
  }
  wxCommandEvent event(wxEVT_MENU, JIXID_ABOUT_UI);
  frame->OnAbout(event);
}

CAppPort::ANSWERS CWxPort::Ask(const std::string& title, const std::string& text, bool withCancel)
{
  if (m_unattended) {
    std::cerr << title << ": " << text << std::endl;
    return withCancel ? ANSWER_CANCEL : ANSWER_NO;
  }
  const int answer = wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(title),
                                  wxYES_NO | (withCancel ? wxCANCEL : 0) | wxICON_QUESTION, m_frame);
  return answer == wxYES ? ANSWER_YES : answer == wxNO ? ANSWER_NO : ANSWER_CANCEL;
}

void CWxPort::DestroyMainWindow()
{
  // The main window ends the running work before it goes.
  if (auto* frame = dynamic_cast<CFrame*>(m_frame.get()))
    frame->CloseNow();
  else if (m_frame != nullptr)
    m_frame->Destroy();
}
