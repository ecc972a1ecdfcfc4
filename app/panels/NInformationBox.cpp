#include "app/panels/NInformationBox.h"

#include "app/base/CAppData.h"
#include "app/base/CAppPrefs.h"
#include "app/main/CApp.h"

#include <wx/app.h>
#include <wx/richmsgdlg.h>

namespace NInformationBox {

bool Show(const std::string& preference, const std::string& message, bool withCancel, const Asker& ask)
{
  auto& app = dynamic_cast<CApp&>(CAppData::Current());
  if (!app.GetPrefs().GetBool(preference))
    return true;
  bool dontShowAgain = false;
  bool ok = false;
  app.EnableHotkeys(false);
  if (ask) {
    ok = ask(message, dontShowAgain);
  } else {
    wxWindow* frame = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
    wxRichMessageDialog dialog(frame, wxString::FromUTF8(message), "Information",
                               wxOK | (withCancel ? wxCANCEL : 0) | wxICON_INFORMATION);
    dialog.ShowCheckBox("Don't show this dialog again", false);
    ok = dialog.ShowModal() == wxID_OK;
    dontShowAgain = dialog.IsCheckBoxChecked();
  }
  app.EnableHotkeys(true);
  if (dontShowAgain)
    app.GetPrefs().SetBool(preference) = false;
  return ok || !withCancel;
}

}
