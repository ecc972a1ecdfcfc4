/*
 * Draws a titled frame around content held by two nested sizers. The constructor puts a title
 * strip and then the content sizer into the main sizer, and Draw paints into that strip, so the
 * height reserved and the height painted must agree. Added windows become children of the box
 * before they enter the content sizer.
 */
#include "app/widgets/CJIXStaticBoxSizer.h"

#include "app/widgets/CJIXWidgets.h"

#include <wx/dcclient.h>

CJIXStaticBoxSizer::CJIXStaticBoxSizer(int orientation, wxWindow* parent, const wxString& title, int border,
                                       int kept)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, wxPanelNameStr),
      m_kept(kept), m_title(title == " " ? wxString() : title), m_border(border)
{
  m_main = new wxBoxSizer(wxVERTICAL);
  SetSizer(m_main, true);
  Bind(wxEVT_PAINT, &CJIXStaticBoxSizer::OnPaint, this);
  Bind(wxEVT_SIZE, &CJIXStaticBoxSizer::OnResize, this);
  if (!m_title.empty()) {
    // Draw fills a strip of the same height, text height plus 2, so the content area starts right
    // below the title.
    m_main->AddSpacer(GetTextExtent("A").y + 2);
    // Keeps the box at least as wide as its title.
    m_main->Add(new wxWindow(this, wxID_ANY, wxDefaultPosition, wxSize(GetTextExtent(m_title).x + 8, 0)), 0, 0);
  }
  m_content = new wxBoxSizer(orientation);
  m_main->Add(m_content, 1, wxEXPAND | wxALL, border);
}

CJIXStaticBoxSizer::~CJIXStaticBoxSizer() = default;

void CJIXStaticBoxSizer::ReParenting(wxSizerItemList& items)
{
  // Nested sizers are walked recursively; spacers hold neither a window nor a sizer and are passed
  // over.
  for (wxSizerItem* item : items) {
    if (item->IsWindow())
      item->GetWindow()->Reparent(this);
    else if (item->IsSizer())
      ReParenting(item->GetSizer()->GetChildren());
  }
}

wxSizerItem* CJIXStaticBoxSizer::Add(wxWindow* window, int proportion, int flag, int border)
{
  // A sizer places windows in the coordinates of the window it serves, so the child must belong to
  // the box before layout.
  window->Reparent(this);
  return m_content->Add(window, proportion, flag, border);
}

wxSizerItem* CJIXStaticBoxSizer::Add(wxSizer* sizer, int proportion, int flag, int border)
{
  ReParenting(sizer->GetChildren());
  return m_content->Add(sizer, proportion, flag, border);
}

void CJIXStaticBoxSizer::AddSpacer(int size)
{
  m_content->AddSpacer(size);
}

void CJIXStaticBoxSizer::AddStretchSpacer(int proportion)
{
  m_content->AddStretchSpacer(proportion);
}

void CJIXStaticBoxSizer::SetTitle(const wxString& title)
{
  if (title == m_title)
    return;
  Refresh();
  m_title = title;
}

bool CJIXStaticBoxSizer::Show(bool show)
{
  return wxPanel::Show(show);
}

void CJIXStaticBoxSizer::Show(size_t index, bool show)
{
  m_content->Show(index, show);
}

void CJIXStaticBoxSizer::OnResize(wxSizeEvent& event)
{
  Update();
  // Without Skip the panel's own size handling would not run and the sizers would not be laid out
  // again.
  event.Skip();
}

void CJIXStaticBoxSizer::OnPaint(wxPaintEvent&)
{
  wxPaintDC dc(this);
  Draw(dc);
}

void CJIXStaticBoxSizer::Draw(wxDC& dc)
{
  const wxSize size = GetSize();
  dc.SetFont(GetFont());
  const wxSize extent = dc.GetTextExtent(m_title);
  if (!m_title.empty()) {
    const wxColour parentBackground =
        GetParent() != nullptr ? GetParent()->GetBackgroundColour() : GetBackgroundColour();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(parentBackground));
    dc.DrawRectangle(0, 0, size.x, extent.y + 2);
    dc.SetPen(wxPen(CJIXWidgets::Lightness(GetBackgroundColour(), 105), 1));
    // The rule starts where the title ends: for a title of 50 by 16 in a box 200 wide, the text
    // spans x 4 to 54 and the line runs from 54 at y 14.
    dc.DrawLine(extent.x + 4, extent.y - 2, size.x - 1, extent.y - 2);
  }
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.SetTextForeground(CJIXWidgets::Lightness(GetForegroundColour(), 70));
  dc.DrawText(m_title, 4, 1);
}
