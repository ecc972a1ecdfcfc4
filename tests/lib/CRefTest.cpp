/*
 * Pins down the behaviour of the shared handle to a value node and of the tree operations reached
 * through it. The first tests follow node lifetime: construction, copying, moving and assignment,
 * watched through use counts and a node type that counts its own destruction. The later ones build
 * small tables and run filters, property changes, freezing and path lookup over them. They compare
 * node addresses as well as values, because whether a result shares a node with its source or
 * holds a new one is part of what is checked.
 */
#include "lib/CRef.h"

#include "lib/CTable.h"
#include "lib/CVal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NJIX;

namespace {

// Compact picture of a tree: names in order, tables in braces.
std::string Shape(const CRef& ref) {
  if (!ref) return "<empty>";
  // A leaf adds nothing after its name, so a table with leaf a and a table s holding b reads {a
  // s{b}}.
  if (ref->GetType() != VT_TABLE) return "";
  std::string text = "{";
  bool first = true;
  for (const auto& elem : ref->GetTable()) {
    if (!first) text += ' ';
    first = false;
    text += elem.GetName() + Shape(elem.Ref());
  }
  return text + "}";
}

// A node that counts destructions, so a test can tell a released node from a leaked or still held
// one. The count is static and shared, so each test that reads it sets it to zero first.
class CCounted : public CVal {
public:
  CCounted() : CVal(VT_INT) {}
  ~CCounted() override { ++destroyed; }
  static inline int destroyed = 0;
};

// {a: bit 4, s: table without bit 4 {a: bit 4, b: no bit 4}, c: no bit 4}
CRef MakeFilterExample() {
  CRef root(VT_TABLE);
  root->Add("a", CRef(1, VP_ADDDEFAULT));
  CRef s(VT_TABLE);
  s->Add("a", CRef(2, VP_ADDDEFAULT));
  s->Add("b", CRef(3));
  root->Add("s", s);
  root->Add("c", CRef(4));
  return root;
}

} // namespace

// ---------------------------------------------------------------- the handle

TEST(CRef, ConstructorsMakeNodesOfTheMatchingType) {
  struct Case {
    const char* name;
    CRef ref;
    VALTYPES type;
  };
  const std::vector<Case> cases = {
      {"type", CRef(VT_MATRIX3D), VT_MATRIX3D},
      {"int", CRef(1), VT_INT},
      {"float", CRef(1.f), VT_FLOAT},
      {"double", CRef(1.0), VT_DOUBLE},
      {"bool", CRef(true), VT_BOOL},
      {"c string", CRef("s"), VT_STRING},
      {"string", CRef(std::string("s")), VT_STRING},
      {"ints", CRef(std::vector<int>{1}), VT_INTS},
      {"floats", CRef(std::vector<float>{1}), VT_FLOATS},
      {"doubles", CRef(std::vector<double>{1}), VT_DOUBLES},
      {"bools", CRef(std::vector<bool>{true}), VT_BOOLS},
      {"strings", CRef(std::vector<std::string>{"s"}), VT_STRINGS},
      {"unsigned", CRef(std::vector<unsigned>{4294967295u}), VT_INTS},
      {"set", CRef(std::set<int>{5, 1, 3}), VT_INTS},
      {"box3d", CRef(CBox3D()), VT_BOX3D},
      {"vector3d", CRef(CVector3()), VT_VECTOR3D},
      {"matrix3d", CRef(CMatrix3()), VT_MATRIX3D},
      {"box2d", CRef(CBox2D()), VT_BOX2D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.ref);
    EXPECT_EQ(c.ref->GetType(), c.type);
    EXPECT_EQ(c.ref->GetProps(), VP_NONE);
    // The vector copies its cases out of the initializer list, whose own handles are gone by now,
    // so one handle per node is left.
    EXPECT_EQ(c.ref.UseCount(), 1u);
  }
  EXPECT_EQ(CRef(std::set<int>{5, 1, 3})->GetInts(), (std::vector<int>{1, 3, 5}));
  // The unsigned value keeps its 32 bits and is read as signed, so 4294967295 becomes -1.
  EXPECT_EQ(CRef(std::vector<unsigned>{4294967295u})->GetInts(), (std::vector<int>{-1}));
  EXPECT_FALSE(CRef(VT_BOX3D)->GetBox3D().GetIsSet());
  EXPECT_EQ(CRef(VT_MATRIX3D)->GetMatrix3D(), CMatrix3());
  EXPECT_EQ(CRef(2, VP_DISCREET)->GetProps(), VP_DISCREET);
  EXPECT_FALSE(CRef());
  EXPECT_TRUE(CRef(nullptr).IsNull());
  EXPECT_EQ(CRef().UseCount(), 0u);
}

