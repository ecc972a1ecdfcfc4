#include "lib/core/CTable.h"

#include "lib/core/CEx.h"
#include "lib/core/CVal.h"

#include <istream>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace NJIX {

namespace {

constexpr const char* kParentNotTable = "Trying to add parent table which is not a TABLE";

// The first segment of a dotted path, with its key, found in one pass.
struct SSegment {
  std::string_view name;
  std::uint8_t key = 0;
  // No dot follows: the segment is the whole rest of the path.
  bool last = false;
};

SSegment FirstSegment(std::string_view path) {
  SSegment segment;
  const char* const bytes = path.data();
  const std::size_t size = path.size();
  std::size_t i = 0;
  std::uint8_t key = 0;
  for (; i < size && bytes[i] != '.'; ++i) key = static_cast<std::uint8_t>(key + static_cast<unsigned char>(bytes[i]));
  segment.name = path.substr(0, i);
  segment.key = key;
  segment.last = i == size;
  return segment;
}

// A dot that is the last character of the path at this level, or an empty name before a dot
// (".a", "a..b"): such a name could not be written in a form that reads back.
bool IsMisformed(const SSegment& segment, std::string_view path) {
  return !segment.last && (segment.name.empty() || segment.name.size() + 1 == path.size());
}

} // namespace

CTable::~CTable() {
  for (CElem& elem : m_elems) {
    CRef& child = elem.Ref();
    if (child && child->GetParentPtr() == m_owner) child->SetParentPtr(nullptr);
  }
}

std::unique_ptr<CTable> CTable::Clone(CVal* newOwner) const {
  auto table = std::make_unique<CTable>(newOwner);
  table->m_elems.reserve(m_elems.size());
  for (const CElem& elem : m_elems) {
    const CRef& child = elem.Ref();
    CRef clone = child ? CRef(child->Clone()) : CRef();
    // The new owner may still be turning into a table (assignment), so the
    // link is set directly rather than through the checked path.
    if (clone && child->GetParentPtr() == m_owner) clone->SetParentPtr(newOwner);
    table->m_elems.emplace_back(elem.GetName(), std::move(clone));
  }
  return table;
}

// ---------------------------------------------------------------- index access

std::ptrdiff_t CTable::Find(std::string_view name) const { return FindName(name); }

