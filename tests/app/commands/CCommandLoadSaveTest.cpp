#include "tests/app/commands/CommandTableFixtures.h"
#include "tests/lib/SharedFixtures.h"

#include "app/commands/CCommandLoad.h"
#include "app/commands/CCommandSave.h"
#include "lib/core/CBox3D.h"
#include "lib/io/CMeshIOOBJ.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CVertexUV.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

using apptest::CCommandTableHarness;

namespace {

namespace fs = std::filesystem;

// Three quads in a row; the third has UVs of its own, so the set has two islands.
const char* const kStripObj = "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nv 3 1 0\n"
                              "vt 0 0\nvt 0.25 0\nvt 0.5 0\nvt 0 0.5\nvt 0.25 0.5\nvt 0.5 0.5\n"
                              "vt 0.6 0\nvt 0.9 0\nvt 0.9 0.3\nvt 0.6 0.3\n"
                              "f 1/1 2/2 6/5 5/4\nf 2/2 3/3 7/6 6/5\nf 3/7 4/8 8/9 7/10\n";

// One UV set as the user sees it: per polygon of the file, per corner, its UVW and whether the
// corner's vertex is pinned; per polygon whether its island is hidden and the island's "Packed"
// property (-1 for none).
struct SSet {
  std::string name;
  std::vector<NJIX::CVector3> uvws;
  std::vector<bool> pinned;
  std::vector<bool> hidden;
  std::vector<int> packed;
  bool operator==(const SSet&) const = default;
};

SSet SetOf(const std::string& name, const NJIX::CMultiMeshUV& mesh)
{
  SSet set{name, {}, {}, {}, {}};
  const auto& islandOf = mesh.GetPolyGlobIDToDoubleSubID();
  for (unsigned p = 0; p < mesh.GetPolysNB(); ++p) {
    const NJIX::CPolyUV& poly = mesh.GetPoly(p);
    if (poly.HasProperty(NJIX::CPolyUV::PROPERTY_FILLIN))
      continue;
    for (unsigned k = 0; k < poly.GetVertsNB(); ++k) {
      set.uvws.push_back(poly.GetVert(k).GetUVW());
      set.pinned.push_back(poly.GetVert(k).HasProperty(NJIX::CVertexUV::PROPERTY_PINNED));
    }
    const NJIX::CSubMesh& island = mesh.GetSubMesh(islandOf[p].SubMeshID);
    set.hidden.push_back(!island.HasProperty(NJIX::CSubMesh::PROPERTY_VISIBLE));
    set.packed.push_back(island.Exists("TopoStable.Packed") ? island.GetInt("TopoStable.Packed") : -1);
  }
  return set;
}

// Field by field, so that a failure names what differs. Hidden islands are compared only for files
// that keep them (OBJ does, the FBX island data does not).
void ExpectSameSets(const std::vector<SSet>& got, const std::vector<SSet>& expected, bool withHidden)
{
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t s = 0; s < got.size(); ++s) {
    SCOPED_TRACE(expected[s].name);
    EXPECT_EQ(got[s].name, expected[s].name);
    ASSERT_EQ(got[s].uvws.size(), expected[s].uvws.size());
    for (std::size_t c = 0; c < got[s].uvws.size(); ++c) {
      EXPECT_EQ(got[s].uvws[c].x, expected[s].uvws[c].x) << "corner " << c;
      EXPECT_EQ(got[s].uvws[c].y, expected[s].uvws[c].y) << "corner " << c;
    }
    EXPECT_EQ(got[s].pinned, expected[s].pinned);
    if (withHidden) {
      EXPECT_EQ(got[s].hidden, expected[s].hidden);
    }
    EXPECT_EQ(got[s].packed, expected[s].packed);
  }
}

NJIX::CVal Table(std::initializer_list<std::pair<const char*, NJIX::CRef>> entries)
{
  NJIX::CVal table(NJIX::VT_TABLE);
  for (const auto& [key, value] : entries)
    table.Add(key, value);
  return table;
}

