/*
 * Exercises the in-memory side of the value tree: building nodes, typed reads and writes, casts,
 * computed values, and the different ways to copy and compare. Trees are built through CRef
 * handles, and the tests then look at version stamps, parent pointers and call counters to tell
 * what an operation touched. Expected stamps are worked out with Stepped, which repeats the step
 * arithmetic outside the class. The update functions share two global counters, so a test that
 * checks absolute counts sets its counter to zero before the first read.
 */
#include "lib/core/CVal.h"

#include "lib/core/CEx.h"
#include "lib/core/CRef.h"
#include "lib/core/CTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace NJIX;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Message of the exception `Ex` thrown by `f`; a test failure when none is.
template <class Ex>
std::string MessageOf(const std::function<void()>& f) {
  try {
    // An exception that is not an Ex passes through this helper uncaught and ends the calling
    // test, so a wrong exception type is reported as well.
    f();
  } catch (const Ex& e) {
    return e.what();
  }
  // ADD_FAILURE does not stop the test: the caller goes on with the empty string returned below
  // and normally reports a second mismatch against its expected message.
  ADD_FAILURE() << "expected exception was not thrown";
  return {};
}

// Joins the element names in the table's iteration order: elements x and y give "x,y", and an
// empty table gives an empty string. The comma depends on whether something was already collected,
// so there is none at the front or the end.
std::string Names(const CTable& table) {
  std::string names;
  for (const auto& elem : table) names += (names.empty() ? "" : ",") + elem.GetName();
  return names;
}

// The stamp a single step gives.
std::uint32_t Stepped(std::uint32_t v) {
  // Unsigned arithmetic wraps modulo 2^32, which is part of the rule. With v = 100 the sum is
  // 110351536845, and taking off 25 times 2^32 leaves 2977354445.
  const std::uint32_t r = v * 1103515245u + 12345u;
  // The all-ones value is replaced by 0, so a step cannot produce 0xFFFFFFFF.
  return r == 0xFFFFFFFFu ? 0u : r;
}

// A table holding one child of every built-in type, a nested table of the same
// and lists with repeated items.
CRef MakeEveryType() {
  CRef table(VT_TABLE);
  // Run once for the outer table and once for the nested one. Each run makes new child nodes, so
  // the two levels hold equal values but share no node.
  const auto fill = [](CVal& t) {
    t.Add("none", CRef(VT_NONE));
    t.Add("int", CRef(33));
    t.Add("float", CRef(4.5f));
    t.Add("double", CRef(0.03));
    t.Add("string", CRef("myStringValue"));
    t.Add("bool", CRef(false));
    t.Add("ints", CRef(std::vector<int>{0, 1, 2, 3, 4, 4, 4}));
    t.Add("floats", CRef(std::vector<float>{0.f, 0.1f, 0.2f, 0.2f}));
    t.Add("doubles", CRef(std::vector<double>{0, 0.01, 0.02, 0.03, 0.04}));
    t.Add("strings", CRef(std::vector<std::string>{"myStringValue0", "myStringValue1", "myStringValue2"}));
    t.Add("bools", CRef(std::vector<bool>{true, false, true}));
    t.Add("box3d", CRef(CBox3D(0, 1, 0, 2, 0, 3)));
    t.Add("vector3d", CRef(CVector3(0, 1, 2)));
    t.Add("matrix3d", CRef(CMatrix3(0, 1, 2, 3, 4, 5, 6, 7, 8)));
    t.Add("box2d", CRef(CBox2D(0, 1, 0, 2)));
  };
  fill(*table);
  // The nested table gets no "nested" child of its own, which keeps the tree at two levels. It is
  // added last, so it follows the built-in types in the outer table.
  CRef nested(VT_TABLE);
  fill(*nested);
  table->Add("nested", nested);
  return table;
}

// Computed double: sum of its by-reference sources "Left" and "Right".
int g_sumCalls = 0;
// Installed with SetUpdateFunction and called with the computed node itself. The node must be of
// type double and must have dependencies named Left and Right that were added by reference,
// because a dependency given as a path yields an empty CRef from GetDGDep.
void UpdateSum(CVal& node) {
  ++g_sumCalls;
  // The right side of an assignment is evaluated first, so both sources are read before SetDouble
  // touches the node.
  node.SetDouble() = node.GetDGDep("Left")->GetDouble() + node.GetDGDep("Right")->GetDouble();
}

// Counts its computations; value = number of computations.
int g_countCalls = 0;
// The value does not depend on the sources. Two reads giving the same number therefore show that
// the second one did not compute.
void UpdateCount(CVal& node) { node.SetInt() = ++g_countCalls; }

// A class deriving from the node with a member of its own.
class CNamedTable : public CVal {
public:
  explicit CNamedTable(std::string name) : CVal(VT_TABLE), m_name(std::move(name)) {}
  // Goes through the copy constructor and not through the base class Clone. The clone therefore
  // keeps the parent pointer and has no update function, unlike a clone of a plain node;
  // CloneOfADerivedClassKeepsItsClassAndMember relies on this.
  CNamedTable* Clone() const override { return new CNamedTable(*this); }
  const std::string& Name() const { return m_name; }

private:
  std::string m_name;
};

class CCounted : public CVal {
public:
  CCounted() : CVal(VT_INT) {}
  ~CCounted() override { ++destroyed; }
  static inline int destroyed = 0;
};

} // namespace

// ---------------------------------------------------------------- construction and factory

