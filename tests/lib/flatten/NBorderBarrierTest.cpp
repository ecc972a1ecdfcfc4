#include "lib/flatten/NBorderBarrier.h"

#include "lib/core/NParallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace NJIX {
namespace {

// Two loops: the unit square and a small triangle just above its top side, one corner near the
// square's top right corner (a pair whose closest point is a side's end).
NBorderBarrier::CBorder TwoLoops(CFVector& x)
{
  const double points[][2] = {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0},
                              {0.4, 1.05}, {1.04, 1.03}, {0.6, 1.25}};
  x.SetSize(14);
  for (unsigned int v = 0; v < 7; ++v) {
    x[2 * v] = points[v][0];
    x[2 * v + 1] = points[v][1];
  }
  NBorderBarrier::CBorder border;
  border.sides = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 4}};
  border.verts = {0, 1, 2, 3, 4, 5, 6};
  return border;
}

TEST(NBorderBarrierTest, GradientMatchesFiniteDifferences)
{
  CFVector x;
  const NBorderBarrier::CBorder border = TwoLoops(x);
  const double reach = 0.2, lambda = 0.7;
  CFVector gradient(x.Size());
  std::vector<NBorderBarrier::CPairHessian> hessians;
  const double energy = NBorderBarrier::Energy(border, x, reach, lambda, &gradient, &hessians);
  ASSERT_GT(energy, 0.0); // several pairs are within reach
  EXPECT_EQ(energy, NBorderBarrier::Energy(border, x, reach, lambda));
  const double h = 1e-7;
  for (unsigned int k = 0; k < x.Size(); ++k) {
    CFVector plus = x, minus = x;
    plus[k] += h;
    minus[k] -= h;
    const double fd = (NBorderBarrier::Energy(border, plus, reach, lambda) -
                       NBorderBarrier::Energy(border, minus, reach, lambda)) / (2.0 * h);
    EXPECT_NEAR(gradient[k], fd, 1e-5 * (1.0 + std::fabs(fd))) << k;
  }
  EXPECT_FALSE(hessians.empty());
  // Out of reach of everything: no energy.
  EXPECT_EQ(NBorderBarrier::Energy(border, x, 0.01, lambda), 0.0);
}

// The vertices' pairs are found on the pool and added afterwards: the energy, the gradient and
// the pairs, in the order of the border's vertices, are the same on any number of threads.
TEST(NBorderBarrierTest, DerivativesDoNotDependOnTheThreadCount)
{
  CFVector x;
  const NBorderBarrier::CBorder border = TwoLoops(x);
  const double reach = 0.2, lambda = 0.7;
  double firstEnergy = 0.0;
  CFVector firstGradient;
  std::vector<NBorderBarrier::CPairHessian> firstPairs;
  for (const unsigned int threads : {1u, 2u, 3u, 7u}) {
    SCOPED_TRACE(threads);
    CFVector gradient(x.Size());
    for (unsigned int k = 0; k < x.Size(); ++k)
      gradient[k] = 0.25 * k; // the barrier's part is added to what is there
    std::vector<NBorderBarrier::CPairHessian> pairs;
    NParallel::Testing::ForcedThreads() = threads;
    const double energy = NBorderBarrier::Energy(border, x, reach, lambda, &gradient, &pairs);
    NParallel::Testing::ForcedThreads() = 0;
    ASSERT_GT(pairs.size(), 2u);
    for (std::size_t k = 1; k < pairs.size(); ++k)
      EXPECT_LE(pairs[k - 1].ids[0], pairs[k].ids[0]) << k;
    if (threads == 1) {
      firstEnergy = energy;
      firstGradient = gradient;
      firstPairs = pairs;
      continue;
    }
    EXPECT_EQ(energy, firstEnergy);
    for (unsigned int k = 0; k < x.Size(); ++k)
      EXPECT_EQ(gradient[k], firstGradient[k]) << k;
    ASSERT_EQ(pairs.size(), firstPairs.size());
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      EXPECT_EQ(pairs[k].ids, firstPairs[k].ids) << k;
      EXPECT_EQ(pairs[k].H, firstPairs[k].H) << k;
    }
  }
}

