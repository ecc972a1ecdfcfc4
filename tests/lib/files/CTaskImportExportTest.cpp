#include "tests/lib/TaskFixtures.h"
#include "tests/lib/SharedFixtures.h"

#include "lib/core/CEx.h"
#include "lib/core/NMiscTools.h"
#include "lib/core/NParallel.h"
#include "lib/core/TaskConstants.h"
#include "lib/files/CTaskImportExport.h"
#include "lib/files/NReadAhead.h"
#include "lib/io/CMeshIO.h"
#include "lib/islands/CDataMap.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/lib/XzFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace NJIX {
namespace {

namespace fs = std::filesystem;
using NTaskFixtures::InitTask;

// Fails every write of a file replacement as the file system would with this errno.
int g_writeError = 0;
std::ptrdiff_t FailingWrite(int, const void*, std::size_t) {
  errno = g_writeError;
  return -1;
}

// UV of file UV id i (1-based), with all the digits a double holds.
CVector3 FileUV(unsigned i) { return CVector3(0.1 + i * 0.0123456789012345, 0.2 + i * 0.0234567890123456, 0.0); }

// A strip of three quads (the third one on its own UV island, cut along x = 2) and a separate quad:
// 2 islands in 3D, 3 in UV. Positions carry digits a 7-digit writer would lose.
std::string StripFile() {
  std::ostringstream out;
  out.precision(17);
  out << "mtllib scene.mtl\no part.one\ng left.side\n";
  for (unsigned y = 0; y < 2; ++y)
    for (unsigned x = 0; x < 4; ++x) out << "v " << x + 0.123456789 << " " << y << " 0\n";
  for (unsigned i = 1; i <= 16; ++i) out << "vt " << FileUV(i).x << " " << FileUV(i).y << "\n";
  out << "f 1/1 2/2 6/6 5/5\nf 2/2 3/3 7/7 6/6\nf 3/9 4/10 8/11 7/12\n";
  out << "o part.two\n";
  out << "v 10 0 0\nv 11 0 0\nv 11 1 0\nv 10 1 0\n";
  out << "f 9/13 10/14 11/15 12/16\n";
  return out.str();
}

class CTaskImportExportTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "talvo_files_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_Dir = pattern;
    CDataRepport report;
    library.Do(InitTask(5), report);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_Dir, ignored);
  }
  std::string Path(const std::string& name) const { return (m_Dir / name).string(); }
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }
  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  CRef Run(CTask* task) {
    CDataRepport report;
    return library.Do(CRef(task), report);
  }
  // Kept corners (polygon, corner pairs and their UVWs) loaded onto the mesh in place.
  CRef LoadKeptCorners(const std::vector<int>& ids, const std::vector<double>& uvws) {
    CRef table(VT_TABLE);
    table->Add("PolyVertIDs", CRef(ids));
    table->Add("UVWs", CRef(uvws));
    library.Add("Mesh.Tmp.AutoSelect.UVW", table, true);
    CRef params(VT_TABLE);
    params->Add("Data.CoordsUVWInternalPath", CRef(std::string("Mesh.Tmp.AutoSelect.UVW")));
    return Run(new CTaskImport(params));
  }
  CRef Import(const std::string& path, bool props = true, const std::string& extra = {}) {
    CRef params(VT_TABLE);
    params->Add("File.Path", CRef(path));
    params->Add("File.XYZUVW", CRef(true));
    if (props) params->Add("File.UVWProps", CRef(true));
    params->Add("File.ImportGroups", CRef(true));
    if (!extra.empty()) params->Add(extra, CRef(true));
    return Run(new CTaskImport(params));
  }
  CRef Export(const std::string& path, bool props = true) {
    CRef params(VT_TABLE);
    params->Add("File.Path", CRef(path));
    if (props) params->Add("File.UVWProps", CRef(true));
    return Run(new CTaskExport(params));
  }
  CMultiMeshUV& Mesh() { return library.GetMultiMesh(); }
  std::vector<CVector3> UVWs() {
    std::vector<CVector3> out;
    for (unsigned v = 0; v < Mesh().GetVertsNB(); ++v) out.push_back(Mesh().GetVert(v).GetUVW());
    return out;
  }
  std::vector<CVector3> Positions() {
    std::vector<CVector3> out;
    for (unsigned v = 0; v < Mesh().GetVertsNB(); ++v) out.push_back(Mesh().GetVert(v).Get3D());
    return out;
  }
  static void ExpectBitExact(const std::vector<CVector3>& a, const std::vector<CVector3>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].x, b[i].x) << i;
      EXPECT_EQ(a[i].y, b[i].y) << i;
      EXPECT_EQ(a[i].z, b[i].z) << i;
    }
  }
  unsigned EdgeOf(unsigned a, unsigned b) {
    const unsigned e = Mesh().FindEdgeID(a, b);
    if (e == NO_PRIM_ID) throw CEx("no edge " + std::to_string(a) + "-" + std::to_string(b));
    return e;
  }

  CTalvoUV library;
  fs::path m_Dir;
};

TEST_F(CTaskImportExportTest, ImportBuildsTheMeshAndOneMeshPerUVSet) {
  const CRef out = Import(Write("strip.obj", StripFile()));
  EXPECT_FALSE(CTalvoUV::HasError(out)) << CTalvoUV::GetErrorString(out);
  EXPECT_FALSE(CTalvoUV::HasWarning(out)) << CTalvoUV::GetWarningString(out);
  EXPECT_EQ(std::as_const(library).GetString("CurrentUVSetName"), "Default");
  EXPECT_EQ(std::as_const(library).GetTable("UVSets").Size(), 1u);
  EXPECT_EQ(Mesh().GetSubMeshsNB(), 3u);
  EXPECT_EQ(std::as_const(Mesh()).GetInts("RootGroup.IslandIDs"), (std::vector<int>{0, 1, 2}));
  EXPECT_NO_THROW(library.VerifAdress());
  // Every vertex carries the UV of its file corners.
  const CMeshIO& io = library.GetMeshIO();
  for (unsigned p = 0; p < 4; ++p)
    for (unsigned k = 0; k < 4; ++k) {
      const unsigned uvID = io.GetUVSet(0).m_PolyUVWIDs[p][k];
      const CVector3 uvw = Mesh().GetPoly(p).GetVert(k).GetUVW();
      EXPECT_EQ(uvw.x, FileUV(uvID + 1).x);
      EXPECT_EQ(uvw.y, FileUV(uvID + 1).y);
    }
  // The seam between the second and third quads has twins on both sides.
  const CEdgeUV& seam = Mesh().GetEdge(Mesh().GetPoly(1).GetEdgeID(1));
  ASSERT_EQ(seam.GetTrisNB(), 1u);
  ASSERT_NE(seam.GetSisterEdgeID(), NO_PRIM_ID);
  EXPECT_EQ(Mesh().GetEdge(seam.GetSisterEdgeID()).GetSisterEdgeID(), seam.GetID());
  // Names become tree keys with their dots replaced.
  EXPECT_EQ(std::as_const(Mesh()).GetStrings("ObjectsNames"),
            (std::vector<std::string>{"DefaultObject", "part:one", "part:two"}));
  EXPECT_TRUE(std::as_const(Mesh()).Exists("PolyGroups.left:side"));
}

// A save of the very file being loaded that was killed left its temporary file: loading the file
// removes it once it is stale, and leaves a fresh one (a save in progress elsewhere) alone.
TEST_F(CTaskImportExportTest, LoadingAFileRemovesTheStaleTemporaryFilesOfItsSaves) {
  const std::string path = Write("strip.obj", StripFile());
  const std::string stale = Write(".talvo_strip.obj_4242_0.part", "partial");
  const std::string fresh = Write(".talvo_strip.obj_4242_1.part", "partial");
  const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, stale.c_str(), times, 0), 0);
  ASSERT_FALSE(CTalvoUV::HasError(Import(path)));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh));
}

// A read started ahead (at start-up) stands for the import's own only for the same file, unchanged
// since, read with the same up axis; the mesh is the same either way.
TEST_F(CTaskImportExportTest, AReadAheadStandsForTheReadOfTheSameUnchangedFile) {
  const auto withoutComments = [](const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);)
      if (line.empty() || line[0] != '#') out += line + "\n";
    return out;
  };
  // The mesh of a file as the import reads it itself: its positions and its save.
  const auto saved = [&](const std::string& path, const std::string& axisKey) {
    CRef params(VT_TABLE);
    params->Add("File.Path", CRef(path));
    params->Add("File.XYZUVW", CRef(true));
    params->Add("File.UVWProps", CRef(true));
    if (!axisKey.empty()) params->Add("File.UpAxis", CRef(axisKey));
    const CRef out = Run(new CTaskImport(params));
    EXPECT_FALSE(CTalvoUV::HasError(out)) << CTalvoUV::GetErrorString(out);
    // The positions as loaded (the save writes them back in the file's axes), then the saved file.
    std::ostringstream text;
    text.precision(17);
    for (const CVector3& p : Positions()) text << p.x << ' ' << p.y << ' ' << p.z << '\n';
    const std::string target = Path("saved.obj");
    EXPECT_FALSE(CTalvoUV::HasError(Export(target)));
    return text.str() + withoutComments(ReadText(target));
  };
  const std::string path = Write("strip.obj", StripFile());
  const std::string other = Write("other.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  const std::string direct = saved(path, "");
  const std::string directZ = saved(path, "z");
  ASSERT_NE(direct, directZ);
  struct SCase {
    const char* name;
    std::string started;
    NGeo::UP_AXIS startedAxis;
    std::string axisKey;
    bool taken;
    const std::string* expected;
  };
  const SCase cases[] = {
      {"the same file", path, NGeo::UP_AXIS::y, "", true, &direct},
      {"another file", other, NGeo::UP_AXIS::y, "", false, &direct},
      {"another up axis", path, NGeo::UP_AXIS::y, "z", false, &directZ},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const unsigned taken = NReadAhead::Testing::Taken();
    NReadAhead::Start(c.started, c.startedAxis);
    EXPECT_EQ(saved(path, c.axisKey), *c.expected);
    EXPECT_EQ(NReadAhead::Testing::Taken() - taken, c.taken ? 1u : 0u);
    // Taken or not, the read is gone.
    EXPECT_EQ(saved(path, ""), direct);
    EXPECT_EQ(NReadAhead::Testing::Taken() - taken, c.taken ? 1u : 0u);
  }
  // A read that failed is not taken: the import meets the fault itself and says so in its words.
  const std::string bad = Write("bad.obj", "v 0 0 0\nf 1 2 7\n");
  const CRef alone = Import(bad);
  ASSERT_TRUE(CTalvoUV::HasError(alone));
  const unsigned beforeBad = NReadAhead::Testing::Taken();
  NReadAhead::Start(bad, NGeo::UP_AXIS::y);
  const CRef ahead = Import(bad);
  EXPECT_EQ(CTalvoUV::GetErrorString(ahead), CTalvoUV::GetErrorString(alone));
  EXPECT_EQ(NReadAhead::Testing::Taken(), beforeBad);
  // A file rewritten after the read started is read again: the mesh is the new one.
  NReadAhead::Start(path, NGeo::UP_AXIS::y);
  std::string changed = StripFile();
  changed.replace(changed.find("v 0.123456789 0 0"), 17, "v 5.5 0 0");
  Write("strip.obj", changed);
  const std::string after = saved(path, "");
  EXPECT_NE(after, direct);
  EXPECT_NE(after.find("v 5.5 0 0"), std::string::npos);
}

