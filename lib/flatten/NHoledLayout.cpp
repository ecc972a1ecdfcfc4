#include "lib/flatten/NHoledLayout.h"

#include "lib/flatten/CConstraintMan.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CSubMeshPropSet.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/params/CTaskParamsUnfold.h"
#include "lib/topology/NGeoTopoOverlaps.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace NJIX::NHoledLayout {

namespace {

// Cells per side of the grid that finds overlapping triangles.
constexpr unsigned int kOverlapGrid = 64;

CDataSym::SYMTYPES SymmetryOf(const CSubMesh& island)
{
  if (const auto* set = dynamic_cast<const CSubMeshPropSet*>(&island))
    return CDataSym::Is3DGeometricalySymmetric(*set);
  return CDataSym::Is3DGeometricalySymmetric(island);
}

// The island's triangles and 3D points, read once for the stretch, flip and overlap counts of
// Relax (the same answers as CIsomap's and TriOverlaps' over the island).
struct CShape
{
  const std::vector<std::array<std::uint32_t, 3>>& corners;
  const std::vector<CVector3>& points;

  double Stretch(const CFVector& x) const { return CIsomap::L2Stretch(corners, points, x); }
  unsigned int FlippedNB(const CFVector& x) const { return CIsomap::FlippedNB(corners, x); }
  std::size_t OverlapsNB(const CFVector& x) const
  {
    return NGeoTopo::MeshTools::TriOverlapsNB(corners, x.data(), kOverlapGrid);
  }
};

// Relax's layout scaled to the island's 3D area; false when either area is not positive.
bool ScaleToArea(const CShape& shape, double area3D, CFVector& x)
{
  const double area = CIsomap::ComputeArea(shape.corners, x);
  if (!(area > 0.0) || !(area3D > 0.0))
    return false;
  const double s = std::sqrt(area3D / area);
  for (std::size_t k = 0; k < 2 * shape.points.size(); ++k)
    x[unsigned(k)] *= s;
  return true;
}

// Vertex Relax holds where it is: the translation is fixed, the rest free.
constexpr unsigned int kHeld = 0;

// The cotangent Laplacian of the n vertices with kHeld's row the identity.
std::vector<NPositionSolve::CTriplet> HeldLaplacian(const CIsomap::CEdgeTerms& terms, unsigned int n)
{
  std::vector<NPositionSolve::CTriplet> triplets;
  for (unsigned int i = 0; i < n; ++i) {
    if (i == kHeld) {
      triplets.push_back({i, i, 1.0});
      continue;
    }
    triplets.push_back({i, i, terms.diag[i]});
    for (std::uint32_t k = terms.vertBegin[i]; k < terms.vertBegin[i + 1]; ++k)
      if (terms.neighbours[k].j != kHeld && terms.neighbours[k].w != 0.0)
        triplets.push_back({i, terms.neighbours[k].j, -terms.neighbours[k].w});
  }
  return triplets;
}

// Work arrays of Relax's steps, kept between them.
struct CRelaxSteps
{
  std::vector<CMatrix2> targets;
  CFVector b;
  std::vector<double> rhs, solution;
};

// One local-global step: the triangles' targets at x (ComputeLs), then the positions from the
// factorised Laplacian (U then V as two right-hand sides). False when the solve fails.
bool RelaxStep(const CShape& shape, const CIsomap::CEdgeTerms& terms, const std::vector<CIsomap::CGeoTri2>& frames,
               NSparseDirect::CCholesky& factor, CRelaxSteps& steps, CFVector& x)
{
  const auto n = unsigned(shape.points.size());
  steps.rhs.resize(2 * std::size_t(n));
  steps.solution.resize(2 * std::size_t(n));
  std::vector<double>& rhs = steps.rhs;
  CIsomap::ComputeLs(shape.corners, x, steps.targets, frames, 1.0, 1.0);
  steps.b.SetSize(2 * n);
  for (unsigned int k = 0; k < 2 * n; ++k)
    steps.b[k] = 0.0;
  CIsomap::AssembleSM(terms, steps.targets, frames, steps.b, 1.0);
  for (unsigned int i = 0; i < n; ++i) {
    rhs[i] = steps.b[2 * i];
    rhs[n + i] = steps.b[2 * i + 1];
  }
  rhs[kHeld] = x[2 * kHeld];
  rhs[n + kHeld] = x[2 * kHeld + 1];
  for (std::uint32_t k = terms.vertBegin[kHeld]; k < terms.vertBegin[kHeld + 1]; ++k) {
    const unsigned int j = terms.neighbours[k].j;
    if (j == kHeld)
      continue;
    rhs[j] += terms.neighbours[k].w * x[2 * kHeld];
    rhs[n + j] += terms.neighbours[k].w * x[2 * kHeld + 1];
  }
  if (factor.SolveFactorised(rhs.data(), steps.solution.data(), 2) != NSparseDirect::kSolved)
    return false;
  for (unsigned int i = 0; i < n; ++i) {
    x[2 * i] = steps.solution[i];
    x[2 * i + 1] = steps.solution[n + i];
  }
  return true;
}

}

