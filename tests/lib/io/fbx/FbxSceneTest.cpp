/*
 * Runs scenes through reading, writing, cloning and editing, and checks that the model comes out
 * the same each time. Scenes come from fixture files, from calls that build them piece by piece,
 * or from record trees made by hand. They are then compared in three ways: against a table of
 * expected values, record by record with FirstDifference, or as whole models through Describe. The
 * last tests cover refusals: missing, damaged and encrypted files, unknown formats and versions,
 * and nesting beyond the limits. Tests that need the shared fixtures skip themselves when the
 * folder is absent.
 */
#include "lib/io/fbx/FbxScene.h"

#include "lib/io/fbx/FbxExporter.h"
#include "lib/io/fbx/FbxImporter.h"
#include "lib/io/fbx/FbxManager.h"
#include "lib/io/fbx/FbxSurfacePhong.h"
#include "lib/io/fbx/NFbxBinary.h"
#include "tests/lib/SharedFixtures.h"
#include "tests/lib/io/fbx/FbxTestTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

using namespace NJIX;
using NFbxTestTools::Describe;
using NFbxTestTools::FixtureDir;
using NFbxTestTools::ReadFile;
using NFbxTestTools::SmallFixtures;

namespace {

// Each test gets a manager of its own, through which its scenes, importers and exporters are
// created. Scenes that a test doesn't destroy itself are left until TearDown destroys the manager.
class FbxSceneTest : public ::testing::Test {
protected:
  void SetUp() override { m_Manager = FbxManager::Create(); }
  void TearDown() override { m_Manager->Destroy(); }

  // Uses EXPECT because ASSERT can't be used in a function that returns a value. The scene is
  // therefore returned even after a failed import, with the failure already recorded. The importer
  // is destroyed before the scene is used, so the scene must not depend on it.
  FbxScene* Load(const std::string& path) {
    FbxImporter* importer = FbxImporter::Create(m_Manager, "");
    FbxScene* scene = FbxScene::Create(m_Manager, path);
    EXPECT_TRUE(importer->Initialize(path)) << importer->GetStatus().GetErrorString();
    EXPECT_TRUE(importer->Import(scene)) << importer->GetStatus().GetErrorString();
    importer->Destroy();
    return scene;
  }
  std::string TempPath(const std::string& name) const {
    return (std::filesystem::temp_directory_path() / ("fbx_scene_test_" + name)).string();
  }
  // Returns void so that ASSERT can be used, but a failed ASSERT leaves only this helper and the
  // calling test goes on. An empty version keeps the exporter's default; a given one is set after
  // Initialize and before Export.
  void Save(FbxScene* scene, const std::string& path, const std::string& version = "") {
    FbxExporter* exporter = FbxExporter::Create(m_Manager, "");
    ASSERT_TRUE(exporter->Initialize(path, -1));
    if (!version.empty()) {
      ASSERT_TRUE(exporter->SetFileExportVersion(version));
    }
    ASSERT_TRUE(exporter->Export(scene)) << exporter->GetStatus().GetErrorString();
    exporter->Destroy();
  }

  FbxManager* m_Manager = nullptr;
};

// Searches depth first, starting with the given node itself, and returns the first match, or null
// when no node below has the name.
FbxNode* FindNode(FbxNode* node, const std::string& name) {
  if (node->GetName() == name)
    return node;
  for (int i = 0; i < node->GetChildCount(); ++i)
    if (FbxNode* found = FindNode(node->GetChild(i), name))
      return found;
  return nullptr;
}

// What the fixtures' manifest says of each mesh model.
struct SExpected {
  // One mesh model of a fixture. The translation is the global one, with the parents' transforms
  // included, since it is compared with EvaluateGlobalTransform.
  const char* file;
  const char* model;
  const char* parent;  // empty: the root
  double translation[3];
  int points, polygons, corners, edges;
  std::vector<std::string> uvSets, materials;
};

// A file has one row for each of its mesh models, so hierarchy.fbx appears three times. The counts
// can be checked against each other: where each edge joins two polygons, corners are twice the
// edges (Cube: 24 and 12). The open patch Tagged has 16 corners for 12 edges, which leaves 2 * 12
// - 16 = 8 edges on its border.
const std::vector<SExpected>& Manifest() {
  static const std::vector<SExpected> expected = {
      {"cube_one_uv.fbx", "Cube", "", {100, 300, -200}, 8, 6, 24, 12, {"UVMap"}, {"CubeMaterial"}},
      {"multi_uv_ngons.fbx", "NgonPatch", "", {-100, 0, -50}, 13, 9, 35, 21, {"first", "second"}, {}},
      {"materials_smoothing.fbx", "Can", "", {0, -100, 0}, 18, 24, 80, 40, {"UVMap"}, {"Red", "Green", "Blue"}},
      {"materials_smoothing_edge.fbx", "Can", "", {0, -100, 0}, 18, 24, 80, 40, {"UVMap"}, {"Red", "Green", "Blue"}},
      {"hierarchy.fbx", "Arm", "Base", {158.5695, 148.5546, -102.6586}, 12, 8, 36, 18, {"UVMap"}, {}},
      {"hierarchy.fbx", "Base", "", {200, 50, 100}, 8, 6, 24, 12, {"UVMap"}, {}},
      {"hierarchy.fbx", "Tip", "Arm", {261.3735, 263.9406, -26.3866}, 5, 5, 16, 8, {"UVMap"}, {}},
      {"custom_props.fbx", "Tagged", "", {25, 0, 0}, 9, 4, 16, 12, {"UVMap"}, {}},
      {"no_uv.fbx", "NoUV", "", {-300, 100, 0}, 42, 80, 240, 120, {}, {}},
  };
  return expected;
}

} // namespace

