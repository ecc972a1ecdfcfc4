/*
 * Tests the reference-counted handle CRef and the tree operations built on it: filtering by
 * property bits, changing properties, merging two trees under a bit policy, and validating
 * parameters against a definition. Trees are tables of named handles. The tests compare them by
 * Shape, a text picture of names and nesting, and by pointer checks that tell a shared node from a
 * copy. Parent links are checked too, since some operations re-parent the nodes they share. The
 * merge tests run through whole ranges of policy bits and derive the expected outcome from masks.
 */
#include "lib/core/CRef.h"

#include "lib/core/CTable.h"
#include "lib/core/CVal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using namespace NJIX;

namespace {

// Compact picture of a tree: names in order, tables in braces.
std::string Shape(const CRef& ref) {
  // An empty handle must look different from an empty table, "<empty>" against "{}". A leaf adds
  // nothing, so its name stands alone.
  if (!ref) return "<empty>";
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

// A node that counts destructor runs, so a test can see when the last handle let go. The counter
// is shared by all instances, so a test sets it to 0 before using it.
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
    // The handles in the initializer list were copied into the vector and destroyed at the end of
    // that declaration, so one owner is left.
    EXPECT_EQ(c.ref.UseCount(), 1u);
  }
  // A set iterates in ascending order, so the insertion order 5, 1, 3 is lost.
  EXPECT_EQ(CRef(std::set<int>{5, 1, 3})->GetInts(), (std::vector<int>{1, 3, 5}));
  // The unsigned maximum wraps to -1 when it is stored as an int.
  EXPECT_EQ(CRef(std::vector<unsigned>{4294967295u})->GetInts(), (std::vector<int>{-1}));
  // A node made from a type alone holds that type's default payload: an unset box here, a zero
  // matrix below.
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
      // Four handles share the node: owner, a, b and c.
      EXPECT_EQ(owner.UseCount(), 4u);
      EXPECT_EQ(c.Ptr(), owner.Ptr());
    }
    EXPECT_EQ(owner.UseCount(), 1u);
    EXPECT_EQ(CCounted::destroyed, 0);

    const CRef& same = owner;
    // Self-assignment: releasing the old node before taking the new one would destroy the only
    // copy.
    owner = same;
    EXPECT_EQ(owner.UseCount(), 1u);

    // A move hands over the existing reference, so the count stays at 1 and the source becomes
    // empty.
    CRef moved(std::move(owner));
    EXPECT_TRUE(owner.IsNull());
    EXPECT_EQ(moved.UseCount(), 1u);
  }
  EXPECT_EQ(CCounted::destroyed, 1);
}

TEST(CRef, AssignmentReleasesTheOldNode) {
  CCounted::destroyed = 0;
  CRef ref(new CCounted());
  ref = CRef(5);
  // The old node dies during the assignment, not at the end of the scope.
  EXPECT_EQ(CCounted::destroyed, 1);
  EXPECT_EQ(ref->GetInt(), 5);

  // Two handles made from the same raw node share its count.
  auto* raw = new CCounted();
  // The count lives in the node itself, so a second handle made from the raw pointer joins it
  // instead of starting its own count.
  CRef first(raw);
  CRef second(raw);
  EXPECT_EQ(first.UseCount(), 2u);
}

TEST(CRef, AssigningAHandleOwnedByTheOldNodeIsSafe) {
  // Both assignments below need the new node to be held before the old one is dropped. In the
  // other order, destroying the old table would destroy the handle being read.
  CRef ref(VT_TABLE);
  // A dotted path creates the missing table "child" on the way to the leaf.
  ref->Add("child.leaf", CRef(7));
  // The source handle lives in the table of the node being released.
  ref = ref->GetRef("child");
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
  // With an empty mask, FILTER_ALL passes because nothing is missing, and FILTER_ANY fails because
  // nothing can match. A mode outside the four named ones, here 7, lets everything pass. For
  // FILTER_NOT_ALL, props 4 hold only part of the mask 12 and pass, while props 12 hold all of it
  // and fail.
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

  // Keeps the nodes without the bit: "a" goes at both levels, while "s" passes and is filtered
  // inside.
  const CRef none = CRef::Filter(root, VP_ADDDEFAULT, CRef::FILTER_NONE, true);
  EXPECT_EQ(Shape(none), "{s{b} c}");
  // A table that passes is rebuilt as a new node, because its list of children may shrink. Passing
  // leaves are shared, as the next two checks show.
  EXPECT_NE(&none->Get("s"), &root->Get("s"));
  EXPECT_EQ(&none->Get("s.b"), &root->Get("s.b"));
  EXPECT_EQ(&none->Get("c"), &root->Get("c"));
  EXPECT_EQ(none->GetProps(), VP_NONE);
  // Shared leaves now name the filtered tables as their parents.
  EXPECT_EQ(root->Get("c").GetParentPtr(), none.Ptr());
  EXPECT_EQ(root->Get("s.b").GetParentPtr(), &none->Get("s"));

  // A fresh example is built because the call above re-parented the shared leaves of the first
  // one. Here "s" itself lacks the bit, so it is dropped together with the "s.a" that has it.
  const CRef any = CRef::Filter(MakeFilterExample(), VP_ADDDEFAULT, CRef::FILTER_ANY, true);
  EXPECT_EQ(Shape(any), "{a}");
}

TEST(CRef, FilterEdgeCases) {
  const CRef root = MakeFilterExample();
  EXPECT_EQ(Shape(CRef::Filter(root, VALPROPS(0), CRef::FILTER_ALL, false)), "{a s{a b} c}");
  EXPECT_EQ(Shape(CRef::Filter(root, VALPROPS(0), CRef::FILTER_ANY, false)), "{}");
  // An unknown mode keeps the whole tree, in line with what Keep answers for it.
  const CRef all = CRef::Filter(root, VP_ADDDEFAULT, static_cast<CRef::FILTERS>(7), false);
  EXPECT_EQ(Shape(all), "{a s{a b} c}");
  EXPECT_EQ(&all->Get("a"), &root->Get("a"));
  // Without linking at the top, shared top-level leaves keep their parent.
  EXPECT_EQ(root->Get("a").GetParentPtr(), root.Ptr());

  const CRef passing(1, VP_ADDDEFAULT);
  // A root that is a leaf is tested like any other node: it comes back as the same handle or, in
  // the next check, as an empty one.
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
  // The change is made in place and the same root is returned for chaining.
  CRef result = CRef::ApplyProps(root, VP_NONE, CRef::APPLY_SET);
  EXPECT_EQ(result.Ptr(), root.Ptr());
  for (const char* leaf : {"a", "s.a", "s.b", "c"}) EXPECT_EQ(root->Get(leaf).GetProps(), VP_NONE) << leaf;
  // Changing properties does not count as changing the value, so the version stamp stays.
  EXPECT_EQ(root->Get("s.a").GetVersion(), stamp);

  CRef::ApplyProps(root, VP_DISCREET, CRef::APPLY_OR);
  EXPECT_EQ(root->Get("s.b").GetProps(), VP_NONE | VP_DISCREET);
  // Tables are only walked through; their own properties stay.
  EXPECT_EQ(root->Get("s").GetProps(), VP_NONE);
  // Clears just the given bits: VP_NONE | VP_DISCREET becomes VP_DISCREET.
  CRef::ApplyProps(root, VP_NONE, CRef::APPLY_CLEAR);
  EXPECT_EQ(root->Get("c").GetProps(), VP_DISCREET);
  // An unknown mode changes nothing.
  CRef::ApplyProps(root, VP_NONE, static_cast<CRef::APPLYPROPS>(9));
  EXPECT_EQ(root->Get("c").GetProps(), VP_DISCREET);
}

