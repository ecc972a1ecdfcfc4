/*
 * Drives the FBX import and export tasks through the whole library and compares what comes back.
 * The fixture class keeps one library object and one temporary folder per test; a typical test
 * imports a file, changes or summarises the mesh, exports it, runs Reset and imports the result.
 * Sources are shared FBX files, OBJ text from StripObj and scenes from WriteScene. Comparisons go
 * by corner or polygon, so islands and vertices are looked up again after a reload. Further tests
 * feed in damaged or foreign files and check the error code and the message.
 */
#include "tests/lib/SharedFixtures.h"
#include "tests/lib/TaskFixtures.h"

#include "lib/core/CEx.h"
#include "lib/files/CTaskImportExport.h"
#include "lib/io/CMeshIO.h"
#include "lib/io/fbx/FbxExporter.h"
#include "lib/io/fbx/FbxImporter.h"
#include "lib/io/fbx/FbxManager.h"
#include "lib/islands/CDataMap.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/lib/io/fbx/FbxTestTools.h"

#include <gtest/gtest.h>

#include "tests/lib/io/fbx/FbxTestTools.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace NJIX {
namespace {

namespace fs = std::filesystem;
using NTaskFixtures::InitTask;

// The shared folder lies beside the source tree and may be absent, hence the skip macro at the
// start of the tests that use it. The final slash lets callers append a bare file name.
std::string FixtureDir() { return std::string(TALVO_SOURCE_DIR) + "/../shared/fbx/"; }

// What the fixtures' manifest says of the meshes of each file, summed over its meshes: control
// points, polygons, corners, UV set names in their order, per set the sums of u and v over the
// corners, and polygons per material name.
struct SFixture {
  const char* file;
  unsigned points, polygons, corners;
  std::vector<std::string> sets;
  std::vector<std::pair<double, double>> uvSums;
  std::map<std::string, unsigned> materials;
};

const std::vector<SFixture>& Fixtures() {
  // Built once and handed out by reference. The entry for no_uv.fbx still expects one set named
  // Default but lists no sums, so the loop over the sums has nothing to compare there.
  static const std::vector<SFixture> fixtures = {
      {"cube_one_uv.fbx", 8, 6, 24, {"UVMap"}, {{12.0, 13.0}}, {{"CubeMaterial", 6}}},
      {"multi_uv_ngons.fbx", 13, 9, 35, {"first", "second"}, {{17.42, 17.413397}, {15.774401, 14.811979}}, {}},
      {"materials_smoothing.fbx", 18, 24, 80, {"UVMap"}, {{40.0, 44.0}}, {{"Red", 12}, {"Green", 4}, {"Blue", 8}}},
      {"materials_smoothing_edge.fbx", 18, 24, 80, {"UVMap"}, {{40.0, 44.0}},
       {{"Red", 12}, {"Green", 4}, {"Blue", 8}}},
      {"hierarchy.fbx", 25, 19, 76, {"UVMap"}, {{38.0, 42.1}}, {}},
      {"custom_props.fbx", 9, 4, 16, {"UVMap"}, {{8.0, 8.0}}, {}},
      {"no_uv.fbx", 42, 80, 240, {"Default"}, {}, {}},
  };
  return fixtures;
}

// OBJ text of a strip of three quads rising in z: with "vt" corners or not, "vn" corners on the
// faces flagged, and, with objects, the faces in objects A, B, C with materials Red, Blue, Red.
std::string StripObj(bool uvs, const std::vector<bool>& normals, bool objects) {
  std::string text;
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < 4; ++i) text += "v " + std::to_string(i) + " " + std::to_string(row) + " " + std::to_string(0.25 * i) + "\n";
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < 4; ++i) text += "vt " + std::to_string(i / 3.0) + " " + std::to_string(row) + "\n";
  text += "vn 0 0 1\nvn 0 -0.6 0.8\n";
  const char* names[3][2] = {{"A", "Red"}, {"B", "Blue"}, {"C", "Red"}};
  for (int q = 0; q < 3; ++q) {
    if (objects) text += std::string("o ") + names[q][0] + "\nusemtl " + names[q][1] + "\n";
    text += "f";
    // OBJ counts from 1: points 1 to 4 form the lower row and 5 to 8 the upper one, so quad 0 is 1
    // 2 6 5 and quad 2 is 3 4 8 7, with the same turning sense throughout.
    for (int corner : {q + 1, q + 2, q + 6, q + 5}) {
      text.append(" ").append(std::to_string(corner));
      // The slash is also needed with a normal alone, so a corner reads 1/1/1, 1//1, 1/1 or plain
      // 1. Normals alternate 1, 2, 1 over the three quads.
      if (uvs || normals[std::size_t(q)]) text += "/";
      if (uvs) text += std::to_string(corner);
      if (normals[std::size_t(q)]) text += "/" + std::to_string(q % 2 + 1);
    }
    text += "\n";
  }
  return text;
}

