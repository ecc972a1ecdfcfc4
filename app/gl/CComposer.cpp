/*
 * Sets fixed-function OpenGL state at the start of numbered layers, in one sequence for normal
 * drawing and one for indexed drawing. State set in one layer holds for the layers after it until
 * another changes it: the depth test, for instance, is off from layer 2, on from layer 5 and off
 * again from layer 12. The order of layers therefore matters as much as the calls within each.
 */
#include "app/gl/CComposer.h"

#include "app/gl/CFeatureColorDB.h"
#include "app/gl/CGLCanvas.h"

#include <GL/gl.h>

namespace {

void BlendAndSmooth()
{
  glEnable(GL_BLEND);
  glEnable(GL_POINT_SMOOTH);
  glEnable(GL_LINE_SMOOTH);
}

}

std::vector<unsigned> CComposer::GetLayerIDs() const
{
  return {1, 2, 3, 4, 5, 9, 11, 12, 16};
}

std::vector<unsigned> CComposer::GetIndexedLayerIDs() const
{
  return {1, 2, 3, 5, 12, 17};
}

// Mode 2 still smooths at exactly 100000 triangles and stops at 100001; a mode other than 0 and 2
// smooths at any count.
bool CComposer::SmoothingKept(int antialiasMode, std::size_t displayedTriangles)
{
  if (antialiasMode == 0)
    return false;
  if (antialiasMode == 2)
    return displayedTriangles <= 100000;
  return true;
}

void CComposer::DrawGL(CGLCanvas* canvas, unsigned layer)
{
  switch (layer) {
  case 1:
    glShadeModel(GL_SMOOTH);
    glRenderMode(GL_RENDER);
    BlendAndSmooth();
    break;
  case 2:
    glDisable(GL_DEPTH_TEST);
    if (canvas->GetCamera().viewRotation) {
      canvas->DrawBG();
    } else {
      const AppTools::CColour uv = CFeatureColorDB::BackgroundUV;
      glClearColor(uv.r / 255.0f, uv.g / 255.0f, uv.b / 255.0f, uv.a / 255.0f);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    break;
  case 3:
    canvas->CreateGLProjection();
    break;
  case 5:
    canvas->CreateGLProjection();
    if (!SmoothingKept(antialiasMode, displayedTriangles)) {
      glDisable(GL_POINT_SMOOTH);
      glDisable(GL_LINE_SMOOTH);
    }
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    break;
  // Layer 5 may have switched smoothing off; from here it is on again whatever the antialias mode.
  case 9:
    BlendAndSmooth();
    break;
  case 12:
    glDisable(GL_DEPTH_TEST);
    canvas->CreateGLProjection();
    break;
  default:
    break;
  }
}

void CComposer::DrawIndexedGL(CGLCanvas* canvas, unsigned layer)
{
  switch (layer) {
  case 1:
    // Flat colours only: every pixel carries exactly one id.
    glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Blending, smoothing, fog, lighting, textures or dithering could each change a written
    // colour, and with it the id read back.
    for (const GLenum capability : {GL_BLEND, GL_DITHER, GL_FOG, GL_LIGHTING, GL_TEXTURE_1D, GL_TEXTURE_2D,
                                    GL_POINT_SMOOTH, GL_LINE_SMOOTH})
      glDisable(capability);
    glShadeModel(GL_FLAT);
    glLineWidth(1.0f);
    glPointSize(1.0f);
    break;
  case 2:
    glDisable(GL_DEPTH_TEST);
    break;
  case 3:
    canvas->CreateGLProjection();
    break;
  case 5:
    canvas->CreateGLProjection();
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    break;
  case 12:
    glDisable(GL_DEPTH_TEST);
    canvas->CreateGLProjection();
    break;
  // Hands the queued commands over for execution without waiting for them to finish.
  case 17:
    glFlush();
    break;
  default:
    break;
  }
}
