/*
 * Builds simple shapes as primitive sets and draws them in two passes, one visible and one in flat
 * index colours for picking. Each Add method fills a temporary drawable and, except for the
 * labelled rectangle, hands it to AddShape, which copies the shared base part into the visible
 * list, the picking list or both. Drawing then walks one list, and each drawable checks its layer
 * and view, applies its projector, sets its pen, draws, and undoes the pen. Since both copies
 * carry the same geometry and projector, what is picked matches what is seen.
 */
#include "app/gl/CJIXGLWidget.h"

#include "app/gl/CGLCanvas.h"
#include "lib/core/CBox3D.h"
#include "lib/core/CTransform.h"
#include "lib/core/CVector2.h"

#include <GL/gl.h>

#include <cmath>
#include <numbers>

namespace {

// The projector of a shape of fixed pixel size that follows a world point.
CGLProjector ScreenProjector(const NJIX::CVector3& position, const NJIX::CTransform2& transform)
{
  CGLProjector projector;
  projector.screenSpace = true;
  projector.anchor = NJIX::CRef(position);
  transform.GetglMatrixd(projector.matrix);
  return projector;
}

}

// --- drawables

unsigned CJIXGLWidget::CGLDrawableBase::PenGLEnable(CGLCanvas*)
{
  return CDispPrimSet::DM_DRAW;
}

void CJIXGLWidget::CGLDrawableBase::PenGLDisable(CGLCanvas*) {}

bool CJIXGLWidget::CGLDrawableBase::DrawsIn(CGLCanvas* canvas, unsigned drawLayer) const
{
  // Without a canvas the view test is skipped, so a UV-only drawable passes on its layer and
  // predicate alone.
  if (uvOnly && canvas != nullptr && canvas->Is3D())
    return false;
  if (layer != 0 && layer != drawLayer)
    return false;
  return !predicate || predicate(canvas, drawLayer);
}

void CJIXGLWidget::CGLDrawableBase::DrawGL(CGLCanvas* canvas, unsigned drawLayer)
{
  if (!DrawsIn(canvas, drawLayer))
    return;
  projector.Apply(canvas);
  // The pen follows the projector and also runs before a custom draw, which inherits its GL state
  // but does not receive these mode bits.
  const unsigned modes = PenGLEnable(canvas);
  if (customDraw)
    customDraw(canvas, drawLayer);
  else
    primSet.Display(modes | canvas->GetDisplayModes(), 0, 0);
  PenGLDisable(canvas);
}

unsigned CJIXGLWidget::CGLDrawable::PenGLEnable(CGLCanvas* canvas)
{
  glPointSize(pen.width);
  glLineWidth(pen.width);
  // The -1 test has to come first: converted to unsigned it becomes 0xFFFFFFFF and would match a
  // hovered index of that value. The highlight colour is also opaque, whatever alpha the pen has.
  if (pen.highlightIndex != -1 && std::uint32_t(pen.highlightIndex) == canvas->GetHoveredColourIndex())
    glColor3f(1.0f, 1.0f, 1.0f);
  else
    glColor4f(pen.colour.r, pen.colour.g, pen.colour.b, pen.colour.a);
  // Labels win over texturing: a pen with both flags returns here before the texture is prepared.
  if (pen.labelsOnly)
    return CDispPrimSet::DM_LABELS_ONLY;
  if (pen.textured) {
    canvas->PrepareTexture();
    glEnable(GL_TEXTURE_2D);
    return CDispPrimSet::DM_TEXCOORDS;
  }
  return CDispPrimSet::DM_DRAW;
}

void CJIXGLWidget::CGLDrawable::PenGLDisable(CGLCanvas*)
{
  if (pen.textured)
    glDisable(GL_TEXTURE_2D);
}

unsigned CJIXGLWidget::CGLIndexedDrawable::PenGLEnable(CGLCanvas*)
{
  glPointSize(width);
  glLineWidth(width);
  // The index goes into the colour with its low byte in red, and bits above the 24th are dropped.
  // Index 4194298 is 0x3FFFFA, so it draws as red 250, green 255, blue 63. No highlight or pen
  // colour may enter here, or the pixel would name another index.
  glColor3ub(GLubyte(colourIndex & 0xFF), GLubyte((colourIndex >> 8) & 0xFF), GLubyte((colourIndex >> 16) & 0xFF));
  return CDispPrimSet::DM_DRAW;
}

// --- drawing

void CJIXGLWidget::DrawGL(CGLCanvas* canvas, unsigned layer)
{
  for (CGLDrawable& drawable : m_drawables)
    drawable.DrawGL(canvas, layer);
}

void CJIXGLWidget::DrawIndexedGL(CGLCanvas* canvas, unsigned layer)
{
  for (CGLIndexedDrawable& drawable : m_indexedDrawables)
    drawable.DrawGL(canvas, layer);
}

// --- shapes

