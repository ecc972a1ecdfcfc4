// The application's own command events: the buttons, menu items and hotkeys that belong to no
// panel, and the log lines other threads send to the UI thread.
#include "app/main/CApp.h"

#include "app/base/AppTools.h"
#include "app/commands/CCommand.h"
#include "lib/core/CEx.h"
#include "lib/core/CTransform.h"
#include "lib/core/NMiscTools.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSymPlane.h"
#include "lib/library/CTalvoUV.h"
#include "lib/params/CTaskParams.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace {

// The key a definition line declares: "#WorkingSet string \"Visible\"" gives "WorkingSet".
std::string Key(const std::string& definitionLine)
{
  // Skips the leading '#' characters and stops before the next space: for "#WorkingSet string"
  // start is 1, end is 11, and ten characters are returned. Without a space the rest of the line
  // is the key. The line needs at least one character other than '#', since substr throws when
  // start is npos.
  const std::size_t start = definitionLine.find_first_not_of('#');
  const std::size_t end = definitionLine.find(' ', start);
  return definitionLine.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Works on ranges of the JIXIDS enumeration, so the order of the ids matters: an id inserted
// between the ends of either range becomes a file event and never reaches the switch in
// DispatchCommandEvent.
bool IsFileEvent(int id)
{
  return (id >= JIXID_LOAD_FILE_SELECTOR_UI && id <= JIXID_LOAD_RECENT_7_UI) ||
         (id >= JIXID_SAVE_LOADED_NAME_UI && id <= JIXID_SAVE_INCREMENT_UI) || id == JIXID_LOAD_TEXTURE_MAP_UI;
}

// The project's own documentation, installed beside the program; the help items open its pages.
struct CDocPage {
  JIXIDS id;
  const char* page;
};
// Several ids may share a page. Each id whose case in DispatchCommandEvent ends in the DocPage
// call needs a row here.
constexpr CDocPage kDocPages[] = {
    {JIXID_SCRIPTING_HELP_UI, "doc/index.html"},
    {JIXID_GO_TO_BUG_REPPORT_UI, "doc/issues.html"},
    {JIXID_GO_TO_FEAT_REQUEST_UI, "doc/issues.html"},
    {JIXID_GO_TO_FORUM_UI, "doc/index.html"},
    {JIXID_OPEN_HOWTO_DIALOG_UI, "doc/howto.html"},
    {JIXID_YOUTUBE_UI, "doc/howto.html"},
};

// Gives nullptr for an id without a row. DispatchCommandEvent appends the result straight to a
// std::string, which must not be given a null pointer.
const char* DocPage(JIXIDS id)
{
  for (const CDocPage& page : kDocPages)
    if (page.id == id)
      return page.page;
  return nullptr;
}

// Lines of the style sheet written into the help page.
const char* const kHelpStyle[] = {
    "<style>",
    "body {",
    "background-color: rgb(40,40,40);",
    "}",
    "",
    "h1,h2,h3,p {",
    "font-family: 'Roboto', sans-serif;",
    "color: rgb(150,150,150);",
    "}",
    "",
    "h2 {",
    "font-size: 1em;",
    "}",
    "",
    "h3 {",
    "font-size: 0.75em;",
    "}",
    "",
    "#container {",
    "margin: 0px;",
    "}",
    "",
    ".feature {",
    "border-color: rgb(10,10,10);",
    "margin: 10px 10px;",
    "padding: 10px;",
    "background-color: rgb(50,50,50);",
    "}",
    "",
    ".subFeatures {",
    "display: flex;",
    "flex-flow: row wrap;",
    "justify-content: space-between;",
    "border-color: rgb(10,10,10);",
    "}",
    "",
    ".subFeature {",
    "flex: 1 0 20em;",
    "margin: 10px;",
    "padding: 10px;",
    "background-color: rgb(50,50,50);",
    "}",
    "</style>",
};

}

// --- dispatch

void CApp::OnCommandEvent(CCommandEvent& event)
{
  if (event.type == CCommandEvent::TYPE_CLOSE_WINDOW)
    return;
  // Log lines are handled before the busy test because they also arrive while a command runs;
  // after it they would be dropped.
  if (event.IsLog()) {
    DisplayLog(event);
    return;
  }
  // A busy application acts only on quit; everything else would post behind a command's back.
  if (IsBusy() && event.id != JIXID_QUIT_UI)
    return;
  DispatchCommandEvent(event);
}

