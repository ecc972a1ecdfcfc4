#pragma once

#include "lib/core/CBox3D.h"
#include "lib/core/CEx.h"
#include "lib/core/CMatrix3.h"
#include "lib/core/CRef.h"
#include "lib/core/CVector3.h"
#include "lib/core/CVersion.h"
#include "lib/core/ValTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace NJIX {

class CTable;
class CVersionTree;

// One node of the value tree: a type, a payload owned by the node, a non-owning
// parent link, a change stamp, property bits and, for computed values, an update
// function with named dependencies. Nodes live on the heap and are shared through
// CRef; a table node's payload is a CTable of named children. The mesh, islands,
// groups, tasks and the library object derive from it.
//
// Not thread-safe, by design: one thread at a time works on a tree, and even a
// read may recompute a computed node.
//
// Reading: every typed getter (but GetIntsRaw) first brings the node up to date
// (UpdateIfNeeded); a path getter resolves the path, tests IsConvertibleTo and
// calls the node getter. Writing: a setter checks the exact type, steps the
// stamp of the node it returns (and, by path, of every table on the way) and
// gives a writable reference; writing through it later steps nothing more.
//
// Paths are dotted ("Mesh.RootGroup"). Every path argument, unless noted, also
// accepts a definition line: text starting with '#' addresses the path that
// follows the '#' (to the first blank), so "#Loop.MaxNum int 9999" is the path
// "Loop.MaxNum".
class CVal {
public:
  // Recomputes a computed node; it writes the node through its setters and finds
  // its inputs by GetDGDep or through the node's parent. It must not read the
  // node itself through a getter (that would recompute again).
  using UpdateFunction = void (*)(CVal& node);
  // Hook that makes nodes of classes deriving from CVal from their type name;
  // returns an empty handle for a name it does not know.
  using ExtendedFactoryFunction = CRef (*)(const std::string& typeName, CVal* parent);

  // One named dependency of a computed node. Given by reference (`ref` set) or
  // by path (`sourcePath`: one leading '<' per parent to climb, then a dotted
  // path; no '<' starts at the node itself). With `grandChildName` the source is
  // a table and the dependency is on that child of every element.
  struct SDep {
    CRef ref;
    std::string sourcePath;
    std::string grandChildName;
  };
  // Visited in ascending byte-wise order of the names; looked up without
  // building a string.
  using DepMap = std::map<std::string, SDep, std::less<>>;

  // Installed by the library object; null until then.
  static inline ExtendedFactoryFunction ExtendedFactory = nullptr;

  // --- construction (every constructor: props as given, a fresh stamp, no
  // parent, no dependencies, no update function)
  // Node of `type` with its default payload: 0, false, empty string or list,
  // empty table, unset box, zero vector or matrix. VT_EXTENDED throws
  // CExUnknownType; types above it get no payload.
  explicit CVal(VALTYPES type = VT_NONE, VALPROPS props = VP_NONE);
  explicit CVal(int value, VALPROPS props = VP_NONE);
  explicit CVal(float value, VALPROPS props = VP_NONE);
  explicit CVal(double value, VALPROPS props = VP_NONE);
  explicit CVal(bool value, VALPROPS props = VP_NONE);
  explicit CVal(const char* value, VALPROPS props = VP_NONE);
  explicit CVal(std::string value, VALPROPS props = VP_NONE);
  explicit CVal(std::vector<int> values, VALPROPS props = VP_NONE);
  explicit CVal(std::vector<float> values, VALPROPS props = VP_NONE);
  explicit CVal(std::vector<double> values, VALPROPS props = VP_NONE);
  explicit CVal(std::vector<bool> values, VALPROPS props = VP_NONE);
  explicit CVal(std::vector<std::string> values, VALPROPS props = VP_NONE);
  // "ints": each element's bits read as a signed 32-bit integer.
  explicit CVal(const std::vector<unsigned>& values, VALPROPS props = VP_NONE);
  // "ints": the members in ascending order.
  explicit CVal(const std::set<int>& values, VALPROPS props = VP_NONE);
  // "table" holding a clone of `table` (CTable::Clone with this node as owner).
  explicit CVal(const CTable& table, VALPROPS props = VP_NONE);
  explicit CVal(const CBox3D& value, VALPROPS props = VP_NONE);
  explicit CVal(const CVector3& value, VALPROPS props = VP_NONE);
  explicit CVal(const CMatrix3& value, VALPROPS props = VP_NONE);
  explicit CVal(const CBox2D& value, VALPROPS props = VP_NONE);
  // Deep copy of the value with the source's stamp, props, parent pointer and
  // dependency map; NO update function. Does not bring the source up to date.
  CVal(const CVal& other);
  virtual ~CVal();