std::ptrdiff_t CTable::Find(const CVal* node) const {
  const std::size_t count = m_elems.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (m_elems[i].Ref().Ptr() == node) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

void CTable::CheckIndex(std::size_t i) const {
  // An empty table reports the largest index as size - 1 wrapped, as unsigned.
  if (i >= m_elems.size()) throw CExBadArrayIndex(i, m_elems.size() - 1);
}

const CRef& CTable::GetAt(std::size_t i) const {
  CheckIndex(i);
  return m_elems[i].Ref();
}

CRef& CTable::SetAt(std::size_t i) {
  CheckIndex(i);
  return m_elems[i].Ref();
}

void CTable::RemoveAt(std::size_t i) {
  CheckIndex(i);
  CRef removed = std::move(m_elems[i].Ref());
  m_elems.erase(m_elems.begin() + static_cast<std::ptrdiff_t>(i));
  DetachIfGone(removed);
}

const std::string& CTable::GetNameAt(std::size_t i) const {
  CheckIndex(i);
  return m_elems[i].GetName();
}

void CTable::SetNameAt(std::size_t i, std::string name) {
  CheckIndex(i);
  m_elems[i].SetName(std::move(name));
}

void CTable::Resize(std::size_t count) {
  if (count >= m_elems.size()) {
    m_elems.resize(count);
    return;
  }
  std::vector<CElem> dropped(std::make_move_iterator(m_elems.begin() + static_cast<std::ptrdiff_t>(count)),
                             std::make_move_iterator(m_elems.end()));
  m_elems.resize(count);
  for (CElem& elem : dropped) DetachIfGone(elem.Ref());
}

void CTable::Clear() {
  std::vector<CElem> dropped;
  dropped.swap(m_elems);
  for (CElem& elem : dropped) {
    CRef& child = elem.Ref();
    if (child && child->GetParentPtr() == m_owner) child->SetParentPtr(nullptr);
  }
}

void CTable::Append(std::string name, CRef ref, bool link) {
  if (ref && link) LinkToOwner(*ref);
  m_elems.emplace_back(std::move(name), std::move(ref));
}

void CTable::ReplaceElems(std::vector<CElem> elems) {
  std::vector<CElem> old = std::exchange(m_elems, std::move(elems));
  std::unordered_set<const CVal*> kept;
  for (const CElem& elem : m_elems) kept.insert(elem.Ref().Ptr());
  for (CElem& elem : old) {
    CRef& child = elem.Ref();
    if (child && child->GetParentPtr() == m_owner && kept.count(child.Ptr()) == 0) child->SetParentPtr(nullptr);
  }
}

void CTable::DetachIfGone(CRef& ref) const {
  if (ref && ref->GetParentPtr() == m_owner && Find(ref.Ptr()) < 0) ref->SetParentPtr(nullptr);
}

void CTable::LinkToOwner(CVal& node) const {
  if (m_owner == nullptr) return;
  if (m_owner->GetType() != VT_TABLE) throw CEx(kParentNotTable);
  node.SetParentPtr(m_owner);
}

// ---------------------------------------------------------------- comparison

bool CTable::operator==(const CTable& other) const {
  if (m_elems.size() != other.m_elems.size()) return false;
  for (std::size_t i = 0; i < m_elems.size(); ++i) {
    const CElem& a = m_elems[i];
    const CElem& b = other.m_elems[i];
    if (a.GetName() != b.GetName()) return false;
    if (!a.Ref() || !b.Ref()) {
      if (a.Ref() || b.Ref()) return false;
      continue;
    }
    if (*a.Ref() != *b.Ref()) return false;
  }
  return true;
}

// ---------------------------------------------------------------- paths

// Every walk splits at the first dot: no dot is the last step; a dot as the
// last character is a misformed path at that level; otherwise head and rest.
// The head's key is summed while the dot is searched for.

const CRef& CTable::Get(std::string_view path) const {
  const CTable* table = this;
  for (;;) {
    const SSegment segment = FirstSegment(path);
    if (IsMisformed(segment, path)) throw CExMisformedPath(std::string(path));
    const std::ptrdiff_t index = table->FindName(segment.name, segment.key);
    if (index < 0) throw CExNotFound(std::string(segment.name));
    const CRef& child = table->m_elems[static_cast<std::size_t>(index)].Ref();
    if (segment.last) return child;
    if (!child) throw CExNotFound(std::string(segment.name));
    table = &child->GetTable();
    path.remove_prefix(segment.name.size() + 1);
  }
}

CRef& CTable::Set(std::string_view path) {
  CTable* table = this;
  for (;;) {
    const SSegment segment = FirstSegment(path);
    if (IsMisformed(segment, path)) throw CExMisformedPath(std::string(path));
    const std::ptrdiff_t index = table->FindName(segment.name, segment.key);
    if (index < 0) throw CExNotFound(std::string(segment.name));
    CRef& child = table->m_elems[static_cast<std::size_t>(index)].Ref();
    if (segment.last) return child;
    if (!child) throw CExNotFound(std::string(segment.name));
    // Exact table check and stamp step, no recompute.
    table = &child->SetTable();
    path.remove_prefix(segment.name.size() + 1);
  }
}

bool CTable::Exists(std::string_view path) const {
  const CTable* table = this;
  for (;;) {
    const SSegment segment = FirstSegment(path);
    if (IsMisformed(segment, path)) throw CExMisformedPath(std::string(path));
    const std::ptrdiff_t index = table->FindName(segment.name, segment.key);
    if (index < 0) return false;
    const CRef& child = table->m_elems[static_cast<std::size_t>(index)].Ref();
    if (segment.last) return static_cast<bool>(child);
    if (!child || child->GetType() != VT_TABLE) return false;
    child->UpdateIfNeeded();
    if (child->GetType() != VT_TABLE) return false;
    table = &child->TableRef();
    path.remove_prefix(segment.name.size() + 1);
  }
}

bool CTable::AddHere(std::string_view name, CRef ref, bool link) {
  if (ref && link) LinkToOwner(*ref);
  const std::ptrdiff_t index = FindName(name);
  if (index >= 0) {
    CRef& slot = m_elems[static_cast<std::size_t>(index)].Ref();
    CRef old = std::exchange(slot, std::move(ref));
    if (old.Ptr() != slot.Ptr()) DetachIfGone(old);
    return false;
  }
  m_elems.emplace_back(std::string(name), std::move(ref));
  if (m_owner != nullptr) m_owner->SetVersion()++;
  return true;
}

bool CTable::Add(std::string_view path, CRef ref, bool link) {
  CTable* table = this;
  for (;;) {
    const SSegment segment = FirstSegment(path);
    if (segment.last) return table->AddHere(path, std::move(ref), link);
    if (IsMisformed(segment, path)) throw CExMisformedPath(std::string(path));
    const std::ptrdiff_t index = table->FindName(segment.name, segment.key);
    CRef* child = index >= 0 ? &table->m_elems[static_cast<std::size_t>(index)].Ref() : nullptr;
    if (child != nullptr && *child) {
      table = &(*child)->SetTable();
    } else {
      // A missing (or empty) middle entry becomes a new table linked here.
      CRef middle(new CVal(VT_TABLE));
      if (table->m_owner != nullptr) {
        if (table->m_owner->GetType() != VT_TABLE) throw CEx(kParentNotTable);
        middle->SetParentPtr(table->m_owner);
      }
      CVal* const node = middle.Ptr();
      if (child != nullptr)
        *child = std::move(middle);
      else
        table->m_elems.emplace_back(std::string(segment.name), std::move(middle));
      node->SetVersion()++;
      table = &node->TableRef();
    }
    link = true;
    path.remove_prefix(segment.name.size() + 1);
  }
}

bool CTable::Remove(std::string_view path, bool throwIfMissing) {
  CTable* table = this;
  for (;;) {
    const SSegment segment = FirstSegment(path);
    if (IsMisformed(segment, path)) throw CExMisformedPath(std::string(path));
    const std::ptrdiff_t index = table->FindName(segment.name, segment.key);
    if (segment.last) {
      if (index < 0) {
        if (throwIfMissing) throw CExNotFound(std::string(path));
        return false;
      }
      table->RemoveAt(static_cast<std::size_t>(index));
      if (table->m_owner != nullptr) table->m_owner->SetVersion()++;
      return true;
    }
    if (index < 0) throw CExNotFound(std::string(segment.name));
    CRef& child = table->m_elems[static_cast<std::size_t>(index)].Ref();
    if (!child) throw CExNotFound(std::string(segment.name));
    table = &child->SetTable();
    // Below the first level a missing name always throws.
    throwIfMissing = true;
    path.remove_prefix(segment.name.size() + 1);
  }
}

// ---------------------------------------------------------------- text form

namespace {

// Lua keywords cannot be written as bare keys.
bool IsLuaKeyword(std::string_view name) {
  static constexpr std::string_view kKeywords[] = {
      "and", "break", "do",  "else", "elseif", "end",    "false", "for",  "function", "goto",  "if",
      "in",  "local", "nil", "not",  "or",     "repeat", "return", "then", "true",     "until", "while"};
  for (const std::string_view keyword : kKeywords) {
    if (keyword == name) return true;
  }
  return false;
}

// A name usable as `name=` in a Lua table constructor: ASCII letters, digits
// and underscores, not starting with a digit, not a keyword.
bool IsPlainLuaName(std::string_view name) {
  if (name.empty()) return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name.front())) return false;
  for (const char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return !IsLuaKeyword(name);
}

void WriteHTMLText(std::ostream& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
    case '&':
      out << "&amp;";
      break;
    case '<':
      out << "&lt;";
      break;
    case '>':
      out << "&gt;";
      break;
    case '"':
      out << "&quot;";
      break;
    default:
      out << c;
      break;
    }
  }
}