// Triggers a control by id as if the user had used it, and returns false when the id is no child
// feature or is not a button, toggle or radio. True means the event was dispatched, not that its
// action succeeded. The call goes straight to DispatchCommandEvent, so the busy test of
// OnCommandEvent does not apply.
bool CApp::RunScriptedAction(JIXIDS id, const NJIX::CVal& params)
{
  const auto found = GetChildrenFeats().find(id);
  if (found == GetChildrenFeats().end())
    return false;
  const CFeature::TYPE kind = found->second->GetKind();
  if (kind != TYPE_BUTTON && kind != TYPE_TOGGLE && kind != TYPE_RADIO)
    return false;
  // Fields not set below, objectId among them, keep the defaults of CCommandEvent; actions that
  // need a viewport, such as the moves, derive it from that default.
  CCommandEvent event;
  event.id = id;
  // A toggle takes the state the script gives (true or a number), as its menu item would send it.
  if (params.GetType() == NJIX::VT_BOOL)
    event.integer = params.GetBool() ? 1 : 0;
  else if (params.GetType() == NJIX::VT_INT)
    event.integer = params.GetInt();
  DispatchCommandEvent(event);
  return true;
}

// Carries out an event without asking whether the application is busy; that decision belongs to
// the caller. File events leave first, and an id without a case is silently ignored.
void CApp::DispatchCommandEvent(CCommandEvent& event)
{
  if (IsFileEvent(event.id)) {
    // An installed m_fileEvents handler replaces OnFileEvent and receives the whole event, whereas
    // OnFileEvent gets just the id.
    if (m_fileEvents)
      m_fileEvents(event);
    else
      OnFileEvent(event.id);
    return;
  }
  switch (event.id) {
  case JIXID_MOVE_RIGHT_UI:
  case JIXID_MOVE_LEFT_UI:
  case JIXID_MOVE_UP_UI:
  case JIXID_MOVE_DOWN_UI:
  case JIXID_SUB_MOVE_RIGHT_UI:
  case JIXID_SUB_MOVE_LEFT_UI:
  case JIXID_SUB_MOVE_UP_UI:
  case JIXID_SUB_MOVE_DOWN_UI:
  case JIXID_TILE_MOVE_RIGHT_UI:
  case JIXID_TILE_MOVE_LEFT_UI:
  case JIXID_TILE_MOVE_UP_UI:
  case JIXID_TILE_MOVE_DOWN_UI:
    PostMove(event);
    break;
  case JIXID_UNDO_UI:
    ExecuteCommand(JIXID_CMD_UNDO, NJIX::CVal(), true, true, false);
    break;
  case JIXID_REDO_UI:
    ExecuteCommand(JIXID_CMD_REDO, NJIX::CVal(), true, true, false);
    break;
  case JIXID_RESET_TO_3D_UI: {
    NJIX::CTaskXYZToUVWParams params(NJIX::VP_ADDDEFAULT);
    params.Add(Key(NJIX::T_XYZTOUVW_WORKING_SET), NJIX::CRef(EventWorkingSet(event)));
    params.Add(Key(NJIX::T_XYZTOUVW_RESCALE), NJIX::CRef(GetPrefs().GetBool("3Dize.Rescale")));
    ExecuteCommand(JIXID_CMD_RESET_TO_3D, params, true, true, false);
    break;
  }
  case JIXID_SYMMETRY_ENABLED_UI:
  case JIXID_SYMMETRY_LOCAL_MODE_ENABLE_UI:
    PostSymmetry(event);
    break;
  case JIXID_MESH_STATS_UI:
    m_port.ShowTitledBox(CAppPort::BOX_INFO, "Mesh Infos", MeshStatsText(GetLib().GetMultiMesh()));
    break;
  case JIXID_TOPO_REPPORT_UI:
    TopologyReport();
    break;
  case JIXID_SHOW_EULA_UI:
    ShowLicence();
    break;
  case JIXID_ABOUT_UI:
    m_port.ShowAbout();
    break;
  case JIXID_COMMAND_HELP_UI: {
    const std::string page = WriteCommandHelpPage();
    // An empty path means that WriteHelpPage has already shown the error, so there is nothing to
    // open or report.
    if (!page.empty())
      m_port.OpenBrowser("file://" + page);
    break;
  }
  case JIXID_GO_TO_BUG_REPPORT_UI:
    m_port.ShowTitledBox(CAppPort::BOX_INFO, "Bug Repport", BugReportText());
    [[fallthrough]];
  case JIXID_SCRIPTING_HELP_UI:
  case JIXID_GO_TO_FEAT_REQUEST_UI:
  case JIXID_GO_TO_FORUM_UI:
  case JIXID_OPEN_HOWTO_DIALOG_UI:
  case JIXID_YOUTUBE_UI:
    // The page is joined without a separator, so GetExeFolder has to end with one. A bug report
    // event comes here after its message box, whose last line announces this page.
    m_port.OpenBrowser("file://" + GetExeFolder() + DocPage(event.id));
    break;
  case JIXID_QUIT_UI:
    // CloseRequest also returns false when it has started a save that will quit by itself, so the
    // window must stay until then.
    if (CloseRequest(true))
      m_port.DestroyMainWindow();
    break;
  default:
    break;
  }
}

