/*
 * Imports a mesh on the worker and turns the library's result into output keys for the rest of the
 * application. Pre() has to run first, because it stores the 3D working set that LoadSucceeded()
 * uses for the focus box. An import can fail by exception or by an error inside "LibOutput", and
 * both ways put the unsaved-work flag back.
 */
#include "app/commands/CCommandLoad.h"

#include "app/base/CAppData.h"
#include "lib/core/CBox3D.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"

#include <utility>

namespace {

// The import's warning that the mesh had topology errors it mended: its records are shown by the
// publisher, not in a box.
constexpr int kTopologyWarning = 6;

}

CCommandLoad::CCommandLoad(NJIX::CRef params)
    : CCommand(LIB_TASK_DO), NJIX::CTaskImport(std::move(params))
{
}

CCommandLoad::CCommandLoad(const CCommandLoad& other) = default;

CCommandLoad::~CCommandLoad() = default;

CCommandLoad* CCommandLoad::Clone() const
{
  CCommandLoad* const clone = new CCommandLoad(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

NJIX::CRef CCommandLoad::Build(const NJIX::CRef& params)
{
  return NJIX::CRef(static_cast<NJIX::CTask*>(new CCommandLoad(params)));
}

void CCommandLoad::Pre()
{
  m_3DWorkingSet = CAppData::GetWorkingSetFlags(CAppData::VIEWPORT_3D, false, false);
}

void CCommandLoad::WorkingThread(NJIX::CRef task)
{
  // A load that fails changes nothing, the unsaved-work flag included.
  const bool unsaved = UnSavedWork;
  try {
    CCommand::WorkingThread(std::move(task));
  } catch (...) {
    UnSavedWork = unsaved;
    throw;
  }
  NJIX::CRef output = GetCommandOutput();
  const NJIX::CRef result = output->Ref("LibOutput");
  // This failure arrives as a normal return, so the report and markers are cleared here by hand.
  if (NJIX::CTalvoUV::HasError(result)) {
    if (ErrorBoxEnabled)
      output->Add("ErrorBox", NJIX::CRef(NJIX::CTalvoUV::GetErrorString(result) + " "));
    GetReport().Clear();
    for (const char* marker : {"Mesh", "SymPlane", "BBoxUV"})
      output->Remove(marker, false);
    UnSavedWork = unsaved;
    return;
  }
  // Code 6 gets no box; another warning gets one, provided boxes are enabled. The load counts as
  // successful either way.
  if (NJIX::CTalvoUV::HasWarning(result) && ErrorBoxEnabled &&
      NJIX::CTalvoUV::GetWarningCode(result) != kTopologyWarning)
    output->Add("WarningBox", NJIX::CRef(NJIX::CTalvoUV::GetWarningString(result) + " "));
  LoadSucceeded(output);
}

void CCommandLoad::LoadSucceeded(NJIX::CRef& output)
{
  // Every view and panel rebuilds as for a new mesh.
  GetReport().TaskDataType = NJIX::TASKDATA_MESH;
  output->Add("Mesh", NJIX::CRef(""));
  output->Add("SymPlane", NJIX::CRef(""));

  const NJIX::CVal& params = GetParams();
  // A load from data arrays skips this block: it reports no path and leaves the flag as the base
  // worker body set it.
  if (params.Enabled(NJIX::T_IMPORT_FILE_PATH)) {
    output->Add("ObjFilePath", NJIX::CRef(GetFilePath()));
    UnSavedWork = false;
  }
  if (params.Enabled("__Focus")) {
    // The boxes are only read, so the const accessor is chosen.
    const NJIX::CMultiMeshUV& mesh = std::as_const(CAppData::GetLib()).GetMultiMesh();
    output->Add("BBoxUV", NJIX::CRef(mesh.GetBBox(false, NJIX::IWS(GetUVWorkingSet()))));
    output->Add("BBox3D", NJIX::CRef(mesh.GetBBox(true, NJIX::IWS(m_3DWorkingSet))));
  }
}
