#pragma once

// The automatic seams as the auto seams panel runs them on a whole mesh, and the measures of the
// layout they leave, for bench_autoseams.
//
// The run: the selection task with the keys the panel sends for its Pack button (the option
// variables at their defaults, master tool 0, UVs kept), the cut of the selected edges, the load
// of the kept UVs in data mode and the pack of the islands into the reference tile.
//
// The measures, over the visible triangles: islands; the share of the 3D edge length made seam;
// the area-weighted L2 stretch of Sander et al., normalised by sqrt(sum A_uv / sum A_3d) so that an
// isometry up to scale gives 1 (triangles of no UV area left out); triangles whose signed UV area
// has the sign opposite to the majority of their island; pairs of triangles whose UV interiors
// overlap (separating-axis test, tolerance 1e-7 of the layout's extent), between two islands and
// within one island (pairs sharing a vertex left to the flip count); the UV area inside the unit
// square (coverage) and the UVs outside it.

#include "bench/BenchFiles.h"
#include "lib/core/CVal.h"
#include "lib/core/CVector2.h"
#include "lib/core/CVector3.h"
#include "lib/io/CMeshIO.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTaskInit.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/pack/NLayoutDefaults.h"
#include "lib/seams/NAutoSeamsDefaults.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace NAutoSeamsRun {

using namespace NJIX;

// The panel's options for master tool 0 at their defaults, and the keys of its Pack button.
using SPanelOptions = NAutoSeamsDefaults::SPeltOptions;

// Positions and polygons only, as a load of XYZ leaves them: one island per connected piece, all
// under the island-group root, in a library started with two undo steps. An .xz source is
// decompressed into work first.
inline bool LoadPositions(const std::filesystem::path& source, const std::filesystem::path& work, CTalvoUV& library)
{
  std::filesystem::path obj = source;
  if (source.extension() == ".xz") {
    obj = work / source.stem();
    if (!NBenchFiles::Decompress(source, obj))
      return false;
  }
  CMeshIO io;
  const bool read = io.LoadOBJFile(obj.string().c_str(), NGeo::UP_AXIS::y) == 0;
  if (obj != source)
    std::filesystem::remove(obj);
  if (!read)
    return false;
  CProgress progress;
  library.GetMultiMesh().Import(progress, io.m_Positions, io.m_Polygons);
  CRef init(VT_TABLE);
  init->Add("UndoHistorySize", CRef(2));
  CDataRepport report;
  library.Do(CRef(new CTaskInit(init)), report);
  return true;
}

inline CRef PanelKeys(const SPanelOptions& o) { return NAutoSeamsDefaults::PeltKeys(o); }

// One command of a panel's sequence: its script name and its table.
struct SPanelLine
{
  std::string command;
  CRef params;
};

// The lines the Pack button of the auto seams panel sends with nothing selected in the view
// "Visible", built by the same builders the panel calls: the selection, the cut, the load of the
// kept UVs, the distribution by boxes and, with the layout's default, evenly, and the pack.
inline std::vector<SPanelLine> PackButtonLines(const SPanelOptions& o,
                                               const NLayoutDefaults::SLayoutOptions& layout =
                                                   NLayoutDefaults::SLayoutOptions())
{
  const NLayoutDefaults::STarget visible;
  std::vector<SPanelLine> lines;
  lines.push_back({"JixSelect", PanelKeys(o)});
  lines.push_back({"JixCut", CRef(NAutoSeamsDefaults::CutKeys(visible.workingSet).Clone())});
  lines.push_back({"JixLoad", CRef(NAutoSeamsDefaults::LoadKeys().Clone())});
  lines.push_back({"JixIslandGroups", CRef(NLayoutDefaults::DistributeByBBoxKeys().Clone())});
  if (layout.distributeEvenly)
    lines.push_back({"JixIslandGroups", CRef(NLayoutDefaults::DistributeEvenlyKeys(visible, true).Clone())});
  lines.push_back({"JixPack", CRef(NLayoutDefaults::PackKeys(layout, visible, false).Clone())});
  return lines;
}

struct SMeasures
{
  unsigned int islands = 0;
  double l2 = 0.0;
  double p99 = 0.0;
  std::size_t flips = 0;
  std::size_t degenerate = 0;
  std::size_t overlapsBetween = 0;
  std::size_t overlapsWithin = 0;
  double coverage = 0.0;
  std::size_t outside = 0;
  std::size_t notFinite = 0;
};