// A load of the file with its UVs and the program's island data.
NJIX::CVal LoadParams(const std::string& path)
{
  return Table({{"File.Path", NJIX::CRef(path)},
                {"File.XYZUVW", NJIX::CRef(true)},
                {"File.UVWProps", NJIX::CRef(true)},
                {"File.ImportGroups", NJIX::CRef(true)}});
}

// A save of every UV set with the island data.
NJIX::CVal SaveParams(const std::string& path)
{
  return Table({{"File.Path", NJIX::CRef(path)}, {"File.UVWProps", NJIX::CRef(true)}});
}

std::string ReadText(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class CCommandLoadSaveTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    std::string pattern = (fs::temp_directory_path() / "talvo_loadsave_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override
  {
    std::error_code ignored;
    fs::permissions(m_dir, fs::perms::owner_all, ignored);
    fs::remove_all(m_dir, ignored);
  }

  std::string Path(const std::string& name) const { return (m_dir / name).string(); }
  std::string Write(const std::string& name, const std::string& text) const
  {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }
  static std::string Fixture(const std::string& name)
  {
    return (fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "fbx" / name).string();
  }

  NJIX::CTalvoUV& Lib() { return h.app.GetLib(); }
  // Every UV set of the library, in the library's order.
  std::vector<SSet> Sets()
  {
    std::vector<SSet> sets;
    const NJIX::CTable& table = std::as_const(Lib()).GetTable("UVSets");
    for (std::size_t i = 0; i < table.Size(); ++i)
      sets.push_back(SetOf(NJIX::CVal::M2H(table.GetNameAt(i)),
                           dynamic_cast<const NJIX::CMultiMeshUV&>(*table.GetAt(i))));
    return sets;
  }
  std::string CurrentSet() { return NJIX::CVal::M2H(std::as_const(Lib()).GetString("CurrentUVSetName")); }

  // Loads through the queue and expects success.
  void LoadOk(const std::string& path)
  {
    const NJIX::CRef output = h.Run(JIXID_CMD_LOAD, LoadParams(path));
    ASSERT_FALSE(output->Exists("ErrorBox")) << output->GetString("ErrorBox");
    ASSERT_FALSE(output->Exists("Error")) << output->GetString("Error");
  }

  // Posts like a running script does: error boxes off, from a thread of its own, waiting for the
  // command's result while the UI thread steps the idle loop.
  NJIX::CRef RunInScript(JIXIDS id, const NJIX::CVal& params)
  {
    CCommand::ErrorBoxEnabled = false;
    NJIX::CRef result;
    std::atomic<bool> done{false};
    std::thread script([&] {
      result = h.app.BGCommand(id, params, true);
      done = true;
      h.port.WakeIdle();
    });
    const bool finished = h.RunUntil([&] { return done.load(); });
    script.join();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(h.Drain());
    CCommand::ErrorBoxEnabled = true;
    return result;
  }

  // What the user could lose: the mesh, its undo history, the flag, the title and the last file.
  struct SState {
    std::vector<SSet> sets;
    std::int32_t undoPosition;
    std::string undoName;
    bool unsaved;
    std::size_t titles;
    std::string lastLoaded;
    bool operator==(const SState&) const = default;
  };
  SState State()
  {
    return {Sets(),
            Lib().GetUndoPosition(),
            Lib().GetUndoTaskName(),
            CCommand::UnSavedWork.load(),
            h.port.titles.size(),
            h.app.GetPrefs().GetString("LastLoadedFile")};
  }

  // The strip loaded, with one selection in its undo history and unsaved work.
  void LoadStripWithHistory()
  {
    LoadOk(Write("strip.obj", kStripObj));
    const NJIX::CRef selected = h.Run(JIXID_CMD_SELECT, Table({{"PrimType", NJIX::CRef("Island")},
                                                                {"IDs", NJIX::CRef(std::vector<int>{0}, NJIX::VP_NONE)},
                                                                {"List", NJIX::CRef(true)},
                                                                {"Select", NJIX::CRef(true)}}));
    ASSERT_FALSE(selected->Exists("ErrorBox"));
    ASSERT_GE(Lib().GetUndoPosition(), 0);
    ASSERT_TRUE(CCommand::UnSavedWork);
  }

  CCommandTableHarness h;
  fs::path m_dir;
};

}