TEST_F(FbxSceneTest, EveryFixtureReadsToItsManifest) {
  TALVO_SKIP_WITHOUT_SHARED(FixtureDir());
  // Rows per file give the expected node count: the three rows of hierarchy.fbx plus the root make
  // 4. A file with an extra node, or a new fixture model without a row, fails on that count.
  std::map<std::string, int> modelsPerFile;
  for (const SExpected& e : Manifest())
    ++modelsPerFile[e.file];
  for (const SExpected& e : Manifest()) {
    SCOPED_TRACE(std::string(e.file) + " " + e.model);
    FbxScene* scene = Load(FixtureDir() + e.file);
    EXPECT_EQ(modelsPerFile[e.file] + 1, scene->GetNodeCount());
    FbxNode* node = FindNode(scene->GetRootNode(), e.model);
    ASSERT_NE(nullptr, node);
    // A parent that is the root is turned into an empty string, which is how the table writes it,
    // so the root's own name doesn't matter.
    EXPECT_EQ(e.parent, node->GetParent() == scene->GetRootNode() ? std::string() : node->GetParent()->GetName());
    const FbxVector4 t = node->EvaluateGlobalTransform().GetT();
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(e.translation[k], t[k], 1e-3) << k;
    ASSERT_NE(nullptr, node->GetNodeAttribute());
    // Checked before GetMesh, whose result is used below without a null check.
    ASSERT_EQ(FbxNodeAttribute::eMesh, node->GetNodeAttribute()->GetAttributeType());
    const FbxMesh* mesh = node->GetMesh();
    EXPECT_EQ(e.points, mesh->GetControlPointsCount());
    EXPECT_EQ(e.polygons, mesh->GetPolygonCount());
    EXPECT_EQ(e.corners, mesh->GetPolygonVertexCount());
    EXPECT_EQ(e.edges, mesh->GetMeshEdgeCount());
    EXPECT_EQ(e.uvSets, mesh->GetUVSetNames());
    std::vector<std::string> materials;
    for (int m = 0; m < node->GetMaterialCount(); ++m)
      materials.push_back(node->GetMaterial(m)->GetName());
    EXPECT_EQ(e.materials, materials);
    // GetUpVector writes the sign through its argument. Starting from 0 makes sure that the
    // expected 1 comes from the call.
    int sign = 0;
    EXPECT_EQ(FbxAxisSystem::eYAxis, scene->GetAxisSystem().GetUpVector(sign));
    EXPECT_EQ(1, sign);
    scene->Destroy();
  }
}