// The meshes built ahead with the read, for the parameters of the load to come, stand for the
// load's own builds only for those parameters and that unchanged file: the mesh, the islands and
// the load's warnings are those of the import alone, whichever way it went.
TEST_F(CTaskImportExportTest, MeshesBuiltAheadAreThoseOfTheImportInTurn) {
  const auto paramsOf = [](const std::string& path, const std::vector<std::string>& flags) {
    CRef params(VT_TABLE);
    params->Add("File.Path", CRef(path));
    for (const std::string& flag : flags) params->Add(flag, CRef(true));
    return params;
  };
  // What a load gives: its warning, the islands, the sets' trees (island data, groups, names) and
  // the saved file with the positions as loaded.
  const auto outcome = [&](const CRef& params) {
    const CRef out = Run(new CTaskImport(params));
    EXPECT_FALSE(CTalvoUV::HasError(out)) << CTalvoUV::GetErrorString(out);
    std::ostringstream text;
    std::as_const(library).Get("UVSets").WriteTo(text);
    text.precision(17);
    text << CTalvoUV::GetWarningString(out) << '\n' << Mesh().GetSubMeshsNB() << " islands\n";
    for (const CVector3& p : Positions()) text << p.x << ' ' << p.y << ' ' << p.z << '\n';
    const std::string target = Path("saved.obj");
    EXPECT_FALSE(CTalvoUV::HasError(Export(target)));
    std::istringstream saved(ReadText(target));
    for (std::string line; std::getline(saved, line);)
      if (line.empty() || line[0] != '#') text << line << '\n';
    return text.str();
  };
  const std::string strip = Write("strip.obj", StripFile());
  // Two fans at one corner: the import mends it and warns.
  const std::string bowTie =
      Write("bowtie.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv -1 0 0\nv 0 -1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                          "f 1/1 2/2 3/3\nf 1/1 4/2 5/3\n");
  // A file with island data: the strip saved with its groups and properties.
  ASSERT_FALSE(CTalvoUV::HasError(Import(strip)));
  Mesh().GetSubMesh(1).UnSetProperty(CSubMesh::PROPERTY_VISIBLE);
  const std::string withData = Path("with-data.obj");
  ASSERT_FALSE(CTalvoUV::HasError(Export(withData)));
  const std::vector<std::string> full = {"File.XYZUVW", "File.UVWProps", "File.ImportGroups"};
  struct SCase {
    const char* name;
    std::string path;
    std::vector<std::string> startedFor;
    std::vector<std::string> loadedWith;
    bool built;
  };
  const SCase cases[] = {
      {"seams and groups", strip, full, full, true},
      {"a mended corner", bowTie, full, full, true},
      {"island data", withData, full, full, true},
      {"the caller's own marks differ", strip, full, {"File.XYZUVW", "File.UVWProps", "File.ImportGroups", "__Focus"},
       true},
      {"loaded without the island data", withData, full, {"File.XYZUVW", "File.ImportGroups"}, false},
      {"loaded without the groups", strip, full, {"File.XYZUVW", "File.UVWProps"}, false},
      {"positions only", strip, {"File.XYZ", "File.ImportGroups"}, {"File.XYZ", "File.ImportGroups"}, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string alone = outcome(paramsOf(c.path, c.loadedWith));
    const unsigned taken = NReadAhead::Testing::Taken();
    const unsigned built = NReadAhead::Testing::TakenBuilt();
    NReadAhead::Start(c.path, NGeo::UP_AXIS::y, paramsOf(c.path, c.startedFor));
    EXPECT_EQ(outcome(paramsOf(c.path, c.loadedWith)), alone);
    EXPECT_EQ(NReadAhead::Testing::Taken() - taken, 1u);
    EXPECT_EQ(NReadAhead::Testing::TakenBuilt() - built, c.built ? 1u : 0u);
  }
  // A read started before the parameters can be made waits for them after its plan; a load (or a
  // drop) that comes first takes the read alone.
  {
    const std::string alone = outcome(paramsOf(strip, full));
    const unsigned taken = NReadAhead::Testing::Taken();
    const unsigned built = NReadAhead::Testing::TakenBuilt();
    NReadAhead::Start(strip, NGeo::UP_AXIS::y, CRef(), true);
    NReadAhead::BuildFor(paramsOf(strip, full));
    EXPECT_EQ(outcome(paramsOf(strip, full)), alone);
    NReadAhead::Start(strip, NGeo::UP_AXIS::y, CRef(), true);
    EXPECT_EQ(outcome(paramsOf(strip, full)), alone);
    NReadAhead::Start(strip, NGeo::UP_AXIS::y, CRef(), true);
    NReadAhead::Drop();
    EXPECT_EQ(NReadAhead::Testing::Taken() - taken, 2u);
    EXPECT_EQ(NReadAhead::Testing::TakenBuilt() - built, 1u);
  }
  // A file changed between the read and the load is neither read nor built from the read.
  const unsigned taken = NReadAhead::Testing::Taken();
  NReadAhead::Start(strip, NGeo::UP_AXIS::y, paramsOf(strip, full));
  std::string changed = StripFile();
  changed.replace(changed.find("v 0.123456789 0 0"), 17, "v 5.5 0 0");
  // The change comes after the build.
  NReadAhead::Testing::Finish();
  Write("strip.obj", changed);
  const std::string after = outcome(paramsOf(strip, full));
  EXPECT_EQ(NReadAhead::Testing::Taken(), taken);
  EXPECT_NE(after.find("v 5.5 0 0"), std::string::npos);
  EXPECT_EQ(after, outcome(paramsOf(strip, full)));
  // A bad file is built by nobody ahead: the load says what is wrong, in its words.
  const std::string bad = Write("bad.obj", "v 0 0 0\nf 1 2 7\n");
  const CRef alone = Run(new CTaskImport(paramsOf(bad, full)));
  ASSERT_TRUE(CTalvoUV::HasError(alone));
  NReadAhead::Start(bad, NGeo::UP_AXIS::y, paramsOf(bad, full));
  EXPECT_EQ(CTalvoUV::GetErrorString(Run(new CTaskImport(paramsOf(bad, full)))), CTalvoUV::GetErrorString(alone));
}

TEST_F(CTaskImportExportTest, RoundTripThroughAFileRestoresTheIslandData) {
  ASSERT_FALSE(CTalvoUV::HasError(Import(Write("strip.obj", StripFile()))));
  CMultiMeshUV& mesh = Mesh();
  ASSERT_EQ(mesh.GetSubMeshsNB(), 3u);
  // Pins, constraints, a group below the tile, a hidden island, an island property, a symmetry
  // plane and a vertex map.
  mesh.GetVert(0).SetProperty(CVertexUV::PROPERTY_PINNED);
  mesh.GetVert(5).SetProperty(CVertexUV::PROPERTY_PINNED);
  mesh.GetEdge(EdgeOf(0, 1)).SetProperty(CEdgeUV::PROPERTY_CONSTRAINED_H);
  mesh.GetEdge(EdgeOf(1, 5)).SetProperty(CEdgeUV::PROPERTY_CONSTRAINED_V);
  mesh.GetEdge(EdgeOf(0, 4)).SetProperty(CEdgeUV::PROPERTY_CONSTRAINED_ALIGNED);
  CRef group(new CSubMeshGroup());
  group->Add("IslandIDs", CRef(std::vector<int>{2}));
  mesh.Add("RootGroup.Children.Tile_0_0.Children.Grp", group, true);
  mesh.Add("RootGroup.IslandIDs", CRef(std::vector<int>{0, 1}));
  mesh.GetSubMesh(1).UnSetProperty(CSubMesh::PROPERTY_VISIBLE);
  mesh.GetSubMesh(0).Add("TopoStable.Packed", CRef(7));
  mesh.SetBool("SymPlane.Enabled") = true;
  mesh.SetVector3D("SymPlane.Point") = CVector3(0.5, 0.25, 0.125);
  {
    CRef params(VT_TABLE);
    std::vector<double> weights;
    for (unsigned v = 0; v < mesh.GetVertsNB(); ++v) weights.push_back(0.1 * v + 1.0 / 3.0);
    params->Add("Data.Maps.Weights.PrimType", CRef("Vertex"));
    params->Add("Data.Maps.Weights.Size", CRef(1));
    params->Add("Data.Maps.Weights.Data", CRef(weights));
    ASSERT_FALSE(CTalvoUV::HasError(Run(new CTaskImport(params))));
  }
  const std::vector<CVector3> uvs = UVWs();
  const std::vector<CVector3> positions = Positions();
  const std::vector<double> weights = NDataMap::GetMeshBased(Mesh(), "Weights")->GetDoubles("Data");

  const std::string saved = Path("saved.obj");
  ASSERT_FALSE(CTalvoUV::HasError(Export(saved)));
  const std::string text = ReadText(saved);
  EXPECT_NE(text.find("\no part.one\n"), std::string::npos) << "names keep their dots";
  EXPECT_NE(text.find("\ng left.side\n"), std::string::npos);
  EXPECT_NE(text.find("\nv 0.123456789 0 0\n"), std::string::npos) << "positions keep their digits";

  // A fresh library reads it all back.
  CDataRepport report;
  library.Do(InitTask(5), report);
  const CRef out = Import(saved);
  ASSERT_FALSE(CTalvoUV::HasError(out)) << CTalvoUV::GetErrorString(out);
  CMultiMeshUV& back = Mesh();
  ASSERT_EQ(back.GetSubMeshsNB(), 3u);
  ExpectBitExact(UVWs(), uvs);
  ExpectBitExact(Positions(), positions);
  std::vector<unsigned> pinned;
  for (unsigned v = 0; v < back.GetVertsNB(); ++v)
    if (back.GetVert(v).HasProperty(CVertexUV::PROPERTY_PINNED)) pinned.push_back(v);
  EXPECT_EQ(pinned, (std::vector<unsigned>{0, 5}));
  EXPECT_TRUE(back.GetEdge(EdgeOf(0, 1)).HasProperty(CEdgeUV::PROPERTY_CONSTRAINED_H));
  EXPECT_TRUE(back.GetEdge(EdgeOf(1, 5)).HasProperty(CEdgeUV::PROPERTY_CONSTRAINED_V));
  EXPECT_TRUE(back.GetEdge(EdgeOf(0, 4)).HasProperty(CEdgeUV::PROPERTY_CONSTRAINED_ALIGNED));
  EXPECT_FALSE(back.GetEdge(EdgeOf(4, 5)).HasProperty(CEdgeUV::PROPERTY_CONSTRAINED_H));
  EXPECT_FALSE(back.GetEdge(EdgeOf(0, 1)).HasProperty(CEdgeUV::PROPERTY_CONSTRAINED_V));
  EXPECT_EQ(std::as_const(back).GetInts("RootGroup.Children.Tile_0_0.Children.Grp.IslandIDs"), (std::vector<int>{2}));
  EXPECT_EQ(std::as_const(back).GetInts("RootGroup.IslandIDs"), (std::vector<int>{0, 1}));
  EXPECT_TRUE(back.GetSubMesh(0).HasProperty(CSubMesh::PROPERTY_VISIBLE));
  EXPECT_FALSE(back.GetSubMesh(1).HasProperty(CSubMesh::PROPERTY_VISIBLE));
  EXPECT_EQ(std::as_const(back.GetSubMesh(0)).GetInt("TopoStable.Packed"), 7);
  EXPECT_TRUE(std::as_const(back).GetBool("SymPlane.Enabled"));
  EXPECT_EQ(std::as_const(back).GetVector3D("SymPlane.Point"), CVector3(0.5, 0.25, 0.125));
  EXPECT_EQ(NDataMap::GetMeshBased(back, "Weights")->GetDoubles("Data"), weights);
}

TEST_F(CTaskImportExportTest, IslandDataOfAUVWAtTwoVerticesGoesToTheLastCornerUsingIt) {
  // The first texture coordinate is used at file vertex 1 (first polygon, corner 0) and at file
  // vertex 6 (second polygon, corner 3): the island data's vertex 0 is the vertex of that last
  // corner, for pins as for constraints.
  std::string file = StripFile();
  const std::string face = "f 2/2 3/3 7/7 6/6\n";
  ASSERT_NE(file.find(face), std::string::npos);
  file.replace(file.find(face), face.size(), "f 2/2 3/3 7/7 6/1\n");
  CRef props(VT_TABLE);
  props->Add("Mesh.VertsUVW.Pined", CRef(std::vector<int>{0}));
  props->Add("Mesh.EdgesUVW.ConstrainedH", CRef(std::vector<int>{6, 0}));
  const CRef out = Import(Write("shared-uv.obj", file + CMeshIOOBJ::WriteProperties(props, 100)));
  ASSERT_FALSE(CTalvoUV::HasError(out)) << CTalvoUV::GetErrorString(out);
  const CMultiMeshUV& mesh = Mesh();
  const unsigned last = mesh.GetPoly(1).GetVertID(3);
  ASSERT_NE(last, mesh.GetPoly(0).GetVertID(0));
  std::vector<unsigned> pinned;
  for (unsigned v = 0; v < mesh.GetVertsNB(); ++v)
    if (mesh.GetVert(v).HasProperty(CVertexUV::PROPERTY_PINNED)) pinned.push_back(v);
  EXPECT_EQ(pinned, (std::vector<unsigned>{last}));
  // The edge from the second polygon's corner 2 (texture coordinate 7) to that vertex.
  std::vector<unsigned> constrained;
  for (unsigned e = 0; e < mesh.GetEdgesNB(); ++e)
    if (mesh.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_CONSTRAINED_H)) constrained.push_back(e);
  EXPECT_EQ(constrained, (std::vector<unsigned>{mesh.FindEdgeID(mesh.GetPoly(1).GetVertID(2), last)}));
}

TEST_F(CTaskImportExportTest, PropertiesTreeOrdersConstrainedPairsAndSkipsBareIslands) {
  ASSERT_FALSE(CTalvoUV::HasError(Import(Write("strip.obj", StripFile()))));
  // Both windings of a constrained edge give the pair larger id first; pairs sorted, each once.
  Mesh().GetEdge(EdgeOf(5, 4)).SetProperty(CEdgeUV::PROPERTY_CONSTRAINED_H);
  Mesh().GetEdge(EdgeOf(1, 5)).SetProperty(CEdgeUV::PROPERTY_CONSTRAINED_H);
  Mesh().GetEdge(EdgeOf(0, 1)).SetProperty(CEdgeUV::PROPERTY_CONSTRAINED_H);
  const std::string saved = Path("pairs.obj");
  ASSERT_FALSE(CTalvoUV::HasError(Export(saved)));
  CMeshIO io;
  ASSERT_EQ(io.LoadOBJFile(saved.c_str(), NGeo::UP_AXIS::y), 0);
  const CVal& props = *io.GetUVSet(0).m_Properties;
  const std::vector<int> pairs = props.GetInts("Mesh.EdgesUVW.ConstrainedH");
  ASSERT_EQ(pairs.size(), 6u);
  for (std::size_t i = 0; i < pairs.size(); i += 2) EXPECT_GT(pairs[i], pairs[i + 1]);
  for (std::size_t i = 2; i < pairs.size(); i += 2)
    EXPECT_LT(std::make_pair(pairs[i - 2], pairs[i - 1]), std::make_pair(pairs[i], pairs[i + 1]));
  EXPECT_FALSE(props.Exists("Mesh.EdgesUVW.ConstrainedV"));
  EXPECT_FALSE(props.Exists("Mesh.VertsUVW.Pined"));
  // Islands holding only selection and visibility take no record; plane, groups and maps are there.
  EXPECT_FALSE(props.Exists("Mesh.Islands"));
  EXPECT_TRUE(props.Exists("Mesh.SymPlane"));
  EXPECT_TRUE(props.Exists("Mesh.RootGroup.Children.Tile_0_0"));
  EXPECT_TRUE(props.Exists("Mesh.Maps"));
}

TEST_F(CTaskImportExportTest, FileExtensionsReframeAndIndexTables) {
  const std::string strip = Write("strip.obj", StripFile());
  // Upper-case ".OBJ" is OBJ; any other spelling goes to the FBX reader and writer.
  const std::string upper = Write("STRIP.OBJ", StripFile());
  EXPECT_FALSE(CTalvoUV::HasError(Import(upper)));
  const std::string mixed = Write("strip.Obj", StripFile());
  const CRef refused = Import(mixed);
  EXPECT_EQ(CTalvoUV::GetErrorCode(refused), 10);
  EXPECT_FALSE(CTalvoUV::HasError(Export(Path("out.Obj"))));
  EXPECT_EQ(ReadText(Path("out.Obj")).rfind("Kaydara FBX Binary", 0), 0u);
  EXPECT_EQ(CTalvoUV::GetErrorCode(Export("")), 1);

  // A reframe box of zero width gives every u 0; v maps onto 0 .. 1.
  CRef params(VT_TABLE);
  params->Add("Data", CRef(VT_TABLE));
  params->Add("ReframeBox", CRef(CBox2D(0.5, 0.5, 0.2, 0.7)));
  const CRef out = Run(new CTaskExport(params));
  const std::vector<double> coords = out->GetDoubles("Data.CoordsUVW");
  ASSERT_EQ(coords.size(), 3u * Mesh().GetVertsNB());
  for (std::size_t i = 0; i < coords.size(); i += 3) {
    EXPECT_EQ(coords[i], 0.0);
    EXPECT_DOUBLE_EQ(coords[i + 1], (Mesh().GetVert(unsigned(i / 3)).GetUVW().y - 0.2) / 0.5);
  }

  // Index mode wins over a file path and writes nothing.
  CRef index(VT_TABLE);
  index->Add("IndexTable.VertexIDsToIslandIDs", CRef(true));
  index->Add("IndexTable.PolygonIDsToIslandIDs", CRef(true));
  index->Add("File.Path", CRef(Path("never.obj")));
  const CRef tables = Run(new CTaskExport(index));
  EXPECT_EQ(tables->GetInts("IndexTable.PolygonIDsToIslandIDs").size(), 4u);
  EXPECT_EQ(tables->GetInts("IndexTable.VertexIDsToIslandIDs").size(), Mesh().GetVertsNB());
  EXPECT_FALSE(fs::exists(Path("never.obj")));
  EXPECT_THROW(Run(new CTaskExport(CRef(VT_TABLE))), CEx);
}

TEST_F(CTaskImportExportTest, DataModeArraysRoundTrip) {
  // Two quads sharing an edge in 3D, apart in UV.
  const std::vector<int> sizes = {4, 4};
  const std::vector<int> xyzIDs = {0, 1, 4, 3, 1, 2, 5, 4};
  const std::vector<double> xyz = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
  const std::vector<int> uvwIDs = {0, 1, 2, 3, 4, 5, 6, 7};
  std::vector<double> uvw;
  for (unsigned i = 0; i < 8; ++i) {
    uvw.push_back(FileUV(i).x);
    uvw.push_back(FileUV(i).y);
    uvw.push_back(0.0);
  }
  CRef params(VT_TABLE);
  params->Add("Data.PolySizes", CRef(sizes));
  params->Add("Data.PolyXYZIDs", CRef(xyzIDs));
  params->Add("Data.CoordsXYZ", CRef(xyz));
  params->Add("Data.PolyUVWIDs", CRef(uvwIDs));
  params->Add("Data.CoordsUVW", CRef(uvw));
  ASSERT_FALSE(CTalvoUV::HasError(Run(new CTaskImport(params))));
  EXPECT_EQ(Mesh().GetSubMeshsNB(), 2u);
  EXPECT_EQ(std::as_const(library).GetString("CurrentUVSetName"), "Default");

  CRef back(VT_TABLE);
  back->Add("Data.UseImportedUVWPolygons", CRef(true));
  const CRef out = Run(new CTaskExport(back));
  EXPECT_EQ(out->GetDoubles("Data.CoordsUVW"), uvw);
  EXPECT_TRUE(out->Exists("Data.SelectedVertIDs"));
  CRef own(VT_TABLE);
  own->Add("Data", CRef(VT_TABLE));
  const CRef flat = Run(new CTaskExport(own));
  EXPECT_EQ(flat->GetInts("Data.PolySizes"), sizes);
  EXPECT_EQ(flat->GetInts("Data.PolyUVWIDs").size(), 8u);

  // New UVs laid out along the imported UV polygons.
  std::vector<double> moved = uvw;
  for (double& c : moved) c += 0.5;
  CRef overwrite(VT_TABLE);
  overwrite->Add("Data.CoordsUVW", CRef(moved));
  overwrite->Add("Data.UseImportedUVWPolygons", CRef(true));
  Run(new CTaskImport(overwrite));
  EXPECT_EQ(Run(new CTaskExport(back))->GetDoubles("Data.CoordsUVW"), moved);
}

TEST_F(CTaskImportExportTest, DataModeRefusesBadIdsAndSizesBeforeAnyChange) {
  ASSERT_FALSE(CTalvoUV::HasError(Import(Write("strip.obj", StripFile()))));
  const std::vector<CVector3> uvs = UVWs();
  struct SCase {
    const char* what;
    std::vector<int> polyVertIDs;
    std::size_t uvwCount;
  };
  const SCase cases[] = {{"polygon past the end", {0, 0, 99, 0}, 6},
                         {"negative polygon", {0, 0, -1, 0}, 6},
                         {"corner past the polygon", {0, 0, 1, 4}, 6},
                         {"odd list", {0, 0, 1}, 6},
                         {"too few UVWs", {0, 0, 1, 1}, 5}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    CRef params(VT_TABLE);
    params->Add("Data.CoordsUVWPartial.PolyVertIDs", CRef(c.polyVertIDs));
    params->Add("Data.CoordsUVWPartial.UVWs", CRef(std::vector<double>(c.uvwCount, 9.0)));
    EXPECT_THROW(Run(new CTaskImport(params)), CEx);
    ExpectBitExact(UVWs(), uvs);
  }
  // The second map has the wrong size: neither is added.
  CRef maps(VT_TABLE);
  maps->Add("Data.Maps.Good.PrimType", CRef("Vertex"));
  maps->Add("Data.Maps.Good.Size", CRef(1));
  maps->Add("Data.Maps.Good.Data", CRef(std::vector<double>(Mesh().GetVertsNB(), 1.0)));
  maps->Add("Data.Maps.Bad.PrimType", CRef("Polygon"));
  maps->Add("Data.Maps.Bad.Size", CRef(2));
  maps->Add("Data.Maps.Bad.Data", CRef(std::vector<double>(3, 1.0)));
  EXPECT_THROW(Run(new CTaskImport(maps)), CEx);
  EXPECT_FALSE(std::as_const(Mesh()).Exists("Maps.Good"));
  // A good partial update lands.
  CRef params(VT_TABLE);
  params->Add("Data.CoordsUVWPartial.PolyVertIDs", CRef(std::vector<int>{3, 2}));
  params->Add("Data.CoordsUVWPartial.UVWs", CRef(std::vector<double>{0.25, 0.5, 0.0}));
  Run(new CTaskImport(params));
  EXPECT_EQ(Mesh().GetPoly(3).GetVert(2).GetUVW(), CVector3(0.25, 0.5, 0.0));
}

// The corners kept by the automatic seams for the cut that follows them, loaded from the library's
// tree: a table that does not fit the mesh as it is (made for other seams, or leaving a vertex of
// an island it reaches out) is refused with a message and moves nothing.
TEST_F(CTaskImportExportTest, KeptCornersThatDoNotFitTheMeshAreRefused) {
  ASSERT_FALSE(CTalvoUV::HasError(Import(Write("strip.obj", StripFile()))));
  // Island of polygons 0 and 1: corners 0-3 of polygon 0, then corners 1 and 2 of polygon 1 (the
  // two vertices polygon 0 lacks); polygon 1's corners 0 and 3 are polygon 0's corners 1 and 2.
  const std::vector<int> whole = {0, 0, 0, 1, 0, 2, 0, 3, 1, 1, 1, 2};
  std::vector<double> uvws;
  for (int j = 0; j < 6; ++j) {
    uvws.insert(uvws.end(), {0.1 * j, 0.05 * j, 0.0});
  }
  struct SCase {
    const char* what;
    std::vector<int> ids;
    std::vector<double> uvws;
    bool fits;
  };
  std::vector<int> twice = whole;
  twice.insert(twice.end(), {1, 0});  // polygon 0's corner 1 again, at another place
  std::vector<double> twiceUVWs = uvws;
  twiceUVWs.insert(twiceUVWs.end(), {0.9, 0.9, 0.0});
  std::vector<int> sameTwice = whole;
  sameTwice.insert(sameTwice.end(), {1, 0});
  std::vector<double> sameTwiceUVWs = uvws;
  sameTwiceUVWs.insert(sameTwiceUVWs.end(), {0.1, 0.05, 0.0});
  const SCase cases[] = {
    {"a vertex given two places (other seams)", twice, twiceUVWs, false},
    {"a vertex of the island left out", {0, 0, 0, 1, 0, 2, 0, 3, 1, 1}, std::vector<double>(uvws.begin(), uvws.end() - 3), false},
    {"more values than corners", whole, [&] { auto more = uvws; more.push_back(1.0); return more; }(), false},
    {"a polygon past the end", {0, 0, 99, 0}, std::vector<double>(6, 0.5), false},
    {"a vertex named twice at one place", sameTwice, sameTwiceUVWs, true},
    {"the whole island", whole, uvws, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<CVector3> before = UVWs();
    const CRef out = LoadKeptCorners(c.ids, c.uvws);
    EXPECT_EQ(CTalvoUV::HasError(out), !c.fits);
    if (!c.fits) {
      EXPECT_NE(CTalvoUV::GetErrorString(out).find("do not fit the mesh"), std::string::npos)
        << CTalvoUV::GetErrorString(out);
      ExpectBitExact(UVWs(), before);
    } else {
      for (std::size_t j = 0; j < 6; ++j)
        EXPECT_EQ(Mesh().GetPoly(unsigned(whole[2 * j])).GetVert(unsigned(whole[2 * j + 1])).GetUVW(),
                  CVector3(uvws[3 * j], uvws[3 * j + 1], 0.0));
    }
  }
}

// The corners' vertices are looked up side by side: at any thread count a long table names the
// first of its problems in list order, and one that fits lands whole.
TEST_F(CTaskImportExportTest, KeptCornersAreJudgedInListOrderAtAnyThreadCount) {
  ASSERT_FALSE(CTalvoUV::HasError(Import(Write("strip.obj", StripFile()))));
  // The island of polygons 0 and 1 named 40 times over, each vertex at one place.
  const std::vector<int> island = {0, 0, 0, 1, 0, 2, 0, 3, 1, 1, 1, 2};
  std::vector<int> ids;
  std::vector<double> uvws;
  for (int round = 0; round < 40; ++round) {
    ids.insert(ids.end(), island.begin(), island.end());
    for (int j = 0; j < 6; ++j) uvws.insert(uvws.end(), {0.1 * j, 0.05 * j, 0.0});
  }
  const std::size_t early = 6 * 5 + 2, late = 6 * 33 + 4;
  auto withPolygon = [&](std::size_t entry, int polyID) {
    std::vector<int> out = ids;
    out[2 * entry] = polyID;
    return out;
  };
  auto withCorner = [&](std::size_t entry, int corner) {
    std::vector<int> out = ids;
    out[2 * entry + 1] = corner;
    return out;
  };
  auto withPlace = [&](std::size_t entry) {
    std::vector<double> out = uvws;
    out[3 * entry] += 0.5;
    return out;
  };
  struct SCase {
    const char* what;
    std::vector<int> ids;
    std::vector<double> uvws;
    const char* message;  // "" when the table fits
  };
  const std::vector<int> bothBad = withPolygon(late, 99);
  const SCase cases[] = {
    {"a second place early, a polygon past the end late", bothBad, withPlace(early), "gets two different positions"},
    {"a polygon past the end early, a second place late", withPolygon(early, 99), withPlace(late),
     "names the polygon 99"},
    {"a corner past its polygon early, a polygon past the end late",
     [&] { std::vector<int> out = withCorner(early, 7); out[2 * late] = 99; return out; }(), uvws,
     "names the corner 7 of polygon"},
    {"the island named again and again", ids, uvws, ""},
  };
  for (const SCase& c : cases) {
    for (const unsigned threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(threads) + " threads");
      const std::vector<CVector3> before = UVWs();
      NParallel::Testing::ForcedThreads() = threads;
      const CRef out = LoadKeptCorners(c.ids, c.uvws);
      NParallel::Testing::ForcedThreads() = 0;
      if (*c.message != 0) {
        EXPECT_NE(CTalvoUV::GetErrorString(out).find(c.message), std::string::npos) << CTalvoUV::GetErrorString(out);
        ExpectBitExact(UVWs(), before);
        continue;
      }
      ASSERT_FALSE(CTalvoUV::HasError(out)) << CTalvoUV::GetErrorString(out);
      for (std::size_t j = 0; j < 6; ++j)
        EXPECT_EQ(Mesh().GetPoly(unsigned(island[2 * j])).GetVert(unsigned(island[2 * j + 1])).GetUVW(),
                  CVector3(uvws[3 * j], uvws[3 * j + 1], 0.0));
      // The same again on the undo's other side: nothing left of the last thread count's load.
      CDataRepport report;
      library.Undo(report);
      ExpectBitExact(UVWs(), before);
    }
  }
  // A partial load refuses the first bad pair in list order too, before any corner moves.
  for (const unsigned threads : {1u, 3u, 7u}) {
    SCOPED_TRACE(threads);
    const std::vector<CVector3> before = UVWs();
    CRef params(VT_TABLE);
    std::vector<int> partial = withCorner(early, 9);
    partial[2 * late] = 99;
    params->Add("Data.CoordsUVWPartial.PolyVertIDs", CRef(partial));
    params->Add("Data.CoordsUVWPartial.UVWs", CRef(uvws));
    NParallel::Testing::ForcedThreads() = threads;
    try {
      Run(new CTaskImport(params));
      ADD_FAILURE() << "no error";
    } catch (const CEx& e) {
      EXPECT_NE(std::string(e.what()).find("names the corner 9 of polygon"), std::string::npos) << e.what();
    }
    NParallel::Testing::ForcedThreads() = 0;
    ExpectBitExact(UVWs(), before);
  }
}

// Kept corners loaded onto the mesh in place are one undo step, hidden islands included: undo gives
// the UVs back bit for bit, redo the loaded ones. A file load still empties the history.
TEST_F(CTaskImportExportTest, KeptCornersLoadedInPlaceAreUndoneAndRedone) {
  ASSERT_FALSE(CTalvoUV::HasError(Import(Write("strip.obj", StripFile()))));
  ASSERT_EQ(library.GetUndoPosition(), -1);
  for (unsigned s = 0; s < Mesh().GetSubMeshsNB(); ++s) Mesh().GetSubMesh(s).UnSetProperty(CSubMesh::PROPERTY_VISIBLE);
  const std::vector<CVector3> before = UVWs();
  std::vector<double> uvws;
  for (int j = 0; j < 6; ++j) uvws.insert(uvws.end(), {0.1 * j + 5, 0.05 * j, 0.0});
  ASSERT_FALSE(CTalvoUV::HasError(LoadKeptCorners({0, 0, 0, 1, 0, 2, 0, 3, 1, 1, 1, 2}, uvws)));
  const std::vector<CVector3> loaded = UVWs();
  ASSERT_NE(loaded, before);
  EXPECT_EQ(library.GetUndoPosition(), 0);
  CDataRepport report;
  library.Undo(report);
  ExpectBitExact(UVWs(), before);
  library.Redo(report);
  ExpectBitExact(UVWs(), loaded);
  ASSERT_FALSE(CTalvoUV::HasError(Import(Write("strip.obj", StripFile()))));
  EXPECT_EQ(library.GetUndoPosition(), -1);
}

TEST_F(CTaskImportExportTest, FailingLoadsLeaveTheLibraryAsItWas) {
  ASSERT_FALSE(CTalvoUV::HasError(Import(Write("strip.obj", StripFile()))));
  // Something to undo.
  CDataRepport report;
  library.Do(NTaskFixtures::MoveTask(0, CVector3(0.5, 0, 0), "Moved"), report);
  ASSERT_EQ(library.GetUndoTaskName(), "Moved");
  const CVal* mesh = &library.GetMultiMesh();
  const CVal* sets = &std::as_const(library).Get("UVSets");
  const std::vector<CVector3> positions = library.GetMeshIO().m_Positions;
  const auto unchanged = [&] {
    EXPECT_EQ(&library.GetMultiMesh(), mesh);
    EXPECT_EQ(&std::as_const(library).Get("UVSets"), sets);
    EXPECT_EQ(std::as_const(library).GetString("CurrentUVSetName"), "Default");
    EXPECT_EQ(library.GetUndoTaskName(), "Moved");
    EXPECT_EQ(library.GetMeshIO().m_Positions, positions);
    EXPECT_EQ(library.GetMeshIO().GetUVSetsNB(), 1u);
  };

  std::string truncated = StripFile();
  truncated.resize(truncated.rfind("f 9/13"));
  truncated += "f 9/13 10/14 11/15 12/99\n";
  CRef out = Import(Write("truncated.obj", truncated));
  EXPECT_EQ(CTalvoUV::GetErrorCode(out), 3);
  EXPECT_NE(CTalvoUV::GetErrorString(out).find("texture list"), std::string::npos);
  // The message names the line the reader stopped at, for whoever shows only the message.
  const std::string badLine = "Line " + std::to_string(std::count(truncated.begin(), truncated.end(), '\n')) + ": ";
  EXPECT_NE(CTalvoUV::GetErrorString(out).find("texture list \n" + badLine), std::string::npos)
      << CTalvoUV::GetErrorString(out);
  unchanged();

  out = Import(Path("absent.obj"));
  EXPECT_EQ(CTalvoUV::GetErrorCode(out), 1);
  EXPECT_EQ(CTalvoUV::GetErrorString(out), "File not found: " + Path("absent.obj"));
  unchanged();

  // A property block cut short is an error naming its line.
  std::string cut = StripFile() + "#JIXPROPERTIES_03 {\n#JIXPROPERTIES_03 table {Mesh table {VertsUVW\n"
                                  "#JIXPROPERTIES_03 }\n";
  try {
    Import(Write("cut.obj", cut));
    ADD_FAILURE() << "a cut-short block was read";
  } catch (const CEx& e) {
    const std::string line = "Line " + std::to_string(std::count(cut.begin(), cut.end(), '\n') - 2) + ":";
    EXPECT_NE(e.Msg().find(line), std::string::npos) << e.Msg();
  }
  unchanged();

  // Island data whose polygon ids are not in the mesh: the UV-set build refuses it after the 3D
  // mesh was built, and nothing is installed.
  CRef props(VT_TABLE);
  props->Add("Mesh.Islands.0.PolyIDs", CRef(std::vector<int>{1, 99}));
  props->Add("Mesh.Islands.0.TopoStable.Packed", CRef(1));
  try {
    Import(Write("bad-islands.obj", StripFile() + CMeshIOOBJ::WriteProperties(props, 100)));
    ADD_FAILURE() << "island data naming a missing polygon was applied";
  } catch (const CEx& e) {
    EXPECT_NE(e.Msg().find("99"), std::string::npos) << e.Msg();
  }
  unchanged();

  // Bad index in data mode.
  CRef params(VT_TABLE);
  params->Add("Data.PolySizes", CRef(std::vector<int>{3}));
  params->Add("Data.PolyXYZIDs", CRef(std::vector<int>{0, 1, 7}));
  params->Add("Data.CoordsXYZ", CRef(std::vector<double>(9, 0.0)));
  params->Add("Data.PolyUVWIDs", CRef(std::vector<int>{0, 1, 2}));
  params->Add("Data.CoordsUVW", CRef(std::vector<double>(9, 0.0)));
  out = Run(new CTaskImport(params));
  EXPECT_EQ(CTalvoUV::GetErrorCode(out), 2);
  unchanged();

  // A triangulation that does not fit its polygons throws during the build.
  params->Add("Data.PolyXYZIDs", CRef(std::vector<int>{0, 1, 2}));
  params->Add("Data.CoordsXYZ", CRef(std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
  params->Add("Data.TriangleXYZID", CRef(std::vector<int>{0, 1, 5}));
  EXPECT_THROW(Run(new CTaskImport(params)), CEx);
  unchanged();

  // A UVW id out of range.
  params->Remove("Data.TriangleXYZID");
  params->Add("Data.PolyUVWIDs", CRef(std::vector<int>{0, 1, 3}));
  out = Run(new CTaskImport(params));
  EXPECT_EQ(CTalvoUV::GetErrorCode(out), 3);
  unchanged();
}

// Coordinates that are not finite would make every measure meaningless, and a save would write
// them as text that no reader takes: every way a script hands in coordinates refuses them, and
// the mesh stays as it was.
TEST_F(CTaskImportExportTest, NonFiniteCoordinatesAreRefusedBeforeAnyChange) {
  ASSERT_FALSE(CTalvoUV::HasError(Import(Write("strip.obj", StripFile()))));
  const CVal* mesh = &library.GetMultiMesh();
  const std::vector<CVector3> uvs = UVWs();
  const std::vector<CVector3> positions = library.GetMeshIO().m_Positions;
  const std::size_t fileUVWs = library.GetMeshIO().GetUVSet(0).m_UVWs.size();
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();

  // A whole mesh from arrays: one triangle.
  const auto triangle = [](std::vector<double> xyz, std::vector<double> uvw) {
    CRef params(VT_TABLE);
    params->Add("Data.PolySizes", CRef(std::vector<int>{3}));
    params->Add("Data.PolyXYZIDs", CRef(std::vector<int>{0, 1, 2}));
    params->Add("Data.CoordsXYZ", CRef(std::move(xyz)));
    params->Add("Data.PolyUVWIDs", CRef(std::vector<int>{0, 1, 2}));
    params->Add("Data.CoordsUVW", CRef(std::move(uvw)));
    return params;
  };
  const std::vector<double> flat = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::vector<double> perVertex(3 * Mesh().GetVertsNB(), 0.5);
  perVertex[4] = nan;
  std::vector<double> perFileUVW(3 * fileUVWs, 0.5);
  perFileUVW.back() = -inf;

  struct SCase {
    const char* what;
    CRef params;
  };
  std::vector<SCase> cases = {
      {"an infinite position", triangle({0, 0, 0, inf, 0, 0, 0, 1, 0}, flat)},
      {"a NaN UVW of a new mesh", triangle(flat, {0, 0, 0, 1, 0, 0, 0, nan, 0})},
      {"a NaN UVW per vertex", CRef(VT_TABLE)},
      {"an infinite UVW along the file's UV polygons", CRef(VT_TABLE)},
      {"an infinite corner UVW", CRef(VT_TABLE)},
      {"an infinite corner UVW from the tree", CRef(VT_TABLE)},
  };
  cases[2].params->Add("Data.CoordsUVW", CRef(perVertex));
  cases[3].params->Add("Data.CoordsUVW", CRef(perFileUVW));
  cases[3].params->Add("Data.UseImportedUVWPolygons", CRef(true));
  cases[4].params->Add("Data.CoordsUVWPartial.PolyVertIDs", CRef(std::vector<int>{0, 0, 1, 1}));
  cases[4].params->Add("Data.CoordsUVWPartial.UVWs", CRef(std::vector<double>{0.1, 0.2, 0, 0.3, inf, 0}));
  library.Add("Scratch.Corners.PolyVertIDs", CRef(std::vector<int>{2, 0}));
  library.Add("Scratch.Corners.UVWs", CRef(std::vector<double>{-inf, 0, 0}));
  cases[5].params->Add("Data.CoordsUVWInternalPath", CRef("Scratch.Corners"));
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Run(new CTaskImport(c.params));
      ADD_FAILURE() << "non-finite coordinates were taken";
    } catch (const CEx& e) {
      EXPECT_NE(e.Msg().find("not a finite number"), std::string::npos) << e.Msg();
    }
    EXPECT_EQ(&library.GetMultiMesh(), mesh);
    ExpectBitExact(UVWs(), uvs);
    EXPECT_EQ(library.GetMeshIO().m_Positions, positions);
  }
  // What is saved reads back.
  ASSERT_FALSE(CTalvoUV::HasError(Export(Path("after.obj"))));
  EXPECT_FALSE(CTalvoUV::HasError(Import(Path("after.obj"))));
}

// A save that cannot write its file says why when the user can do something about it: the file
// is read-only, or the disk is full. The code stays 3 (the file cannot be written) for scripts.
TEST_F(CTaskImportExportTest, AFailedSaveSaysWhenTheFileIsReadOnlyOrTheDiskFull) {
  ASSERT_FALSE(CTalvoUV::HasError(Import(Write("strip.obj", StripFile()))));
  for (const char* name : {"kept.obj", "kept.fbx"}) {
    SCOPED_TRACE(name);
    const std::string path = Write(name, "old");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const CRef out = Export(path);
    EXPECT_EQ(CTalvoUV::GetErrorCode(out), 3);
    EXPECT_EQ(CTalvoUV::GetErrorString(out), NJIXTools::WriteFailureText(NJIXTools::EWriteFailure::READ_ONLY, path));
    EXPECT_EQ(ReadText(path), "old");
  }

  struct SCase {
    int error;
    std::string message;
  };
  const SCase cases[] = {
      {ENOSPC, NJIXTools::WriteFailureText(NJIXTools::EWriteFailure::DISK_FULL, Path("full.obj"))},
      {EDQUOT, NJIXTools::WriteFailureText(NJIXTools::EWriteFailure::DISK_FULL, Path("full.obj"))},
      {EIO, CTaskExport::ExportErrorText(EXPORT_CANNOT_OPEN)},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.error);
    g_writeError = c.error;
    NJIXTools::SetReplaceFileWriter(&FailingWrite);
    const CRef out = Export(Path("full.obj"));
    NJIXTools::SetReplaceFileWriter(nullptr);
    EXPECT_EQ(CTalvoUV::GetErrorCode(out), 3);
    EXPECT_EQ(CTalvoUV::GetErrorString(out), c.message);
    EXPECT_FALSE(fs::exists(Path("full.obj")));
  }
  EXPECT_NE(cases[0].message.find("The disk is full"), std::string::npos);
}

