/*
 * Creates value nodes behind counted handles and carries out operations on whole trees of them:
 * filtering by property bits, editing bits on leaves, carrying bits from one tree to another and
 * looking up a path in several trees. The value constructors allocate a CVal and delegate to the
 * constructor that takes a raw node, so ownership starts in one place. Filter and
 * TranferProperties build new tables that can share leaves with their input, so a later write to
 * such a leaf shows in both trees. ApplyProps, Freeze and UnFreeze edit the given tree in place.
 */
#include "lib/CRef.h"

#include "lib/CTable.h"
#include "lib/CVal.h"

#include <utility>

namespace NJIX {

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
  // With mask 6 and props 2, shared is 2: ANY and NOT_ALL pass, ALL and NONE fail. With mask 0,
  // shared equals both 0 and the mask, so ALL and NONE pass everything while ANY and NOT_ALL pass
  // nothing.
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
    // A nested table is tested on its own bits before the recursion, so a passing leaf is lost
    // under a failing table. A passing table stays even when nothing below it passes, as an empty
    // table.
    if (!child || !Keep(mode, mask, child->GetProps())) continue;
    // Tables are rebuilt (their subtrees filtered too), leaves are shared.
    kept.Append(elem.GetName(), child->GetType() == VT_TABLE ? Filter(child, mask, mode, true) : child, link);
  }
  return result;
}

CRef CRef::ApplyProps(CRef ref, VALPROPS bits, APPLYPROPS mode) {
  if (!ref) return ref;
  if (ref->GetType() == VT_TABLE) {
    // The returned handle can be dropped because the recursion edits the shared child node itself.
    // A node reached through two tables is changed twice, which is harmless: each mode gives the
    // same bits when repeated.
    for (CTable::CElem& elem : ref->TableRef()) ApplyProps(elem.Ref(), bits, mode);
    return ref;
  }
  // With props 3 and bits 18, OR gives 19, SET gives 18 and CLEAR gives 1.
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

// Also clears the bit on leaves that had it before Freeze, since no earlier state is kept.
CRef CRef::UnFreeze(CRef ref) { return ApplyProps(std::move(ref), VP_ALWAYSUPDATE, APPLY_CLEAR); }

CRef CRef::TranferProperties(const CRef& a, const CRef& b, VALPROPS mask) {
  const bool aMarked = a && (a->GetProps() & mask) != 0;
  if (a && b && a->GetType() == VT_TABLE && b->GetType() == VT_TABLE) {
    // The new table starts from VP_NONE, so bits on b's own table do not reach the result.
    CRef result(VT_TABLE);
    CTable& out = result->SetTable();
    if (aMarked) result->SetProps(result->GetProps() | mask);
    const CTable& tableA = a->GetTable();
    const CTable& tableB = b->GetTable();
    // Children found in both trees come first, in a's order; those only in b follow in b's order.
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
  // Reached when a handle is empty or at least one side is a leaf. If b is a table here, only its
  // clone's top node can get the mask.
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
  // The empty third tree is skipped by the null test in the loop.
  return FirstPresent(path, a, b, CRef(), std::move(fallback));
}

}
