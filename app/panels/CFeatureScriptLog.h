#pragma once

#include "app/base/CAppPort.h"
#include "app/base/CLogWindowLimit.h"
#include "app/scripting/CScriptLog.h"

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/weakref.h>

#include <functional>
#include <string>

class wxCheckBox;
class wxMenuItem;
class wxStyledTextCtrl;
class wxTextCtrl;
class wxTextUrlEvent;

// The "Script and Log Window": a Lua editor (the styled text control) above the application's log,
// and the remote-control file's controls below. The window is a top-level frame; closing it hides
// it. Its logic is CScriptLog's; this class adds the toolkit's controls. UI thread only.
class CFeatureScriptLog : public CScriptLog, private CScriptLogView {
public:
  // Registers the controls; with a parent, builds the window (not shown) and loads the user script
  // file into the editor.
  CFeatureScriptLog(CScriptHost& app, wxWindow* parent, int id);
  // Destroys the window when it still exists.
  ~CFeatureScriptLog() override;

  // Builds the window (its menus, editor, log and controls) and returns it.
  wxWindow* CreateWindow(wxWindow* parent, int id, const wxSize& size, const wxString& title);
  // The window; null before CreateWindow or once the toolkit destroyed it.
  wxFrame* GetWindow() const { return m_window.get(); }
  wxStyledTextCtrl* GetEditor() const { return m_window ? m_editor : nullptr; }
  wxTextCtrl* GetLogControl() const { return m_window ? m_log : nullptr; }

  // Appends a line the application logged (already formatted) to the log control; the oldest lines
  // leave it beyond what CLogWindowLimit keeps.
  void Log(const wxString& text);
  // The same for a line of the core (UTF-8), as the port hands it over.
  void LogLine(const std::string& line);
  // A line of a kind, in that kind's colour on the log's background.
  void LogLine(CAppPort::LOGS kind, const std::string& line);
  // Shows the window in front (an error in a script asks for it).
  void ShowWindow();
  // Shows the remote-control path and monitoring switch as the preferences hold them.
  void DataToUI();

  // --- event handlers
  void OnCommandEvent(wxCommandEvent& event);
  void OnCloseEvent(wxCloseEvent& event);
  void OnMouse(wxTextUrlEvent& event);

  // Stands in for the toolkit's file selectors when set (tests).
  std::function<std::string(CScriptLogView::CHOICES choice, const std::string& defaultName)> chooseFile;

private:
  // CScriptLogView
  std::vector<std::string> EditorLines() const override;
  std::string EditorSelection() const override;
  bool EditorHasSelection() const override;
  void DeleteEditorSelection() override;
  void SetEditorText(const std::string& text) override;
  std::string LogSelection() const override;
  void ClearLog() override;
  bool AutoSave() const override;
  std::string ChooseFile(CHOICES choice, const std::string& defaultName) override;

  void SetUpEditor();
  // A button of the registered feature `id`, with its tooltip.
  wxWindow* MakeButton(wxWindow* parent, JIXIDS id, const wxString& label);
  // The remote-control path field and monitoring toggle send their values.
  void OnRemoteControlValue(wxCommandEvent& event);

  wxWeakRef<wxFrame> m_window;
  wxStyledTextCtrl* m_editor = nullptr;
  wxTextCtrl* m_log = nullptr;
  CLogWindowLimit m_kept;
  wxMenuItem* m_autoSave = nullptr;
  wxTextCtrl* m_remotePath = nullptr;
  wxCheckBox* m_monitor = nullptr;
};

// A modal dialog that shows a long text (a text file) with a "Close" button; the caller shows it.
class CShowText : public wxDialog {
public:
  CShowText(wxWindow* parent, const wxString& title, const wxString& text, const wxSize& size);

  wxTextCtrl* GetTextControl() const { return m_text; }

private:
  wxTextCtrl* m_text = nullptr;
};
