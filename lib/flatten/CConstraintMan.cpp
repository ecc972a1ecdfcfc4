#include "lib/flatten/CConstraintMan.h"

#include "lib/core/CEx.h"
#include "lib/core/NParallel.h"
#include "lib/core/CTransform.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/islands/CSymPlane.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/mesh/NTopoTools.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace NJIX {

namespace {

using CCt = CCtMan::CCt;

// Magnitudes up to the smallest normal float count as zero in the degeneracy tests.
constexpr double kDegenerate = 1.1754943508222875e-38;
// Below this sum of pin values every added pin target is treated as unset.
constexpr double kTinyPinValues = 2.2250738585072014e-303;
constexpr double kTinyArea = 2.2250738585072014e-308;
constexpr double kPi = M_PI;

// Thresholds at which a dof counts as fixed: by the pin counts, for the rigid groups and the
// completion searches, and for the edge chains.
constexpr double kPinnedWeight = 0.9;
constexpr double kFixedWeight = 0.99;
constexpr double kChainWeight = 0.999;
// Below this many vertices a copy of given UVs stays on the calling thread.
constexpr std::size_t kMinVertsPerThread = 32768;

void CheckType(CCt::CONSTRAINTTYPES type)
{
  if (type == CCt::CT_UNDEFINED)
    throw CEx("Constrain type is undefined");
  if (type > CCt::CT_ALIGNED)
    throw CEx("Unknown constrain type");
}

double Power(double base, double exponent)
{
  return std::pow(base, exponent);
}

}

// --- CCt

CCtMan::CCt::CCt(CONSTRAINTTYPES type_, std::uint32_t dof0, std::uint32_t dof1, double value_)
    : type(type_), value(value_)
{
  if (dof0 != kNoDof)
    dofs.push_back(dof0);
  if (dof1 != kNoDof)
    dofs.push_back(dof1);
}

CCtMan::CCt::CCt(CONSTRAINTTYPES type_, std::vector<std::uint32_t> dofs_, double value_)
    : type(type_), dofs(std::move(dofs_)), value(value_)
{
}

double CCtMan::CCt::GetSM(const CFVector& /*x*/) const
{
  CheckType(type);
  switch (type) {
  case CT_PIN_U:
  case CT_PIN_V:
  case CT_RIGID_U:
  case CT_RIGID_V:
    return value;
  default:
    return 0.0;
  }
}

double CCtMan::CCt::GetResidual(const CFVector& x) const
{
  CheckType(type);
  switch (type) {
  case CT_PIN_U:
  case CT_PIN_V:
    return x[dofs[0]] - value;
  case CT_HORIZONTAL:
  case CT_VERTICAL:
    return x[dofs[0]] - x[dofs[1]];
  case CT_RIGID_U:
  case CT_RIGID_V:
    // The current difference is kept: nothing to correct.
    return 0.0;
  default: {
    const double uF = x[dofs[0]], vF = x[dofs[1]];
    const double uM = x[dofs[2]], vM = x[dofs[3]];
    const double uL = x[dofs[4]], vL = x[dofs[5]];
    return (uF - uM) * (vL - vM) - (vF - vM) * (uL - uM);
  }
  }
}

double CCtMan::CCt::GetDerivative(unsigned int j, const CFVector& x) const
{
  CheckType(type);
  switch (type) {
  case CT_PIN_U:
  case CT_PIN_V:
    return 1.0;
  case CT_HORIZONTAL:
  case CT_VERTICAL:
  case CT_RIGID_U:
  case CT_RIGID_V:
    return j == 0 ? 1.0 : -1.0;
  default: {
    if (j > 5)
      throw CEx("Bad local index in GetDerivative");
    const double uF = x[dofs[0]], vF = x[dofs[1]];
    const double uM = x[dofs[2]], vM = x[dofs[3]];
    const double uL = x[dofs[4]], vL = x[dofs[5]];
    const double derivatives[6] = {vL - vM, uM - uL, vF - vL, uL - uF, vM - vF, uF - uM};
    return derivatives[j];
  }
  }
}

// --- CEnergy

CCtMan::CEnergy::CEnergy(std::vector<std::uint32_t> dofs_, double distance) : dofs(std::move(dofs_))
{
  threshold = (ratio * distance) * (ratio * distance);
}

double CCtMan::CEnergy::SquaredDistance(const CFVector& x) const
{
  const double du = x[dofs[1]] - x[dofs[0]];
  const double dv = x[dofs[3]] - x[dofs[2]];
  return du * du + dv * dv;
}

double CCtMan::CEnergy::GetGradient(unsigned int j, const CFVector& x) const
{
  if (j > 3)
    throw CEx("Bad local index in GetGradient");
  const double D = SquaredDistance(x);
  if (D >= threshold)
    return 0.0;
  const double common = weight * exponent * Power(D - threshold, exponent - 1.0);
  const double du = x[dofs[1]] - x[dofs[0]];
  const double dv = x[dofs[3]] - x[dofs[2]];
  switch (j) {
  case 0:
    return -common * du;
  case 1:
    return common * du;
  case 2:
    return -common * dv;
  default:
    return common * dv;
  }
}

double CCtMan::CEnergy::GetHessian(unsigned int j, unsigned int k, const CFVector& x) const
{
  if (j > 3)
    throw CEx("Bad local index i in GetHessian");
  if (k > 3)
    throw CEx("Bad local index in GetHessian");
  const double D = SquaredDistance(x);
  if (D >= threshold)
    return 0.0;
  const double p = exponent;
  const double g = Power(D - threshold, p - 2.0);
  const double h = Power(D - threshold, p - 1.0);
  const double du = x[dofs[1]] - x[dofs[0]];
  const double dv = x[dofs[3]] - x[dofs[2]];
  const bool jU = j < 2, kU = k < 2;
  if (jU == kU) {
    const double delta = jU ? du : dv;
    const double same = weight * (2.0 * p * (p - 1.0) * g * delta * delta + p * h);
    // Same point (both A or both B): positive; opposite points: negative.
    return (j % 2) == (k % 2) ? same : -same;
  }
  const double mixed = 2.0 * weight * p * (p - 1.0) * g * du * dv;
  // (uA, vA) and (uB, vB) pairs: positive; across points: negative.
  return (j % 2) == (k % 2) ? mixed : -mixed;
}

