/*
 * Feeds the data view from a snapshot: an item's ID is the raw address of a snapshot node, and the
 * null item stands for the invisible root above the single top node "App". Update replaces the
 * whole snapshot, which frees the nodes behind earlier items. The lookups therefore rely on
 * Cleared making the view drop those items and ask again.
 */
#include "app/frame/CExplorerTreeModel.h"

namespace {

CExplorerSnapshot::CNode* NodeOf(const wxDataViewItem& item)
{
  return static_cast<CExplorerSnapshot::CNode*>(item.GetID());
}

}

CExplorerTreeModel::CExplorerTreeModel(const NJIX::CVal* root) : m_value(root) {}

CExplorerTreeModel::~CExplorerTreeModel() = default;

void CExplorerTreeModel::Update()
{
  m_root = CExplorerSnapshot::Take(m_value, "App");
  Cleared();
}

wxString CExplorerTreeModel::GetColumnType(unsigned int column) const
{
  (void)column;
  return "string";
}

void CExplorerTreeModel::GetValue(wxVariant& value, const wxDataViewItem& item, unsigned int column) const
{
  const CExplorerSnapshot::CNode* node = NodeOf(item);
  if (node == nullptr) {
    value = wxString();
    return;
  }
  switch (column) {
  case 0:
    value = wxString::FromUTF8(node->name);
    break;
  case 1:
    value = wxString::FromUTF8(node->value);
    break;
  case 2:
    value = wxString::FromUTF8(node->type);
    break;
  case 3:
    value = wxString::FromUTF8(node->className);
    break;
  default:
    value = wxString();
    break;
  }
}

bool CExplorerTreeModel::SetValue(const wxVariant& value, const wxDataViewItem& item, unsigned int column)
{
  (void)value;
  (void)item;
  (void)column;
  // The value is dropped: the snapshot stays as copied, whatever the view passes.
  return true;
}

bool CExplorerTreeModel::IsEnabled(const wxDataViewItem& item, unsigned int column) const
{
  (void)item;
  (void)column;
  return true;
}

wxDataViewItem CExplorerTreeModel::GetParent(const wxDataViewItem& item) const
{
  const CExplorerSnapshot::CNode* node = NodeOf(item);
  // For "App" the parent is null, which gives the invisible root item.
  return wxDataViewItem(node == nullptr ? nullptr : node->parent);
}

bool CExplorerTreeModel::IsContainer(const wxDataViewItem& item) const
{
  const CExplorerSnapshot::CNode* node = NodeOf(item);
  return node == nullptr || node->container;
}

bool CExplorerTreeModel::HasContainerColumns(const wxDataViewItem& item) const
{
  (void)item;
  // Without this the view would show only the first column for tables, leaving out their type and
  // class.
  return true;
}

unsigned int CExplorerTreeModel::GetChildren(const wxDataViewItem& item, wxDataViewItemArray& children) const
{
  const CExplorerSnapshot::CNode* node = NodeOf(item);
  if (node == nullptr) {
    // Before the first Update there is no top node to show.
    if (!m_root)
      return 0;
    children.Add(wxDataViewItem(m_root.get()));
    return 1;
  }
  for (const auto& child : node->children)
    children.Add(wxDataViewItem(child.get()));
  return unsigned(node->children.size());
}
