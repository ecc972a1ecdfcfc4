#pragma once

#include <wx/dc.h>
#include <wx/event.h>
#include <wx/panel.h>

// Two panes side by side (horizontal) or one above the other (vertical) with a draggable sash
// between them. The split is kept as the fraction of the length at the sash's centre, so a resize
// keeps it, and so does hiding and showing a pane. The owner creates the panes with the splitter as
// parent and hands them over with SetPanes. UI thread only.
class CJIXSplitterPanel : public wxPanel {
public:
  CJIXSplitterPanel(wxWindow* parent, int id, wxOrientation orientation, const wxString& name,
                    const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);
  ~CJIXSplitterPanel() override;

  // The two panes (either may be null), reparented to the splitter when they are not its children.
  void SetPanes(wxWindow* first, wxWindow* second);
  wxWindow* GetFirstPane() const { return m_first; }
  wxWindow* GetSecondPane() const { return m_second; }
  wxWindow* GetSash() const { return m_sash; }
  bool IsVertical() const { return m_vertical; }
  float GetSplitFraction() const { return m_fraction; }
  void SetSplitFraction(float fraction) { m_fraction = fraction; }
  int GetSashThickness() const { return m_thickness; }
  int GetMinimumPaneLength() const { return m_minimumPane; }
  bool IsDragging() const { return m_dragging; }
  bool IsHovering() const { return m_hovering; }

  // Places the panes that are set and shown and the sash; always true.
  bool Layout() override;
  void OnSize(wxSizeEvent& event);
  // Events of the sash window.
  void OnMouse(wxMouseEvent& event);
  void OnPaint(wxPaintEvent& event);
  // Paints the sash into any context (the paint handler passes its own).
  void DrawSash(wxDC& dc);

protected:
  // The shown panes' least sizes side by side with the sash between them: without it the toolkit
  // takes the panes' present rectangles, and the window could never get smaller than it once was.
  wxSize DoGetBestSize() const override;

private:
  // Splitter length along the split axis.
  int Total() const;
  // Sets the fraction from a sash event's pointer and lays out again.
  void DragTo(const wxMouseEvent& event);

  wxWindow* m_sash = nullptr;
  wxWindow* m_first = nullptr;
  wxWindow* m_second = nullptr;
  bool m_vertical = false;
  float m_fraction = 0.5f;
  int m_thickness = 10;
  bool m_dragging = false;
  bool m_hovering = false;
  int m_minimumPane = 40;
};
