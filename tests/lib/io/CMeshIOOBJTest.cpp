/*
 * Exercises the OBJ reader and writers of CMeshIO and CMeshIOOBJ with small texts written to a
 * scratch folder, generated texts of more than a megabyte and a set of shared meshes. A typical
 * test writes its text to a file, loads it, and checks the returned code, the report and the
 * arrays against ids or text worked out by hand. OBJ indices count from 1 and may be negative,
 * while the arrays checked here hold ids from 0, so file text and expected ids differ by one.
 * Writer tests go the other way: they fill the arrays, save, and compare the file's bytes or
 * lines. Round trips and damaged inputs join both halves, with two shared helpers, one for
 * equality and one for ids in range, as the common yardstick.
 */
#include "lib/io/CMeshIOOBJ.h"

#include "lib/core/CEx.h"
#include "lib/io/CMeshIO.h"
#include "lib/core/CVal.h"
#include "tests/lib/XzFiles.h"

#include "tests/lib/ScratchFolderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace NJIX {
namespace {

namespace fs = std::filesystem;
using CPolygon = CMeshIOBase::CPolygon;
// Stands for a corner that has no normal. It also marks a corner without UVW when a read stops
// before the completion step has run.
constexpr unsigned kNo = CMeshIOBase::NoIndex;
using Ids = std::vector<unsigned>;

// Turns a polygon into a plain vector, so that it can be compared with the expected ids written as
// braces in the case tables.
Ids ToIds(const CPolygon& polygon) { return Ids(polygon.begin(), polygon.end()); }

// Splits at '\n' and drops it. A final newline adds no empty entry: "a\nb\n" gives two lines,
// while "a\n\n" gives "a" and "". A '\r' before the newline stays in the line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Puts '\r' before each '\n' and leaves the rest alone, so "f 1 2 \\\n3\n" becomes a statement
// joined over two CRLF lines.
std::string WithCRLF(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Compares coordinates exactly, without tolerance: reading and writing must not lose a bit. The
// size check has to be an ASSERT, since the loop indexes both vectors up to the length of the
// first. It ends this helper but not the test that called it.
void ExpectSameVectors(const std::vector<CVector3>& a, const std::vector<CVector3>& b, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].x, b[i].x) << i;
    EXPECT_EQ(a[i].y, b[i].y) << i;
    EXPECT_EQ(a[i].z, b[i].z) << i;
  }
}

// Every field of the IO data, properties compared by value.
void ExpectSameIOData(const CMeshIOBase& a, const CMeshIOBase& b) {
  ExpectSameVectors(a.m_Positions, b.m_Positions, "positions");
  ExpectSameVectors(a.m_Normals, b.m_Normals, "normals");
  EXPECT_EQ(a.m_Polygons, b.m_Polygons);
  EXPECT_EQ(a.m_NormalPolygons, b.m_NormalPolygons);
  // The loop indexes the sets of both objects by the same number, so a different count has to end
  // the comparison here.
  ASSERT_EQ(a.GetUVSetsNB(), b.GetUVSetsNB());
  for (std::size_t s = 0; s < a.GetUVSetsNB(); ++s) {
    const CMeshIOBase::CUVSet& setA = a.GetUVSet(s);
    const CMeshIOBase::CUVSet& setB = b.GetUVSet(s);
    EXPECT_EQ(setA.m_Name, setB.m_Name);
    ExpectSameVectors(setA.m_UVWs, setB.m_UVWs, "UVWs");
    EXPECT_EQ(setA.m_PolyUVWIDs, setB.m_PolyUVWIDs);
    // Either both sets hold properties or neither does. The ASSERT keeps the dereference of both
    // pointers below from meeting an empty one.
    ASSERT_EQ(bool(setA.m_Properties), bool(setB.m_Properties));
    if (setA.m_Properties) {
      EXPECT_TRUE(*setA.m_Properties == *setB.m_Properties);
    }
  }
  EXPECT_EQ(a.m_MaterialLibName, b.m_MaterialLibName);
  EXPECT_EQ(a.m_ObjectNames, b.m_ObjectNames);
  EXPECT_EQ(a.m_MaterialNames, b.m_MaterialNames);
  EXPECT_EQ(a.m_GroupNames, b.m_GroupNames);
  EXPECT_EQ(a.m_SmoothingGroups, b.m_SmoothingGroups);
  EXPECT_EQ(a.m_FatalErrorVertices, b.m_FatalErrorVertices);
  EXPECT_EQ(a.m_ErrorVertices, b.m_ErrorVertices);
  EXPECT_EQ(a.m_UpAxis, b.m_UpAxis);
}

// What a successful read promises to the mesh builder: every id in range, one UV entry per polygon
// with its corner count, no corner left without UVW.
void ExpectConsistent(const CMeshIOBase& io) {
  // Expects exactly one UV set, the one a read creates. The ASSERTs come in order of dependence:
  // the entry counts must match before the loops index one list with the positions of another.
  ASSERT_EQ(io.GetUVSetsNB(), 1u);
  const CMeshIOBase::CUVSet& set = io.GetUVSet(0);
  ASSERT_EQ(set.m_PolyUVWIDs.size(), io.m_Polygons.size());
  // May be shorter than the polygon list: a face read before the first "vn" line adds no entry to
  // it.
  ASSERT_LE(io.m_NormalPolygons.size(), io.m_Polygons.size());
  for (std::size_t p = 0; p < io.m_Polygons.size(); ++p) {
    ASSERT_EQ(set.m_PolyUVWIDs[p].size(), io.m_Polygons[p].size());
    for (const unsigned id : io.m_Polygons[p]) ASSERT_LT(id, io.m_Positions.size());
    for (const unsigned id : set.m_PolyUVWIDs[p]) ASSERT_LT(id, set.m_UVWs.size());
  }
  for (std::size_t p = 0; p < io.m_NormalPolygons.size(); ++p) {
    ASSERT_EQ(io.m_NormalPolygons[p].size(), io.m_Polygons[p].size());
    for (const unsigned id : io.m_NormalPolygons[p]) ASSERT_TRUE(id == kNo || id < io.m_Normals.size());
  }
}

// Gives the tests files in a scratch folder; the base class supplies the folder m_Dir and the
// function Path that names a file in it.
class CMeshIOOBJTest : public CScratchFolderTest {
protected:

  // Binary mode keeps "\r\n" and '\n' as the test spelled them. The stream is a temporary,
  // destroyed at the end of its statement, so the file is flushed and closed before the caller
  // gets the path.
  std::string WriteText(const std::string& name, const std::string& text) const {
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Returns the bytes as they are on disk, so that writer tests can compare line ends and trailing
  // blanks. A file that cannot be opened gives an empty text, not an error.
  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Writes the text to "in.obj", replacing that of an earlier call, then reads it into io. Loading
  // twice into the same object is allowed, and tests use it to show that a read replaces what the
  // object held.
  int Load(CMeshIO& io, const std::string& text, NGeo::UP_AXIS axis = NGeo::UP_AXIS::y,
           CMeshIOOBJ::SReadReport* report = nullptr) const {
    return io.LoadOBJFile(WriteText("in.obj", text).c_str(), axis, report);
  }

  // The folder's file names, to find left-over temporary files.
  std::set<std::string> FolderEntries() const {
    std::set<std::string> names;
    // A folder is listed in no fixed order; the set sorts the names, so they can be compared with
    // a literal list.
    for (const auto& entry : fs::directory_iterator(m_Dir)) names.insert(entry.path().filename().string());
    return names;
  }

};

// --- faces

TEST_F(CMeshIOOBJTest, FaceNodeLayoutsAndIndexRanges) {
  // Three positions, three UVWs and two normals on lines 1 to 8; the face is line 9.
  const std::string header = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\nvn 0 1 0\n";
  // For a refused face the three id lists stay empty, as the test then checks the report and the
  // untouched arrays instead.
  struct SCase {
    const char* face;
    int code;
    Ids corners;
    Ids uvs;  // after the completion of missing UVWs (new ones from 3 on)
    Ids normals;
  };
  // A negative index counts back from the last element read: with three positions -3 is id 0 and
  // -4 falls before the first, giving code 2. "f 1 2 4" is refused although a fourth position
  // follows the face, because an index reaches only what is read so far. A UV index of 0 means
  // none, so in "f 1/0 2/1 3/1" the first corner gets a completed UVW with id 3. Codes 2, 3 and 4
  // name a bad position, UV and normal index, 5 a bad layout.
  const SCase cases[] = {
      {"f 1 2 3", 0, {0, 1, 2}, {3, 4, 5}, {kNo, kNo, kNo}},
      {"f  1   2  3", 0, {0, 1, 2}, {3, 4, 5}, {kNo, kNo, kNo}},
      {"f -3 -2 -1", 0, {0, 1, 2}, {3, 4, 5}, {kNo, kNo, kNo}},
      {"f 1/1/1 2/2/2 3/3/2", 0, {0, 1, 2}, {0, 1, 2}, {0, 1, 1}},
      {"f 1//2 2//1 3//-1", 0, {0, 1, 2}, {3, 4, 5}, {1, 0, 1}},
      {"f 1/3 2/2 3/1", 0, {0, 1, 2}, {2, 1, 0}, {kNo, kNo, kNo}},
      {"f 1/0 2/1 3/1", 0, {0, 1, 2}, {3, 0, 0}, {kNo, kNo, kNo}},
      // Mixed layouts: the first node decides, fields the layout lacks are not read.
      {"f 1/1 2 3/-1", 0, {0, 1, 2}, {0, 3, 2}, {kNo, kNo, kNo}},
      {"f 1 2/2 3/3/3", 0, {0, 1, 2}, {3, 4, 5}, {kNo, kNo, kNo}},
      {"f 1//1 2/2/2 3", 0, {0, 1, 2}, {3, 4, 5}, {0, kNo, kNo}},
      {"f 1/1/1/1 2 3", 5, {}, {}, {}},
      {"f 1/1//1 2 3", 5, {}, {}, {}},
      {"f -4 -2 -1", 2, {}, {}, {}},
      {"f 1 2 4", 2, {}, {}, {}},
      {"f 0 1 2", 2, {}, {}, {}},
      {"f x 1 2", 2, {}, {}, {}},
      {"f 99999999999 1 2", 2, {}, {}, {}},
      {"f -2147483648 1 2", 2, {}, {}, {}},
      {"f 1/4 2/1 3/1", 3, {}, {}, {}},
      {"f 1/-4 2/1 3/1", 3, {}, {}, {}},
      {"f 1/-99999999999 2/1 3/1", 3, {}, {}, {}},
      {"f 1//3 2//1 3//1", 4, {}, {}, {}},
      {"f 1//2147483648 2//1 3//1", 4, {}, {}, {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.face);
    CMeshIO io;
    CMeshIOOBJ::SReadReport report;
    // The position after the face tells whether the read went on: a refused face must leave three
    // positions, not four.
    ASSERT_EQ(Load(io, header + c.face + "\nv 5 5 5\n", NGeo::UP_AXIS::y, &report), c.code);
    EXPECT_EQ(report.m_Code, c.code);
    if (c.code != 0) {
      EXPECT_EQ(report.m_Line, 9u);
      // Searching backwards from index 0 can match only at the start, so this is a test for a
      // prefix. The same form is used further down.
      EXPECT_EQ(report.m_Message.rfind("Line 9: ", 0), 0u) << report.m_Message;
      EXPECT_TRUE(io.m_Polygons.empty());
      EXPECT_EQ(io.m_Positions.size(), 3u) << "the read stops at the face";
      continue;
    }
    EXPECT_TRUE(report.m_Message.empty());
    ASSERT_EQ(io.m_Polygons.size(), 1u);
    EXPECT_EQ(ToIds(io.m_Polygons[0]), c.corners);
    EXPECT_EQ(ToIds(io.GetUVSet(0).m_PolyUVWIDs[0]), c.uvs);
    ASSERT_EQ(io.m_NormalPolygons.size(), 1u);
    EXPECT_EQ(ToIds(io.m_NormalPolygons[0]), c.normals);
    ExpectConsistent(io);
  }
}

TEST_F(CMeshIOOBJTest, FaceLayoutDetectionAndSplitting) {
  using S = CMeshIOOBJ::SNodeVTNID;
  // The slashes of the first node decide for the whole line: "f 1/2 3" is read as position and UV
  // although the second node has no slash. A line without a node counts as positions alone. Two
  // slashes in a row mean that the UV field is missing, even with nothing before them, as in "f
  // //1".
  const std::pair<const char*, S::EFORMAT> layouts[] = {
      {"", S::FORMAT_V},           {"f", S::FORMAT_V},          {"f 1 2 3", S::FORMAT_V},
      {"f 1/2 3", S::FORMAT_V_VT}, {"f 1//2", S::FORMAT_V_VN},  {"f 1/2/3", S::FORMAT_V_VT_VN},
      {"f 1//", S::FORMAT_V_VN}, {"f //1", S::FORMAT_V_VN},  {"f 1/2//3", S::FORMAT_UNSUPPORTED}, {"f 1/2/3/4", S::FORMAT_UNSUPPORTED},
  };
  for (const auto& [line, format] : layouts) {
    SCOPED_TRACE(line);
    EXPECT_EQ(S::DetectFormat(line), format);
  }

  S node;
  // Read returns how many fields it got before the first one that failed. The same node is used
  // again on purpose: it holds the normal 9 from this call, and "7//9" then stops at the empty UV
  // field after one value, so the normal must have been reset to 0 instead of keeping the 9.
  EXPECT_EQ(node.Read("7/-8/9", S::FORMAT_V_VT_VN), 3);
  EXPECT_EQ(node.m_VN, 9);
  EXPECT_EQ(node.Read("7//9", S::FORMAT_V_VT_VN), 1);
  EXPECT_EQ(node.m_V, 7);
  EXPECT_EQ(node.m_VN, 0) << "fields after a failed one stay 0";
  EXPECT_EQ(node.Read("+5//6", S::FORMAT_V_VN), 2);
  EXPECT_EQ(node.Read("5/6", S::FORMAT_UNSUPPORTED), 0);
  EXPECT_EQ(node.Read("99999999999", S::FORMAT_V), 0);

  CMeshIOOBJ::CNodes nodes;
  // A stale node is put in first: the split must clear the vector, so three nodes are expected and
  // not four. The double blank, the tab and the blank with '\r' at the end must not give nodes of
  // their own.
  nodes.push_back(S());
  EXPECT_EQ(CMeshIOOBJ::SplitOBJLineToVertexVector("f 1/2  3/4\t5/6 \r", nodes, S::FORMAT_V_VT), 1);
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[2].m_V, 5);
  EXPECT_EQ(nodes[2].m_VT, 6);
}

TEST_F(CMeshIOOBJTest, CornersWithoutUVsAreCompletedInOrderOfFirstUse) {
  struct SCase {
    const char* name;
    const char* text;
    std::vector<Ids> uvs;
    std::size_t uvwCount;
  };
  const char* const positions = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
  // In the first case "f 3 4 1" makes UVWs 0, 1 and 2 for positions 2, 3 and 0. "f 1 2 3" then
  // takes 2 again for position 0, makes 3 for position 1 and takes 0 again for position 2.
  // Completed UVWs come after those read from the file, even when the "vt" line follows the face:
  // in the second case id 0 is the one read, so the first face gets 1, 2 and 3.
  const SCase cases[] = {
      {"no texture coordinates", "f 3 4 1\nf 1 2 3\n", {{0, 1, 2}, {2, 3, 0}}, 4},
      {"texture coordinates after the faces", "f 3 4 1\nvt 0.5 0.5\nf 1/1 2 3\n", {{1, 2, 3}, {0, 4, 1}}, 5},
      {"a texture line made by joining lines", "f 3 4 1\nv\\\nt 0.5 0.5\nf 1/1 2 3\n", {{1, 2, 3}, {0, 4, 1}}, 5},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMeshIO io;
    ASSERT_EQ(Load(io, std::string(positions) + c.text), 0);
    const CMeshIOBase::CUVSet& set = io.GetUVSet(0);
    ASSERT_EQ(set.m_PolyUVWIDs.size(), c.uvs.size());
    for (std::size_t p = 0; p < c.uvs.size(); ++p) EXPECT_EQ(ToIds(set.m_PolyUVWIDs[p]), c.uvs[p]);
    ASSERT_EQ(set.m_UVWs.size(), c.uvwCount);
    // Each completed UVW is the position of a corner using it.
    for (std::size_t p = 0; p < c.uvs.size(); ++p) {
      for (unsigned corner = 0; corner < io.m_Polygons[p].size(); ++corner) {
        const CVector3& uvw = set.m_UVWs[set.m_PolyUVWIDs[p][corner]];
        // This is the one UVW read from the file. No position has these coordinates, so the values
        // alone tell it from a completed one.
        if (uvw.x == 0.5 && uvw.y == 0.5) continue;
        EXPECT_EQ(uvw.x, io.m_Positions[io.m_Polygons[p][corner]].x);
        EXPECT_EQ(uvw.y, io.m_Positions[io.m_Polygons[p][corner]].y);
        // The z of a completed UVW is this offset, not the z of the position, which is 0 for all
        // four corners here.
        EXPECT_EQ(uvw.z, CMeshIOBase::SmallZOffset);
      }
    }
  }

  // A read that stops early leaves the corners without UVW unset, never pointing past the UVWs.
  CMeshIO io;
  // The second face asks for position 9 of 4, so the read ends before the completion that would
  // have given the first face its UVWs.
  ASSERT_EQ(Load(io, std::string(positions) + "f 1 2 3\nf 1 2 9\n"), 2);
  ASSERT_EQ(io.GetUVSet(0).m_PolyUVWIDs.size(), 1u);
  EXPECT_EQ(ToIds(io.GetUVSet(0).m_PolyUVWIDs[0]), (Ids{kNo, kNo, kNo}));
  EXPECT_TRUE(io.GetUVSet(0).m_UVWs.empty());
}

TEST_F(CMeshIOOBJTest, NormalsApplyFromTheFirstNormalLineOn) {
  CMeshIO io;
  // The first face names normal 1 before any normal is read. That is not an error: while no normal
  // exists, the normal fields are ignored and the face adds no entry. The second face has the same
  // text but follows the "vn" line, so it gives the single entry.
  ASSERT_EQ(Load(io, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1//1 2//1 3//1\nvn 0 0 1\nf 1//1 2//1 3//1\n"), 0);
  ASSERT_EQ(io.m_Polygons.size(), 2u);
  ASSERT_EQ(io.m_NormalPolygons.size(), 1u);
  EXPECT_EQ(ToIds(io.m_NormalPolygons[0]), (Ids{0, 0, 0}));
}

// --- files larger than one block of lines

// A text of about 1.5 MB whose statements the generator also applies to an IO object of its own:
// names, negative indices and normals from the first third on everywhere; joined lines, short
// number lines and comments ending in a backslash only in the first 400 of every 6000 groups, so
// that the reader meets both blocks it reads apart and blocks it reads line by line; a property
// block of 300 kB in the middle.
struct SBigText {
  std::string text;
  // Filled by the same loop that writes the text, without calling the reader, so a comparison with
  // it checks the reader against an independent result.
  CMeshIO expected;
  // 1-based line of the face of each group.
  std::vector<std::size_t> faceLines;
  std::size_t lines = 0;

  // Every line of the text has to go through here, as the count gives the line numbers that the
  // refused-line test expects in its messages. A statement joined over two lines counts as two.
  void Line(const std::string& line) {
    text += line;
    text += '\n';
    ++lines;
  }

  // Each group writes optional names, three positions with their UVWs, perhaps a normal, and one
  // triangle over them. Any change to the text needs the matching change to the expected object
  // beside it.
  explicit SBigText(std::size_t groups, const CRef& properties) {
    expected.CreateUVSet("Default");
    CMeshIOBase::CUVSet& set = expected.SetUVSet(0);
    // The last three numbers read, as the reader remembers them. They are shared by "v", "vt" and
    // "vn" lines, so each branch below has to update them, even where the statement is not a
    // position.
    double last[3] = {0, 0, 0};
    // The shortest form that reads back to the same double, which allows the exact comparison of
    // coordinates.
    const auto number = [](double v) {
      char buffer[32];
      return std::string(buffer, std::to_chars(buffer, buffer + sizeof(buffer), v).ptr);
    };
    for (std::size_t g = 0; g < groups; ++g) {
      // With 12000 groups this is true for groups 0 to 399 and 6000 to 6399.
      const bool tricky = g % 6000 < 400;
      if (g == groups / 2) {
        const std::string block = CMeshIOOBJ::WriteProperties(properties, 100);
        // The block is split again so that each of its lines is counted; adding it in one piece
        // would shift the line numbers of all later faces.
        for (const std::string& line : Lines(block)) Line(line);
        set.m_Properties = properties;
      }
      // Names are stored under the id of the next polygon, that is the number of polygons so far,
      // because a name statement applies from the face that follows it.
      const auto face = unsigned(expected.m_Polygons.size());
      if (g % 17 == 3) {
        Line("g part" + std::to_string(g));
        expected.m_GroupNames[face] = "part" + std::to_string(g);
      }
      if (g % 19 == 5) {
        Line("usemtl mat" + std::to_string(g));
        expected.m_MaterialNames[face] = "mat" + std::to_string(g);
      }
      // Must not be joined with the next line; otherwise the first position of the group would
      // vanish into the comment.
      if (tricky && g % 29 == 7) Line("# a comment ending in a backslash \\");
      for (int k = 0; k < 3; ++k) {
        const double x = double(g) + 0.25 * k;
        const double y = -0.5 * double(g);
        if (tricky && (g + k) % 13 == 0) {
          // Missing numbers keep the last ones read.
          Line("v " + number(x));
          // The missing y and z come from whichever statement was read last. Group 13 starts with
          // "v 13"; the line before it is "vt 0.25 12", and z was last set to 1.5, so the position
          // is (13, 12, 1.5).
          expected.m_Positions.emplace_back(x, last[1], last[2]);
          last[0] = x;
        } else if (tricky && (g + k) % 31 == 0) {
          Line("v " + number(x) + " \\");
          Line(number(y) + " 2.5");
          expected.m_Positions.emplace_back(x, y, 2.5);
          last[0] = x, last[1] = y, last[2] = 2.5;
        } else {
          Line("v " + number(x) + " " + number(y) + " 1.5");
          expected.m_Positions.emplace_back(x, y, 1.5);
          last[0] = x, last[1] = y, last[2] = 1.5;
        }
        Line("vt " + number(0.125 * k) + " " + number(double(g % 100)));
        set.m_UVWs.emplace_back(0.125 * k, double(g % 100), 0.0);
        // A "vt" line with two numbers stores z as 0 but does not touch the third remembered
        // number, so last[2] is left as it was.
        last[0] = 0.125 * k, last[1] = double(g % 100);
      }
      // With 12000 groups normals are allowed from group 4000 on, and the first one is written at
      // group 4004, the first multiple of 7 after that.
      const bool normals = g >= groups / 3;
      if (normals && g % 7 == 0) {
        Line("vn 0 0 " + number(double(g)));
        expected.m_Normals.emplace_back(0.0, 0.0, double(g));
        last[0] = 0, last[1] = 0, last[2] = double(g);
      }
      const auto base = unsigned(expected.m_Positions.size() - 3);
      const auto uvBase = unsigned(set.m_UVWs.size() - 3);
      CPolygon corners;
      CPolygon uvCorners;
      CPolygon normalCorners;
      std::string line = "f";
      for (unsigned k = 0; k < 3; ++k) {
        // Every fifth group refers back with -3, -2 and -1, which are its own three positions and
        // UVWs. Other groups use absolute indices: group 2 has base 6 and writes 7, 8 and 9.
        const bool negative = g % 5 == 1;
        const long long v = negative ? -3LL + k : (long long)(base + k + 1);
        const long long t = negative ? -3LL + k : (long long)(uvBase + k + 1);
        line += " " + std::to_string(v) + "/" + std::to_string(t);
        corners.push_back(base + k);
        uvCorners.push_back(uvBase + k);
        // From the first normal on, each face has an entry, even one whose text names no normal;
        // its corners are then kNo. A face with normals points all three corners at the last
        // normal read.
        if (!expected.m_Normals.empty()) {
          const bool withNormal = g % 3 == 0;
          if (withNormal) line += "/" + std::to_string(expected.m_Normals.size());
          normalCorners.push_back(withNormal ? unsigned(expected.m_Normals.size() - 1) : kNo);
        }
        // Ends the first part after the second node with a backslash and starts the next line
        // empty, so the third node alone stands on it and the reader has to join both.
        if (tricky && g % 11 == 4 && k == 1) {
          Line(line + " \\");
          line.clear();
        }
      }
      // The line the closing part of the face is about to get. For a face split over two lines
      // that is the second one, and text inserted there would land inside the statement. The
      // groups chosen in the refused-line test are not split: of those in the tricky range, 0, 100
      // and 6000 leave 0, 1 and 5 when divided by 11, not 4.
      faceLines.push_back(lines + 1);
      Line(line);
      expected.m_Polygons.push_back(corners);
      set.m_PolyUVWIDs.push_back(uvCorners);
      if (!expected.m_Normals.empty()) expected.m_NormalPolygons.push_back(normalCorners);
    }
  }
};

TEST_F(CMeshIOOBJTest, FilesOfManyBlocksReadLikeTheirStatements) {
  CRef properties(VT_TABLE);
  // Written in chunks of 100 characters, this string takes more than 3000 lines, a block long
  // enough to lie far across the lines read around it.
  properties->Add("Text", CRef(std::string(300000, 'x')));
  const SBigText big(12000, properties);
  // Makes sure that the text really is longer than a megabyte, so that a smaller generator could
  // not turn this into a test of a short file.
  ASSERT_GT(big.text.size(), std::size_t(1) << 20);
  CMeshIO io;
  CMeshIOOBJ::SReadReport report;
  ASSERT_EQ(Load(io, big.text, NGeo::UP_AXIS::y, &report), 0) << report.m_Message;
  ExpectSameIOData(io, big.expected);
}

// A refused line deep in a big file ends the read with its own line number and message, and the
// data holds what the lines before it gave, wherever the line falls.
TEST_F(CMeshIOOBJTest, RefusedLinesOfBigFilesKeepTheirLineAndWhatCameBefore) {
  const SBigText big(12000, CRef(VT_TABLE));
  struct SCase {
    std::size_t group;
    const char* line;
    int code;
    std::string message;
  };
  // The bad line is placed after the three positions and UVWs of its group and before the face, so
  // group g has read 3 * (g + 1) of each: 3 for group 0 and 303 for group 100.
  const auto read = [](std::size_t group) { return std::to_string(3 * (group + 1)); };
  const SCase cases[] = {
      {0, "f 1/1 2/2 999999/1", 2,
       "the face node '999999/1' refers to position 999999 but " + read(0) + " positions are read so far."},
      {100, "f 1/1 2/2 999999/1", 2,
       "the face node '999999/1' refers to position 999999 but " + read(100) + " positions are read so far."},
      {2500, "f 1/1 2/2 -999999/1", 2,
       "the face node '-999999/1' refers to position -999999 but " + read(2500) + " positions are read so far."},
      {4001, "f 1/1 2/2 3/900000", 3,
       "the face node '3/900000' refers to texture coordinate 900000 but " + read(4001) +
           " texture coordinates are read so far."},
      {6000, "v 1e999 0 0", 8, "a position has a coordinate that is not a finite number (too large, infinite or NaN)."},
      {8999, "f 1/1/1/1 2/2 3/3", 5, "a face node has more than two slashes (misformed polygon list)."},
      {11999, "f 1/1/1 2/2/2 3/3/99999", 4,
       "the face node '3/3/99999' refers to normal 99999 but " + std::to_string(big.expected.m_Normals.size()) +
           " normals are read so far."},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.line);
    // The bad line goes before the face of its group.
    const std::vector<std::string> lines = Lines(big.text);
    // faceLines counts from 1 and the vector from 0. The inserted line takes the place of the
    // face, so its own number in the file is at + 1.
    const std::size_t at = big.faceLines[c.group] - 1;
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i == at) text += std::string(c.line) + "\n";
      text += lines[i] + "\n";
    }
    CMeshIO io;
    CMeshIOOBJ::SReadReport report;
    const int code = Load(io, text, NGeo::UP_AXIS::y, &report);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(report.m_Line, at + 1);
    EXPECT_EQ(report.m_Message, "Line " + std::to_string(at + 1) + ": " + c.message);
    EXPECT_EQ(io.m_Positions.size(), 3 * (c.group + 1));
    // One face per earlier group: the group's own face comes after the refused line and must not
    // be read. Its positions come before it and must be there.
    EXPECT_EQ(io.m_Polygons.size(), c.group);
    EXPECT_EQ(io.GetUVSet(0).m_PolyUVWIDs.size(), c.group);
    for (std::size_t p = 0; p < io.m_Polygons.size(); ++p) ASSERT_EQ(io.m_Polygons[p], big.expected.m_Polygons[p]) << p;
  }
}

