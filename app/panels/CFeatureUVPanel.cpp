#include "app/panels/CFeatureUVPanel.h"

#include "app/base/CAppData.h"
#include "app/panels/CFeatureGrid.h"
#include "app/panels/CFeatureMultiTile.h"
#include "app/panels/CFeatureTransform.h"
#include "app/panels/CFeatureUVTile.h"
#include "app/scripting/CBinder.h"
#include "app/viewport/CFeatureViewport.h"
#include "app/widgets/CJIXButton.h"
#include "app/widgets/CJIXPanel.h"
#include "app/widgets/CJIXScrolled.h"
#include "app/widgets/NWxFeatureControls.h"
#include "app/widgets/NWxFeatureHelp.h"
#include "lib/core/CEx.h"

#include <wx/sizer.h>
#include <wx/wrapsizer.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace {

// One section under the view and what the panel registers for it: the feature (made by `make`)
// and its expand toggle on "Prefs.UI.Display." + key. A section whose feature another part
// registers has no `make`: the window finds that feature by its id.
struct CSectionRow {
  CFeatureUVPanel::CSection section;
  std::function<std::unique_ptr<CFeature>()> make;
  const char* toggleLabel;
  const char* key;
  const char* toggleHelp;
};

const std::vector<CSectionRow>& SectionRows()
{
  static const std::vector<CSectionRow> rows = {
      {{"Transform", wxVERTICAL, JIXID_CUSTOM_TRANSFORM_UI, JIXID_SHOW_CUSTOM_TRANSFORM_UI},
       [] { return std::make_unique<CFeatureTransform>(nullptr, 0); },
       "Expand Transform Panel",
       "Transform",
       "Expand Transform Panel."},
      {{"Grid & Snap", wxHORIZONTAL, JIXID_CUSTOM_GRID_UI, JIXID_SHOW_CUSTOM_GRID_UI},
       [] { return std::make_unique<CFeatureGrid>(); },
       "Expand Grid Panel",
       "Grid",
       "Expand grid panel."},
      {{"UV Tile", wxHORIZONTAL, JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI, JIXID_SHOW_CUSTOM_TILE_UV_SIZE_AND_OFFSET_UI},
       [] { return std::make_unique<CFeatureUVTile>(nullptr, 0); },
       "Expand Tile Size and Offset Panel",
       "TileSizeOffset",
       "Expand Tile size and offset Panel."},
      {{"Multi-Tile", wxVERTICAL, JIXID_CUSTOM_MULTI_TILE_UI, JIXID_SHOW_CUSTOM_MULTI_TILE_UI},
       [] { return std::make_unique<CFeatureMultiTile>(nullptr, 0); },
       "Expand Multi-Tile Panel",
       "MultiTile",
       "Expand multi-tile panel."},
  };
  return rows;
}

CFeature& AppRoot()
{
  auto* root = dynamic_cast<CFeature*>(&CAppData::Current());
  if (root == nullptr)
    throw NJIX::CEx("The UV side panel needs the application's feature tree.");
  return *root;
}

// The gap between the view and the sections, and between two sections.
constexpr int kGap = 7;

// The side's column: every layout first gives the sections their share of the side's size, so a
// section shown or hidden gets its place at the next layout without a size event.
class CSideColumn : public wxBoxSizer {
public:
  explicit CSideColumn(std::function<void(const wxSize&)> fit) : wxBoxSizer(wxVERTICAL), m_fit(std::move(fit)) {}

  void RepositionChildren(const wxSize&) override
  {
    m_fit(GetSize());
    wxBoxSizer::RepositionChildren(CalcMin());
  }

private:
  std::function<void(const wxSize&)> m_fit;
};

}

const std::vector<CFeatureUVPanel::CSection>& CFeatureUVPanel::Sections()
{
  static const std::vector<CSection> sections = [] {
    std::vector<CSection> listed;
    for (const CSectionRow& row : SectionRows())
      listed.push_back(row.section);
    return listed;
  }();
  return sections;
}

CFeatureUVPanel::CFeatureUVPanel(wxWindow*, int)
{
  CFeature& root = AppRoot();
  root.RegCustom(JIXID_CUSTOM_CANVAS_UV, NJixIds::MacroName(JIXID_CUSTOM_CANVAS_UV),
                 std::make_unique<CFeatureViewport>(nullptr, CFeatureViewport::kIdUV, false));
  for (const CSectionRow& row : SectionRows()) {
    if (!row.make)
      continue;
    const CSection& section = row.section;
    root.RegCustom(section.content, NJixIds::MacroName(section.content), row.make());
    root.RegToggle(section.toggle, NJixIds::MacroName(section.toggle),
                   NJIX::CRef(new CBinder(std::string("Prefs.UI.Display.") + row.key, NJIX::CVal())), row.toggleLabel,
                   "", row.toggleHelp, -1, -1);
  }
}