TEST(CVal, ConstructorsGiveTheTypeAndDefaultPayload) {
  // The temporaries in these checks live until the end of the full expression, so a payload
  // reference taken from one is still valid while it is compared.
  EXPECT_EQ(CVal(VT_MATRIX3D).GetMatrix3D(), CMatrix3());
  // A box made from its type alone is unset, which is a different state from a box whose
  // coordinates are all zero; EqualityByType compares the two.
  EXPECT_FALSE(CVal(VT_BOX3D).GetBox3D().GetIsSet());
  EXPECT_FALSE(CVal(VT_BOX2D).GetBox2D().GetIsSet());
  EXPECT_EQ(CVal(VT_VECTOR3D).GetVector3D(), CVector3(0, 0, 0));
  EXPECT_EQ(CVal(VT_INT).GetInt(), 0);
  EXPECT_TRUE(CVal(VT_STRING).GetString().empty());
  EXPECT_TRUE(CVal(VT_TABLE).GetTable().IsEmpty());

  // A std::set iterates in ascending order, so 5, 1, 3 is stored as the list 1, 3, 5.
  EXPECT_EQ(CVal(std::set<int>{5, 1, 3}).GetInts(), (std::vector<int>{1, 3, 5}));
  // Unsigned items are stored as ints with the same 32 bits: 4294967295 is 2^32 - 1 and becomes
  // -1. GetUInts goes the other way.
  EXPECT_EQ(CVal(std::vector<unsigned>{4294967295u}).GetInts(), (std::vector<int>{-1}));
  // In overload resolution a pointer converts to bool more readily than to std::string, so this
  // check would notice a literal ending up in a bool node.
  EXPECT_EQ(CVal("text").GetType(), VT_STRING);
  EXPECT_EQ(CVal(2.5f).GetType(), VT_FLOAT);

  const CVal plain(1);
  EXPECT_EQ(plain.GetProps(), VP_NONE);
  EXPECT_EQ(plain.GetParentPtr(), nullptr);
  EXPECT_EQ(plain.GetDGDeps(), nullptr);
  EXPECT_EQ(plain.GetUpdateFunction(), nullptr);
  EXPECT_EQ(CVal(1, VP_ADDDEFAULT | VP_DISCREET).GetProps(), VP_ADDDEFAULT | VP_DISCREET);
}

// Both nodes have the same type and value, so their stamps can differ only because of the
// construction itself.
TEST(CVal, EveryConstructionDrawsAFreshStamp) {
  const CVal a(1);
  const CVal b(1);
  EXPECT_NE(a.GetVersion(), b.GetVersion());
}

TEST(CVal, TableConstructorHoldsAnIndependentClone) {
  CRef source(VT_TABLE);
  source->Add("Pack", CRef(true));
  CRef copy(source->GetTable());
  // The write comes after the copy was taken. If the two tables shared the child, the copy would
  // read false as well.
  source->SetBool("Pack") = false;
  EXPECT_TRUE(copy->GetBool("Pack"));
  // The cloned child is linked to the node that now owns the table, not to the source it came
  // from.
  EXPECT_EQ(copy->Get("Pack").GetParentPtr(), copy.Ptr());
}

TEST(CVal, ExtendedTypeHasNoPayloadAndCannotBeMade) {
  // Braces are needed: with parentheses the statement would be parsed as the declaration of a
  // variable called VT_EXTENDED, and no node of that type would be requested.
  EXPECT_THROW(CVal{VT_EXTENDED}, CExUnknownType);
  CVal node(VT_NONE);
  // A node of type none has no payload either, and allocating it is accepted without an error.
  EXPECT_NO_THROW(node.Allocate());
}

TEST(CVal, FactoryMakesBuiltInTypesUnderATableParent) {
  CRef parent(VT_TABLE);
  const CRef node = CVal::Factory("double", parent.Ptr());
  ASSERT_TRUE(node);
  EXPECT_EQ(node->GetType(), VT_DOUBLE);
  EXPECT_EQ(node->GetDouble(), 0.0);
  EXPECT_EQ(node->GetProps(), VP_NONE);
  EXPECT_EQ(node->GetParentPtr(), parent.Ptr());
  // The factory sets the parent pointer but does not put the node into the parent's table; adding
  // it remains the caller's task.
  EXPECT_TRUE(parent->GetTable().IsEmpty());

  EXPECT_TRUE(CVal::Factory("table", nullptr));
  // A parent is optional, but when one is given it must be a table, and an int node is refused
  // before a node is returned.
  CRef notTable(3);
  EXPECT_EQ(MessageOf<CEx>([&] { CVal::Factory("int", notTable.Ptr()); }),
            "Trying to add parent table which is not a TABLE");
}

TEST(CVal, FactoryHandsUnknownNamesToTheHook) {
  // ExtendedFactory is static and so shared by all tests of the program. The test requires it to
  // be null at the start, because the first lookup below has to fail without a hook.
  ASSERT_EQ(CVal::ExtendedFactory, nullptr);
  EXPECT_FALSE(CVal::Factory("CNamedTable", nullptr));

  CVal::ExtendedFactory = [](const std::string& name, CVal*) {
    return name == "CNamedTable" ? CRef(new CNamedTable("made")) : CRef();
  };
  const CRef made = CVal::Factory("CNamedTable", nullptr);
  const CRef unknown = CVal::Factory("Other", nullptr);
  // Reset before the assertions: a failing ASSERT_TRUE returns from the test at once and would
  // otherwise leave the hook installed for later tests.
  CVal::ExtendedFactory = nullptr;

  ASSERT_TRUE(made);
  EXPECT_EQ(made->GetAs<CNamedTable>().Name(), "made");
  // An empty CRef from the hook reaches the caller as an empty CRef. The factory itself does not
  // throw for an unknown name.
  EXPECT_FALSE(unknown);
}

// ---------------------------------------------------------------- typed access

TEST(CVal, ConversionRule) {
  struct Case {
    VALTYPES present;
    VALTYPES wanted;
    // Passed on as the third argument; it permits a table where a list of numbers is wanted and
    // matters in no other row below.
    bool allowTable;
    bool expected;
  };
  // Single numbers widen from int to float to double and do not narrow. Lists of ints or floats
  // widen to doubles, but ints do not become floats. A list of numbers may become a box, vector or
  // matrix; its length plays no part here because only types are passed, and the size is judged
  // when a value is really converted. Bool, string and none convert to nothing but themselves.
  const std::vector<Case> cases = {
      {VT_INT, VT_INT, false, true},          {VT_INT, VT_FLOAT, false, true},
      {VT_INT, VT_DOUBLE, false, true},       {VT_FLOAT, VT_DOUBLE, false, true},
      {VT_DOUBLE, VT_FLOAT, false, false},    {VT_DOUBLE, VT_INT, false, false},
      {VT_FLOAT, VT_INT, false, false},       {VT_INT, VT_STRING, false, false},
      {VT_INT, VT_BOOL, false, false},        {VT_BOOL, VT_INT, false, false},
      {VT_INTS, VT_DOUBLES, false, true},     {VT_FLOATS, VT_DOUBLES, false, true},
      {VT_INTS, VT_FLOATS, false, false},     {VT_DOUBLES, VT_INTS, false, false},
      {VT_INTS, VT_BOX3D, false, true},       {VT_FLOATS, VT_VECTOR3D, false, true},
      {VT_DOUBLES, VT_MATRIX3D, false, true}, {VT_DOUBLES, VT_BOX2D, false, true},
      {VT_BOX3D, VT_DOUBLES, false, false},   {VT_STRINGS, VT_DOUBLES, false, false},
      {VT_TABLE, VT_INTS, false, false},      {VT_TABLE, VT_INTS, true, true},
      {VT_TABLE, VT_DOUBLES, true, true},     {VT_TABLE, VT_STRINGS, true, false},
      {VT_INTS, VT_TABLE, true, false},       {VT_TABLE, VT_TABLE, false, true},
      {VT_NONE, VT_NONE, false, true},        {VT_NONE, VT_INT, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(TypeName(c.present)) + " -> " + TypeName(c.wanted));
    EXPECT_EQ(CVal::IsConvertibleTo(c.present, c.wanted, c.allowTable), c.expected);
  }
}

