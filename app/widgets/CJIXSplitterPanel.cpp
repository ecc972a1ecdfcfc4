/*
 * Lays out two panes around a small child window, the sash, and moves the split as the sash is
 * dragged. The sash has no class of its own: its paint and mouse events are bound to methods of
 * the splitter, so pointer positions arrive in sash coordinates and DragTo converts them.
 * m_fraction is the one record of the split; a drag changes it and Layout turns it into pixel
 * zones. The hover and drag flags affect only the colour of the sash line.
 */
#include "app/widgets/CJIXSplitterPanel.h"

#include "app/widgets/CJIXWidgets.h"
#include "app/widgets/NJIXLayout.h"

#include <wx/dcclient.h>

#include <algorithm>

CJIXSplitterPanel::CJIXSplitterPanel(wxWindow* parent, int id, wxOrientation orientation, const wxString& name,
                                     const wxPoint& pos, const wxSize& size, long style)
    : wxPanel(parent, id, pos, size, style, name), m_vertical(orientation == wxVERTICAL)
{
  Bind(wxEVT_SIZE, &CJIXSplitterPanel::OnSize, this);
  m_sash = new wxWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);
  m_sash->Bind(wxEVT_PAINT, &CJIXSplitterPanel::OnPaint, this);
  for (const auto type : {wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_MOTION, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP})
    m_sash->Bind(type, &CJIXSplitterPanel::OnMouse, this);
}

CJIXSplitterPanel::~CJIXSplitterPanel() = default;

// Only stores the panes and fixes their parent; they take their places at the next Layout. Panes
// set earlier are neither hidden nor destroyed here.
void CJIXSplitterPanel::SetPanes(wxWindow* first, wxWindow* second)
{
  for (wxWindow* pane : {first, second})
    if (pane != nullptr && pane->GetParent() != this)
      pane->Reparent(this);
  m_first = first;
  m_second = second;
}

int CJIXSplitterPanel::Total() const
{
  const wxSize size = GetSize();
  return m_vertical ? size.y : size.x;
}

// Lengths add up along the split axis and the larger one counts across it: side by side, panes of
// 100x50 and 80x70 with a 10-pixel sash need 190x70. With one pane shown the sash takes no room.
wxSize CJIXSplitterPanel::DoGetBestSize() const
{
  int along = 0, across = 0, shown = 0;
  for (const wxWindow* pane : {m_first, m_second})
    if (pane != nullptr && pane->IsShown()) {
      const wxSize least = pane->GetEffectiveMinSize();
      along += m_vertical ? least.y : least.x;
      across = std::max(across, m_vertical ? least.x : least.y);
      ++shown;
    }
  if (shown == 2)
    along += m_thickness;
  return m_vertical ? wxSize(across, along) : wxSize(along, across);
}

bool CJIXSplitterPanel::Layout()
{
  const bool first = m_first != nullptr && m_first->IsShown();
  const bool second = m_second != nullptr && m_second->IsShown();
  const wxSize size = GetSize();
  // Showing or hiding a pane needs a call to Layout afterwards, since visibility is read here.
  if (first && second) {
    const int cross = m_vertical ? size.x : size.y;
    const NJIXLayout::CZones zones = NJIXLayout::SplitZones(Total(), m_fraction, m_thickness);
    const auto place = [&](wxWindow* window, int offset, int length) {
      window->Move(m_vertical ? wxPoint(0, offset) : wxPoint(offset, 0));
      window->SetSize(m_vertical ? wxSize(cross, length) : wxSize(length, cross));
    };
    place(m_first, zones.firstOffset, zones.firstLength);
    place(m_sash, zones.sashOffset, zones.sashLength);
    place(m_second, zones.secondOffset, zones.secondLength);
  } else if (first || second) {
    // A lone pane gets the whole area and the sash shrinks to nothing, so it neither covers the
    // pane nor takes the mouse. m_fraction stays untouched for when both panes are shown again.
    wxWindow* only = first ? m_first : m_second;
    only->Move(0, 0);
    only->SetSize(size);
    m_sash->SetSize(0, 0);
    m_sash->Move(0, 0);
  }
  return true;
}

