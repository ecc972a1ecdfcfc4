/*
 * Runs the library-task commands on small generated meshes and checks their effect on the mesh,
 * the published output and the undo history. Parameters are built as tables, go through the
 * command table harness, and come back as an output that holds either results or an error entry.
 * Mesh states are compared by signature, taken before and after a command and again after undo and
 * redo. Each case loads a fresh harness, so undo positions start from nothing.
 */
#include "tests/app/commands/CommandTableFixtures.h"
#include "tests/lib/select/SelectFixtures.h"

#include "app/commands/CCommandDeform.h"
#include "lib/core/CMatrix3.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

using apptest::CCommandTableHarness;

namespace {

using CPointTest = std::function<bool(const NJIX::CVector3&)>;

// The ids of the edges whose two ends pass `onSeam` (by 3D position).
std::vector<int> EdgesAlong(const NJIX::CMultiMeshUV& mesh, const CPointTest& onSeam)
{
  std::vector<int> ids;
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e) {
    const NJIX::CEdgeUV& edge = mesh.GetEdge(e);
    // Both ends must pass, so an edge that merely touches the seam is left out. The test sees end
    // points and not the edge between them, so it must not hold at both ends of an edge off the
    // seam.
    if (onSeam(mesh.GetVert(edge.GetVertID(0)).Get3D()) && onSeam(mesh.GetVert(edge.GetVertID(1)).Get3D()))
      ids.push_back(static_cast<int>(e));
  }
  return ids;
}

// Builds a command's parameter table from key and value pairs. An empty list gives an empty table,
// for commands run without parameters.
NJIX::CVal Table(std::initializer_list<std::pair<const char*, NJIX::CRef>> entries)
{
  NJIX::CVal table(NJIX::VT_TABLE);
  for (const auto& [key, value] : entries)
    table.Add(key, value);
  return table;
}

// A translation of UV space as the matrix value a deform drag step carries.
NJIX::CVal Translation(double tx, double ty)
{
  // The values go row by row with the offset in the last column: Translation(0.25, 0) has the rows
  // 1 0 0.25, 0 1 0 and 0 0 1.
  return NJIX::CVal(NJIX::CMatrix3(1, 0, tx, 0, 1, ty, 0, 0, 1));
}

// A deform of island 0 by its transform.
NJIX::CVal DeformIsland0()
{
  return Table({{"PrimType", NJIX::CRef("Island")}, {"IDs", NJIX::CRef(std::vector<int>{0}, NJIX::VP_NONE)}});
}

// A mesh with a predicate that picks its seam by 3D position, so no edge ids need to be written
// down.
struct SSeamCase {
  const char* name;
  NJIX::NFixtures::SFaceList faces;
  CPointTest onSeam;
};

// The 1e-9 margins absorb rounding in the generated points. On the cylinder, y is also near zero
// on the side opposite angle 0, so x > 0.5 is needed to keep a single line.
const std::vector<SSeamCase>& SeamCases()
{
  static const std::vector<SSeamCase> kCases = {
      // A slit from the border into the middle of a flat 4 x 4 grid.
      {"plane", NJIX::NFixtures::QuadGrid(4, 4),
       [](const NJIX::CVector3& p) { return std::abs(p.x - 2.0) < 1e-9 && p.y < 2.0 + 1e-9; }},
      // The open cylinder opened along the line at angle 0: a disc.
      {"cylinder", NJIX::NFixtures::Cylinder(8, 3),
       [](const NJIX::CVector3& p) { return std::abs(p.y) < 1e-9 && p.x > 0.5; }},
  };
  return kCases;
}

}