TEST(CVal, NodeGettersConvertOnlyAlongTheRule) {
  EXPECT_EQ(CVal(3).GetDouble(), 3.0);
  EXPECT_EQ(CVal(3).GetFloat(), 3.0f);
  EXPECT_EQ(CVal(0.5f).GetDouble(), 0.5);
  EXPECT_EQ(CVal(std::vector<int>{1, -2}).GetDoubles(), (std::vector<double>{1.0, -2.0}));
  EXPECT_EQ(CVal(std::vector<float>{0.5f}).GetDoubles(), (std::vector<double>{0.5}));
  // The same bits read as unsigned: -1 comes back as 4294967295.
  EXPECT_EQ(CVal(std::vector<int>{-1}).GetUInts(), (std::vector<unsigned>{4294967295u}));

  struct Case {
    const char* name;
    std::function<void()> read;
    VALTYPES expected;
    VALTYPES present;
  };
  // Each entry pairs a read that must fail with the wanted type and the type found. The strict
  // getter refuses ints where GetDoubles would convert them, and GetFloats refuses ints although a
  // single int does convert to a float.
  const std::vector<Case> refused = {
      {"int of double", [] { (void)CVal(1.5).GetInt(); }, VT_INT, VT_DOUBLE},
      {"float of double", [] { (void)CVal(1.5).GetFloat(); }, VT_FLOAT, VT_DOUBLE},
      {"double of string", [] { (void)CVal("1").GetDouble(); }, VT_DOUBLE, VT_STRING},
      {"floats of ints", [] { (void)CVal(std::vector<int>{1}).GetFloats(); }, VT_FLOATS, VT_INTS},
      {"ints of doubles", [] { (void)CVal(std::vector<double>{1}).GetInts(); }, VT_INTS, VT_DOUBLES},
      {"strict doubles of ints", [] { (void)CVal(std::vector<int>{1}).GetDoublesStrict(); }, VT_DOUBLES,
       VT_INTS},
      {"bool of int", [] { (void)CVal(1).GetBool(); }, VT_BOOL, VT_INT},
      {"table of int", [] { (void)CVal(1).GetTable(); }, VT_TABLE, VT_INT},
      {"box3d of strings", [] { (void)CVal(std::vector<std::string>{}).GetBox3D(); }, VT_BOX3D, VT_STRINGS},
      {"raw ints of int", [] { (void)CVal(1).GetIntsRaw(); }, VT_INTS, VT_INT},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // A plain try block is used and not MessageOf, because the fields of the exception are checked
    // and not its text.
    try {
      c.read();
      ADD_FAILURE() << "not refused";
    } catch (const CExBadType& e) {
      // A getter called without a path reports "?" as the name. A setter called without a path
      // reports an empty name, as SettersCheckTheExactTypeAndStepTheStamp shows.
      EXPECT_EQ(e.GetName(), "?");
      EXPECT_EQ(e.GetExpected(), c.expected);
      EXPECT_EQ(e.GetPresent(), c.present);
    }
  }
}

TEST(CVal, ListsConvertToBoxesVectorsAndMatricesOfExactSize) {
  // Coordinates come in pairs of minimum and maximum per axis, so the list 0 to 5 means x from 0
  // to 1, y from 2 to 3 and z from 4 to 5.
  const CBox3D box(0, 1, 2, 3, 4, 5);
  EXPECT_EQ(CVal(std::vector<double>{0, 1, 2, 3, 4, 5}).GetBox3D(), box);
  EXPECT_EQ(CVal(std::vector<int>{0, 1, 2, 3, 4, 5}).GetBox3D(), box);
  EXPECT_EQ(CVal(std::vector<float>{0, 1, 2, 3, 4, 5}).GetBox3D(), box);
  EXPECT_TRUE(CVal(std::vector<int>{0, 1, 2, 3, 4, 5}).GetBox3D().GetIsSet());
  EXPECT_EQ(CVal(std::vector<double>{1, 2, 3}).GetVector3D(), CVector3(1, 2, 3));
  EXPECT_EQ(CVal(std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}).GetMatrix3D(), CMatrix3(0, 1, 2, 3, 4, 5, 6, 7, 8));
  const CBox2D box2 = CVal(std::vector<float>{0, 1, 2, 3}).GetBox2D();
  EXPECT_EQ(box2, CBox2D(0, 1, 2, 3));
  EXPECT_TRUE(box2.GetIsSet());

  // The length must match exactly: 3 for a vector, 4 for a 2D box, 6 for a 3D box and 9 for a
  // matrix. Four items for a vector are refused; the surplus one is not dropped.
  EXPECT_EQ(MessageOf<CEx>([] { (void)CVal(std::vector<double>{1, 2, 3, 4}).GetVector3D(); }),
            "Bad size for conversion to Vector3D");
  EXPECT_EQ(MessageOf<CEx>([] { (void)CVal(std::vector<int>{1, 2, 3}).GetBox3D(); }),
            "Bad size for conversion to CBox3D");
  EXPECT_EQ(MessageOf<CEx>([] { (void)CVal(std::vector<int>{1}).GetMatrix3D(); }),
            "Bad size for conversion to Matrix3D");
  // Six floats would fill a 3D box but not a 2D one. Here only the count given, 6, is looked for
  // in the message.
  EXPECT_THAT(MessageOf<CEx>([] { (void)CVal(std::vector<float>{0, 1, 2, 3, 4, 5}).GetBox2D(); }), HasSubstr("6"));
}

