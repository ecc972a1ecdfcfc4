/*
 * Lays out a title row above three sizers, top, content and bottom, and paints the background,
 * title band and title text itself. The add methods bring windows under the panel before a sizer
 * takes them. Since the title is painted and not a child window, changing it asks for a repaint.
 * Whether the panel looks expanded is read from the bound condition at each paint, not stored
 * here.
 */
#include "app/widgets/CJIXPanel.h"

#include "app/base/CAppData.h"
#include "app/scripting/CFeature.h"
#include "app/widgets/CJIXToggleButton.h"
#include "app/widgets/CJIXWidgets.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/core/CEx.h"

#include <wx/dcclient.h>

CJIXPanel::CJIXPanel(int orientation, wxWindow* parent, const wxString& title, int toggleId, int style, int flags,
                     int border)
    : m_title(title), m_style(style)
{
  // The band and title depend on the panel's size, so a resize must repaint the whole surface and
  // not just the part uncovered.
  Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxFULL_REPAINT_ON_RESIZE,
         wxPanelNameStr);
  Bind(wxEVT_SIZE, &CJIXPanel::OnSize, this);
  Bind(wxEVT_PAINT, &CJIXPanel::OnPaint, this);

  auto* main = new wxBoxSizer(wxVERTICAL);
  m_titleSizer = new wxBoxSizer(wxHORIZONTAL);
  if (!(style & STYLE_BARE_TITLE)) {
    // An empty window of no width that holds the title row open; SetOwnFontAndVMinSize gives it
    // its height.
    m_titleStrut = new wxWindow(this, 0, wxDefaultPosition, wxSize(0, 0));
    m_titleSizer->Add(m_titleStrut, 0, 0, 0);
  }
  if (!(style & (STYLE_BARE_TITLE | STYLE_NO_TOGGLE))) {
    auto* root = dynamic_cast<CFeature*>(&CAppData::Current());
    if (root == nullptr)
      JIX_CODE_EX("An expandable panel's toggle is a feature of the application, and there is none");
    wxWindow* made = NWxFeatureControls::CreateBitmapButton(*root, this, static_cast<JIXIDS>(toggleId),
                                                            wxSize(16, 16), CJIXToggleButton::STYLE_NEVER_SHOWN,
                                                            wxString());
    // The cast gives null both for a control of another type and for none at all, and the check
    // below stops either.
    m_expandToggle = dynamic_cast<CJIXToggleButton*>(made);
    if (m_expandToggle == nullptr)
      throw NJIX::CEx("The expand toggle of a panel must be a toggle or radio feature: " + std::to_string(toggleId));
    m_titleSizer->Add(m_expandToggle, 0, wxALIGN_CENTER_VERTICAL);
    // The toggle stays hidden and serves as the receiver of the panel's mouse events.
    m_expandToggle->Hide();
    // A click on the panel's own surface (its title band in practice) is a click on the toggle.
    for (const auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK})
      Bind(type, &CJIXToggleButton::OnMouse, m_expandToggle);
  }
  main->Add(m_titleSizer, 0, wxEXPAND);
  // Keeps the panel at least 24 pixels wide.
  main->Add(new wxWindow(this, 0, wxDefaultPosition, wxSize(24, 0)), 0, 0);

  m_content = new wxBoxSizer(orientation);
  m_top = new wxBoxSizer(orientation);
  m_bottom = new wxBoxSizer(orientation);
  auto* holder = new wxBoxSizer(orientation);
  holder->Add(m_top, 0, wxEXPAND);
  // The content takes the spare space; top and bottom keep their own extent along the orientation.
  holder->Add(m_content, 1, wxEXPAND);
  holder->Add(m_bottom, 0, wxEXPAND);
  // The border counts just on the sides named in flags: a border of 3 with wxALL gives 5 pixels
  // all round.
  main->Add(holder, 1, flags, border + 2);

  // Must follow the making of the strut, whose height is set from this font.
  SetOwnFontAndVMinSize(parent->GetFont().Scaled(1.2f));
  SetSizer(main, true);
}

CJIXPanel::~CJIXPanel() = default;

wxBoxSizer* CJIXPanel::SizerOf(int visibility) const
{
  if (visibility == VISIBILITY_CONTENT)
    return m_content;
  if (visibility == VISIBILITY_BOTTOM)
    return m_bottom;
  // Values other than content and bottom land in the top sizer.
  return m_top;
}

wxSizerItem* CJIXPanel::Add(wxWindow* window, int proportion, int flag, int border, int visibility)
{
  window->Reparent(this);
  return SizerOf(visibility)->Add(window, proportion, flag, border);
}

wxSizerItem* CJIXPanel::Add(wxSizer* sizer, int proportion, int flag, int border, int visibility)
{
  // A sizer places windows in the coordinates of their parent, so those inside the given sizer
  // must become children of this panel first.
  ReParenting(sizer->GetChildren());
  return SizerOf(visibility)->Add(sizer, proportion, flag, border);
}

