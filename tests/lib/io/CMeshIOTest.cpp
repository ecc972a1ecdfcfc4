/*
 * Tests that mesh data can be freed and copied, and that saving to OBJ and FBX behaves when the
 * target is read-only, when an earlier save left debris, or when the disk is full. One small
 * filled mesh feeds every test. The save tests loop over a table of writers wrapped to a common
 * signature, so a writer added there goes through all of them. Each of these runs in its own
 * temporary directory, and checks the returned code, the reported failure and the exact files left
 * behind.
 */
#include "lib/io/CMeshIO.h"

#include "lib/core/CVal.h"
#include "lib/core/NMiscTools.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace NJIX {
namespace {

// A single triangle with a little of everything in it. Its three corners all use normal 0, hence
// the normal polygon {0, 0, 0}, while its UV polygon {0, 1, 2} has one entry per corner. The UV
// set has to be created before index 0 can be filled.
CMeshIO FilledIO() {
  CMeshIO io;
  io.m_Positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  io.m_Polygons = {{0, 1, 2}};
  io.m_Normals = {{0, 0, 1}};
  io.m_NormalPolygons = {{0, 0, 0}};
  io.CreateUVSet("Default");
  io.SetUVSet(0).m_UVWs = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  io.SetUVSet(0).m_PolyUVWIDs = {{0, 1, 2}};
  io.m_MaterialLibName = "a.mtl";
  io.m_ObjectNames[0] = "obj";
  io.m_ErrorVertices = {2};
  io.m_UpAxis = NGeo::UP_AXIS::z;
  return io;
}

TEST(CMeshIO, FreeDataEmptiesTheSharedData) {
  CMeshIO io = FilledIO();
  CMeshIOBase& base = io;
  base.FreeData();
  EXPECT_TRUE(io.m_Positions.empty());
  EXPECT_TRUE(io.m_UVSets.empty());
  EXPECT_TRUE(io.m_ObjectNames.empty());
  EXPECT_TRUE(io.m_ErrorVertices.empty());
  // The up axis is a setting rather than mesh data, so freeing leaves it at z.
  EXPECT_EQ(io.m_UpAxis, NGeo::UP_AXIS::z);
}

TEST(CMeshIO, CopiesTakeTheDataAndShareProperties) {
  const CMeshIO source = FilledIO();
  const CMeshIO constructed(source);
  CMeshIO assigned;
  // Gives the target a UV set of its own, so that an assignment which appended instead of
  // replacing would end with two sets and fail the count below.
  assigned.CreateUVSet("Stale");
  assigned = source;
  const CMeshIO* const copies[] = {&constructed, &assigned};
  for (const CMeshIO* copy : copies) {
    EXPECT_EQ(copy->m_Positions.size(), 3u);
    EXPECT_EQ(copy->m_Polygons, source.m_Polygons);
    EXPECT_EQ(copy->m_NormalPolygons, source.m_NormalPolygons);
    ASSERT_EQ(copy->GetUVSetsNB(), 1u);
    EXPECT_EQ(copy->GetUVSet(0).m_Name, "Default");
    EXPECT_EQ(copy->GetUVSet(0).m_Properties.Ptr(), source.GetUVSet(0).m_Properties.Ptr());
    EXPECT_EQ(copy->m_MaterialLibName, "a.mtl");
    EXPECT_EQ(copy->m_ObjectNames.at(0), "obj");
    EXPECT_EQ(copy->m_ErrorVertices.count(2), 1u);
    EXPECT_EQ(copy->m_UpAxis, NGeo::UP_AXIS::z);
  }
  // The source, the constructed copy and the assigned copy each hold the same properties object,
  // which makes three.
  EXPECT_EQ(source.GetUVSet(0).m_Properties.UseCount(), 3u);
}

// --- saving over files

namespace fs = std::filesystem;
using NJIXTools::EWriteFailure;

// Both writers, each as a call on an IO object that answers its code and the failure it gave.
struct SWriter {
  const char* name;
  const char* extension;
  std::function<int(CMeshIO&, const std::string&, EWriteFailure*)> save;
};

const SWriter kWriters[] = {
    {"OBJ", ".obj", [](CMeshIO& io, const std::string& path, EWriteFailure* failure) {
       return io.SaveToObjFile(path.c_str(), 0, failure);
     }},
    {"OBJ of the UVs", ".obj", [](CMeshIO& io, const std::string& path, EWriteFailure* failure) {
       return io.SaveToObjFileUVin3DSpace(path.c_str(), CBox2D(), 0, failure);
     }},
    {"FBX", ".fbx", [](CMeshIO& io, const std::string& path, EWriteFailure* failure) {
       return io.SaveToFBXFile(path, CMeshIOFBX::CFBXSaveOptions(), failure);
     }},
};

class CMeshIOSaveTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "talvo_meshio_XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs the string's own writable
    // buffer.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_Dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_Dir, ignored);
  }
  std::string Path(const std::string& name) const { return (m_Dir / name).string(); }
  // The temporary stream closes at the end of its statement, so the text is on file before a
  // caller changes the mode or times.
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_Dir)) names.push_back(entry.path().filename());
    // Directory order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path m_Dir;
};

