/*
 * Checks the base class of the library's tasks: which snapshots it takes, how it shrinks them at
 * the end, and how undo, redo and the change report use them. A probe task takes the declared
 * snapshots, runs a body given by the test and ends, so tests can bypass the library's history and
 * call Do, Undo and Redo on the task directly. The kinds mask decides which data is recorded:
 * whole mesh, coordinates or property flags, while library values are stored by path on request.
 * Several tests also show that an incomplete or outdated snapshot is refused before anything is
 * restored.
 */
#include "lib/library/CTask.h"

#include "tests/lib/TaskFixtures.h"

#include "lib/mesh/CEdgeUV.h"
#include "lib/core/CEx.h"
#include "lib/mesh/CTriUV.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace NJIX {
namespace {

using NTaskFixtures::CProbeTask;
using NTaskFixtures::IslandUVs;
using NTaskFixtures::MoveIsland;

class CTaskTest : public NTaskFixtures::CLibraryTest {
protected:
  // Asks the library again at each call, so it follows a mesh that an undo or LoadMesh has put in
  // place of the earlier one.
  CMultiMeshUV& Mesh() { return library.GetMultiMesh(); }
};

// Runs the base snapshots around `body` without going through the library.
void RunDirect(CTalvoUV& library, CProbeTask& task) { task.Do(library); }

// Collapses runs of equal kinds, so vert, vert, tri, edge gives vert, tri, edge. A kind that comes
// back after another one is listed twice, which exposes records that are not grouped.
std::vector<std::uint8_t> KindsOf(const std::vector<CPropIO>& records) {
  std::vector<std::uint8_t> kinds;
  for (const CPropIO& record : records) {
    if (kinds.empty() || kinds.back() != record.kind) kinds.push_back(record.kind);
  }
  return kinds;
}

TEST_F(CTaskTest, NewTaskHasItsChildrenAndNoSnapshots) {
  const CProbeTask task(TASKDATA_COORDS | TASKDATA_FLAGS, "Probe", true);
  EXPECT_EQ(task.GetName(), "Probe");
  EXPECT_EQ(task.GetString("Name"), "Probe");
  EXPECT_EQ(task.Get("Params").GetType(), VT_NONE);
  EXPECT_TRUE(task.IsUndoAble());
  EXPECT_FALSE(task.GetBool("Flush"));
  // A new task has just these children, in this order; undo data and output are not among them.
  const std::vector<std::string> names = {"Name", "Params", "UndoAble", "Flush"};
  ASSERT_EQ(task.GetTable().Size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(task.GetTable().GetNameAt(i), names[i]);
  EXPECT_EQ(task.GetTaskDataType(), TASKDATA_COORDS | TASKDATA_FLAGS);
  // Null means that no snapshot was taken, which differs from a snapshot without records. The size
  // counts snapshot data only, so it starts at 0.
  EXPECT_EQ(task.GetBeforeMesh(), nullptr);
  EXPECT_EQ(task.GetCoordRecords(), nullptr);
  EXPECT_EQ(task.GetFlagRecords(), nullptr);
  EXPECT_EQ(task.SizeInMem(), 0u);
}

TEST_F(CTaskTest, UndoAbleFlagIsTypeChecked) {
  CProbeTask task(TASKDATA_NONE, "Probe", false);
  task.SetUndoAble(true);
  EXPECT_TRUE(task.IsUndoAble());
  // Replaces the bool child with a string. Both the reader and the setter then refuse it instead
  // of converting.
  task.Add("UndoAble", CRef("yes"));
  EXPECT_THROW(task.IsUndoAble(), CExBadType);
  EXPECT_THROW(task.SetUndoAble(false), CExBadType);
}

TEST_F(CTaskTest, OutputErrorAndWarningAreTablesWithMessageAndCode) {
  CProbeTask task(TASKDATA_NONE, "Probe", true);
  EXPECT_FALSE(task.HasError());
  // Before anything is set, the output is a value of type NONE and not an empty reference, so it
  // can be dereferenced.
  EXPECT_EQ(task.GetOutput()->GetType(), VT_NONE);
  task.SetOutputWarning("careful", 3);
  EXPECT_FALSE(task.HasError());
  task.SetOutputError("broken", 7);
  // A second error replaces the first, while the warning set before stays beside it.
  task.SetOutputError("really broken", 8);
  EXPECT_TRUE(task.HasError());
  const CRef output = task.GetOutput();
  EXPECT_EQ(CTalvoUV::GetErrorString(output), "really broken");
  EXPECT_EQ(CTalvoUV::GetErrorCode(output), 8);
  EXPECT_EQ(CTalvoUV::GetWarningString(output), "careful");
  EXPECT_EQ(CTalvoUV::GetWarningCode(output), 3);
}

TEST_F(CTaskTest, FlagSnapshotRecordsTheDeclaredKindsInOrder) {
  const std::uint32_t verts = Mesh().GetVertsNB(), edges = Mesh().GetEdgesNB(), tris = Mesh().GetTrisNB();
  struct SCase {
    const char* name;
    TASKDATAS kinds;
    std::vector<std::uint8_t> recorded;
    std::size_t count;
  };
  // FLAGS alone stands for all four kinds of primitive. As soon as a narrower kind is added, only
  // the named kinds are recorded. The 2 in the counts is the number of islands in the fixture's
  // mesh.
  const std::vector<SCase> cases = {
      {"flags alone: all four", TASKDATA_FLAGS,
       {CPropIO::KIND_VERT, CPropIO::KIND_TRI, CPropIO::KIND_EDGE, CPropIO::KIND_ISLAND}, verts + tris + edges + 2},
      {"flags with edges: edges only", TASKDATA_FLAGS | TASKDATA_EDGE_FLAGS, {CPropIO::KIND_EDGE}, edges},
      {"islands alone", TASKDATA_ISLAND_FLAGS, {CPropIO::KIND_ISLAND}, 2},
      {"vertices and triangles", TASKDATA_VERT_FLAGS | TASKDATA_TRI_FLAGS, {CPropIO::KIND_VERT, CPropIO::KIND_TRI},
       verts + tris},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CProbeTask task(c.kinds, "Probe", true);
    // The qualified call runs only the base part that takes the snapshot. The probe's own Do would
    // also end the task and drop the unchanged records.
    task.CTask::Do(library);
    ASSERT_NE(task.GetFlagRecords(), nullptr);
    EXPECT_EQ(task.GetFlagRecords()->size(), c.count);
    EXPECT_EQ(KindsOf(*task.GetFlagRecords()), c.recorded);
    // The after word stays 0 until the end of the task fills it in.
    for (const CPropIO& record : *task.GetFlagRecords()) EXPECT_EQ(record.after, 0u);
  }
}

TEST_F(CTaskTest, EndDoKeepsOnlyChangedFlagsAndUndoRedoRestoresThem) {
  // The body touches three primitives, but vertex 0 ends as it began, so two records are expected:
  // edge 2 and triangle 1.
  CProbeTask task(TASKDATA_FLAGS, "Select", true, [](CTalvoUV& library, CProbeTask&) {
    CMultiMeshUV& mesh = library.GetMultiMesh();
    mesh.GetEdge(2).SetProperty(0x2);
    mesh.GetTri(1).SetProperty(0x2);
    // Changed and changed back: no record.
    mesh.GetVert(0).SetProperty(0x2);
    mesh.GetVert(0).UnSetProperty(0x2);
  });
  const unsigned edgeBefore = Mesh().GetEdge(2).GetProperties();
  const unsigned triBefore = Mesh().GetTri(1).GetProperties();
  RunDirect(library, task);
  ASSERT_NE(task.GetFlagRecords(), nullptr);
  ASSERT_EQ(task.GetFlagRecords()->size(), 2u);
  // After the end, only the records that were kept count towards the size.
  EXPECT_EQ(task.SizeInMem(), 2 * sizeof(CPropIO));

  task.Undo(library);
  EXPECT_EQ(Mesh().GetEdge(2).GetProperties(), edgeBefore);
  EXPECT_EQ(Mesh().GetTri(1).GetProperties(), triBefore);
  task.Redo(library);
  // Redo writes the recorded after word, which is the earlier word with bit 0x2 added.
  EXPECT_EQ(Mesh().GetEdge(2).GetProperties(), edgeBefore | 0x2);
  EXPECT_EQ(Mesh().GetTri(1).GetProperties(), triBefore | 0x2);
}

// The flags of listed islands: the records name exactly their primitives (kind by kind, in the
// islands' order) and every island's word, whether they are first asked for before the end or
// only after it, and undo and redo write back those records only.
TEST_F(CTaskTest, FlagSnapshotOfListedIslandsRecordsTheirPrimitivesAndUndoesOnlyThem) {
  const std::vector<std::uint32_t> listed = {1};
  const CSubMesh& island = Mesh().GetSubMesh(1);
  // The expected records are built by hand in the order the snapshot must use: vertices,
  // triangles, then edges of island 1, and last the word of each island, listed or not.
  std::vector<CPropIO> expected;
  for (const unsigned int id : island.GetVertSubIDToGlobID())
    expected.push_back({CPropIO::KIND_VERT, id, Mesh().GetVert(id).GetProperties(), 0});
  for (unsigned int k = 0; k < island.GetTrisNB(); ++k) {
    const unsigned int id = Mesh().GetTriGlobIDFromSubID(1, k);
    expected.push_back({CPropIO::KIND_TRI, id, Mesh().GetTri(id).GetProperties(), 0});
  }
  for (const unsigned int id : island.GetEdgeSubIDToGlobID())
    expected.push_back({CPropIO::KIND_EDGE, id, Mesh().GetEdge(id).GetProperties(), 0});
  for (std::uint32_t id = 0; id < Mesh().GetSubMeshsNB(); ++id)
    expected.push_back({CPropIO::KIND_ISLAND, id, Mesh().GetSubMesh(id).GetProperties(), 0});
  const unsigned int vert = island.GetVertSubIDToGlobID().back(), edge = island.GetEdgeSubIDToGlobID().back();
  // A triangle of island 0, which is not in the list. Its change must neither be recorded nor
  // undone.
  const unsigned int outside = Mesh().GetTriGlobIDFromSubID(0, 0);
  const unsigned int vertBefore = Mesh().GetVert(vert).GetProperties();
  const unsigned int edgeBefore = Mesh().GetEdge(edge).GetProperties();
  const unsigned int outsideBefore = Mesh().GetTri(outside).GetProperties();
  for (const bool askedBefore : {true, false}) {
    SCOPED_TRACE(askedBefore ? "asked for before the end" : "first asked for after the end");
    CProbeTask task(TASKDATA_FLAGS, "Listed", true);
    // The snapshot is taken directly without running the task, so the test controls what changes
    // before EndDo.
    task.StoreUndoFlags(library, &listed);
    // Asking for the records here makes the task list them while it is still open. The second
    // round skips this block and first asks after EndDo; both ways must give the same two changed
    // records.
    if (askedBefore) {
      ASSERT_NE(task.GetFlagRecords(), nullptr);
      const std::vector<CPropIO>& records = *task.GetFlagRecords();
      ASSERT_EQ(records.size(), expected.size());
      for (std::size_t k = 0; k < records.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(records[k].kind, expected[k].kind);
        EXPECT_EQ(records[k].id, expected[k].id);
        EXPECT_EQ(records[k].before, expected[k].before);
        EXPECT_EQ(records[k].after, 0u);
      }
    }
    Mesh().GetVert(vert).SetProperty(0x2);
    Mesh().GetEdge(edge).SetProperty(0x2);
    Mesh().GetTri(outside).SetProperty(0x2);
    task.EndDo(library);
    ASSERT_NE(task.GetFlagRecords(), nullptr);
    const std::vector<CPropIO>& changed = *task.GetFlagRecords();
    // Three words were changed, but the triangle is outside the list, so only the vertex and the
    // edge are kept.
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].kind, CPropIO::KIND_VERT);
    EXPECT_EQ(changed[0].id, vert);
    EXPECT_EQ(changed[0].before, vertBefore);
    EXPECT_EQ(changed[0].after, vertBefore | 0x2);
    EXPECT_EQ(changed[1].kind, CPropIO::KIND_EDGE);
    EXPECT_EQ(changed[1].id, edge);
    EXPECT_EQ(changed[1].before, edgeBefore);
    EXPECT_EQ(changed[1].after, edgeBefore | 0x2);
    task.Undo(library);
    EXPECT_EQ(Mesh().GetVert(vert).GetProperties(), vertBefore);
    EXPECT_EQ(Mesh().GetEdge(edge).GetProperties(), edgeBefore);
    // Undo leaves the unlisted triangle with its new bit, because there is no record to restore it
    // from.
    EXPECT_EQ(Mesh().GetTri(outside).GetProperties(), outsideBefore | 0x2);
    task.Redo(library);
    EXPECT_EQ(Mesh().GetVert(vert).GetProperties(), vertBefore | 0x2);
    EXPECT_EQ(Mesh().GetEdge(edge).GetProperties(), edgeBefore | 0x2);
    // Brings the mesh back to its start for the next round. The triangle has to be reset by hand,
    // since the task does not know it.
    task.Undo(library);
    Mesh().GetTri(outside).SetProperties(outsideBefore);
  }
}

