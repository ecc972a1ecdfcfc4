/*
 * Implements a tree node that holds one value of a type known at run time: a scalar inline, or a
 * string, list, box, vector, matrix or table on the heap. The type tag decides which payload
 * object exists, so construction, copying, freeing, comparing and converting all switch on it.
 * Table nodes lead to child nodes by dotted path, and each child points back at its parent. A node
 * may depend on other nodes: a typed read first compares version stamps and recomputes the value
 * when a source has changed, while setters step the stamps. The rest of the code turns trees into
 * a typed text form, Lua text and box blobs and back, with per-thread limits on nesting and list
 * size.
 */
#include "lib/core/CVal.h"

#include "lib/core/CEx.h"
#include "lib/core/CTable.h"

#include "lib/core/NMiscTools.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <istream>
#include <limits>
#include <locale>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

namespace NJIX {

namespace {

constexpr const char* kNoParentGet = "Trying to get Parent Owner of CVal but the pointer to that parent is not set.";
constexpr const char* kNoParentSet = "Trying to set Parent Owner of CVal but the pointer to that parent is not set.";
constexpr const char* kParentNotTable = "Trying to add parent table which is not a TABLE";

// The cast matters because isspace is undefined for negative arguments other than EOF, and a byte
// such as 0xE9 is negative where char is signed.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Names the three list types that ListAsDoubles can read. The conversions to boxes, vectors and
// matrices test this first, because ListAsDoubles takes any type it does not recognise for a list
// of doubles.
bool IsList(VALTYPES type) { return type == VT_INTS || type == VT_FLOATS || type == VT_DOUBLES; }

// T is deduced from a by-value parameter, so it is the plain type without const or reference.
// FreePayload must delete through exactly that type, since the union keeps an untyped pointer. A
// new heap type therefore needs matching cases in DefaultPayload, FreePayload and ClonePayload.
template <class T>
void* NewPayload(T value) {
  return new T(std::move(value));
}

} // namespace

// ---------------------------------------------------------------- construction

CVal::CVal(VALTYPES type, VALPROPS props) : m_type(type), m_props(props) { Allocate(); }

CVal::CVal(int value, VALPROPS props) : m_type(VT_INT), m_props(props) { m_payload.i = value; }
CVal::CVal(float value, VALPROPS props) : m_type(VT_FLOAT), m_props(props) { m_payload.f = value; }
CVal::CVal(double value, VALPROPS props) : m_type(VT_DOUBLE), m_props(props) { m_payload.d = value; }
CVal::CVal(bool value, VALPROPS props) : m_type(VT_BOOL), m_props(props) { m_payload.b = value; }
// A null pointer becomes the empty string here, because building a std::string from null is
// undefined.
CVal::CVal(const char* value, VALPROPS props) : CVal(std::string(value != nullptr ? value : ""), props) {}
CVal::CVal(std::string value, VALPROPS props) : m_type(VT_STRING), m_props(props) {
  m_payload.ptr = NewPayload(std::move(value));
}
CVal::CVal(std::vector<int> values, VALPROPS props) : m_type(VT_INTS), m_props(props) {
  m_payload.ptr = NewPayload(std::move(values));
}
CVal::CVal(std::vector<float> values, VALPROPS props) : m_type(VT_FLOATS), m_props(props) {
  m_payload.ptr = NewPayload(std::move(values));
}
CVal::CVal(std::vector<double> values, VALPROPS props) : m_type(VT_DOUBLES), m_props(props) {
  m_payload.ptr = NewPayload(std::move(values));
}
CVal::CVal(std::vector<bool> values, VALPROPS props) : m_type(VT_BOOLS), m_props(props) {
  m_payload.ptr = NewPayload(std::move(values));
}
CVal::CVal(std::vector<std::string> values, VALPROPS props) : m_type(VT_STRINGS), m_props(props) {
  m_payload.ptr = NewPayload(std::move(values));
}
// Values are narrowed to int one by one. 3000000000 does not fit and is stored as -1294967296;
// GetUInts converts it back to 3000000000, while GetInts shows the negative number.
CVal::CVal(const std::vector<unsigned>& values, VALPROPS props) : m_type(VT_INTS), m_props(props) {
  m_payload.ptr = NewPayload(std::vector<int>(values.begin(), values.end()));
}
// The list comes out in ascending order without duplicates, as the set iterates.
CVal::CVal(const std::set<int>& values, VALPROPS props) : m_type(VT_INTS), m_props(props) {
  m_payload.ptr = NewPayload(std::vector<int>(values.begin(), values.end()));
}
// The children are cloned, not shared, and this node becomes the owner of the new table. CopyValue
// differs: it takes over the handles, so both tables then hold the same child nodes.
CVal::CVal(const CTable& table, VALPROPS props) : m_type(VT_TABLE), m_props(props) {
  m_payload.ptr = table.Clone(this).release();
}
CVal::CVal(const CBox3D& value, VALPROPS props) : m_type(VT_BOX3D), m_props(props) {
  m_payload.ptr = NewPayload(value);
}
CVal::CVal(const CVector3& value, VALPROPS props) : m_type(VT_VECTOR3D), m_props(props) {
  m_payload.ptr = NewPayload(value);
}
CVal::CVal(const CMatrix3& value, VALPROPS props) : m_type(VT_MATRIX3D), m_props(props) {
  m_payload.ptr = NewPayload(value);
}
CVal::CVal(const CBox2D& value, VALPROPS props) : m_type(VT_BOX2D), m_props(props) {
  m_payload.ptr = NewPayload(value);
}

// Takes the value as it stands, without bringing the source up to date first as operator= does.
// The parent pointer is copied although no table holds the new node yet, and the update function
// is not copied; Clone corrects both.
CVal::CVal(const CVal& other)
    : m_type(other.m_type), m_props(other.m_props), m_parent(other.m_parent), m_version(other.m_version),
      m_deps(other.m_deps ? std::make_unique<DepMap>(*other.m_deps) : nullptr) {
  m_payload = ClonePayload(other, this);
}

CVal::~CVal() { DeAllocate(); }

// ---------------------------------------------------------------- payload

CVal::UPayload CVal::DefaultPayload(VALTYPES type, CVal* owner) {
  // A type that carries no value returns this null pointer unchanged.
  UPayload payload{nullptr};
  switch (type) {
  case VT_NONE:
    break;
  case VT_TABLE:
    // The table learns its owner at birth, because children added with linking get that owner as
    // their parent.
    payload.ptr = new CTable(owner);
    break;
  case VT_INT:
    payload.i = 0;
    break;
  case VT_FLOAT:
    payload.f = 0.0f;
    break;
  case VT_DOUBLE:
    payload.d = 0.0;
    break;
  case VT_STRING:
    payload.ptr = new std::string();
    break;
  case VT_BOOL:
    payload.b = false;
    break;
  case VT_INTS:
    payload.ptr = new std::vector<int>();
    break;
  case VT_FLOATS:
    payload.ptr = new std::vector<float>();
    break;
  case VT_DOUBLES:
    payload.ptr = new std::vector<double>();
    break;
  case VT_STRINGS:
    payload.ptr = new std::vector<std::string>();
    break;
  case VT_BOOLS:
    payload.ptr = new std::vector<bool>();
    break;
  case VT_BOX3D:
    payload.ptr = new CBox3D();
    break;
  case VT_VECTOR3D:
    payload.ptr = new CVector3();
    break;
  case VT_MATRIX3D:
    payload.ptr = new CMatrix3();
    break;
  case VT_BOX2D:
    payload.ptr = new CBox2D();
    break;
  // The marker value itself is refused, while types past it fall through to the empty payload
  // below, so a deriving class can construct its base node with a type of its own.
  case VT_EXTENDED:
    throw CExUnknownType("");
  default:
    // Types past the extended one carry no payload of the base node.
    break;
  }
  return payload;
}

// The default is built before the old payload goes, so a throw leaves the node as it was. The old
// payload is freed under the current m_type: code that changes the type must empty the payload
// first, as SetFromBlob does with Reset, or the old object would be deleted as the wrong class.
void CVal::Allocate() {
  UPayload payload = DefaultPayload(m_type, this);
  FreePayload(m_type, m_payload);
  m_payload = payload;
}

// The type given must be the one the payload was created under, since the pointer itself is
// untyped. Deleting null does nothing, so a second call on the same payload has no effect. Setting
// the pointer to null at the end also overwrites a scalar stored inline.
void CVal::FreePayload(VALTYPES type, UPayload& payload) {
  switch (type) {
  case VT_TABLE:
    delete static_cast<CTable*>(payload.ptr);
    break;
  case VT_STRING:
    delete static_cast<std::string*>(payload.ptr);
    break;
  case VT_INTS:
    delete static_cast<std::vector<int>*>(payload.ptr);
    break;
  case VT_FLOATS:
    delete static_cast<std::vector<float>*>(payload.ptr);
    break;
  case VT_DOUBLES:
    delete static_cast<std::vector<double>*>(payload.ptr);
    break;
  case VT_STRINGS:
    delete static_cast<std::vector<std::string>*>(payload.ptr);
    break;
  case VT_BOOLS:
    delete static_cast<std::vector<bool>*>(payload.ptr);
    break;
  case VT_BOX3D:
    delete static_cast<CBox3D*>(payload.ptr);
    break;
  case VT_VECTOR3D:
    delete static_cast<CVector3*>(payload.ptr);
    break;
  case VT_MATRIX3D:
    delete static_cast<CMatrix3*>(payload.ptr);
    break;
  case VT_BOX2D:
    delete static_cast<CBox2D*>(payload.ptr);
    break;
  default:
    // Scalars live inline; none and extended types hold nothing.
    break;
  }
  payload.ptr = nullptr;
}

void CVal::DeAllocate() {
  // Detach the payload first: a table's children may run code (their own
  // destructors) that looks at this node.
  UPayload payload = m_payload;
  // The type tag keeps its old value here because FreePayload still needs it; Reset changes it
  // afterwards.
  m_payload.ptr = nullptr;
  FreePayload(m_type, payload);
}

// Makes a deep copy that belongs to the caller, who must store it in a node of the source's type
// or hand it to FreePayload with that type. The owner matters for tables alone, where it becomes
// the parent of cloned children. The source is read without an update, so callers that need a
// current value call UpdateIfNeeded first.
CVal::UPayload CVal::ClonePayload(const CVal& source, CVal* owner) {
  UPayload payload{nullptr};
  const UPayload& from = source.m_payload;
  switch (source.m_type) {
  case VT_TABLE:
    payload.ptr = source.TableRef().Clone(owner).release();
    break;
  case VT_INT:
  case VT_FLOAT:
  case VT_DOUBLE:
  case VT_BOOL:
    payload = from;
    break;
  case VT_STRING:
    payload.ptr = NewPayload(source.Payload<std::string>());
    break;
  case VT_INTS:
    payload.ptr = NewPayload(source.Payload<std::vector<int>>());
    break;
  case VT_FLOATS:
    payload.ptr = NewPayload(source.Payload<std::vector<float>>());
    break;
  case VT_DOUBLES:
    payload.ptr = NewPayload(source.Payload<std::vector<double>>());
    break;
  case VT_STRINGS:
    payload.ptr = NewPayload(source.Payload<std::vector<std::string>>());
    break;
  case VT_BOOLS:
    payload.ptr = NewPayload(source.Payload<std::vector<bool>>());
    break;
  case VT_BOX3D:
    payload.ptr = NewPayload(source.Payload<CBox3D>());
    break;
  case VT_VECTOR3D:
    payload.ptr = NewPayload(source.Payload<CVector3>());
    break;
  case VT_MATRIX3D:
    payload.ptr = NewPayload(source.Payload<CMatrix3>());
    break;
  case VT_BOX2D:
    payload.ptr = NewPayload(source.Payload<CBox2D>());
    break;
  default:
    // None and extended types: a deriving class copies its own state.
    break;
  }
  return payload;
}

// ---------------------------------------------------------------- copy, clone, compare

CVal& CVal::operator=(const CVal& other) {
  // Done before the self test and before anything is copied, because an update may change the
  // source's type, payload and dependencies together.
  other.UpdateIfNeeded();
  if (&other == this) return *this;
  // Everything is copied before anything of this node is freed: the source may
  // live inside this node's table (or hold this node), and a failed copy must
  // leave this node as it was.
  UPayload payload = ClonePayload(other, this);
  // The cloned payload is a bare union that no destructor frees, so a failure while copying the
  // dependencies has to release it by hand.
  std::unique_ptr<DepMap> deps;
  try {
    if (other.m_deps) deps = std::make_unique<DepMap>(*other.m_deps);
  } catch (...) {
    FreePayload(other.m_type, payload);
    throw;
  }
  // These fields go into locals because Reset below may release the last handle to the source when
  // it lives in this node's own table. After Reset, nothing may read from the source again.
  const VALTYPES type = other.m_type;
  const VALPROPS props = other.m_props;
  const UpdateFunction update = other.m_update;
  Reset();
  m_type = type;
  // The stamp continues from this node's own count, which Reset has already stepped, and is not
  // taken from the source. The parent pointer stays as well, so the node keeps its place in its
  // tree.
  m_version++;
  m_props = props;
  m_update = update;
  m_deps = std::move(deps);
  m_payload = payload;
  return *this;
}

// The result belongs to the caller. Its parent is cleared because no table holds it yet; whoever
// puts it into a table links it again, as CTable's Clone does. The update function is set here
// because the copy constructor leaves it out.
CVal* CVal::Clone() const {
  auto* clone = new CVal(*this);
  clone->m_parent = nullptr;
  clone->m_update = m_update;
  return clone;
}

void CVal::CloneValue(const CVal& source) {
  // A payload of another kind than the type says would be read and freed as
  // the wrong object.
  if (source.m_type != m_type) throw CExBadType(m_type, source.m_type);
  // Cloned before the old payload is freed, so the source may be this node or one of its children,
  // and a failed copy changes nothing. The stamp is not stepped here, unlike in CopyValue.
  UPayload payload = ClonePayload(source, this);
  FreePayload(m_type, m_payload);
  m_payload = payload;
}

void CVal::CopyValue(const CVal& source) {
  // Keeps this node's type and converts the incoming value, widening only: an int 3 copied into a
  // double node gives 3.0, while a double copied into a float node throws. A true answer still
  // does not settle the outcome: a list copied into a box must have the right number of items,
  // which the getter below checks before anything is assigned.
  if (!IsConvertibleTo(source.m_type, m_type, false)) throw CExBadType(m_type, source.m_type);
  switch (m_type) {
  case VT_NONE:
    return;
  case VT_TABLE:
    // The list is copied before the old one goes: the source may be one of
    // this table's children.
    if (&source != this) TableRef().ReplaceElems(source.GetTable().GetElems());
    break;
  case VT_INT:
    m_payload.i = source.GetInt();
    break;
  case VT_FLOAT:
    m_payload.f = source.GetFloat();
    break;
  case VT_DOUBLE:
    m_payload.d = source.GetDouble();
    break;
  case VT_STRING:
    Payload<std::string>() = source.GetString();
    break;
  case VT_BOOL:
    m_payload.b = source.GetBool();
    break;
  case VT_INTS:
    Payload<std::vector<int>>() = source.GetInts();
    break;
  case VT_FLOATS:
    // The strict getter is enough, because a float list accepts no other list type as its source.
    Payload<std::vector<float>>() = source.GetFloatsStrict();
    break;
  case VT_DOUBLES:
    Payload<std::vector<double>>() = source.GetDoubles();
    break;
  case VT_STRINGS:
    Payload<std::vector<std::string>>() = source.GetStrings();
    break;
  case VT_BOOLS:
    Payload<std::vector<bool>>() = source.GetBools();
    break;
  case VT_BOX3D:
    Payload<CBox3D>() = source.GetBox3D();
    break;
  case VT_VECTOR3D:
    Payload<CVector3>() = source.GetVector3D();
    break;
  case VT_MATRIX3D:
    Payload<CMatrix3>() = source.GetMatrix3D();
    break;
  case VT_BOX2D:
    Payload<CBox2D>() = source.GetBox2D();
    break;
  default:
    // Types past the extended marker copy nothing here, so the stamp stays unchanged too.
    return;
  }
  m_version++;
}

// Leaves an empty node of type none with no dependencies. Properties, parent and update function
// stay, so callers that want other ones set them afterwards, as operator= does.
void CVal::Reset() {
  DeAllocate();
  m_type = VT_NONE;
  m_version++;
  m_deps.reset();
}

// Both sides are updated before the types are compared, because an update may change the type.
// There is no conversion: an int 1 and a double 1.0 are unequal. Floating values follow ==, so a
// NaN differs from itself and 0 equals -0. Stamps, properties, dependencies and parents play no
// part.
bool CVal::operator==(const CVal& other) const {
  other.UpdateIfNeeded();
  UpdateIfNeeded();
  if (m_type != other.m_type) return false;
  switch (m_type) {
  case VT_TABLE:
    return TableRef() == other.TableRef();
  case VT_INT:
    return m_payload.i == other.m_payload.i;
  case VT_FLOAT:
    return m_payload.f == other.m_payload.f;
  case VT_DOUBLE:
    return m_payload.d == other.m_payload.d;
  case VT_BOOL:
    return m_payload.b == other.m_payload.b;
  case VT_STRING:
    return Payload<std::string>() == other.Payload<std::string>();
  case VT_INTS:
    return Payload<std::vector<int>>() == other.Payload<std::vector<int>>();
  case VT_FLOATS:
    return Payload<std::vector<float>>() == other.Payload<std::vector<float>>();
  case VT_DOUBLES:
    return Payload<std::vector<double>>() == other.Payload<std::vector<double>>();
  case VT_STRINGS:
    return Payload<std::vector<std::string>>() == other.Payload<std::vector<std::string>>();
  case VT_BOOLS:
    return Payload<std::vector<bool>>() == other.Payload<std::vector<bool>>();
  case VT_BOX3D:
    return Payload<CBox3D>() == other.Payload<CBox3D>();
  case VT_VECTOR3D:
    return Payload<CVector3>() == other.Payload<CVector3>();
  case VT_MATRIX3D:
    return Payload<CMatrix3>() == other.Payload<CMatrix3>();
  case VT_BOX2D:
    return Payload<CBox2D>() == other.Payload<CBox2D>();
  default:
    // None and extended types compare equal.
    return true;
  }
}

// Walks the tree as it stands, without updates, and writes one line per broken link, so an empty
// report means that the links agree. A child that was put into a table without linking is reported
// as well when its parent is another node or null.
void CVal::VerifyParentLinking(std::ostream& report, const std::string& path) const {
  if (m_type != VT_TABLE) return;
  const CTable& table = TableRef();
  for (const CTable::CElem& elem : table.GetElems()) {
    const CRef& child = elem.Ref();
    if (!child) continue;
    const std::string childPath = path + "." + elem.GetName();
    if (table.GetOwner() != this) report << "CTable::Val: " << childPath << "\n";
    if (child->m_parent != this) report << "CVal::Parent: " << childPath << "\n";
    child->VerifyParentLinking(report, childPath);
  }
}

// ---------------------------------------------------------------- factory

CRef CVal::Factory(const std::string& typeName, CVal* parent) {
  // Types below the extended marker are built here; all others go to the ExtendedFactory hook.
  // Without a hook the answer is an empty handle, not an exception, so callers test it as
  // CreateFrom and Add do.
  const VALTYPES type = NameToType(typeName.c_str());
  if (type < VT_EXTENDED) {
    if (parent != nullptr && parent->m_type != VT_TABLE) throw CEx(kParentNotTable);
    CRef node(new CVal(type));
    // Only the child's side of the link is made: the node names its parent, but the parent's table
    // does not hold it until the caller adds it there.
    node->m_parent = parent;
    return node;
  }
  if (ExtendedFactory != nullptr) return ExtendedFactory(typeName, parent);
  return CRef();
}

// Allows widening only: int to float or double, float to double, and any numeric list to a double
// list, but not an int list to a float list. For boxes, vectors and matrices a true answer is
// provisional, since the item count is checked later in ListAsDoubles. A table counts as
// convertible to a numeric list only when the caller asks for it.
bool CVal::IsConvertibleTo(VALTYPES present, VALTYPES wanted, bool allowTable) {
  if (present == wanted) return true;
  switch (present) {
  case VT_INT:
  case VT_FLOAT:
    return wanted == VT_FLOAT || wanted == VT_DOUBLE;
  case VT_INTS:
  case VT_FLOATS:
  case VT_DOUBLES:
    return wanted == VT_DOUBLES || wanted == VT_BOX3D || wanted == VT_VECTOR3D || wanted == VT_MATRIX3D ||
           wanted == VT_BOX2D;
  case VT_TABLE:
    return allowTable && IsList(wanted);
  default:
    return false;
  }
}

// ---------------------------------------------------------------- paths

std::string_view CVal::PathOfDefinition(std::string_view definition) {
  // Starts at 1 to step over the leading '#', so the definition must hold at least one character.
  // For "# Mesh.Size T 2" begin stops at 2 and end at 11, which gives "Mesh.Size"; a lone "#"
  // gives an empty path. The result is a view into the definition and must not outlive it.
  std::size_t begin = 1;
  while (begin < definition.size() && IsBlank(definition[begin])) ++begin;
  std::size_t end = begin;
  while (end < definition.size() && !IsBlank(definition[end])) ++end;
  return definition.substr(begin, end - begin);
}

// Turns an entry whose handle is empty into the same CExNotFound that a missing name gives, so
// callers of Get and Set cannot receive a null node.
const CVal& CVal::NodeAt(const CRef& ref, std::string_view path) {
  if (!ref) throw CExNotFound(std::string(path));
  return *ref;
}

CVal& CVal::NodeAt(CRef& ref, std::string_view path) {
  if (!ref) throw CExNotFound(std::string(path));
  return *ref;
}

const CVal& CVal::Get(std::string_view path) const {
  if (m_type != VT_TABLE) throw CExNotATable(m_type);
  const std::string_view plain = PathOf(path);
  // Works on the table as it stands; GetRef and Ref go through GetTable instead, which brings this
  // node up to date first.
  return NodeAt(TableRef().Get(plain), plain);
}

CVal& CVal::Set(std::string_view path) {
  if (m_type != VT_TABLE) throw CExNotATable(m_type);
  // CTable's Set steps the middle tables but leaves out its owner and the node it returns. The
  // owner is stepped here, the returned node by the typed setters. Stepping comes before the walk,
  // so a path that is not found still moves this stamp.
  m_version++;
  const std::string_view plain = PathOf(path);
  return NodeAt(TableRef().Set(plain), plain);
}

bool CVal::Exists(std::string_view path) const {
  if (m_type != VT_TABLE) return false;
  UpdateIfNeeded();
  // The update may have replaced the value by another type.
  if (m_type != VT_TABLE) return false;
  return TableRef().Exists(PathOf(path));
}

// Hands out the handle inside the table, which may be empty. The reference lasts only until
// children are added to or removed from that table.
const CRef& CVal::GetRef(std::string_view path) const { return GetTable().Get(PathOf(path)); }

// Answers an empty handle for a missing path where GetRef throws, and returns its own copy, which
// keeps the node alive even if the table drops it later. A node that is not a table still throws.
CRef CVal::Ref(std::string_view path) const {
  const CTable& table = GetTable();
  const std::string_view plain = PathOf(path);
  return table.Exists(plain) ? table.Get(plain) : CRef();
}

CRef& CVal::SetRef(std::string_view path) {
  if (m_type != VT_TABLE) throw CExBadType("", VT_TABLE, m_type);
  m_version++;
  return TableRef().Set(path);
}

bool CVal::Add(std::string_view path, CRef ref, bool link) {
  if (m_type != VT_TABLE) throw CExNotATable(m_type);
  m_version++;
  return TableRef().Add(PathOf(path), std::move(ref), link);
}

bool CVal::Remove(std::string_view path, bool throwIfMissing) {
  m_version++;
  if (m_type != VT_TABLE) throw CExBadType("", VT_TABLE, m_type);
  m_version++;
  return TableRef().Remove(PathOf(path), throwIfMissing);
}

// A node does not store its name, so the parent's table is searched for this very node. The type
// is tested twice because the update may turn the parent into another type, and the update may
// also drop this node, in which case the name is empty. A node held under two names reports the
// first.
std::string CVal::GetName() const {
  if (m_parent == nullptr || m_parent->m_type != VT_TABLE) return {};
  m_parent->UpdateIfNeeded();
  if (m_parent->m_type != VT_TABLE) return {};
  const CTable& table = m_parent->TableRef();
  const std::ptrdiff_t index = table.Find(this);
  return index < 0 ? std::string() : table.GetNameAt(static_cast<std::size_t>(index));
}

// For a node "Size" in a table "Mesh" of the root, the climb collects Size and then Mesh, and the
// reversed join gives "Mesh.Size." followed by the suffix. The dot stays when the suffix is empty.
// No update runs during the climb, which keeps the collected pointers to names valid.
std::string CVal::GetPath(std::string_view suffix) const {
  // Names from this node up, joined from the top in one pass.
  std::vector<const std::string*> names;
  bool wrongParent = false;
  for (const CVal* node = this; node->m_parent != nullptr && node->m_parent->m_type == VT_TABLE;
       node = node->m_parent) {
    const CTable& table = node->m_parent->TableRef();
    const std::ptrdiff_t index = table.Find(node);
    // The parent does not hold this node, so names further up would not describe where it is. The
    // part found so far is kept and marked with the "WRONG_PARENT." prefix.
    if (index < 0) {
      wrongParent = true;
      break;
    }
    names.push_back(&table.GetNameAt(static_cast<std::size_t>(index)));
  }
  std::string path = wrongParent ? "WRONG_PARENT." : "";
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    path += **it;
    path += '.';
  }
  path += suffix;
  return path;
}

