#pragma once

// Shared pieces of the layout-export tests: a scratch folder, a library whose islands lie flat in
// the UV square (UVs = the face list's x and y), and file helpers.

#include "tests/lib/TaskFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace NJIX::NLayoutFixtures {

namespace fs = std::filesystem;

// One triangle with corners (0.2, 0.2), (0.8, 0.2), (0.5, 0.8).
inline NFixtures::SFaceList Triangle() {
  NFixtures::SFaceList out;
  out.points = {{0.2, 0.2, 0}, {0.8, 0.2, 0}, {0.5, 0.8, 0}};
  out.polys = {{0, 1, 2}};
  return out;
}

// The face list with each point mapped to offset + scale p.
inline NFixtures::SFaceList Placed(NFixtures::SFaceList faces, double scale, const CVector3& offset) {
  for (CVector3& point : faces.points) point = offset + point * scale;
  return faces;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// A library holding a mesh whose UVs are its x and y, initialised, and a scratch folder.
class CLayoutTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "talvo_layout_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    CDataRepport report;
    library.Do(NTaskFixtures::InitTask(10), report);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  void Load(const NFixtures::SFaceList& faces) {
    CMultiMeshUV& mesh = library.GetMultiMesh();
    ASSERT_EQ(NFixtures::BuildMesh(mesh, faces), 0u);
    mesh.Upgrade(false);
    for (unsigned island = 0; island < mesh.GetSubMeshsNB(); ++island) mesh.GetSubMesh(island).Copy3DToUV();
  }
  CRef Run(CTask* task) {
    CDataRepport report;
    return library.Do(CRef(task), report);
  }

  CTalvoUV library;
  fs::path folder;
};

}  // namespace NJIX::NLayoutFixtures
