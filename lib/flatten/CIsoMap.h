#pragma once

#include "lib/core/CMatrix2.h"
#include "lib/core/CVector2.h"
#include "lib/core/CVector3.h"
#include "lib/flatten/CFVector.h"
#include "lib/flatten/CSMatrix.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace NJIX {

class CSubMesh;

// Terms of the local/global isometric optimisation of one island (Liu, Zhang, Xu, Gotsman &
// Gortler, "A Local/Global Approach to Mesh Parameterization", 2008): rest shapes of the triangles
// in their own planes, per-triangle target maps of the local step, the cotangent matrix and the
// right-hand side of the global step, the energy both steps decrease, and the UV area with its
// gradient. Stateless: every operation is static, over an island and a solver position vector
// (u of island-local vertex v at 2v, its v at 2v + 1; longer vectors are accepted).
class CIsomap
{
public:
  // Rest shape of one triangle in its own plane, corners in the triangle's corner order:
  // (0, 0), (a, 0), (p, q) with q >= 0, so every rest shape runs counterclockwise.
  struct CGeoTri2
  {
    CVector2 x[3];
  };

  // Degeneracy threshold: the smallest normalised single-precision value.
  static constexpr double kZero = 1.1754943508222875e-38;

  // min(pi - m, max(m, angle)).
  static double LimitAngle(double angle, double minAngle);

  // frames: one rest shape per island triangle (island order), from the 3D positions or the UVWs;
  // withDensity scales each by the "Density" of its polygon when the island holds that map
  // (CExBadType naming "Density" when it is not a list of numbers).
  static void ComputeXs(const CSubMesh& island, std::vector<CGeoTri2>& frames, bool from3D, bool withDensity);
  // targets: one map per triangle, the blend mix·rotation + (1 - mix)·similarity nearest to the
  // Jacobian from the scaled rest shape to the UVs at x; the identity for a collapsed rest shape.
  static void ComputeLs(const CSubMesh& island, const CFVector& x, std::vector<CMatrix2>& targets,
                        const std::vector<CGeoTri2>& frames, double mix, double scale);
  // K: the 2n × 2n cotangent matrix (u and v blocks equal, uncoupled), angles clamped by
  // LimitAngle; fill-in triangles skipped unless includeFillIn. A vertex without any weight term
  // gets 1 on its diagonal.
  static void ComputeK(const CSubMesh& island, CSMatrix& K, double minAngle, bool includeFillIn);
  // b: the 2n right-hand side of the global step K x = b for the targets.
  static void ComputeSM(const CSubMesh& island, const std::vector<CMatrix2>& targets,
                        const std::vector<CGeoTri2>& frames, CFVector& b, double minAngle, double scale,
                        bool includeFillIn);
  // The energy of x: the cotangent-weighted squared misfit of every edge to its target-mapped,
  // scaled rest edge (fill-in triangles count).
  static double ComputeE(const CSubMesh& island, const std::vector<CMatrix2>& targets,
                         const std::vector<CGeoTri2>& frames, double minAngle, double scale, const CFVector& x);
  // Total unsigned UV area at x.
  static double ComputeArea(const CSubMesh& island, const CFVector& x);
  // Gradient of ComputeArea: 2n entries.
  static CFVector ComputeAreaGrad(const CSubMesh& island, const CFVector& x);