void CJIXGLWidget::AddTwin(const CGLDrawableBase& shape, unsigned colourIndex, float width, unsigned indexedLayer)
{
  CGLIndexedDrawable twin;
  // Only the base part is assigned, which brings geometry, projector, predicate, custom draw and
  // the UV-only flag but no pen. It also brings the visible layer, so the picking layer must be
  // set after it.
  static_cast<CGLDrawableBase&>(twin) = shape;
  twin.layer = indexedLayer;
  twin.colourIndex = colourIndex;
  twin.width = width;
  m_indexedDrawables.push_back(std::move(twin));
}

void CJIXGLWidget::AddShape(const CGLDrawableBase& shape, const CGLPen& pen, unsigned colourIndex, float twinWidth,
                            unsigned indexedLayer)
{
  if (colourIndex != kNoIndex)
    AddColorIndex(colourIndex);
  // A transparent shape is not drawn but may still be picked: an invisible handle.
  if (pen.colour.a != 0.0f) {
    CGLDrawable drawable;
    // The pen comes from the argument, as this assignment leaves out any pen the caller's shape
    // has.
    static_cast<CGLDrawableBase&>(drawable) = shape;
    drawable.pen = pen;
    m_drawables.push_back(std::move(drawable));
  }
  if (colourIndex != kNoIndex)
    AddTwin(shape, colourIndex, twinWidth, indexedLayer);
}

void CJIXGLWidget::AddCircle(const CGLProjector& projector, const CGLPen& pen, unsigned colourIndex, float radius,
                             unsigned segments, unsigned layer, unsigned indexedLayer)
{
  CGLDrawable shape;
  shape.projector = projector;
  shape.layer = layer;
  CVBO<float>& xyz = shape.primSet.SetXYZ();
  CVBO<float>& uvw = shape.primSet.SetUVW();
  const auto point = [&](unsigned k) {
    const double angle = 2.0 * std::numbers::pi * double(k) / double(segments);
    return NJIX::CVector3(radius * std::cos(angle), radius * std::sin(angle), 0.0);
  };
  // Each segment pushes both of its ends, so neighbours repeat a point: 4 segments give 8 vertices
  // for 4 edges. The last end is at a full turn and closes the circle; with 0 segments nothing is
  // pushed and the division is never reached.
  for (unsigned k = 0; k < segments; ++k)
    for (const unsigned end : {k, k + 1}) {
      xyz.Push(point(end));
      uvw.Push(point(end));
    }
  shape.primSet.Set(CDispPrimSet::PRIM_EDGES, 0, segments);
  AddShape(shape, pen, colourIndex, pen.width, indexedLayer);
}

void CJIXGLWidget::AddCircleBand(const CGLProjector& projector, const NJIX::CTransform2& transform,
                                 const CColourf& colour, unsigned colourIndex, float radius1, float radius2,
                                 float angle1, float angle2, unsigned segmentsPerTurn, unsigned layer,
                                 unsigned indexedLayer)
{
  CGLDrawable shape;
  shape.projector = projector;
  // This replaces whatever matrix the caller's projector had; its anchor and screen-space flag are
  // kept.
  transform.GetglMatrixd(shape.projector.matrix);
  shape.layer = layer;
  shape.uvOnly = true;
  // The fraction is cut off before 1 is added: a quarter turn at 30 segments per turn is 7.5, then
  // 7, then 8 steps. The added step also keeps the count above zero for equal angles, which the
  // division below relies on.
  const unsigned steps =
      unsigned(int(std::fabs(angle2 - angle1) / (2.0 * std::numbers::pi) * double(segmentsPerTurn))) + 1;
  const auto at = [&](unsigned i, float radius) {
    // The difference keeps its sign, so an angle2 below angle1 sweeps the other way.
    const double angle = angle1 + (angle2 - angle1) * double(i) / double(steps);
    return NJIX::CVector2(radius * std::cos(angle), radius * std::sin(angle));
  };
  CVBO<float>& uvw = shape.primSet.SetUVW();
  for (unsigned i = 0; i < steps; ++i) {
    // The two triangles share the diagonal from the inner start to the outer end when radius1 is
    // the smaller radius. With 8 steps this makes 16 triangles from 48 vertices, and the count
    // passed to Set below must stay at two per step.
    for (const NJIX::CVector2& p : {at(i, radius1), at(i + 1, radius1), at(i + 1, radius2)})
      uvw.Push(p);
    for (const NJIX::CVector2& p : {at(i, radius1), at(i + 1, radius2), at(i, radius2)})
      uvw.Push(p);
  }
  shape.primSet.Set(CDispPrimSet::PRIM_TRIANGLES, 0, 2 * steps);
  CGLPen pen;
  pen.colour = colour;
  AddShape(shape, pen, colourIndex, pen.width, indexedLayer);
}

