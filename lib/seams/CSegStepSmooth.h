#pragma once

#include "lib/core/CVector3.h"
#include "lib/seams/CSegStep.h"

#include <vector>

namespace NJIX {

// Two instances share one buffer of 3D positions: the storing one keeps the positions of every
// polygon corner at the start of its pass and smooths the islands, so the steps after it see a
// calmer shape; the restoring one, later in the pipeline, puts the stored positions back and
// clears the ratings made on the smoothed shape. Keys: "Auto.Smooth.Iterations" (int, half the
// number of sweeps), "Auto.Smooth.Force" (double, share of the way to the neighbours' mean per
// sweep), "Auto.Smooth.MapName" (optional, per-vertex weights held by the island; 1 without).
class CSegStepSmooth : public CSegStep
{
public:
  // The buffer is owned by the caller and outlives both instances.
  CSegStepSmooth(bool storing, std::vector<CVector3>* positions);
  ~CSegStepSmooth() override;

  // Storing: the buffer becomes the 3D position of every polygon corner, polygons in id order.
  // Restoring: the corners get them back and every polygon's ratings become unrated; CCodeEx "bad
  // node 3D vector size" when the corner count changed since.
  void Begin(CMultiMeshUV& mesh, CVal& params, std::unordered_set<unsigned int>& cutEdges) override;
  // Storing: 2 x "Auto.Smooth.Iterations" sweeps moving every interior vertex toward the mean of
  // its neighbours; border vertices stay. Restoring: nothing. No edges either way.
  std::vector<unsigned int> Execute(CSubMesh& island, CProgress& progress, CVal& params) override;

private:
  std::vector<CVector3>* m_positions;
  bool m_storing;
};

}
