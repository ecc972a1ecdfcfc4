#include "lib/core/CRef.h"

#include "lib/core/CEx.h"
#include "lib/core/CTable.h"
#include "lib/core/CVal.h"
#include "lib/core/NMiscTools.h"

#include <array>
#include <string_view>
#include <utility>

namespace NJIX {

void CRef::Delete(CVal* val) noexcept { delete val; }

// ---------------------------------------------------------------- construction

CRef::CRef(VALTYPES type, VALPROPS props) : CRef(new CVal(type, props)) {}
CRef::CRef(int value, VALPROPS props) : CRef(new CVal(value, props)) {}
CRef::CRef(float value, VALPROPS props) : CRef(new CVal(value, props)) {}
CRef::CRef(double value, VALPROPS props) : CRef(new CVal(value, props)) {}
CRef::CRef(bool value, VALPROPS props) : CRef(new CVal(value, props)) {}
CRef::CRef(const char* value, VALPROPS props) : CRef(new CVal(value, props)) {}
CRef::CRef(std::string value, VALPROPS props) : CRef(new CVal(std::move(value), props)) {}
CRef::CRef(std::vector<int> values, VALPROPS props) : CRef(new CVal(std::move(values), props)) {}
CRef::CRef(std::vector<float> values, VALPROPS props) : CRef(new CVal(std::move(values), props)) {}
CRef::CRef(std::vector<double> values, VALPROPS props) : CRef(new CVal(std::move(values), props)) {}
CRef::CRef(std::vector<bool> values, VALPROPS props) : CRef(new CVal(std::move(values), props)) {}
CRef::CRef(std::vector<std::string> values, VALPROPS props) : CRef(new CVal(std::move(values), props)) {}
CRef::CRef(const std::vector<unsigned>& values, VALPROPS props) : CRef(new CVal(values, props)) {}
CRef::CRef(const std::set<int>& values, VALPROPS props) : CRef(new CVal(values, props)) {}
CRef::CRef(const CTable& table, VALPROPS props) : CRef(new CVal(table, props)) {}
CRef::CRef(const CBox3D& value, VALPROPS props) : CRef(new CVal(value, props)) {}
CRef::CRef(const CVector3& value, VALPROPS props) : CRef(new CVal(value, props)) {}
CRef::CRef(const CMatrix3& value, VALPROPS props) : CRef(new CVal(value, props)) {}
CRef::CRef(const CBox2D& value, VALPROPS props) : CRef(new CVal(value, props)) {}

// ---------------------------------------------------------------- tree operations

bool CRef::Keep(FILTERS mode, VALPROPS mask, VALPROPS props) {
  const std::uint32_t shared = static_cast<std::uint32_t>(mask) & static_cast<std::uint32_t>(props);
  switch (mode) {
  case FILTER_ANY:
    return shared != 0;
  case FILTER_ALL:
    return shared == static_cast<std::uint32_t>(mask);
  case FILTER_NONE:
    return shared == 0;
  case FILTER_NOT_ALL:
    return shared != static_cast<std::uint32_t>(mask);
  default:
    return true;
  }
}

CRef CRef::Filter(const CRef& ref, VALPROPS mask, FILTERS mode, bool link) {
  if (!ref) return CRef();
  if (ref->GetType() != VT_TABLE) return Keep(mode, mask, ref->GetProps()) ? ref : CRef();
  CRef result(VT_TABLE);
  CTable& kept = result->SetTable();
  for (const CTable::CElem& elem : ref->GetTable().GetElems()) {
    const CRef& child = elem.Ref();
    if (!child || !Keep(mode, mask, child->GetProps())) continue;
    // Tables are rebuilt (their subtrees filtered too), leaves are shared.
    kept.Append(elem.GetName(), child->GetType() == VT_TABLE ? Filter(child, mask, mode, true) : child, link);
  }
  return result;
}

CRef CRef::ApplyProps(CRef ref, VALPROPS bits, APPLYPROPS mode) {
  if (!ref) return ref;
  if (ref->GetType() == VT_TABLE) {
    for (CTable::CElem& elem : ref->TableRef()) ApplyProps(elem.Ref(), bits, mode);
    return ref;
  }
  const VALPROPS props = ref->GetProps();
  switch (mode) {
  case APPLY_OR:
    ref->SetProps(props | bits);
    break;
  case APPLY_SET:
    ref->SetProps(bits);
    break;
  case APPLY_CLEAR:
    ref->SetProps(props & ~bits);
    break;
  default:
    break;
  }
  return ref;
}

CRef CRef::Freeze(CRef ref) { return ApplyProps(std::move(ref), VP_ALWAYSUPDATE, APPLY_OR); }

CRef CRef::UnFreeze(CRef ref) { return ApplyProps(std::move(ref), VP_ALWAYSUPDATE, APPLY_CLEAR); }

CRef CRef::TranferProperties(const CRef& a, const CRef& b, VALPROPS mask) {
  const bool aMarked = a && (a->GetProps() & mask) != 0;
  if (a && b && a->GetType() == VT_TABLE && b->GetType() == VT_TABLE) {
    CRef result(VT_TABLE);
    CTable& out = result->SetTable();
    if (aMarked) result->SetProps(result->GetProps() | mask);
    const CTable& tableA = a->GetTable();
    const CTable& tableB = b->GetTable();
    for (const CTable::CElem& elem : tableA.GetElems()) {
      const std::ptrdiff_t inB = tableB.Find(std::string_view(elem.GetName()));
      if (inB >= 0)
        out.Append(elem.GetName(), TranferProperties(elem.Ref(), tableB.GetAt(static_cast<std::size_t>(inB)), mask),
                   true);
    }
    for (const CTable::CElem& elem : tableB.GetElems()) {
      if (tableA.Find(std::string_view(elem.GetName())) < 0) out.Append(elem.GetName(), elem.Ref(), true);
    }
    return result;
  }
  if (!b) return CRef();
  CRef clone(b->Clone());
  if (aMarked) clone->SetProps(clone->GetProps() | mask);
  return clone;
}

CRef CRef::FirstPresent(std::string_view path, const CRef& a, const CRef& b, const CRef& c, CRef fallback) {
  for (const CRef* tree : {&a, &b, &c}) {
    if (*tree && (*tree)->Exists(path)) return (*tree)->GetRef(path);
  }
  return fallback;
}

CRef CRef::FirstPresent(std::string_view path, const CRef& a, const CRef& b, CRef fallback) {
  return FirstPresent(path, a, b, CRef(), std::move(fallback));
}

// ---------------------------------------------------------------- merging

namespace {

using CElems = std::vector<CTable::CElem>;

struct SMergeName {
  std::string_view name;
  CRef::MERGES bit;
};

constexpr std::array<SMergeName, 20> kMergeNames = {{
    {"A_IGNORE", CRef::A_IGNORE},
    {"A_ADD", CRef::A_ADD},
    {"A_THROW", CRef::A_THROW},
    {"A_CLONE", CRef::A_CLONE},
    {"B_IGNORE", CRef::B_IGNORE},
    {"B_ADD", CRef::B_ADD},
    {"B_THROW", CRef::B_THROW},
    {"B_CLONE", CRef::B_CLONE},
    {"AIB_IGNORE", CRef::AIB_IGNORE},
    {"AIB_ADD_A", CRef::AIB_ADD_A},
    {"AIB_ADD_B", CRef::AIB_ADD_B},
    {"AIB_CLONE_A", CRef::AIB_CLONE_A},
    {"AIB_CLONE_B", CRef::AIB_CLONE_B},
    {"AIB_ADD_A_VALUE_B", CRef::AIB_ADD_A_VALUE_B},
    {"AIB_ADD_B_VALUE_A", CRef::AIB_ADD_B_VALUE_A},
    {"AIB_FORBID_CONVERSION", CRef::AIB_FORBID_CONVERSION},
    {"AIB_IGNORE_INVALID_A", CRef::AIB_IGNORE_INVALID_A},
    {"AIB_IGNORE_INVALID_B", CRef::AIB_IGNORE_INVALID_B},
    {"AIB_IGNORE_LEAF_A", CRef::AIB_IGNORE_LEAF_A},
    {"AIB_IGNORE_LEAF_B", CRef::AIB_IGNORE_LEAF_B},
}};

// Every pair rule but AIB_IGNORE and AIB_FORBID_CONVERSION: without one, the
// keys both trees hold are left out.
constexpr std::uint32_t kPairRules = 0xF7E00;
// Policies whose merged children are written into a, or else into b.
constexpr std::uint32_t kIntoA = CRef::AIB_ADD_A | CRef::AIB_ADD_A_VALUE_B | CRef::AIB_IGNORE_LEAF_B;
constexpr std::uint32_t kIntoB = CRef::AIB_ADD_B | CRef::AIB_ADD_B_VALUE_A | CRef::AIB_IGNORE_LEAF_A;

// Keys that the throwing rules let pass.
bool IsExempt(std::string_view name) { return name.starts_with("__"); }

const CTable::CElem* FindElem(const CElems& elems, std::string_view name) {
  const std::uint8_t key = CTable::CElem::ComputeKey(name);
  for (const CTable::CElem& elem : elems) {
    if (elem.Matches(key, name)) return &elem;
  }
  return nullptr;
}

// One merge under one policy, run as a checking pass and then a writing pass.
// The checking pass takes every decision and runs every test that can throw,
// but writes into neither tree; so the writing pass cannot stop half way and
// leave a tree partly merged.
class CMerger {
public:
  CMerger(CRef::MERGES policy, bool checkOnly) : m_policy(policy), m_checkOnly(checkOnly) {}

