/*
 * Registers the main strip's features, builds its window and carries out the few commands it
 * handles itself. The constructor only describes features by id, label, hotkey and place, so it
 * has to run before CreateWindow, which looks the colour map up among the registered children.
 * Once built, the strip is fed by polling: the progress bar holds two callbacks that read the
 * library and application state. Commands come back through OnCommandEvent, and the two path
 * commands both start from the "LastLoadedFile" preference.
 */
#include "app/frame/CFeatureMainToolBar.h"

#include "app/base/CAppData.h"
#include "app/base/CEditMode.h"
#include "app/base/CAppPrefs.h"
#include "app/main/CApp.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/CProgressBar.h"
#include "app/widgets/NWxFeatureControls.h"
#include "app/widgets/NWxText.h"
#include "lib/library/CTalvoUV.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/filename.h>
#include <wx/sizer.h>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace {

// The reference cast throws std::bad_cast when the current application data is not a CApp, so
// callers never test for null.
CApp& App()
{
  return dynamic_cast<CApp&>(CAppData::Current());
}

// Ties a toggle to a variable path, so its state lives there and not in a member of the toolbar.
NJIX::CRef Bound(const std::string& path)
{
  return NJIX::CRef(new CBinder(path, NJIX::CVal()));
}

bool WriteToolkitClipboard(const std::string& text)
{
  if (!wxTheClipboard->Open())
    return false;
  // The clipboard takes ownership of the data object, so it must not be deleted here.
  wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
  wxTheClipboard->Close();
  return true;
}

// One button's registration data. It is filled by position from brace lists, so the field order
// must match the calls in the constructor.
struct CButton {
  JIXIDS id;
  const char* label;
  const char* hotkey;
  const char* help;
  int column;
  int row;
};

}

CFeatureMainToolBar::CFeatureMainToolBar(std::unique_ptr<CFeaturePanel> colorMap) : m_clipboard(WriteToolkitClipboard)
{
  SetLabel("Main Toolbar");
  // The macro name is derived from the id, so each entry below states its id just once.
  const auto button = [this](const CButton& b) {
    RegButton(b.id, NJixIds::MacroName(b.id), b.label, b.hotkey, b.help, b.column, b.row);
  };
  button({JIXID_LOAD_FILE_SELECTOR_UI, "Load...", "Ctrl-O", "Load file using a file selector (UVs data will not be loaded)",
          0, 0});
  button({JIXID_LOAD_UV_FILE_SELECTOR_UI, "Load with UV...", "Ctrl-Shift-O",
          "Load with UVs coordinates using a file selector", 5, 7});
  button({JIXID_SAVE_LOADED_NAME_UI, "Save", "Ctrl-S", "Save using the same file name", 0, 1});
  button({JIXID_SAVE_AS_UI, "Save As...", "Ctrl-Shift-S", "Save file using a new name", 0, 2});
  RegToggle(JIXID_SHOW_EXPORTER_DIALOG_UI, NJixIds::MacroName(JIXID_SHOW_EXPORTER_DIALOG_UI),
            Bound("Vars.UI.Display.DialogExporterShown"), "Export...", "Ctrl-N", "Show / Hide the exporter dialog", 1, 9);
  button({JIXID_COPY_FILE_PATH_INTO_CLIPBOARD_UI, "Copy File Path into Clipboard", "Ctrl-C",
          "Copy current file path into clipboard.", 10, 1});
  button({JIXID_LOAD_UV_CLIPBOARD_FILE_UI, "Load Clipboard's File", "Ctrl-V",
          "Load the file which is currently stored into clipboard.", 10, 2});
  button({JIXID_OPEN_CONTAINING_FOLDER_UI, "Open Containing Folder", "",
          "Open file's containing folder into system explorer.", 10, 3});
  button({JIXID_UNDO_UI, "Undo", "Ctrl-Z", "Undo", 0, 8});
  button({JIXID_REDO_UI, "Redo", "Ctrl-Shift-Z", "Redo", 0, 9});
  button({JIXID_STOP_COMPUTATION_UI, "Stop", "",
          "Cancel current task computation. Some long task like packing can be stopped without loosing finalized "
          "iterations.",
          0, 7});
  button({JIXID_RESET_TO_3D_UI, "Unflatten", "Shift-R",
          "Reset to 3D coordinates but cut current seams (on selected islands, or on all islands if none selected)", 1,
          1});
  // Without a panel the id stays unregistered, and CreateWindow then finds no child and adds a
  // stretch spacer instead. The toggle below is registered either way.
  if (colorMap)
    RegCustom(JIXID_CUSTOM_COLOR_MAP_UI, NJixIds::MacroName(JIXID_CUSTOM_COLOR_MAP_UI), std::move(colorMap));
  RegToggle(JIXID_SHOW_CUSTOM_COLOR_MAP_UI, NJixIds::MacroName(JIXID_SHOW_CUSTOM_COLOR_MAP_UI),
            Bound("Prefs.UI.Display.ColorMap"), "Expand Color Map Panel", "", "Expand color map panel.", -1, -1);
}

