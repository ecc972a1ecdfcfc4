#pragma once

#include "lib/seams/CSegStep.h"

#include <vector>

namespace NJIX {

// The pipeline step "Pipe cutter": opens tubes and holed parts by joining every border and
// virtual-border loop of an island with seams (CPipesCutter, weights 0.3, 0.9, 0.9). On a
// symmetric working mesh it also cuts along the island's symmetry-plane pieces except the largest.
class CSegStepPipeCutter : public CSegStep
{
public:
  CSegStepPipeCutter();
  ~CSegStepPipeCutter() override;

  // Two or more border loops, or an edge on the symmetry plane (0x8000).
  bool Condition(const CSubMesh& island) const override;
  // The edges of the smaller symmetry-plane pieces, then the joining paths of CPipesCutter with the
  // protect map named by "ProtectMapName".
  std::vector<unsigned int> Execute(CSubMesh& island, CProgress& progress, CVal& params) override;
};

}
