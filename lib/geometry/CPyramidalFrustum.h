#pragma once

#include "lib/core/CMatrix3.h"
#include "lib/core/CVector2.h"
#include "lib/core/CVector3.h"

#include <vector>

namespace NJIX {

// Selection volume of an area selection in the 3D view: the pyramid with its
// apex at the eye through a section polygon (the drawn region placed in space),
// reaching a given height behind the section. Built once per selection, then
// asked which points lie inside, where points project onto the section, and
// where segments cross the pyramid's sides.
//
// Local frame: origin at the section points' mean c, axes u, w = n x u and the
// section normal n, with u = NGeo::GetArbitraryOrthonormal(n). "Behind the
// section" means a positive local z, so a frustum that selects what lies
// beyond the section has its normal pointing away from the apex. The local z is
// the distance along n divided by |n|; pass a unit normal for the height to be
// in world units.
class CPyramidalFrustum {
public:
  // --- construction
  // Set(section, normal, apex, height, 0).
  CPyramidalFrustum(const std::vector<CVector3>& section, const CVector3& normal, const CVector3& apex,
                    double height);
  // Rebuilds the frustum. section: the polygon's points in world space, in
  // order (closed implicitly); apex: the eye; height: depth behind the section;
  // nearDepth is kept but not used. A zero normal gives a frustum that holds
  // nothing.
  void Set(const std::vector<CVector3>& section, const CVector3& normal, const CVector3& apex, double height,
           double nearDepth);

  // --- queries
  // Whether p projects from the apex into the section polygon (its outline
  // included). With depthTest, also whether its local z lies in [0, height].
  // A point level with the apex (no projection) is outside.
  bool Included(const CVector3& p, bool depthTest) const;
  // Where the line from the apex through p meets the section's plane, in world
  // space; p itself when it is level with the apex.
  CVector3 ProjectOnSection(const CVector3& p) const;
  // The same on the plane at the height behind the section.
  CVector3 ProjectOnBasis(const CVector3& p) const;
  // The points where the segment p0p1 crosses the pyramid's sides, one per
  // section side met, in side order (a crossing through a section corner is
  // reported by both its sides). Empty when an end lies in front of the
  // section or level with the apex. tolerance is not used.
  std::vector<CVector3> Intersection(const CVector3& p0, const CVector3& p1, double tolerance) const;

  // --- state
  // The section in local coordinates (x, y), one point per given point.
  const std::vector<CVector2>& GetSection() const { return m_section; }
  double GetHeight() const { return m_height; }
  double GetNearDepth() const { return m_nearDepth; }

private:
  // p in the local frame.
  CVector3 ToLocal(const CVector3& p) const { return m_toLocal * (p - m_centre); }
  // Central projection of the local point q from the apex onto the local plane
  // z = depth; false when q is level with the apex.
  bool Project(const CVector3& q, double depth, CVector3& out) const;

  std::vector<CVector2> m_section;
  double m_nearDepth = 0.0;
  CMatrix3 m_toLocal;
  CMatrix3 m_toWorld;
  CVector3 m_centre;
  double m_height = 0.0;
  CVector3 m_apex;
};

}
