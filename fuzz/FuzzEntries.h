#pragma once

// One entry per fuzzed reader or import: it runs one input and answers what promise the code broke
// on it ("" when none). The libFuzzer programs of this folder stop on a non-empty answer; the test
// suite (tests/lib/io/FuzzRegressionTest.cpp) runs every input kept in tests/lib/io/fuzz_inputs/.
//
// Promises checked: a refusal is an NJIX::CEx that is no internal error (NJIX::CCodeEx), or the
// topology report (NJIX::CTopoErrors) naming a blocking problem, and leaves the mesh loaded before
// unchanged; what is accepted passes the mesh's invariant test; a value
// read from text (island groups included) is written in a form that reads back on its own to the
// same text and an equal value; FBX records read are written back to the same records.

#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/CTable.h"
#include "lib/core/CVal.h"
#include "lib/files/CTaskImportExport.h"
#include "lib/io/CMeshIO.h"
#include "lib/io/fbx/NFbxBinary.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTaskInit.h"
#include "lib/mesh/CTopoError.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace NJIX::NFuzz {

using TLoops = std::vector<CMVector<4u, unsigned int>>;

// What a refused import must leave as it was.
struct SMeshState {
  explicit SMeshState(const CMultiMeshUV& mesh) {
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      positions.push_back(mesh.GetVert(v).Get3D());
    tris = mesh.GetTrisNB();
    islands = mesh.GetSubMeshsNB();
    errors = mesh.GetErrors().Msg();
  }
  bool operator==(const SMeshState&) const = default;
  std::vector<CVector3> positions;
  unsigned int tris = 0;
  unsigned int islands = 0;
  std::string errors;
};

// A unit cube of six quads: the mesh loaded before each import.
inline void LoadCube(CMultiMeshUV& mesh) {
  std::vector<CVector3> points;
  for (unsigned int i = 0; i < 8; ++i)
    points.emplace_back(double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1));
  const unsigned int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                    {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  TLoops loops;
  for (const auto& face : faces) {
    CMVector<4u, unsigned int> loop;
    for (const unsigned int corner : face)
      loop.push_back(corner);
    loops.push_back(loop);
  }
  CProgress progress;
  mesh.Import(progress, points, loops);
}

// Runs one import on a mesh holding the cube and checks the promises around it.
template <class Import>
std::string CheckImport(Import&& import) {
  CMultiMeshUV mesh;
  LoadCube(mesh);
  const SMeshState before(mesh);
  const auto refused = [&]() -> std::string {
    if (!(SMeshState(mesh) == before))
      return "a refused import changed the mesh loaded before";
    if (const std::string broken = mesh.InvariantTest(); !broken.empty())
      return "the restored mesh is broken: " + broken;
    return "";
  };
  try {
    import(mesh);
  } catch (const CCodeEx& e) {
    return "internal error escaped the import: " + e.Msg();
  } catch (const CEx&) {
    return refused();
  } catch (const CTopoErrors& errors) {
    // The topology report: it must name a blocking problem.
    if (!errors.IsBlocking())
      return "the import threw a topology report that blocks nothing";
    return refused();
  }
  if (const std::string broken = mesh.InvariantTest(); !broken.empty())
    return "an accepted import gave a broken mesh: " + broken;
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    const CVector3& p = mesh.GetVert(v).Get3D();
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
      return "an accepted import holds a position that is not finite";
  }
  // The islands answer for every vertex.
  for (unsigned int island = 0; island < mesh.GetSubMeshsNB(); ++island)
    (void)mesh.GetSubMesh(island).GetDouble("Area3D");
  return "";
}

// --- the OBJ reader, then the whole-mesh import of what it read
inline std::string ObjImport(const std::uint8_t* data, std::size_t size) {
  char path[] = "/tmp/talvo_fuzz_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0)
    return "";
  const bool written = size == 0 || write(fd, data, size) == ssize_t(size);
  close(fd);
  CMeshIO io;
  int code = 0;
  CMeshIOOBJ::SReadReport report;
  try {
    code = written ? io.LoadOBJFile(path, NGeo::UP_AXIS::y, &report) : 1;
  } catch (const CCodeEx& e) {
    unlink(path);
    return "internal error escaped the OBJ reader: " + e.Msg();
  } catch (const CEx&) {
    // Property text the value reader refuses.
    code = -1;
  }
  unlink(path);
  if (code > 1 && (report.m_Line == 0 || report.m_Message.empty()))
    return "the OBJ reader refused a file without naming the line";
  if (code != 0)
    return "";
  for (const CVector3& p : io.m_Positions)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
      return "the OBJ reader accepted a position that is not finite";
  const TLoops loops(io.m_Polygons.begin(), io.m_Polygons.end());
  return CheckImport([&](CMultiMeshUV& mesh) {
    CProgress progress;
    mesh.Import(progress, io.m_Positions, loops);
  });
}