// Undo works by batch: commands posted together are undone and redone together. Signatures are
// kept for the loaded, cut and unfolded mesh, and each undo or redo must land exactly on one of
// them.
TEST(CCommandLibTaskTest, SelectCutAndUnfoldUndoAndRedoByBatch)
{
  using NJIX::NSelectFixtures::Signature;
  for (const SSeamCase& c : SeamCases()) {
    SCOPED_TRACE(c.name);
    CCommandTableHarness h;
    h.Load(c.faces);
    // Read afresh each time: a cut, and an undo of one, replace the mesh object.
    const auto mesh = [&]() -> const NJIX::CMultiMeshUV& { return h.app.GetLib().GetMultiMesh(); };
    // Collected before the cut, since the ids belong to the mesh as loaded.
    const std::vector<int> seam = EdgesAlong(mesh(), c.onSeam);
    ASSERT_FALSE(seam.empty());
    const auto start = Signature(mesh());
    const unsigned int vertsBefore = mesh().GetVertsNB();

    // One batch: selection and cut posted together; a second batch: the unfold.
    h.Post(JIXID_CMD_SELECT, Table({{"PrimType", NJIX::CRef("Edge")},
                                    {"IDs", NJIX::CRef(seam, NJIX::VP_NONE)},
                                    {"List", NJIX::CRef(true)}, {"Select", NJIX::CRef(true)}}));
    // Posted with no drain since the selection; draining in between would risk splitting the two
    // into separate batches.
    h.Post(JIXID_CMD_CUT, NJIX::CVal(NJIX::VT_TABLE));
    ASSERT_TRUE(h.Drain());
    for (const NJIX::CRef& output : h.port.Published())
      ASSERT_FALSE(output->Exists("ErrorBox")) << output->GetString("ErrorBox");
    // The seam splits its UV vertices.
    EXPECT_GT(mesh().GetVertsNB(), vertsBefore);
    const auto cut = Signature(mesh());
    const NJIX::CRef unfolded = h.Run(JIXID_CMD_UNFOLD, NJIX::CVal(NJIX::VT_TABLE));
    ASSERT_FALSE(unfolded->Exists("ErrorBox")) << unfolded->GetString("ErrorBox");
    EXPECT_TRUE(unfolded->Exists("Mesh"));
    const auto flat = Signature(mesh());
    // If the unfold changed nothing, the undo and redo checks below would pass without proving
    // anything.
    ASSERT_NE(flat, cut);

    const NJIX::CVal none(NJIX::VT_TABLE);
    EXPECT_EQ(h.Run(JIXID_CMD_UNDO, none)->GetString("InfoNNL"), "Undo: Unfold ");
    EXPECT_EQ(Signature(mesh()), cut);
    // A batch is undone from its last task back, so Cut is named before Select; the redo below
    // names Select first.
    const std::string both = h.Run(JIXID_CMD_UNDO, none)->GetString("InfoNNL");
    EXPECT_EQ(both.rfind("Undo: Cut Select", 0), 0u) << both;
    EXPECT_EQ(Signature(mesh()), start);
    // Both batches are undone, so a further undo names no task.
    EXPECT_EQ(h.Run(JIXID_CMD_UNDO, none)->GetString("InfoNNL"), "Undo: ");

    EXPECT_EQ(h.Run(JIXID_CMD_REDO, none)->GetString("InfoNNL").rfind("Redo: Select", 0), 0u);
    EXPECT_EQ(Signature(mesh()), cut);
    EXPECT_EQ(h.Run(JIXID_CMD_REDO, none)->GetString("InfoNNL"), "Redo: Unfold ");
    EXPECT_EQ(Signature(mesh()), flat);
  }
}

TEST(CCommandLibTaskTest, UpdateAndEndWithoutAStoredTaskFailClearly)
{
  struct SCase {
    JIXIDS id;
    std::string message;
  };
  const std::vector<SCase> cases = {
      {JIXID_CMD_LIB_TASK_UPDATE, "There is no task to update: start one first (with an undo history size of 0 "
                                  "no task is kept, so none can be updated)."},
      {JIXID_CMD_LIB_TASK_END, "There is no task to end: start one first (with an undo history size of 0 no "
                               "task is kept, so none can be ended)."},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(NJixIds::MacroName(c.id));
    CCommandTableHarness h;
    // The second argument sets the undo history size to 0, the condition both messages speak of.
    h.Load(NJIX::NFixtures::QuadGrid(2, 2), 0);
    // The deform runs, but the library keeps nothing for later steps.
    const NJIX::CRef started = h.Run(JIXID_CMD_DEFORM, DeformIsland0());
    ASSERT_FALSE(started->Exists("ErrorBox"));
    const auto before = NJIX::NSelectFixtures::Signature(h.app.GetLib().GetMultiMesh());
    const NJIX::CRef output = h.Run(c.id, NJIX::CVal(NJIX::VT_TABLE));
    EXPECT_EQ(output->GetString("ErrorBox"), c.message);
    // -1 means the history holds no entry, even though the deform ran.
    EXPECT_EQ(h.app.GetLib().GetUndoPosition(), -1);
    EXPECT_EQ(NJIX::NSelectFixtures::Signature(h.app.GetLib().GetMultiMesh()), before);
  }
}

