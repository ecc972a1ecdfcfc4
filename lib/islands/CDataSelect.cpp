/*
 * Creates, assigns and clones the selection node, its table and plain fields alike.
 */
#include "lib/islands/CDataSelect.h"

namespace NJIX {

CDataSelect::CDataSelect() : CEventListener(VT_TABLE, VP_NONE) {}

CDataSelect& CDataSelect::operator=(const CDataSelect& other)
{
  if (this == &other)
    return *this;
  CVal::operator=(other);
  // A new field needs its own line here, unlike in the defaulted copy constructor.
  m_prevIslandSelection = other.m_prevIslandSelection;
  m_selectAnchor = other.m_selectAnchor;
  m_highlightAnchor = other.m_highlightAnchor;
  return *this;
}

CDataSelect::~CDataSelect() = default;

CVal* CDataSelect::Clone() const
{
  CDataSelect* const clone = new CDataSelect(*this);
  // Whatever parent the copy holds, the clone leaves without one.
  clone->SetParentPtr(nullptr);
  return clone;
}

}
