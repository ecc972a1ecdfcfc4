/*
 * Shows a script editor, a log and the remote-control fields in one frame, and carries out what
 * the base class asks of them through the view interface. Clicks and menu choices go to the base
 * class, which reads or changes the text through the overrides at the end of the class. The frame
 * is held by a weak reference and owns its controls, so the raw control pointers are valid only
 * while that reference is set; methods that use them test it first. Log lines pass through a line
 * counter that has to stay in step with the log control.
 */
#include "app/panels/CFeatureScriptLog.h"

#include "app/base/CAppData.h"
#include "app/main/CApp.h"
#include "app/scripting/CScriptHost.h"
#include "app/widgets/NWxText.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/stc/stc.h>
#include <wx/textctrl.h>

namespace {

const wxSize kWindowSize(640, 250);
const char* const kScriptWildcard = "LUA files (*.lua)|*.lua|TXT files (*.txt)|*.txt|All files (*.*)|*.*";

// Colours of the Lua lexer's styles: (style, red, green, blue).
struct CLexerColour {
  // The style number the Lua lexer assigns to a piece of text; SetUpEditor passes it to the editor
  // with the colour.
  int style;
  unsigned char red, green, blue;
};
const CLexerColour kLuaColours[] = {
    {0, 0, 0, 0},      // default
    {2, 150, 150, 150}, // line comment
    {4, 0, 150, 0},     // number
    {5, 0, 0, 150},     // keyword
    {6, 150, 0, 0},     // string
    {9, 0, 0, 150},     // preprocessor
    {10, 0, 150, 150},  // operator
    {14, 0, 0, 150},    // further keyword sets
    {15, 0, 0, 150},
    {16, 0, 0, 150},
    {17, 0, 0, 150},
    {18, 0, 0, 150},
    {19, 0, 0, 150},
    {20, 0, 0, 150}, // label
};

}

CFeatureScriptLog::CFeatureScriptLog(CScriptHost& app, wxWindow* parent, int id) : CScriptLog(app)
{
  // The view is set first, and the window is built before the user script is loaded: SetEditorText
  // drops its text while there is no window.
  SetView(this);
  if (parent != nullptr)
    CreateWindow(parent, id, kWindowSize, "Script and Log Window");
  LoadUserScript();
  SetScriptPath("");
}

CFeatureScriptLog::~CFeatureScriptLog()
{
  // Destroying a frame is deferred until the event loop is idle, so the frame can outlive this
  // object. The handlers are unbound first, or a late event would call into a deleted object. The
  // log control is a child of the frame, so it too is touched only while the frame exists.
  if (wxFrame* window = m_window.get()) {
    window->Unbind(wxEVT_BUTTON, &CFeatureScriptLog::OnCommandEvent, this);
    window->Unbind(wxEVT_MENU, &CFeatureScriptLog::OnCommandEvent, this);
    window->Unbind(wxEVT_CLOSE_WINDOW, &CFeatureScriptLog::OnCloseEvent, this);
    window->Unbind(wxEVT_TEXT_ENTER, &CFeatureScriptLog::OnRemoteControlValue, this);
    window->Unbind(wxEVT_CHECKBOX, &CFeatureScriptLog::OnRemoteControlValue, this);
    m_log->Unbind(wxEVT_TEXT_URL, &CFeatureScriptLog::OnMouse, this);
    window->Destroy();
  }
}

// --- the window