// A deform starts the drag, updates move it and an end closes it. All of them work on the one
// stored task, so the undo position stays at 0 and a single undo restores the start.
TEST(CCommandLibTaskTest, ADragOfUpdatesAndAnEndLeavesOneUndoEntry)
{
  using NJIX::NSelectFixtures::Signature;
  CCommandTableHarness h;
  // Two grids set apart give two islands, so the deform of island 0 addresses just a part of the
  // mesh.
  h.Load(NJIX::NFixtures::Joined(NJIX::NFixtures::QuadGrid(2, 2),
                                 NJIX::NFixtures::Moved(NJIX::NFixtures::QuadGrid(2, 2), NJIX::CVector3(5, 0, 0))));
  const auto mesh = [&]() -> const NJIX::CMultiMeshUV& { return h.app.GetLib().GetMultiMesh(); };
  ASSERT_EQ(mesh().GetSubMeshsNB(), 2u);
  const auto start = Signature(mesh());
  // Taken before the drag as the reference for the total shift measured at the end.
  const NJIX::CVector3 corner = mesh().GetSubMesh(0).GetVert(0).GetUVW();

  const NJIX::CRef began = h.Run(JIXID_CMD_DEFORM, DeformIsland0());
  ASSERT_FALSE(began->Exists("ErrorBox")) << began->GetString("ErrorBox");
  const std::int32_t position = h.app.GetLib().GetUndoPosition();
  ASSERT_EQ(position, 0);
  // The stored task must be the deform itself, since the updates that follow act on it.
  EXPECT_NE(dynamic_cast<CCommandDeform*>(h.app.GetLib().SetTask()), nullptr);
  // Offsets are totals from the start, not increments: 0.25, 0.5, 0.75, 1.0, 1.25. If they added
  // up, the five steps and the end would shift the corner by 3.75 + 1.25 = 5.0 instead of 1.25.
  for (int step = 1; step <= 5; ++step) {
    const NJIX::CRef output = h.Run(JIXID_CMD_LIB_TASK_UPDATE, Translation(0.25 * step, 0.0));
    ASSERT_FALSE(output->Exists("ErrorBox")) << output->GetString("ErrorBox");
    // Each step is published on its own, so the views follow the drag.
    EXPECT_TRUE(output->Exists("Mesh"));
  }
  const NJIX::CRef ended = h.Run(JIXID_CMD_LIB_TASK_END, Translation(1.25, 0.0));
  ASSERT_FALSE(ended->Exists("ErrorBox")) << ended->GetString("ErrorBox");
  EXPECT_EQ(h.app.GetLib().GetUndoPosition(), position);
  // Every step re-applies its transform from the UVs the drag began with: the last one stands.
  const NJIX::CVector3 moved = mesh().GetSubMesh(0).GetVert(0).GetUVW();
  EXPECT_NEAR(moved.x - corner.x, 1.25, 1e-9);
  EXPECT_NEAR(moved.y - corner.y, 0.0, 1e-9);
  const auto dragged = Signature(mesh());

  const NJIX::CVal none(NJIX::VT_TABLE);
  EXPECT_EQ(h.Run(JIXID_CMD_UNDO, none)->GetString("InfoNNL"), "Undo: Deform ");
  EXPECT_EQ(Signature(mesh()), start);
  // The second undo finds nothing, which shows that the updates and the end left no entries of
  // their own.
  EXPECT_EQ(h.Run(JIXID_CMD_UNDO, none)->GetString("InfoNNL"), "Undo: ");
  EXPECT_EQ(h.Run(JIXID_CMD_REDO, none)->GetString("InfoNNL"), "Redo: Deform ");
  EXPECT_EQ(Signature(mesh()), dragged);
}

