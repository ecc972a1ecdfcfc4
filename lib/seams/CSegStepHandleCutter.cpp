#include "lib/seams/CSegStepHandleCutter.h"

#include "lib/core/CLibStatus.h"
#include "lib/core/CVal.h"
#include "lib/seams/CGenusReduction.h"

namespace NJIX {

CSegStepHandleCutter::CSegStepHandleCutter() : CSegStep("Handle cutter", false) {}

CSegStepHandleCutter::~CSegStepHandleCutter() = default;

bool CSegStepHandleCutter::Condition(const CSubMesh& island) const
{
  return BadOverlap(island) || BadQ(island);
}

std::vector<unsigned int> CSegStepHandleCutter::Execute(CSubMesh& island, CProgress& progress, CVal& params)
{
  progress = 0.0;
  // A sphere with holes has no handle, and the sweep finds none there: on a large island it would
  // take seconds to say so. A sweep asked to show itself still runs.
  if (!params.Exists("__IteDisp") && CGenusReduction::IsSphereWithHoles(island)) {
    progress = 1.0;
    return {};
  }
  CGenusReduction sweep;
  std::vector<unsigned int> cut = sweep.Do(island, params);
  progress = 1.0;
  return cut;
}

}
