/*
 * Reads a binder through its derived Update(), so both Value() and IsOn() work on a freshly
 * computed value.
 */
#include "app/scripting/CBinderBase.h"

NJIX::CRef CBinderBase::Value()
{
  Update();
  return m_value ? NJIX::CRef(m_value->Clone()) : NJIX::CRef(NJIX::VT_NONE);
}

bool CBinderBase::IsOn()
{
  const NJIX::CRef value = Value();
  if (value->GetType() == NJIX::VT_NONE)
    return false;
  if (value->GetType() == NJIX::VT_BOOL)
    return value->GetBool();
  return true;
}