std::string CVal::GetPathInfo(const std::string& prefix) const {
  std::ostringstream text;
  text << prefix << "(" << static_cast<const void*>(this) << ")";
  if (m_parent == nullptr) {
    text << " (NullParent) \n";
    return text.str();
  }
  if (m_parent->m_type != VT_TABLE) {
    text << "\n(PARENT IS NOT A TABLE) \n";
    return text.str();
  }
  const CTable& table = m_parent->TableRef();
  const std::ptrdiff_t index = table.Find(this);
  if (index < 0) {
    text << "\n(WRONG PARENT) \n";
    return text.str();
  }
  std::string className = DemangledName(typeid(*this));
  if (!className.empty() && className.front() == '*') className.erase(0, 1);
  text << " " << table.GetNameAt(static_cast<std::size_t>(index)) << " " << className << "\n";
  // The text so far travels upwards as the prefix, so this node comes first and its ancestors
  // follow, until a null parent or a broken link ends the report.
  return m_parent->GetPathInfo(text.str());
}

// A missing path means disabled, a bool answers with its value, and a node of any other type
// counts as enabled by being there.
bool CVal::Enabled(std::string_view path) const {
  const std::string_view plain = PathOf(path);
  if (!Exists(plain)) return false;
  const CVal& node = Get(plain);
  return node.m_type == VT_BOOL ? node.GetBool() : true;
}

