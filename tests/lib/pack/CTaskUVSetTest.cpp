/*
 * Checks that creating, selecting, deleting, renaming and copying UV sets leaves a library
 * consistent, and that undo and redo restore it. Set-up builds one mesh and stores the same node
 * in the "UVSets" table and under "Mesh"; the tests then drive tasks through Run, Undo and Redo
 * and compare set names, node addresses and one U coordinate. User mistakes come back as an error
 * in the task's output, while malformed parameters throw. Names are given in dotted form but
 * stored with "___dot___" in place of each dot, so expected table names differ from the names
 * passed in.
 */
#include "tests/lib/Fixtures.h"
#include "tests/lib/TaskFixtures.h"

#include "lib/core/CEx.h"
#include "lib/core/CTable.h"
#include "lib/files/CTaskImportExport.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/pack/CTaskUVSet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace NJIX {
namespace {

CRef UVSetParams(const std::string& mode, const std::string& name)
{
  CRef params(VT_TABLE);
  params->Add("Mode", CRef(mode));
  params->Add("Name", CRef(name));
  return params;
}

// A library loaded like a file with one UV set "map1": the mesh IO object holds a 2 x 1 quad grid
// and "Mesh" is the set's node.
class CTaskUVSetTest : public ::testing::Test
{
public:
  void SetUp() override
  {
    // Needed because EveryModeUndoesAndRedoes calls SetUp again for each case: sets and undo steps
    // left by the previous case must not reach the next.
    library.Reset();
    const NFixtures::SFaceList faces = NFixtures::QuadGrid(2, 1);
    CMeshIO& io = library.GetMeshIO();
    io.m_Positions = faces.points;
    io.m_Polygons = NFixtures::Loops(faces);
    CRef mesh = Build();
    ASSERT_TRUE(mesh);
    mesh->SetParentPtr(&library);
    library.Set("UVSets").Add("map1", mesh, false);
    // The same node goes into both places on purpose, since ExpectMeshIsCurrentSet compares
    // addresses, not contents.
    library.Add("Mesh", mesh, true);
    library.SetString("CurrentUVSetName") = "map1";
    CDataRepport report;
    library.Do(NTaskFixtures::InitTask(20), report);
  }
  // Reads the library's mesh IO object, so positions and polygons must be filled in first.
  CRef Build()
  {
    CRef params(VT_TABLE);
    const CRef scratch(VT_TABLE);
    return CTaskImport::BuildMeshFromMeshIO(library, library.GetMeshIO(), *params, scratch);
  }
  // A refused task is seen only in the returned output, so a caller that ignores the result would
  // carry on as if the step had worked.
  CRef Run(const std::string& mode, const std::string& name)
  {
    CDataRepport report;
    return library.Do(CRef(new CTaskUVSet(UVSetParams(mode, name))), report);
  }
  // The ASSERT needs a void function and leaves only this helper when it fails; the calling test
  // goes on.
  void Undo()
  {
    CDataRepport report;
    ASSERT_TRUE(library.Undo(report));
  }
  void Redo()
  {
    CDataRepport report;
    ASSERT_TRUE(library.Redo(report));
  }
  // Set names in table order, stored form.
  std::vector<std::string> Sets() const
  {
    std::vector<std::string> names;
    const CTable& sets = library.GetTable("UVSets");
    for (std::size_t k = 0; k < sets.Size(); ++k)
      names.push_back(sets.GetNameAt(k));
    return names;
  }
  // Takes the stored form, such as "uv___dot___2", and gives null when the table has no such set.
  const CVal* SetNode(const std::string& name) const
  {
    const CTable& sets = library.GetTable("UVSets");
    const std::ptrdiff_t index = sets.Find(name);
    // The sign is tested before the cast, because a negative index turned into std::size_t would
    // become a huge position.
    return index < 0 ? nullptr : sets.GetAt(std::size_t(index)).Ptr();
  }
  std::string Current() const { return library.GetString("CurrentUVSetName"); }
  // "Mesh" is the current set's node: the invariant every task and undo keeps.
  void ExpectMeshIsCurrentSet() const
  {
    // If the current name is missing from the table, SetNode gives null and the comparison fails
    // against a loaded mesh.
    EXPECT_EQ(library.GetRef("Mesh").Ptr(), SetNode(Current()));
    EXPECT_NO_THROW(library.VerifAdress());
  }
  // U of vertex 0 in the active mesh, used to tell whether the mesh was moved, switched or
  // restored.
  double FirstU() { return library.GetMultiMesh().GetVert(0).GetUVW().x; }