TEST(CVal, PathGettersNameThePathWhenTheTypeDoesNotConvert) {
  CRef root(VT_TABLE);
  // The dotted path creates the table "a" on the way; the next line then adds to that same table.
  root->Add("a.i", CRef(3));
  root->Add("a.list", CRef(std::vector<int>{1, 2, 3}));
  EXPECT_EQ(root->GetDouble("a.i"), 3.0);
  EXPECT_EQ(root->GetVector3D("a.list"), CVector3(1, 2, 3));
  EXPECT_EQ(root->GetInts("a.list"), (std::vector<int>{1, 2, 3}));
  try {
    (void)root->GetTable("a.i");
    ADD_FAILURE() << "not refused";
  } catch (const CExBadType& e) {
    // Through a path the exception names the whole path as the caller wrote it, not just the last
    // element.
    EXPECT_EQ(e.GetName(), "a.i");
    EXPECT_EQ(e.GetExpected(), VT_TABLE);
    EXPECT_EQ(e.GetPresent(), VT_INT);
  }
  EXPECT_THROW((void)root->GetString("a.i"), CExBadType);
  // A path that leads nowhere gives a different exception from one that ends at a node of the
  // wrong type.
  EXPECT_THROW((void)root->GetInt("a.missing"), CExNotFound);
}

TEST(CVal, SettersCheckTheExactTypeAndStepTheStamp) {
  CVal node(1.5);
  const std::uint32_t before = node.GetVersion().Value();
  // The setter returns a reference into the payload and steps the stamp during the call, so the
  // stamp moves even if the caller writes the same value again.
  node.SetDouble() = 2.5;
  EXPECT_EQ(node.GetVersion().Value(), Stepped(before));
  EXPECT_EQ(node.GetDouble(), 2.5);

  try {
    // Setters do not convert, since the returned reference must refer to a real int. The type is
    // checked before the stamp moves, so the stamp below is still one step from the start.
    node.SetInt();
    ADD_FAILURE() << "not refused";
  } catch (const CExBadType& e) {
    EXPECT_EQ(e.GetName(), "");
    EXPECT_EQ(e.GetExpected(), VT_INT);
    EXPECT_EQ(e.GetPresent(), VT_DOUBLE);
  }
  EXPECT_EQ(node.GetVersion().Value(), Stepped(before));
}

// A path setter steps the stamps of the nodes it passes on its way down and checks the type at the
// end. After a refusal the root and the middle table have moved, while the leaf has kept both
// value and stamp.
TEST(CVal, PathSetterRefusesAnotherTypeAfterSteppingThePath) {
  CRef root(VT_TABLE);
  root->Add("mid.d", CRef(1.25));
  const CVal& mid = root->Get("mid");
  const CVal& leaf = root->Get("mid.d");
  const std::uint32_t rootBefore = root->GetVersion().Value();
  const std::uint32_t midBefore = mid.GetVersion().Value();
  const std::uint32_t leafBefore = leaf.GetVersion().Value();

  try {
    root->SetInt("mid.d");
    ADD_FAILURE() << "not refused";
  } catch (const CExBadType& e) {
    EXPECT_EQ(e.GetName(), "mid.d");
    EXPECT_EQ(e.GetExpected(), VT_INT);
    EXPECT_EQ(e.GetPresent(), VT_DOUBLE);
  }
  EXPECT_EQ(leaf.GetDouble(), 1.25);
  EXPECT_EQ(leaf.GetVersion().Value(), leafBefore);
  EXPECT_EQ(root->GetVersion().Value(), Stepped(rootBefore));
  EXPECT_EQ(mid.GetVersion().Value(), Stepped(midBefore));

  root->SetDouble("mid.d") = 2.0;
  // Exactly one step from the first reading, which also confirms that the refused call added none.
  EXPECT_EQ(leaf.GetVersion().Value(), Stepped(leafBefore));
  EXPECT_EQ(root->GetDouble("mid.d"), 2.0);
}

TEST(CVal, EverySetterWritesIntoThePayload) {
  CRef root = MakeEveryType();
  root->SetInt("int") = 7;
  root->SetFloat("float") = 1.5f;
  root->SetString("string") = "s";
  root->SetBool("bool") = true;
  // List, box and table setters hand out the payload itself, so changes made through member
  // functions are visible to the getters below without writing anything back.
  root->SetInts("ints").push_back(9);
  root->SetFloats("floats").clear();
  root->SetDoubles("doubles").assign(2, 1.0);
  root->SetStrings("strings").resize(1);
  // Inverts each item: true, false, true becomes false, true, false.
  root->SetBools("bools").flip();
  root->SetBox3D("box3d").Reset();
  root->SetVector3D("vector3d").x = 5;
  root->SetMatrix3D("matrix3d")(0, 0) = 9;
  root->SetBox2D("box2d").Reset();
  root->SetTable("nested").Clear();
  EXPECT_EQ(root->GetInt("int"), 7);
  EXPECT_EQ(root->GetFloat("float"), 1.5f);
  EXPECT_EQ(root->GetString("string"), "s");
  EXPECT_TRUE(root->GetBool("bool"));
  EXPECT_EQ(root->GetInts("ints").back(), 9);
  EXPECT_TRUE(root->GetFloats("floats").empty());
  EXPECT_EQ(root->GetDoubles("doubles"), (std::vector<double>{1.0, 1.0}));
  EXPECT_EQ(root->GetStrings("strings").size(), 1u);
  EXPECT_EQ(root->GetBools("bools"), (std::vector<bool>{false, true, false}));
  EXPECT_FALSE(root->GetBox3D("box3d").GetIsSet());
  EXPECT_EQ(root->GetVector3D("vector3d").x, 5);
  EXPECT_EQ(root->GetMatrix3D("matrix3d")(0, 0), 9);
  EXPECT_FALSE(root->GetBox2D("box2d").GetIsSet());
  EXPECT_TRUE(root->GetTable("nested").IsEmpty());
}

// ---------------------------------------------------------------- casts