// Covers three cases. An existing bool is set to true, and an existing node of another type is
// left alone. A missing path given as a definition line is created from that line and then set to
// true if it is a bool. A missing plain path gets a new bool that is true.
void CVal::Enable(std::string_view path) {
  const auto enableExisting = [this](std::string_view plain) {
    if (Get(plain).m_type == VT_BOOL) SetBool(plain) = true;
  };
  const std::string_view plain = PathOf(path);
  if (m_type == VT_TABLE && Exists(plain)) {
    enableExisting(plain);
    return;
  }
  if (path.empty()) throw CEx("Error enabling variable: Cannot add a variable with an empty name.");
  if (path.front() == '#') {
    // The std::string argument selects the overload of Add that parses a definition line; the call
    // below, with a handle, takes the path literally.
    Add(std::string(path));
    enableExisting(plain);
    return;
  }
  Add(path, CRef(true), true);
}

// ---------------------------------------------------------------- parents

const CVal& CVal::GetParent() const {
  if (m_parent == nullptr) throw CEx(kNoParentGet);
  return *m_parent;
}

CVal& CVal::SetParent() {
  if (m_parent == nullptr) throw CEx(kNoParentSet);
  return *m_parent;
}

void CVal::ThrowBadParentCast(const std::type_info& wanted, const CVal& parent) {
  throw CEx("Bad Cast when try to get a " + DemangledName(wanted) + " but actual type is " +
            DemangledName(typeid(parent)));
}

void CVal::ThrowParentNotFound(const std::type_info& wanted) const {
  throw CEx("Parent of given type " + DemangledName(wanted) + " not found while walking up CVal Tree:\n" +
            GetPathInfo(""));
}

// ---------------------------------------------------------------- typed getters

int CVal::GetInt() const {
  // The update comes before the type test because recomputing may give the node another type. The
  // getters below keep this order, and GetIntsRaw is the one that leaves the update out.
  UpdateIfNeeded();
  if (m_type != VT_INT) throw CExBadType(VT_INT, m_type);
  return m_payload.i;
}

// A double is refused rather than narrowed. An int is accepted although large ones are rounded:
// 16777217 comes back as 16777216.
float CVal::GetFloat() const {
  UpdateIfNeeded();
  switch (m_type) {
  case VT_FLOAT:
    return m_payload.f;
  case VT_INT:
    return static_cast<float>(m_payload.i);
  default:
    throw CExBadType(VT_FLOAT, m_type);
  }
}

double CVal::GetDouble() const {
  UpdateIfNeeded();
  switch (m_type) {
  case VT_DOUBLE:
    return m_payload.d;
  case VT_FLOAT:
    return m_payload.f;
  case VT_INT:
    return m_payload.i;
  default:
    throw CExBadType(VT_DOUBLE, m_type);
  }
}

const std::string& CVal::GetString() const {
  UpdateIfNeeded();
  if (m_type != VT_STRING) throw CExBadType(VT_STRING, m_type);
  return Payload<std::string>();
}

bool CVal::GetBool() const {
  UpdateIfNeeded();
  if (m_type != VT_BOOL) throw CExBadType(VT_BOOL, m_type);
  return m_payload.b;
}

const std::vector<int>& CVal::GetInts() const {
  UpdateIfNeeded();
  return GetIntsRaw();
}

// Reads the list without triggering a recompute, so the value may be older than its sources.
const std::vector<int>& CVal::GetIntsRaw() const {
  if (m_type != VT_INTS) throw CExBadType(VT_INTS, m_type);
  return Payload<std::vector<int>>();
}

// Negative items wrap around: -1 becomes 4294967295 with 32-bit ints.
std::vector<unsigned> CVal::GetUInts() const {
  const std::vector<int>& ints = GetInts();
  return std::vector<unsigned>(ints.begin(), ints.end());
}

std::vector<float> CVal::GetFloats() const { return GetFloatsStrict(); }

// Refers to the list inside the node, so it is valid only while the node keeps that payload;
// GetFloats returns a copy of the same list. Both refuse int and double lists.
const std::vector<float>& CVal::GetFloatsStrict() const {
  UpdateIfNeeded();
  if (m_type != VT_FLOATS) throw CExBadType(VT_FLOATS, m_type);
  return Payload<std::vector<float>>();
}

// Returned by value because float and int lists have to be converted into a new list.
// GetDoublesStrict avoids the copy but accepts nothing except a double list.
std::vector<double> CVal::GetDoubles() const {
  UpdateIfNeeded();
  switch (m_type) {
  case VT_DOUBLES:
    return Payload<std::vector<double>>();
  case VT_FLOATS: {
    const auto& floats = Payload<std::vector<float>>();
    return std::vector<double>(floats.begin(), floats.end());
  }
  case VT_INTS: {
    const auto& ints = Payload<std::vector<int>>();
    return std::vector<double>(ints.begin(), ints.end());
  }
  default:
    throw CExBadType(VT_DOUBLES, m_type);
  }
}

const std::vector<double>& CVal::GetDoublesStrict() const {
  UpdateIfNeeded();
  if (m_type != VT_DOUBLES) throw CExBadType(VT_DOUBLES, m_type);
  return Payload<std::vector<double>>();
}

const std::vector<std::string>& CVal::GetStrings() const {
  UpdateIfNeeded();
  if (m_type != VT_STRINGS) throw CExBadType(VT_STRINGS, m_type);
  return Payload<std::vector<std::string>>();
}

const std::vector<bool>& CVal::GetBools() const {
  UpdateIfNeeded();
  if (m_type != VT_BOOLS) throw CExBadType(VT_BOOLS, m_type);
  return Payload<std::vector<bool>>();
}

const CTable& CVal::GetTable() const {
  UpdateIfNeeded();
  if (m_type != VT_TABLE) throw CExBadType(VT_TABLE, m_type);
  return TableRef();
}

