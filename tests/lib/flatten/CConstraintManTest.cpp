/*
 * Tests CCtMan, which holds hard constraints and energy terms over the UV coordinates of an island
 * and adds them to a linear system. Vertex v owns coordinate 2v for U and 2v + 1 for V. Hard
 * constraints border the system with extra rows and columns, pin weights blend existing rows
 * towards targets, and energies add gradients and Hessians. Each test builds its own managers, and
 * Shape sizes the weights and targets before Regularize or AddPinMap uses them. Further tests
 * check that a recorded scale, turn and centre can be put back after an island has moved.
 */
#include "lib/flatten/CConstraintMan.h"

#include "lib/core/CEx.h"
#include "lib/core/CTransform.h"
#include "lib/flatten/CSMatrix.h"
#include "tests/lib/flatten/FlattenFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace NJIX {
namespace {

namespace FF = NFlattenFixtures;
using CCt = CCtMan::CCt;

// A manager over n vertices with the given weights (2 per vertex; none: all 0) and targets 0.
void Shape(CCtMan& manager, unsigned int n, std::vector<double> weights = {})
{
  // Both arrays are indexed by coordinate, not by vertex, hence 2 * n. A non-empty weights list is
  // taken as it is, so a caller must pass exactly two numbers per vertex.
  manager.targets.assign(2 * n, 0.0);
  manager.pinWeights = weights.empty() ? std::vector<double>(2 * n, 0.0) : std::move(weights);
}

// The pins (type, dof) of the manager, in order.
std::vector<std::pair<unsigned int, unsigned int>> Pins(const CCtMan& manager)
{
  std::vector<std::pair<unsigned int, unsigned int>> pins;
  // Other constraint types are skipped, so a horizontal edge added by a test does not show up in
  // the list. A pin acts on one coordinate, which is why dofs[0] is enough.
  for (const CCt& constraint : manager.constraints)
    if (constraint.type == CCt::CT_PIN_U || constraint.type == CCt::CT_PIN_V)
      pins.emplace_back(constraint.type, constraint.dofs[0]);
  return pins;
}

// A similarity has four freedoms (two of translation, one turn, one scale), so four constraints
// are needed to hold an island, while translation alone needs two. Each block changes what is
// already held and checks which pins Regularize adds to reach that number.
TEST(CConstraintManTest, RegularizeCompletesMissingPins)
{
  const unsigned int n = 10;
  // The second pinned vertex lies about half the vertex list away from vertex 0. With n = 10 it is
  // (1 + 5) % 10 = 6, so its pins fall on coordinates 12 and 13.
  const unsigned int middle = (1 + n / 2) % n;
  {
    SCOPED_TRACE("no pins, similarity");
    CCtMan manager;
    Shape(manager, n);
    manager.Regularize(1e-6, 0, false);
    EXPECT_EQ(Pins(manager), (std::vector<std::pair<unsigned int, unsigned int>>{
                                 {CCt::CT_PIN_U, 0}, {CCt::CT_PIN_V, 1}, {CCt::CT_PIN_U, 2 * middle},
                                 {CCt::CT_PIN_V, 2 * middle + 1}}));
    EXPECT_EQ(manager.refVertex, 0);
  }
  {
    SCOPED_TRACE("no pins, translation only");
    CCtMan manager;
    Shape(manager, n);
    manager.Regularize(1e-6, 0, true);
    EXPECT_EQ(Pins(manager), (std::vector<std::pair<unsigned int, unsigned int>>{
                                 {CCt::CT_PIN_U, 0}, {CCt::CT_PIN_V, 1}}));
    EXPECT_EQ(manager.refVertex, 0);
  }
  {
    SCOPED_TRACE("one vertex fixed by its weights, translation only");
    CCtMan manager;
    std::vector<double> weights(2 * n, 0.0);
    // Coordinates 6 and 7 are the U and V of vertex 3. With both at weight 1 the translation is
    // already held, so no pin is expected and the reference vertex must stay at 3.
    weights[6] = weights[7] = 1.0;
    Shape(manager, n, weights);
    manager.refVertex = 3;
    manager.Regularize(1e-6, 0, true);
    EXPECT_TRUE(manager.constraints.empty());
    EXPECT_EQ(manager.refVertex, 3);
  }
  {
    // A hard pin on a coordinate held by its weight would contradict it.
    SCOPED_TRACE("vertex 0 fixed by its weights, similarity");
    CCtMan manager;
    std::vector<double> weights(2 * n, 0.0);
    weights[0] = weights[1] = 1.0;
    Shape(manager, n, weights);
    manager.Regularize(1e-6, 0, false);
    // Only the far vertex gets pins: the weights already hold the two coordinates of vertex 0, and
    // these two pins bring the total to four.
    EXPECT_EQ(Pins(manager), (std::vector<std::pair<unsigned int, unsigned int>>{
                                 {CCt::CT_PIN_U, 2 * middle}, {CCt::CT_PIN_V, 2 * middle + 1}}));
  }
  {
    SCOPED_TRACE("a horizontal edge counts for the orientation");
    CCtMan manager;
    Shape(manager, n);
    // Coordinates 5 and 7 are the V of vertices 2 and 3, so this edge ties two V values together.
    // The extra V pin expected below sits on coordinate 3, the V of vertex 1, which the edge does
    // not touch.
    manager.Add(CCt(CCt::CT_HORIZONTAL, 2 * 2 + 1, 2 * 3 + 1, 0.0));
    EXPECT_TRUE(manager.Regularize(1e-6, 0, false));
    // Two U pins and one V pin complete the four with the horizontal edge; the fallback, which no
    // longer counts the edge, adds a V pin off the edge and keeps it.
    EXPECT_EQ(Pins(manager), (std::vector<std::pair<unsigned int, unsigned int>>{
                                 {CCt::CT_PIN_U, 0}, {CCt::CT_PIN_V, 1}, {CCt::CT_PIN_U, 2 * middle},
                                 {CCt::CT_PIN_V, 3}}));
    EXPECT_TRUE(manager.HasAbsOrientation());
  }
}

TEST(CConstraintManTest, PinsOfAnIslandAtTheOriginGetTinyTargets)
{
  CCtMan manager;
  Shape(manager, 6);
  manager.Regularize(1e-6, 0, false);
  // The loop below would pass without checking anything if no pins had been added, so the count is
  // asserted first.
  ASSERT_EQ(manager.constraints.size(), 4u);
  for (const CCt& constraint : manager.constraints) {
    EXPECT_GE(constraint.value, 0.0);
    EXPECT_LE(constraint.value, 1e-6);
  }
  // A relative change would leave a zero target at zero, so zero gets an absolute offset instead:
  // half of 1e-6 for coordinate 0. A target of 2 is scaled by 1 + 5e-7 and becomes 2.000001.
  EXPECT_DOUBLE_EQ(CCtMan::Perturbation(0, 0.0, 1e-6), 5e-7);
  EXPECT_DOUBLE_EQ(CCtMan::Perturbation(0, 2.0, 1e-6), 2.0 * (1.0 + 5e-7));
}

TEST(CConstraintManTest, ConstraintsBorderTheSystemSymmetrically)
{
  CSMatrix matrix(10, 10);
  for (std::uint32_t i = 0; i < 10; ++i)
    matrix.Create(i, i, 2.0);
  CFVector x(10);
  // Squares keep the three points of the aligned constraint off a common line. Evenly spaced
  // values would make its residual zero and hide a wrong sign or a wrong index.
  for (std::uint32_t i = 0; i < 10; ++i)
    x[i] = 0.1 * i * i;
  CCtMan manager;
  manager.Add(CCt(CCt::CT_PIN_U, 0, CCt::kNoDof, 0.5));
  manager.Add(CCt(CCt::CT_VERTICAL, 2, 4, 0.0));
  manager.Add(CCt(CCt::CT_ALIGNED, {0, 1, 4, 5, 8, 9}, 0.0));
  // Each constraint takes one row and one column after the ten unknowns, in the order of adding:
  // the pin gets 10, the vertical edge 11 and the aligned points 12. The size therefore grows from
  // 10 to 13.
  manager.AddConstraintsToSystem(matrix, x);
  ASSERT_EQ(matrix.GetRowNB(), 13u);
  ASSERT_EQ(matrix.GetColNB(), 13u);
  for (std::uint32_t i = 0; i < 13; ++i)
    for (std::uint32_t j = 0; j < 13; ++j)
      EXPECT_EQ(matrix.Get(i, j), matrix.Get(j, i)) << i << " " << j;
  // A border row holds the derivatives of its constraint. The pin gives 1 at its coordinate, and
  // the vertical edge, whose residual is x[2] - x[4], gives 1 and -1.
  EXPECT_EQ(matrix.Get(10, 0), 1.0);
  EXPECT_EQ(matrix.Get(11, 2), 1.0);
  EXPECT_EQ(matrix.Get(11, 4), -1.0);

  CFVector values(10);
  // With true the new entries are the constraints' prescribed values; with false, further down,
  // they are the residuals at x.
  manager.AddConstraintsToSystem(values, x, true);
  ASSERT_EQ(values.Size(), 13u);
  EXPECT_EQ(values[10], 0.5);
  EXPECT_EQ(values[11], 0.0);
  EXPECT_EQ(values[12], 0.0);
  CFVector residuals(10);
  manager.AddConstraintsToSystem(residuals, x, false);
  // With these x the three residuals are 0 - 0.5 = -0.5, 0.4 - 1.6 = -1.2 and (-1.6)(5.6) -
  // (-2.4)(4.8) = 2.56.
  EXPECT_DOUBLE_EQ(residuals[10], x[0] - 0.5);
  EXPECT_DOUBLE_EQ(residuals[11], x[2] - x[4]);
  EXPECT_DOUBLE_EQ(residuals[12],
                   (x[0] - x[4]) * (x[9] - x[5]) - (x[1] - x[5]) * (x[8] - x[4]));
}

// The aligned row is the gradient of its residual: compare with central differences.
TEST(CConstraintManTest, AlignedDerivativesMatchTheResidual)
{
  const CCt aligned(CCt::CT_ALIGNED, {0, 1, 2, 3, 4, 5}, 0.0);
  CFVector x(6);
  const double at[6] = {0.1, -0.4, 1.3, 0.7, 2.2, 0.05};
  for (unsigned int i = 0; i < 6; ++i)
    x[i] = at[i];
  for (unsigned int j = 0; j < 6; ++j) {
    CFVector plus = x, minus = x;
    plus[j] += 1e-6;
    minus[j] -= 1e-6;
    // The residual is linear in each single coordinate, so a central difference has no truncation
    // error here. What remains is rounding, which the tolerance of 1e-8 covers.
    const double numeric = (aligned.GetResidual(plus) - aligned.GetResidual(minus)) / 2e-6;
    EXPECT_NEAR(aligned.GetDerivative(j, x), numeric, 1e-8) << j;
  }
  // The constraint has six coordinates, so index 6 is the first one past the end and must throw
  // instead of returning a zero.
  EXPECT_THROW(aligned.GetDerivative(6, x), CEx);
}

TEST(CConstraintManTest, EnergyGradientAndHessianMatchDifferences)
{
  // Points A (0, 0) and B (0.3, 0.2) closer than 0.75 × 1: the penalty is active.
  CCtMan::CEnergy energy({0, 1, 2, 3}, 1.0);
  // The threshold is compared with a squared distance, so it is (0.75 * 1)² = 0.5625. The two
  // points start at 0.09 + 0.04 = 0.13, well below it.
  EXPECT_DOUBLE_EQ(energy.threshold, 0.5625);
  CFVector x(4);
  x[1] = 0.3;
  x[3] = 0.2;
  // A separate statement of the energy to differentiate. It shows the coordinate order of an
  // energy: U of A, U of B, V of A, V of B, unlike the U, V pairs of the aligned constraint.
  const auto value = [&](const CFVector& at) {
    const double D = std::pow(at[1] - at[0], 2) + std::pow(at[3] - at[2], 2);
    return D >= energy.threshold ? 0.0 : energy.weight / 2.0 * std::pow(D - energy.threshold, 4);
  };
  const double h = 1e-6;
  for (unsigned int j = 0; j < 4; ++j) {
    CFVector plus = x, minus = x;
    plus[j] += h;
    minus[j] -= h;
    const double gradient = (value(plus) - value(minus)) / (2 * h);
    EXPECT_NEAR(energy.GetGradient(j, x), gradient, 1e-4 * std::fabs(gradient) + 1e-6) << j;
    for (unsigned int k = 0; k < 4; ++k) {
      // The Hessian is compared with differences of the gradient, already checked for coordinate
      // j, because second differences of the value would lose too many digits at this step size.
      const double hessian = (energy.GetGradient(k, plus) - energy.GetGradient(k, minus)) / (2 * h);
      EXPECT_NEAR(energy.GetHessian(j, k, x), hessian, 1e-4 * std::fabs(hessian) + 1e-4)
          << j << " " << k;
    }
  }
  // Far apart: nothing.
  x[1] = 5.0;
  EXPECT_EQ(energy.GetGradient(0, x), 0.0);
  EXPECT_EQ(energy.GetHessian(0, 0, x), 0.0);
  // The points are still far apart here, so a bad index has to be refused even where the energy
  // itself contributes nothing. Both Hessian indices are checked separately.
  EXPECT_THROW(energy.GetGradient(4, x), CEx);
  EXPECT_THROW(energy.GetHessian(4, 0, x), CEx);
  EXPECT_THROW(energy.GetHessian(0, 4, x), CEx);

  // Assembled: the Hessian accumulates on the pattern, the gradient on the right-hand side.
  x[1] = 0.3;
  CCtMan manager;
  manager.energies.push_back(std::make_unique<CCtMan::CEnergy>(std::vector<std::uint32_t>{0, 1, 2, 3}, 1.0));
  CSMatrix matrix(4, 4);
  CFVector rhs(4);
  // The matrix starts without entries, so the assembly has to create them. With one energy and
  // zeroed storage, the system must equal that energy's own Hessian and gradient.
  manager.AddEnergiesToSystem(matrix, x);
  manager.AddEnergiesToSystem(rhs, x);
  EXPECT_DOUBLE_EQ(matrix.Get(0, 1), energy.GetHessian(0, 1, x));
  EXPECT_DOUBLE_EQ(rhs[2], energy.GetGradient(2, x));
}

TEST(CConstraintManTest, BadConstraintTypesAreRefused)
{
  struct Case
  {
    CCt::CONSTRAINTTYPES type;
    const char* message;
  };
  for (const Case& c : {Case{CCt::CT_UNDEFINED, "Constrain type is undefined"},
                        Case{CCt::CONSTRAINTTYPES(9), "Unknown constrain type"}}) {
    SCOPED_TRACE(c.message);
    CCtMan manager;
    // Adding a constraint of a bad type does not throw; the type is refused only when the
    // constraint is assembled or evaluated.
    manager.Add(CCt(c.type, 0, 1, 0.0));
    CSMatrix matrix(2, 2);
    CFVector x(2);
    try {
      manager.AddConstraintsToSystem(matrix, x);
      // Reached only if the call above returned. Without it, a missing exception would let the
      // test pass unnoticed.
      ADD_FAILURE() << "no exception";
    } catch (const CEx& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_THROW(manager.GetConstraint(0).GetSM(x), CEx);
  }
}

TEST(CConstraintManTest, PinMapBlendsRows)
{
  CSMatrix matrix(4, 4);
  for (std::uint32_t i = 0; i < 4; ++i)
    for (std::uint32_t j = 0; j < 4; ++j)
      matrix.Create(i, j, 1.0 + i + j);
  const CSMatrix before = matrix;
  CCtMan manager;
  Shape(manager, 2);
  // Weights of zero must leave each row exactly as it was, hence the comparison without tolerance.
  manager.AddPinMap(matrix);
  for (std::uint32_t i = 0; i < 4; ++i)
    for (std::uint32_t j = 0; j < 4; ++j)
      EXPECT_EQ(matrix.Get(i, j), before.Get(i, j));

  // Row i becomes (1 - w) times itself plus w on the diagonal. Entry (0, 3) goes from 4 to 0.75 *
  // 4 = 3, row 2 with weight 1 becomes an identity row, and row 1 with weight 0 keeps its values
  // whatever its target is.
  manager.pinWeights = {0.25, 0.0, 1.0, 0.0};
  manager.targets = {3.0, 4.0, 5.0, 6.0};
  manager.AddPinMap(matrix);
  EXPECT_DOUBLE_EQ(matrix.Get(0, 0), 0.75 * before.Get(0, 0) + 0.25);
  EXPECT_DOUBLE_EQ(matrix.Get(0, 3), 0.75 * before.Get(0, 3));
  EXPECT_EQ(matrix.Get(1, 2), before.Get(1, 2));
  EXPECT_DOUBLE_EQ(matrix.Get(2, 2), 1.0);
  EXPECT_EQ(matrix.Get(2, 0), 0.0);
  CFVector rhs(4);
  rhs[0] = 8.0;
  rhs[2] = 8.0;
  // The right-hand side must be blended with the same weights as the matrix, or the rows would no
  // longer describe the same equations. Entry 0 becomes 6 + 0.75 = 6.75, and entry 2 becomes its
  // target 5.
  manager.AddPinMap(rhs, true);
  EXPECT_DOUBLE_EQ(rhs[0], 0.75 * 8.0 + 0.25 * 3.0);
  EXPECT_DOUBLE_EQ(rhs[2], 5.0);
}

TEST(CConstraintManTest, AddOrReplaceMatchesTypeAndDofOrder)
{
  CCtMan manager;
  manager.Add(CCt(CCt::CT_ALIGNED, {0, 1, 2, 3, 4, 5}, 0.0));
  manager.AddOrReplace(CCt(CCt::CT_ALIGNED, {0, 1, 2, 3, 4, 5}, 2.0));
  ASSERT_EQ(manager.GetConstraintsNB(), 1u);
  EXPECT_EQ(manager.GetConstraint(0).value, 2.0);
  // The same three points listed from the other end count as a different constraint, because the
  // coordinates are compared in order. This one is appended instead of replacing the first.
  manager.AddOrReplace(CCt(CCt::CT_ALIGNED, {4, 5, 2, 3, 0, 1}, 0.0));
  EXPECT_EQ(manager.GetConstraintsNB(), 2u);
  EXPECT_TRUE(manager.IsDofConstrained(5, 2.0));
  EXPECT_FALSE(manager.IsDofConstrained(6, 2.0));
  EXPECT_DOUBLE_EQ(manager.SecondMemberInfiniteNorm(), 2.0);
}

// A similarity applied after the record is undone: scale and turn about the reference vertex,
// then the centre.
TEST(CConstraintManTest, ApplySRTRestoresTheRecordedPlacement)
{
  CMultiMeshUV mesh;
  FF::BuildIslands(mesh, FF::Dome(3, 7, false, 0.2));
  CSubMesh& island = mesh.GetSubMesh(0);
  std::vector<CVector3> before;
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
    before.push_back(island.GetVert(v).GetUVW());
  CCtMan manager;
  manager.refVertex = 4;
  manager.RecordSRT(island);
  // One angle is recorded for each vertex except two.
  EXPECT_EQ(manager.recordedAngles.size(), island.GetVertsNB() - 2);

  island.Transform(CRot2(0.7, 0.3, -0.2));
  island.Transform(CScale2(2.5, 1.0, 1.0));
  island.Transform(CTransl2(4.0, -3.0));
  manager.ApplySRT(island, true, true, true);
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
    EXPECT_NEAR(island.GetVert(v).x(), before[v].x, 1e-12) << v;
    EXPECT_NEAR(island.GetVert(v).y(), before[v].y, 1e-12) << v;
  }

  // A self-symmetric island held by a pin off its axis is not scaled.
  manager.symType = CDataSym::SYMTYPE_SELF;
  manager.pinnedVertsNB = 1;
  island.Transform(CScale2(2.0, 0.0, 0.0));
  // Read after the doubling, so equality below means that ApplySRT left the enlarged island alone
  // instead of bringing it back to the recorded area.
  const double area = island.GetDouble("AreaUV");
  manager.ApplySRT(island, true, false, false);
  EXPECT_DOUBLE_EQ(island.GetDouble("AreaUV"), area);
}

// The record and the restore over arrays (the optimiser's pooled islands place their write-back
// off the records) give the records' forms' bits: the same record from the UVs and "AreaUV", the
// same UVs after each choice of scale, turn and centre, and on w the factor the restore puts there.
TEST(CConstraintManTest, ArrayFormsOfTheRecordAndTheRestoreAreTheRecordsOwn)
{
  struct SCase
  {
    bool scale, rotate, translate;
    CDataSym::SYMTYPES sym;
    int pinned;
  };
  const SCase cases[] = {
    {true, true, true, CDataSym::SYMTYPE_NONE, 0},   {true, false, false, CDataSym::SYMTYPE_NONE, 0},
    {false, true, false, CDataSym::SYMTYPE_NONE, 1}, {false, false, true, CDataSym::SYMTYPE_NONE, 0},
    {false, false, false, CDataSym::SYMTYPE_NONE, 0}, {true, true, true, CDataSym::SYMTYPE_SELF, 1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale << c.rotate << c.translate << " sym " << int(c.sym));
    CMultiMeshUV mesh;
    FF::BuildIslands(mesh, FF::Dome(3, 7, false, 0.2));
    CSubMesh& island = mesh.GetSubMesh(0);
    const unsigned int n = island.GetVertsNB();
    std::vector<double> uv;
    for (unsigned int v = 0; v < n; ++v) {
      uv.push_back(island.GetVert(v).x());
      uv.push_back(island.GetVert(v).y());
    }
    CCtMan records, arrays;
    for (CCtMan* manager : {&records, &arrays}) {
      manager->refVertex = 4;
      manager->symType = c.sym;
      manager->pinnedVertsNB = c.pinned;
    }
    records.RecordSRT(island);
    // The array form has no mesh to ask, so the caller passes the area along with the interleaved
    // U and V values.
    arrays.RecordSRT(uv, island.GetDouble("AreaUV"));
    EXPECT_EQ(arrays.recordedCentre.x, records.recordedCentre.x);
    EXPECT_EQ(arrays.recordedCentre.y, records.recordedCentre.y);
    EXPECT_EQ(arrays.recordedAngles, records.recordedAngles);
    EXPECT_EQ(arrays.recordedArea, records.recordedArea);

    // Moved as a solve would move it, with w set on a few vertices to see its factor.
    island.Transform(CRot2(0.7, 0.3, -0.2));
    island.Transform(CScale2(2.5, 1.0, 1.0));
    island.Transform(CTransl2(4.0, -3.0));
    for (unsigned int v = 0; v < n; v += 5) {
      const CVector3 p = island.GetVert(v).GetUVW();
      // The shift in U grows with v, so the moved island is no longer a similar copy of the
      // recorded one. The two forms must then agree on a shape that cannot simply return to its
      // start.
      island.GetVert(v).SetUVW(p.x + 0.01 * v, p.y, 0.5);
    }
    std::vector<CVector3> uvw(n);
    for (unsigned int v = 0; v < n; ++v)
      uvw[v] = island.GetVert(v).GetUVW();
    // Starting from 0 instead of 1 makes a forgotten write visible on the vertices whose w is 0.5.
    double wScale = 0.0;
    // This must run before ApplySRT changes the island, because the callback reads the area from
    // the island itself and has to see the moved state.
    const bool applied =
      arrays.TransformSRT(uvw, [&island] { return island.GetDouble("AreaUV"); }, c.scale, c.rotate, c.translate,
                          wScale);
    std::vector<CVector3> moved(n);
    for (unsigned int v = 0; v < n; ++v)
      moved[v] = island.GetVert(v).GetUVW();
    records.ApplySRT(island, c.scale, c.rotate, c.translate);
    EXPECT_EQ(applied, c.scale || c.rotate || c.translate);
    for (unsigned int v = 0; v < n; ++v) {
      const CVector3& p = island.GetVert(v).GetUVW();
      // Compared without tolerance, since both forms are required to give identical bits.
      EXPECT_EQ(uvw[v].x, p.x) << v;
      EXPECT_EQ(uvw[v].y, p.y) << v;
      EXPECT_EQ(uvw[v].z, p.z) << v;
      EXPECT_EQ(wScale * moved[v].z, p.z) << v;
    }
    if (c.scale && c.sym == CDataSym::SYMTYPE_NONE) {
      EXPECT_NE(wScale, 1.0);
    }
  }
}

TEST(CConstraintManTest, RigidGroupsAddRowsForFreePairs)
{
  CCtMan manager;
  Shape(manager, 5, {0, 0, 0, 0, 0, 0, 1, 1, 0, 0});
  // The iteration order of an unordered set is unspecified, so the test checks how many rows are
  // added and not which vertices they join.
  const std::vector<std::unordered_set<unsigned int>> groups = {{0, 1, 2}, {3, 4}};
  CSMatrix matrix(10, 10);
  CFVector rhs(10);
  CFVector x(10);
  manager.AddRigidGroupCtsToSystem(groups, x, matrix, rhs);
  // Three members: two U and two V rows; vertex 3 is fixed, so its pair adds nothing.
  EXPECT_EQ(matrix.GetRowNB(), 14u);
  ASSERT_EQ(rhs.Size(), 14u);
  for (std::uint32_t i = 10; i < 14; ++i)
    EXPECT_EQ(rhs[i], 0.0);
  // The rows go straight into the system and are not kept in the manager, so a later
  // AddConstraintsToSystem does not add them a second time.
  EXPECT_TRUE(manager.constraints.empty());
}

}
}