TEST_F(CTaskTest, NothingChangedGivesAnEmptyListAndAnUndoThatSucceeds) {
  CProbeTask task(TASKDATA_FLAGS, "Nothing", true);
  RunDirect(library, task);
  ASSERT_NE(task.GetFlagRecords(), nullptr);
  // The list is empty but not null. The snapshot exists and simply has nothing to restore, so undo
  // succeeds; a null list would make it throw.
  EXPECT_TRUE(task.GetFlagRecords()->empty());
  EXPECT_NO_THROW(task.Undo(library));
}

TEST_F(CTaskTest, UndoDropsAVertexHighlightButRestoresAnIslandWordWhole) {
  // Being constexpr, the value can be used in the body below without a capture.
  constexpr unsigned highlight = 0x4;
  CVertexUV& vertex = Mesh().GetVert(5);
  vertex.SetProperty(highlight | 0x2);
  const unsigned vertexBefore = vertex.GetProperties();
  CSubMesh& island = Mesh().GetSubMesh(1);
  island.SetProperty(CSubMesh::PROPERTY_SELECTED | CSubMesh::PROPERTY_HIGHLIGHTED);
  const unsigned islandBefore = island.GetProperties();

  CProbeTask task(TASKDATA_VERT_FLAGS | TASKDATA_ISLAND_FLAGS, "Deselect", true,
                  [](CTalvoUV& library, CProbeTask&) {
                    CMultiMeshUV& mesh = library.GetMultiMesh();
                    mesh.GetVert(5).UnSetProperty(highlight | 0x2);
                    mesh.GetSubMesh(1).UnSetProperty(CSubMesh::PROPERTY_SELECTED | CSubMesh::PROPERTY_HIGHLIGHTED);
                  });
  RunDirect(library, task);
  task.Undo(library);
  // The vertex word held 0x4 and 0x2 before the run; undo gives back 0x2 but leaves the highlight
  // bit 0x4 off. The island's word comes back complete, highlight included.
  EXPECT_EQ(Mesh().GetVert(5).GetProperties(), vertexBefore & ~highlight);
  EXPECT_EQ(Mesh().GetSubMesh(1).GetProperties(), islandBefore);
}

