#include "app/viewport/CFeatureViewport.h"

#include "app/base/CAppData.h"
#include "app/base/CAppPrefs.h"
#include "app/gl/CGLCanvas.h"
#include "lib/core/CEx.h"

#include <wx/sizer.h>

CFeatureViewport::CFeatureViewport(wxWindow* parent, int id, bool is3D)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER), m_is3D(is3D)
{
  m_canvas = new CGLCanvas(this, id, is3D);
  try {
    m_canvas->ReadSettings(CAppData::GetPrefs());
  } catch (const NJIX::CEx&) {
    // No application yet (a panel built alone): the camera keeps its defaults.
  }
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(m_canvas, 1, wxEXPAND);
  SetSizer(sizer);
}
