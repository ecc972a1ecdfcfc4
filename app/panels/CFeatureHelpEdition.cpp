/*
 * Shows a help text and a table of mouse interactions for the current edit mode. CreateWindow
 * builds an empty tip and an empty two-column grid; UpdateFromData fills them, and does so again
 * only when the version tree of the edit mode differs from the one it last showed. The texts come
 * from the edit mode and from the viewport's operations. A refresh before the window exists does
 * nothing and leaves the stored version alone, so the first one afterwards still fills the panel.
 */
#include "app/panels/CFeatureHelpEdition.h"

#include "app/base/CAppData.h"
#include "app/base/CEditMode.h"
#include "app/viewport/CFeatureViewport.h"
#include "app/viewport/COperation.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/core/CVal.h"

#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cmath>
#include <vector>

CFeatureHelpEdition::CFeatureHelpEdition(wxWindow*, int)
    : m_seen(std::make_unique<NJIX::CVersionTree>(NJIX::CVersion()))
{
  // A fresh stamp matches no edit mode, so the first refresh fills the panel.
  SetLabel("Fast Help On Mouse Interaction");
}

CFeatureHelpEdition::~CFeatureHelpEdition() = default;

wxWindow* CFeatureHelpEdition::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                            const wxString& title)
{
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  auto* sizer = new wxBoxSizer(wxVERTICAL);

  auto* tips = new CJIXStaticBoxSizer(wxVERTICAL, window, "Tip(s)", GetBoxMargin(), 0);
  // With wxST_NO_AUTORESIZE a new label does not resize the control, so its height comes from the
  // minimum size that UpdateFromData sets.
  m_tip = new wxStaticText(tips, kTipId, "Long Text", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
  tips->Add(m_tip, 0, wxEXPAND, 0);
  sizer->Add(tips, 0, wxEXPAND, 0);
  sizer->AddSpacer(GetBorder());

  auto* bindings = new CJIXStaticBoxSizer(wxVERTICAL, window, "Mouse Interaction", GetBoxMargin(), 0);
  // The customizer's show toggle lives under the application root.
  CFeature* root = this;
  while (root->GetParent() != nullptr)
    root = root->GetParent();
  // The button is added only if the toggle is found, and it is created on the root rather than on
  // this panel, because the search that finds it starts there.
  if (root->FindFeatRecursive(JIXID_SHOW_KEYBOARD_MOUSE_CUSTOMIZER_UI) != nullptr)
    bindings->Add(NWxFeatureControls::CreateButton(*root, bindings, JIXID_SHOW_KEYBOARD_MOUSE_CUSTOMIZER_UI,
                                                   "Configure Interaction...", wxDefaultSize, 0),
                  0, wxEXPAND, 0);
  m_grid = new wxGrid(bindings, kGridId, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS);
  ConfigureGrid(*m_grid, 0, 2);
  bindings->Add(m_grid, 0, wxEXPAND, 0);
  sizer->Add(bindings, 0, wxEXPAND, 0);

  window->Bind(wxEVT_CLOSE_WINDOW, &CFeatureHelpEdition::OnCloseEvent, this);
  window->SetSizer(sizer);
  sizer->Fit(window);
  m_window = window;
  return window;
}

// The veto keeps the window alive, and with it the tip and the grid that UpdateFromData writes to
// through plain pointers.
void CFeatureHelpEdition::OnCloseEvent(wxCloseEvent& event)
{
  event.Veto();
}

// Turns the grid into a plain read-only table without labels, lines or dragging. CreateGrid comes
// first because it gives the grid the table that the other settings work on. The two zero pen
// widths hide the frame around the current cell, for editable and read-only cells alike.
void CFeatureHelpEdition::ConfigureGrid(wxGrid& grid, int rows, int columns)
{
  grid.CreateGrid(rows, columns, wxGrid::wxGridSelectCells);
  grid.EnableGridLines(false);
  grid.SetColLabelSize(0);
  grid.SetRowLabelSize(0);
  grid.SetDefaultCellAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
  grid.EnableCellEditControl(false);
  grid.EnableEditing(false);
  grid.EnableDragColSize(false);
  grid.EnableDragRowSize(false);
  grid.EnableDragColMove(false);
  grid.SetMargins(0, 0);
  grid.SetCellHighlightPenWidth(0);
  grid.SetCellHighlightROPenWidth(0);
}

int CFeatureHelpEdition::TipLines(int textWidth, int windowWidth)
{
  // A window without a width yet shows the tip on one line per measured line.
  if (windowWidth <= 0)
    return 1;
  // The factor 1.15 allows for the space that word wrapping leaves at line ends. A text 500 wide
  // in a window 200 wide gives 575 / 200 = 2.875, so 3 lines; an empty text gives 0, raised to 1
  // below.
  const int lines = int(std::ceil(float(textWidth) * 1.15f / float(windowWidth)));
  return lines < 1 ? 1 : lines;
}

void CFeatureHelpEdition::UpdateFromData(const NJIX::CRef&)
{
  if (m_window == nullptr || m_tip == nullptr || m_grid == nullptr)
    return;
  const CEditMode& mode = CAppData::GetEditMode();
  std::unique_ptr<NJIX::CVersionTree> now = mode.GetVersionTree();
  if (*now == *m_seen)
    return;
  m_seen = std::move(now);

  const int width = m_window->GetClientSize().x;
  const wxString tip = wxString::FromUTF8(mode.GetHelp() + "\n");
  m_tip->SetLabel(tip);
  // The wrapped lines of the help, plus the line the trailing line feed opens; measured on the help
  // alone, since the extent of a text with a line feed is already two lines high.
  int textWidth = 0, lineHeight = 0;
  m_tip->GetTextExtent(wxString::FromUTF8(mode.GetHelp()), &textWidth, &lineHeight);
  // Only the height is fixed; -1 leaves the minimum width open. A help text that wraps to 3 lines
  // reserves 4 line heights.
  m_tip->SetMinSize(wxSize(-1, lineHeight * (TipLines(textWidth, width) + 1)));

  const std::vector<std::string> docs =
      CFeatureViewport::GetOperations().GetDocsForToolMode(CEditMode::TOOLMODES(mode.GetToolMode()));
  if (m_grid->GetNumberRows() > 0)
    m_grid->DeleteRows(0, m_grid->GetNumberRows());
  // The docs are a flat list of pairs, with the left cell's text followed by the right one's. Six
  // entries make 3 rows; with an odd count the division drops the last entry, so the loop never
  // reads past the end.
  const int rows = int(docs.size() / 2);
  if (rows > 0)
    m_grid->AppendRows(rows);
  for (int i = 0; i < rows; ++i) {
    m_grid->SetCellValue(i, 0, wxString::FromUTF8(docs[2 * std::size_t(i)]));
    m_grid->SetCellValue(i, 1, wxString::FromUTF8(docs[2 * std::size_t(i) + 1]));
  }
  // The grid is sized to its new texts first; the layout comes last so that it takes in both the
  // new grid size and the new tip height.
  m_grid->AutoSize();
  m_window->Layout();
}