// A child read under a name the table already has: the present node keeps
// its type and takes the value read; inside tables both sides' keys remain.
constexpr CRef::MERGES kReadMergePolicy = CRef::A_ADD | CRef::B_ADD | CRef::AIB_ADD_A_VALUE_B;

} // namespace

void CTable::WriteValue(std::ostream& out) const {
  out << '{';
  for (const CElem& elem : m_elems) {
    CVal::WriteName(out, elem.GetName());
    out << ' ';
    if (elem.Ref())
      elem.Ref()->WriteTo(out);
    else
      out << TypeName(VT_NONE) << ' ';
    out << ' ';
  }
  out << '}';
}

void CTable::ReadValue(std::istream& in, bool replace) {
  if (replace) Clear();
  CVal::SkipUntil(in, '{');
  if (!in) return;
  // Where each plain name sits, so that a long table does not look every name read up among
  // the children read before it. A name keeps its first place, as a lookup by name finds it.
  std::unordered_map<std::string, std::size_t> places;
  places.reserve(m_elems.size());
  const auto placeNew = [&](std::size_t from) {
    for (std::size_t i = from; i < m_elems.size(); ++i) places.emplace(m_elems[i].GetName(), i);
  };
  placeNew(0);
  while (in.good()) {
    int next = in.get();
    while (next == '\n' || next == '\r' || next == ' ') next = in.get();
    if (next == '}') return;
    if (next != std::char_traits<char>::eof()) in.unget();
    const std::string name = CVal::ReadName(in);
    if (name.empty() || name.find('.') != std::string::npos) {
      // A dotted name is a path into nested tables (or a misformed one): the general way.
      const std::size_t before = m_elems.size();
      if (!replace && Exists(name)) {
        const CRef present = Get(name);
        const CRef read = CVal::CreateFrom(in, m_owner);
        Add(name, CRef::Merge(present, read, kReadMergePolicy, "", ""), true);
      } else {
        Add(name, CVal::CreateFrom(in, m_owner), true);
      }
      placeNew(before);
      continue;
    }
    const auto found = places.find(name);
    if (found == places.end()) {
      CRef read = CVal::CreateFrom(in, m_owner);
      if (read) LinkToOwner(*read);
      m_elems.emplace_back(name, std::move(read));
      places.emplace(name, m_elems.size() - 1);
      if (m_owner != nullptr) m_owner->SetVersion()++;
      continue;
    }
    const CRef present = m_elems[found->second].Ref();
    CRef read = CVal::CreateFrom(in, m_owner);
    if (!replace && present) read = CRef::Merge(present, read, kReadMergePolicy, "", "");
    if (read) LinkToOwner(*read);
    CRef& slot = m_elems[found->second].Ref();
    CRef old = std::exchange(slot, std::move(read));
    if (old.Ptr() != slot.Ptr()) DetachIfGone(old);
  }
}

