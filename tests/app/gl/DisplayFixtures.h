#pragma once

// Meshes for the mesh-display tests, built in code: a flat quad strip (UVs in the plane) and a cube
// (UVs equal to its 3D positions, so not flat), as two islands of one mesh.

#include "app/gl/CDispPrimSet.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTask.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace displaytest {

namespace F = NJIX::NFixtures;

// Island 0: a strip of three quads at z = 0, UV = (x / 4, y / 4, 0). Island 1: a unit cube moved
// to x = 10, UVW = its 3D position.
inline void BuildTwoIslands(NJIX::CMultiMeshUV& mesh)
{
  ASSERT_EQ(F::BuildMesh(mesh, F::Joined(F::QuadStrip(3), F::Moved(F::Cube(), NJIX::CVector3(10, 0, 0)))), 0u);
  mesh.Upgrade(false);
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  for (unsigned v = 0; v < mesh.GetVertsNB(); ++v) {
    NJIX::CVertexUV& vertex = mesh.GetVert(v);
    const NJIX::CVector3 p = vertex.Get3D();
    if (p.x < 5)
      vertex.SetUVW(p.x / 4, p.y / 4, 0);
    else
      vertex.SetUVW(p);
  }
  // Which island is the strip depends on the build order: keep the strip first.
  ASSERT_TRUE(mesh.GetSubMesh(0).IsFlat());
  ASSERT_FALSE(mesh.GetSubMesh(1).IsFlat());
}

// Every array revision of a list, in one vector: what "nothing was rebuilt" compares.
inline std::vector<std::uint64_t> Revisions(const CDispPrimSet& set)
{
  std::vector<std::uint64_t> out = {set.GetXYZRevision(), set.GetUVWRevision(), set.GetNormalsRevision(),
                                    std::uint64_t(set.GetChangeCounter())};
  for (unsigned k = 0; k < 3; ++k)
    out.push_back(set.GetColourSetRevision(k));
  out.push_back(set.GetIndicesRevision());
  return out;
}

// The colour each corner of a triangle set is drawn with from colour set k: an indexed triangle
// takes its last corner's for all three (it is drawn flat).
inline std::vector<unsigned> DrawnCornerColours(const CDispPrimSet& set, unsigned k)
{
  std::vector<unsigned> out;
  const CVBO<unsigned>& colours = set.GetColourSets().at(k);
  for (std::size_t c = 0; c < 3 * std::size_t(set.GetPrimNB()); ++c) {
    const unsigned at = set.IsIndexed() ? set.TriangleVertex(c / 3) : set.CornerVertex(c);
    out.push_back(at < colours.size() ? colours[at] : 0xDEADu);
  }
  return out;
}

inline unsigned Pack(unsigned r, unsigned g, unsigned b, unsigned a)
{
  return r | g << 8 | b << 16 | a << 24;
}

}