  // Public, like the helpers: the lambdas in EveryModeUndoesAndRedoes reach them through a
  // CTaskUVSetTest&, which protected access would not allow from the derived test class.
  CTalvoUV library;
};

TEST_F(CTaskUVSetTest, UserErrorsAreReportedAndChangeNothing)
{
  const std::string kPlainName =
    "An UVSet name holds letters, digits, '.', '_', '-' and blanks only: the name given holds other signs.";
  // Gives the duplicate-name cases a second set to collide with, while "map1" stays current and is
  // therefore the set that Rename acts on.
  Run("Create", "uv.2");
  struct SCase
  {
    std::string mode;
    std::string name;
    std::string message;
  };
  const std::vector<SCase> cases = {
    {"SetCurrent", "nope", "UVSet not found: nope"},
    {"Create", "uv.2", "An UVSet of that name already exists: uv.2"},
    {"Delete", "no.such", "UVSet to delete not found: no.such"},
    {"Delete", "map1", "It is not possible to delete the current UVSet."},
    {"Copy", "nope", "UVSet source to copy is not found: nope"},
    {"Copy", "map1", "UVSet cannot be copied onto itself: map1"},
    {"Rename", "uv.2", "UVSet name already exists: uv.2"},
    // As the dialog allows: no markup, no line ends, no quotes a replayed log would close.
    {"Rename", "<script>alert(1)</script>", kPlainName},
    {"Rename", "a\nb", kPlainName},
    {"Create", "say\"hi\"", kPlainName},
  };
  const std::vector<std::string> sets = Sets();
  const CVal* mesh = library.GetRef("Mesh").Ptr();
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mode + " " + c.name);
    const std::int32_t position = library.GetUndoPosition();
    const CRef output = Run(c.mode, c.name);
    EXPECT_EQ(CTalvoUV::GetErrorString(output), c.message);
    EXPECT_EQ(CTalvoUV::GetErrorCode(output), 0);
    // An unchanged position shows that a refused task leaves no step in the undo history.
    EXPECT_EQ(library.GetUndoPosition(), position);
    EXPECT_EQ(Sets(), sets);
    EXPECT_EQ(Current(), "map1");
    EXPECT_EQ(library.GetRef("Mesh").Ptr(), mesh);
  }

  // The last set cannot go either.
  Run("SetCurrent", "uv.2");
  Run("Delete", "map1");
  ASSERT_EQ(Sets(), std::vector<std::string>{"uv___dot___2"});
  // "uv.2" is now both the current and the only set, so the expected message also fixes which of
  // the two refusals wins.
  const CRef output = Run("Delete", "uv.2");
  EXPECT_EQ(CTalvoUV::GetErrorString(output), "It is not possible to delete the last UVSet.");
  EXPECT_EQ(Sets(), std::vector<std::string>{"uv___dot___2"});
}

TEST_F(CTaskUVSetTest, ProgrammingErrorsThrowBeforeAnyChange)
{
  const std::int32_t position = library.GetUndoPosition();
  EXPECT_THROW(Run("Switch", "map1"), CEx);
  // "___dot___" is the stored form of a dot, so this name would be indistinguishable from "a.b" in
  // the table.
  EXPECT_THROW(Run("Create", "a___dot___b"), CEx);
  CRef noName(VT_TABLE);
  noName->Add("Mode", CRef("Create"));
  // The braces matter: with parentheses the statement would declare a new variable called noName
  // instead of passing the table.
  EXPECT_THROW(CTaskUVSet{noName}, CExNotFound);
  EXPECT_THROW(CTaskUVSet{CRef()}, CExNotFound);
  EXPECT_EQ(Sets(), std::vector<std::string>{"map1"});
  EXPECT_EQ(library.GetUndoPosition(), position);
  ExpectMeshIsCurrentSet();
}