// The caller must have made sure that the type is a numeric list, since the default branch reads
// the payload as doubles without a test. The error text comes from the caller, which knows the
// target type.
std::vector<double> CVal::ListAsDoubles(std::size_t count, const std::string& sizeError) const {
  std::vector<double> numbers;
  switch (m_type) {
  case VT_INTS: {
    const auto& ints = Payload<std::vector<int>>();
    numbers.assign(ints.begin(), ints.end());
    break;
  }
  case VT_FLOATS: {
    const auto& floats = Payload<std::vector<float>>();
    numbers.assign(floats.begin(), floats.end());
    break;
  }
  default:
    numbers = Payload<std::vector<double>>();
    break;
  }
  if (numbers.size() != count) throw CEx(sizeError);
  return numbers;
}

CBox3D CVal::GetBox3D() const {
  UpdateIfNeeded();
  if (m_type == VT_BOX3D) return Payload<CBox3D>();
  if (!IsList(m_type)) throw CExBadType(VT_BOX3D, m_type);
  const std::vector<double> n = ListAsDoubles(6, "Bad size for conversion to CBox3D");
  return CBox3D(n[0], n[1], n[2], n[3], n[4], n[5]);
}

CVector3 CVal::GetVector3D() const {
  UpdateIfNeeded();
  if (m_type == VT_VECTOR3D) return Payload<CVector3>();
  if (!IsList(m_type)) throw CExBadType(VT_VECTOR3D, m_type);
  const std::vector<double> n = ListAsDoubles(3, "Bad size for conversion to Vector3D");
  return CVector3(n[0], n[1], n[2]);
}

CMatrix3 CVal::GetMatrix3D() const {
  UpdateIfNeeded();
  if (m_type == VT_MATRIX3D) return Payload<CMatrix3>();
  if (!IsList(m_type)) throw CExBadType(VT_MATRIX3D, m_type);
  const std::vector<double> n = ListAsDoubles(9, "Bad size for conversion to Matrix3D");
  return CMatrix3(n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8]);
}

CBox2D CVal::GetBox2D() const {
  UpdateIfNeeded();
  if (m_type == VT_BOX2D) return Payload<CBox2D>();
  if (!IsList(m_type)) throw CExBadType(VT_BOX2D, m_type);
  // The size is taken beforehand because ListAsDoubles wants the finished message. Three items
  // give "Bad size for conversion to CBox2D: 3 numbers instead of 4".
  const std::size_t size = m_type == VT_INTS     ? Payload<std::vector<int>>().size()
                           : m_type == VT_FLOATS ? Payload<std::vector<float>>().size()
                                                 : Payload<std::vector<double>>().size();
  const std::vector<double> n =
      ListAsDoubles(4, "Bad size for conversion to CBox2D: " + std::to_string(size) + " numbers instead of 4");
  return CBox2D(n[0], n[1], n[2], n[3]);
}

// ---------------------------------------------------------------- typed getters by path

const CVal& CVal::GetConvertible(std::string_view path, VALTYPES wanted) const {
  // Tests the type here although the getter called afterwards tests it again: the error thrown
  // here names the path, the getter's own does not. The node itself is brought up to date only
  // later, inside that getter.
  const CVal& node = Get(path);
  if (!IsConvertibleTo(node.m_type, wanted, false)) throw CExBadType(std::string(path), wanted, node.m_type);
  return node;
}

int CVal::GetInt(std::string_view path) const { return GetConvertible(path, VT_INT).GetInt(); }
float CVal::GetFloat(std::string_view path) const { return GetConvertible(path, VT_FLOAT).GetFloat(); }
double CVal::GetDouble(std::string_view path) const { return GetConvertible(path, VT_DOUBLE).GetDouble(); }
const std::string& CVal::GetString(std::string_view path) const {
  return GetConvertible(path, VT_STRING).GetString();
}
bool CVal::GetBool(std::string_view path) const { return GetConvertible(path, VT_BOOL).GetBool(); }
const std::vector<int>& CVal::GetInts(std::string_view path) const {
  return GetConvertible(path, VT_INTS).GetInts();
}
std::vector<float> CVal::GetFloats(std::string_view path) const {
  return GetConvertible(path, VT_FLOATS).GetFloats();
}
std::vector<double> CVal::GetDoubles(std::string_view path) const {
  return GetConvertible(path, VT_DOUBLES).GetDoubles();
}
const std::vector<std::string>& CVal::GetStrings(std::string_view path) const {
  return GetConvertible(path, VT_STRINGS).GetStrings();
}
const std::vector<bool>& CVal::GetBools(std::string_view path) const {
  return GetConvertible(path, VT_BOOLS).GetBools();
}
const CTable& CVal::GetTable(std::string_view path) const { return GetConvertible(path, VT_TABLE).GetTable(); }
CBox3D CVal::GetBox3D(std::string_view path) const { return GetConvertible(path, VT_BOX3D).GetBox3D(); }
CVector3 CVal::GetVector3D(std::string_view path) const {
  return GetConvertible(path, VT_VECTOR3D).GetVector3D();
}
CMatrix3 CVal::GetMatrix3D(std::string_view path) const {
  return GetConvertible(path, VT_MATRIX3D).GetMatrix3D();
}
CBox2D CVal::GetBox2D(std::string_view path) const { return GetConvertible(path, VT_BOX2D).GetBox2D(); }

// ---------------------------------------------------------------- typed setters

void CVal::CheckSetter(VALTYPES wanted) const {
  // Setters hand out a reference to the stored object, so no conversion is possible and the type
  // must match exactly. They do not bring the node up to date either.
  if (m_type != wanted) throw CExBadType("", wanted, m_type);
}

// The stamp is stepped when the reference is handed out, not when it is written to. Write through
// it at once: a later write through a kept reference leaves the stamp unchanged, and nodes that
// depend on this one do not notice. The other setters work the same way.
int& CVal::SetInt() {
  CheckSetter(VT_INT);
  m_version++;
  return m_payload.i;
}
float& CVal::SetFloat() {
  CheckSetter(VT_FLOAT);
  m_version++;
  return m_payload.f;
}
double& CVal::SetDouble() {
  CheckSetter(VT_DOUBLE);
  m_version++;
  return m_payload.d;
}
bool& CVal::SetBool() {
  CheckSetter(VT_BOOL);
  m_version++;
  return m_payload.b;
}

namespace {
// Setters of heap payloads differ only in type and payload kind.
template <class T>
T& PayloadSetter(VALTYPES type, VALTYPES wanted, CVersion& version, void* payload) {
  // The test has to come before the cast, because the pointer is untyped and only the type tag
  // tells what it points to. A refused call leaves the stamp alone.
  if (type != wanted) throw CExBadType("", wanted, type);
  version++;
  return *static_cast<T*>(payload);
}
} // namespace

std::string& CVal::SetString() { return PayloadSetter<std::string>(m_type, VT_STRING, m_version, m_payload.ptr); }
CTable& CVal::SetTable() { return PayloadSetter<CTable>(m_type, VT_TABLE, m_version, m_payload.ptr); }
std::vector<int>& CVal::SetInts() {
  return PayloadSetter<std::vector<int>>(m_type, VT_INTS, m_version, m_payload.ptr);
}
std::vector<float>& CVal::SetFloats() {
  return PayloadSetter<std::vector<float>>(m_type, VT_FLOATS, m_version, m_payload.ptr);
}
std::vector<double>& CVal::SetDoubles() {
  return PayloadSetter<std::vector<double>>(m_type, VT_DOUBLES, m_version, m_payload.ptr);
}
std::vector<std::string>& CVal::SetStrings() {
  return PayloadSetter<std::vector<std::string>>(m_type, VT_STRINGS, m_version, m_payload.ptr);
}
std::vector<bool>& CVal::SetBools() {
  return PayloadSetter<std::vector<bool>>(m_type, VT_BOOLS, m_version, m_payload.ptr);
}
CBox3D& CVal::SetBox3D() { return PayloadSetter<CBox3D>(m_type, VT_BOX3D, m_version, m_payload.ptr); }
CVector3& CVal::SetVector3D() { return PayloadSetter<CVector3>(m_type, VT_VECTOR3D, m_version, m_payload.ptr); }
CMatrix3& CVal::SetMatrix3D() { return PayloadSetter<CMatrix3>(m_type, VT_MATRIX3D, m_version, m_payload.ptr); }
CBox2D& CVal::SetBox2D() { return PayloadSetter<CBox2D>(m_type, VT_BOX2D, m_version, m_payload.ptr); }

// Set steps this node and the tables on the way, then the setter steps the target, so each level
// above sees the change. The parameter's type picks the overload of the setter that takes no path.
// The type is tested first so that the error can name the path; by then the tables above have been
// stepped already.
template <class T>
T& CVal::SetByPath(std::string_view path, VALTYPES wanted, T& (CVal::*setter)()) {
  CVal& node = Set(path);
  if (node.m_type != wanted) throw CExBadType(std::string(path), wanted, node.m_type);
  return (node.*setter)();
}

int& CVal::SetInt(std::string_view path) { return SetByPath(path, VT_INT, &CVal::SetInt); }
float& CVal::SetFloat(std::string_view path) { return SetByPath(path, VT_FLOAT, &CVal::SetFloat); }
double& CVal::SetDouble(std::string_view path) { return SetByPath(path, VT_DOUBLE, &CVal::SetDouble); }
std::string& CVal::SetString(std::string_view path) { return SetByPath(path, VT_STRING, &CVal::SetString); }
bool& CVal::SetBool(std::string_view path) { return SetByPath(path, VT_BOOL, &CVal::SetBool); }
CTable& CVal::SetTable(std::string_view path) { return SetByPath(path, VT_TABLE, &CVal::SetTable); }
std::vector<int>& CVal::SetInts(std::string_view path) { return SetByPath(path, VT_INTS, &CVal::SetInts); }
std::vector<float>& CVal::SetFloats(std::string_view path) { return SetByPath(path, VT_FLOATS, &CVal::SetFloats); }
std::vector<double>& CVal::SetDoubles(std::string_view path) {
  return SetByPath(path, VT_DOUBLES, &CVal::SetDoubles);
}
std::vector<std::string>& CVal::SetStrings(std::string_view path) {
  return SetByPath(path, VT_STRINGS, &CVal::SetStrings);
}
std::vector<bool>& CVal::SetBools(std::string_view path) { return SetByPath(path, VT_BOOLS, &CVal::SetBools); }
CBox3D& CVal::SetBox3D(std::string_view path) { return SetByPath(path, VT_BOX3D, &CVal::SetBox3D); }
CVector3& CVal::SetVector3D(std::string_view path) { return SetByPath(path, VT_VECTOR3D, &CVal::SetVector3D); }
CMatrix3& CVal::SetMatrix3D(std::string_view path) { return SetByPath(path, VT_MATRIX3D, &CVal::SetMatrix3D); }
CBox2D& CVal::SetBox2D(std::string_view path) { return SetByPath(path, VT_BOX2D, &CVal::SetBox2D); }

// ---------------------------------------------------------------- computed values

void CVal::DepAdded(std::string name, SDep dep) {
  // A special stamp makes IsUpToDate answer false, so the next read recomputes with the new
  // dependency. Adding a dependency under a name already present replaces the old one.
  m_version.SetSpecial();
  if (!m_deps) m_deps = std::make_unique<DepMap>();
  (*m_deps)[std::move(name)] = std::move(dep);
}

