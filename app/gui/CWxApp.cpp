#include "app/gui/CWxApp.h"

#include "app/base/CAppException.h"
#include "app/frame/CFeatureExplorer.h"
#include "app/frame/CFeatureKeyboardMouseCustomizer.h"
#include "app/frame/CFrame.h"
#include "app/frame/NMainMenus.h"
#include "app/gl/CFeatureColorDB.h"
#include "app/gl/CDispPrimSet.h"
#include "app/gl/CFeatureMeshDisplay.h"
#include "app/gl/CGLCanvas.h"
#include "app/gui/WxAppTools.h"
#include "app/gui/WxFileEvents.h"
#include "app/panels/CFeaturePreferences.h"
#include "app/panels/CFeatureScriptLog.h"
#include "app/panels/NPanelRegistration.h"
#include "app/viewport/CFeatureViewport.h"
#include "app/widgets/CJIXCtrlNumberBase.h"
#include "app/widgets/CJIXWidgets.h"
#include "app/widgets/NWxFeatureControls.h"
#include "app/widgets/NWxFeatureHelp.h"
#include "lib/core/CEx.h"
#include "lib/core/TaskConstants.h"
#include "lib/files/NReadAhead.h"
#include "lib/core/NStageClock.h"
#include "lib/library/CTalvoUV.h"

#include <wx/cmdline.h>
#include <wx/display.h>
#include "app/gui/NWxEvents.h"
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgout.h>
#include <wx/stdpaths.h>
#include <wx/tooltip.h>
#include <wx/window.h>

#include <GL/freeglut.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <vector>

wxDEFINE_EVENT(JIX_EVT_POST_ONINIT_TASKS, wxCommandEvent);

namespace {

const wxCmdLineEntryDesc kCommandLine[] = {
    {wxCMD_LINE_PARAM, nullptr, nullptr, "Mesh file", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL},
    {wxCMD_LINE_SWITCH, "h", "help", "Help Message", wxCMD_LINE_VAL_NONE, wxCMD_LINE_OPTION_HELP},
    {wxCMD_LINE_SWITCH, "i", "iconized", "Start with the GUI iconized", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, "nu", "no_uvs", "Loads the mesh file without uv data", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_OPTION, "cf", "command_file", "LUA Script Command file path", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "cfi", "command_file_immediate", "LUA Script Command file path and immediate execution",
     wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "cfit", "command_file_immediate_temp",
     "LUA Script Command with temporary file path and immediate execution", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
};

// Whether the arguments ask for a temporary remote-control file (-cfit): such runs are unattended
// from the first step on, before the parser runs, so that no box of the start-up waits for a click.
bool AsksUnattended(int argc, const wxCmdLineArgsArray& argv)
{
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i].utf8_string();
    if (arg == "-cfit" || arg == "--command_file_immediate_temp" || arg.rfind("--command_file_immediate_temp=", 0) == 0)
      return true;
  }
  return false;
}

// The mesh file the arguments name, as the parser will read them; "" when they name none or hold
// anything this quick look does not know (the parser alone decides then).
std::string MeshPathAsked(const std::vector<std::string>& argv)
{
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg == "-cf" || arg == "-cfi" || arg == "-cfit" || arg == "--command_file" ||
        arg == "--command_file_immediate" || arg == "--command_file_immediate_temp") {
      ++i;
      continue;
    }
    if (arg == "-i" || arg == "--iconized" || arg == "-nu" || arg == "--no_uvs")
      continue;
    if (arg.empty() || arg[0] == '-')
      return "";
    return arg;
  }
  return "";
}

// Whether the arguments ask for the mesh without its UVs (-nu); the build made ahead is then
// left to the load, whose parameters follow the preferences.
bool AsksNoUVs(const std::vector<std::string>& argv)
{
  for (const std::string& arg : argv)
    if (arg == "-nu" || arg == "--no_uvs")
      return true;
  return false;
}

std::vector<std::string> Texts(int argc, const wxCmdLineArgsArray& argv)
{
  std::vector<std::string> texts;
  for (int i = 0; i < argc; ++i)
    texts.push_back(argv[i].utf8_string());
  return texts;
}

// Whether StartReadingAhead started a read that waits for the load's parameters.
bool g_readingAhead = false;

// The version of the toolkit this program was built with.
std::string ToolkitVersion()
{
  return std::to_string(wxMAJOR_VERSION) + "." + std::to_string(wxMINOR_VERSION) + "." +
         std::to_string(wxRELEASE_NUMBER) + "." + std::to_string(wxSUBRELEASE_NUMBER);
}

}