// --- constraints

void CCtMan::Add(CCt constraint)
{
  const auto index = std::uint32_t(constraints.size());
  for (const std::uint32_t dof : constraint.dofs)
    dofConstraints[dof] = index;
  constraints.push_back(std::move(constraint));
}

void CCtMan::AddOrReplace(CCt constraint)
{
  for (CCt& stored : constraints) {
    if (stored.type == constraint.type && stored.dofs == constraint.dofs) {
      stored.value = constraint.value;
      return;
    }
  }
  Add(std::move(constraint));
}

bool CCtMan::IsDofConstrained(std::uint32_t dof, double threshold) const
{
  return Weight(dof) >= threshold || dofConstraints.count(dof) != 0;
}

bool CCtMan::IsVertexPinned(unsigned int v, double threshold) const
{
  return IsDofConstrained(2 * v, threshold) && IsDofConstrained(2 * v + 1, threshold);
}

bool CCtMan::HasAbsOrientation() const
{
  return std::any_of(constraints.begin(), constraints.end(), [](const CCt& c) {
    return c.type == CCt::CT_HORIZONTAL || c.type == CCt::CT_VERTICAL;
  });
}

double CCtMan::SecondMemberInfiniteNorm() const
{
  double sum = 0.0;
  for (const CCt& constraint : constraints)
    sum += std::fabs(constraint.value);
  return sum;
}

// --- assembly

void CCtMan::AddConstrainToSystem(CSMatrix& matrix, const CCt& constraint, const CFVector& x)
{
  CheckType(constraint.type);
  const std::uint32_t row = matrix.GetRowNB();
  matrix.ReSize(row + 1, row + 1);
  for (unsigned int j = 0; j < constraint.dofs.size(); ++j) {
    const std::uint32_t dof = constraint.dofs[j];
    const double derivative = constraint.GetDerivative(j, x);
    matrix.Set(row, dof, derivative);
    matrix.Set(dof, row, derivative);
  }
}

void CCtMan::AddConstrainToSystem(CFVector& rhs, const CCt& constraint, const CFVector& x)
{
  rhs.push_back(constraint.GetResidual(x));
}

void CCtMan::AddConstraintsToSystem(CSMatrix& matrix, const CFVector& x) const
{
  const std::uint32_t first = matrix.GetRowNB();
  const auto count = std::uint32_t(constraints.size());
  matrix.ReSize(first + count, first + count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const CCt& constraint = constraints[i];
    CheckType(constraint.type);
    for (unsigned int j = 0; j < constraint.dofs.size(); ++j) {
      const std::uint32_t dof = constraint.dofs[j];
      const double derivative = constraint.GetDerivative(j, x);
      matrix.Set(first + i, dof, derivative);
      matrix.Set(dof, first + i, derivative);
    }
  }
}

void CCtMan::AddConstraintsToSystem(CFVector& rhs, const CFVector& x, bool valueForm) const
{
  const std::uint32_t first = rhs.Size();
  rhs.ReSize(first + unsigned(constraints.size()));
  for (std::uint32_t i = 0; i < constraints.size(); ++i)
    rhs[first + i] = valueForm ? constraints[i].GetSM(x) : constraints[i].GetResidual(x);
}

void CCtMan::AddEnergiesToSystem(CSMatrix& matrix, const CFVector& x) const
{
  for (const std::unique_ptr<CEnergy>& energy : energies) {
    const std::vector<std::uint32_t>& dofs = energy->dofs;
    for (unsigned int j = 0; j < dofs.size(); ++j)
      for (unsigned int k = 0; k < dofs.size(); ++k)
        matrix.Add(dofs[j], dofs[k], energy->GetHessian(j, k, x));
  }
}

void CCtMan::AddEnergiesToSystem(CFVector& rhs, const CFVector& x) const
{
  for (const std::unique_ptr<CEnergy>& energy : energies) {
    const std::vector<std::uint32_t>& dofs = energy->dofs;
    for (unsigned int j = 0; j < dofs.size(); ++j)
      rhs[dofs[j]] += energy->GetGradient(j, x);
  }
}

void CCtMan::AddPinMap(CSMatrix& matrix) const
{
  if (std::all_of(pinWeights.begin(), pinWeights.end(), [](double w) { return w == 0.0; }))
    return;
  CFVector scale(matrix.GetColNB());
  for (std::uint32_t i = 0; i < scale.Size(); ++i)
    scale[i] = i < pinWeights.size() ? 1.0 - pinWeights[i] : 1.0;
  matrix.PreMultDiagInPlace(scale);
  for (std::uint32_t i = 0; i < pinWeights.size() && i < matrix.GetColNB(); ++i) {
    const double w = pinWeights[i];
    // A NaN weight is not 0 either.
    if (!(w == 0.0) && matrix.Exist(i, i))
      matrix.Add(i, i, w);
  }
}

void CCtMan::AddPinMap(CFVector& rhs, bool withTargets) const
{
  for (std::uint32_t i = 0; i < pinWeights.size() && i < rhs.Size(); ++i) {
    const double w = pinWeights[i];
    rhs[i] = (1.0 - w) * rhs[i] + (withTargets ? w * targets[i] : 0.0);
  }
}

// --- pin completion