// The path is stored as text and resolved at each check, so the source may be created or replaced
// after this call. A wrong or empty path is therefore reported on a later read and not here.
void CVal::AddDGDep(std::string name, std::string sourcePath) {
  DepAdded(std::move(name), SDep{CRef(), std::move(sourcePath), std::string()});
}

// The counted handle keeps the source alive and ties the dependency to that one node, wherever it
// moves in the tree.
void CVal::AddDGDepRef(std::string name, CRef source) {
  DepAdded(std::move(name), SDep{std::move(source), std::string(), std::string()});
}

// Depends on the node called grandChildName inside each child of the source table, not on the
// table's own stamp.
void CVal::AddDGGrandChildrenDep(std::string name, std::string sourcePath, std::string grandChildName) {
  DepAdded(std::move(name), SDep{CRef(), std::move(sourcePath), std::move(grandChildName)});
}

void CVal::AddDGGrandChildrenDepRef(std::string name, CRef sourceTable, std::string grandChildName) {
  DepAdded(std::move(name), SDep{std::move(sourceTable), std::string(), std::move(grandChildName)});
}

// A dependency that was declared by path has an empty handle here; only the two forms that take a
// handle return a node.
const CRef& CVal::GetDGDep(std::string_view name) const {
  if (!m_deps) throw CEx("CVal::Deps is empty while looking for dependency: " + std::string(name));
  const auto it = m_deps->find(name);
  if (it == m_deps->end()) throw CEx("Dependency :" + std::string(name) + " is not present inside CVal::Deps");
  return it->second.ref;
}

// Each leading '<' climbs one parent and the rest is a path from there. "<<A.B" climbs twice and
// then looks up "A.B" in the grandparent, while "A" without '<' is looked up inside this node
// itself.
const CVal& CVal::ResolveDepSource(const SDep& dep) const {
  const std::string& source = dep.sourcePath;
  if (source.empty()) throw CEx("Dependency source string is empty");
  const CVal* node = this;
  std::size_t climbs = 0;
  while (climbs < source.size() && source[climbs] == '<') {
    node = node->m_parent;
    if (node == nullptr) throw CEx("Dependency source string is looking for unset parent: " + source);
    ++climbs;
  }
  // "<" alone names the parent itself.
  if (climbs == source.size()) return *node;
  return node->Get(std::string_view(source).substr(climbs));
}

void CVal::SumGrandChildren(CVersion& sum, const CVal& table, const std::string& grandChildName) {
  for (const CTable::CElem& elem : table.GetTable().GetElems()) {
    // An empty element has nothing that could change.
    if (elem.Ref()) sum += elem.Ref()->Get(grandChildName).GetDGDepsVersion();
  }
}

// Needs a dependency map, which callers test first. A stored handle wins over a path. The sum
// changes when a source's stamp steps, and this is how a reader learns that its value is old.
CVersion CVal::CombinedDepsVersion() const {
  CVersion sum;
  sum.PrepareForSum();
  for (const auto& [name, dep] : *m_deps) {
    const CVal& source = dep.ref ? *dep.ref : ResolveDepSource(dep);
    if (dep.grandChildName.empty())
      sum += source.GetDGDepsVersion();
    else
      SumGrandChildren(sum, source, dep.grandChildName);
  }
  return sum;
}

// After an update the stored stamp is the combined stamp of the sources, so equality means that no
// source has moved since. A setter used on a computed node steps the stamp and breaks the equality
// as well, so the next read recomputes over the value that was set.
bool CVal::IsUpToDate() const {
  if (m_version.IsSpecial()) return false;
  return m_version == GetDGDepsVersion();
}

// Nodes with VP_ALWAYSUPDATE return at once, so reads do not recompute them. VP_DISCREET skips the
// comparison of stamps and recomputes on each read. A node without dependencies also reaches
// Update on each read, which does nothing when no update function is set. The stamp is stored
// last, after the update has read its sources.
void CVal::UpdateIfNeeded() const {
  if ((m_props & VP_ALWAYSUPDATE) != 0) return;
  if ((m_props & VP_DISCREET) == 0 && m_deps && IsUpToDate()) return;
  // A read recomputes: the value and its stamp are the node's mutable state.
  const_cast<CVal*>(this)->Update();
  // Without dependencies the combined stamp is the own one: nothing to store.
  if (m_deps) m_version = CombinedDepsVersion();
}

// The function gets the node itself and may assign any value to it, even one of another type; this
// is why readers test the type only after the update.
void CVal::Update() {
  if (m_update != nullptr) m_update(*this);
}

bool CVal::IsDGNode() const { return (m_deps && !m_deps->empty()) || (m_props & VP_DISCREET) != 0; }

std::unique_ptr<CVersionTree> CVal::GetVersionTree() const {
  // Takes a snapshot of the stamps of this node and everything below it, without updating
  // anything. Comparing two snapshots shows whether any stamp in the subtree has changed in
  // between.
  auto tree = std::make_unique<CVersionTree>(m_version);
  if (m_type == VT_TABLE) {
    for (const CTable::CElem& elem : TableRef().GetElems()) {
      // An empty element gets a Special stamp: no node there, and comparable.
      tree->AddChild(elem.Ref() ? elem.Ref()->GetVersionTree()
                                : std::make_unique<CVersionTree>(CVersion(CVersion::kSpecial)));
    }
  }
  return tree;
}

void CVersionTree::Swap(CVersionTree& other) noexcept {
  std::swap(m_version, other.m_version);
  m_children.swap(other.m_children);
}

bool CVersionTree::operator==(const CVersionTree& other) const {
  if (m_version != other.m_version || m_children.size() != other.m_children.size()) return false;
  // Children are compared by position, so the same stamps in another order count as different.
  for (std::size_t i = 0; i < m_children.size(); ++i) {
    if (*m_children[i] != *other.m_children[i]) return false;
  }
  return true;
}

std::string CVersionTree::ToString(int depth) const {
  // The cast prints stamps of 2147483648 and above as negative numbers. Each child's text ends
  // with its own line break and gets one more here: a root with stamp 5 and one child with stamp 7
  // gives "0 5", "1 7" and an empty line.
  std::string text = std::to_string(depth) + " " + std::to_string(static_cast<std::int32_t>(m_version.Value())) + "\n";
  for (const auto& child : m_children) {
    text += child->ToString(depth + 1);
    text += "\n";
  }
  return text;
}

// ---------------------------------------------------------------- text form

namespace {

// The native form of the outermost write on this thread: where it began and how many list items
// it has written. A text is read with an item budget that grows with its size, and a long run takes
// a few bytes only: blanks after it keep the written text within the budget its reader gives it.
thread_local int t_writeDepth = 0;
thread_local long long t_writeItems = 0;
// Item count up to which the text written so far is known to be long enough. It lets most calls of
// CountWrittenItems return without asking the stream for its position.
thread_local long long t_writeSafeItems = 0;
// Stream position where the outermost write began, or -1 when the stream cannot tell.
thread_local std::streamoff t_writeStart = -1;
thread_local long long t_writePadding = 0;

// Lives for the length of one write. Only the outermost instance on the thread resets the
// counters; the writes of a table's children run inside it and add to the same totals, because the
// reader also has one budget for the whole text. The destructor lowers the depth on every way out,
// exceptions included.
class CWriteBudget {
public:
  explicit CWriteBudget(std::ostream& out) : m_outer(t_writeDepth == 0) {
    ++t_writeDepth;
    if (!m_outer) return;
    t_writeItems = 0;
    // The reader grants this many items to a text of any size, so no padding is needed below it.
    t_writeSafeItems = CVal::kReadItemsFloor;
    t_writePadding = 0;
    const std::ostream::pos_type here = out.tellp();
    t_writeStart = here == std::ostream::pos_type(-1) ? -1 : std::streamoff(here);
  }
  ~CWriteBudget() { --t_writeDepth; }
  CWriteBudget(const CWriteBudget&) = delete;
  CWriteBudget& operator=(const CWriteBudget&) = delete;

private:
  bool m_outer;
};

// Bytes the outermost write has put out so far; on a stream that cannot tell, only the padding
// counted here (fewer than were written, so the padding errs on the long side).
long long WrittenBytes(std::ostream& out) {
  if (t_writeStart < 0) return t_writePadding;
  const std::ostream::pos_type here = out.tellp();
  if (here == std::ostream::pos_type(-1)) return t_writePadding;
  return static_cast<long long>(std::streamoff(here) - t_writeStart);
}

// Counts `count` items just written and pads with blanks when the text so far is too short to be
// read back with them.
void CountWrittenItems(std::ostream& out, long long count) {
  // Works out the fewest bytes whose budget covers the items, rounding up. Suppose a floor of 100
  // and 10 items per byte: 125 items need (125 - 100 + 10 - 1) / 10 = 3 bytes, and 3 bytes allow
  // 130 items. If fewer bytes are out, blanks make up the difference. Callers do this inside a
  // list's braces, where the readers skip blanks.
  t_writeItems += count;
  // Past the cap no text reads back whatever its length.
  if (t_writeItems <= t_writeSafeItems || t_writeItems > CVal::kMaxReadItems) return;
  const long long have = WrittenBytes(out);
  const long long needed =
      (t_writeItems - CVal::kReadItemsFloor + CVal::kReadItemsPerByte - 1) / CVal::kReadItemsPerByte;
  if (have < needed) {
    static const std::string kBlanks(4096, ' ');
    // Written in blocks of at most 4096 blanks, and counted, because on a stream without positions
    // the padding is all that WrittenBytes knows of.
    for (long long left = needed - have; left > 0;) {
      const long long now = std::min<long long>(left, static_cast<long long>(kBlanks.size()));
      out.write(kBlanks.data(), static_cast<std::streamsize>(now));
      left -= now;
      t_writePadding += now;
    }
  }
  // Remembers how many items the present length allows, so the position is looked up again only
  // after the count has passed that number.
  t_writeSafeItems = CVal::ReadItemsBudget(static_cast<std::uint64_t>(std::max(have, needed)));
}

} // namespace

// A type at or past the extended marker has no name to write here. Failing the stream is how Save
// finds out that the file is incomplete.
void CVal::WriteType(std::ostream& out) const {
  if (m_type < VT_EXTENDED)
    out << TypeName(m_type) << ' ';
  else
    out.setstate(std::ios::failbit);
}

void CVal::WriteTo(std::ostream& out) const {
  const CWriteBudget budget(out);
  // Has to come before the type word: an update may change the type, and a word that does not
  // match the value after it could not be read back.
  UpdateIfNeeded();
  WriteType(out);
  WriteValue(out, false);
}