TEST(CRef, CopiesShareOneCountAndTheLastDeletesTheNode) {
  CCounted::destroyed = 0;
  {
    CRef owner(new CCounted());
    {
      const CRef a = owner;
      const CRef b = a;
      CRef c(owner);
      // Four handles hold the node: owner, a, b and c.
      EXPECT_EQ(owner.UseCount(), 4u);
      EXPECT_EQ(c.Ptr(), owner.Ptr());
    }
    EXPECT_EQ(owner.UseCount(), 1u);
    EXPECT_EQ(CCounted::destroyed, 0);

    const CRef& same = owner;
    // Self-assignment must leave the count at 1; releasing the old node before taking the new one
    // would delete the only node here.
    owner = same;
    EXPECT_EQ(owner.UseCount(), 1u);

    CRef moved(std::move(owner));
    EXPECT_TRUE(owner.IsNull());
    EXPECT_EQ(moved.UseCount(), 1u);
  }
  // The moved-from handle is empty and releases nothing, so the end of the scope deletes the node
  // once, through moved.
  EXPECT_EQ(CCounted::destroyed, 1);
}

TEST(CRef, AssignmentReleasesTheOldNode) {
  CCounted::destroyed = 0;
  CRef ref(new CCounted());
  ref = CRef(5);
  EXPECT_EQ(CCounted::destroyed, 1);
  EXPECT_EQ(ref->GetInt(), 5);

  // Two handles made from the same raw node share its count.
  auto* raw = new CCounted();
  CRef first(raw);
  CRef second(raw);
  // The second handle finds the count through the node itself; with a count per handle, both would
  // delete the node.
  EXPECT_EQ(first.UseCount(), 2u);
}

TEST(CRef, AssigningAHandleOwnedByTheOldNodeIsSafe) {
  CRef ref(VT_TABLE);
  ref->Add("child.leaf", CRef(7));
  // The source handle lives in the table of the node being released.
  ref = ref->GetRef("child");
  // The child survives only if the assignment takes hold of it before letting go of the old table,
  // which held the source handle.
  EXPECT_EQ(ref->GetInt("leaf"), 7);
  ref = ref->GetTable().GetAt(0);
  EXPECT_EQ(ref->GetInt(), 7);
}

// ---------------------------------------------------------------- property tests and filters

TEST(CRef, KeepTestsTheMaskByMode) {
  struct Case {
    CRef::FILTERS mode;
    unsigned mask;
    unsigned props;
    bool expected;
  };
  // With mask 12, props 8 share a bit, so ANY passes, while props 4 miss bit 8, so ALL fails and
  // NOT_ALL passes. An empty mask passes ALL and fails ANY, and an unknown mode keeps everything.
  const std::vector<Case> cases = {
      {CRef::FILTER_ANY, 4 | 8, 8, true},      {CRef::FILTER_ANY, 4 | 8, 2, false},
      {CRef::FILTER_ALL, 4 | 8, 4 | 8 | 2, true}, {CRef::FILTER_ALL, 4 | 8, 4, false},
      {CRef::FILTER_NONE, 4, 2, true},         {CRef::FILTER_NONE, 4, 6, false},
      {CRef::FILTER_NOT_ALL, 4 | 8, 4, true},  {CRef::FILTER_NOT_ALL, 4 | 8, 12, false},
      {CRef::FILTER_ALL, 0, 2, true},          {CRef::FILTER_ANY, 0, 30, false},
      {static_cast<CRef::FILTERS>(7), 4, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.mask) + " " + std::to_string(c.props));
    EXPECT_EQ(CRef::Keep(c.mode, VALPROPS(c.mask), VALPROPS(c.props)), c.expected);
  }
}