double CCtMan::Perturbation(unsigned int vertex, double x, double amplitude)
{
  const std::uint32_t k = std::uint32_t(vertex) * 123456678u;
  const double c = amplitude * (0.5 + 0.5 * std::sin(double(k)));
  return x != 0.0 ? x * (1.0 + c) : c;
}

bool CCtMan::Touches(const CCt& constraint, unsigned int v)
{
  const std::vector<std::uint32_t>& dofs = constraint.dofs;
  return (!dofs.empty() && dofs[0] / 2 == v) || (dofs.size() > 1 && dofs[1] / 2 == v);
}

void CCtMan::Pin(unsigned int axis, unsigned int v, double amplitude)
{
  const std::uint32_t dof = 2 * v + axis;
  Add(CCt(axis == 0 ? CCt::CT_PIN_U : CCt::CT_PIN_V, dof, CCt::kNoDof, Perturbation(v, targets[dof], amplitude)));
}

namespace {

// Whether some constraint touching v has a type among those listed.
template <typename TTouches>
bool TouchedBy(const std::vector<CCt>& constraints, unsigned int v, TTouches touches,
               std::initializer_list<CCt::CONSTRAINTTYPES> types)
{
  for (const CCt& constraint : constraints) {
    if (touches(constraint, v) &&
        std::find(types.begin(), types.end(), constraint.type) != types.end())
      return true;
  }
  return false;
}

}

void CCtMan::RemoveFirst(CCt::CONSTRAINTTYPES type, std::uint32_t dof)
{
  const auto found = std::find_if(constraints.begin(), constraints.end(), [&](const CCt& c) {
    return c.type == type && ((!c.dofs.empty() && c.dofs[0] == dof) ||
                              (c.dofs.size() > 1 && c.dofs[1] == dof));
  });
  if (found != constraints.end())
    constraints.erase(found);
}

// The pin counts of Regularize and what it needs of them: `per` pins on each coordinate and
// `need` in all, an absolute orientation counting for one.
struct CCtMan::CPinCount
{
  int nU = 0, nV = 0;
  int per = 2, need = 4, abs = 0;
  bool Reached(int orientation) const { return std::min(nU, per) + std::min(nV, per) + orientation >= need; }
  bool Satisfied() const { return Reached(abs); }
};

CCtMan::CPinCount CCtMan::CountPins(bool translationOnly) const
{
  CPinCount count;
  for (const CCt& constraint : constraints) {
    count.nU += constraint.type == CCt::CT_PIN_U ? 1 : 0;
    count.nV += constraint.type == CCt::CT_PIN_V ? 1 : 0;
  }
  for (std::size_t dof = 0; dof < pinWeights.size(); ++dof)
    if (pinWeights[dof] > kPinnedWeight)
      ++((dof % 2) == 0 ? count.nU : count.nV);
  count.abs = HasAbsOrientation() ? 1 : 0;
  // The degenerate lone vertices that Collect pinned hold no real pin.
  if (loneVertsNB > 0) {
    count.nU -= loneVertsNB;
    count.nV -= loneVertsNB;
  }
  if (translationOnly) {
    count.per = 1;
    count.need = 2;
    count.abs = 0;
  }
  return count;
}

void CCtMan::PinAlternating(CPinCount& count, unsigned int n, double amplitude)
{
  while (!count.Satisfied() && count.nU < count.per && count.nV < count.per && n > 0) {
    const int v = FindFreeVertToPin(n, true);
    if (v < 0)
      break;
    Pin(0, unsigned(v), amplitude);
    ++count.nU;
    if (count.Satisfied())
      break;
    Pin(1, unsigned(v), amplitude);
    ++count.nV;
    if (refVertex == -1)
      refVertex = v;
  }
}

template <class Find, class Before>
int CCtMan::PinOneOn(unsigned int axis, CPinCount& count, double amplitude, const Find& find, const Before& before)
{
  int& pinned = axis == 0 ? count.nU : count.nV;
  if (pinned >= count.per)
    return -1;
  const int v = find(axis);
  if (v < 0)
    return -1;
  before(axis, unsigned(v));
  Pin(axis, unsigned(v), amplitude);
  ++pinned;
  return v;
}

template <class Find, class Before, class Done>
void CCtMan::CompletePins(CPinCount& count, double amplitude, const Find& find, const Before& before, const Done& done)
{
  while (!done()) {
    const int pinnedU = PinOneOn(0, count, amplitude, find, before);
    const bool leave = pinnedU >= 0 && done();
    const bool lookedForV = !leave && count.nV < count.per;
    const int pinnedV = leave ? -1 : PinOneOn(1, count, amplitude, find, before);
    if (refVertex == -1) {
      if (lookedForV && pinnedV >= 0)
        refVertex = pinnedV;
      else if (!lookedForV && pinnedU >= 0)
        refVertex = pinnedU;
    }
    if (leave || (pinnedU < 0 && pinnedV < 0))
      return;
  }
}

bool CCtMan::Regularize(double amplitude, unsigned int /*unused*/, bool translationOnly)
{
  const auto n = unsigned(targets.size() / 2);
  CPinCount count = CountPins(translationOnly);
  const bool result = !translationOnly && count.nU <= 1 && count.nV <= 1 && count.abs == 1;
  const auto satisfied = [&] { return count.Satisfied(); };
  const auto nothing = [](unsigned int, unsigned int) {};

  // Phase 1: both coordinates of vertices alternating between the front and the middle.
  PinAlternating(count, n, amplitude);
  // Phases 2 to 4 share one pass shape: a U pin, then a V pin, each from its own search.
  // Phase 2: complete vertices that hold a pin on one coordinate only.
  CompletePins(count, amplitude, [&](unsigned int axis) { return LonePinVertexFor(axis); }, nothing, satisfied);
  // Phase 3: one coordinate at a time, on the first vertices free for it.
  CompletePins(count, amplitude, [&](unsigned int axis) { return FreeVertOn(axis, n, true); }, nothing, satisfied);
  // Phase 4: pins replace orientation constraints, which no longer count.
  CompletePins(count, amplitude, [&](unsigned int axis) { return FreeVertOn(axis, n, false); },
               [&](unsigned int axis, unsigned int v) { RemoveFirst(BlockingEdge(axis), 2 * v + axis); },
               [&] { return count.Reached(0); });

  // Pins of an island whose UVs are all 0 would all hold 0: give them a target of their own.
  if (SecondMemberInfiniteNorm() < kTinyPinValues) {
    for (CCt& constraint : constraints)
      if (constraint.type == CCt::CT_PIN_U || constraint.type == CCt::CT_PIN_V)
        constraint.value = 1.0;
  }
  if (refVertex == -1)
    refVertex = 0;
  return result;
}

