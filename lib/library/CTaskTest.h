#pragma once

#include <string>

namespace NJIX {

class CMeshUV;
class CTalvoUV;

// Developer routines: text labels on every primitive of a mesh, so that an intermediate mesh handed
// to the display shows what each vertex, edge and triangle is, and a self-contained run of edge
// collapses that writes its meshes to files. Stateless; nothing in the library depends on their
// results.
class CTaskTest {
public:
  CTaskTest() = delete;

  // Adds (or replaces) three children of the mesh node, lists of strings with the property "none",
  // one entry per primitive in id order (tombstones included): "VertStrings" (CVertexUV::GetStrInfos),
  // "EdgeStrings" (CEdgeUV::GetStrInfos) and "TriStrings" (CTriUV::GetStrInfos), each at `level`
  // (0 the id only, 1 adds the neighbours, 2 the property bits).
  static void FillPrimitiveInfosStrings(CMeshUV& mesh, int level);

  // Builds three small triangle meshes in memory (a diamond, a strip and an antenna: a fan with a
  // dangling chain of edges), writes each with CMeshUV::ExportTriangulatedInOBJ, collapses edges one
  // after the other with CMeshUV::CollapseEdge and writes the mesh again after each collapse:
  //   "diamond3DBis.obj", "diamond3DBisCollapseE1V1.obj", "diamond3DBisCollapseE2V2.obj",
  //   "strip.obj", "stripE7V0.obj", "stripE3V3.obj", "stripE8V2.obj",
  //   "anten.obj", "antenE3V2.obj", "antenE1V1.obj".
  // The files go to `directory` (empty: the working directory). The diamond before its collapses
  // and the antenna before and after each collapse are labelled, handed to the host as
  // "MeshReduction" (SendData, a copy) and marked in the log at level 5.
  static void CollapseEdge(CTalvoUV& library, const std::string& directory = std::string());
};

}
