#pragma once

#include "app/commands/JIXIDS.h"
#include "app/viewport/CFeatureViewport.h"

#include <wx/frame.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CFeature;
class CGLCanvas;
class CJIXPanel;
class CJIXScrolled;
class CJIXSplitterPanel;
class wxBoxSizer;
class wxGLCanvas;
class wxGLContext;

// The main window: menus, a one-field status bar and five blocks in its client area: the info bar
// (main toolbar), the horizontal panel bar, the edit-mode bar, the splitter of the 3D view and the
// UV side and the vertical panel bar. Three preferences place the bars; the frame owns the one GL
// context every canvas draws with. Made first as a bare top-level window; Create() fills it once the
// features exist. UI thread only.
class CFrame : public wxFrame {
public:
  // Makes a feature's window for a place of the frame: (feature, parent, id, window kind, size).
  using WindowMaker = std::function<wxWindow*(CFeature& feature, wxWindow* parent, int id, int kind, const wxSize& size)>;

  // The three layout preferences ("Prefs.UI.Frame.LayoutOptions.*").
  struct CLayoutOptions {
    bool infoBarOnTop = false;
    bool horizontalPanelBarOnTop = true;
    bool editModeBarOnLeft = true;
    bool operator==(const CLayoutOptions&) const = default;
  };

  CFrame(const wxString& title, const wxPoint& pos, const wxSize& size, long style = wxDEFAULT_FRAME_STYLE);
  ~CFrame() override;

  // Builds the menus from the features of `root`, the status bar, both panel bars with their
  // panels, the info and edit-mode bars, the view splitter (the 3D view and the UV side panel, 333)
  // and both sizers. `exeFolder` (with its trailing '/') holds the window icon "logo512x512.png"; a
  // missing icon is no error. Every id placed must be registered below `root` (CEx otherwise);
  // `root` outlives the frame.
  void Create(CFeature& root, const std::string& exeFolder);
  // Another way than CFeaturePanel::CreateWindow to make the window of feature `id` (set before
  // Create).
  void SetWindowMaker(JIXIDS id, WindowMaker maker) { m_makers[id] = std::move(maker); }

  // Refill the vertical main sizer and the horizontal middle sizer from the layout preferences;
  // calling them again gives the same layout.
  void FillMainSizer();
  void FillMiddleSizer();
  // Shows the views "Vars.Layout.ViewportsMode" names (0 both, 1 the 3D view alone, 2 the UV side
  // alone) and lays the splitter out, the kept one filling it.
  void ShowViews();
  // Both refills, the views, the frame's layout and PostSizeEvent: a window was shown or hidden or a layout
  // preference changed.
  void Relayout();
  // Posts size events to the UV side, both bars (content first) and the frame.
  void PostSizeEvent();
  // The window's least client size: what its sizer asks for with the top bar in one row.
  void UpdateMinSize();
  // The layout preferences as the application holds them now (defaults where absent).
  CLayoutOptions ReadLayoutOptions() const;
  // The preferences the sizers were last filled with.
  const CLayoutOptions& GetAppliedLayout() const { return m_applied; }

  // The one GL context of all canvases, made on the first call for `canvas`.
  std::shared_ptr<wxGLContext> GetGLContext(wxGLCanvas* canvas);

  // The window of a first start (no stored size): 90% of the screen's work area `workArea`, centred
  // in it.
  static wxRect FirstStartRect(const wxRect& workArea);

  // "name - TalvoUV <version>", or the program alone for an empty name; the whole path is shown.
  void SetFrameTitle(const std::string& fileName);
  static std::string FrameTitle(const std::string& fileName);

  // --- prompts, dropped files, help and about
  // The close box and the Quit item (the application calls it with a close event of its own): the
  // close hook decides (unsaved work, a running command) and, once it lets the window go, the stop
  // hook ends the running work (asks the task and scripts to stop and joins them) before the frame
  // is destroyed. A close the hook refuses leaves the frame as it was.
  void OnClose(wxCloseEvent& event);
  // The end of a close that was let through: the stop hook, then the frame's destruction (once).
  void CloseNow();
  // Before every load: the load hook's answer ("Save changes before load ?"); true without one.
  bool SaveBeforeLoad();
  // The first dropped path, taken as UTF-8 with every backslash turned into "/", goes to the drop
  // hook; further paths are ignored.
  void OnDragAndDrop(wxDropFilesEvent& event);
  // The path a drop hands on: UTF-8, backslashes as "/".
  static std::string DroppedPath(const wxString& path);
  // Asks the help hook to write the page of every feature's help and opens it in the browser.
  void OnCommandHelp(wxCommandEvent& event);
  // The modal about box: the program's name, version and build, on an HTML page.
  void OnAbout(wxCommandEvent& event);
  // The about page's HTML.
  static std::string AboutPage();