TEST_F(CTaskTest, CoordinateSnapshotCoversVisibleIslandsAndRestoresExactUVs) {
  // Island 1 hidden: only island 0 is recorded.
  Mesh().GetSubMesh(1).UnSetProperty(CSubMesh::PROPERTY_VISIBLE);
  const std::vector<CVector3> before = IslandUVs(library, 0);
  CProbeTask task(TASKDATA_COORDS, "Move", true, [](CTalvoUV& library, CProbeTask&) {
    MoveIsland(library, 0, CVector3(0.1, -0.2, 0.0));
  });
  RunDirect(library, task);
  ASSERT_NE(task.GetCoordRecords(), nullptr);
  // One record for each vertex of the visible island; the hidden island adds none.
  ASSERT_EQ(task.GetCoordRecords()->size(), Mesh().GetSubMesh(0).GetVertsNB());
  for (const CVector3Undo& record : *task.GetCoordRecords()) EXPECT_EQ(record.island, 0u);
  const std::vector<CVector3> after = IslandUVs(library, 0);

  task.Undo(library);
  // The records hold the old coordinates themselves, so equality is exact. Moving back by the
  // opposite offset could leave rounding errors.
  EXPECT_EQ(IslandUVs(library, 0), before);
  task.Redo(library);
  EXPECT_EQ(IslandUVs(library, 0), after);
}