TEST_F(FbxSceneTest, ShearedGlobalMatrixAndLayerDetailsMatchTheManifest) {
  TALVO_SKIP_WITHOUT_SHARED(FixtureDir());
  FbxScene* scene = Load(FixtureDir() + "hierarchy.fbx");
  // Three rows of the matrix, with the translation in the last column, equal to Tip's row in the
  // manifest. The first and third columns have a dot product of about -6250, so they aren't
  // perpendicular: one translation, rotation and scaling could not produce this matrix, and it
  // comes out right only if the parents' matrices are really multiplied.
  const double tip[3][4] = {{-37.883358, 6.374702, 125.917908, 261.373535},
                            {77.439812, 39.491791, -19.856997, 263.940582},
                            {-93.903809, 29.996031, -0.616742, -26.386621}};
  const FbxAMatrix global = FindNode(scene->GetRootNode(), "Tip")->EvaluateGlobalTransform();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(tip[r][c], global.Get(r, c), 1e-3) << r << "," << c;

  FbxScene* can = Load(FixtureDir() + "materials_smoothing.fbx");
  const FbxNode* node = FindNode(can->GetRootNode(), "Can");
  const FbxMesh* mesh = node->GetMesh();
  const FbxLayerElementMaterial* materials = mesh->GetElementMaterial(0);
  ASSERT_NE(nullptr, materials);
  EXPECT_EQ(FbxLayerElement::eByPolygon, materials->GetMappingMode());
  EXPECT_EQ(FbxLayerElement::eIndexToDirect, materials->GetReferenceMode());
  // Counts the polygons that use each material index. The counts 12, 4 and 8 add up to the Can's
  // 24 polygons, and the indices follow the order Red, Green, Blue of the node's materials.
  std::map<int, int> perMaterial;
  for (const int index : materials->GetIndexArray().Values())
    ++perMaterial[index];
  EXPECT_EQ((std::map<int, int> {{0, 12}, {1, 4}, {2, 8}}), perMaterial);
  ASSERT_NE(nullptr, mesh->GetElementSmoothing(0));
  EXPECT_EQ(FbxLayerElement::eByPolygon, mesh->GetElementSmoothing(0)->GetMappingMode());
  FbxVector4 normal;
  EXPECT_TRUE(mesh->GetPolygonVertexNormal(0, 0, normal));
  EXPECT_NEAR(1.0, std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]), 1e-5);
  // A corner past the end of its polygon and a polygon past the mesh's 24 are both answered with
  // false, not with an exception.
  EXPECT_FALSE(mesh->GetPolygonVertexNormal(0, 9, normal));
  EXPECT_FALSE(mesh->GetPolygonVertexNormal(99, 0, normal));

  // UV corner sums of the cube: 12 and 13 after resolving the index array.
  FbxScene* cube = Load(FixtureDir() + "cube_one_uv.fbx");
  const FbxLayerElementUV* uv = FindNode(cube->GetRootNode(), "Cube")->GetMesh()->GetElementUV("UVMap");
  ASSERT_NE(nullptr, uv);
  // Adding up over corners, through the index, gives the same sums however the file shares or
  // orders its stored UV values.
  double sums[2] = {0, 0};
  for (const int index : uv->GetIndexArray().Values())
    for (int k = 0; k < 2; ++k)
      sums[k] += uv->GetDirectArray().GetAt(index)[k];
  EXPECT_NEAR(12.0, sums[0], 1e-4);
  EXPECT_NEAR(13.0, sums[1], 1e-4);
}

TEST_F(FbxSceneTest, KeptSceneRewritesRecordForRecordAndReadsToTheSameModel) {
  TALVO_SKIP_WITHOUT_SHARED(FixtureDir());
  for (const std::string& name : SmallFixtures()) {
    SCOPED_TRACE(name);
    // The file is parsed a second time without the model, and the model is written at the same
    // version, so a difference found below comes from reading into the model or writing out of it.
    const CFbxDocument original = NFbxBinary::Read(ReadFile(FixtureDir() + name));
    FbxScene* scene = Load(FixtureDir() + name);
    // Every object record is rebuilt from the model, so this also checks that the model holds
    // everything its records said.
    const CFbxDocument rewritten = scene->WriteDocument(original.m_Version);
    EXPECT_EQ("", CFbxNode::FirstDifference(original.m_Root, rewritten.m_Root));

    // The second half compares models, not records: once after a save and load through a real
    // file, once after Clone.
    const std::string path = TempPath(name);
    Save(scene, path);
    FbxScene* again = Load(path);
    EXPECT_EQ(Describe(*scene), Describe(*again));
    FbxScene* clone = scene->Clone();
    EXPECT_EQ(Describe(*scene), Describe(*clone));
    std::filesystem::remove(path);
  }
}

