// The slice sets of the packer: the flat sorted interval arrays of CSlice against Boost ICL
// interval sets giving the same answers. A target area is filled by dropping 300 random
// rectangles (0.01 wide slices) into a 1-wide strip, so its free space is as fragmented as a real
// pack's; then, for an element of 8 slices, the lowest fit is asked at every column (the column
// scan of one placement), and one placement is subtracted. The ICL form keeps one interval set
// per slice and intersects the allowed displacements column by column. Slicing an outline (the
// probe sweep) is timed for one wavy 400-sided island and for 100 islands of 40 sides.
#include "lib/pack/CFrontiers.h"
#include "lib/pack/CSlicedArea.h"

#include "bench/BenchMemory.h"

#include <benchmark/benchmark.h>
#include <boost/icl/interval_set.hpp>

#include <cmath>
#include <random>
#include <vector>

using namespace NJIX;
using namespace NJIX::NFinalPack;

namespace {

using IclSet = boost::icl::interval_set<double>;
using IclInterval = boost::icl::interval<double>;
constexpr double kWidth = 0.01;

CFrontiers Box(double w, double h)
{
  CFrontiers outline;
  outline.AppendBox(CBox2D(0, w, 0, h), -1);
  return outline;
}

CFrontiers Stars(int islands, int sides, std::mt19937& random)
{
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  CFrontiers outline;
  for (int island = 0; island < islands; ++island) {
    const CVector2 centre(std::sqrt(islands) * unit(random), std::sqrt(islands) * unit(random));
    std::vector<CVector2> points;
    const double phase = 2 * M_PI * unit(random);
    const double lobes = 1 + int(4 * unit(random));
    for (int k = 0; k < sides; ++k) {
      const double angle = 2 * M_PI * k / sides;
      // A smooth, wavy border with a little noise, as the border of a flattened island.
      const double radius = 0.35 + 0.1 * std::sin(lobes * angle + phase) + 0.01 * unit(random);
      points.emplace_back(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
    }
    for (int k = 0; k < sides; ++k)
      outline.AppendSegment(CFrontiers::CSegment{{points[k], points[(k + 1) % sides]}, island, 1});
  }
  return outline;
}

// A strip one unit wide filled with random rectangles, each dropped at its lowest fit.
CSlicedArea FragmentedTarget()
{
  std::mt19937 random(3);
  std::uniform_real_distribution<double> size(0.02, 0.12);
  CSlicedArea target(CVector2(0, 0), kWidth);
  target.box.Grow(CVector2(1.0, 0.0));
  target.Fill();
  for (int k = 0; k < 300; ++k) {
    CSlicedArea element(CVector2(0, 0), kWidth);
    element.Create(Box(size(random), size(random)), kWidth, 0.002);
    int best = 0;
    double bestY = CSlicedArea::kTop;
    for (int c = 0; c + int(element.slices.size()) <= int(target.slices.size()); ++c) {
      const double y = target.FindLowestDisplace(element, c);
      if (y < bestY) {
        bestY = y;
        best = c;
      }
    }
    target.BooleanOperation(element, CVector2(best * kWidth, bestY), false);
  }
  return target;
}

std::vector<IclSet> ToIcl(const CSlicedArea& area)
{
  std::vector<IclSet> sets(area.slices.size());
  for (std::size_t i = 0; i < area.slices.size(); ++i)
    for (const SInterval& iv : area.slices[i].GetIntervals())
      sets[i] += IclInterval::right_open(iv.lo, iv.hi);
  return sets;
}

double IclLowest(const std::vector<IclSet>& target, double yMin, const CSlicedArea& element, int column)
{
  IclSet allowed;
  allowed += IclInterval::right_open(yMin - element.box.GetYMin(), CSlicedArea::kTop);
  for (std::size_t i = 0, c = std::size_t(column); i < element.slices.size() && c < target.size(); ++i, ++c) {
    if (element.slices[i].IsEmpty())
      continue;
    const SInterval hull = element.slices[i].GetHull();
    IclSet out;
    for (const auto& iv : target[c])
      if (iv.upper() - iv.lower() > hull.hi - hull.lo)
        out += IclInterval::right_open(iv.lower() - hull.lo, iv.upper() - hull.hi);
    allowed &= out;
  }
  return allowed.empty() ? CSlicedArea::kTop : allowed.begin()->lower();
}

const CSlicedArea& Target()
{
  static const CSlicedArea target = FragmentedTarget();
  return target;
}

CSlicedArea Probe()
{
  CSlicedArea element(CVector2(0, 0), kWidth);
  element.Create(Box(0.075, 0.05), kWidth, 0.0);
  return element;
}

void BM_LowestFitFlat(benchmark::State& state)
{
  const CSlicedArea& target = Target();
  const CSlicedArea element = Probe();
  const int columns = int(target.slices.size() - element.slices.size());
  for (auto _ : state)
    for (int c = 0; c < columns; ++c)
      benchmark::DoNotOptimize(target.FindLowestDisplace(element, c));
  state.counters["intervals/slice"] = double(ToIcl(target)[50].iterative_size());
  state.counters["peak MiB"] = NBenchMemory::PeakResidentMiB();
}

void BM_LowestFitIcl(benchmark::State& state)
{
  const CSlicedArea& target = Target();
  const std::vector<IclSet> sets = ToIcl(target);
  const CSlicedArea element = Probe();
  const int columns = int(target.slices.size() - element.slices.size());
  // The same answers, checked once.
  for (int c = 0; c < columns; ++c)
    if (IclLowest(sets, target.box.GetYMin(), element, c) != target.FindLowestDisplace(element, c))
      state.SkipWithError("the ICL and flat answers differ");
  for (auto _ : state)
    for (int c = 0; c < columns; ++c)
      benchmark::DoNotOptimize(IclLowest(sets, target.box.GetYMin(), element, c));
}

void BM_PlaceFlat(benchmark::State& state)
{
  const CSlicedArea element = Probe();
  for (auto _ : state) {
    state.PauseTiming();
    CSlicedArea target(Target());
    state.ResumeTiming();
    for (int c = 0; c + 8 < int(target.slices.size()); c += 8)
      target.BooleanOperation(element, CVector2(c * kWidth, 0.3), false);
    benchmark::DoNotOptimize(target.slices.data());
  }
}

void BM_PlaceIcl(benchmark::State& state)
{
  const CSlicedArea element = Probe();
  const std::vector<IclSet> prepared = ToIcl(Target());
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<IclSet> target = prepared;
    state.ResumeTiming();
    for (std::size_t c = 0; c + 8 < target.size(); c += 8)
      for (std::size_t i = 0; i < element.slices.size(); ++i)
        for (const SInterval& iv : element.slices[i].GetIntervals())
          target[c + i] -= IclInterval::right_open(iv.lo + 0.3, iv.hi + 0.3);
    benchmark::DoNotOptimize(target.data());
  }
}

void BM_SliceOutline(benchmark::State& state)
{
  std::mt19937 random(5);
  const CFrontiers outline = Stars(int(state.range(0)), int(state.range(1)), random);
  for (auto _ : state) {
    CSlicedArea element(CVector2(0, 0), kWidth);
    element.Create(outline, kWidth, 0.002);
    benchmark::DoNotOptimize(element.slices.data());
  }
  CSlicedArea element(CVector2(0, 0), kWidth);
  element.Create(outline, kWidth, 0.002);
  state.counters["slices"] = double(element.slices.size());
}

}

BENCHMARK(BM_LowestFitFlat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LowestFitIcl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlaceFlat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlaceIcl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SliceOutline)->Args({1, 400})->Args({100, 40})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
