#pragma once

#include "lib/core/CMVector.h"

#include <unordered_set>
#include <vector>

namespace NJIX {

class CSubMesh;

// Straightens the borders between groups of an island's polygons: a polygon that touches exactly
// one other group and shares more border length with it than with its own group (and the mesh
// border) moves into it, so saw-tooth borders become shorter before they turn into seams.
class CGroupSmoother
{
public:
  using TLocalGroups = std::vector<std::unordered_set<unsigned int>>;
  static constexpr unsigned int NO_NEIGHBOUR = 0xFFFFFFFEu;

  // One pass over every group in index order; groups of island-local polygon ids.
  void Smooth(const CSubMesh& island, const TLocalGroups& in, TLocalGroups& out);
  // The same on groups of global polygon ids; in and out may be one vector.
  void Smooth(const CSubMesh& island, const std::vector<std::vector<unsigned int>>& in,
              std::vector<std::vector<unsigned int>>& out);

  void SmoothGroup(unsigned int group);
  // How many other groups the polygon touches (0 or 1 by edge count, else distinct groups).
  unsigned int CountConnections(unsigned int poly) const;
  // More of its edge length borders other groups than its own group and the mesh border.
  bool ShouldExchange(unsigned int poly) const;
  void ExchangePoly(unsigned int poly, unsigned int group);

private:
  std::vector<unsigned int> m_GroupOfPoly;
  std::vector<CMVector<4u, unsigned int>> m_Neighbours;
  std::vector<CMVector<4u, double>> m_Lengths;
  TLocalGroups m_Groups;
};

}
