// Our island data inside FBX files, as records another reader sees them, and damaged copies of it.
#include "lib/io/CMeshIO.h"

#include "lib/core/CEx.h"
#include "lib/core/CVal.h"
#include "lib/io/fbx/NFbxBinary.h"
#include "lib/islands/CSubMeshGroup.h"
#include "tests/lib/io/fbx/FbxTestTools.h"

#include "tests/lib/ScratchFolderTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

namespace NJIX {
namespace {

namespace fs = std::filesystem;

class CMeshIOFBXIslandDataTest : public CScratchFolderTest {
protected:

  // Two quads as two meshes A and B, UV set "uv": polygon 1 in group "Grp", one island-properties
  // entry per polygon, the first corner of each polygon pinned; written with our island data.
  std::string WriteWithIslandData() {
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
    root->Add("Children.Grp", child);
    set.m_Properties->Add("Mesh.RootGroup", root);
    set.m_Properties->Add("Mesh.VertsUVW.Pined", CRef(std::vector<int> {0}));
    for (int p : {0, 1}) {
      CRef record(VT_TABLE);
      record->Add("PolyIDs", CRef(std::vector<int> {p}));
      record->Add("Packed", CRef(10 + p));
      set.AddIslandPropertiesPolyIDBased(record);
    }
    CMeshIOFBX::CFBXSaveOptions options;
    options.uvwProps = true;
    EXPECT_EQ(io.SaveToFBXFile(Path("islands.fbx"), options), 0);
    return Path("islands.fbx");
  }

};

// "P" entries of a Properties70 record: full name -> type name.
std::map<std::string, std::string> Entries(const CFbxNode& owner) {
  std::map<std::string, std::string> out;
  if (const CFbxNode* properties = owner.FindChild("Properties70"))
    for (const CFbxNode& p : properties->m_Children)
      if (p.m_Name == "P" && p.m_Props.size() >= 4)
        out[p.m_Props[0].AsString()] = p.m_Props[1].AsString();
  return out;
}

// The blob code of a "P" entry written for a table (its first value, four little-endian bytes).
std::int32_t BlobCode(const CFbxNode& owner, const std::string& name) {
  for (const CFbxNode& p : owner.FindChild("Properties70")->m_Children)
    if (p.m_Props.size() >= 5 && p.m_Props[0].AsString() == name) {
      std::int32_t code = 0;
      std::memcpy(&code, p.m_Props[4].AsString().data(), 4);
      return code;
    }
  return -1;
}

} // namespace

// What another reader finds of our island data: the names and types below are the file format,
// read back by older and newer versions of the program, and must not drift.
TEST_F(CMeshIOFBXIslandDataTest, RecordNamesAsAnotherReaderSeesThem) {
  const CFbxDocument document = NFbxBinary::Read(NFbxTestTools::ReadFile(WriteWithIslandData()));
  const CFbxNode& top = document.m_Root;

  // On the scene: the format version, the set, its group tree with group ids.
  const CFbxNode* scene = top.FindChild("Documents")->FindChild("Document");
  ASSERT_NE(scene, nullptr);
  const std::map<std::string, std::string> sceneEntries = Entries(*scene);
  const std::vector<std::pair<std::string, std::string>> expectedScene = {
      {"TalvoUV", "int"},
      {"TalvoUV|UVSets", "KString"},
      {"TalvoUV|UVSets|uv", "KString"},
      {"TalvoUV|UVSets|uv|RootGroup", "Blob"},
      {"TalvoUV|UVSets|uv|RootGroup|ID", "int"},
      {"TalvoUV|UVSets|uv|RootGroup|Children", "Blob"},
      {"TalvoUV|UVSets|uv|RootGroup|Children|Grp", "Blob"},
      {"TalvoUV|UVSets|uv|RootGroup|Children|Grp|ID", "int"}};
  for (const auto& [name, type] : expectedScene) {
    SCOPED_TRACE(name);
    ASSERT_EQ(sceneEntries.count(name), 1u);
    EXPECT_EQ(sceneEntries.at(name), type);
  }
  EXPECT_EQ(BlobCode(*scene, "TalvoUV|UVSets|uv|RootGroup"), 10002);
  EXPECT_EQ(BlobCode(*scene, "TalvoUV|UVSets|uv|RootGroup|Children"), 1);
  EXPECT_EQ(BlobCode(*scene, "TalvoUV|UVSets|uv|RootGroup|Children|Grp"), 10002);
  EXPECT_EQ(sceneEntries.count("TalvoUV|UVSets|uv|RootGroup|PolyIDs"), 0u) << "polygons travel in the layers";

  // On each mesh: the layers keyed by set name, and the island-properties entries it uses.
  std::vector<const CFbxNode*> meshes;
  for (const CFbxNode& object : top.FindChild("Objects")->m_Children)
    if (object.m_Name == "Geometry") meshes.push_back(&object);
  ASSERT_EQ(meshes.size(), 2u);
  for (std::size_t m = 0; m < meshes.size(); ++m) {
    SCOPED_TRACE(m);
    const CFbxNode& mesh = *meshes[m];
    struct SLayer {
      std::string element, data;
      int id;
      std::string mapping;
    };
    for (const SLayer& layer : {SLayer {"TalvoUV___uv___IslandGroupIDs", "IslandGroupIDs", 0, "ByPolygon"},
                                SLayer {"TalvoUV___uv___IslandProperties", "IslandProperties", 1, "ByPolygon"},
                                SLayer {"TalvoUV___uv___CornerFlags", "CornerFlags", 2, "ByPolygonVertex"}}) {
      SCOPED_TRACE(layer.element);
      const CFbxNode* found = nullptr;
      for (const CFbxNode* record : mesh.FindChildren("LayerElementUserData"))
        if (record->ChildProp("Name")->AsString() == layer.element) found = record;
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->ChildProp("UserDataID")->AsInt(), layer.id);
      EXPECT_EQ(found->ChildProp("MappingInformationType")->AsString(), layer.mapping);
      const CFbxNode* array = found->FindChild("UserDataArray");
      ASSERT_NE(array, nullptr);
      EXPECT_EQ(array->m_Props.at(0).AsString(), layer.data);
      EXPECT_EQ(array->m_Props.at(1).AsString(), "int");
      EXPECT_EQ(array->m_Props.at(2).GetType(), CFbxValue::EType::Int32Array);
    }
    // Each user-data element sits in a layer of its own, listed by its record name.
    int listed = 0;
    for (const CFbxNode* layer : mesh.FindChildren("Layer")) {
      int here = 0;
      for (const CFbxNode* entry : layer->FindChildren("LayerElement"))
        here += entry->ChildProp("Type")->AsString() == "LayerElementUserData" ? 1 : 0;
      EXPECT_LE(here, 1);
      listed += here;
    }
    EXPECT_EQ(listed, 3);
    const std::map<std::string, std::string> meshEntries = Entries(mesh);
    for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>> {
             {"TalvoUV", "int"},
             {"TalvoUV|UVSets", "KString"},
             {"TalvoUV|UVSets|uv", "KString"},
             {"TalvoUV|UVSets|uv|IslandProperties", "Blob"},
             {"TalvoUV|UVSets|uv|IslandProperties|1", "Blob"},
             {"TalvoUV|UVSets|uv|IslandProperties|1|Packed", "int"}}) {
      SCOPED_TRACE(name);
      ASSERT_EQ(meshEntries.count(name), 1u);
      EXPECT_EQ(meshEntries.at(name), type);
    }
    // Numbered per mesh: each mesh uses one entry, so each has only "1".
    EXPECT_EQ(meshEntries.count("TalvoUV|UVSets|uv|IslandProperties|2"), 0u);
  }
}