// The pair's Hessian (one vertex against one side) against finite differences of the gradient,
// where the vertex's closest point is inside the side and where it is either end; made positive,
// it only gains (P − H positive semi-definite), keeps the translations as null directions and
// loses no positive curvature.
TEST(NBorderBarrierTest, PairHessianMatchesFiniteDifferences)
{
  struct SCase
  {
    const char* what;
    double z[6]; // vertex, side's first end, side's second end
  };
  const SCase cases[] = {
    {"closest point inside the side", {0.4, 0.05, 0.0, 0.0, 1.0, 0.1}},
    {"inside, below the side", {0.7, 0.02, 0.0, 0.1, 1.0, 0.05}},
    {"closest point the first end", {-0.05, 0.03, 0.0, 0.0, 1.0, 0.0}},
    {"closest point the second end", {1.06, -0.02, 0.0, 0.0, 1.0, 0.0}},
  };
  const double reach = 0.2, lambda = 0.7;
  NBorderBarrier::CBorder border;
  border.sides = {{1, 2}};
  border.verts = {0, 1, 2};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    CFVector x(6);
    for (unsigned int k = 0; k < 6; ++k)
      x[k] = c.z[k];
    double H[36], P[36];
    const double energy = NBorderBarrier::Testing::PairHessian(c.z, reach, lambda, false, H);
    NBorderBarrier::Testing::PairHessian(c.z, reach, lambda, true, P);
    ASSERT_GT(energy, 0.0);
    EXPECT_DOUBLE_EQ(energy, NBorderBarrier::Energy(border, x, reach, lambda));
    const auto gradient = [&](const CFVector& at) {
      CFVector g(6);
      NBorderBarrier::Energy(border, at, reach, lambda, &g);
      return g;
    };
    const double h = 1e-6;
    double scale = 0.0;
    for (const double e : H)
      scale = std::max(scale, std::fabs(e));
    for (unsigned int k = 0; k < 6; ++k) {
      CFVector plus = x, minus = x;
      plus[k] += h;
      minus[k] -= h;
      const CFVector gp = gradient(plus), gm = gradient(minus);
      for (unsigned int i = 0; i < 6; ++i)
        EXPECT_NEAR(H[6 * i + k], (gp[i] - gm[i]) / (2.0 * h), 1e-5 * scale) << i << ", " << k;
    }
    // Projected: symmetric, P − H and P positive semi-definite along a few directions, the
    // translations null.
    const double directions[][6] = {{1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {0, 1, 0, -1, 0, 0}, {1, -1, 0.5, 2, -1, 0},
                                    {0, 0, 1, 0, -1, 0}, {0.3, -0.2, -1, 0.4, 1, 0.7}, {0, 0, 0, 1, 0, -1}};
    for (const auto& v : directions) {
      double p = 0.0, gain = 0.0;
      for (unsigned int i = 0; i < 6; ++i)
        for (unsigned int j = 0; j < 6; ++j) {
          p += v[i] * P[6 * i + j] * v[j];
          gain += v[i] * (P[6 * i + j] - H[6 * i + j]) * v[j];
        }
      EXPECT_GE(p, -1e-9 * scale);
      EXPECT_GE(gain, -1e-9 * scale);
    }
    for (unsigned int i = 0; i < 6; ++i) {
      double tu = 0.0, tv = 0.0;
      for (unsigned int j = 0; j < 6; ++j) {
        EXPECT_EQ(P[6 * i + j], P[6 * j + i]);
        tu += P[6 * i + j] * (j % 2 == 0 ? 1.0 : 0.0);
        tv += P[6 * i + j] * (j % 2 == 1 ? 1.0 : 0.0);
      }
      EXPECT_NEAR(tu, 0.0, 1e-9 * scale);
      EXPECT_NEAR(tv, 0.0, 1e-9 * scale);
    }
  }
  // Out of reach: no term.
  double H[36];
  const double far[6] = {0.5, 0.5, 0.0, 0.0, 1.0, 0.0};
  EXPECT_EQ(NBorderBarrier::Testing::PairHessian(far, reach, lambda, true, H), 0.0);
}