bool HasFillIn(const CSubMesh& island)
{
  for (unsigned int t = 0; t < island.GetTrisNB(); ++t)
    if (island.GetTri(t).HasProperty(CTriUV::PROPERTY_FILLIN))
      return true;
  return false;
}

bool FillTriangles(const CSubMesh& island, std::vector<std::array<std::uint32_t, 3>>& fill)
{
  fill.clear();
  const CMultiMeshUV& mesh = island.GetMeshUV();
  if (dynamic_cast<const CSubMeshPropSet*>(&island) != nullptr || mesh.GetBool("SymPlane.Enabled"))
    return false;
  const std::vector<unsigned int>& starts = island.GetStartFrontierEdgeSubIDs();
  if (starts.size() < 2)
    return true;
  const unsigned int opening = island.FindOpeningEdgeSubID(starts);
  std::vector<unsigned int> edges;
  CMVector<4u, unsigned int> corners;
  std::vector<CTripletID> triplets;
  for (const unsigned int start : starts) {
    if (start == opening)
      continue;
    island.GetFrontierEdgeSubIDs(start, edges);
    corners.clear();
    for (const unsigned int edge : edges)
      corners.push_back(island.GetEdge(edge).GetOrigID());
    const unsigned int count = corners.size();
    // A loop of two sides stays open in the copy; a loop the mesh cannot cut is left unfilled.
    if (count <= 2 || !mesh.Triangulate(corners, triplets))
      return false;
    std::vector<std::uint32_t> local(count);
    for (unsigned int i = 0; i < count; ++i)
      local[i] = island.GetVertSubIDFromGlobID(corners[i]);
    // Whether the island's triangle on the loop's first side runs it in the loop's direction:
    // then the fill runs every side the other way.
    const CTriUV& tri = island.GetEdge(edges[0]).GetTri(0);
    bool alongLoop = false;
    for (unsigned int k = 0; k < 3; ++k)
      if (tri.GetVertID(k) == corners[0] && tri.GetVertID((k + 1) % 3) == corners[1])
        alongLoop = true;
    for (const CTripletID& triplet : triplets) {
      std::array<unsigned int, 3> at{};
      for (unsigned int k = 0; k < 3; ++k) {
        unsigned int i = 0;
        while (i < count && corners[i] != triplet.VertIDs[k])
          ++i;
        if (i == count)
          return false;
        at[k] = i;
      }
      // A triangle of a loop's triangulation whose corners come in the loop's order turns with it.
      const bool withLoop = (at[1] + count - at[0]) % count < (at[2] + count - at[0]) % count;
      std::array<std::uint32_t, 3> out{local[at[0]], local[at[1]], local[at[2]]};
      if (withLoop == alongLoop)
        std::swap(out[1], out[2]);
      fill.push_back(out);
    }
  }
  return true;
}

double TurnedFillShare(const CSubMesh& island, const CFVector& x)
{
  std::vector<std::array<std::uint32_t, 3>> fill;
  if (!FillTriangles(island, fill) || fill.empty() || x.Size() < 2 * std::size_t(island.GetVertsNB()))
    return -1.0;
  std::size_t turned = 0;
  for (const std::array<std::uint32_t, 3>& tri : fill) {
    const double ux = x[2 * tri[1]] - x[2 * tri[0]], uy = x[2 * tri[1] + 1] - x[2 * tri[0] + 1];
    const double vx = x[2 * tri[2]] - x[2 * tri[0]], vy = x[2 * tri[2] + 1] - x[2 * tri[0] + 1];
    if (!(ux * vy - uy * vx > 0.0))
      ++turned;
  }
  return double(turned) / double(fill.size());
}

bool IsFree(const CSubMesh& island, const CTaskUnfoldParams& params)
{
  return IsFree(island, params.Exists("PinMapName") ? params.GetString("PinMapName") : std::string(),
                params.Enabled("FreeSelectionBorders"));
}

bool IsFree(const CSubMesh& island, const std::string& pinMapName, bool freeSelectionBorders)
{
  CCtMan ct;
  const std::string pinMap = island.IsFlat() ? pinMapName : std::string();
  ct.Collect(island, SymmetryOf(island), pinMap, PRIMTYPE_DEFAULT, !freeSelectionBorders, 1.0);
  return IsFree(island, ct);
}

bool IsFree(const CSubMesh& island, const CCtMan& ct)
{
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
    if (island.GetVert(v).HasProperty(CVertexUV::PROPERTY_PINNED) ||
        island.GetVert(v).HasProperty(CVertexUV::PROPERTY_KEEP_UV))
      return false;
  return IsFreeOfConstraints(ct, island.GetVertsNB());
}