  // The checking pass returns an empty handle.
  CRef Merge(CRef a, CRef b, const std::string& firstName, const std::string& secondName) const {
    const bool tableA = a && a->IsTable();
    const bool tableB = b && b->IsTable();
    if ((tableA && (tableB || !b)) || (tableB && !a)) return MergeTables(std::move(a), std::move(b));
    if (!a || !b) return CRef();
    return MergePair(std::move(a), std::move(b), firstName, secondName);
  }

private:
  bool Has(std::uint32_t bits) const { return (m_policy & bits) != 0; }

  CRef CloneOf(const CRef& value) const { return m_checkOnly || !value ? CRef() : CRef(value->Clone()); }

  // A key that one side alone holds: whether it joins the result, and as what.
  bool OneSided(const CRef& value, const std::string& name, bool sideA, CRef& joined) const {
    if (Has(sideA ? CRef::A_ADD : CRef::B_ADD)) {
      joined = value;
      return true;
    }
    if (Has(sideA ? CRef::A_CLONE : CRef::B_CLONE)) {
      joined = CloneOf(value);
      return true;
    }
    if (Has(sideA ? CRef::A_THROW : CRef::B_THROW) && !IsExempt(name)) throw CExNotFound(name);
    return false;
  }

  // The tests that leave a pair of entries out of the result.
  bool LeavesOut(const CRef& x, const CRef& y) const {
    return !Has(kPairRules) || (Has(CRef::AIB_IGNORE_INVALID_A) && !x) || (Has(CRef::AIB_IGNORE_INVALID_B) && !y) ||
           (Has(CRef::AIB_IGNORE_LEAF_A) && !(x && x->IsTable())) ||
           (Has(CRef::AIB_IGNORE_LEAF_B) && !(y && y->IsTable()));
  }

