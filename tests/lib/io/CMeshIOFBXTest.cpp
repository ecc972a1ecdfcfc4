#include "lib/io/CMeshIO.h"

#include "lib/core/CEx.h"
#include "lib/core/CVal.h"
#include "lib/io/fbx/FbxExporter.h"
#include "lib/io/fbx/FbxIOSettings.h"
#include "lib/io/fbx/FbxImporter.h"
#include "lib/io/fbx/FbxLayer.h"
#include "lib/io/fbx/FbxManager.h"
#include "lib/io/fbx/FbxProperty.h"
#include "lib/io/fbx/NFbxBinary.h"
#include "lib/islands/CSubMeshGroup.h"
#include "tests/lib/io/fbx/FbxTestTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace NJIX {
namespace {

namespace fs = std::filesystem;
using NFbxTestTools::Describe;
using NFbxTestTools::FixtureDir;

class CMeshIOFBXTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "talvo_fbxio_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_Dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_Dir, ignored);
  }
  std::string Path(const std::string& name) const { return (m_Dir / name).string(); }

  // A node with a quad mesh (control points offset by x) carrying UV elements of the given names,
  // every corner mapped; uvs[c] gives corner c's UV index, -1 for none.
  static FbxMesh* AddQuad(FbxScene* scene, FbxNode* parent, const std::string& name, double x,
                          const std::vector<std::string>& uvSets, const std::vector<int>& uvIndex = {0, 1, 2, 3}) {
    FbxNode* node = FbxNode::Create(scene, name);
    parent->AddChild(node);
    FbxMesh* mesh = FbxMesh::Create(scene, name);
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(4);
    const double xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) mesh->SetControlPointAt(FbxVector4(x + xy[i][0], xy[i][1], 0.0), i);
    mesh->BeginPolygon();
    for (int i = 0; i < 4; ++i) mesh->AddPolygon(i);
    mesh->EndPolygon();
    for (std::size_t s = 0; s < uvSets.size(); ++s) {
      FbxLayerElementUV* uv = mesh->CreateElementUV(uvSets[s]);
      uv->SetMappingMode(FbxLayerElement::eByPolygonVertex);
      uv->SetReferenceMode(FbxLayerElement::eIndexToDirect);
      for (int i = 0; i < 4; ++i) uv->GetDirectArray().Add(FbxVector2(0.1 * double(s) + xy[i][0] / 2, xy[i][1] / 2));
      for (int c : uvIndex) uv->GetIndexArray().Add(c);
    }
    return mesh;
  }
  std::string Save(FbxScene* scene, const std::string& name) const {
    FbxExporter* exporter = FbxExporter::Create(CMeshIOFBX::GetFbxManager(), "");
    EXPECT_TRUE(exporter->Initialize(Path(name)));
    EXPECT_TRUE(exporter->Export(scene));
    exporter->Destroy();
    return Path(name);
  }
  static FbxScene* NewScene() { return FbxScene::Create(CMeshIOFBX::GetFbxManager(), "test"); }
  static FbxScene* LoadScene(const std::string& path) {
    FbxManager* manager = CMeshIOFBX::GetFbxManager();
    FbxImporter* importer = FbxImporter::Create(manager, "");
    FbxScene* scene = FbxScene::Create(manager, path);
    EXPECT_TRUE(importer->Initialize(path));
    EXPECT_TRUE(importer->Import(scene));
    importer->Destroy();
    return scene;
  }
  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  CMeshIO m_IO;  // keeps the shared manager alive through the test
  fs::path m_Dir;
};