TEST(CRef, FilterKeepsThePassingPartOfTheTree) {
  const CRef root = MakeFilterExample();

  const CRef none = CRef::Filter(root, VP_ADDDEFAULT, CRef::FILTER_NONE, true);
  // Both nodes named a carry the bit and go; s lacks it and stays, holding only b.
  EXPECT_EQ(Shape(none), "{s{b} c}");
  // Tables are rebuilt while leaves are shared, so the filtered s is a new node but s.b and c are
  // the source's own.
  EXPECT_NE(&none->Get("s"), &root->Get("s"));
  EXPECT_EQ(&none->Get("s.b"), &root->Get("s.b"));
  EXPECT_EQ(&none->Get("c"), &root->Get("c"));
  EXPECT_EQ(none->GetProps(), VP_NONE);
  // Shared leaves now name the filtered tables as their parents.
  EXPECT_EQ(root->Get("c").GetParentPtr(), none.Ptr());
  EXPECT_EQ(root->Get("s.b").GetParentPtr(), &none->Get("s"));

  const CRef any = CRef::Filter(MakeFilterExample(), VP_ADDDEFAULT, CRef::FILTER_ANY, true);
  // The top table lacks the bit too, yet it remains: only what lies below it is tested. Table s
  // fails and takes its own a with it.
  EXPECT_EQ(Shape(any), "{a}");
}

TEST(CRef, FilterEdgeCases) {
  const CRef root = MakeFilterExample();
  EXPECT_EQ(Shape(CRef::Filter(root, VALPROPS(0), CRef::FILTER_ALL, false)), "{a s{a b} c}");
  // Nothing passes, and the result is an empty table, not an empty handle.
  EXPECT_EQ(Shape(CRef::Filter(root, VALPROPS(0), CRef::FILTER_ANY, false)), "{}");
  const CRef all = CRef::Filter(root, VP_ADDDEFAULT, static_cast<CRef::FILTERS>(7), false);
  EXPECT_EQ(Shape(all), "{a s{a b} c}");
  EXPECT_EQ(&all->Get("a"), &root->Get("a"));
  // Without linking at the top, shared top-level leaves keep their parent.
  EXPECT_EQ(root->Get("a").GetParentPtr(), root.Ptr());

  const CRef passing(1, VP_ADDDEFAULT);
  // A leaf at the top is tested itself: it comes back as the same node when it passes and as an
  // empty handle when it does not.
  EXPECT_EQ(CRef::Filter(passing, VP_ADDDEFAULT, CRef::FILTER_ANY, true).Ptr(), passing.Ptr());
  EXPECT_FALSE(CRef::Filter(passing, VP_ADDDEFAULT, CRef::FILTER_NONE, true));
  EXPECT_FALSE(CRef::Filter(CRef(), VP_ADDDEFAULT, CRef::FILTER_ANY, true));

  // A table lacking the bits is dropped with descendants that have them.
  CRef outer(VT_TABLE);
  CRef inner(VT_TABLE);
  inner->Add("deep", CRef(1, VP_ADDDEFAULT));
  outer->Add("inner", inner);
  EXPECT_EQ(Shape(CRef::Filter(outer, VP_ADDDEFAULT, CRef::FILTER_ANY, true)), "{}");
}

// ---------------------------------------------------------------- property changes

TEST(CRef, ApplyPropsChangesLeavesOnly) {
  CRef root = MakeFilterExample();
  const CVersion stamp = root->Get("s.a").GetVersion();
  CRef result = CRef::ApplyProps(root, VP_NONE, CRef::APPLY_SET);
  // The change is made in place, and the returned handle names the same tree.
  EXPECT_EQ(result.Ptr(), root.Ptr());
  for (const char* leaf : {"a", "s.a", "s.b", "c"}) EXPECT_EQ(root->Get(leaf).GetProps(), VP_NONE) << leaf;
  // Changing properties does not count as a change of value, so the version stamp stays.
  EXPECT_EQ(root->Get("s.a").GetVersion(), stamp);

  CRef::ApplyProps(root, VP_DISCREET, CRef::APPLY_OR);
  EXPECT_EQ(root->Get("s.b").GetProps(), VP_NONE | VP_DISCREET);
  EXPECT_EQ(root->Get("s").GetProps(), VP_NONE);
  CRef::ApplyProps(root, VP_NONE, CRef::APPLY_CLEAR);
  EXPECT_EQ(root->Get("c").GetProps(), VP_DISCREET);
  CRef::ApplyProps(root, VP_NONE, static_cast<CRef::APPLYPROPS>(9));
  // An unknown mode leaves the properties as they were.
  EXPECT_EQ(root->Get("c").GetProps(), VP_DISCREET);
}