void CJIXGLWidget::AddRectangle(const NJIX::CVector3& position, const NJIX::CTransform2& transform,
                                const CColourf& colour, unsigned colourIndex, const NJIX::CBox2D& box, unsigned layer,
                                unsigned indexedLayer)
{
  CGLDrawable shape;
  shape.projector = ScreenProjector(position, transform);
  shape.layer = layer;
  shape.uvOnly = true;
  shape.primSet.SetRectangle2D(CDispPrimSet::PRIM_TRIANGLES, box);
  CGLPen pen;
  pen.colour = colour;
  AddShape(shape, pen, colourIndex, pen.width, indexedLayer);
}

void CJIXGLWidget::AddArrow(const NJIX::CVector3& position, const NJIX::CTransform2& transform,
                            const CColourf& colour, unsigned colourIndex, double halfWidth, double length,
                            unsigned layer, unsigned indexedLayer)
{
  CGLDrawable shape;
  shape.projector = ScreenProjector(position, transform);
  shape.layer = layer;
  shape.uvOnly = true;
  CVBO<float>& uvw = shape.primSet.SetUVW();
  // The base is centred on the origin and the tip lies along +x, so a rotation in the transform
  // turns the arrow about the middle of its base.
  uvw.Push(NJIX::CVector2(0.0, -halfWidth));
  uvw.Push(NJIX::CVector2(length, 0.0));
  uvw.Push(NJIX::CVector2(0.0, halfWidth));
  shape.primSet.Set(CDispPrimSet::PRIM_TRIANGLES, 0, 1);
  CGLPen pen;
  pen.colour = colour;
  AddShape(shape, pen, colourIndex, pen.width, indexedLayer);
}

int CJIXGLWidget::AddLabeledRectangle(const std::string& label, const CColourf& textColour,
                                      const CColourf& boxColour, unsigned colourIndex, const NJIX::CVector3& offset,
                                      NJIX::CRef anchor, double margin, int alignment, unsigned layer,
                                      unsigned indexedLayer)
{
  void* const font = CDispPrimSet::LabelFont();
  const double w = CDispPrimSet::BitmapStringWidth(font, label.c_str());
  const double h = CDispPrimSet::BitmapStringHeight(font);
  // The size is cut to whole pixels: a text 41 wide with a margin of 2.25 gives 45.5, so 45.
  const int width = int(w + 2.0 * margin);
  const int height = int(h + 2.0 * margin);
  const double x = offset.x, y = offset.y;
  NJIX::CBox2D box;
  // The offset is built into the box itself. With offset (100, 50), width 45 and height 18,
  // alignment 2 spans x 55 to 100 and y 32 to 50.
  switch (alignment) {
  case 0:
    box = NJIX::CBox2D(x, x + width, y, y + height);
    break;
  case 1:
    box = NJIX::CBox2D(x - width, x, y, y + height);
    break;
  case 2:
    box = NJIX::CBox2D(x - width, x, y - height, y);
    break;
  case 3:
    box = NJIX::CBox2D(x, x + width, y - height, y);
    break;
  default:
    break; // no box: nothing visible
  }
  CGLProjector projector;
  projector.screenSpace = true;
  projector.anchor = anchor;

  CGLDrawable boxShape;
  boxShape.projector = projector;
  boxShape.layer = layer;
  boxShape.uvOnly = true;
  boxShape.pen.colour = boxColour;
  // An unset box becomes a set of zero triangles, so the drawable and its twin are still added but
  // cover nothing.
  if (box.GetIsSet())
    boxShape.primSet.SetRectangle2D(CDispPrimSet::PRIM_TRIANGLES, box);
  else
    boxShape.primSet.Set(CDispPrimSet::PRIM_TRIANGLES, 0, 0);

  CGLDrawable text;
  text.projector = projector;
  text.layer = layer;
  text.uvOnly = true;
  text.pen.colour = textColour;
  text.pen.labelsOnly = true;
  // Without a box the label starts from the offset itself, and the margin is still added.
  const NJIX::CVector2 corner = box.GetIsSet() ? box.GetCorner(0) : NJIX::CVector2(x, y);
  text.primSet.SetUVW().Push(NJIX::CVector3(corner.x + margin, corner.y + margin + 1.0, offset.z));
  text.primSet.SetLabelSets().push_back({label});
  text.primSet.Set(CDispPrimSet::PRIM_VERTICES, 0, 1);

  if (colourIndex != kNoIndex)
    AddColorIndex(colourIndex);
  // The twin is added even for kNoIndex, whose low 24 bits are 0xFFFFFF, the id pass's "nothing".
  // It must be made before the box is moved into the list below.
  AddTwin(boxShape, colourIndex, 1.0f, indexedLayer);
  // The box goes in before the text because drawing follows insertion order and the label has to
  // land on top.
  m_drawables.push_back(std::move(boxShape));
  m_drawables.push_back(std::move(text));
  return width;
}
