/*
 * Checks the life of the ray tracer's handle: construction from a configuration string, the
 * exception for a refused one, transfer by move, and a scene that stays usable after its device is
 * gone. Each test builds its own devices, so no state passes between them. Scenes are built from a
 * device and then queried with rays.
 */
#include "lib/geometry/CRayDevice.h"

#include "lib/core/CEx.h"
#include "lib/geometry/CRayTraceScene.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace NJIX {
namespace {

TEST(CRayDeviceTest, StartsWithDefaultAndExplicitConfigurations) {
  for (const std::string config : {"", "threads=1", "threads=2"}) {
    SCOPED_TRACE("config '" + config + "'");
    const CRayDevice device(config);
    EXPECT_TRUE(device.IsValid());
    EXPECT_NE(device.GetHandle(), nullptr);
    // Nothing failed, so the check is silent.
    EXPECT_NO_THROW(device.ThrowOnError("testing"));
  }
}

TEST(CRayDeviceTest, RefusedConfigurationThrowsNamingIt) {
  try {
    const CRayDevice device("threads=many");
    FAIL() << "no exception";
  } catch (const CEx& ex) {
    EXPECT_NE(ex.Msg().find("'threads=many'"), std::string::npos) << ex.Msg();
  }
}

TEST(CRayDeviceTest, MoveHandsOverTheTracer) {
  CRayDevice first("threads=1");
  const auto* const handle = first.GetHandle();
  CRayDevice second(std::move(first));
  EXPECT_FALSE(first.IsValid());
  EXPECT_EQ(second.GetHandle(), handle);
  // An emptied device builds nothing.
  EXPECT_THROW(CRayTraceScene{first}, CEx);
  first = std::move(second);
  EXPECT_EQ(first.GetHandle(), handle);
  EXPECT_NO_THROW(CRayTraceScene{first});
}

TEST(CRayDeviceTest, ScenesOutliveTheirDevice) {
  // The lambda's device is destroyed on return, so the ray below runs with only the scene alive.
  // It meets the triangle at (0.25, 0.25), inside since 0.25 + 0.25 < 1.
  auto scene = [] {
    const CRayDevice device("threads=1");
    const std::vector<CVector3> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<std::uint32_t> corners = {0, 1, 2};
    return CRayTraceScene(device, vertices, corners);
  }();
  CRay ray({0.25, 0.25, 1}, {0, 0, -1});
  EXPECT_TRUE(scene.Intersect(ray));
  EXPECT_EQ(ray.GetPrimID(), 0);
}

} // namespace
} // namespace NJIX
