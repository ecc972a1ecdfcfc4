/*
 * Forwards a binder's refresh and its incoming writes to two stored functions, and does nothing
 * where the function is empty.
 */
#include "app/scripting/CCustomBinder.h"

CCustomBinder::CCustomBinder(NJIX::VALTYPES type, UpdateFunction update, UIToDataFunction uiToData)
    : m_updateFunction(std::move(update)), m_uiToData(std::move(uiToData))
{
  m_value = NJIX::CRef(type);
}

CCustomBinder::CCustomBinder(const CCustomBinder& other)
    : CBinderBase(other), m_updateFunction(other.m_updateFunction), m_uiToData(other.m_uiToData),
      m_featureId(other.m_featureId)
{
  // Cloned rather than shared, so that a result computed for one binder does not show up in its
  // copy.
  m_value = NJIX::CRef(other.m_value->Clone());
}

CCustomBinder::~CCustomBinder() = default;

NJIX::CVal* CCustomBinder::Clone() const { return new CCustomBinder(*this); }

void CCustomBinder::Update()
{
  if (m_updateFunction)
    m_updateFunction(*this);
}

void CCustomBinder::UIToData(const NJIX::CVal& value)
{
  if (m_uiToData)
    m_uiToData(*this, value);
}
