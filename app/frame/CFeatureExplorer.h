#pragma once

#include "app/scripting/CFeature.h"

#include <wx/weakref.h>

class CApp;
class CExplorerTreeModel;
class wxCloseEvent;
class wxDataViewCtrl;
class wxFrame;
class wxWindow;

// The value-tree explorer (feature JIXID_CUSTOM_EXPLORER_DIALOG_UI): a debugging frame "Explorer"
// that shows the whole data tree as an expandable tree of name, value, type and class. While shown
// it copies the tree after every command (on the UI thread, in the refresh pass) and paints only
// that copy; hidden, it copies nothing. Its close box hides it through its variable. The toolkit
// owns the frame (a child of the main window); the feature only points to it. UI thread only.
class CFeatureExplorer : public CFeature {
public:
  CFeatureExplorer(CApp& app, wxWindow* parent, int id);
  // Destroys the window when it still exists.
  ~CFeatureExplorer() override;
  // Registers an explorer under `app` with its visibility variable and the toggle (Ctrl-Alt-E).
  static CFeatureExplorer& Register(CApp& app, wxWindow* parent);

  // The window; null once the toolkit destroyed it.
  wxFrame* GetWindow() const { return m_window.get(); }
  CExplorerTreeModel& GetModel() const { return *m_model; }

  // --- feature: rebuilds the copy unless the explorer is hidden.
  void UpdateFromData(const NJIX::CRef& data) override;
  void OnCommandEvent(CCommandEvent& event) override;
  void OnSpinDoubleEvent(CCommandEvent& event) override;

private:
  void OnCloseEvent(wxCloseEvent& event);

  CApp& m_app;
  wxWeakRef<wxFrame> m_window;
  // Held by the control too (reference counted by the toolkit); this reference keeps it alive as
  // long as the feature.
  CExplorerTreeModel* m_model = nullptr;
  wxDataViewCtrl* m_control = nullptr;
};
