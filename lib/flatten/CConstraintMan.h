#pragma once

#include "lib/core/CVector2.h"
#include "lib/core/CVector3.h"
#include "lib/core/PrimTypeNames.h"
#include "lib/flatten/CFVector.h"
#include "lib/islands/CDataSym.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <string>
#include <unordered_map>
#include <vector>

namespace NJIX {

class CSMatrix;
class CSubMesh;

// Constraint manager of one island for one solve: soft pins (a weight per coordinate, blended into
// the system's rows), hard constraints (pins, horizontal and vertical edges, aligned triples,
// rigid pairs, each one Lagrange-multiplier row and column of a bordered system), penalty
// energies, the completion of the pins that fixes the island's rigid motions, and the record and
// restore of its area, orientation and centre around a solve. Build one on the stack per island
// and solve: Collect, Regularize, then per system AddEnergiesToSystem, AddConstraintsToSystem
// (matrix and right-hand side), AddRigidGroupCtsToSystem, AddPinMap; RecordSRT before the solved
// positions are written into the island, ApplySRT after.
//
// Degrees of freedom (dofs): 2v is the U and 2v + 1 the V of island-local vertex v. Per-dof vectors
// follow that order; solver vectors may carry more entries after the 2n dofs (multipliers, the
// caller's own unknowns).
class CCtMan
{
public:
  // One hard constraint, a plain value.
  class CCt
  {
  public:
    enum CONSTRAINTTYPES : std::uint32_t {
      CT_UNDEFINED = 0,
      CT_PIN_U = 1,      // one U dof: x = value
      CT_PIN_V = 2,      // one V dof: x = value
      CT_HORIZONTAL = 3, // V of a, V of b: equal
      CT_VERTICAL = 4,   // U of a, U of b: equal
      CT_RIGID_U = 5,    // U of a, U of b: the difference keeps its current value
      CT_RIGID_V = 6,    // V of a, V of b: likewise
      CT_ALIGNED = 7,    // uF, vF, uM, vM, uL, vL: M stays on the line through F and L
    };
    // Not a dof: the second dof of a single-dof constraint.
    static constexpr std::uint32_t kNoDof = 0xFFFFFFFFu;

    // Stores dof0 unless it is kNoDof, then dof1 unless it is kNoDof.
    CCt(CONSTRAINTTYPES type, std::uint32_t dof0, std::uint32_t dof1, double value);
    // Any dof list (the six of an aligned triple).
    CCt(CONSTRAINTTYPES type, std::vector<std::uint32_t> dofs, double value);

    // The right-hand side of the value form: value for pins and rigid pairs, 0 for the others.
    // CEx for an undefined or unknown type.
    double GetSM(const CFVector& x) const;
    // The residual at x: pins x − value, horizontal and vertical x[d0] − x[d1], rigid pairs 0,
    // aligned the cross product (F − M) × (L − M).
    double GetResidual(const CFVector& x) const;
    // Derivative of the condition with respect to local dof j, at x. CEx for a bad j or type.
    double GetDerivative(unsigned int j, const CFVector& x) const;

    CONSTRAINTTYPES type = CT_UNDEFINED;
    std::vector<std::uint32_t> dofs;
    double value = 0.0;
  };

  // A penalty that keeps two points at least ratio × d apart: E = (w / 2) (D − T)^p while the
  // squared distance D is below T = (ratio × d)², zero beyond. Nothing creates one yet; the
  // assembly handles them all the same.
  class CEnergy
  {
  public:
    // dofs: uA, uB, vA, vB; d the distance.
    CEnergy(std::vector<std::uint32_t> dofs, double distance);
    virtual ~CEnergy() = default;
    // ∂E/∂x of local dof j at x; CEx for j outside 0..3.
    virtual double GetGradient(unsigned int j, const CFVector& x) const;
    // ∂²E/∂x_j∂x_k at x; CEx for an index outside 0..3.
    virtual double GetHessian(unsigned int j, unsigned int k, const CFVector& x) const;

    std::vector<std::uint32_t> dofs;
    double threshold = 0.0;
    double ratio = 0.75;
    double exponent = 4.0;
    double weight = 1000000.0;

  private:
    // Squared distance D of the two points at x.
    double SquaredDistance(const CFVector& x) const;
  };

  // --- construction
  CCtMan() = default;
  CCtMan(const CCtMan&) = delete;
  CCtMan& operator=(const CCtMan&) = delete;

  // --- constraints
  // Appends the constraint; each of its dofs maps to the new constraint's index.
  void Add(CCt constraint);
  // Only replaces the value of a stored constraint of the same type and the same dofs in the same
  // order; otherwise Add.
  void AddOrReplace(CCt constraint);
  unsigned int GetConstraintsNB() const { return unsigned(constraints.size()); }
  const CCt& GetConstraint(unsigned int i) const { return constraints[i]; }
  unsigned int GetEnergiesNB() const { return unsigned(energies.size()); }
  const CEnergy& GetEnergy(unsigned int i) const { return *energies[i]; }
  // Weight at least threshold, or used by a constraint added through Add.
  bool IsDofConstrained(std::uint32_t dof, double threshold) const;
  // Both dofs of local vertex v constrained at threshold.
  bool IsVertexPinned(unsigned int v, double threshold) const;
  // Some horizontal or vertical constraint.
  bool HasAbsOrientation() const;
  // Σ |value| over the constraints.
  double SecondMemberInfiniteNorm() const;