TEST(CRef, FreezeStopsRecomputationUntilUnFreeze) {
  CRef root(VT_TABLE);
  CRef source(1);
  CRef computed(VT_INT);
  computed->AddDGDepRef("Source", source);
  // The node is computed from its dependency as ten times the source, so 1 gives 10 and 2 gives
  // 20.
  computed->SetUpdateFunction([](CVal& node) { node.SetInt() = node.GetDGDep("Source")->GetInt() * 10; });
  root->Add("computed", computed);
  // This leaf carries VP_ALWAYSUPDATE before the freeze, to show what the round trip leaves of it.
  root->Add("already", CRef(0, VP_ALWAYSUPDATE));
  EXPECT_EQ(root->GetInt("computed"), 10);

  CRef::Freeze(root);
  source->SetInt() = 2;
  // While frozen the node keeps its last result, although its source has already changed to 2.
  EXPECT_EQ(root->GetInt("computed"), 10);
  CRef::UnFreeze(root);
  // The change made during the freeze is not lost: the first read afterwards recomputes.
  EXPECT_EQ(root->GetInt("computed"), 20);
  // The earlier state is not remembered. A leaf that carried VP_ALWAYSUPDATE before the freeze
  // ends with no bits at all.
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

  // "x" in a has only one of these two bits. One is enough, and the result then gets the whole
  // mask.
  const VALPROPS mask = VP_ADDDEFAULT | VP_DISCREET;
  const CRef result = CRef::TranferProperties(a, b, mask);
  // Structure and values come from b. The key that only a holds leaves no trace.
  EXPECT_EQ(Shape(result), "{x y}");
  EXPECT_EQ(result->GetInt("x"), 5);
  // A marked leaf is a new node, so b's own leaf keeps its properties. The unmarked "y" is shared.
  EXPECT_NE(&result->Get("x"), &b->Get("x"));
  EXPECT_EQ(result->Get("x").GetProps(), VP_NONE | mask);
  EXPECT_EQ(&result->Get("y"), &b->Get("y"));
  EXPECT_EQ(result->Get("y").GetProps(), VP_NONE);
  EXPECT_EQ(result->GetProps(), VP_NONE);

  CRef marked(VT_TABLE, VP_DISCREET);
  // The same rule applies to the root: a marked top table marks the resulting top table.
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

  // The empty handle and the tree without the path are both skipped, and the node itself is
  // returned, not a copy.
  EXPECT_EQ(CRef::FirstPresent("Pack.Rotate", CRef(), lacking, holding, fallback).Ptr(),
            &holding->Get("Pack.Rotate"));
  // The order of the arguments decides: both trees hold the path and the earlier one wins.
  EXPECT_EQ(CRef::FirstPresent("Pack.Rotate", second, holding, fallback)->GetInt(), 45);
  // A definition line may stand in for the path. Only its name is used; its own default of 0 does
  // not replace the 90 that was found.
  EXPECT_EQ(CRef::FirstPresent("#Pack.Rotate int 0", lacking, holding, fallback)->GetInt(), 90);
  EXPECT_EQ(CRef::FirstPresent("Missing", lacking, holding, second, fallback).Ptr(), fallback.Ptr());
  EXPECT_FALSE(CRef::FirstPresent("Missing", lacking, holding, CRef()));
  // A leaf in place of a tree holds no paths and is passed over.
  EXPECT_EQ(CRef::FirstPresent("x", CRef(3), lacking, fallback).Ptr(), fallback.Ptr());
}

// ---------------------------------------------------------------- merging

namespace {

using M = CRef::MERGES;

// Makes a policy from raw bits, so that the loops can reach combinations without naming each rule.
M Policy(std::uint32_t bits) { return static_cast<M>(bits); }

std::string Hex(std::uint32_t bits) {
  // "0x" with up to eight hex digits and the terminator needs 11 characters, so 16 are enough.
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", bits);
  return text;
}

// A table holding the given entries in order (parent-linked).
CRef Table(const std::vector<std::pair<std::string, CRef>>& entries) {
  CRef table(VT_TABLE);
  for (const auto& [name, value] : entries) table->Add(name, value);
  return table;
}

// Child `name` of a table as a handle (empty when missing or empty).
CRef Child(const CRef& table, const std::string& name) {
  // Find gives a negative index for a missing name. Since missing and empty both yield an empty
  // handle here, tests that must tell them apart use HasChild.
  const std::ptrdiff_t index = table->GetTable().Find(std::string_view(name));
  return index < 0 ? CRef() : table->GetTable().GetAt(static_cast<std::size_t>(index));
}

bool HasChild(const CRef& table, const std::string& name) { return table->GetTable().Find(std::string_view(name)) >= 0; }

// Every child of a refilled table names it as its parent.
void ExpectChildrenLinkedTo(const CRef& table) {
  // Empty entries have no node that could carry a parent link, so they are skipped.
  for (const auto& elem : table->GetTable()) {
    if (elem.Ref()) {
      EXPECT_EQ(elem.Ref()->GetParentPtr(), table.Ptr()) << elem.GetName();
    }
  }
}

} // namespace