// A scene built in code, written with our FBX layer.
std::string WriteScene(const std::string& path, const std::function<void(NJIX::FbxScene*)>& build) {
  // The manager comes from CMeshIOFBX, so it is left alive here; the exporter and the scene are
  // destroyed by hand.
  NJIX::FbxManager* manager = NJIX::CMeshIOFBX::GetFbxManager();
  NJIX::FbxScene* scene = NJIX::FbxScene::Create(manager, "test");
  build(scene);
  NJIX::FbxExporter* exporter = NJIX::FbxExporter::Create(manager, "");
  // Expectations and not assertions, because a gtest ASSERT needs a function that returns void.
  EXPECT_TRUE(exporter->Initialize(path));
  EXPECT_TRUE(exporter->Export(scene));
  exporter->Destroy();
  scene->Destroy();
  return path;
}

// A model with a quad mesh at x, with UV elements of the given names.
NJIX::FbxMesh* AddQuad(NJIX::FbxScene* scene, const std::string& name, double x, const std::vector<std::string>& sets) {
  using namespace NJIX;
  FbxNode* node = FbxNode::Create(scene, name);
  scene->GetRootNode()->AddChild(node);
  FbxMesh* mesh = FbxMesh::Create(scene, name);
  node->SetNodeAttribute(mesh);
  mesh->InitControlPoints(4);
  const double xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) mesh->SetControlPointAt(FbxVector4(x + xy[i][0], xy[i][1], 0.5), i);
  mesh->BeginPolygon();
  for (int i = 0; i < 4; ++i) mesh->AddPolygon(i);
  mesh->EndPolygon();
  for (std::size_t s = 0; s < sets.size(); ++s) {
    FbxLayerElementUV* uv = mesh->CreateElementUV(sets[s]);
    uv->SetMappingMode(FbxLayerElement::eByPolygonVertex);
    uv->SetReferenceMode(FbxLayerElement::eIndexToDirect);
    for (int i = 0; i < 4; ++i) {
      // Set s is shifted by 0.1 x s in u, so mixing up two sets shows: corner 1 has u = 0.5 in set
      // 0 and 0.6 in set 1.
      uv->GetDirectArray().Add(FbxVector2(0.1 * double(s) + xy[i][0] / 2, xy[i][1] / 2));
      uv->GetIndexArray().Add(i);
    }
  }
  return mesh;
}

// The caller gets the scene and has to destroy it, as UVSetsPerMesh does.
NJIX::FbxScene* ReadScene(const std::string& path) {
  NJIX::FbxManager* manager = NJIX::CMeshIOFBX::GetFbxManager();
  NJIX::FbxImporter* importer = NJIX::FbxImporter::Create(manager, "");
  NJIX::FbxScene* scene = NJIX::FbxScene::Create(manager, path);
  EXPECT_TRUE(importer->Initialize(path));
  EXPECT_TRUE(importer->Import(scene));
  importer->Destroy();
  return scene;
}

// The UV set names of every mesh of a file, by model name.
std::map<std::string, std::vector<std::string>> UVSetsPerMesh(const std::string& path) {
  std::map<std::string, std::vector<std::string>> out;
  NJIX::FbxScene* scene = ReadScene(path);
  // Nodes without a mesh are left out. The model name is the key, so of two models with one name
  // the later one would win.
  for (const NJIX::FbxObject* object : scene->GetObjects())
    if (const auto* node = dynamic_cast<const NJIX::FbxNode*>(object); node && node->GetMesh())
      out[node->GetName()] = node->GetMesh()->GetUVSetNames();
  scene->Destroy();
  return out;
}

class CTaskImportExportFBXTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "talvo_fbxtask_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_Dir = pattern;
    Reset();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_Dir, ignored);
  }
  // Runs an init task on the same library. Between a save and its read-back this separates the
  // reloaded data from the earlier load, and Mesh() is asked again afterwards.
  void Reset() {
    CDataRepport report;
    library.Do(InitTask(5), report);
  }
  std::string Path(const std::string& name) const { return (m_Dir / name).string(); }
  // Wraps the raw task in a CRef, so callers pass a fresh new expression and delete nothing. The
  // report is dropped; success or failure is read from the returned value with CTalvoUV::HasError.
  CRef Run(CTask* task) {
    CDataRepport report;
    return library.Do(CRef(task), report);
  }
  CRef Import(const std::string& path) {
    CRef params(VT_TABLE);
    params->Add("File.Path", CRef(path));
    params->Add("File.XYZUVW", CRef(true));
    params->Add("File.UVWProps", CRef(true));
    params->Add("File.ImportGroups", CRef(true));
    return Run(new CTaskImport(params));
  }
  // An option is a key set to true, and one left out is not written as false. Without a second
  // argument the island data is saved too, through File.UVWProps.
  CRef Export(const std::string& path, const std::vector<std::string>& options = {"File.UVWProps"}) {
    CRef params(VT_TABLE);
    params->Add("File.Path", CRef(path));
    for (const std::string& option : options) params->Add(option, CRef(true));
    return Run(new CTaskExport(params));
  }
  CMultiMeshUV& Mesh() { return library.GetMultiMesh(); }
  // Island of polygon p.
  unsigned IslandOf(unsigned p) {
    // Searches the polygon lists of the islands one after the other. Island numbers are not
    // assumed to survive a reload, so tests name an island by a polygon in it; NO_PRIM_ID means
    // that no island holds p.
    for (unsigned i = 0; i < Mesh().GetSubMeshsNB(); ++i) {
      const CSubMesh& island = Mesh().GetSubMesh(i);
      for (unsigned k = 0; k < island.GetPolysNB(); ++k)
        if (island.GetPolyGlobID(k) == p) return i;
    }
    return NO_PRIM_ID;
  }
  // UV of every corner, polygon after polygon.
  std::vector<CVector3> CornerUVs() {
    std::vector<CVector3> out;
    for (unsigned p = 0; p < Mesh().GetPolysNB(); ++p) {
      const CPolyUV& poly = Mesh().GetPoly(p);
      // Fill-in polygons are extra to those of the file, so their corners would shift the
      // comparison.
      if (poly.HasProperty(CPolyUV::PROPERTY_FILLIN)) continue;
      for (unsigned k = 0; k < poly.GetVertsNB(); ++k) out.push_back(poly.GetVert(k).GetUVW());
    }
    return out;
  }

  CTalvoUV library;
  fs::path m_Dir;
};

TEST_F(CTaskImportExportFBXTest, EveryFixtureImportsToItsManifest) {
  TALVO_SKIP_WITHOUT_SHARED(FixtureDir());
  for (const SFixture& f : Fixtures()) {
    SCOPED_TRACE(f.file);
    Reset();
    const CRef out = Import(FixtureDir() + f.file);
    ASSERT_FALSE(CTalvoUV::HasError(out)) << CTalvoUV::GetErrorString(out);
    const CMeshIO& io = library.GetMeshIO();
    EXPECT_EQ(io.m_Positions.size(), f.points);
    EXPECT_EQ(io.m_Polygons.size(), f.polygons);
    std::size_t corners = 0;
    for (const auto& polygon : io.m_Polygons) corners += polygon.size();
    EXPECT_EQ(corners, f.corners);
    ASSERT_EQ(io.GetUVSetsNB(), f.sets.size());
    for (std::size_t s = 0; s < f.sets.size(); ++s) {
      EXPECT_EQ(io.GetUVSet(s).m_Name, f.sets[s]);
      EXPECT_TRUE(std::as_const(library).Exists("UVSets." + CVal::H2M(f.sets[s])));
    }
    for (std::size_t s = 0; s < f.uvSums.size(); ++s) {
      const auto& set = io.GetUVSet(s);
      double u = 0.0, v = 0.0;
      for (const auto& polygon : set.m_PolyUVWIDs)
        for (unsigned id : polygon) {
          u += set.m_UVWs[id].x;
          v += set.m_UVWs[id].y;
          EXPECT_EQ(set.m_UVWs[id].z, 0.0);
        }
      // The manifest gives the sums to at most six decimals, hence a tolerance where other checks
      // are exact.
      EXPECT_NEAR(u, f.uvSums[s].first, 1e-4);
      EXPECT_NEAR(v, f.uvSums[s].second, 1e-4);
    }
    std::map<std::string, unsigned> materials;
    // Polygons whose material index is 0 or less are not counted, so a file in which that holds
    // for all of them matches an empty map.
    const std::vector<std::string> names = io.GetMaterialNames();
    for (const int m : io.GetMaterialsPolyIDs())
      if (m > 0) ++materials[names[std::size_t(m)]];
    EXPECT_EQ(materials, f.materials);
    // The library meshes: every polygon of the file, in islands that cover them all.
    unsigned polygons = 0;
    for (unsigned p = 0; p < Mesh().GetPolysNB(); ++p)
      polygons += Mesh().GetPoly(p).HasProperty(CPolyUV::PROPERTY_FILLIN) ? 0 : 1;
    EXPECT_EQ(polygons, f.polygons);
    EXPECT_GT(Mesh().GetSubMeshsNB(), 0u);
    EXPECT_NO_THROW(library.VerifAdress());
  }
}

