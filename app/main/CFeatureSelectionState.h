#pragma once

#include "app/scripting/CFeature.h"
#include "lib/core/CRef.h"

#include <vector>

// The ids of the primitives selected now, of the edit mode's kind (vertices, edges, triangles or
// islands), kept after every command so that panels ask it instead of scanning the mesh. No window,
// no control; the application finds it under JIXID_CUSTOM_SELECTION_STATE_UI. UI thread.
class CFeatureSelectionState : public CFeature {
public:
  CFeatureSelectionState() = default;
  ~CFeatureSelectionState() override;

  // Global ids of the visible selected primitives of the working-set islands (the island ids
  // themselves in island mode), in mesh order; empty before the first refresh.
  const std::vector<unsigned>& GetSelectedPrimIDs() const { return m_ids; }

  // Rereads the list from the library's mesh for the current element mode and the working set of
  // the views an event without a window concerns. The command's data is not used.
  void UpdateFromData(const NJIX::CRef& data) override;

private:
  std::vector<unsigned> m_ids;
};