  // --- copy, clone, compare (the five copies differ; callers rely on it)
  // Brings the source up to date; self-assignment then does nothing. Otherwise
  // takes the source's type, value (deep copy), props, update function and
  // dependency map; keeps its own parent and steps its own stamp twice. Safe
  // when the source lives inside this node's subtree or holds this node.
  virtual CVal& operator=(const CVal& other);
  // New heap node (hand it to a CRef): deep copy with the source's stamp, props,
  // update function and dependencies, and NO parent. Derived classes override it
  // with their copy constructor. Does not bring the source up to date.
  virtual CVal* Clone() const;
  // Same type and equal value after bringing both up to date (tables: same
  // names in the same order, equal children). Floats compare numerically (NaN
  // is never equal); names, props, stamps, parents, dependencies are ignored.
  virtual bool operator==(const CVal& other) const;
  virtual bool operator!=(const CVal& other) const { return !(*this == other); }
  // Deep-copies the source's value into this node, replacing the value it
  // holds; nothing else changes. The types must be equal (CExBadType
  // otherwise, nothing changed).
  void CloneValue(const CVal& source);
  // Writes the source's value converted to this node's type (the pairs of
  // IsConvertibleTo, tables not allowed) and steps the stamp once; a table takes
  // a copy of the source's child list (children shared, not cloned). A pair
  // that does not convert throws CExBadType("?", own type, source type) and
  // changes nothing.
  void CopyValue(const CVal& source);
  // Frees the value: type "none", stamp stepped once, dependencies removed;
  // parent, props and update function stay.
  void Reset();
  // Writes "CTable::Val: <path>.<name>" / "CVal::Parent: <path>.<name>" lines
  // for every broken owner or parent link below this node; nothing when sound.
  void VerifyParentLinking(std::ostream& report, const std::string& path) const;

  // --- payload management
  // Gives the node the default payload of its type (any payload it holds is
  // freed).
  void Allocate();
  // Frees the payload; the node then holds none (allocate again or destroy).
  void DeAllocate();

  // --- factory
  // Node of a built-in type name (props "none"), its parent pointer set to
  // `parent` (not inserted there; `parent` must be a table, else CEx "Trying to
  // add parent table which is not a TABLE"); any other name goes to
  // ExtendedFactory. Empty handle when nobody knows the name.
  static CRef Factory(const std::string& typeName, CVal* parent);

  // --- type, props, parent, stamp
  VALTYPES GetType() const { return m_type; }
  bool IsTable() const { return m_type == VT_TABLE; }
  VALPROPS GetProps() const { return m_props; }
  // Writes the bits directly; no stamp moves.
  void SetProps(VALPROPS props) { m_props = props; }
  // The parent link (null for a root or a detached node).
  const CVal* GetParentPtr() const { return m_parent; }
  CVal* GetParentPtr() { return m_parent; }
  // Sets the parent link only; the parent's table is not touched.
  void SetParentPtr(CVal* parent) { m_parent = parent; }
  // Stored stamp, not recomputed.
  const CVersion& GetVersion() const { return m_version; }
  // Writable stamp: `node.SetVersion()++` marks the node changed.
  CVersion& SetVersion() { return m_version; }
  // Nodes compute no hash: always 0.
  CHash GetHash() const { return CHash(); }
  // Whether `present` converts to `wanted`: the same type; int or float to float
  // or double; ints, floats or doubles to doubles, box3d, vector3d, matrix3d or
  // box2d; with `allowTable`, a table to ints, floats or doubles.
  static bool IsConvertibleTo(VALTYPES present, VALTYPES wanted, bool allowTable);