  // --- assembly
  // Borders matrix with one row and column per constraint: [A Jᵀ; J 0], J the derivatives at x.
  void AddConstraintsToSystem(CSMatrix& matrix, const CFVector& x) const;
  // Appends one entry per constraint: GetSM (valueForm, for a solve for positions) or the
  // residual at x (for a solve for increments).
  void AddConstraintsToSystem(CFVector& rhs, const CFVector& x, bool valueForm) const;
  static void AddConstrainToSystem(CSMatrix& matrix, const CCt& constraint, const CFVector& x);
  static void AddConstrainToSystem(CFVector& rhs, const CCt& constraint, const CFVector& x);
  // Adds the energies' Hessians into matrix, their gradients into rhs.
  void AddEnergiesToSystem(CSMatrix& matrix, const CFVector& x) const;
  void AddEnergiesToSystem(CFVector& rhs, const CFVector& x) const;
  // Blends the pins into the rows: row i of a dof becomes (1 − w) (its equation) + w (x_i =
  // target_i). The matrix form scales the rows and adds w on the stored diagonal; nothing at all
  // when every weight is 0. The vector form scales rhs and, withTargets, adds w × target.
  void AddPinMap(CSMatrix& matrix) const;
  void AddPinMap(CFVector& rhs, bool withTargets) const;

  // --- pin completion
  // x (1 + c), or c when x is 0, with c = amplitude (0.5 + 0.5 sin(v × 123456678 in 32 bits)): a
  // tiny vertex-dependent offset so that no two added pins share a target.
  static double Perturbation(unsigned int vertex, double x, double amplitude);
  // Adds pins until the island cannot move freely: translation only (two pinned coordinates), or
  // a similarity (four; a horizontal or vertical constraint counts for one). Pin targets are the
  // collected targets, perturbed by amplitude. Returns whether the orientation constraint was
  // needed to complete a similarity. The unsigned is not used.
  bool Regularize(double amplitude, unsigned int unused, bool translationOnly);
  // Standalone forms of the vertex searches of Regularize; −1 when none.
  int FindFreeVertToPin(unsigned int count, bool strict) const;
  int FindFreeVertToPinU(unsigned int count, bool strict) const;
  int FindFreeVertToPinV(unsigned int count, bool strict) const;
  int FindFreeVertToCompletePinU() const;
  int FindFreeVertToCompletePinV() const;

  // --- shape record and restore around a solve
  // Records the island's centre, "AreaUV" and n − 2 direction angles from refVertex. CExBadType
  // when "AreaUV" is not a double.
  void RecordSRT(const CSubMesh& island);
  // Brings the recorded area (scale), orientation (rotate) and centre (translate) back, scaling
  // and rotating about refVertex.
  void ApplySRT(CSubMesh& island, bool scale, bool rotate, bool translate) const;
  // The same record from the island's UVs given as (u, v) pairs, 2 per island-local vertex, and
  // its UV area (as "AreaUV" would give it); reads no record.
  void RecordSRT(const std::vector<double>& uv, double area);
  // ApplySRT's transforms on the island's UVWs given in island order, in place; area gives the UV
  // area of uvw ("AreaUV"), asked only when the scale is restored. False when no transform applies
  // (uvw unchanged); wScale gets the factor the transforms put on w (1 when the area is kept).
  // Reads no record.
  bool TransformSRT(std::vector<CVector3>& uvw, const std::function<double()>& area, bool scale, bool rotate,
                    bool translate, double& wScale) const;

