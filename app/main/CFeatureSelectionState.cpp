/*
 * Refills the list of selected primitive ids from the library's mesh, filtered by the edit mode's
 * primitive type and one view's working-set flags.
 */
#include "app/main/CFeatureSelectionState.h"

#include "app/main/CApp.h"
#include "lib/islands/CMultiMeshUV.h"

#include <optional>
#include <utility>

CFeatureSelectionState::~CFeatureSelectionState() = default;

void CFeatureSelectionState::UpdateFromData(const NJIX::CRef&)
{
  const NJIX::CMultiMeshUV& mesh = std::as_const(CAppData::GetLib()).GetMultiMesh();
  const CEditMode& mode = CAppData::GetEditMode();
  const auto& app = dynamic_cast<const CApp&>(CAppData::Current());
  // With no object id to pass, the empty optional leaves the choice of view to EvtToVP.
  const auto viewport = static_cast<CAppData::VIEWPORTS>(app.EvtToVP(std::nullopt));
  // The working set as stored; in island mode only selected islands count.
  unsigned flags = CAppData::GetWorkingSetFlags(viewport, false, false);
  if (mode.GetElementMode() == CEditMode::ELEMENT_ISLAND)
    flags |= NJIX::IWS_SELECTED;
  mesh.GetActivePrimitiveIDs(m_ids, mode.GetPrimType(), static_cast<NJIX::IWS>(flags), false);
}
