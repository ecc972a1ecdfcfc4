#pragma once

#include <vector>

namespace NJIX {

class CProgress;
class CSubMesh;

// Cuts an island in two along a low-frequency vibration mode of its polygon graph: the polygons
// are split by the sign of each of the first eigenvectors of the dual Laplacian, splits whose two
// sides are each connected are kept, and the one with the shortest 3D frontier wins.
class CSpectralSegmentation
{
public:
  // Island-local edge ids (ascending) of the best split; empty for islands of at most two
  // polygons, a failed eigen-solve or no split into two connected sides. progress and display are
  // not used.
  static std::vector<unsigned int> Do(const CSubMesh& island, CProgress& progress, int vectorsNB, int display);
  // Connected groups of the polygons whose flag is false (across sides with a polygon behind).
  static int CountGroups(const CSubMesh& island, std::vector<bool> flags);
  // 3D length of the edges between polygons of different flags.
  static double FrontierLen(const CSubMesh& island, const std::vector<bool>& flags);
  // Those edges, ascending.
  static std::vector<unsigned int> FrontierEdgeSubID(const CSubMesh& island, const std::vector<bool>& flags);
};

}