TEST_F(CTaskTest, ExplicitIslandListRefillsTheRecords) {
  CProbeTask task(TASKDATA_COORDS, "Deform", true);
  const std::vector<std::uint32_t> islands = {1};
  // With an explicit list the caller chooses the islands, and the records cover island 1 only.
  task.StoreUndoCoordinates(library, &islands);
  ASSERT_NE(task.GetCoordRecords(), nullptr);
  ASSERT_EQ(task.GetCoordRecords()->size(), Mesh().GetSubMesh(1).GetVertsNB());
  EXPECT_EQ(task.GetCoordRecords()->front().island, 1u);
  // The mesh has only islands 0 and 1, so index 7 is out of range and must be reported, not
  // skipped.
  const std::vector<std::uint32_t> unknown = {7};
  EXPECT_THROW(task.StoreUndoCoordinates(library, &unknown), CExBadArrayIndex);
}

TEST_F(CTaskTest, MissingSnapshotsFailBeforeAnythingChanges) {
  struct SCase {
    const char* name;
    TASKDATAS declared;
    bool undo;
    std::string message;
  };
  const std::vector<SCase> cases = {
      {"coordinates, undo", TASKDATA_COORDS, true, "No coordinates available for undo"},
      {"coordinates, redo", TASKDATA_COORDS, false, "No coordinates available for redo"},
      {"mesh, undo", TASKDATA_MESH, true, "No full data available for undo"},
      {"properties, redo", TASKDATA_FLAGS, false, "No properties available for redo"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The flags were snapshotted; the declared kind was added later, so its snapshot is missing.
    CProbeTask task(TASKDATA_EDGE_FLAGS, "Late", true,
                    [](CTalvoUV& library, CProbeTask&) { library.GetMultiMesh().GetEdge(0).SetProperty(0x2); });
    // For the FLAGS case the edge kind must go before the run. Otherwise the edge snapshot would
    // exist and the redo would find property records.
    if (c.declared == TASKDATA_FLAGS) task.SetTaskDataType(TASKDATA_NONE);
    RunDirect(library, task);
    // The kind is declared only after the run, so the task now claims data it never recorded.
    task.AppendTaskDataType(c.declared);
    const unsigned edgeNow = Mesh().GetEdge(0).GetProperties();
    // The node's address is kept so that a replacement of the mesh would be noticed even if its
    // content were equal.
    const CVal* const meshNode = library.Ref("Mesh").Ptr();
    try {
      c.undo ? task.Undo(library) : task.Redo(library);
      ADD_FAILURE() << "no exception";
    } catch (const CCodeEx& ex) {
      EXPECT_EQ(ex.GetCustomMsg(), c.message);
    }
    // In the coordinate and mesh cases the edge records are present and could be restored. The
    // edge still has its new word, which proves that all snapshots are checked before the first
    // write.
    EXPECT_EQ(Mesh().GetEdge(0).GetProperties(), edgeNow);
    EXPECT_EQ(library.Ref("Mesh").Ptr(), meshNode);
    // Clears the bit set by the body, so that the next case records a change again.
    Mesh().GetEdge(0).UnSetProperty(0x2);
  }
}

TEST_F(CTaskTest, EndDoWithoutBeforeFlagsLeavesTheUndoToSaySo) {
  CProbeTask task(TASKDATA_NONE, "Late", true);
  // The kind is added without any run, so EndDo finds no before state. It does not throw and
  // leaves the records null; the error comes from the undo.
  task.SetTaskDataType(TASKDATA_FLAGS);
  task.CTask::EndDo(library);
  EXPECT_EQ(task.GetFlagRecords(), nullptr);
  EXPECT_THROW(task.Undo(library), CCodeEx);
}

// Puts a fresh mesh of those faces, its islands built, into the library.
void LoadMesh(CTalvoUV& library, const NFixtures::SFaceList& faces) {
  // Starts from a reset library, so the mesh is built without remains of the one before.
  library.Reset();
  NFixtures::BuildMesh(library.GetMultiMesh(), faces);
  library.GetMultiMesh().Upgrade(false);
}

// A snapshot naming primitives the mesh no longer has is refused with the record it names, at the
// end of the task (compact or listed records) and at undo, and the mesh loaded since stays whole.
TEST_F(CTaskTest, RecordsOfPrimitivesTheMeshLostAreRefused) {
  // Dropping the last polygon leaves the faces of island 0 only, so records of island 1's
  // triangles no longer have a target.
  NFixtures::SFaceList one = NTaskFixtures::TwoQuads();
  one.polys.pop_back();
  // What the mesh loaded in island 1's place holds, to be found whole after the refusal.
  const CVal* meshNode = nullptr;
  std::vector<CVector3> uvs;
  unsigned int triWord = 0;
  // Replaces the mesh and then notes its node, coordinates and one triangle word. The later checks
  // compare against this new mesh, not against the one the task recorded.
  const auto loseIsland1 = [&](CTalvoUV& library) {
    LoadMesh(library, one);
    // Gives triangle 1 a bit of its own, so a restore that wrote to it before failing would show.
    library.GetMultiMesh().GetTri(1).SetProperty(0x4);
    meshNode = library.Ref("Mesh").Ptr();
    uvs = IslandUVs(library, 0);
    triWord = library.GetMultiMesh().GetTri(1).GetProperties();
  };
  // The one-quad mesh keeps all eight points but only two triangles: the first record it lacks,
  // in the snapshot's order, is triangle 2.
  const std::string missingTri = "Property snapshot names primitive 2 of kind " +
                                 std::to_string(CPropIO::KIND_TRI) + ", which the mesh does not have";
  struct SCase {
    const char* name;
    TASKDATAS kinds;
    bool lostDuringTask;  // else lost after the task, refused at undo
    bool listedRecords;   // the flag records listed before the loss
    std::string message;
  };
  const std::vector<SCase> cases = {
      {"coordinates, undo", TASKDATA_COORDS, false, false,
       "Coordinate snapshot names island 1 vertex 0, which the mesh does not have"},
      {"flags, undo", TASKDATA_FLAGS, false, false, ""},
      {"flags, end of the task, compact records", TASKDATA_FLAGS, true, false, missingTri},
      {"flags, end of the task, listed records", TASKDATA_FLAGS, true, true, missingTri},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoadMesh(library, NTaskFixtures::TwoQuads());
    // Island 1's first triangle: the one-quad mesh has only island 0's two.
    const unsigned int lostTri = Mesh().GetTriGlobIDFromSubID(1, 0);
    // An empty message in the table means that the text depends on the triangle's global id, which
    // is known only after the mesh is loaded. At undo the unchanged records are gone, so the
    // changed triangle is the one named.
    const std::string message =
        c.message.empty() ? "Property snapshot names primitive " + std::to_string(lostTri) + " of kind " +
                                std::to_string(CPropIO::KIND_TRI) + ", which the mesh does not have"
                          : c.message;
    CProbeTask task(c.kinds, "Lose", true, [&](CTalvoUV& library, CProbeTask& self) {
      // Moves and marks island 1, so that the coordinate case has a real change and the flag case
      // keeps a record of the lost triangle.
      MoveIsland(library, 1, CVector3(1, 0, 0));
      library.GetMultiMesh().GetTri(lostTri).SetProperty(0x2);
      if (!c.lostDuringTask) return;
      // Asking for the records here lists them before the mesh is replaced; without it the end of
      // the task meets them in their compact form.
      if (c.listedRecords) {
        ASSERT_NE(self.GetFlagRecords(), nullptr);
      }
      loseIsland1(library);
    });
    // Runs a call that must throw CCodeEx with exactly the expected text; returning normally is a
    // failure as well.
    const auto refused = [&](const std::function<void()>& run) {
      try {
        run();
        ADD_FAILURE() << "no exception";
      } catch (const CCodeEx& ex) {
        EXPECT_EQ(ex.GetCustomMsg(), message);
      }
    };
    if (c.lostDuringTask) {
      // The mesh changes inside the body, so the refusal comes while the task ends, out of Do
      // itself.
      refused([&] { RunDirect(library, task); });
    } else {
      RunDirect(library, task);
      loseIsland1(library);
    }
    if (!c.lostDuringTask) refused([&] { task.Undo(library); });
    // The same node with the same coordinates and word shows that the refusal left the new mesh as
    // it was loaded.
    EXPECT_EQ(library.Ref("Mesh").Ptr(), meshNode);
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 1u);
    EXPECT_EQ(IslandUVs(library, 0), uvs);
    EXPECT_EQ(Mesh().GetTri(1).GetProperties(), triWord);
  }
}