bool IsFreeOfConstraints(const CCtMan& ct, unsigned int vertsNB)
{
  if (ct.pinnedVertsNB != 0 || ct.GetConstraintsNB() != 0 || ct.GetEnergiesNB() != 0)
    return false;
  for (unsigned int dof = 0; dof < 2 * vertsNB; ++dof)
    if (ct.IsDofConstrained(dof, 1e-12))
      return false;
  return true;
}

bool WorthRelaxing(const std::vector<std::array<std::uint32_t, 3>>& corners, const std::vector<CVector3>& points,
                   const CFVector& x)
{
  return points.size() >= 3 && CShape{corners, points}.Stretch(x) > kWorthRelaxing;
}

bool Relax(const CSubMesh& island, double minAngle, unsigned int iterations, CFVector& x)
{
  const unsigned int n = island.GetVertsNB();
  if (n < 3 || iterations == 0)
    return false;
  const std::vector<std::array<std::uint32_t, 3>> corners = CIsomap::TriCorners(island);
  std::vector<CVector3> points(n);
  for (unsigned int v = 0; v < n; ++v)
    points[v] = island.GetVert(v).Get3D();
  // The walk over the records only where the relax runs.
  if (!WorthRelaxing(corners, points, x))
    return false;
  return Relax(corners, points, GatherRelax(island, minAngle), iterations, x);
}

CRelaxWalk GatherRelax(const CSubMesh& island, double minAngle)
{
  CRelaxWalk walk;
  walk.area3D = island.GetDouble("Area3D");
  walk.edges = CIsomap::WalkEdgeTerms(island, minAngle, false);
  return walk;
}

CRelaxSystem::CRelaxSystem() = default;
CRelaxSystem::CRelaxSystem(CRelaxSystem&&) noexcept = default;
CRelaxSystem& CRelaxSystem::operator=(CRelaxSystem&&) noexcept = default;
CRelaxSystem::~CRelaxSystem() = default;

CRelaxSystem RelaxSystem(const CRelaxWalk& walk, unsigned int n)
{
  CRelaxSystem system;
  system.area3D = walk.area3D;
  CIsomap::ComputeXs(walk.edges, {}, system.frames);
  system.terms = CIsomap::EdgeTermsOf(walk.edges);
  const NPositionSolve::CCompressed L = NPositionSolve::Compress(n, HeldLaplacian(system.terms, n));
  const NSparseDirect::CCompressedView view = L.View();
  auto factor = std::make_unique<NSparseDirect::CCholesky>();
  if (factor->Analyse(view) == NSparseDirect::kSolved && factor->Factorise(view) == NSparseDirect::kSolved)
    system.factor = std::move(factor);
  return system;
}

namespace {

// Relax's course, its system made (or waited for) only once the layout is known to be worth it.
bool RelaxWith(const std::vector<std::array<std::uint32_t, 3>>& corners, const std::vector<CVector3>& points,
               double area3D, unsigned int iterations, CFVector& x, const std::function<CRelaxSystem&()>& systemOf)
{
  const auto n = unsigned(points.size());
  if (n < 3 || iterations == 0)
    return false;
  const CFVector start = x;
  const CShape shape{corners, points};
  const double stretchBefore = shape.Stretch(x);
  if (!(stretchBefore > kWorthRelaxing))
    return false;
  const unsigned int flipsBefore = shape.FlippedNB(x);
  if (!ScaleToArea(shape, area3D, x))
    return false;
  CRelaxSystem& system = systemOf();
  if (!system.factor)
    return false;
  CRelaxSteps steps;
  for (unsigned int iteration = 0; iteration < iterations; ++iteration)
    if (!RelaxStep(shape, system.terms, system.frames, *system.factor, steps, x))
      return false;
  // Free steps from a layout crushed into a few triangles fold it: such a layout is left to the
  // keeper and the optimiser, which keep it unfolded (or to NInjectiveRelax).
  // Nor is a layout kept that overlaps itself more: holes free to take any shape may close over
  // the island, where the keeper could not walk.
  // The overlaps are counted last, and only when needed: on a folded layout they cost more than the
  // relax.
  if (shape.FlippedNB(x) > flipsBefore || !(shape.Stretch(x) < stretchBefore) ||
      shape.OverlapsNB(x) > shape.OverlapsNB(start)) {
    x = start;
    return false;
  }
  return true;
}

}

bool Relax(const std::vector<std::array<std::uint32_t, 3>>& corners, const std::vector<CVector3>& points,
           const CRelaxWalk& walk, unsigned int iterations, CFVector& x)
{
  CRelaxSystem system;
  return RelaxWith(corners, points, walk.area3D, iterations, x, [&]() -> CRelaxSystem& {
    system = RelaxSystem(walk, unsigned(points.size()));
    return system;
  });
}

bool Relax(const std::vector<std::array<std::uint32_t, 3>>& corners, const std::vector<CVector3>& points,
           CRelaxSystem& system, unsigned int iterations, CFVector& x)
{
  return RelaxWith(corners, points, system.area3D, iterations, x, [&]() -> CRelaxSystem& { return system; });
}

}