  // `target` takes `source`'s value in its own type.
  void TakeValue(CVal& target, const CVal& source) const {
    if (!m_checkOnly) {
      target.CopyValue(source);
      return;
    }
    // A list converts to a box, vector or matrix only when its length fits;
    // a scratch node finds out without touching the target.
    if (target.GetType() != source.GetType()) CVal(target.GetType()).CopyValue(source);
  }

  // Two values of which at most one is a table.
  CRef MergePair(CRef a, CRef b, const std::string& firstName, const std::string& secondName) const {
    const VALTYPES typeA = a->GetType();
    const VALTYPES typeB = b->GetType();
    const auto converts = [](VALTYPES from, VALTYPES to) { return CVal::IsConvertibleTo(from, to, false); };
    const auto checkForbidden = [&] {
      if (Has(CRef::AIB_FORBID_CONVERSION) && typeA != typeB) throw CExBadType(firstName, typeB, typeA);
    };
    const auto isChildless = [](const CRef& value) { return value->IsTable() && value->GetTable().IsEmpty(); };

    if (Has(CRef::AIB_ADD_A)) {
      checkForbidden();
      if (converts(typeA, typeB)) return a;
      throw CExBadType(secondName, typeB, typeA);
    }
    if (Has(CRef::AIB_ADD_B)) {
      checkForbidden();
      if (converts(typeB, typeA)) return b;
      throw CExBadType(secondName, typeA, typeB);
    }
    if (Has(CRef::AIB_CLONE_A)) {
      if (isChildless(a)) return CRef(typeB);
      checkForbidden();
      if (converts(typeA, typeB)) return CloneOf(a);
      throw CExBadType(secondName, typeB, typeA);
    }
    if (Has(CRef::AIB_CLONE_B)) {
      if (isChildless(b)) return CRef(typeA);
      checkForbidden();
      if (converts(typeB, typeA)) return CloneOf(b);
      throw CExBadType(secondName, typeA, typeB);
    }
    if (Has(CRef::AIB_ADD_A_VALUE_B)) {
      if (!converts(typeB, typeA)) throw CExBadType(secondName, typeA, typeB);
      TakeValue(*a, *b);
      return a;
    }
    if (Has(CRef::AIB_ADD_B_VALUE_A)) {
      if (!converts(typeA, typeB)) throw CExBadType(secondName, typeB, typeA);
      TakeValue(*b, *a);
      return b;
    }
    return CRef();
  }

