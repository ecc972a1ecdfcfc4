#pragma once

#include "lib/core/CRef.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace NJIX {

// Payload of a "table" node: named children in insertion order, each held by a
// counted handle. Names are looked up by a one-byte key (sum of the name's bytes
// modulo 256) before length and bytes, so most misses cost one byte compare.
// Dotted paths ("Mesh.RootGroup") walk nested tables. Lookups are linear.
//
// The table does not own its children, the handles do; a child added with parent
// linking names the table's owner as its parent. When the table lets go of a
// child (remove, replace, clear, destruction) that still names the owner as its
// parent, the link is cleared, so a child that outlives its place never points
// at a dead or foreign parent.
class CTable {
public:
  // One child: name, key of the name, handle (may be empty).
  class CElem {
  public:
    CElem() = default;
    CElem(std::string name, CRef ref) : m_name(std::move(name)), m_key(ComputeKey(m_name)), m_ref(std::move(ref)) {}

    const std::string& GetName() const { return m_name; }
    // Stores the name and recomputes its key.
    void SetName(std::string name) {
      m_name = std::move(name);
      m_key = ComputeKey(m_name);
    }
    std::uint8_t GetNameKey() const { return m_key; }
    const CRef& Ref() const { return m_ref; }
    CRef& Ref() { return m_ref; }

    // Sum of the bytes modulo 256; 0 for the empty name.
    static std::uint8_t ComputeKey(std::string_view name) {
      std::uint8_t key = 0;
      for (const char c : name) key = static_cast<std::uint8_t>(key + static_cast<unsigned char>(c));
      return key;
    }
    // Key first, then length, then bytes (inline: names are short).
    bool Matches(std::uint8_t key, std::string_view name) const {
      if (m_key != key || m_name.size() != name.size()) return false;
      const char* const bytes = m_name.data();
      for (std::size_t i = 0; i < name.size(); ++i) {
        if (bytes[i] != name[i]) return false;
      }
      return true;
    }

  private:
    std::string m_name;
    std::uint8_t m_key = 0;
    CRef m_ref;
  };

  // Position in the children; Name() and Ref() of the child. Invalidated by
  // any operation that adds or removes children.
  template <class ElemIt, class RefT>
  class TIterator {
  public:
    explicit TIterator(ElemIt it) : m_it(it) {}
    const std::string& Name() const { return m_it->GetName(); }
    RefT& Ref() const { return m_it->Ref(); }
    auto& operator*() const { return *m_it; }
    auto* operator->() const { return &*m_it; }
    TIterator& operator++() {
      ++m_it;
      return *this;
    }
    bool operator==(const TIterator& other) const { return m_it == other.m_it; }
    bool operator!=(const TIterator& other) const { return m_it != other.m_it; }

  private:
    ElemIt m_it;
  };
  using iterator = TIterator<std::vector<CElem>::iterator, CRef>;
  using const_iterator = TIterator<std::vector<CElem>::const_iterator, const CRef>;

  // --- construction
  // Empty table of the node `owner` (not owned; null only for a free table).
  explicit CTable(CVal* owner) : m_owner(owner) {}
  CTable(const CTable&) = delete;
  CTable& operator=(const CTable&) = delete;
  virtual ~CTable();

  // A new table owned by `newOwner`: every child cloned (its virtual Clone) in
  // order under the same name; a clone is linked to `newOwner` when the source
  // child named this table's owner as its parent. Empty children stay empty.
  std::unique_ptr<CTable> Clone(CVal* newOwner) const;

  // --- owner
  const CVal* GetOwner() const { return m_owner; }
  CVal* GetOwner() { return m_owner; }

  // --- index access (no stamp changes)
  std::size_t Size() const { return m_elems.size(); }
  bool IsEmpty() const { return m_elems.empty(); }
  // Index of the first direct child called `name` (no dot splitting), or -1.
  std::ptrdiff_t Find(std::string_view name) const;
  // Index of the first child whose handle holds exactly `node`, or -1.
  std::ptrdiff_t Find(const CVal* node) const;
  // Handle of child i; CExBadArrayIndex(i, Size() - 1) out of range.
  const CRef& GetAt(std::size_t i) const;
  CRef& SetAt(std::size_t i);
  // Removes child i (later ones move down); same error.
  void RemoveAt(std::size_t i);
  // Name of child i; same error.
  const std::string& GetNameAt(std::size_t i) const;
  // Renames child i (key recomputed, no duplicate check); same error.
  void SetNameAt(std::size_t i, std::string name);
  // Grows with empty entries (empty name, key 0, empty handle) or releases the
  // entries past `count`.
  void Resize(std::size_t count);
  // Releases every child; the owner's stamp is not changed.
  void Clear();
  // Appends a child without looking the name up (the caller knows it is new or
  // wants a duplicate); with `link`, the node's parent becomes the owner. No
  // stamp changes. The fast way to copy children from another table.
  void Append(std::string name, CRef ref, bool link);
  // Takes a copy of another child list (children shared, parents untouched);
  // children that leave the table are detached. No stamp changes.
  void ReplaceElems(std::vector<CElem> elems);
  const std::vector<CElem>& GetElems() const { return m_elems; }

