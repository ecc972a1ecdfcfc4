#include "app/widgets/CJIXScrolled.h"

#include "app/widgets/CJIXScrollBar.h"
#include "app/widgets/NJIXLayout.h"

#include <wx/wrapsizer.h>

#include <climits>


CJIXScrolled::CJIXScrolled(wxWindow* parent, int id, wxOrientation orientation, const wxPoint& pos,
                           const wxSize& size, long style, const wxString& name)
    : wxPanel(parent, id, pos, size, style, name), m_vertical(orientation == wxVERTICAL)
{
  m_bar = new CJIXScrollBar(this, wxID_ANY, orientation, wxDefaultSize, 0);
  Bind(wxEVT_SIZE, &CJIXScrolled::OnSize, this);
  Bind(wxEVT_SCROLL_THUMBTRACK, &CJIXScrolled::OnScroll, this);
}

CJIXScrolled::~CJIXScrolled() = default;

void CJIXScrolled::SetVertical(bool vertical)
{
  m_vertical = vertical;
  m_bar->SetVertical(vertical);
}

void CJIXScrolled::ScrollContent()
{
  if (m_content == nullptr)
    return;
  const wxSize content = m_content->GetSize();
  const wxSize container = GetSize();
  const float position = m_bar->GetPosition();
  if (m_vertical)
    m_content->Move(0, NJIXLayout::ContentOffset(content.y, container.y, position));
  else
    m_content->Move(NJIXLayout::ContentOffset(content.x, container.x, position), 0);
}

bool CJIXScrolled::Layout()
{
  wxSize content(0, 0);
  const wxSize least = GetMinSize();
  if (m_content != nullptr) {
    FitContent();
    content = m_content->GetSize();
  }
  const wxSize container = GetSize();
  const int contentLength = m_vertical ? content.y : content.x;
  const int containerLength = m_vertical ? container.y : container.x;
  const float fraction = NJIXLayout::ThumbFraction(contentLength, containerLength);
  if (fraction != m_bar->GetThumbFraction()) {
    m_bar->SetThumbFraction(fraction);
    m_bar->Refresh();
  }
  const NJIXLayout::CBox box = NJIXLayout::ScrollBarBox(m_vertical, content.x, content.y, container.x, container.y,
                                                        m_thickness, m_gap);
  m_bar->Move(box.x, box.y);
  m_bar->SetSize(box.width, box.height);
  ScrollContent();
  Fit();
  // A wrapped content's height follows the width: the parent places the container again.
  if (m_wrapRows > 0 && GetMinSize() != least && GetParent() != nullptr)
    CallAfter([this] { GetParent()->Layout(); });
  return true;
}

void CJIXScrolled::FitContent()
{
  auto* wrap = !m_vertical ? dynamic_cast<wxWrapSizer*>(m_content->GetSizer()) : nullptr;
  if (wrap == nullptr) {
    m_content->Fit();
    return;
  }
  // One row as wide as its items; wrapped when the window has the room, the width is known and the
  // items fit in the allowed rows; else the one row, scrolled. The sizer keeps the last width it was
  // told, so the one row is told again before it is laid out.
  const auto oneRow = [&] {
    wrap->InformFirstDirection(wxHORIZONTAL, INT_MAX / 4, -1);
    return wrap->CalcMin();
  };
  const wxSize row = oneRow();
  m_oneRowHeight = row.y;
  const int width = GetSize().x;
  const wxWindow* top = wxGetTopLevelParent(this);
  const bool tall = top != nullptr && top->GetClientSize().y >= m_wrapWindowHeight;
  // What the window's sizer gives the rest, beside this container as it now is.
  const int rest = top != nullptr && top->GetSizer() != nullptr ? top->GetSizer()->CalcMin().y - GetMinSize().y : 0;
  wxSize size = row;
  if (m_wrapRows > 0 && tall && width > 0 && row.x > width) {
    wrap->InformFirstDirection(wxHORIZONTAL, width, -1);
    const wxSize wrapped = wrap->CalcMin();
    const bool room = top->GetSizer() == nullptr || top->GetClientSize().y - rest >= wrapped.y;
    if (room && wrapped.y <= row.y * m_wrapRows && wrapped.x <= width)
      size = wxSize(width, wrapped.y);
    else
      oneRow();
  }
  m_content->SetSize(size);
  m_content->Layout();
}

void CJIXScrolled::Fit()
{
  const wxSize content = m_content != nullptr ? m_content->GetSize() : wxSize(0, 0);
  const wxSize bar = m_bar->GetSize();
  const int gap = m_bar->GetThumbFraction() < 1 ? m_gap : 0;
  // Along the scrolling axis the container asks for nothing: it scrolls what it cannot show, and a
  // minimum from the toolkit's best size (the whole content) would force the window wider or taller
  // than the screen.
  if (m_vertical)
    SetMinSize(wxSize(content.x + bar.x + gap, 0));
  else
    SetMinSize(wxSize(0, content.y + bar.y + gap));
}

wxSize CJIXScrolled::GetLeastMinSize() const
{
  if (m_vertical || m_wrapRows == 0 || m_oneRowHeight < 0)
    return GetMinSize();
  return wxSize(0, m_oneRowHeight + m_thickness + m_gap);
}

void CJIXScrolled::PostSizeEvent()
{
  if (m_content != nullptr)
    m_content->PostSizeEvent();
  wxPanel::PostSizeEvent();
}

void CJIXScrolled::OnSize(wxSizeEvent&)
{
  Layout();
}

void CJIXScrolled::OnScroll(wxScrollEvent& event)
{
  if (event.GetEventType() == wxEVT_SCROLL_THUMBTRACK)
    ScrollContent();
}
