#pragma once

// Pieces shared by the selection and seam task tests: a library holding a mesh built from a face
// list, tasks built from script-like parameter tables, and a bit-exact signature of a mesh.

#include "../Fixtures.h"
#include "../TaskFixtures.h"

#include "lib/core/CVal.h"
#include "lib/islands/CDataMap.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace NJIX::NSelectFixtures {

// One entry of a parameter table: a key and its value.
using SParam = std::pair<std::string, CRef>;

// A parameter table as a script passes it.
inline CRef Params(std::initializer_list<SParam> entries)
{
  CRef table(VT_TABLE);
  for (const SParam& entry : entries)
    table->Add(entry.first, entry.second);
  return table;
}

inline CRef Ints(std::vector<int> ids) { return CRef(std::move(ids), VP_NONE); }

// A library holding a face list as its mesh, islands built, initialised with an undo history.
class CSelectLibraryTest : public ::testing::Test
{
protected:
  void Load(const NFixtures::SFaceList& faces)
  {
    library.Reset();
    CMultiMeshUV& mesh = library.GetMultiMesh();
    ASSERT_EQ(NFixtures::BuildMesh(mesh, faces), 0u);
    mesh.Upgrade(false);
    CDataRepport report;
    library.Do(NTaskFixtures::InitTask(20), report);
  }
  CRef Run(CVal* task)
  {
    CDataRepport report;
    return library.Do(CRef(task), report);
  }
  void Undo()
  {
    CDataRepport report;
    ASSERT_TRUE(library.Undo(report));
  }
  void Redo()
  {
    CDataRepport report;
    ASSERT_TRUE(library.Redo(report));
  }
  CMultiMeshUV& Mesh() { return library.GetMultiMesh(); }

  CTalvoUV library;
};

// Every number of a mesh that a change could touch, doubles by their bits: two meshes with the
// same signature are the same mesh, maps included (read in their mesh-based form).
inline std::vector<std::uint64_t> Signature(const CMultiMeshUV& mesh, const std::vector<std::string>& maps = {})
{
  std::vector<std::uint64_t> out;
  auto put = [&out](std::uint64_t value) { out.push_back(value); };
  auto putVector = [&](const CVector3& v) {
    put(std::bit_cast<std::uint64_t>(v.x));
    put(std::bit_cast<std::uint64_t>(v.y));
    put(std::bit_cast<std::uint64_t>(v.z));
  };
  put(mesh.GetVertsNB());
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    const CVertexUV& vertex = mesh.GetVert(v);
    put(vertex.GetProperties());
    putVector(vertex.GetUVW());
    putVector(vertex.Get3D());
  }
  put(mesh.GetEdgesNB());
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = mesh.GetEdge(e);
    put(edge.GetVertID(0));
    put(edge.GetVertID(1));
    put(edge.GetProperties());
    put(edge.GetSisterEdgeID());
    for (unsigned int k = 0; k < edge.GetTrisNB(); ++k)
      put(edge.GetTriID(k));
  }
  put(mesh.GetTrisNB());
  for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t) {
    const CTriUV& tri = mesh.GetTri(t);
    for (unsigned int k = 0; k < 3; ++k)
      put(tri.GetEdgeID(k));
    put(tri.GetPolyID());
    put(tri.GetProperties());
  }
  put(mesh.GetPolysNB());
  for (unsigned int p = 0; p < mesh.GetPolysNB(); ++p)
    for (unsigned int k = 0; k < mesh.GetPoly(p).GetVertsNB(); ++k)
      put(mesh.GetPoly(p).GetVertID(k));
  put(mesh.GetSubMeshsNB());
  for (unsigned int i = 0; i < mesh.GetSubMeshsNB(); ++i) {
    const CSubMesh& island = mesh.GetSubMesh(i);
    put(island.GetProperties());
    for (unsigned int k = 0; k < island.GetVertsNB(); ++k)
      put(island.GetVertGlobID(k));
  }
  for (const std::string& name : maps) {
    const CRef map = NDataMap::GetMeshBased(mesh, name);
    for (const double value : map->GetDoubles("Data"))
      put(std::bit_cast<std::uint64_t>(value));
  }
  return out;
}

// Ids of the edges carrying every given bit.
inline std::vector<unsigned int> EdgesWith(const CMultiMeshUV& mesh, unsigned int bits)
{
  std::vector<unsigned int> out;
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e)
    if (mesh.GetEdge(e).HasProperty(bits))
      out.push_back(e);
  return out;
}

// The edge joining the points at grid positions (i0, j0) and (i1, j1) of a QuadGrid with nx quads
// per row.
inline int GridEdge(const CMultiMeshUV& mesh, unsigned int nx, unsigned int i0, unsigned int j0, unsigned int i1,
                    unsigned int j1)
{
  const unsigned int a = j0 * (nx + 1) + i0;
  const unsigned int b = j1 * (nx + 1) + i1;
  return int(mesh.FindEdgeID(a, b));
}

}  // namespace NJIX::NSelectFixtures