  iterator begin() { return iterator(m_elems.begin()); }
  iterator end() { return iterator(m_elems.end()); }
  const_iterator begin() const { return const_iterator(m_elems.cbegin()); }
  const_iterator end() const { return const_iterator(m_elems.cend()); }
  const_iterator cbegin() const { return const_iterator(m_elems.cbegin()); }
  const_iterator cend() const { return const_iterator(m_elems.cend()); }

  // --- comparison: same count and, in order, same names and equal nodes
  // (computed nodes are brought up to date); keys are not compared. Two empty
  // handles are equal, an empty and a full one are not.
  bool operator==(const CTable& other) const;
  bool operator!=(const CTable& other) const { return !(*this == other); }

  // --- dotted paths (plain paths; CVal's path operations also accept a
  // definition line). Errors: CExNotFound (missing segment), CExMisformedPath
  // (a level ending in '.', or an empty name before a dot), CExBadType (a
  // middle node that is not a table).
  // Handle at the path; middle tables are brought up to date.
  const CRef& Get(std::string_view path) const;
  // Handle at the path for writing; steps the stamp of every middle table (not
  // of the owner, not of the node returned); creates nothing.
  CRef& Set(std::string_view path);
  // Whether the path leads to a node (an empty handle counts as absent).
  bool Exists(std::string_view path) const;
  // Adds `ref` at the path or replaces the handle there in place. Missing middle
  // tables are created (props "none", linked to their parent); every table on
  // the way gets a new stamp. With `link` (always below the first level) the
  // node's parent becomes the table that holds it; the owner must then be a
  // table, else CEx "Trying to add parent table which is not a TABLE". True when
  // a child was appended, false when one was replaced (no stamp change then).
  bool Add(std::string_view path, CRef ref, bool link = true);
  // Removes the child at the path (the owner of its table gets a new stamp);
  // true when removed. A missing last segment throws CExNotFound when
  // `throwIfMissing`, else answers false; a missing middle segment always throws.
  bool Remove(std::string_view path, bool throwIfMissing = true);

  // --- text form
  // Writes the table's native value form: "{", then per child its name, a
  // blank, its whole node text and a blank, then "}" ("{}" when empty). An
  // empty handle is written as a "none" node.
  virtual void WriteValue(std::ostream& out) const;
  // Reads a table's value form into this table; `replace` drops the present
  // children first, otherwise a child read under a present name is merged
  // into it (CRef::Merge, A_ADD | B_ADD | AIB_ADD_A_VALUE_B: the present node
  // keeps its type and takes the value read).
  virtual void ReadValue(std::istream& in, bool replace);
  // Lua table constructor: "{name=value, ...}" ("{}" when empty). Names that
  // are not plain Lua identifiers are written as ["name"]; an empty handle as
  // nil.
  void FormatLUA(std::ostream& out) const;
  // Rows of a help page, one per child in order: "<tr><td>", "&nbsp;&nbsp;"
  // per depth level, "&nbsp;&nbsp;|___", the name, "</td><td> <i>", the type
  // name, " </i> </td> </tr>"; a table's own rows follow at depth + 1. Names
  // are HTML-escaped. The caller writes the enclosing <table>.
  void FormatHTML(std::ostream& out, int depth) const;

private:
  // Index of the first child matching name, or -1 (the lookup of every step).
  std::ptrdiff_t FindName(std::string_view name) const { return FindName(name, CElem::ComputeKey(name)); }
  std::ptrdiff_t FindName(std::string_view name, std::uint8_t key) const {
    const std::size_t count = m_elems.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (m_elems[i].Matches(key, name)) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  }
  void CheckIndex(std::size_t i) const;
  // Clears the parent link of a child this table has let go of, unless another
  // entry still holds it.
  void DetachIfGone(CRef& ref) const;
  // Adds or replaces at one level (the last step of Add).
  bool AddHere(std::string_view name, CRef ref, bool link);
  // Sets the parent of a node that joins this table with linking.
  void LinkToOwner(CVal& node) const;

  std::vector<CElem> m_elems;
  CVal* m_owner = nullptr;
};

// Display form: "{" and a line break, then per child its name, a blank, its
// native value form and a line break, then "}".
std::ostream& operator<<(std::ostream& out, const CTable& table);

}

#include "lib/core/CVal.h"