// A mesh with two UV sets, loaded from an OBJ (its second set made in the program) and from an
// FBX file, goes through the queue to an FBX file that holds both sets and their island data, and
// to an OBJ file that holds the current one; both read back the same.
TEST_F(CCommandLoadSaveTest, TwoUVSetsRoundTripThroughTheQueue)
{
  struct SCase {
    const char* name;
    std::function<std::string()> source;
    // Makes the second set (when the file has one only).
    bool createSecond;
  };
  const SCase cases[] = {
      {"obj", [&] { return Write("strip.obj", kStripObj); }, true},
      {"fbx", [&] { return Fixture("multi_uv_ngons.fbx"); }, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = c.source();
    TALVO_SKIP_WITHOUT_SHARED(fs::path(source).parent_path());
    CCommand::UnSavedWork = true;
    LoadOk(source);
    EXPECT_FALSE(CCommand::UnSavedWork) << "a loaded file is saved work";
    EXPECT_EQ(h.port.titles.back(), source);
    EXPECT_EQ(h.app.GetPrefs().GetString("LastLoadedFile"), source);
    if (c.createSecond) {
      const NJIX::CRef created =
          h.Run(JIXID_CMD_UVSET, Table({{"Mode", NJIX::CRef("Create")}, {"Name", NJIX::CRef("Second")}}));
      ASSERT_FALSE(created->Exists("ErrorBox")) << created->GetString("ErrorBox");
    }
    ASSERT_EQ(Sets().size(), 2u);

    // Island data in the current set: a pinned vertex, an island property and a hidden island.
    NJIX::CMultiMeshUV& mesh = Lib().GetMultiMesh();
    mesh.GetVert(0).SetProperty(NJIX::CVertexUV::PROPERTY_PINNED);
    mesh.GetSubMesh(0).Add("TopoStable.Packed", NJIX::CRef(7));
    mesh.GetSubMesh(mesh.GetSubMeshsNB() - 1).UnSetProperty(NJIX::CSubMesh::PROPERTY_VISIBLE);
    CCommand::UnSavedWork = true;
    const std::vector<SSet> before = Sets();
    const std::string current = CurrentSet();
    ASSERT_NE(before[0], before[1]);

    const std::string fbx = Path(std::string(c.name) + "_saved.fbx");
    const NJIX::CRef saved = h.Run(JIXID_CMD_SAVE, SaveParams(fbx));
    ASSERT_FALSE(saved->Exists("ErrorBox")) << saved->GetString("ErrorBox");
    EXPECT_EQ(saved->GetString("ObjFilePath"), fbx);
    EXPECT_FALSE(CCommand::UnSavedWork);
    EXPECT_EQ(h.port.titles.back(), fbx);

    const std::string obj = Path(std::string(c.name) + "_saved.obj");
    ASSERT_FALSE(h.Run(JIXID_CMD_SAVE, SaveParams(obj))->Exists("ErrorBox"));

    LoadOk(fbx);
    ExpectSameSets(Sets(), before, false);
    LoadOk(obj);
    std::vector<SSet> currentOnly;
    for (const SSet& set : before)
      if (set.name == current)
        currentOnly.push_back(set);
    // The OBJ file names its one set "Default".
    currentOnly.at(0).name = "Default";
    ExpectSameSets(Sets(), currentOnly, true);
  }
}

// A load that fails changes nothing the user has: mesh, UV sets, undo history, unsaved flag, title
// and last loaded file. Outside a script the error shows in a box (the library's message and one
// blank); in a script no box, and the call answers the import's output with its "Error".
TEST_F(CCommandLoadSaveTest, AFailedLoadKeepsEverything)
{
  struct SCase {
    const char* name;
    std::function<std::string()> path;
    const char* messageStart;
  };
  const SCase cases[] = {
      {"missing file", [&] { return Path("absent.obj"); }, "File not found: "},
      {"face index past the positions", [&] { return Write("broken.obj", "v 0 0 0\nv 1 0 0\nf 1 2 9\n"); },
       "Something is wrong with the polygon list"},
      {"file of another format", [&] { return Write("text.fbx", "not a mesh file\n"); }, ""},
  };
  LoadStripWithHistory();
  for (const bool script : {false, true})
    for (const SCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (script ? " in a script" : ""));
      const std::string path = c.path();
      const SState before = State();
      const std::size_t boxes = h.port.Boxes().size();
      const std::size_t errors = h.port.LinesOf(CAppPort::LOG_ERROR).size();
      NJIX::CRef result;
      if (script) {
        result = RunInScript(JIXID_CMD_LOAD, LoadParams(path));
        EXPECT_EQ(h.port.Boxes().size(), boxes);
      } else {
        const NJIX::CRef output = h.Run(JIXID_CMD_LOAD, LoadParams(path));
        result = output->Ref("LibOutput");
        const std::vector<std::string> shown = h.port.BoxTexts(CAppPort::BOX_ERROR);
        ASSERT_EQ(h.port.Boxes().size(), boxes + 1);
        EXPECT_EQ(shown.back(), NJIX::CTalvoUV::GetErrorString(result) + " ");
        EXPECT_FALSE(output->Exists("ObjFilePath"));
        EXPECT_FALSE(output->Exists("Mesh"));
      }
      ASSERT_TRUE(NJIX::CTalvoUV::HasError(result));
      EXPECT_EQ(NJIX::CTalvoUV::GetErrorString(result).rfind(c.messageStart, 0), 0u)
          << NJIX::CTalvoUV::GetErrorString(result);
      const std::vector<std::string> lines = h.port.LinesOf(CAppPort::LOG_ERROR);
      ASSERT_GT(lines.size(), errors);
      EXPECT_EQ(lines[errors], "ERROR: " + NJIX::CTalvoUV::GetErrorString(result));
      EXPECT_EQ(State(), before);
      // The history still undoes the selection made before.
      EXPECT_EQ(Lib().GetUndoTaskName(), before.undoName);
    }
  // A load that throws (island data naming a polygon the mesh lacks) keeps everything too.
  const SState before = State();
  NJIX::CRef props(NJIX::VT_TABLE);
  props->Add("Mesh.Islands.0.PolyIDs", NJIX::CRef(std::vector<int>{1, 99}));
  props->Add("Mesh.Islands.0.TopoStable.Packed", NJIX::CRef(1));
  const std::string bad = Write("bad-islands.obj", kStripObj + NJIX::CMeshIOOBJ::WriteProperties(props, 100));
  const NJIX::CRef output = h.Run(JIXID_CMD_LOAD, LoadParams(bad));
  EXPECT_TRUE(output->Exists("ErrorBox"));
  EXPECT_EQ(State(), before);
}

