#pragma once

#include "lib/seams/CSegStep.h"

namespace NJIX {

// "Gusset": cuts the cheapest line from the most curved vertex of an island (largest 3D angle
// defect) to its border loop, so a cap that cannot lie flat opens like a dart.
class CSegStepGusset : public CSegStep
{
public:
  CSegStepGusset();
  ~CSegStepGusset() override;

  // Only islands of bad quality.
  bool Condition(const CSubMesh& island) const override;
  std::vector<unsigned int> Execute(CSubMesh& island, CProgress& progress, CVal& params) override;
};

}
