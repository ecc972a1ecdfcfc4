/*
 * Turns vertices and corner indices into a committed Embree scene and answers single-ray queries
 * on it. The constructor validates its input, builds one triangle geometry, attaches it, commits
 * the scene and stores the handle last. A query copies the caller's ray into the tracer's layout,
 * traces it with a context of its own and reads the result from the copy. Device errors are polled
 * after groups of calls, so the message names the group that failed.
 */
#include "lib/geometry/CRayTraceScene.h"

#include "lib/core/CEx.h"
#include "lib/geometry/CRayDevice.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <string>

namespace NJIX {

namespace {

struct CReleaseGeometry {
  void operator()(RTCGeometryTy* geometry) const { rtcReleaseGeometry(geometry); }
};

// Checks the input before the tracer sees it: the tracer reads vertex indices unchecked.
void CheckCorners(std::span<const std::uint32_t> corners, std::size_t vertsNB) {
  if (corners.size() % 3 != 0) {
    throw CEx("A ray-tracing scene needs three corners per triangle, but " +
              std::to_string(corners.size()) + " corners were given.");
  }
  // Dividing the corner's position by 3 names the triangle: a bad index at position 7 is reported
  // for triangle 2. With no vertices, the first corner already throws.
  for (std::size_t corner = 0; corner < corners.size(); ++corner) {
    if (corners[corner] >= vertsNB) {
      throw CEx("Triangle " + std::to_string(corner / 3) + " of the ray-tracing scene uses vertex " +
                std::to_string(corners[corner]) + ", but there are only " + std::to_string(vertsNB) +
                " vertices.");
    }
  }
}

// The caller's ids are not carried over. The tracer's struct has no defaults, so a field left out
// here would reach it uninitialised.
RTCRay ToTracerRay(const CRay& ray) {
  RTCRay out;
  out.org_x = ray.origin[0];
  out.org_y = ray.origin[1];
  out.org_z = ray.origin[2];
  out.tnear = ray.tnear;
  out.dir_x = ray.direction[0];
  out.dir_y = ray.direction[1];
  out.dir_z = ray.direction[2];
  out.time = ray.time;
  out.tfar = ray.tfar;
  out.mask = ray.mask;
  out.id = 0;
  out.flags = 0;
  return out;
}

// Triangle geometry holding every vertex and the chosen triangles, committed.
std::unique_ptr<RTCGeometryTy, CReleaseGeometry> BuildTriangles(const CRayDevice& device,
                                                                std::span<const CVector3> vertices,
                                                                std::span<const std::uint32_t> corners) {
  std::unique_ptr<RTCGeometryTy, CReleaseGeometry> geometry(
      rtcNewGeometry(device.GetHandle(), RTC_GEOMETRY_TYPE_TRIANGLE));
  device.ThrowOnError("creating the triangle geometry");
  // 16-byte vertex records keep every position aligned for the tracer's vector loads.
  auto* const xyz = static_cast<float*>(rtcSetNewGeometryBuffer(
      geometry.get(), RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 4 * sizeof(float), vertices.size()));
  // The count is in triangles, not corners: 12 corners make 4 records of 12 bytes. The records are
  // packed without gaps, which lets the corner list be copied flat below and keeps primID equal to
  // the triangle's position in that list.
  auto* const ids = static_cast<std::uint32_t*>(rtcSetNewGeometryBuffer(
      geometry.get(), RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(std::uint32_t), corners.size() / 3));
  device.ThrowOnError("allocating the scene's buffers");
  if (xyz == nullptr || ids == nullptr) throw CEx("Ray tracing failed while allocating the scene's buffers.");
  for (std::size_t vertex = 0; vertex < vertices.size(); ++vertex) {
    float* const record = xyz + 4 * vertex;
    record[0] = static_cast<float>(vertices[vertex].x);
    record[1] = static_cast<float>(vertices[vertex].y);
    record[2] = static_cast<float>(vertices[vertex].z);
    record[3] = 0.0f;
  }
  std::copy(corners.begin(), corners.end(), ids);
  // Buffer contents take effect with the commit, so it follows the writes. An error raised here
  // surfaces at the constructor's last check.
  rtcCommitGeometry(geometry.get());
  return geometry;
}

} // namespace

CRay::CRay(const CVector3& from, const CVector3& along, double near, double far)
    : origin{static_cast<float>(from.x), static_cast<float>(from.y), static_cast<float>(from.z)},
      direction{static_cast<float>(along.x), static_cast<float>(along.y), static_cast<float>(along.z)},
      tnear(static_cast<float>(near)),
      // Callers may pass the largest double for "unbounded"; it has no float.
      tfar(far >= FLT_MAX ? FLT_MAX : static_cast<float>(far)) {}

void CRayTraceScene::CReleaseScene::operator()(RTCSceneTy* scene) const { rtcReleaseScene(scene); }

CRayTraceScene::CRayTraceScene(const CRayDevice& device) : CRayTraceScene(device, {}, {}) {}

CRayTraceScene::CRayTraceScene(const CRayDevice& device, std::span<const CVector3> vertices,
                               std::span<const std::uint32_t> corners) {
  if (!device.IsValid()) throw CEx("A ray-tracing scene needs a started ray-tracing device.");
  CheckCorners(corners, vertices.size());

  std::unique_ptr<RTCSceneTy, CReleaseScene> scene(rtcNewScene(device.GetHandle()));
  device.ThrowOnError("creating the scene");
  // Static, built once for single rays: the default flags and build quality.
  rtcSetSceneFlags(scene.get(), RTC_SCENE_FLAG_NONE);
  rtcSetSceneBuildQuality(scene.get(), RTC_BUILD_QUALITY_MEDIUM);
  // Without triangles nothing is attached: the empty committed scene answers no hit.
  if (!corners.empty()) {
    const auto geometry = BuildTriangles(device, vertices, corners);
    // Attaching gives the scene its own reference, so the local handle may release the geometry at
    // the end of this block.
    rtcAttachGeometry(scene.get(), geometry.get());
  }
  rtcCommitScene(scene.get());
  device.ThrowOnError("building the scene");

  m_scene = std::move(scene);
  m_trisNB = corners.size() / 3;
  m_vertsNB = vertices.size();
}

CRayTraceScene::~CRayTraceScene() = default;
CRayTraceScene::CRayTraceScene(CRayTraceScene&&) noexcept = default;
CRayTraceScene& CRayTraceScene::operator=(CRayTraceScene&&) noexcept = default;

bool CRayTraceScene::Intersect(CRay& ray) const {
  if (!m_scene) return false;
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  RTCRayHit rayHit;
  rayHit.ray = ToTracerRay(ray);
  // A miss leaves geomID untouched, so it must start invalid for the test after the trace to tell
  // a miss from a hit.
  rayHit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rayHit.hit.primID = RTC_INVALID_GEOMETRY_ID;
  rayHit.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  rtcIntersect1(m_scene.get(), &context, &rayHit);
  if (rayHit.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
  // The distance is in units of |direction|: from z = 0 along (0, 0, 2), a triangle at z = 6 gives
  // tfar 3. Reusing the ray then searches only up to this hit unless tfar is reset.
  ray.tfar = rayHit.ray.tfar;
  ray.geomID = rayHit.hit.geomID;
  ray.primID = rayHit.hit.primID;
  return true;
}

bool CRayTraceScene::Occluded(const CRay& ray) const {
  if (!m_scene) return false;
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  // The tracer writes its answer into the ray it is given, so it gets a copy.
  RTCRay shadow = ToTracerRay(ray);
  rtcOccluded1(m_scene.get(), &context, &shadow);
  // The tracer marks a blocked ray by setting tfar to minus infinity.
  return shadow.tfar < 0.0f;
}

}
