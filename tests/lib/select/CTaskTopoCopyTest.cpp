#include "SelectFixtures.h"

#include "lib/core/CEx.h"
#include "lib/select/CTaskTopoCopy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace NJIX;
using namespace NJIX::NSelectFixtures;
namespace F = NJIX::NFixtures;

using CSignature = CTaskTopoCopy::CTopoSignature;

CRef Text(const char* text) { return CRef(std::string(text)); }

// Four quads in an L whose arms differ in length (cells (0, 0), (1, 0), (2, 0) and (0, 1)): no
// turn or flip of it maps it onto itself, so a mirrored copy is told from a straight one.
F::SFaceList LShape()
{
  F::SFaceList out;
  for (unsigned int i = 0; i < 4; ++i)
    out.points.emplace_back(double(i), 0.0, 0.0);
  for (unsigned int i = 0; i < 4; ++i)
    out.points.emplace_back(double(i), 1.0, 0.0);
  out.points.emplace_back(0.0, 2.0, 0.0);
  out.points.emplace_back(1.0, 2.0, 0.0);
  out.polys = {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {4, 5, 9, 8}};
  return out;
}

// The face list mirrored in x, its loops reversed so that it faces the same way as a modelled
// mirror copy does.
F::SFaceList Mirrored(F::SFaceList faces)
{
  for (CVector3& p : faces.points)
    p.x = -p.x;
  for (auto& poly : faces.polys)
    std::reverse(poly.begin(), poly.end());
  return faces;
}

F::SFaceList Scaled(F::SFaceList faces, double factor)
{
  for (CVector3& p : faces.points)
    p = p * factor;
  return faces;
}

// A closed box with a pyramid roof whose apex is off centre: bottom corners meet 3 edges, the top
// corners and the apex 4.
F::SFaceList House()
{
  F::SFaceList out;
  out.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0.5, 0.3, 1.6}};
  out.polys = {{0, 3, 2, 1}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7},
               {4, 5, 8},    {5, 6, 8},    {6, 7, 8},    {7, 4, 8}};
  return out;
}

// Turned a quarter round z, its faces listed backwards and each loop from its second corner: the
// same surface, whose vertices list their edges from elsewhere.
F::SFaceList TurnedQuarter(F::SFaceList faces)
{
  for (CVector3& p : faces.points)
    p = CVector3(-p.y, p.x, p.z);
  std::reverse(faces.polys.begin(), faces.polys.end());
  for (auto& poly : faces.polys)
    std::rotate(poly.begin(), poly.begin() + 1, poly.end());
  return faces;
}