TEST_F(CTaskImportExportTest, LoadReportTexts) {
  bool isError = false;
  const std::string text = CTaskImport::LoadReportText(11, "", false, isError);
  EXPECT_TRUE(isError);
  EXPECT_NE(text.find("is not compatible"), std::string::npos);
  EXPECT_EQ(CTaskImport::LoadReportText(2, "x", true, isError),
            "Something is wrong with the polygon list \nTry to re-export your mesh file from your 3d software with "
            "different options (remove normals, materials, uv textures coordinates etc...)\n");
  EXPECT_TRUE(CTaskImport::LoadReportText(15, "", true, isError).empty());
  EXPECT_FALSE(isError);
  EXPECT_FALSE(CTaskImport::LoadReportText(7, "", true, isError).empty());
  EXPECT_FALSE(isError);

  CRef both(VT_TABLE);
  both->Add("File.XYZ", CRef(true));
  both->Add("File.UVWProps", CRef(true));
  EXPECT_THROW(CTaskImport task(both), CCodeEx);
  CRef modes(VT_TABLE);
  modes->Add("File.Path", CRef("x"));
  modes->Add("Data", CRef(VT_TABLE));
  EXPECT_THROW(CTaskImport task(modes), CCodeEx);
  CRef flush(VT_TABLE);
  flush->Add("File.Path", CRef("x"));
  flush->Add("File.XYZ", CRef(true));
  EXPECT_TRUE(CTaskImport(flush).GetBool("Flush"));
}