wxWindow* CFeatureMainToolBar::CreateWindow(wxWindow* parent, int id, WIN_TYPES type, const wxSize& size,
                                            const wxString& title)
{
  // The base class makes the window; the controls below become its children and are destroyed with
  // it.
  wxWindow* window = CFeaturePanel::CreateWindow(parent, id, type, size, title);
  auto* strip = new wxBoxSizer(wxHORIZONTAL);

  auto* task = new CJIXStaticBoxSizer(wxHORIZONTAL, window, "", 1, 1);
  task->Add(NWxFeatureControls::CreateBitmapButton(*this, window, JIXID_STOP_COMPUTATION_UI, wxDefaultSize, 0, ""), 0,
            wxEXPAND, 0);
  // Between tasks the strip counts the selection of the current element kind.
  // While a task runs, its line comes from the library's run status (each text under its own lock).
  const auto status = [] {
    const NJIX::CLibStatus& run = std::as_const(CAppData::GetLib()).GetVars();
    CProgressBar::CStatus line;
    line.elapsed = run.GetElapsed();
    line.task = run.GetTaskName();
    line.pass = run.GetIteration();
    line.info = run.GetInfoString();
    return line;
  };
  // Neither callback captures anything, so they do not depend on the lifetime of this toolbar.
  m_progress = new CProgressBar(window, wxID_ANY, status, wxDefaultPosition, wxSize(230, -1), [] {
    CProgressBar::CIdle idle;
    idle.busy = App().IsBusy();
    // Points at the library's own mesh without copying or owning it.
    idle.mesh = &std::as_const(CAppData::GetLib()).GetMultiMesh();
    idle.kind = CAppData::GetEditMode().GetPrimType();
    return idle;
  });
  // Wide enough for the whole idle line of a large mesh: a cut count reads as a wrong number.
  m_progress->SetMinSize(wxSize(std::max(230, m_progress->CountsWidth()), -1));
  m_progress->SetName("panel");
  // By default a resize may repaint just the newly exposed part; this flag redraws the whole
  // strip. The OR keeps the styles already set.
  m_progress->SetWindowStyleFlag(m_progress->GetWindowStyleFlag() | wxFULL_REPAINT_ON_RESIZE);
  m_progress->SetValue(0);
  task->Add(m_progress, 0, wxEXPAND | wxRIGHT, 8);
  strip->Add(task, 0, wxEXPAND, 0);
  strip->AddSpacer(4);

  // The colour map takes the remaining width; without one, the support group still sits at the end.
  const auto colorMap = GetChildrenFeats().find(JIXID_CUSTOM_COLOR_MAP_UI);
  // A child that is not a CFeaturePanel casts to null and is treated like a missing one. The child
  // list keeps ownership.
  auto* colorMapPanel = colorMap != GetChildrenFeats().end() ? dynamic_cast<CFeaturePanel*>(colorMap->second.get()) : nullptr;
  if (colorMapPanel != nullptr)
    strip->Add(colorMapPanel->CreateWindow(window, JIXID_CUSTOM_COLOR_MAP_UI, WIN_PANEL, wxDefaultSize, ""), 1, wxEXPAND,
               0);
  else
    strip->AddStretchSpacer(1);

  // Our own report and request page; a download page has no counterpart here.
  CFeature* root = this;
  // Climbs to the topmost feature, because the support features are searched for in the whole tree
  // and not just below this toolbar.
  while (root->GetParent() != nullptr)
    root = root->GetParent();
  auto* support = new CJIXStaticBoxSizer(wxHORIZONTAL, window, "Support", 1, 1);
  bool first = true;
  for (const auto& [feature, label] : {std::pair{JIXID_GO_TO_BUG_REPPORT_UI, "Bug"},
                                       std::pair{JIXID_GO_TO_FEAT_REQUEST_UI, "F. Request"}}) {
    // An id with no feature in the tree gets no button; the "Support" box is added even if it ends
    // up empty.
    if (root->FindFeatRecursive(feature) == nullptr)
      continue;
    // The gap goes only between two buttons: if "Bug" is skipped, "F. Request" still starts at the
    // box's edge.
    if (!first)
      support->AddSpacer(2);
    first = false;
    support->Add(NWxFeatureControls::CreateButton(*root, window, feature, label, wxDefaultSize, 0), 0, wxEXPAND, 0);
  }
  strip->Add(support, 0, wxEXPAND, 0);
  strip->AddSpacer(4);

  // The window owns the sizer from here on.
  window->SetSizer(strip);
  // Besides fitting the window, this records the fitted size as its minimum, so the reset below
  // has to come after it.
  strip->SetSizeHints(window);
  // The strip asks for the width of what it shows: the texel density fields and their range modes
  // are hidden in the other colour maps.
  window->SetMinSize(wxDefaultSize);
  return window;
}

