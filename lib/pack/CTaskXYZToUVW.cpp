#include "lib/pack/CTaskXYZToUVW.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CTransform.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"

#include <numeric>
#include <string>
#include <vector>

namespace NJIX {

namespace {

const std::string kTaskName = "XYZ to UVW";

CTaskXYZToUVWParams Validated(const CRef& params)
{
  return params ? CTaskXYZToUVWParams(*params) : CTaskXYZToUVWParams(VP_ADDDEFAULT);
}

}  // namespace

CTaskXYZToUVW::CTaskXYZToUVW(const CRef& params)
    : CTask(TASKDATA_COORDS, kTaskName, true), m_params(Validated(params))
{
}

CTaskXYZToUVW::CTaskXYZToUVW(const CTaskXYZToUVW& other) = default;

CTaskXYZToUVW::~CTaskXYZToUVW() = default;

CVal* CTaskXYZToUVW::Clone() const
{
  CTaskXYZToUVW* const clone = new CTaskXYZToUVW(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

void CTaskXYZToUVW::Do(CTalvoUV& library)
{
  CTask::Do(library);
  // The placement moves hidden islands too: the snapshot covers every island, not only the
  // visible ones the coordinate kind takes by default.
  std::vector<std::uint32_t> everyIsland(library.GetMultiMesh().GetSubMeshsNB());
  std::iota(everyIsland.begin(), everyIsland.end(), 0u);
  StoreUndoCoordinates(library, &everyIsland);
  Task(library);
  CTask::EndDo(library);
}

void CTaskXYZToUVW::Task(CTalvoUV& library)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  const std::string& workingSet = m_params.GetString(CVal::PathOf(T_XYZTOUVW_WORKING_SET));
  const std::vector<unsigned int> islands = mesh.WorkingSetIDs(workingSet);
  const IWS bits = CMultiMeshUV::StrToWorkingSetFlags(workingSet);
  const bool rescale = m_params.Enabled(CVal::PathOf(T_XYZTOUVW_RESCALE));
  if (islands.empty()) {
    if (!rescale) {
      SetOutput(CRef(VT_TABLE));
      GetOutput()->Add("BBoxUV", CRef(CBox3D()));
    }
    return;
  }

  for (const unsigned int islandID : islands)
    mesh.GetSubMesh(islandID).Copy3DToUV();
  const CBox3D box = std::as_const(mesh).GetBBox(islands, false);

  if (rescale) {
    const CBox3D tile(0.0, 1.0, 0.0, 1.0, -0.5, 0.5);
    mesh.Transform(CBoxTransform3(box.Cubify(), tile), islands);
    return;
  }

  // Only u and v move: shifting w would wipe the marker that keeps copies of z = 0 from looking
  // flattened, and would lift flattened islands elsewhere off w = 0.
  mesh.Transform(CTransform2(CVector2(-box.GetXMin(), -box.GetYMin())));
  SetOutput(CRef(VT_TABLE));
  GetOutput()->Add("BBoxUV", CRef(std::as_const(mesh).GetBBox(false, bits)));
}

}
