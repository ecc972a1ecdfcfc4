#pragma once

#include "app/scripting/CFeature.h"

#include <memory>
#include <string>

namespace NJIX {
class CMeshUV;
}
class CJIXGLWidget;

// A developers' view: draws, in both views, the debugging mesh the library sends under one output
// name while a command runs (the automatic seams send their quality and overlap colours as
// "MeshDebug"). The mesh says what to draw ("DrawMode": 1 points, 2 edges, 4 triangles) and may
// carry colours and labels per element. "Delete" under that name removes the drawing. No window,
// no control. UI thread.
class CFeatureMeshVisualizer : public CFeature {
public:
  static constexpr unsigned kLayer = 6;

  explicit CFeatureMeshVisualizer(std::string outputName = "MeshDebug");
  ~CFeatureMeshVisualizer() override;

  void UpdateFromData(const NJIX::CRef& data) override;
  // Replaces the drawing with the mesh's points, edges and triangles (in that order), each in
  // both position arrays so the 3D view draws XYZ and the UV view UVW. Colour or label lists that
  // do not cover every element are not used.
  void UpdateFromMesh(const NJIX::CMeshUV& mesh);
  // The drawn mesh; null when nothing is drawn.
  const CJIXGLWidget* GetWidget() const { return m_widget.get(); }
  const std::string& GetOutputName() const { return m_outputName; }

private:
  void Clear();

  std::string m_outputName;
  std::unique_ptr<CJIXGLWidget> m_widget;
};
