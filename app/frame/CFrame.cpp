#include "app/frame/CFrame.h"

#include "app/base/CAppData.h"
#include "app/base/CAppPrefs.h"
#include "app/frame/NMainMenus.h"
#include "app/gl/CGLCanvas.h"
#include "app/scripting/CFeature.h"
#include "app/viewport/CFeatureViewport.h"
#include "app/widgets/CFeaturePanel.h"
#include "app/widgets/CJIXButton.h"
#include "app/widgets/CJIXPanel.h"
#include "app/widgets/CJIXScrollBar.h"
#include "app/widgets/CJIXScrolled.h"
#include "app/widgets/CJIXSplitterPanel.h"
#include "app/widgets/NWxFeatureControls.h"
#include "app/widgets/NWxFeatureHelp.h"
#include "lib/core/CEx.h"
#include "lib/library/CTalvoUV.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filefn.h>
#include <wx/html/htmlwin.h>
#include <wx/html/htmlcell.h>
#include <wx/statline.h>
#include <wx/wrapsizer.h>
#include <wx/glcanvas.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>

#include <algorithm>

namespace {

// "Vars.Layout.ViewportsMode": only the 3D view, only the UV view.
constexpr int kOnly3D = 1;
constexpr int kOnlyUV = 2;

// A title toggle of a bar panel: a child of the panel's feature.
struct CTitleToggle {
  JIXIDS id;
  const char* label;
};

// The window of the 3D view in the splitter: the only place that knows which class shows it.
wxWindow* CreateViewWindow(wxWindow* parent, bool is3D)
{
  return new CFeatureViewport::CWindowViewport(parent, is3D);
}

// The first view window in `window`'s subtree, itself included; null when none.
CFeatureViewport::CWindowViewport* FindViewWindow(wxWindow* window)
{
  if (window == nullptr)
    return nullptr;
  if (auto* view = dynamic_cast<CFeatureViewport::CWindowViewport*>(window))
    return view;
  for (wxWindow* child : window->GetChildren())
    if (auto* view = FindViewWindow(child))
      return view;
  return nullptr;
}

}

// One panel of a bar: its title, the feature it shows, the toggle that expands it and its title.
struct CFrame::CBarPanel {
  const char* title;
  JIXIDS feature;
  JIXIDS toggle;
  std::vector<CTitleToggle> toggles;
  // Without a stretch spacer and help button in the title.
  bool bareTitle = false;
  int orientation = wxVERTICAL;
  int width = -1;
};

namespace {

// The vertical bar, top to bottom.
const std::vector<CFrame::CBarPanel>& VerticalPanels();
// The horizontal bar, left to right.
const std::vector<CFrame::CBarPanel>& HorizontalPanels();

}

CFrame::CFrame(const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, style)
{
  Bind(wxEVT_CLOSE_WINDOW, &CFrame::OnClose, this);
  Bind(wxEVT_DROP_FILES, &CFrame::OnDragAndDrop, this);
  // Whether the top bar may wrap depends on the window's height, which need not change its width.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    if (m_horizontalBar != nullptr)
      CallAfter([this] {
        if (m_horizontalBar == nullptr || IsBeingDeleted())
          return;
        m_horizontalBar->Layout();
        UpdateMinSize();
      });
  });
}

CFrame::~CFrame()
{
  if (m_onDestroy)
    m_onDestroy();
  // The bar outlives this part of the frame (the window base destroys the children): it must not
  // call back into it.
  if (m_horizontalBar != nullptr)
    m_horizontalBar->Unbind(wxEVT_DESTROY, &CFrame::OnHorizontalBarDestroyed, this);
  // Canvases made later share no context with this window's.
  CGLCanvas::SetContextSource({});
  m_glContext.reset();
}

void CFrame::OnHorizontalBarDestroyed(wxWindowDestroyEvent& event)
{
  if (event.GetEventObject() == m_horizontalBar)
    m_horizontalBar = nullptr;
  event.Skip();
}