// Meshes of two UV sets built by hand over one 3D mesh: a 2 x 1 quad strip.
class CUVSetBuildTest : public CTaskImportExportTest {
protected:
  void SetUp() override {
    CTaskImportExportTest::SetUp();
    io.m_Positions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
    io.m_Polygons = {{0, 1, 4, 3}, {1, 2, 5, 4}};
  }
  // The island count of the UV-set mesh built from these UV polygons.
  unsigned Islands(const std::vector<CMeshIOBase::CPolygon>& uvPolys, unsigned uvwCount) {
    io.m_UVSets.clear();
    const unsigned long s = io.CreateUVSet("Set");
    io.SetUVSet(s).m_PolyUVWIDs = uvPolys;
    io.SetUVSet(s).m_UVWs.assign(uvwCount, CVector3());
    CRef params(VT_TABLE);
    params->Add("Data.PolySizes", CRef(std::vector<int>{4, 4}));
    CTaskImport task(params);
    task.SetOutput(CRef(VT_TABLE));
    CRef mesh3D = CTaskImport::BuildMeshFromMeshIO(library, io, task.GetParams(), task.GetOutput());
    EXPECT_TRUE(mesh3D);
    CRef mesh = task.BuildMeshFromMeshIOUVSet(library, io, dynamic_cast<CMultiMeshUV&>(*mesh3D), s);
    EXPECT_TRUE(mesh);
    return mesh ? dynamic_cast<CMultiMeshUV&>(*mesh).GetSubMeshsNB() : 0u;
  }
  static constexpr unsigned kColumns = 9, kRows = 7;
  // A grid of kColumns x kRows quads, flat or with its columns raised in steps of three.
  static CMeshIO Grid(bool raised) {
    CMeshIO grid;
    for (unsigned r = 0; r <= kRows; ++r)
      for (unsigned c = 0; c <= kColumns; ++c)
        grid.m_Positions.emplace_back(double(c), double(r), raised ? 0.1 * double(c % 3) : 0.0);
    for (unsigned r = 0; r < kRows; ++r)
      for (unsigned c = 0; c < kColumns; ++c) {
        const unsigned i = r * (kColumns + 1) + c;
        grid.m_Polygons.push_back({i, i + 1, i + kColumns + 2, i + kColumns + 1});
      }
    return grid;
  }
  // Polygon p's UV corners of its own, shared with no other polygon of Grid.
  static CMeshIOBase::CPolygon OwnCorners(unsigned p) {
    const unsigned b = 200 + 4 * p;
    return CMeshIOBase::CPolygon{b, b + 1, b + 2, b + 3};
  }
  CMeshIO io;
};