// A load reports its file and rebuilds every view; "__Focus" frames what the views show; a load of
// arrays reports no file and leaves the work unsaved; mended topology shows no box.
TEST_F(CCommandLoadSaveTest, ALoadReportsItsFileFocusAndTopology)
{
  NJIX::CVal focus = LoadParams(Write("strip.obj", kStripObj));
  focus.Add("__Focus", NJIX::CRef(true));
  CCommand::UnSavedWork = true;
  const NJIX::CRef loaded = h.Run(JIXID_CMD_LOAD, focus);
  EXPECT_EQ(loaded->GetString("ObjFilePath"), Path("strip.obj"));
  EXPECT_TRUE(loaded->Exists("Mesh"));
  EXPECT_TRUE(loaded->Exists("SymPlane"));
  EXPECT_FALSE(CCommand::UnSavedWork);
  ASSERT_TRUE(loaded->Exists("BBox3D"));
  ASSERT_TRUE(loaded->Exists("BBoxUV"));
  const NJIX::CBox3D box3D = loaded->GetBox3D("BBox3D");
  EXPECT_EQ(box3D.GetXDim(), 3.0);
  const NJIX::CBox3D boxUV = loaded->GetBox3D("BBoxUV");
  EXPECT_DOUBLE_EQ(boxUV.GetXMax(), 0.9);
  ASSERT_EQ(h.port.framed.size(), 2u);

  // Arrays: one triangle.
  const NJIX::CVal data = Table({{"Data.PolySizes", NJIX::CRef(std::vector<int>{3})},
                                 {"Data.PolyXYZIDs", NJIX::CRef(std::vector<int>{0, 1, 2})},
                                 {"Data.CoordsXYZ", NJIX::CRef(std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0})},
                                 {"Data.PolyUVWIDs", NJIX::CRef(std::vector<int>{0, 1, 2})},
                                 {"Data.CoordsUVW", NJIX::CRef(std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0})}});
  const std::size_t titles = h.port.titles.size();
  const NJIX::CRef fromData = h.Run(JIXID_CMD_LOAD, data);
  ASSERT_FALSE(fromData->Exists("ErrorBox")) << fromData->GetString("ErrorBox");
  EXPECT_FALSE(fromData->Exists("ObjFilePath"));
  EXPECT_FALSE(fromData->Exists("BBox3D"));
  EXPECT_TRUE(fromData->Exists("Mesh"));
  EXPECT_TRUE(CCommand::UnSavedWork);
  EXPECT_EQ(h.port.titles.size(), titles);
  EXPECT_EQ(Lib().GetMultiMesh().GetPolysNB(), 1u);

  // Two faces over the same three corners: mended on reading, a warning without a box.
  const std::size_t boxes = h.port.Boxes().size();
  const NJIX::CRef mended = h.Run(JIXID_CMD_LOAD, LoadParams(Write("twice.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                                                                "v 1 1 0\nf 1 2 3\nf 1 2 3\n"
                                                                                "f 2 4 3\n")));
  EXPECT_FALSE(mended->Exists("WarningBox"));
  EXPECT_FALSE(mended->Exists("ErrorBox"));
  EXPECT_EQ(h.port.Boxes().size(), boxes);
  EXPECT_EQ(NJIX::CTalvoUV::GetWarningCode(mended->Ref("LibOutput")), 6);
  EXPECT_EQ(mended->GetString("ObjFilePath"), Path("twice.obj"));
  // The records go to the log instead.
  const std::vector<std::string> warnings = h.port.LinesOf(CAppPort::LOG_WARNING);
  ASSERT_GE(warnings.size(), 2u);
  EXPECT_EQ(warnings[warnings.size() - 2], "WARNING: Input polygon mesh data has some topology error(s)");
  EXPECT_EQ(warnings.back().rfind("in 3D polygons", 0), 0u) << warnings.back();
}