void CTable::FormatLUA(std::ostream& out) const {
  out << '{';
  bool first = true;
  for (const CElem& elem : m_elems) {
    if (!first) out << ", ";
    first = false;
    if (IsPlainLuaName(elem.GetName())) {
      out << elem.GetName();
    } else {
      out << '[';
      CVal::WriteLuaString(out, elem.GetName());
      out << ']';
    }
    out << '=';
    if (elem.Ref())
      elem.Ref()->WriteValue(out, true);
    else
      out << "nil";
  }
  out << '}';
}

void CTable::FormatHTML(std::ostream& out, int depth) const {
  for (const CElem& elem : m_elems) {
    out << "<tr><td>";
    for (int level = 0; level < depth; ++level) out << "&nbsp;&nbsp;";
    out << "&nbsp;&nbsp;|___";
    WriteHTMLText(out, elem.GetName());
    out << "</td>";
    const CRef& child = elem.Ref();
    const VALTYPES type = child ? child->GetType() : VT_NONE;
    out << "<td> <i>" << TypeName(type) << " </i> </td> </tr>";
    if (type == VT_TABLE) child->GetTable().FormatHTML(out, depth + 1);
  }
}

std::ostream& operator<<(std::ostream& out, const CTable& table) {
  out << "{\n";
  for (const CTable::CElem& elem : table.GetElems()) {
    out << elem.GetName() << ' ';
    if (elem.Ref()) out << *elem.Ref();
    out << '\n';
  }
  out << '}';
  return out;
}

}