TEST_F(CUVSetBuildTest, SeamsFollowTheUVIdsOfEachSet) {
  // Shared UV ids across the middle edge (1-4): one island.
  EXPECT_EQ(Islands({{0, 1, 4, 3}, {1, 2, 5, 4}}, 6), 1u);
  // Own UV ids on the right quad: a seam.
  EXPECT_EQ(Islands({{0, 1, 4, 3}, {6, 2, 5, 7}}, 8), 2u);
  // Each side collapses the shared edge onto one UVW, but onto different ones: still a seam.
  EXPECT_EQ(Islands({{0, 1, 1, 3}, {6, 2, 5, 6}}, 8), 2u);
  // Both sides collapse it onto the same UVW: whole.
  EXPECT_EQ(Islands({{0, 1, 1, 3}, {1, 2, 5, 1}}, 6), 1u);
}

// The seams found in one walk over the polygon loops are those an edge-by-edge look at the two
// triangles of each edge gives, also where polygons lack UV corners or have a different count.
TEST_F(CUVSetBuildTest, SeamEdgesAreThoseOfTheTrianglesOfEachEdge) {
  // A 3 x 2 grid of quads.
  CMeshIO grid;
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 4; ++c) grid.m_Positions.emplace_back(double(c), double(r), 0.0);
  for (unsigned r = 0; r < 2; ++r)
    for (unsigned c = 0; c < 3; ++c) {
      const unsigned i = r * 4 + c;
      grid.m_Polygons.push_back({i, i + 1, i + 5, i + 4});
    }
  grid.CreateUVSet("Set");
  CRef params(VT_TABLE);
  params->Add("Data.PolySizes", CRef(std::vector<int>(6, 4)));
  CTaskImport task(params);
  task.SetOutput(CRef(VT_TABLE));
  CRef ref = CTaskImport::BuildMeshFromMeshIO(library, grid, task.GetParams(), task.GetOutput());
  ASSERT_TRUE(ref);
  const CMultiMeshUV& mesh = dynamic_cast<CMultiMeshUV&>(*ref);

  const auto own = [](unsigned p) {
    const unsigned b = 100 + 4 * p;
    return CMeshIOBase::CPolygon{b, b + 1, b + 2, b + 3};
  };
  std::vector<CMeshIOBase::CPolygon> shared = grid.m_Polygons;
  struct SCase {
    const char* name;
    std::vector<CMeshIOBase::CPolygon> uv;
  };
  std::vector<SCase> cases = {{"shared", shared}, {"all apart", {}}, {"a triangle over a quad", shared},
                              {"fewer UV polygons", shared}, {"collapsed sides", shared}};
  for (unsigned p = 0; p < 6; ++p) cases[1].uv.push_back(own(p));
  cases[2].uv[4] = {5, 6, 10};
  cases[2].uv[1] = own(1);
  cases[3].uv.resize(4);
  cases[3].uv[0] = own(0);
  // Edge 1-5 collapsed onto one UVW on each side, different ones; edge 2-6 onto the same one.
  cases[4].uv[0] = {0, 1, 1, 4};
  cases[4].uv[1] = {5, 2, 2, 5};
  cases[4].uv[2] = {2, 3, 7, 2};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned> expected;
    for (unsigned e = 0; e < mesh.GetEdgesNB(); ++e) {
      const CEdgeUV& edge = mesh.GetEdge(e);
      if (edge.GetTrisNB() != 2 || edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL)) continue;
      const unsigned p0 = mesh.GetTri(edge.GetTriID(0)).GetPolyID();
      const unsigned p1 = mesh.GetTri(edge.GetTriID(1)).GetPolyID();
      if (p0 >= c.uv.size() || p1 >= c.uv.size() || c.uv[p0].size() != 4 || c.uv[p1].size() != 4) continue;
      const unsigned c0 = unsigned(mesh.GetPoly(p0).FindEdgeCtdID(e));
      const unsigned c1 = unsigned(mesh.GetPoly(p1).FindEdgeCtdID(e));
      if (!(c.uv[p0][c0] == c.uv[p1][(c1 + 1) % 4] && c.uv[p0][(c0 + 1) % 4] == c.uv[p1][c1])) expected.push_back(e);
    }
    if (c.uv.size() == 6 && c.uv[0] == own(0) && c.uv[5] == own(5)) {
      EXPECT_EQ(expected.size(), 7u) << "every inner edge";
    }
    std::vector<unsigned> cut;
    std::vector<std::array<unsigned, 4>> sides;
    CTaskImport::FindSeamEdges(mesh, c.uv, cut, sides);
    EXPECT_EQ(cut, expected);
    ASSERT_EQ(sides.size(), cut.size());
    for (std::size_t i = 0; i < cut.size(); ++i) {
      EXPECT_EQ(mesh.GetPoly(sides[i][0]).GetEdgeID(sides[i][1]), cut[i]);
      EXPECT_EQ(mesh.GetPoly(sides[i][2]).GetEdgeID(sides[i][3]), cut[i]);
      EXPECT_NE(sides[i][0], sides[i][2]);
    }
  }
}

