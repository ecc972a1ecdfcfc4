#include "app/gui/WxFileEvents.h"

#include "app/gui/CWxFileDialogs.h"
#include "app/main/CApp.h"

#include <wx/frame.h>

#include <memory>

namespace WxFileEvents {

void Bind(CApp& app, wxFrame& frame, bool unattended)
{
  app.SetFileDialogs(std::make_unique<CWxFileDialogs>(&frame, unattended));
  const auto onItem = [&app](wxCommandEvent& event) {
    if (!app.IsBusy())
      app.OnFileEvent(event.GetId());
  };
  frame.Bind(wxEVT_MENU, onItem, JIXID_LOAD_FILE_SELECTOR_UI, JIXID_LOAD_RECENT_7_UI);
  for (int id : {JIXID_SAVE_LOADED_NAME_UI, JIXID_SAVE_AS_UI, JIXID_SAVE_INCREMENT_UI, JIXID_LOAD_TEXTURE_MAP_UI})
    frame.Bind(wxEVT_MENU, onItem, id);
  // The dropped path goes straight to the load: the last loaded file changes only once it is read.
  frame.DragAcceptFiles(true);
  frame.Bind(wxEVT_DROP_FILES, [&app](wxDropFilesEvent& event) {
    if (app.IsBusy() || event.GetNumberOfFiles() < 1)
      return;
    app.LoadDroppedFile(event.GetFiles()[0].utf8_string());
  });
}

}
