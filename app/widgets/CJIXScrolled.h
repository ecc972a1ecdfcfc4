#pragma once

#include <wx/event.h>
#include <wx/panel.h>

class CJIXScrollBar;

// A container that scrolls one content window (the panel bars' stacked panels) with its own
// owner-drawn scroll bar at the right (vertical) or below (horizontal), shown only while the content
// is longer than the container. The scroll position is a fraction, so a layout keeps the same
// relative place. UI thread only.
class CJIXScrolled : public wxPanel {
public:
  CJIXScrolled(wxWindow* parent, int id, wxOrientation orientation, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = wxPanelNameStr);
  ~CJIXScrolled() override;

  // The scrolled window; the caller made it with the container as parent.
  void AttachContent(wxWindow* content) { m_content = content; }
  wxWindow* GetContent() const { return m_content; }
  CJIXScrollBar* GetBar() const { return m_bar; }
  bool IsVertical() const { return m_vertical; }
  // The container's and its bar's orientation together.
  void SetVertical(bool vertical);
  int GetGap() const { return m_gap; }
  // Pixels between the content and the bar while scrolling is needed.
  void SetGap(int gap) { m_gap = gap; }
  int GetBarThickness() const { return m_thickness; }
  // Horizontal container whose content has a wxWrapSizer: up to `rows` rows of the content's items
  // fill the container's width before it scrolls (0: one row, scrolled), while the top-level window
  // is at least `leastWindowHeight` tall and has the height for them beside what the rest of its
  // sizer needs (a lower one keeps its height for the rest).
  void SetWrapRows(int rows, int leastWindowHeight)
  {
    m_wrapRows = rows;
    m_wrapWindowHeight = leastWindowHeight;
  }

  // The minimum size across the scrolling axis with the content in one row, scrolled: what the
  // container needs on a window too low to wrap it.
  wxSize GetLeastMinSize() const;

  // Moves the content to the bar's position.
  void ScrollContent();
  // The minimum size across the scrolling axis: the content, the bar and the gap while scrolling;
  // 0 along it. The toolkit's own fitting is not used.
  void Fit() override;
  // Fits the content to its best size, sets the thumb, places the bar and scrolls; always true.
  bool Layout() override;
  // Posts a size event to the content, then to the container (delivered by the event loop).
  void PostSizeEvent();

  void OnSize(wxSizeEvent& event);
  void OnScroll(wxScrollEvent& event);

private:
  // Sizes the content: its best size, or its items wrapped to the container's width.
  void FitContent();

  bool m_vertical = true;
  int m_thickness = 10;
  int m_gap = 0;
  int m_wrapRows = 0;
  int m_wrapWindowHeight = 0;
  int m_oneRowHeight = -1;
  wxWindow* m_content = nullptr;
  CJIXScrollBar* m_bar = nullptr;
};
