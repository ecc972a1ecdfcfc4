/*
 * Builds a ray-tracing scene from the triangles of chosen islands and answers intersection and
 * occlusion queries on it. Update reads vertex positions from the parent mesh, in 3D or UV space
 * as fixed at construction, and replaces the scene. The queries go through Scene(), which throws
 * until an Update has run. OcclusionMap works from 3D positions and normals, so its result is
 * meaningful against a scene built in 3D.
 */
#include "lib/islands/CDataRayTracer.h"

#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/geometry/CRayDevice.h"
#include "lib/geometry/CRayTraceScene.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

namespace NJIX {

namespace {

// Rays start this far along their direction, so that a vertex does not hit its own triangles.
constexpr double kOcclusionNear = 1e-5;

// A unit vector perpendicular to the unit normal n. (1, 0, -n.x / n.z) has no value for a normal
// in the xy plane; (0, 0, 1) is perpendicular to such a normal.
CVector3 Tangent(const CVector3& n)
{
  if (n.z != 0.0) {
    // For n = (0.6, 0, 0.8) this is (1, 0, -0.75), normalized to (0.8, 0, -0.6), whose dot product
    // with n is 0.48 - 0.48 = 0.
    CVector3 t(1.0, 0.0, -n.x / n.z);
    t.NormalizeInPlace(false);
    // A tiny n.z can overflow the quotient to infinity, which normalizing cannot repair; such
    // normals take the fallback below.
    if (std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z))
      return t;
  }
  return CVector3(0.0, 0.0, 1.0);
}

}

// --- construction

CDataRayTrace::CDataRayTrace(CMultiMeshUV* mesh, bool in3D) : CVal(VT_NONE, VP_NONE), m_In3D(in3D)
{
  if (mesh != nullptr && !mesh->IsTable())
    throw CEx("Trying to add parent table which is not a TABLE");
  SetParentPtr(mesh);
  AddDGDep("Topology", "<PolygonVertIDs");
  if (in3D)
    AddDGGrandChildrenDep("3DCoords", "<Islands", "3DCoords");
  else
    AddDGGrandChildrenDep("UVCoords", "<Islands", "UVCoords");
}

CDataRayTrace::CDataRayTrace(const CDataRayTrace& other) : CVal(other), m_In3D(other.m_In3D)
{
  // The copy has neither a parent nor a scene, so it needs a parent and then an Update before it
  // can be queried.
  SetParentPtr(nullptr);
}

CDataRayTrace::~CDataRayTrace() = default;

CVal* CDataRayTrace::Clone() const
{
  return new CDataRayTrace(*this);
}

// --- building

void CDataRayTrace::Update(const std::vector<CSubMesh*>& islands)
{
  Update(CRayDevice::Shared(), islands);
}

void CDataRayTrace::Update(const CRayDevice& device, const std::vector<CSubMesh*>& islands)
{
  // A failed rebuild leaves an empty scene, never the old one.
  m_Scene = std::make_unique<CRayTraceScene>(device);
  const CMultiMeshUV& mesh = GetParentAs<CMultiMeshUV>();
  // Holds every vertex of the mesh, not just those of the islands, so that the triangles' vertex
  // ids index it directly.
  std::vector<CVector3> positions(mesh.GetVertsNB());
  for (unsigned int v = 0; v < positions.size(); ++v)
    positions[v] = mesh.GetVert(v).Get(m_In3D);
  std::vector<std::uint32_t> corners;
  for (const CSubMesh* island : islands) {
    for (unsigned int k = 0; k < island->GetTrisNB(); ++k) {
      const CTriUV& tri = island->GetTri(k);
      // Skipped triangles take no slot in corners: if the second of three is skipped, the third
      // becomes scene triangle 1.
      if (!tri.HasProperty(CTriUV::PROPERTY_VISIBLE) || tri.HasProperty(CTriUV::PROPERTY_FILLIN))
        continue;
      for (unsigned int c = 0; c < 3; ++c)
        corners.push_back(tri.GetVertID(c));
    }
  }
  m_Scene = std::make_unique<CRayTraceScene>(device, positions, corners);
}

std::size_t CDataRayTrace::GetTrisNB() const
{
  return m_Scene ? m_Scene->GetTrisNB() : 0;
}

const CRayTraceScene& CDataRayTrace::Scene() const
{
  if (!m_Scene)
    JIX_CODE_EX("The ray-tracing scene is queried before it was built (Update first)");
  return *m_Scene;
}

// --- queries

int CDataRayTrace::SegmentIntersection(const CVector3& from, const CVector3& to, double tnear) const
{
  const CRayTraceScene& scene = Scene();
  CVector3 direction = to - from;
  // A zero segment gets the direction (1, 0, 0) and length 0.
  const double length = direction.NormalizeInPlace(false);
  CRay ray(from, direction, tnear);
  scene.Intersect(ray);
  // The direction has unit length, so tfar compares directly with the segment's length; a hit
  // exactly at the end point counts.
  if (!ray.Hit() || double(ray.tfar) > length)
    return -1;
  return ray.GetPrimID();
}

int CDataRayTrace::RayCast(const CVector3& origin, const CVector3& direction, double& distance, double tnear) const
{
  const CRayTraceScene& scene = Scene();
  CRay ray(origin, direction, tnear);
  scene.Intersect(ray);
  // Written on a miss too, so the caller must check the returned id before using it.
  distance = double(ray.tfar);
  return ray.GetPrimID();
}

void CDataRayTrace::OcclusionMap(const CSubMesh& island, std::vector<double>& values, unsigned int rayNum) const
{
  const CRayTraceScene& scene = Scene();
  if (rayNum == 0)
    throw CEx("An occlusion map needs at least one ray per vertex.");
  const unsigned int vertsNB = island.GetVertsNB();
  values.assign(vertsNB, 0.0);
  // Seeded with the vertex count: an island gets the same rays at every call.
  std::minstd_rand random(vertsNB);
  auto uniform = [&random]() {
    return double(random() - std::minstd_rand::min()) / double(std::minstd_rand::max() - std::minstd_rand::min());
  };
  // All vertices draw from one random sequence, so changing the vertex order or the number of
  // draws per ray changes the later vertices' values.
  for (unsigned int k = 0; k < vertsNB; ++k) {
    const CVertexUV& vertex = island.GetVert(k);
    const CVector3 n = vertex.GetNormal(true);
    const CVector3 t = Tangent(n);
    const CVector3 b = n.Cross(t);
    unsigned int hits = 0;
    for (unsigned int r = 0; r < rayNum; ++r) {
      // Uniform in both angles, not weighted by the cosine.
      const double theta = uniform() * 0.5 * std::numbers::pi;
      const double phi = uniform() * 2.0 * std::numbers::pi;
      // t, b and n form an orthonormal frame, and theta stays within a quarter turn of n: theta 0
      // gives n itself, pi/2 a direction in the tangent plane.
      const CVector3 direction = t * (std::cos(phi) * std::sin(theta)) + b * (std::sin(phi) * std::sin(theta)) +
                                 n * std::cos(theta);
      if (scene.Occluded(CRay(vertex.Get3D(), direction, kOcclusionNear)))
        ++hits;
    }
    // The blocked fraction, from 0 (open) to 1: 4 hits in 16 rays give 0.25.
    values[k] = double(hits) / double(rayNum);
  }
}

}