// Each vertex of a UV-set mesh takes the UVW of its last corner in file order (polygon, then loop
// position), at any thread count, also where corners of one vertex name different UVWs that make
// no seam (a polygon with fewer UV corners than corners, polygons without UV corners); the first
// UVW id out of range is the one named.
TEST_F(CUVSetBuildTest, CornersGiveTheirVerticesTheUVWOfTheLastCornerInFileOrder) {
  CMeshIO grid = Grid(false);
  const unsigned polys = unsigned(grid.m_Polygons.size());
  struct SCase {
    const char* name;
    std::vector<CMeshIOBase::CPolygon> uv;
    std::string error;
  };
  std::vector<SCase> cases(5);
  cases[0] = {"shared", grid.m_Polygons, ""};
  cases[1].name = "every polygon apart";
  for (unsigned p = 0; p < polys; ++p) cases[1].uv.push_back(p % 2 ? OwnCorners(p) : grid.m_Polygons[p]);
  cases[2] = {"fewer UV corners and polygons without UV corners", cases[1].uv, ""};
  for (unsigned p = 3; p < polys; p += 7) cases[2].uv[p] = {OwnCorners(p)[0], OwnCorners(p)[1] + 1, OwnCorners(p)[2]};
  for (unsigned p = 5; p < polys; p += 11) cases[2].uv[p].clear();
  cases[2].uv.resize(polys - 4);
  cases[3] = {"UVW ids out of range", grid.m_Polygons, ""};
  cases[3].uv[17][2] = 5000;
  cases[3].uv[40][0] = 6000;
  cases[3].error = "The UV set 'Set' names the UVW 5000 in polygon 17 but holds 500 UVWs.";
  cases[4] = {"one polygon's corners all apart", grid.m_Polygons, ""};
  cases[4].uv[polys / 2] = OwnCorners(polys / 2);
  CRef params(VT_TABLE);
  params->Add("Data.PolySizes", CRef(std::vector<int>(polys, 4)));
  CTaskImport task(params);
  task.SetOutput(CRef(VT_TABLE));
  CRef ref3D = CTaskImport::BuildMeshFromMeshIO(library, grid, task.GetParams(), task.GetOutput());
  ASSERT_TRUE(ref3D);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    grid.m_UVSets.clear();
    CMeshIOBase::CUVSet& set = grid.SetUVSet(grid.CreateUVSet("Set"));
    set.m_PolyUVWIDs = c.uv;
    for (unsigned i = 0; i < 500; ++i) set.m_UVWs.push_back(FileUV(i));
    std::vector<std::vector<CVector3>> byThreads;
    for (const unsigned threads : {1u, 4u}) {
      NParallel::Testing::ForcedThreads() = threads;
      CRef built;
      if (!c.error.empty()) {
        try {
          task.BuildMeshFromMeshIOUVSet(library, grid, dynamic_cast<CMultiMeshUV&>(*ref3D), 0);
          ADD_FAILURE() << "no error at " << threads << " threads";
        } catch (const CEx& error) {
          EXPECT_EQ(error.Msg(), c.error) << threads << " threads";
        }
        continue;
      }
      built = task.BuildMeshFromMeshIOUVSet(library, grid, dynamic_cast<CMultiMeshUV&>(*ref3D), 0);
      ASSERT_TRUE(built);
      const CMultiMeshUV& mesh = dynamic_cast<CMultiMeshUV&>(*built);
      // The walk the vertices' UVWs follow, over the built mesh's own corners.
      std::vector<CVector3> expected(mesh.GetVertsNB());
      std::vector<bool> named(mesh.GetVertsNB(), false);
      for (unsigned j = 0; j < std::min<std::size_t>(mesh.GetPolysNB(), c.uv.size()); ++j) {
        const CPolyUV& poly = mesh.GetPoly(j);
        for (unsigned k = 0; k < std::min<unsigned>(poly.GetVertsNB(), c.uv[j].size()); ++k) {
          EXPECT_EQ(poly.GetVertID(k), poly.DoGetVertID(k)) << "polygon " << j;
          expected[poly.GetVertID(k)] = set.m_UVWs[c.uv[j][k]];
          named[poly.GetVertID(k)] = true;
        }
      }
      std::vector<CVector3> uvws;
      for (unsigned v = 0; v < mesh.GetVertsNB(); ++v) {
        uvws.push_back(mesh.GetVert(v).GetUVW());
        if (!named[v]) continue;
        EXPECT_EQ(uvws.back().x, expected[v].x) << "vertex " << v << " at " << threads << " threads";
        EXPECT_EQ(uvws.back().y, expected[v].y) << "vertex " << v << " at " << threads << " threads";
      }
      byThreads.push_back(uvws);
    }
    NParallel::Testing::ForcedThreads() = 0;
    if (byThreads.size() == 2) ExpectBitExact(byThreads[0], byThreads[1]);
  }
}