CFeatureUVPanel::~CFeatureUVPanel() = default;

int CFeatureUVPanel::SectionsHeight(int sideHeight, int needed)
{
  return std::max(0, std::min(needed, sideHeight / 3 - kGap));
}

wxWindow* CFeatureUVPanel::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                        const wxString& title)
{
  CFeature& root = AppRoot();
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  // The sections scroll under the view instead of squeezing it: open sections in a low window would
  // otherwise leave the view a strip.
  m_scroller = new CJIXScrolled(window, wxID_ANY, wxVERTICAL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  m_scroller->SetGap(kGap);
  auto* holder = new wxPanel(m_scroller, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
  m_scroller->AttachContent(holder);
  std::vector<CJIXPanel*> panels;
  for (const CSection& section : Sections()) {
    CFeature& feature = root.SetFeat(section.content);
    auto* content = dynamic_cast<CFeaturePanel*>(&feature);
    if (content == nullptr)
      throw NJIX::CEx("The feature '" + feature.GetLabel() + "' has no window to place under the UV view.");
    CJIXPanel* panel = NWxFeatureControls::CreateExpandablePanel(root, section.orientation, holder, section.title,
                                                                 section.content, section.toggle, 32, wxDefaultSize,
                                                                 wxALL | wxEXPAND, 0);
    panel->Add(content->CreateWindow(holder, section.content, WIN_PANEL, wxDefaultSize, ""), 1, wxEXPAND, 0, 0);
    panel->AddStretchSpacerInTitle(1);
    panel->AddInTitle(NWxFeatureHelp::CreateHelpButton(feature, holder), 0, wxEXPAND, 0);
    m_sections[section.content] = panel;
    panels.push_back(panel);
  }
  auto* viewport = dynamic_cast<CFeatureViewport*>(&root.SetFeat(JIXID_CUSTOM_CANVAS_UV));
  if (viewport == nullptr)
    throw NJIX::CEx("The UV side panel has no UV view to show.");
  wxWindow* view = viewport->CreateWindow(window, CFeatureViewport::kIdUV, WIN_PANEL, wxDefaultSize, "");

  auto* column = new CSideColumn([this](const wxSize& side) { FitSections(side); });
  column->Add(view, 1, wxEXPAND | wxBOTTOM, kGap);
  // The sections wrap onto further lines when the side is narrower than all of them in a row.
  m_wrap = new wxWrapSizer(wxHORIZONTAL, wxEXTEND_LAST_ON_EACH_LINE | wxREMOVE_LEADING_SPACES);
  for (std::size_t i = 0; i < panels.size(); ++i) {
    const bool last = i + 1 == panels.size();
    m_wrap->Add(panels[i], 0, last ? wxEXPAND : wxEXPAND | wxRIGHT, last ? 0 : kGap);
  }
  holder->SetSizer(m_wrap);
  // The strut holds the sections' row at the height they are given; the scroller fills it.
  auto* below = new wxBoxSizer(wxHORIZONTAL);
  m_strut = below->Add(0, holder->GetBestSize().y);
  below->Add(m_scroller, 1, wxEXPAND);
  column->Add(below, 0, wxEXPAND);
  window->SetSizer(column);
  column->Fit(window);
  return window;
}

void CFeatureUVPanel::FitSections(const wxSize& side)
{
  wxWindow* holder = m_scroller->GetContent();
  // The sections' height once wrapped into `width`.
  const auto needed = [this](int width) {
    m_wrap->InformFirstDirection(wxHORIZONTAL, width, 0);
    return m_wrap->CalcMin().y;
  };
  int width = side.x;
  int content = needed(width);
  int height = SectionsHeight(side.y, content);
  if (content > height) {
    // The scroll bar and its gap take their width from the sections.
    width = std::max(0, side.x - m_scroller->GetBarThickness() - kGap);
    content = needed(width);
    height = SectionsHeight(side.y, content);
  }
  // The scroller fits its content to its best size; pinning it keeps the wrap at this width.
  const wxSize pinned(width, content);
  holder->SetMinSize(pinned);
  holder->SetMaxSize(pinned);
  // The pinned sections would make the side ask for the width it has now, and the window could
  // never get narrower again: the side's least width is its widest section's.
  int widest = 0;
  for (wxSizerItem* item : m_wrap->GetChildren())
    if (item->IsShown() && item->GetWindow() != nullptr)
      widest = std::max(widest, item->GetWindow()->GetEffectiveMinSize().x);
  m_scroller->GetParent()->SetMinSize(wxSize(widest + m_scroller->GetBarThickness() + kGap, -1));
  m_strut->AssignSpacer(0, height);
}

CJIXPanel* CFeatureUVPanel::GetSection(JIXIDS content) const
{
  const auto found = m_sections.find(content);
  return found != m_sections.end() ? found->second : nullptr;
}