void CFeatureMainToolBar::OnCommandEvent(CCommandEvent& event)
{
  switch (event.id) {
  case JIXID_UNDO_UI:
    // The button's id is not the command's: undo and redo are each mapped to a separate command
    // id, run with an empty value.
    App().ExecuteCommand(JIXID_CMD_UNDO, NJIX::CVal(), true, true, false);
    break;
  case JIXID_REDO_UI:
    App().ExecuteCommand(JIXID_CMD_REDO, NJIX::CVal(), true, true, false);
    break;
  case JIXID_STOP_COMPUTATION_UI:
    // Goes straight to the handler instead of through ExecuteCommand, since it acts on work
    // already under way.
    App().GetHandler().StopWorkingThread();
    break;
  case JIXID_COPY_FILE_PATH_INTO_CLIPBOARD_UI:
    CopyFilePath();
    break;
  case JIXID_OPEN_CONTAINING_FOLDER_UI:
    OpenContainingFolder();
    break;
  default:
    CFeaturePanel::OnCommandEvent(event);
    break;
  }
}

void CFeatureMainToolBar::CopyFilePath()
{
  const std::string last = CAppData::GetPrefs().GetString("LastLoadedFile");
  // An empty preference skips wxFileName and yields "", which is still written. Both conversions
  // use UTF-8, so non-ASCII names survive.
  const std::string path = last.empty() ? "" : wxFileName(wxString::FromUTF8(last)).GetFullPath().utf8_string();
  // The writer is tested first because calling an empty std::function throws. The log line follows
  // only a successful write.
  if (!m_clipboard || !m_clipboard(path))
    return;
  App().LogC("File Path: " + path + " has been copied into clipboard.");
}

// Works on the text alone, without touching the disk: "C:\maps\a.obj" gives "C:/maps", and "a.obj"
// gives "".
std::string CFeatureMainToolBar::ContainingFolder(const std::string& path)
{
  std::string clean = path;
  std::replace(clean.begin(), clean.end(), '\\', '/');
  const std::size_t slash = clean.find_last_of('/');
  if (slash == std::string::npos)
    return "";
  // For "/a.obj" the slash is at 0 and substr would return "", which callers read as no folder, so
  // the root is returned explicitly.
  return slash == 0 ? "/" : clean.substr(0, slash);
}

void CFeatureMainToolBar::OpenContainingFolder()
{
  const std::string folder = ContainingFolder(CAppData::GetPrefs().GetString("LastLoadedFile"));
  // Passing an error code makes is_directory return false on failure instead of throwing, so an
  // unreadable path simply opens nothing.
  std::error_code ignored;
  // Only a folder that is there: the desktop's file browser shows it.
  if (!folder.empty() && std::filesystem::is_directory(folder, ignored))
    App().GetPort().OpenBrowser("file://" + folder);
}
