/*
 * Checks the text constants of two headers along two paths. ReadDeclarations parses the header
 * sources under TALVO_SOURCE_DIR at run time, which gives names as well as texts, so a text can be
 * judged by its constant's prefix and its key compared with its name. Other tests read the
 * compiled objects directly for exact texts, start-up order and distinct addresses.
 * HeaderTextsMatchTheCompiledConstants joins both paths. The source tree must therefore be
 * readable where the tests run.
 */
#include "lib/core/TaskConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Built during this unit's static initialisation, after the header's own
// constants: they must already hold their text here.
const std::string kLoopKeyAtStartup = NJIX::T_SELECT_LOOP_MAX_NUM.substr(1, 11);
const std::string kVertexAtStartup = NJIX::sPRIMTYPE_VERT + "/" + NJIX::TN_UNFOLD;

struct SDeclared {
  std::string name;
  std::string text;
};

// Every "static const std::string NAME = "...";" line of a header, in order,
// with the literal's escapes decoded.
std::vector<SDeclared> ReadDeclarations(const std::string& relativePath) {
  std::ifstream file(std::string(TALVO_SOURCE_DIR) + "/" + relativePath);
  EXPECT_TRUE(file.is_open()) << relativePath;
  const std::string head = "static const std::string ";
  const std::string assign = " = \"";
  const std::string tail = "\";";
  std::vector<SDeclared> found;
  std::string line;
  while (std::getline(file, line)) {
    // rfind from position 0 can match only at the start of the line. An indented or differently
    // spelled declaration is passed over without a failure here; the fixed counts in
    // HeadersDeclareAllConstantsOnceEach are what notice it.
    if (line.rfind(head, 0) != 0) continue;
    const std::size_t nameEnd = line.find(assign, head.size());
    // The length is tested first, since on a line shorter than the tail the unsigned subtraction
    // would wrap.
    const bool closed = line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    EXPECT_TRUE(nameEnd != std::string::npos && closed) << line;
    // The expectation above does not stop the function, so a malformed line is dropped here before
    // its npos enters the length arithmetic below.
    if (nameEnd == std::string::npos || !closed) continue;
    // What remains after taking off the tail, the name's end and the opening of the literal: for a
    // 33-character line with a one-letter name and the text x, 33 - 2 - 26 - 4 leaves 1.
    const std::string literal =
        line.substr(nameEnd + assign.size(), line.size() - tail.size() - nameEnd - assign.size());
    std::string text;
    for (std::size_t i = 0; i < literal.size(); ++i) {
      if (literal[i] == '\\' && i + 1 < literal.size()) ++i;
      text += literal[i];
    }
    found.push_back({line.substr(head.size(), nameEnd - head.size()), text});
  }
  return found;
}

