#pragma once

// A library holding one mesh built from a face list (UVW = the points), with helpers to select
// primitives, set UVs and run the geometrical moves, for the move tests.

#include "lib/core/CLibStatus.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/pack/CTaskMove.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace NJIX::NMoveFixtures {

inline void ExpectNear(const CVector3& actual, const CVector3& expected, double eps = 1e-9)
{
  EXPECT_NEAR(actual.x, expected.x, eps);
  EXPECT_NEAR(actual.y, expected.y, eps);
  EXPECT_NEAR(actual.z, expected.z, eps);
}

class CMoveTest : public ::testing::Test {
protected:
  void Build(const NFixtures::SFaceList& faces)
  {
    ASSERT_EQ(NFixtures::BuildMesh(Mesh(), faces), 0u);
    Mesh().Upgrade(false);
  }
  CMultiMeshUV& Mesh() { return library.GetMultiMesh(); }
  CVector3 UV(unsigned int vertexID) { return Mesh().GetVert(vertexID).GetUVW(); }
  void SetUV(unsigned int vertexID, const CVector3& uvw)
  {
    Mesh().GetVert(vertexID).SetUVW(uvw.x, uvw.y, uvw.z);
    for (unsigned int island = 0; island < Mesh().GetSubMeshsNB(); ++island)
      Mesh().GetSubMesh(island).IncUVCoordsVers();
  }
  void SelectVertex(unsigned int vertexID) { Mesh().GetVert(vertexID).SetProperty(CVertexUV::PROPERTY_SELECTED); }
  // The edge joining two mesh vertices; -1 when none.
  unsigned int EdgeID(unsigned int a, unsigned int b)
  {
    const CVertexUV& vertex = Mesh().GetVert(a);
    for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k)
      if (vertex.GetVertID(k) == b) return vertex.GetEdgeID(k);
    return NO_PRIM_ID;
  }
  void SelectEdge(unsigned int a, unsigned int b) { Mesh().GetEdge(EdgeID(a, b)).SetProperty(CEdgeUV::PROPERTY_SELECTED); }
  unsigned int GlobalID(const CVertexIO& entry)
  {
    return Mesh().GetSubMesh(entry.SubMeshID).GetVertGlobID(entry.VertSubID);
  }
  // The first target of each mesh vertex in a list.
  std::map<unsigned int, CVector3> FirstTargets(const CVertexIOs& moves)
  {
    std::map<unsigned int, CVector3> out;
    for (const CVertexIO& entry : moves) out.emplace(GlobalID(entry), entry.Position);
    return out;
  }
  CVertexIOs Moves(PRIMTYPES kind, const std::string& mode, CTaskMove::CENTERMODES centre = CTaskMove::CENTERMODE_ORIGIN,
                   double value = CTaskMove::NO_VALUE, const CVector2& grid = CVector2(0, 0))
  {
    return CTaskMove::GeometricalMoves(kind, IWS_VISIBLE, mode, Mesh(), centre, grid, CVector2(0, 0), value);
  }
  // Computes the moves and applies them as the move task does.
  void Apply(const CVertexIOs& moves) { CTaskMove::Task(library, moves, false, "", PRIMTYPE_DEFAULT, false); }
  static CRef MoveParams(const std::string& kind, const std::string& geometrical)
  {
    CRef params(VT_TABLE);
    params->Add("PrimType", CRef(kind));
    params->Add("Geometrical", CRef(geometrical));
    return params;
  }

  CTalvoUV library;
};

}