TEST_F(CTaskTest, UndoDataEntriesAreFrozenAndReplayedInOrder) {
  library.Add("Custom.Value", CRef(1));
  CProbeTask task(TASKDATA_NONE, "Custom", true, [](CTalvoUV& library, CProbeTask& self) {
    // Two entries overlap: the first stores the whole Custom table, the second only the value
    // inside it. The redo value has to be stored after the change, so that it holds 2.
    self.StoreUndoData(library, "Custom");
    self.StoreUndoData(library, "Custom.Value");
    library.SetInt("Custom.Value") = 2;
    self.StoreRedoData(library, "Custom.Value");
  });
  RunDirect(library, task);
  ASSERT_TRUE(task.Exists("UndoData.0.Data"));
  ASSERT_TRUE(task.Exists("UndoData.1.Data"));
  EXPECT_EQ(task.GetString("UndoData.0.Path"), "Custom");
  EXPECT_EQ(task.GetString("UndoData.1.Path"), "Custom.Value");
  // The stored copy carries VP_ALWAYSUPDATE, while the node restored in the library must not, as
  // the check after the undo shows.
  EXPECT_TRUE(task.Get("UndoData.1.Data").GetProps() & VP_ALWAYSUPDATE);

  // The later entry overwrites the value the earlier one put back.
  library.Add("Custom.Value", CRef(5));
  task.Undo(library);
  // The library held 5 just before, and both entries hold 1, so the undo gives 1 whatever was
  // written in between.
  EXPECT_EQ(library.GetInt("Custom.Value"), 1);
  EXPECT_FALSE(library.Get("Custom.Value").GetProps() & VP_ALWAYSUPDATE);
  EXPECT_TRUE(task.Get("UndoData.1.Data").GetProps() & VP_ALWAYSUPDATE);
  task.Redo(library);
  EXPECT_EQ(library.GetInt("Custom.Value"), 2);
  // The copies stay intact for the next round.
  task.Undo(library);
  EXPECT_EQ(library.GetInt("Custom.Value"), 1);
}