  // --- paths (see the class comment for the definition-line form)
  // Node at the path. This node must be a table (CExNotATable). CExNotFound
  // also for a path that ends on an empty handle.
  const CVal& Get(std::string_view path) const;
  // Node at the path for writing: steps this node's stamp and those of the
  // middle tables, not the stamp of the node returned. Creates nothing.
  CVal& Set(std::string_view path);
  // False when this node is not a table; otherwise brings it up to date and
  // answers whether the path leads to a node.
  bool Exists(std::string_view path) const;
  // Handle at the path (may be empty); brings this node up to date and needs a
  // table (CExBadType otherwise).
  const CRef& GetRef(std::string_view path) const;
  // Copy of the handle at the path, or an empty handle when it does not exist;
  // needs a table as GetRef does.
  CRef Ref(std::string_view path) const;
  // Writable handle at the path (plain path only); CExBadType when this node is
  // not a table; steps this node's stamp and those of the middle tables.
  CRef& SetRef(std::string_view path);
  // Adds `ref` at the path or replaces the handle there (CTable::Add); steps
  // this node's stamp. CExNotATable when this node is not a table.
  bool Add(std::string_view path, CRef ref, bool link = true);
  // Parses a definition line ('#', path, type, optional value in the native
  // form, optional props joined by '|') and adds the entry under its path,
  // replacing one already there: props "none" without a value, "addDefault"
  // plus the named props with one. CEx for an empty line or one without the
  // leading '#', CExUnknownType for a type nobody makes (nothing added).
  void Add(const std::string& definitionLine);
  // Removes the child at the path (CTable::Remove); steps this node's stamp.
  bool Remove(std::string_view path, bool throwIfMissing = true);
  // Name of this node in its parent's table ("" for a root, a detached node or
  // a parent that does not hold it).
  std::string GetName() const;
  // Dotted path from the root to this node followed by `suffix`: GetPath("")
  // ends with '.', GetPath("x") is the path of a child x. A parent that does not
  // hold its child gives "WRONG_PARENT." + the path below it.
  std::string GetPath(std::string_view suffix = {}) const;
  // Diagnostic text, one line per level from this node up to the root:
  // address, name and class of each node; the root line ends "(NullParent)".
  std::string GetPathInfo(const std::string& prefix = {}) const;
  // A switch: false when the path does not exist, the value of a bool, true for
  // any other type.
  bool Enabled(std::string_view path) const;
  // Turns a switch on: an existing bool is set true (other types are left
  // alone); a missing definition line is added and then enabled; a missing plain
  // path gets a bool true.
  void Enable(std::string_view path);
  // The path that a path argument addresses: a definition line gives the text
  // after '#' (leading blanks skipped) up to the next blank; anything else is
  // returned unchanged.
  static std::string_view PathOf(std::string_view pathOrDefinition) {
    if (pathOrDefinition.empty() || pathOrDefinition.front() != '#') return pathOrDefinition;
    return PathOfDefinition(pathOrDefinition);
  }

