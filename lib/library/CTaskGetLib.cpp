/*
 * Answers a read request on the library tree by sharing handles to existing nodes, so whoever
 * changes the output changes the library's own values. The whole task happens in Do, which also
 * closes itself with the base EndDo.
 */
#include "lib/library/CTaskGetLib.h"

#include "lib/core/CEx.h"
#include "lib/library/CTalvoUV.h"
#include "lib/params/CTaskParams.h"
#include "lib/core/TaskConstants.h"

#include <string>
#include <utility>

namespace NJIX {

CTaskGetLib::CTaskGetLib(CRef params) : CTask(TASKDATA_NONE, TN_GET, false) {
  Add("Params", params ? CRef(new CTaskGetParams(*params)) : CRef(new CTaskGetParams(VP_ADDDEFAULT)));
}

CTaskGetLib::CTaskGetLib(const CTaskGetLib& other) = default;

CTaskGetLib::~CTaskGetLib() = default;

CVal* CTaskGetLib::Clone() const {
  CTaskGetLib* const clone = new CTaskGetLib(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

void CTaskGetLib::Do(CTalvoUV& library) {
  CTask::Do(library);
  const CVal& params = GetParams();
  // An absent path and an empty one both lead to the listing of the top-level children.
  const std::string path = params.Exists(T_GET_PATH) ? params.GetString(T_GET_PATH) : std::string();
  if (!path.empty()) {
    CRef found = std::as_const(library).Ref(path);
    // Throwing here leaves the earlier output in place and skips EndDo.
    if (!found) throw CExNotFound(path);
    SetOutput(std::move(found));
  } else {
    CRef all(VT_TABLE);
    CTable& table = all->SetTable();
    // Not linked: the children stay the library's.
    for (const CTable::CElem& child : std::as_const(library).GetTable().GetElems())
      table.Append(child.GetName(), child.Ref(), false);
    SetOutput(std::move(all));
  }
  CTask::EndDo(library);
}

}
