#pragma once

#include <memory>
#include <string>
#include <vector>

namespace NJIX {
class CVal;
}

// What the value-tree explorer shows of the data tree, copied as texts on the UI thread right after
// a command, so that the window never reads the tree while a worker may change it. Computed nodes
// that are out of date are shown as such, never recomputed by the copy. Plain data, no window.
class CExplorerSnapshot {
public:
  // One node of the copy: the four column texts, and its children in the table's order.
  struct CNode {
    std::string name;
    // "?" without a value, "" for a table, a placeholder for long lists, else the value's text.
    std::string value;
    // The value type's name ("table", "int", ...); "" without a value.
    std::string type;
    // The value object's class, demangled ("NJIX::CVal"); "" without a value.
    std::string className;
    // A table whose entries were copied (an empty table is a container without children).
    bool container = false;
    CNode* parent = nullptr;
    std::vector<std::unique_ptr<CNode>> children;
  };

  // Longest int, float and double lists shown as text; longer ones show a placeholder.
  static constexpr std::size_t kMaxNumberListShown = 100;
  // Longest string list shown as text.
  static constexpr std::size_t kMaxStringListShown = 20;

  // The copy of `root` (may be null: one node without a value) under the name `name`.
  static std::unique_ptr<CNode> Take(const NJIX::CVal* root, const std::string& name);
  // The value column of one value (see CNode::value).
  static std::string ValueText(const NJIX::CVal& value);
  // The class name of the object, demangled, a leading "*" dropped.
  static std::string ClassName(const NJIX::CVal& value);
};
