#pragma once

#include "app/base/CEditMode.h"
#include "app/main/CApp.h"
#include "lib/core/CBox3D.h"
#include "lib/core/CTransform.h"
#include "lib/core/CVector2.h"

#include <cfloat>
#include <vector>

namespace NJIX {
class CMultiMeshUV;
class CVal;
}

// Snaps the translation of an interactive move of the UV selection: point snap brings a border
// vertex of the selection onto the nearest border vertex of the rest of the working set, grid snap
// brings the nearest of the selection's centre and box corners onto a grid line; both within the
// threshold. UV units only. Each view owns one; a selection move's start sets it up.
class CSnaper {
public:
  // The grid and the snap distance of a move from the snap settings ("Vars": "Viewport.Snap.*",
  // "UserTexture.PixelWidth"/"PixelHeight"; "Prefs": "Grid.SubdivU"/"SubdivV"), for a reference
  // tile of tileU x tileV and a view where one pixel at the origin is `pixelWorld` wide.
  struct SGrid {
    double stepU = 0.0;
    double stepV = 0.0;
    double threshold = DBL_MAX;
    // Whether moves snap to the steps: grid snapping, or pixel snapping (which does not need it).
    bool stepSnap = false;
  };
  static SGrid GridFromSettings(const NJIX::CVal& vars, const NJIX::CVal& prefs, double tileU, double tileV,
                                double pixelWorld);

  // Set-up from the mesh: the border vertices of the UV working set, split into those of the
  // selection and the others, and the selection's box and centre as the application has them.
  void InitSnap(const CEditMode& mode, const NJIX::CMultiMeshUV& mesh, bool pointSnap, bool gridSnap, double threshold,
                double stepU, double stepV);
  // The same with the points and the selection given.
  void InitSnap(const CEditMode& mode, std::vector<NJIX::CVector2> moving, std::vector<NJIX::CVector2> targets,
                const NJIX::CBox3D& selectionBox, const NJIX::CVector2& selectionCentre, bool pointSnap, bool gridSnap,
                double threshold, double stepU, double stepV);
  // The selection's box, centre and angle as the transform panel fitted them, or, before any fit,
  // the UV box of the active primitives with angle 0. UI thread, with an application.
  static CApp::CTransformFit SelectionFit();
  // The grid's origin: the reference tile's lower corner.
  void SetOrigin(const NJIX::CVector2& origin) { m_origin = origin; }

  // The point-snap distance (DBL_MAX: none), with the translation offset and the target.
  double VertexSnap(const NJIX::CTransform2& t, NJIX::CVector2& offset, NJIX::CVector2& target) const;
  // The grid-snap distance (DBL_MAX: none); offset and target hold DBL_MAX on an axis that does not
  // snap.
  double GridSnap(const NJIX::CTransform2& t, NJIX::CVector2& offset, NJIX::CVector2& target) const;
  // Adds the nearer snap's offset to t's translation (the grid on equal distances) and records the
  // snap point; nothing when nothing snaps.
  void ModifyTransform(NJIX::CTransform2& t);

  // The last snapped target; DBL_MAX on an axis: none.
  const NJIX::CVector2& GetSnapPoint() const { return m_snapPoint; }
  void ClearSnapPoint() { m_snapPoint = NJIX::CVector2(DBL_MAX, DBL_MAX); }
  const std::vector<NJIX::CVector2>& GetMovingPoints() const { return m_moving; }
  const std::vector<NJIX::CVector2>& GetTargetPoints() const { return m_targets; }

private:
  std::vector<NJIX::CVector2> m_moving;
  std::vector<NJIX::CVector2> m_targets;
  NJIX::CBox3D m_selectionBox;
  NJIX::CVector2 m_selectionCentre;
  bool m_pointSnap = false;
  bool m_gridSnap = false;
  double m_stepU = 0.0;
  double m_stepV = 0.0;
  double m_threshold = DBL_MAX;
  int m_axisMode = CEditMode::AXIS_UV_UNIFORM;
  NJIX::CVector2 m_origin;
  NJIX::CVector2 m_snapPoint{DBL_MAX, DBL_MAX};
};
