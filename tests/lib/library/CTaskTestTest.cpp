/*
 * Checks the label strings attached to a mesh, and the files, meshes and log calls that an
 * edge-collapse run produces. The label test compares the string lists stored under the mesh's
 * keys with the text the primitives themselves return. The collapse test works in a temporary
 * directory made in SetUp and removed in TearDown. Callbacks installed before the run record what
 * the library sends, and the records are inspected once the run has returned.
 */
#include "lib/library/CTaskTest.h"

#include "tests/lib/Fixtures.h"

#include "lib/mesh/CMeshUV.h"
#include "lib/library/CTalvoUV.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace NJIX {
namespace {

namespace fs = std::filesystem;

TEST(CTaskTestLabels, OneStringPerPrimitiveAtTheAskedLevel) {
  CMeshUV mesh;
  ASSERT_EQ(NFixtures::BuildMesh(mesh, NFixtures::QuadStrip(2)), 0u);
  // Level 0 has to stay last, because the checks after the loop read the strings left by the final
  // pass. The second pass also shows that a refill replaces the level 2 strings: the list sizes
  // still equal the primitive counts.
  for (const int level : {2, 0}) {
    SCOPED_TRACE(level);
    CTaskTest::FillPrimitiveInfosStrings(mesh, level);
    struct SList {
      const char* key;
      unsigned int count;
      // A plain function pointer is enough because the lambdas below capture nothing; mesh, ID and
      // level are passed in.
      std::string (*text)(const CMeshUV&, unsigned int, int);
    };
    const std::vector<SList> lists = {
        {"VertStrings", mesh.GetVertsNB(), [](const CMeshUV& m, unsigned int id, int l) { return m.GetVert(id).GetStrInfos(l); }},
        {"EdgeStrings", mesh.GetEdgesNB(), [](const CMeshUV& m, unsigned int id, int l) { return m.GetEdge(id).GetStrInfos(l); }},
        {"TriStrings", mesh.GetTrisNB(), [](const CMeshUV& m, unsigned int id, int l) { return m.GetTri(id).GetStrInfos(l); }},
    };
    for (const SList& list : lists) {
      SCOPED_TRACE(list.key);
      const CVal& node = mesh.Get(list.key);
      EXPECT_EQ(node.GetType(), VT_STRINGS);
      EXPECT_EQ(node.GetProps(), VP_NONE);
      EXPECT_EQ(node.GetParentPtr(), &mesh);
      const std::vector<std::string>& texts = node.GetStrings();
      // Ends the test on a size mismatch, since the loop below indexes texts by primitive ID.
      ASSERT_EQ(texts.size(), list.count);
      for (unsigned int id = 0; id < list.count; ++id) EXPECT_EQ(texts[id], list.text(mesh, id, level));
    }
  }
  // Level 0 names the primitive only.
  EXPECT_EQ(mesh.GetStrings("VertStrings")[3], "V 3");
  EXPECT_EQ(mesh.GetStrings("EdgeStrings")[1], "E1");
}

// Counts the face lines of an OBJ file; -1 when it cannot be read.
int FaceLines(const fs::path& path) {
  std::ifstream in(path);
  // A missing file must differ from one without faces: stripE8V2.obj is expected to exist and give
  // 0.
  if (!in) return -1;
  int faces = 0;
  std::string line;
  while (std::getline(in, line)) {
    // Searching backward from position 0 can only match at the start of the line, so this is a
    // prefix test.
    if (line.rfind("f ", 0) == 0) ++faces;
  }
  return faces;
}

class CTaskTestCollapse : public ::testing::Test {
protected:
  void SetUp() override {
    // The process ID keeps test processes running at the same time out of each other's directory.
    directory = fs::temp_directory_path() / ("talvo_collapse_" + std::to_string(::getpid()));
    fs::remove_all(directory);
    fs::create_directories(directory);
  }
  void TearDown() override { fs::remove_all(directory); }

  fs::path directory;
};

TEST_F(CTaskTestCollapse, WritesEveryStageAndShowsTheLabelledMeshes) {
  CTalvoUV library;
  std::vector<std::pair<std::string, CRef>> sent;
  std::vector<int> logLevels;
  library.SendDataCallback = [&sent](const std::string& name, CRef value) { sent.emplace_back(name, value); };
  library.LogCallback = [&logLevels](const std::string&, CTalvoUV::LOGS level) { logLevels.push_back(level); };

  CTaskTest::CollapseEdge(library, directory.string());

  // Each collapse removes the triangles of its edge: none of the antenna's second (a dangling edge).
  const std::vector<std::pair<std::string, int>> files = {
      {"diamond3DBis.obj", 6}, {"diamond3DBisCollapseE1V1.obj", 4}, {"diamond3DBisCollapseE2V2.obj", 2},
      {"strip.obj", 6},        {"stripE7V0.obj", 4},                {"stripE3V3.obj", 2},
      {"stripE8V2.obj", 0},    {"anten.obj", 4},                    {"antenE3V2.obj", 3},
      {"antenE1V1.obj", 3}};
  for (const auto& [name, faces] : files) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FaceLines(directory / name), faces);
  }

  // The checks below index sent[1] and sent[2], so a wrong count has to end the test here.
  ASSERT_EQ(sent.size(), 4u);
  for (const auto& [name, value] : sent) {
    EXPECT_EQ(name, "MeshReduction");
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->Exists("VertStrings"));
  }
  // The antenna's first copy is labelled at level 0, the later ones at level 1.
  EXPECT_EQ(sent[1].second->GetStrings("VertStrings")[0], "V 0");
  EXPECT_NE(sent[2].second->GetStrings("VertStrings")[0], "V 0");
  EXPECT_EQ(sent[1].second->GetStrings("VertStrings").size(), 8u);
  // Parentheses matter: this is four entries of value 5, while braces would make the two entries 4
  // and 5.
  EXPECT_EQ(logLevels, std::vector<int>(4, 5));
}

}  // namespace
}  // namespace NJIX