// --- numbers and names

TEST_F(CMeshIOOBJTest, VertexLinesReadLikeScanf) {
  CMeshIO io;
  ASSERT_EQ(Load(io, "v 1 2 3\n"
                     "v 4\n"              // missing numbers keep the last ones read
                     "vt 0.5\n"           // fewer than two numbers: (0, 0, 0), but 0.5 is remembered
                     "vt 0.5 0.25\n"
                     "vt 1 2 3 4\n"
                     "v \n"
                     "vn 7 8\n"
                     "v +1.5e2 -.5 1e-400\n"
                     "v 1,5 2 3\n"
                     "v\t6\t7\t8\n"),
            0);
  // The third position is the bare "v ", which repeats 1 2 3 from the "vt" line before it. In the
  // fourth, 1e-400 is too small for a double and becomes 0. In the fifth, reading stops at the
  // comma after 1, so y and z keep -0.5 and 0 from the line before.
  const std::vector<CVector3> positions = {{1, 2, 3}, {4, 2, 3}, {1, 2, 3}, {150, -0.5, 0}, {1, -0.5, 0}};
  ASSERT_EQ(io.m_Positions.size(), 5u) << "\"v\\t\" is not a position line";
  for (std::size_t i = 0; i < positions.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(io.m_Positions[i].x, positions[i].x);
    EXPECT_EQ(io.m_Positions[i].y, positions[i].y);
    EXPECT_EQ(io.m_Positions[i].z, positions[i].z);
  }
  const std::vector<CVector3>& uvws = io.GetUVSet(0).m_UVWs;
  ASSERT_EQ(uvws.size(), 3u);
  EXPECT_EQ(uvws[0].x, 0.0);
  EXPECT_EQ(uvws[1].x, 0.5);
  EXPECT_EQ(uvws[1].y, 0.25);
  EXPECT_EQ(uvws[1].z, 0.0);
  EXPECT_EQ(uvws[2].z, 3.0);
  ASSERT_EQ(io.m_Normals.size(), 1u);
  // "vn 7 8" lacks its third number and takes the 3 that the last "vt" line with three numbers
  // left behind. The 4 on that line is ignored.
  EXPECT_EQ(io.m_Normals[0].z, 3.0);
}

