#pragma once

#include "lib/seams/CSegStep.h"

namespace NJIX {

// "Box": files every polygon under the axis direction its 3D normal faces most (+X "XP", +Y "YP",
// +Z "ZP", -X "XM", -Y "YM", -Z "ZM", the first on ties) and cuts between polygons of different
// directions. "Auto.Box.ActiveEdges" (strings, optional) limits the cuts to the pairs its texts
// name: an edge is returned once for every text holding both names (so possibly twice).
class CSegStepBox : public CSegStep
{
public:
  CSegStepBox();
  ~CSegStepBox() override;

  // Only islands rated overlapping or of bad quality.
  bool Condition(const CSubMesh& island) const override;
  std::vector<unsigned int> Execute(CSubMesh& island, CProgress& progress, CVal& params) override;
};

}
