#pragma once

#include "lib/seams/CSegStep.h"

namespace NJIX {

// "Ske": cuts each island that is not good along its skeleton: contraction, skeleton graph, the
// outlines of the nodes within each level of "Auto.Skeleton.SegLevels" (from the leaves, or from
// the root with "Auto.Skeleton.FromRoot"; selection type "Auto.Skeleton.InternalType"), group
// borders smoothed "Auto.Skeleton.Smooth" times; with "Auto.Skeleton.Open" the extremities of the
// contracted shape are linked by a network of cheapest paths, which opens the island like a pelt.
class CSegStepSkeleton : public CSegStep
{
public:
  CSegStepSkeleton();
  ~CSegStepSkeleton() override;

  bool Condition(const CSubMesh& island) const override;
  // Island-local edges; an edge may come more than once.
  std::vector<unsigned int> Execute(CSubMesh& island, CProgress& progress, CVal& params) override;
};

// "SkeletonUnoverlap": cuts by one skeleton level and keeps only the groups holding an overlapping
// polygon; after more than seven passes it cuts three times deeper.
class CSegStepSkeletonUnoverlap : public CSegStep
{
public:
  explicit CSegStepSkeletonUnoverlap(int level = 0);
  ~CSegStepSkeletonUnoverlap() override;

  bool Condition(const CSubMesh& island) const override;
  std::vector<unsigned int> Execute(CSubMesh& island, CProgress& progress, CVal& params) override;

private:
  int m_level;
};

}