TEST(CVal, CastsToDerivedClasses) {
  CRef root(VT_TABLE);
  // The CRef takes charge of the node made with new. Root's table later refers to the same object,
  // which is why the casts below find the derived class again.
  CRef group(new CNamedTable("g"));
  root->Add("group", group);
  CRef leaf(1);
  group->Add("leaf", leaf);

  EXPECT_EQ(root->GetAs<CNamedTable>("group").Name(), "g");
  EXPECT_EQ(root->SetAs<CNamedTable>("group").Name(), "g");
  EXPECT_EQ(group->SetAs<CNamedTable>().Name(), "g");
  // A failed cast of the node itself lets std::bad_cast through, while the parent casts below turn
  // the failure into a CEx with both type names.
  EXPECT_THROW((void)root->GetAs<CNamedTable>(), std::bad_cast);
  EXPECT_THROW((void)root->GetAs<CNamedTable>("group.leaf"), std::bad_cast);

  // GetParentAs looks at the direct parent alone, whereas FindParentAs climbs until a node of the
  // class turns up. Here the first step already finds it, so both give the same node.
  EXPECT_EQ(leaf->GetParentAs<CNamedTable>().Name(), "g");
  EXPECT_EQ(leaf->FindParentAs<CNamedTable>().Name(), "g");
  EXPECT_EQ(&group->GetParent(), root.Ptr());
  // The class lives in an unnamed namespace, whose printed form differs between compilers, so only
  // the class name itself is matched.
  EXPECT_THAT(MessageOf<CEx>([&] { (void)group->GetParentAs<CNamedTable>(); }),
              AllOf(StartsWith("Bad Cast when try to get a "), HasSubstr("CNamedTable"),
                    HasSubstr(" but actual type is NJIX::CVal")));
}

TEST(CVal, ParentAccessWithoutParentFails) {
  CVal root(VT_TABLE);
  EXPECT_EQ(MessageOf<CEx>([&] { (void)root.GetParent(); }),
            "Trying to get Parent Owner of CVal but the pointer to that parent is not set.");
  EXPECT_EQ(MessageOf<CEx>([&] { (void)root.SetParent(); }),
            "Trying to set Parent Owner of CVal but the pointer to that parent is not set.");
  // The missing parent is reported before a cast is attempted, with the same text as the plain
  // SetParent.
  EXPECT_EQ(MessageOf<CEx>([&] { (void)root.SetParentAs<CNamedTable>(); }),
            "Trying to set Parent Owner of CVal but the pointer to that parent is not set.");
}

TEST(CVal, FindParentAsReportsTheChainUpToTheRoot) {
  CRef root(VT_TABLE);
  root->Add("Mesh.Islands", CRef(VT_TABLE));
  const CVal& islands = root->Get("Mesh.Islands");
  // Neither Mesh nor the root is a CNamedTable, so the search runs out of parents. The message
  // lists the nodes passed, including Islands, where the search began.
  const std::string message = MessageOf<CEx>([&] { (void)islands.FindParentAs<CNamedTable>(); });
  EXPECT_THAT(message, StartsWith("Parent of given type "));
  EXPECT_THAT(message, HasSubstr("CNamedTable not found while walking up CVal Tree:\n"));
  EXPECT_THAT(message, HasSubstr(" Islands NJIX::CVal\n"));
  EXPECT_THAT(message, HasSubstr(" Mesh NJIX::CVal\n"));
  EXPECT_THAT(message, EndsWith(" (NullParent) \n"));
}

// ---------------------------------------------------------------- computed values

TEST(CVal, ComputedSumFollowsItsReferencedSources) {
  CRef left(0.5);
  CRef right(0.3);
  CRef sum(VT_DOUBLE);
  sum->AddDGDepRef("Left", left);
  sum->AddDGDepRef("Right", right);
  sum->SetUpdateFunction(&UpdateSum);
  g_sumCalls = 0;

  // The first read triggers the computation, 0.5 + 0.3. Setting the update function alone does not
  // run it, as the call count of 1 shows.
  EXPECT_DOUBLE_EQ(sum->GetDouble(), 0.8);
  EXPECT_EQ(g_sumCalls, 1);
  left->SetDouble() = 0.7;
  EXPECT_DOUBLE_EQ(sum->GetDouble(), 1.0);
  EXPECT_EQ(g_sumCalls, 2);
  // Nothing changed since the last read, so the stored value is returned and the call count stays
  // at 2.
  EXPECT_DOUBLE_EQ(sum->GetDouble(), 1.0);
  EXPECT_EQ(g_sumCalls, 2);
  EXPECT_TRUE(sum->IsUpToDate());
  // After an update the node's own stamp equals the combined version of its dependencies, which is
  // how a later read can tell whether a source has moved.
  EXPECT_EQ(sum->GetVersion(), sum->GetDGDepsVersion());
}

TEST(CVal, ComputedNodeFollowsChainsOfComputedSources) {
  CRef left(1.0);
  CRef right(2.0);
  CRef inner(VT_DOUBLE);
  inner->AddDGDepRef("Left", left);
  inner->AddDGDepRef("Right", right);
  inner->SetUpdateFunction(&UpdateSum);
  CRef outer(VT_DOUBLE);
  outer->AddDGDepRef("Left", inner);
  outer->AddDGDepRef("Right", right);
  outer->SetUpdateFunction(&UpdateSum);

  // The inner node gives 1 + 2 = 3 and the outer one adds right again: 3 + 2 = 5. With left at 10
  // the same path gives 12 + 2 = 14, although left is not a direct source of the outer node.
  EXPECT_DOUBLE_EQ(outer->GetDouble(), 5.0);
  left->SetDouble() = 10.0;
  EXPECT_DOUBLE_EQ(outer->GetDouble(), 14.0);
}

TEST(CVal, PathDependencyClimbsToASibling) {
  CRef mesh(VT_TABLE);
  mesh->Add("PolygonVertIDs", CRef(std::vector<int>{1, 2}));
  CRef count(VT_INT);
  // The leading "<" climbs to the parent. The dependency is declared while the node has no parent
  // yet, so the path can be resolved only later, when the node is read inside the mesh.
  count->AddDGDep("Topology", "<PolygonVertIDs");
  count->SetUpdateFunction(&UpdateCount);
  mesh->Add("Count", count);
  g_countCalls = 0;

  EXPECT_EQ(mesh->GetInt("Count"), 1);
  EXPECT_EQ(mesh->GetInt("Count"), 1);
  // Even appending one item goes through the setter, which steps the list's stamp and so makes the
  // next read of Count compute again.
  mesh->SetInts("PolygonVertIDs").push_back(3);
  EXPECT_EQ(mesh->GetInt("Count"), 2);
}