// A save clears the unsaved-work flag only when it wrote the user's file: a copy written without
// becoming the current file (the auto-save) or arrays taken out of the library leave it as it was.
TEST_F(CCommandLoadSaveTest, OnlyASaveOfTheUsersFileClearsTheUnsavedFlag)
{
  struct SCase {
    const char* name;
    std::function<NJIX::CVal()> params;
    bool unsavedBefore;
    bool unsavedAfter;
    bool reportsPath;
    bool written;
  };
  const SCase cases[] = {
      {"save", [&] { return SaveParams(Path("a.obj")); }, true, false, true, true},
      {"save of saved work", [&] { return SaveParams(Path("b.obj")); }, false, false, true, true},
      {"auto-save",
       [&] {
         NJIX::CVal p = SaveParams(Path("auto.fbx"));
         p.Add("__DontUpdateGUIFilePath", NJIX::CRef(true));
         return p;
       },
       true, true, false, true},
      {"auto-save of saved work",
       [&] {
         NJIX::CVal p = SaveParams(Path("auto2.fbx"));
         p.Add("__DontUpdateGUIFilePath", NJIX::CRef(true));
         return p;
       },
       false, false, false, true},
      {"arrays", [] { return Table({{"Data", NJIX::CRef(NJIX::VT_TABLE)}}); }, true, true, false, false},
  };
  LoadStripWithHistory();
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CCommand::UnSavedWork = c.unsavedBefore;
    const std::size_t titles = h.port.titles.size();
    const std::uint64_t serial = CCommandSave::LastOutcome().serial;
    const NJIX::CVal params = c.params();
    const NJIX::CRef output = h.Run(JIXID_CMD_SAVE, params);
    ASSERT_FALSE(output->Exists("ErrorBox")) << output->GetString("ErrorBox");
    EXPECT_EQ(CCommand::UnSavedWork.load(), c.unsavedAfter);
    EXPECT_EQ(output->Exists("ObjFilePath"), c.reportsPath);
    EXPECT_EQ(h.port.titles.size(), titles + (c.reportsPath ? 1 : 0));
    const CCommandSave::SOutcome outcome = CCommandSave::LastOutcome();
    EXPECT_EQ(outcome.serial, serial + 1);
    EXPECT_EQ(outcome.written, c.written);
    if (c.written) {
      EXPECT_EQ(outcome.path, params.GetString("File.Path"));
      EXPECT_TRUE(fs::exists(outcome.path));
    }
  }
}

