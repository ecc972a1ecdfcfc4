/*
 * Answers its queries by central projection in a local frame where the section's plane is z = 0.
 * Set builds the frame and stores the apex and section in it. The queries then bring world points
 * into that frame and project them from the apex onto a plane of constant z. A point level with
 * the apex has no projection, and each caller of Project handles that case itself.
 */
#include "lib/geometry/CPyramidalFrustum.h"

#include "lib/geometry/GeoTools.h"

namespace NJIX {

CPyramidalFrustum::CPyramidalFrustum(const std::vector<CVector3>& section, const CVector3& normal,
                                     const CVector3& apex, double height)
{
  Set(section, normal, apex, height, 0.0);
}

void CPyramidalFrustum::Set(const std::vector<CVector3>& section, const CVector3& normal, const CVector3& apex,
                            double height, double nearDepth)
{
  m_height = height;
  m_nearDepth = nearDepth;
  m_centre = NGeo::Mean(section);
  CVector3 u;
  NGeo::GetArbitraryOrthonormal(normal, u);
  m_toWorld = CMatrix3(u, normal.Cross(u), normal);
  bool singular = false;
  m_toLocal = m_toWorld.Invert(singular, 1e-10);
  // ToLocal reads m_toLocal and m_centre, so both must be set before the apex and section are
  // converted.
  m_apex = ToLocal(apex);
  m_section.resize(section.size());
  for (std::size_t i = 0; i < section.size(); ++i)
    m_section[i] = ToLocal(section[i]).GetXY();
}

bool CPyramidalFrustum::Project(const CVector3& q, double depth, CVector3& out) const
{
  const double span = q.z - m_apex.z;
  if (span == 0.0)
    return false;
  // With the apex at z = -10, q at z = 10 and depth 0, the factor is 10 / 20, halfway from apex to
  // q.
  out = m_apex + (q - m_apex) * ((depth - m_apex.z) / span);
  return true;
}

bool CPyramidalFrustum::Included(const CVector3& p, bool depthTest) const
{
  const CVector3 q = ToLocal(p);
  if (depthTest && (q.z < 0.0 || q.z > m_height))
    return false;
  CVector3 onSection;
  if (!Project(q, 0.0, onSection))
    return false;
  return NGeo::PointInsidePolygon(m_section, onSection.GetXY());
}

CVector3 CPyramidalFrustum::ProjectOnSection(const CVector3& p) const
{
  CVector3 r;
  if (!Project(ToLocal(p), 0.0, r))
    return p;
  return m_toWorld * r + m_centre;
}

CVector3 CPyramidalFrustum::ProjectOnBasis(const CVector3& p) const
{
  CVector3 r;
  if (!Project(ToLocal(p), m_height, r))
    return p;
  return m_toWorld * r + m_centre;
}

std::vector<CVector3> CPyramidalFrustum::Intersection(const CVector3& p0, const CVector3& p1,
                                                      [[maybe_unused]] double tolerance) const
{
  std::vector<CVector3> crossings;
  const CVector3 q0 = ToLocal(p0);
  const CVector3 q1 = ToLocal(p1);
  if (q0.z < 0.0 || q1.z < 0.0)
    return crossings;
  CVector3 r0, r1;
  if (!Project(q0, 0.0, r0) || !Project(q1, 0.0, r1))
    return crossings;
  // Central projection is not affine along the segment: a fraction s of the
  // projected segment is the fraction s h0 / (s h0 + (1 - s) h1) of the segment
  // itself, with h the ends' local depths measured from the apex.
  const double h0 = m_apex.z - q0.z;
  const double h1 = m_apex.z - q1.z;
  const std::size_t n = m_section.size();
  for (std::size_t i = 0; i < n; ++i) {
    CVector2 point;
    double s = 0.0, t = 0.0;
    // The modulo closes the polygon: the last side runs back to point 0.
    const int code = NGeo::SegmentIntersection(r0.GetXY(), r1.GetXY(), m_section[i], m_section[(i + 1) % n], point,
                                               s, t);
    if (code < 0)
      continue;
    // A shared end is reported without parameters.
    if (code == NGeo::SEGMENTS_AT_P0)
      s = 0.0;
    else if (code == NGeo::SEGMENTS_AT_P1)
      s = 1.0;
    // With h0 = -10, h1 = -30 and s = 0.5, den is -20 and the fraction -5 / -20 = 0.25, nearer the
    // end closer to the apex.
    const double den = s * h0 + (1.0 - s) * h1;
    // Ends on opposite sides of the apex's depth can cancel here, which leaves no finite point to
    // report.
    if (den == 0.0)
      continue;
    // The change of frame is affine, so the fraction found locally holds between the world points
    // too.
    crossings.push_back(p0 + (p1 - p0) * (s * h0 / den));
  }
  return crossings;
}

}