TEST(CVal, GrandChildrenDependencySeesAChangeBelowAnUnchangedTable) {
  CRef employees(VT_TABLE);
  for (const char* name : {"0", "1"}) {
    CRef employee(VT_TABLE);
    employee->Add("Name", CRef(std::string("n") + name));
    employee->Add("Age", CRef(30));
    employees->Add(name, employee);
  }
  CRef summary(VT_INT);
  // Depends on the child called Name of each element in the table, not on the table's own stamp.
  // The second dependency does the same for Age.
  summary->AddDGGrandChildrenDepRef("Names", employees, "Name");
  summary->AddDGGrandChildrenDepRef("Ages", employees, "Age");
  summary->SetUpdateFunction(&UpdateCount);
  g_countCalls = 0;

  EXPECT_EQ(summary->GetInt(), 1);
  const CVersion tableStamp = employees->GetVersion();
  CRef first = employees->GetRef("1");
  first->SetString("Name") = "changed";
  // Only the element was stepped through its own path: the table holding it
  // kept its stamp, the grandchildren dependency still sees the change.
  EXPECT_EQ(employees->GetVersion(), tableStamp);
  EXPECT_EQ(summary->GetInt(), 2);
  EXPECT_EQ(summary->GetInt(), 2);
  // Two additions happen before the next read, yet the count goes from 2 to 3 and not to 4:
  // computing is put off until a value is asked for.
  employees->Add("2.Name", CRef("new"));
  employees->Add("2.Age", CRef(1));
  EXPECT_EQ(summary->GetInt(), 3);
}

TEST(CVal, DependencyFailuresAreReportedAndRetried) {
  CRef orphan(VT_INT);
  // Declaring a dependency that cannot be resolved is accepted; the error comes with the first
  // read, when the climb finds no parent.
  orphan->AddDGGrandChildrenDep("BBox3DIslands", "<Islands", "BBox3D");
  EXPECT_EQ(MessageOf<CEx>([&] { (void)orphan->GetInt(); }),
            "Dependency source string is looking for unset parent: <Islands");
  // The failed read leaves the special stamp, the same state a node has right after a dependency
  // was added, so it does not pass for a computed one.
  EXPECT_TRUE(orphan->GetVersion().IsSpecial());

  CRef empty(VT_INT);
  empty->AddDGDep("X", "");
  EXPECT_EQ(MessageOf<CEx>([&] { (void)empty->GetInt(); }), "Dependency source string is empty");

  CRef table(VT_TABLE);
  CRef node(VT_INT);
  node->AddDGDep("Missing", "<Nothing");
  table->Add("node", node);
  // This node has no update function, yet reading it still resolves its dependencies and fails on
  // the missing one. The failure is not remembered: once the sibling exists, the same read
  // succeeds.
  EXPECT_THROW((void)node->GetInt(), CExNotFound);
  table->Add("Nothing", CRef(1));
  EXPECT_NO_THROW((void)node->GetInt());

  EXPECT_EQ(MessageOf<CEx>([] { (void)CVal(1).GetDGDep("Left"); }),
            "CVal::Deps is empty while looking for dependency: Left");
  EXPECT_EQ(MessageOf<CEx>([&] { (void)node->GetDGDep("Left"); }),
            "Dependency :Left is not present inside CVal::Deps");
  // The name is known, so this does not throw, but a dependency declared by path yields an empty
  // CRef even after the path has been resolved.
  EXPECT_FALSE(node->GetDGDep("Missing"));
}

TEST(CVal, PropertyBitsSteerRecomputation) {
  CRef source(1);
  CRef frozen(VT_INT);
  frozen->AddDGDepRef("Source", source);
  frozen->SetUpdateFunction(&UpdateCount);
  g_countCalls = 0;
  EXPECT_EQ(frozen->GetInt(), 1);

  // With this bit set the node holds on to its value: the source moves to 2 but the read still
  // gives 1. Clearing the bits lets the pending change through, giving 2.
  frozen->SetProps(frozen->GetProps() | VP_ALWAYSUPDATE);
  source->SetInt() = 2;
  EXPECT_EQ(frozen->GetInt(), 1);
  frozen->SetProps(VP_NONE);
  EXPECT_EQ(frozen->GetInt(), 2);

  CRef discreet(VT_INT, VP_DISCREET);
  discreet->AddDGDepRef("Source", source);
  discreet->SetUpdateFunction(&UpdateCount);
  EXPECT_TRUE(discreet->IsDGNode());
  // The counter has already been used by the other node, so the discreet node is compared with its
  // own previous value. It has a dependency that did not change and still computes on each of
  // these two reads.
  const int first = discreet->GetInt();
  EXPECT_EQ(discreet->GetInt(), first + 1);

  // An update function without dependencies runs on every read.
  CRef everyRead(VT_INT);
  everyRead->SetUpdateFunction(&UpdateCount);
  EXPECT_FALSE(everyRead->IsDGNode());
  const int once = everyRead->GetInt();
  EXPECT_EQ(everyRead->GetInt(), once + 1);
}

TEST(CVal, AddingADependencyMakesTheNodeStale) {
  CRef a(1);
  CRef b(2);
  CRef node(VT_INT);
  node->AddDGDepRef("Source", a);
  node->SetUpdateFunction(&UpdateCount);
  g_countCalls = 0;
  (void)node->GetInt();
  EXPECT_TRUE(node->IsUpToDate());
  // The same name replaces the earlier entry, so one dependency remains and it refers to b. The
  // special stamp forces a new computation although neither source has changed its value.
  node->AddDGDepRef("Source", b);
  EXPECT_TRUE(node->GetVersion().IsSpecial());
  EXPECT_EQ(node->GetDGDeps()->size(), 1u);
  EXPECT_EQ(node->GetDGDep("Source").Ptr(), b.Ptr());
  EXPECT_EQ(node->GetInt(), 2);
}

TEST(CVal, VersionTreesMirrorTheStampsBelowANode) {
  CRef root = MakeEveryType();
  const auto before = root->GetVersionTree();
  EXPECT_EQ(*before, *root->GetVersionTree());
  // One child per element of the root table, and deeper levels hang below those.
  EXPECT_EQ(before->GetChildren().size(), root->GetTable().Size());
  // The write goes through the nested node, so the root's own stamp stays put. The two trees
  // differ because they also compare the stamps further down.
  CRef nested = root->GetRef("nested");
  nested->Set("int").SetInt() = 1;
  EXPECT_NE(*before, *root->GetVersionTree());

  CVersionTree a(CVersion(5));
  a.AddChild(std::make_unique<CVersionTree>(CVersion(0x80000000u)));
  // Each line is a depth and a stamp, and the stamp is printed as a signed number: 0x80000000 is
  // 2^31 and appears as -2147483648.
  EXPECT_EQ(a.ToString(0), "0 5\n1 -2147483648\n\n");
  CVersionTree b(CVersion(6));
  // Exchanges stamps and children together, so afterwards b owns the child and a has the stamp 6.
  a.Swap(b);
  EXPECT_EQ(a.GetVersion().Value(), 6u);
  EXPECT_EQ(b.GetChildren().size(), 1u);
  EXPECT_EQ(CVal(1).GetHash().Value(), 0u);
}

