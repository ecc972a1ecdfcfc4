#pragma once

#include "app/widgets/CFeaturePanel.h"

#include <functional>
#include <memory>
#include <string>

class CProgressBar;

// The main window's info bar: the stop button beside the progress strip of the running task, the
// main colour-map panel and the "Support" buttons. It also owns the file, clipboard, undo, redo and
// unflatten features that only the menus and hotkeys reach. It answers undo, redo, stop and the
// two file-path features itself and hands the rest to the application's handler. UI thread only.
class CFeatureMainToolBar : public CFeaturePanel {
public:
  // Registers the toolbar's features. `colorMap`, when given, becomes feature 355 and its window
  // takes the middle of the strip; none leaves the middle empty.
  explicit CFeatureMainToolBar(std::unique_ptr<CFeaturePanel> colorMap = nullptr);

  // The strip (stop and progress, colour map, "Support"); made once by the main window.
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES type, const wxSize& size, const wxString& title) override;
  // 72 undo, 73 redo, 74 stop (also while a command runs), 141 copy the last loaded file's path,
  // 142 open its folder; any other id goes on to the application.
  void OnCommandEvent(CCommandEvent& event) override;

  // The progress strip; null before CreateWindow.
  CProgressBar* GetProgressBar() const { return m_progress; }

  // What 141 puts on the clipboard: the last loaded file as a file name ("" when none); false when
  // the clipboard cannot be opened (then nothing is logged). The toolkit's clipboard by default.
  using ClipboardWriter = std::function<bool(const std::string& text)>;
  void SetClipboardWriter(ClipboardWriter writer) { m_clipboard = std::move(writer); }
  // The folder 142 opens for a path: the text before its last "/" (backslashes count as "/"); ""
  // for a path without a folder.
  static std::string ContainingFolder(const std::string& path);

private:
  void CopyFilePath();
  void OpenContainingFolder();

  CProgressBar* m_progress = nullptr;
  ClipboardWriter m_clipboard;
};