TEST_F(CMeshIOFBXTest, UVSetsSwappedBetweenMeshesAreMatchedByName) {
  FbxScene* scene = NewScene();
  AddQuad(scene, scene->GetRootNode(), "A", 0.0, {"a", "b"});
  AddQuad(scene, scene->GetRootNode(), "B", 5.0, {"b", "a"});
  const std::string path = Save(scene, "swapped.fbx");
  scene->Destroy();

  // By position both positions tie and "a" wins both: two sets of one name cannot be made.
  EXPECT_EQ(CMeshIOFBX::ScanUVSets(LoadScene(path)->GetRootNode(), false), (std::vector<std::string> {"a", "a"}));
  EXPECT_THROW(m_IO.LoadFBXFile(path, false), CEx);
  EXPECT_EQ(m_IO.GetKeptScene(), nullptr);

  ASSERT_EQ(m_IO.LoadFBXFile(path, true), 0);
  ASSERT_EQ(m_IO.GetUVSetsNB(), 2u);
  EXPECT_EQ(m_IO.GetUVSet(0).m_Name, "a");
  EXPECT_EQ(m_IO.GetUVSet(1).m_Name, "b");
  // Set "a" takes mesh B's second element: its u starts at 0.1.
  const auto& a = m_IO.GetUVSet(0);
  EXPECT_EQ(a.m_UVWs[a.m_PolyUVWIDs[0][0]].x, 0.0);
  EXPECT_DOUBLE_EQ(a.m_UVWs[a.m_PolyUVWIDs[1][0]].x, 0.1);
  EXPECT_DOUBLE_EQ(m_IO.GetUVSet(1).m_UVWs[m_IO.GetUVSet(1).m_PolyUVWIDs[1][0]].x, 0.0);
  EXPECT_EQ(m_IO.m_ObjectNames.at(1), "B");
}

TEST_F(CMeshIOFBXTest, CornersWithoutUVShareACopyOfTheirPosition) {
  FbxScene* scene = NewScene();
  AddQuad(scene, scene->GetRootNode(), "Q", 2.0, {"uv"}, {0, -1, 2, -1});
  const std::string path = Save(scene, "holes.fbx");
  scene->Destroy();
  ASSERT_EQ(m_IO.LoadFBXFile(path, false), 0);
  const auto& set = m_IO.GetUVSet(0);
  const auto& ids = set.m_PolyUVWIDs[0];
  EXPECT_EQ(set.m_UVWs[ids[0]].z, 0.0);
  EXPECT_EQ(set.m_UVWs[ids[1]], CVector3(3.0, 0.0, CMeshIOBase::SmallZOffset));
  EXPECT_EQ(set.m_UVWs[ids[3]], CVector3(2.0, 1.0, CMeshIOBase::SmallZOffset));
  EXPECT_NE(ids[1], ids[3]);
}

