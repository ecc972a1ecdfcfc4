#include "app/gui/WxFileEvents.h"

#include "app/gui/CWxFileDialogs.h"
#include "app/main/CApp.h"

#include <wx/frame.h>

#include <memory>

namespace WxFileEvents {

void Bind(CApp& app, wxFrame& frame, bool unattended)
{
  app.SetFileDialogs(std::make_unique<CWxFileDialogs>(&frame, unattended));
  // The menu items reach the application through their features (CApp::OnCommandEvent); dropped
  // files through the frame (CFrame::OnDragAndDrop).
}

}