// --- log lines

CApp::CLogStyle CApp::LogStyle(CAppPort::LOGS kind)
{
  // A kind without a case keeps the defaults of CLogStyle. Plain and comment lines set a lightness
  // with shadeOfBackground, while the other three set a fixed colour.
  CLogStyle style;
  switch (kind) {
  case CAppPort::LOG_PLAIN:
    style.shadeOfBackground = true;
    style.lightness = 170;
    break;
  case CAppPort::LOG_COMMENT:
    style.shadeOfBackground = true;
    style.lightness = 140;
    break;
  case CAppPort::LOG_DEBUG:
    style.red = 0, style.green = 100, style.blue = 200;
    break;
  case CAppPort::LOG_WARNING:
    style.red = 200, style.green = 100, style.blue = 0;
    break;
  case CAppPort::LOG_ERROR:
    style.red = 255, style.green = 0, style.blue = 0;
    break;
  }
  return style;
}

void CApp::DisplayLog(const CCommandEvent& event)
{
  // The log kind is the distance of the event type from TYPE_LOG, so the log types of
  // CCommandEvent must follow the same order as CAppPort::LOGS.
  const auto kind = static_cast<CAppPort::LOGS>(event.type - CCommandEvent::TYPE_LOG);
  const std::string text = FormatLogLine(kind, event.text);
  // The status bar shows the line without the comment mark of its start and its final line end.
  std::string status = text;
  if (kind != CAppPort::LOG_PLAIN) {
    // The search is anchored at position 0, so a "-- " further inside the message stays: "-- a --
    // b\n" becomes "a -- b".
    if (status.rfind("-- ", 0) == 0)
      status.erase(0, 3);
    if (!status.empty() && status.back() == '\n')
      status.pop_back();
  }
  // A chain of commands (an unfold that also packs, say) would hide its warning behind the lines
  // of the commands after it.
  if (kind == CAppPort::LOG_WARNING || kind == CAppPort::LOG_ERROR)
    m_statusWarning = status;
  else if (kind == CAppPort::LOG_PLAIN && !m_statusWarning.empty() && IsBusy())
    status = m_statusWarning;
  // The log always receives the line itself; a remembered warning replaces just the status text,
  // and for plain lines while busy. Showing it does not clear it, so it stays in place for the
  // following plain lines of the chain.
  m_port.DisplayLogLine(kind, text, status);
  // Unattended, nobody reads the window: errors also go to the command log (as Lua comments).
  if (kind == CAppPort::LOG_ERROR && IsUnattended())
    m_commandLog.W(event.text, true);
}

// --- editing

bool CApp::MoveStep(JIXIDS id, double tileU, double tileV, double subdivU, double subdivV, double& du, double& dv)
{
  // The twelve move ids must be consecutive: three groups of four, each in the order right, left,
  // up, down. For any other id du and dv are left untouched.
  if (id < JIXID_MOVE_RIGHT_UI || id > JIXID_TILE_MOVE_DOWN_UI)
    return false;
  // The quotient picks the step size and the remainder the direction. JIXID_SUB_MOVE_LEFT_UI has
  // offset 5, giving step 1 and direction 1; with a tile width of 1 and 10 subdivisions, du is
  // -0.01 and dv is 0.
  const int step = (id - JIXID_MOVE_RIGHT_UI) / 4;
  const int direction = (id - JIXID_MOVE_RIGHT_UI) % 4;
  double stepU = tileU;
  double stepV = tileV;
  // Group 0 moves by one grid cell, group 1 by a cell divided once more by the same count, and
  // group 2 keeps the whole tile. The first two divide by the subdivisions, which must not be
  // zero.
  if (step == 0) {
    stepU = tileU / subdivU;
    stepV = tileV / subdivV;
  } else if (step == 1) {
    stepU = tileU / (subdivU * subdivU);
    stepV = tileV / (subdivV * subdivV);
  }
  // Rows follow the order of the ids within a group: right, left, up, down.
  static const int signs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  du = signs[direction][0] * stepU;
  dv = signs[direction][1] * stepV;
  // No negative zero in the posted matrix.
  du += 0.0;
  // In the default rounding mode -0.0 + 0.0 is +0.0 and any other value is unchanged. These
  // additions look redundant but must stay, and a build that ignores signed zeros may drop them.
  dv += 0.0;
  return true;
}

