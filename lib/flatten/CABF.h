#pragma once

#include "lib/flatten/CFVector.h"
#include "lib/flatten/NPositionSolve.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace NJIX {

class CSMatrix;
class CSubMesh;
class CVertexUV;

namespace NSparseDirect {
class CCholesky;
}

// Angle-based flattening of one open island, linearised: the flat angles are found first, then
// turned into a least-squares system for the UV positions (Sheffer & de Sturler 2001, "Parameter-
// ization of faceted surfaces for meshing using angle-based flattening", in the linearised form of
// Zayer, Lévy & Seidel 2007, "Linear angle based parameterization"). Static operations only, no
// state.
//
// Angle vectors hold 3 entries per island triangle, in radians: entry 3t + c is the angle at
// corner c of island triangle t. The vertex at corner c owns angle 3t + c; its next angle is
// 3t + (c + 1) mod 3 and its previous angle 3t + (c + 2) mod 3.
class CABF
{
public:
  // A chain of border vertices whose own angles must total target: a border that turns back on
  // itself by more than a half turn over a few vertices crosses itself in the plane.
  struct CBorderSum
  {
    std::vector<unsigned int> verts; // island-local ids, no vertex in two chains
    double target = 0.0;
  };

  // --- flat angles
  // Fills angles with the flattened angles of the island's 3D triangles: a starting estimate,
  // then at most maxSteps linearised steps, stopping at the first that stays in [0, π]. Returns the
  // number of steps that left [0, π] (maxSteps 0: no step, angles all zero). When a step's solve
  // fails, angles become NaN and the stepping stops: the position solve then fails too and the
  // island keeps its UVs. minAngle (radians, the unfold default 0.00001) is the smallest angle
  // allowed. CExBadType when the mesh's "CreationInfo.Mode" is not an int.
  // Every border loop but the opening closes as a hole of the plane (its k vertices' own angles
  // total (k + 2)π), and each chain of sums holds its total.
  static unsigned int ComputeAngles(const CSubMesh& island, double minAngle, CFVector& angles,
                                    unsigned int maxSteps, const std::vector<CBorderSum>& sums = {});
  // ComputeAngles for one island again and again with other chains of sums (the rounds that ease
  // a crossing border): the mesh angles, the starting estimate, the island's condition rows and
  // the Cholesky analysis of the system without chains are kept between the solves (the chain
  // rows, a few, are bordered onto it: NSparseDirect::CBorderedCholesky), so a round pays its
  // steps only. The island is read at construction only. Not thread-safe.
  class CAngleSolver
  {
  public:
    // What a solver reads of an island, gathered on the island's thread (CExBadType when the
    // mesh's "CreationInfo.Mode" is not an int). A solver built from it reads no mesh record, so
    // that it can be built on a worker thread, and equals the one built from the island.
    class CInput
    {
    public:
      explicit CInput(const CSubMesh& island);
      ~CInput();
      CInput(CInput&& other) noexcept;
      CInput& operator=(CInput&& other) noexcept;
      // The island's vertex order found ahead (VertexOrder of ReadForOrder of the same island):
      // the solver takes it instead of ordering again, where it orders at all.
      void GiveVertexOrder(std::vector<int> order);

    private:
      friend class CAngleSolver;
      struct CData;
      std::unique_ptr<CData> m_Data;
    };
    // What a large island's fill-reducing vertex order is found from, read from the island, so
    // that the order (a nested dissection, the costliest part of the solver's set-up) can be found
    // ahead, on any thread, from plain arrays.
    struct COrderInput
    {
      std::vector<unsigned int> corners; // 3t + c: the island vertex at corner c of triangle t
      std::size_t verticesNB = 0;
      // The vertices' 3D positions, 3 doubles each, from kPlaneOrderVertices vertices (else empty).
      std::vector<double> xyz;
    };
    // Islands from this many vertices are ordered by a dissection by planes through their 3D
    // positions (NPlaneDissection) instead of METIS's, which runs under a process-wide lock.
    static constexpr std::size_t kPlaneOrderVertices = 20000;
    static COrderInput ReadForOrder(const CSubMesh& island);
    // The order the solver of that island would find for itself; empty when the ordering fails.
    static std::vector<int> VertexOrder(const COrderInput& input);
    // CExBadType when the mesh's "CreationInfo.Mode" is not an int.
    CAngleSolver(const CSubMesh& island, double minAngle);
    CAngleSolver(CInput input, double minAngle);
    ~CAngleSolver();
    CAngleSolver(const CAngleSolver&) = delete;
    CAngleSolver& operator=(const CAngleSolver&) = delete;
    CAngleSolver(CAngleSolver&& other) noexcept;
    CAngleSolver& operator=(CAngleSolver&& other) noexcept;
    // ComputeAngles(island, minAngle, angles, maxSteps, sums), same answer.
    unsigned int Solve(CFVector& angles, unsigned int maxSteps, const std::vector<CBorderSum>& sums = {});
    // From now on every solve after the first starts from the last solve's angles instead of the
    // estimate, with at most `steps` steps (0: every solve from the estimate, the default). For
    // rounds whose chains change little: the answer is near the last one, and a round pays one or
    // two factorisations instead of up to maxSteps.
    void SetWarmStart(unsigned int steps);
    // Whether a warm solve's steps may run on the factor held since the last step or round
    // (conjugate gradients to 1e-13 of the first residual instead of a factorisation while they
    // converge fast; the answer is the factorised one to solver precision). Default true; held
    // factors cost the memory of one factorisation between the rounds.
    void SetFactorReuse(bool reuse);
    // The first solve's set-up ahead of it: the system without chains assembled and, for a large
    // island, its factorisation analysed and prepared, so that the first step only factorises. For a solver
    // built ahead on another thread; Solve does it itself otherwise (the same system, the same
    // answer).
    void Prepare();
    // The fill-reducing order of the island's vertices its large systems were ordered by (empty
    // for a small island): a position system over the same vertices takes it as it stands
    // (NPositionSolve::Solve) instead of ordering again.
    const std::vector<int>& VertexOrder() const;