// Each library-task command runs its own task through the queue: no error, and the library keeps it
// for undo when the task is undoable.
TEST(CCommandLibTaskTest, EveryTaskCommandRunsItsTask)
{
  // The process id keeps test processes running at the same time out of each other's folder.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("talvo_lib_task_commands_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string eps = (folder / "layout.eps").string();
  const std::string jpeg = (folder / "layout.jpg").string();
  const NJIX::CRef islands01(std::vector<int>{0, 1}, NJIX::VP_NONE);
  NJIX::CRef properties(NJIX::VT_TABLE);
  properties->Add("Note", NJIX::CRef(1));
  // One command with its expected traces: undoEntries is the number of history entries it leaves,
  // and file is the path it writes, empty when it writes none. Rows that leave out libError expect
  // the library to report no error.
  struct SCase {
    JIXIDS id;
    NJIX::CVal params;
    int undoEntries;
    std::string file;
    // The task's own refusal, when the mesh cannot give it what it needs.
    std::string libError = "";
  };
  const std::vector<SCase> cases = {
      {JIXID_CMD_PACK, Table({}), 1, ""},
      {JIXID_CMD_OPTIMIZE, Table({{"Iterations", NJIX::CRef(2)}}), 1, ""},
      {JIXID_CMD_ISLAND_PROPERTIES, Table({{"IslandIDs", islands01}, {"Properties", properties}}), 1, ""},
      {JIXID_CMD_ISLAND_GROUPS, Table({{"IslandIDs", islands01}, {"GroupPath", NJIX::CRef("RootGroup.Children.Pair")}}), 1, ""},
      {JIXID_CMD_WELD, Table({}), 1, ""},
      {JIXID_CMD_RESET_TO_3D, Table({}), 1, ""},
      {JIXID_CMD_CONSTRAIN, Table({}), 1, ""},
      {JIXID_CMD_MOVE,
       Table({{"PrimType", NJIX::CRef("Island")},
              {"Geometrical", NJIX::CRef("Transform")},
              {"Transform", NJIX::CRef(NJIX::CMatrix3(1, 0, 0.5, 0, 1, 0, 0, 0, 1))}}), 1, ""},
      // A mesh built in code has no UV set to copy from.
      {JIXID_CMD_UVSET, Table({{"Mode", NJIX::CRef("Create")}, {"Name", NJIX::CRef("Second")}}), 0, "",
       "No UVSet is loaded: load a mesh before creating an UVSet."},
      {JIXID_CMD_HIDE, Table({{"PrimType", NJIX::CRef("Island")}, {"UseList", islands01}, {"Hide", NJIX::CRef(true)}}), 1, ""},
      {JIXID_CMD_ISLAND_COPY, Table({{"Mode", NJIX::CRef("CopyCoordinates")}}), 1, ""},
      {JIXID_CMD_SYMMETRY_SET, Table({}), 1, ""},
      {JIXID_CMD_PAINT_MAP, Table({{"MapName", NJIX::CRef("Pin")}, {"WorkingSet", NJIX::CRef("Visible")}}), 1, ""},
      {JIXID_CMD_PS_EXPORT, Table({{"FilePath", NJIX::CRef(eps)}}), 0, eps},
      {JIXID_CMD_RASTER_EXPORT, Table({{"FilePath", NJIX::CRef(jpeg)}}), 0, jpeg},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(NJixIds::MacroName(c.id));
    // A new harness for each command keeps the undo count to what that command alone added.
    CCommandTableHarness h;
    h.Load(NJIX::NFixtures::Joined(NJIX::NFixtures::QuadGrid(2, 2),
                                   NJIX::NFixtures::Moved(NJIX::NFixtures::QuadGrid(2, 2), NJIX::CVector3(5, 0, 0))));
    const NJIX::CRef output = h.Run(c.id, c.params);
    // Failures can surface in three places: ErrorBox and Error in the output, and the library's
    // own message inside LibOutput. A refusal by the task, as for the UV set, shows up in the last
    // one and leaves the first two absent.
    EXPECT_FALSE(output->Exists("ErrorBox")) << output->GetString("ErrorBox");
    EXPECT_FALSE(output->Exists("Error")) << output->GetString("Error");
    ASSERT_TRUE(output->Exists("LibOutput"));
    EXPECT_EQ(NJIX::CTalvoUV::GetErrorString(output->Ref("LibOutput")), c.libError);
    // The position is the index of the latest entry, so adding 1 gives the count: -1 becomes 0
    // entries and 0 becomes 1.
    EXPECT_EQ(h.app.GetLib().GetUndoPosition() + 1, c.undoEntries);
    if (!c.file.empty()) {
      // A size above zero shows that the export wrote content and did not just create the file.
      EXPECT_GT(std::filesystem::file_size(c.file), 0u);
    }
  }
  std::filesystem::remove_all(folder);
}
