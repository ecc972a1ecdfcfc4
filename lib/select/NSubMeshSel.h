#pragma once

namespace NJIX {

class CMultiMeshUV;
class CTaskSelectParams;

// The island and island-group modes of the selection task (CTaskSelect::SubMeshSel and
// SubMeshGroupSel).
namespace NSubMeshSel {

// Islands: reset, candidates from the first source present ("All", "List", "PolyGroups",
// "SmoothingGroups", "InvertedNormals", "Overlaps", "Materials", "Element", "Objects",
// "PyramidalFrustum.Section"), working-set and visibility filters, the operation on island
// property 2 and the highlight on property 4. "List" keeps repeats (an island listed twice under
// "Mirror" flips twice); the sources that gather islands through their polygons list each island
// once. The request is checked by the task beforehand.
void Select(CMultiMeshUV& mesh, const CTaskSelectParams& params);

// Island groups: "ResetBefore" deselects every group; "All" applies the operation to the root and
// every group below it, else "Names" to the groups of those names found below the root (names not
// found are skipped). Writes "TopoStable.Selected" only.
void SelectGroups(CMultiMeshUV& mesh, const CTaskSelectParams& params);

}

}