// A coordinate fixed by its pin weight already counts as pinned: a second, hard pin at a slightly
// perturbed target would contradict the weighted row, and the weighted row scaling erases the
// multiplier's column there, leaving a singular system. So the weights block a vertex whether or
// not a constraint touches it.
int CCtMan::FindFreeVertToPin(unsigned int count, bool strict) const
{
  for (unsigned int k = 0; k < count; ++k) {
    const unsigned int v = (k + ((k % 2) != 0 ? count / 2 : 0)) % count;
    const bool blocked =
        strict ? TouchedBy(constraints, v, Touches,
                           {CCt::CT_PIN_U, CCt::CT_PIN_V, CCt::CT_HORIZONTAL, CCt::CT_VERTICAL})
               : TouchedBy(constraints, v, Touches, {CCt::CT_PIN_U, CCt::CT_PIN_V});
    if (!blocked && Weight(2 * v) <= kFixedWeight && Weight(2 * v + 1) <= kFixedWeight)
      return int(v);
  }
  return -1;
}

CCt::CONSTRAINTTYPES CCtMan::BlockingEdge(unsigned int axis)
{
  // A vertical edge holds its ends' U, a horizontal one their V.
  return axis == 0 ? CCt::CT_VERTICAL : CCt::CT_HORIZONTAL;
}

int CCtMan::FreeVertOn(unsigned int axis, unsigned int count, bool strict) const
{
  const CCt::CONSTRAINTTYPES pin = axis == 0 ? CCt::CT_PIN_U : CCt::CT_PIN_V;
  for (unsigned int v = 0; v < count; ++v) {
    const bool blocked = strict ? TouchedBy(constraints, v, Touches, {pin, BlockingEdge(axis)})
                                : TouchedBy(constraints, v, Touches, {pin});
    if (!blocked && Weight(2 * v + axis) <= kFixedWeight)
      return int(v);
  }
  return -1;
}

int CCtMan::FindFreeVertToPinU(unsigned int count, bool strict) const
{
  return FreeVertOn(0, count, strict);
}

int CCtMan::FindFreeVertToPinV(unsigned int count, bool strict) const
{
  return FreeVertOn(1, count, strict);
}

namespace {

// The vertex of the first pin of the given type whose vertex is the first-dof vertex of no other
// constraint; -1 when none.
int LonePinVertex(const std::vector<CCt>& constraints, CCt::CONSTRAINTTYPES type)
{
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    if (constraints[i].type != type || constraints[i].dofs.empty())
      continue;
    const std::uint32_t v = constraints[i].dofs[0] / 2;
    bool alone = true;
    for (std::size_t j = 0; j < constraints.size() && alone; ++j)
      if (j != i && !constraints[j].dofs.empty() && constraints[j].dofs[0] / 2 == v)
        alone = false;
    if (alone)
      return int(v);
  }
  return -1;
}

}

int CCtMan::LonePinVertexFor(unsigned int axis) const
{
  // A vertex pinned on the other coordinate only.
  return LonePinVertex(constraints, axis == 0 ? CCt::CT_PIN_V : CCt::CT_PIN_U);
}

int CCtMan::FindFreeVertToCompletePinU() const
{
  return LonePinVertexFor(0);
}

int CCtMan::FindFreeVertToCompletePinV() const
{
  return LonePinVertexFor(1);
}

// --- shape record and restore

namespace {

CVector2 UVOf(const CSubMesh& island, unsigned int v)
{
  const CVector3& uvw = island.GetVert(v).GetUVW();
  return {uvw.x, uvw.y};
}

// The mean of n points uv(0) ... uv(n - 1).
template <class UV>
CVector2 MeanUV(unsigned int n, const UV& uv)
{
  CVector2 sum;
  if (n == 0)
    return sum;
  for (unsigned int v = 0; v < n; ++v)
    sum += uv(v);
  return CVector2(sum.x / n, sum.y / n);
}

// Direction angle i of the chords from the reference vertex on: P[i + r + 1] − P[i + r + 2].
template <class UV>
double ChordAngle(unsigned int vertsNB, const UV& uv, int ref, unsigned int i)
{
  const auto n = long(vertsNB);
  const auto at = [&](long k) { return unsigned(((k % n) + n) % n); };
  const CVector2 d = uv(at(long(i) + ref + 1)) - uv(at(long(i) + ref + 2));
  return CVector3(d.x, d.y, 0.0).AngleInXY();
}

}

template <class UV>
void CCtMan::RecordSRTOf(unsigned int n, const UV& uv, double area)
{
  recordedCentre = MeanUV(n, uv);
  recordedAngles.assign(n > 2 ? n - 2 : 0, 0.0);
  for (unsigned int i = 0; i < recordedAngles.size(); ++i)
    recordedAngles[i] = ChordAngle(n, uv, refVertex, i);
  recordedArea = area;
}

void CCtMan::RecordSRT(const CSubMesh& island)
{
  RecordSRTOf(island.GetVertsNB(), [&island](unsigned int v) { return UVOf(island, v); },
              island.GetDouble("AreaUV"));
}

