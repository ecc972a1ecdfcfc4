#include "app/panels/CFeaturePlaceholder.h"

#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/NWxText.h"
#include "lib/core/CRef.h"

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

CFeaturePlaceholder::CFeaturePlaceholder(std::string name, std::vector<CTitleToggle> toggles, wxWindow* parent,
                                         JIXIDS dialogToggle)
    : m_name(std::move(name)), m_dialogToggle(dialogToggle)
{
  SetLabel(m_name);
  for (const CTitleToggle& toggle : toggles)
    RegToggle(toggle.id, NJixIds::MacroName(toggle.id), toggle.label, "", "Not available yet.", -1, -1)
        .SetEnableCondition(NJIX::CRef(false));
  if (dialogToggle != JIXID_NONE && parent != nullptr)
    m_dialog = CreateWindow(parent, wxID_ANY, WIN_FRAME, wxSize(320, 80), NWxText::FromBytes(m_name));
}

wxWindow* CFeaturePlaceholder::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                            const wxString& title)
{
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  auto* text = new wxStaticText(window, wxID_ANY, NWxText::FromBytes(Text()));
  // A narrow bar (the edit-mode strip) stays narrow.
  text->Wrap(160);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(text, 1, wxEXPAND | wxALL, GetBorder());
  window->SetSizer(sizer);
  if (kind == WIN_FRAME) {
    // Closing only hides the window: the toggle that shows it goes off.
    window->Bind(wxEVT_CLOSE_WINDOW, [this, window](wxCloseEvent& event) {
      // A close that cannot be vetoed goes on to the default handler, which destroys the frame.
      if (!event.CanVeto()) {
        event.Skip();
        return;
      }
      event.Veto();
      window->Hide();
      // The toggle need not be a child of this feature, so the search starts at the topmost one,
      // found when the window closes.
      CFeature* root = this;
      while (root->GetParent() != nullptr)
        root = root->GetParent();
      if (m_dialogToggle != JIXID_NONE)
        if (CFeature* toggle = root->FindFeatRecursive(m_dialogToggle))
          toggle->OnControlValue(0, "");
    });
  }
  return window;
}