// One-byte-like damage to the island data records: each read ends in our error naming the damage,
// never in a raw cast or number-parsing exception, and keeps no scene.
TEST_F(CMeshIOFBXIslandDataTest, DamagedIslandRecordsAreLoadErrors) {
  const std::string good = NFbxTestTools::ReadFile(WriteWithIslandData());
  const std::string group = "TalvoUV|UVSets|uv|RootGroup";
  const auto setBlob = [](std::int32_t code) {
    return [code](CFbxNode& p) {
      std::string bytes(4, '\0');
      std::memcpy(bytes.data(), &code, 4);
      p.m_Props.at(4) = CFbxValue::Raw(bytes);
    };
  };
  struct SCase {
    const char* what;
    bool onScene;  // else on the first mesh
    std::string entry;
    std::function<void(CFbxNode&)> damage;
    const char* said;
  };
  const std::vector<SCase> cases = {
      {"child group made a plain table", true, group + "|Children|Grp", setBlob(1), "not an island group"},
      {"child group of an unknown type", true, group + "|Children|Grp", setBlob(10003), "not an island group"},
      {"root group made a plain table", true, group, setBlob(1), "not an island group"},
      {"group list made a group", true, group + "|Children", setBlob(10002), "not an island group"},
      {"group id made a string", true, group + "|Children|Grp|ID",
       [](CFbxNode& p) {
         p.m_Props.at(1) = CFbxValue::String("KString");
         p.m_Props.at(4) = CFbxValue::String("one");
       },
       "has no group id"},
      {"island entry named by no number", false, "TalvoUV|UVSets|uv|IslandProperties|1",
       [](CFbxNode& p) { p.m_Props.at(0) = CFbxValue::String("TalvoUV|UVSets|uv|IslandProperties|x"); }, "no number"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    CFbxDocument document = NFbxBinary::Read(good);
    CFbxNode* owner = c.onScene ? document.m_Root.FindChild("Documents")->FindChild("Document") : nullptr;
    if (!owner)
      for (CFbxNode& object : document.m_Root.FindChild("Objects")->m_Children)
        if (!owner && object.m_Name == "Geometry") owner = &object;
    ASSERT_NE(owner, nullptr);
    bool damaged = false;
    for (CFbxNode& p : owner->FindChild("Properties70")->m_Children)
      if (p.m_Props.size() >= 5 && p.m_Props[0].AsString() == c.entry) {
        c.damage(p);
        damaged = true;
      }
    ASSERT_TRUE(damaged);
    std::ofstream(Path("damaged.fbx"), std::ios::binary) << NFbxBinary::Write(document);
    CMeshIO io;
    ASSERT_EQ(io.LoadFBXFile(Path("islands.fbx"), false), 0);
    try {
      io.LoadFBXFile(Path("damaged.fbx"), false);
      ADD_FAILURE() << "read without error";
    } catch (const CEx& error) {
      EXPECT_NE(error.Msg().find("The FBX file is damaged"), std::string::npos) << error.Msg();
      EXPECT_NE(error.Msg().find(c.said), std::string::npos) << error.Msg();
    } catch (const std::exception& error) {
      ADD_FAILURE() << typeid(error).name() << ": " << error.what();
    }
    EXPECT_EQ(io.GetKeptScene(), nullptr);
  }
}

}
