#pragma once

#include "app/commands/JIXIDS.h"
#include "app/scripting/CBinderBase.h"

#include <functional>

// A binder whose value a function computes and whose writes another function takes; either may be
// empty (no update: the value stays of the given type with its default; no write: changes are
// ignored). It knows the id of the feature it serves once a registration call has given it one.
class CCustomBinder : public CBinderBase {
public:
  using UpdateFunction = std::function<void(CCustomBinder&)>;
  using UIToDataFunction = std::function<void(CCustomBinder&, const NJIX::CVal&)>;

  CCustomBinder(NJIX::VALTYPES type, UpdateFunction update, UIToDataFunction uiToData);
  CCustomBinder(const CCustomBinder& other);
  ~CCustomBinder() override;
  NJIX::CVal* Clone() const override;

  // The value the update function sets (of the type given at construction).
  NJIX::CVal& SetComputed() { return *m_value; }
  JIXIDS GetFeatureId() const { return m_featureId; }
  void SetFeatureId(JIXIDS id) { m_featureId = id; }

  void Update() override;
  void UIToData(const NJIX::CVal& value) override;

private:
  UpdateFunction m_updateFunction;
  UIToDataFunction m_uiToData;
  JIXIDS m_featureId = JIXID_NONE;
};