// --- the value tree's text reader

// False for a value holding a not-a-number, which never compares equal to itself.
inline bool HoldsOnlyComparable(const CVal& value) {
  const auto finite = [](double x) { return !std::isnan(x); };
  switch (value.GetType()) {
  case VT_TABLE:
    for (const auto& elem : value.GetTable().GetElems())
      if (elem.Ref() && !HoldsOnlyComparable(*elem.Ref()))
        return false;
    return true;
  case VT_FLOAT:
  case VT_DOUBLE:
    return finite(value.GetDouble());
  case VT_FLOATS:
  case VT_DOUBLES: {
    const std::vector<double> items = value.GetDoubles();
    return std::all_of(items.begin(), items.end(), finite);
  }
  case VT_BOX3D:
    return value.GetBox3D().IsValid();
  case VT_BOX2D:
    return value.GetBox2D().IsValid();
  case VT_VECTOR3D: {
    const CVector3 v = value.GetVector3D();
    return finite(v.x) && finite(v.y) && finite(v.z);
  }
  case VT_MATRIX3D: {
    const CMatrix3 m = value.GetMatrix3D();
    for (int i = 0; i < 9; ++i)
      if (!finite(m[i]))
        return false;
    return true;
  }
  default:
    return true;
  }
}

inline std::string ValueText(const std::uint8_t* data, std::size_t size) {
  // Island groups are read through the library's factory, as in the program.
  struct SFactory {
    CVal::ExtendedFactoryFunction before = CVal::ExtendedFactory;
    SFactory() { CVal::ExtendedFactory = &CTalvoUV::ExtendedFactory; }
    ~SFactory() { CVal::ExtendedFactory = before; }
  } const factory;
  const std::string text(reinterpret_cast<const char*>(data), size);
  CRef node;
  try {
    std::istringstream in(text);
    node = CVal::CreateFrom(in, nullptr);
  } catch (const CCodeEx& e) {
    return "internal error escaped the value reader: " + e.Msg();
  } catch (const CEx&) {
    return "";
  }
  // Stored values are written with 17 digits (preferences, mesh-file properties); at the
  // default six, two numbers that print alike join into one run on the second write.
  std::ostringstream first;
  first.precision(17);
  node->WriteTo(first);
  std::ostringstream lua;
  node->WriteValue(lua, true);
  try {
    // The written text reads back on its own, as a saved file is read: without the size of the
    // text it came from, which may have been longer (runs joined, digits dropped).
    std::istringstream again(first.str());
    const CRef back = CVal::CreateFrom(again, nullptr);
    std::ostringstream second;
    second.precision(17);
    back->WriteTo(second);
    if (second.str() != first.str())
      return "a written value reads back different:\n" + first.str() + "\n" + second.str();
    if (HoldsOnlyComparable(*node) && !(*back == *node))
      return "a written value reads back to a value that compares unequal:\n" + first.str();
  } catch (const CEx& e) {
    return "a written value does not read back: " + e.Msg() + "\n" + first.str();
  }
  return "";
}

// Points and polygons from bytes: a point count, three bytes per point (a coarse grid, so points
// coincide), then polygons as a corner count and point ids (a few out of range). The bytes left
// over stay in `rest`.
struct SMeshInput {
  std::vector<CVector3> points;
  TLoops loops;
  const std::uint8_t* rest = nullptr;
  std::size_t restSize = 0;
};