namespace {

// Numbers in the text forms are always in the "C" form: the stream gets the
// classic locale for the length of one call and its own back afterwards.
class CClassicNumbers {
public:
  // Under a locale with a decimal comma, 0.5 would be written as 0,5 and large numbers might get
  // group separators, which the readers do not expect. A stream that is already classic is left
  // alone, so nested instances cost little.
  explicit CClassicNumbers(std::ios& stream) : m_stream(stream) {
    if (stream.getloc() != std::locale::classic()) {
      m_old = stream.imbue(std::locale::classic());
      m_changed = true;
    }
  }
  ~CClassicNumbers() {
    if (m_changed) m_stream.imbue(m_old);
  }
  CClassicNumbers(const CClassicNumbers&) = delete;
  CClassicNumbers& operator=(const CClassicNumbers&) = delete;

private:
  std::ios& m_stream;
  std::locale m_old;
  bool m_changed = false;
};

// Nesting of CreateFrom calls on this thread: a hostile file could otherwise
// nest tables until the stack overflows.
thread_local int t_readDepth = 0;

class CReadDepth {
public:
  // Throws before the count is raised. The destructor does not run for an object whose constructor
  // threw, so raising first would leave the count one too high for good.
  CReadDepth() {
    if (t_readDepth >= CVal::kMaxReadDepth)
      throw CEx("Error reading values: tables are nested more than " + std::to_string(CVal::kMaxReadDepth) +
                " levels deep.");
    ++t_readDepth;
  }
  ~CReadDepth() { --t_readDepth; }
  CReadDepth(const CReadDepth&) = delete;
  CReadDepth& operator=(const CReadDepth&) = delete;
};

// Items that the lists of the read in progress on this thread may still take. One budget for the
// whole read: a cap per list would let many small texts of runs add up to any size.
thread_local long long t_readItemsLeft = 0;
// The full budget, kept beside the remaining one for the error message.
thread_local long long t_readItemsBudget = 0;
thread_local bool t_readBudgetOpen = false;

// Bytes from the stream's position to its end; 0 when the stream cannot tell (not seekable).
std::uint64_t BytesLeft(std::istream& in) {
  // tellg on a stream at its end would fail it.
  if (!in.good()) return 0;
  // Measures by seeking to the end and back. The fail flag is cleared in between because a failed
  // seek or tell would otherwise stop the way back and every read after it.
  const std::istream::pos_type here = in.tellg();
  if (here == std::istream::pos_type(-1)) return 0;
  in.seekg(0, std::ios::end);
  const std::istream::pos_type end = in.tellg();
  in.clear(in.rdstate() & ~std::ios::failbit);
  in.seekg(here);
  return end == std::istream::pos_type(-1) || end < here ? 0 : std::uint64_t(end - here);
}

// Opens the budget for the outermost read on this thread, after the size of its input; nested
// reads share it.
class CReadBudget {
public:
  // Takes the larger of what the stream reports and what the caller of CreateFrom passes, so a
  // caller can supply the size when the stream reports 0. Nested instances leave the budget alone,
  // and only the outermost one closes it, also when the read throws.
  CReadBudget(std::istream& in, std::uint64_t sourceBytes) : m_outer(!t_readBudgetOpen) {
    if (!m_outer) return;
    t_readBudgetOpen = true;
    t_readItemsBudget = CVal::ReadItemsBudget(std::max(BytesLeft(in), sourceBytes));
    t_readItemsLeft = t_readItemsBudget;
  }
  ~CReadBudget() {
    if (m_outer) t_readBudgetOpen = false;
  }
  CReadBudget(const CReadBudget&) = delete;
  CReadBudget& operator=(const CReadBudget&) = delete;

private:
  bool m_outer;
};

// Takes `count` items from the budget before they are allocated.
void TakeReadItems(long long count) {
  // Must be called before the items are stored: a few bytes such as "r 2000000000 0" ask for two
  // billion items, and the exception has to come before the memory is requested.
  if (count <= t_readItemsLeft) {
    t_readItemsLeft -= count;
    return;
  }
  throw CEx("Error reading values: " + std::to_string(count) + (count == 1 ? " item" : " items") +
            " more would make the lists of this text hold more than " + std::to_string(t_readItemsBudget) +
            " items in all, more than a text of its size may hold.");
}

// Native string form: a double quote inside is doubled, nothing else changes.
void WriteQuoted(std::ostream& out, const std::string& text) {
  out << '"';
  for (const char c : text) {
    if (c == '"') out << '"';
    out << c;
  }
  out << '"';
}

// Appends the characters after an opening quote up to the closing one; a
// doubled quote stands for one quote. Stops when the stream fails.
void ReadQuotedRest(std::istream& in, std::string& text) {
  // After the opening quote, the characters a""b" give a, then one quote for the doubled pair,
  // then b, and the last quote ends the text. Looking one character ahead tells a doubled quote
  // from the closing one.
  for (;;) {
    const int c = in.get();
    if (c == std::char_traits<char>::eof()) return;
    if (c == '"') {
      if (in.peek() != '"') return;
      in.get();
    }
    text += static_cast<char>(c);
  }
}

// A finite number of the Lua form: "%g" with the stream's precision, raised to as many significant
// digits as the number needs to read back bit for bit (a float through a double read, then
// narrowed). A command log replayed must give the same numbers, so six digits are not enough.
template <class T>
void WriteLuaNumber(std::ostream& out, T value) {
  // The scientific form of 0.1 is 1e-01 with one digit, so a stream precision of 6 wins and the
  // general form prints 0.1. One third as a double needs 16 digits, so 16 wins over 6. The clamp
  // keeps the precision between 1 and the digits the type can need at most.
  constexpr int kMaxDigits = std::numeric_limits<T>::max_digits10;
  char text[64];
  // The shortest text that reads back exactly, in scientific form: its mantissa's digits count.
  const char* const end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
  const char* const begin = text;
  const char* const exponent = std::find(begin, end, 'e');
  const int shortest = static_cast<int>(std::count_if(begin, exponent, [](char c) { return c >= '0' && c <= '9'; }));
  const int digits = std::max(shortest, std::clamp(static_cast<int>(out.precision()), 1, kMaxDigits));
  const char* const last = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits).ptr;
  out.write(text, last - text);
}

// One item of a numeric list; float items are written as doubles.
template <class T>
void WriteItem(std::ostream& out, T value, bool lua) {
  if constexpr (std::is_integral_v<T>) {
    out << value;
  } else {
    // In the native form a floating item gets the digits that the stream's precision gives: with
    // the default of six, 0.123456789 is written as 0.123457. The Lua form adds digits until the
    // number reads back exactly.
    const double number = value;
    // nan and inf are no Lua numbers: they would read as undefined globals.
    if (lua && std::isnan(number))
      out << "(0/0)";
    else if (lua && std::isinf(number))
      out << (number > 0 ? "(1/0)" : "(-1/0)");
    else if (lua)
      WriteLuaNumber(out, value);
    else
      out << number;
  }
}

// Numbers joined by ", " (the Lua form of boxes, vectors and matrices).
void WriteLuaNumbers(std::ostream& out, const std::vector<double>& numbers) {
  bool first = true;
  for (const double number : numbers) {
    if (!first) out << ", ";
    first = false;
    WriteItem(out, number, true);
  }
}

// Numbers separated by single blanks (the native form of boxes and others).
void WriteNativeNumbers(std::ostream& out, const std::vector<double>& numbers) {
  bool first = true;
  for (const double number : numbers) {
    if (!first) out << ' ';
    first = false;
    out << number;
  }
}

// Same text for both items: bit for bit for floating point, so that 0 and -0 keep their signs.
template <class T>
bool SameItem(T a, T b) {
  // Comparing bits also lets equal NaNs form one run, which == would not do.
  if constexpr (std::is_integral_v<T>)
    return a == b;
  else
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The Lua form of a numeric list. An item of a short run is written as the native writer writes
// it; a long run is formatted once, with the stream's settings, and its text repeated in large
// blocks. A list that the native form holds as a few runs then costs a copy, not a formatting per
// item.
template <class T>
void WriteLuaItems(std::ostream& out, const std::vector<T>& items) {
  constexpr std::size_t kShortRun = 4;
  constexpr std::size_t kBlock = 1 << 16;
  std::ostringstream one;
  // Copies precision, flags and locale, so an item formatted on the side looks exactly as it would
  // when written straight to the output.
  one.copyfmt(out);
  std::string unit;
  std::string block;
  std::size_t begin = 0;
  while (begin < items.size()) {
    std::size_t end = begin + 1;
    while (end < items.size() && SameItem(items[end], items[begin])) ++end;
    if (end - begin < kShortRun) {
      for (std::size_t i = begin; i < end; ++i) {
        if (i > 0) out << ", ";
        WriteItem(out, items[i], true);
      }
      begin = end;
      continue;
    }
    one.str(std::string());
    WriteItem(one, items[begin], true);
    // Five ones show the path: the unit is ", 1", the first write drops its separator and puts out
    // "1", then a block of four units follows, which gives "1, 1, 1, 1, 1".
    unit = ", " + one.str();
    // The first item of the list has no separator before it.
    const std::size_t skip = begin == 0 ? 2 : 0;
    out.write(unit.data() + skip, static_cast<std::streamsize>(unit.size() - skip));
    std::size_t left = end - begin - 1;
    // At least one unit per block, even if the unit were longer than the block size; otherwise the
    // loop below would not advance.
    const std::size_t perBlock = std::max<std::size_t>(1, kBlock / unit.size());
    block.clear();
    // Holds as many units as the first pass needs. The number left only shrinks, so each later
    // pass writes a leading part of the same block.
    for (std::size_t k = 0; k < std::min(left, perBlock); ++k) block += unit;
    while (left > 0) {
      const std::size_t now = std::min(left, perBlock);
      out.write(block.data(), static_cast<std::streamsize>(now * unit.size()));
      left -= now;
    }
    begin = end;
  }
}

// Reads the items of a numeric list in run-length form and its braces.
template <class T>
void ReadList(std::istream& in, std::vector<T>& list) {
  // Accepts single items and runs mixed: "{ r 3 0 5 }" gives 0, 0, 0, 5. Items are appended to
  // what the list already holds. When an item does not parse, the stream stays failed, the items
  // before it are kept, and the closing skip does nothing.
  CVal::SkipUntil(in, '{');
  for (;;) {
    CVal::SkipUntilNonSpace(in);
    if (!in || in.peek() == '}') break;
    if (in.peek() == 'r') {
      in.get();
      // "r" is a word of its own: "r5 1" is no run but text that does not parse.
      const int blank = in.peek();
      if (blank != ' ' && blank != '\n') {
        in.setstate(std::ios::failbit);
        break;
      }
      int count = 0;
      T value{};
      in >> count >> value;
      if (!in) break;
      // A run of zero or fewer items is dropped after its value has been taken from the stream, so
      // reading goes on with the next item.
      if (count <= 0) continue;
      TakeReadItems(count);
      list.insert(list.end(), static_cast<std::size_t>(count), value);
    } else {
      T value{};
      in >> value;
      if (!in) break;
      TakeReadItems(1);
      list.push_back(value);
    }
  }
  CVal::SkipUntil(in, '}');
}

void ReadStrings(std::istream& in, std::vector<std::string>& list) {
  CVal::SkipUntil(in, '{');
  CVal::SkipUntilNonSpace(in);
  while (in.good() && in.peek() != '}') {
    // Whatever stands between two strings is skipped up to the next quote. A closing brace inside
    // quotes does no harm, because ReadQuotedRest has consumed it before the loop looks for one.
    CVal::SkipUntil(in, '"');
    if (!in) break;
    std::string text;
    ReadQuotedRest(in, text);
    TakeReadItems(1);
    list.push_back(std::move(text));
    CVal::SkipUntilNonSpace(in);
  }
  CVal::SkipUntil(in, '}');
}

void ReadBools(std::istream& in, std::vector<bool>& list) {
  CVal::SkipUntil(in, '{');
  for (;;) {
    CVal::SkipUntilNonSpace(in);
    if (!in || in.peek() == '}') break;
    // Items are numbers: 0 is false and any other value true. The word "true" fails the stream
    // here, although a single bool node is written with it.
    int value = 0;
    in >> value;
    if (!in) break;
    TakeReadItems(1);
    list.push_back(value != 0);
  }
  CVal::SkipUntil(in, '}');
}

// The blob layout: little-endian whatever the host is.
constexpr std::size_t kBlobTypeSize = 4;
// Four bytes of type followed by eight per bound: 4 + 48 = 52 bytes for a 3D box and 4 + 32 = 36
// for a 2D one.
constexpr std::size_t kBlobBox3DSize = kBlobTypeSize + 6 * 8;
constexpr std::size_t kBlobBox2DSize = kBlobTypeSize + 4 * 8;

// Lowest byte first: 0x0102 stored in four bytes gives 02 01 00 00. The count may be at most 8,
// since shifting a 64-bit value by 64 or more is undefined.
void PutLE(unsigned char* at, std::uint64_t bits, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(bits >> (8 * i));
}

std::uint64_t GetLE(const unsigned char* at, std::size_t bytes) {
  std::uint64_t bits = 0;
  // Each byte is widened to 64 bits before the shift; as an int it could not be shifted far enough
  // for the upper bytes.
  for (std::size_t i = 0; i < bytes; ++i) bits |= static_cast<std::uint64_t>(at[i]) << (8 * i);
  return bits;
}

constexpr const char* kReservedDot = "___dot___";

} // namespace