// Infinite or NaN coordinates and faces without corner end the read with their line, before they
// reach the data.
TEST_F(CMeshIOOBJTest, NonFiniteCoordinatesAndEmptyFacesAreRefusedWithTheirLine) {
  const std::string header = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  struct SCase {
    const char* line;
    int code;
    const char* says;
  };
  const SCase cases[] = {
      {"v 1e805 0 0", 8, "a position has a coordinate that is not a finite number"},
      {"v 0 -1e400 0", 8, "a position has a coordinate that is not a finite number"},
      {"v inf 0 0", 8, "a position has a coordinate that is not a finite number"},
      {"v 0 0 nan", 8, "a position has a coordinate that is not a finite number"},
      {"vt 0.5 1e309", 8, "a texture coordinate has a coordinate that is not a finite number"},
      {"vt 0 0 -inf", 8, "a texture coordinate has a coordinate that is not a finite number"},
      {"f", 0, ""},  // "f" without blank is no face line
      {"f ", 2, "the face has no corner."},
      {"f \t ", 2, "the face has no corner."},
      {"f \r", 2, "the face has no corner."},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.line);
    CMeshIO io;
    CMeshIOOBJ::SReadReport report;
    ASSERT_EQ(Load(io, header + c.line + "\nv 5 5 5\n", NGeo::UP_AXIS::y, &report), c.code);
    if (c.code == 0) continue;
    EXPECT_EQ(report.m_Line, 5u);
    EXPECT_EQ(report.m_Message.rfind(std::string("Line 5: ") + c.says, 0), 0u) << report.m_Message;
    EXPECT_EQ(io.m_Positions.size(), 3u) << "the read stops at the line";
    EXPECT_EQ(io.m_Polygons.size(), 1u);
    // One infinite or NaN coordinate makes the sum non-finite as well, so a single check covers
    // all three.
    for (const CVector3& p : io.m_Positions) EXPECT_TRUE(std::isfinite(p.x + p.y + p.z));
  }
  // A "vn" line's numbers do not leak into a later position that lacks its own.
  CMeshIO io;
  EXPECT_EQ(Load(io, "vn nan 0 0\nv \n"), 8);
}

TEST_F(CMeshIOOBJTest, NumbersIgnoreTheProcessLocale) {
  const char* const previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string that the pointer refers to.
  const std::string saved = previous != nullptr ? previous : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.utf8") == nullptr) GTEST_SKIP() << "no locale with a decimal comma";
  CMeshIO io;
  const int code = Load(io, "v 0.5 1.25 2\nvt 0.75 0.5\nf 1/1 1/1 1/1\n");
  const int written = io.SaveToObjFile(Path("out.obj").c_str(), 0);
  // Restored before the first check: a failing ASSERT returns from the test at once and would
  // leave the decimal comma set for the tests that run after it.
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_EQ(code, 0);
  EXPECT_EQ(io.m_Positions[0].y, 1.25);
  EXPECT_EQ(io.GetUVSet(0).m_UVWs[0].x, 0.75);
  ASSERT_EQ(written, 0);
  const std::string text = ReadText(Path("out.obj"));
  // The newline in front ties the match to the start of a line. A writer that followed the locale
  // would have put commas here.
  EXPECT_NE(text.find("\nv 0.5 1.25 2\n"), std::string::npos);
}

TEST_F(CMeshIOOBJTest, NameStatements) {
  CMeshIO io;
  // The two "o" lines before the first face fall on the same polygon, so the later one wins. The
  // indented " o" is not a statement and leaves no name for the second face. A bare "usemtl" does
  // count and stores an empty name, while the group, which is not stated again, gets no second
  // entry.
  ASSERT_EQ(Load(io, "mtllib scene.v1.mtl\n"
                     "o first\n"
                     "o second.part\n"
                     "g a.b c\n"
                     "usemtl wood.dark\n"
                     "s off\n"
                     "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
                     "f 1 2 3\n"
                     "s 2\n"
                     " o indented\n"
                     "usemtl\n"
                     "f 1 2 3\n"),
            0);
  EXPECT_EQ(io.m_MaterialLibName, "scene.v1.mtl");
  // Names keep their dots: a save writes them back as the file spelled them.
  EXPECT_EQ(io.m_ObjectNames, (std::map<unsigned, std::string>{{0, "second.part"}}));
  EXPECT_EQ(io.m_GroupNames, (std::map<unsigned, std::string>{{0, "a.b c"}}));
  EXPECT_EQ(io.m_MaterialNames, (std::map<unsigned, std::string>{{0, "wood.dark"}, {1, ""}}));
  EXPECT_EQ(io.m_SmoothingGroups, (std::map<unsigned, std::string>{{0, "off"}, {1, "2"}}));

  // Loading into the same object again, a "mtllib" without name must leave an empty name and not
  // the one from the read before.
  ASSERT_EQ(Load(io, "mtllib\nv 0 0 0\n"), 0);
  EXPECT_EQ(io.m_MaterialLibName, "");
}

TEST_F(CMeshIOOBJTest, UpAxisConvertsPositionsAndNormalsOnly) {
  CMeshIO io;
  ASSERT_EQ(Load(io, "v 1 2 3\nvt 0.5 0.25 0.125\nvn 0 0 1\n", NGeo::UP_AXIS::z), 0);
  EXPECT_EQ(io.m_UpAxis, NGeo::UP_AXIS::z);
  // The expected position comes from the library's own conversion; the normal below is checked
  // against a fixed value instead, 0 0 1 with z up becoming y = 1.
  const CVector3 expected = NGeo::ConvertAxisToYUp(CVector3(1, 2, 3), NGeo::UP_AXIS::z);
  EXPECT_EQ(io.m_Positions[0].x, expected.x);
  EXPECT_EQ(io.m_Positions[0].y, expected.y);
  EXPECT_EQ(io.m_Positions[0].z, expected.z);
  EXPECT_EQ(io.m_Normals[0].y, 1.0);
  EXPECT_EQ(io.GetUVSet(0).m_UVWs[0].x, 0.5);
  EXPECT_EQ(io.GetUVSet(0).m_UVWs[0].z, 0.125);

  // The save converts back with the axis stored at the read, so the file shows the numbers of the
  // input again. UVWs are converted in neither direction.
  ASSERT_EQ(io.SaveToObjFile(Path("z.obj").c_str(), 0), 0);
  const std::string text = ReadText(Path("z.obj"));
  EXPECT_NE(text.find("\nv 1 2 3\n"), std::string::npos);
  EXPECT_NE(text.find("\nvn 0 0 1\n"), std::string::npos);
  EXPECT_NE(text.find("\nvt 0.5 0.25 0.125\n"), std::string::npos);
}