TEST_F(CMeshIOFBXTest, FailuresAnswerTheirCodeAndKeepNoScene) {
  ASSERT_EQ(m_IO.LoadFBXFile(FixtureDir() + "cube_one_uv.fbx", false), 0);
  ASSERT_NE(m_IO.GetKeptScene(), nullptr);
  // Not an FBX file, a damaged one, an unknown version, a file that is not there.
  std::ofstream(Path("text.fbx")) << "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n}\n";
  std::string bytes = ReadBytes(FixtureDir() + "cube_one_uv.fbx");
  std::ofstream(Path("cut.fbx"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  std::string future = bytes;
  future[23] = char(0x10);  // version 10000 + low byte
  future[24] = char(0x27);
  std::ofstream(Path("future.fbx"), std::ios::binary) << future;
  struct SCase {
    std::string path;
    int code;
  };
  for (const SCase& c : std::vector<SCase> {{Path("text.fbx"), 10},
                                            {Path("absent.fbx"), 1},
                                            {Path("future.fbx"), 11}}) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(m_IO.LoadFBXFile(FixtureDir() + "cube_one_uv.fbx", false), 0);
    EXPECT_EQ(m_IO.LoadFBXFile(c.path, false), c.code);
    EXPECT_EQ(m_IO.GetKeptScene(), nullptr);
  }
  // An encrypted file: one retry with an empty password, then 9.
  CFbxDocument document = NFbxBinary::Read(bytes);
  document.m_Root.FindChild("FBXHeaderExtension")->SetChild("EncryptionType", {CFbxValue::Int32(1)});
  std::ofstream(Path("locked.fbx"), std::ios::binary) << NFbxBinary::Write(document);
  ASSERT_EQ(m_IO.LoadFBXFile(FixtureDir() + "cube_one_uv.fbx", false), 0);
  EXPECT_EQ(m_IO.LoadFBXFile(Path("locked.fbx"), false), 9);
  EXPECT_EQ(m_IO.GetKeptScene(), nullptr);
  EXPECT_TRUE(CMeshIOFBX::GetFbxManager()->GetIOSettings()->GetBoolProp(
      "Import|AdvOptGrp|FileFormat|Fbx|Password_Enable", false));

  const int cut = m_IO.LoadFBXFile(Path("cut.fbx"), false);
  EXPECT_TRUE(cut == 8 || cut == 10) << cut;
  EXPECT_EQ(m_IO.GetKeptScene(), nullptr);

  // A node name with a slash, and a mesh without control points.
  FbxScene* scene = NewScene();
  AddQuad(scene, scene->GetRootNode(), "ok", 0.0, {"uv"});
  AddQuad(scene, scene->GetRootNode(), "a/b", 0.0, {"uv"});
  const std::string slash = Save(scene, "slash.fbx");
  scene->Destroy();
  EXPECT_EQ(m_IO.LoadFBXFile(slash, false), 12);
  EXPECT_EQ(m_IO.GetKeptScene(), nullptr);
  scene = NewScene();
  AddQuad(scene, scene->GetRootNode(), "ok", 0.0, {"uv"});
  FbxNode* empty = FbxNode::Create(scene, "empty");
  scene->GetRootNode()->AddChild(empty);
  empty->SetNodeAttribute(FbxMesh::Create(scene, "empty"));
  const std::string hollow = Save(scene, "hollow.fbx");
  scene->Destroy();
  EXPECT_EQ(m_IO.LoadFBXFile(hollow, false), 8);
  EXPECT_EQ(m_IO.GetKeptScene(), nullptr);
}

TEST_F(CMeshIOFBXTest, BadIndicesAreRefused) {
  struct SCase {
    const char* what;
    std::vector<int> uvIndex;
  };
  for (const SCase& c : std::vector<SCase> {{"uv past the end", {0, 1, 2, 4}}, {"uv below -1", {0, 1, -2, 3}}}) {
    SCOPED_TRACE(c.what);
    FbxScene* scene = NewScene();
    AddQuad(scene, scene->GetRootNode(), "Q", 0.0, {"uv"}, c.uvIndex);
    const std::string path = Save(scene, "bad.fbx");
    scene->Destroy();
    EXPECT_THROW(m_IO.LoadFBXFile(path, false), CEx);
    EXPECT_EQ(m_IO.GetKeptScene(), nullptr);
  }
  // A normal index outside its array.
  FbxScene* scene = NewScene();
  FbxMesh* mesh = AddQuad(scene, scene->GetRootNode(), "Q", 0.0, {"uv"});
  FbxLayerElementNormal* normals = mesh->CreateElementNormal();
  normals->SetMappingMode(FbxLayerElement::eByPolygonVertex);
  normals->SetReferenceMode(FbxLayerElement::eIndexToDirect);
  normals->GetDirectArray().Add(FbxVector4(0, 0, 1, 0));
  for (int i : {0, 0, 0, 1}) normals->GetIndexArray().Add(i);
  const std::string path = Save(scene, "normals.fbx");
  scene->Destroy();
  EXPECT_THROW(m_IO.LoadFBXFile(path, false), CEx);
}

TEST_F(CMeshIOFBXTest, UnmappedPolygonsKeepTheFollowingCornersAligned) {
  CMeshIO io;
  io.m_Positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
  io.m_Polygons = {{0, 1, 2, 3}, {1, 4, 5, 2}, {0, 1, 2}};
  io.CreateUVSet("uv");
  auto& set = io.SetUVSet(0);
  set.m_UVWs = {{0, 0, 0}, {0.5, 0, 0}, {0.5, 0.5, 0}, {0, 0.5, 0}, {0.7, 0.1, 1.0}};
  set.m_PolyUVWIDs = {{0, 1, 2, 3}, {}, {1, 4, 2}};
  struct SCase {
    bool partial;
    std::vector<int> index;
  };
  for (const SCase& c : std::vector<SCase> {{false, {0, 1, 2, 3, -1, -1, -1, -1, 1, 4, 2}},
                                            {true, {0, 1, 2, 3, -1, -1, -1, -1, -1, -1, -1}}}) {
    SCOPED_TRACE(c.partial);
    CMeshIOFBX::CFBXSaveOptions options;
    options.partialUVSets = c.partial;
    ASSERT_EQ(io.SaveToFBXFile(Path("gap.fbx"), options), 0);
    FbxScene* scene = LoadScene(Path("gap.fbx"));
    const FbxMesh* mesh = scene->GetRootNode()->GetChild(0)->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetElementUV(0)->GetIndexArray().Values(), c.index);
    scene->Destroy();
  }
  // Read back, the unmapped polygon gets UVs copied from its positions, the others keep theirs.
  CMeshIO back;
  ASSERT_EQ(back.LoadFBXFile(Path("gap.fbx"), false), 0);
  EXPECT_EQ(back.GetUVSet(0).m_UVWs[back.GetUVSet(0).m_PolyUVWIDs[0][2]], CVector3(0.5, 0.5, 0.0));
  EXPECT_NE(back.GetUVSet(0).m_UVWs[back.GetUVSet(0).m_PolyUVWIDs[1][0]].z, 0.0);
}