void CCtMan::RecordSRT(const std::vector<double>& uv, double area)
{
  RecordSRTOf(unsigned(uv.size() / 2), [&uv](unsigned int v) { return CVector2(uv[2 * v], uv[2 * v + 1]); }, area);
}

bool CCtMan::TransformSRT(std::vector<CVector3>& uvw, const std::function<double()>& area, bool scale, bool rotate,
                          bool translate, double& wScale) const
{
  wScale = 1.0;
  const auto n = unsigned(uvw.size());
  const auto uv = [&uvw](unsigned int v) { return CVector2(uvw[v].x, uvw[v].y); };
  double theta = 0.0;
  for (unsigned int i = 0; i < recordedAngles.size() && i + 2 < n; ++i) {
    double difference = recordedAngles[i] - ChordAngle(n, uv, refVertex, i);
    if (difference < -kPi)
      difference += 2.0 * kPi;
    if (difference > kPi)
      difference -= 2.0 * kPi;
    theta += difference;
  }
  const CVector2 pivot = n == 0 ? CVector2() : uv(unsigned(std::max(refVertex, 0)));

  // A self-symmetric island held by a pin off its axis keeps its size: scaling about the pivot
  // would pull the axis off the pin.
  const bool doScale = scale && (symType != CDataSym::SYMTYPE_SELF || pinnedVertsNB == 0 || refVertexOnSymPlane);
  const bool doRotate = rotate && !HasAbsOrientation() && symType != CDataSym::SYMTYPE_SELF && n > 2;
  if (!doScale && !doRotate && !translate)
    return false;
  const auto apply = [&uvw](const CTransform& t) {
    for (CVector3& value : uvw)
      value = t * value;
  };
  if (doScale) {
    const double now = area();
    wScale = now >= kTinyArea ? std::sqrt(recordedArea / now) : 1.0;
    apply(CScale2(wScale, pivot));
  }
  if (doRotate)
    apply(CRot2(theta / double(n - 2), pivot));
  if (translate && n > 0) {
    CVector2 sum;
    for (const CVector3& value : uvw)
      sum += CVector2(value.x, value.y);
    apply(CTransl2(recordedCentre - CVector2(sum.x / n, sum.y / n)));
  } else if (translate) {
    apply(CTransl2(recordedCentre));
  }
  return true;
}

void CCtMan::ApplySRT(CSubMesh& island, bool scale, bool rotate, bool translate) const
{
  const unsigned int n = island.GetVertsNB();
  // The transforms one after the other on a copy of the UVs, then one write: the values of a pass
  // over the island per transform, with the UV stamps stepped once instead of once per vertex.
  std::vector<CVector3> uvw(n);
  for (unsigned int v = 0; v < n; ++v)
    uvw[v] = island.GetVert(v).GetUVW();
  double wScale = 1.0;
  if (!TransformSRT(uvw, [&island] { return island.GetDouble("AreaUV"); }, scale, rotate, translate, wScale))
    return;
  CMultiMeshUV& mesh = island.GetMeshUV();
  std::vector<unsigned int> changed;
  for (unsigned int v = 0; v < n; ++v) {
    CVertexUV& vertex = island.GetVert(v);
    if (uvw[v] == vertex.GetUVW())
      continue;
    vertex.SetUVWNoVersionIncrement(uvw[v].x, uvw[v].y, uvw[v].z);
    changed.push_back(vertex.GetID());
  }
  // The stamps a per-vertex write steps: the vertex's island and the registered sets holding it.
  const std::vector<CSubMesh*>& sets = mesh.GetRegisteredPropSets();
  std::vector<bool> islandStepped(mesh.GetSubMeshsNB(), false), setStepped(sets.size(), false);
  for (const unsigned int vertexID : changed) {
    const unsigned int islandID = mesh.GetVertDoubleSubID(vertexID).SubMeshID;
    if (islandID < islandStepped.size() && !islandStepped[islandID]) {
      islandStepped[islandID] = true;
      mesh.GetSubMesh(islandID).IncUVCoordsVers();
    }
    for (std::size_t k = 0; k < sets.size(); ++k)
      if (!setStepped[k] && sets[k]->GetVertSubIDFromGlobID(vertexID) != NO_PRIM_ID) {
        setStepped[k] = true;
        sets[k]->IncUVCoordsVers();
      }
  }
}

// --- collection

namespace {

using CCollectMemo = CCtMan::CCollectMemo;

void FixVertex(CCtMan& ct, unsigned int v)
{
  ct.pinWeights[2 * v] = 1.0;
  ct.pinWeights[2 * v + 1] = 1.0;
}

// Sizes the targets and the pin weights to the island and writes every weight from the pin map
// (0 past its end or without one). Every entry of both is written by the collection, so that
// vectors of an earlier collection of the island serve as they are (a drag's steps hand them on:
// on a million triangles, zeroing fresh ones is a serial pass over 16 MB each step).
void CollectPinMap(CCtMan& ct, const CSubMesh& island, const std::string& pinMapName)
{
  const unsigned int n = island.GetVertsNB();
  ct.targets.resize(2 * std::size_t(n));
  ct.pinWeights.resize(2 * std::size_t(n));
  // A doubles map is read in place; another kind converts (or says why not).
  std::vector<double> converted;
  const std::vector<double>* map = nullptr;
  if (!pinMapName.empty() && island.Exists(pinMapName)) {
    const CVal& node = island.Get(pinMapName);
    if (node.GetType() != VT_DOUBLES)
      converted = node.GetDoubles();
    map = node.GetType() == VT_DOUBLES ? &node.GetDoublesStrict() : &converted;
  }
  const std::size_t mapped = map != nullptr ? std::min<std::size_t>(n, map->size()) : 0;
  NParallel::For(n, kMinVertsPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t v = begin; v < end; ++v) {
      const double weight = v < mapped ? (*map)[v] : 0.0;
      ct.pinWeights[2 * v] = weight;
      ct.pinWeights[2 * v + 1] = weight;
    }
  });
}