// A save that fails keeps the file that was there, leaves the flag set and the title as it was,
// shows the library's message in a box (no blank added) or, in a script, answers it.
TEST_F(CCommandLoadSaveTest, AFailedSaveKeepsTheFlagAndThePreviousFile)
{
  LoadStripWithHistory();
  const std::string previousText = "previous contents\n";
  struct SCase {
    const char* name;
    std::function<NJIX::CVal()> params;
    // The target that holds a previous file (empty for none).
    std::string target;
    const char* message;
  };
  std::vector<SCase> cases = {
      {"folder missing", [&] { return SaveParams(Path("no/such/folder/x.obj")); }, "",
       "Failed to open file for writing, please check file path integrity and access rights."},
      {"empty path", [&] { return SaveParams(""); }, "",
       "Failed to open file for writing, because of a misformed file path."},
      {"a folder in the way", [&] { return SaveParams(Path("taken.obj")); }, "",
       "Failed to open file for writing, please check file path integrity and access rights."},
  };
  fs::create_directory(Path("taken.obj"));
  fs::create_directory(Path("locked"));
  // Without the right to write (meaningless for a superuser, who writes anyway).
  if (geteuid() != 0)
    cases.push_back({"read-only folder", [&] { return SaveParams(Path("locked/kept.obj")); }, Path("locked/kept.obj"),
                     "Failed to open file for writing, please check file path integrity and access rights."});
  std::ofstream(Path("locked/kept.obj")) << previousText;
  fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec);

  for (const bool script : {false, true})
    for (const SCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (script ? " in a script" : ""));
      CCommand::UnSavedWork = true;
      const SState before = State();
      const std::size_t boxes = h.port.Boxes().size();
      const std::uint64_t serial = CCommandSave::LastOutcome().serial;
      NJIX::CRef result;
      if (script) {
        result = RunInScript(JIXID_CMD_SAVE, c.params());
        EXPECT_EQ(h.port.Boxes().size(), boxes);
      } else {
        const NJIX::CRef output = h.Run(JIXID_CMD_SAVE, c.params());
        result = output->Ref("LibOutput");
        ASSERT_EQ(h.port.Boxes().size(), boxes + 1);
        EXPECT_EQ(h.port.BoxTexts(CAppPort::BOX_ERROR).back(), c.message);
        EXPECT_FALSE(output->Exists("ObjFilePath"));
      }
      EXPECT_EQ(NJIX::CTalvoUV::GetErrorString(result), c.message);
      EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_ERROR).back(), std::string("ERROR: ") + c.message);
      EXPECT_EQ(State(), before);
      EXPECT_TRUE(CCommand::SomeWorkNeedToBeSaved());
      EXPECT_EQ(CCommandSave::LastOutcome().serial, serial + 1);
      EXPECT_FALSE(CCommandSave::LastOutcome().written);
      if (!c.target.empty()) {
        EXPECT_EQ(ReadText(c.target), previousText);
      }
    }

  // A save that throws (nothing to export from an empty library) keeps the flag too.
  const std::string kept = Write("kept.obj", previousText);
  Lib().Reset();
  CCommand::UnSavedWork = true;
  const NJIX::CRef output = h.Run(JIXID_CMD_SAVE, SaveParams(kept));
  EXPECT_TRUE(output->Exists("ErrorBox"));
  EXPECT_TRUE(CCommand::UnSavedWork);
  EXPECT_FALSE(CCommandSave::LastOutcome().written);
  EXPECT_EQ(ReadText(kept), previousText);
}