TEST_F(CMeshIOFBXTest, WriteFailuresAreReportedAndLeaveThePreviousFile) {
  CMeshIO io;
  ASSERT_EQ(io.LoadFBXFile(FixtureDir() + "cube_one_uv.fbx", false), 0);
  const std::string target = Path("kept.fbx");
  std::ofstream(target) << "previous";
  CMeshIOFBX::CFBXSaveOptions options;
  // A folder that does not exist.
  EXPECT_EQ(io.SaveToFBXFile(Path("missing/out.fbx"), options), 3);
  EXPECT_EQ(ReadBytes(target), "previous");
  // Island data asked of a set without a group tree, and a data mismatch: both throw before
  // anything is written.
  options.uvwProps = true;
  EXPECT_THROW(io.SaveToFBXFile(target, options), CExNotFound);
  EXPECT_EQ(ReadBytes(target), "previous");
  options.uvwProps = false;
  io.m_ObjectNames[0] = "Nowhere";
  EXPECT_THROW(io.SaveToFBXFile(target, options), CEx);
  EXPECT_EQ(ReadBytes(target), "previous");
  io.m_ObjectNames[0] = "Cube";
  EXPECT_EQ(io.SaveToFBXFile(target, options), 0);
  EXPECT_NE(ReadBytes(target), "previous");
  // Nothing is left beside it.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(m_Dir)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(CMeshIOFBX::ExportStatusToCode(FbxStatus::eSceneCheckFail), 3);
  EXPECT_EQ(CMeshIOFBX::ExportStatusToCode(FbxStatus::eInvalidFile), 10);
}

// Lines of a scene's text form that a rewrite may change: UV layers, our properties and layers,
// the comment.
std::string WithoutRewritable(const std::string& text) {
  std::istringstream in(text);
  std::string out, line;
  while (std::getline(in, line)) {
    if (line.rfind("up ", 0) == 0) line = line.substr(0, line.find(" comment"));
    if (line.find("TalvoUV") != std::string::npos || line.find("LayerElementUV") != std::string::npos ||
        line.rfind("  layer ", 0) == 0)
      continue;
    out += line + "\n";
  }
  return out;
}

