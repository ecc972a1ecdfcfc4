#pragma once

#include "app/frame/CExplorerSnapshot.h"

#include <wx/dataview.h>

#include <memory>

namespace NJIX {
class CVal;
}

// The explorer's tree as the toolkit's data view sees it: four text columns (name, value, type,
// class) over a CExplorerSnapshot of the data tree. Read-only. Update() copies the tree afresh; the
// view then reads only the copy, never the live tree. UI thread only.
class CExplorerTreeModel : public wxDataViewModel {
public:
  // `root` is the application's data tree (not owned); nothing is copied before Update().
  explicit CExplorerTreeModel(const NJIX::CVal* root);
  ~CExplorerTreeModel() override;

  // Copies the whole tree into a new root node "App" and tells the view everything changed.
  void Update();
  // The copied root; null before the first Update.
  const CExplorerSnapshot::CNode* GetRoot() const { return m_root.get(); }

  // --- wxDataViewModel
  unsigned int GetColumnCount() const override { return 4; }
  wxString GetColumnType(unsigned int column) const override;
  void GetValue(wxVariant& value, const wxDataViewItem& item, unsigned int column) const override;
  bool SetValue(const wxVariant& value, const wxDataViewItem& item, unsigned int column) override;
  bool IsEnabled(const wxDataViewItem& item, unsigned int column) const override;
  wxDataViewItem GetParent(const wxDataViewItem& item) const override;
  bool IsContainer(const wxDataViewItem& item) const override;
  bool HasContainerColumns(const wxDataViewItem& item) const override;
  unsigned int GetChildren(const wxDataViewItem& item, wxDataViewItemArray& children) const override;

private:
  std::unique_ptr<CExplorerSnapshot::CNode> m_root;
  const NJIX::CVal* m_value;
};