// The targets from the given UVs or the island's, and the lone degenerate vertices fixed; a
// memo not remembered is filled with those and the pinned vertices on the way.
void CollectTargets(CCtMan& ct, const CSubMesh& island, const std::vector<double>* uvw, bool remembered,
                    CCollectMemo& kept)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  const unsigned int n = island.GetVertsNB();
  const bool givenUVs = uvw != nullptr && uvw->size() >= 3 * std::size_t(n);
  if (givenUVs) {
    const std::vector<double>& from = *uvw;
    NParallel::For(n, kMinVertsPerThread, [&](std::size_t begin, std::size_t end) {
      for (std::size_t v = begin; v < end; ++v) {
        ct.targets[2 * v] = from[3 * v];
        ct.targets[2 * v + 1] = from[3 * v + 1];
      }
    });
  }
  if (remembered) {
    const std::vector<unsigned int>& globalIDs = island.GetVertSubIDToGlobID();
    for (unsigned int v = 0; v < n && !givenUVs; ++v) {
      const CVector3& position = mesh.GetVert(globalIDs[v]).GetUVW();
      ct.targets[2 * v] = position.x;
      ct.targets[2 * v + 1] = position.y;
    }
    for (const unsigned int v : kept.loneVerts) {
      FixVertex(ct, v);
      ++ct.loneVertsNB;
    }
    return;
  }
  // A vertex hanging on a single degenerate triangle has no shape to follow. One walk over the
  // vertices serves the targets, this test and the pinned flags, which are fixed after the
  // selection (fixing is all either test does).
  for (unsigned int v = 0; v < n; ++v) {
    // The records of a large island lie apart: each asked for a few vertices ahead.
    if (v + 8 < n)
      __builtin_prefetch(&island.GetVert(v + 8), 0, 3);
    const CVertexUV& vertex = island.GetVert(v);
    if (!givenUVs) {
      const CVector3& position = vertex.GetUVW();
      ct.targets[2 * v] = position.x;
      ct.targets[2 * v + 1] = position.y;
    }
    if (vertex.GetTrisNB() == 1 && vertex.GetTri(0).Area(true, false) < kDegenerate) {
      FixVertex(ct, v);
      ++ct.loneVertsNB;
      kept.loneVerts.push_back(v);
    }
    if (vertex.HasProperty(CVertexUV::PROPERTY_PINNED))
      kept.pinnedVerts.push_back(v);
  }
}

// Fixes the vertices of the selected primitives of the kind.
void FixSelection(CCtMan& ct, const CSubMesh& island, PRIMTYPES kind)
{
  const auto fixGlobal = [&](unsigned int globalVertexID) {
    FixVertex(ct, island.GetVertSubIDFromGlobID(globalVertexID));
  };
  switch (kind) {
  case PRIMTYPE_VERT:
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
      if (island.GetVert(v).HasProperty(CVertexUV::PROPERTY_SELECTED))
        FixVertex(ct, v);
    break;
  case PRIMTYPE_EDGE:
    for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
      const CEdgeUV& edge = island.GetEdge(e);
      if (edge.HasProperty(CEdgeUV::PROPERTY_SELECTED)) {
        fixGlobal(edge.GetVertID(0));
        fixGlobal(edge.GetVertID(1));
      }
    }
    break;
  case PRIMTYPE_TRI:
    for (unsigned int t = 0; t < island.GetTrisNB(); ++t) {
      const CTriUV& tri = island.GetTri(t);
      if (tri.HasProperty(CTriUV::PROPERTY_SELECTED))
        for (unsigned int c = 0; c < 3; ++c)
          fixGlobal(tri.GetVertID(c));
    }
    break;
  default:
    break;
  }
}

// A self-symmetric island keeps its mirror axis: the vertices on the plane stay on the vertical
// line u = the axis.
void HoldSymmetryAxis(CCtMan& ct, const CSubMesh& island, const std::vector<int>& pairs)
{
  CSymPlane plane(false, 0.01);
  CDataSym::ComputeSymmetryPlaneUV(island, plane, 0.5);
  const double axis = plane.GetVector3D("Point").x;
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
    if (CDataSym::IsOnSymPlane(pairs, island.GetVertGlobID(v))) {
      ct.pinWeights[2 * v] = 1.0;
      ct.targets[2 * v] = axis;
    }
  }
}

// The pinned vertices' count and the last of them as the reference vertex.
void CountPinned(CCtMan& ct, const CSubMesh& island, const std::vector<int>& pairs)
{
  // Without constraints yet, a vertex is pinned by its weights alone (no lookup per dof).
  const bool weightsOnly = ct.dofConstraints.empty();
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
    if (weightsOnly ? ct.pinWeights[2 * v] >= kPinnedWeight && ct.pinWeights[2 * v + 1] >= kPinnedWeight
                    : ct.IsVertexPinned(v, kPinnedWeight)) {
      ++ct.pinnedVertsNB;
      ct.refVertex = int(v);
      if (CDataSym::IsOnSymPlane(pairs, island.GetVertGlobID(v)))
        ct.refVertexOnSymPlane = true;
    }
  }
}

// The edge properties present, read once per island: most islands have no constrained edge, and
// one walk over the edges tells which collections have anything to collect. A fresh memo is
// completed and handed to the caller's memo when there is one.
unsigned int EdgeProperties(const CSubMesh& island, bool remembered, CCollectMemo& kept, CCollectMemo* memo)
{
  if (remembered)
    return kept.edgeProperties;
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e)
    kept.edgeProperties |= island.GetEdge(e).GetProperties();
  const unsigned int edgeProperties = kept.edgeProperties;
  if (memo != nullptr) {
    kept.island = &island;
    kept.vertsNB = island.GetVertsNB();
    kept.edgesNB = island.GetEdgesNB();
    kept.trisNB = island.GetTrisNB();
    kept.valid = true;
    *memo = std::move(kept);
  }
  return edgeProperties;
}

}

