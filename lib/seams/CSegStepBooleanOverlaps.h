#pragma once

#include "lib/seams/CSegStep.h"

namespace NJIX {

// "Boolean Overlap": cuts out of a flattened island the groups of polygons rated overlapping, so
// the pieces lie apart after the next flattening.
class CSegStepBooleanOverlaps : public CSegStep
{
public:
  CSegStepBooleanOverlaps();
  ~CSegStepBooleanOverlaps() override;

  // Only islands not rated free of overlaps.
  bool Condition(const CSubMesh& island) const override;
  // Advanced.
  std::vector<unsigned int> Execute(CSubMesh& island, CProgress& progress, CVal& params) override;
  // The connected groups of overlapping polygons, each cut out along its inner boundary unless it
  // is the nearest partner of an earlier group.
  std::vector<unsigned int> Advanced(CSubMesh& island, CProgress& progress, CVal& params);
  // Every side between an overlapping polygon and one that is not.
  std::vector<unsigned int> Simple(CSubMesh& island, CProgress& progress, CVal& params);
};

}
