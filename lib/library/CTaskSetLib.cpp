#include "lib/library/CTaskSetLib.h"

#include "lib/core/CEx.h"
#include "lib/library/CTalvoUV.h"
#include "lib/params/CTaskParams.h"
#include "lib/core/TaskConstants.h"

#include <string>
#include <utility>

namespace NJIX {

// ---------------------------------------------------------------- parameters

CRef CTaskSetLibParams::Definition() {
  return NTaskParams::BuildDefinition({T_SET_LIB_DATA_PATH, T_SET_LIB_DATA_VALUE, T_SET_LIB_MERGING_POLICY});
}

std::string CTaskSetLibParams::Brief() { return "Merge a value into internal data"; }

CTaskSetLibParams::CTaskSetLibParams(const CVal& given) : CVal(*NTaskParams::Validate(Definition(), given)) {}

CTaskSetLibParams::CTaskSetLibParams(VALPROPS mask) : CVal(*NTaskParams::Filter(Definition(), mask)) {}

CTaskSetLibParams::~CTaskSetLibParams() = default;

CVal* CTaskSetLibParams::Clone() const { return NTaskParams::CloneRecord(*this); }

// ---------------------------------------------------------------- task

CTaskSetLib::CTaskSetLib(CRef params) : CTask(TASKDATA_NONE, "Set", true) {
  Add("Params", params ? CRef(new CTaskSetLibParams(*params)) : CRef(new CTaskSetLibParams(VP_ADDDEFAULT)));
}

CTaskSetLib::CTaskSetLib(const CTaskSetLib& other)
    : CTask(other), m_previous(other.m_previous ? CRef(other.m_previous->Clone()) : CRef()) {}

CTaskSetLib::~CTaskSetLib() = default;

CVal* CTaskSetLib::Clone() const {
  CTaskSetLib* const clone = new CTaskSetLib(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

void CTaskSetLib::Do(CTalvoUV& library) {
  CTask::Do(library);
  const CVal& params = GetParams();
  // An empty path would address the library node itself, which a merge result cannot replace.
  if (!params.Exists(T_SET_LIB_DATA_PATH) || params.GetString(T_SET_LIB_DATA_PATH).empty())
    throw CEx("The set task needs a \"DataPath\" naming the value to change.");
  if (!params.Exists(T_SET_LIB_DATA_VALUE))
    throw CEx("The set task needs a \"DataValue\" to merge into '" + params.GetString(T_SET_LIB_DATA_PATH) + "'.");
  const std::string path = params.GetString(T_SET_LIB_DATA_PATH);
  CRef current = std::as_const(library).Ref(path);
  if (!current) throw CExNotFound(path);
  const CRef::MERGES policy = params.Exists(T_SET_LIB_MERGING_POLICY)
                                  ? static_cast<CRef::MERGES>(params.GetInt(T_SET_LIB_MERGING_POLICY))
                                  : kDefaultPolicy;

  // The merge may write into the present value itself, so the copy for undo is taken first; the
  // parameter's value is copied too, so that a redo merges exactly what the first run merged.
  CRef previous(current->Clone());
  CRef merged = CRef::Merge(current, CRef(params.Get(T_SET_LIB_DATA_VALUE).Clone()), policy);
  if (!merged) throw CEx("Merging the value into '" + path + "' gave no value: nothing was changed.");
  library.Add(path, std::move(merged), true);
  m_previous = std::move(previous);
  CTask::EndDo(library);
}

void CTaskSetLib::Undo(CTalvoUV& library) {
  if (!m_previous) JIX_CODE_EX("No previous value available for undo");
  // A copy goes back, so the kept value stays as it was for a later undo.
  library.Add(GetParams().GetString(T_SET_LIB_DATA_PATH), CRef(m_previous->Clone()), true);
}

void CTaskSetLib::Redo(CTalvoUV& library) { Do(library); }

}
