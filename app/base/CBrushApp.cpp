/*
 * Adds the pin-map switch after the library brush has laid down its children.
 */
#include "app/base/CBrushApp.h"

CBrushApp::CBrushApp(double radius, double pressure, NJIX::CRef value) : NJIX::CBrush(radius, pressure, std::move(value))
{
  Add("__PinMapEnabled", NJIX::CRef(true));
}

CBrushApp::~CBrushApp() = default;
