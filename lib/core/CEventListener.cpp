/*
 * Default behaviour of a listener node: the event handlers are empty, so a derived class overrides
 * just those it needs, and cloning gives a detached node.
 */
#include "lib/core/CEventListener.h"

namespace NJIX {

CEventListener::CEventListener(VALTYPES type, VALPROPS props) : CVal(type, props) {}

CEventListener::~CEventListener() = default;

CVal* CEventListener::Clone() const {
  // The parent link is cleared explicitly, so the copy never claims a place in the original's
  // tree.
  CEventListener* const clone = new CEventListener(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

void CEventListener::OnEventBeforeTask(CTalvoUV& /*library*/, CTask* /*task*/) {}

void CEventListener::OnEventAfterTask(CTalvoUV& /*library*/, CTask* /*task*/, CDataRepport& /*report*/) {}

void CEventListener::OnEventAfterTaskSummary(CVal& /*mesh*/, const STaskSummary& /*summary*/) {}

void CEventListener::OnEventUndo(CTalvoUV& /*library*/, CTask* /*task*/) {}

void CEventListener::OnEventRedo(CTalvoUV& /*library*/, CTask* /*task*/) {}

}