  void SetOnSaveBeforeLoad(std::function<bool()> ask) { m_saveBeforeLoad = std::move(ask); }
  void SetOnDrop(std::function<void(const std::string& path)> drop) { m_onDrop = std::move(drop); }
  // Ends the running work before the frame goes (the close goes ahead).
  void SetOnStopWork(std::function<void()> stop) { m_stopWork = std::move(stop); }
  void SetOnCommandHelp(std::function<void()> help) { m_commandHelp = std::move(help); }

  CFeatureViewport::CWindowViewport* GetViewport3D() const;
  // The UV view, inside the UV side panel.
  CFeatureViewport::CWindowViewport* GetViewportUV() const;
  // The UV side panel's window (feature 333), the splitter's right pane.
  wxWindow* GetSideUV() const { return m_sideUV; }
  // The canvas of a view; null before Create.
  CGLCanvas* GetCanvas(bool is3D) const;
  // Whether either view has set up OpenGL at its first paint.
  bool ViewsGLInitialised() const;

  // --- the blocks, for the layout's users and tests
  wxBoxSizer* GetMainSizer() const { return m_mainSizer; }
  wxBoxSizer* GetMiddleSizer() const { return m_middleSizer; }
  CJIXPanel* GetInfoBar() const { return m_infoBar; }
  CJIXPanel* GetEditModeBar() const { return m_editModeBar; }
  CJIXScrolled* GetHorizontalBar() const { return m_horizontalBar; }
  CJIXScrolled* GetVerticalBar() const { return m_verticalBar; }
  CJIXSplitterPanel* GetSplitter() const { return m_splitter; }
  // The expandable panel that holds feature `id` in a bar; null when none.
  CJIXPanel* GetBarPanel(JIXIDS id) const;
  // Every expandable panel of both bars, by the feature it holds.
  const std::map<JIXIDS, CJIXPanel*>& GetBarPanels() const { return m_barPanels; }
  int GetBorder() const { return m_border; }

  // Asked when the window is to close, before it is destroyed; false keeps it open (when it may).
  void SetOnClose(std::function<bool(bool canVeto)> onClose) { m_onClose = std::move(onClose); }
  // Told first thing in the destructor, while the frame is still whole: whoever keeps a pointer to
  // it lets go before its windows (the log window among them) are torn down.
  void SetOnDestroy(std::function<void()> onDestroy) { m_onDestroy = std::move(onDestroy); }

  // One panel of a bar (the tables in CFrame.cpp).
  struct CBarPanel;

private:
  // A frame whose windows are torn down before it still gets size events: they find no bar.
  void OnHorizontalBarDestroyed(wxWindowDestroyEvent& event);
  void BuildBars();
  CJIXScrolled* MakeBar(bool vertical);
  CJIXPanel* MakeBarPanel(const CBarPanel& place, wxWindow* content, bool horizontalBar);
  CJIXPanel* MakeToolBar(JIXIDS feature, int toggle);
  wxWindow* MakeWindow(JIXIDS id, wxWindow* parent, int kind, const wxSize& size);

  CFeature* m_root = nullptr;
  int m_border = 5;
  std::map<JIXIDS, WindowMaker> m_makers;
  std::map<JIXIDS, CJIXPanel*> m_barPanels;
  CJIXPanel* m_infoBar = nullptr;
  CJIXPanel* m_editModeBar = nullptr;
  CJIXScrolled* m_verticalBar = nullptr;
  CJIXScrolled* m_horizontalBar = nullptr;
  CJIXSplitterPanel* m_splitter = nullptr;
  wxWindow* m_view3D = nullptr;
  wxWindow* m_sideUV = nullptr;
  wxBoxSizer* m_mainSizer = nullptr;
  wxBoxSizer* m_middleSizer = nullptr;
  CLayoutOptions m_applied;
  std::shared_ptr<wxGLContext> m_glContext;
  std::function<bool(bool canVeto)> m_onClose;
  std::function<void()> m_onDestroy;
  std::function<bool()> m_saveBeforeLoad;
  std::function<void(const std::string&)> m_onDrop;
  std::function<void()> m_stopWork;
  std::function<void()> m_commandHelp;
  bool m_closing = false;
};