TEST_F(CTaskUVSetTest, DottedNamesRoundTrip)
{
  const CTaskUVSet task(UVSetParams("Create", "uv.2"));
  EXPECT_EQ(task.GetName(), "UVSet Create uv.2");
  Run("Create", "uv.2");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments;
  // one-element lists do not need them.
  EXPECT_EQ(Sets(), (std::vector<std::string>{"map1", "uv___dot___2"}));
  Run("SetCurrent", "uv.2");
  EXPECT_EQ(Current(), "uv___dot___2");
  ExpectMeshIsCurrentSet();
  Run("Rename", "a.b.c");
  EXPECT_EQ(Current(), "a___dot___b___dot___c");
  // This refused Create must not count as a step, as the Undo below has to revert the Rename and
  // bring back "uv___dot___2".
  EXPECT_EQ(CTalvoUV::GetErrorString(Run("Create", "a.b.c")), "An UVSet of that name already exists: a.b.c");
  Undo();
  EXPECT_EQ(Current(), "uv___dot___2");
  ExpectMeshIsCurrentSet();
}

TEST_F(CTaskUVSetTest, EveryModeUndoesAndRedoes)
{
  // One row per scenario. The done check runs after the task and again after each redo, so it must
  // only inspect the state and not alter it.
  struct SCase
  {
    std::string name;
    // Puts the library in the state the mode starts from (not undone).
    std::function<void(CTaskUVSetTest&)> prepare;
    std::string mode;
    std::string setName;
    // Checks the state after the mode.
    std::function<void(CTaskUVSetTest&)> done;
  };
  const std::vector<SCase> cases = {
    {"create", [](CTaskUVSetTest&) {}, "Create", "second",
     [](CTaskUVSetTest& t) {
       EXPECT_EQ(t.Sets(), (std::vector<std::string>{"map1", "second"}));
       EXPECT_EQ(t.Current(), "map1");
       EXPECT_GT(t.SetNode("second")->GetAs<CMultiMeshUV>().GetSubMeshsNB(), 0u);
     }},
    {"set current", [](CTaskUVSetTest& t) { t.Run("Create", "second"); }, "SetCurrent", "second",
     [](CTaskUVSetTest& t) { EXPECT_EQ(t.Current(), "second"); }},
    {"delete", [](CTaskUVSetTest& t) { t.Run("Create", "second"); }, "Delete", "second",
     [](CTaskUVSetTest& t) { EXPECT_EQ(t.Sets(), std::vector<std::string>{"map1"}); }},
    {"rename", [](CTaskUVSetTest&) {}, "Rename", "renamed",
     [](CTaskUVSetTest& t) {
       EXPECT_EQ(t.Sets(), std::vector<std::string>{"renamed"});
       EXPECT_EQ(t.Current(), "renamed");
     }},
    {"rename to the current name", [](CTaskUVSetTest&) {}, "Rename", "map1",
     [](CTaskUVSetTest& t) { EXPECT_EQ(t.Sets(), std::vector<std::string>{"map1"}); }},
    {"copy",
     [](CTaskUVSetTest& t) {
       t.Run("Create", "second");
       // Shifts "map1" by 5 in U so that it differs from "second"; without this the copy could
       // succeed without a visible effect.
       NTaskFixtures::MoveIsland(t.library, 0, CVector3(5, 0, 0));
     },
     "Copy", "second",
     [](CTaskUVSetTest& t) {
       const CMultiMeshUV& source = t.SetNode("second")->GetAs<CMultiMeshUV>();
       EXPECT_EQ(t.FirstU(), source.GetVert(0).GetUVW().x);
     }},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.prepare(*this);
    // Taken after prepare, so the undo below is expected to return to the prepared state, not to
    // the freshly loaded one.
    const std::vector<std::string> sets = Sets();
    const std::string current = Current();
    const double u = FirstU();

    ASSERT_FALSE(CTalvoUV::HasError(Run(c.mode, c.setName)));
    ExpectMeshIsCurrentSet();
    c.done(*this);
    // The second round undoes a redone task, which catches a redo that restores the state but not
    // what the next undo needs.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      Undo();
      EXPECT_EQ(Sets(), sets);
      EXPECT_EQ(Current(), current);
      // Compared without tolerance: undo has to give back the exact coordinate.
      EXPECT_EQ(FirstU(), u);
      ExpectMeshIsCurrentSet();
      Redo();
      c.done(*this);
      ExpectMeshIsCurrentSet();
    }
  }
}