  private:
    struct CImpl;
    std::unique_ptr<CImpl> m_Impl;
  };

  // The triangle angles of the 3D positions (use3D) or of the UVWs, each triangle with an angle
  // below minAngle raised to it at the expense of its other two angles (the sum is kept).
  static void ComputeOriginalAngles(const CSubMesh& island, double minAngle, CFVector& angles,
                                    bool use3D);
  // The starting estimate: the mesh angles o pulled towards 2π around each interior vertex (a
  // small defect moves them a little, a defect of 100 % or more scales them fully), then clamped
  // into [minAngle, π − minAngle].
  static void ComputeEstimatedAngles(const CSubMesh& island, double minAngle,
                                     const CFVector& meshAngles, CFVector& estimated);
  // One linearised step from estimate into solution: the smallest change, in the norm weighted
  // by the mesh angles, that meets the triangle sums, the interior vertex sums and wheel (sine)
  // conditions, and the sums of π at the border vertices on the symmetry plane of a half-mesh
  // ("CreationInfo.Mode" bit 1). Returns whether a solved angle left [0, π] before clamping into
  // [minAngle, π − minAngle]. A failed solve gives a NaN solution and false. factor, when given,
  // keeps the analysis of the large normal systems between the steps of one island.
  static bool ComputeSolutionAngles(const CSubMesh& island, double minAngle,
                                    const CFVector& meshAngles, const CFVector& estimate,
                                    CFVector& solution, NSparseDirect::CCholesky* factor = nullptr);

  // --- positions
  // The normal system of the position equations: two per triangle saying that side PR is side PQ
  // turned by the angle at P and scaled by the sine ratio (P, Q, R its corners, R the corner of the
  // largest sine). M is 2nV x 2nV over the unknowns u0, v0, u1, v1, ... by island-local vertex id;
  // rhs 2nV zeros. Sines below minSine are floored in the ratio's divisor. Homogeneous: pins and
  // constraints make it regular.
  static void AngleToPosSystem(const CSubMesh& island, double minSine, const CFVector& angles,
                               CSMatrix& M, CFVector& rhs);
  // The same over island-local triangle corners and nV vertices: reads no mesh record, so that a
  // worker thread can build it from gathered arrays.
  static void AngleToPosSystem(std::span<const std::array<std::uint32_t, 3>> corners, unsigned int nV,
                               double minSine, const CFVector& angles, CSMatrix& M, CFVector& rhs);

  // The same system in complex form over z_v = u_v + i v_v: one complex equation per triangle,
  // (z_R − z_P) − w (z_Q − z_P) = 0 with w = ratio e^{iA} (AngleToPosSystem's two equations), and
  // H = Cᴴ C, whose real form (each entry h as the block [Re h −Im h; Im h Re h]) is M to
  // rounding. H gets its lower triangle over the nV vertices, two doubles per entry; its pattern
  // is the vertices' triangle neighbourhoods, whatever the angles.
  static void AngleToPosComplex(std::span<const std::array<std::uint32_t, 3>> corners, unsigned int nV,
                                double minSine, const CFVector& angles, NPositionSolve::CComplexLower& H);
  // H's pattern alone (no values), the same whatever the angles: for a solve's analysis set up
  // before the angles are known.
  static void AngleToPosComplexPattern(std::span<const std::array<std::uint32_t, 3>> corners, unsigned int nV,
                                       NPositionSolve::CComplexLower& H);
  // H's pattern and the vertices' triangle lists it is laid out from, kept for the rounds of one
  // island; and H's values for one set of angles on that layout (the bits AngleToPosComplex gives).
  static void LayOutComplex(std::span<const std::array<std::uint32_t, 3>> corners, unsigned int nV,
                            NPositionSolve::CComplexLayout& layout);
  static void AngleToPosComplex(std::span<const std::array<std::uint32_t, 3>> corners, double minSine,
                                const CFVector& angles, NPositionSolve::CComplexLayout& layout);

  // Test hooks, not for production callers.
  struct Testing
  {
    // Whether a large system's Schur sums run on the threads chunk by chunk (the default) or in
    // one sweep on the calling thread; both give the same bits.
    static bool& SchurSumInChunks();
    // Entries of a column of the angle system up to which its slots are held in 16 bits (wider
    // columns take 32); lowered, the wide slots serve the small systems too, with the same bits.
    static std::size_t& NarrowSlotColumn();
  };

  // --- angle ids of a vertex in its k-th incident triangle (of the island)
  // The next angle.
  static unsigned int GetAngle1ID(const CSubMesh& island, const CVertexUV& vertex, unsigned int k);
  // The previous angle.
  static unsigned int GetAngle2ID(const CSubMesh& island, const CVertexUV& vertex, unsigned int k);
  // The vertex's own angle.
  static unsigned int GetAngle3ID(const CSubMesh& island, const CVertexUV& vertex, unsigned int k);
  // Angle 3t + (offset + c) mod 3, t the triangle's island-local id, c the vertex's corner in it.
  static unsigned int GetAngleID(const CSubMesh& island, const CVertexUV& vertex, unsigned int k,
                                 unsigned int offset);
};

}