namespace Detail {

struct STri
{
  unsigned int island;
  std::array<unsigned int, 3> verts;
  std::array<CVector2, 3> p;
  double lo[2], hi[2];
};

inline bool Separated(const STri& a, const STri& b, double tolerance)
{
  for (const STri* owner : {&a, &b})
    for (int k = 0; k < 3; ++k) {
      const CVector2 edge = owner->p[(k + 1) % 3] - owner->p[k];
      double nx = -edge.y, ny = edge.x;
      const double length = std::sqrt(nx * nx + ny * ny);
      if (!(length > 0.0))
        continue;
      nx /= length;
      ny /= length;
      double loA = 1e300, hiA = -1e300, loB = 1e300, hiB = -1e300;
      for (int i = 0; i < 3; ++i) {
        const double da = a.p[i].x * nx + a.p[i].y * ny;
        const double db = b.p[i].x * nx + b.p[i].y * ny;
        loA = std::min(loA, da);
        hiA = std::max(hiA, da);
        loB = std::min(loB, db);
        hiB = std::max(hiB, db);
      }
      if (hiA <= loB + tolerance || hiB <= loA + tolerance)
        return true;
    }
  return false;
}

inline bool ShareVertex(const STri& a, const STri& b)
{
  for (const unsigned int v : a.verts)
    if (v == b.verts[0] || v == b.verts[1] || v == b.verts[2])
      return true;
  return false;
}

}  // namespace Detail