TEST(NBorderBarrierTest, ContactStepIsTheFirstTouchOfAVertexAndASide)
{
  CFVector x;
  const NBorderBarrier::CBorder border = TwoLoops(x);
  const double inf = std::numeric_limits<double>::infinity();
  struct SCase
  {
    const char* what;
    unsigned int vertex;
    double du, dv;
    double limit;
    double expected;
  };
  const SCase cases[] = {
    {"vertex 4 straight down onto the top side", 4, 0.0, -1.0, 1.0, 0.05},
    // Its own triangle folds: at (1, 1.05) it lies on the side from vertex 5 to 6.
    {"vertex 4 right, along the top side", 4, 1.0, 0.0, 1.0, 0.6},
    {"vertex 4 down, limit short of the side", 4, 0.0, -1.0, 0.04, inf},
    // It passes above the square; its side to vertex 6 sweeps vertex 4 at 0.66.
    {"vertex 5 left", 5, -1.0, 0.0, 1.0, 0.66},
    {"vertex 5 left, limit short of the fold", 5, -1.0, 0.0, 0.5, inf},
    // Its side from vertex 4 sweeps the square's corner (1, 1) before it reaches the right side.
    {"vertex 5 down-left", 5, -1.0, -1.0, 1.0, 0.02 / 0.65},
    // The triangle's lower side is y = 1.05 − (x − 0.4) / 32.
    {"square corner 2 up-left into the triangle's lower side", 2, -0.4, 0.25, 1.0, 0.03125 / 0.2375},
  };
  for (const SCase& c : cases) {
    CFVector d(x.Size());
    d[2 * c.vertex] = c.du;
    d[2 * c.vertex + 1] = c.dv;
    const double step = NBorderBarrier::ContactStep(border, x, d, c.limit);
    if (std::isinf(c.expected))
      EXPECT_TRUE(std::isinf(step)) << c.what << ": " << step;
    else
      EXPECT_NEAR(step, c.expected, 1e-12) << c.what;
  }
  // A side moving onto a still vertex: the top side lifted by 0.1 would reach vertex 4 at half of
  // it, but its end, corner 2, meets the triangle's lower side (y = 1.03125 at x = 1) first.
  CFVector d(x.Size());
  d[2 * 2 + 1] = 0.1;
  d[2 * 3 + 1] = 0.1;
  EXPECT_NEAR(NBorderBarrier::ContactStep(border, x, d, 1.0), 0.3125, 1e-12);
}

// The contacts of a move, each vertex with the side it meets first: the earliest is the pair that
// cuts ContactStep short, and none lies beyond the limit. The same moves as above.
TEST(NBorderBarrierTest, ContactsNameEachVertexsFirstSideAndAgreeWithTheContactStep)
{
  CFVector x;
  const NBorderBarrier::CBorder border = TwoLoops(x);
  struct SCase
  {
    const char* what;
    std::vector<std::array<double, 3>> moves; // vertex, du, dv
    double limit;
    std::array<std::uint32_t, 3> earliest;    // the vertex, the side's ends; none when empty
    bool none;
  };
  const SCase cases[] = {
    {"vertex 4 down onto the top side", {{4, 0.0, -1.0}}, 1.0, {4, 2, 3}, false},
    {"vertex 4 right, onto its own triangle's side", {{4, 1.0, 0.0}}, 1.0, {4, 5, 6}, false},
    {"vertex 4 down, limit short of the side", {{4, 0.0, -1.0}}, 0.04, {}, true},
    {"vertex 5 left: its side sweeps vertex 4", {{5, -1.0, 0.0}}, 1.0, {4, 5, 6}, false},
    {"vertex 5 down-left: its side sweeps the square's corner", {{5, -1.0, -1.0}}, 1.0, {2, 4, 5}, false},
    {"the top side lifted: its end meets the triangle", {{2, 0.0, 0.1}, {3, 0.0, 0.1}}, 1.0, {2, 4, 5}, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    CFVector d(x.Size());
    for (const auto& [v, du, dv] : c.moves) {
      d[2 * unsigned(v)] = du;
      d[2 * unsigned(v) + 1] = dv;
    }
    const std::vector<NBorderBarrier::CContact> contacts = NBorderBarrier::Contacts(border, x, d, c.limit);
    const double step = NBorderBarrier::ContactStep(border, x, d, c.limit);
    if (c.none) {
      EXPECT_TRUE(contacts.empty());
      EXPECT_TRUE(std::isinf(step));
      continue;
    }
    ASSERT_FALSE(contacts.empty());
    const auto earliest = std::min_element(contacts.begin(), contacts.end(),
                                           [](const auto& p, const auto& q) { return p.at < q.at; });
    EXPECT_EQ(earliest->at, step);
    EXPECT_EQ(earliest->ids, c.earliest);
    for (std::size_t k = 0; k < contacts.size(); ++k) {
      EXPECT_GT(contacts[k].at, 0.0);
      EXPECT_LE(contacts[k].at, c.limit);
      EXPECT_NE(contacts[k].ids[0], contacts[k].ids[1]);
      EXPECT_NE(contacts[k].ids[0], contacts[k].ids[2]);
      // One per vertex, in the order of the border's vertices.
      if (k > 0) {
        EXPECT_LT(contacts[k - 1].ids[0], contacts[k].ids[0]);
      }
    }
  }
}

// A triangle loop below the unit side from (0, 0) to (1, 0) and one above it whose lowest vertex 3
// sits at height h over the side's middle.
NBorderBarrier::CBorder VertexOverSide(double h, CFVector& x)
{
  const double points[][2] = {{0.0, 0.0}, {1.0, 0.0}, {0.5, -1.0}, {0.5, h}, {0.3, h + 1.0}, {0.7, h + 1.0}};
  x.SetSize(12);
  for (unsigned int v = 0; v < 6; ++v) {
    x[2 * v] = points[v][0];
    x[2 * v + 1] = points[v][1];
  }
  NBorderBarrier::CBorder border;
  border.sides = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}};
  border.verts = {0, 1, 2, 3, 4, 5};
  return border;
}

