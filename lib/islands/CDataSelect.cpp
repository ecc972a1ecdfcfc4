#include "lib/islands/CDataSelect.h"

namespace NJIX {

CDataSelect::CDataSelect() : CEventListener(VT_TABLE, VP_NONE) {}

CDataSelect::~CDataSelect() = default;

CVal* CDataSelect::Clone() const
{
  CDataSelect* const clone = new CDataSelect(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

}
