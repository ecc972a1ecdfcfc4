#pragma once

#include "app/base/CEditMode.h"
#include "lib/core/CVal.h"

// A computed bool that follows the application's edit mode ("Vars.EditMode"): true when every
// tested key of the edit mode is admitted by its mask, negated when `invert` is set. Panels use it
// as a control's displayed state or as its visible-if / enable-if condition. It has no
// dependencies, so each typed read recomputes it. UI thread only (it reads "Vars").
class CEditModeBoolBinder : public NJIX::CVal {
public:
  // A mask that tests nothing.
  static constexpr int kAny = -1;

  // --- construction
  // Every mask kAny except the element mask: the OR of (1 << mode) over the given modes that are
  // not -1 (all three -1: the element mask stays kAny).
  CEditModeBoolBinder(CEditMode::ELEMENTMODES first, CEditMode::ELEMENTMODES second = static_cast<CEditMode::ELEMENTMODES>(-1),
                      CEditMode::ELEMENTMODES third = static_cast<CEditMode::ELEMENTMODES>(-1));
  CEditModeBoolBinder(const CEditModeBoolBinder& other) = default;
  ~CEditModeBoolBinder() override;
  using NJIX::CVal::operator=;
  NJIX::CVal* Clone() const override;

  // Recomputes the value from the application's edit mode: CExBadType naming the key when a tested
  // child is no int, CExBadType with an empty path when this node is no longer a bool.
  void Update() override;

  // --- masks: bit (1 << mode) admits that mode (mode taken modulo 32); kAny skips the key
  int toolMask = kAny;        // over "ToolMode"
  int elementMask = kAny;     // over "ElementMode"
  int axisMask = kAny;        // over "AxisEnableMode"
  int boundingBoxMask = kAny; // over "BoundingBoxMode"
  int centerMask = kAny;      // over "CenterMode"
  bool invert = false;
};
