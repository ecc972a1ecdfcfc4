#pragma once

#include "app/scripting/CFeature.h"

#include <wx/frame.h>

class CApp;
class CExplorerTreeModel;
class wxCloseEvent;
class wxDataViewCtrl;

// The value-tree explorer (feature JIXID_CUSTOM_EXPLORER_DIALOG_UI): a debugging frame that shows
// the whole data tree as an expandable tree of name, value, type and class. While shown it copies
// the tree after every command (on the UI thread, in the refresh pass) and paints only that copy;
// hidden, it copies nothing. Its close box hides it through its variable. UI thread only.
class CFeatureExplorer : public wxFrame, public CFeature {
public:
  CFeatureExplorer(CApp& app, wxWindow* parent, int id);
  ~CFeatureExplorer() override;
  // Registers an explorer under `app` with its visibility variable and the toggle (Ctrl-Alt-E).
  static CFeatureExplorer& Register(CApp& app, wxWindow* parent);

  CExplorerTreeModel& GetModel() const { return *m_model; }
  wxDataViewCtrl* GetControl() const { return m_control; }

  // --- feature: rebuilds the copy unless the explorer is hidden.
  void UpdateFromData(const NJIX::CRef& data) override;
  void OnCommandEvent(CCommandEvent& event) override;
  void OnSpinDoubleEvent(CCommandEvent& event) override;

private:
  void OnCloseEvent(wxCloseEvent& event);

  CApp& m_app;
  // Shared with the control, which holds a reference of its own.
  CExplorerTreeModel* m_model = nullptr;
  wxDataViewCtrl* m_control = nullptr;
};