void CFrame::Create(CFeature& root, const std::string& exeFolder)
{
  m_root = &root;
  m_border = 5;
  DragAcceptFiles(true);
  SetThemeEnabled(false);
  SetFont(GetFont());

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

  SetMenuBar(NMainMenus::Build(root));
  CreateStatusBar(1, wxSTB_SIZEGRIP | wxSTB_ELLIPSIZE_END | wxFULL_REPAINT_ON_RESIZE, 0, "status_line");
  SetStatusText("Ready");

  CGLCanvas::SetContextSource([this](wxGLCanvas* canvas) { return GetGLContext(canvas); });
  BuildBars();

  m_mainSizer = new wxBoxSizer(wxVERTICAL);
  FillMainSizer();
  SetSizer(m_mainSizer);
  m_mainSizer->SetSizeHints(this);
  SetSize(1280, 800);
  SetFrameTitle("");
}

void CFrame::BuildBars()
{
  m_verticalBar = MakeBar(true);
  wxWindow* verticalContent = m_verticalBar->GetContent();
  auto* vertical = new wxBoxSizer(wxVERTICAL);
  // Keeps the bar at least 200 pixels wide.
  vertical->Add(new wxWindow(verticalContent, wxID_ANY, wxDefaultPosition, wxSize(200, 0)), 0, wxEXPAND | wxBOTTOM, 0);
  const auto& verticalPanels = VerticalPanels();
  for (std::size_t i = 0; i < verticalPanels.size(); ++i) {
    const bool last = i + 1 == verticalPanels.size();
    vertical->Add(MakeBarPanel(verticalPanels[i], verticalContent, false), 0, last ? wxEXPAND : wxEXPAND | wxBOTTOM,
                  last ? 0 : m_border);
  }
  verticalContent->SetSizer(vertical);

  m_infoBar = MakeToolBar(JIXID_CUSTOM_MAIN_TOOLBAR_UI, -1);
  m_editModeBar = MakeToolBar(JIXID_CUSTOM_EDIT_MODE_TOOLBAR_UI, JIXID_SHOW_CUSTOM_MODE_UI);

  m_splitter = new CJIXSplitterPanel(this, wxID_ANY, wxHORIZONTAL, "");
  m_view3D = CreateViewWindow(m_splitter, true);
  m_sideUV = MakeWindow(JIXID_CUSTOM_UV_PANEL_UI, m_splitter, 0, wxDefaultSize);
  m_splitter->SetPanes(m_view3D, m_sideUV);

  m_middleSizer = new wxBoxSizer(wxHORIZONTAL);
  FillMiddleSizer();

  m_horizontalBar = MakeBar(false);
  // A frame whose windows are torn down before it still gets size events: they find no bar.
  m_horizontalBar->Bind(wxEVT_DESTROY, &CFrame::OnHorizontalBarDestroyed, this);
  wxWindow* horizontalContent = m_horizontalBar->GetContent();
  // Panels that do not fit the width flow onto further rows rather than off the end, whatever the
  // window's height: a panel past the edge is one a user does not find.
  m_horizontalBar->SetWrapRows(3, 0);
  auto* horizontal = new wxWrapSizer(wxHORIZONTAL, wxREMOVE_LEADING_SPACES);
  // Keeps the bar at least 130 pixels tall.
  horizontal->Add(new wxWindow(horizontalContent, wxID_ANY, wxDefaultPosition, wxSize(0, 130)), 0,
                  wxEXPAND | wxRIGHT, 0);
  const auto& horizontalPanels = HorizontalPanels();
  for (std::size_t i = 0; i < horizontalPanels.size(); ++i) {
    const bool last = i + 1 == horizontalPanels.size();
    horizontal->Add(MakeBarPanel(horizontalPanels[i], horizontalContent, true), 0,
                    last ? wxEXPAND : wxEXPAND | wxRIGHT, last ? 0 : m_border);
  }
  horizontalContent->SetSizer(horizontal);
}

