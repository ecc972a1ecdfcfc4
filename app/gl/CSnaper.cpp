/*
 * Pulls an interactive UV translation onto nearby border vertices or grid lines. GridFromSettings
 * turns the settings into steps and a threshold, and InitSnap stores these with the border points
 * and the selection's box and centre. ModifyTransform then runs VertexSnap and GridSnap on a
 * proposed transform and applies the nearer result. The stored points are not moved along, so each
 * transform's translation has to be measured from the positions InitSnap saw.
 */
#include "app/gl/CSnaper.h"

#include "app/base/CAppData.h"
#include "app/main/CApp.h"
#include "lib/core/CVal.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/mesh/CVertexUV.h"

#include <cmath>
#include <unordered_set>

// Pixel snapping takes precedence: it sets its own threshold and returns before the distance mode
// is read. The steps are worked out even when stepSnap ends up false, and point snapping can still
// use the threshold.
CSnaper::SGrid CSnaper::GridFromSettings(const NJIX::CVal& vars, const NJIX::CVal& prefs, double tileU, double tileV,
                                         double pixelWorld)
{
  SGrid grid;
  grid.stepSnap = vars.GetBool("Viewport.Snap.GridSnapOn") || vars.GetBool("Viewport.Snap.PixelSnapOn");
  const auto bySubdivisions = [&] {
    grid.stepU = tileU / prefs.GetDouble("Grid.SubdivU");
    grid.stepV = tileV / prefs.GetDouble("Grid.SubdivV");
  };
  if (vars.GetBool("Viewport.Snap.PixelSnapOn")) {
    // The size recorded without a picture (1 x 1) would make the whole tile one pixel: the pixels
    // are then those of the maps the layout is made for.
    const bool picture = vars.Exists("UserTexture.Path") && !vars.GetString("UserTexture.Path").empty();
    const int pw = vars.GetInt("UserTexture.PixelWidth");
    const int ph = vars.GetInt("UserTexture.PixelHeight");
    const int resolution = prefs.Exists("PackOptions.MapResolution") ? prefs.GetInt("PackOptions.MapResolution") : 0;
    // A picture 1024 pixels wide on a tile of width 1 gives a step of 1/1024. Without a usable
    // picture the map resolution takes its place, and without that the grid subdivisions.
    if (picture && pw >= 1 && ph >= 1) {
      grid.stepU = tileU / pw;
      grid.stepV = tileV / ph;
    } else if (resolution >= 1) {
      grid.stepU = tileU / resolution;
      grid.stepV = tileV / resolution;
    } else {
      bySubdivisions();
    }
    // With the larger step as threshold neither step exceeds it, so GridSnap's window fills the
    // whole step on both axes and a move lands on the nearest pixel line from anywhere.
    grid.threshold = std::max(grid.stepU, grid.stepV);
    return grid;
  }
  bySubdivisions();
  const std::string& mode = vars.GetString("Viewport.Snap.DistanceMode");
  if (mode == "Grid") {
    const int n = std::max(vars.GetInt("Viewport.Snap.SubDivision"), 1);
    // Must come before the steps are divided, or n would count twice. Steps 0.1 and 0.2 with n = 2
    // give a threshold of 0.05 and steps of 0.05 and 0.1.
    grid.threshold = std::min(grid.stepU, grid.stepV) / n;
    grid.stepU /= n;
    grid.stepV /= n;
  } else if (mode == "Absolute") {
    grid.threshold = vars.GetDouble("Viewport.Snap.AbsoluteDistance");
  } else if (mode == "View") {
    // Twenty screen pixels expressed in UV units, so the reach shrinks as the view zooms in: 0.02
    // when a pixel is 0.001 wide.
    grid.threshold = 20.0 * pixelWorld;
  } else {
    // Any other mode sets no distance limit: the nearest vertex or line is taken however far away
    // it is.
    grid.threshold = DBL_MAX;
  }
  return grid;
}