// The block of vertex 3 over side (0, 1) among the pairs, or null.
const NBorderBarrier::CPairHessian* PairOverSide(const std::vector<NBorderBarrier::CPairHessian>& pairs)
{
  const auto found = std::find_if(pairs.begin(), pairs.end(), [](const NBorderBarrier::CPairHessian& pair) {
    return pair.ids == std::array<std::uint32_t, 3>{3, 0, 1};
  });
  return found == pairs.end() ? nullptr : &*found;
}

TEST(NBorderBarrierTest, ApproachModelCoversPairsJustOutOfReachAndJoinsTheBarrierThere)
{
  const double reach = 0.1, wider = 3.0, lambda = 0.7; // ε = 0.1 on the unit side
  const double atReach = 2.0 * lambda / (reach * reach);
  struct SCase
  {
    const char* what;
    double h;
    bool modelled;
  };
  const SCase cases[] = {
    {"within reach: the barrier's own term", 0.05, false},
    {"just out of reach", 0.1001, true},
    {"twice the reach", 0.2, true},
    {"beyond the wider reach", 0.31, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    CFVector x;
    const NBorderBarrier::CBorder border = VertexOverSide(c.h, x);
    const std::vector<NBorderBarrier::CPairHessian> blocks =
      NBorderBarrier::ApproachHessians(border, x, reach, wider, lambda);
    const NBorderBarrier::CPairHessian* pair = PairOverSide(blocks);
    ASSERT_EQ(pair != nullptr, c.modelled);
    if (!c.modelled)
      continue;
    // k ∇d ∇dᵀ: ∇d is (0, 1) at the vertex and (0, −1/2) at each end of the side.
    const double k = atReach * std::pow(reach / c.h, 4.0);
    const double g[6] = {0.0, 1.0, 0.0, -0.5, 0.0, -0.5};
    for (unsigned int i = 0; i < 6; ++i)
      for (unsigned int j = 0; j < 6; ++j)
        EXPECT_NEAR(pair->H[6 * i + j], k * g[i] * g[j], 1e-9 * k) << i << ", " << j;
  }
  // Across the reach the model's stiffness along the vertex's normal carries on the barrier's.
  CFVector inside, outside;
  const NBorderBarrier::CBorder innerBorder = VertexOverSide(0.0999, inside);
  std::vector<NBorderBarrier::CPairHessian> barrier;
  NBorderBarrier::Energy(innerBorder, inside, reach, lambda, nullptr, &barrier);
  const NBorderBarrier::CBorder outerBorder = VertexOverSide(0.1001, outside);
  const std::vector<NBorderBarrier::CPairHessian> model =
    NBorderBarrier::ApproachHessians(outerBorder, outside, reach, wider, lambda);
  ASSERT_NE(PairOverSide(barrier), nullptr);
  ASSERT_NE(PairOverSide(model), nullptr);
  EXPECT_NEAR(PairOverSide(barrier)->H[7], atReach, 0.01 * atReach);
  EXPECT_NEAR(PairOverSide(model)->H[7], atReach, 0.01 * atReach);
}


// A border that runs along itself: one loop folded into a thin hairpin of `sides` short sides a
// side, its two runs `gap` apart and shifted by a third of a side, with a small deterministic
// jitter; the far tip lies on the layout's box.
NBorderBarrier::CBorder Hairpin(unsigned int sides, double gap, CFVector& x)
{
  const unsigned int n = 2 * sides;
  x.SetSize(2 * n);
  unsigned int seed = 12345u;
  const auto jitter = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return 1e-3 * (double((seed >> 8) % 1000u) / 1000.0 - 0.5);
  };
  for (unsigned int v = 0; v < sides; ++v) {
    x[2 * v] = double(v) / sides + jitter() / sides;
    x[2 * v + 1] = gap * jitter();
    const unsigned int w = n - 1 - v;
    x[2 * w] = (double(v) + 0.33) / sides + jitter() / sides;
    x[2 * w + 1] = gap * (1.0 + jitter());
  }
  NBorderBarrier::CBorder border;
  for (std::uint32_t v = 0; v < n; ++v) {
    border.sides.push_back({v, (v + 1) % n});
    border.verts.push_back(v);
  }
  return border;
}