TEST_F(CTaskImportExportFBXTest, RoundTripRestoresUVsAndIslandData) {
  TALVO_SKIP_WITHOUT_SHARED(FixtureDir());
  ASSERT_FALSE(CTalvoUV::HasError(Import(FixtureDir() + "materials_smoothing.fbx")));
  CMultiMeshUV& mesh = Mesh();
  ASSERT_GT(mesh.GetSubMeshsNB(), 2u);
  CDataRepport report;
  // Moves island 0 off its imported place, so the UVs expected after the reload differ from those
  // in the source file.
  library.Do(NTaskFixtures::MoveTask(0, CVector3(0.5, 0.25, 0), "Moved"), report);
  const CPolyUV& first = mesh.GetPoly(0);
  // Three successive corners of polygon 0, so a-b and b-c are edges of the mesh and FindEdgeID has
  // something to find.
  const unsigned a = first.GetVertID(0), b = first.GetVertID(1), c = first.GetVertID(2);
  mesh.GetVert(a).SetProperty(CVertexUV::PROPERTY_PINNED);
  mesh.GetVert(c).SetProperty(CVertexUV::PROPERTY_PINNED);
  mesh.GetEdge(mesh.FindEdgeID(a, b)).SetProperty(CEdgeUV::PROPERTY_CONSTRAINED_H);
  mesh.GetEdge(mesh.FindEdgeID(b, c)).SetProperty(CEdgeUV::PROPERTY_CONSTRAINED_ALIGNED);
  // The island of polygon 1 goes into the group and the others are listed under RootGroup, so no
  // island is named in two places.
  const unsigned island = IslandOf(1);
  CRef group(new CSubMeshGroup());
  group->Add("IslandIDs", CRef(std::vector<int> {int(island)}));
  mesh.Add("RootGroup.Children.Tile_0_0.Children.Grp", group, true);
  std::vector<int> rest;
  for (unsigned i = 0; i < mesh.GetSubMeshsNB(); ++i)
    if (i != island) rest.push_back(int(i));
  mesh.Add("RootGroup.IslandIDs", CRef(rest));
  mesh.GetSubMesh(IslandOf(2)).Add("TopoStable.Packed", CRef(7));
  {
    // A weight is u + 2v of its own vertex, taken after the move. After the reload the expected
    // value is worked out from the vertex itself, so the check holds even if the vertices are
    // numbered differently.
    CRef params(VT_TABLE);
    std::vector<double> weights;
    for (unsigned v = 0; v < mesh.GetVertsNB(); ++v)
      weights.push_back(mesh.GetVert(v).GetUVW().x + 2.0 * mesh.GetVert(v).GetUVW().y);
    params->Add("Data.Maps.Weights.PrimType", CRef("Vertex"));
    params->Add("Data.Maps.Weights.Size", CRef(1));
    params->Add("Data.Maps.Weights.Data", CRef(weights));
    ASSERT_FALSE(CTalvoUV::HasError(Run(new CTaskImport(params))));
  }
  const std::vector<CVector3> uvs = CornerUVs();
  const std::string saved = Path("saved.fbx");
  const CRef written = Export(saved);
  ASSERT_FALSE(CTalvoUV::HasError(written)) << CTalvoUV::GetErrorString(written);

  Reset();
  const CRef out = Import(saved);
  ASSERT_FALSE(CTalvoUV::HasError(out)) << CTalvoUV::GetErrorString(out);
  CMultiMeshUV& back = Mesh();
  const std::vector<CVector3> uvsBack = CornerUVs();
  ASSERT_EQ(uvsBack.size(), uvs.size());
  for (std::size_t i = 0; i < uvs.size(); ++i) {
    // Exact equality: the coordinates must pass through the file without losing a bit.
    EXPECT_EQ(uvsBack[i].x, uvs[i].x) << i;
    EXPECT_EQ(uvsBack[i].y, uvs[i].y) << i;
  }
  const CPolyUV& firstBack = back.GetPoly(0);
  const unsigned a2 = firstBack.GetVertID(0), b2 = firstBack.GetVertID(1), c2 = firstBack.GetVertID(2);
  // Counting over the whole mesh shows that no other vertex picked up a pin; the two lookups below
  // then show that the right ones have it.
  std::vector<unsigned> pinned;
  for (unsigned v = 0; v < back.GetVertsNB(); ++v)
    if (back.GetVert(v).HasProperty(CVertexUV::PROPERTY_PINNED)) pinned.push_back(v);
  EXPECT_EQ(pinned.size(), 2u);
  EXPECT_TRUE(back.GetVert(a2).HasProperty(CVertexUV::PROPERTY_PINNED));
  EXPECT_TRUE(back.GetVert(c2).HasProperty(CVertexUV::PROPERTY_PINNED));
  EXPECT_TRUE(back.GetEdge(back.FindEdgeID(a2, b2)).HasProperty(CEdgeUV::PROPERTY_CONSTRAINED_H));
  EXPECT_TRUE(back.GetEdge(back.FindEdgeID(b2, c2)).HasProperty(CEdgeUV::PROPERTY_CONSTRAINED_ALIGNED));
  EXPECT_FALSE(back.GetEdge(back.FindEdgeID(a2, b2)).HasProperty(CEdgeUV::PROPERTY_CONSTRAINED_ALIGNED));
  EXPECT_EQ(std::as_const(back).GetInts("RootGroup.Children.Tile_0_0.Children.Grp.IslandIDs"),
            (std::vector<int> {int(IslandOf(1))}));
  // Just the number is compared, as the ids themselves may have changed with the reload.
  EXPECT_EQ(std::as_const(back).GetInts("RootGroup.IslandIDs").size(), rest.size());
  EXPECT_EQ(std::as_const(back.GetSubMesh(IslandOf(2))).GetInt("TopoStable.Packed"), 7);
  const std::vector<double> weights = NDataMap::GetMeshBased(back, "Weights")->GetDoubles("Data");
  ASSERT_EQ(weights.size(), back.GetVertsNB());
  for (unsigned v = 0; v < back.GetVertsNB(); ++v) {
    const CVector3 uvw = back.GetVert(v).GetUVW();
    EXPECT_EQ(weights[v], uvw.x + 2.0 * uvw.y) << v;
  }
}

