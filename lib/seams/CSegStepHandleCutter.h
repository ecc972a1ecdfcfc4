#pragma once

#include "lib/seams/CSegStep.h"

namespace NJIX {

// "Handle cutter": opens the handles of each island not yet rated good with the front sweep of
// CGenusReduction.
class CSegStepHandleCutter : public CSegStep
{
public:
  CSegStepHandleCutter();
  ~CSegStepHandleCutter() override;

  // Only islands rated overlapping or of bad quality.
  bool Condition(const CSubMesh& island) const override;
  std::vector<unsigned int> Execute(CSubMesh& island, CProgress& progress, CVal& params) override;
};

}
