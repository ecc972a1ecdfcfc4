#pragma once

#include <wx/dc.h>
#include <wx/event.h>
#include <wx/panel.h>
#include <wx/sizer.h>

// A titled group box: a panel that paints its title and a thin rule after it above one box sizer
// for its content. Despite its name it is a window. A title of one blank means no title. Colours
// come from the box's and its parent's at paint time. UI thread only.
class CJIXStaticBoxSizer : public wxPanel {
public:
  // `orientation` of the content sizer; `border` around the content; `kept` is stored and not read.
  CJIXStaticBoxSizer(int orientation, wxWindow* parent, const wxString& title, int border, int kept);
  ~CJIXStaticBoxSizer() override;

  // Reparent the window (a sizer's windows) to the box and append it to the content sizer.
  wxSizerItem* Add(wxWindow* window, int proportion, int flag, int border);
  wxSizerItem* Add(wxSizer* sizer, int proportion, int flag, int border);
  void AddSpacer(int size);
  void AddStretchSpacer(int proportion);
  // Repaints when the text changes; the minimum width made for the first title stays.
  void SetTitle(const wxString& title);
  const wxString& GetTitle() const { return m_title; }
  bool Show(bool show = true) override;
  // Shows or hides the item at `index` of the content sizer (a row of a panel's group).
  void Show(size_t index, bool show);

  wxBoxSizer* GetContentSizer() const { return m_content; }
  wxBoxSizer* GetMainSizer() const { return m_main; }

  void OnPaint(wxPaintEvent& event);
  void OnResize(wxSizeEvent& event);
  // Paints the box into any context (the paint handler passes its own).
  void Draw(wxDC& dc);

private:
  void ReParenting(wxSizerItemList& items);

  int m_kept = 0;
  wxBoxSizer* m_main = nullptr;
  wxBoxSizer* m_content = nullptr;
  wxString m_title;
  int m_border = 0;
};