void CWxApp::StartReadingAhead(int argc, char** argv)
{
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i)
    args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  const std::string mesh = MeshPathAsked(args);
  if (mesh.empty())
    return;
  // The file's island data are values of the library's kinds.
  NJIX::CTalvoUV::InstallValueKinds();
  NJIX::NReadAhead::Start(mesh, NJIX::NGeo::UP_AXIS::y, NJIX::CRef(), true);
  g_readingAhead = true;
}

bool CWxApp::OnInit()
{
  // A start that fails ends the program before OnExit: a read or build made ahead goes now.
  struct SDropUnlessStarted {
    bool started = false;
    ~SDropUnlessStarted()
    {
      if (!started)
        NJIX::NReadAhead::Drop();
    }
  } drop;
  try {
    drop.started = DoOnInit();
    return drop.started;
  } catch (const NJIX::CEx& error) {
    CStartupLog* log = m_app ? &m_app->GetCommandLog() : nullptr;
    if (log != nullptr)
      log->W("TalvoUV Startup Fatal Error...", true);
    // No parent: the main window is not shown yet.
    m_port.SetFrame(nullptr);
    m_port.ShowTitledBox(CAppPort::BOX_ERROR, std::string("TalvoUV Startup Fatal Error : Compilation Time ") + __TIME__,
                         error.Msg());
    if (log != nullptr)
      log->OK();
  } catch (...) {
    CStartupLog* log = m_app ? &m_app->GetCommandLog() : nullptr;
    if (log != nullptr)
      log->W("Undetermined Error...", true);
    m_port.SetFrame(nullptr);
    m_port.ShowTitledBox(CAppPort::BOX_ERROR, "TalvoUV Startup Fatal Error", "Undetermined error");
    if (log != nullptr)
      log->OK();
  }
  return false;
}

