/*
 * Runs FBX reading and writing end to end: scenes are built in memory or taken from fixture files,
 * saved into a scratch folder, loaded through LoadFBXFile and often saved again through
 * SaveToFBXFile. Results are judged from two sides, the mesh data held by CMeshIO and the raw
 * scene that LoadScene reads without it. Scenes hang on one shared FbxManager, so a test builds,
 * saves and destroys its source scene before it loads the file. A load or save answers 0 on
 * success, and otherwise a numeric code or a thrown CEx. The tests pin down which of these a given
 * fault gives, and that a failed load leaves no kept scene.
 */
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
#include "tests/lib/SharedFixtures.h"
#include "tests/lib/io/fbx/FbxTestTools.h"

#include "tests/lib/ScratchFolderTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace NJIX {
namespace {

namespace fs = std::filesystem;
using NFbxTestTools::Describe;
using NFbxTestTools::FixtureDir;

// Helpers and the reader shared by the tests. The static helpers hand out raw scene pointers; a
// scene made by NewScene or LoadScene belongs to the manager until Destroy is called on it.
class CMeshIOFBXTest : public CScratchFolderTest {
protected:

  // A node with a quad mesh (control points offset by x) carrying UV elements of the given names,
  // every corner mapped; uvs[c] gives corner c's UV index, -1 for none.
  static FbxMesh* AddQuad(FbxScene* scene, FbxNode* parent, const std::string& name, double x,
                          const std::vector<std::string>& uvSets, const std::vector<int>& uvIndex = {0, 1, 2, 3}) {
    // The mesh becomes the node's attribute and both carry the same name. The returned mesh can be
    // set on further nodes, which is how the instancing tests get several models on one geometry.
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
      // The u values start at 0.1 times the element's place in uvSets, so a test can tell from a
      // value which element it came from: corner 1 is at u = 0.5 in the first element and at 0.6
      // in the second.
      for (int i = 0; i < 4; ++i) uv->GetDirectArray().Add(FbxVector2(0.1 * double(s) + xy[i][0] / 2, xy[i][1] / 2));
      // The indices go in unchecked, so that a test can also store -1 or an index outside the four
      // direct values.
      for (int c : uvIndex) uv->GetIndexArray().Add(c);
    }
    return mesh;
  }
  // Uses EXPECT and not ASSERT, because a fatal gtest assertion may only stand in a function
  // returning void. The scene remains the caller's to destroy; only the exporter is released here.
  std::string Save(FbxScene* scene, const std::string& name) const {
    FbxExporter* exporter = FbxExporter::Create(CMeshIOFBX::GetFbxManager(), "");
    EXPECT_TRUE(exporter->Initialize(Path(name)));
    EXPECT_TRUE(exporter->Export(scene));
    exporter->Destroy();
    return Path(name);
  }
  static FbxScene* NewScene() { return FbxScene::Create(CMeshIOFBX::GetFbxManager(), "test"); }
  // Reads the file with the plain importer, past CMeshIO, so that a test sees the nodes, layers
  // and indices that were really written. The caller destroys the scene.
  static FbxScene* LoadScene(const std::string& path) {
    FbxManager* manager = CMeshIOFBX::GetFbxManager();
    FbxImporter* importer = FbxImporter::Create(manager, "");
    FbxScene* scene = FbxScene::Create(manager, path);
    EXPECT_TRUE(importer->Initialize(path));
    EXPECT_TRUE(importer->Import(scene));
    importer->Destroy();
    return scene;
  }
  // Binary mode keeps each byte as it is, which the patched fixture copies need. A file that
  // cannot be opened gives an empty string, not an error.
  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  CMeshIO m_IO;  // keeps the shared manager alive through the test
};

// Meshes A and B hold the same two set names in opposite order. Matching by position must refuse
// the file, and matching by name must gather the right element from each mesh.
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
  // Polygon 0 is A's quad and polygon 1 is B's, in the order of the nodes. In A the element "a"
  // stands first, so its corner 0 has u = 0.
  EXPECT_EQ(a.m_UVWs[a.m_PolyUVWIDs[0][0]].x, 0.0);
  EXPECT_DOUBLE_EQ(a.m_UVWs[a.m_PolyUVWIDs[1][0]].x, 0.1);
  // The mirror case: in B the element "b" stands first, so its u starts at 0 and not at 0.1.
  EXPECT_DOUBLE_EQ(m_IO.GetUVSet(1).m_UVWs[m_IO.GetUVSet(1).m_PolyUVWIDs[1][0]].x, 0.0);
  // Object names are keyed by the first polygon of each object, so B is found under 1.
  EXPECT_EQ(m_IO.m_ObjectNames.at(1), "B");
}