  // Two tables, or a table and an empty handle (a table without children).
  CRef MergeTables(CRef a, CRef b) const {
    // Copies of the child lists: nested merges refill tables of these trees,
    // and the copies keep every value alive until the end.
    const CElems elemsA = a ? a->GetTable().GetElems() : CElems();
    const CElems elemsB = b ? b->GetTable().GetElems() : CElems();

    CRef merged;
    CTable* out = nullptr;
    if (!m_checkOnly) {
      merged = CRef(VT_TABLE);
      out = &merged->SetTable();
    }
    // Names are keys here, not paths; values join without parent linking.
    const auto put = [out](const std::string& name, CRef value) {
      if (out == nullptr) return;
      const std::ptrdiff_t index = out->Find(std::string_view(name));
      if (index >= 0)
        out->SetAt(static_cast<std::size_t>(index)) = std::move(value);
      else
        out->Append(name, std::move(value), false);
    };
    const auto putOneSided = [&](const CRef& value, const std::string& name, bool sideA) {
      CRef joined;
      if (OneSided(value, name, sideA, joined)) put(name, std::move(joined));
    };

    for (const CTable::CElem& elemA : elemsA) {
      const std::string& name = elemA.GetName();
      const CRef& x = elemA.Ref();
      const CTable::CElem* const elemB = FindElem(elemsB, name);
      if (elemB == nullptr) {
        putOneSided(x, name, true);
        continue;
      }
      const CRef& y = elemB->Ref();
      if (LeavesOut(x, y)) continue;
      if (x && y)
        put(name, Merge(x, y, name, name));
      else if (x || y)
        putOneSided(x ? x : y, name, static_cast<bool>(x));
      else
        put(name, CRef());
    }
    for (const CTable::CElem& elemB : elemsB) {
      if (FindElem(elemsA, elemB.GetName()) == nullptr) putOneSided(elemB.Ref(), elemB.GetName(), false);
    }

    if (m_checkOnly) return CRef();
    if (Has(kIntoA)) return a ? Refill(std::move(a), *out) : merged;
    if (Has(kIntoB)) return b ? Refill(std::move(b), *out) : merged;
    return merged;
  }

  // `target`'s children become the merged entries, in order, each naming it as
  // its parent.
  static CRef Refill(CRef target, const CTable& merged) {
    CTable& children = target->SetTable();
    children.Clear();
    for (const CTable::CElem& elem : merged.GetElems()) children.Append(elem.GetName(), elem.Ref(), true);
    return target;
  }

  CRef::MERGES m_policy;
  bool m_checkOnly;
};

} // namespace

CRef::MERGES CRef::StringToMergePolicy(const std::string& text) {
  std::uint32_t policy = 0;
  for (const std::string& piece : NJIXTools::Split(text, '|')) {
    for (const SMergeName& rule : kMergeNames) {
      if (piece == rule.name) policy |= rule.bit;
    }
  }
  return static_cast<MERGES>(policy);
}

CRef CRef::Merge(CRef a, CRef b, MERGES policy, const std::string& firstName, const std::string& secondName) {
  // Only these policies write into a or b; the others cannot leave a tree
  // half merged and need no checking pass.
  if ((policy & (kIntoA | kIntoB)) != 0) CMerger(policy, true).Merge(a, b, firstName, secondName);
  return CMerger(policy, false).Merge(std::move(a), std::move(b), firstName, secondName);
}

CRef CRef::ValidateParams(const CRef& definition, const CRef& given) {
  try {
    Merge(definition, given, B_THROW);
  } catch (CExNotFound& unknown) {
    unknown.ReplaceMsg("Error: The parameter '" + unknown.GetName() + "' is not recognized.");
    throw;
  }
  // The defaults share their leaves (and, through parent linking, the leaves'
  // parent links) with the tree they are filtered from, and the merge writes
  // the given values into them: they come from a copy, so that a definition
  // kept by the caller is never changed.
  const CRef copy = definition ? CRef(definition->Clone()) : CRef();
  CRef defaults = Filter(copy, VP_ADDDEFAULT, FILTER_ANY, true);
  if (!defaults) return given;
  return Merge(std::move(defaults), given, A_CLONE | B_CLONE | AIB_ADD_A_VALUE_B);
}

}