bool CWxApp::DoOnInit()
{
  NJIX::NStageClock::Mark("init");
  if (AsksUnattended(argc, argv))
    m_port.SetUnattended(true);
  // The preferences' default custom bindings are those of preset 0.
  CAppPrefs::SetMousePresetSource([] { return COperation().GetVal(); });
  m_app = std::make_unique<CApp>(m_port);
  HandMeshToReadAhead();
  // A software renderer would hold every display array twice.
  CDispPrimSet::SetClientArraysOnSoftware(true);
  CGLCanvas::SetStartupSink([this](const std::string& text) {
    if (m_app != nullptr)
      m_app->GetCommandLog().W(text, true);
  });
  m_port.SetApp(m_app.get());
  CApp& app = *m_app;
  app.OpenCommandLog();

  app.StartupStep("Glut...", [&] {
    // GLUT takes the arguments it knows; the toolkit's copy stays whole.
    std::vector<std::string> texts;
    for (int i = 0; i < argc; ++i)
      texts.push_back(argv[i].utf8_string());
    std::vector<char*> args;
    for (std::string& text : texts)
      args.push_back(text.data());
    int count = int(args.size());
    args.push_back(nullptr);
    glutInit(&count, args.data());
  });
  app.SetLabel("TalvoUV");
  app.SetHelp("UV Mapping Application");
  app.StartupStep("Image handler init...", [] {
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
      wxInitAllImageHandlers();
  });
  app.StartupStep("Getting ProcessID...", [] { std::srand(unsigned(getpid())); });
  app.StartupStep("CreateStlArgs...", {});
  app.StartupStep("Linking events...", [&] {
    Bind(JIX_EVT_POST_ONINIT_TASKS, &CWxApp::OnPostInit, this);
    Bind(wxEVT_IDLE, &CWxApp::OnIdle, this);
  });
  app.StartupStep("Misc creations...", [&] {
    std::string folder = m_resourceFolder ? *m_resourceFolder
                                          : wxPathOnly(wxStandardPaths::Get().GetExecutablePath()).utf8_string();
    app.SetExeFolder(folder);
    m_port.SetMousePreset(0);
    m_frame = new CFrame(" ", wxPoint(50, 50), wxSize(700, 380), wxDEFAULT_FRAME_STYLE);
    m_port.SetFrame(m_frame);
  });
  m_icons.LoadImage(wxString::FromUTF8(app.GetExeFolder() + "AllIcons.png"));
  app.SetHelpPictureSaver(NWxFeatureHelp::PictureSaver(m_icons));
  NWxFeatureControls::SetIconManager(&m_icons);
  // The number fields' step arrows: row 6, columns 8 and 9, highlighted and shrunk.
  CJIXCtrlNumberBase::SetStepBitmaps(m_icons.GetIcon(6, 8, false, true, CIconManager::SUBPART_WHOLE_SMALL),
                                     m_icons.GetIcon(6, 9, false, true, CIconManager::SUBPART_WHOLE_SMALL));
  app.StartupStep("Registering Features...", [&] { RegisterFeatureTree(app); });
  app.StartupStep("Misc Lib Init...", [&] {
    app.GetLib().RegisterEventListener(0, NJIX::EVENT_LISTENER_PATH_ROOTGROUP);
  });
  app.StartupStep("Main Frame Creation...", [&] { ConnectMainFrame(app); });
  wxToolTip::SetAutoPop(10000);
  wxToolTip::SetDelay(1000);
  app.StartupStep("Static Lib Init...", [] { NJIX::CTalvoUV::Init(); });
  m_port.SetViewsReady([this] { return m_frame != nullptr && m_frame->ViewsGLInitialised(); });
  m_port.SetPostInitialisation([this] { QueueEvent(new wxCommandEvent(JIX_EVT_POST_ONINIT_TASKS)); });
  HookPreferencesToTheFrame(app);
  // The built-in hotkeys are the defaults a preferences file overrides.
  const NJIX::CRef builtInHotkeys = app.HotkeysToVal(false);
  // No preferences file yet: the stored size is the bare default, too small to work in.
  const std::string prefsFile = app.GetPrefFilePath();
  std::error_code unreadable;
  const bool firstStart = !prefsFile.empty() && !std::filesystem::exists(prefsFile, unreadable);
  app.RunStartupCommands(builtInHotkeys.Ptr());
  app.StartupStep("Main Frame refresh...", [&] {
    // The theme's colours from the preferences, the owner-drawn controls by their own class.
    try {
      AppTools::SetThemeColors(m_frame, app.GetPrefs(), false, CJIXWidgets::ThemeKind);
    } catch (const NJIX::CEx& error) {
      // A theme colour of the wrong type keeps the toolkit's colours; the program still starts.
      app.LogW(error.Msg() + "\n");
    }
    m_frame->Refresh();
  });
  app.LogStartupMessages(ToolkitVersion());

  CApp::CCommandLine options;
  if (!ParseCommandLine(options))
    return false;
  std::setlocale(LC_NUMERIC, "C");
  // -cfit is for pipelines: nobody is there to answer, whichever remote-control switch counts.
  if (options.commandFileImmediateTemp)
    m_port.SetUnattended(true);
  app.ApplyCommandLine(options);
  app.ConfirmStoredRemoteControl(m_port.IsUnattended());
  WxFileEvents::Bind(app, *m_frame, m_port.IsUnattended());

  const CAppPrefs& prefs = app.GetPrefs();
  app.StartupStep("Recovering Main Frame Transform...", [&] { RestoreFrameGeometry(prefs, firstStart); });
  if (options.iconized)
    m_frame->Iconize(true);
  app.StartupStep("Showing Main Frame...", [&] { m_frame->Show(); });
  app.StartupStep("Raising Main Frame...", [&] { m_frame->Raise(); });
  app.SetAutoSaveStart([this] {
    m_autoSaveTimer = std::make_unique<CWxAutoSaveTimer>(*m_app);
    m_autoSaveTimer->Start();
  });
  app.StartupStep("AutoSaving Timer Start...", [&] { app.StartAutoSave(); });
  app.StartupStep("Render Timer Start...", [&] {
    m_renderTimer = std::make_unique<CRenderTimer>();
    m_renderTimer->Start();
  });
  NJIX::NStageClock::Mark("init done");
  return true;
}

// The mesh of the command line is read, and its meshes built, while the windows are built; the
// load takes them. The parameters come once the library exists: the build makes values of its
// kinds.
void CWxApp::HandMeshToReadAhead()
{
  const std::vector<std::string> args = Texts(argc, argv);
  if (const std::string mesh = MeshPathAsked(args); !mesh.empty()) {
    const NJIX::CRef params = AsksNoUVs(args) ? NJIX::CRef() : CApp::CommandLineImport(mesh, false, false);
    if (g_readingAhead)
      NJIX::NReadAhead::BuildFor(params);
    else
      NJIX::NReadAhead::Start(mesh, NJIX::NGeo::UP_AXIS::y, params);
  }
  g_readingAhead = false;
}

