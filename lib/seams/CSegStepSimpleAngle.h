#pragma once

#include "lib/seams/CSegStep.h"

namespace NJIX {

// "Hard Edges": cuts the edges whose dihedral angle in 3D is strictly above
// "Auto.SharpEdges.AngleMin" degrees; polygon diagonals never.
class CSegStepSimpleAngle : public CSegStep
{
public:
  CSegStepSimpleAngle();
  ~CSegStepSimpleAngle() override;

  // Only islands rated overlapping or of bad quality.
  bool Condition(const CSubMesh& island) const override;
  std::vector<unsigned int> Execute(CSubMesh& island, CProgress& progress, CVal& params) override;
};

}