TEST_F(FbxSceneTest, ChangedUVsAndNewUserDataAreAllThatChange) {
  TALVO_SKIP_WITHOUT_SHARED(FixtureDir());
  FbxScene* scene = Load(FixtureDir() + "cube_one_uv.fbx");
  // Taken before the edits, as the state that the saved file is compared with.
  const CFbxDocument before = scene->WriteDocument(7400);
  FbxMesh* mesh = FindNode(scene->GetRootNode(), "Cube")->GetMesh();
  FbxLayerElementUV* uv = mesh->GetElementUV("UVMap");
  uv->GetDirectArray().SetAt(0, FbxVector2(0.5, 0.25));
  auto* groups = FbxLayerElementUserData::Create(mesh, "Groups", 0, {FbxIntDT}, {"GroupIDs"});
  ASSERT_NE(nullptr, groups);
  // The array needs its size before SetAt. The cube has 6 polygons, so the value 7 goes to the
  // last one, index 5.
  groups->ResizeAllDirectArrays(mesh->GetPolygonCount());
  groups->GetIntArray(0)->SetAt(5, 7);
  // CreateLayer returns the index of the new layer. The element read back below is found on layer
  // 1, so the cube had one layer until here.
  mesh->GetLayer(mesh->CreateLayer())->SetUserData(groups);
  scene->SetDocumentComment("File written by a test");

  const std::string path = TempPath("changed.fbx");
  Save(scene, path, "FBX201600");
  const CFbxDocument after = NFbxBinary::Read(ReadFile(path));
  // The name FBX201600 stands for file version 7500, while the document taken before the edits was
  // written as 7400. That alone makes the headers differ.
  EXPECT_EQ(7500u, after.m_Version);
  // Only the header (version, comment) and the geometry record differ.
  ASSERT_EQ(before.m_Root.m_Children.size(), after.m_Root.m_Children.size());
  // Sections are compared in pairs by position, which is why the two counts are asserted to be
  // equal first. The two sections expected to change must really differ, so an edit that never
  // reached the file fails here too.
  for (std::size_t i = 0; i < before.m_Root.m_Children.size(); ++i) {
    const std::string& section = before.m_Root.m_Children[i].m_Name;
    const std::string diff = CFbxNode::FirstDifference(before.m_Root.m_Children[i], after.m_Root.m_Children[i]);
    if (section == "FBXHeaderExtension" || section == "Objects")
      EXPECT_NE("", diff) << section;
    else
      EXPECT_EQ("", diff) << section;
  }
  FbxScene* again = Load(path);
  EXPECT_EQ(Describe(*scene), Describe(*again));
  EXPECT_EQ("File written by a test", again->GetDocumentComment());
  FbxMesh* read = FindNode(again->GetRootNode(), "Cube")->GetMesh();
  // 0.25 has an exact binary form, so plain equality is right here.
  EXPECT_EQ(0.25, read->GetElementUV("UVMap")->GetDirectArray().GetAt(0)[1]);
  ASSERT_NE(nullptr, read->GetLayer(1)->GetUserData());
  EXPECT_EQ(7, read->GetLayer(1)->GetUserData()->GetIntArray(0)->GetAt(5));
  std::filesystem::remove(path);
}