  // --- distortion measures (benchmarks and tests)
  // Area-weighted L2 stretch of the map from 3D to the UVs at x (Sander, Snyder, Gortler & Hoppe,
  // "Texture Mapping Progressive Meshes", 2001), normalised so that the UV area equals the 3D area:
  // 1 for an isometry. Infinite when a triangle of positive 3D area has zero UV area.
  static double L2Stretch(const CSubMesh& island, const CFVector& x);
  // The same over gathered corners and 3D points (island-local ids): the same sums in the same order.
  static double L2Stretch(std::span<const std::array<std::uint32_t, 3>> corners, std::span<const CVector3> points3D,
                          const CFVector& x);
  // The same against rest shapes (one frame per corner triple, as ComputeXs makes them): the
  // island's own measure of how far x is from the shapes its loop aims at, scale apart.
  static double L2Stretch(std::span<const std::array<std::uint32_t, 3>> corners, std::span<const CGeoTri2> frames,
                          const CFVector& x);
  // The sums behind L2Stretch, added triangle by triangle (also over plain arrays off the island).
  struct CL2Sum
  {
    double sum = 0.0, area3D = 0.0, areaUV = 0.0;
    // False once a triangle of positive 3D area has zero UV area: the stretch is then infinite.
    bool Add(const CVector3& q1, const CVector3& q2, const CVector3& q3, const CVector2& p1, const CVector2& p2,
             const CVector2& p3);
    double Value() const;
  };
  // 3D-area-weighted mean of σmax / σmin of the triangles' Jacobians at x (1 for a conformal map);
  // infinite when a triangle collapses in UV.
  static double MeanSingularRatio(const CSubMesh& island, const CFVector& x);
  // Island triangles whose UV winding at x is clockwise.
  static unsigned int FlippedNB(const CSubMesh& island, const CFVector& x);
  // The same over gathered corners (island-local ids, as TriCorners gives).
  static unsigned int FlippedNB(std::span<const std::array<std::uint32_t, 3>> corners, const CFVector& x);
  // The island's UVs as a solver vector.
  static CFVector GetPositions(const CSubMesh& island);

  // --- prepared forms, for loops that evaluate the same island many times
  // Island-local corner ids of every island triangle; CCodeEx "Vertex not owned by subMesh" when a
  // corner is on no island.
  static std::vector<std::array<std::uint32_t, 3>> TriCorners(const CSubMesh& island);

  // The cotangent weights of the global step, walked once: for every island vertex i its
  // neighbours j in fan order, each with the weight terms of the edge's counted triangles. K and b
  // assembled from it equal ComputeK and ComputeSM. The walks over the records (this,
  // TriCorners, ComputeXs) run on the calling thread only; the kernels on their output may thread.
  struct CEdgeTerms
  {
    struct CTerm
    {
      std::uint32_t tri;    // island-local triangle
      std::uint8_t ci, cj;  // corner slots of i and j in it
      double w;             // cot of the clamped opposite angle
    };
    struct CNeighbour
    {
      std::uint32_t j;
      double w;              // sum of the terms
      std::uint32_t termBegin, termEnd; // range in terms
    };
    std::vector<std::uint32_t> vertBegin; // n + 1 entries: ranges in neighbours
    std::vector<CNeighbour> neighbours;
    std::vector<CTerm> terms;
    std::vector<double> diag;             // n entries: the diagonal of K's u (and v) block
  };
  static CEdgeTerms BuildEdgeTerms(const CSubMesh& island, double minAngle, bool includeFillIn);
  // BuildEdgeTerms in two steps: the walk over the records, on the calling thread (each vertex's
  // neighbours in fan order with the triangle corners of their terms, and every triangle's 3D
  // corners), then the cotangent terms from the walk alone, on any thread: the same terms.
  struct CEdgeWalk
  {
    struct CNeighbour
    {
      std::uint32_t j;
      std::uint32_t begin, end; // range in candidates
    };
    struct CCandidate
    {
      std::uint32_t tri;
      std::uint8_t ci, cj, corner; // corner: the slot of the angle opposite the edge
    };
    double minAngle = 0.0;
    // The triangles' 3D corners: without withCorners per island triangle in corner order; with
    // it, points stays empty and positions holds each island vertex's, read through corners.
    std::vector<std::array<CVector3, 3>> points;
    std::vector<CVector3> positions;
    std::vector<std::uint32_t> vertBegin;        // n + 1 entries: ranges in neighbours
    std::vector<CNeighbour> neighbours;
    std::vector<CCandidate> candidates;
    // With withCorners: TriCorners of the island and its "AreaUV" at the records' UVs, read in the
    // same walk over the triangles.
    std::vector<std::array<std::uint32_t, 3>> corners;
    double areaUV = 0.0;
    // Whether a triangle closes a hole (CTriUV::PROPERTY_FILLIN), also with withCorners.
    bool fillIn = false;