std::string CApp::EventWorkingSet(const CCommandEvent& event) const
{
  // The event's objectId tells which viewport it came from, so the same hotkey can act on
  // different islands depending on the view.
  const auto viewport = static_cast<VIEWPORTS>(EvtToVP(event.objectId));
  // With a selection in the view the move acts on it, else on the view's whole working set.
  return GetWorkingSetString(viewport, NonEmptySelection(viewport, false), false);
}

void CApp::PostMove(const CCommandEvent& event)
{
  // The unit tile is the fallback when the data holds no box, so the step sizes stay defined.
  NJIX::CBox3D tile(0, 1, 0, 1, 0, 1);
  const NJIX::CRef data = GetData();
  if (std::as_const(*data).Exists("Lib.Mesh.RootGroup.TopoStable.Box"))
    tile = std::as_const(*data).GetBox3D("Lib.Mesh.RootGroup.TopoStable.Box");
  const CAppPrefs& prefs = GetPrefs();
  double du = 0.0;
  double dv = 0.0;
  if (!MoveStep(event.id, tile.GetXMax() - tile.GetXMin(), tile.GetYMax() - tile.GetYMin(),
                prefs.GetDouble("Grid.SubdivU"), prefs.GetDouble("Grid.SubdivV"), du, dv))
    return;
  NJIX::CTaskMoveParams params(NJIX::VP_ADDDEFAULT);
  params.Add(Key(NJIX::T_MOVE_PRIMTYPE), NJIX::CRef(NJIX::NJIXTools::PrimTypeToStr(GetEditMode().GetPrimType())));
  params.Add(Key(NJIX::T_MOVE_MODE), NJIX::CRef("Transform"));
  params.Add(Key(NJIX::T_MOVE_WORKING_SET), NJIX::CRef(EventWorkingSet(event)));
  // The move is posted as a pure translation in a 3x3 matrix, which is why the mode above is
  // "Transform".
  const NJIX::CMatrix3 transform = NJIX::CTransform2(NJIX::CVector2(du, dv));
  params.Add(Key(NJIX::T_MOVE_TRANSFORM), NJIX::CRef(new NJIX::CVal(transform)));
  ExecuteCommand(JIXID_CMD_MOVE, params, true, true, false);
}

// The toggles show "Lib.Mesh.SymPlane.Enabled" and "LocalMode" but do not write them with a set:
// the plane's own command also reclassifies the symmetric halves of every island (the edge and
// vertex flags that selection, unfolding and seam weights read), which a set on the field skips.
void CApp::PostSymmetry(const CCommandEvent& event)
{
  const NJIX::CMultiMeshUV& mesh = GetLib().GetMultiMesh();
  // The edit is made on a clone, so the mesh is not changed here; the command does that. Sending
  // the complete plane lets the flag that was not toggled travel with its current value.
  NJIX::CRef plane(std::as_const(mesh).Get("SymPlane").Clone());
  plane->Add(event.id == JIXID_SYMMETRY_ENABLED_UI ? "Enabled" : "LocalMode", NJIX::CRef(event.integer != 0));
  ExecuteCommand(JIXID_CMD_SYMMETRY_SET, *plane, true, true, false);
}

// --- information and diagnostics

std::string CApp::MeshStatsText(const NJIX::CMultiMeshUV& mesh)
{
  // Four labels and four ints of at most 11 characters each come to under 100 characters, well
  // within the buffer. The int casts are needed because "%i" reads an int whatever type the
  // counters return.
  char text[256];
  std::snprintf(text, sizeof text, "Islands %i\nPolys %i\nTriangles %i\nVertexes %i\n", int(mesh.GetSubMeshsNB()),
                int(mesh.GetPolysNB()), int(mesh.GetTrisNB()), int(mesh.GetVertsNB()));
  return text;
}