void CWxApp::RegisterFeatureTree(CApp& app)
{
  app.RegisterFeatures();
  // The colour database lives with the views: it copies the view colours in every refresh pass.
  app.RegCustom(JIXID_CUSTOM_COLOR_DB_UI, "JIXID_CUSTOM_COLOR_DB_UI",
                std::make_unique<CFeatureColorDB>(nullptr, JIXID_CUSTOM_COLOR_DB_UI));
  // After the colour database, so that its colours are current when the lists are rebuilt.
  app.RegCustom(JIXID_CUSTOM_MESH_DISPLAY_UI, "JIXID_CUSTOM_MESH_DISPLAY_UI",
                std::make_unique<CFeatureMeshDisplay>(nullptr, JIXID_CUSTOM_MESH_DISPLAY_UI));
  CFeatureMeshDisplay::ConnectViews(app);
  // The frame's dialogs; the binding customizer edits the views' bindings, the port's.
  CFeatureKeyboardMouseCustomizer& customizer =
      CFeatureKeyboardMouseCustomizer::Register(app, m_port.GetOperations(), m_frame);
  customizer.applyTheme = [this](bool assigning) {
    try {
      AppTools::SetThemeColors(m_frame, m_app->GetPrefs(), assigning, CJIXWidgets::ThemeKind);
    } catch (const NJIX::CEx& error) {
      m_app->LogW(error.Msg() + "\n");
    }
  };
  CFeatureExplorer::Register(app, m_frame);
  // The views' machines read the application's bindings; their windows come with the frame. The
  // UV view comes with the UV side panel.
  CFeatureViewport::SetOperations(&m_port.GetOperations());
  app.RegCustom(JIXID_CUSTOM_CANVAS_3D, "JIXID_CUSTOM_CANVAS_3D",
                std::make_unique<CFeatureViewport>(nullptr, JIXID_CUSTOM_CANVAS_3D, true));
  NPanelRegistration::Register(app, *m_frame);
  // The preferences dialog re-applies the theme to the whole main window when its colours change.
  if (auto* preferences =
          dynamic_cast<CFeaturePreferences*>(app.FindFeatRecursive(JIXID_CUSTOM_PREFERENCE_DIALOG_UI)))
    preferences->applyTheme = [this] {
      AppTools::SetThemeColors(m_frame, m_app->GetPrefs(), m_app->HotkeyAssignment(), CJIXWidgets::ThemeKind);
    };
  // Last: the menu entries whose panel or toolbar is still to come get disabled stand-ins.
  NMainMenus::RegisterMissing(app);
}

void CWxApp::ConnectMainFrame(CApp& app)
{
  m_frame->Create(app, app.GetExeFolder());
  ConnectLogWindow();
  m_frame->SetOnClose([this](bool canVeto) { return m_app == nullptr || m_app->CloseRequest(canVeto); });
  // Quitting while a command or a script runs stops and joins them before the windows go.
  m_frame->SetOnStopWork([this] {
    if (m_app != nullptr)
      m_app->EndWork();
  });
  m_frame->SetOnSaveBeforeLoad([this] { return m_app == nullptr || m_app->SaveBeforeLoad(); });
  // A drop while the application is busy does nothing; the load asks about unsaved work first and
  // the path becomes the last loaded file only once the file was read.
  m_frame->SetOnDrop([this](const std::string& path) {
    if (m_app != nullptr && !m_app->IsBusy())
      m_app->LoadDroppedFile(path);
  });
  m_frame->SetOnCommandHelp([this] {
    if (m_app == nullptr)
      return;
    CCommandEvent help;
    help.id = JIXID_COMMAND_HELP_UI;
    m_app->OnCommandEvent(help);
  });
  // Focus changes while the windows go (the log window's text controls) reach the port.
  m_frame->SetOnDestroy([this] {
    m_port.SetLogWindow(std::function<void(const std::string&)>(), {});
    m_port.SetFrame(nullptr);
    m_frame = nullptr;
  });
}

// Saving stores the window's geometry and the hotkeys; a loaded file's hotkeys go to the features.
void CWxApp::HookPreferencesToTheFrame(CApp& app)
{
  app.SetPrefsHooks(
      [this](CAppPrefs& prefs) {
        if (m_frame != nullptr && !m_frame->IsIconized()) {
          const wxRect rect = m_frame->GetRect();
          prefs.SetInt("UI.Frame.Width") = rect.width;
          prefs.SetInt("UI.Frame.Height") = rect.height;
          prefs.SetInt("UI.Frame.PosX") = rect.x;
          prefs.SetInt("UI.Frame.PosY") = rect.y;
        }
        prefs.Add("Hotkeys", m_app->HotkeysToVal(false));
      },
      [this](const NJIX::CVal& hotkeys) { m_app->HotkeysFromVal(hotkeys); });
}