// The quad is shifted by x = 2, so its corners lie at (2,0), (3,0), (3,1) and (2,1). Corners 1 and
// 3 have the index -1 and must receive these positions as UVs.
TEST_F(CMeshIOFBXTest, CornersWithoutUVShareACopyOfTheirPosition) {
  FbxScene* scene = NewScene();
  AddQuad(scene, scene->GetRootNode(), "Q", 2.0, {"uv"}, {0, -1, 2, -1});
  const std::string path = Save(scene, "holes.fbx");
  scene->Destroy();
  ASSERT_EQ(m_IO.LoadFBXFile(path, false), 0);
  const auto& set = m_IO.GetUVSet(0);
  const auto& ids = set.m_PolyUVWIDs[0];
  // A mapped corner keeps z = 0, while a copied one carries SmallZOffset in z. This difference is
  // what marks a UV as a mere copy of a position.
  EXPECT_EQ(set.m_UVWs[ids[0]].z, 0.0);
  EXPECT_EQ(set.m_UVWs[ids[1]], CVector3(3.0, 0.0, CMeshIOBase::SmallZOffset));
  EXPECT_EQ(set.m_UVWs[ids[3]], CVector3(2.0, 1.0, CMeshIOBase::SmallZOffset));
  // The two unmapped corners lie at different positions, so they may not be merged into one UV.
  EXPECT_NE(ids[1], ids[3]);
}

// The up axis is the file's, whatever its sign, on every read (the one before does not linger).
TEST_F(CMeshIOFBXTest, TheUpAxisIsTheFilesOnEveryRead) {
  struct SCase {
    const char* what;
    FbxAxisSystem::EUpVector up;
    int sign;
    NGeo::UP_AXIS expected;
  };
  // Neighbouring cases differ in their expected axis, so an axis left over from the load before
  // would fail the next case. The sign is given to the file but has no part in the expected value.
  const SCase cases[] = {{"z up", FbxAxisSystem::eZAxis, 1, NGeo::UP_AXIS::z},
                         {"x up", FbxAxisSystem::eXAxis, 1, NGeo::UP_AXIS::x},
                         {"-z up", FbxAxisSystem::eZAxis, -1, NGeo::UP_AXIS::z},
                         {"y up", FbxAxisSystem::eYAxis, 1, NGeo::UP_AXIS::y},
                         {"-x up", FbxAxisSystem::eXAxis, -1, NGeo::UP_AXIS::x}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    FbxScene* scene = NewScene();
    AddQuad(scene, scene->GetRootNode(), "quad", 0.0, {"uv"});
    scene->SetAxisSystem(FbxAxisSystem(c.up, FbxAxisSystem::eParityOdd, FbxAxisSystem::eRightHanded, c.sign));
    const std::string path = Save(scene, "axes.fbx");
    scene->Destroy();
    ASSERT_EQ(m_IO.LoadFBXFile(path, false), 0);
    EXPECT_EQ(m_IO.m_UpAxis, c.expected);
    // The same reader loads five files in a row. Four positions after each one show that a load
    // replaces the earlier mesh and does not add to it.
    EXPECT_EQ(m_IO.m_Positions.size(), 4u);
  }
}