CJIXScrolled* CFrame::MakeBar(bool vertical)
{
  auto* bar = new CJIXScrolled(this, wxID_ANY, wxVERTICAL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  if (!vertical)
    bar->SetVertical(false);
  bar->SetGap(m_border);
  auto* content = new wxPanel(bar, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
  bar->AttachContent(content);
  return bar;
}

CJIXPanel* CFrame::MakeBarPanel(const CBarPanel& place, wxWindow* content, bool horizontalBar)
{
  CFeature& feature = m_root->SetFeat(place.feature);
  CJIXPanel* panel = NWxFeatureControls::CreateExpandablePanel(*m_root, place.orientation, content, place.title,
                                                               place.feature, place.toggle, horizontalBar ? 32 : 0,
                                                               wxDefaultSize, wxALL | wxEXPAND, 0);
  if (place.feature == JIXID_CUSTOM_LAYOUT_UI) {
    // The layout panel shows two windows side by side, neither stretched.
    for (int kind : {2, 1})
      panel->Add(MakeWindow(place.feature, content, kind, wxDefaultSize), 0, wxEXPAND, 0, 0);
  } else {
    panel->Add(MakeWindow(place.feature, content, 0, wxSize(place.width, -1)), 1, wxEXPAND, 0, 0);
  }
  if (!place.bareTitle) {
    panel->AddStretchSpacerInTitle(1);
    for (const CTitleToggle& toggle : place.toggles)
      panel->AddInTitle(NWxFeatureControls::CreateButton(feature, content, toggle.id, toggle.label, wxSize(-1, 8), 0), 0,
                        wxEXPAND, 0);
    panel->AddInTitle(NWxFeatureHelp::CreateHelpButton(feature, content), 0, wxEXPAND, 0);
  }
  m_barPanels[place.feature] = panel;
  return panel;
}

CJIXPanel* CFrame::MakeToolBar(JIXIDS feature, int toggle)
{
  auto* bar = new CJIXPanel(wxVERTICAL, this, "", toggle, 20, wxALL | wxEXPAND, 0);
  bar->Add(MakeWindow(feature, this, 0, wxDefaultSize), 1, wxEXPAND, 0, 0);
  return bar;
}

wxWindow* CFrame::MakeWindow(JIXIDS id, wxWindow* parent, int kind, const wxSize& size)
{
  CFeature& feature = m_root->SetFeat(id);
  if (const auto maker = m_makers.find(id); maker != m_makers.end())
    return maker->second(feature, parent, id, kind, size);
  auto* panel = dynamic_cast<CFeaturePanel*>(&feature);
  if (panel == nullptr)
    throw NJIX::CEx("The feature '" + feature.GetLabel() + "' has no window to place in the main window.");
  return panel->CreateWindow(parent, id, static_cast<CFeature::WIN_TYPES>(kind), size, "");
}

CFrame::CLayoutOptions CFrame::ReadLayoutOptions() const
{
  CLayoutOptions options;
  const CAppPrefs* prefs = nullptr;
  try {
    prefs = &CAppData::GetPrefs();
  } catch (const NJIX::CEx&) {
    // No application (a frame built alone): the defaults.
    return options;
  }
  const auto read = [prefs](const char* key, bool& value) {
    const std::string path = std::string("UI.Frame.LayoutOptions.") + key;
    if (prefs->Exists(path) && prefs->Get(path).GetType() == NJIX::VT_BOOL)
      value = prefs->GetBool(path);
  };
  read("InfoBarOnTop", options.infoBarOnTop);
  read("HorizontalPanelBarOnTop", options.horizontalPanelBarOnTop);
  read("EditModeBarOnLeft", options.editModeBarOnLeft);
  return options;
}

void CFrame::FillMainSizer()
{
  if (m_mainSizer == nullptr)
    return;
  const CLayoutOptions options = ReadLayoutOptions();
  // Detaching what is not in the sizer does nothing; the windows stay alive.
  m_mainSizer->Detach(m_horizontalBar);
  m_mainSizer->Detach(m_middleSizer);
  m_mainSizer->Detach(m_infoBar);
  const int flags = wxEXPAND | wxBOTTOM;
  if (options.infoBarOnTop)
    m_mainSizer->Add(m_infoBar, 0, flags, m_border);
  if (options.horizontalPanelBarOnTop)
    m_mainSizer->Add(m_horizontalBar, 0, flags, m_border);
  m_mainSizer->Add(m_middleSizer, 1, flags, m_border);
  if (!options.horizontalPanelBarOnTop)
    m_mainSizer->Add(m_horizontalBar, 0, flags, m_border);
  if (!options.infoBarOnTop)
    m_mainSizer->Add(m_infoBar, 0, flags, m_border);
  m_applied.infoBarOnTop = options.infoBarOnTop;
  m_applied.horizontalPanelBarOnTop = options.horizontalPanelBarOnTop;
}

void CFrame::FillMiddleSizer()
{
  if (m_middleSizer == nullptr)
    return;
  const CLayoutOptions options = ReadLayoutOptions();
  m_middleSizer->Detach(m_editModeBar);
  m_middleSizer->Detach(m_splitter);
  m_middleSizer->Detach(m_verticalBar);
  m_middleSizer->Clear(false);
  if (options.editModeBarOnLeft) {
    m_middleSizer->Add(m_editModeBar, 0, wxEXPAND | wxRIGHT, m_border);
    m_middleSizer->Add(m_splitter, 1, wxEXPAND | wxRIGHT, m_border);
    m_middleSizer->Add(m_verticalBar, 0, wxEXPAND, 0);
  } else {
    m_middleSizer->Add(m_splitter, 1, wxEXPAND | wxRIGHT, m_border);
    m_middleSizer->Add(m_verticalBar, 0, wxEXPAND | wxRIGHT, m_border);
    m_middleSizer->Add(m_editModeBar, 0, wxEXPAND, 0);
  }
  m_applied.editModeBarOnLeft = options.editModeBarOnLeft;
}

void CFrame::ShowViews()
{
  if (m_splitter == nullptr)
    return;
  int mode = 0;
  try {
    mode = CAppData::GetVars().GetInt("Layout.ViewportsMode");
  } catch (const NJIX::CEx&) {
    // No application (a frame built alone): both views.
  }
  if (m_view3D != nullptr)
    m_view3D->Show(mode != kOnlyUV);
  if (m_sideUV != nullptr)
    m_sideUV->Show(mode != kOnly3D);
  // The kept pane takes the whole split; the fraction stays for the way back.
  m_splitter->Layout();
}

void CFrame::Relayout()
{
  FillMainSizer();
  FillMiddleSizer();
  ShowViews();
  Layout();
  PostSizeEvent();
}

void CFrame::UpdateMinSize()
{
  if (m_mainSizer == nullptr || m_horizontalBar == nullptr)
    return;
  // The top bar's rows follow the window: a lower window holds it in one scrolled row.
  wxSize least = m_mainSizer->CalcMin();
  least.y -= m_horizontalBar->GetMinSize().y - m_horizontalBar->GetLeastMinSize().y;
  if (least != GetMinClientSize())
    SetMinClientSize(least);
}

void CFrame::PostSizeEvent()
{
  if (m_sideUV != nullptr)
    m_sideUV->PostSizeEvent();
  for (CJIXScrolled* bar : {m_horizontalBar, m_verticalBar})
    if (bar != nullptr)
      bar->PostSizeEvent();
  wxFrame::PostSizeEvent();
}

std::shared_ptr<wxGLContext> CFrame::GetGLContext(wxGLCanvas* canvas)
{
  if (!m_glContext && canvas != nullptr)
    m_glContext = std::make_shared<wxGLContext>(canvas);
  return m_glContext;
}

wxRect CFrame::FirstStartRect(const wxRect& workArea)
{
  const int width = workArea.width * 9 / 10;
  const int height = workArea.height * 9 / 10;
  return wxRect(workArea.x + (workArea.width - width) / 2, workArea.y + (workArea.height - height) / 2, width, height);
}

std::string CFrame::FrameTitle(const std::string& fileName)
{
  const std::string program = "TalvoUV " + NJIX::CTalvoUV::GetLibVersion();
  return fileName.empty() ? program : fileName + " - " + program;
}

void CFrame::SetFrameTitle(const std::string& fileName)
{
  SetTitle(wxString::FromUTF8(FrameTitle(fileName)));
}

CFeatureViewport::CWindowViewport* CFrame::GetViewport3D() const
{
  return dynamic_cast<CFeatureViewport::CWindowViewport*>(m_view3D);
}

CFeatureViewport::CWindowViewport* CFrame::GetViewportUV() const
{
  return FindViewWindow(m_sideUV);
}

CGLCanvas* CFrame::GetCanvas(bool is3D) const
{
  const CFeatureViewport::CWindowViewport* view = is3D ? GetViewport3D() : GetViewportUV();
  return view != nullptr ? view->GetCanvas() : nullptr;
}

bool CFrame::ViewsGLInitialised() const
{
  for (const bool is3D : {true, false})
    if (const CGLCanvas* canvas = GetCanvas(is3D); canvas != nullptr && canvas->IsGLInitialised())
      return true;
  return false;
}

CJIXPanel* CFrame::GetBarPanel(JIXIDS id) const
{
  const auto found = m_barPanels.find(id);
  return found != m_barPanels.end() ? found->second : nullptr;
}

void CFrame::OnClose(wxCloseEvent& event)
{
  // A second close while the first one ends the work (its joins run the event loop) changes nothing.
  if (m_closing)
    return;
  // The application may keep the window open (unsaved work, a save that quits once written).
  if (m_onClose && !m_onClose(event.CanVeto())) {
    event.Veto();
    return;
  }
  CloseNow();
}

void CFrame::CloseNow()
{
  if (m_closing)
    return;
  m_closing = true;
  // A worker or a script still running would publish into windows that are gone.
  if (m_stopWork)
    m_stopWork();
  Destroy();
}

bool CFrame::SaveBeforeLoad()
{
  return !m_saveBeforeLoad || m_saveBeforeLoad();
}

std::string CFrame::DroppedPath(const wxString& path)
{
  // The toolkit holds the name as the desktop gave it; UTF-8 keeps every character, where the C
  // locale's narrow encoding would lose "café" and leave an empty path.
  std::string text = path.utf8_string();
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

void CFrame::OnDragAndDrop(wxDropFilesEvent& event)
{
  if (event.GetNumberOfFiles() < 1 || event.GetFiles() == nullptr || !m_onDrop)
    return;
  m_onDrop(DroppedPath(event.GetFiles()[0]));
}

void CFrame::OnCommandHelp(wxCommandEvent&)
{
  if (m_commandHelp)
    m_commandHelp();
}

std::string CFrame::AboutPage()
{
  const std::string version = NJIX::CTalvoUV::GetLibVersion();
  const std::string major = version.substr(0, version.find('.'));
  return "<html><body bgcolor=\"#FFFFFF\"><table width=\"100%\" cellspacing=\"0\" cellpadding=\"8\">"
         "<tr><td bgcolor=\"#101010\" align=\"center\"><font color=\"#FFFFFF\"><b><font size=\"+2\">TalvoUV " +
         major + "</font></b><br><font size=\"-1\">Version " + version +
         "</font><br>master</font></td></tr>"
         "<tr><td bgcolor=\"#888888\"><b>The TalvoUV project. Build of " __DATE__ " " __TIME__
         ".</b></td></tr></table>"
         "<table width=\"100%\" cellpadding=\"4\"><tr><td>UV maps of polygon meshes: seams, unfolding, "
         "optimisation and packing, every action a Lua command.</td></tr>"
         "<tr><td>Built with wxWidgets, Eigen, SuiteSparse, Embree, Lua and freeglut.</td></tr></table>"
         "</body></html>";
}

void CFrame::OnAbout(wxCommandEvent&)
{
  wxDialog dialog(this, wxID_ANY, _("About"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* html = new wxHtmlWindow(&dialog, wxID_ANY, wxDefaultPosition, wxSize(450, -1), wxHW_SCROLLBAR_NEVER,
                                "htmlWindow");
  html->SetPage(wxString::FromUTF8(AboutPage()));
  // The view as large as the laid-out page.
  html->SetInitialSize(wxSize(html->GetInternalRepresentation()->GetWidth(),
                              html->GetInternalRepresentation()->GetHeight()));
  sizer->Add(html, 1, wxALL | wxEXPAND, 10);
  sizer->Add(new wxStaticLine(&dialog, wxID_ANY), 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  sizer->Add(new wxButton(&dialog, wxID_OK, _("OK")), 0, wxALIGN_CENTER | wxALL, 15);
  dialog.SetSizer(sizer);
  sizer->Fit(&dialog);
  dialog.Layout();
  dialog.ShowModal();
}

namespace {

const std::vector<CFrame::CBarPanel>& VerticalPanels()
{
  static const std::vector<CFrame::CBarPanel> panels = {
      {"Map", JIXID_CUSTOM_USE_BRUSH_UI, JIXID_SHOW_CUSTOM_USE_BRUSH_UI, {}, true},
      {"Select", JIXID_CUSTOM_SELECT_UI, JIXID_SHOW_CUSTOM_SELECT_UI, {}},
      {"Align | Straighten | Flip | Fit | Stack", JIXID_CUSTOM_ALIGN_STRAIGHTEN_FLIP_UI,
       JIXID_SHOW_CUSTOM_ALIGN_STRAIGHTEN_FLIP_UI, {}},
      {"Magic Wand",
       JIXID_CUSTOM_POLY_MAGIC_WAND_UI,
       JIXID_SHOW_POLY_MAGIC_WAND_UI,
       {{JIXID_POLY_MAGIC_WAND_MAX_ABSOLUTE_ANGLE_ENABLE_UI, "deviation"},
        {JIXID_POLY_MAGIC_WAND_MAX_RELATIVE_ANGLE_ENABLE_UI, "edge"}}},
      {"Edge Loop Parameters", JIXID_CUSTOM_EDGE_LOOP_UI, JIXID_SHOW_CUSTOM_EDGE_LOOP_UI, {}},
      {"Auto Select Islands", JIXID_CUSTOM_AUTOSELECT_ISLANDS_UI, JIXID_SHOW_CUSTOM_AUTOSELECT_ISLANDS_UI, {}},
      {"Auto Seams | Full AUTO UVs", JIXID_CUSTOM_AUTOSELECT_UI, JIXID_SHOW_CUSTOM_AUTOSELECT_UI, {}},
      {"Multi UV Sets", JIXID_CUSTOM_MULTI_UV_SET_FEAT_UI, JIXID_SHOW_CUSTOM_MULTI_UV_SET_UI, {}},
      {"Proportional",
       JIXID_CUSTOM_PROPORTIONAL_EDIT_UI,
       JIXID_SHOW_CUSTOM_PROPORTIONNAL_EDIT_UI,
       {{JIXID_PROPORTIONAL_EDITING_ENABLE_UI, "enable"}}},
      {"Real Time Optimize",
       JIXID_CUSTOM_REAL_TIME_OPTIMIZE_UI,
       JIXID_SHOW_CUSTOM_REAL_TIME_OPTIMIZE_UI,
       {{JIXID_REAL_TIME_OPTIMIZE_ENABLE_UI, "enable"}}},
      {"Help", JIXID_CUSTOM_HELP_EDITION_UI, JIXID_SHOW_CUSTOM_HELP_EDITION_UI, {}, true, wxVERTICAL, 250},
  };
  return panels;
}

const std::vector<CFrame::CBarPanel>& HorizontalPanels()
{
  static const std::vector<CFrame::CBarPanel> panels = {
      {"Seams", JIXID_CUSTOM_SEAMS_UI, JIXID_SHOW_CUSTOM_SEAMS_UI, {}},
      {"Unwrap", JIXID_CUSTOM_UNWRAP_UI, JIXID_SHOW_CUSTOM_UNWRAP_UI, {}, false, wxHORIZONTAL},
      {"Layout", JIXID_CUSTOM_LAYOUT_UI, JIXID_SHOW_CUSTOM_LAYOUT_UI, {}, false, wxHORIZONTAL},
      {"Packing Properties", JIXID_CUSTOM_PACK_PROPERTIES_UI, JIXID_SHOW_CUSTOM_PACK_PROPERTIES_UI, {}},
      {"Island Groups", JIXID_CUSTOM_ISLAND_GROUPS_UI, JIXID_SHOW_CUSTOM_ISLAND_GROUPS_UI, {}},
      {"Texture Multipliers", JIXID_CUSTOM_TEXTURE_MULTIPLIER_UI, JIXID_SHOW_CUSTOM_TEXTURE_MULTIPLIERS_UI, {}},
      {"Projections", JIXID_CUSTOM_PROJECTION_UI, JIXID_SHOW_CUSTOM_PROJECTION_UI, {}},
      {"Script Hub", JIXID_CUSTOM_SCRIPT_LAUNCHER_UI, JIXID_SHOW_CUSTOM_SCRIPT_LAUNCHER_UI, {}},
  };
  return panels;
}

}