// The stored size and place; on a first start, a size to work in on the window's display.
void CWxApp::RestoreFrameGeometry(const CAppPrefs& prefs, bool firstStart)
{
  if (firstStart) {
    const int display = wxDisplay::GetFromWindow(m_frame);
    m_frame->SetSize(CFrame::FirstStartRect(wxDisplay(display != wxNOT_FOUND ? display : 0).GetClientArea()));
    return;
  }
  m_frame->SetSize(wxDefaultCoord, wxDefaultCoord, prefs.GetInt("UI.Frame.Width"), prefs.GetInt("UI.Frame.Height"),
                   wxSIZE_USE_EXISTING);
  m_frame->Move(prefs.GetInt("UI.Frame.PosX"), prefs.GetInt("UI.Frame.PosY"));
}

bool CWxApp::ParseCommandLine(CApp::CCommandLine& options)
{
  CStartupLog& log = m_app->GetCommandLog();
  // Usage and errors belong on the terminal the program was started from, never in a box.
  delete wxMessageOutput::Set(new wxMessageOutputStderr);
  wxCmdLineParser parser(kCommandLine, argc, argv);
  const int result = parser.Parse(true);
  if (result == -1) {
    log.W("Giving help and terminating...", true);
    std::cerr << "Help was given, terminating." << std::endl;
    log.OK();
    return false;
  }
  if (result != 0) {
    log.W("Syntax error detected, aborting...", true);
    std::cerr << "Syntax error detected, aborting." << std::endl;
    log.OK();
    return false;
  }
  if (parser.GetParamCount() > 0)
    options.meshPath = parser.GetParam(0).utf8_string();
  options.iconized = parser.Found("i");
  options.noUVs = parser.Found("nu");
  wxString value;
  if (parser.Found("cf", &value))
    options.commandFile = value.utf8_string();
  if (parser.Found("cfi", &value))
    options.commandFileImmediate = value.utf8_string();
  if (parser.Found("cfit", &value))
    options.commandFileImmediateTemp = value.utf8_string();
  return true;
}

void CWxApp::ConnectLogWindow()
{
  CFeatureScriptLog* log = NPanelRegistration::ScriptLog(*m_app);
  if (log == nullptr)
    return;
  m_port.SetLogWindow([log](CAppPort::LOGS kind, const std::string& line) { log->LogLine(kind, line); },
                      [this, log] {
                        // Kept shown by the next refresh pass, which follows the preference.
                        if (m_app != nullptr)
                          m_app->GetPrefs().SetBool("UI.Display.ScriptLog") = true;
                        log->ShowWindow();
                      });
}

void CWxApp::OnPostInit(wxCommandEvent&)
{
  ++m_postInits;
  NJIX::NStageClock::Mark("post-init");
  if (m_app)
    m_app->OnPostInit();
}

int CWxApp::EvtToVP(const wxEvent& event) const
{
  // A menu item's event comes from its menu, which is no window.
  const auto* window = dynamic_cast<const wxWindow*>(event.GetEventObject());
  return m_app->EvtToVP(window != nullptr ? std::optional<int>(window->GetId()) : std::nullopt);
}

int CWxApp::OnRun()
{
  const int status = wxApp::OnRun();
  return m_app && m_app->GetExitStatus() != 0 ? m_app->GetExitStatus() : status;
}

int CWxApp::OnExit()
{
  // A read or build nobody took goes before the library does.
  NJIX::NReadAhead::Drop();
  m_renderTimer.reset();
  m_autoSaveTimer.reset();
  if (m_app)
    m_app->OnExit();
  NWxFeatureControls::SetIconManager(nullptr);
  m_port.SetLogWindow(std::function<void(const std::string&)>(), {});
  m_port.SetFrame(nullptr);
  m_frame = nullptr;
  m_port.SetApp(nullptr);
  // The views' hooks reach into the feature tree, which goes with the application.
  CGLCanvas::SetWidgetCollector({});
  CGLCanvas::SetMeshPicking({});
  CGLCanvas::SetSelectionOverlay({});
  CGLCanvas::SetMovingOverlay({});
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
