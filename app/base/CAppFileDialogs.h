#pragma once

#include <optional>
#include <string>

// What the file actions ask the user through the toolkit: the open and save dialogs, the texture
// file selector, the clipboard and the yes/no/cancel prompt before a load. The interface implements
// it with the toolkit's modal dialogs; tests answer it themselves. UI thread only; every call
// returns once the user has answered.
class CAppFileDialogs {
public:
  // Answers of a yes/no/cancel prompt.
  enum ANSWERS { ANSWER_YES = 0, ANSWER_NO = 1, ANSWER_CANCEL = 2 };

  // What the save dialog answered: the chosen path and the index of the chosen filter.
  struct CSaveChoice {
    std::string path;
    int filterIndex = 0;
  };

  virtual ~CAppFileDialogs() = default;

  // The open dialog ("File Load"): `defaultFile` preselected, `filter` in the toolkit's
  // "description|pattern|..." form. The chosen path, or nothing when the user did not press OK.
  virtual std::optional<std::string> AskOpenPath(const std::string& defaultFile, const std::string& filter) = 0;
  // The save dialog ("File Save As", asks before overwriting): opens in `folder` with `name`, the
  // filter `filterIndex` preselected. Nothing when the user cancelled.
  virtual std::optional<CSaveChoice> AskSavePath(const std::string& folder, const std::string& name,
                                                 const std::string& filter, int filterIndex) = 0;
  // The file selector for a texture image, titled `message`; "" when cancelled.
  virtual std::string AskTexturePath(const std::string& message, const std::string& filter) = 0;
  // The clipboard's plain text: nothing when the clipboard cannot be opened, "" when it holds no
  // text.
  virtual std::optional<std::string> ClipboardText() = 0;
  // A modal yes/no/cancel question with a warning icon.
  virtual ANSWERS AskYesNoCancel(const std::string& caption, const std::string& text) = 0;
};
