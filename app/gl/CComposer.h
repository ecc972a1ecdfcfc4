#pragma once

#include "app/gl/CJIXGLWidgetBase.h"

#include <cstddef>
#include <vector>

// The GL state at the start of some layers of a view, so that every other widget can rely on it:
// clearing and flat colours for picking, the background, the camera projection, the depth test,
// blending and smoothing. The view registers it before the feature tree's widgets at every pass.
class CComposer : public CJIXGLWidgetBase {
public:
  CComposer() = default;

  void DrawGL(CGLCanvas* canvas, unsigned layer) override;
  std::vector<unsigned> GetLayerIDs() const override;
  void DrawIndexedGL(CGLCanvas* canvas, unsigned layer) override;
  std::vector<unsigned> GetIndexedLayerIDs() const override;

  // Whether point and line smoothing stay on for an antialias mode (0 off, 1 on, 2 on up to
  // 100000 displayed triangles) and a displayed triangle count.
  static bool SmoothingKept(int antialiasMode, std::size_t displayedTriangles);
  // The "Viewport.AntialiasMode" preference and the mesh display's displayed triangles.
  int antialiasMode = 2;
  std::size_t displayedTriangles = 0;
};
