#include "app/gui/WxFileEvents.h"

#include "app/gui/CWxFileDialogs.h"
#include "app/main/CApp.h"

#include <wx/frame.h>

#include <memory>

namespace WxFileEvents {

void Bind(CApp& app, wxFrame& frame, bool unattended)
{
  app.SetFileDialogs(std::make_unique<CWxFileDialogs>(&frame, unattended));
  // The menu items reach the application through their features (CApp::OnCommandEvent).
  // The dropped path goes straight to the load: the last loaded file changes only once it is read.
  frame.Bind(wxEVT_DROP_FILES, [&app](wxDropFilesEvent& event) {
    if (app.IsBusy() || event.GetNumberOfFiles() < 1)
      return;
    app.LoadDroppedFile(event.GetFiles()[0].utf8_string());
  });
}

}
