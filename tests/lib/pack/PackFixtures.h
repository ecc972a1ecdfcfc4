#pragma once

// Meshes for the packer tests: a face list built into a mesh with its islands (UVW = the points,
// so flat fixtures are flattened islands), UV edits, and island groups under the root.

#include "lib/core/CRef.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NJIX::NPackFixtures {

inline void Build(CMultiMeshUV& mesh, const NFixtures::SFaceList& input, bool fillHoles = false)
{
  ASSERT_EQ(NFixtures::BuildMesh(mesh, input), 0u);
  mesh.Upgrade(fillHoles);
}

// Moves vertex (a point of the face list) to (u, v, w) and marks every island's UVs changed.
inline void SetUV(CMultiMeshUV& mesh, unsigned int vertex, double u, double v, double w = 0.0)
{
  mesh.GetVert(vertex).SetUVW(u, v, w);
  for (unsigned int island = 0; island < mesh.GetSubMeshsNB(); ++island)
    mesh.GetSubMesh(island).IncUVCoordsVers();
}

// A new group holding the islands, added under the root group (or under parent) by name.
inline CRef AddGroup(CMultiMeshUV& mesh, const std::string& name, const std::vector<int>& islandIDs,
                     CSubMeshGroup* parent = nullptr)
{
  CRef group(new CSubMeshGroup(nullptr));
  group->SetInts("IslandIDs") = islandIDs;
  CSubMeshGroup& owner = parent != nullptr ? *parent : mesh.SetAs<CSubMeshGroup>("RootGroup");
  owner.AddChildGroup(name, group);
  return group;
}

// A 2 x 1 rectangle of two unit quads (points (i, 0) and (i, 1), i = 0 .. 2).
inline NFixtures::SFaceList Rectangle()
{
  return NFixtures::QuadStrip(2);
}

}