  // --- typed getters on this node (all bring the node up to date, but
  // GetIntsRaw; a type they do not accept throws CExBadType("?", wanted, type))
  int GetInt() const;
  // "float"; "int" converted.
  float GetFloat() const;
  // "double"; "float" widened; "int" converted.
  double GetDouble() const;
  const std::string& GetString() const;
  bool GetBool() const;
  const std::vector<int>& GetInts() const;
  // Without bringing the node up to date.
  const std::vector<int>& GetIntsRaw() const;
  // "ints", each element's bits as unsigned.
  std::vector<unsigned> GetUInts() const;
  std::vector<float> GetFloats() const;
  const std::vector<float>& GetFloatsStrict() const;
  // "doubles"; "floats" widened and "ints" converted element by element.
  std::vector<double> GetDoubles() const;
  const std::vector<double>& GetDoublesStrict() const;
  const std::vector<std::string>& GetStrings() const;
  const std::vector<bool>& GetBools() const;
  const CTable& GetTable() const;
  // "box3d"; or a list of exactly 6 numbers xmin, xmax, ymin, ymax, zmin, zmax
  // (a set box); another length throws CEx "Bad size for conversion to CBox3D".
  CBox3D GetBox3D() const;
  // "vector3d"; or a list of exactly 3 numbers ("Bad size for conversion to
  // Vector3D" otherwise).
  CVector3 GetVector3D() const;
  // "matrix3d"; or a list of exactly 9 numbers in row-major order ("Bad size
  // for conversion to Matrix3D" otherwise).
  CMatrix3 GetMatrix3D() const;
  // "box2d"; or a list of exactly 4 numbers xmin, xmax, ymin, ymax (a set box).
  CBox2D GetBox2D() const;

  // --- typed getters by path (CExBadType(path, wanted, type) when the type
  // found does not convert; list conversions as the node getters)
  int GetInt(std::string_view path) const;
  float GetFloat(std::string_view path) const;
  double GetDouble(std::string_view path) const;
  const std::string& GetString(std::string_view path) const;
  bool GetBool(std::string_view path) const;
  const std::vector<int>& GetInts(std::string_view path) const;
  std::vector<float> GetFloats(std::string_view path) const;
  std::vector<double> GetDoubles(std::string_view path) const;
  const std::vector<std::string>& GetStrings(std::string_view path) const;
  const std::vector<bool>& GetBools(std::string_view path) const;
  const CTable& GetTable(std::string_view path) const;
  CBox3D GetBox3D(std::string_view path) const;
  CVector3 GetVector3D(std::string_view path) const;
  CMatrix3 GetMatrix3D(std::string_view path) const;
  CBox2D GetBox2D(std::string_view path) const;

  // --- typed setters: exact type (no conversion, no update), stamp of the node
  // stepped, writable reference returned. Wrong type: CExBadType("" on the node,
  // the path by path, wanted, type), thrown before this node's stamp moves (the
  // stamps on the path have moved already).
  int& SetInt();
  float& SetFloat();
  double& SetDouble();
  std::string& SetString();
  bool& SetBool();
  CTable& SetTable();
  std::vector<int>& SetInts();
  std::vector<float>& SetFloats();
  std::vector<double>& SetDoubles();
  std::vector<std::string>& SetStrings();
  std::vector<bool>& SetBools();
  CBox3D& SetBox3D();
  CVector3& SetVector3D();
  CMatrix3& SetMatrix3D();
  CBox2D& SetBox2D();

  int& SetInt(std::string_view path);
  float& SetFloat(std::string_view path);
  double& SetDouble(std::string_view path);
  std::string& SetString(std::string_view path);
  bool& SetBool(std::string_view path);
  CTable& SetTable(std::string_view path);
  std::vector<int>& SetInts(std::string_view path);
  std::vector<float>& SetFloats(std::string_view path);
  std::vector<double>& SetDoubles(std::string_view path);
  std::vector<std::string>& SetStrings(std::string_view path);
  std::vector<bool>& SetBools(std::string_view path);
  CBox3D& SetBox3D(std::string_view path);
  CVector3& SetVector3D(std::string_view path);
  CMatrix3& SetMatrix3D(std::string_view path);
  CBox2D& SetBox2D(std::string_view path);

