#pragma once

namespace NJIX {

class CMultiMeshUV;
class CTaskSelectParams;

// The polygon mode of the selection task (CTaskSelect::PolySel): the plan of the triangle mode
// kept on a list of polygon ids, with three more sources and neither highlight nor mirror marks.
namespace NPolySel {

// Reset, polygons from the first source on ("All", "List", "Grow", "UnGrow", "Highlighted",
// "PolyGroups", "SmoothingGroups", "Materials", "Objects", "InvertedNormals", "Element",
// "Overlaps", "PyramidalFrustum.Section"), the region growth of "PolyArea", working-set and
// island filters, then the operation on the triangles' selected flag. "Mirror" toggles each
// listed polygon once, however often it is listed. "Highlighted" is refused (CEx) before the
// source step; the task refuses it before anything changes.
void Select(CMultiMeshUV& mesh, const CTaskSelectParams& params);

}

}