inline SMeasures Measure(const CMultiMeshUV& mesh)
{
  using Detail::STri;
  SMeasures m;
  m.islands = mesh.GetSubMeshsNB();
  std::vector<STri> tris;
  // Each measured triangle's squared L2 (before the layout's scale) and 3D area, for the percentile.
  std::vector<std::pair<double, double>> perTri;
  double sum3 = 0.0, sumUV = 0.0, weighted = 0.0;
  for (unsigned int islandID = 0; islandID < mesh.GetSubMeshsNB(); ++islandID) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    std::size_t positive = 0, negative = 0;
    std::vector<int> signs;
    for (unsigned int t = 0; t < island.GetTrisNB(); ++t) {
      const CTriUV& tri = island.GetTri(t);
      if (tri.HasProperty(CTriUV::PROPERTY_FILLIN))
        continue;
      STri out;
      out.island = islandID;
      CVector3 q[3];
      double s[3], u[3];
      bool finite = true;
      for (unsigned int k = 0; k < 3; ++k) {
        out.verts[k] = tri.GetVertID(k);
        const CVector3 uvw = tri.GetVert(k).GetUVW();
        out.p[k] = CVector2(uvw.x, uvw.y);
        q[k] = tri.GetVert(k).Get3D();
        s[k] = uvw.x;
        u[k] = uvw.y;
        finite = finite && std::isfinite(uvw.x) && std::isfinite(uvw.y);
        if (uvw.x < -1e-6 || uvw.x > 1 + 1e-6 || uvw.y < -1e-6 || uvw.y > 1 + 1e-6)
          ++m.outside;
      }
      if (!finite) {
        ++m.notFinite;
        continue;
      }
      const double a3 = 0.5 * (q[1] - q[0]).Cross(q[2] - q[0]).Norm();
      const double twice = (s[1] - s[0]) * (u[2] - u[0]) - (u[1] - u[0]) * (s[2] - s[0]);
      const double auv = 0.5 * std::fabs(twice);
      sumUV += auv;
      if (!(auv > 1e-18) || !(a3 > 0.0)) {
        ++m.degenerate;
        signs.push_back(0);
      } else {
        signs.push_back(twice > 0 ? 1 : -1);
        (twice > 0 ? positive : negative) += 1;
        // Sander et al.: the partial derivatives of the 3D position along u and v.
        const CVector3 Ss = (q[0] * (u[1] - u[2]) + q[1] * (u[2] - u[0]) + q[2] * (u[0] - u[1])) / twice;
        const CVector3 St = (q[0] * (s[2] - s[1]) + q[1] * (s[0] - s[2]) + q[2] * (s[1] - s[0])) / twice;
        const double l2sq = 0.5 * (Ss.Dot(Ss) + St.Dot(St));
        weighted += l2sq * a3;
        sum3 += a3;
        perTri.emplace_back(l2sq, a3);
      }
      for (int d = 0; d < 2; ++d) {
        out.lo[d] = std::min({out.p[0][d], out.p[1][d], out.p[2][d]});
        out.hi[d] = std::max({out.p[0][d], out.p[1][d], out.p[2][d]});
      }
      tris.push_back(out);
    }
    const int major = positive >= negative ? 1 : -1;
    for (const int sign : signs)
      m.flips += sign != 0 && sign != major;
  }
  m.l2 = sum3 > 0.0 ? std::sqrt(weighted / sum3) * std::sqrt(sumUV / sum3) : 0.0;
  // The 99th percentile of the triangles' L2 weighted by 3D area, as uvmetrics.py gives it.
  if (sum3 > 0.0 && !perTri.empty()) {
    std::sort(perTri.begin(), perTri.end());
    double below = 0.0;
    std::size_t k = 0;
    for (; k + 1 < perTri.size(); ++k) {
      below += perTri[k].second;
      if (below >= 0.99 * sum3)
        break;
    }
    m.p99 = std::sqrt(perTri[k].first) * std::sqrt(sumUV / sum3);
  }
  // The UV area inside the unit square: after a pack every triangle lies there.
  m.coverage = m.outside == 0 ? sumUV : 0.0;

  // Pairs by a uniform grid over the layout's box; a pair is tested in the first cell both share.
  if (tris.size() < 2)
    return m;
  double gLo[2] = {1e300, 1e300}, gHi[2] = {-1e300, -1e300};
  std::vector<double> sizes;
  sizes.reserve(tris.size());
  for (const STri& t : tris) {
    for (int d = 0; d < 2; ++d) {
      gLo[d] = std::min(gLo[d], t.lo[d]);
      gHi[d] = std::max(gHi[d], t.hi[d]);
    }
    sizes.push_back(std::max(t.hi[0] - t.lo[0], t.hi[1] - t.lo[1]));
  }
  const double extent = std::max(gHi[0] - gLo[0], gHi[1] - gLo[1]);
  if (!(extent > 0.0))
    return m;
  std::nth_element(sizes.begin(), sizes.begin() + long(sizes.size() / 2), sizes.end());
  const double cell = std::max({extent / std::sqrt(double(tris.size())), 1.5 * sizes[sizes.size() / 2], extent * 1e-6});
  const auto cellOf = [&](double x, int d) { return std::int64_t(std::floor((x - gLo[d]) / cell)); };
  const std::int64_t columns = cellOf(gHi[0], 0) + 1;
  std::unordered_map<std::int64_t, std::vector<std::uint32_t>> cells;
  for (std::uint32_t i = 0; i < tris.size(); ++i) {
    const STri& t = tris[i];
    for (std::int64_t y = cellOf(t.lo[1], 1); y <= cellOf(t.hi[1], 1); ++y)
      for (std::int64_t x = cellOf(t.lo[0], 0); x <= cellOf(t.hi[0], 0); ++x)
        cells[y * columns + x].push_back(i);
  }
  const double tolerance = 1e-7 * extent;
  for (const auto& [key, members] : cells) {
    const std::int64_t cx = key % columns, cy = key / columns;
    for (std::size_t i = 0; i < members.size(); ++i)
      for (std::size_t j = i + 1; j < members.size(); ++j) {
        const STri& a = tris[members[i]];
        const STri& b = tris[members[j]];
        if (!(a.lo[0] < b.hi[0] - tolerance && b.lo[0] < a.hi[0] - tolerance && a.lo[1] < b.hi[1] - tolerance &&
              b.lo[1] < a.hi[1] - tolerance))
          continue;
        if (cellOf(std::max(a.lo[0], b.lo[0]), 0) != cx || cellOf(std::max(a.lo[1], b.lo[1]), 1) != cy)
          continue;
        const bool same = a.island == b.island;
        if (same && Detail::ShareVertex(a, b))
          continue;
        if (Detail::Separated(a, b, tolerance))
          continue;
        (same ? m.overlapsWithin : m.overlapsBetween) += 1;
      }
  }
  return m;
}

// Share of the 3D edge length on the selected edges (bit 0x2), each edge once.
inline double SelectedLengthShare(const CMultiMeshUV& mesh)
{
  double selected = 0.0, total = 0.0;
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = mesh.GetEdge(e);
    const double length = edge.GetLen(true);
    total += length;
    if (edge.HasProperty(CEdgeUV::PROPERTY_SELECTED))
      selected += length;
  }
  return total > 0.0 ? selected / total : 0.0;
}

}  // namespace NAutoSeamsRun