wxWindow* CFeatureScriptLog::CreateWindow(wxWindow* parent, int id, const wxSize& size, const wxString& title)
{
  auto* window = new wxFrame(parent, id, title, wxDefaultPosition, size,
                             wxDEFAULT_FRAME_STYLE | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxFULL_REPAINT_ON_RESIZE);
  m_window = window;

  auto* file = new wxMenu;
  file->Append(kMenuOpen, "Open\tCtrl-O", "Load script file");
  file->AppendSeparator();
  file->Append(kMenuSave, "Save\tCtrl-S", "Save script file");
  file->Append(kMenuSaveAs, "Save As...", "Save new script file");
  file->AppendSeparator();
  // The menu item itself holds the auto-save state: it starts checked in each new window and
  // AutoSave reads it from there.
  m_autoSave = file->AppendCheckItem(kMenuAutoSave, "Auto Save", "Enable/disable auto-save when closing talvoUV");
  m_autoSave->Check(true);
  auto* help = new wxMenu;
  help->Append(JIXID_SCRIPTING_HELP_UI, "Scripting Help...", "Launch browser on Lua Scripting help and reference page.");
  auto* menus = new wxMenuBar;
  menus->Append(file, "File");
  menus->Append(help, "Help");
  window->SetMenuBar(menus);

  auto* panel = new wxPanel(window);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* splitter = new wxSplitterWindow(panel, wxID_ANY, wxDefaultPosition, wxSize(600, 400), wxSP_LIVE_UPDATE);
  splitter->SetMinimumPaneSize(40);
  // Gravity 0.5 shares a height change equally: a window 100 pixels taller gives 50 to the editor
  // and 50 to the log.
  splitter->SetSashGravity(0.5);

  // The editor with its buttons.
  auto* top = new wxPanel(splitter);
  // Controls inside a static box sizer are created as children of its box, not of the panel around
  // it, hence GetStaticBox as the parent.
  auto* script = new wxStaticBoxSizer(wxVERTICAL, top, "Lua Script");
  m_editor = new wxStyledTextCtrl(script->GetStaticBox(), wxID_ANY, wxDefaultPosition, kWindowSize);
  SetUpEditor();
  script->Add(m_editor, 1, wxEXPAND);
  auto* scriptButtons = new wxBoxSizer(wxHORIZONTAL);
  scriptButtons->Add(MakeButton(script->GetStaticBox(), JIXID_SCRIPT_EXECUTE_UI, "Execute"), 1, wxEXPAND);
  scriptButtons->Add(MakeButton(script->GetStaticBox(), JIXID_SCRIPT_EXECUTE_SELECTED_UI, "Execute Selected"), 1,
                     wxEXPAND);
  scriptButtons->Add(MakeButton(script->GetStaticBox(), JIXID_SCRIPT_CLEAR_UI, "Clear"), 1, wxEXPAND);
  script->Add(scriptButtons, 0, wxEXPAND);
  top->SetSizer(script);

  // The log with its buttons.
  auto* bottom = new wxPanel(splitter);
  auto* logBox = new wxStaticBoxSizer(wxVERTICAL, bottom, "Command Log");
  // wxTE_AUTO_URL produces the link events that OnMouse handles. wxTE_DONTWRAP keeps a long log
  // line on one line of the control, which Log relies on when it turns a number of lines into a
  // text position.
  m_log = new wxTextCtrl(logBox->GetStaticBox(), kLogControl, "", wxDefaultPosition, kWindowSize,
                         wxTE_MULTILINE | wxTE_RICH | wxTE_AUTO_URL | wxTE_NOHIDESEL | wxHSCROLL | wxTE_DONTWRAP |
                             wxBORDER_NONE);
  m_log->SetDefaultStyle(wxTextAttr(wxNullColour, wxNullColour, wxFont(wxFontInfo().Family(wxFONTFAMILY_TELETYPE))));
  logBox->Add(m_log, 1, wxEXPAND);
  auto* logButtons = new wxBoxSizer(wxHORIZONTAL);
  logButtons->Add(MakeButton(logBox->GetStaticBox(), JIXID_LOG_REEXECUTE_SELECTED_UI, "Execute Selected"), 1);
  logButtons->Add(MakeButton(logBox->GetStaticBox(), JIXID_LOG_CLEAR_UI, "Clear"), 1);
  logBox->Add(logButtons, 0);
  bottom->SetSizer(logBox);

  splitter->SplitHorizontally(top, bottom);
  sizer->Add(splitter, 1, wxEXPAND | wxALL, 5);

  // The remote-control file.
  auto* remote = new wxStaticBoxSizer(wxHORIZONTAL, panel, "Remote Control File Path");
  wxWindow* remoteBox = remote->GetStaticBox();
  remote->Add(new wxStaticText(remoteBox, wxID_ANY, " "), 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
  // Without wxTE_PROCESS_ENTER the field would send no wxEVT_TEXT_ENTER, and a typed path would
  // never reach OnRemoteControlValue.
  m_remotePath = new wxTextCtrl(remoteBox, JIXID_REMOTE_CONTROL_FILE_PATH_UI, "", wxDefaultPosition, wxDefaultSize,
                                wxTE_PROCESS_ENTER);
  m_remotePath->SetToolTip(NWxText::FromBytes(GetFeat(JIXID_REMOTE_CONTROL_FILE_PATH_UI).FormatToolTipString()));
  remote->Add(m_remotePath, 1, wxALL, 2);
  remote->Add(MakeButton(remoteBox, JIXID_REMOTE_CONTROL_BROWSE_FILE_PATH_UI, "..."), 0, wxALL, 2);
  remote->Add(MakeButton(remoteBox, JIXID_REMOTE_CONTROL_EXECUTE_UI, "Execute Now"), 0, wxALL, 2);
  m_monitor = new wxCheckBox(remoteBox, JIXID_REMOTE_CONTROL_MONITORING_ENABLE_UI, "Monitor");
  m_monitor->SetToolTip(NWxText::FromBytes(GetFeat(JIXID_REMOTE_CONTROL_MONITORING_ENABLE_UI).FormatToolTipString()));
  remote->Add(m_monitor, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
  sizer->Add(remote, 0, wxEXPAND | wxALL, 5);
  panel->SetSizer(sizer);

  auto* frameSizer = new wxBoxSizer(wxVERTICAL);
  frameSizer->Add(panel, 1, wxEXPAND);
  window->SetSizer(frameSizer);
  // Sets the smallest size of the frame from its contents, so the user cannot shrink it until
  // controls are cut off.
  frameSizer->SetSizeHints(window);
  window->Fit();
  DataToUI();

  // Button, check box and enter events propagate up from the controls, so they are bound once on
  // the frame. The link event is bound on the log control itself, and the destructor has to undo
  // exactly this list.
  window->Bind(wxEVT_BUTTON, &CFeatureScriptLog::OnCommandEvent, this);
  window->Bind(wxEVT_MENU, &CFeatureScriptLog::OnCommandEvent, this);
  window->Bind(wxEVT_CLOSE_WINDOW, &CFeatureScriptLog::OnCloseEvent, this);
  window->Bind(wxEVT_TEXT_ENTER, &CFeatureScriptLog::OnRemoteControlValue, this);
  window->Bind(wxEVT_CHECKBOX, &CFeatureScriptLog::OnRemoteControlValue, this);
  m_log->Bind(wxEVT_TEXT_URL, &CFeatureScriptLog::OnMouse, this);
  return window;
}

void CFeatureScriptLog::SetUpEditor()
{
  wxFont font(wxFontInfo(10).Family(wxFONTFAMILY_MODERN));
  // StyleClearAll copies the default style to the other styles, so the font has to be set before
  // it and the lexer colours after it; in another order they would be lost.
  m_editor->StyleSetFont(wxSTC_STYLE_DEFAULT, font);
  m_editor->StyleClearAll();
  m_editor->SetMarginType(0, wxSTC_MARGIN_NUMBER);
  // The margin is as wide as this sample text, which leaves room for six-digit line numbers.
  m_editor->SetMarginWidth(0, m_editor->TextWidth(wxSTC_STYLE_LINENUMBER, "_999999"));
  m_editor->SetLexer(wxSTC_LEX_LUA);
  for (const CLexerColour& colour : kLuaColours)
    m_editor->StyleSetForeground(colour.style, wxColour(colour.red, colour.green, colour.blue));
}

wxWindow* CFeatureScriptLog::MakeButton(wxWindow* parent, JIXIDS id, const wxString& label)
{
  auto* button = new wxButton(parent, id, label);
  button->SetToolTip(NWxText::FromBytes(GetFeat(id).FormatToolTipString()));
  return button;
}

void CFeatureScriptLog::Log(const wxString& text)
{
  // A window on its way out (the main window closing) draws nothing more.
  if (!m_window || m_window->IsBeingDeleted() ||
      (m_window->GetParent() != nullptr && m_window->GetParent()->IsBeingDeleted()))
    return;
  // The text is appended to the control before the counter sees it, so the dropped count refers to
  // lines the control already holds.
  m_log->AppendText(text);
  // The oldest lines leave: the control grows many times the text it holds.
  const std::size_t dropped = m_kept.Append(text.utf8_string());
  // With 3 lines dropped, XYToPosition(0, 3) is the start of the fourth line, and removing
  // everything before it takes out the first three.
  if (dropped > 0)
    m_log->Remove(0, m_log->XYToPosition(0, long(dropped)));
  m_log->Refresh();
}

void CFeatureScriptLog::LogLine(const std::string& line)
{
  Log(NWxText::FromBytes(line));
}

void CFeatureScriptLog::LogLine(CAppPort::LOGS kind, const std::string& line)
{
  // Log makes its own check, but the log control is already used here to read the background and
  // set the style.
  if (!m_window)
    return;
  const CApp::CLogStyle style = CApp::LogStyle(kind);
  const wxColour background = m_log->GetBackgroundColour();
  // ChangeLightness leaves a colour as it is at 100, darkens it below and lightens it above, so
  // such text follows whatever background the control has.
  const wxColour text = style.shadeOfBackground ? background.ChangeLightness(style.lightness)
                                                : wxColour(style.red, style.green, style.blue);
  // The style has no font, so the control keeps the fixed-width font set in CreateWindow. The
  // colours stay in force for text appended later until another kind of line changes them.
  m_log->SetDefaultStyle(wxTextAttr(text, background));
  Log(NWxText::FromBytes(line));
}

void CFeatureScriptLog::ShowWindow()
{
  if (!m_window)
    return;
  m_window->Show();
  m_window->Raise();
}

void CFeatureScriptLog::DataToUI()
{
  if (!m_window)
    return;
  // A preference that does not exist leaves its control as it is. Setting the values from code
  // sends no enter or check box event, so this does not come back through OnRemoteControlValue.
  const CAppPrefs& prefs = CAppData::GetPrefs();
  // A path being typed is not overwritten.
  if (prefs.Exists("RemoteControlFilePath") && !m_remotePath->HasFocus())
    m_remotePath->ChangeValue(NWxText::FromBytes(prefs.GetString("RemoteControlFilePath")));
  if (prefs.Exists("RemoteControlFileMonitoringOn"))
    m_monitor->SetValue(prefs.GetBool("RemoteControlFileMonitoringOn"));
}

// --- events

void CFeatureScriptLog::OnCommandEvent(wxCommandEvent& event)
{
  const int id = event.GetId();
  // The event is posted, not handled on the spot, so the parent acts on it after this handler has
  // returned. Without a parent the request is dropped.
  if (id == JIXID_SCRIPTING_HELP_UI) {
    // The application's own command handler opens the documentation.
    if (wxWindow* parent = m_window ? m_window->GetParent() : nullptr)
      wxPostEvent(parent, event);
    return;
  }
  // Buttons carry registered feature ids and the remaining menu items carry menu ids of the
  // window; the event type decides which of the two handlers interprets the number.
  if (event.GetEventType() == wxEVT_BUTTON)
    OnControl(id);
  else
    OnCommand(id);
}

void CFeatureScriptLog::OnRemoteControlValue(wxCommandEvent& event)
{
  const int id = event.GetId();
  // The frame receives these events from any child, so those of other controls are skipped and go
  // on to their usual handling.
  if (id != JIXID_REMOTE_CONTROL_FILE_PATH_UI && id != JIXID_REMOTE_CONTROL_MONITORING_ENABLE_UI) {
    event.Skip();
    return;
  }
  // A change while a command or script runs is dropped: the controls show the stored values again.
  if (GetApp().IsBusy()) {
    DataToUI();
    return;
  }
  // The path field delivers its value in the event's string and the check box in its integer, 1
  // for checked and 0 for unchecked; both are passed in the same call.
  SetFeat(static_cast<JIXIDS>(id)).OnControlValue(event.GetInt(), NWxText::ToBytes(event.GetString()));
}

void CFeatureScriptLog::OnCloseEvent(wxCloseEvent& event)
{
  // The base class is told first, whether the window is then hidden or really destroyed.
  OnClose();
  // A close that cannot be vetoed is a forced one; Skip lets the toolkit's default handler destroy
  // the frame.
  if (!event.CanVeto()) {
    event.Skip();
    return;
  }
  // Only hidden: the window keeps its editor and log and comes back with the toggle.
  event.Veto();
  m_window->Hide();
}

void CFeatureScriptLog::OnMouse(wxTextUrlEvent& event)
{
  // A link event arrives for each mouse action over a link, movement included, so only the release
  // of the left button opens it. Skip keeps the control's normal mouse handling, such as selecting
  // text.
  if (event.GetMouseEvent().LeftUp())
    OpenLink(NWxText::ToBytes(m_log->GetRange(event.GetURLStart(), event.GetURLEnd())));
  event.Skip();
}

// --- the view of the core

std::vector<std::string> CFeatureScriptLog::EditorLines() const
{
  std::vector<std::string> lines;
  if (!m_window)
    return lines;
  // GetLine returns a line with its end characters, which are stripped here. The text "a\r\nb\n"
  // gives "a", "b" and an empty last line, and an empty editor gives one empty line.
  const int count = m_editor->GetLineCount();
  for (int line = 0; line < count; ++line) {
    wxString text = m_editor->GetLine(line);
    while (!text.empty() && (text.Last() == '\n' || text.Last() == '\r'))
      text.RemoveLast();
    lines.push_back(NWxText::ToBytes(text));
  }
  return lines;
}

std::string CFeatureScriptLog::EditorSelection() const
{
  return m_window ? NWxText::ToBytes(m_editor->GetSelectedText()) : std::string();
}

bool CFeatureScriptLog::EditorHasSelection() const
{
  // Comparing the two ends answers the question without copying the selected text.
  return m_window && m_editor->GetSelectionStart() != m_editor->GetSelectionEnd();
}

void CFeatureScriptLog::DeleteEditorSelection()
{
  if (m_window)
    m_editor->ReplaceSelection(wxEmptyString);
}

void CFeatureScriptLog::SetEditorText(const std::string& text)
{
  if (!m_window)
    return;
  // AddText inserts at the caret, so the old text is cleared first to make this a replacement.
  m_editor->ClearAll();
  m_editor->AddText(NWxText::FromBytes(text));
}

std::string CFeatureScriptLog::LogSelection() const
{
  return m_window ? NWxText::ToBytes(m_log->GetStringSelection()) : std::string();
}

void CFeatureScriptLog::ClearLog()
{
  if (m_window)
    m_log->Clear();
  // The counter restarts with the control; otherwise Log would later remove new lines to make up
  // for text that is already gone.
  m_kept.Clear();
}

bool CFeatureScriptLog::AutoSave() const
{
  return m_window && m_autoSave->IsChecked();
}

std::string CFeatureScriptLog::ChooseFile(CHOICES choice, const std::string& defaultName)
{
  // When the hook is set it replaces all three selectors. Otherwise a cancelled selector gives an
  // empty path.
  if (chooseFile)
    return chooseFile(choice, defaultName);
  const wxString name = NWxText::FromBytes(defaultName);
  wxString path;
  switch (choice) {
  case CHOOSE_OPEN_SCRIPT:
    path = wxFileSelector("Open Script file.", "", name, "", kScriptWildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    break;
  case CHOOSE_SAVE_SCRIPT:
    path = wxFileSelector("Saving Script file.", "", name, "", kScriptWildcard, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    break;
  case CHOOSE_REMOTE_CONTROL_FILE:
    path = wxFileSelector("Select Monitored Remote Control File", "", name, "", "All files (*.*)|*.*", wxFD_OPEN);
    break;
  }
  return NWxText::ToBytes(path);
}

// --- the text dialog

CShowText::CShowText(wxWindow* parent, const wxString& title, const wxString& text, const wxSize& size)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
{
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // The requested size applies to the text control; the dialog gets the default size and is fitted
  // around its contents by SetSizeHints below.
  m_text = new wxTextCtrl(this, wxID_ANY, text, wxDefaultPosition, size, wxTE_MULTILINE | wxTE_RICH | wxTE_AUTO_URL);
  sizer->Add(m_text, 0, wxEXPAND | wxALL, 10);
  // The standard wxID_OK id makes the dialog close itself when the button is pressed, so no
  // handler is bound.
  sizer->Add(new wxButton(this, wxID_OK, "Close"), 0, wxEXPAND | wxALL, 10);
  SetSizer(sizer);
  sizer->SetSizeHints(this);
}