void CJIXSplitterPanel::OnSize(wxSizeEvent&)
{
  Layout();
}

void CJIXSplitterPanel::DragTo(const wxMouseEvent& event)
{
  // Without a length there is no fraction to compute, so the old split is kept.
  if (Total() <= 0)
    return;
  // Adding the sash's origin gives splitter coordinates: a sash at 195 with the pointer at 4
  // inside it gives 199. The origin must be read before Layout moves the sash.
  const wxPoint at = event.GetPosition() + m_sash->GetPosition();
  m_fraction = NJIXLayout::DragFraction(m_vertical ? at.y : at.x, Total(), m_minimumPane);
  Layout();
}

void CJIXSplitterPanel::OnMouse(wxMouseEvent& event)
{
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_MOTION) {
    if (!event.LeftIsDown())
      return;
    DragTo(event);
    // At once, so that both views follow the sash without waiting for the next idle step.
    Update();
    Refresh();
  } else if (type == wxEVT_ENTER_WINDOW) {
    m_hovering = true;
    m_sash->Refresh();
  } else if (type == wxEVT_LEAVE_WINDOW) {
    m_hovering = false;
    // A fast pointer can outrun the thin sash; with the button held the split still follows it and
    // the drag state stays on.
    if (event.LeftIsDown()) {
      DragTo(event);
    } else {
      m_dragging = false;
      Layout();
    }
    m_sash->Refresh();
  } else if (type == wxEVT_LEFT_DOWN) {
    // The sash takes the capture, not the splitter, because the mouse handlers are bound to the
    // sash.
    if (!m_sash->HasCapture())
      m_sash->CaptureMouse();
    m_dragging = true;
    DragTo(event);
    m_sash->Refresh();
  } else if (type == wxEVT_LEFT_UP) {
    if (m_sash->HasCapture())
      m_sash->ReleaseMouse();
    m_sash->Refresh();
    m_dragging = false;
  }
}

void CJIXSplitterPanel::OnPaint(wxPaintEvent&)
{
  // The context must belong to the sash, the window being painted, although the handler is a
  // method of the splitter.
  wxPaintDC dc(m_sash);
  DrawSash(dc);
}

void CJIXSplitterPanel::DrawSash(wxDC& dc)
{
  const wxSize size = m_sash->GetSize();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(GetBackgroundColour()));
  dc.DrawRectangle(0, 0, size.x, size.y);
  const wxColour line =
      CJIXWidgets::Lightness(CJIXWidgets::BrandColour(), m_dragging ? 90 : m_hovering ? 70 : 50);
  const wxColour outer = GetParent() != nullptr ? GetParent()->GetBackgroundColour() : GetBackgroundColour();
  // Horizontal sash (vertical splitter): two 2-pixel strokes left and right of the centre, fading
  // out toward the ends; a vertical sash the same upwards and downwards.
  const int thick = m_vertical ? size.y : size.x;
  const int length = m_vertical ? size.x : size.y;
  // Centres the 2-pixel stroke: a thickness of 10 gives 4, so it covers pixels 4 and 5.
  const int across = (thick - 2) / 2;
  const int half = length / 2;
  if (m_vertical) {
    // Both halves run from the outer colour at their far end to the line colour at the middle,
    // where they meet without a visible step.
    dc.GradientFillLinear(wxRect(0, across, half, 2), outer, line, wxRIGHT);
    dc.GradientFillLinear(wxRect(half, across, half, 2), outer, line, wxLEFT);
  } else {
    dc.GradientFillLinear(wxRect(across, 0, 2, half), outer, line, wxDOWN);
    dc.GradientFillLinear(wxRect(across, half, 2, half), outer, line, wxUP);
  }
}
