#pragma once

#include "lib/io/fbx/CFbxValue.h"

#include <string>
#include <vector>

namespace NJIX {

// One node record of an FBX file: a name, its properties and its child records, kept whole so a
// file can be written again with only chosen parts changed. The top level of a file is the
// children of an unnamed root record.
class CFbxNode {
public:
  CFbxNode() = default;
  explicit CFbxNode(std::string name, std::vector<CFbxValue> props = {})
      : m_Name(std::move(name)), m_Props(std::move(props)) {}

  // --- queries
  // First child of that name, or null.
  const CFbxNode* FindChild(const std::string& name) const;
  CFbxNode* FindChild(const std::string& name);
  // Children of that name, in order.
  std::vector<const CFbxNode*> FindChildren(const std::string& name) const;
  // Property i of the first child of that name, or null when either is missing.
  const CFbxValue* ChildProp(const std::string& name, std::size_t i = 0) const;

  // --- edits
  // Appends a child and answers it.
  CFbxNode& AddChild(std::string name, std::vector<CFbxValue> props = {});
  // Replaces the properties of the first child of that name (keeping its children and its place),
  // or appends a new child when there is none; answers the child.
  CFbxNode& SetChild(const std::string& name, std::vector<CFbxValue> props);
  // Removes every child of that name; answers how many went.
  std::size_t RemoveChildren(const std::string& name);

  // Same name, properties and children, recursively.
  bool operator==(const CFbxNode& other) const;
  bool operator!=(const CFbxNode& other) const { return !(*this == other); }
  // Where two trees first differ, as a slash path with a short reason; empty when equal. For
  // test messages.
  static std::string FirstDifference(const CFbxNode& a, const CFbxNode& b, const std::string& path = "");

  // --- data
  std::string m_Name;
  std::vector<CFbxValue> m_Props;
  std::vector<CFbxNode> m_Children;
};

// A whole FBX file as records: the file version (7100 to 7500 for binary files) and the top-level
// records as children of the root.
class CFbxDocument {
public:
  unsigned m_Version = 7400;
  CFbxNode m_Root;
};

} // namespace NJIX
