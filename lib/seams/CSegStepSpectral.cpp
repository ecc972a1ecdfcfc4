/*
 * Passes an island to the spectral segmentation and returns its cut edges unchanged, holding a
 * stop scope on the library above for the length of the solve.
 */
#include "lib/seams/CSegStepSpectral.h"

#include "lib/core/CVal.h"
#include "lib/flatten/NUnfoldStop.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/seams/CSpectralSegmentation.h"

namespace NJIX {

CSegStepSpectral::CSegStepSpectral() : CSegStep("Spectral", false) {}

CSegStepSpectral::~CSegStepSpectral() = default;

std::vector<unsigned int> CSegStepSpectral::Execute(CSubMesh& island, CProgress& progress, CVal& params)
{
  // An absent key passes -1 on as the display value.
  const int display = params.Exists("Auto.Spectral.Display") ? params.GetInt("Auto.Spectral.Display") : -1;
  // A stopped run drops its splits: the eigen-solve may end early.
  const NUnfoldStop::CScope stopScope(NUnfoldStop::LibraryAbove(island));
  return CSpectralSegmentation::Do(island, progress, params.GetInt("Auto.Spectral.Vectors"), display);
}

}