TEST_F(CUVSetBuildTest, TwoSetsOverOneMeshEachGetTheirOwnSeams) {
  io.m_UVSets.clear();
  const unsigned long whole = io.CreateUVSet("Whole");
  io.SetUVSet(whole).m_PolyUVWIDs = {{0, 1, 4, 3}, {1, 2, 5, 4}};
  const unsigned long apart = io.CreateUVSet("Apart");
  io.SetUVSet(apart).m_PolyUVWIDs = {{0, 1, 4, 3}, {6, 2, 5, 7}};
  for (unsigned long s : {whole, apart}) {
    CMeshIOBase::CUVSet& set = io.SetUVSet(s);
    set.m_UVWs.clear();
    for (unsigned i = 0; i < 8; ++i) set.m_UVWs.push_back(FileUV(i));
  }
  CRef params(VT_TABLE);
  params->Add("Data.PolySizes", CRef(std::vector<int>{4, 4}));
  CTaskImport task(params);
  task.SetOutput(CRef(VT_TABLE));
  CRef mesh3D = CTaskImport::BuildMeshFromMeshIO(library, io, task.GetParams(), task.GetOutput());
  ASSERT_TRUE(mesh3D);
  CRef first = task.BuildMeshFromMeshIOUVSet(library, io, dynamic_cast<CMultiMeshUV&>(*mesh3D), whole);
  CRef second = task.BuildMeshFromMeshIOUVSet(library, io, dynamic_cast<CMultiMeshUV&>(*mesh3D), apart);
  ASSERT_TRUE(first && second);
  const CMultiMeshUV& a = dynamic_cast<CMultiMeshUV&>(*first);
  const CMultiMeshUV& b = dynamic_cast<CMultiMeshUV&>(*second);
  EXPECT_EQ(a.GetSubMeshsNB(), 1u);
  EXPECT_EQ(b.GetSubMeshsNB(), 2u);
  EXPECT_EQ(dynamic_cast<CMultiMeshUV&>(*mesh3D).GetVertsNB(), 6u) << "the 3D mesh is not changed";
  // UVW ids of a set reach the vertices of its mesh: id 6 is corner 0 of the right quad.
  std::vector<int> vertices;
  CTaskImport::ConvertOrigVertIDsToNewVertIDs({6, 2}, io, vertices, b, apart);
  ASSERT_EQ(vertices.size(), 2u);
  EXPECT_EQ(b.GetVert(unsigned(vertices[0])).GetUVW(), FileUV(6));
  EXPECT_EQ(b.GetVert(unsigned(vertices[1])).GetUVW(), FileUV(2));
  EXPECT_THROW(CTaskImport::ConvertOrigVertIDsToNewVertIDs({8}, io, vertices, b, apart), CEx);
}