TEST_F(CMeshIOOBJTest, BackslashJoinsStatementLinesOnly) {
  struct SCase {
    const char* name;
    const char* text;
    std::size_t positions;
    std::vector<Ids> polygons;
    std::map<unsigned, std::string> groups;
  };
  const char* const quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
  // A backslash joins lines only at the end of a statement line. In the comment case "v 5 5 5"
  // must survive as the fifth position, in the group case the backslash is part of the name, and
  // in the last case there is nothing left to join, yet the position before the backslash still
  // counts.
  const SCase cases[] = {
      {"face over two lines", "f 1 2 \\\n3 4\n", 4, {{0, 1, 2, 3}}, {}},
      {"face over three lines", "f 1 \\\n2 \\\n3\n", 4, {{0, 1, 2}}, {}},
      {"a Windows path in a comment", "# C:\\models\\\nv 5 5 5\nf 1 2 3\n", 5, {{0, 1, 2}}, {}},
      {"a backslash inside a name", "g a\\b\nf 1 2 3\n", 4, {{0, 1, 2}}, {{0, "a\\b"}}},
      {"a backslash on the last line", "v 1 2 3 \\", 5, {}, {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMeshIO io;
    ASSERT_EQ(Load(io, std::string(quad) + c.text), 0);
    EXPECT_EQ(io.m_Positions.size(), c.positions);
    ASSERT_EQ(io.m_Polygons.size(), c.polygons.size());
    for (std::size_t p = 0; p < c.polygons.size(); ++p) EXPECT_EQ(ToIds(io.m_Polygons[p]), c.polygons[p]);
    EXPECT_EQ(io.m_GroupNames, c.groups);
  }
}

TEST_F(CMeshIOOBJTest, MissingFileAnswersOneAndEmptiesTheData) {
  CMeshIO io;
  // Gives the object a position and a UV set first, so that the checks below show the failed read
  // removing them.
  ASSERT_EQ(Load(io, "v 0 0 0\n"), 0);
  CMeshIOOBJ::SReadReport report;
  EXPECT_EQ(io.LoadOBJFile(Path("absent.obj").c_str(), NGeo::UP_AXIS::x, &report), 1);
  EXPECT_EQ(report.m_Code, 1);
  EXPECT_FALSE(report.m_Message.empty());
  EXPECT_TRUE(io.m_Positions.empty());
  EXPECT_EQ(io.GetUVSetsNB(), 0u);
  EXPECT_EQ(io.LoadOBJFile(m_Dir.c_str(), NGeo::UP_AXIS::y), 1) << "a folder is not a file";
}

// --- property blocks

TEST_F(CMeshIOOBJTest, PropertyBlocksOfBothForms) {
  CMeshIO io;
  // The chunks are put together without anything between them: "Isl" and "ands" become "Islands".
  // A separator added while reading would break names and numbers that happen to lie on a chunk
  // edge. The positions on both sides show that the block swallows no other line.
  ASSERT_EQ(Load(io, "v 0 0 0\n"
                     "#JIXPROPERTIES_03 {\n"
                     "#JIXPROPERTIES_03 table {Mesh table {Isl\n"
                     "#JIXPROPERTIES_03 ands table {0 table {Marker int 7 } } } }\n"
                     "#JIXPROPERTIES_03 }\n"
                     "v 1 0 0\n"),
            0);
  EXPECT_EQ(io.m_Positions.size(), 2u);
  ASSERT_TRUE(io.GetUVSet(0).HasIslandProperties());
  EXPECT_EQ(io.GetUVSet(0).m_Properties->GetInt("Mesh.Islands.0.Marker"), 7);

  // The other form holds the whole text on one line and has no opening or closing line.
  ASSERT_EQ(Load(io, "#JIXPROPERTIES_02 table {Answer int 42 }\n"), 0);
  EXPECT_EQ(io.GetUVSet(0).m_Properties->GetInt("Answer"), 42);
}

TEST_F(CMeshIOOBJTest, PropertyBlockCutShortKeepsTheRestOfTheFile) {
  CMeshIO io;
  // The first line without the block's tag ends it. The text collected so far is dropped, even
  // though it is a complete value, and that line is read as the statement it is: both later
  // positions and the face are there.
  ASSERT_EQ(Load(io, "v 0 0 0\n#JIXPROPERTIES_03 {\n#JIXPROPERTIES_03 table {a int 1 }\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"), 0);
  EXPECT_EQ(io.GetUVSet(0).m_Properties->GetType(), VT_NONE);
  EXPECT_EQ(io.m_Positions.size(), 3u);
  EXPECT_EQ(io.m_Polygons.size(), 1u);

  ASSERT_EQ(Load(io, "v 0 0 0\n#JIXPROPERTIES_03 {\n#JIXPROPERTIES_03 table {a int 1 }\n"), 0);
  EXPECT_EQ(io.GetUVSet(0).m_Properties->GetType(), VT_NONE);

  // ReadProperties starts after the opening "{" line, which the caller has already taken from the
  // stream; so this stream begins with the first chunk.
  std::istringstream stream("#JIXPROPERTIES_03 table {}\nv 1 2 3\nrest\n");
  EXPECT_EQ(CMeshIOOBJ::ReadProperties(stream)->GetType(), VT_NONE);
  std::string next;
  std::getline(stream, next);
  EXPECT_EQ(next, "v 1 2 3") << "the line that ended the block is left unread";
}

TEST_F(CMeshIOOBJTest, BadPropertyTextIsRaisedWithItsLine) {
  CMeshIO io;
  CMeshIOOBJ::SReadReport report;
  EXPECT_THROW(Load(io, "v 0 0 0\n#JIXPROPERTIES_03 {\n#JIXPROPERTIES_03 nosuchtype 1\n#JIXPROPERTIES_03 }\n",
                    NGeo::UP_AXIS::y, &report),
               CEx);
  EXPECT_EQ(report.m_Line, 2u);
  EXPECT_EQ(report.m_Message.rfind("Line 2: ", 0), 0u);
  // The tree's reader bounds nesting and run lengths.
  std::string nested;
  // Builds 300 tables inside one another. Without a bound, a short text like this could use up the
  // stack of a recursive reader.
  for (int depth = 0; depth < 300; ++depth) nested += "table {a ";
  nested += "int 1" + std::string(300, '}');
  EXPECT_THROW(Load(io, "#JIXPROPERTIES_02 " + nested + "\n"), CEx);
  // A run of two thousand million values in a few characters of text: without a bound it would ask
  // for gigabytes of memory.
  EXPECT_THROW(Load(io, "#JIXPROPERTIES_02 ints { r 2000000000 1 }\n"), CEx);

  // A value text cut short is refused whole, naming the block's line, instead of giving part of it.
  const std::string cutShort[] = {"table {a int 1 b table {c double 2", "table {a double 1e999}",
                                  "doubles {1 2 3", "table {a int 1} int 2"};
  for (const std::string& text : cutShort) {
    SCOPED_TRACE(text);
    try {
      Load(io, "v 0 0 0\nv 1 0 0\n#JIXPROPERTIES_03 {\n#JIXPROPERTIES_03 " + text + "\n#JIXPROPERTIES_03 }\n",
           NGeo::UP_AXIS::y, &report);
      ADD_FAILURE() << "read without error";
    } catch (const CEx& e) {
      EXPECT_EQ(e.Msg().rfind("Line 3: ", 0), 0u) << e.Msg();
    }
  }
}

TEST_F(CMeshIOOBJTest, PropertyChunksAtExactMultiplesOfTheChunkLength) {
  // "string \"" + n letters + "\"": 9 + n characters of text form.
  for (const std::size_t length : {std::size_t(100), std::size_t(200), std::size_t(9), std::size_t(150)}) {
    SCOPED_TRACE(length);
    const CRef value(std::string(length - 9, 'a'));
    const std::string block = CMeshIOOBJ::WriteProperties(value, 100);
    const std::vector<std::string> lines = Lines(block);
    // The opening and closing lines plus length / 100 + 1 chunks. An exact multiple therefore ends
    // with an empty chunk: 200 characters give chunks of 100, 100 and 0, five lines in all, while
    // 150 give 100 and 50.
    ASSERT_EQ(lines.size(), length / 100 + 3);
    EXPECT_EQ(lines.front(), "#JIXPROPERTIES_03 {");
    EXPECT_EQ(lines.back(), "#JIXPROPERTIES_03 }");
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
      EXPECT_EQ(lines[i].rfind("#JIXPROPERTIES_03 ", 0), 0u);
      const std::size_t expected = std::min<std::size_t>(100, length - (i - 1) * 100);
      // The tag with its blank takes 18 characters; the rest of the line is the chunk.
      EXPECT_EQ(lines[i].size(), 18 + expected) << "chunk " << i;
    }
    // Skips the opening line, as ReadProperties expects a stream that stands behind it.
    std::istringstream stream(block.substr(block.find('\n') + 1));
    const CRef back = CMeshIOOBJ::ReadProperties(stream);
    ASSERT_EQ(back->GetType(), VT_STRING);
    EXPECT_EQ(back->GetString(), value->GetString());
  }
  // A chunk length of 0 gives the same block as 100. The text has 100 characters, so the empty
  // last chunk has to agree too.
  EXPECT_EQ(CMeshIOOBJ::WriteProperties(CRef(std::string(91, 'a')), 0),
            CMeshIOOBJ::WriteProperties(CRef(std::string(91, 'a')), 100));
}

TEST_F(CMeshIOOBJTest, APropertyTextEndingOneBraceAfterAChunkReadsBackWhole) {
  // A table of one string: "table {Key string \"" + n letters + "\" } }" is 22 + n characters; for
  // 101 and 201 the last chunk would be the closing brace alone, which reads as the block's end.
  for (const std::size_t length : {std::size_t(101), std::size_t(201), std::size_t(102), std::size_t(100)}) {
    SCOPED_TRACE(length);
    CRef value(VT_TABLE);
    value->Add("Key", CRef(std::string(length - 22, 'a')));
    const std::string block = CMeshIOOBJ::WriteProperties(value, 100);
    const std::vector<std::string> lines = Lines(block);
    ASSERT_EQ(lines.back(), "#JIXPROPERTIES_03 }");
    // No chunk may look like the closing line, or a reader would stop there with the end of the
    // text still to come. Lengths 100 and 102 are the neighbours of 101, where the last chunk
    // would be empty or two characters long.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_NE(lines[i], "#JIXPROPERTIES_03 }") << "chunk " << i;
    std::istringstream stream(block.substr(block.find('\n') + 1));
    const CRef back = CMeshIOOBJ::ReadProperties(stream);
    ASSERT_EQ(back->GetType(), VT_TABLE);
    EXPECT_EQ(back->GetString("Key"), value->GetString("Key"));
  }
  // Blocks saved before, with that chunk on a line of its own, read back too; a block cut short
  // stays an error.
  CRef value(VT_TABLE);
  value->Add("Key", CRef(std::string(101 - 22, 'a')));
  std::string text;
  {
    std::ostringstream form;
    value->WriteTo(form);
    text = form.str();
  }
  ASSERT_EQ(text.size(), 101u);
  // Built by hand: 100 characters, the last brace on a line of its own, and then the real closing
  // line. The two lines are equal, so the first has to be taken as text.
  const std::string old = "#JIXPROPERTIES_03 " + text.substr(0, 100) + "\n#JIXPROPERTIES_03 }\n#JIXPROPERTIES_03 }\n";
  std::istringstream oldStream(old);
  const CRef back = CMeshIOOBJ::ReadProperties(oldStream);
  ASSERT_EQ(back->GetType(), VT_TABLE);
  EXPECT_EQ(back->GetString("Key"), value->GetString("Key"));
  // With just one such line it closes the block. The 100 characters then lack their last brace,
  // and the unclosed table is refused.
  std::istringstream cut("#JIXPROPERTIES_03 " + text.substr(0, 100) + "\n#JIXPROPERTIES_03 }\nv 0 0 0\n");
  EXPECT_THROW(CMeshIOOBJ::ReadProperties(cut), CEx);
}

TEST_F(CMeshIOOBJTest, PropertyBlocksKeepDoublesAndStayOnTheirLines) {
  CRef properties(VT_TABLE);
  properties->Add("Scale", CRef(0.12345678901234567));
  properties->Add("Note", CRef(std::string("first\nv 9 9 9\r\nf 1 1 1")));
  // Chunks of 20 characters cut through the digits of the double, whose value must still come back
  // to the last bit.
  const std::string block = CMeshIOOBJ::WriteProperties(properties, 20);
  for (const std::string& line : Lines(block)) EXPECT_EQ(line.rfind("#JIXPROPERTIES_03 ", 0), 0u) << line;
  std::istringstream stream(block.substr(block.find('\n') + 1));
  const CRef back = CMeshIOOBJ::ReadProperties(stream);
  EXPECT_EQ(back->GetDouble("Scale"), 0.12345678901234567);
  // Each '\r' and each '\n' in the string is written as a blank, hence the two blanks before the
  // "f". Left as they are, they would start new lines, and "v 9 9 9" would be read as a position.
  EXPECT_EQ(back->GetString("Note"), "first v 9 9 9  f 1 1 1");
}

// --- writers

CMeshIO SingleTriangle() {
  // The smallest complete mesh for the writers: one face, one UV set with an entry for it, no
  // normals, no names. The last UVW has SmallZOffset as z to show that even the tiniest such value
  // is written with all its digits.
  CMeshIO io;
  io.m_Positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  io.m_Polygons = {{0, 1, 2}};
  io.CreateUVSet("Default");
  io.SetUVSet(0).m_UVWs = {{0, 0, 0}, {1, 0, 0}, {0, 1, CMeshIOBase::SmallZOffset}};
  io.SetUVSet(0).m_PolyUVWIDs = {{0, 1, 2}};
  return io;
}

TEST_F(CMeshIOOBJTest, FullWriterTextOfASingleTriangle) {
  const CMeshIO io = SingleTriangle();
  ASSERT_EQ(io.SaveToObjFile(Path("t.obj").c_str(), 0), 0);
  // The blanks at the ends of the face line and of several comment lines are part of the text. The
  // property block appears although no property was set, as a new UV set holds an empty table. No
  // "mtllib" line is written while the library name is empty.
  const std::string expected = "#" + CMeshIOOBJ::HeaderText() +
                               "\n"
                               "#begin vertices\n"
                               "v 0 0 0\n"
                               "v 1 0 0\n"
                               "v 0 1 0\n"
                               "#end vertices\n"
                               "\n"
                               "#begin 3 textures vertices \n"
                               "vt 0 0 0\n"
                               "vt 1 0 0\n"
                               "vt 0 1 2.2250738585072014e-308\n"
                               "#end 3 textures vertices \n"
                               "\n"
                               "#begin 0 normals \n"
                               "#end 0 normals \n"
                               "\n"
                               "#begin 1 faces\n"
                               "f 1/1 2/2 3/3 \n"
                               "#end 1 faces\n"
                               "\n"
                               "#JIXPROPERTIES_03 {\n"
                               "#JIXPROPERTIES_03 table {}\n"
                               "#JIXPROPERTIES_03 }\n"
                               "\n"
                               "#begin 0 fatal error vertex (that TalvoUV cannot handle)\n"
                               "#end 0 fatal error vertex (that TalvoUV cannot handle)\n"
                               "\n"
                               "#begin 0 error vertex\n"
                               "#end 0 error vertex\n";
  EXPECT_EQ(ReadText(Path("t.obj")), expected);
  // "Mmm dd yyyy,hh:mm:ss" after the fixed part, the day padded with a blank.
  const std::string header = CMeshIOOBJ::HeaderText();
  const std::string fixed = "File written by TalvoUV 0.3.33. Compilation :";
  ASSERT_EQ(header.rfind(fixed, 0), 0u) << header;
  const std::string stamp = header.substr(fixed.size());
  const std::string shape = "Aaa 00 0000,00:00:00";
  ASSERT_EQ(stamp.size(), shape.size()) << stamp;
  // In the pattern 'A' stands for a capital, 'a' for a small letter, '0' for a digit, and any
  // other character for itself. Index 4 is the first digit of the day, which is a blank for days
  // below 10.
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const char c = stamp[i];
    const bool fits = shape[i] == 'A'   ? (c >= 'A' && c <= 'Z')
                      : shape[i] == 'a' ? (c >= 'a' && c <= 'z')
                      : shape[i] == '0' ? ((c >= '0' && c <= '9') || (i == 4 && c == ' '))
                                        : c == shape[i];
    EXPECT_TRUE(fits) << stamp << " at " << i;
  }
  EXPECT_EQ(FolderEntries(), (std::set<std::string>{"t.obj"})) << "no temporary file is left";
  EXPECT_THROW(io.SaveToObjFile(Path("u.obj").c_str(), 1), CCodeEx);
}