CApp::CTransformFit CSnaper::SelectionFit()
{
  // The cast is to a reference, so it throws std::bad_cast if the current application data is not
  // a CApp.
  const auto& app = dynamic_cast<const CApp&>(CAppData::Current());
  CApp::CTransformFit fit = app.GetTransformFit();
  if (fit.count != 0)
    return fit;
  // Nothing fitted yet: the axis-aligned UV box of the active primitives, turned by nothing.
  const NJIX::CBox3D box = CAppData::GetLib().GetMultiMesh().GetActivePrimitivesBBox(
      false, CAppData::GetEditMode().GetPrimType(),
      NJIX::IWS(CAppData::GetWorkingSetFlags(CAppData::VIEWPORT_UV, true, false)), false);
  // With no active primitives to box, the fit goes back as it came, with count 0. The fallback
  // below leaves count at 0 too.
  if (!box.GetIsSet())
    return fit;
  fit.box = box;
  fit.center = NJIX::CVector2(0.5 * (box.GetXMin() + box.GetXMax()), 0.5 * (box.GetYMin() + box.GetYMax()));
  fit.size = NJIX::CVector2(box.GetXDim(), box.GetYDim());
  fit.angle = 0.0;
  return fit;
}

// Only border vertices become snap points: an active vertex inside an island is in the moving set
// but is never looked up, because the loop runs over the border ids.
void CSnaper::InitSnap(const CEditMode& mode, const NJIX::CMultiMeshUV& mesh, bool pointSnap, bool gridSnap,
                       double threshold, double stepU, double stepV)
{
  std::vector<unsigned> border;
  mesh.GetVertIDsFromProperties(border, NJIX::PRIMTYPE_VERT,
                                NJIX::IWS(CAppData::GetWorkingSetFlags(CAppData::VIEWPORT_UV, false, false)),
                                NJIX::CVertexUV::PROPERTY_FRONTIER);
  std::vector<unsigned> movingIds;
  mesh.GetVertIDsFromActivePrimitives(movingIds, CAppData::GetEditMode().GetPrimType(),
                                      NJIX::IWS(CAppData::GetWorkingSetFlags(CAppData::VIEWPORT_UV, true, false)),
                                      false);
  const std::unordered_set<unsigned> moving(movingIds.begin(), movingIds.end());
  std::vector<NJIX::CVector2> movingPoints, targetPoints;
  for (const unsigned id : border) {
    const NJIX::CVector3 uv = mesh.GetVert(id).GetUVW();
    (moving.count(id) != 0 ? movingPoints : targetPoints).emplace_back(uv.x, uv.y);
  }
  const CApp::CTransformFit fit = SelectionFit();
  InitSnap(mode, std::move(movingPoints), std::move(targetPoints), fit.box, fit.center, pointSnap, gridSnap, threshold,
           stepU, stepV);
}

// Replaces the whole set-up of the previous move except m_origin, which only SetOrigin changes.
// The old snap point is dropped so that it does not show up in the new move.
void CSnaper::InitSnap(const CEditMode& mode, std::vector<NJIX::CVector2> moving, std::vector<NJIX::CVector2> targets,
                       const NJIX::CBox3D& selectionBox, const NJIX::CVector2& selectionCentre, bool pointSnap,
                       bool gridSnap, double threshold, double stepU, double stepV)
{
  m_axisMode = mode.GetAxisEnableMode();
  m_pointSnap = pointSnap;
  m_gridSnap = gridSnap;
  m_threshold = threshold;
  m_stepU = stepU;
  m_stepV = stepV;
  ClearSnapPoint();
  m_moving = std::move(moving);
  m_targets = std::move(targets);
  m_selectionBox = selectionBox;
  m_selectionCentre = selectionCentre;
}

// Tries each moving point against each target, so the cost is the product of the two counts on
// every call. Only t's translation is applied to the points.
double CSnaper::VertexSnap(const NJIX::CTransform2& t, NJIX::CVector2& offset, NJIX::CVector2& target) const
{
  double best = DBL_MAX;
  NJIX::CVector2 bestMoved, bestTarget;
  for (const NJIX::CVector2& p : m_moving) {
    const NJIX::CVector2 moved = p + t.GetTranslation();
    for (const NJIX::CVector2& q : m_targets) {
      const double dx = moved.x - q.x, dy = moved.y - q.y;
      const double d2 = dx * dx + dy * dy;
      if (d2 < best) {
        best = d2;
        bestMoved = moved;
        bestTarget = q;
      }
    }
  }
  const double distance = best == DBL_MAX ? DBL_MAX : std::sqrt(best);
  // The strict comparison also covers empty point lists: best is then still DBL_MAX, which is not
  // below even an unlimited threshold.
  if (distance < m_threshold) {
    offset = bestTarget - bestMoved;
    target = bestTarget;
    return distance;
  }
  offset = target = NJIX::CVector2(DBL_MAX, DBL_MAX);
  return DBL_MAX;
}

