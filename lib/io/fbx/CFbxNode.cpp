/*
 * Searches, edits and compares a tree of records. Lookups are linear scans by name over the direct
 * children, and names may repeat, so the first match stands for the name unless a method takes
 * them all. Pointers and references handed out lead into m_Children, so they can go stale once
 * that vector grows or shrinks.
 */
#include "lib/io/fbx/CFbxNode.h"

#include <algorithm>

namespace NJIX {

const CFbxNode* CFbxNode::FindChild(const std::string& name) const {
  for (const CFbxNode& child : m_Children)
    if (child.m_Name == name)
      return &child;
  return nullptr;
}

CFbxNode* CFbxNode::FindChild(const std::string& name) {
  // The cast to const picks the other overload; without it this method would call itself forever.
  // Dropping const again is legal because the object is not const here.
  return const_cast<CFbxNode*>(static_cast<const CFbxNode*>(this)->FindChild(name));
}

std::vector<const CFbxNode*> CFbxNode::FindChildren(const std::string& name) const {
  std::vector<const CFbxNode*> found;
  for (const CFbxNode& child : m_Children)
    if (child.m_Name == name)
      found.push_back(&child);
  return found;
}

const CFbxValue* CFbxNode::ChildProp(const std::string& name, std::size_t i) const {
  const CFbxNode* child = FindChild(name);
  if (!child || i >= child->m_Props.size())
    return nullptr;
  return &child->m_Props[i];
}

CFbxNode& CFbxNode::AddChild(std::string name, std::vector<CFbxValue> props) {
  m_Children.emplace_back(std::move(name), std::move(props));
  return m_Children.back();
}

CFbxNode& CFbxNode::SetChild(const std::string& name, std::vector<CFbxValue> props) {
  // Later children of the same name keep their old properties.
  if (CFbxNode* child = FindChild(name)) {
    child->m_Props = std::move(props);
    return *child;
  }
  return AddChild(name, std::move(props));
}

std::size_t CFbxNode::RemoveChildren(const std::string& name) {
  const auto before = m_Children.size();
  std::erase_if(m_Children, [&](const CFbxNode& child) { return child.m_Name == name; });
  return before - m_Children.size();
}

bool CFbxNode::operator==(const CFbxNode& other) const {
  return m_Name == other.m_Name && m_Props == other.m_Props && m_Children == other.m_Children;
}

std::string CFbxNode::FirstDifference(const CFbxNode& a, const CFbxNode& b, const std::string& path) {
  const std::string here = path + "/" + a.m_Name;
  if (a.m_Name != b.m_Name)
    return here + ": name differs from '" + b.m_Name + "'";
  if (a.m_Props.size() != b.m_Props.size())
    return here + ": " + std::to_string(a.m_Props.size()) + " properties against " + std::to_string(b.m_Props.size());
  for (std::size_t i = 0; i < a.m_Props.size(); ++i)
    if (a.m_Props[i] != b.m_Props[i])
      return here + ": property " + std::to_string(i) + " " + a.m_Props[i].Describe() + " against " +
             b.m_Props[i].Describe();
  // Pairs are compared before the counts, so a record lost from the middle is reported where the
  // lists part: A, B, C against A, C gives a name difference at [1], not 3 children against 2.
  const std::size_t common = std::min(a.m_Children.size(), b.m_Children.size());
  for (std::size_t i = 0; i < common; ++i) {
    std::string diff = FirstDifference(a.m_Children[i], b.m_Children[i], here + "[" + std::to_string(i) + "]");
    if (!diff.empty())
      return diff;
  }
  if (a.m_Children.size() != b.m_Children.size())
    return here + ": " + std::to_string(a.m_Children.size()) + " children against " +
           std::to_string(b.m_Children.size());
  return "";
}

} // namespace NJIX