// The UV-set mesh of each set is the 3D mesh cut along that set's seams with the whole check,
// fan sort and island rebuild: same records, fans, islands and island order. Sets: pieces touching
// only at corners (a checkerboard), one line across, an L-shaped corner; over a grid, and over two
// grids sharing one point (split by the repair of the 3D mesh; halves are then the two grids).
TEST_F(CTaskImportExportTest, UVSetMeshesEqualTheWholeCutOfThe3DMesh) {
  const auto grid = [](CMeshIO& out, unsigned nx, unsigned ny, double x0, double y0, unsigned shared) {
    // Points of a (nx + 1) x (ny + 1) grid; point `shared` of this grid is the last point already
    // there when shared is not -1.
    std::vector<unsigned> ids;
    for (unsigned j = 0; j <= ny; ++j)
      for (unsigned i = 0; i <= nx; ++i) {
        if (ids.size() == shared) {
          ids.push_back(unsigned(out.m_Positions.size()) - 1);
          continue;
        }
        ids.push_back(unsigned(out.m_Positions.size()));
        out.m_Positions.emplace_back(x0 + i, y0 + j, 0.0);
      }
    for (unsigned j = 0; j < ny; ++j)
      for (unsigned i = 0; i < nx; ++i) {
        const unsigned at = j * (nx + 1) + i;
        out.m_Polygons.push_back({ids[at], ids[at + 1], ids[at + nx + 2], ids[at + nx + 1]});
      }
  };
  struct SShape {
    const char* name;
    std::function<void(CMeshIO&)> make;
  };
  const std::vector<SShape> shapes = {
    {"grid", [&](CMeshIO& m) { grid(m, 4, 3, 0, 0, NO_PRIM_ID); }},
    {"grids sharing a point", [&](CMeshIO& m) {
       grid(m, 2, 2, 0, 0, NO_PRIM_ID);
       grid(m, 2, 2, 2, 2, 0);
     }}};
  // Island of each polygon (x, y of its first corner) in each set: polygons of different islands
  // get their own UV ids, so the edges between them are seams.
  const std::vector<std::pair<const char*, std::function<unsigned(const CVector3&)>>> sets = {
    {"Checker", [](const CVector3& p) { return unsigned(p.x + p.y + 0.5) % 2; }},
    {"Halves", [](const CVector3& p) { return p.x < 1.5 ? 0u : 1u; }},
    {"Corner", [](const CVector3& p) { return p.x < 1.5 && p.y < 1.5 ? 1u : 0u; }}};
  for (const SShape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    CMeshIO io;
    shape.make(io);
    const unsigned points = unsigned(io.m_Positions.size());
    for (const auto& [name, island] : sets) {
      CMeshIOBase::CUVSet& set = io.SetUVSet(io.CreateUVSet(name));
      for (unsigned i = 0; i < 2 * points; ++i) set.m_UVWs.push_back(FileUV(i));
      for (const CMeshIOBase::CPolygon& poly : io.m_Polygons) {
        const unsigned offset = points * island(io.m_Positions[poly[0]]);
        CMeshIOBase::CPolygon uv;
        for (const unsigned corner : poly) uv.push_back(corner + offset);
        set.m_PolyUVWIDs.push_back(uv);
      }
    }
    CRef params(VT_TABLE);
    params->Add("Data.PolySizes", CRef(std::vector<int>(io.m_Polygons.size(), 4)));
    CTaskImport task(params);
    task.SetOutput(CRef(VT_TABLE));
    CRef ref3D = CTaskImport::BuildMeshFromMeshIO(library, io, task.GetParams(), task.GetOutput());
    ASSERT_TRUE(ref3D);
    const CMultiMeshUV& mesh3D = dynamic_cast<CMultiMeshUV&>(*ref3D);
    // What lets the cut check and sort only where it changed records.
    EXPECT_TRUE(mesh3D.IsTopologyCheckedClean());
    EXPECT_TRUE(mesh3D.AreFansSorted());
    for (unsigned long s = 0; s < io.GetUVSetsNB(); ++s) {
      SCOPED_TRACE(io.GetUVSet(s).m_Name);
      CRef built = task.BuildMeshFromMeshIOUVSet(library, io, dynamic_cast<CMultiMeshUV&>(*ref3D), s);
      ASSERT_TRUE(built);
      const CMultiMeshUV& a = dynamic_cast<CMultiMeshUV&>(*built);
      CMultiMeshUV b(mesh3D);
      std::vector<unsigned> cut;
      std::vector<std::array<unsigned, 4>> sides;
      CTaskImport::FindSeamEdges(b, io.GetUVSet(s).m_PolyUVWIDs, cut, sides);
      // Halves over the two grids: the grids themselves, no seam to cut.
      CProgress progress;
      if (!cut.empty()) b.CutWeldFullRebuild(progress, cut, true, false);
      EXPECT_EQ(a.InvariantTest(), "");
      ASSERT_EQ(a.GetVertsNB(), b.GetVertsNB());
      ASSERT_EQ(a.GetEdgesNB(), b.GetEdgesNB());
      ASSERT_EQ(a.GetTrisNB(), b.GetTrisNB());
      const auto list = [](const auto& v) { return std::vector<unsigned>(v.begin(), v.end()); };
      for (unsigned v = 0; v < a.GetVertsNB(); ++v) {
        EXPECT_EQ(list(a.GetVert(v).GetEdgeIDs()), list(b.GetVert(v).GetEdgeIDs())) << "vertex " << v;
        EXPECT_EQ(list(a.GetVert(v).GetTriIDs()), list(b.GetVert(v).GetTriIDs())) << "vertex " << v;
        EXPECT_EQ(a.GetVert(v).GetProperties(), b.GetVert(v).GetProperties()) << "vertex " << v;
      }
      for (unsigned e = 0; e < a.GetEdgesNB(); ++e) {
        EXPECT_EQ(a.GetEdge(e).GetVertID(0), b.GetEdge(e).GetVertID(0)) << "edge " << e;
        EXPECT_EQ(a.GetEdge(e).GetVertID(1), b.GetEdge(e).GetVertID(1)) << "edge " << e;
        EXPECT_EQ(list(a.GetEdge(e).GetTriIDs()), list(b.GetEdge(e).GetTriIDs())) << "edge " << e;
      }
      ASSERT_EQ(a.GetSubMeshsNB(), b.GetSubMeshsNB());
      EXPECT_EQ(a.GetTriGroupIDs(), b.GetTriGroupIDs());
      for (unsigned k = 0; k < a.GetSubMeshsNB(); ++k) {
        EXPECT_EQ(a.GetSubMesh(k).GetVertSubIDToGlobID(), b.GetSubMesh(k).GetVertSubIDToGlobID()) << k;
        EXPECT_EQ(a.GetSubMesh(k).GetEdgeSubIDToGlobID(), b.GetSubMesh(k).GetEdgeSubIDToGlobID()) << k;
        EXPECT_EQ(a.GetSubMesh(k).GetPolySubIDToGlobID(), b.GetSubMesh(k).GetPolySubIDToGlobID()) << k;
      }
      EXPECT_EQ(a.GetErrors().Msg(), b.GetErrors().Msg());
    }
  }
}

TEST_F(CTaskImportExportTest, SkullIslandsAreFlatWithTheirFileUVs) {
  // The shared meshes sit beside the main checkout, or two levels up from a worktree.
  fs::path seamed = fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes" / "seamed";
  if (!fs::is_directory(seamed)) seamed = fs::path(TALVO_SOURCE_DIR) / ".." / ".." / "shared" / "meshes" / "seamed";
  TALVO_SKIP_WITHOUT_SHARED(seamed);
  const fs::path source = seamed / "skull.obj.xz";
  const std::string path = Path("skull.obj");
  ASSERT_TRUE(NXzFiles::Decompress(source, path));
  const CRef out = Import(path, false);
  ASSERT_FALSE(CTalvoUV::HasError(out)) << CTalvoUV::GetErrorString(out);
  const CMultiMeshUV& mesh = Mesh();
  const unsigned islands = mesh.GetSubMeshsNB();
  EXPECT_EQ(islands, 851u);
  // The root group and its tile hold every island.
  EXPECT_TRUE(mesh.Exists("RootGroup.Children.Tile_0_0"));
  std::vector<int> all(islands);
  for (unsigned i = 0; i < islands; ++i) all[i] = int(i);
  EXPECT_EQ(mesh.GetInts("RootGroup.IslandIDs"), all);
  EXPECT_TRUE(CSubMeshGroup::ValidateOverlapFree(mesh.Ref("RootGroup"), islands));
  EXPECT_EQ(mesh.WorkingSetIDs(IWS_FLAT).size(), islands);
  // The vertices the repair split carry their corners' UVs: written back in the file's numbering,
  // every UV the file uses comes back exactly.
  CRef params(VT_TABLE);
  params->Add("Data.UseImportedUVWPolygons", CRef(true));
  const std::vector<double> coords = Run(new CTaskExport(params))->GetDoubles("Data.CoordsUVW");
  const CMeshIOBase::CUVSet& set = library.GetMeshIO().GetUVSet(0);
  ASSERT_EQ(coords.size(), 3 * set.m_UVWs.size());
  std::size_t compared = 0;
  for (const auto& polygon : set.m_PolyUVWIDs)
    for (const unsigned id : polygon) {
      ASSERT_EQ(coords[3 * id], set.m_UVWs[id].x) << id;
      ASSERT_EQ(coords[3 * id + 1], set.m_UVWs[id].y) << id;
      ++compared;
    }
  EXPECT_GT(compared, 0u);
}


// A file's lone UV set takes the 3D mesh over, its seams found while the 3D build sets its box and
// groups: the meshes must be those of the set built after the 3D mesh (edges, twins, islands,
// UVs), with and without the UVs normalised, at any thread count.
TEST_F(CUVSetBuildTest, ALoneSetsSeamsFoundBesideThe3DBuildCutAsFoundAfterIt) {
  CMeshIO grid = Grid(true);
  const unsigned polys = unsigned(grid.m_Polygons.size());
  struct SCase {
    const char* name;
    std::vector<CMeshIOBase::CPolygon> uv;
  };
  std::vector<SCase> cases(4);
  cases[0] = {"no seam", grid.m_Polygons};
  cases[1] = {"every other polygon apart", grid.m_Polygons};
  for (unsigned p = 1; p < polys; p += 2) cases[1].uv[p] = OwnCorners(p);
  // The columns right of the line take UVWs of their own: one seam line, two islands.
  cases[2] = {"a seam line down the grid", grid.m_Polygons};
  for (unsigned p = 0; p < polys; ++p)
    if (p % kColumns >= 4)
      for (unsigned& id : cases[2].uv[p]) id += 100;
  cases[3] = {"one polygon apart", grid.m_Polygons};
  cases[3].uv[polys / 2] = OwnCorners(polys / 2);
  struct SThreads {
    ~SThreads() { NParallel::Testing::ForcedThreads() = 0; }
  } reset;
  for (const SCase& c : cases) {
    for (const bool normalised : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (normalised ? ", normalised" : ""));
      grid.m_UVSets.clear();
      CMeshIOBase::CUVSet& set = grid.SetUVSet(grid.CreateUVSet("Set"));
      set.m_PolyUVWIDs = c.uv;
      for (unsigned i = 0; i < 500; ++i) set.m_UVWs.push_back(FileUV(i));
      CRef params(VT_TABLE);
      params->Add("File.Path", CRef(std::string("grid.obj")));
      params->Add("File.XYZUVW", CRef(true));
      params->Add("NormalizeUVW", CRef(normalised));
      CTaskImport task(params);
      task.SetOutput(CRef(VT_TABLE));
      CRef mesh3D = CTaskImport::BuildMeshFromMeshIO(library, grid, task.GetParams(), task.GetOutput());
      ASSERT_TRUE(mesh3D);
      CRef after = task.BuildMeshFromMeshIOUVSet(library, grid, dynamic_cast<CMultiMeshUV&>(*mesh3D), 0);
      ASSERT_TRUE(after);
      const CMultiMeshUV& expected = dynamic_cast<CMultiMeshUV&>(*after);
      for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        NParallel::Testing::ForcedThreads() = threads;
        const std::shared_ptr<CTaskImport::SBuilt> built = CTaskImport::BuildAside(*params, grid, nullptr);
        NParallel::Testing::ForcedThreads() = 0;
        ASSERT_TRUE(built && built->mesh);
        const CMultiMeshUV& mesh = dynamic_cast<CMultiMeshUV&>(*built->mesh);
        ASSERT_EQ(mesh.GetVertsNB(), expected.GetVertsNB());
        ASSERT_EQ(mesh.GetEdgesNB(), expected.GetEdgesNB());
        EXPECT_EQ(mesh.GetSubMeshsNB(), expected.GetSubMeshsNB());
        for (unsigned e = 0; e < expected.GetEdgesNB(); ++e) {
          EXPECT_EQ(mesh.GetEdge(e).GetVertID(0), expected.GetEdge(e).GetVertID(0)) << "edge " << e;
          EXPECT_EQ(mesh.GetEdge(e).GetVertID(1), expected.GetEdge(e).GetVertID(1)) << "edge " << e;
          EXPECT_EQ(mesh.GetEdge(e).GetSisterEdgeID(), expected.GetEdge(e).GetSisterEdgeID()) << "edge " << e;
        }
        for (unsigned v = 0; v < expected.GetVertsNB(); ++v) {
          EXPECT_EQ(mesh.GetVert(v).GetUVW().x, expected.GetVert(v).GetUVW().x) << "vertex " << v;
          EXPECT_EQ(mesh.GetVert(v).GetUVW().y, expected.GetVert(v).GetUVW().y) << "vertex " << v;
        }
        EXPECT_EQ(std::as_const(mesh).GetInts("PolyIDToIslandIDs"),
                  std::as_const(expected).GetInts("PolyIDToIslandIDs"));
      }
    }
  }
}

}
}