TEST_F(CMeshIOFBXTest, FailuresAnswerTheirCodeAndKeepNoScene) {
  TALVO_SKIP_WITHOUT_SHARED(FixtureDir());
  // A good file is loaded first, so that there is a kept scene for the later failures to drop.
  ASSERT_EQ(m_IO.LoadFBXFile(FixtureDir() + "cube_one_uv.fbx", false), 0);
  ASSERT_NE(m_IO.GetKeptScene(), nullptr);
  // Not an FBX file, a damaged one, an unknown version, a file that is not there.
  std::ofstream(Path("text.fbx")) << "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n}\n";
  std::string bytes = ReadBytes(FixtureDir() + "cube_one_uv.fbx");
  std::ofstream(Path("cut.fbx"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  std::string future = bytes;
  // Bytes 23 and 24 are the low half of the little-endian version number in a binary FBX header:
  // 0x10 + 0x27 * 256 = 16 + 9984 = 10000.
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
    // The good file is loaded again on each pass. Without it the kept scene would already be null
    // from the case before, and the check after the failure would prove nothing.
    ASSERT_EQ(m_IO.LoadFBXFile(FixtureDir() + "cube_one_uv.fbx", false), 0);
    EXPECT_EQ(m_IO.LoadFBXFile(c.path, false), c.code);
    EXPECT_EQ(m_IO.GetKeptScene(), nullptr);
  }
  // An encrypted file: one retry with an empty password, then 9.
  CFbxDocument document = NFbxBinary::Read(bytes);
  // Only the encryption type is changed; the rest of the document is written as it was read. The
  // outcome therefore hangs on this one field.
  document.m_Root.FindChild("FBXHeaderExtension")->SetChild("EncryptionType", {CFbxValue::Int32(1)});
  std::ofstream(Path("locked.fbx"), std::ios::binary) << NFbxBinary::Write(document);
  ASSERT_EQ(m_IO.LoadFBXFile(FixtureDir() + "cube_one_uv.fbx", false), 0);
  EXPECT_EQ(m_IO.LoadFBXFile(Path("locked.fbx"), false), 9);
  EXPECT_EQ(m_IO.GetKeptScene(), nullptr);
  // The second argument is the value returned when the property does not exist, so true can only
  // come from a stored setting. It sits in the shared manager's settings and is still on after the
  // load has failed.
  EXPECT_TRUE(CMeshIOFBX::GetFbxManager()->GetIOSettings()->GetBoolProp(
      "Import|AdvOptGrp|FileFormat|Fbx|Password_Enable", false));

  const int cut = m_IO.LoadFBXFile(Path("cut.fbx"), false);
  // Either code is accepted for a file cut in half. The streamed value shows which other code came
  // if the check fails.
  EXPECT_TRUE(cut == 8 || cut == 10) << cut;
  EXPECT_EQ(m_IO.GetKeptScene(), nullptr);

  // A node name with a slash, and a mesh without control points.
  FbxScene* scene = NewScene();
  // The sound mesh "ok" stands beside the faulty one here and in the next file, so one good mesh
  // is not enough for the load to succeed.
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
  // No InitControlPoints call follows, so this mesh is saved with neither points nor polygons, and
  // the load must answer 8.
  empty->SetNodeAttribute(FbxMesh::Create(scene, "empty"));
  const std::string hollow = Save(scene, "hollow.fbx");
  scene->Destroy();
  EXPECT_EQ(m_IO.LoadFBXFile(hollow, false), 8);
  EXPECT_EQ(m_IO.GetKeptScene(), nullptr);
}

// An index that points nowhere must stop the load with a CEx, instead of being clamped or treated
// as unmapped.
TEST_F(CMeshIOFBXTest, BadIndicesAreRefused) {
  struct SCase {
    const char* what;
    std::vector<int> uvIndex;
  };
  // The direct array has four values, so 4 is the first index past its end. Since -1 stands for an
  // unmapped corner, -2 is the first negative value that has no meaning.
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
  // With a single normal in the array, the index 1 given to the last corner is already out of
  // range. The UVs of this quad are valid, so the exception can only come from the normals.
  normals->GetDirectArray().Add(FbxVector4(0, 0, 1, 0));
  for (int i : {0, 0, 0, 1}) normals->GetIndexArray().Add(i);
  const std::string path = Save(scene, "normals.fbx");
  scene->Destroy();
  EXPECT_THROW(m_IO.LoadFBXFile(path, false), CEx);
}

// A polygon without UVs must still take up its corners in the written index array. If it were
// skipped, the indices of polygon 2 would slide onto the corners of polygon 1.
TEST_F(CMeshIOFBXTest, UnmappedPolygonsKeepTheFollowingCornersAligned) {
  CMeshIO io;
  io.m_Positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
  io.m_Polygons = {{0, 1, 2, 3}, {1, 4, 5, 2}, {0, 1, 2}};
  io.CreateUVSet("uv");
  auto& set = io.SetUVSet(0);
  // The last UV has z = 1 and is used by polygon 2 alone, at its second corner. That one value
  // decides whether polygon 2 counts as mapped when partial sets are asked for.
  set.m_UVWs = {{0, 0, 0}, {0.5, 0, 0}, {0.5, 0.5, 0}, {0, 0.5, 0}, {0.7, 0.1, 1.0}};
  set.m_PolyUVWIDs = {{0, 1, 2, 3}, {}, {1, 4, 2}};
  struct SCase {
    bool partial;
    std::vector<int> index;
  };
  // There are 4 + 4 + 3 = 11 corners, so 11 indices are expected each time. Polygon 1 is written
  // as four times -1. With partialUVSets polygon 2 becomes -1 on all three corners, even though
  // only one of them has a nonzero z.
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
  // The loop leaves its second save on disk, so this reads the file with partial sets.
  ASSERT_EQ(back.LoadFBXFile(Path("gap.fbx"), false), 0);
  EXPECT_EQ(back.GetUVSet(0).m_UVWs[back.GetUVSet(0).m_PolyUVWIDs[0][2]], CVector3(0.5, 0.5, 0.0));
  EXPECT_NE(back.GetUVSet(0).m_UVWs[back.GetUVSet(0).m_PolyUVWIDs[1][0]].z, 0.0);
}

// A save that fails must leave an existing target file byte for byte as it was, and the same
// CMeshIO must be able to save once the cause is gone.
TEST_F(CMeshIOFBXTest, WriteFailuresAreReportedAndLeaveThePreviousFile) {
  TALVO_SKIP_WITHOUT_SHARED(FixtureDir());
  CMeshIO io;
  ASSERT_EQ(io.LoadFBXFile(FixtureDir() + "cube_one_uv.fbx", false), 0);
  const std::string target = Path("kept.fbx");
  // Plain text serves as the earlier content, so any write to the target shows up in the byte
  // comparison.
  std::ofstream(target) << "previous";
  CMeshIOFBX::CFBXSaveOptions options;
  // A folder that does not exist.
  EXPECT_EQ(io.SaveToFBXFile(Path("missing/out.fbx"), options), 3);
  EXPECT_EQ(ReadBytes(target), "previous");
  // Island data asked of a set without a group tree, and a data mismatch: both throw before
  // anything is written.
  options.uvwProps = true;
  // uvwProps asks for the group tree under "Mesh.RootGroup", which this freshly loaded set does
  // not have.
  EXPECT_THROW(io.SaveToFBXFile(target, options), CExNotFound);
  EXPECT_EQ(ReadBytes(target), "previous");
  options.uvwProps = false;
  // Names tie the data to the nodes of the kept scene. The fixture's node is "Cube", so with
  // another name there is no node for the polygons to go to.
  io.m_ObjectNames[0] = "Nowhere";
  EXPECT_THROW(io.SaveToFBXFile(target, options), CEx);
  EXPECT_EQ(ReadBytes(target), "previous");
  io.m_ObjectNames[0] = "Cube";
  EXPECT_EQ(io.SaveToFBXFile(target, options), 0);
  EXPECT_NE(ReadBytes(target), "previous");
  // Nothing is left beside it.
  std::size_t files = 0;
  // Counts the regular files of the whole scratch folder, so a temporary file left by any of the
  // failed saves or by the good one would raise the count above 1.
  for (const auto& entry : fs::directory_iterator(m_Dir)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
  // A failed scene check gives the same code as the missing folder above, and an invalid file
  // gives the code that reading a text file gives.
  EXPECT_EQ(CMeshIOFBX::ExportStatusToCode(FbxStatus::eSceneCheckFail), 3);
  EXPECT_EQ(CMeshIOFBX::ExportStatusToCode(FbxStatus::eInvalidFile), 10);
}

// Lines of a scene's text form that a rewrite may change: UV layers, our properties and layers,
// the comment.
std::string WithoutRewritable(const std::string& text) {
  std::istringstream in(text);
  std::string out, line;
  while (std::getline(in, line)) {
    // Cuts the comment off the line that begins with "up ". If the line has no comment, find
    // returns npos and substr keeps the line whole.
    if (line.rfind("up ", 0) == 0) line = line.substr(0, line.find(" comment"));
    // rfind with the start position 0 tests for a prefix, so only lines that begin with "  layer "
    // are dropped, while the two names are looked for anywhere in the line.
    if (line.find("TalvoUV") != std::string::npos || line.find("LayerElementUV") != std::string::npos ||
        line.rfind("  layer ", 0) == 0)
      continue;
    // A newline is added to each kept line, so two texts compare equal whether or not their last
    // line ended with one.
    out += line + "\n";
  }
  return out;
}

// Describe turns a scene into text. The text before and after a save must be equal once the
// rewritable lines are taken out, which covers hierarchy, materials and custom properties without
// naming them one by one.
TEST_F(CMeshIOFBXTest, RewritingAKeptSceneChangesOnlyTheUVLayersAndOurData) {
  TALVO_SKIP_WITHOUT_SHARED(FixtureDir());
  for (const char* file : {"hierarchy.fbx", "materials_smoothing_edge.fbx", "multi_uv_ngons.fbx", "custom_props.fbx"}) {
    SCOPED_TRACE(file);
    CMeshIO io;
    ASSERT_EQ(io.LoadFBXFile(FixtureDir() + file, false), 0);
    // This second copy is read without CMeshIO and serves as the reference for the kept scene.
    FbxScene* original = LoadScene(FixtureDir() + file);
    const std::string before = Describe(*original);
    EXPECT_EQ(Describe(*io.GetKeptScene()), before) << "reading leaves the kept scene as the file gave it";
    // Moved UVs, a group tree and one island property.
    for (unsigned long s = 0; s < io.GetUVSetsNB(); ++s) {
      auto& set = io.SetUVSet(s);
      // Setting z to 0 turns position copies into real UVs, so a save treats them as the user's
      // own.
      for (CVector3& uvw : set.m_UVWs) uvw = CVector3(uvw.x + 0.25, uvw.y, 0.0);
      CRef root(new CSubMeshGroup());
      root->Add("PolyIDs", CRef(std::vector<int> {0}));
      // The tree has to be there because a save with uvwProps throws without it. A root with
      // polygon 0 is enough.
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
    // Without this check the comparison below would also pass if the save had written nothing new.
    EXPECT_NE(after, before);
    EXPECT_EQ(WithoutRewritable(after), WithoutRewritable(before));
    EXPECT_TRUE(written->FindProperty("TalvoUV|UVSets").IsValid());
    EXPECT_NE(written->GetDocumentComment().find("File written by TalvoUV "), std::string::npos);
    // The UVs read back are the ones written.
    CMeshIO back;
    ASSERT_EQ(back.LoadFBXFile(Path("out.fbx"), false), 0);
    ASSERT_EQ(back.GetUVSetsNB(), io.GetUVSetsNB());
    // Compares corner by corner through the ids, since the reader is free to number its UVs
    // differently. The equality is exact: the doubles must come through the file unchanged.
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

// Each corner's (u, v) in set s, polygon after polygon.
std::vector<std::pair<double, double>> CornerUVs(const CMeshIO& io, unsigned long s) {
  std::vector<std::pair<double, double>> out;
  // Leaves out ids and z, so two sets compare equal when their corners look the same in the UV
  // plane, however their UVs are numbered. A polygon without UVs adds no entry.
  const auto& set = io.GetUVSet(s);
  for (const auto& polygon : set.m_PolyUVWIDs)
    for (unsigned id : polygon) out.emplace_back(set.m_UVWs[id].x, set.m_UVWs[id].y);
  return out;
}

TEST_F(CMeshIOFBXTest, InstancedModelsKeepTheirOwnUVs) {
  // Three models A, B, C on one geometry; each model's island moved by its own offset.
  struct SCase {
    const char* what;
    std::vector<double> shifts;
    int geometries;
    bool aSharesWithC;
  };
  // Models whose UVs are equal keep sharing a geometry, and each differing group gets its own.
  // With shifts 0, 0.5 and 0, A and C still share one and B has a second, which makes two
  // geometries.
  for (const SCase& c : std::vector<SCase> {{"unchanged", {0.0, 0.0, 0.0}, 1, true},
                                            {"all moved alike", {0.5, 0.5, 0.5}, 1, true},
                                            {"B moved apart", {0.0, 0.5, 0.0}, 2, true},
                                            {"each moved its way", {0.1, 0.2, 0.3}, 3, false}}) {
    SCOPED_TRACE(c.what);
    FbxScene* scene = NewScene();
    FbxMesh* mesh = AddQuad(scene, scene->GetRootNode(), "A", 0.0, {"uv"});
    for (const char* name : {"B", "C"}) {
      FbxNode* node = FbxNode::Create(scene, name);
      scene->GetRootNode()->AddChild(node);
      // Setting the same mesh on another node makes an instance, not a copy. The file then holds
      // three models and one geometry.
      node->SetNodeAttribute(mesh);
    }
    const std::string source = Save(scene, "instances.fbx");
    scene->Destroy();

    CMeshIO io;
    ASSERT_EQ(io.LoadFBXFile(source, false), 0);
    // The reader unfolds the instances: each model brings its own polygon, here 0 for A, 1 for B
    // and 2 for C.
    ASSERT_EQ(io.m_Polygons.size(), 3u);
    auto& set = io.SetUVSet(0);
    // The shift is applied through UV ids, which works only if the models do not share them. With
    // common ids, moving B would move A and C as well.
    for (std::size_t p = 0; p < 3; ++p)
      for (unsigned id : set.m_PolyUVWIDs[p]) set.m_UVWs[id].x += c.shifts[p];
    const std::vector<std::pair<double, double>> uvs = CornerUVs(io, 0);
    ASSERT_EQ(io.SaveToFBXFile(Path("out.fbx"), CMeshIOFBX::CFBXSaveOptions()), 0);

    CMeshIO back;
    ASSERT_EQ(back.LoadFBXFile(Path("out.fbx"), false), 0);
    EXPECT_EQ(back.m_ObjectNames, io.m_ObjectNames);
    EXPECT_EQ(CornerUVs(back, 0), uvs);
    FbxScene* written = LoadScene(Path("out.fbx"));
    const FbxNode* root = written->GetRootNode();
    ASSERT_EQ(root->GetChildCount(), 3);
    int geometries = 0;
    // Counts meshes among all objects of the scene and not through the nodes, where a shared
    // geometry would be met three times.
    for (const FbxObject* object : written->GetObjects()) geometries += dynamic_cast<const FbxMesh*>(object) ? 1 : 0;
    EXPECT_EQ(geometries, c.geometries);
    // Compares pointers: equal UVs in two separate geometries would not count as sharing.
    EXPECT_EQ(root->GetChild(0)->GetMesh() == root->GetChild(2)->GetMesh(), c.aSharesWithC);
    written->Destroy();
  }
}

// Giving an instance its own UVs needs a geometry of its own. When another object is connected to
// the shared one, the save must refuse, with the model names in its message and the target left
// untouched.
TEST_F(CMeshIOFBXTest, InstancesThatCannotBeSplitAreRefused) {
  FbxScene* scene = NewScene();
  FbxMesh* mesh = AddQuad(scene, scene->GetRootNode(), "A", 0.0, {"uv"});
  FbxNode* node = FbxNode::Create(scene, "B");
  scene->GetRootNode()->AddChild(node);
  node->SetNodeAttribute(mesh);
  // Something that acts on the geometry, as a deformer does.
  FbxObject* deformer = scene->Adopt(std::make_unique<FbxObject>(scene, "Deformer", "Skin", "Skin"));
  scene->Connect(deformer->GetUniqueID(), mesh->GetUniqueID());
  const std::string source = Save(scene, "skinned.fbx");
  scene->Destroy();

  CMeshIO io;
  ASSERT_EQ(io.LoadFBXFile(source, false), 0);
  const std::string target = Path("kept.fbx");
  std::ofstream(target) << "previous";
  // Alike, the instances stay one geometry and the file is written.
  ASSERT_EQ(io.SaveToFBXFile(target, CMeshIOFBX::CFBXSaveOptions()), 0);
  // Moves only polygon 1, which is B's, so A and B can no longer be served by one geometry.
  for (unsigned id : io.GetUVSet(0).m_PolyUVWIDs[1]) io.SetUVSet(0).m_UVWs[id].y += 1.0;
  // The successful save has just replaced the marker text, so it is put back before the save that
  // must fail.
  std::ofstream(target) << "previous";
  try {
    io.SaveToFBXFile(target, CMeshIOFBX::CFBXSaveOptions());
    // Reached only if the save does not throw. A try block is used instead of EXPECT_THROW because
    // the text of the message is checked too.
    ADD_FAILURE() << "no refusal";
  } catch (const CEx& error) {
    EXPECT_NE(error.Msg().find("'A' and 'B' share one geometry"), std::string::npos) << error.Msg();
  }
  EXPECT_EQ(ReadBytes(target), "previous");
}

// The UV set names of every mesh of a scene, by node name.
std::map<std::string, std::vector<std::string>> UVSetsPerMesh(const FbxScene& scene) {
  // Looks only at direct children of the root. A node without a mesh gets no entry, while a mesh
  // without UV sets gets an empty list, so the two cases stay distinct.
  std::map<std::string, std::vector<std::string>> out;
  const FbxNode* root = scene.GetRootNode();
  for (int i = 0; i < root->GetChildCount(); ++i)
    if (const FbxMesh* mesh = root->GetChild(i)->GetMesh()) out[root->GetChild(i)->GetName()] = mesh->GetUVSetNames();
  return out;
}

// The reader fills sets that a mesh lacks with position copies. A save must tell these from real
// UVs and leave them out, or each round trip would add sets to meshes that never had them.
TEST_F(CMeshIOFBXTest, ASaveAddsOnlyTheUVSetsTheUserMade) {
  TALVO_SKIP_WITHOUT_SHARED(FixtureDir());
  // A has "UVMap" and "Decal", B only "UVMap", C no UVs: the reader gives B and C copies of their
  // positions in the sets they lack.
  FbxScene* scene = NewScene();
  AddQuad(scene, scene->GetRootNode(), "A", 0.0, {"UVMap", "Decal"});
  AddQuad(scene, scene->GetRootNode(), "B", 2.0, {"UVMap"});
  AddQuad(scene, scene->GetRootNode(), "C", 4.0, {});
  const std::string source = Save(scene, "decal.fbx");
  scene->Destroy();
  using SSets = std::map<std::string, std::vector<std::string>>;
  const SSets asRead {{"A", {"UVMap", "Decal"}}, {"B", {"UVMap"}}, {"C", {}}};

  struct SCase {
    const char* what;
    bool byName;
    int flattenDecalOf;  // polygon whose "Decal" UVs the user flattened, -1 none
    SSets expected;
  };
  // Polygon 0 is A's, 1 is B's and 2 is C's. Flattening polygon 1 makes B's "Decal" real, so B
  // gains that set and C stays empty.
  for (const SCase& c : std::vector<SCase> {
           {"unchanged, by position", false, -1, asRead},
           {"unchanged, by name", true, -1, asRead},
           {"decal made on B, by name", true, 1, {{"A", {"UVMap", "Decal"}}, {"B", {"UVMap", "Decal"}}, {"C", {}}}},
           // By position "Decal" must stay second, so C gets "UVMap" (copies) before it.
           {"decal made on C, by position", false, 2, {{"A", {"UVMap", "Decal"}}, {"B", {"UVMap"}}, {"C", {"UVMap", "Decal"}}}},
           {"decal made on C, by name", true, 2, {{"A", {"UVMap", "Decal"}}, {"B", {"UVMap"}}, {"C", {"Decal"}}}}}) {
    SCOPED_TRACE(c.what);
    CMeshIO io;
    ASSERT_EQ(io.LoadFBXFile(source, c.byName), 0);
    const long decal = io.FindUVSetID("Decal");
    ASSERT_GE(decal, 0);
    // A zero z is the only change: u and v stay at the copied positions, yet the polygon now
    // counts as mapped by the user.
    if (c.flattenDecalOf >= 0)
      for (unsigned id : io.GetUVSet(decal).m_PolyUVWIDs[std::size_t(c.flattenDecalOf)]) io.SetUVSet(decal).m_UVWs[id].z = 0.0;
    CMeshIOFBX::CFBXSaveOptions options;
    // Saving has to match sets the same way as the load did, since matching by position and by
    // name give different results for C.
    options.useUVSetNames = c.byName;
    ASSERT_EQ(io.SaveToFBXFile(Path("out.fbx"), options), 0);
    FbxScene* written = LoadScene(Path("out.fbx"));
    EXPECT_EQ(UVSetsPerMesh(*written), c.expected);
    written->Destroy();
    // What the user sees after reading it again is what was saved.
    CMeshIO back;
    ASSERT_EQ(back.LoadFBXFile(Path("out.fbx"), c.byName), 0);
    // Only u and v are compared. Copies left out of the file are made anew from the positions on
    // reading, so they come out the same as well.
    for (unsigned long s = 0; s < io.GetUVSetsNB(); ++s) EXPECT_EQ(CornerUVs(back, s), CornerUVs(io, s));
  }

  // A file without UVs keeps none; a set made here holding only copies goes on every mesh, so that
  // it is not lost.
  CMeshIO io;
  ASSERT_EQ(io.LoadFBXFile(FixtureDir() + "no_uv.fbx", false), 0);
  ASSERT_EQ(io.SaveToFBXFile(Path("no_uv.fbx"), CMeshIOFBX::CFBXSaveOptions()), 0);
  FbxScene* written = LoadScene(Path("no_uv.fbx"));
  // The reader did give the mesh a set to work with, but it holds only copies, so the file must
  // still show none.
  EXPECT_EQ(UVSetsPerMesh(*written), (SSets {{"NoUV", {}}}));
  written->Destroy();
  const unsigned long extra = io.CreateUVSet("Extra");
  // The assignment copies the whole set including its name, so the name has to be put back on the
  // next line.
  io.SetUVSet(extra) = io.GetUVSet(0);
  io.SetUVSet(extra).m_Name = "Extra";
  ASSERT_EQ(io.SaveToFBXFile(Path("extra.fbx"), CMeshIOFBX::CFBXSaveOptions()), 0);
  written = LoadScene(Path("extra.fbx"));
  EXPECT_EQ(UVSetsPerMesh(*written), (SSets {{"NoUV", {"Default", "Extra"}}}));
  written->Destroy();
}

// A table is turned into a property tree and read back. The last argument of both calls selects
// the lenient mode, in which a value with no property form does not raise an error.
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
  // The arguments run x min, x max, y min, y max: the 0.75 in third place is what GetYMin returns
  // below. The 3D box follows the same order, with z last.
  table->Add("box2", CRef(CBox2D(0.25, 0.5, 0.75, 1.0)));
  table->Add("ints", CRef(std::vector<int> {1, 2}));
  // The dot in the key makes a nested table, so this entry also tests properties within
  // properties.
  table->Add("sub.deep", CRef(4));
  CMeshIOFBX::RefToFbxProperty(holder, table, "T", nullptr, true);
  const CRef back = CMeshIOFBX::FbxPropertyToRef(holder.Find("T"), true);
  ASSERT_TRUE(back->IsTable());
  EXPECT_EQ(back->GetInt("i"), -7);
  EXPECT_EQ(back->GetFloat("f"), 2.5f);
  // One third has no exact binary form and would lose digits as a float, so equality shows that
  // the value stayed a double all the way.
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
  // A list of integers has no property form here. In lenient mode its key survives with an empty
  // string; in strict mode, tested below, the same kind of value throws.
  EXPECT_EQ(back->GetString("ints"), "");
  EXPECT_EQ(back->GetInt("sub.deep"), 4);
  EXPECT_THROW(CMeshIOFBX::RefToFbxProperty(holder, CRef(std::vector<int> {1}), "strict", nullptr, false), CEx);
  FbxProperty pair = FbxProperty::Create(holder, FbxDouble2DT, "pair");
  // Reading a property of two doubles throws even with the lenient flag set, so that flag does not
  // cover each unknown type.
  EXPECT_THROW(CMeshIOFBX::FbxPropertyToRef(pair, true), CEx);
  EXPECT_THROW(CMeshIOFBX::LayerElementName("x", 2), CEx);
  scene->Destroy();
}

// Group membership and island records belong to polygons, so they are split over the layers of
// meshes A and B on saving and joined again on loading.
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
  // Only polygon 1 is put into a group and the root lists none. After the round trip polygon 0,
  // claimed by no child, is expected in the root's own list.
  child->Add("PolyIDs", CRef(std::vector<int> {1}));
  child->Add("Name", CRef(std::string("Grp")));
  root->Add("Children.Grp", child);
  set.m_Properties->Add("Mesh.RootGroup", root);
  // The records are added in reverse polygon order, and Packed holds 10 plus the polygon number,
  // so a record that ends up on the wrong polygon is noticed by its value.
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
  // The tree must come back as a real CSubMeshGroup and not as a plain table with the same keys.
  EXPECT_TRUE(dynamic_cast<const CSubMeshGroup*>(&tree) != nullptr);
  EXPECT_EQ(tree.GetInts("PolyIDs"), (std::vector<int> {0}));
  EXPECT_EQ(tree.GetInts("Children.Grp.PolyIDs"), (std::vector<int> {1}));
  EXPECT_EQ(tree.GetString("Children.Grp.Name"), "Grp");
  const CTable& islands = back.GetUVSet(0).GetIslandProperties()->GetTable();
  ASSERT_EQ(islands.Size(), 2u);
  // Checks each record against its own polygon and not against a fixed place, so the order of the
  // records is left open.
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
  // Empties the layer of mesh B in the kept scene itself, which the next save starts from. B's
  // record is lost, while the one in mesh A's layer must still be read.
  layer->ResizeAllDirectArrays(0);
  ASSERT_EQ(back.SaveToFBXFile(Path("short.fbx"), CMeshIOFBX::CFBXSaveOptions()), 0);
  CMeshIO shortened;
  ASSERT_EQ(shortened.LoadFBXFile(Path("short.fbx"), false), 0);
  ASSERT_TRUE(shortened.GetUVSet(0).HasIslandProperties());
  const CTable& left = shortened.GetUVSet(0).GetIslandProperties()->GetTable();
  ASSERT_EQ(left.Size(), 1u);
  EXPECT_EQ(left.GetAt(0)->GetInts("PolyIDs"), (std::vector<int> {0}));
}

// There is no kept scene here, so the save builds one from the bare arrays. Materials must be
// shared by name between the nodes, and a mesh may carry normals only if each of its corners has a
// valid one.
TEST_F(CMeshIOFBXTest, AFreshSceneSharesMaterialsAndWritesNormalsOnAllCornersOrNone) {
  // Objects A (polygons 0, 1) and B (polygon 2); Red on polygons 0 and 2, Blue on 1.
  CMeshIO io;
  io.m_Positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
  io.m_Polygons = {{0, 1, 2}, {0, 2, 3}, {1, 4, 5, 2}};
  io.m_ObjectNames = {{0, "A"}, {2, "B"}};
  io.m_MaterialNames = {{0, "Red"}, {1, "Blue"}, {2, "Red"}};
  io.m_Normals = {{0, 0, 1}, {0, 1, 0}};
  io.CreateUVSet("uv");
  io.CopyXYZToUVW(0);
  struct SCase {
    const char* what;
    std::vector<CMeshIOBase::CPolygon> normalPolygons;
    std::vector<bool> meshHasNormals;  // A, B
  };
  // Each mesh is judged alone. Polygon 1 without normals, or with id 7 where only two normals
  // exist, takes them from A but not from B. A list that ends after polygon 0 counts as empty for
  // the rest, so neither mesh gets any.
  for (const SCase& c : std::vector<SCase> {
           {"everywhere", {{0, 0, 0}, {1, 1, 1}, {0, 0, 0, 1}}, {true, true}},
           {"not on polygon 1", {{0, 0, 0}, {}, {0, 0, 0, 1}}, {false, true}},
           {"only on polygon 0", {{0, 0, 0}}, {false, false}},
           {"a bad id", {{0, 0, 0}, {1, 1, 7}, {0, 0, 0, 1}}, {false, true}},
           {"none", {}, {false, false}}}) {
    SCOPED_TRACE(c.what);
    io.m_NormalPolygons = c.normalPolygons;
    ASSERT_EQ(io.SaveToFBXFile(Path("fresh.fbx"), CMeshIOFBX::CFBXSaveOptions()), 0);
    FbxScene* scene = LoadScene(Path("fresh.fbx"));
    int materials = 0;
    for (const FbxObject* object : scene->GetObjects()) materials += object->GetClassName() == "Material" ? 1 : 0;
    EXPECT_EQ(materials, 2) << "one material per name";
    const FbxNode* a = scene->GetRootNode()->GetChild(0);
    const FbxNode* b = scene->GetRootNode()->GetChild(1);
    // Both nodes carry both materials, although B uses only Red. The pointer comparison below also
    // requires the same order on each.
    ASSERT_EQ(a->GetMaterialCount(), 2);
    ASSERT_EQ(b->GetMaterialCount(), 2);
    for (int m = 0; m < 2; ++m) EXPECT_EQ(a->GetMaterial(m), b->GetMaterial(m));
    EXPECT_EQ(a->GetMesh()->GetElementNormalCount() > 0, c.meshHasNormals[0]);
    EXPECT_EQ(b->GetMesh()->GetElementNormalCount() > 0, c.meshHasNormals[1]);
    scene->Destroy();

    CMeshIO back;
    ASSERT_EQ(back.LoadFBXFile(Path("fresh.fbx"), false), 0);
    ASSERT_EQ(back.m_Polygons.size(), 3u);
    // Positions are compared by value, because points 1 and 2 are used by both objects and the
    // reader may number its points differently.
    for (std::size_t p = 0; p < 3; ++p)
      for (std::size_t k = 0; k < io.m_Polygons[p].size(); ++k)
        EXPECT_EQ(back.m_Positions[back.m_Polygons[p][k]], io.m_Positions[io.m_Polygons[p][k]]);
    EXPECT_EQ(back.m_MaterialNames, io.m_MaterialNames);
    // The list may come back shorter than the polygons, so it is padded with empty entries before
    // it is indexed.
    back.m_NormalPolygons.resize(3);
    for (std::size_t p = 0; p < 3; ++p) {
      const bool expected = c.meshHasNormals[p < 2 ? 0 : 1];
      ASSERT_EQ(back.m_NormalPolygons[p].size(), expected ? io.m_Polygons[p].size() : 0u) << p;
      // The loop condition includes expected, since normalPolygons may have no entry at all for
      // this polygon when no normals are due.
      for (std::size_t k = 0; expected && k < io.m_Polygons[p].size(); ++k)
        EXPECT_EQ(back.m_Normals[back.m_NormalPolygons[p][k]], io.m_Normals[c.normalPolygons[p][k]]);
    }
  }
}

// Covers the defaults of a fresh scene, such as the node name used when no object names are given,
// and then the file filter strings for open and save dialogs.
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
  // Blue has slot 0 and Red slot 1, though Red is used first. Polygon 0 is Red and polygon 1 is
  // Blue, which gives the indices 1 and 0.
  EXPECT_EQ(node->GetMesh()->GetElementMaterial(0)->GetIndexArray().Values(), (std::vector<int> {1, 0}));
  scene->Destroy();
  CMeshIO back;
  ASSERT_EQ(back.LoadFBXFile(Path("fresh.fbx"), false), 0);
  EXPECT_EQ(back.m_Polygons, io.m_Polygons);
  EXPECT_EQ(back.m_MaterialNames, io.m_MaterialNames);

  EXPECT_EQ(CMeshIOFBX::GetAvailableImportFileDescriptors({}, true), "FBX binary (*.fbx)|*.fbx");
  EXPECT_EQ(CMeshIOFBX::GetAvailableExportFileDescriptors({}, false), "FBX binary (*.fbx)");
  // The first argument lists extensions to leave out. Without "fbx" no format remains, so the
  // filter is empty and the index lookup below answers -1.
  EXPECT_EQ(CMeshIOFBX::GetAvailableExportFileDescriptors({"fbx"}, true), "");
  EXPECT_EQ(CMeshIOFBX::GetExportFileDescriptorIndexByExt({}, "fbx"), 0);
  EXPECT_EQ(CMeshIOFBX::GetExportFileDescriptorIndex({"fbx"}, "FBX binary (*.fbx)"), -1);
}

}
}