inline SMeshInput DecodeMesh(const std::uint8_t* data, std::size_t size, bool withRest) {
  SMeshInput input;
  std::size_t at = 0;
  auto next = [&]() -> unsigned int { return at < size ? data[at++] : 0u; };
  const unsigned int points = next() % 40;
  for (unsigned int i = 0; i < points; ++i) {
    const double x = (double(next()) - 128.0) / 16.0;
    const double y = (double(next()) - 128.0) / 16.0;
    const double z = (double(next()) - 128.0) / 16.0;
    input.points.emplace_back(x, y, z);
  }
  // With rest: the polygon count comes first, the triangle corners after the polygons.
  const unsigned int polygons = withRest ? next() % 48 : 1000;
  for (unsigned int p = 0; p < polygons && at < size; ++p) {
    const unsigned int corners = 1 + next() % 7;
    CMVector<4u, unsigned int> loop;
    for (unsigned int c = 0; c < corners; ++c)
      loop.push_back(next() % (points + 2));
    input.loops.push_back(loop);
  }
  input.rest = data + at;
  input.restSize = size - at;
  return input;
}

// --- the plain import (with its repair) of the whole mesh
inline std::string PlainImport(const std::uint8_t* data, std::size_t size) {
  const SMeshInput input = DecodeMesh(data, size, false);
  return CheckImport([&](CMultiMeshUV& mesh) {
    CProgress progress;
    mesh.Import(progress, input.points, input.loops);
  });
}

// --- the triangulated import of the whole mesh: each polygon's fan triangulation, with corners
// replaced where a byte left over has its high bit set
inline std::string TriangulatedImport(const std::uint8_t* data, std::size_t size) {
  const SMeshInput input = DecodeMesh(data, size, true);
  std::vector<int> corners;
  std::size_t at = 0;
  auto corner = [&](unsigned int fan) {
    const unsigned int byte = at < input.restSize ? input.rest[at++] : 0u;
    return (byte & 0x80) != 0 ? int(byte & 0x7f) - 2 : int(fan);
  };
  for (const auto& loop : input.loops)
    for (unsigned int k = 1; k + 1 < loop.size(); ++k) {
      corners.push_back(corner(loop[0]));
      corners.push_back(corner(loop[k]));
      corners.push_back(corner(loop[k + 1]));
    }
  const bool fillHoles = input.restSize > 0 && (input.rest[input.restSize - 1] & 1) != 0;
  return CheckImport([&](CMultiMeshUV& mesh) {
    CProgress progress;
    mesh.ImportTriangulated(progress, input.points, input.loops, corners, fillHoles);
  });
}

// --- the FBX reader: its records, the whole read into the IO object, then the import task over a
// loaded mesh. A refusal is our error (CEx, no internal error) with words for the user; a read
// file holds finite positions and UVs and in-range ids; a refused import task leaves the library's
// mesh and IO data as they were; an accepted one builds a sound mesh.

// The bytes as a file of its own, removed with the object.
class CFuzzFile {
public:
  CFuzzFile(const std::uint8_t* data, std::size_t size, const char* suffix) {
    m_Path = "/tmp/talvo_fuzz_XXXXXX" + std::string(suffix);
    const int fd = mkstemps(m_Path.data(), int(std::string(suffix).size()));
    if (fd < 0) {
      m_Path.clear();
      return;
    }
    m_Written = size == 0 || write(fd, data, size) == ssize_t(size);
    close(fd);
  }
  ~CFuzzFile() {
    if (!m_Path.empty())
      unlink(m_Path.c_str());
  }
  bool Ready() const { return !m_Path.empty() && m_Written; }
  const std::string& Path() const { return m_Path; }

private:
  std::string m_Path;
  bool m_Written = false;
};

inline std::string FbxRecords(std::string_view bytes) {
  try {
    const CFbxDocument document = NFbxBinary::Read(bytes);
    if (document.m_Version > 7500)
      return "";  // read, but not written by us
    const CFbxDocument again = NFbxBinary::Read(NFbxBinary::Write(document));
    if (!(again.m_Root == document.m_Root))
      return "FBX records written back read different at " + CFbxNode::FirstDifference(document.m_Root, again.m_Root);
  } catch (const CCodeEx& e) {
    return "internal error escaped the FBX records: " + e.Msg();
  } catch (const CEx&) {
  }
  return "";
}

