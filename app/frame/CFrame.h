#pragma once

#include "app/viewport/CFeatureViewport.h"

#include <wx/frame.h>

#include <functional>
#include <string>

class wxSplitterWindow;

// The main window: menus, status bar and the 3D and UV views side by side. Made first as a bare
// top-level window; Create() fills it once the features exist.
class CFrame : public wxFrame {
public:
  CFrame(const wxString& title, const wxPoint& pos, const wxSize& size, long style = wxDEFAULT_FRAME_STYLE);

  // Builds the menus, the status bar and the view splitter with both viewports. `exeFolder` (with
  // its trailing '/') holds the window icon "logo512x512.png"; a missing icon is no error.
  void Create(const std::string& exeFolder);

  // "name - TalvoUV <version>", or the program alone for an empty name.
  void SetFrameTitle(const std::string& fileName);

  CFeatureViewport::CWindowViewport* GetViewport3D() const { return m_viewport3D; }
  CFeatureViewport::CWindowViewport* GetViewportUV() const { return m_viewportUV; }
  // Whether either view has set up OpenGL at its first paint.
  bool ViewsGLInitialised() const;

  // Asked when the window is to close, before it is destroyed; false keeps it open (when it may).
  void SetOnClose(std::function<bool(bool canVeto)> onClose) { m_onClose = std::move(onClose); }

private:
  void BuildMenus();
  void OnClose(wxCloseEvent& event);

  wxSplitterWindow* m_splitter = nullptr;
  CFeatureViewport::CWindowViewport* m_viewport3D = nullptr;
  CFeatureViewport::CWindowViewport* m_viewportUV = nullptr;
  std::function<bool(bool canVeto)> m_onClose;
};