TEST_F(CTaskTest, StoringAMissingPathLeavesNoEntry) {
  CProbeTask task(TASKDATA_NONE, "Custom", true);
  EXPECT_THROW(task.StoreUndoData(library, "No.Such.Path"), CExNotFound);
  // The failed call leaves no half-made entry behind. One without data would make a later undo
  // refuse, and here the next store can take slot 0.
  EXPECT_FALSE(task.Exists("UndoData.0"));
  library.Add("Custom", CRef(3));
  task.StoreUndoData(library, "Custom");
  EXPECT_EQ(task.GetString("UndoData.0.Path"), "Custom");
  library.SetInt("Custom") = 4;
  EXPECT_NO_THROW(task.Undo(library));
  EXPECT_EQ(library.GetInt("Custom"), 3);
}

TEST_F(CTaskTest, MalformedUndoDataIsRefusedBeforeAnyRestore) {
  library.Add("Custom", CRef(3));
  CProbeTask task(TASKDATA_NONE, "Custom", true);
  task.StoreUndoData(library, "Custom");
  // Adds a second entry with a path but no data, next to a complete first one.
  task.Add("UndoData.1.Path", CRef("Custom"));
  library.SetInt("Custom") = 4;
  EXPECT_THROW(task.Undo(library), CCodeEx);
  // The value stays 4 and does not return to 3: the complete first entry is not applied either,
  // because all entries are checked before the first restore.
  EXPECT_EQ(library.GetInt("Custom"), 4);
}

TEST_F(CTaskTest, WholeMeshUndoKeepsTheMeshUnderTheLibraryAndAddsNoUVSet) {
  CProbeTask task(TASKDATA_MESH, "Rebuild", true,
                  [](CTalvoUV& library, CProbeTask&) { MoveIsland(library, 0, CVector3(2, 2, 0)); });
  const std::vector<CVector3> before = IslandUVs(library, 0);
  RunDirect(library, task);
  ASSERT_NE(task.GetBeforeMesh(), nullptr);
  ASSERT_NE(task.GetAfterMesh(), nullptr);
  // A whole-mesh task keeps one copy from before and one from after the run, and both count.
  EXPECT_EQ(task.SizeInMem(), task.GetBeforeMesh()->SizeInMemBytes() + task.GetAfterMesh()->SizeInMemBytes());

  task.Undo(library);
  EXPECT_EQ(IslandUVs(library, 0), before);
  // The restored mesh must be a child of the library again, not of the task that stored it.
  EXPECT_EQ(Mesh().GetParentPtr(), &library);
  // No UV set was current, so undo must not create an entry for the mesh it puts back.
  EXPECT_TRUE(library.GetTable("UVSets").IsEmpty());
  // The stored copy stays intact: undo again from the same snapshot.
  MoveIsland(library, 0, CVector3(5, 0, 0));
  // The mesh was moved once more in between, so this succeeds only if the first undo left the
  // stored copy untouched.
  task.Undo(library);
  EXPECT_EQ(IslandUVs(library, 0), before);
  task.Redo(library);
  EXPECT_EQ(IslandUVs(library, 0)[0], before[0] + CVector3(2, 2, 0));
  EXPECT_EQ(Mesh().GetParentPtr(), &library);
}

