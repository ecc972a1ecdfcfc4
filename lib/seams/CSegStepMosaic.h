#pragma once

#include "lib/seams/CSegStep.h"

namespace NJIX {

// The pipeline step that cuts each overlapping or badly rated island into quasi-developable charts
// (CQuasiDevelopable). Keys, each optional: "ProtectMapName" (""), and under
// "Auto.QuasiDevelopable": "Developability" (0.8, the join threshold is 1 - value),
// "IslandPolyNBMin" (-1), "AreaMinRatio" (-1, <= 0 off), "FitCones" (false), "Straighten" (true),
// "IslandsNB" (-1, automatic).
class CSegStepMosaic : public CSegStep
{
public:
  CSegStepMosaic();
  ~CSegStepMosaic() override;

  // Only islands rated overlapping or of bad quality.
  bool Condition(const CSubMesh& island) const override;
  // The island edges between charts; CExBadType for a key of the wrong type.
  std::vector<unsigned int> Execute(CSubMesh& island, CProgress& progress, CVal& params) override;
};

}