wxSizerItem* CJIXPanel::AddInTitle(wxWindow* window, int proportion, int flag, int border)
{
  window->Reparent(this);
  return m_titleSizer->Add(window, proportion, flag, border);
}

void CJIXPanel::AddSpacer(int size)
{
  m_content->AddSpacer(size);
}

void CJIXPanel::AddStretchSpacer(int proportion)
{
  m_content->AddStretchSpacer(proportion);
}

void CJIXPanel::AddStretchSpacerInTitle(int proportion)
{
  m_titleSizer->AddStretchSpacer(proportion);
}

void CJIXPanel::ReParenting(wxSizerItemList& items)
{
  for (wxSizerItem* item : items) {
    // Spacers are neither window nor sizer and need nothing; nested sizers are followed to their
    // full depth.
    if (item->IsWindow())
      item->GetWindow()->Reparent(this);
    else if (item->IsSizer())
      ReParenting(item->GetSizer()->GetChildren());
  }
}

void CJIXPanel::SetTitle(const wxString& title)
{
  if (title == m_title)
    return;
  m_title = title;
  Refresh();
}

void CJIXPanel::SetTitleFollow(const wxString& follow)
{
  if (follow == m_follow)
    return;
  m_follow = follow;
  Refresh();
}

void CJIXPanel::SetOwnFontAndVMinSize(const wxFont& font)
{
  SetOwnFont(font);
  if (m_titleStrut == nullptr)
    return;
  wxClientDC dc(this);
  dc.SetFont(font);
  // A letter height of 15 gives a title row at least 23 high. The width stays 0 so the strut takes
  // no room from the title's controls.
  m_titleStrut->SetMinSize(wxSize(0, dc.GetTextExtent("A").y + 8));
}

bool CJIXPanel::IsExpanded() const
{
  // No bound value (the factory always sets one): drawn expanded.
  return !m_bound || CFeature::ReadCondition(m_bound);
}

void CJIXPanel::OnSize(wxSizeEvent&)
{
  // The event isn't skipped, so the layout has to be done here.
  Layout();
}

void CJIXPanel::OnPaint(wxPaintEvent&)
{
  // A paint handler must create a wxPaintDC, even if it were to draw nothing, or the area stays
  // marked for repainting.
  wxPaintDC dc(this);
  Draw(dc);
}

void CJIXPanel::Draw(wxDC& dc)
{
  const wxSize size = GetSize();
  const wxColour parentBackground = GetParent() != nullptr ? GetParent()->GetBackgroundColour() : GetBackgroundColour();
  const wxColour band = CJIXWidgets::Lightness(parentBackground, 88);
  const wxSize titleSize = m_titleSizer->GetSize();
  // A collapsed panel without the strip style keeps the upright title; with it, the band fills the
  // whole panel.
  const bool rotated = (m_style & STYLE_COLLAPSED_STRIP) && !IsExpanded();
  dc.SetFont(GetFont());
  if (rotated) {
    dc.SetBrush(wxBrush(band));
    dc.SetPen(wxPen(band, 1));
    dc.DrawRectangle(0, 0, size.x, size.y);
  } else {
    dc.SetBrush(wxBrush(GetBackgroundColour()));
    dc.SetPen(wxPen(GetBackgroundColour(), 1));
    dc.DrawRectangle(0, 0, size.x, size.y);
    dc.SetBrush(wxBrush(band));
    dc.SetPen(wxPen(band, 1));
    if (titleSize.x > 0 && titleSize.y > 0)
      dc.DrawRectangle(0, 0, titleSize.x, titleSize.y);
  }
  const int letterHeight = dc.GetTextExtent("A").y;
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  const int titleWidth = dc.GetTextExtent(m_title).x;
  // Centres the text in the title row: a row of 23 and letters of 15 give y = 4. Rotated, the same
  // text is anchored at x = 15 + 5 - 4 = 16.
  const int y = (titleSize.y - letterHeight) >> 1;
  // Rotated: a quarter turn clockwise after a shift by the letter height plus 5, so (x, y) of the
  // text lands at (letter height + 5 - y, x) and the title reads downwards.
  const auto draw = [&](const wxString& text, int x) {
    if (rotated)
      dc.DrawRotatedText(text, letterHeight + 5 - y, x, -90);
    else
      dc.DrawText(text, x, y);
  };
  dc.SetTextForeground(GetForegroundColour());
  draw(m_title, 4);
  if (!m_follow.empty()) {
    dc.SetTextForeground(m_followColour.IsOk() ? m_followColour : GetForegroundColour());
    // Starts where the title ends: a title 50 wide puts it at 54, measured down the strip when
    // rotated.
    draw(m_follow, 4 + titleWidth);
  }
}
