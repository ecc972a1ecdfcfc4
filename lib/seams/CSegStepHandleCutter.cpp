#include "lib/seams/CSegStepHandleCutter.h"

#include "lib/core/CLibStatus.h"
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
  CGenusReduction sweep;
  std::vector<unsigned int> cut = sweep.Do(island, params);
  progress = 1.0;
  return cut;
}

}