// The sides are searched through bins: whatever they hold, the pairs and energy are those of every
// (vertex, side) pair taken in side order, and each vertex's first contact is the one it has as
// the only moving vertex searched (other boxes, other bins). Hairpins with many sides in the same
// cells, the far tip on the box's edge (the bins' outside), and a layout moved far off the origin.
TEST(NBorderBarrierTest, PairsAndContactsOfABorderAlongItselfAreThoseOfEveryPair)
{
  struct SCase
  {
    const char* what;
    unsigned int sides;
    double gap, offset;
  };
  const SCase cases[] = {
    {"a hairpin of 400 sides a run", 400, 5e-5, 0.0},
    {"a hairpin of 60 sides a run, runs farther apart", 60, 6e-4, 0.0},
    {"a hairpin of 300 sides a run off the origin", 300, 8e-5, 1e3},
  };
  const double reach = 0.1, lambda = 0.5;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    CFVector x;
    const NBorderBarrier::CBorder border = Hairpin(c.sides, c.gap, x);
    for (unsigned int k = 0; k < x.Size(); ++k)
      x[k] += c.offset;
    double every = 0.0;
    std::vector<std::array<std::uint32_t, 3>> everyPair;
    for (const std::uint32_t v : border.verts) {
      double vertex = 0.0;
      for (const auto& [a, b] : border.sides) {
        if (a == v || b == v)
          continue;
        const double z[6] = {x[2 * v], x[2 * v + 1], x[2 * a], x[2 * a + 1], x[2 * b], x[2 * b + 1]};
        double H[36];
        const double e = NBorderBarrier::Testing::PairHessian(z, reach, lambda, true, H);
        vertex += e;
        if (e > 0.0)
          everyPair.push_back({v, a, b});
      }
      every += vertex;
    }
    ASSERT_GT(everyPair.size(), border.verts.size() / 2);
    EXPECT_EQ(NBorderBarrier::Energy(border, x, reach, lambda), every);
    EXPECT_EQ(NBorderBarrier::Pairs(border, x, reach), everyPair);
    // Every other vertex of the lower run moves up across the gap, the upper run a little down,
    // all alike or with a common motion besides (contacts are the same less any common motion).
    for (const double common : {0.0, 0.4}) {
    SCOPED_TRACE(common);
    CFVector d(x.Size());
    for (std::uint32_t v = 0; v < border.verts.size(); ++v) {
      d[2 * v] = common;
      d[2 * v + 1] = 0.75 * common + (v < c.sides ? (v % 2 == 0 ? 3.0 * c.gap : 0.0) : -0.2 * c.gap);
    }
    const std::vector<NBorderBarrier::CContact> contacts = NBorderBarrier::Contacts(border, x, d, 1.0);
    ASSERT_GT(contacts.size(), c.sides / 4);
    for (const std::uint32_t v : border.verts) {
      NBorderBarrier::CBorder alone = border;
      alone.verts = {v};
      const std::vector<NBorderBarrier::CContact> one = NBorderBarrier::Contacts(alone, x, d, 1.0);
      const auto found = std::find_if(contacts.begin(), contacts.end(),
                                      [v](const NBorderBarrier::CContact& contact) { return contact.ids[0] == v; });
      ASSERT_EQ(one.size(), found == contacts.end() ? 0u : 1u) << v;
      if (!one.empty()) {
        EXPECT_EQ(one[0].ids, found->ids) << v;
        EXPECT_EQ(one[0].at, found->at) << v;
      }
    }
    }
  }
}


