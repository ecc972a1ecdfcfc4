#include "lib/select/CTaskSetSymPlane.h"

#include "lib/core/CEx.h"
#include "lib/core/CTable.h"
#include "lib/core/CVector3.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"

#include <typeinfo>

namespace NJIX {

namespace {

const std::string kTaskName = "SetSymPlane";

CSymPlane Validated(const CRef& params)
{
  CSymPlane plane(false, CSymPlane::Definition()->GetDouble("Threshold"));
  if (!params)
    return plane;
  const CRef settings = CRef::ValidateParams(CSymPlane::Definition(), params);
  // A zero normal reflects every point onto itself: all vertices would pair with themselves.
  if (settings->GetBool("Enabled") && settings->GetInt("EdgeID") == -1 &&
      settings->GetVector3D("Normal").NormSquared() == 0.0)
    throw CEx("The symmetry plane needs a \"Normal\" that is not the zero vector.");
  plane.CVal::operator=(*settings);
  return plane;
}

}  // namespace

CTaskSetSymPlane::CTaskSetSymPlane(const CRef& params)
    : CTask(TASKDATA_MESH | TASKDATA_SYMMETRY, kTaskName, true), m_plane(Validated(params))
{
}

CTaskSetSymPlane::CTaskSetSymPlane(const CTaskSetSymPlane& other) = default;

CTaskSetSymPlane::~CTaskSetSymPlane() = default;

CVal* CTaskSetSymPlane::Clone() const
{
  CTaskSetSymPlane* const clone = new CTaskSetSymPlane(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

void CTaskSetSymPlane::Do(CTalvoUV& library)
{
  CTask::Do(library);
  Task(library);
}

void CTaskSetSymPlane::Redo(CTalvoUV& library) { Task(library); }

void CTaskSetSymPlane::Task(CTalvoUV& library)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  // Both nodes are checked before the settings change, so a foreign node leaves the mesh as it was.
  if (dynamic_cast<const CSymPlane*>(mesh.Ref("SymPlane").Ptr()) == nullptr ||
      dynamic_cast<const CDataSym*>(mesh.Ref("DataSym").Ptr()) == nullptr)
    throw std::bad_cast();
  CSymPlane& plane = mesh.SetAs<CSymPlane>("SymPlane");
  plane.CVal::operator=(m_plane);
  // The children arrive as copies carrying the task's stamps; fresh stamps make every reader of
  // the settings recompute, even when the settings equal the earlier ones.
  CTable& fields = plane.SetTable();
  for (std::size_t k = 0; k < fields.Size(); ++k)
    if (CRef& field = fields.SetAt(k))
      field->SetVersion()++;
  mesh.SetAs<CDataSym>("DataSym").UpdatePropertyFlags();
}

}