TEST_F(CTaskImportExportFBXTest, FailedReadsAreReportedWithTheirCode) {
  TALVO_SKIP_WITHOUT_SHARED(FixtureDir());
  ASSERT_FALSE(CTalvoUV::HasError(Import(FixtureDir() + "cube_one_uv.fbx")));
  const std::vector<CVector3> positions = library.GetMeshIO().m_Positions;
  const std::string text = Path("text.fbx");
  {
    std::FILE* file = std::fopen(text.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // The first line marks an FBX project in its text form, which is reported with code 10, the
    // same as a file of another format.
    std::fputs("; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n}\n", file);
    std::fclose(file);
  }
  const CRef out = Import(text);
  EXPECT_EQ(CTalvoUV::GetErrorCode(out), 10);
  EXPECT_EQ(library.GetMeshIO().m_Positions, positions);
  EXPECT_NE(library.GetMeshIO().GetKeptScene(), nullptr) << "the kept scene comes back with the data";
}


// What a read gives, per corner: its position, its UV in every set, its normal when its polygon
// has one; per polygon its object and material name.
struct SReadMesh {
  // One entry per corner, as a point and not an id, so a different numbering of the points does
  // not count as a change.
  std::vector<CVector3> positions;
  std::vector<std::size_t> sizes;
  std::map<std::string, std::vector<std::pair<double, double>>> uvs;
  std::vector<std::vector<CVector3>> normals;
  std::vector<std::string> objects, materials;
};

SReadMesh Summary(const CMeshIO& io) {
  SReadMesh out;
  for (const auto& polygon : io.m_Polygons) {
    out.sizes.push_back(polygon.size());
    for (unsigned v : polygon) out.positions.push_back(io.m_Positions[v]);
  }
  for (unsigned long s = 0; s < io.GetUVSetsNB(); ++s) {
    const auto& set = io.GetUVSet(s);
    auto& uvs = out.uvs[set.m_Name];
    for (const auto& polygon : set.m_PolyUVWIDs)
      for (unsigned id : polygon) uvs.emplace_back(set.m_UVWs[id].x, set.m_UVWs[id].y);
  }
  out.normals.resize(io.m_Polygons.size());
  // There can be fewer normal lists than polygons, so both bounds are tested; polygons past the
  // end keep their empty list.
  for (std::size_t p = 0; p < io.m_Polygons.size() && p < io.m_NormalPolygons.size(); ++p) {
    const auto& ids = io.m_NormalPolygons[p];
    // A polygon gets all its normals or none: one id out of range drops the lot. An empty id list
    // passes the test and adds nothing.
    if (std::all_of(ids.begin(), ids.end(), [&](unsigned n) { return n < io.m_Normals.size(); }))
      for (unsigned n : ids) out.normals[p].push_back(io.m_Normals[n]);
  }
  out.objects.resize(io.m_Polygons.size());
  for (const auto& [name, polygons] : io.GetObjectNamesToPolyIDs(true))
    for (int p : polygons) out.objects[std::size_t(p)] = name;
  const std::vector<std::string> names = io.GetMaterialNames();
  for (const int m : io.GetMaterialsPolyIDs()) out.materials.push_back(names[std::size_t(m)]);
  return out;
}

TEST_F(CTaskImportExportFBXTest, SavedAndAutoSavedFilesReadBack) {
  TALVO_SKIP_WITHOUT_SHARED(FixtureDir());
  struct SSource {
    const char* what;
    // Called once per mode, after the reset. For the OBJ texts and the built scene it writes the
    // file anew; for a shared fixture it just gives the path.
    std::function<std::string()> make;
  };
  const auto obj = [&](const char* name, std::string text) {
    return [this, name, text] {
      // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
      // closed before its path is handed out.
      std::ofstream(Path(name), std::ios::binary) << text;
      return Path(name);
    };
  };
  const auto fixture = [](const char* name) { return [name] { return FixtureDir() + name; }; };
  const std::vector<SSource> sources = {
      {"OBJ with UVs, no normals", obj("plain.obj", StripObj(true, {false, false, false}, false))},
      {"OBJ with UVs and normals", obj("normals.obj", StripObj(true, {true, true, true}, false))},
      {"OBJ with normals on some faces", obj("partial.obj", StripObj(true, {true, false, true}, false))},
      {"OBJ without UVs", obj("no_uv.obj", StripObj(false, {true, true, true}, false))},
      {"OBJ with objects, materials and some normals", obj("objects.obj", StripObj(true, {false, true, false}, true))},
      {"FBX with several UV sets", fixture("multi_uv_ngons.fbx")},
      {"FBX with several objects", fixture("hierarchy.fbx")},
      {"FBX with materials", fixture("materials_smoothing.fbx")},
      {"FBX where one mesh has a set the others lack",
       [this] {
         // Both quads have UVMap and A alone has Decal, so a save that gave both meshes the union
         // of the sets would be seen.
         return WriteScene(Path("decal.fbx"), [](FbxScene* scene) {
           AddQuad(scene, "A", 0.0, {"UVMap", "Decal"});
           AddQuad(scene, "B", 2.0, {"UVMap"});
         });
       }},
  };
  struct SMode {
    const char* what;
    std::vector<std::string> options;
  };
  const std::vector<SMode> modes = {{"saved", {}},
                                    {"saved with island data by set name", {"File.UVWProps", "File.FBX.UseUVSetNames"}},
                                    {"auto-saved", {"File.UVWProps"}}};
  for (const SSource& source : sources) {
    for (const SMode& mode : modes) {
      SCOPED_TRACE(std::string(source.what) + ", " + mode.what);
      Reset();
      const std::string path = source.make();
      ASSERT_FALSE(CTalvoUV::HasError(Import(path)));
      const SReadMesh before = Summary(library.GetMeshIO());
      const std::string saved = Path("saved.fbx");
      const CRef written = Export(saved, mode.options);
      ASSERT_FALSE(CTalvoUV::HasError(written)) << CTalvoUV::GetErrorString(written);

      Reset();
      const CRef out = Import(saved);
      ASSERT_FALSE(CTalvoUV::HasError(out)) << CTalvoUV::GetErrorString(out);
      const SReadMesh after = Summary(library.GetMeshIO());
      EXPECT_EQ(after.positions, before.positions);
      EXPECT_EQ(after.uvs, before.uvs);
      EXPECT_EQ(after.objects, before.objects);
      EXPECT_EQ(after.materials, before.materials);
      // Normals come back on every polygon of an object whose polygons all had them, on none of
      // the others.
      std::map<std::string, bool> whole;
      for (std::size_t p = 0; p < before.objects.size(); ++p) {
        const bool has = before.normals[p].size() == before.sizes[p];
        // Starts at true and turns false for good at the first polygon without a full set. In
        // objects.obj the quads are separate objects and just the one of B has normals, so B is
        // whole while A and C are not; in partial.obj one bare quad spoils the object it shares
        // with the others.
        whole.try_emplace(before.objects[p], true).first->second &= has;
      }
      // A fresh save says which meshes lost the normals some of their polygons had.
      std::map<std::string, bool> some;
      for (std::size_t p = 0; p < before.objects.size(); ++p)
        some[before.objects[p]] = some[before.objects[p]] || !before.normals[p].empty();
      const std::string warning = CTalvoUV::GetWarningString(written);
      for (const auto& [object, any] : some) {
        // A warning is due where normals existed on part of an object and the source was not FBX:
        // partial.obj gets one, while plain.obj, which had no normals at all, gets none.
        const bool lost = any && !whole[object] && !path.ends_with(".fbx");
        EXPECT_EQ(warning.find("The normals of the mesh '" + object + "' were not saved") != std::string::npos, lost)
            << object << ": " << warning;
      }
      for (std::size_t p = 0; p < before.objects.size(); ++p) {
        if (!whole[before.objects[p]]) {
          EXPECT_TRUE(after.normals[p].empty()) << p;
          continue;
        }
        ASSERT_EQ(after.normals[p].size(), before.normals[p].size()) << p;
        for (std::size_t k = 0; k < before.normals[p].size(); ++k)
          EXPECT_LT((after.normals[p][k] - before.normals[p][k]).Norm(), 1e-6) << p;
      }
      if (path.ends_with(".fbx")) {
        // Compared by model name, so Decal must stay on A and not turn up on B.
        EXPECT_EQ(UVSetsPerMesh(saved), UVSetsPerMesh(path)) << "no UV set is added";
      }
    }
  }
}

TEST_F(CTaskImportExportFBXTest, InstancedModelsKeepTheUVsEachWasGiven) {
  const std::string source = WriteScene(Path("instances.fbx"), [](FbxScene* scene) {
    FbxMesh* mesh = AddQuad(scene, "A", 0.0, {"UVMap"});
    FbxNode* node = FbxNode::Create(scene, "B");
    scene->GetRootNode()->AddChild(node);
    // The same mesh object hangs under both nodes, so A and B start out with one shared set of
    // UVs.
    node->SetNodeAttribute(mesh);
  });
  ASSERT_FALSE(CTalvoUV::HasError(Import(source)));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  CDataRepport report;
  // The two islands move in different directions, so one UV array shared by both models could
  // match at most one of them.
  library.Do(NTaskFixtures::MoveTask(IslandOf(0), CVector3(2.0, 0.0, 0), "Move A"), report);
  library.Do(NTaskFixtures::MoveTask(IslandOf(1), CVector3(0.0, 3.0, 0), "Move B"), report);
  const std::vector<CVector3> uvs = CornerUVs();
  const std::string saved = Path("saved.fbx");
  ASSERT_FALSE(CTalvoUV::HasError(Export(saved)));

  Reset();
  ASSERT_FALSE(CTalvoUV::HasError(Import(saved)));
  const std::vector<CVector3> back = CornerUVs();
  ASSERT_EQ(back.size(), uvs.size());
  for (std::size_t i = 0; i < uvs.size(); ++i) {
    EXPECT_EQ(back[i].x, uvs[i].x) << i;
    EXPECT_EQ(back[i].y, uvs[i].y) << i;
  }
}
// Damaged copies of a file made by another program, each tried after a good file was loaded: it is
// refused as a damaged FBX file with what is broken and where, the loaded mesh stays, and a save
// afterwards writes all of it. A change that leaves the file whole loads the whole mesh.
TEST_F(CTaskImportExportFBXTest, DamagedFilesAreRefusedAndTheLoadedMeshStays) {
  TALVO_SKIP_WITHOUT_SHARED(FixtureDir());
  const std::string good = NFbxTestTools::ReadFile(FixtureDir() + "cube_one_uv.fbx");
  ASSERT_FALSE(good.empty());
  // Top-level records: where each starts, by name.
  std::map<std::string, std::size_t> startOf;
  std::vector<std::size_t> starts;
  // The 27-byte file header comes first. A record then starts with its 4-byte end offset, the
  // length of its name stands at byte 12 and the name at byte 13; the end offset leads to the next
  // record, and an end of 0 closes the list. memcpy reads the offset whatever its alignment.
  for (std::size_t at = 27;;) {
    std::uint32_t end = 0;
    std::memcpy(&end, good.data() + at, 4);
    if (end == 0) break;
    startOf[good.substr(at + 13, std::size_t(std::uint8_t(good[at + 12])))] = at;
    starts.push_back(at);
    at = end;
  }
  ASSERT_TRUE(startOf.count("Takes") && startOf.count("FileId") && startOf.count("Connections"));
  const std::size_t headerExtension = startOf.at("FBXHeaderExtension");
  std::uint32_t headerEnd = 0;
  std::memcpy(&headerEnd, good.data() + headerExtension, 4);

  struct SCase {
    std::string name;
    std::string bytes;
    std::string where;  // part of the message
  };
  // The cuts fall on record starts, so whatever records remain are whole and the damage lies in
  // the list ending too early.
  std::vector<SCase> cases = {{"only the 27-byte header", good.substr(0, 27), "cut short"},
                              {"cut before Takes", good.substr(0, startOf.at("Takes")), "cut short"},
                              {"cut before Connections", good.substr(0, startOf.at("Connections")), "cut short"}};
  std::string zeroed = good;
  // Thirteen zero bytes make the record header look like the empty record that closes a list. The
  // message is expected to name the byte right after it, hence start + 13.
  std::fill_n(zeroed.begin() + std::ptrdiff_t(startOf.at("FileId")), 13, '\0');
  cases.push_back({"zeroed FileId header", zeroed, "byte " + std::to_string(startOf.at("FileId") + 13)});
  std::string renamed = good;
  // Record names are case-sensitive: one changed letter makes the reader miss Objects although the
  // layout of the file is intact.
  renamed[startOf.at("Objects") + 13] = 'o';
  cases.push_back({"Objects renamed", renamed, "\"Objects\" is missing"});

  const auto faces = [&](const std::string& obj) {
    std::ifstream in(obj);
    std::string line;
    unsigned count = 0;
    while (std::getline(in, line)) count += line.rfind("f ", 0) == 0 ? 1 : 0;
    return count;
  };
  const auto tryDamaged = [&](const std::string& bytes) {
    // First loads a good mesh of 24 polygons, then tries the damaged copy of the cube, which has
    // 6. The differing counts show whether the old mesh survived or the new one took its place.
    Reset();
    EXPECT_FALSE(CTalvoUV::HasError(Import(FixtureDir() + "materials_smoothing.fbx")));
    const std::string path = Path("damaged.fbx");
    std::ofstream(path, std::ios::binary) << bytes;
    return Import(path);
  };
  const auto expectIntact = [&] {
    // Looks at the raw imported data, at the library mesh without its fill-in polygons and at a
    // fresh OBJ export, since a failed import could harm one of them and not the others.
    EXPECT_EQ(library.GetMeshIO().m_Polygons.size(), 24u);
    unsigned polygons = 0;
    for (unsigned p = 0; p < Mesh().GetPolysNB(); ++p)
      polygons += Mesh().GetPoly(p).HasProperty(CPolyUV::PROPERTY_FILLIN) ? 0 : 1;
    EXPECT_EQ(polygons, 24u);
    const std::string saved = Path("after.obj");
    EXPECT_FALSE(CTalvoUV::HasError(Export(saved)));
    EXPECT_EQ(faces(saved), 24u);
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CRef out = tryDamaged(c.bytes);
    ASSERT_TRUE(CTalvoUV::HasError(out));
    // Code 8 stands for a damaged file, 9 for an encrypted one and 10 for a file that is not
    // binary FBX.
    EXPECT_EQ(CTalvoUV::GetErrorCode(out), 8);
    const std::string message = CTalvoUV::GetErrorString(out);
    EXPECT_NE(message.find("The FBX file is damaged"), std::string::npos) << message;
    EXPECT_NE(message.find(c.where), std::string::npos) << message;
    EXPECT_EQ(message.find("expected file format"), std::string::npos) << message;
    // Said once.
    EXPECT_EQ(message.find("The FBX file is damaged", message.find("The FBX file is damaged") + 1), std::string::npos)
        << message;
    expectIntact();
  }

  // Random changes inside the header extension: refused as damaged, or read whole.
  std::mt19937 random(65);
  unsigned refused = 0;
  // The generator has a fixed seed, so the rounds make the same changes in each run and a failing
  // one can be repeated.
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    std::string bytes = good;
    // One to three changes per round, all between the start and the end offset of the header
    // extension. The mask runs from 1 to 255 and is never 0, so each step really alters its byte.
    for (int changes = 1 + int(random() % 3); changes > 0; --changes)
      bytes[headerExtension + random() % (headerEnd - headerExtension)] ^= char(1 + random() % 255);
    const CRef out = tryDamaged(bytes);
    if (CTalvoUV::HasError(out)) {
      ++refused;
      // A change of the encryption field reads as an encrypted file.
      if (CTalvoUV::GetErrorCode(out) != 9) {
        EXPECT_NE(CTalvoUV::GetErrorString(out).find("damaged"), std::string::npos) << CTalvoUV::GetErrorString(out);
      }
      expectIntact();
    } else {
      EXPECT_EQ(library.GetMeshIO().m_Polygons.size(), 6u);
    }
  }
  // Without a single refusal the checks for a surviving mesh would not have run in these rounds.
  EXPECT_GT(refused, 0u);
}

// A file that is not binary FBX keeps the other words: its extension may be wrong.
TEST_F(CTaskImportExportFBXTest, FileOfAnotherFormatIsNotCalledDamaged) {
  const std::string path = Path("picture.fbx");
  std::ofstream(path, std::ios::binary) << "\x89PNG\r\n\x1a\n not a mesh at all";
  const CRef out = Import(path);
  EXPECT_EQ(CTalvoUV::GetErrorCode(out), 10);
  // These general words about the format are the ones a damaged file must not get; the exact
  // reason goes into Error.Details.
  EXPECT_NE(CTalvoUV::GetErrorString(out).find("expected file format"), std::string::npos);
  EXPECT_NE(std::as_const(*out).GetString("Error.Details").find("is not an FBX file"), std::string::npos);
}

}
}