TEST_F(FbxSceneTest, CustomPropertiesOfEveryTypeNestedSurviveWriteAndRead) {
  TALVO_SKIP_WITHOUT_SHARED(FixtureDir());
  FbxScene* scene = Load(FixtureDir() + "custom_props.fbx");
  FbxNode* tagged = FindNode(scene->GetRootNode(), "Tagged");
  EXPECT_EQ(42, tagged->FindProperty("int_prop").GetInt());
  EXPECT_EQ(-7, tagged->FindProperty("negative_int_prop").GetInt());
  EXPECT_DOUBLE_EQ(0.1, tagged->FindProperty("float_prop").GetDouble());
  EXPECT_EQ("naïve café ✓", tagged->FindProperty("unicode_prop").GetString());
  EXPECT_EQ((FbxDouble3 {1.0, 2.5, -3.0}), tagged->FindProperty("vector_prop").GetDouble3());
  EXPECT_EQ("on the geometry", tagged->GetMesh()->FindProperty("mesh_prop").GetString());

  // A tree of every type under the scene and under the mesh, three levels deep.
  const auto build = [](FbxObject* object) {
    // Builds the chain TalvoUV, UVSets, Set.1, RootGroup and hangs seven typed values under the
    // last. The name Set.1 holds a dot on purpose of no special meaning: paths are split at the
    // bar.
    FbxProperty top = FbxProperty::Create(object, FbxIntDT, "TalvoUV");
    top.Set(0);
    FbxProperty sets = FbxProperty::Create(top, FbxStringDT, "UVSets");
    FbxProperty set = FbxProperty::Create(sets, FbxStringDT, "Set.1");
    FbxProperty blob = FbxProperty::Create(set, FbxBlobDT, "RootGroup");
    // The length 4 is passed because the bytes hold zeros; built from the literal alone, the
    // string would end after two bytes.
    blob.Set(FbxBlob(std::string("\x12\x27\0\0", 4)));
    FbxProperty::Create(blob, FbxBoolDT, "Flag").Set(true);
    FbxProperty::Create(blob, FbxIntDT, "ID").Set(-3);
    FbxProperty::Create(blob, FbxFloatDT, "Scale").Set(0.5f);
    // Too small for a float, where it would become 0, so this value survives only if doubles stay
    // doubles all the way.
    FbxProperty::Create(blob, FbxDoubleDT, "Area").Set(1e-300);
    FbxProperty::Create(blob, FbxDouble3DT, "Dir").Set(FbxDouble3 {1, -2, 3});
    FbxProperty::Create(blob, FbxDouble4DT, "xXyY").Set(FbxDouble4 {0, 1, 0.5, 2});
    // The bar separates names in a property path, but inside a value it must stay an ordinary
    // character.
    FbxProperty::Create(blob, FbxStringDT, "Name").Set(std::string("a|b"));
    // Creating a property under a name its parent already has gives back the existing one. A
    // second RootGroup would also upset the count of descendants below.
    EXPECT_EQ(blob, FbxProperty::Create(set, FbxBlobDT, "RootGroup"));  // duplicate check
  };
  build(scene);
  build(tagged->GetMesh());
  const std::string path = TempPath("custom.fbx");
  Save(scene, path);
  FbxScene* again = Load(path);
  EXPECT_EQ(Describe(*scene), Describe(*again));
  // The same checks run on the scene's own properties and on those of the mesh, both read from the
  // saved file.
  for (FbxObject* object : {static_cast<FbxObject*>(again), static_cast<FbxObject*>(FindNode(again->GetRootNode(), "Tagged")->GetMesh())}) {
    const FbxProperty blob = object->FindProperty("TalvoUV|UVSets|Set.1|RootGroup");
    ASSERT_TRUE(blob.IsValid());
    // Types are checked as well as values, since a bool could come back as an int, or a float as a
    // double, with the same number in it.
    EXPECT_EQ(eFbxBlob, blob.GetPropertyDataType().GetType());
    EXPECT_EQ(std::string("\x12\x27\0\0", 4), blob.GetBlob().Bytes());
    EXPECT_EQ("TalvoUV|UVSets|Set.1|RootGroup", blob.GetHierarchicalName());
    std::vector<std::string> names;
    // Siblings come back in the order in which they were created.
    for (FbxProperty child = blob.GetChild(); child.IsValid(); child = child.GetSibling())
      names.push_back(child.GetName());
    EXPECT_EQ((std::vector<std::string> {"Flag", "ID", "Scale", "Area", "Dir", "xXyY", "Name"}), names);
    EXPECT_TRUE(blob.Find("Flag").GetBool());
    EXPECT_EQ(eFbxBool, blob.Find("Flag").GetPropertyDataType().GetType());
    EXPECT_EQ(-3, blob.Find("ID").GetInt());
    EXPECT_EQ(eFbxFloat, blob.Find("Scale").GetPropertyDataType().GetType());
    EXPECT_EQ(0.5f, blob.Find("Scale").GetFloat());
    EXPECT_EQ(1e-300, blob.Find("Area").GetDouble());
    EXPECT_EQ((FbxDouble3 {1, -2, 3}), blob.Find("Dir").GetDouble3());
    EXPECT_EQ((FbxDouble4 {0, 1, 0.5, 2}), blob.Find("xXyY").GetDouble4());
    EXPECT_EQ("a|b", blob.Find("Name").GetString());
    // The walk over all descendants visits each once, parents first.
    int visited = 0;
    const FbxProperty top = object->FindProperty("TalvoUV");
    for (FbxProperty p = top.GetFirstDescendent(); p.IsValid(); p = top.GetNextDescendent(p))
      ++visited;
    // UVSets, Set.1 and RootGroup plus the seven values make 10; TalvoUV, where the walk starts,
    // is not counted.
    EXPECT_EQ(10, visited);
  }
  // Destroying a subtree removes it from the file too.
  again->FindProperty("TalvoUV|UVSets").DestroyRecursively();
  // Set.1 goes with its destroyed parent, while TalvoUV above it stays.
  EXPECT_FALSE(again->FindProperty("TalvoUV|UVSets|Set.1").IsValid());
  EXPECT_TRUE(again->FindProperty("TalvoUV").IsValid());
  std::filesystem::remove(path);
}

