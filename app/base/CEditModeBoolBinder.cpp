/*
 * Derives one bool from the edit mode by testing five of its keys against bit masks. The
 * constructor fills only the element mask; owners set the others directly, and Update reads them
 * afresh.
 */
#include "app/base/CEditModeBoolBinder.h"

#include "app/base/CAppData.h"
#include "lib/core/CEx.h"

CEditModeBoolBinder::CEditModeBoolBinder(CEditMode::ELEMENTMODES first, CEditMode::ELEMENTMODES second,
                                         CEditMode::ELEMENTMODES third)
    : NJIX::CVal(false)
{
  for (const int mode : {int(first), int(second), int(third)}) {
    if (mode == -1)
      continue;
    // The first mode replaces kAny by 0, as OR-ing into -1 would leave all bits set. Modes 1 and 3
    // give 2 | 8 = 10.
    elementMask = (elementMask == kAny ? 0 : elementMask) | int(1u << (unsigned(mode) & 31u));
  }
}

CEditModeBoolBinder::~CEditModeBoolBinder() = default;

NJIX::CVal* CEditModeBoolBinder::Clone() const
{
  auto* copy = new CEditModeBoolBinder(*this);
  copy->SetParentPtr(nullptr);
  return copy;
}

void CEditModeBoolBinder::Update()
{
  const CEditMode& editMode = CAppData::GetEditMode();
  // Bit m of the mask, m taken modulo 32 (a negative mode wraps instead of shifting out of range).
  const auto admits = [&](int mask, const char* key) {
    return mask == kAny || (unsigned(mask) & (1u << (unsigned(editMode.GetInt(key)) & 31u))) != 0;
  };
  bool result = true;
  // `admits` stands left of &&, so a tested key is still read, and its type checked, after an
  // earlier mismatch.
  result = admits(toolMask, "ToolMode") && result;
  result = admits(elementMask, "ElementMode") && result;
  result = admits(axisMask, "AxisEnableMode") && result;
  result = admits(centerMask, "CenterMode") && result;
  result = admits(boundingBoxMask, "BoundingBoxMode") && result;
  if (GetType() != NJIX::VT_BOOL)
    throw NJIX::CExBadType("", NJIX::VT_BOOL, GetType());
  SetBool() = invert ? !result : result;
}