  // --- typed casts to classes deriving from CVal
  // This node as a T after bringing it up to date; std::bad_cast otherwise.
  template <class T>
  const T& GetAs() const {
    UpdateIfNeeded();
    return dynamic_cast<const T&>(*this);
  }
  // The node of GetRef(path) as a T; std::bad_cast otherwise.
  template <class T>
  const T& GetAs(std::string_view path) const {
    UpdateIfNeeded();
    return dynamic_cast<const T&>(NodeAt(GetRef(path), path));
  }
  // This node as a writable T (no stamp change); std::bad_cast otherwise.
  template <class T>
  T& SetAs() {
    return dynamic_cast<T&>(*this);
  }
  // The node of SetRef(path) as a writable T (stamps on the way step).
  template <class T>
  T& SetAs(std::string_view path) {
    return dynamic_cast<T&>(NodeAt(SetRef(path), path));
  }
  // The parent; CEx "Trying to get (set) Parent Owner of CVal but the pointer to
  // that parent is not set." without one.
  const CVal& GetParent() const;
  CVal& SetParent();
  // The parent as a T; CEx "Bad Cast when try to get a <T> but actual type is
  // <class of the parent>" when it is another class.
  template <class T>
  const T& GetParentAs() const {
    const CVal& parent = GetParent();
    if (const T* cast = dynamic_cast<const T*>(&parent)) return *cast;
    ThrowBadParentCast(typeid(T), parent);
  }
  template <class T>
  T& SetParentAs() {
    CVal& parent = SetParent();
    if (T* cast = dynamic_cast<T*>(&parent)) return *cast;
    ThrowBadParentCast(typeid(T), parent);
  }
  // The first ancestor (parent first) that is a T; CEx "Parent of given type
  // <T> not found while walking up CVal Tree:\n" + GetPathInfo() otherwise.
  template <class T>
  const T& FindParentAs() const {
    for (const CVal* node = m_parent; node != nullptr; node = node->m_parent) {
      if (const T* cast = dynamic_cast<const T*>(node)) return *cast;
    }
    ThrowParentNotFound(typeid(T));
  }
  template <class T>
  T& FindParentAs() {
    for (CVal* node = m_parent; node != nullptr; node = node->m_parent) {
      if (T* cast = dynamic_cast<T*>(node)) return *cast;
    }
    ThrowParentNotFound(typeid(T));
  }

  // --- computed values
  // Each adder makes the node stale (Special stamp) and adds or replaces the
  // entry `name`. By path: see SDep. By reference: the entry keeps the source
  // alive.
  void AddDGDep(std::string name, std::string sourcePath);
  void AddDGDepRef(std::string name, CRef source);
  void AddDGGrandChildrenDep(std::string name, std::string sourcePath, std::string grandChildName);
  void AddDGGrandChildrenDepRef(std::string name, CRef sourceTable, std::string grandChildName);
  // The source handle of the entry `name` (empty for a path entry); CEx when the
  // node has no dependencies or no such entry.
  const CRef& GetDGDep(std::string_view name) const;
  // The dependency map, or null when none was ever added.
  const DepMap* GetDGDeps() const { return m_deps.get(); }
  // Combined stamp of the sources (each source's own combined stamp, so chains
  // of computed nodes are followed to their plain ends), in name order; the own
  // stamp when there is no dependency map. Never cached: walks the map.
  CVersion GetDGDepsVersion() const { return m_deps ? CombinedDepsVersion() : m_version; }
  void SetUpdateFunction(UpdateFunction function) { m_update = function; }
  UpdateFunction GetUpdateFunction() const { return m_update; }
  // False for a Special stamp, else whether the stamp equals GetDGDepsVersion().
  virtual bool IsUpToDate() const;
  // "alwaysUpdate" set: nothing. "discreet" clear, dependencies present and up
  // to date: nothing. Otherwise Update() and store GetDGDepsVersion() as stamp.
  // So a node without dependencies runs Update() on every read (a no-op for an
  // ordinary value).
  virtual void UpdateIfNeeded() const;
  // One computation: runs the update function when set. Derived classes may
  // override it to compute themselves.
  virtual void Update();
  // Whether the node has dependencies or the "discreet" bit.
  bool IsDGNode() const;
  // Stamps of this node and, for a table, of everything below it (nothing is
  // recomputed).
  std::unique_ptr<CVersionTree> GetVersionTree() const;