TEST_F(CTaskTest, WholeMeshUndoFollowsTheCurrentUVSet) {
  library.SetString("CurrentUVSetName") = "map1";
  // The same mesh object is now reachable both as Mesh and as the entry map1 of the UV sets.
  library.SetTable("UVSets").Add("map1", library.Ref("Mesh"), false);
  CProbeTask task(TASKDATA_MESH, "Rebuild", true,
                  [](CTalvoUV& library, CProbeTask&) { MoveIsland(library, 1, CVector3(0, 1, 0)); });
  RunDirect(library, task);
  task.Undo(library);
  EXPECT_EQ(library.GetTable("UVSets").Size(), 1u);
  // After the undo both paths must still lead to one object. If only Mesh were replaced, the UV
  // set would keep the state from before the undo.
  EXPECT_EQ(library.Ref("UVSets.map1").Ptr(), library.Ref("Mesh").Ptr());
  EXPECT_EQ(Mesh().GetParentPtr(), &library);
  EXPECT_NO_THROW(library.VerifAdress());
}

TEST_F(CTaskTest, CopiesShareNoSnapshot) {
  // Declares all three kinds of snapshot, so one task covers the copying of mesh, coordinates and
  // flags together.
  auto source = std::make_unique<CProbeTask>(TASKDATA_MESH | TASKDATA_COORDS | TASKDATA_FLAGS, "Full", true,
                                             [](CTalvoUV& library, CProbeTask& self) {
                                               MoveIsland(library, 0, CVector3(1, 0, 0));
                                               library.GetMultiMesh().GetEdge(1).SetProperty(0x2);
                                               self.SetOutputWarning("w", 1);
                                             });
  RunDirect(library, *source);
  {
    // The copy lives only inside this block. If it shared a snapshot with the source, the undo
    // further down would work on data that had gone with the copy.
    const CRef copy(source->Clone());
    const CProbeTask& cloned = copy->GetAs<CProbeTask>();
    EXPECT_EQ(cloned.GetParentPtr(), nullptr);
    EXPECT_NE(cloned.GetBeforeMesh(), source->GetBeforeMesh());
    EXPECT_EQ(cloned.SizeInMem(), source->SizeInMem());
    EXPECT_EQ(cloned.GetCoordRecords()->size(), source->GetCoordRecords()->size());
    // Different addresses but equal content: the output is copied too. The casts are needed
    // because GetOutput is called through a const reference.
    EXPECT_NE(const_cast<CProbeTask&>(cloned).GetOutput().Ptr(), source->GetOutput().Ptr());
    EXPECT_EQ(*const_cast<CProbeTask&>(cloned).GetOutput(), *source->GetOutput());
  }
  // The copy is gone; the source still undoes from its own snapshots.
  const unsigned edgeAfter = Mesh().GetEdge(1).GetProperties();
  source->Undo(library);
  EXPECT_EQ(Mesh().GetEdge(1).GetProperties(), edgeAfter & ~0x2u);

  CProbeTask assigned(TASKDATA_NONE, "Other", false);
  assigned = *source;
  EXPECT_EQ(assigned.GetName(), "Full");
  EXPECT_NE(assigned.GetAfterMesh(), nullptr);
  CProbeTask empty(TASKDATA_NONE, "Empty", false);
  // Assigning a task without snapshots must drop the ones held so far, not keep them beside the
  // new name.
  assigned = empty;
  EXPECT_EQ(assigned.GetAfterMesh(), nullptr);
  EXPECT_EQ(assigned.GetCoordRecords(), nullptr);
}

TEST_F(CTaskTest, TaskWithoutKindsOnlyReplaysItsData) {
  CProbeTask task(TASKDATA_NONE, "Plain", true, [](CTalvoUV& library, CProbeTask&) {
    MoveIsland(library, 0, CVector3(1, 0, 0));
  });
  RunDirect(library, task);
  // Without declared kinds nothing is recorded, so undo has nothing to restore and the move stays.
  // It is no error, unlike a declared kind whose snapshot is absent.
  EXPECT_EQ(task.GetCoordRecords(), nullptr);
  EXPECT_EQ(task.GetFlagRecords(), nullptr);
  const std::vector<CVector3> moved = IslandUVs(library, 0);
  EXPECT_NO_THROW(task.Undo(library));
  EXPECT_EQ(IslandUVs(library, 0), moved);
}