// ---------------------------------------------------------------- copy, clone, compare

TEST(CVal, TheCopiesDifferInParentAndUpdateFunction) {
  CRef root(VT_TABLE);
  CRef left(0.5);
  CRef right(0.25);
  CRef computed(VT_DOUBLE, VP_ADDDEFAULT);
  computed->AddDGDepRef("Left", left);
  computed->AddDGDepRef("Right", right);
  computed->SetUpdateFunction(&UpdateSum);
  root->Add("computed", computed);

  // The copy constructor keeps the parent pointer, though the parent's table does not hold the
  // copy, and drops the update function. Stamp, props and dependencies are taken over, and the
  // dependencies refer to the same source nodes.
  const CVal copy(*computed);
  EXPECT_EQ(copy.GetParentPtr(), root.Ptr());
  EXPECT_EQ(copy.GetUpdateFunction(), nullptr);
  EXPECT_EQ(copy.GetVersion(), computed->GetVersion());
  EXPECT_EQ(copy.GetProps(), VP_ADDDEFAULT);
  ASSERT_NE(copy.GetDGDeps(), nullptr);
  EXPECT_EQ(copy.GetDGDep("Left").Ptr(), left.Ptr());

  const CRef clone(computed->Clone());
  // Clone does the reverse: no parent, but the update function stays. The clone can therefore
  // compute on its own, 0.5 + 0.25 = 0.75.
  EXPECT_EQ(clone->GetParentPtr(), nullptr);
  EXPECT_EQ(clone->GetUpdateFunction(), &UpdateSum);
  EXPECT_EQ(clone->GetVersion(), computed->GetVersion());
  EXPECT_DOUBLE_EQ(clone->GetDouble(), 0.75);

  CRef other(VT_TABLE);
  CRef target(7);
  other->Add("target", target);
  const std::uint32_t stamp = target->GetVersion().Value();
  *target = *computed;
  EXPECT_EQ(target->GetParentPtr(), other.Ptr());
  // Assignment moves the target's own stamp on by two steps and does not take the source's stamp.
  // A node depending on the target therefore sees a change. The parent stays, since the target
  // keeps its place in its tree.
  EXPECT_EQ(target->GetVersion().Value(), Stepped(Stepped(stamp)));
  EXPECT_NE(target->GetVersion(), computed->GetVersion());
  EXPECT_EQ(target->GetType(), VT_DOUBLE);
  EXPECT_EQ(target->GetUpdateFunction(), &UpdateSum);
  EXPECT_EQ(target->GetProps(), VP_ADDDEFAULT);
  EXPECT_TRUE(*target == *computed);
}

TEST(CVal, CloneOfEveryTypeIsEqualAndIndependent) {
  CRef source = MakeEveryType();
  CRef clone(source->Clone());
  EXPECT_TRUE(*clone == *source);
  EXPECT_FALSE(*clone != *source);

  std::ostringstream report;
  clone->VerifyParentLinking(report, "clone");
  // The check writes a line for a child whose parent pointer is not its holder, so an empty report
  // means the links are right at both levels.
  EXPECT_EQ(report.str(), "");
  EXPECT_EQ(clone->Get("nested.int").GetParentPtr(), &clone->Get("nested"));

  clone->SetInt("nested.int") = 34;
  EXPECT_EQ(source->GetInt("nested.int"), 33);
  EXPECT_FALSE(*clone == *source);
}

TEST(CVal, AssignedTableKeepsItsParentAndEqualsTheSource) {
  CRef holder(VT_TABLE);
  CRef target(VT_TABLE);
  holder->Add("target", target);
  const CRef source = MakeEveryType();
  *target = *source;
  // Only the content is replaced. The node stays where it was in the holder, while the copied
  // children below it are linked anew, as the empty report confirms.
  EXPECT_EQ(target->GetParentPtr(), holder.Ptr());
  EXPECT_NE(target->GetVersion(), source->GetVersion());
  EXPECT_TRUE(*target == *source);
  std::ostringstream report;
  target->VerifyParentLinking(report, "target");
  EXPECT_EQ(report.str(), "");
}

TEST(CVal, SelfAssignmentChangesNothing) {
  CVal node(3);
  const CVersion stamp = node.GetVersion();
  // Through a reference this is a self-assignment at run time without the literal form that
  // compilers may warn about. Unlike other assignments it must leave the stamp alone.
  const CVal& same = node;
  node = same;
  EXPECT_EQ(node.GetVersion(), stamp);
  EXPECT_EQ(node.GetInt(), 3);
}

TEST(CVal, AssignmentFromOwnDescendantOrAncestorIsSafe) {
  CRef root(VT_TABLE);
  root->Add("a.b.c", CRef(5));
  CRef a = root->GetRef("a");
  // "a" is held only by root's table, which the assignment replaces.
  a = CRef();
  *root = root->Get("a");
  // Root now holds what "a" held, so the path is one name shorter than before. The source must
  // outlive the replacement of the table that owned it.
  EXPECT_EQ(root->GetInt("b.c"), 5);
  EXPECT_EQ(root->Get("b").GetParentPtr(), root.Ptr());

  // The source contains the target here, so the copy has to be complete before the target's own
  // content is dropped. Afterwards "b" holds a copy of the old root, whose "b.c" is still 5.
  CRef child = root->GetRef("b");
  *child = *root;
  EXPECT_EQ(child->GetInt("b.c"), 5);
}

TEST(CVal, CloneOfADerivedClassKeepsItsClassAndMember) {
  CRef root(VT_TABLE);
  CRef group(new CNamedTable("g"));
  root->Add("group", group);
  group->Add("x", CRef(1));

  CRef clone(group->Clone());
  EXPECT_EQ(clone->GetAs<CNamedTable>().Name(), "g");
  // This class clones through its copy constructor, so the parent pointer still names root
  // although root's table holds only the original.
  EXPECT_EQ(clone->GetParentPtr(), root.Ptr());
  EXPECT_EQ(clone->GetUpdateFunction(), nullptr);
  clone->Add("y", CRef(2));
  EXPECT_FALSE(group->Exists("y"));
  EXPECT_EQ(clone->Get("x").GetParentPtr(), clone.Ptr());
}

