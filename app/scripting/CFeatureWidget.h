#pragma once

#include "app/scripting/CFeature.h"

#include <cfloat>
#include <climits>

#include "app/base/AppTools.h"

// The child feature a registration call makes: a feature plus its icon cell and the limits of a
// numeric field.
class CFeatureWidget : public CFeature {
public:
  CFeatureWidget() = default;

  // The icon saved as "feat_<scripting name>_<id>.png" in `folder`, as an <img> line naming the file
  // (the page lies in the same folder). A picture that could not be saved stays a broken image.
  std::string GenerateHTMLHelpGraphicRepresentation(const std::string& folder,
                                                    const HelpPictureSaver& pictures) const override;
  // Writes the bound value into every control of the feature, reading it afresh for each one (a
  // value of type none, a path that does not exist, leaves the controls as they are); then gives
  // the colour-map legends a fresh copy of the filler, up to the first one not shown.
  void DataToUI() override;

  // A 32-pixel cell of the icon mosaic; -1, -1 for none.
  int iconColumn = -1;
  int iconRow = -1;
  int iconSubPart = 0;
  // Real fields: hard limits, the range the control offers and its step.
  double minimum = -DBL_MAX;
  double maximum = DBL_MAX;
  double uiMinimum = -DBL_MAX;
  double uiMaximum = DBL_MAX;
  double increment = 0.01;
  // Integer fields.
  int intMinimum = INT_MIN;
  int intMaximum = INT_MAX;
  int intUiMinimum = INT_MIN;
  int intUiMaximum = INT_MAX;
  // A colour-map legend's filler (empty for other kinds).
  ColorMapFiller colorMapFiller;
};