TEST_F(CTaskUVSetTest, SwitchingKeepsEachSetsOwnMesh)
{
  Run("Create", "second");
  const CVal* first = library.GetRef("Mesh").Ptr();
  NTaskFixtures::MoveIsland(library, 0, CVector3(3, 0, 0));
  const double moved = FirstU();
  Run("SetCurrent", "second");
  EXPECT_NE(library.GetRef("Mesh").Ptr(), first);
  // "second" was created before the move by 3, so it must not show the moved coordinate.
  EXPECT_NE(FirstU(), moved);
  // Switching to the current set is no change and no error.
  EXPECT_FALSE(CTalvoUV::HasError(Run("SetCurrent", "second")));
  Run("SetCurrent", "map1");
  EXPECT_EQ(library.GetRef("Mesh").Ptr(), first);
  EXPECT_EQ(FirstU(), moved);
  ExpectMeshIsCurrentSet();
}

TEST_F(CTaskUVSetTest, UndoOfDeleteAppendsTheSetAtTheEnd)
{
  Run("Create", "b");
  Run("Create", "c");
  // Only the address is kept, to check that undo puts back the same node and not a rebuilt one.
  const CVal* node = SetNode("b");
  Run("Delete", "b");
  Undo();
  // The order goes from map1, b, c to map1, c after the delete, then to map1, c, b: the old
  // position is not restored.
  EXPECT_EQ(Sets(), (std::vector<std::string>{"map1", "c", "b"}));
  EXPECT_EQ(SetNode("b"), node);
  ExpectMeshIsCurrentSet();
}

TEST_F(CTaskUVSetTest, CopyKeepsTheCurrentNodeAndUndoRejoinsTheSet)
{
  Run("Create", "second");
  NTaskFixtures::MoveIsland(library, 0, CVector3(2, 0, 0));
  const double before = FirstU();
  const CVal* node = library.GetRef("Mesh").Ptr();
  Run("Copy", "second");
  // Copy replaces the coordinates inside the current node, so its address stays while U changes.
  EXPECT_EQ(library.GetRef("Mesh").Ptr(), node);
  EXPECT_NE(FirstU(), before);
  // The source is a separate mesh: moving the copy leaves it alone.
  NTaskFixtures::MoveIsland(library, 0, CVector3(1, 0, 0));
  EXPECT_NE(SetNode("second")->GetAs<CMultiMeshUV>().GetVert(0).GetUVW().x, FirstU());
  // Takes the move by 1 back by hand, so that the single Undo below is compared from the state the
  // copy left.
  NTaskFixtures::MoveIsland(library, 0, CVector3(-1, 0, 0));
  Undo();
  EXPECT_EQ(FirstU(), before);
  ExpectMeshIsCurrentSet();
}

TEST_F(CTaskUVSetTest, WithoutLoadedSetsCreateAndRenameAreRefused)
{
  CTalvoUV empty;
  CDataRepport report;
  empty.Do(NTaskFixtures::InitTask(5), report);
  // The list holds string literals, so each pass builds its own std::string; binding a reference
  // would gain nothing.
  for (const std::string mode : {"Create", "Rename"}) {
    SCOPED_TRACE(mode);
    const CRef output = empty.Do(CRef(new CTaskUVSet(UVSetParams(mode, "x"))), report);
    EXPECT_TRUE(CTalvoUV::HasError(output));
    // A refused Create must not leave a set behind, even in a library that has none.
    EXPECT_TRUE(empty.GetTable("UVSets").IsEmpty());
    EXPECT_NO_THROW(empty.VerifAdress());
  }
}

}  // namespace
}  // namespace NJIX