  // --- native text form: "<type> <value>", the form of the preferences and
  // keyboard files and of the property blocks in mesh files. Numbers are
  // written and read in the "C" form whatever the stream's locale; the
  // precision is the stream's (a fresh stream gives 6 significant digits).
  // Strings go between double quotes; a double quote inside is doubled, so a
  // text without quotes inside strings is read exactly as before.
  //
  // Reads a value form of the node's type from the current position. Strings
  // and lists are appended to, other types overwritten; a table's children
  // are dropped first with `replace`, else read children merge into present
  // ones. Text that does not parse fails the stream without an error (so
  // does an "r" not followed by a blank in a list).
  virtual void ReadValue(std::istream& in, bool replace);
  // Type name, a blank, value form (after bringing the node up to date).
  virtual void WriteTo(std::ostream& out) const;
  // Type name and a blank; a type without a name fails the stream.
  virtual void WriteType(std::ostream& out) const;
  // Value form, after bringing the node up to date: native, or, when `lua`,
  // a Lua expression (table constructor for tables and lists; strings and
  // keys escaped so that no value can end a literal).
  void WriteValue(std::ostream& out, bool lua) const;
  // Native value form in a fresh string stream (no type name).
  std::string ToString() const;
  // The items of a numeric list (int, float or double): the run-length form
  // ("1 r 3 3 5 ", each item or run followed by a blank) or, when `lua`, the
  // items separated by ", ". Without the braces.
  template <class T>
  static void GetFormatedStream(std::ostream& out, const std::vector<T>* list, bool lua);
  // Reads one whole node text ("<type> <value>") and returns the new node; its
  // parent pointer is `parent` (a table or null; the node is not added there).
  // CEx "Invalid CRef. Failed to build CVal data while reading stream.
  // typeName: <name>" for a type nobody makes or a text that has ended; CEx
  // too for tables nested deeper than kMaxReadDepth and for lists that would
  // hold more than kMaxReadItems items in all.
  static CRef CreateFrom(std::istream& in, CVal* parent);
  // The same, for a text that is part of a larger source of sourceBytes bytes (a file whose
  // property block it is): the item budget of the read scales with the larger of the two sizes.
  static CRef CreateFrom(std::istream& in, CVal* parent, std::uint64_t sourceBytes);
  // One word, leading white space skipped ("" when the stream has ended).
  static std::string ReadType(std::istream& in);
  // A table element's name as the text form writes it: as it stands when it reads back as the
  // same one word, else between double quotes with each quote inside doubled (an empty name, a
  // name with white space or starting with a quote or a closing brace).
  static void WriteName(std::ostream& out, const std::string& name);
  // A name written by WriteName, leading white space skipped: a quoted name, or one word as texts
  // without quoted names hold it ("" when the stream has ended).
  static std::string ReadName(std::istream& in);
  // Drops characters up to and including the next `c` (or to the end).
  static void SkipUntil(std::istream& in, char c);
  // Drops blanks and line feeds; the next other character stays unread.
  static void SkipUntilNonSpace(std::istream& in);
  // Writes WriteTo of the node into the file, emptying it first. CEx "Error
  // saving values: cannot write the file '<path>'." when the file cannot be
  // opened or written.
  void Save(std::string path) const;
  // Reads one node text from the file and assigns it to this node (type,
  // value and props; the parent stays). A missing or empty file gives the
  // invalid-reference error of CreateFrom and leaves this node unchanged.
  void Load(std::string path);
  // Deepest nesting of tables that a reader accepts.
  static constexpr int kMaxReadDepth = 256;
  // Most items that all the lists of one read may hold together (the outermost
  // CreateFrom or ReadValue and everything it reads): runs are refused before
  // they are allocated. Room for the per-corner maps of meshes of millions of
  // triangles, while a few bytes of runs cannot ask for gigabytes.
  static constexpr long long kMaxReadItems = 64'000'000;
  // Below that cap, one read takes at most kReadItemsFloor items and kReadItemsPerByte more per
  // byte of its input (the bytes left in the stream when its size is known, or the source size
  // given to CreateFrom), so a few bytes of runs cost little time and memory.
  static constexpr long long kReadItemsFloor = 1'000'000;
  static constexpr long long kReadItemsPerByte = 64;
  // The item budget of a read of an input of inputBytes bytes.
  static long long ReadItemsBudget(std::uint64_t inputBytes);

