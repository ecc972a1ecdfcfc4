#include "lib/library/CTaskTest.h"

#include "lib/core/CEx.h"
#include "lib/mesh/CMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/core/CVal.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace NJIX {

namespace {

// A triangle mesh whose edges get their ids in the order listed (so the collapses below can name
// them), followed by one triangle per corner triple.
struct STestMesh {
  std::vector<CVector3> points;
  std::vector<std::pair<unsigned int, unsigned int>> edges;
  std::vector<std::array<unsigned int, 3>> tris;
};

void Build(CMeshUV& mesh, const STestMesh& input) {
  for (const CVector3& p : input.points) mesh.PushVert(p);
  for (const auto& [a, b] : input.edges) mesh.PushEdge(a, b, 0);
  for (const auto& corners : input.tris) {
    const unsigned int e0 = mesh.FindEdgeID(corners[0], corners[1]);
    const unsigned int e1 = mesh.FindEdgeID(corners[1], corners[2]);
    const unsigned int e2 = mesh.FindEdgeID(corners[2], corners[0]);
    if (e0 == NO_PRIM_ID || e1 == NO_PRIM_ID || e2 == NO_PRIM_ID)
      JIX_CODE_EX("Test mesh triangle without its edges");
    mesh.PushTri(e0, e1, e2, NO_PRIM_ID, 0, false);
  }
}

// A triangular bipyramid: apexes 0 (top) and 1 (bottom) around the equator 2, 3, 4.
STestMesh Diamond() {
  STestMesh mesh;
  mesh.points = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-0.5, 0.866, 0}, {-0.5, -0.866, 0}};
  mesh.edges = {{0, 2}, {1, 3}, {2, 3}, {3, 4}, {4, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 4}};
  mesh.tris = {{0, 2, 3}, {0, 3, 4}, {0, 4, 2}, {1, 3, 2}, {1, 4, 3}, {1, 2, 4}};
  return mesh;
}

// A zig-zag band 0 1 2 3 4 along x closed over its back by three more triangles (a closed surface
// with apexes 0 and 3).
STestMesh Strip() {
  STestMesh mesh;
  mesh.points = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}};
  mesh.edges = {{1, 2}, {0, 2}, {1, 3}, {3, 4}, {2, 3}, {0, 4}, {1, 4}, {0, 1}, {2, 4}};
  mesh.tris = {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}, {1, 0, 4}, {3, 1, 4}, {0, 2, 4}};
  return mesh;
}

// A fan of four triangles around vertex 0 with a chain of two edges (0-1-6) standing out of it.
STestMesh Antenna() {
  STestMesh mesh;
  mesh.points = {{0, 0, 0},         {0, 0, 1},  {1, 0, 0}, {0.5, 0.866, 0}, {-0.5, 0.866, 0},
                 {-1, 0, 0},        {0, 0, 2},  {-0.5, -0.866, 0}};
  mesh.edges = {{0, 1}, {1, 6}, {0, 3}, {0, 2}, {2, 3}, {0, 4}, {3, 4}, {0, 5}, {4, 5}, {0, 7}, {5, 7}};
  mesh.tris = {{0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 7}};
  return mesh;
}

std::string InDirectory(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + "/" + name;
}

// Labels the mesh and hands a copy to the host with a marker line in the log.
void Show(CTalvoUV& library, CMeshUV& mesh, int level, const std::string& marker) {
  CTaskTest::FillPrimitiveInfosStrings(mesh, level);
  library.SendData("MeshReduction", CRef(mesh.Clone()));
  library.Log(CVal(marker), static_cast<CTalvoUV::LOGS>(5));
}

}  // namespace

void CTaskTest::FillPrimitiveInfosStrings(CMeshUV& mesh, int level) {
  std::vector<std::string> verts;
  std::vector<std::string> edges;
  std::vector<std::string> tris;
  verts.reserve(mesh.GetVertsNB());
  edges.reserve(mesh.GetEdgesNB());
  tris.reserve(mesh.GetTrisNB());
  for (unsigned int id = 0; id < mesh.GetVertsNB(); ++id) verts.push_back(mesh.GetVert(id).GetStrInfos(level));
  for (unsigned int id = 0; id < mesh.GetEdgesNB(); ++id) edges.push_back(mesh.GetEdge(id).GetStrInfos(level));
  for (unsigned int id = 0; id < mesh.GetTrisNB(); ++id) tris.push_back(mesh.GetTri(id).GetStrInfos(level));
  mesh.Add("VertStrings", CRef(std::move(verts), VP_NONE), true);
  mesh.Add("EdgeStrings", CRef(std::move(edges), VP_NONE), true);
  mesh.Add("TriStrings", CRef(std::move(tris), VP_NONE), true);
}

void CTaskTest::CollapseEdge(CTalvoUV& library, const std::string& directory) {
  auto write = [&directory](const CMeshUV& mesh, const std::string& name) {
    mesh.ExportTriangulatedInOBJ(InDirectory(directory, name));
  };

  {
    CMeshUV diamond;
    Build(diamond, Diamond());
    write(diamond, "diamond3DBis.obj");
    Show(library, diamond, 1, "MeshReduction diamond");
    diamond.CollapseEdge(1, 1, false);
    write(diamond, "diamond3DBisCollapseE1V1.obj");
    diamond.CollapseEdge(0, 0, false);
    write(diamond, "diamond3DBisCollapseE2V2.obj");
  }
  {
    CMeshUV strip;
    Build(strip, Strip());
    write(strip, "strip.obj");
    strip.CollapseEdge(7, 0, false);
    write(strip, "stripE7V0.obj");
    strip.CollapseEdge(3, 3, false);
    write(strip, "stripE3V3.obj");
    strip.CollapseEdge(8, 2, false);
    write(strip, "stripE8V2.obj");
  }
  {
    CMeshUV antenna;
    Build(antenna, Antenna());
    write(antenna, "anten.obj");
    Show(library, antenna, 0, "MeshReduction antenna");
    antenna.CollapseEdge(3, 2, false);
    write(antenna, "antenE3V2.obj");
    Show(library, antenna, 1, "MeshReduction antenna E3V2");
    antenna.CollapseEdge(1, 1, false);
    write(antenna, "antenE1V1.obj");
    Show(library, antenna, 1, "MeshReduction antenna E1V1");
  }
}

}
