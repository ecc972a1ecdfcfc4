#pragma once

#include "lib/seams/CSegStep.h"

namespace NJIX {

// "Spectral": splits each island in two with CSpectralSegmentation over "Auto.Spectral.Vectors"
// eigenvectors ("Auto.Spectral.Display" is passed through).
class CSegStepSpectral : public CSegStep
{
public:
  CSegStepSpectral();
  ~CSegStepSpectral() override;

  std::vector<unsigned int> Execute(CSubMesh& island, CProgress& progress, CVal& params) override;
};

}
