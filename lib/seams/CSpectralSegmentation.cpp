#include "lib/seams/CSpectralSegmentation.h"

#include "lib/core/CPrimIDs.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/topology/NGeoTopoSpectral.h"

#include <limits>

namespace NJIX {

namespace {

// Calls visit(edgeSubID, first polygon sub-id, second polygon sub-id) for every island edge with
// two or more triangles.
template <class Visit>
void ForSharedEdges(const CSubMesh& island, Visit visit)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = island.GetEdge(e);
    if (edge.GetTrisNB() < 2)
      continue;
    const unsigned int a = island.GetPolySubIDFromGlobID(mesh.GetTri(edge.GetTriID(0)).GetPolyID());
    const unsigned int b = island.GetPolySubIDFromGlobID(mesh.GetTri(edge.GetTriID(1)).GetPolyID());
    if (a < island.GetPolysNB() && b < island.GetPolysNB())
      visit(e, a, b);
  }
}

}  // namespace

std::vector<unsigned int> CSpectralSegmentation::Do(const CSubMesh& island, CProgress&, int vectorsNB, int)
{
  const unsigned int polyCount = island.GetPolysNB();
  if (polyCount <= 2 || vectorsNB <= 0)
    return {};
  NGeoTopo::MeshTools::SpectralMatrix laplacian;
  NGeoTopo::MeshTools::LaplacianDualMatrix(island, laplacian);
  Eigen::MatrixXd vectors;
  if (NGeoTopo::MeshTools::EigenVectors(laplacian, unsigned(vectorsNB), vectors) != 0 || vectors.cols() == 0)
    return {};

  std::vector<bool> best;
  double shortest = std::numeric_limits<double>::max();
  std::vector<bool> side(polyCount);
  std::vector<bool> otherSide(polyCount);
  for (Eigen::Index column = 0; column < vectors.cols(); ++column) {
    for (unsigned int t = 0; t < polyCount; ++t) {
      side[t] = vectors(t, column) > 0.0;
      otherSide[t] = !side[t];
    }
    // Each side connected and neither empty: one group off the side and one on it.
    if (CountGroups(island, side) != 1 || CountGroups(island, otherSide) != 1)
      continue;
    const double length = FrontierLen(island, side);
    if (best.empty() || length < shortest) {
      shortest = length;
      best = side;
    }
  }
  return best.empty() ? std::vector<unsigned int>() : FrontierEdgeSubID(island, best);
}

int CSpectralSegmentation::CountGroups(const CSubMesh& island, std::vector<bool> flags)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  int groups = 0;
  std::vector<unsigned int> stack;
  for (unsigned int start = 0; start < island.GetPolysNB() && start < flags.size(); ++start) {
    if (flags[start])
      continue;
    ++groups;
    flags[start] = true;
    stack.assign(1, start);
    while (!stack.empty()) {
      const CPolyUV& poly = island.GetPoly(stack.back());
      stack.pop_back();
      for (unsigned int k = 0; k < poly.GetEdgesNB(); ++k) {
        const unsigned int acrossID = poly.GetPolyID(k);
        if (acrossID == NO_PRIM_ID || acrossID >= mesh.GetPolysNB() || !island.IsPolyIDOnSubMesh(acrossID))
          continue;
        const unsigned int across = island.GetPolySubIDFromGlobID(acrossID);
        if (across < flags.size() && !flags[across]) {
          flags[across] = true;
          stack.push_back(across);
        }
      }
    }
  }
  return groups;
}

double CSpectralSegmentation::FrontierLen(const CSubMesh& island, const std::vector<bool>& flags)
{
  double length = 0.0;
  ForSharedEdges(island, [&](unsigned int e, unsigned int a, unsigned int b) {
    if (flags[a] != flags[b])
      length += island.GetEdge(e).GetLen(true);
  });
  return length;
}

std::vector<unsigned int> CSpectralSegmentation::FrontierEdgeSubID(const CSubMesh& island,
                                                                   const std::vector<bool>& flags)
{
  std::vector<unsigned int> edges;
  ForSharedEdges(island, [&](unsigned int e, unsigned int a, unsigned int b) {
    if (flags[a] != flags[b])
      edges.push_back(e);
  });
  return edges;
}

}
