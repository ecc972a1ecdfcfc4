/*
 * Moves interior vertices toward the mean of their neighbours in repeated sweeps, between a save
 * and a restore of the 3D positions. Begin saves or restores the mesh as a whole, and Execute then
 * smooths one island at a time on the storing instance. Save and restore walk polygons by id and
 * corners by index; that common order is all that ties a stored position to its corner, so the
 * storing Begin must run first and the polygon layout must not change in between.
 */
#include "lib/seams/CSegStepSmooth.h"

#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/CVal.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/seams/CSerialSegment.h"

#include <string>

namespace NJIX {

namespace {

const std::string kIterations = "Auto.Smooth.Iterations";
const std::string kForce = "Auto.Smooth.Force";
const std::string kMapName = "Auto.Smooth.MapName";

// Counts corners rather than vertices, so a shared vertex counts once per polygon: a quad and a
// triangle with a common edge give 7.
std::size_t CornerCount(const CMultiMeshUV& mesh)
{
  std::size_t corners = 0;
  for (unsigned int polyID = 0; polyID < mesh.GetPolysNB(); ++polyID)
    corners += mesh.GetPoly(polyID).GetVertsNB();
  return corners;
}

}  // namespace

CSegStepSmooth::CSegStepSmooth(bool storing, std::vector<CVector3>* positions)
  : CSegStep("Smooth", false), m_positions(positions), m_storing(storing)
{
  // Refused at construction because Begin dereferences the pointer without a check.
  if (m_positions == nullptr)
    JIX_CODE_EX("The smoothing steps need a position buffer.");
}

CSegStepSmooth::~CSegStepSmooth() = default;

void CSegStepSmooth::Begin(CMultiMeshUV& mesh, CVal&, std::unordered_set<unsigned int>&)
{
  std::vector<CVector3>& positions = *m_positions;
  if (m_storing) {
    positions.clear();
    positions.reserve(CornerCount(mesh));
    for (unsigned int polyID = 0; polyID < mesh.GetPolysNB(); ++polyID) {
      const CPolyUV& poly = mesh.GetPoly(polyID);
      for (unsigned int k = 0; k < poly.GetVertsNB(); ++k)
        positions.push_back(poly.GetVert(k).Get3D());
    }
    return;
  }
  // Checked before anything is written: a mismatch leaves the mesh as it was, and the running
  // index below cannot pass the end of the buffer.
  if (positions.size() != CornerCount(mesh))
    JIX_CODE_EX("bad node 3D vector size");
  std::size_t corner = 0;
  for (unsigned int polyID = 0; polyID < mesh.GetPolysNB(); ++polyID) {
    CPolyUV& poly = mesh.GetPoly(polyID);
    for (unsigned int k = 0; k < poly.GetVertsNB(); ++k)
      poly.GetVert(k).Set3D(positions[corner++]);
    // Ratings made on the smoothed shape no longer hold.
    if (CSerialSegment* owner = GetOwner()) {
      owner->SetPolyQ(polyID, PSTATE_UNRATED);
      owner->SetOverlapPolyState(polyID, PSTATE_UNRATED);
    }
  }
}

std::vector<unsigned int> CSegStepSmooth::Execute(CSubMesh& island, CProgress& progress, CVal& params)
{
  if (!m_storing)
    return {};
  progress = 0.0;
  const double force = params.GetDouble(kForce);
  const int iterations = params.GetInt(kIterations);
  std::vector<double> weights;
  if (params.Exists(kMapName)) {
    const std::string& name = params.GetString(kMapName);
    if (island.Exists(name)) {
      weights = island.GetDoubles(name);
      // Surplus weights are accepted, but too few would make weights[k] read past the end.
      if (weights.size() < island.GetVertsNB())
        throw CEx("The smoothing weights \"" + name + "\" hold " + std::to_string(weights.size()) +
                  " values for an island of " + std::to_string(island.GetVertsNB()) + " vertices.");
    }
  }

  const CMultiMeshUV& mesh = island.GetMeshUV();
  const unsigned int vertCount = island.GetVertsNB();
  // New positions are gathered here and written back after the sweep, so the means come from the
  // previous sweep and the result does not depend on vertex order.
  std::vector<CVector3> next(vertCount);
  for (int sweep = 0; sweep < 2 * iterations; ++sweep) {
    for (unsigned int k = 0; k < vertCount; ++k) {
      const CVertexUV& vertex = island.GetVert(k);
      const CVector3& p = vertex.Get3D();
      next[k] = p;
      // The edge count test also keeps the mean below from dividing by zero.
      if (!vertex.IsInteriorVertex() || vertex.GetEdgesNB() == 0)
        continue;
      CVector3 mean;
      for (unsigned int e = 0; e < vertex.GetEdgesNB(); ++e)
        mean += mesh.GetVert(mesh.GetEdge(vertex.GetEdgeID(e)).GetOtherVertID(island.GetVertGlobID(k))).Get3D();
      mean = mean / double(vertex.GetEdgesNB());
      // With force 0.5 and weight 0.5, t is 0.25: a coordinate at 0 whose neighbours average 4
      // moves to 1.
      const double t = (weights.empty() ? 1.0 : weights[k]) * force;
      next[k] = p * (1.0 - t) + mean * t;
    }
    for (unsigned int k = 0; k < vertCount; ++k)
      island.GetVert(k).Set3D(next[k]);
  }
  progress = 1.0;
  return {};
}

}