// Letters alone count: a digit, a blank, an underscore or an empty text gives false. The cast
// matters because isalpha is undefined for a negative char.
bool IsWord(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

bool IsDottedPath(const std::string& s) {
  // getline yields no empty part after a final dot, so that case is refused up front. A leading or
  // doubled dot does yield an empty part, which IsWord refuses.
  if (s.empty() || s.back() == '.') return false;
  std::istringstream parts(s);
  std::string part;
  while (std::getline(parts, part, '.')) {
    if (!IsWord(part)) return false;
  }
  return true;
}

// '#', a dotted key, a blank, a type name, then optionally a blank and a default
// (a quoted text or a word without blanks). Gives the type name.
bool ParseDefinitionLine(const std::string& line, std::string& typeName) {
  if (line.empty() || line[0] != '#') return false;
  const std::size_t keyEnd = line.find(' ');
  // The '#' takes position 0, so the key has keyEnd - 1 characters. In "#Loop.MaxNum int 9999"
  // keyEnd is 12 and typeEnd 16, which gives an 11-character key, the type int and the default
  // 9999.
  if (keyEnd == std::string::npos || !IsDottedPath(line.substr(1, keyEnd - 1))) return false;
  const std::size_t typeEnd = line.find(' ', keyEnd + 1);
  typeName = line.substr(keyEnd + 1, typeEnd == std::string::npos ? std::string::npos : typeEnd - keyEnd - 1);
  if (typeEnd == std::string::npos) return true;
  const std::string value = line.substr(typeEnd + 1);
  if (value.empty()) return false;
  if (value.front() == '"') {
    // The next quote after the opening one must be the last character: blanks may stand between
    // them, another quote may not.
    return value.size() >= 2 && value.back() == '"' && value.find('"', 1) == value.size() - 1;
  }
  return value.find_first_of(" \"") == std::string::npos;
}

std::vector<SDeclared> AllDeclarations() {
  std::vector<SDeclared> all = ReadDeclarations("lib/core/PrimTypeNames.h");
  const std::vector<SDeclared> tasks = ReadDeclarations("lib/core/TaskConstants.h");
  all.insert(all.end(), tasks.begin(), tasks.end());
  return all;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Expects a line that starts with '#' and drops its first character unseen; an empty line would
// make substr throw. The loop in KeysFollowTheirConstantNames filters its texts for this.
std::string KeyOf(const std::string& definitionLine) {
  const std::size_t blank = definitionLine.find(' ');
  return definitionLine.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
}

}  // namespace

TEST(TaskConstantsTest, HeadersDeclareAllConstantsOnceEach) {
  const std::vector<SDeclared> prim = ReadDeclarations("lib/core/PrimTypeNames.h");
  const std::vector<SDeclared> tasks = ReadDeclarations("lib/core/TaskConstants.h");
  // Adding or removing a constant means changing these numbers and the total in
  // KeysFollowTheirConstantNames.
  EXPECT_EQ(prim.size(), 13u);
  EXPECT_EQ(tasks.size(), 361u);
  EXPECT_EQ(prim.size() + tasks.size(), 374u);

  std::set<std::string> names;
  for (const SDeclared& constant : AllDeclarations()) {
    EXPECT_TRUE(names.insert(constant.name).second) << "declared twice: " << constant.name;
  }
}

TEST(TaskConstantsTest, TextsHaveTheFormOfTheirFamily) {
  // Type names a definition line may carry.
  const std::set<std::string> typeNames = {"none",    "table",   "int",   "float", "double", "string",
                                           "bool",    "ints",    "floats", "doubles", "strings", "bools",
                                           "box3d",   "vector3d", "matrix3d", "box2d"};
  for (const SDeclared& constant : AllDeclarations()) {
    SCOPED_TRACE(constant.name);
    const std::string& name = constant.name;
    // The underscore belongs to the prefix, so TN_ and TI_ names cannot fall into the T_ branch
    // and the order of the branches does not matter. A new family needs a branch of its own or
    // ends in the failure below.
    if (StartsWith(name, "sPRIMTYPE_") || StartsWith(name, "sWORKING_SET_") || StartsWith(name, "TN_")) {
      EXPECT_TRUE(IsWord(constant.text)) << constant.text;
    } else if (StartsWith(name, "EVENT_LISTENER_PATH_")) {
      EXPECT_TRUE(IsDottedPath(constant.text)) << constant.text;
    } else if (StartsWith(name, "TI_")) {
      // Such a text may end in a blank with no type after it, as "#Mesh.Tmp.AutoSelect.UVW " does.
      // ParseDefinitionLine would give an empty type name for it, which the set of types does not
      // hold.
      EXPECT_EQ(constant.text.front(), '#');
    } else if (StartsWith(name, "T_") || StartsWith(name, "TO_") || StartsWith(name, "D_")) {
      std::string typeName;
      EXPECT_TRUE(ParseDefinitionLine(constant.text, typeName)) << constant.text;
      EXPECT_EQ(typeNames.count(typeName), 1u) << constant.text;
    } else {
      ADD_FAILURE() << "name outside every family";
    }
  }
}

TEST(TaskConstantsTest, KeysFollowTheirConstantNames) {
  // The name spells the key in upper case; these keep a historical spelling
  // that differs from their name.
  const std::set<std::string> namedOtherwise = {
      "D_DATAMAP_WELD_MODE",
      "D_BRUSH_PYRAMIDAL_FRUSTRUM",
      "T_IMPORT_DATA_TRIANGLES_XYZ_IDS",
      "T_EXPORT_FILE_FBX_COMPATIBILITY",
      "T_SELECT_SMOOTH_GROUPS",
      "T_SELECT_AUTO_PIPE_CUTTER",
      "T_SELECT_AUTO_SIZE_LIMITER_LENGHT_RATIO",
      "T_SELECT_AUTO_REWELD_LENGTH_MAX",
      "TO_SELECT_AUTO_COORDS_UVW",
      "T_SELECT_AUTO_ISOLATE_EDITED_ISLANDS",
      "T_SELECT_AUTO_SPECTRAL",
      "TI_SELECT_AUTO_COORDS_UVW_STORAGE_LOCATION",
      "T_UNFOLD_EXPORT_VERT_IDS_USE_IMPORTED_POLYGONS",
      "T_UNFOLD_STOP_IF_OUT_DOMAIN",
      "T_OPTIMIZE_EXPORT_VERT_IDS_USE_IMPORTED_POLYGONS",
      "T_OPTIMIZE_WANTED_UV_AREA",
      "T_ISLAND_GROUP_TILES_ROWS",
      "T_ISLAND_GROUP_TILES_COLUMNS",
      "T_DEFORM_RESET_ISLANDS_SCALE",
      "T_DEFORM_APPLY_OPTIMIZE_ON_UPTADE",
      "T_MOVE_MODE",
  };
  // Brings key and name to one spelling: Loop.MaxNum becomes LOOPMAXNUM and T_SELECT_LOOP_MAX_NUM
  // becomes TSELECTLOOPMAXNUM.
  auto squeeze = [](std::string s, char drop) {
    std::string out;
    for (char c : s) {
      if (c != drop) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
  };
  // Counts the names really compared, 318 in the end, so a filter that skips too much cannot pass
  // unnoticed.
  int checked = 0;
  for (const SDeclared& constant : AllDeclarations()) {
    if (constant.text.empty() || constant.text.front() != '#' || namedOtherwise.count(constant.name)) continue;
    SCOPED_TRACE(constant.name);
    const std::string key = squeeze(KeyOf(constant.text), '.');
    const std::string name = squeeze(constant.name, '_');
    // Compares the end of the name with the key, for instance the last 10 of the 17 characters of
    // TSELECTLOOPMAXNUM. The min keeps the start from wrapping below zero when the key is longer
    // than the name; the two then differ and the check fails.
    EXPECT_EQ(name.substr(name.size() - std::min(name.size(), key.size())), key) << constant.text;
    ++checked;
  }
  // All but the 13 kind and set names, the 20 task names, the 2 listener paths
  // and the exceptions above.
  EXPECT_EQ(checked, 374 - 13 - 20 - 2 - 21);
}

TEST(TaskConstantsTest, SampleTextsAreExact) {
  const std::vector<std::pair<const std::string*, std::string>> cases = {
      {&NJIX::T_SELECT_LOOP_MAX_NUM, "#Loop.MaxNum int 9999"},
      {&NJIX::sPRIMTYPE_DEFAULT, "Default"},
      {&NJIX::sPRIMTYPE_ISLAND_GROUP, "IslandGroup"},
      {&NJIX::sWORKING_SET_UNLOCKED, "UnLocked"},
      {&NJIX::D_DATAMAP_PRIMTYPE, "#PrimType string \"Vertex\""},
      {&NJIX::D_DATAMAP_WELD_MODE, "#MergeMode string \"Average\""},
      {&NJIX::D_BRUSH_PYRAMIDAL_FRUSTRUM, "#PyramidalFrustum table"},
      {&NJIX::EVENT_LISTENER_PATH_ROOTGROUP, "Mesh.RootGroup"},
      {&NJIX::EVENT_LISTENER_PATH_DATASELECT, "Mesh.DataSelect"},
      {&NJIX::TN_INIT, "Init"},
      {&NJIX::TN_ISLAND_PROPERTIES, "IslandProperties"},
      {&NJIX::TN_XYZTOUVW, "XYZToUVW"},
      {&NJIX::T_SELECT_AUTO_ISOLATE_EDITED_ISLANDS, "#AutoHideIslands bool"},
      {&NJIX::T_MOVE_MODE, "#Geometrical string"},
      {&NJIX::T_IMPORT_DATA_TRIANGLES_XYZ_IDS, "#Data.TriangleXYZID ints"},
      {&NJIX::T_SELECT_AUTO_SPECTRAL, "#Auto.Spectral.Vectors int"},
      {&NJIX::T_UNFOLD_EXPORT_VERT_IDS_USE_IMPORTED_POLYGONS, "#ExportVertIDs.UseImportedPolygonUVW bool"},
      {&NJIX::T_EXPORT_FILE_FBX_COMPATIBILITY, "#File.FBX.Compatibilty string"},
      {&NJIX::T_UNFOLD_MIN_ANGLE, "#MinAngle double 0.00001"},
      {&NJIX::T_UNFOLD_STOP_IF_OUT_DOMAIN, "#StopIfOutOFDomain bool false"},
      {&NJIX::T_ISLAND_GROUP_MERGING_POLICY_STRING,
       "#MergingPolicyString string \"A_ADD|AIB_ADD_A_VALUE_B|B_CLONE\""},
      {&NJIX::T_RASTEREXPORT_PRINT_RESOLUTION_UNIT, "#PrintResolutionUnit string \"px/cm\""},
      {&NJIX::T_SET_LIB_DATA_VALUE, "#DataValue none"},
      {&NJIX::T_PSEXPORT_WORKING_SET, "#WorkingSet string \"Visible\""},
      {&NJIX::TI_SELECT_AUTO_COORDS_UVW_STORAGE_LOCATION, "#Mesh.Tmp.AutoSelect.UVW "},
  };
  for (const auto& [constant, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(*constant, expected);
  }
  // The storage location keeps its trailing blank.
  EXPECT_EQ(NJIX::TI_SELECT_AUTO_COORDS_UVW_STORAGE_LOCATION.back(), ' ');
}

TEST(TaskConstantsTest, HeaderTextsMatchTheCompiledConstants) {
  // Ties the parsed header to what the compiler built, so the form checks above
  // are about the real constants.
  const std::map<std::string, const std::string*> compiled = {
      {"T_SELECT_LOOP_MAX_NUM", &NJIX::T_SELECT_LOOP_MAX_NUM},
      {"sWORKING_SET_NOTFLAT", &NJIX::sWORKING_SET_NOTFLAT},
      {"D_PACK_ELEM_PROPERTIES_ROTATE", &NJIX::D_PACK_ELEM_PROPERTIES_ROTATE},
      {"T_HIDE_DESELECT", &NJIX::T_HIDE_DESELECT},
      {"TO_PACK_COVERAGES", &NJIX::TO_PACK_COVERAGES},
  };
  // A name absent from the headers would never reach the comparison, so the number of hits is
  // checked at the end.
  int found = 0;
  for (const SDeclared& constant : AllDeclarations()) {
    const auto it = compiled.find(constant.name);
    if (it == compiled.end()) continue;
    EXPECT_EQ(*it->second, constant.text) << constant.name;
    ++found;
  }
  EXPECT_EQ(found, static_cast<int>(compiled.size()));
}

TEST(TaskConstantsTest, ConstantsAreReadyForThisUnitsStaticObjects) {
  EXPECT_EQ(kLoopKeyAtStartup, "Loop.MaxNum");
  EXPECT_EQ(kVertexAtStartup, "Vertex/Unfold");
}

TEST(TaskConstantsTest, EqualTextsStayDistinctConstants) {
  EXPECT_EQ(NJIX::T_PACK_ROTATE_MODE, "#Rotate.Mode int");
  EXPECT_EQ(NJIX::D_PACK_ELEM_PROPERTIES_ROTATE_MODE, NJIX::T_PACK_ROTATE_MODE);
  // The texts are equal, so only the addresses can show that neither constant is an alias of the
  // other.
  EXPECT_NE(&NJIX::D_PACK_ELEM_PROPERTIES_ROTATE_MODE, &NJIX::T_PACK_ROTATE_MODE);
}