// Big arrays are formatted in blocks on several threads: the text must be the one a plain walk
// gives, names included at their polygons wherever the block edges fall, skipped faces left out.
TEST_F(CMeshIOOBJTest, FullWriterTextOfBigArraysIsInOrder) {
  constexpr unsigned kCount = 60000;
  CMeshIO io;
  io.CreateUVSet("Default");
  CMeshIOBase::CUVSet& set = io.SetUVSet(0);
  for (unsigned i = 0; i < kCount; ++i) {
    // Steps of a tenth plus a third give numbers with many digits, so the lines differ in length
    // and a block put in the wrong place shows up in the comparison.
    const double x = 0.1 * i + 1.0 / 3.0;
    io.m_Positions.push_back({x, -x * 1e-7, double(i)});
    set.m_UVWs.push_back({x * 1e-3, 1.0 / (i + 1.0), 0.0});
    io.m_Normals.push_back({0.0, 1.0, x});
  }
  for (unsigned i = 0; i + 2 < kCount; ++i) {
    io.m_Polygons.push_back({i, i + 1, i + 2});
    set.m_PolyUVWIDs.push_back({i + 2, i + 1, i});
    io.m_NormalPolygons.push_back({i, i, i + 1});
  }
  set.m_PolyUVWIDs[kCount / 2] = {1, 2};  // a face whose UV corners do not fit is left out
  // Names at the first two polygons, around 8192, and at kCount - 3, which is the last polygon, as
  // there are kCount - 2 of them.
  for (const unsigned k : {0u, 1u, 8191u, 8192u, 8193u, kCount / 3, kCount - 3}) io.m_GroupNames[k] = "g" + std::to_string(k);
  io.m_SmoothingGroups[kCount / 2] = "1";
  ASSERT_EQ(io.SaveToObjFile(Path("big.obj").c_str(), 0), 0);

  const auto number = [](double v) {
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof(buffer), v).ptr);
  };
  const auto vector = [&](const char* keyword, const CVector3& v) {
    return keyword + number(v.x) + ' ' + number(v.y) + ' ' + number(v.z) + '\n';
  };
  std::string expected = "#" + CMeshIOOBJ::HeaderText() + "\n#begin vertices\n";
  for (const CVector3& p : io.m_Positions) expected += vector("v ", p);
  expected += "#end vertices\n\n#begin " + std::to_string(kCount) + " textures vertices \n";
  for (const CVector3& p : set.m_UVWs) expected += vector("vt ", p);
  expected += "#end " + std::to_string(kCount) + " textures vertices \n\n#begin " + std::to_string(kCount) +
              " normals \n";
  for (const CVector3& p : io.m_Normals) expected += vector("vn ", p);
  expected += "#end " + std::to_string(kCount) + " normals \n\n";
  // The count names all polygons, including the one that is left out.
  const std::string faces = std::to_string(io.m_Polygons.size()) + " faces\n";
  expected += "#begin " + faces;
  for (unsigned k = 0; k < io.m_Polygons.size(); ++k) {
    if (io.m_GroupNames.count(k) != 0) expected += "g " + io.m_GroupNames[k] + '\n';
    // Stands before the skip, because the names of a polygon are written even when its face is
    // not; the smoothing group of the skipped face has to appear.
    if (io.m_SmoothingGroups.count(k) != 0) expected += "s " + io.m_SmoothingGroups[k] + '\n';
    if (k == kCount / 2) continue;
    expected += "f ";
    for (unsigned c = 0; c < 3; ++c)
      expected += std::to_string(io.m_Polygons[k][c] + 1) + '/' + std::to_string(set.m_PolyUVWIDs[k][c] + 1) + '/' +
                  std::to_string(io.m_NormalPolygons[k][c] + 1) + ' ';
    expected += '\n';
  }
  expected += "#end " + faces + '\n';
  const std::string text = ReadText(Path("big.obj"));
  // mismatch walks the text for the whole length of the expected one, so the text must be at least
  // as long. The property block and the error lists follow after it, and therefore only the
  // beginning is compared.
  ASSERT_GE(text.size(), expected.size());
  // Compared as a bool: a failing EXPECT_EQ would print both texts, each several megabytes long,
  // where the position of the first difference is enough.
  EXPECT_TRUE(text.compare(0, expected.size(), expected) == 0) << "the first difference is at byte "
      << std::mismatch(expected.begin(), expected.end(), text.begin()).first - expected.begin();
}