  // --- blob form of boxes (little-endian, packed): int32 type (12 or 15),
  // then the bounds as IEEE doubles xmin, xmax, ymin, ymax[, zmin, zmax].
  // A new blob of a box3d (52 bytes) or box2d (36 bytes) node, allocated with
  // malloc (release it with free); `size` receives its length. CEx
  // "Unimplemented type in GetAsBlob: <type>" for every other type.
  void* GetAsBlob(std::size_t& size) const;
  // Makes this node the box that the `size` bytes at `blob` hold (always a set
  // box). Checked before anything changes: CEx for a blob shorter than its
  // type needs, "Unimplemented type in SetAsBlob: <type>" for other built-in
  // types, "Unimplemented type in GetAsBlob" beyond them, CExUnknownType for
  // the extended type. On success the node is Reset first (stamp stepped,
  // dependencies dropped; parent, props and update function stay).
  void SetFromBlob(const void* blob, std::size_t size);

  // A Lua string literal of the bytes: between double quotes, with quotes,
  // backslashes and control characters escaped (\", \\, \n, \r, \t, \ddd).
  static void WriteLuaString(std::ostream& out, std::string_view text);

  // --- dots in names: a name with dots cannot be a path key
  // Every "." replaced by "___dot___"; CEx for a name that already holds
  // "___dot___".
  static std::string H2M(const std::string& name);
  // Every "___dot___" replaced by ".".
  static std::string M2H(const std::string& key);

private:
  friend class CRef;
  friend class CTable;

  // Inline payload for scalars, an owned heap object for everything else.
  union UPayload {
    void* ptr;
    int i;
    float f;
    double d;
    bool b;
  };

  template <class T>
  T& Payload() const {
    return *static_cast<T*>(m_payload.ptr);
  }
  CTable& TableRef() const { return Payload<CTable>(); }
  // A deep copy of the source's value, owned by nobody yet (tables owned by
  // `owner`); the source's type decides the kind.
  static UPayload ClonePayload(const CVal& source, CVal* owner);
  static UPayload DefaultPayload(VALTYPES type, CVal* owner);
  static void FreePayload(VALTYPES type, UPayload& payload);
  void CheckSetter(VALTYPES wanted) const;
  template <class T>
  T& SetByPath(std::string_view path, VALTYPES wanted, T& (CVal::*setter)());
  const CVal& GetConvertible(std::string_view path, VALTYPES wanted) const;
  // The node of a handle found at `path`; CExNotFound when it is empty.
  static const CVal& NodeAt(const CRef& ref, std::string_view path);
  static CVal& NodeAt(CRef& ref, std::string_view path);
  // The numbers of a list payload as doubles; CEx with `sizeError` unless
  // there are exactly `count` of them.
  std::vector<double> ListAsDoubles(std::size_t count, const std::string& sizeError) const;
  void DepAdded(std::string name, SDep dep);
  CVersion CombinedDepsVersion() const;
  static std::string_view PathOfDefinition(std::string_view definition);
  // The node a path dependency starts from, after climbing its '<' steps.
  const CVal& ResolveDepSource(const SDep& dep) const;
  static void SumGrandChildren(CVersion& sum, const CVal& table, const std::string& grandChildName);
  void WriteNativeValue(std::ostream& out) const;
  void WriteLuaValue(std::ostream& out) const;
  // Ints, floats or doubles as "{ items }" in either form; false for other types.
  bool WriteNumberList(std::ostream& out, bool lua) const;
  // The numbers of a box, vector or matrix payload in written order; empty for other types.
  std::vector<double> FixedNumbers() const;
  [[noreturn]] static void ThrowBadParentCast(const std::type_info& wanted, const CVal& parent);
  [[noreturn]] void ThrowParentNotFound(const std::type_info& wanted) const;

