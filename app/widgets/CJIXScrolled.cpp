#include "app/widgets/CJIXScrolled.h"

#include "app/widgets/CJIXScrollBar.h"

#include <algorithm>

float CJIXScrolled::ThumbFraction(int content, int container)
{
  if (content <= 0)
    return 1;
  const float fraction = 1 - static_cast<float>(content - container) / static_cast<float>(content);
  return std::clamp(fraction, 0.0f, 1.0f);
}

int CJIXScrolled::ContentOffset(int content, int container, float position)
{
  const int offset = static_cast<int>(static_cast<float>(container - content) * position);
  return std::min(offset, 0);
}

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
    m_content->Move(0, ContentOffset(content.y, container.y, position));
  else
    m_content->Move(ContentOffset(content.x, container.x, position), 0);
}

bool CJIXScrolled::Layout()
{
  wxSize content(0, 0);
  if (m_content != nullptr) {
    m_content->Fit();
    content = m_content->GetSize();
  }
  const wxSize container = GetSize();
  const int contentLength = m_vertical ? content.y : content.x;
  const int containerLength = m_vertical ? container.y : container.x;
  const float fraction = ThumbFraction(contentLength, containerLength);
  if (fraction != m_bar->GetThumbFraction()) {
    m_bar->SetThumbFraction(fraction);
    m_bar->Refresh();
  }
  const bool needed = contentLength > containerLength;
  const int across = needed ? m_thickness : 0;
  const int gap = needed ? m_gap : 0;
  if (m_vertical) {
    m_bar->Move(content.x + gap, 0);
    m_bar->SetSize(across, container.y);
  } else {
    m_bar->Move(0, content.y + gap);
    m_bar->SetSize(container.x, across);
  }
  ScrollContent();
  Fit();
  return true;
}

void CJIXScrolled::Fit()
{
  const wxSize content = m_content != nullptr ? m_content->GetSize() : wxSize(0, 0);
  const wxSize bar = m_bar->GetSize();
  const int gap = m_bar->GetThumbFraction() < 1 ? m_gap : 0;
  if (m_vertical)
    SetMinSize(wxSize(content.x + bar.x + gap, wxDefaultCoord));
  else
    SetMinSize(wxSize(wxDefaultCoord, content.y + bar.y + gap));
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