TEST_F(CMeshIOOBJTest, FullWriterFaceFormsNamesAndErrorLists) {
  struct SCase {
    const char* name;
    bool uvComplete;
    std::size_t normalPolygons;
    std::vector<const char*> faceLines;
  };
  // UVs and normals are each written for all faces or for none. One entry fewer than there are
  // polygons drops them from every face line, as the rows without complete UVs and the row with a
  // single normal entry show.
  const SCase cases[] = {
      {"UVs and normals", true, 2, {"f 1/1/1 2/2/1 3/3/1 ", "f 1/1/1 3/3/1 4/4/1 "}},
      {"UVs only", true, 0, {"f 1/1 2/2 3/3 ", "f 1/1 3/3 4/4 "}},
      {"normals only", false, 2, {"f 1//1 2//1 3//1 ", "f 1//1 3//1 4//1 "}},
      {"normals given from the second face on", true, 1, {"f 1/1 2/2 3/3 ", "f 1/1 3/3 4/4 "}},
      {"neither", false, 0, {"f 1 2 3 ", "f 1 3 4 "}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMeshIO io;
    io.m_Positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    io.m_Polygons = {{0, 1, 2}, {0, 2, 3}};
    io.m_Normals = {{0, 0, 1}};
    io.m_NormalPolygons.assign(c.normalPolygons, CPolygon{0, 0, 0});
    io.CreateUVSet("Default");
    io.SetUVSet(0).m_UVWs = io.m_Positions;
    io.SetUVSet(0).m_PolyUVWIDs = io.m_Polygons;
    if (!c.uvComplete) io.SetUVSet(0).m_PolyUVWIDs.pop_back();
    // Polygon 2 does not exist, so "after" must not appear. The empty group name below gives no
    // "g" line either.
    io.m_ObjectNames = {{0, "obj:1"}, {2, "after"}};
    io.m_MaterialNames = {{1, "mat"}};
    io.m_GroupNames = {{1, ""}};
    io.m_SmoothingGroups = {{0, "1"}, {1, "off"}};
    ASSERT_EQ(io.SaveToObjFile(Path("f.obj").c_str(), 0), 0);
    const std::vector<std::string> lines = Lines(ReadText(Path("f.obj")));
    const auto begin = std::find(lines.begin(), lines.end(), "#begin 2 faces");
    ASSERT_NE(begin, lines.end());
    // Six lines are expected between the two markers: four with names and two faces. The check of
    // the line after them catches any extra one.
    const std::vector<std::string> faces(begin + 1, begin + 7);
    EXPECT_EQ(faces, (std::vector<std::string>{"o obj:1", "s 1", c.faceLines[0], "usemtl mat", "s off", c.faceLines[1]}));
    EXPECT_EQ(*(begin + 7), "#end 2 faces");
    // The normals themselves are written even when no face refers to them.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "vn 0 0 1"), 1);
  }

  CMeshIO io = SingleTriangle();
  // Given out of order and written in ascending order. The ids go out as they are, from 0, unlike
  // the indices of a face, and are not compared with the number of positions, of which there are
  // three.
  io.m_FatalErrorVertices = {7, 3};
  io.m_ErrorVertices = {2, 0, 1};
  io.SetUVSet(0).m_Properties = CRef(VT_NONE);
  ASSERT_EQ(io.SaveToObjFile(Path("e.obj").c_str(), 0), 0);
  const std::string text = ReadText(Path("e.obj"));
  EXPECT_EQ(text.find("#JIXPROPERTIES"), std::string::npos) << "properties that are not a table write no block";
  const std::string tail = "#begin 2 fatal error vertex (that TalvoUV cannot handle)\n"
                           "#JIX FatalErrorVertex ID 3\n"
                           "#JIX FatalErrorVertex ID 7\n"
                           "#end 2 fatal error vertex (that TalvoUV cannot handle)\n"
                           "\n"
                           "#begin 3 error vertex\n"
                           "#JIX ErrorVertex ID 0\n"
                           "#JIX ErrorVertex ID 1\n"
                           "#JIX ErrorVertex ID 2\n"
                           "#end 3 error vertex\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(CMeshIOOBJTest, FlatWriterPutsUVsInSpaceWithTheCroppingBox) {
  CMeshIO io;
  io.CreateUVSet("Default");
  for (int i = 0; i < 10; ++i) io.m_Positions.push_back(CVector3(i, 0, 0));
  // Ten UVWs copied from the positions, the first then changed, so the vertices written can be
  // told apart from the positions.
  io.SetUVSet(0).m_UVWs = io.m_Positions;
  io.SetUVSet(0).m_UVWs[0] = CVector3(0.1, 0.5, 0);
  io.m_Polygons = {{0, 1, 2}, {2, 3, 4, 5}};
  io.SetUVSet(0).m_PolyUVWIDs = {{0, 1, 2}, {2, 3, 4}};  // the quad's UV entry does not fit: no face
  io.m_ObjectNames = {{1, "second"}};

  ASSERT_EQ(io.SaveToObjFileUVin3DSpace(Path("flat.obj").c_str(), CBox2D(0, 1, 0, 1), 0), 0);
  std::vector<std::string> lines = Lines(ReadText(Path("flat.obj")));
  // This writer gives coordinates with up to 20 significant digits instead of the shortest form,
  // hence the long text for 0.1; it still reads back as the same double.
  std::vector<std::string> expected = {"#" + CMeshIOOBJ::HeaderText(),
                                       "#begin vertices",
                                       "v 0.10000000000000000555 0.5 0"};
  for (int i = 1; i < 10; ++i) expected.push_back("v " + std::to_string(i) + " 0 0");
  // The four corners of the box follow the ten UVWs as vertices 11 to 14, and a last face joins
  // them. The quad gives no face, but its name "second" is written and it is counted in "#begin 2
  // faces".
  for (const char* line : {"v 0 0 0", "v 1 0 0", "v 1 1 0", "v 0 1 0", "#end vertices", "#begin 0 normals ",
                           "#end 0 normals ", "", "#begin 2 faces", "f 1 2 3 ", "o second", "f 11 12 13 14",
                           "#end 2 faces"}) {
    expected.push_back(line);
  }
  EXPECT_EQ(lines, expected);

  // With normals, the box gets one of its own after those of the mesh, so its face refers to
  // normal 2. The closing comment still counts just the one normal of the mesh.
  io.m_Normals = {{0, 1, 0}};
  io.m_NormalPolygons = {{0, 0, 0}, {0, 0, 0, 0}};
  ASSERT_EQ(io.SaveToObjFileUVin3DSpace(Path("flatn.obj").c_str(), CBox2D(0, 1, 0, 1), 0), 0);
  lines = Lines(ReadText(Path("flatn.obj")));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "vn 0 0 1"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "#end 1 normals "), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "f 1//1 2//1 3//1 "), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "f 11//2 12//2 13//2 14//2"), lines.end());

  // A box with a NaN bound is left out together with its normal and its four vertices, so ten "v"
  // lines remain.
  ASSERT_EQ(io.SaveToObjFileUVin3DSpace(Path("nobox.obj").c_str(), CBox2D(0, std::nan(""), 0, 1), 0), 0);
  lines = Lines(ReadText(Path("nobox.obj")));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("v ", 0) == 0; }), 10);
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "vn 0 0 1"), lines.end());

  // The flat mesh reads back with the UVWs as positions.
  CMeshIO back;
  ASSERT_EQ(back.LoadOBJFile(Path("flat.obj").c_str(), NGeo::UP_AXIS::y), 0);
  // Ten UVWs and four box corners; the two polygons below are the triangle and the box, as the
  // quad was never written.
  EXPECT_EQ(back.m_Positions.size(), 14u);
  EXPECT_EQ(back.m_Positions[0].x, 0.1);
  EXPECT_EQ(back.m_Polygons.size(), 2u);
}

TEST_F(CMeshIOOBJTest, FailedWritesLeaveThePreviousFile) {
  const CMeshIO io = SingleTriangle();
  const std::string target = WriteText("keep.obj", "previous content\n");

  EXPECT_EQ(io.SaveToObjFile(Path("no/such/folder/x.obj").c_str(), 0), 3);
  EXPECT_EQ(io.SaveToObjFileUVin3DSpace(Path("no/such/folder/x.obj").c_str(), CBox2D(), 0), 3);
  EXPECT_EQ(io.SaveToObjFile("", 0), 3);

  // The name exists but belongs to a folder. The save must fail with the same code as a missing
  // path, and the folder has to be there still in the listing below.
  fs::create_directory(Path("folder.obj"));
  EXPECT_EQ(io.SaveToObjFile(Path("folder.obj").c_str(), 0), 3);

  // A write that fails half way (file size limit standing in for a full disk).
  CMeshIO big = SingleTriangle();
  // 20000 lines of 14 bytes make about 280 kB, far over the limit of 4096 bytes set below, so the
  // write starts and then fails.
  big.m_Positions.assign(20000, CVector3(1.5, 2.5, 3.5));
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the size limit raises this signal, which by default ends the process. When it is
  // ignored, the write returns an error instead, and that is the path under test.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Lowers just the soft limit: the process may raise that again up to the hard one, which stays
  // as it was.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int code = big.SaveToObjFile(target.c_str(), 0);
  // Limit and handler are put back before any check, because a failing one would write its message
  // while files are still limited, and an early return would leave both changed for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(code, 3);

  EXPECT_EQ(ReadText(target), "previous content\n");
  EXPECT_EQ(FolderEntries(), (std::set<std::string>{"keep.obj", "folder.obj"})) << "no temporary file is left";

  // The same save succeeds without the limit, which shows that the limit caused the failure and
  // that the earlier one left nothing in the way.
  ASSERT_EQ(big.SaveToObjFile(target.c_str(), 0), 0);
  EXPECT_NE(ReadText(target).find("v 1.5 2.5 3.5"), std::string::npos);
}

TEST_F(CMeshIOOBJTest, WritingThroughALinkReplacesItsTarget) {
  const std::string target = WriteText("real.obj", "old\n");
  fs::create_symlink(target, Path("link.obj"));
  ASSERT_EQ(SingleTriangle().SaveToObjFile(Path("link.obj").c_str(), 0), 0);
  // Renaming a finished temporary file onto the given path would replace the link itself, so the
  // writer has to resolve the link first. The link must remain and the file behind it must have
  // the new content.
  EXPECT_TRUE(fs::is_symlink(Path("link.obj")));
  EXPECT_NE(ReadText(target).find("f 1/1 2/2 3/3 "), std::string::npos);
}

// --- round trips