// The layout pictures add nothing of their own and leave the work unsaved. The PostScript writer
// reports a failure in its output: an "ERROR: " line and no box, and a script gets the "Error" and
// goes on. The JPEG writer throws: a box, or in a script the "Error" of the whole output.
TEST_F(CCommandLoadSaveTest, LayoutExportsLeaveTheWorkUnsavedAndReportFailures)
{
  LoadStripWithHistory();
  struct SCase {
    const char* name;
    JIXIDS id;
    const char* file;
    bool failureThrows;
  };
  const SCase cases[] = {
      {"postscript", JIXID_CMD_PS_EXPORT, "layout.eps", false},
      {"jpeg", JIXID_CMD_RASTER_EXPORT, "layout.jpg", true},
  };
  for (const SCase& c : cases)
    for (const bool script : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (script ? " in a script" : ""));
      const auto run = [&](const std::string& path) {
        const NJIX::CVal params = Table({{"FilePath", NJIX::CRef(path)}});
        if (script)
          return RunInScript(c.id, params);
        const NJIX::CRef output = h.Run(c.id, params);
        return output->Exists("LibOutput") ? output->Ref("LibOutput") : output;
      };
      CCommand::UnSavedWork = false;
      const NJIX::CRef done = run(Path(c.file));
      EXPECT_FALSE(done->Exists("Error"));
      EXPECT_TRUE(fs::exists(Path(c.file)));
      EXPECT_TRUE(CCommand::UnSavedWork);
      fs::remove(Path(c.file));

      CCommand::UnSavedWork = false;
      const std::size_t boxes = h.port.Boxes().size();
      const std::size_t errors = h.port.LinesOf(CAppPort::LOG_ERROR).size();
      const NJIX::CRef failed = run(Path("no/such/folder/") + c.file);
      EXPECT_TRUE(CCommand::UnSavedWork);
      EXPECT_FALSE(fs::exists(Path("no")));
      if (c.failureThrows && !script) {
        ASSERT_EQ(h.port.Boxes().size(), boxes + 1);
        EXPECT_NE(h.port.BoxTexts(CAppPort::BOX_ERROR).back().find("no/such/folder"), std::string::npos);
        continue;
      }
      EXPECT_EQ(h.port.Boxes().size(), boxes);
      ASSERT_TRUE(failed->Exists("Error"));
      const std::string message = c.failureThrows ? failed->GetString("Error") : NJIX::CTalvoUV::GetErrorString(failed);
      const std::vector<std::string> lines = h.port.LinesOf(CAppPort::LOG_ERROR);
      ASSERT_GT(lines.size(), errors);
      EXPECT_EQ(lines[errors], "ERROR: " + message);
    }
}
