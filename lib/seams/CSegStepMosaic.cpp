/*
 * Reads the optional settings of the Mosaic step from params and hands the island to
 * CQuasiDevelopable, whose edge list is returned unchanged. The step itself only chooses which
 * islands to work on and with which values; how the charts are formed is decided in the segmenter.
 */
#include "lib/seams/CSegStepMosaic.h"

#include "lib/core/CVal.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/seams/CQuasiDevelopable.h"

#include <string>

namespace NJIX {

CSegStepMosaic::CSegStepMosaic() : CSegStep("Mosaic", false) {}

CSegStepMosaic::~CSegStepMosaic() = default;

bool CSegStepMosaic::Condition(const CSubMesh& island) const
{
  return BadOverlap(island) || BadQ(island);
}

std::vector<unsigned int> CSegStepMosaic::Execute(CSubMesh& island, CProgress& progress, CVal& params)
{
  // The three readers share one rule: a missing key gives the fallback, and only a present key is
  // converted.
  auto number = [&](const std::string& key, double fallback) {
    return params.Exists(key) ? params.GetDouble(key) : fallback;
  };
  auto integer = [&](const std::string& key, int fallback) { return params.Exists(key) ? params.GetInt(key) : fallback; };
  auto flag = [&](const std::string& key, bool fallback) { return params.Exists(key) ? params.GetBool(key) : fallback; };
  const std::string protect = params.Exists("ProtectMapName") ? params.GetString("ProtectMapName") : std::string();
  const double developability = number("Auto.QuasiDevelopable.Developability", 0.8);
  const int islandPolyNBMin = integer("Auto.QuasiDevelopable.IslandPolyNBMin", -1);
  const double areaMinRatio = number("Auto.QuasiDevelopable.AreaMinRatio", -1.0);
  const bool fitCones = flag("Auto.QuasiDevelopable.FitCones", false);
  const bool straighten = flag("Auto.QuasiDevelopable.Straighten", true);
  const int islandsNB = integer("Auto.QuasiDevelopable.IslandsNB", -1);

  CQuasiDevelopable segmenter(CTalvoUV::FindAbove(island.GetMeshUV()));
  // The join threshold runs against the key: the default 0.8 passes 1.0 - 0.8 = 0.2, so a higher
  // developability lowers it. Note that islandsNB goes before straighten here, although it is read
  // after it.
  return segmenter.Do(island, progress, 1.0 - developability, islandPolyNBMin, areaMinRatio, fitCones, islandsNB,
                      straighten, 10, protect);
}

}