// Logs three checks in turn: the errors recorded by the mesh, its invariant test, and the parent
// links of the whole data tree. It opens the log window first so that the result is visible.
void CApp::TopologyReport()
{
  m_port.ShowLogWindow();
  const NJIX::CMultiMeshUV& mesh = GetLib().GetMultiMesh();
  LogC("Topo Repport ");
  LogC(mesh.GetErrors().Msg() + "\n");
  LogC("Topo Repport End\n");
  LogC("Invariant Repport\n");
  LogC(mesh.InvariantTest() + "\n");
  LogC("Invariant Repport End \n");
  std::ostringstream linking;
  GetData()->VerifyParentLinking(linking, "");
  LogC(linking.str());
}

std::string CApp::BugReportText()
{
  return "Please read the following before creating a ticket:\n"
         "\n"
         "1. Communicate us the following string: " +
         NJIX::CTalvoUV::GetLibVersion() +
         "\n"
         "2. Tell us what the software did\n"
         "3. Tell us what you expected instead\n"
         "4. Describe us the reproduction steps, or better, copy paste us the command log (press L)\n"
         "5. If you can, attach the mesh file\n"
         "\n"
         "Thank you very much for your help\n\n"
         "Please click OK to open the TalvoUV documentation on reporting issues\n";
}

// --- help pages

std::string CApp::GenerateHTMLHelpContent(const std::string& folder) const
{
  std::vector<std::string> blocks;
  // Blocks follow the display order, not the order of the map. Each id in GetChildrenOrder must
  // also be a key of GetChildrenFeats, or at() fails.
  for (const JIXIDS id : GetChildrenOrder())
    blocks.push_back(GetChildrenFeats().at(id)->GenerateHTMLHelpContent(folder, m_helpPictures));
  return AppTools::HelpPageBody(blocks);
}

