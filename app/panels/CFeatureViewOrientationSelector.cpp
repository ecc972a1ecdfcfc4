/*
 * Draws the unfolded cube as a pixel overlay in a GL view and turns a left press on one of its
 * squares into camera angles. The visible pass and the picking pass share one Draw; in the picking
 * pass each square is filled with its own colour index. That index comes back as the id of the
 * mouse event, and OnMouseEvent subtracts kFirstIndex to find the row of the face table. The order
 * of the table therefore ties drawing, picking and camera angles together. The index range is
 * claimed in the constructor and released in the destructor.
 */
#include "app/panels/CFeatureViewOrientationSelector.h"

#include "app/gl/CDispPrimSet.h"
#include "app/gl/CFeatureColorDB.h"
#include "app/gl/CGLCanvas.h"
#include "app/gl/CJIXGLMouseEvent.h"
#include "app/gl/CGLWidgetIds.h"
#include "app/main/CApp.h"

#include <GL/gl.h>

namespace {

// Pitch and yaw in the face table are radians: a quarter turn and a half turn.
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;

// Rear and bottom each get a letter of their own ("D" for down), so the net reads unambiguously.
const CFeatureViewOrientationSelector::SFace kFaces[CFeatureViewOrientationSelector::kFacesNB] = {
    {"R", +1, 0, "View Right", 0.0, kHalfPi},  {"L", -1, 0, "View Left", 0.0, -kHalfPi},
    {"B", -2, 0, "View Rear", 0.0, kPi},       {"D", 0, -1, "View Bottom", kHalfPi, 0.0},
    {"F", 0, 0, "View Face", 0.0, 0.0},        {"T", 0, +1, "View Top", -kHalfPi, 0.0},
};

void Square(int x0, int y0, int x1, int y1)
{
  glBegin(GL_QUADS);
  glVertex2i(x0, y0);
  glVertex2i(x1, y0);
  glVertex2i(x1, y1);
  glVertex2i(x0, y1);
  glEnd();
}

}

const CFeatureViewOrientationSelector::SFace& CFeatureViewOrientationSelector::Face(unsigned i)
{
  // The table is indexed directly, so i must be below kFacesNB.
  return kFaces[i];
}

void CFeatureViewOrientationSelector::Cell(unsigned i, int width, int height, int& x, int& y)
{
  // In an 800 x 600 view the front square starts at (752, 552), the right one at x 768 and the
  // rear one, two cells left, at x 720. The net ends 16 pixels short of the right and top edges.
  x = width - kReference + kCell * kFaces[i].dx;
  y = height - kReference + kCell * kFaces[i].dy;
}

// --- the widget

CFeatureViewOrientationSelector::CGLWidget::CGLWidget() : CJIXGLWidgetBase(kLayer)
{
  m_indexedLayerIDs = {kLayer};
  for (unsigned i = 0; i < kFacesNB; ++i)
    AddColorIndex(kFirstIndex + i);
}

void CFeatureViewOrientationSelector::CGLWidget::DrawGL(CGLCanvas* canvas, unsigned)
{
  Draw(canvas, kFirstIndex, false);
}

void CFeatureViewOrientationSelector::CGLWidget::DrawIndexedGL(CGLCanvas* canvas, unsigned)
{
  Draw(canvas, kFirstIndex, true);
}

void CFeatureViewOrientationSelector::CGLWidget::Draw(CGLCanvas* canvas, std::uint32_t firstIndex, bool picking)
{
  // Only views that turn show the cube (the 3D view, unless its orbit is blocked).
  if (canvas == nullptr || !canvas->GetCamera().viewRotation)
    return;
  const wxSize size = canvas->GetPixelSize();
  // One GL unit becomes one pixel with the origin at the lower left, so the corners from Cell can
  // be used as they are.
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0.0, size.x, 0.0, size.y, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
  // Without the depth test the squares lie over the scene; without lighting and texturing an index
  // colour reaches the buffer as set.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glLineWidth(1.0f);
  if (!picking) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  for (unsigned i = 0; i < kFacesNB; ++i) {
    int x = 0, y = 0;
    Cell(i, size.x, size.y, x, y);
    // The low byte goes to red, the next to green and the third to blue: the first face is painted
    // (250, 255, 63), the last (255, 255, 63).
    const std::uint32_t k = firstIndex + i;
    if (picking) {
      // Whole squares: they touch, so the gap between drawn faces still picks one.
      glColor3ub(GLubyte(k & 255), GLubyte((k >> 8) & 255), GLubyte((k >> 16) & 255));
      Square(x, y, x + kCell, y + kCell);
      continue;
    }
    // The hovered face is opaque, the others show at a quarter of full opacity.
    glColor4f(1.0f, 1.0f, 1.0f, canvas->GetHoveredColourIndex() == k ? 1.0f : 0.25f);
    // A one-pixel inset on each side leaves 14-pixel faces with two-pixel gaps between neighbours.
    Square(x + 1, y + 1, x + kCell - 1, y + kCell - 1);
    const AppTools::CColour& ink = CFeatureColorDB::Background3DUp;
    glColor4ub(ink.r, ink.g, ink.b, ink.a);
    CDispPrimSet::DisplayBitmapString(float(x + 5), float(y + 4), 0.0f, CDispPrimSet::LabelFont(), kFaces[i].letter);
  }
  glPopAttrib();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

// --- the feature

CFeatureViewOrientationSelector::CFeatureViewOrientationSelector(wxWindow*, int)
    : m_widget(std::make_unique<CGLWidget>())
{
  SetLabel("Viewport Orientation Selector");
  // A fixed range: nothing else may draw these ids, and a claim that reaches them is refused.
  const CGLWidgetIds::SClaim claim = CGLWidgetIds::Get().Claim(kIdOwner, kFirstIndex, kFacesNB);
  if (claim.newRefusal)
    if (auto* app = dynamic_cast<CApp*>(&CAppData::Current()))
      app->LogE(claim.message);
  m_widget->Bind(wxEVT_LEFT_DOWN, &CFeatureViewOrientationSelector::OnMouseEvent, this);
  m_glWidgets.push_back(m_widget.get());
}

CFeatureViewOrientationSelector::~CFeatureViewOrientationSelector()
{
  CGLWidgetIds::Get().Release(kIdOwner);
  // m_widget is destroyed after this body, so the list must drop its raw pointer first.
  m_glWidgets.clear();
}

void CFeatureViewOrientationSelector::OnMouseEvent(wxMouseEvent& event)
{
  auto* record = dynamic_cast<CJIXGLMouseEvent*>(&event);
  CGLCanvas* canvas = record != nullptr ? record->GetCanvas() : nullptr;
  if (canvas == nullptr || event.GetEventType() != wxEVT_LEFT_DOWN)
    return;
  // A negative id turns into a large unsigned number and fails the range test, which also guards
  // the table lookup. Id 4194300 gives row 2, the rear view with a yaw of half a turn.
  const std::uint32_t id = std::uint32_t(event.GetId());
  if (id >= kFirstIndex && id < kFirstIndex + kFacesNB) {
    const SFace& face = kFaces[id - kFirstIndex];
    canvas->SetStatusText(face.status);
    canvas->GetCamera().angles[0] = face.pitch;
    canvas->GetCamera().angles[1] = face.yaw;
  }
  canvas->Refresh(CGLCanvas::RMODE_LATER);
}
