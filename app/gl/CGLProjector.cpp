/*
 * Sets up GL matrices for drawing in world or screen space, optionally shifted to an anchor and
 * multiplied by a fixed or callback-filled matrix.
 */
#include "app/gl/CGLProjector.h"

#include "app/gl/CGLCanvas.h"

#include <GL/gl.h>

#include <algorithm>

CGLProjector::CGLProjector()
{
  std::fill(std::begin(matrix), std::end(matrix), 0.0);
  matrix[0] = kNoMatrix;
}

void CGLProjector::Apply(CGLCanvas* canvas) const
{
  NJIX::CVector3 origin;
  if (anchor) {
    // The anchor is projected under the world projection, before the screen one may replace it.
    canvas->CreateGLProjection();
    origin = canvas->Project(anchor->GetVector3D());
  }
  if (screenSpace)
    canvas->CreateScreenViewProjection();
  else
    canvas->CreateGLProjection();
  if (anchor)
    glTranslated(origin.x, origin.y, origin.z);
  if (customMatrix) {
    double filled[16];
    std::copy(std::begin(matrix), std::end(matrix), filled);
    customMatrix(canvas, filled);
    glMultMatrixd(filled);
  } else if (HasMatrix()) {
    glMultMatrixd(matrix);
  }
}