// Writes the common head and style, then what body returns, and gives back the full path. On
// failure it shows the error box and returns an empty string, so callers need no message of their
// own. The folder passed to body ends with a slash.
std::string CApp::WriteHelpPage(const std::string& fileName, const std::function<std::string(const std::string&)>& body)
{
  // A folder of our own that only this user can enter: no fixed name another user could prepare.
  std::error_code ignored;
  // The folder is kept for later pages, and a new one is made if it has been deleted in the
  // meantime, for instance by a cleanup of the temporary directory.
  if (m_helpFolder.empty() || !std::filesystem::is_directory(m_helpFolder, ignored)) {
    std::string pattern = (std::filesystem::temp_directory_path(ignored) / "talvouv-help-XXXXXX").string();
    // mkdtemp creates the directory and overwrites the six X in place, hence the modifiable
    // string. If it fails, m_helpFolder stays empty, nothing is written and the next call tries
    // again.
    m_helpFolder = mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  const std::string path = m_helpFolder + "/" + fileName;
  if (!m_helpFolder.empty()) {
    std::ofstream page(path, std::ios::binary | std::ios::trunc);
    page << "<head>\n";
    for (const char* line : kHelpStyle)
      page << line << "\n";
    page << "</head>\n<body>\n<div id=\"container\">\n" << body(m_helpFolder + "/") << "</div>\n</body>\n";
    // Closing before the test flushes the buffer, so a disk that fills up at the last moment is
    // reported instead of returning the path of a cut-off page.
    page.close();
    if (page)
      return path;
  }
  m_port.ShowTitledBox(CAppPort::BOX_ERROR, "Help file generation error",
                       "Sorry, the help file : " + path +
                           "  could not be opened for writing. Verify that you have correct access rights.");
  return "";
}

std::string CApp::GenerateManualPage() const
{
  const auto escaped = [](const std::string& text) {
    std::string html;
    // Line ends become <br> after the escaping; the other way round the tag itself would be
    // escaped and shown as text.
    for (const char c : AppTools::HtmlEscape(text))
      html += c == '\n' ? std::string("<br>") : std::string(1, c);
    return html;
  };
  std::ostringstream page;
  page << "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>TalvoUV manual</title>\n";
  for (const char* line : kHelpStyle)
    page << line << "\n";
  page << "<style>\ntable { border-collapse: collapse; color: rgb(170,170,170); font-family: sans-serif; }\n"
          "td, th { border: 1px solid rgb(70,70,70); padding: 4px 8px; vertical-align: top; }\n</style>\n"
          "</head>\n<body>\n<div id=\"container\">\n<div class=\"feature\">\n<h1>TalvoUV manual</h1>\n"
          "<p>Every panel, control and command of this version, with its hotkey and the name under which "
          "Lua scripts call it.</p>\n</div>\n";
  Recurse(
      [&](const CFeature& feature) {
        // A feature without children gets no section of its own; it appears as a row in its
        // parent's table.
        if (feature.GetChildrenOrder().empty())
          return;
        // The feature without a parent is the application itself: it gets a fixed title and no
        // help paragraph.
        const bool root = feature.GetParent() == nullptr;
        page << "<div class=\"feature\">\n<h2>" << escaped(root ? "Application" : feature.GetLabel()) << "</h2>\n";
        if (!root)
          page << "<p>" << escaped(feature.GetHelp()) << "</p>\n";
        page << "<table>\n<tr><th>Control</th><th>Kind</th><th>Hotkey</th><th>Scripting name</th><th>Help</th></tr>\n";
        for (const JIXIDS id : feature.GetChildrenOrder()) {
          const CFeature& child = *feature.GetChildrenFeats().at(id);
          page << "<tr><td>" << escaped(child.GetLabel()) << "</td><td>" << escaped(TypeToStr(child.GetKind()))
               << "</td><td>" << escaped(child.GetHotkey()) << "</td><td>" << escaped(child.GetScriptingName())
               << "</td><td>" << escaped(child.GetHelp()) << "</td></tr>\n";
        }
        page << "</table>\n</div>\n";
      },
      true);
  page << "</div>\n</body>\n</html>\n";
  return page.str();
}

std::string CApp::WriteCommandHelpPage()
{
  return WriteHelpPage("TalvoUVHelp.htm", [this](const std::string& folder) { return GenerateHTMLHelpContent(folder); });
}

std::string CApp::WriteFeatureHelpPage(const CFeature& feature)
{
  // The lambda may capture feature by reference because WriteHelpPage calls it before returning.
  // The file name differs from that of the full help, so neither page overwrites the other, but
  // the next feature page replaces this one.
  return WriteHelpPage("TalvoUVHelpTmp.htm", [&](const std::string& folder) {
    return feature.GenerateHTMLHelpContent(folder, m_helpPictures);
  });
}

void CApp::ShowFeatureHelp(const CFeature& feature)
{
  const std::string page = WriteFeatureHelpPage(feature);
  if (!page.empty())
    m_port.OpenBrowser("file://" + page);
}

void CApp::ShowLicence()
{
  const std::string path = GetExeFolder() + "EULA/EULA.txt";
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    m_port.ShowTitledBox(CAppPort::BOX_ERROR, "License error", "License file not found: " + path);
    return;
  }
  std::ostringstream text;
  // An empty file sets the fail bit of the text stream, which does no harm here: str() is then
  // empty and an empty text is shown.
  text << file.rdbuf();
  m_port.ShowText("EULA", text.str());
}

// --- quitting

bool CApp::CloseRequest(bool canVeto)
{
  // True tells the caller to close now. Without unsaved work, or with canVeto false, no question
  // is asked and the answer is always true.
  bool close = true;
  if (CCommand::SomeWorkNeedToBeSaved() && canVeto) {
    if (IsBusy()) {
      // While a command runs no save is offered, just leaving or staying; any answer but yes keeps
      // the application open.
      close = m_port.Ask("Quit", "TalvoUV is currently working. Are you sure that you want to quit now ?", false) ==
              CAppPort::ANSWER_YES;
    } else {
      switch (m_port.Ask("Quit", "Save changes before quit ?", true)) {
      case CAppPort::ANSWER_YES: {
        // The save quits once it has written the file (and saves the preferences then).
        CCommandEvent save;
        save.id = JIXIDS(JIXID_WINDOW_SAVE_AND_QUIT);
        // This branch runs when the application is not busy, so the event passes the busy test of
        // OnCommandEvent. Returning false then keeps the caller from destroying the window before
        // the save is done.
        OnCommandEvent(save);
        return false;
      }
      case CAppPort::ANSWER_NO:
        break;
      case CAppPort::ANSWER_CANCEL:
        close = false;
        break;
      }
    }
  }
  // Preferences are written when the close goes ahead, including after a no to saving; a cancelled
  // quit leaves them unsaved.
  if (close)
    SavePrefs();
  return close;
}
