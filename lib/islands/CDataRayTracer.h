#pragma once

#include "lib/core/CVal.h"
#include "lib/core/CVector3.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace NJIX {

class CMultiMeshUV;
class CRayDevice;
class CRayTraceScene;
class CSubMesh;

// A ray-tracing scene of the mesh, the children "RayTraceXYZ" (3D positions) and "RayTraceUVW"
// (UVW positions) of the whole mesh: every vertex of the mesh and the visible, non-fill-in
// triangles of a chosen list of islands, for the hidden-element test of area selection, the
// visibility of brush hits and occlusion maps. The scene is a snapshot: it is rebuilt only when a
// user calls Update with its islands, never by the value tree (the node's dependencies on the
// topology and the islands' coordinate stamps only mark it out of date).
//
// A hit names the triangle by its position in the scene (the primitive id: islands in list order,
// each island's traced triangles in local order), not by its mesh id; -1 means no hit. Positions
// and ray parameters are single precision.
class CDataRayTrace : public CVal
{
public:
  // --- construction
  // A "none" node (props "none") owned by mesh, without scene; in3D chooses 3D (true) or UVW
  // positions. A null mesh leaves the node without owner; a mesh that is no table raises CEx. The
  // mesh is the parent link only: the caller adds the node.
  CDataRayTrace(CMultiMeshUV* mesh, bool in3D);
  // The same flag and dependencies, no scene (scenes are not shared); no parent.
  CDataRayTrace(const CDataRayTrace& other);
  ~CDataRayTrace() override;
  CVal* Clone() const override;

  // --- building
  // The tree's own update: nothing (the scene waits for Update with islands).
  using CVal::Update;
  // Rebuilds the scene on the library's device (CRayDevice::Shared) from every vertex of the
  // owner mesh and the triangles of the islands (any CSubMesh, triangle sets included) that are
  // visible (bit 0x1) and not fill-in (bit 0x8). An island listed twice is traced twice. CEx
  // without owner mesh; the node then holds an empty scene.
  void Update(const std::vector<CSubMesh*>& islands);
  // The same on a given device.
  void Update(const CRayDevice& device, const std::vector<CSubMesh*>& islands);
  bool Is3D() const { return m_In3D; }
  // Whether Update has run.
  bool HasScene() const { return m_Scene != nullptr; }
  // Triangles traced by the last Update (0 without scene).
  std::size_t GetTrisNB() const;

  // --- queries (CCodeEx before the first Update)
  // The primitive id of the nearest hit on the segment from `from` (beyond tnear, in units of the
  // segment's length) to `to`, -1 when none. A zero-length segment hits nothing beyond tnear > 0.
  int SegmentIntersection(const CVector3& from, const CVector3& to, double tnear) const;
  // The primitive id of the nearest hit along the ray beyond tnear, -1 when none; distance gets
  // the hit's ray parameter in units of |direction| (FLT_MAX without hit).
  int RayCast(const CVector3& origin, const CVector3& direction, double& distance, double tnear) const;
  // values becomes, for each island vertex in local order, the fraction in [0, 1] of rayNum rays
  // over the hemisphere of its 3D normal (uniform in both angles, from its 3D position, tnear
  // 1e-5) that hit the scene. The rays of an island are the same at every call. CEx for rayNum 0
  // (values unchanged).
  void OcclusionMap(const CSubMesh& island, std::vector<double>& values, unsigned int rayNum) const;

private:
  const CRayTraceScene& Scene() const;

  std::unique_ptr<CRayTraceScene> m_Scene;
  bool m_In3D = true;
};

}