// A save goes to a new file renamed over the old one: that must not let it replace a file the user
// made read-only (whoever runs the program, root included).
TEST_F(CMeshIOSaveTest, EveryWriterRefusesAReadOnlyFileAndKeepsIt) {
  CMeshIO io = FilledIO();
  for (const SWriter& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    const std::string path = Write(std::string("kept") + writer.extension, "old");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EWriteFailure failure = EWriteFailure::NONE;
    EXPECT_EQ(writer.save(io, path, &failure), 3);
    EXPECT_EQ(failure, EWriteFailure::READ_ONLY);
    EXPECT_EQ(Read(path), "old");
    EXPECT_EQ(Names().size(), 1u);
    // Made writable again, it is replaced.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    // The variable still holds READ_ONLY from the refused save, so this also shows that a
    // successful save resets it to NONE.
    EXPECT_EQ(writer.save(io, path, &failure), 0);
    EXPECT_EQ(failure, EWriteFailure::NONE);
    EXPECT_NE(Read(path), "old");
    // The next writer must start from an empty directory, or the count of one file above would
    // fail.
    fs::remove(path);
  }
}

// A save killed while writing leaves its temporary file: the next save of that file removes it.
TEST_F(CMeshIOSaveTest, EveryWriterRemovesWhatAKilledSaveOfItsFileLeft) {
  CMeshIO io = FilledIO();
  for (const SWriter& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    const std::string name = std::string("mesh") + writer.extension;
    const std::string other = std::string(".talvo_other") + writer.extension + "_7_7.part";
    // UTIME_OMIT leaves the access time alone; the modification time goes 600 seconds back, so the
    // files look abandoned, not in use.
    const timespec old[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 600, 0}};
    // For mesh.obj the first two names are .talvo_mesh.obj_7_1.part and
    // .talvo_mesh.obj_7_2.fbxpart, and both must go whichever writer runs. The third belongs to
    // another target and must stay.
    for (const std::string& left : {".talvo_" + name + "_7_1.part", ".talvo_" + name + "_7_2.fbxpart", other})
      ASSERT_EQ(utimensat(AT_FDCWD, Write(left, "partial").c_str(), old, 0), 0);
    ASSERT_EQ(writer.save(io, Path(name), nullptr), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{other, name}));
    fs::remove(Path(name));
    fs::remove(Path(other));
  }
}

// A full disk, for real: a small file system of our own (a mount namespace of a child process, so
// nothing outside sees it), filled up before each writer runs. Skipped where no such file system
// can be made.
TEST_F(CMeshIOSaveTest, EveryWriterTellsAFullDisk) {
  const std::string small = Path("small");
  fs::create_directory(small);
  constexpr int kSkip = 77;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Read before unshare, because inside a new user namespace the ids show as unmapped until the
    // maps are written.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWNS | CLONE_NEWUSER) != 0) _exit(kSkip);
    if (uid != 0) {
      // Map ourselves to root of the new user namespace, which may mount there.
      const auto put = [](const char* file, const std::string& text) {
        std::ofstream(file) << text;
      };
      // Without privileges the kernel refuses a gid_map write until setgroups is denied, so this
      // comes first.
      put("/proc/self/setgroups", "deny");
      put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
      put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    // Making the mounts private first keeps the tmpfs from propagating back to the parent's
    // namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
      _exit(kSkip);
    // Fill the file system up.
    {
      std::ofstream filler(small + "/filler", std::ios::binary);
      const std::string block(4096, 'x');
      // Flushing after each block brings the write error into the loop condition. At most 16
      // blocks of 4096 bytes fit in 64k, so the loop ends quickly.
      while (filler.write(block.data(), block.size()) && filler.flush()) {
      }
    }
    CMeshIO io = FilledIO();
    int failures = 0;
    for (const SWriter& writer : kWriters) {
      EWriteFailure failure = EWriteFailure::NONE;
      const int code = writer.save(io, small + "/mesh" + writer.extension, &failure);
      if (code != 3 || failure != EWriteFailure::DISK_FULL) ++failures;
      // Nothing of the failed save stays.
      for (const auto& entry : fs::directory_iterator(small))
        if (entry.path().filename() != "filler") ++failures;
    }
    // The exit status is the child's only report: 0 for success, 77 for skip, otherwise the number
    // of failures. _exit also keeps the child from running the fixture's teardown and the rest of
    // the test program.
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kSkip) GTEST_SKIP() << "no small file system can be mounted here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "writers that did not say the disk is full or left files behind";
}

}
}
