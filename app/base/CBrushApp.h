#pragma once

#include "lib/core/CRef.h"
#include "lib/params/CTaskParamsBrush.h"

// The brush record of an application tool ("Vars.Brushes.*"): the library's brush plus
// "__PinMapEnabled" (bool, true), whether the stroke respects the pin map. Its Clone is the library
// brush's, which keeps "__PinMapEnabled" as an ordinary child.
class CBrushApp : public NJIX::CBrush {
public:
  // The library brush with `radius` and `pressure`, "Value" only when `value` is set and not of type
  // none, then "__PinMapEnabled" = true.
  CBrushApp(double radius, double pressure, NJIX::CRef value);
  CBrushApp(const CBrushApp& other) = default;
  ~CBrushApp() override;
};
