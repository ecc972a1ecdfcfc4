#include "app/viewport/CFeatureViewport.h"

#include "app/gl/CGLCanvas.h"

#include <wx/sizer.h>

CFeatureViewport::CFeatureViewport(wxWindow* parent, int id, bool is3D)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER), m_is3D(is3D)
{
  m_canvas = new CGLCanvas(this, id, is3D);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(m_canvas, 1, wxEXPAND);
  SetSizer(sizer);
}
