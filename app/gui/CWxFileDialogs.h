#pragma once

#include "app/base/CAppFileDialogs.h"

#include <wx/weakref.h>
#include <wx/window.h>

// The toolkit's side of the file actions' questions: plain file dialogs without extra controls, the
// file selector, the clipboard and a message dialog. In unattended runs nothing waits for a click:
// every dialog counts as cancelled. UI thread only.
class CWxFileDialogs : public CAppFileDialogs {
public:
  // `frame` parents the open dialog (the others have none, as the program always showed them).
  CWxFileDialogs(wxWindow* frame, bool unattended);

  std::optional<std::string> AskOpenPath(const std::string& defaultFile, const std::string& filter) override;
  std::optional<CSaveChoice> AskSavePath(const std::string& folder, const std::string& name,
                                         const std::string& filter, int filterIndex) override;
  std::string AskTexturePath(const std::string& message, const std::string& filter) override;
  std::optional<std::string> ClipboardText() override;
  ANSWERS AskYesNoCancel(const std::string& caption, const std::string& text) override;

private:
  // Cleared by the toolkit when the frame is destroyed.
  wxWeakRef<wxWindow> m_frame;
  bool m_unattended;
};
