#include "app/gui/CWxPort.h"

#include <wx/app.h>
#include <wx/cursor.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

namespace {

// Every line of a non-plain log text as a Lua comment, so that the log stays a runnable script.
std::string AsLogLines(CAppPort::LOGS kind, const std::string& text)
{
  if (kind == CAppPort::LOG_PLAIN)
    return text;
  std::istringstream lines(text);
  std::string out;
  for (std::string line; std::getline(lines, line);)
    out += "-- " + line + "\n";
  return out;
}

}

CWxPort::CWxPort()
{
  const char* unattended = std::getenv("TALVO_UNATTENDED");
  m_unattended = unattended != nullptr && std::string(unattended) != "0";
}

void CWxPort::Log(LOGS kind, const std::string& text)
{
  // The script log window comes with the scripting interface; until then the log is standard output.
  CallOnUI([line = AsLogLines(kind, text)] { std::cout << line << std::flush; });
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

void CWxPort::ShowLogWindow() {}

void CWxPort::ShowBox(BOXES kind, const std::string& text)
{
  static const char* const titles[] = {"TalvoUV Error", "TalvoUV Warning", "TalvoUV Debug", "TalvoUV Information"};
  static const long icons[] = {wxICON_ERROR, wxICON_WARNING, wxICON_INFORMATION, wxICON_INFORMATION};
  if (m_unattended) {
    std::cerr << titles[kind] << ": " << text << std::endl;
    Log(kind == BOX_ERROR ? LOG_ERROR : kind == BOX_WARNING ? LOG_WARNING : LOG_COMMENT, text);
    return;
  }
  wxMessageBox(wxString::FromUTF8(text), titles[kind], wxOK | icons[kind], m_frame);
}

void CWxPort::Publish(const NJIX::CRef&) {}

void CWxPort::SetCursor(CURSORS cursor)
{
  if (m_frame == nullptr)
    return;
  const wxStockCursor stock = cursor == CURSOR_BUSY ? wxCURSOR_ARROWWAIT : cursor == CURSOR_CROSS ? wxCURSOR_CROSS : wxCURSOR_ARROW;
  m_frame->SetCursor(wxCursor(stock));
}

void CWxPort::SetProgress(double) {}

bool CWxPort::ViewsReady()
{
  return false;
}

void CWxPort::PostInitialisation() {}