TEST(CRefMerge, StringToMergePolicyOrsTheNamedBits) {
  const std::vector<std::pair<std::string, std::uint32_t>> names = {
      {"A_IGNORE", 0x1},
      {"A_ADD", 0x2},
      {"A_THROW", 0x4},
      {"A_CLONE", 0x8},
      {"B_IGNORE", 0x10},
      {"B_ADD", 0x20},
      {"B_THROW", 0x40},
      {"B_CLONE", 0x80},
      {"AIB_IGNORE", 0x100},
      {"AIB_ADD_A", 0x200},
      {"AIB_ADD_B", 0x400},
      {"AIB_CLONE_A", 0x800},
      {"AIB_CLONE_B", 0x1000},
      {"AIB_ADD_A_VALUE_B", 0x2000},
      {"AIB_ADD_B_VALUE_A", 0x4000},
      {"AIB_FORBID_CONVERSION", 0x8000},
      {"AIB_IGNORE_INVALID_A", 0x10000},
      {"AIB_IGNORE_INVALID_B", 0x20000},
      {"AIB_IGNORE_LEAF_A", 0x40000},
      {"AIB_IGNORE_LEAF_B", 0x80000},
  };
  std::string all;
  for (const auto& [name, bit] : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CRef::StringToMergePolicy(name), bit);
    all += (all.empty() ? "" : "|") + name;
  }
  // The twenty names cover bits 0 to 19 without overlap, which adds up to 0xFFFFF.
  EXPECT_EQ(CRef::StringToMergePolicy(all), 0xFFFFFu);

  // Names are combined by or, so a repeated name does no harm. Blank parts and unknown names add
  // nothing. Matching is exact: lower case, a stray space or a comma instead of "|" turns the name
  // into an unknown one. The first text gives 2 + 8192 + 128 = 8322.
  const std::vector<std::pair<std::string, std::uint32_t>> texts = {
      {"A_ADD|AIB_ADD_A_VALUE_B|B_CLONE", 8322},
      {"A_ADD|B_ADD|AIB_ADD_A_VALUE_B", 0x2022},
      {"A_ADD|B_IGNORE|AIB_ADD_A_VALUE_B|AIB_FORBID_CONVERSION", 0xA012},
      {"B_THROW|B_THROW", 0x40},
      {"A_ADD||B_ADD|", 0x22},
      {"A_ADD|NOT_A_RULE", 0x2},
      {"a_add", 0},
      {" A_ADD", 0},
      {"A_ADD ", 0},
      {"A_ADD,B_ADD", 0},
      {"", 0},
  };
  for (const auto& [text, bits] : texts) {
    SCOPED_TRACE("'" + text + "'");
    EXPECT_EQ(CRef::StringToMergePolicy(text), bits);
  }
  EXPECT_EQ(CRef::A_ADD | CRef::B_ADD | CRef::AIB_ADD_A_VALUE_B, Policy(0x2022));
}

// Keys that one tree alone holds, under every combination of the A and B bits
// (no pair rule: the key both hold is always left out).
TEST(CRefMerge, OneSidedKeysFollowTheirBitsInEveryCombination) {
  for (std::uint32_t aBits = 0; aBits < 16; ++aBits) {
    for (std::uint32_t bBits = 0; bBits < 16; ++bBits) {
      // The low four bits rule the keys only a holds, the next four those only b holds. That makes
      // 256 policies.
      const std::uint32_t bits = aBits | (bBits << 4);
      SCOPED_TRACE(Hex(bits));
      const CRef a = Table({{"onlyA", CRef(1)}, {"both", CRef(2)}, {"__a", CRef(3)}});
      const CRef b = Table({{"__b", CRef(4)}, {"both", CRef(5)}, {"onlyB", CRef(6)}});
      const std::string shapeA = Shape(a);
      const std::string shapeB = Shape(b);

      // A throw rule acts only when neither add nor clone is set for that side. The ignore bit is
      // left out of the mask because it does not stop the throw: 0x5 throws, while 0x6 adds.
      const bool throwsA = (bits & 0xE) == CRef::A_THROW;
      // The keys of a are examined before those of b, so when both sides would throw, the error
      // names a's key.
      const bool throwsB = !throwsA && (bits & 0xE0) == CRef::B_THROW;
      CRef result;
      try {
        result = CRef::Merge(a, b, Policy(bits), "", "");
        EXPECT_FALSE(throwsA || throwsB);
      } catch (const CExNotFound& ex) {
        EXPECT_TRUE(throwsA || throwsB);
        // "__a" and "__b" are exempt from the throw rules, so the error names the plain key even
        // where the exempt one comes first, as it does in b.
        EXPECT_EQ(ex.GetName(), throwsA ? "onlyA" : "onlyB");
        EXPECT_NE(ex.Msg().find(ex.GetName()), std::string::npos);
      }
      // A merge without a pair rule writes into neither tree.
      EXPECT_EQ(Shape(a), shapeA);
      EXPECT_EQ(Shape(b), shapeB);
      EXPECT_EQ(a->GetInt("both"), 2);
      if (throwsA || throwsB) continue;

      ASSERT_TRUE(result);
      // Without a pair rule neither input is the destination, so the merged children go into a new
      // table.
      EXPECT_NE(result.Ptr(), a.Ptr());
      EXPECT_NE(result.Ptr(), b.Ptr());
      std::string expected = "{";
      // Builds the expected picture while checking one side. Add beats clone when both bits are
      // set, and with neither the key must be absent.
      const auto expectSide = [&](const CRef& source, std::uint32_t add, std::uint32_t clone,
                                  const std::vector<std::string>& keys) {
        for (const std::string& key : keys) {
          const CRef value = Child(result, key);
          if ((bits & add) != 0) {
            EXPECT_EQ(value.Ptr(), Child(source, key).Ptr()) << key;
            // Shared values keep their parents.
            EXPECT_EQ(value->GetParentPtr(), source.Ptr()) << key;
          } else if ((bits & clone) != 0) {
            ASSERT_TRUE(value) << key;
            EXPECT_NE(value.Ptr(), Child(source, key).Ptr()) << key;
            EXPECT_EQ(*value, *Child(source, key)) << key;
            // A clone starts without a parent, and this new result table does not claim it.
            EXPECT_EQ(value->GetParentPtr(), nullptr) << key;
          } else {
            EXPECT_FALSE(HasChild(result, key)) << key;
            continue;
          }
          expected += (expected.size() > 1 ? " " : "") + key;
        }
      };
      // The keys of a come first in their own order, then those of b. "both" is in neither list
      // because no pair rule is set.
      expectSide(a, CRef::A_ADD, CRef::A_CLONE, {"onlyA", "__a"});
      expectSide(b, CRef::B_ADD, CRef::B_CLONE, {"__b", "onlyB"});
      EXPECT_EQ(Shape(result), expected + "}");
    }
  }
}