TEST_F(CMeshIOFBXTest, RewritingAKeptSceneChangesOnlyTheUVLayersAndOurData) {
  for (const char* file : {"hierarchy.fbx", "materials_smoothing_edge.fbx", "multi_uv_ngons.fbx", "custom_props.fbx"}) {
    SCOPED_TRACE(file);
    CMeshIO io;
    ASSERT_EQ(io.LoadFBXFile(FixtureDir() + file, false), 0);
    FbxScene* original = LoadScene(FixtureDir() + file);
    const std::string before = Describe(*original);
    EXPECT_EQ(Describe(*io.GetKeptScene()), before) << "reading leaves the kept scene as the file gave it";
    // Moved UVs, a group tree and one island property.
    for (unsigned long s = 0; s < io.GetUVSetsNB(); ++s) {
      auto& set = io.SetUVSet(s);
      for (CVector3& uvw : set.m_UVWs) uvw = CVector3(uvw.x + 0.25, uvw.y, 0.0);
      CRef root(new CSubMeshGroup());
      root->Add("PolyIDs", CRef(std::vector<int> {0}));
      set.m_Properties->Add("Mesh.RootGroup", root);
      CRef record(VT_TABLE);
      record->Add("PolyIDs", CRef(std::vector<int> {0}));
      record->Add("Packed", CRef(3));
      set.AddIslandPropertiesPolyIDBased(record);
    }
    CMeshIOFBX::CFBXSaveOptions options;
    options.uvwProps = true;
    ASSERT_EQ(io.SaveToFBXFile(Path("out.fbx"), options), 0);
    FbxScene* written = LoadScene(Path("out.fbx"));
    const std::string after = Describe(*written);
    EXPECT_NE(after, before);
    EXPECT_EQ(WithoutRewritable(after), WithoutRewritable(before));
    EXPECT_TRUE(written->FindProperty("TalvoUV|UVSets").IsValid());
    EXPECT_NE(written->GetDocumentComment().find("File written by TalvoUV "), std::string::npos);
    // The UVs read back are the ones written.
    CMeshIO back;
    ASSERT_EQ(back.LoadFBXFile(Path("out.fbx"), false), 0);
    ASSERT_EQ(back.GetUVSetsNB(), io.GetUVSetsNB());
    for (unsigned long s = 0; s < io.GetUVSetsNB(); ++s)
      for (std::size_t p = 0; p < io.m_Polygons.size(); ++p)
        for (unsigned k = 0; k < io.m_Polygons[p].size(); ++k) {
          const CVector3 a = io.GetUVSet(s).m_UVWs[io.GetUVSet(s).m_PolyUVWIDs[p][k]];
          const CVector3 b = back.GetUVSet(s).m_UVWs[back.GetUVSet(s).m_PolyUVWIDs[p][k]];
          EXPECT_EQ(a.x, b.x);
          EXPECT_EQ(a.y, b.y);
        }
    EXPECT_EQ(back.GetUVSet(0).GetIslandProperties()->GetTable().Size(), 1u);
    original->Destroy();
    written->Destroy();
  }
}

