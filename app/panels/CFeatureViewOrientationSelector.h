#pragma once

#include "app/gl/CJIXGLWidgetBase.h"
#include "app/scripting/CFeature.h"

#include <cstdint>
#include <memory>

class wxWindow;

// The view cube near the top right corner of the 3D view: the unfolded net of a cube, one 16-pixel
// square per standard view. A left click on a square turns the camera to that view (pitch and yaw
// only; target and distance stay) and names it in the status bar. No window, no control: the
// feature's one GL widget is all it adds. UI thread.
class CFeatureViewOrientationSelector : public CFeature {
public:
  // The six faces' colour indexes, right first, top last.
  static constexpr std::uint32_t kFirstIndex = 4194298;
  static constexpr unsigned kFacesNB = 6;
  // The owner name of the six indexes in CGLWidgetIds.
  static constexpr const char* kIdOwner = "view cube";
  static constexpr unsigned kLayer = 13;
  // Pixels of one square, and the distance of the front square's corner from the top right.
  static constexpr int kCell = 16;
  static constexpr int kReference = 48;

  struct SFace {
    const char* letter;
    int dx, dy;
    const char* status;
    double pitch, yaw;
  };
  static const SFace& Face(unsigned i);
  // The lower left corner of face i's square, in window pixels from the bottom left of a view of
  // that pixel size.
  static void Cell(unsigned i, int width, int height, int& x, int& y);

  class CGLWidget : public CJIXGLWidgetBase {
  public:
    CGLWidget();
    void DrawGL(CGLCanvas* canvas, unsigned layer) override;
    void DrawIndexedGL(CGLCanvas* canvas, unsigned layer) override;
    // Both passes: flat index colours over whole squares when picking, else the faces and their
    // letters. The projection and model-view of later drawers are left as they were.
    void Draw(CGLCanvas* canvas, std::uint32_t firstIndex, bool picking);
  };

  // The parent and id are not used: the selector never makes a window.
  CFeatureViewOrientationSelector(wxWindow* parent, int id);
  ~CFeatureViewOrientationSelector() override;

  // A left press on a face sets the view; any event asks for a deferred repaint.
  void OnMouseEvent(wxMouseEvent& event);

private:
  std::unique_ptr<CGLWidget> m_widget;
};