// --- change report

TEST(CDataRepportTest, FreshAndClearedReportsAreEmpty) {
  CDataRepport report;
  EXPECT_TRUE(report.SubMeshRepports.empty());
  EXPECT_EQ(report.TaskDataType, TASKDATA_NONE);
  EXPECT_EQ(report.GetSubMeshRepport(0), nullptr);
  // The setter creates the entry for island 3 on first use, while the getter above answers null
  // for an island without one.
  report.SetSubMeshRepport(3).PinChanged = true;
  report.TaskDataType = TASKDATA_COORDS;
  // The copy is checked for its own entry, and clearing the report afterwards must empty both the
  // entries and the kinds.
  const CRef copy(report.Clone());
  EXPECT_TRUE(copy->GetAs<CDataRepport>().GetSubMeshRepport(3)->PinChanged);
  report.Clear();
  EXPECT_TRUE(report.SubMeshRepports.empty());
  EXPECT_EQ(report.TaskDataType, TASKDATA_NONE);
}

TEST(CDataRepportTest, SetAllNewMarksEverything) {
  CSubMeshPropRepport entry;
  // Joining the masks with OR gives 0 only if each of them is 0.
  EXPECT_EQ(entry.VertPropsChanged | entry.EdgePropsChanged | entry.TriPropsChanged | entry.SubMeshPropsChanged, 0u);
  EXPECT_FALSE(entry.UVCoordsChanged || entry.DensityChanged || entry.PinChanged || entry.ProtectChanged);
  entry.SetAllNew();
  // Joining with AND gives all bits only if each mask has all of them, so one comparison covers
  // the four.
  EXPECT_EQ(entry.VertPropsChanged & entry.EdgePropsChanged & entry.TriPropsChanged & entry.SubMeshPropsChanged, ~0u);
  EXPECT_TRUE(entry.UVCoordsChanged && entry.DensityChanged && entry.PinChanged && entry.ProtectChanged);
}

TEST_F(CTaskTest, ReportMarksTheIslandsThatChangedAndAccumulates) {
  CProbeTask move(TASKDATA_COORDS, "Move", true,
                  [](CTalvoUV& library, CProbeTask&) { MoveIsland(library, 1, CVector3(0, 0.5, 0)); });
  RunDirect(library, move);
  // A global vertex of island 0 and an edge of island 1 change their words.
  const unsigned vertexOf0 = Mesh().GetSubMesh(0).GetVertGlobID(0);
  const unsigned edgeOf1 = Mesh().GetSubMesh(1).GetEdgeGlobID(0);
  CProbeTask select(TASKDATA_FLAGS, "Select", true, [=](CTalvoUV& library, CProbeTask&) {
    library.GetMultiMesh().GetVert(vertexOf0).SetProperty(0x2);
    library.GetMultiMesh().GetEdge(edgeOf1).SetProperty(0x2);
  });
  RunDirect(library, select);

  CDataRepport report;
  move.DataRepport(library, report, false);
  select.DataRepport(library, report, false);
  // Reported twice on purpose: masks are merged by OR, so 0x2 stays 0x2, where adding would give
  // 0x4.
  select.DataRepport(library, report, false);
  EXPECT_EQ(report.TaskDataType, TASKDATA_COORDS | TASKDATA_FLAGS);
  ASSERT_EQ(report.SubMeshRepports.size(), 2u);
  const CSubMeshPropRepport* first = report.GetSubMeshRepport(0);
  const CSubMeshPropRepport* second = report.GetSubMeshRepport(1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Island 0 only had a vertex word changed and island 1 an edge word and its coordinates, so each
  // entry must show just its own changes.
  EXPECT_FALSE(first->UVCoordsChanged);
  EXPECT_EQ(first->VertPropsChanged, 0x2u);
  EXPECT_EQ(first->EdgePropsChanged, 0u);
  EXPECT_TRUE(second->UVCoordsChanged);
  EXPECT_EQ(second->EdgePropsChanged, 0x2u);
  EXPECT_EQ(second->VertPropsChanged, 0u);

  // A whole-mesh copy replaces every entry by a new one per island.
  CProbeTask rebuild(TASKDATA_MESH, "Rebuild", true);
  RunDirect(library, rebuild);
  // An entry for an island the mesh does not have. It must vanish, because a whole-mesh change
  // discards the entries gathered before.
  report.SetSubMeshRepport(9).PinChanged = true;
  rebuild.DataRepport(library, report, false);
  EXPECT_EQ(report.SubMeshRepports.size(), 2u);
  EXPECT_EQ(report.GetSubMeshRepport(9), nullptr);
  // The fresh entries are marked as entirely new, so even the triangle mask, which no earlier task
  // touched, has all its bits set.
  EXPECT_EQ(report.GetSubMeshRepport(0)->TriPropsChanged, ~0u);
  EXPECT_TRUE(report.TaskDataType & TASKDATA_MESH);
}

}  // namespace
}  // namespace NJIX
