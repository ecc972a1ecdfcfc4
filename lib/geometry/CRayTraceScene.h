#pragma once

#include "lib/core/CVector3.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct RTCSceneTy;

namespace NJIX {

class CRayDevice;

// One ray of a query, in single precision as the tracer works. The ray covers the points
// origin + t direction for t in [tnear, tfar]; t is in units of |direction| (the direction is
// not normalised). A nearest-hit query shortens tfar to the hit and sets the ids.
struct CRay {
  // The id of no geometry and no triangle (all bits set; -1 as an int).
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  float origin[3] = {0.0f, 0.0f, 0.0f};
  float direction[3] = {1.0f, 0.0f, 0.0f};
  float tnear = 0.0f;
  // FLT_MAX: unbounded.
  float tfar = FLT_MAX;
  // Motion time; scenes here do not move.
  float time = 0.0f;
  // Every bit set: the ray sees every geometry.
  std::uint32_t mask = 0xFFFFFFFFu;
  std::uint32_t geomID = kNone;
  // The hit triangle's position in the scene's triangle list, kNone when nothing was hit.
  std::uint32_t primID = kNone;

  CRay() = default;
  // Coordinates and bounds are rounded to float; a far bound beyond the float range means FLT_MAX.
  CRay(const CVector3& from, const CVector3& along, double near = 0.0, double far = FLT_MAX);

  // Whether a query found a triangle.
  bool Hit() const { return primID != kNone; }
  // The hit triangle as an int: -1 for none.
  int GetPrimID() const { return static_cast<int>(primID); }
};

// A static triangle scene built once for single-ray queries: every vertex of a mesh and the
// triangles chosen from it. Triangles are numbered by their position in the index list given
// at construction (the primitive id), not by any mesh id. Queries are const and may run on
// several threads at once. Movable, not copyable; a moved-from scene answers nothing.
class CRayTraceScene {
public:
  // --- construction
  // A scene without triangles: every query answers no hit. Throws CEx for an empty device.
  explicit CRayTraceScene(const CRayDevice& device);
  // Builds the scene on the device from the vertices (all of them, rounded to float; a vertex
  // beyond the float range makes its triangles invisible) and the corner list, three vertex
  // indices per triangle in the triangle's own order. Throws CEx, before building anything,
  // for an empty device, a list whose length is not a multiple of 3 or an index past the last
  // vertex, and when the tracer fails. Costs O(n log n) for n triangles, on the device's
  // threads.
  CRayTraceScene(const CRayDevice& device, std::span<const CVector3> vertices,
                 std::span<const std::uint32_t> corners);
  ~CRayTraceScene();
  CRayTraceScene(CRayTraceScene&&) noexcept;
  CRayTraceScene& operator=(CRayTraceScene&&) noexcept;
  CRayTraceScene(const CRayTraceScene&) = delete;
  CRayTraceScene& operator=(const CRayTraceScene&) = delete;

  // --- queries
  // Number of triangles traced.
  std::size_t GetTrisNB() const { return m_trisNB; }
  // Number of vertices uploaded.
  std::size_t GetVertsNB() const { return m_vertsNB; }
  // The nearest triangle on the ray: on a hit, tfar becomes its distance and geomID and
  // primID name it; without one the ray is left as it was. Returns ray.Hit().
  bool Intersect(CRay& ray) const;
  // Whether any triangle lies on the ray between tnear and tfar; cheaper than Intersect.
  bool Occluded(const CRay& ray) const;

private:
  struct CReleaseScene {
    void operator()(RTCSceneTy* scene) const;
  };
  std::unique_ptr<RTCSceneTy, CReleaseScene> m_scene;
  std::size_t m_trisNB = 0;
  std::size_t m_vertsNB = 0;
};

}
