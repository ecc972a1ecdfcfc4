#pragma once

#include "app/gl/CDispPrimSet.h"
#include "app/gl/CGLProjector.h"
#include "app/gl/CJIXGLWidgetBase.h"

#include <functional>
#include <string>
#include <vector>

namespace NJIX {
class CBox2D;
class CTransform2;
class CVector3;
}

// A colour of four floats, each 0 to 1.
struct CColourf {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
};

// The pen of a visible drawable.
struct CGLPen {
  // When the view's hovered colour index equals it, the drawable is drawn white; -1: never.
  int highlightIndex = -1;
  CColourf colour;
  // Line width and point size, in pixels.
  float width = 1.0f;
  // Drawn with 2D texturing on, the UVW positions as texture coordinates.
  bool textured = false;
  // Only the labels of the set are drawn.
  bool labelsOnly = false;
};

// The stock GL widget: a list of visible drawables and a list of picking drawables (each shape's
// picking twin has the same geometry and projector and draws its colour index). Whoever builds one
// lists the layers its drawables use among its layer ids; a drawable elsewhere is never drawn.
class CJIXGLWidget : public CJIXGLWidgetBase {
public:
  using DrawFunction = std::function<void(CGLCanvas*, unsigned)>;
  static constexpr unsigned kNoIndex = ~0u;

  // One drawable: a primitive set placed by a projector, in one layer (0: every layer).
  class CGLDrawableBase {
  public:
    virtual ~CGLDrawableBase() = default;
    // Display-mode bits for the set; the base answers an ordinary draw.
    virtual unsigned PenGLEnable(CGLCanvas* canvas);
    virtual void PenGLDisable(CGLCanvas* canvas);
    // Skipped when UV only in the 3D view, in another layer, or refused by the predicate;
    // otherwise projector, pen, then the custom draw or the set with the view's mode bits.
    virtual void DrawGL(CGLCanvas* canvas, unsigned layer);
    // Whether DrawGL draws in (canvas, layer); the UV-only test needs a canvas.
    bool DrawsIn(CGLCanvas* canvas, unsigned layer) const;

    CDispPrimSet primSet;
    CGLProjector projector;
    unsigned layer = 0;
    DrawFunction customDraw;
    CJIXGLWidgetBase::Predicate predicate;
    bool uvOnly = false;
  };
  // The visible drawable.
  class CGLDrawable : public CGLDrawableBase {
  public:
    unsigned PenGLEnable(CGLCanvas* canvas) override;
    void PenGLDisable(CGLCanvas* canvas) override;
    CGLPen pen;
  };
  // The picking drawable: flat in the colour of its index.
  class CGLIndexedDrawable : public CGLDrawableBase {
  public:
    unsigned PenGLEnable(CGLCanvas* canvas) override;
    unsigned colourIndex = 0;
    float width = 1.0f;
  };

  using CJIXGLWidgetBase::CJIXGLWidgetBase;

  // --- drawing: every visible (picking) drawable in insertion order
  void DrawGL(CGLCanvas* canvas, unsigned layer) override;
  void DrawIndexedGL(CGLCanvas* canvas, unsigned layer) override;
  void AddIndexedLayer(unsigned layer) { m_indexedLayerIDs.push_back(layer); }

  // --- shapes. A colour index other than kNoIndex joins the owned indexes and gets a picking twin
  // in `indexedLayer`; the visible drawable is added only when its alpha is not 0.
  // A circle outline of `segments` segments (XYZ and UVW), drawn in both views.
  void AddCircle(const CGLProjector& projector, const CGLPen& pen, unsigned colourIndex, float radius,
                 unsigned segments, unsigned layer, unsigned indexedLayer);
  // A ring sector between the radii from angle1 to angle2 (radians), int(|a2 - a1| / 2pi x
  // segmentsPerTurn) + 1 steps of two triangles, placed by the transform; UV view only.
  void AddCircleBand(const CGLProjector& projector, const NJIX::CTransform2& transform, const CColourf& colour,
                     unsigned colourIndex, float radius1, float radius2, float angle1, float angle2,
                     unsigned segmentsPerTurn, unsigned layer, unsigned indexedLayer);
  // Two triangles over the box, in pixels, following the screen position of `position`.
  void AddRectangle(const NJIX::CVector3& position, const NJIX::CTransform2& transform, const CColourf& colour,
                    unsigned colourIndex, const NJIX::CBox2D& box, unsigned layer, unsigned indexedLayer);
  // The triangle (0, -halfWidth), (length, 0), (0, halfWidth), placed like the rectangle.
  void AddArrow(const NJIX::CVector3& position, const NJIX::CTransform2& transform, const CColourf& colour,
                unsigned colourIndex, double halfWidth, double length, unsigned layer, unsigned indexedLayer);
  // A box around the label (bitmap text) at `offset` pixels from the anchor's screen position; the
  // alignment (0 right and up, 1 left and up, 2 left and down, 3 right and down; others: no box)
  // picks the corner at the offset. Always the box, the label and the box's picking twin. Answers
  // the box width in pixels.
  int AddLabeledRectangle(const std::string& label, const CColourf& textColour, const CColourf& boxColour,
                          unsigned colourIndex, const NJIX::CVector3& offset, NJIX::CRef anchor, double margin,
                          int alignment, unsigned layer, unsigned indexedLayer);

  // --- data
  const std::vector<CGLDrawable>& GetDrawables() const { return m_drawables; }
  const std::vector<CGLIndexedDrawable>& GetIndexedDrawables() const { return m_indexedDrawables; }
  std::vector<CGLDrawable>& SetDrawables() { return m_drawables; }
  std::vector<CGLIndexedDrawable>& SetIndexedDrawables() { return m_indexedDrawables; }

private:
  // Adds the visible drawable (unless transparent) and the picking twin (unless no index).
  void AddShape(const CGLDrawableBase& shape, const CGLPen& pen, unsigned colourIndex, float twinWidth,
                unsigned indexedLayer);
  void AddTwin(const CGLDrawableBase& shape, unsigned colourIndex, float width, unsigned indexedLayer);

  std::vector<CGLDrawable> m_drawables;
  std::vector<CGLIndexedDrawable> m_indexedDrawables;
};