// The pair rules on two leaves stored under "k": which rule wins, what the
// entry becomes and which type errors they raise.
TEST(CRefMerge, PairRulesOnLeaves) {
  // What becomes of the entry: one of the original nodes, a copy of one, one node with the other's
  // value written into it, an empty handle under the key, or a type error.
  enum EOutcome { SAME_A, SAME_B, CLONE_A, CLONE_B, A_TAKES_B, B_TAKES_A, EMPTY, BAD_TYPE };
  struct Case {
    const char* name;
    std::uint32_t bits;
    CRef x;
    CRef y;
    EOutcome outcome;
    // These two fields matter only for BAD_TYPE, where the error must name the wanted and the
    // actual type.
    VALTYPES expected = VT_NONE; // of the type error
    VALTYPES present = VT_NONE;
  };
  // When several pair rules are set, the lowest bit wins, in the order add a, add b, clone a,
  // clone b, a takes b, b takes a. A kept or cloned value must be convertible to the other side's
  // type, so an int may meet a double but not the reverse. Where a value is written across, it is
  // converted to the receiver's type instead. The forbid bit demands equal types, but only for the
  // add and clone rules.
  const std::vector<Case> cases = {
      {"add a, int to double", 0x200, CRef(1), CRef(2.5), SAME_A},
      {"add a, double to int", 0x200, CRef(1.5), CRef(2), BAD_TYPE, VT_INT, VT_DOUBLE},
      {"add a, forbidden", 0x8200, CRef(1), CRef(2.5), BAD_TYPE, VT_DOUBLE, VT_INT},
      {"add a, forbid with equal types", 0x8200, CRef(1), CRef(2), SAME_A},
      {"add b, int to double", 0x400, CRef(1.5), CRef(2), SAME_B},
      {"add b, double to int", 0x400, CRef(1), CRef(2.5), BAD_TYPE, VT_INT, VT_DOUBLE},
      {"add b, forbidden", 0x8400, CRef(1.5), CRef(2), BAD_TYPE, VT_INT, VT_DOUBLE},
      {"clone a", 0x800, CRef(1), CRef(2.5), CLONE_A},
      {"clone a, string to int", 0x800, CRef("s"), CRef(2), BAD_TYPE, VT_INT, VT_STRING},
      {"clone a, forbidden", 0x8800, CRef(1), CRef(2.5), BAD_TYPE, VT_DOUBLE, VT_INT},
      {"clone b", 0x1000, CRef(1.5), CRef(2), CLONE_B},
      {"clone b, double to int", 0x1000, CRef(1), CRef(2.5), BAD_TYPE, VT_INT, VT_DOUBLE},
      {"clone b, forbidden", 0x9000, CRef(1.5), CRef(2), BAD_TYPE, VT_INT, VT_DOUBLE},
      {"a takes b", 0x2000, CRef(1.5), CRef(3), A_TAKES_B},
      {"a takes b, forbid does not apply", 0xA000, CRef(1.5), CRef(3), A_TAKES_B},
      {"a takes b, double to int", 0x2000, CRef(1), CRef(2.5), BAD_TYPE, VT_INT, VT_DOUBLE},
      {"a takes b, list to vector", 0x2000, CRef(CVector3()), CRef(std::vector<double>{1, 2, 3}), A_TAKES_B},
      {"b takes a", 0x4000, CRef(3), CRef(1.5), B_TAKES_A},
      {"b takes a, double to int", 0x4000, CRef(2.5), CRef(1), BAD_TYPE, VT_INT, VT_DOUBLE},
      {"b takes a, strings", 0x4000, CRef("new"), CRef("old"), B_TAKES_A},
      {"add a wins over every later rule", 0x7E00, CRef(1), CRef(2.5), SAME_A},
      {"add b wins over the clones", 0x7C00, CRef(1.5), CRef(2), SAME_B},
      {"clone a wins over a takes b", 0x2800, CRef(1), CRef(2.5), CLONE_A},
      {"clone b wins over b takes a", 0x5000, CRef(1.5), CRef(2), CLONE_B},
      {"a takes b wins over b takes a", 0x6000, CRef(1.5), CRef(3), A_TAKES_B},
      {"no rule but an ignore bit", 0x10000, CRef(1), CRef(2), EMPTY},
      {"no rule but forbid and ignore", 0x18100, CRef(1), CRef("s"), EMPTY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CRef a = Table({{"k", c.x}});
    const CRef b = Table({{"k", c.y}});
    // Value copies taken before the merge, since the takes rules write into the very nodes that
    // c.x and c.y refer to.
    const CVal valueX = *c.x;
    const CVal valueY = *c.y;
    CRef result;
    try {
      result = CRef::Merge(a, b, Policy(c.bits), "first", "second");
      ASSERT_NE(c.outcome, BAD_TYPE);
    } catch (const CExBadType& ex) {
      ASSERT_EQ(c.outcome, BAD_TYPE) << ex.Msg();
      // Nested pairs name their key in both places.
      EXPECT_EQ(ex.GetName(), "k");
      EXPECT_EQ(ex.GetExpected(), c.expected);
      EXPECT_EQ(ex.GetPresent(), c.present);
      // After the error the entry is still the original node and both values are unchanged.
      EXPECT_EQ(Child(a, "k").Ptr(), c.x.Ptr());
      EXPECT_EQ(*c.x, valueX);
      EXPECT_EQ(*c.y, valueY);
      continue;
    }
    // Bits 0x200, 0x2000 and 0x80000 make a the destination; otherwise 0x400, 0x4000 and 0x40000
    // choose b. This is separate from the rule that wins the pair: 0x2800 clones x, yet the table
    // returned is a, now holding the clone.
    const CRef expectedHolder = (c.bits & 0x82200) != 0 ? a : (c.bits & 0x44400) != 0 ? b : CRef();
    if (expectedHolder) {
      EXPECT_EQ(result.Ptr(), expectedHolder.Ptr());
    } else {
      EXPECT_NE(result.Ptr(), a.Ptr());
      EXPECT_NE(result.Ptr(), b.Ptr());
    }
    // The key must exist even for the outcome EMPTY, where only its handle is empty.
    ASSERT_TRUE(HasChild(result, "k"));
    const CRef entry = Child(result, "k");
    switch (c.outcome) {
    case SAME_A:
      EXPECT_EQ(entry.Ptr(), c.x.Ptr());
      break;
    case SAME_B:
      EXPECT_EQ(entry.Ptr(), c.y.Ptr());
      break;
    case CLONE_A:
    case CLONE_B: {
      const CRef& source = c.outcome == CLONE_A ? c.x : c.y;
      ASSERT_TRUE(entry);
      EXPECT_NE(entry.Ptr(), source.Ptr());
      EXPECT_EQ(*entry, *source);
      break;
    }
    case A_TAKES_B: {
      EXPECT_EQ(entry.Ptr(), c.x.Ptr());
      EXPECT_EQ(entry->GetType(), valueX.GetType());
      // The expected value comes from the same conversion into the receiver's type: for 1.5 and 3
      // the entry stays a double and becomes 3.0.
      CVal converted(valueX.GetType());
      converted.CopyValue(valueY);
      EXPECT_EQ(*entry, converted);
      EXPECT_EQ(*c.y, valueY);
      break;
    }
    case B_TAKES_A: {
      EXPECT_EQ(entry.Ptr(), c.y.Ptr());
      EXPECT_EQ(entry->GetType(), valueY.GetType());
      CVal converted(valueY.GetType());
      converted.CopyValue(valueX);
      EXPECT_EQ(*entry, converted);
      EXPECT_EQ(*c.x, valueX);
      break;
    }
    case EMPTY:
      EXPECT_FALSE(entry);
      break;
    // Type errors were handled in the catch block above, so this label only completes the switch.
    case BAD_TYPE:
      break;
    }
  }
}

TEST(CRefMerge, TopLevelLeavesUseTheirOwnNames) {
  try {
    // With no key to name, the error uses the caller's label for the side whose value would be
    // kept: "first" for add a, "second" for add b below.
    CRef::Merge(CRef(1), CRef(2.5), CRef::AIB_ADD_A | CRef::AIB_FORBID_CONVERSION, "first", "second");
    FAIL() << "no error";
  } catch (const CExBadType& ex) {
    EXPECT_EQ(ex.GetName(), "first");
  }
  try {
    CRef::Merge(CRef(1), CRef(2.5), CRef::AIB_ADD_B, "first", "second");
    FAIL() << "no error";
  } catch (const CExBadType& ex) {
    EXPECT_EQ(ex.GetName(), "second");
  }
  const CRef a(2.0);
  // At the top level too, the receiving node itself is returned with the new value in it.
  EXPECT_EQ(CRef::Merge(a, CRef(7), CRef::AIB_ADD_A_VALUE_B).Ptr(), a.Ptr());
  EXPECT_DOUBLE_EQ(a->GetDouble(), 7.0);
}

// Where the merged children go, under every combination of the pair bits (the
// one-sided keys added so that the order shows): into a, into b or a new table.
TEST(CRefMerge, PairBitsChooseTheDestinationInEveryCombination) {
  // Eleven bits shifted by nine cover 0x200 to 0x80000, which makes 2048 policies.
  for (std::uint32_t pairBits = 0; pairBits < (1u << 11); ++pairBits) {
    const std::uint32_t bits = (pairBits << 9) | CRef::A_ADD | CRef::B_ADD;
    SCOPED_TRACE(Hex(bits));
    const CRef a = Table({{"onlyA", CRef(1)}, {"t", Table({{"p", CRef(2)}})}});
    const CRef b = Table({{"t", Table({{"q", CRef(3)}})}, {"onlyB", CRef(4)}});
    const CRef tA = Child(a, "t");
    const CRef tB = Child(b, "t");
    // Version stamps taken before the merge tell a table that was refilled from one that was only
    // read.
    const CVersion stampA = a->GetVersion();
    const CVersion stampB = b->GetVersion();

    const CRef result = CRef::Merge(a, b, Policy(bits), "", "");

    // The masks of the leaf test apply to tables as well, and a is chosen when bits for both sides
    // are set.
    const bool intoA = (bits & 0x82200) != 0;
    const bool intoB = !intoA && (bits & 0x44400) != 0;
    // The mask leaves out the forbid bit 0x8000: on its own it is no pair rule, so "t" then
    // disappears from the result.
    const bool pairKept = (bits & 0xF7E00) != 0;
    EXPECT_EQ(Shape(result), pairKept ? "{onlyA t{p q} onlyB}" : "{onlyA onlyB}");
    // With neither destination there is no pointer to compare with, so this only requires "onlyA"
    // to be present. The checks below show that the table is new.
    EXPECT_EQ(result.Ptr(), intoA ? a.Ptr() : intoB ? b.Ptr() : Child(result, "onlyA") ? result.Ptr() : nullptr);
    EXPECT_EQ(Child(result, "onlyA").Ptr(), Child(intoB ? CRef(b) : CRef(a), "onlyA").Ptr());
    if (intoA || intoB) {
      // Refilling an existing table re-parents its children, including those that came from the
      // other tree, and gives the table a new version.
      ExpectChildrenLinkedTo(result);
      EXPECT_NE((intoA ? a : b)->GetVersion(), intoA ? stampA : stampB);
    } else {
      EXPECT_NE(result.Ptr(), a.Ptr());
      EXPECT_NE(result.Ptr(), b.Ptr());
      EXPECT_EQ(Shape(a), "{onlyA t{p}}");
      EXPECT_EQ(Shape(b), "{t{q} onlyB}");
      EXPECT_EQ(a->GetVersion(), stampA);
      // A new table shares its children without claiming them, so b remains their parent.
      EXPECT_EQ(Child(result, "onlyB")->GetParentPtr(), b.Ptr());
    }
    if (pairKept) {
      // A pair of tables is merged under the same policy, so it lands in the
      // same side's table.
      const CRef t = Child(result, "t");
      EXPECT_EQ(t.Ptr(), intoA ? tA.Ptr() : intoB ? tB.Ptr() : t.Ptr());
      if (!intoA && !intoB) {
        EXPECT_NE(t.Ptr(), tA.Ptr());
        EXPECT_NE(t.Ptr(), tB.Ptr());
      }
    }
  }
}

// The tests that leave a pair out: empty entries and leaves on either side.
TEST(CRefMerge, IgnoreBitsLeavePairsOut) {
  struct Case {
    const char* name;
    std::uint32_t bits;
    const char* shape;
    // Which table must come back as the result.
    char holder; // 'a', 'b' or 'n' (a new table)
  };
  // The ignore-leaf bits also choose a destination, which is why those two cases return b and a.
  // Without add bits "aEmpty" and "bEmpty" vanish, because a pair with one empty side counts as a
  // key of the other side only. With 0x10022 the pair whose a side is empty is left out before
  // that, while "bEmpty" is kept with a's value.
  const std::vector<Case> cases = {
      {"invalid a", 0x10000, "{leaf<empty> tab{} aLeaf<empty> bLeaf<empty>}", 'n'},
      {"invalid b", 0x20000, "{leaf<empty> tab{} aLeaf<empty> bLeaf<empty>}", 'n'},
      {"leaf a", 0x40000, "{tab{} bLeaf<empty>}", 'b'},
      {"leaf b", 0x80000, "{tab{} aLeaf<empty>}", 'a'},
      {"invalid a with adds", 0x10022, "{leaf<empty> tab{x y} aLeaf<empty> bLeaf<empty> bEmpty}", 'n'},
      {"invalid b with adds", 0x20022, "{leaf<empty> tab{x y} aLeaf<empty> bLeaf<empty> aEmpty}", 'n'},
      {"both invalid with adds", 0x30022, "{leaf<empty> tab{x y} aLeaf<empty> bLeaf<empty>}", 'n'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The names tell which side is special: "leaf" has leaves on both sides, "tab" has tables on
    // both, and "aLeaf" or "bEmpty" have the leaf or the empty handle on the named side only.
    const CRef a = Table({{"leaf", CRef(1)},
                          {"tab", Table({{"x", CRef(1)}})},
                          {"aLeaf", CRef(1)},
                          {"bLeaf", Table({{"x", CRef(1)}})},
                          {"aEmpty", CRef()},
                          {"bEmpty", CRef(1)}});
    const CRef b = Table({{"leaf", CRef(2)},
                          {"tab", Table({{"y", CRef(2)}})},
                          {"aLeaf", Table({{"y", CRef(2)}})},
                          {"bLeaf", CRef(2)},
                          {"aEmpty", CRef(2)},
                          {"bEmpty", CRef()}});
    const CRef result = CRef::Merge(a, b, Policy(c.bits), "", "");
    EXPECT_EQ(Shape(result), c.shape);
    EXPECT_EQ(result.Ptr(), c.holder == 'a' ? a.Ptr() : c.holder == 'b' ? b.Ptr() : result.Ptr());
    if (c.holder == 'n') {
      EXPECT_NE(result.Ptr(), a.Ptr());
      EXPECT_NE(result.Ptr(), b.Ptr());
    }
  }
}

TEST(CRefMerge, ThrowingRulesExemptDoubleUnderscoreKeys) {
  for (const std::uint32_t bits : {std::uint32_t(CRef::A_THROW), std::uint32_t(CRef::B_THROW)}) {
    SCOPED_TRACE(Hex(bits));
    // Runs the same check with the roles exchanged, so that both throw rules are covered.
    const bool sideA = bits == CRef::A_THROW;
    CRef exempt = Table({{"__Deform", CRef(1)}, {"_", CRef(1)}});
    const CRef other = Table({});
    // "_" alone is not exempt: it throws after "__Deform" passed.
    try {
      CRef::Merge(sideA ? exempt : other, sideA ? other : exempt, Policy(bits), "", "");
      FAIL() << "no error";
    } catch (const CExNotFound& ex) {
      EXPECT_EQ(ex.GetName(), "_");
    }
    exempt->Remove("_");
    // With "_" removed nothing throws. The exempt key is still not added, because no add or clone
    // bit is set.
    EXPECT_EQ(Shape(CRef::Merge(sideA ? exempt : other, sideA ? other : exempt, Policy(bits), "", "")), "{}");
  }
}

TEST(CRefMerge, AddingBothSidesWithoutAPairRuleDropsCommonKeys) {
  const CRef a = Table({{"x", CRef(1)}, {"common", CRef(2)}});
  const CRef b = Table({{"common", CRef(3)}, {"y", CRef(4)}});
  // 34 is 0x22, A_ADD with B_ADD, and contains no rule for keys that both sides hold.
  const CRef result = CRef::Merge(a, b, Policy(34), "", "");
  EXPECT_EQ(Shape(result), "{x y}");
  EXPECT_NE(result.Ptr(), a.Ptr());
  EXPECT_EQ(Shape(a), "{x common}");
}

TEST(CRefMerge, AddARuleKeepsOnlyCommonKeysInA) {
  for (const std::uint32_t bits : {0x200u, 0x400u}) {
    SCOPED_TRACE(Hex(bits));
    // `target` is a for AIB_ADD_A and b for AIB_ADD_B.
    CRef target = Table({{"only", CRef(1)}, {"common", CRef(2)}});
    const CRef other = Table({{"common", CRef(3)}, {"other", CRef(4)}});
    const CRef common = Child(target, "common");
    // The arguments change places so that `target` is the side the rule keeps in both rounds.
    const CRef result = bits == 0x200 ? CRef::Merge(target, other, Policy(bits), "", "")
                                      : CRef::Merge(other, target, Policy(bits), "", "");
    EXPECT_EQ(result.Ptr(), target.Ptr());
    // The caller's own table is rewritten: "only" is gone from it because no rule adds one-sided
    // keys.
    EXPECT_EQ(Shape(result), "{common}");
    EXPECT_EQ(Child(result, "common").Ptr(), common.Ptr());
    EXPECT_EQ(Shape(other), "{common other}");
    // The result is the tree itself: a later change shows in it.
    target->SetInt("common") = 9;
    EXPECT_EQ(result->GetInt("common"), 9);
  }
}

TEST(CRefMerge, CloneARuleGivesADetachedTable) {
  CRef a = Table({{"only", CRef(1)}, {"common", CRef(2)}, {"n", Table({})}});
  const CRef b = Table({{"common", CRef(3)}, {"n", CRef(5)}});
  // A clone rule does not make either input the destination, so later changes to a do not reach
  // the result.
  const CRef result = CRef::Merge(a, b, CRef::AIB_CLONE_A, "", "");
  EXPECT_EQ(Shape(result), "{common n}");
  a->SetInt("common") = 9;
  EXPECT_EQ(result->GetInt("common"), 2);
  // A table without children against a leaf gives the leaf's type, default payload.
  EXPECT_EQ(result->Get("n").GetType(), VT_INT);
  EXPECT_EQ(result->GetInt("n"), 0);
  EXPECT_EQ(result->Get("n").GetProps(), VP_NONE);
}

TEST(CRefMerge, TextFormPolicyWritesIntoTheExistingTable) {
  const CRef x(1.5);
  const CRef z("s");
  const CRef a = Table({{"x", x}, {"y", CRef(2)}});
  const CRef b = Table({{"x", CRef(3)}, {"z", z}});

  // 0x2022 adds the keys of both sides and, for common keys, writes b's value into a's node.
  const CRef result = CRef::Merge(a, b, Policy(0x2022), "", "");

  EXPECT_EQ(result.Ptr(), a.Ptr());
  EXPECT_EQ(Shape(a), "{x y z}");
  EXPECT_EQ(&a->Get("x"), x.Ptr());
  // The receiver keeps its type, so the int 3 arrives as the double 3.0.
  EXPECT_EQ(x->GetType(), VT_DOUBLE);
  EXPECT_DOUBLE_EQ(x->GetDouble(), 3.0);
  EXPECT_EQ(a->GetInt("y"), 2);
  EXPECT_EQ(&a->Get("z"), z.Ptr());
  // "z" is now listed in both tables, but a node has one parent, and the refilled table takes it
  // over.
  EXPECT_EQ(z->GetParentPtr(), a.Ptr());
  EXPECT_EQ(Shape(b), "{x z}");
  ExpectChildrenLinkedTo(a);
}

TEST(CRefMerge, NestedTablesAreMergedInPlace) {
  const CRef a = Table({{"s", Table({{"x", CRef(1)}, {"deep", Table({{"k", CRef(1)}})}})}});
  const CRef b = Table({{"s", Table({{"y", CRef(2)}, {"deep", Table({{"k", CRef(7)}})}})}});
  const CRef s = Child(a, "s");
  const CRef deep = Child(s, "deep");
  CRef::Merge(a, b, Policy(0x2022), "", "");
  // Each level lists a's keys first and then appends b's, so "y" follows "deep".
  EXPECT_EQ(Shape(a), "{s{x deep{k} y}}");
  // The inner tables are refilled and not replaced, so handles taken before the merge still point
  // into the tree.
  EXPECT_EQ(&a->Get("s"), s.Ptr());
  EXPECT_EQ(&a->Get("s.deep"), deep.Ptr());
  EXPECT_EQ(a->GetInt("s.deep.k"), 7);
  ExpectChildrenLinkedTo(s);
}

// A merge that fails leaves both trees as they were, although the failing key
// comes after values that would already have been written.
TEST(CRefMerge, AFailedMergeChangesNeitherTree) {
  struct Case {
    const char* name;
    std::uint32_t bits;
    CRef b;
  };
  // 0x2042 adds a's keys, refuses unknown keys of b and writes b's values into a. 0x4020 writes in
  // the other direction. Each b starts with a good "x", so a merge that wrote as it went would
  // have changed something before reaching the bad entry.
  const std::vector<Case> cases = {
      {"unknown key (data-tree change)", 0x2042, Table({{"x", CRef(5)}, {"typo", CRef(1)}})},
      {"unknown nested key", 0x2042, Table({{"x", CRef(5)}, {"s", Table({{"y", CRef(6)}, {"typo", CRef(1)}})}})},
      {"nested type error", 0x2022, Table({{"x", CRef(5)}, {"s", Table({{"y", CRef("text")}})}})},
      {"list too short", 0x2022, Table({{"x", CRef(5)}, {"v", CRef(std::vector<double>{1, 2})}})},
      {"type error into b", 0x4020, Table({{"x", CRef(5)}, {"s", Table({{"y", CRef(std::vector<int>{})}})}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CRef a = Table({{"x", CRef(1)}, {"s", Table({{"y", CRef(2)}})}, {"v", CRef(CVector3())}});
    const CRef b = c.b;
    // Real copies are needed for the comparison, since another handle to the same tree would show
    // the same changes.
    const CRef aCopy(a->Clone());
    const CRef bCopy(b->Clone());
    const CVal* const s = &a->Get("s");
    EXPECT_THROW(CRef::Merge(a, b, Policy(c.bits), "", ""), CEx);
    EXPECT_EQ(*a, *aCopy);
    EXPECT_EQ(*b, *bCopy);
    EXPECT_EQ(&a->Get("s"), s);
    // The parent links must survive as well, so no child may be re-parented before the whole merge
    // is known to succeed.
    ExpectChildrenLinkedTo(a);
    ExpectChildrenLinkedTo(b);
  }
}

TEST(CRefMerge, EmptyHandlesCountAsNoValue) {
  // A pair with one empty side is handled as a key only the other side has.
  const CRef y(3);
  const CRef a = Table({{"gap", CRef()}, {"both", CRef()}, {"kept", CRef(1)}});
  const CRef b = Table({{"gap", y}, {"both", CRef()}, {"kept", CRef()}, {"onlyB", CRef()}});
  // "gap" takes b's node through B_ADD and "kept" keeps a's through A_ADD. Where both sides are
  // empty the key stays with an empty handle.
  const CRef result = CRef::Merge(a, b, Policy(0x2022), "", "");
  EXPECT_EQ(result.Ptr(), a.Ptr());
  EXPECT_EQ(Shape(a), "{gap both<empty> kept onlyB<empty>}");
  EXPECT_EQ(&a->Get("gap"), y.Ptr());
  EXPECT_EQ(a->GetInt("kept"), 1);

  // Without an add rule for that side the key is left out, or refused.
  const CRef c = Table({{"gap", CRef()}});
  // Only b has a value for "gap" and the policy has no add or clone rule for b, so the key is left
  // out.
  EXPECT_EQ(Shape(CRef::Merge(c, Table({{"gap", CRef(1)}}), CRef::AIB_ADD_A_VALUE_B, "", "")), "{}");
  EXPECT_THROW(CRef::Merge(c, Table({{"gap", CRef(1)}}), CRef::B_THROW | CRef::AIB_ADD_A_VALUE_B, "", ""),
               CExNotFound);
  // A clone of nothing is nothing.
  EXPECT_EQ(Shape(CRef::Merge(Table({{"e", CRef()}}), Table({}), CRef::A_CLONE, "", "")), "{e<empty>}");

  // At the top, an empty tree is a table without children.
  const CRef other = Table({{"k", CRef(1)}});
  // The policy names a as the destination, but there is no table a to refill, so a new one
  // receives the clones.
  const CRef fromB = CRef::Merge(CRef(), other, CRef::B_CLONE | CRef::AIB_ADD_A_VALUE_B, "", "");
  EXPECT_EQ(Shape(fromB), "{k}");
  EXPECT_NE(fromB.Ptr(), other.Ptr());
  EXPECT_NE(&fromB->Get("k"), &other->Get("k"));
  EXPECT_EQ(CRef::Merge(other, CRef(), CRef::A_ADD | CRef::AIB_ADD_A_VALUE_B, "", "").Ptr(), other.Ptr());
  EXPECT_EQ(Shape(other), "{k}");
  EXPECT_THROW(CRef::Merge(CRef(), other, CRef::B_THROW, "", ""), CExNotFound);
  // An empty handle against a leaf gives an empty result even with all twenty bits set.
  EXPECT_FALSE(CRef::Merge(CRef(), CRef(1), Policy(0xFFFFF), "", ""));
  EXPECT_FALSE(CRef::Merge(CRef(1), CRef(), Policy(0xFFFFF), "", ""));
  EXPECT_FALSE(CRef::Merge(CRef(), CRef(), Policy(0xFFFFF), "", ""));
}

// ---------------------------------------------------------------- parameter validation

namespace {

// A definition entry: with a default it carries "addDefault".
CRef Def(CRef value, bool withDefault) {
  // Overwrites the properties of the given node itself; no copy is made.
  value->SetProps(withDefault ? VP_ADDDEFAULT : VP_NONE);
  return value;
}

} // namespace

TEST(CRefValidate, CompletesWithDefaultsAndRejectsUnknownKeys) {
  const CRef definition = Table({{"PreIterations", Def(CRef(5), true)}});

  // With nothing given, the result consists of copies of the entries that carry a default.
  const CRef empty = CRef::ValidateParams(definition, Table({}));
  EXPECT_EQ(Shape(empty), "{PreIterations}");
  EXPECT_EQ(empty->Get("PreIterations").GetType(), VT_INT);
  EXPECT_EQ(empty->GetInt("PreIterations"), 5);
  EXPECT_NE(&empty->Get("PreIterations"), &definition->Get("PreIterations"));

  try {
    CRef::ValidateParams(definition, Table({{"Pre", CRef(3)}}));
    FAIL() << "no error";
  } catch (const CExNotFound& ex) {
    EXPECT_EQ(ex.Msg(), "Error: The parameter 'Pre' is not recognized.");
    EXPECT_STREQ(ex.what(), "Error: The parameter 'Pre' is not recognized.");
    EXPECT_EQ(ex.GetName(), "Pre");
  }

  try {
    // The default's type is binding: 3.7 would lose its fraction as an int, so it is refused and
    // not rounded.
    CRef::ValidateParams(definition, Table({{"PreIterations", CRef(3.7)}}));
    FAIL() << "no error";
  } catch (const CExBadType& ex) {
    EXPECT_EQ(ex.GetName(), "PreIterations");
    EXPECT_EQ(ex.GetExpected(), VT_INT);
    EXPECT_EQ(ex.GetPresent(), VT_DOUBLE);
  }

  // An unknown key is reported before a conversion error.
  EXPECT_THROW(CRef::ValidateParams(definition, Table({{"PreIterations", CRef(3.7)}, {"Pre", CRef(3)}})),
               CExNotFound);

  // An int given for a double default takes the default's type.
  const CRef doubles = Table({{"Scale", Def(CRef(1.0), true)}});
  // The given value is written into a copy of the default, so the int 2 comes back as the double
  // 2.0.
  const CRef scaled = CRef::ValidateParams(doubles, Table({{"Scale", CRef(2)}}));
  EXPECT_EQ(scaled->Get("Scale").GetType(), VT_DOUBLE);
  EXPECT_DOUBLE_EQ(scaled->GetDouble("Scale"), 2.0);
}

TEST(CRefValidate, OrdersDefaultsFirstAndCopiesTheRest) {
  // "IDs" and "Loop" are declared without a default. They are known names, but their type and
  // content are not enforced.
  const CRef definition = Table({{"PreIterations", Def(CRef(5), true)},
                                 {"IDs", Def(CRef(VT_INTS), false)},
                                 {"Mode", Def(CRef("Fast"), true)},
                                 {"Loop", Table({{"MaxNum", Def(CRef(9999), true)}})}});
  const CRef loop = Table({{"Other", CRef(1)}});
  const CRef given = Table({{"Loop", loop},
                            {"__Tag", CRef("x")},
                            {"IDs", CRef(std::vector<double>{1.5})},
                            {"PreIterations", CRef(7)}});
  const CRef givenCopy(given->Clone());

  const CRef result = CRef::ValidateParams(definition, given);

  // Defaults in the definition's order, then the other given keys in their
  // order; "Loop" has no default, so its keys are never checked.
  EXPECT_EQ(Shape(result), "{PreIterations Mode Loop{Other} __Tag IDs}");
  // A given value replaces the default in the default's position, so the order of the given table
  // does not matter here.
  EXPECT_EQ(result->GetInt("PreIterations"), 7);
  EXPECT_EQ(result->GetString("Mode"), "Fast");
  // An entry without a default keeps the type it was given, although the definition declares ints.
  EXPECT_EQ(result->Get("IDs").GetType(), VT_DOUBLES);
  // The default inside "Loop" is not filled in, because "Loop" itself does not carry the default
  // property.
  EXPECT_FALSE(result->Exists("Loop.MaxNum"));
  ExpectChildrenLinkedTo(result);

  // The result shares nothing with the given table, which is unchanged.
  EXPECT_EQ(*given, *givenCopy);
  // For a default that was not given, such as "Mode", Child yields a null pointer and the check
  // holds trivially.
  for (const auto& elem : result->GetTable()) EXPECT_NE(elem.Ref().Ptr(), Child(given, elem.GetName()).Ptr());
  EXPECT_NE(&result->Get("Loop.Other"), &loop->Get("Other"));
}

TEST(CRefValidate, LeavesTheDefinitionUntouched) {
  // "Scaling" carries the default property on the table as well as on its child, so here
  // validation does go inside, unlike a table without it.
  const CRef definition = Table({{"PreIterations", Def(CRef(5), true)},
                                 {"Scaling", Def(Table({{"Mode", Def(CRef(1), true)}}), true)},
                                 {"IDs", Def(CRef(VT_INTS), false)}});
  const CRef copy(definition->Clone());
  const CVersion stamp = definition->Get("PreIterations").GetVersion();

  const CRef first =
      CRef::ValidateParams(definition, Table({{"PreIterations", CRef(7)}, {"Scaling", Table({{"Mode", CRef(3)}})}}));
  EXPECT_EQ(first->GetInt("PreIterations"), 7);
  EXPECT_EQ(first->GetInt("Scaling.Mode"), 3);

  EXPECT_EQ(*definition, *copy);
  EXPECT_EQ(definition->Get("PreIterations").GetVersion(), stamp);
  // Values alone would not reveal everything: an operation that shares nodes can move their parent
  // links, as Filter does, so the links of the definition are checked too.
  ExpectChildrenLinkedTo(definition);
  ExpectChildrenLinkedTo(Child(definition, "Scaling"));
  EXPECT_NE(&first->Get("PreIterations"), &definition->Get("PreIterations"));
  EXPECT_NE(&first->Get("Scaling.Mode"), &definition->Get("Scaling.Mode"));

  // A later validation against the same definition sees the defaults again,
  // and the first result keeps its own values.
  const CRef second = CRef::ValidateParams(definition, Table({}));
  EXPECT_EQ(second->GetInt("PreIterations"), 5);
  EXPECT_EQ(second->GetInt("Scaling.Mode"), 1);
  EXPECT_EQ(first->GetInt("PreIterations"), 7);
}

TEST(CRefValidate, UnusualInputs) {
  const CRef definition = Table({{"Size", Def(CRef(1), true)}});
  // Nothing given: the defaults.
  EXPECT_EQ(CRef::ValidateParams(definition, CRef())->GetInt("Size"), 1);
  // An empty given value counts as not given.
  EXPECT_EQ(CRef::ValidateParams(definition, Table({{"Size", CRef()}}))->GetInt("Size"), 1);
  // No definition: every given key is unknown.
  try {
    CRef::ValidateParams(CRef(), Table({{"Size", CRef(2)}}));
    FAIL() << "no error";
  } catch (const CExNotFound& ex) {
    EXPECT_EQ(ex.Msg(), "Error: The parameter 'Size' is not recognized.");
  }
  // Exempt keys pass even an empty definition.
  EXPECT_EQ(Shape(CRef::ValidateParams(Table({}), Table({{"__Deform", CRef(1)}}))), "{__Deform}");
  // A definition that is no table has no defaults: the given handle comes back.
  const CRef given = Table({});
  // This is the one case here that returns the given handle itself and not a new tree.
  EXPECT_EQ(CRef::ValidateParams(CRef(3), given).Ptr(), given.Ptr());
}

TEST(CRefValidate, DefinitionLinesDeclareTypesAndDefaults) {
  CRef definition(VT_TABLE);
  // A line gives a name, a type and perhaps a default. "#PreIterations int 5" has one and so
  // appears in the defaults, while "#IDs ints" only makes the name known.
  for (const char* line : {"#PreIterations int 5", "#IDs ints", "#Loop table", "#Loop.MaxNum int 9999",
                           "#Mode string \"Fast\" discreet"})
    definition->Add(line);

  const CRef defaults = CRef::ValidateParams(definition, Table({}));
  // "Loop" has no default of its own, so it is missing here although "Loop.MaxNum" below it has
  // one.
  EXPECT_EQ(Shape(defaults), "{PreIterations Mode}");
  EXPECT_EQ(defaults->GetInt("PreIterations"), 5);
  EXPECT_EQ(defaults->GetString("Mode"), "Fast");

  const CRef given = Table({{"IDs", CRef(std::vector<double>{0.5})}, {"Loop", Table({{"Any", CRef(1)}})}});
  const CRef result = CRef::ValidateParams(definition, given);
  // The two defaults come first, followed by the given keys in their order. "Any" passes because
  // the content of "Loop" is not checked.
  EXPECT_EQ(Shape(result), "{PreIterations Mode IDs Loop{Any}}");
  EXPECT_EQ(result->Get("IDs").GetType(), VT_DOUBLES);

  try {
    CRef::ValidateParams(definition, Table({{"Pre", CRef(3)}}));
    FAIL() << "no error";
  } catch (const CExNotFound& ex) {
    EXPECT_EQ(ex.Msg(), "Error: The parameter 'Pre' is not recognized.");
  }
  // The definition still holds its own 5 after three validations, so it can be used again.
  EXPECT_EQ(definition->GetInt("PreIterations"), 5);
}
