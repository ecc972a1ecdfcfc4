#include "app/gui/CWxApp.h"

#include "app/gui/NWxEvents.h"

#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/stdpaths.h>

bool CWxApp::OnInit()
{
  if (!wxApp::OnInit())
    return false;
  m_app = std::make_unique<CApp>(m_port);
  m_port.SetApp(m_app.get());
  // The default grid texture sits beside the program.
  m_app->SetExeFolder(wxPathOnly(wxStandardPaths::Get().GetExecutablePath()).utf8_string());
  auto* frame = new wxFrame(nullptr, wxID_ANY, "TalvoUV");
  m_port.SetFrame(frame);
  m_app->RegisterFeatures();
  Bind(wxEVT_IDLE, &CWxApp::OnIdle, this);
  frame->Show();
  m_renderTimer = std::make_unique<CRenderTimer>();
  m_renderTimer->Start();
  return true;
}

int CWxApp::OnExit()
{
  m_renderTimer.reset();
  if (m_app)
    m_app->OnExit();
  m_port.SetFrame(nullptr);
  m_port.SetApp(nullptr);
  m_app.reset();
  return wxApp::OnExit();
}

void CWxApp::OnIdle(wxIdleEvent& event)
{
  event.Skip();
  if (m_app)
    m_app->OnIdle();
}

bool CWxApp::OnExceptionInMainLoop()
{
  if (!m_app)
    return wxApp::OnExceptionInMainLoop();
  return m_app->OnExceptionInMainLoop();
}

void CWxApp::OnUnhandledException()
{
  if (m_app)
    m_app->OnUnhandledException();
}

int CWxApp::FilterEvent(wxEvent& event)
{
  if (!m_app || GetTopWindow() == nullptr)
    return -1;
  return NWxEvents::Filter(m_app.get(), event);
}
