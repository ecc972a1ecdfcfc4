#include "lib/pack/NGridMoves.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CEx.h"
#include "lib/core/CTransform.h"
#include "lib/core/NMiscTools.h"
#include "lib/geometry/GeoTools.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <array>
#include <cmath>
#include <unordered_set>

namespace NJIX::NGridMoves {

namespace {

const CVertexUV& VertexOf(const CMultiMeshUV& mesh, const CVertexIO& entry)
{
  return mesh.GetSubMesh(entry.SubMeshID).GetVert(entry.VertSubID);
}

CBox3D BoxOf(const CVertexIOs& set)
{
  CBox3D box;
  for (const CVertexIO& entry : set) box.Grow(entry.Position);
  return box;
}

// New bounds of one axis of a set's box, on grid lines of step `step`.
void FitRange(const std::string& mode, double min, double max, double step, double& newMin, double& newMax)
{
  const double a = min / step;
  const double b = max / step;
  if (mode == "FitToGridLarger") {
    newMin = std::floor(a) * step;
    newMax = std::ceil(b) * step;
  } else if (mode == "FitToGridSmaller") {
    newMin = std::ceil(a) * step;
    newMax = std::floor(b) * step;
  } else {
    newMin = NJIXTools::Round(a) * step;
    newMax = NJIXTools::Round(b) * step;
  }
  // A range that rounds to a single line is opened by one cell, away from the nearer old bound.
  if (newMin == newMax) {
    if (std::fabs(newMin - min) > std::fabs(newMin - max)) newMin -= step;
    else newMax += step;
  }
}

// The real triangles around a set's vertices, each once, with their 3D and UV areas and normals.
struct SSetSurface {
  CVector3 normal;  // sum of 3D area times unit 3D normal
  double area3D = 0.0;
  double areaUV = 0.0;
};

SSetSurface SurfaceOf(const CMultiMeshUV& mesh, const CVertexIOs& set)
{
  SSetSurface surface;
  std::unordered_set<unsigned int> seen;
  for (const CVertexIO& entry : set) {
    const CVertexUV& vertex = VertexOf(mesh, entry);
    for (unsigned int k = 0; k < vertex.GetTrisNB(); ++k) {
      const unsigned int triID = vertex.GetTriID(k);
      const CTriUV& tri = mesh.GetTri(triID);
      if (tri.HasProperty(CTriUV::PROPERTY_FILLIN) || !seen.insert(triID).second)
        continue;
      const double area = tri.Area(true, false);
      surface.normal += tri.GetNormal(true, true) * area;
      surface.area3D += area;
      surface.areaUV += tri.Area(false, false);
    }
  }
  return surface;
}

// The first of +x, +y, +z, −x, −y, −z with the largest dot product with n.
CVector3 NearestAxis(const CVector3& n)
{
  static const std::array<CVector3, 6> axes = {CVector3(1, 0, 0),  CVector3(0, 1, 0),  CVector3(0, 0, 1),
                                               CVector3(-1, 0, 0), CVector3(0, -1, 0), CVector3(0, 0, -1)};
  CVector3 best = axes[0];
  double bestDot = n.Dot(axes[0]);
  for (const CVector3& axis : axes) {
    if (n.Dot(axis) > bestDot) {
      bestDot = n.Dot(axis);
      best = axis;
    }
  }
  return best;
}

void ProjectSet(const CMultiMeshUV& mesh, const CVertexIOs& set, bool box, CVertexIOs& out)
{
  const SSetSurface surface = SurfaceOf(mesh, set);
  // No real triangle of 3D area: no direction and no scale to speak of, so the set stays.
  if (!(surface.area3D > 0.0))
    return;
  CVector3 n = surface.normal;
  n.NormalizeInPlace(true);
  if (box)
    n = NearestAxis(n);
  // Normals that cancel out (a closed surface) give no direction to project along either.
  if (n.NormSquared() == 0.0)
    return;
  CVector3 e1;
  NGeo::GetArbitraryOrthonormal(n, e1);
  const CVector3 e2 = n.Cross(e1);
  // A set collapsed in UV has no area to keep; it keeps its 3D size instead of becoming a point.
  const double scale = surface.areaUV > 0.0 ? std::sqrt(surface.areaUV / surface.area3D) : 1.0;

  CBox3D box3D;
  CBox3D boxUV;
  for (const CVertexIO& entry : set) {
    box3D.Grow(VertexOf(mesh, entry).Get3D());
    boxUV.Grow(entry.Position);
  }
  const CVector3 centre3D = box3D.GetCenter();
  const CVector3 centreUV = boxUV.GetCenter();
  for (CVertexIO entry : set) {
    const CVector3 p = VertexOf(mesh, entry).Get3D() - centre3D;
    entry.Position = CVector3(e1.Dot(p) * scale + centreUV.x, e2.Dot(p) * scale + centreUV.y, 0.0);
    out.push_back(entry);
  }
}

}  // namespace

void CheckGridSize(const CVector2& gridSize)
{
  const auto bad = [](double step) { return !std::isfinite(step) || step == 0.0; };
  if (bad(gridSize.x) || bad(gridSize.y))
    throw CEx("The grid size (" + std::to_string(gridSize.x) + ", " + std::to_string(gridSize.y) +
              ") cannot be used: both grid steps must be finite and not zero.");
}

CVertexIOs SnapToGrid(const CMultiMeshUV& mesh, const std::vector<CVertexIOs>& sets, const CVector2& gridSize)
{
  CheckGridSize(gridSize);
  CVertexIOs out;
  for (const CVertexIOs& set : sets) {
    for (CVertexIO entry : set) {
      if (!VertexOf(mesh, entry).IsInteriorVertex()) {
        entry.Position.x = NJIXTools::Round(entry.Position.x / gridSize.x) * gridSize.x;
        entry.Position.y = NJIXTools::Round(entry.Position.y / gridSize.y) * gridSize.y;
      }
      out.push_back(entry);
    }
  }
  return out;
}

CVertexIOs FitToGrid(const std::vector<CVertexIOs>& sets, const std::string& mode, const CVector2& gridSize)
{
  CheckGridSize(gridSize);
  if (mode != "FitToGridLarger" && mode != "FitToGridSmaller" && mode != "FitToGridClosest")
    JIX_CODE_EX("Unknown grid fitting mode " + mode);
  CVertexIOs out;
  for (const CVertexIOs& set : sets) {
    if (set.empty())
      continue;
    const CBox3D box = BoxOf(set);
    double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0;
    FitRange(mode, box.GetXMin(), box.GetXMax(), gridSize.x, xmin, xmax);
    FitRange(mode, box.GetYMin(), box.GetYMax(), gridSize.y, ymin, ymax);
    CBox3D target;
    target.Grow(CVector3(xmin, ymin, box.GetZMin()));
    target.Grow(CVector3(xmax, ymax, box.GetZMax()));
    const CBoxTransform2 fit(box, target);
    for (CVertexIO entry : set) {
      const CVector2 uv = fit * entry.Position.GetXY();
      entry.Position.x = uv.x;
      entry.Position.y = uv.y;
      out.push_back(entry);
    }
  }
  return out;
}

CVertexIOs Project(const CMultiMeshUV& mesh, const std::vector<CVertexIOs>& sets, bool box)
{
  CVertexIOs out;
  for (const CVertexIOs& set : sets) ProjectSet(mesh, set, box, out);
  return out;
}

}
