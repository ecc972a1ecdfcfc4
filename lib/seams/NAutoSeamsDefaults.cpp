#include "lib/seams/NAutoSeamsDefaults.h"

#include <string>
#include <vector>

namespace NJIX {

namespace NAutoSeamsDefaults {

CRef PeltKeys(const SPeltOptions& o)
{
  CRef params(VT_TABLE);
  params->Add("Select", CRef(true));
  params->Add("ResetBefore", CRef(true));
  params->Add("WorkingSet", CRef(std::string("Visible")));
  params->Add("PrimType", CRef(std::string("Edge")));
  params->Add("ProtectMapName", CRef(std::string("Protect")));
  params->Add("FilterIslandVisible", CRef(true));
  params->Add("Auto", CRef(VT_TABLE));
  params->Add("Auto.Skeleton", CRef(VT_TABLE));
  if (o.openMesh)
    params->Add("Auto.Skeleton.Open", CRef(true));
  std::vector<int> levels;
  if (o.leafs)
    levels.push_back(1);
  if (o.branches)
    levels.push_back(2);
  if (o.trunk)
    levels.push_back(3);
  if (!levels.empty())
    params->Add("Auto.Skeleton.SegLevels", CRef(levels));
  if (o.linkHoles)
    params->Add("Auto.PipesCutter", CRef(true));
  if (o.cutHandles)
    params->Add("Auto.HandleCutter", CRef(true));
  if (o.openCylinders)
    params->Add("Auto.QuadLoopCutter", CRef(true));
  if (o.sizeLimiter)
    params->Add("Auto.SizeLimiter.LengthRatio", CRef(o.lengthRatio));
  if (o.bijectiver) {
    params->Add("Auto.StretchLimiter", CRef(true));
    params->Add("Auto.Quality", CRef(o.bijectiverMinQ));
  }
  if (o.reWeld) {
    params->Add("Auto.ReWeld.Threshold", CRef(o.reWeldThreshold));
    params->Add("Auto.ReWeld.PolyMax", CRef(o.reWeldPolyMax));
    params->Add("Auto.ReWeld.LenghtMax", CRef(o.reWeldLengthMax));
  }
  params->Add("Auto.StoreCoordsUVW", CRef(true));
  params->Add("Auto.FlatteningMode", CRef(0));
  CRef unfold(VT_TABLE);
  if (o.bijectiver)
    unfold->Add("StopIfZeroMix", CRef(true));
  unfold->Add("BorderIntersections", CRef(o.triangleFlipsAndOverlaps));
  unfold->Add("TriangleFlips", CRef(o.triangleFlipsAndOverlaps));
  params->Add("Auto.FlatteningUnfoldParams", unfold);
  return params;
}

}

}