// What an accepted read must hold.
inline std::string CheckReadData(const CMeshIO& io) {
  const auto finite = [](const CVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
  for (const CVector3& p : io.m_Positions)
    if (!finite(p))
      return "the FBX reader accepted a position that is not finite";
  for (const auto& polygon : io.m_Polygons)
    for (const unsigned id : polygon)
      if (id >= io.m_Positions.size())
        return "the FBX reader accepted a polygon corner beyond the positions";
  for (unsigned long s = 0; s < io.GetUVSetsNB(); ++s) {
    const auto& set = io.GetUVSet(s);
    for (const CVector3& uvw : set.m_UVWs)
      if (!finite(uvw))
        return "the FBX reader accepted a UV that is not finite";
    for (const auto& polygon : set.m_PolyUVWIDs)
      for (const unsigned id : polygon)
        if (id >= set.m_UVWs.size())
          return "the FBX reader accepted a UV id beyond the UVs";
  }
  return "";
}

// A library set up as the program sets it up, holding a cube read from OBJ text.
inline bool LibraryWithCube(CTalvoUV& library) {
  CDataRepport report;
  CRef init(VT_TABLE);
  init->Add("UndoHistorySize", CRef(2));
  library.Do(CRef(new CTaskInit(init)), report);
  const std::string cube = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 0 0 1\nv 1 0 1\nv 0 1 1\nv 1 1 1\n"
                           "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
  const CFuzzFile file(reinterpret_cast<const std::uint8_t*>(cube.data()), cube.size(), ".obj");
  if (!file.Ready())
    return false;
  CRef params(VT_TABLE);
  params->Add("File.Path", CRef(file.Path()));
  params->Add("File.XYZUVW", CRef(true));
  return !CTalvoUV::HasError(library.Do(CRef(new CTaskImport(params)), report));
}

inline std::string FbxImport(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (std::string broken = FbxRecords(bytes); !broken.empty())
    return broken;
  const CFuzzFile file(data, size, ".fbx");
  if (!file.Ready())
    return "";

  // The reader alone.
  {
    CMeshIO io;
    std::string message;
    int code = 0;
    try {
      code = io.LoadFBXFile(file.Path(), false, &message);
    } catch (const CCodeEx& e) {
      return "internal error escaped the FBX reader: " + e.Msg();
    } catch (const CEx&) {
      code = -1;
    } catch (const std::exception& e) {
      return std::string("a raw ") + typeid(e).name() + " escaped the FBX reader: " + e.what();
    }
    if ((code == 10 || code == 11) && message.empty())
      return "the FBX reader refused a file without saying why";
    if (code == 0)
      if (std::string broken = CheckReadData(io); !broken.empty())
        return broken;
    if (code != 0 && io.GetKeptScene() != nullptr)
      return "the FBX reader kept the scene of a refused file";
  }

  // The import task over a loaded mesh.
  CTalvoUV library;
  if (!LibraryWithCube(library))
    return "the cube did not load";
  const SMeshState before(library.GetMultiMesh());
  const std::vector<CVector3> positionsBefore = library.GetMeshIO().m_Positions;
  CRef params(VT_TABLE);
  params->Add("File.Path", CRef(file.Path()));
  params->Add("File.XYZUVW", CRef(true));
  params->Add("File.UVWProps", CRef(true));
  params->Add("File.ImportGroups", CRef(true));
  bool refused = false;
  try {
    CDataRepport report;
    refused = CTalvoUV::HasError(library.Do(CRef(new CTaskImport(params)), report));
  } catch (const CCodeEx& e) {
    return "internal error escaped the import task: " + e.Msg();
  } catch (const CEx&) {
    refused = true;
  } catch (const CTopoErrors& errors) {
    if (!errors.IsBlocking())
      return "the import task threw a topology report that blocks nothing";
    refused = true;
  } catch (const std::exception& e) {
    return std::string("a raw ") + typeid(e).name() + " escaped the import task: " + e.what();
  }
  if (refused) {
    if (!(SMeshState(library.GetMultiMesh()) == before))
      return "a refused FBX import changed the mesh loaded before";
    if (library.GetMeshIO().m_Positions != positionsBefore)
      return "a refused FBX import changed the IO data loaded before";
  }
  if (const std::string broken = library.GetMultiMesh().InvariantTest(); !broken.empty())
    return std::string(refused ? "the kept" : "an accepted") + " mesh is broken: " + broken;
  return "";
}

// The libFuzzer body shared by the programs: any broken promise stops the run.
inline int Run(std::string (*entry)(const std::uint8_t*, std::size_t), const std::uint8_t* data,
               std::size_t size) {
  const std::string broken = entry(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "%s\n", broken.c_str());
    std::abort();
  }
  return 0;
}

} // namespace NJIX::NFuzz
