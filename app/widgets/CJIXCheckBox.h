#pragma once

#include <wx/containr.h>
#include <wx/dc.h>
#include <wx/event.h>
#include <wx/window.h>

// An owner-drawn check box: a label and a small square at the right edge whose shade and check mark
// show the state. A click flips it on release inside and sends wxEVT_CHECKBOX with the new value;
// leaving while held cancels it. Owners write `value` and repaint: that sends nothing. The box
// takes its parent's background whatever colour it is given. UI thread only.
class CJIXCheckBox : public wxNavigationEnabled<wxWindow> {
public:
  // Style bit: the label sits right before the square instead of at the left edge.
  static constexpr long STYLE_LABEL_BY_SQUARE = 2;

  CJIXCheckBox(wxWindow* parent, int id, wxString label, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = 0);
  ~CJIXCheckBox() override;

  // Sets the parent's background; the argument is ignored.
  bool SetBackgroundColour(const wxColour& colour) override;
  bool SetForegroundColour(const wxColour& colour) override;

  // The square's side in pixels: 15 at a content scale of 1.
  wxSize GetSquareSize() const { return wxSize(m_squareWidth, m_squareHeight); }
  // Where the square is painted in the client area.
  wxRect GetSquareRect() const;
  bool IsPressed() const { return m_pressed; }
  bool IsHovered() const { return m_hovered; }

  void OnMouse(wxMouseEvent& event);
  void OnPaint(wxPaintEvent& event);
  // Paints the box into any context (the paint handler passes its own).
  void Draw(wxDC& dc);

  // The checked state; owners write it and call Refresh.
  bool value = false;

protected:
  // The minimum size: the window size for a client area of 50 x 20.
  wxSize DoGetBestSize() const override;

private:
  bool m_pressed = false;
  bool m_hovered = false;
  long m_style = 0;
  wxString m_label;
  int m_squareWidth = 15;
  int m_squareHeight = 15;
};