void CVal::WriteValue(std::ostream& out, bool lua) const {
  const CWriteBudget budget(out);
  UpdateIfNeeded();
  const CClassicNumbers classic(out);
  if (lua)
    WriteLuaValue(out);
  else
    WriteNativeValue(out);
}

void CVal::WriteNativeValue(std::ostream& out) const {
  if (WriteNumberList(out, false))
    return;
  // An empty answer means that the type is not one of the fixed-size ones, so the switch below
  // takes over.
  if (const std::vector<double> numbers = FixedNumbers(); !numbers.empty()) {
    WriteNativeNumbers(out, numbers);
    return;
  }
  switch (m_type) {
  case VT_TABLE:
    TableRef().WriteValue(out);
    break;
  case VT_INT:
    out << m_payload.i;
    break;
  case VT_FLOAT:
    out << static_cast<double>(m_payload.f);
    break;
  case VT_DOUBLE:
    out << m_payload.d;
    break;
  case VT_STRING:
    WriteQuoted(out, Payload<std::string>());
    break;
  case VT_BOOL:
    out << (m_payload.b ? "true" : "false");
    break;
  case VT_STRINGS:
    out << "{ ";
    for (const std::string& text : Payload<std::vector<std::string>>()) {
      WriteQuoted(out, text);
      out << ' ';
    }
    // Counted before the closing brace is written, so that any padding falls inside the list,
    // where the reader skips blanks.
    CountWrittenItems(out, static_cast<long long>(Payload<std::vector<std::string>>().size()));
    out << '}';
    break;
  case VT_BOOLS:
    out << "{ ";
    for (const bool b : Payload<std::vector<bool>>()) out << (b ? "1 " : "0 ");
    CountWrittenItems(out, static_cast<long long>(Payload<std::vector<bool>>().size()));
    out << '}';
    break;
  default:
    // None writes nothing; a deriving class writes its own value.
    break;
  }
}

// Answers false and writes nothing for other types, which lets both writers try it first. An empty
// list comes out as "{ }".
bool CVal::WriteNumberList(std::ostream& out, bool lua) const {
  switch (m_type) {
  case VT_INTS:
    out << "{ ";
    GetFormatedStream(out, &Payload<std::vector<int>>(), lua);
    break;
  case VT_FLOATS:
    out << "{ ";
    GetFormatedStream(out, &Payload<std::vector<float>>(), lua);
    break;
  case VT_DOUBLES:
    out << "{ ";
    GetFormatedStream(out, &Payload<std::vector<double>>(), lua);
    break;
  default:
    return false;
  }
  out << '}';
  return true;
}

// Gives boxes as minimum and maximum per axis, x first. ReadValue and the blob code use the same
// order, so a change here has to be made in all of them.
std::vector<double> CVal::FixedNumbers() const {
  switch (m_type) {
  case VT_BOX3D: {
    const CBox3D& box = Payload<CBox3D>();
    return {box.GetXMin(), box.GetXMax(), box.GetYMin(), box.GetYMax(), box.GetZMin(), box.GetZMax()};
  }
  case VT_VECTOR3D: {
    const CVector3& v = Payload<CVector3>();
    return {v.x, v.y, v.z};
  }
  case VT_MATRIX3D: {
    const CMatrix3& m = Payload<CMatrix3>();
    return {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]};
  }
  case VT_BOX2D: {
    const CBox2D& box = Payload<CBox2D>();
    return {box.GetXMin(), box.GetXMax(), box.GetYMin(), box.GetYMax()};
  }
  default:
    return {};
  }
}

void CVal::WriteLuaValue(std::ostream& out) const {
  if (WriteNumberList(out, true))
    return;
  if (const std::vector<double> numbers = FixedNumbers(); !numbers.empty()) {
    // The matrix keeps a blank after its brace, as the form has always written it.
    out << (m_type == VT_MATRIX3D ? "{ " : "{");
    WriteLuaNumbers(out, numbers);
    out << '}';
    return;
  }
  switch (m_type) {
  case VT_NONE:
    out << "none";
    break;
  case VT_TABLE:
    TableRef().FormatLUA(out);
    break;
  case VT_INT:
    out << m_payload.i;
    break;
  case VT_FLOAT:
    WriteItem(out, m_payload.f, true);
    break;
  case VT_DOUBLE:
    WriteItem(out, m_payload.d, true);
    break;
  case VT_STRING:
    WriteLuaString(out, Payload<std::string>());
    break;
  case VT_BOOL:
    out << (m_payload.b ? "true" : "false");
    break;
  case VT_STRINGS: {
    const auto& strings = Payload<std::vector<std::string>>();
    out << "{ ";
    for (std::size_t i = 0; i < strings.size(); ++i) {
      WriteLuaString(out, strings[i]);
      // The last string gets a blank in place of the comma: two strings give { "a", "b" }.
      out << (i + 1 < strings.size() ? ", " : " ");
    }
    out << '}';
    break;
  }
  case VT_BOOLS: {
    const auto& bools = Payload<std::vector<bool>>();
    out << "{ ";
    for (std::size_t i = 0; i < bools.size(); ++i) {
      out << (bools[i] ? '1' : '0');
      out << (i + 1 < bools.size() ? ", " : " ");
    }
    out << '}';
    break;
  }
  default:
    break;
  }
}

template <class T>
void CVal::GetFormatedStream(std::ostream& out, const std::vector<T>* list, bool lua) {
  // Native lists are shortened by runs: 0, 0, 0, 5 becomes "r 3 0 5 ", while a run of one is
  // written without the "r". ReadList expands it again. The budget opened below makes a direct
  // call count as a write of its own, and it shares the outer one inside a larger write.
  const CClassicNumbers classic(out);
  const std::vector<T>& items = *list;
  if (lua) {
    WriteLuaItems(out, items);
    return;
  }
  const CWriteBudget budget(out);
  std::size_t begin = 0;
  while (begin < items.size()) {
    std::size_t end = begin + 1;
    while (end < items.size() && items[end] == items[begin]) ++end;
    const std::size_t run = end - begin;
    if (run > 1) out << "r " << run << ' ';
    WriteItem(out, items[begin], false);
    out << ' ';
    CountWrittenItems(out, static_cast<long long>(run));
    begin = end;
  }
}

// The template's body is in this source file alone, so code elsewhere can link only against the
// item types instantiated here.
template void CVal::GetFormatedStream<int>(std::ostream&, const std::vector<int>*, bool);
template void CVal::GetFormatedStream<float>(std::ostream&, const std::vector<float>*, bool);
template void CVal::GetFormatedStream<double>(std::ostream&, const std::vector<double>*, bool);

void CVal::WriteLuaString(std::ostream& out, std::string_view text) {
  out << '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
    case '"':
      out << "\\\"";
      break;
    case '\\':
      out << "\\\\";
      break;
    case '\n':
      out << "\\n";
      break;
    case '\r':
      out << "\\r";
      break;
    case '\t':
      out << "\\t";
      break;
    default:
      // The decimal escape is built digit by digit: byte 27 gives 0, 2 and 7, written as \027.
      // Bytes from 0x80 up are passed through unchanged, so UTF-8 text stays as it is.
      if (byte < 0x20 || byte == 0x7F) {
        // Three digits, so that a digit after the escape is not taken into it.
        const char escape[] = {'\\', static_cast<char>('0' + byte / 100), static_cast<char>('0' + byte / 10 % 10),
                               static_cast<char>('0' + byte % 10)};
        out.write(escape, sizeof escape);
      } else {
        out << c;
      }
      break;
    }
  }
  out << '"';
}

// Gives the value without its type word, so CreateFrom cannot read the result on its own; WriteTo
// writes both.
std::string CVal::ToString() const {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  WriteValue(out, false);
  return out.str();
}

std::ostream& operator<<(std::ostream& out, const CVal& val) {
  val.WriteValue(out, false);
  return out;
}

// ---------------------------------------------------------------- reading

std::string CVal::ReadType(std::istream& in) {
  std::string name;
  in >> name;
  return name;
}

void CVal::WriteName(std::ostream& out, const std::string& name) {
  // The white space of the classic locale ends a word; a quote would start a quoted name.
  const auto structural = [](char c) { return std::strchr(" \t\n\v\f\r\"", c) != nullptr && c != '\0'; };
  // An empty name must be quoted or the reader would take the next word for it, and a leading '}'
  // would look like the end of the table.
  const bool bare = !name.empty() && name.front() != '}' && std::none_of(name.begin(), name.end(), structural);
  if (bare)
    out << name;
  else
    WriteQuoted(out, name);
}

// Reads what WriteName wrote. The first character after white space decides: a quote starts a
// quoted name, anything else a plain word.
std::string CVal::ReadName(std::istream& in) {
  in >> std::ws;
  if (in.peek() != '"') return ReadType(in);
  in.get();
  std::string name;
  ReadQuotedRest(in, name);
  return name;
}

// Takes the searched character as well. If it does not occur, the rest of the input is consumed
// and the stream is left failed, which callers notice by testing it.
void CVal::SkipUntil(std::istream& in, char c) {
  for (int got = in.get(); got != std::char_traits<char>::eof(); got = in.get()) {
    if (got == static_cast<unsigned char>(c)) return;
  }
}