TEST_F(CMeshIOFBXTest, ValuesBecomePropertiesAndBack) {
  FbxScene* scene = NewScene();
  FbxProperty holder = FbxProperty::Create(scene, FbxStringDT, "holder");
  CRef table(VT_TABLE);
  table->Add("i", CRef(-7));
  table->Add("f", CRef(2.5f));
  table->Add("d", CRef(1.0 / 3.0));
  table->Add("s", CRef(std::string("text é")));
  table->Add("b", CRef(true));
  table->Add("v", CRef(CVector3(1, 2, 3)));
  table->Add("box3", CRef(CBox3D(-1, 1, -2, 2, -3, 3)));
  table->Add("box2", CRef(CBox2D(0.25, 0.5, 0.75, 1.0)));
  table->Add("ints", CRef(std::vector<int> {1, 2}));
  table->Add("sub.deep", CRef(4));
  CMeshIOFBX::RefToFbxProperty(holder, table, "T", nullptr, true);
  const CRef back = CMeshIOFBX::FbxPropertyToRef(holder.Find("T"), true);
  ASSERT_TRUE(back->IsTable());
  EXPECT_EQ(back->GetInt("i"), -7);
  EXPECT_EQ(back->GetFloat("f"), 2.5f);
  EXPECT_EQ(back->GetDouble("d"), 1.0 / 3.0);
  EXPECT_EQ(back->GetString("s"), "text é");
  EXPECT_TRUE(back->GetBool("b"));
  EXPECT_EQ(back->GetVector3D("v"), CVector3(1, 2, 3));
  // A box keeps its depth.
  const CBox3D box = back->GetBox3D("box3");
  EXPECT_EQ(box.GetZMin(), -3.0);
  EXPECT_EQ(box.GetZMax(), 3.0);
  EXPECT_EQ(box.GetXMax(), 1.0);
  EXPECT_EQ(back->GetBox2D("box2").GetYMin(), 0.75);
  EXPECT_EQ(back->GetString("ints"), "");
  EXPECT_EQ(back->GetInt("sub.deep"), 4);
  EXPECT_THROW(CMeshIOFBX::RefToFbxProperty(holder, CRef(std::vector<int> {1}), "strict", nullptr, false), CEx);
  FbxProperty pair = FbxProperty::Create(holder, FbxDouble2DT, "pair");
  EXPECT_THROW(CMeshIOFBX::FbxPropertyToRef(pair, true), CEx);
  EXPECT_THROW(CMeshIOFBX::LayerElementName("x", 2), CEx);
  scene->Destroy();
}

TEST_F(CMeshIOFBXTest, GroupIdsAndIslandPropertiesTravelInLayers) {
  // Two quads in one mesh... as two meshes: polygon 0 in mesh A, polygon 1 in mesh B.
  CMeshIO io;
  io.m_Positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {6, 1, 0}, {5, 1, 0}};
  io.m_Polygons = {{0, 1, 2, 3}, {4, 5, 6, 7}};
  io.m_ObjectNames = {{0, "A"}, {1, "B"}};
  io.CreateUVSet("uv");
  auto& set = io.SetUVSet(0);
  set.m_UVWs = {{0, 0, 0}, {0.5, 0, 0}, {0.5, 0.5, 0}, {0, 0.5, 0}};
  set.m_PolyUVWIDs = {{0, 1, 2, 3}, {0, 1, 2, 3}};
  CRef root(new CSubMeshGroup());
  CRef child(new CSubMeshGroup());
  child->Add("PolyIDs", CRef(std::vector<int> {1}));
  child->Add("Name", CRef(std::string("Grp")));
  root->Add("Children.Grp", child);
  set.m_Properties->Add("Mesh.RootGroup", root);
  for (int p : {1, 0}) {
    CRef record(VT_TABLE);
    record->Add("PolyIDs", CRef(std::vector<int> {p}));
    record->Add("Packed", CRef(10 + p));
    set.AddIslandPropertiesPolyIDBased(record);
  }
  CMeshIOFBX::CFBXSaveOptions options;
  options.uvwProps = true;
  ASSERT_EQ(io.SaveToFBXFile(Path("groups.fbx"), options), 0);
  EXPECT_FALSE(set.m_Properties->Exists("Mesh.RootGroup.ID")) << "the set's tree is not touched";

  CMeshIO back;
  ASSERT_EQ(back.LoadFBXFile(Path("groups.fbx"), false), 0);
  const CVal& tree = back.GetUVSet(0).m_Properties->Get("Mesh.RootGroup");
  EXPECT_TRUE(dynamic_cast<const CSubMeshGroup*>(&tree) != nullptr);
  EXPECT_EQ(tree.GetInts("PolyIDs"), (std::vector<int> {0}));
  EXPECT_EQ(tree.GetInts("Children.Grp.PolyIDs"), (std::vector<int> {1}));
  EXPECT_EQ(tree.GetString("Children.Grp.Name"), "Grp");
  const CTable& islands = back.GetUVSet(0).GetIslandProperties()->GetTable();
  ASSERT_EQ(islands.Size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const CRef& record = islands.GetAt(i);
    ASSERT_EQ(record->GetInts("PolyIDs").size(), 1u);
    EXPECT_EQ(record->GetInt("Packed"), 10 + record->GetInts("PolyIDs")[0]);
  }

  // A short island-properties layer is left out without harm.
  FbxScene* scene = back.GetKeptScene();
  FbxMesh* mesh = scene->GetRootNode()->GetChild(1)->GetMesh();
  FbxLayerElementUserData* layer =
      CMeshIOFBX::FindLayerElementUserData(mesh, CMeshIOFBX::LayerElementName("uv", 1));
  ASSERT_NE(layer, nullptr);
  layer->ResizeAllDirectArrays(0);
  ASSERT_EQ(back.SaveToFBXFile(Path("short.fbx"), CMeshIOFBX::CFBXSaveOptions()), 0);
  CMeshIO shortened;
  ASSERT_EQ(shortened.LoadFBXFile(Path("short.fbx"), false), 0);
  ASSERT_TRUE(shortened.GetUVSet(0).HasIslandProperties());
  const CTable& left = shortened.GetUVSet(0).GetIslandProperties()->GetTable();
  ASSERT_EQ(left.Size(), 1u);
  EXPECT_EQ(left.GetAt(0)->GetInts("PolyIDs"), (std::vector<int> {0}));
}

