/*
 * Passes window creation on in a chain: CreateWindow adds an extra style of 0, and DoCreateWindow
 * hands NWxFeatureControls the feature itself along with the unchanged arguments.
 */
#include "app/widgets/CFeaturePanel.h"

#include "app/widgets/NWxFeatureControls.h"

wxWindow* CFeaturePanel::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                      const wxString& title)
{
  return DoCreateWindow(parent, id, kind, size, title, 0);
}

wxWindow* CFeaturePanel::DoCreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                        const wxString& title, long style)
{
  return NWxFeatureControls::DoCreateWindow(*this, parent, id, kind, size, title, style);
}