const char* const kFullFile =
    "# exported by hand\n"
    "mtllib scene.lib.mtl\n"
    "v 0 0 0\n"
    "v 1 0 0.5\n"
    "v 1 1 0\n"
    "v 0 1 -0.25\n"
    "v 2 0.5 0.125\n"
    "vt 0 0\n"
    "vt 1 0\n"
    "vt 1 1 0.5\n"
    "vt 0 1\n"
    "vn 0 0 1\n"
    "vn 0.6 0 0.8\n"
    "o body.main\n"
    "g grp.a grp.b\n"
    "usemtl mat.x\n"
    "s 1\n"
    "f 1/1/1 2/2/1 3/3/2 4/4/2\n"
    "o detail.1\n"
    "s off\n"
    "f 2/2/2 5/3/2 3/3/1\n"
    "f 1/1 2/2 5/4\n"
    "#JIXPROPERTIES_03 {\n"
    "#JIXPROPERTIES_03 table {Mesh table {Islands table {0 table {Name string \"island.one\" Scale double 0.125 } 1 ta\n"
    "#JIXPROPERTIES_03 ble {Pins ints { 1 r 3 2 } } } } }\n"
    "#JIXPROPERTIES_03 }\n"
    "#begin 1 fatal error vertex (that TalvoUV cannot handle)\n"
    "#JIX FatalErrorVertex ID 3\n"
    "#end 1 fatal error vertex (that TalvoUV cannot handle)\n"
    "#begin 1 error vertex\n"
    "#JIX ErrorVertex ID 1\n"
    "#end 1 error vertex\n";

TEST_F(CMeshIOOBJTest, ReadWriteReadGivesTheSameData) {
  for (const NGeo::UP_AXIS axis : {NGeo::UP_AXIS::y, NGeo::UP_AXIS::z, NGeo::UP_AXIS::x}) {
    SCOPED_TRACE(static_cast<int>(axis));
    CMeshIO first;
    // The text mixes what a save has to keep: faces with and without normals, a quad beside
    // triangles, dots in names, a property text cut in the middle of a word, and both error lists.
    // The third face names no normals, so its corners have to come back as kNo.
    ASSERT_EQ(Load(first, kFullFile, axis), 0);
    ASSERT_EQ(first.m_Polygons.size(), 3u);
    EXPECT_EQ(first.m_ObjectNames.at(1), "detail.1");
    EXPECT_EQ(first.m_GroupNames.at(0), "grp.a grp.b");
    EXPECT_EQ(first.GetUVSet(0).m_Properties->GetString("Mesh.Islands.0.Name"), "island.one");
    ASSERT_EQ(first.SaveToObjFile(Path("round.obj").c_str(), 0), 0);
    CMeshIO second;
    // Read with the axis of the first read: the save has turned the data back to it, and any other
    // axis would turn the positions a second time.
    ASSERT_EQ(second.LoadOBJFile(Path("round.obj").c_str(), axis), 0);
    ExpectSameIOData(first, second);
  }
}

TEST_F(CMeshIOOBJTest, CRLFFilesReadLikeLFFiles) {
  CMeshIO lf;
  CMeshIO crlf;
  ASSERT_EQ(Load(lf, kFullFile), 0);
  // A '\r' kept by the reader would end up in names, between the chunks of the property text or
  // behind a backslash, where it would hide that the line is continued.
  ASSERT_EQ(Load(crlf, WithCRLF(kFullFile)), 0);
  ExpectSameIOData(lf, crlf);
  ASSERT_TRUE(crlf.GetUVSet(0).HasIslandProperties());
  EXPECT_EQ(crlf.m_MaterialLibName, "scene.lib.mtl");

  // Joined lines too.
  ASSERT_EQ(Load(crlf, "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 \\\r\n3\r\n"), 0);
  ASSERT_EQ(crlf.m_Polygons.size(), 1u);
  EXPECT_EQ(ToIds(crlf.m_Polygons[0]), (Ids{0, 1, 2}));
}

// --- robustness

TEST_F(CMeshIOOBJTest, TruncatedAndMutatedFilesEndInDataOrAnErrorCode) {
  const std::string base = kFullFile;
  std::vector<std::string> inputs;
  for (std::size_t cut = 0; cut < base.size(); cut += 3) inputs.push_back(base.substr(0, cut));
  // A fixed seed, with plain modulo in place of the library's distributions, whose results differ
  // between implementations. A failing input number thus names the same text on each run and
  // machine.
  std::mt19937 random(20240611u);
  // Letters and signs the format itself uses, so that many edits make another statement or index
  // and not just an unknown line.
  const std::string alphabet = "0123456789-+/\\ \t\r\n.#fvtnogse{}\"r";
  for (int i = 0; i < 1500; ++i) {
    std::string text = base;
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 4) {
      case 0: text[at] = c; break;
      case 1: text.insert(text.begin() + std::ptrdiff_t(at), c); break;
      case 2: text.erase(at, 1 + random() % 8); break;
      // Eleven nines do not fit in 32 bits, so inside a face they test the overflow of an index.
      default: text.insert(at, "99999999999"); break;
      }
    }
    inputs.push_back(std::move(text));
  }
  int read = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i));
    CMeshIO io;
    int code = -1;
    try {
      code = Load(io, inputs[i]);
    } catch (const CEx&) {
      continue;
    }
    ASSERT_GE(code, 0);
    ASSERT_LE(code, 5);
    if (code != 0) {
      // What was read before the refused face stays usable: no id points past its array.
      const CMeshIOBase::CUVSet& set = io.GetUVSet(0);
      for (std::size_t p = 0; p < set.m_PolyUVWIDs.size(); ++p) {
        for (const unsigned id : io.m_Polygons[p]) ASSERT_LT(id, io.m_Positions.size());
        // Unlike after a full read, a corner may still be without UVW here, because the completion
        // does not run when a read is refused.
        for (const unsigned id : set.m_PolyUVWIDs[p]) ASSERT_TRUE(id == kNo || id < set.m_UVWs.size());
      }
      continue;
    }
    ++read;
    ExpectConsistent(io);
    // What was read can be written and read back.
    ASSERT_EQ(io.SaveToObjFile(Path("again.obj").c_str(), 0), 0);
    CMeshIO again;
    ASSERT_EQ(again.LoadOBJFile(Path("again.obj").c_str(), NGeo::UP_AXIS::y), 0);
    // Polygons must match exactly, but of the positions just the number is compared; their values
    // are covered by the round trip test above.
    ASSERT_EQ(again.m_Polygons, io.m_Polygons);
    ASSERT_EQ(again.m_Positions.size(), io.m_Positions.size());
  }
  // Guards the test itself: a reader that refused everything would pass the loop without a single
  // check of the data.
  EXPECT_GT(read, 100);
}

// --- the shared test meshes

struct SMeshCounts {
  const char* file;
  std::size_t vertices;  // referenced by faces
  std::size_t triangles;
  // False when the file has no texture coordinates; the read then completes them, and their number
  // can be checked.
  bool uvs;
};

class CSharedMeshes : public CMeshIOOBJTest {
protected:
  // The path to read: the file itself, or a copy decompressed into the test folder.
  std::string Readable(const fs::path& file) {
    if (file.extension() != ".xz") return file.string();
    // The stem takes off just the last extension, so "pizza.obj.xz" is unpacked as "pizza.obj". An
    // empty result tells the caller that unpacking failed.
    const fs::path out = m_Dir / file.stem();
    if (!NXzFiles::Decompress(file, out)) return {};
    return out.string();
  }

  void ReadAll(const fs::path& folder, const std::vector<SMeshCounts>& meshes) {
    if (!fs::is_directory(folder)) GTEST_SKIP() << folder << " is absent";
    for (const SMeshCounts& mesh : meshes) {
      SCOPED_TRACE(mesh.file);
      const std::string path = Readable(folder / mesh.file);
      if (path.empty()) {
        ADD_FAILURE() << "cannot decompress " << mesh.file;
        // Goes on with the next mesh, so one bad archive does not hide the results of the others.
        continue;
      }
      CMeshIO io;
      CMeshIOOBJ::SReadReport report;
      ASSERT_EQ(io.LoadOBJFile(path.c_str(), NGeo::UP_AXIS::y, &report), 0) << report.m_Message;
      EXPECT_EQ(io.m_Polygons.size(), mesh.triangles);
      // Marks the positions that faces refer to. A file may hold positions no face uses, so the
      // size of the array is no substitute for this count.
      std::vector<bool> used(io.m_Positions.size(), false);
      for (const CPolygon& polygon : io.m_Polygons) {
        EXPECT_EQ(polygon.size(), 3u);
        for (const unsigned id : polygon) used[id] = true;
      }
      EXPECT_EQ(std::size_t(std::count(used.begin(), used.end(), true)), mesh.vertices);
      ExpectConsistent(io);
      // Without texture coordinates every used position gets exactly one completed UVW.
      if (!mesh.uvs) {
        // Holds because corners on the same position share one completed UVW and an unused
        // position gets none.
        EXPECT_EQ(io.GetUVSet(0).m_UVWs.size(), mesh.vertices);
      }
      // Removes the unpacked copy to keep the folder small. The comparison protects the shared
      // file, which is read in place when it is not compressed.
      if (path != (folder / mesh.file).string()) fs::remove(path);
    }
  }
};

// The 1-million-triangle files are left to the benchmark: decompressing and reading them here
// would take most of a sanitized test run.
TEST_F(CSharedMeshes, EveryMeshReadsWithItsCounts) {
  ReadAll(fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes",
          {{"spot_low_resolution.obj", 829, 1654, false},
           {"torus.obj", 2304, 4608, false},
           {"wingnut.obj", 3047, 6090, false},
           {"plane_holes.obj", 8519, 16747, false},
           {"armadillo.obj", 14587, 29170, false},
           {"boat.obj", 16210, 32416, true},
           {"boot.obj", 19931, 39906, false},
           {"pizza.obj.xz", 24916, 49954, true},
           {"skull.obj.xz", 49999, 100002, false},
           {"nefertiti-280k.obj.xz", 140002, 280000, false}});
}

TEST_F(CSharedMeshes, EverySeamedMeshReadsWithItsCounts) {
  // Vertices and triangles are the same as for the meshes of the same name without seams. A seam
  // splits the UVWs and not the positions, and as these files bring their own UVWs, the number of
  // completed ones is not checked.
  ReadAll(fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes" / "seamed",
          {{"spot_low_resolution.obj.xz", 829, 1654, true},
           {"torus.obj.xz", 2304, 4608, true},
           {"wingnut.obj.xz", 3047, 6090, true},
           {"armadillo.obj.xz", 14587, 29170, true},
           {"boat.obj.xz", 16210, 32416, true},
           {"skull.obj.xz", 49999, 100002, true}});
}

}
}