void CCtMan::Collect(const CSubMesh& island, CDataSym::SYMTYPES symmetry,
                     const std::string& pinMapName, PRIMTYPES kind, bool /*unusedFlag*/,
                     double /*unusedNumber*/, CCollectMemo* memo, const std::vector<double>* uvw)
{
  symType = symmetry;
  refVertex = -1;
  pinnedVertsNB = 0;
  refVertexOnSymPlane = false;

  const CMultiMeshUV& mesh = island.GetMeshUV();
  const std::vector<int>& pairs = dynamic_cast<const CDataSym&>(mesh.Get("DataSym")).GetVertPairIDs();
  const unsigned int n = island.GetVertsNB();
  CollectPinMap(*this, island, pinMapName);

  const bool remembered = memo != nullptr && memo->valid && memo->island == &island && memo->vertsNB == n &&
                          memo->edgesNB == island.GetEdgesNB() && memo->trisNB == island.GetTrisNB();
  CCollectMemo fresh;
  CCollectMemo& kept = remembered ? *memo : fresh;
  CollectTargets(*this, island, uvw, remembered, kept);
  FixSelection(*this, island, kind);
  for (const unsigned int v : kept.pinnedVerts)
    FixVertex(*this, v);
  if (symType == CDataSym::SYMTYPE_SELF)
    HoldSymmetryAxis(*this, island, pairs);
  CountPinned(*this, island, pairs);

  const unsigned int edgeProperties = EdgeProperties(island, remembered, kept, memo);
  const auto has = [&](unsigned int bit) { return (edgeProperties & bit) == bit; };
  if (has(CEdgeUV::PROPERTY_CONSTRAINED_V))
    CollectAxisEdges(island, CEdgeUV::PROPERTY_CONSTRAINED_V, 0, CCt::CT_VERTICAL);
  if (has(CEdgeUV::PROPERTY_CONSTRAINED_H))
    CollectAxisEdges(island, CEdgeUV::PROPERTY_CONSTRAINED_H, 1, CCt::CT_HORIZONTAL);
  if (has(CEdgeUV::PROPERTY_CONSTRAINED_ALIGNED))
    CollectStraightenedEdges(island);
}

void CCtMan::CollectAxisEdges(const CSubMesh& island, unsigned int edgeProperty, unsigned int axis,
                              CCt::CONSTRAINTTYPES type)
{
  std::unordered_set<unsigned int> edgeIDs;
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e)
    if (island.GetEdge(e).HasProperty(edgeProperty))
      edgeIDs.insert(island.GetEdgeGlobID(e));
  if (edgeIDs.empty())
    return;
  const CMultiMeshUV& mesh = island.GetMeshUV();
  NTopo::TIDGroups groups;
  NTopo::EdgeGroups(mesh, std::move(edgeIDs), groups, false);

  const auto isFree = [&](std::uint32_t dof) { return !IsDofConstrained(dof, kChainWeight); };
  for (const std::vector<unsigned int>& group : groups) {
    // A group may hold on to one fixed coordinate at most: two fixed values would conflict.
    std::uint32_t anchor = CCt::kNoDof;
    std::vector<CCt> chain;
    for (const unsigned int edgeID : group) {
      const CEdgeUV& edge = mesh.GetEdge(edgeID);
      const std::uint32_t dofA = 2 * island.GetVertSubIDFromGlobID(edge.GetVertID(0)) + axis;
      const std::uint32_t dofB = 2 * island.GetVertSubIDFromGlobID(edge.GetVertID(1)) + axis;
      const bool freeA = isFree(dofA);
      const bool freeB = isFree(dofB);
      if (freeA && freeB) {
        chain.emplace_back(type, dofA, dofB, 0.0);
      } else if (anchor == CCt::kNoDof || anchor == dofA || anchor == dofB) {
        if (!freeA && !freeB)
          continue;
        chain.emplace_back(type, dofA, dofB, 0.0);
        anchor = freeA ? dofB : dofA;
      }
    }
    for (CCt& constraint : chain)
      Add(std::move(constraint));
  }
}

void CCtMan::CollectStraightenedEdges(const CSubMesh& island)
{
  std::unordered_set<unsigned int> edgeIDs;
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e)
    if (island.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_CONSTRAINED_ALIGNED))
      edgeIDs.insert(island.GetEdgeGlobID(e));
  if (edgeIDs.empty())
    return;

  // Chains break at hinges and where more than two straightened edges meet.
  std::unordered_set<unsigned int> breakVertIDs;
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
    const CVertexUV& vertex = island.GetVert(v);
    if (vertex.HasProperty(CVertexUV::PROPERTY_HINGE)) {
      breakVertIDs.insert(vertex.GetID());
      continue;
    }
    unsigned int straightened = 0;
    for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k)
      if (edgeIDs.count(vertex.GetEdgeID(k)) != 0)
        ++straightened;
    if (straightened > 2)
      breakVertIDs.insert(vertex.GetID());
  }

  const CMultiMeshUV& mesh = island.GetMeshUV();
  NTopo::TIDGroups chains;
  NTopo::EdgeGroups(mesh, std::move(edgeIDs), chains, true, &breakVertIDs);
  for (const std::vector<unsigned int>& chain : chains) {
    if (chain.size() < 2)
      continue;
    std::vector<unsigned int> sequence;
    for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
      const CEdgeUV& edge = mesh.GetEdge(chain[k]);
      const CEdgeUV& next = mesh.GetEdge(chain[k + 1]);
      const auto inNext = [&](unsigned int vertexID) {
        return next.GetVertID(0) == vertexID || next.GetVertID(1) == vertexID;
      };
      const bool shares0 = inNext(edge.GetVertID(0));
      const bool shares1 = inNext(edge.GetVertID(1));
      if (shares0 && shares1)
        throw CEx("Unexpected case 0 in collect for straightened edge constraints");
      sequence.push_back(shares0 ? edge.GetVertID(1) : edge.GetVertID(0));
      if (k + 2 == chain.size()) {
        if (!shares0 && !shares1)
          throw CEx("Unexpected case 1 in collect for straightened edge constraints");
        const unsigned int shared = shares0 ? edge.GetVertID(0) : edge.GetVertID(1);
        sequence.push_back(shared);
        const bool lastShares0 = next.GetVertID(0) == shared;
        const bool lastShares1 = next.GetVertID(1) == shared;
        if (lastShares0 && lastShares1)
          throw CEx("Unexpected case 2 in collect for straightened edge constraints");
        sequence.push_back(lastShares0 ? next.GetVertID(1) : next.GetVertID(0));
      }
    }
    CreateAlignementStructure(island, sequence, 0, unsigned(chain.size()));
  }
}