  VALTYPES m_type = VT_NONE;
  VALPROPS m_props = VP_NONE;
  CVal* m_parent = nullptr;
  UPayload m_payload{nullptr};
  // Mutable: a const read brings a computed node up to date.
  mutable CVersion m_version;
  std::uint32_t m_refCount = 0;
  std::unique_ptr<DepMap> m_deps;
  UpdateFunction m_update = nullptr;
};

// Stamps of a table tree, one node per value, so that one comparison tells
// whether anything below a node changed.
class CVersionTree {
public:
  // A tree with that stamp (copied, no fresh stamp drawn) and no children.
  explicit CVersionTree(const CVersion& version) : m_version(version) {}
  virtual ~CVersionTree() = default;

  void AddChild(std::unique_ptr<CVersionTree> child) { m_children.push_back(std::move(child)); }
  // Exchanges stamps and children.
  void Swap(CVersionTree& other) noexcept;
  const CVersion& GetVersion() const { return m_version; }
  const std::vector<std::unique_ptr<CVersionTree>>& GetChildren() const { return m_children; }

  // Same stamp, same number of children, children pairwise equal in order.
  bool operator==(const CVersionTree& other) const;
  bool operator!=(const CVersionTree& other) const { return !(*this == other); }
  // Debug text: "<depth> <stamp>\n" (both signed decimal), then each child's
  // text at depth + 1 followed by "\n".
  std::string ToString(int depth) const;

private:
  CVersion m_version;
  std::vector<std::unique_ptr<CVersionTree>> m_children;
};

// Native value form of the node (no type name), as ToString.
std::ostream& operator<<(std::ostream& out, const CVal& val);

// --- CRef members that need the complete node class
inline CRef::CRef(CVal* val) noexcept : m_val(val) {
  if (m_val != nullptr) ++m_val->m_refCount;
}
inline CRef::CRef(const CRef& other) noexcept : m_val(other.m_val) {
  if (m_val != nullptr) ++m_val->m_refCount;
}
// The new node is taken before the old one is let go: the old node may own the
// handle being copied (a child of its table).
inline CRef& CRef::operator=(const CRef& other) noexcept {
  CVal* const val = other.m_val;
  if (val != nullptr) ++val->m_refCount;
  Release();
  m_val = val;
  return *this;
}
inline CRef& CRef::operator=(CRef&& other) noexcept {
  if (this != &other) {
    CVal* const val = other.m_val;
    other.m_val = nullptr;
    Release();
    m_val = val;
  }
  return *this;
}
inline CRef::~CRef() { Release(); }
inline void CRef::Release() noexcept {
  CVal* const val = m_val;
  m_val = nullptr;
  if (val != nullptr && --val->m_refCount == 0) Delete(val);
}
inline std::uint32_t CRef::UseCount() const noexcept { return m_val != nullptr ? m_val->m_refCount : 0; }

}

#include "lib/core/CTable.h"