class CTaskTopoCopyTest : public CSelectLibraryTest
{
protected:
  // The pieces side by side along x, 10 units apart; each becomes an island.
  void LoadPieces(const std::vector<F::SFaceList>& pieces)
  {
    F::SFaceList all = pieces.front();
    m_firstPoint = {0};
    for (std::size_t k = 1; k < pieces.size(); ++k) {
      m_firstPoint.push_back(unsigned(all.points.size()));
      all = F::Joined(all, F::Moved(pieces[k], CVector3(10.0 * double(k), 0, 0)));
    }
    Load(all);
    ASSERT_EQ(Mesh().GetSubMeshsNB(), pieces.size());
    // Reference UVs unlike any 3D position, so that a copy shows.
    for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) {
      const CVector3 p = Mesh().GetVert(v).Get3D();
      Mesh().GetVert(v).SetUVW(0.1 * p.x + 0.3, 0.2 * p.y - 0.1, 0.0);
    }
  }
  // The island of piece k and its vertex of piece-local index i.
  unsigned int Island(unsigned int piece) { return Mesh().GetVertDoubleSubID(m_firstPoint[piece]).SubMeshID; }
  unsigned int Vertex(unsigned int piece, unsigned int i) { return m_firstPoint[piece] + i; }
  CRef TopoCopy(const char* mode, std::vector<SParam> more)
  {
    CRef params = Params({{"Mode", Text(mode)}});
    for (const SParam& entry : more)
      params->Add(entry.first, entry.second);
    return Run(new CTaskTopoCopy(params));
  }
  std::vector<unsigned int> SelectedIslands()
  {
    std::vector<unsigned int> out;
    for (unsigned int i = 0; i < Mesh().GetSubMeshsNB(); ++i)
      if (Mesh().GetSubMesh(i).HasProperty(CSubMesh::PROPERTY_SELECTED))
        out.push_back(i);
    return out;
  }
  // "Similars" as sorted groups, sorted.
  static std::vector<std::vector<int>> Groups(const CRef& output)
  {
    std::vector<std::vector<int>> out;
    const CVal& similars = output->Get("Similars");
    for (unsigned int k = 0; similars.Exists("Group" + std::to_string(k)); ++k) {
      std::vector<int> group = similars.GetInts("Group" + std::to_string(k));
      std::sort(group.begin(), group.end());
      out.push_back(group);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::vector<unsigned int> m_firstPoint;
};

// Replaying a recorded turn finds the edge it was recorded from, both ways round.
TEST_F(CTaskTopoCopyTest, TurningOffsetsReplayToTheirEdge)
{
  LoadPieces({F::QuadGrid(3, 3)});
  const CMultiMeshUV& mesh = Mesh();
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    const CVertexUV& vertex = mesh.GetVert(v);
    for (unsigned int p = 0; p < vertex.GetEdgesNB(); ++p) {
      const CEdgeUV& toParent = mesh.GetEdge(vertex.GetEdgeID(p));
      if (toParent.HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
        continue;
      const unsigned int parent = toParent.GetOtherVertID(v);
      for (unsigned int n = 0; n < vertex.GetEdgesNB(); ++n) {
        const CEdgeUV& toNeighbour = mesh.GetEdge(vertex.GetEdgeID(n));
        if (toNeighbour.HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
          continue;
        const unsigned int neighbour = toNeighbour.GetOtherVertID(v);
        const unsigned int turn = CSignature::SStep::GetEdgeRotID(mesh, parent, vertex, neighbour);
        EXPECT_EQ(CSignature::SStep::GetEdgeCtdIDMatch(mesh, parent, vertex, turn, true), int(n));
      }
      // Past two turns there is no edge.
      EXPECT_EQ(CSignature::SStep::GetEdgeCtdIDMatch(mesh, parent, vertex, 2 * vertex.GetEdgesNB(), true), -1);
    }
  }
}

// A translated copy, a mirrored copy and a strip with as many vertices but other connectivity.
TEST_F(CTaskTopoCopyTest, SignatureMatchesCopiesByConnectivityAndFitsMirrorsOnlyWhenAllowed)
{
  LoadPieces({LShape(), LShape(), Mirrored(LShape()), F::QuadStrip(4)});
  ASSERT_EQ(Mesh().GetSubMesh(Island(3)).GetVertsNB(), 10u);
  CSignature signature;
  signature.Build(Mesh().GetSubMesh(Island(0)));
  EXPECT_EQ(signature.GetSteps().size(), 10u);
  CSignature out;
  EXPECT_TRUE(signature.Match(Mesh().GetSubMesh(Island(1)), out, true));
  EXPECT_FALSE(signature.Match(Mesh().GetSubMesh(Island(3)), out, true));
  EXPECT_FALSE(signature.Match(Mesh().GetSubMesh(Island(3)), out, false));

  struct SCase
  {
    unsigned int piece;
    bool straight;
    bool symmetric;
    bool found;
  };
  const SCase cases[] = {
    {1, true, false, true},  {1, false, true, false}, {2, true, false, false},
    {2, false, true, true},  {2, true, true, true},   {3, true, true, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE("piece " + std::to_string(c.piece) + (c.straight ? " straight" : "") + (c.symmetric ? " symmetric" : ""));
    EXPECT_EQ(signature.MatchGeo(Mesh().GetSubMesh(Island(c.piece)), out, c.straight, c.symmetric), c.found);
    if (!c.found)
      continue;
    // The best fit pairs each vertex with its own copy.
    ASSERT_EQ(out.GetSteps().size(), 10u);
    for (std::size_t i = 0; i < out.GetSteps().size(); ++i)
      EXPECT_EQ(out.GetSteps()[i].vertex - m_firstPoint[c.piece], signature.GetSteps()[i].vertex);
  }
  // A stop asked answers at once, with no match.
  EXPECT_FALSE(signature.MatchGeo(Mesh().GetSubMesh(Island(1)), out, true, true, [] { return true; }));
}

TEST_F(CTaskTopoCopyTest, CopyCoordinatesStacksTheCopiesOnTheReference)
{
  LoadPieces({LShape(), LShape(), Mirrored(LShape()), F::QuadStrip(4)});
  const CRef output = TopoCopy("CopyCoordinates", {{"ReferenceIslandIDs", Ints({int(Island(0))})}});
  for (unsigned int i = 0; i < 10; ++i) {
    SCOPED_TRACE("vertex " + std::to_string(i));
    const CVector3 reference = Mesh().GetVert(Vertex(0, i)).GetUVW();
    EXPECT_EQ(Mesh().GetVert(Vertex(1, i)).GetUVW(), reference);
    EXPECT_EQ(Mesh().GetVert(Vertex(2, i)).GetUVW(), reference);
  }
  // The strip keeps its own UVs.
  EXPECT_NE(Mesh().GetVert(Vertex(3, 0)).GetUVW(), Mesh().GetVert(Vertex(0, 0)).GetUVW());
  std::vector<int> alike = {int(Island(0)), int(Island(1)), int(Island(2))};
  std::sort(alike.begin(), alike.end());
  EXPECT_EQ(Groups(output), (std::vector<std::vector<int>>{alike, {int(Island(3))}}));

  Undo();
  EXPECT_NE(Mesh().GetVert(Vertex(1, 0)).GetUVW(), Mesh().GetVert(Vertex(0, 0)).GetUVW());
}

// A working set may hold hidden islands: their copied UVs come back on undo too.
TEST_F(CTaskTopoCopyTest, UndoRestoresCopiesOnHiddenIslands)
{
  LoadPieces({LShape(), LShape()});
  Mesh().GetSubMesh(Island(0)).SetProperty(CSubMesh::PROPERTY_SELECTED);
  Mesh().GetSubMesh(Island(1)).SetProperty(CSubMesh::PROPERTY_SELECTED);
  Mesh().GetSubMesh(Island(1)).UnSetProperty(CSubMesh::PROPERTY_VISIBLE);
  const std::vector<std::uint64_t> before = Signature(Mesh());
  TopoCopy("CopyCoordinates", {{"ReferenceIslandIDs", Ints({int(Island(0))})}, {"WorkingSet", Text("Selected")}});
  ASSERT_EQ(Mesh().GetVert(Vertex(1, 3)).GetUVW(), Mesh().GetVert(Vertex(0, 3)).GetUVW());
  Undo();
  EXPECT_EQ(Signature(Mesh()), before);
  Redo();
  EXPECT_EQ(Mesh().GetVert(Vertex(1, 3)).GetUVW(), Mesh().GetVert(Vertex(0, 3)).GetUVW());
}

// A square grid maps onto itself by quarter turns. Its UVs here are its 3D positions turned a
// quarter: the copy must still be matched vertex to vertex by where the vertices lie in 3D, not by
// how the UV layout happens to be turned.
TEST_F(CTaskTopoCopyTest, SymmetricReferencesPairVerticesByTheir3DPositions)
{
  LoadPieces({F::QuadGrid(2, 2), F::QuadGrid(2, 2)});
  for (unsigned int i = 0; i < 9; ++i) {
    const CVector3 p = Mesh().GetVert(Vertex(0, i)).Get3D();
    Mesh().GetVert(Vertex(0, i)).SetUVW(-p.y, p.x, 0.0);
  }
  TopoCopy("CopyCoordinates", {{"ReferenceIslandIDs", Ints({int(Island(0))})}, {"Orientation", Text("Straight")}});
  for (unsigned int i = 0; i < 9; ++i)
    EXPECT_EQ(Mesh().GetVert(Vertex(1, i)).GetUVW(), Mesh().GetVert(Vertex(0, i)).GetUVW()) << "vertex " << i;
}

// Closed islands: every start and every first turn are tried; the fit pairs each vertex of a
// moved or turned copy with its counterpart.
TEST_F(CTaskTopoCopyTest, ClosedCopiesAreFoundAndStacked)
{
  LoadPieces({House(), House(), TurnedQuarter(House()), F::Cube()});
  const CRef output = TopoCopy("CopyCoordinates", {{"ReferenceIslandIDs", Ints({int(Island(0))})}});
  for (unsigned int i = 0; i < 9; ++i) {
    SCOPED_TRACE("vertex " + std::to_string(i));
    EXPECT_EQ(Mesh().GetVert(Vertex(1, i)).GetUVW(), Mesh().GetVert(Vertex(0, i)).GetUVW());
    EXPECT_EQ(Mesh().GetVert(Vertex(2, i)).GetUVW(), Mesh().GetVert(Vertex(0, i)).GetUVW());
  }
  std::vector<int> alike = {int(Island(0)), int(Island(1)), int(Island(2))};
  std::sort(alike.begin(), alike.end());
  EXPECT_EQ(Groups(output), (std::vector<std::vector<int>>{alike, {int(Island(3))}}));
}

TEST_F(CTaskTopoCopyTest, SelectSimilarFollowsOrientationAndAreaThreshold)
{
  LoadPieces({LShape(), Mirrored(LShape()), Scaled(LShape(), std::sqrt(1.5)), Scaled(LShape(), std::sqrt(1.2))});
  struct SCase
  {
    const char* name;
    std::vector<SParam> more;
    std::vector<unsigned int> pieces;
  };
  const SCase cases[] = {
    {"either way", {}, {1, 2, 3}},
    {"straight only", {{"Orientation", Text("Straight")}}, {2, 3}},
    {"mirrored only", {{"Orientation", Text("Symmetric")}}, {1}},
    {"both", {{"Orientation", Text("Both")}}, {1, 2, 3}},
    {"an unknown orientation allows neither", {{"Orientation", Text("Sideways")}}, {}},
    {"area within 10 %", {{"AreaThreshold", CRef(0.1)}}, {1, 3}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (unsigned int i = 0; i < Mesh().GetSubMeshsNB(); ++i)
      Mesh().GetSubMesh(i).UnSetProperty(CSubMesh::PROPERTY_SELECTED);
    std::vector<SParam> entries = c.more;
    entries.push_back({"ReferenceIslandIDs", Ints({int(Island(0))})});
    TopoCopy("SelectSimilarIslands", entries);
    std::vector<unsigned int> expected;
    for (const unsigned int piece : c.pieces)
      expected.push_back(Island(piece));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SelectedIslands(), expected);
  }
  // Without references given, the selected islands are the references.
  for (unsigned int i = 0; i < Mesh().GetSubMeshsNB(); ++i)
    Mesh().GetSubMesh(i).UnSetProperty(CSubMesh::PROPERTY_SELECTED);
  Mesh().GetSubMesh(Island(3)).SetProperty(CSubMesh::PROPERTY_SELECTED);
  TopoCopy("SelectSimilarIsland", {{"Orientation", Text("Straight")}});
  std::vector<unsigned int> expected = {Island(0), Island(2), Island(3)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SelectedIslands(), expected);
}

TEST_F(CTaskTopoCopyTest, EdgeSelectionCopiesSeamsToTheSimilarIslands)
{
  LoadPieces({LShape(), Mirrored(LShape()), F::QuadStrip(4)});
  // Nothing selected: nothing changes and every island is alone.
  const std::vector<std::uint64_t> before = Signature(Mesh());
  CRef output = TopoCopy("EdgeSelection", {});
  EXPECT_EQ(Signature(Mesh()), before);
  EXPECT_EQ(Groups(output).size(), 3u);

  // The L's inner corner seam: the sides between cells (0, 0)-(1, 0) and (0, 0)-(0, 1).
  const std::vector<std::pair<unsigned int, unsigned int>> seam = {{1, 5}, {4, 5}};
  for (const auto& [a, b] : seam)
    Mesh().GetEdge(Mesh().FindEdgeID(Vertex(0, a), Vertex(0, b))).SetProperty(CEdgeUV::PROPERTY_SELECTED);
  output = TopoCopy("EdgeSelection", {});
  for (const auto& [a, b] : seam)
    EXPECT_TRUE(Mesh().GetEdge(Mesh().FindEdgeID(Vertex(1, a), Vertex(1, b))).HasProperty(CEdgeUV::PROPERTY_SELECTED));
  EXPECT_EQ(EdgesWith(Mesh(), CEdgeUV::PROPERTY_SELECTED).size(), 4u);
  EXPECT_EQ(Groups(output).size(), 2u);
  Undo();
  EXPECT_EQ(EdgesWith(Mesh(), CEdgeUV::PROPERTY_SELECTED).size(), 2u);
}

TEST_F(CTaskTopoCopyTest, BadRequestsAndStopsChangeNothing)
{
  LoadPieces({LShape(), LShape()});
  EXPECT_THROW(CTaskTopoCopy(Params({})), CExNotFound);
  try {
    CTaskTopoCopy task(Params({{"Mode", Text("All")}}));
    ADD_FAILURE() << "no error";
  } catch (const CEx& error) {
    EXPECT_EQ(std::string(error.what()), "Unknown TopoCopy Mode");
  }
  const std::vector<std::uint64_t> before = Signature(Mesh());
  try {
    TopoCopy("CopyCoordinates", {{"ReferenceIslandIDs", Ints({0, 2})}});
    ADD_FAILURE() << "no error";
  } catch (const CEx& error) {
    EXPECT_EQ(std::string(error.what()), "The topology copy names reference island 2, but the mesh has 2 islands.");
  }
  EXPECT_EQ(Signature(Mesh()), before);

  // A stop asked before the search: no copy, every island alone.
  library.StopAskedCallback = [](const CTalvoUV&) { return true; };
  const CRef output = TopoCopy("CopyCoordinates", {{"ReferenceIslandIDs", Ints({int(Island(0))})}});
  library.StopAskedCallback = nullptr;
  EXPECT_EQ(Signature(Mesh()), before);
  EXPECT_EQ(Groups(output).size(), 2u);
}

}  // namespace