void CCtMan::CreateAlignementStructure(const CSubMesh& island, const std::vector<unsigned int>& list,
                                       unsigned int first, unsigned int last)
{
  const std::uint32_t mid = (std::uint32_t(first) + std::uint32_t(last)) / 2;
  if (mid == first || mid == last)
    return;
  const std::uint32_t F = island.GetVertSubIDFromGlobID(list[first]);
  const std::uint32_t M = island.GetVertSubIDFromGlobID(list[mid]);
  const std::uint32_t L = island.GetVertSubIDFromGlobID(list[last]);
  AddOrReplace(CCt(CCt::CT_ALIGNED, {2 * F, 2 * F + 1, 2 * M, 2 * M + 1, 2 * L, 2 * L + 1}, 0.0));
  CreateAlignementStructure(island, list, first, mid);
  CreateAlignementStructure(island, list, mid, last);
}

void CCtMan::AddRigidGroupCtsToSystem(const std::vector<std::unordered_set<unsigned int>>& groups,
                                      const CFVector& x, CSMatrix& matrix, CFVector& rhs) const
{
  const auto isFree = [&](std::uint32_t dof) { return !IsDofConstrained(dof, kPinnedWeight); };
  const auto tie = [&](CCt::CONSTRAINTTYPES type, std::uint32_t dofA, std::uint32_t dofB) {
    if (!isFree(dofA) || !isFree(dofB))
      return;
    const CCt constraint(type, dofA, dofB, 0.0);
    AddConstrainToSystem(matrix, constraint, x);
    AddConstrainToSystem(rhs, constraint, x);
  };
  for (const std::unordered_set<unsigned int>& group : groups) {
    auto member = group.begin();
    if (member == group.end())
      continue;
    for (auto next = std::next(member); next != group.end(); member = next, ++next) {
      tie(CCt::CT_RIGID_U, 2 * *member, 2 * *next);
      tie(CCt::CT_RIGID_V, 2 * *member + 1, 2 * *next + 1);
    }
  }
}

// --- selection tests

bool CCtMan::OneSelected(const CSubMesh& island, PRIMTYPES kind)
{
  switch (kind) {
  case PRIMTYPE_VERT:
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
      if (island.GetVert(v).HasProperty(CVertexUV::PROPERTY_SELECTED))
        return true;
    return false;
  case PRIMTYPE_EDGE:
    for (unsigned int e = 0; e < island.GetEdgesNB(); ++e)
      if (island.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_SELECTED))
        return true;
    return false;
  case PRIMTYPE_TRI:
    for (unsigned int t = 0; t < island.GetTrisNB(); ++t)
      if (island.GetTri(t).HasProperty(CTriUV::PROPERTY_SELECTED))
        return true;
    return false;
  default:
    return false;
  }
}

bool CCtMan::OnePinSelected(const CSubMesh& island, PRIMTYPES kind)
{
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
    const CVertexUV& vertex = island.GetVert(v);
    if (!vertex.HasProperty(CVertexUV::PROPERTY_PINNED))
      continue;
    switch (kind) {
    case PRIMTYPE_VERT:
      if (vertex.HasProperty(CVertexUV::PROPERTY_SELECTED))
        return true;
      break;
    case PRIMTYPE_EDGE:
      for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k)
        if (vertex.GetEdge(k).HasProperty(CEdgeUV::PROPERTY_SELECTED))
          return true;
      break;
    case PRIMTYPE_TRI:
      for (unsigned int k = 0; k < vertex.GetTrisNB(); ++k)
        if (vertex.GetTri(k).HasProperty(CTriUV::PROPERTY_SELECTED))
          return true;
      break;
    default:
      return false;
    }
  }
  return false;
}

bool CCtMan::OneConstrainedEdgeSelected(const CSubMesh& island, PRIMTYPES kind)
{
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = island.GetEdge(e);
    // Straightened edges do not count here.
    if ((edge.GetProperties() & (CEdgeUV::PROPERTY_CONSTRAINED_H | CEdgeUV::PROPERTY_CONSTRAINED_V)) == 0)
      continue;
    switch (kind) {
    case PRIMTYPE_VERT:
      if (edge.GetVert(0).HasProperty(CVertexUV::PROPERTY_SELECTED) ||
          edge.GetVert(1).HasProperty(CVertexUV::PROPERTY_SELECTED))
        return true;
      break;
    case PRIMTYPE_EDGE:
      if (edge.HasProperty(CEdgeUV::PROPERTY_SELECTED))
        return true;
      break;
    case PRIMTYPE_TRI:
      for (unsigned int k = 0; k < edge.GetTrisNB(); ++k)
        if (edge.GetTri(k).HasProperty(CTriUV::PROPERTY_SELECTED))
          return true;
      break;
    default:
      return false;
    }
  }
  return false;
}

}
