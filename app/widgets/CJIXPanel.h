#pragma once

#include "lib/core/CRef.h"

#include <wx/containr.h>
#include <wx/dc.h>
#include <wx/event.h>
#include <wx/panel.h>
#include <wx/sizer.h>

class CJIXToggleButton;

// An expandable panel: a title row (the title, a follow text in its own colour, title widgets such
// as help buttons) in a darker band above a content area of three box sizers (top, content,
// bottom). It expands and collapses through the feature framework: the expandable-panel factory
// binds it to a toggle's value and makes that value the content's visibility; the panel only paints
// by it. A click on the panel's own surface acts as a click on its hidden expand toggle. Colours
// come from the panel's and its parent's at paint time. UI thread only.
class CJIXPanel : public wxNavigationEnabled<wxPanel> {
public:
  // Style bits.
  enum JIX_STYLES : int {
    STYLE_DEFAULT = 0,
    STYLE_BARE_TITLE = 4,       // no title strut and no expand toggle: the row holds what AddInTitle adds
    STYLE_KEPT = 8,             // stored, changes nothing
    STYLE_NO_TOGGLE = 0x10,     // a title strut but no expand toggle: clicks do nothing
    STYLE_COLLAPSED_STRIP = 0x20 // collapsed: the whole panel in the band colour, the title reading down
  };
  // Which sizer a child goes to; any other value counts as the top sizer.
  enum JIX_VISIBILITIES : int { VISIBILITY_CONTENT = 0, VISIBILITY_TOP = 1, VISIBILITY_BOTTOM = 2 };

  // `orientation` (wxHORIZONTAL or wxVERTICAL) of the content sizers; `toggleId` the toggle feature
  // under the application's root whose icon button receives the clicks (not used when the style
  // has no toggle); `flags` and `border` (plus 2) place the content below the title.
  CJIXPanel(int orientation, wxWindow* parent, const wxString& title, int toggleId, int style, int flags, int border);
  ~CJIXPanel() override;

  // Reparents the window (a sizer's windows) to the panel and appends it to the sizer `visibility`
  // chooses.
  wxSizerItem* Add(wxWindow* window, int proportion, int flag, int border, int visibility);
  wxSizerItem* Add(wxSizer* sizer, int proportion, int flag, int border, int visibility);
  wxSizerItem* AddInTitle(wxWindow* window, int proportion, int flag, int border);
  void AddSpacer(int size);
  void AddStretchSpacer(int proportion);
  void AddStretchSpacerInTitle(int proportion);
  // Reparents every window of the items (sizers walked, spacers skipped) to the panel.
  void ReParenting(wxSizerItemList& items);

  // Each repaints only when the text changes.
  void SetTitle(const wxString& title);
  void SetTitleFollow(const wxString& follow);
  // Stored; the follow text set with it repaints.
  void SetTitleFollowColor(const wxColour& colour) { m_followColour = colour; }
  // The panel's own font; the title row becomes at least the height of "A" plus 8.
  void SetOwnFontAndVMinSize(const wxFont& font);

  // The bool the panel paints by (a binder or a plain value); empty reads as expanded.
  void SetBoundValue(NJIX::CRef value) { m_bound = std::move(value); }
  const NJIX::CRef& GetBoundValue() const { return m_bound; }
  bool IsExpanded() const;

  const wxString& GetTitle() const { return m_title; }
  const wxString& GetTitleFollow() const { return m_follow; }
  int GetStyle() const { return m_style; }
  wxBoxSizer* GetContentSizer() const { return m_content; }
  wxBoxSizer* GetTopSizer() const { return m_top; }
  wxBoxSizer* GetBottomSizer() const { return m_bottom; }
  wxBoxSizer* GetTitleSizer() const { return m_titleSizer; }
  wxWindow* GetTitleStrut() const { return m_titleStrut; }
  CJIXToggleButton* GetExpandToggle() const { return m_expandToggle; }

  void OnSize(wxSizeEvent& event);
  void OnPaint(wxPaintEvent& event);
  // Paints the panel into any context (the paint handler passes its own).
  void Draw(wxDC& dc);

private:
  wxBoxSizer* SizerOf(int visibility) const;

  wxString m_title;
  wxString m_follow;
  int m_style = 0;
  wxBoxSizer* m_content = nullptr;
  wxBoxSizer* m_top = nullptr;
  wxBoxSizer* m_bottom = nullptr;
  wxBoxSizer* m_titleSizer = nullptr;
  wxColour m_followColour;
  NJIX::CRef m_bound;
  wxWindow* m_titleStrut = nullptr;
  CJIXToggleButton* m_expandToggle = nullptr;
};
