/*
 * Shows a message that the user can silence for good, after filling its text to a fixed width.
 * Show reads a bool preference first, asks through the caller's function or a wxWidgets dialog,
 * and hands back whether to go on. Hotkeys are off only while the question is open.
 */
#include "app/panels/NInformationBox.h"

#include "app/base/CAppData.h"
#include "app/base/CAppPrefs.h"
#include "app/main/CApp.h"

#include <wx/app.h>
#include <wx/richmsgdlg.h>

#include <algorithm>

namespace NInformationBox {

std::string Wrapped(const std::string& message, std::size_t columns)
{
  std::string out;
  std::size_t begin = 0;
  // Each paragraph (the text between line ends) is filled word by word; runs of spaces collapse.
  while (true) {
    // A failed find gives npos, which the minimum turns into the text's end, so the last paragraph
    // needs no case of its own.
    const std::size_t end = std::min(message.find('\n', begin), message.size());
    std::size_t length = 0;
    for (std::size_t at = begin; at < end;) {
      const std::size_t space = std::min(message.find(' ', at), end);
      const std::size_t word = space - at;
      if (word > 0) {
        // The 1 is the joining space: with 10 columns, "hello" and "world" need 5 + 1 + 5 = 11, so
        // the line breaks.
        if (length > 0 && length + 1 + word > columns) {
          out += '\n';
          length = 0;
        } else if (length > 0) {
          out += ' ';
          ++length;
        }
        out.append(message, at, word);
        length += word;
      }
      at = space + 1;
    }
    if (end == message.size())
      return out;
    out += '\n';
    begin = end + 1;
  }
}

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
    wxRichMessageDialog dialog(frame, wxString::FromUTF8(Wrapped(message)), "Information",
                               wxOK | (withCancel ? wxCANCEL : 0) | wxICON_INFORMATION);
    dialog.ShowCheckBox("Don't show this dialog again", false);
    ok = dialog.ShowModal() == wxID_OK;
    dontShowAgain = dialog.IsCheckBoxChecked();
  }
  app.EnableHotkeys(true);
  // A tick counts even together with Cancel; later calls then return true without asking.
  if (dontShowAgain)
    app.GetPrefs().SetBool(preference) = false;
  return ok || !withCancel;
}

}