TEST(CRef, FreezeStopsRecomputationUntilUnFreeze) {
  CRef root(VT_TABLE);
  CRef source(1);
  CRef computed(VT_INT);
  computed->AddDGDepRef("Source", source);
  computed->SetUpdateFunction([](CVal& node) { node.SetInt() = node.GetDGDep("Source")->GetInt() * 10; });
  root->Add("computed", computed);
  root->Add("already", CRef(0, VP_ALWAYSUPDATE));
  // This read computes 1 * 10 before the freeze, so there is a value to hold on to.
  EXPECT_EQ(root->GetInt("computed"), 10);

  CRef::Freeze(root);
  source->SetInt() = 2;
  // The source is now 2, but the frozen node still gives 10; after UnFreeze the same read gives
  // 20.
  EXPECT_EQ(root->GetInt("computed"), 10);
  CRef::UnFreeze(root);
  EXPECT_EQ(root->GetInt("computed"), 20);
  // This leaf had the bit before Freeze and has none now: UnFreeze does not restore the earlier
  // state.
  EXPECT_EQ(root->Get("already").GetProps(), VALPROPS(0));
  EXPECT_EQ(root->GetProps(), VP_NONE);
}

TEST(CRef, TranferPropertiesMarksBsTreeWhereAHasTheBits) {
  CRef a(VT_TABLE);
  a->Add("x", CRef(1, VP_ADDDEFAULT));
  a->Add("onlyA", CRef(1, VP_ADDDEFAULT));
  CRef b(VT_TABLE);
  b->Add("x", CRef(5));
  b->Add("y", CRef(6));

  const VALPROPS mask = VP_ADDDEFAULT | VP_DISCREET;
  const CRef result = CRef::TranferProperties(a, b, mask);
  EXPECT_EQ(Shape(result), "{x y}");
  EXPECT_EQ(result->GetInt("x"), 5);
  EXPECT_NE(&result->Get("x"), &b->Get("x"));
  // In a, x has only one of the two mask bits, yet the result gets the whole mask: any shared bit
  // is enough.
  EXPECT_EQ(result->Get("x").GetProps(), VP_NONE | mask);
  // Only x had to be marked, so it is a copy and b keeps its own; y is shared untouched, and
  // onlyA, which b lacks, adds nothing.
  EXPECT_EQ(&result->Get("y"), &b->Get("y"));
  EXPECT_EQ(result->Get("y").GetProps(), VP_NONE);
  EXPECT_EQ(result->GetProps(), VP_NONE);

  CRef marked(VT_TABLE, VP_DISCREET);
  // The roots are matched as well, so a marked root in the first tree marks the root of the
  // result.
  EXPECT_EQ(CRef::TranferProperties(marked, b, mask)->GetProps(), VP_NONE | mask);
  EXPECT_EQ(CRef::TranferProperties(CRef(1), CRef(2), mask)->GetProps(), VP_NONE);
}

TEST(CRef, FirstPresentTakesTheFirstTreeHoldingThePath) {
  CRef lacking(VT_TABLE);
  lacking->Add("other", CRef(1));
  CRef holding(VT_TABLE);
  holding->Add("Pack.Rotate", CRef(90));
  CRef second(VT_TABLE);
  second->Add("Pack.Rotate", CRef(45));
  const CRef fallback(0);

  // The empty handle and the table without the path are passed over, and the result is the found
  // node itself, not a copy.
  EXPECT_EQ(CRef::FirstPresent("Pack.Rotate", CRef(), lacking, holding, fallback).Ptr(),
            &holding->Get("Pack.Rotate"));
  EXPECT_EQ(CRef::FirstPresent("Pack.Rotate", second, holding, fallback)->GetInt(), 45);
  // The path is taken out of the longer "#... int 0" form, and the stored 90 wins over the 0
  // written in it.
  EXPECT_EQ(CRef::FirstPresent("#Pack.Rotate int 0", lacking, holding, fallback)->GetInt(), 90);
  EXPECT_EQ(CRef::FirstPresent("Missing", lacking, holding, second, fallback).Ptr(), fallback.Ptr());
  // The last argument is returned without being searched, so an empty fallback gives an empty
  // result.
  EXPECT_FALSE(CRef::FirstPresent("Missing", lacking, holding, CRef()));
  // A tree that is a plain value has no paths to look in and is skipped like an empty one.
  EXPECT_EQ(CRef::FirstPresent("x", CRef(3), lacking, fallback).Ptr(), fallback.Ptr());
}
