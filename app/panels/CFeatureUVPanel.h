#pragma once

#include "app/widgets/CFeaturePanel.h"

#include <map>
#include <vector>

class CJIXPanel;
class CJIXScrolled;
class wxSizerItem;
class wxWrapSizer;

// The UV side of the main window's 3D/UV splitter (feature 333): the UV view on top and under it a
// wrapping row of collapsible sections, Transform, Grid & Snap, UV Tile and Multi-Tile. Its own work
// is construction: it makes the UV viewport feature and the section features with their expand
// toggles, registers them on the application's root (which owns them; they are found again by id)
// and lays their windows out. UI thread only.
class CFeatureUVPanel : public CFeaturePanel {
public:
  // One section under the view: its title, the orientation of its content, the feature it shows
  // and the bool toggle that expands it.
  struct CSection {
    const char* title;
    int orientation;
    JIXIDS content;
    JIXIDS toggle;
  };
  // The sections, left to right.
  static const std::vector<CSection>& Sections();

  // Registers on the application's root, in this order, the UV viewport (335), then each section's
  // feature followed by its expand toggle on "Prefs.UI.Display.<key>". The arguments are not used.
  // CEx when an id is registered already.
  CFeatureUVPanel(wxWindow* parent, int id);
  ~CFeatureUVPanel() override;

  // The view (proportion 1) over the wrap sizer of the sections, each an expandable panel of the
  // root titled with its help button at the right end. The sections scroll in the height
  // SectionsHeight gives them. Built once, by the main frame.
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;

  // The expandable panel of the section showing `content`; null before CreateWindow or for no
  // section.
  CJIXPanel* GetSection(JIXIDS content) const;

  // The height the sections get under the view of a side `sideHeight` pixels tall when they need
  // `needed`: all of it while they take at most a third of the side, else that third (they scroll):
  // the view, with its bar over it, keeps the rest.
  static int SectionsHeight(int sideHeight, int needed);
  // The scrolled area holding the sections; null before CreateWindow.
  CJIXScrolled* GetSectionsArea() const { return m_scroller; }

private:
  // Gives the sections their width and height in a side of client size `side`.
  void FitSections(const wxSize& side);

  std::map<JIXIDS, CJIXPanel*> m_sections;
  CJIXScrolled* m_scroller = nullptr;
  wxWrapSizer* m_wrap = nullptr;
  wxSizerItem* m_strut = nullptr;
};