    std::size_t TrisNB() const { return points.empty() ? corners.size() : points.size(); }
    // Corner k of island triangle t in 3D.
    const CVector3& Corner(std::size_t t, unsigned int k) const
    {
      return points.empty() ? positions[corners[t][k]] : points[t][k];
    }
  };
  static CEdgeWalk WalkEdgeTerms(const CSubMesh& island, double minAngle, bool includeFillIn,
                                 bool withCorners = false);
  static CEdgeTerms EdgeTermsOf(const CEdgeWalk& walk);
  // The rest shapes from 3D of ComputeXs from the walk's points, each scaled by its entry of
  // scales when given (the "Density" of its polygon, as ComputeXs reads it: DensityScales).
  static void ComputeXs(const CEdgeWalk& walk, const std::vector<double>& scales, std::vector<CGeoTri2>& frames);
  // Per island triangle, the density ComputeXs scales its rest shape by (1 where it reads none);
  // empty when the island holds no "Density".
  static std::vector<double> DensityScales(const CSubMesh& island);
  static void AssembleK(const CEdgeTerms& terms, CSMatrix& K);
  // b from prepared terms; runs on worker threads for large islands (same result at any count).
  static void AssembleSM(const CEdgeTerms& terms, const std::vector<CMatrix2>& targets,
                         const std::vector<CGeoTri2>& frames, CFVector& b, double scale);
  // ComputeLs over prepared corners; worker threads for large islands.
  static void ComputeLs(const std::vector<std::array<std::uint32_t, 3>>& corners, const CFVector& x,
                        std::vector<CMatrix2>& targets, const std::vector<CGeoTri2>& frames, double mix, double scale);
  static double ComputeArea(const std::vector<std::array<std::uint32_t, 3>>& corners, const CFVector& x);
  // The same sum taken in fixed blocks of kAreaBlock triangles, side by side, the blocks' sums
  // added in order: the same bits at any thread count, and ComputeArea's on one block.
  static constexpr std::size_t kAreaBlock = 16384;
  static double ComputeAreaInBlocks(const std::vector<std::array<std::uint32_t, 3>>& corners, const CFVector& x);
  // grad gets 2n entries (n = vertsNB).
  static void ComputeAreaGrad(const std::vector<std::array<std::uint32_t, 3>>& corners, std::uint32_t vertsNB,
                              const CFVector& x, CFVector& grad);
  // Each vertex's corners (triangle × 3 + slot), in ascending triangle order.
  struct CCornerIncidence
  {
    std::vector<std::uint32_t> vertBegin; // n + 1 entries: ranges in corners
    std::vector<std::uint32_t> corners;
  };
  static CCornerIncidence CornerIncidence(const std::vector<std::array<std::uint32_t, 3>>& corners,
                                          std::uint32_t vertsNB);
  // The same gradient gathered per vertex on worker threads: each vertex sums its triangles' terms
  // in the order the triangle walk adds them, so the bits are those of the walk.
  static void ComputeAreaGrad(const std::vector<std::array<std::uint32_t, 3>>& corners,
                              const CCornerIncidence& incidence, const CFVector& x, CFVector& grad);
  // ComputeLs with area ComputeAreaInBlocks at x, for loops that want both: an island of many
  // blocks sums each block's area in the targets' walk (one pass over the triangles, the same bits).
  static void ComputeLs(const std::vector<std::array<std::uint32_t, 3>>& corners, const CFVector& x,
                        std::vector<CMatrix2>& targets, const std::vector<CGeoTri2>& frames, double mix, double scale,
                        double& area);
};

}
