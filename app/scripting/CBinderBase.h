#pragma once

#include "lib/core/CRef.h"
#include "lib/core/CVal.h"

// What a control is tied to: a node of the value tree (so features hold it as an NJIX::CRef) that
// gives the value a control shows or a condition tests, and takes the value a control sets. UI
// thread only.
class CBinderBase : public NJIX::CVal {
public:
  CBinderBase() = default;
  CBinderBase(const CBinderBase& other) = default;
  ~CBinderBase() override = default;

  // The value brought up to date: Update(), then a copy of what it computed (a value of type none
  // when there is nothing to show).
  NJIX::CRef Value();
  // The value read as a condition: false for none, a bool as it is, true for anything else.
  bool IsOn();
  // Hands a control's value to the data side.
  virtual void UIToData(const NJIX::CVal& value) = 0;

protected:
  // The computed value; derived classes set it in Update().
  NJIX::CRef m_value;
};
