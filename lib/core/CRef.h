#pragma once

#include "lib/core/ValTypes.h"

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
  // Merge rule bits (see Merge): what becomes of keys only in the first tree
  // (A), keys only in the second tree (B) and keys in both (AIB). The names are
  // also the words read by StringToMergePolicy. A_IGNORE, B_IGNORE and
  // AIB_IGNORE name the absence of a rule; no step tests them.
  enum MERGES : std::uint32_t {
    A_IGNORE = 0x1,                   // left out
    A_ADD = 0x2,                      // added, A's value shared
    A_THROW = 0x4,                    // CExNotFound(key), unless the key begins with "__"
    A_CLONE = 0x8,                    // added as a clone of A's value
    B_IGNORE = 0x10,                  // left out
    B_ADD = 0x20,                     // added, B's value shared
    B_THROW = 0x40,                   // CExNotFound(key), unless the key begins with "__"
    B_CLONE = 0x80,                   // added as a clone of B's value
    AIB_IGNORE = 0x100,               // left out
    AIB_ADD_A = 0x200,                // A's value when A's type converts to B's; into A
    AIB_ADD_B = 0x400,                // B's value when B's type converts to A's; into B
    AIB_CLONE_A = 0x800,              // a clone of A's value when A's type converts to B's
    AIB_CLONE_B = 0x1000,             // a clone of B's value when B's type converts to A's
    AIB_ADD_A_VALUE_B = 0x2000,       // A's value object takes B's value, in A's type; into A
    AIB_ADD_B_VALUE_A = 0x4000,       // B's value object takes A's value, in B's type; into B
    AIB_FORBID_CONVERSION = 0x8000,   // the four ADD/CLONE rules above want equal types
    AIB_IGNORE_INVALID_A = 0x10000,   // a pair whose A entry is an empty handle is left out
    AIB_IGNORE_INVALID_B = 0x20000,   // a pair whose B entry is an empty handle is left out
    AIB_IGNORE_LEAF_A = 0x40000,      // a pair whose A entry is not a table is left out; into B
    AIB_IGNORE_LEAF_B = 0x80000       // a pair whose B entry is not a table is left out; into A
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

  // --- merging and parameter validation
  // OR of the bits of the names in `text` joined by '|'. Names compare exactly
  // (case and blanks count); a piece naming no rule adds nothing; "" gives 0.
  static MERGES StringToMergePolicy(const std::string& text);
  // Combines two trees under `policy`. Two tables merge key by key: a's keys in
  // a's order, then the keys only in b in b's order; a pair of tables merges
  // again, any other pair goes through the first pair rule set (ADD_A, ADD_B,
  // CLONE_A, CLONE_B, ADD_A_VALUE_B, ADD_B_VALUE_A), and with none the pair
  // gives an empty entry. The merged children are written into a (a policy with
  // AIB_ADD_A, AIB_ADD_A_VALUE_B or AIB_IGNORE_LEAF_B) and a is returned, or
  // into b (AIB_ADD_B, AIB_ADD_B_VALUE_A or AIB_IGNORE_LEAF_A) and b is
  // returned; otherwise the result is a new table. Values added to the result
  // keep their parents; in a refilled a or b they name it as their parent.
  // `firstName` names the value in the type error of AIB_FORBID_CONVERSION,
  // `secondName` in the type error of a pair that does not convert; nested
  // pairs use their key for both.
  // Errors: CExNotFound for a key refused by A_THROW / B_THROW, CExBadType for
  // a pair refused by its rule, CEx for a list that does not fit a box, vector
  // or matrix. Everything that can throw is checked before anything is
  // written, so on an error neither tree has changed.
  // Empty handles: the pair rules never see one. A pair that the leave-out
  // tests keep (AIB_IGNORE_INVALID_* among them) and that has one empty side
  // is handled, in its place, as a key only the other side has; with two empty
  // sides it gives an empty entry. A key only one side has keeps an empty
  // handle under the ADD and CLONE rules. An empty a or b at the top counts as
  // a table without children when the other is a table (the result is then a
  // new table, or the other tree when the policy writes into it); with a leaf
  // or nothing on the other side the result is empty.
  static CRef Merge(CRef a, CRef b, MERGES policy, const std::string& firstName = {},
                    const std::string& secondName = {});
  // The given parameters checked against a definition table and completed with
  // its defaults: every entry carrying "addDefault", in the definition's order,
  // holding the given value converted to the definition's type when one was
  // given, else a copy of the default; then copies of the given keys without a
  // default, in the given order. Only top-level keys are checked: a given key
  // the definition lacks throws CExNotFound with the message "Error: The
  // parameter '<key>' is not recognized." (keys beginning with "__" are
  // exempt); a given value that does not convert throws CExBadType(key,
  // definition's type, given type). Neither tree is changed, and the result
  // shares no value with either (the definition is copied for each call). A
  // definition that is not a table has no defaults: the result is then `given`
  // itself.
  static CRef ValidateParams(const CRef& definition, const CRef& given);

private:
  void Release() noexcept;
  // The last handle's node deleted. Out of line: where a caller's inlining sees the node's own
  // type, GCC follows the handles' releases past a delete that their counts rule out and warns
  // of a use after free.
  static void Delete(CVal* val) noexcept;

  CVal* m_val = nullptr;
};

// Bit-set operators so combinations of merge rules stay typed as MERGES.
constexpr CRef::MERGES operator|(CRef::MERGES a, CRef::MERGES b) {
  return static_cast<CRef::MERGES>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr CRef::MERGES operator&(CRef::MERGES a, CRef::MERGES b) {
  return static_cast<CRef::MERGES>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr CRef::MERGES& operator|=(CRef::MERGES& a, CRef::MERGES b) { return a = a | b; }

}

// The inline members above need the complete node class; CVal.h defines them.
#include "lib/core/CVal.h"
