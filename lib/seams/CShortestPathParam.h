#pragma once

#include <vector>

namespace NJIX {

// Path-weighting settings of the seam path searches (network selection, pipe cutter): the three
// factors go to NGeoTopo::EdgesTools::ComputeEdgesWeights, which makes edges cheaper by them.
// Every caller of the program uses 0.3, 0.9, 0.9.
struct CShortestPathParam
{
  // Edges along straight runs through the linked vertices are cheaper by this fraction.
  double m_LoopFactor = 0.3;
  // Edges are cheaper in proportion to their dihedral angle, by at most this fraction.
  double m_SharpFactor = 0.9;
  // Edges on the symmetry plane are cheaper by this fraction while the plane is enabled.
  double m_SymFactor = 0.9;
  // Island-local edge ids a path must not take (network selection only).
  std::vector<unsigned int> m_ForbiddenEdges;
  // Island-local edge ids made cheaper by the fraction 0.999 (repeats count).
  std::vector<unsigned int> m_PreferredEdges;
};

}