double CSnaper::GridSnap(const NJIX::CTransform2& t, NJIX::CVector2& offset, NJIX::CVector2& target) const
{
  const NJIX::CVector2 half(0.5 * m_selectionBox.GetXDim(), 0.5 * m_selectionBox.GetYDim());
  const NJIX::CVector2 boxCentre(m_selectionBox.GetXMin() + half.x, m_selectionBox.GetYMin() + half.y);
  // The order settles ties: the selection centre first, then the upper and the lower box corner.
  // The two axes choose separately, so U may snap by one anchor and V by another.
  const NJIX::CVector2 anchors[3] = {m_selectionCentre, boxCentre + half, boxCentre - half};
  // The window's width as a fraction of the step, at most 1. A step of 0.1 with threshold 0.02
  // gives 0.2, a window reaching 0.01 to each side of the line.
  const double fu = m_stepU > m_threshold ? m_threshold / m_stepU : 1.0;
  const double fv = m_stepV > m_threshold ? m_threshold / m_stepV : 1.0;
  const NJIX::CVector2& tr = t.GetTranslation();
  offset = target = NJIX::CVector2(DBL_MAX, DBL_MAX);
  // Per axis: of the anchors inside a line's window, the one nearest its line (the earlier on a
  // tie). The window [line - fu/2, line + fu/2) in steps starts where g's fraction is 0.
  const auto snapAxis = [](double along, double origin, double step, double f, const double (&a)[3], double& off,
                           double& to) {
    double bestDistance = DBL_MAX;
    for (int i = 0; i < 3; ++i) {
      // With step 0.1, f = 0.2 and origin 0, an anchor at 0.305 gives g = 3.15 and r = 0.15. That
      // is 0.05 steps past the line, so off is -0.005 and the target 0.3.
      const double g = (along + a[i] - origin) / step + 0.5 * f;
      const double r = g - std::floor(g);
      if (!(r < f))
        continue;
      const double distance = std::fabs(r - 0.5 * f);
      if (distance < bestDistance) {
        bestDistance = distance;
        off = -(r - 0.5 * f) * step;
        to = off + along + a[i];
      }
    }
    return bestDistance != DBL_MAX;
  };
  const double us[3] = {anchors[0].x, anchors[1].x, anchors[2].x};
  const double vs[3] = {anchors[0].y, anchors[1].y, anchors[2].y};
  // An axis locked by the edit mode is not tested and keeps the DBL_MAX set above, which
  // ModifyTransform reads as no snap on that axis.
  const bool uSnaps = m_axisMode != CEditMode::AXIS_V && snapAxis(tr.x, m_origin.x, m_stepU, fu, us, offset.x, target.x);
  const bool vSnaps = m_axisMode != CEditMode::AXIS_U && snapAxis(tr.y, m_origin.y, m_stepV, fv, vs, offset.y, target.y);
  if (uSnaps && vSnaps)
    return std::hypot(offset.x, offset.y);
  if (uSnaps)
    return std::fabs(offset.x);
  if (vSnaps)
    return std::fabs(offset.y);
  return DBL_MAX;
}

void CSnaper::ModifyTransform(NJIX::CTransform2& t)
{
  NJIX::CVector2 vertexOffset, vertexTarget, gridOffset, gridTarget;
  const double vertex = m_pointSnap ? VertexSnap(t, vertexOffset, vertexTarget) : DBL_MAX;
  const double grid = m_gridSnap ? GridSnap(t, gridOffset, gridTarget) : DBL_MAX;
  // Leaves both the transform and the last snap point as they were; ClearSnapPoint is what resets
  // the latter.
  if (vertex == DBL_MAX && grid == DBL_MAX)
    return;
  if (vertex < grid) {
    t.SetTranslation() = t.GetTranslation() + vertexOffset;
    m_snapPoint = vertexTarget;
    return;
  }
  // At least one axis snapped here, but the other may still hold DBL_MAX, and adding that would
  // wreck the translation.
  if (gridOffset.x != DBL_MAX)
    t.SetTranslation().x += gridOffset.x;
  if (gridOffset.y != DBL_MAX)
    t.SetTranslation().y += gridOffset.y;
  m_snapPoint = gridTarget;
}
