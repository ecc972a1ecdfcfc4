#pragma once

#include "app/widgets/CFeaturePanel.h"
#include "lib/core/CVector3.h"

#include <wx/event.h>
#include <wx/weakref.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// The preferences dialog ("Preferences Dialog"): every persistent preference of "Prefs" as a bound
// control, in two columns of boxes. Beyond the binders it browses for the grid texture, the
// external editor and the auto-save folder (each path checked before it is stored: a readable
// image, an executable file, a writable folder), regenerates the checkerboard and reloads the grid
// texture, applies a new undo depth to the library, resets every preference after asking, saves
// the preferences when closed and re-applies the interface theme when its colours change. Shown
// while "Vars.UI.Display.DialogPreferencesShown" is true. UI thread.
class CFeaturePreferences : public CFeaturePanel {
public:
  // Registers the 54 controls; with a parent, builds the window as a floating frame.
  CFeaturePreferences(wxWindow* parent, int id);
  ~CFeaturePreferences() override;

  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  wxWindow* GetWindow() const { return m_window.get(); }

  // Browsers (705, 734, 737), checked paths typed with Enter (704, 733, 736) and the reset (716).
  void OnCommandEvent(CCommandEvent& event) override;
  // The undo depth (710) and the checkerboard (712, 713), from the value the event carries.
  void OnSpinEvent(CCommandEvent& event) override;
  // Saves the preferences, then hides the dialog through its flag; the window stays.
  void OnCloseEvent(wxCloseEvent& event);
  // The theme watch: the contrast and the two interface colours, each change applied once.
  // CExBadType when a theme colour holds no vector3d.
  void UpdateFromData(const NJIX::CRef& data) override;
  // Never skipped: the theme follows the preferences while the dialog is hidden.
  bool Skipable() override;
  // Lays the window out again, so rows whose controls changed size re-flow.
  void DataToUI() override;

  // The file selectors' filter of the image formats the texture loader decodes: one entry with
  // every pattern, then one entry per format; `formats` holds (name, extensions) pairs.
  static std::string ImageWildcard(const std::vector<std::pair<std::string, std::vector<std::string>>>& formats);
  // The formats the toolkit's image handlers decode (the ones the view textures are read with).
  static std::vector<std::pair<std::string, std::vector<std::string>>> DecodedImageFormats();
  // The help text of an FBX version toggle: the file version the FBX layer writes for the stored
  // name `version` ("" is the layer's default).
  static std::string FbxVersionHelp(const std::string& version);

  // What is wrong with a path before it is stored ("" when nothing, and for the empty path, which
  // stands for the built-in choice): the editor must be a file the user may run, the auto-save
  // folder a folder the user may write in, the grid texture a readable image.
  static std::string EditorProblem(const std::string& path);
  static std::string FolderProblem(const std::string& path);
  std::string TextureProblem(const std::string& path) const;

  // Stand in for the toolkit's selectors when set (tests); "" is Cancel. The file chooser gets the
  // message and the filter.
  std::function<std::string(const std::string& message, const std::string& filter)> chooseFile;
  std::function<std::string(const std::string& message)> chooseFolder;
  // Paints the main window in the theme colours of the preferences (the interface sets it).
  std::function<void()> applyTheme;

private:
  std::string ChooseFile(const std::string& message, const std::string& filter);
  std::string ChooseFolder(const std::string& message);
  // Checks `path` for the text field or browser `id`; refused: a message and false.
  bool Accept(JIXIDS id, const std::string& path);
  // A text field confirmed with Enter: checked, stored, and for the grid texture loaded.
  void OnPathEntered(JIXIDS id, const std::string& typed);
  void Browse(JIXIDS id);
  void Reset();
  void ApplyTheme();

  wxWeakRef<wxWindow> m_window;
  // What the theme was last applied with; they start below any default, so the first refresh
  // applies the theme.
  double m_oldContrast = 0.0;
  NJIX::CVector3 m_oldBackground{0.0, 0.0, 0.0};
  NJIX::CVector3 m_oldForeground{0.0, 0.0, 0.0};
};