TEST_F(FbxSceneTest, BuiltSceneWritesAndReadsToTheSameModel) {
  FbxScene* scene = FbxScene::Create(m_Manager, "fbxFileScene");
  scene->SetDocumentComment("File written by TalvoUV");
  FbxNode* group = FbxNode::Create(scene, "Group");
  scene->GetRootNode()->AddChild(group);
  FbxNode* node = FbxNode::Create(scene, "Quad");
  group->AddChild(node);
  node->SetDouble3Property("Lcl Translation", {1, 2, 3});
  FbxMesh* mesh = FbxMesh::Create(scene, "Quad");
  node->SetNodeAttribute(mesh);
  mesh->InitControlPoints(5);
  for (int i = 0; i < 5; ++i)
    mesh->SetControlPointAt(FbxVector4(i % 2, i / 2, 0.5 * i), i);
  // The material element is set up before the polygons, because its index array is filled while
  // they are added: the number given to BeginPolygon is the polygon's material, and {0, 1} is read
  // back below.
  FbxLayerElementMaterial* materials = mesh->CreateElementMaterial();
  materials->SetMappingMode(FbxLayerElement::eByPolygon);
  materials->SetReferenceMode(FbxLayerElement::eIndexToDirect);
  for (const char* name : {"Red", "Green"}) {
    FbxSurfacePhong* phong = FbxSurfacePhong::Create(scene, name);
    phong->Diffuse.Set(FbxDouble3 {0.7, 0.7, 0.7});
    node->AddMaterial(phong);
  }
  FbxLayerElementNormal* normals = mesh->CreateElementNormal();
  normals->SetMappingMode(FbxLayerElement::eByPolygonVertex);
  // A quad and a triangle that share the edge between points 2 and 3, which gives 4 + 3 = 7
  // corners and 7 - 1 = 6 edges.
  const std::vector<std::vector<int>> polygons = {{0, 1, 3, 2}, {2, 3, 4}};
  for (std::size_t p = 0; p < polygons.size(); ++p) {
    mesh->BeginPolygon(int(p));
    for (const int corner : polygons[p]) {
      mesh->AddPolygon(corner);
      // Normals are stored directly by corner, so one has to be added for each corner, in the same
      // order as the corners.
      normals->GetDirectArray().Add(FbxVector4(0, 0, 1, 1));
    }
    mesh->EndPolygon();
  }
  // The mesh has points 0 to 4, so 5 is one past the end. The mesh still reads back with two
  // polygons afterwards.
  EXPECT_THROW(mesh->AddPolygon(5), CEx);
  mesh->BuildMeshEdgeArray();
  EXPECT_EQ(6, mesh->GetMeshEdgeCount());
  int a = -1, b = -1;
  // Edges are numbered as the polygons' sides first meet them: 0-1, 1-3, 3-2, 2-0 from the quad,
  // then 3-4 and 4-2 from the triangle, whose side 2-3 is already known. Edge 5 is therefore 4 to
  // 2, in the polygon's direction.
  ASSERT_TRUE(mesh->GetMeshEdgeVertices(5, a, b));
  EXPECT_EQ(4, a);
  EXPECT_EQ(2, b);
  FbxLayerElementUV* uv = mesh->CreateElementUV("Set A");
  uv->SetMappingMode(FbxLayerElement::eByPolygonVertex);
  uv->SetReferenceMode(FbxLayerElement::eIndexToDirect);
  uv->GetDirectArray().Add(FbxVector2(0.25, 0.75));
  // One index for each of the 7 corners, all sharing the single UV value except the quad's last
  // corner. Its -1 points at no value and must survive the file as it is.
  for (int c = 0; c < 7; ++c)
    uv->GetIndexArray().Add(c == 3 ? -1 : 0);
  // A second UV set of the same name is refused with null.
  EXPECT_EQ(nullptr, mesh->CreateElementUV("Set A"));
  FbxLayerElementSmoothing* smoothing = mesh->CreateElementSmoothing();
  smoothing->SetMappingMode(FbxLayerElement::eByPolygon);
  smoothing->GetDirectArray().Add(1);
  smoothing->GetDirectArray().Add(0);
  // The fixtures all have Y up, so a Z axis read back below must come from what was written and
  // not from a fixed default.
  scene->SetAxisSystem(FbxAxisSystem(FbxAxisSystem::eZAxis, FbxAxisSystem::eParityOdd, FbxAxisSystem::eRightHanded));

  // The same scene is saved at three file versions, each time over the same path, and has to read
  // back to the same model from each.
  for (const char* version : {"FBX201100", "FBX201400", "FBX201600"}) {
    SCOPED_TRACE(version);
    const std::string path = TempPath("built.fbx");
    Save(scene, path, version);
    FbxScene* again = Load(path);
    EXPECT_EQ(Describe(*scene), Describe(*again));
    int sign = 0;
    EXPECT_EQ(FbxAxisSystem::eZAxis, again->GetAxisSystem().GetUpVector(sign));
    const FbxNode* quad = FindNode(again->GetRootNode(), "Quad");
    EXPECT_EQ("Group", quad->GetParent()->GetName());
    EXPECT_EQ(2, quad->GetMesh()->GetPolygonCount());
    EXPECT_EQ(3, quad->GetMesh()->GetPolygonSize(1));
    EXPECT_EQ((std::vector<int> {0, 1}), quad->GetMesh()->GetElementMaterial(0)->GetIndexArray().Values());
    EXPECT_EQ("Green", quad->GetMaterial(1)->GetName());
    EXPECT_EQ(-1, quad->GetMesh()->GetElementUV("Set A")->GetIndexArray().GetAt(3));
    EXPECT_EQ((FbxDouble3 {0.7, 0.7, 0.7}), dynamic_cast<const FbxSurfacePhong*>(quad->GetMaterial(0))->Diffuse.GetDouble3());
    std::filesystem::remove(path);
  }
}