  // --- collection from the island (see CConstraintMan.cpp)
  // Fills a fresh manager: targets from the UVs, weights from the pin map (pinMapName, empty for
  // none), the lone degenerate vertices, the selection of that kind, the pinned vertices and the
  // symmetry axis of a self-symmetric island; then the horizontal, vertical and straightened edge
  // chains. The flag and the number are not used. CExBadType for a pin map that is no list of
  // numbers; CEx for a straightened chain it cannot order.
  // memo: what the collection reads of the island's records that a drag does not change (the
  // lone degenerate and the pinned vertices, the edge properties present), kept for the next
  // collection of the same island; the caller drops it when the records may have changed.
  // uvw: the island's UVs to take the targets from instead of the records (3 per island-local
  // vertex), or null.
  struct CCollectMemo;
  void Collect(const CSubMesh& island, CDataSym::SYMTYPES symmetry, const std::string& pinMapName,
               PRIMTYPES kind, bool unusedFlag, double unusedNumber, CCollectMemo* memo = nullptr,
               const std::vector<double>* uvw = nullptr);
  // Aligned triples of list[first..last] (global vertex ids): the middle of the range tied to its
  // ends, then the two halves, recursively.
  void CreateAlignementStructure(const CSubMesh& island, const std::vector<unsigned int>& list,
                                 unsigned int first, unsigned int last);
  // Ties each group (island-local vertex ids) into one rigid piece for one system: consecutive
  // members get rigid U and V rows where both dofs are free at 0.9, and rhs a zero each.
  void AddRigidGroupCtsToSystem(const std::vector<std::unordered_set<unsigned int>>& groups,
                                const CFVector& x, CSMatrix& matrix, CFVector& rhs) const;
  // Whether the island has a selected primitive of the kind (vertex, edge, triangle).
  static bool OneSelected(const CSubMesh& island, PRIMTYPES kind);
  // Whether a pinned vertex is selected, or has a selected edge or triangle, by kind.
  static bool OnePinSelected(const CSubMesh& island, PRIMTYPES kind);
  // Whether a horizontal or vertical edge has a selected end, is selected, or has a selected
  // triangle, by kind.
  static bool OneConstrainedEdgeSelected(const CSubMesh& island, PRIMTYPES kind);

  struct CCollectMemo
  {
    // The island and its counts when the memo was made; a memo of another island is remade.
    const CSubMesh* island = nullptr;
    unsigned int vertsNB = 0, edgesNB = 0, trisNB = 0;
    bool valid = false;
    std::vector<unsigned int> loneVerts, pinnedVerts;
    unsigned int edgeProperties = 0;
  };

  // --- data, read and written by the collection and the solvers
  int refVertex = -1;        // pivot of RecordSRT and ApplySRT; −1 while unset
  int pinnedVertsNB = 0;     // vertices with both dofs constrained at 0.9 after Collect
  bool refVertexOnSymPlane = false;
  CDataSym::SYMTYPES symType = CDataSym::SYMTYPE_DISABLED;
  std::vector<std::unique_ptr<CEnergy>> energies;
  std::vector<CCt> constraints;
  std::vector<double> targets;    // 2 per vertex
  std::vector<double> pinWeights; // 2 per vertex, 0 free to 1 fixed
  int loneVertsNB = 0;            // degenerate lone vertices pinned by Collect
  double recordedArea = 0.0;
  std::vector<double> recordedAngles;
  CVector2 recordedCentre;
  // Every dof used by a constraint added through Add, with that constraint's index. Removing a
  // constraint leaves its dofs here.
  std::unordered_map<std::uint32_t, std::uint32_t> dofConstraints;

private:
  // RecordSRT over the points uv(0) ... uv(n − 1).
  template <class UV>
  void RecordSRTOf(unsigned int n, const UV& uv, double area);
  double Weight(std::uint32_t dof) const { return dof < pinWeights.size() ? pinWeights[dof] : 0.0; }
  // Whether a constraint's first or second dof belongs to vertex v.
  static bool Touches(const CCt& constraint, unsigned int v);
  // A pin on coordinate axis (0 U, 1 V) of vertex v at its perturbed target.
  void Pin(unsigned int axis, unsigned int v, double amplitude);
  // Regularize's steps: the pins counted, phase 1's pins on both coordinates of a vertex at a
  // time, and the passes of phases 2 to 4 (a U pin, then a V pin, each from its own search).
  struct CPinCount;
  CPinCount CountPins(bool translationOnly) const;
  void PinAlternating(CPinCount& count, unsigned int n, double amplitude);
  // One pass's pin on coordinate axis: at find(axis), after before(axis, vertex), while that
  // coordinate still wants pins; the vertex, or −1 when none was pinned.
  template <class Find, class Before>
  int PinOneOn(unsigned int axis, CPinCount& count, double amplitude, const Find& find, const Before& before);
  template <class Find, class Before, class Done>
  void CompletePins(CPinCount& count, double amplitude, const Find& find, const Before& before, const Done& done);
  // The vertex searches of one coordinate (0 U, 1 V): the first vertex free for a pin there (also
  // of the edge constraint holding it, when strict), and a vertex pinned on the other only.
  int FreeVertOn(unsigned int axis, unsigned int count, bool strict) const;
  int LonePinVertexFor(unsigned int axis) const;
  // The edge constraint that holds coordinate axis of its vertices.
  static CCt::CONSTRAINTTYPES BlockingEdge(unsigned int axis);
  // Removes the first constraint of the type whose first or second dof is dof.
  void RemoveFirst(CCt::CONSTRAINTTYPES type, std::uint32_t dof);
  // The vertical (U) or horizontal (V) edges grouped into constraints; axis 0 or 1.
  void CollectAxisEdges(const CSubMesh& island, unsigned int edgeProperty, unsigned int axis,
                        CCt::CONSTRAINTTYPES type);
  void CollectStraightenedEdges(const CSubMesh& island);
};

}
