#pragma once

#include "lib/ValTypes.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace NJIX {

class CVal;
class CTable;
class CBox3D;
class CBox2D;
class CVector3;
class CMatrix3;

// Counted shared handle to a value node: the one shared owner of the value tree.
// The count lives in the node (intrusive), so a handle is one pointer and a copy
// costs one increment; two handles made from the same raw node share its count.
// Not thread-safe by design: a tree is used by one thread at a time.
//
// Constness is deep: a const handle gives read-only access to its node. A copy
// of a const handle is writable again (Ref(path) gives such a copy on purpose).
class CRef {
public:
  // How a value's property bits are tested against a mask (m = mask & bits).
  enum FILTERS : std::uint32_t {
    FILTER_ANY = 0,    // m != 0
    FILTER_ALL = 1,    // m == mask
    FILTER_NONE = 2,   // m == 0
    FILTER_NOT_ALL = 3 // m != mask
    // any other value lets everything pass
  };
  // How bits are put on a value.
  enum APPLYPROPS : std::uint32_t {
    APPLY_OR = 0,   // bits added
    APPLY_SET = 1,  // bits become exactly the given ones
    APPLY_CLEAR = 2 // bits removed
    // any other value changes nothing
  };

  // --- construction and ownership
  // Empty handle.
  CRef() noexcept = default;
  CRef(std::nullptr_t) noexcept {}
  // Takes shared ownership of a heap node (may be null); the node is deleted
  // through its virtual destructor when its last handle goes.
  explicit CRef(CVal* val) noexcept;
  CRef(const CRef& other) noexcept;
  CRef(CRef&& other) noexcept : m_val(other.m_val) { other.m_val = nullptr; }
  CRef& operator=(const CRef& other) noexcept;
  CRef& operator=(CRef&& other) noexcept;
  ~CRef();

  // New node of `type` with its default payload (0, empty, unset box, ...).
  explicit CRef(VALTYPES type, VALPROPS props = VP_NONE);
  // New node holding a copy of the value, of the matching type.
  explicit CRef(int value, VALPROPS props = VP_NONE);
  explicit CRef(float value, VALPROPS props = VP_NONE);
  explicit CRef(double value, VALPROPS props = VP_NONE);
  explicit CRef(bool value, VALPROPS props = VP_NONE);
  explicit CRef(const char* value, VALPROPS props = VP_NONE);
  explicit CRef(std::string value, VALPROPS props = VP_NONE);
  explicit CRef(std::vector<int> values, VALPROPS props = VP_NONE);
  explicit CRef(std::vector<float> values, VALPROPS props = VP_NONE);
  explicit CRef(std::vector<double> values, VALPROPS props = VP_NONE);
  explicit CRef(std::vector<bool> values, VALPROPS props = VP_NONE);
  explicit CRef(std::vector<std::string> values, VALPROPS props = VP_NONE);
  // "ints": each element's bits as a signed 32-bit integer.
  explicit CRef(const std::vector<unsigned>& values, VALPROPS props = VP_NONE);
  // "ints": the members in ascending order.
  explicit CRef(const std::set<int>& values, VALPROPS props = VP_NONE);
  // "table" holding a clone of the given table (children cloned).
  explicit CRef(const CTable& table, VALPROPS props = VP_NONE);
  explicit CRef(const CBox3D& value, VALPROPS props = VP_NONE);
  explicit CRef(const CVector3& value, VALPROPS props = VP_NONE);
  explicit CRef(const CMatrix3& value, VALPROPS props = VP_NONE);
  explicit CRef(const CBox2D& value, VALPROPS props = VP_NONE);

  // --- access (the node may be null)
  CVal* operator->() noexcept { return m_val; }
  const CVal* operator->() const noexcept { return m_val; }
  CVal& operator*() noexcept { return *m_val; }
  const CVal& operator*() const noexcept { return *m_val; }
  CVal* Ptr() noexcept { return m_val; }
  const CVal* Ptr() const noexcept { return m_val; }
  explicit operator bool() const noexcept { return m_val != nullptr; }
  bool IsNull() const noexcept { return m_val == nullptr; }
  // Number of handles sharing the node; 0 for an empty handle.
  std::uint32_t UseCount() const noexcept;

  // --- tree operations (whole trees; tables are walked recursively)
  // Whether a value with bits `props` passes the test `mode` against `mask`.
  static bool Keep(FILTERS mode, VALPROPS mask, VALPROPS props);
  // The part of the tree that passes the test. A table gives a new table (its
  // own bits untested) whose passing children are kept in order: passing leaves
  // are shared with the input, passing tables are filtered again; a failing
  // table is dropped with its whole subtree. `link` is the parent-linking flag
  // for the top-level children (always on below). A leaf gives itself when it
  // passes, else an empty handle. Empty children are dropped.
  static CRef Filter(const CRef& ref, VALPROPS mask, FILTERS mode, bool link);
  // Changes the bits of every leaf below `ref` (tables' own bits untouched);
  // no stamp moves. Returns `ref`.
  static CRef ApplyProps(CRef ref, VALPROPS bits, APPLYPROPS mode);
  // Sets / clears "alwaysUpdate" (16) on every leaf: frozen computed values keep
  // their value whatever their sources do. Return `ref`.
  static CRef Freeze(CRef ref);
  static CRef UnFreeze(CRef ref);
  // A tree with b's structure and values that carries the whole `mask` wherever
  // a has any bit of it. Children only in a are dropped, children only in b are
  // shared, leaves present in both are clones of b's.
  static CRef TranferProperties(const CRef& a, const CRef& b, VALPROPS mask);
  // The handle at `path` (definition-line form accepted) in the first non-empty
  // tree where it exists, shared; `fallback` when none has it.
  static CRef FirstPresent(std::string_view path, const CRef& a, const CRef& b, const CRef& c, CRef fallback);
  static CRef FirstPresent(std::string_view path, const CRef& a, const CRef& b, CRef fallback);

private:
  void Release() noexcept;

  CVal* m_val = nullptr;
};

}

// The inline members above need the complete node class; CVal.h defines them.
#include "lib/CVal.h"