// Leaves the first other character in the stream for the caller. At the end of the input peek
// answers eof, which also ends the loop and leaves the end flag set.
void CVal::SkipUntilNonSpace(std::istream& in) {
  while (in) {
    const int next = in.peek();
    if (next != ' ' && next != '\n') return;
    in.get();
  }
}

long long CVal::ReadItemsBudget(std::uint64_t inputBytes) {
  const std::uint64_t perByte = std::uint64_t(kMaxReadItems / kReadItemsPerByte);
  // Returning the cap early for large inputs keeps the multiplication below from overflowing.
  // Suppose a cap of 1000, a floor of 100 and 10 items per byte: 3 bytes allow 130 items, 95 bytes
  // would give 1050 and are cut to 1000, and 100 bytes or more return here.
  if (inputBytes >= perByte) return kMaxReadItems;
  return std::min(kMaxReadItems, kReadItemsFloor + kReadItemsPerByte * static_cast<long long>(inputBytes));
}

CRef CVal::CreateFrom(std::istream& in, CVal* parent) { return CreateFrom(in, parent, 0); }

CRef CVal::CreateFrom(std::istream& in, CVal* parent, std::uint64_t sourceBytes) {
  // The guards stand before the first read: the depth limit stops runaway nesting, and the budget
  // has to measure the input from its start. The parent is set before the value is read. A number
  // that does not parse fails the stream and does not throw by itself, so callers check the stream
  // if they need to know.
  const CReadDepth depth;
  const CReadBudget budget(in, sourceBytes);
  const CClassicNumbers classic(in);
  const std::string name = ReadType(in);
  CRef node = Factory(name, parent);
  if (!node) throw CEx("Invalid CRef. Failed to build CVal data while reading stream. typeName: " + name);
  node->ReadValue(in, false);
  return node;
}

// The replace flag matters for tables only. Strings and lists are appended to what the node holds,
// which is nothing for a node fresh from Factory.
void CVal::ReadValue(std::istream& in, bool replace) {
  const CClassicNumbers classic(in);
  const CReadBudget budget(in, 0);
  switch (m_type) {
  case VT_TABLE:
    TableRef().ReadValue(in, replace);
    break;
  case VT_INT:
    in >> m_payload.i;
    break;
  case VT_FLOAT:
    in >> m_payload.f;
    break;
  case VT_DOUBLE:
    in >> m_payload.d;
    break;
  case VT_STRING:
    SkipUntil(in, '"');
    if (in) ReadQuotedRest(in, Payload<std::string>());
    break;
  case VT_BOOL:
    // Any word other than "true" reads as false.
    m_payload.b = ReadType(in) == "true";
    break;
  case VT_INTS:
    ReadList(in, Payload<std::vector<int>>());
    break;
  case VT_FLOATS:
    ReadList(in, Payload<std::vector<float>>());
    break;
  case VT_DOUBLES:
    ReadList(in, Payload<std::vector<double>>());
    break;
  case VT_STRINGS:
    ReadStrings(in, Payload<std::vector<std::string>>());
    break;
  case VT_BOOLS:
    ReadBools(in, Payload<std::vector<bool>>());
    break;
  case VT_BOX3D: {
    // Starts at zero, so bounds that are missing from a short text become 0, and the box is set
    // once from all values.
    double b[6] = {};
    in >> b[0] >> b[1] >> b[2] >> b[3] >> b[4] >> b[5];
    Payload<CBox3D>().Set(b[0], b[1], b[2], b[3], b[4], b[5]);
    break;
  }
  case VT_VECTOR3D: {
    CVector3& v = Payload<CVector3>();
    in >> v.x >> v.y >> v.z;
    break;
  }
  case VT_MATRIX3D: {
    CMatrix3& m = Payload<CMatrix3>();
    for (unsigned i = 0; i < 9; ++i) in >> m[i];
    break;
  }
  case VT_BOX2D: {
    double b[4] = {};
    in >> b[0] >> b[1] >> b[2] >> b[3];
    Payload<CBox2D>().Set(b[0], b[1], b[2], b[3]);
    break;
  }
  case VT_EXTENDED:
    throw CExUnknownType("");
  default:
    // None reads nothing; a deriving class reads its own value.
    break;
  }
}

// ---------------------------------------------------------------- files

void CVal::Save(std::string path) const {
  const std::string failure = "Error saving values: cannot write the file '" + path + "'.";
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out) throw CEx(failure);
  out.imbue(std::locale::classic());
  WriteTo(out);
  // Closing flushes the last buffered bytes, so a full disk may show only now; the test has to
  // come after it.
  out.close();
  // A type without a name or a full disk fails the stream: the file is not
  // what the caller thinks it saved.
  if (!out) throw CEx(failure);
}

void CVal::Load(std::string path) {
  std::ifstream in(path);
  in.imbue(std::locale::classic());
  // The file is read into a node of its own first, so an exception while reading leaves this node
  // untouched. The assignment then clones the result and keeps this node's parent.
  const CRef read = CreateFrom(in, nullptr);
  *this = *read;
}

// ---------------------------------------------------------------- definition lines

void CVal::Add(const std::string& definitionLine) {
  if (definitionLine.empty()) throw CEx("Error adding variable: Cannot add a variable with an empty name.");
  if (definitionLine.front() != '#')
    throw CEx("Error adding variable in formated mode: " + definitionLine +
              ". The string definition should start with a sharp character: #. Or maybe you are using Add "
              "without giving any value or TYPE?");
  // The line holds the path, the type name, then optionally a value and property names joined by
  // '|'. For "#Mesh.Size T 2.5 A|B" the path is Mesh.Size, the value text is 2.5, and both
  // properties are combined.
  std::istringstream in(definitionLine);
  in.imbue(std::locale::classic());
  in.get();
  std::string path;
  std::string typeName;
  in >> path >> typeName;
  // Created without a parent, because the table that will hold the node is known only when the
  // path is walked; the linking Add at the end sets it.
  CRef node = Factory(typeName, nullptr);
  // Without a node there is nothing meaningful to add under the path.
  if (!node) throw CExUnknownType(typeName);
  SkipUntilNonSpace(in);
  // A line that ends after the type keeps the default value of that type and the properties the
  // factory gave.
  if (!in.eof() && !in.fail()) {
    node->ReadValue(in, true);
    // Named properties are added to this default and do not replace it.
    VALPROPS props = VP_ADDDEFAULT;
    std::string word;
    if (in >> word) {
      for (const std::string& name : NJIXTools::Split(word, '|')) props |= NameToProp(name.c_str());
    }
    node->SetProps(props);
  }
  // Comes last, so a line that throws while it is being parsed leaves the table unchanged.
  Add(path, std::move(node), true);
}

// ---------------------------------------------------------------- blobs

void* CVal::GetAsBlob(std::size_t& size) const {
  UpdateIfNeeded();
  if (m_type >= VT_EXTENDED) throw CEx("Unimplemented type in GetAsBlob");
  if (m_type != VT_BOX3D && m_type != VT_BOX2D)
    throw CEx(std::string("Unimplemented type in GetAsBlob: ") + TypeName(m_type));
  std::vector<double> bounds;
  if (m_type == VT_BOX3D) {
    const CBox3D& box = Payload<CBox3D>();
    bounds = {box.GetXMin(), box.GetXMax(), box.GetYMin(), box.GetYMax(), box.GetZMin(), box.GetZMax()};
  } else {
    const CBox2D& box = Payload<CBox2D>();
    bounds = {box.GetXMin(), box.GetXMax(), box.GetYMin(), box.GetYMax()};
  }
  const std::size_t length = kBlobTypeSize + 8 * bounds.size();
  // The caller gets the block and has to release it with free, not delete. The size is written
  // only on success.
  auto* blob = static_cast<unsigned char*>(std::malloc(length));
  if (blob == nullptr) throw std::bad_alloc();
  PutLE(blob, static_cast<std::uint32_t>(m_type), kBlobTypeSize);
  for (std::size_t i = 0; i < bounds.size(); ++i)
    PutLE(blob + kBlobTypeSize + 8 * i, std::bit_cast<std::uint64_t>(bounds[i]), 8);
  size = length;
  return blob;
}

void CVal::SetFromBlob(const void* blob, std::size_t size) {
  // The blob comes from a file: its type and length are checked before this
  // node changes.
  const auto* bytes = static_cast<const unsigned char*>(blob);
  if (bytes == nullptr || size < kBlobTypeSize)
    throw CEx("Bad blob in SetFromBlob: " + std::to_string(size) + " bytes do not hold a type.");
  // Goes through the unsigned 32-bit value so that a stored negative number comes back negative
  // and is caught by the range test below.
  const auto type = static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLE(bytes, kBlobTypeSize)));
  if (type == static_cast<std::int32_t>(VT_EXTENDED)) throw CExUnknownType("");
  if (type < 0 || type > static_cast<std::int32_t>(VT_EXTENDED)) throw CEx("Unimplemented type in GetAsBlob");
  const auto valType = static_cast<VALTYPES>(type);
  if (valType != VT_BOX3D && valType != VT_BOX2D)
    throw CEx(std::string("Unimplemented type in SetAsBlob: ") + TypeName(valType));
  // A blob longer than needed is accepted, and the extra bytes are ignored.
  const std::size_t needed = valType == VT_BOX3D ? kBlobBox3DSize : kBlobBox2DSize;
  if (size < needed)
    throw CEx("Bad blob in SetFromBlob: " + std::to_string(size) + " bytes for a " + TypeName(valType) +
              " that needs " + std::to_string(needed) + ".");
  double b[6] = {};
  // The count follows from the sizes: (52 - 4) / 8 = 6 bounds for a 3D box and (36 - 4) / 8 = 4
  // for a 2D one.
  for (std::size_t i = 0; i < (needed - kBlobTypeSize) / 8; ++i)
    b[i] = std::bit_cast<double>(GetLE(bytes + kBlobTypeSize + 8 * i, 8));
  // The order matters: Reset empties the old payload under its old type, then the type changes,
  // then Allocate builds the box that Set writes to. Reset also drops the dependencies and steps
  // the stamp.
  Reset();
  m_type = valType;
  Allocate();
  if (valType == VT_BOX3D)
    Payload<CBox3D>().Set(b[0], b[1], b[2], b[3], b[4], b[5]);
  else
    Payload<CBox2D>().Set(b[0], b[1], b[2], b[3]);
}

// ---------------------------------------------------------------- dots in names

std::string CVal::H2M(const std::string& name) {
  // The result contains no dots, so it can serve as one segment of a dotted path: "a.b" becomes
  // "a___dot___b". A name that already holds the sequence is refused, because M2H would turn it
  // into a dot.
  if (name.find(kReservedDot) != std::string::npos)
    throw CEx("Trying to convert a string that contains the following reserved characters sequence: '___dot___'.");
  std::string key = name;
  NJIXTools::ReplaceAll(key, ".", kReservedDot);
  return key;
}

// Makes no check: a key without the reserved sequence comes back unchanged.
std::string CVal::M2H(const std::string& key) {
  std::string name = key;
  NJIXTools::ReplaceAll(name, kReservedDot, ".");
  return name;
}

}