// The pairs and the approach blocks are found on the pool: on any number of threads they are the
// same, in the order of the border's vertices, and the approach blocks are those of the pairs
// within the wider reach less those within the barrier's own (hairpins whose runs lie within the
// barrier's reach, and only within the wider one).
TEST(NBorderBarrierTest, PairsAndApproachBlocksDoNotDependOnTheThreadCount)
{
  const double reach = 0.1, wider = 3.0, lambda = 0.5;
  for (const double gap : {2e-4, 6e-4}) {
    SCOPED_TRACE(gap);
    CFVector x;
    const NBorderBarrier::CBorder border = Hairpin(300, gap, x);
    std::vector<std::array<std::uint32_t, 3>> firstPairs;
    std::vector<NBorderBarrier::CPairHessian> firstBlocks;
    for (const unsigned int threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(threads);
      NParallel::Testing::ForcedThreads() = threads;
      const std::vector<std::array<std::uint32_t, 3>> pairs = NBorderBarrier::Pairs(border, x, reach);
      const std::vector<std::array<std::uint32_t, 3>> widerPairs = NBorderBarrier::Pairs(border, x, wider * reach);
      const std::vector<NBorderBarrier::CPairHessian> blocks =
        NBorderBarrier::ApproachHessians(border, x, reach, wider, lambda);
      NParallel::Testing::ForcedThreads() = 0;
      ASSERT_GT(widerPairs.size(), border.verts.size() / 2);
      EXPECT_EQ(pairs.empty(), gap > reach / 300.0);
      for (std::size_t k = 1; k < widerPairs.size(); ++k)
        EXPECT_LE(widerPairs[k - 1][0], widerPairs[k][0]) << k;
      std::vector<std::array<std::uint32_t, 3>> outOfReach;
      std::set_difference(widerPairs.begin(), widerPairs.end(), pairs.begin(), pairs.end(),
                          std::back_inserter(outOfReach));
      ASSERT_EQ(blocks.size(), outOfReach.size());
      for (std::size_t k = 0; k < blocks.size(); ++k) {
        EXPECT_EQ(blocks[k].ids, outOfReach[k]) << k;
        EXPECT_GT(blocks[k].H[0] + blocks[k].H[7], 0.0) << k;
      }
      if (threads == 1) {
        firstPairs = pairs;
        firstBlocks = blocks;
        continue;
      }
      EXPECT_EQ(pairs, firstPairs);
      ASSERT_EQ(blocks.size(), firstBlocks.size());
      for (std::size_t k = 0; k < blocks.size(); ++k)
        EXPECT_EQ(blocks[k].H, firstBlocks[k].H) << k;
    }
  }
}

TEST(NBorderBarrierTest, CrossesSeesCrossingSidesAlsoFewApartInALoop)
{
  CFVector x;
  NBorderBarrier::CBorder border = TwoLoops(x);
  EXPECT_FALSE(NBorderBarrier::Crosses(border, x));
  // Vertex 4 pulled below the square's top side: the triangle's sides cross the square's.
  CFVector y = x;
  y[2 * 4 + 1] = 0.9;
  EXPECT_TRUE(NBorderBarrier::Crosses(border, y));
  // Vertex 4 exactly on the top side counts as a touch.
  y[2 * 4 + 1] = 1.0;
  EXPECT_TRUE(NBorderBarrier::Crosses(border, y));
  // The square as a bow tie: corners 2 and 3 swapped, sides 1 → 2 and 3 → 0 (two sides apart in
  // one loop) cross.
  y = x;
  std::swap(y[4], y[6]);
  std::swap(y[5], y[7]);
  EXPECT_TRUE(NBorderBarrier::Crosses(border, y));
}

}
}