TEST(CVal, CopyValueConvertsIntoTheTargetType) {
  CVal d(0.0);
  const std::uint32_t stamp = d.GetVersion().Value();
  d.CopyValue(CVal(3));
  EXPECT_EQ(d.GetType(), VT_DOUBLE);
  EXPECT_EQ(d.GetDouble(), 3.0);
  // One step, where a full assignment takes two. The target keeps its type and the value is
  // converted into it: int 3 becomes double 3.
  EXPECT_EQ(d.GetVersion().Value(), Stepped(stamp));

  CVal box(VT_BOX3D);
  box.CopyValue(CVal(std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(box.GetBox3D(), CBox3D(0, 1, 2, 3, 4, 5));
  CVal vec(VT_VECTOR3D);
  vec.CopyValue(CVal(std::vector<double>{1, 2, 3}));
  EXPECT_EQ(vec.GetVector3D(), CVector3(1, 2, 3));
  EXPECT_EQ(MessageOf<CEx>([&] { vec.CopyValue(CVal(std::vector<double>{1, 2, 3, 4})); }),
            "Bad size for conversion to Vector3D");

  CVal i(1);
  // A refused copy must leave both value and stamp as they were, so nodes depending on this one do
  // not compute again for nothing.
  const CVersion intStamp = i.GetVersion();
  try {
    i.CopyValue(CVal(2.5));
    ADD_FAILURE() << "not refused";
  } catch (const CExBadType& e) {
    EXPECT_EQ(e.GetExpected(), VT_INT);
    EXPECT_EQ(e.GetPresent(), VT_DOUBLE);
  }
  EXPECT_EQ(i.GetInt(), 1);
  EXPECT_EQ(i.GetVersion(), intStamp);

  CVal none(VT_NONE);
  const CVersion noneStamp = none.GetVersion();
  // There is no value to take over between two nodes of type none, so not even the stamp moves.
  none.CopyValue(CVal(VT_NONE));
  EXPECT_EQ(none.GetVersion(), noneStamp);
}

TEST(CVal, CloneValueReplacesTheValueByADeepCopyOfTheSameType) {
  CRef source(VT_TABLE);
  source->Add("x.y", CRef(1));
  CRef target(VT_TABLE);
  target->Add("old", CRef(0));
  target->CloneValue(*source);
  EXPECT_EQ(Names(target->GetTable()), "x");
  // Different addresses at the second level show that the copy goes all the way down and not just
  // one level.
  EXPECT_NE(&target->Get("x.y"), &source->Get("x.y"));
  EXPECT_EQ(target->Get("x").GetParentPtr(), target.Ptr());

  CVal text("a");
  // An int is not turned into text: the types must agree, and the refused call leaves the old text
  // in place.
  EXPECT_THROW(text.CloneValue(CVal(1)), CExBadType);
  EXPECT_EQ(text.GetString(), "a");
  text.CloneValue(CVal("b"));
  EXPECT_EQ(text.GetString(), "b");
}

TEST(CVal, CopyValueOfATableSharesTheChildren) {
  CRef source(VT_TABLE);
  source->Add("x", CRef(1));
  CRef target(VT_TABLE);
  target->Add("old", CRef(0));
  target->CopyValue(*source);
  EXPECT_FALSE(target->Exists("old"));
  EXPECT_EQ(&target->Get("x"), &source->Get("x"));
  // The shared child can name just one parent and keeps the source. The table itself, on the other
  // hand, records the target as its owner.
  EXPECT_EQ(target->Get("x").GetParentPtr(), source.Ptr());
  EXPECT_EQ(target->GetTable().GetOwner(), target.Ptr());
  source->SetInt("x") = 2;
  EXPECT_EQ(target->GetInt("x"), 2);
}

TEST(CVal, EqualityByType) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const CVal nanNode(nan);
  // A node holding NaN is unequal even to itself, so equality takes no shortcut for identical
  // objects.
  EXPECT_FALSE(nanNode == nanNode);
  EXPECT_TRUE(CVal(VT_INTS) == CVal(VT_INTS));
  EXPECT_TRUE(CVal(VT_NONE) == CVal(VT_NONE));
  // Types must agree first; the int 1 is not widened to compare it with the double 1.
  EXPECT_FALSE(CVal(1) == CVal(1.0));
  EXPECT_FALSE(CVal(std::vector<double>{1, nan}) == CVal(std::vector<double>{1, nan}));
  EXPECT_TRUE(CVal(VT_BOX3D) == CVal(VT_BOX3D));
  EXPECT_FALSE(CVal(VT_BOX3D) == CVal(CBox3D(0, 0, 0, 0, 0, 0)));
}

TEST(CVal, ResetEmptiesTheNode) {
  CRef parent(VT_TABLE);
  CRef node(5, VP_ADDDEFAULT);
  node->AddDGDepRef("x", CRef(1));
  node->SetUpdateFunction(&UpdateCount);
  parent->Add("node", node);
  // A known stamp makes the expected one computable: one step from 100. It is set last, so adding
  // the node to its parent cannot disturb it.
  node->SetVersion() = CVersion(100);
  node->Reset();
  EXPECT_EQ(node->GetType(), VT_NONE);
  EXPECT_EQ(node->GetVersion().Value(), Stepped(100));
  // Reset drops type, payload and dependencies. Props, parent and update function stay, as they
  // belong to the node's place and role and not to its value.
  EXPECT_EQ(node->GetDGDeps(), nullptr);
  EXPECT_EQ(node->GetProps(), VP_ADDDEFAULT);
  EXPECT_EQ(node->GetParentPtr(), parent.Ptr());
  EXPECT_EQ(node->GetUpdateFunction(), &UpdateCount);
}

TEST(CVal, VerifyParentLinkingReportsAChildAddedWithoutLinking) {
  CRef root(VT_TABLE);
  root->Add("linked", CRef(1));
  // The third argument turns off linking, so the table holds the child but the child does not name
  // root as its parent.
  root->Add("loose", CRef(2), false);
  std::ostringstream report;
  root->VerifyParentLinking(report, "Root");
  // The name passed in starts the reported path, and the correctly linked child is not listed.
  EXPECT_EQ(report.str(), "CVal::Parent: Root.loose\n");
}

TEST(CVal, WriteTypeWritesTheTypeName) {
  std::ostringstream out;
  // The trailing blank is part of the type word, because the value follows it directly in the
  // written text.
  CVal(VT_MATRIX3D).WriteType(out);
  EXPECT_EQ(out.str(), "matrix3d ");
}
