#pragma once

#include "app/gl/CDispPrimSet.h"
#include "app/gl/CJIXGLWidgetBase.h"
#include "app/scripting/CFeature.h"

#include <memory>
#include <string>

namespace NJIX::NFinalPack {
class CSlicedArea;
}
class CGLCanvas;

// A developers' view of the packer: draws in the UV view the slices of a sliced packing area the
// library sends under one output name (the area's outline, and each slice's intervals on its centre
// line). Not part of the release interface: registered only when the developers' setting names
// the output to watch. No window, no control. UI thread.
class CFeatureSlicedAreaVisualizer : public CFeature {
public:
  // The setting that, when not empty at start-up, makes the registration add this view.
  static constexpr const char* kSettingPath = "Prefs.Developer.SlicedAreaOutputName";
  static constexpr unsigned kLayer = 13;

  explicit CFeatureSlicedAreaVisualizer(std::string outputName);
  ~CFeatureSlicedAreaVisualizer() override;

  // On an output under the watched name holding a sliced area, rebuilds the three sets; anything
  // else leaves them as they were.
  void UpdateFromData(const NJIX::CRef& data) override;
  void Rebuild(const NJIX::NFinalPack::CSlicedArea& area);
  // The end points, the segments and the outline; false (nothing drawn) in the 3D view.
  virtual bool DrawGL(CGLCanvas* canvas);

  const CDispPrimSet& GetEndPoints() const { return m_endPoints; }
  const CDispPrimSet& GetSegments() const { return m_segments; }
  const CDispPrimSet& GetOutline() const { return m_outline; }
  const std::string& GetOutputName() const { return m_outputName; }

private:
  // Draws the feature's sets in the views' widget pass.
  class CGLWidget : public CJIXGLWidgetBase {
  public:
    explicit CGLWidget(CFeatureSlicedAreaVisualizer& owner) : CJIXGLWidgetBase(kLayer), m_owner(owner) {}
    void DrawGL(CGLCanvas* canvas, unsigned) override { m_owner.DrawGL(canvas); }

  private:
    CFeatureSlicedAreaVisualizer& m_owner;
  };

  CDispPrimSet m_endPoints;
  CDispPrimSet m_segments;
  CDispPrimSet m_outline;
  std::string m_outputName;
  std::unique_ptr<CGLWidget> m_widget;
};