TEST_F(FbxSceneTest, ImporterAndExporterReportFailuresByStatus) {
  TALVO_SKIP_WITHOUT_SHARED(FixtureDir());
  // One importer goes through all the failures in turn, so each call has to replace the status
  // left by the one before.
  FbxImporter* importer = FbxImporter::Create(m_Manager, "");
  EXPECT_FALSE(importer->Initialize(TempPath("missing.fbx")));
  EXPECT_EQ(FbxStatus::eFailure, importer->GetStatus().GetCode());

  const std::string text = TempPath("text.fbx");
  // A text FBX file exists and can be opened, so it is told apart from the missing file: the code
  // is eInvalidFile, already at Initialize.
  std::ofstream(text) << "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n}\n";
  EXPECT_FALSE(importer->Initialize(text));
  EXPECT_EQ(FbxStatus::eInvalidFile, importer->GetStatus().GetCode());

  std::string bytes = ReadFile(FixtureDir() + "cube_one_uv.fbx");
  const std::string damaged = TempPath("damaged.fbx");
  // Half of the file keeps its beginning intact. Initialize therefore accepts it and the damage
  // shows only in Import, which must leave no partly read nodes in the scene.
  std::ofstream(damaged, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  FbxScene* scene = FbxScene::Create(m_Manager, "");
  ASSERT_TRUE(importer->Initialize(damaged));
  EXPECT_FALSE(importer->Import(scene));
  EXPECT_EQ(FbxStatus::eInvalidFile, importer->GetStatus().GetCode());
  EXPECT_EQ(0, scene->GetRootNode()->GetChildCount());

  // An encrypted file answers the password error, whatever the settings say.
  const std::size_t at = bytes.find("EncryptionType");
  ASSERT_NE(std::string::npos, at);
  // The name is 14 characters long and the byte after it gives the value's type, so the value
  // itself starts at offset 15. Setting its lowest byte turns the encryption on.
  bytes[at + 15] = 1;
  const std::string locked = TempPath("locked.fbx");
  std::ofstream(locked, std::ios::binary) << bytes;
  ASSERT_TRUE(importer->Initialize(locked));
  EXPECT_FALSE(importer->Import(scene));
  EXPECT_EQ(FbxStatus::ePasswordError, importer->GetStatus().GetCode());

  FbxExporter* exporter = FbxExporter::Create(m_Manager, "");
  // The registry below lists a single format, so there is no format 5.
  EXPECT_FALSE(exporter->Initialize(TempPath("x.fbx"), 5));
  EXPECT_FALSE(exporter->SetFileExportVersion("FBX200611"));
  // Initialize doesn't touch the folder; that the path can't be written comes out in Export.
  ASSERT_TRUE(exporter->Initialize("/nonexistent-folder/x.fbx", -1));
  EXPECT_FALSE(exporter->Export(scene));
  EXPECT_EQ(FbxStatus::eFailure, exporter->GetStatus().GetCode());

  FbxIOPluginRegistry* registry = m_Manager->GetIOPluginRegistry();
  ASSERT_EQ(1, registry->GetReaderFormatCount());
  EXPECT_EQ("fbx", registry->GetWriterFormatExtension(0));
  // Looking up a format's own description gives its ID back, and an unknown description gives -1.
  EXPECT_EQ(0, registry->FindWriterIDByDescription(registry->GetWriterFormatDescription(0)));
  EXPECT_EQ(-1, registry->FindWriterIDByDescription("Alias OBJ (*.obj)"));
  for (const std::string& path : {text, damaged, locked})
    std::filesystem::remove(path);
}

TEST_F(FbxSceneTest, DeepNestingFromAFileIsBounded) {
  // A model's name is stored as the name, the bytes 0 and 1, then the class. The length 8 is given
  // because the string would otherwise end at the zero byte.
  const auto model = [](std::int64_t id) {
    return CFbxNode("Model", {CFbxValue::Int64(id), CFbxValue::String(std::string("N\0\x01Model", 8)), CFbxValue::String("Null")});
  };
  // A chain of nodes one deeper than allowed: refused, and the scene is left empty.
  CFbxDocument chain;
  chain.m_Root.AddChild("Objects");
  chain.m_Root.AddChild("Connections");
  // The references are taken once both sections are in place, since adding to a container may move
  // its elements.
  CFbxNode& objects = chain.m_Root.m_Children[0];
  CFbxNode& links = chain.m_Root.m_Children[1];
  // Node i is connected as the child of node i - 1, and the ID 0 stands for the root, so every
  // round makes the chain one level deeper.
  for (int i = 1; i <= FbxScene::MaxNodeDepth + 1; ++i) {
    objects.m_Children.push_back(model(i));
    links.AddChild("C", {CFbxValue::String("OO"), CFbxValue::Int64(i), CFbxValue::Int64(i - 1)});
  }
  FbxScene* scene = FbxScene::Create(m_Manager, "");
  EXPECT_THROW(scene->ReadDocument(chain), CEx);
  EXPECT_EQ(0, scene->GetRootNode()->GetChildCount());
  // Taking off the last node and its link leaves a chain of exactly the allowed depth, which the
  // same scene then reads although it has just refused one. The count has one more for the root.
  objects.m_Children.pop_back();
  links.m_Children.pop_back();
  scene->ReadDocument(chain);
  EXPECT_EQ(FbxScene::MaxNodeDepth + 1, scene->GetNodeCount());

  // Properties nested deeper than allowed stay readable under their whole name.
  CFbxDocument deep;
  CFbxNode& record = deep.m_Root.AddChild("Objects").AddChild("Model");
  record.m_Props = model(1).m_Props;
  CFbxNode& properties = record.AddChild("Properties70");
  std::string name = "p";
  // The name grows by one part each round: property 0 is p, property 1 is p|p, and property i has
  // i + 1 parts and the value i. That is why the path of six parts looked up below holds 5.
  for (int i = 0; i < 3 * FbxObject::MaxPropertyDepth; ++i, name += "|p")
    properties.AddChild("P", {CFbxValue::String(name), CFbxValue::String("int"), CFbxValue::String("Integer"),
                              CFbxValue::String("U"), CFbxValue::Int32(i)});
  scene->ReadDocument(deep);
  // The first object is the new model with its properties, so this read has replaced the chain
  // from before and not added to it.
  const FbxObject* node = scene->GetObjects().at(0);
  int count = 0;
  for (FbxProperty p = node->GetFirstProperty(); p.IsValid(); p = node->GetNextProperty(p))
    ++count;
  // Three times the allowed depth went in and as many are found, so going past the limit drops no
  // property.
  EXPECT_EQ(3 * FbxObject::MaxPropertyDepth, count);
  EXPECT_EQ(5, node->FindProperty("p|p|p|p|p|p").GetInt());
  const CFbxDocument written = scene->WriteDocument(7400);
  // Writing must give the same flat list of full names again, including those too deep to be
  // nested in the model.
  EXPECT_EQ("", CFbxNode::FirstDifference(properties, *written.m_Root.FindChild("Objects")->m_Children.at(0).FindChild("Properties70")));
}
