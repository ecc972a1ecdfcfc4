#pragma once

#include <memory>
#include <vector>

namespace NJIX {

class CMultiMeshUV;
class CProgress;
class CRef;
class CSerialSegment;
class CTask;
class CTaskSelectParams;
class CVal;

// The automatic seam proposal behind the "Auto" source of the edge selection: assembles the
// pipeline from the "Auto" keys, runs it on the working mesh, maps the cut edges back to the real
// mesh and hands out the UV table. Install puts it behind CTaskSelect::AutoSelectSerialized; the
// selection layer cannot call up into this one by itself.
namespace NAutoSelect {

// --- installing
// Registers AutoSelectSerialized with the selection task. Idempotent; runs at start-up in every
// program that links the library.
void Install();

// --- the proposal
// Steps 1 to 7 of the proposal on a working mesh made by BuildMultiMeshFromSelection (a child of
// the real mesh, below the library object): answers edge ids of the real mesh, in the iteration
// order of the cut set. With "Auto.StoreCoordsUVW" the UV table goes to "Mesh.Tmp.AutoSelect.UVW"
// of the library, with "Auto.OutputCoordsUVW" to "Auto.UVW" of the task's output (when a task is
// given). After a stop request the task's output gets a warning. A step key whose steps this
// build lacks, or an unknown "Auto.FlatteningMode" with a flatten step to run, is refused with
// CEx before anything changes.
std::vector<unsigned int> AutoSelectSerialized(CMultiMeshUV& workingMesh, CProgress& progress,
                                               CTaskSelectParams& params, CTask* task);

// --- pieces, for the tests
// Pushes the steps of the present keys, in pipeline order. CEx as above.
void PushSteps(CSerialSegment& pipeline, const CVal& params);
// Real-mesh edge ids of cut working-mesh edges: edge k of the real polygon copied by the polygon of
// the edge's first triangle, k being the edge's place in that polygon's loop.
std::vector<unsigned int> MapBack(const CMultiMeshUV& workingMesh, const std::vector<unsigned int>& edgeIDs);
// The UV table {"PolyVertIDs", "UVWs"}: (real polygon, corner) and u, v, w per working vertex,
// island by island, the mirrored entries first when the working mesh holds halves.
CRef UVTable(const CMultiMeshUV& workingMesh);

}

}
