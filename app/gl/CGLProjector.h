#pragma once

#include "lib/core/CRef.h"

#include <functional>

class CGLCanvas;

// How a drawable sets up its matrices before it draws: the camera's view or screen pixels, an
// optional anchor (a vector3d value) whose projected position becomes the origin, then an optional
// matrix. Copied member by member.
class CGLProjector {
public:
  // Fills the matrix (16 doubles, GL column order) just before it is applied.
  using MatrixFunction = std::function<void(CGLCanvas*, double*)>;
  // The first element of `matrix` when there is none.
  static constexpr double kNoMatrix = 1.7976931348623157e308;

  CGLProjector();

  bool HasMatrix() const { return matrix[0] != kNoMatrix; }
  // Sets up the projection and model-view matrices on the canvas (context current).
  void Apply(CGLCanvas* canvas) const;

  // --- data
  double matrix[16];
  // Pixels with the origin at the bottom left, instead of the camera's view.
  bool screenSpace = false;
  // A vector3d value whose projected position the drawable follows; empty: none.
  NJIX::CRef anchor;
  MatrixFunction customMatrix;
};