TEST_F(CMeshIOFBXTest, FreshSceneFromDataAndDialogStrings) {
  CMeshIO io;
  io.m_Positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  io.m_Polygons = {{0, 1, 2}, {0, 2, 3}};
  io.m_MaterialNames = {{0, "Red"}, {1, "Blue"}};
  io.m_SmoothingGroups = {{0, "1"}};
  io.CreateUVSet("Default");
  io.CopyXYZToUVW(0);
  ASSERT_EQ(io.SaveToFBXFile(Path("fresh.fbx"), CMeshIOFBX::CFBXSaveOptions()), 0);
  FbxScene* scene = LoadScene(Path("fresh.fbx"));
  ASSERT_EQ(scene->GetRootNode()->GetChildCount(), 1);
  const FbxNode* node = scene->GetRootNode()->GetChild(0);
  EXPECT_EQ(node->GetName(), "DefaultObject");
  ASSERT_EQ(node->GetMaterialCount(), 2);
  EXPECT_EQ(node->GetMaterial(0)->GetName(), "Blue");
  EXPECT_EQ(node->GetMesh()->GetElementMaterial(0)->GetIndexArray().Values(), (std::vector<int> {1, 0}));
  scene->Destroy();
  CMeshIO back;
  ASSERT_EQ(back.LoadFBXFile(Path("fresh.fbx"), false), 0);
  EXPECT_EQ(back.m_Polygons, io.m_Polygons);
  EXPECT_EQ(back.m_MaterialNames, io.m_MaterialNames);

  EXPECT_EQ(CMeshIOFBX::GetAvailableImportFileDescriptors({}, true), "FBX binary (*.fbx)|*.fbx");
  EXPECT_EQ(CMeshIOFBX::GetAvailableExportFileDescriptors({}, false), "FBX binary (*.fbx)");
  EXPECT_EQ(CMeshIOFBX::GetAvailableExportFileDescriptors({"fbx"}, true), "");
  EXPECT_EQ(CMeshIOFBX::GetExportFileDescriptorIndexByExt({}, "fbx"), 0);
  EXPECT_EQ(CMeshIOFBX::GetExportFileDescriptorIndex({"fbx"}, "FBX binary (*.fbx)"), -1);
}

}
}
