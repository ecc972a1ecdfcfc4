#include "lib/pack/CSlicedArea.h"

#include "lib/core/CEx.h"
#include "lib/pack/CFrontiers.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace NJIX::NFinalPack {

namespace {

constexpr int kProbesPerSlice = 128;
// The first nudge of a probe through a segment end, as a fraction of the slice width.
constexpr double kNudge = 1.0 / 100000.0;

// Probes an outline slice after slice, left to right, in one sweep: the segments enter an active
// list when the probes reach their left end and leave it once the probes have passed their right
// end, so every probe only looks at the segments it crosses (and a few it just passed).
class CProbeSweep
{
public:
  explicit CProbeSweep(const CFrontiers& outline)
  {
    for (const CFrontiers::CSegment& s : outline.GetSegments()) {
      m_ends.push_back(s.segment.p0.x);
      m_ends.push_back(s.segment.p1.x);
      // A vertical segment is never crossed; its ends still move the probes.
      if (s.segment.p0.x != s.segment.p1.x)
        m_byLeft.push_back(&s);
    }
    std::sort(m_ends.begin(), m_ends.end());
    std::sort(m_byLeft.begin(), m_byLeft.end(), [](const CFrontiers::CSegment* l, const CFrontiers::CSegment* r) {
      return LeftX(*l) < LeftX(*r);
    });
  }

  // Adds to out (sorted, disjoint) the covered stretches met by the probes of the slice centred
  // on centreX.
  // Slices must be asked for from left to right.
  // probes: how many probes across the width; nudgeWidth: the width the first nudge is a fraction
  // of (a part of a slice nudges as the whole slice does).
  void ProbeSlice(double centreX, double width, std::vector<SInterval>& out, int probes = kProbesPerSlice)
  {
    ProbeSlice(centreX, width, out, probes, width);
  }
  void ProbeSlice(double centreX, double width, std::vector<SInterval>& out, int probes, double nudgeWidth)
  {
    const double step = width / probes;
    const double x0 = centreX - width / 2 + step / 2;
    for (int k = 0; k < probes; ++k) {
      double x = 0.0;
      if (!PlaceProbe(x0 + k * step, nudgeWidth * kNudge, step / 2, x))
        continue;
      Advance(x);
      m_crossings.clear();
      for (const CFrontiers::CSegment* s : m_active) {
        CFrontiers::SCrossing crossing;
        if (CFrontiers::Cross(*s, x, crossing))
          m_crossings.push_back(crossing);
      }
      m_ys.clear();
      CFrontiers::WalkCrossings(m_crossings, m_ys);
      // An odd count means the line left covered space without entering it, or the reverse:
      // nothing it says can be trusted.
      if (m_ys.size() % 2 != 0)
        continue;
      MergeProbe(out);
    }
  }

private:
  static double LeftX(const CFrontiers::CSegment& s) { return std::min(s.segment.p0.x, s.segment.p1.x); }
  static double RightX(const CFrontiers::CSegment& s) { return std::max(s.segment.p0.x, s.segment.p1.x); }

  bool OnEnd(double x) const { return std::binary_search(m_ends.begin(), m_ends.end(), x); }

  // x becomes the nominal position, or the first of nominal + n, - n, + 3n, - 5n, ... that is on
  // no segment end; false when the nudges would leave the probe's own strip (half-width reach).
  bool PlaceProbe(double nominal, double nudge, double reach, double& x) const
  {
    x = nominal;
    double d = nudge;
    while (OnEnd(x)) {
      x += d;
      d = -2 * d;
      if (!(std::fabs(x - nominal) < reach))
        return false;
    }
    return true;
  }

  // Merges the stretches of the last probe (sorted, disjoint) into out (sorted, disjoint): the
  // probes of a slice mostly repeat each other, so this stays linear in a few intervals.
  void MergeProbe(std::vector<SInterval>& out)
  {
    m_merged.clear();
    std::size_t i = 0, k = 0;
    const std::size_t probeCount = m_ys.size() / 2;
    while (i < out.size() || k < probeCount) {
      SInterval next;
      if (k == probeCount || (i < out.size() && out[i].lo <= m_ys[2 * k])) {
        next = out[i++];
      } else {
        next = SInterval{m_ys[2 * k], m_ys[2 * k + 1]};
        ++k;
      }
      if (!(next.lo < next.hi))
        continue;
      if (!m_merged.empty() && next.lo <= m_merged.back().hi)
        m_merged.back().hi = std::max(m_merged.back().hi, next.hi);
      else
        m_merged.push_back(next);
    }
    out.swap(m_merged);
  }

  // Brings the active list to the probe at x (x never decreases between calls).
  void Advance(double x)
  {
    while (m_next < m_byLeft.size() && LeftX(*m_byLeft[m_next]) < x)
      m_active.push_back(m_byLeft[m_next++]);
    for (std::size_t i = 0; i < m_active.size();) {
      if (RightX(*m_active[i]) <= x) {
        m_active[i] = m_active.back();
        m_active.pop_back();
      } else {
        ++i;
      }
    }
  }

  std::vector<double> m_ends;
  std::vector<const CFrontiers::CSegment*> m_byLeft;
  std::size_t m_next = 0;
  std::vector<const CFrontiers::CSegment*> m_active;
  std::vector<CFrontiers::SCrossing> m_crossings;
  std::vector<double> m_ys;
  std::vector<SInterval> m_merged;
};

bool IsPositiveNumber(double x)
{
  return std::isfinite(x) && x > 0.0;
}

}

// --- CSlice

bool CSlice::Contains(double y) const
{
  const auto it = std::partition_point(m_intervals.begin(), m_intervals.end(),
                                       [y](const SInterval& iv) { return iv.hi <= y; });
  return it != m_intervals.end() && it->lo <= y;
}

void CSlice::Add(double lo, double hi)
{
  if (!(lo < hi))
    return;
  // First interval that reaches lo (touching counts), first that starts beyond hi.
  const auto first = std::partition_point(m_intervals.begin(), m_intervals.end(),
                                          [lo](const SInterval& iv) { return iv.hi < lo; });
  const auto last = std::partition_point(first, m_intervals.end(), [hi](const SInterval& iv) { return iv.lo <= hi; });
  if (first == last) {
    m_intervals.insert(first, SInterval{lo, hi});
    return;
  }
  first->lo = std::min(first->lo, lo);
  first->hi = std::max((last - 1)->hi, hi);
  m_intervals.erase(first + 1, last);
}

void CSlice::Subtract(double lo, double hi)
{
  if (!(lo < hi))
    return;
  const auto first = std::partition_point(m_intervals.begin(), m_intervals.end(),
                                          [lo](const SInterval& iv) { return iv.hi <= lo; });
  const auto last = std::partition_point(first, m_intervals.end(), [hi](const SInterval& iv) { return iv.lo < hi; });
  if (first == last)
    return;
  std::vector<SInterval> kept;
  if (first->lo < lo)
    kept.push_back(SInterval{first->lo, lo});
  if (hi < (last - 1)->hi)
    kept.push_back(SInterval{hi, (last - 1)->hi});
  const auto at = m_intervals.erase(first, last);
  m_intervals.insert(at, kept.begin(), kept.end());
}

CSlice& CSlice::operator+=(const CSlice& other)
{
  std::vector<SInterval> both = m_intervals;
  both.insert(both.end(), other.m_intervals.begin(), other.m_intervals.end());
  Assign(std::move(both), 0.0);
  return *this;
}

void CSlice::SubtractShifted(const CSlice& other, double dy)
{
  if (other.m_intervals.empty() || m_intervals.empty())
    return;
  std::vector<SInterval> kept;
  kept.reserve(m_intervals.size() + other.m_intervals.size());
  std::size_t j = 0;
  for (SInterval iv : m_intervals) {
    // Skip the holes that end at or below this interval's start.
    while (j < other.m_intervals.size() && other.m_intervals[j].hi + dy <= iv.lo)
      ++j;
    std::size_t k = j;
    while (k < other.m_intervals.size() && iv.lo < iv.hi) {
      const double holeLo = other.m_intervals[k].lo + dy;
      const double holeHi = other.m_intervals[k].hi + dy;
      if (holeLo >= iv.hi)
        break;
      if (holeLo > iv.lo)
        kept.push_back(SInterval{iv.lo, holeLo});
      iv.lo = std::max(iv.lo, holeHi);
      if (holeHi > iv.hi)
        break;
      ++k;
    }
    if (iv.lo < iv.hi)
      kept.push_back(iv);
  }
  m_intervals = std::move(kept);
}

void CSlice::Assign(std::vector<SInterval> intervals, double minGap)
{
  intervals.erase(std::remove_if(intervals.begin(), intervals.end(), [](const SInterval& iv) { return !(iv.lo < iv.hi); }),
                  intervals.end());
  std::sort(intervals.begin(), intervals.end(), [](const SInterval& l, const SInterval& r) { return l.lo < r.lo; });
  m_intervals.clear();
  for (const SInterval& iv : intervals) {
    if (!m_intervals.empty() && (iv.lo <= m_intervals.back().hi || iv.lo - m_intervals.back().hi < minGap))
      m_intervals.back().hi = std::max(m_intervals.back().hi, iv.hi);
    else
      m_intervals.push_back(iv);
  }
}

void CSlice::Translate(double dy)
{
  for (SInterval& iv : m_intervals) {
    iv.lo += dy;
    iv.hi += dy;
  }
}

void CSlice::Create(const CFrontiers& outline, double centreX, double width)
{
  CProbeSweep sweep(outline);
  std::vector<SInterval> stretches;
  sweep.ProbeSlice(centreX, width, stretches);
  Assign(std::move(stretches), width);
}

void CSlice::AllowedDisplaces(const SInterval& hull, CSlice& out) const
{
  const double height = hull.hi - hull.lo;
  for (const SInterval& iv : m_intervals)
    if (iv.hi - iv.lo > height)
      out.Add(iv.lo - hull.lo, iv.hi - hull.hi);
}

double CSlice::LowestAllowedFrom(const SInterval& hull, double from) const
{
  const double height = hull.hi - hull.lo;
  // Mostly from already lies in the last interval's range (a target's free top): no earlier
  // interval can then admit anything at or above from, as the intervals never touch.
  if (!m_intervals.empty()) {
    const SInterval& top = m_intervals.back();
    if (top.lo - hull.lo <= from && from < top.hi - hull.hi && top.hi - top.lo > height)
      return from;
  }
  // The displacement ranges [lo - a, hi - b) end in the order of the intervals.
  auto it = std::partition_point(m_intervals.begin(), m_intervals.end(),
                                 [&](const SInterval& iv) { return iv.hi - hull.hi <= from; });
  for (; it != m_intervals.end(); ++it)
    if (it->hi - it->lo > height && it->lo - hull.lo < it->hi - hull.hi)
      return std::max(from, it->lo - hull.lo);
  return CSlicedArea::kTop;
}

double CSlice::FloorOf(double y) const
{
  const auto it = std::partition_point(m_intervals.begin(), m_intervals.end(),
                                       [y](const SInterval& iv) { return iv.hi <= y; });
  return it != m_intervals.end() && it->lo <= y ? it->lo : y;
}

// --- CSlicedArea

CSlicedArea::CSlicedArea(const CVector2& origin, double width) : CVal(VT_NONE, VP_NONE), sliceWidth(width)
{
  box.Grow(origin);
}

CSlicedArea::~CSlicedArea() = default;

CVal* CSlicedArea::Clone() const
{
  CSlicedArea* const clone = new CSlicedArea(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

namespace {

// The slice width and spacing of a packed outline, checked before anything is built.
void CheckSlicing(double width, double spacing)
{
  if (!IsPositiveNumber(width))
    throw CEx("The slice width of a packed outline must be a positive number.");
  if (!std::isfinite(spacing) || spacing < 0.0)
    throw CEx("The spacing between packed islands must be a number of at least 0.");
}

// `slices` (own and sideways, counted in doubles) within the bound.
void CheckSliceCount(const CBox2D& outlineBox, double width, double slices)
{
  if (slices <= CSlicedArea::kMaxSlices)
    return;
  std::ostringstream message;
  message << "The packing accuracy " << width << " is too fine for an outline " << outlineBox.GetXDim()
          << " wide: it would take more than " << CSlicedArea::kMaxSlices << " slices. Use a coarser \"Accuracy\" or a lower "
          << "\"Resolution\".";
  throw CEx(message.str());
}

}

void CSlicedArea::Create(const CFrontiers& outline, double width, double spacing)
{
  const CBox2D outlineBox = outline.GetBBox();
  CheckSlicing(width, spacing);
  // Counted in doubles: a tiny width must be refused, not overflow an integer.
  const double count = std::floor(outlineBox.GetXDim() / width) + 1;
  const double sideways = spacing > 0.0 ? std::max(2.0, std::floor(spacing / width + 1.5)) : 0.0;
  CheckSliceCount(outlineBox, width, count + sideways);

  sliceWidth = width;
  box = outlineBox;
  slices.assign(std::size_t(count), CSlice());
  CProbeSweep sweep(outline);
  std::vector<SInterval> stretches;
  for (std::size_t i = 0; i < slices.size(); ++i) {
    stretches.clear();
    sweep.ProbeSlice(box.GetXMin() + (double(i) + 0.5) * width, width, stretches);
    slices[i].Assign(stretches, width);
  }
  if (spacing == 0.0)
    return;

  // Upwards: every occupied stretch reaches spacing higher.
  for (CSlice& slice : slices) {
    std::vector<SInterval> raised = slice.GetIntervals();
    for (SInterval& iv : raised)
      iv.hi += spacing;
    slice.Assign(std::move(raised), 0.0);
  }
  box.SetYMax() += spacing;

  // Sideways: slice m takes the union of the slices m - c + 1 .. m as they stand; the last of the
  // c added slices stays empty. At least one slice of reach, or a spacing below half a slice
  // would let two elements touch side by side.
  const std::size_t reach = std::size_t(sideways);
  const std::vector<CSlice> raisedSlices = slices;
  slices.assign(raisedSlices.size() + reach, CSlice());
  std::vector<SInterval> window;
  for (std::size_t m = 0; m < slices.size(); ++m) {
    window.clear();
    const std::size_t from = m + 1 >= reach ? m + 1 - reach : 0;
    for (std::size_t j = from; j <= m && j < raisedSlices.size(); ++j)
      window.insert(window.end(), raisedSlices[j].GetIntervals().begin(), raisedSlices[j].GetIntervals().end());
    slices[m].Assign(window, 0.0);
  }
  box.SetXMax() += spacing;
}

void CSlicedArea::CreateFine(const CFrontiers& outline, double width, double spacing)
{
  const CBox2D outlineBox = outline.GetBBox();
  CheckSlicing(width, spacing);
  // Every element keeps half the spacing around it, so the slices reach that far on both sides.
  const double half = spacing / 2.0;
  const double count = std::floor((outlineBox.GetXDim() + spacing) / width) + 1;
  CheckSliceCount(outlineBox, width, count);

  sliceWidth = width;
  box = outlineBox;
  box.SetXMin() -= half;
  box.SetXMax() += half;
  box.SetYMin() -= half;
  box.SetYMax() += half;
  const std::size_t sliceCount = std::size_t(count);
  // The parts of the slices, left to right, each from its share of the slice's probes (the same
  // probes Create sends through the slice); gaps narrower than a slice are closed, as Create does.
  constexpr std::size_t kParts = kFineParts;
  const double partWidth = width / kParts;
  std::vector<std::vector<SInterval>> parts(sliceCount * kParts);
  // Every part also takes the height the outline's sides span within it: the probes see only
  // lines, so a corner between two of them, or a whole element smaller than their gap (one small
  // triangle), would otherwise take no room and be placed over others.
  std::vector<std::vector<SInterval>> sides(parts.size());
  const double left = box.GetXMin();
  const auto partAt = [&](double x) { return std::clamp((x - left) / partWidth, 0.0, double(parts.size())); };
  for (const CFrontiers::CSegment& side : outline.GetSegments()) {
    const CVector2& a = side.segment.p0;
    const CVector2& b = side.segment.p1;
    const double lo = std::min(a.x, b.x);
    const double hi = std::max(a.x, b.x);
    // A vertical side adds nothing the sides next to it do not.
    if (!(hi > lo))
      continue;
    const auto yAt = [&](double x) { return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x); };
    const std::size_t first = std::size_t(std::floor(partAt(lo)));
    const std::size_t last = std::size_t(std::max(std::ceil(partAt(hi)) - 1.0, double(first)));
    for (std::size_t t = first; t <= last && t < parts.size(); ++t) {
      const double y0 = yAt(std::max(lo, left + double(t) * partWidth));
      const double y1 = yAt(std::min(hi, left + double(t + 1) * partWidth));
      if (y0 != y1)
        sides[t].push_back(SInterval{std::min(y0, y1), std::max(y0, y1)});
    }
  }
  CProbeSweep sweep(outline);
  CSlice part;
  for (std::size_t t = 0; t < parts.size(); ++t) {
    sweep.ProbeSlice(box.GetXMin() + (double(t) + 0.5) * partWidth, partWidth, parts[t], kProbesPerSlice / kParts,
                     width);
    parts[t].insert(parts[t].end(), sides[t].begin(), sides[t].end());
    part.Assign(std::move(parts[t]), width);
    parts[t] = part.GetIntervals();
  }
  // Each slice takes the parts that come within half the spacing of it, grown up and down by as
  // much as a disc of that radius around them reaches across the slice: two elements whose areas
  // do not overlap keep the spacing between their outlines measured straight, where growing
  // along the axes would cost up to a third more room on slanted sides.
  const std::size_t reach = std::size_t(std::ceil(half / partWidth));
  slices.assign(sliceCount, CSlice());
  std::vector<SInterval> gathered;
  for (std::size_t m = 0; m < sliceCount; ++m) {
    const std::size_t own = m * kParts;
    const std::size_t from = own > reach ? own - reach : 0;
    const std::size_t to = std::min(parts.size(), own + kParts + reach);
    gathered.clear();
    for (std::size_t t = from; t < to; ++t) {
      if (parts[t].empty())
        continue;
      // How far part t lies from slice m.
      const double gap =
        t < own ? double(own - t - 1) * partWidth : (t >= own + kParts ? double(t - own - kParts) * partWidth : 0.0);
      if (half > 0.0 && !(gap < half))
        continue;
      const double grow = std::sqrt(std::max(half * half - gap * gap, 0.0));
      for (const SInterval& iv : parts[t])
        gathered.push_back(SInterval{iv.lo - grow, iv.hi + grow});
    }
    slices[m].Assign(gathered, 0.0);
  }
}

double CSlicedArea::FindLowestDisplace(const CSlicedArea& element, int column) const
{
  return FindLowestDisplace(element, column, kTop);
}

double CSlicedArea::FindLowestDisplace(const CSlicedArea& element, int column, double limit) const
{
  SPartHint hint;
  return FindLowestDisplace(element, column, limit, hint);
}

double CSlicedArea::FindLowestDisplace(const CSlicedArea& element, int column, double limit, SPartHint& hint) const
{
  double y = box.GetYMin() - element.box.GetYMin();
  if (y > limit)
    return kTop;
  std::size_t i0 = 0;
  std::size_t c0 = 0;
  if (column < 0)
    i0 = std::size_t(-static_cast<long long>(column));
  else
    c0 = std::size_t(column);
  // The lowest y of the intersection of the columns' allowed ranges: raise y to the next range
  // of any part that refuses it until every part accepts it. y only grows, through the lower ends
  // of finitely many ranges, so this ends; and no raise passes a y that every part accepts, so the
  // order the parts are asked in does not change the answer. They are asked round and round,
  // ending once all of them in a row have accepted y: a raise then costs one round, not two. The
  // round starts at the part that raised y last in the column searched before (hint): next to it
  // the same part is mostly the one that decides, so the first raise comes at once.
  const std::size_t columns = std::min(element.slices.size() - std::min(i0, element.slices.size()),
                                       slices.size() - std::min(c0, slices.size()));
  std::size_t parts = 0;
  for (std::size_t k = 0; k < columns; ++k)
    parts += element.slices[i0 + k].GetIntervals().size();
  if (parts == 0)
    return y;
  std::size_t accepted = 0;
  std::size_t k = 0;
  std::size_t p = 0;
  if (hint.slice >= i0 && hint.slice - i0 < columns && hint.part < element.slices[hint.slice].GetIntervals().size()) {
    k = hint.slice - i0;
    p = hint.part;
  }
  while (true) {
    const std::vector<SInterval>& stretches = element.slices[i0 + k].GetIntervals();
    if (p < stretches.size()) {
      // Every occupied stretch of the element slice must lie in free space: the gaps between
      // them stay open to what this area already holds there.
      const double lowest = slices[c0 + k].LowestAllowedFrom(stretches[p], y);
      if (lowest == kTop) {
        hint = SPartHint{i0 + k, p};
        return kTop;
      }
      if (lowest > y) {
        y = lowest;
        hint = SPartHint{i0 + k, p};
        if (y > limit)
          return kTop;
        accepted = 0;
      }
      if (++accepted == parts)
        return y;
      ++p;
      continue;
    }
    p = 0;
    k = k + 1 == columns ? 0 : k + 1;
  }
}

CVector2 CSlicedArea::FindBestDisplace(const CSlicedArea& element, int stride, double aspect)
{
  return SearchColumns(element, stride, aspect, 0.0, [](int, double) { return 0.0; }).displacement;
}

CSlicedArea::SPlacement CSlicedArea::FindLeastWasteDisplace(const CSlicedArea& element, int stride, double aspect,
                                                            double wasteWeight)
{
  return FindLeastWasteDisplace(element, stride, aspect, wasteWeight, kTop);
}

CSlicedArea::SPlacement CSlicedArea::FindLeastWasteDisplace(const CSlicedArea& element, int stride, double aspect,
                                                            double wasteWeight, double bound)
{
  // The parts of the element that take space, with their offsets in slices.
  std::vector<std::pair<std::size_t, SInterval>> parts;
  for (std::size_t i = 0; i < element.slices.size(); ++i)
    if (!element.slices[i].IsEmpty())
      parts.emplace_back(i, element.slices[i].GetHull());
  const double count = double(std::max<std::size_t>(parts.size(), 1));
  // The drop plus the element's own top is the height of its top once dropped.
  return SearchColumns(element, stride, aspect, element.box.GetYMax(), [&](int column, double y) {
    double gaps = 0.0;
    if (wasteWeight > 0.0)
      for (const auto& [i, hull] : parts) {
        const std::size_t c = std::size_t(column) + i;
        if (c < slices.size())
          gaps += hull.lo + y - slices[c].FloorOf(hull.lo + y);
      }
    return wasteWeight > 0.0 ? wasteWeight * gaps / count : 0.0;
  }, bound);
}

namespace {

// One column search: the wanted box, the costs every column of it carries and the cheapest
// column so far. Columns are tried one by one; the cheapest, the leftmost of equal costs, is
// the placement.
class CColumnSearch
{
public:
  // Columns first, first + step, ... below end.
  struct SRange
  {
    int first = 0;
    int end = 0;
  };

  // bound: only a column cheaper than it can be chosen (kTop: any column).
  CColumnSearch(const CSlicedArea& area, const CSlicedArea& element, const CBox2D& wanted, double offset,
                double bound);

  // Every column the coarse scan visits, given the last slice of the area (AddFreeSpace).
  SRange CoarseColumns(int last) const;
  // The columns within stride of the cheapest so far.
  SRange FineColumns(int last, int stride) const;

  // Drops the element in column and keeps it when it is the cheapest so far; extraCost(column,
  // drop) is added to the column's cost and is never negative.
  template <class Cost>
  void Try(int column, const Cost& extraCost)
  {
    const double outX = m_element.box.GetXMax() + XShift(column) - m_wanted.GetXMax();
    const double y = m_area.FindLowestDisplace(m_element, column, DropLimit(KnownCost(column, outX)), m_hint);
    if (y == CSlicedArea::kTop)
      return;
    const double base = BaseCost(column, y, outX);
    // The extra cost is never negative: a column already dearer needs no more work.
    if (!(base < m_best.cost))
      return;
    const double cost = base + extraCost(column, y);
    if (cost < m_best.cost)
      m_best = SChoice{column, y, cost};
  }

  // The displacement of the cheapest column and its cost. With a bound and no column below it,
  // a placement of cost kTop; with no column open at all, the first column.
  CSlicedArea::SPlacement Placement() const;

private:
  struct SChoice
  {
    int column = -1;
    double y = 0.0;
    double cost = CSlicedArea::kTop;
  };

  // The element's displacement along x in column.
  double XShift(int column) const;
  // What column costs whatever its drop: its tilt and how far it stands out on the right.
  double KnownCost(int column, double outX) const;
  // The drop at which a column of the given known cost can no longer beat the cheapest.
  double DropLimit(double known) const;
  // The column's cost at drop y before the extra cost.
  double BaseCost(int column, double y, double outX) const;

  const CSlicedArea& m_area;
  const CSlicedArea& m_element;
  const CBox2D m_wanted;
  const double m_offset;
  const double m_width;
  const double m_tilt;
  const int m_count;
  const double m_bound;
  SChoice m_best;
  CSlicedArea::SPartHint m_hint;
};

CColumnSearch::CColumnSearch(const CSlicedArea& area, const CSlicedArea& element, const CBox2D& wanted, double offset,
                             double bound)
  : m_area(area), m_element(element), m_wanted(wanted), m_offset(offset), m_width(area.box.GetXDim()),
    m_tilt(m_width > 0.0 ? std::min(0.08726646259971647, element.box.GetYDim() / m_width) : 0.0),
    m_count(int(area.slices.size())), m_bound(bound)
{
  m_best.cost = bound;
}

CColumnSearch::SRange CColumnSearch::CoarseColumns(int last) const
{
  const int m = int(m_element.slices.size());
  int end = std::min(m_count - m, last - m);
  if (end == 0)
    end = 1;
  return SRange{0, end};
}

CColumnSearch::SRange CColumnSearch::FineColumns(int last, int stride) const
{
  const int m = int(m_element.slices.size());
  const int around = std::max(m_best.column, 0);
  return SRange{std::max(around - stride, 0), std::min({around + stride, last - m, m_count - m})};
}

double CColumnSearch::XShift(int column) const
{
  return column * m_area.sliceWidth + m_area.box.GetXMin() - m_element.box.GetXMin();
}

double CColumnSearch::KnownCost(int column, double outX) const
{
  return m_width * m_tilt * column / m_count + 1000.0 * std::max(outX, 0.0);
}

double CColumnSearch::DropLimit(double known) const
{
  // The extra cost is never negative, so a drop whose base cost reaches the best cannot win:
  // the search stops at the drop where the offset, the column's own costs and the box penalty
  // of the element's top (a drop past highest stands out by the rest) reach it. A little
  // slack keeps that bound above rounding; the cost itself is measured as before.
  if (m_best.cost == CSlicedArea::kTop)
    return CSlicedArea::kTop;
  const double highest = m_wanted.GetYMax() - m_element.box.GetYMax();
  double limit = m_best.cost - m_offset - known;
  if (limit > highest)
    limit = highest + (limit - highest) / 1001.0;
  limit += 1e-9 * (1.0 + std::fabs(m_best.cost) + std::fabs(m_offset) + known + std::fabs(highest));
  return limit;
}

double CColumnSearch::BaseCost(int column, double y, double outX) const
{
  const double outY = y + m_element.box.GetYMax() - m_wanted.GetYMax();
  return m_offset + y + m_width * m_tilt * column / m_count + 1000.0 * (std::max(outX, 0.0) + std::max(outY, 0.0));
}

CSlicedArea::SPlacement CColumnSearch::Placement() const
{
  if (m_best.column < 0 && m_bound < CSlicedArea::kTop)
    return CSlicedArea::SPlacement{CVector2(XShift(0), m_area.box.GetYMin() - m_element.box.GetYMin()), CSlicedArea::kTop};
  // No column was open (an element as wide as the whole area): the first column still takes it.
  if (m_best.column < 0)
    return CSlicedArea::SPlacement{CVector2(XShift(0), m_area.FindLowestDisplace(m_element, 0)), m_best.cost};
  return CSlicedArea::SPlacement{CVector2(XShift(m_best.column), m_best.y), m_best.cost};
}

}

template <class Cost>
CSlicedArea::SPlacement CSlicedArea::SearchColumns(const CSlicedArea& element, int stride, double aspect,
                                                   double offset, const Cost& extraCost, double bound)
{
  if (stride < 1)
    stride = std::max(1, int(std::sqrt(double(slices.size())) / 2));
  if (stride != 1 || !(bound < kTop))
    bound = kTop;
  const int last = AddFreeSpace(element, stride);
  CColumnSearch search(*this, element, WantedBox(aspect), offset, bound);
  const CColumnSearch::SRange coarse = search.CoarseColumns(last);
  for (int c = coarse.first; c < coarse.end; c += stride)
    search.Try(c, extraCost);
  const CColumnSearch::SRange fine = search.FineColumns(last, stride);
  for (int c = fine.first; c < fine.end; ++c)
    search.Try(c, extraCost);
  return search.Placement();
}

CBox2D CSlicedArea::WantedBox(double aspect) const
{
  if (!(aspect > 0.0) || !std::isfinite(aspect))
    aspect = 1.0;
  if (frame.GetIsSet())
    return frame;
  CBox2D wanted = box;
  const double width = box.GetXDim();
  const double height = box.GetYDim();
  if (height == 0.0 || width / height > aspect)
    wanted.SetYMax() = box.GetYMin() + width / aspect;
  else
    wanted.SetXMax() = box.GetXMin() + height * aspect;
  return wanted;
}

int CSlicedArea::AddFreeSpace(const CSlicedArea& element, int stride)
{
  // A target that is still a point takes the element's extent, so that the slice count below has
  // something to measure.
  if (box.GetMaxDim() == 0.0)
    box.Grow(CVector2(box.GetXMin() + element.box.GetXDim(), box.GetYMin() + element.box.GetYDim()));
  const double w = sliceWidth;
  const double reserve = 3.0 * stride;
  if (element.box.GetXDim() + box.GetXDim() + reserve * w >= double(slices.size()) * w)
    GrowTo(BoundedCount(box.GetXDim(), double(element.slices.size()) + reserve));
  return int(slices.size()) - 1;
}

bool CSlicedArea::FirstOverlap(const CSlicedArea& element, const CVector2& displacement, std::size_t& i0,
                               std::size_t& c0) const
{
  // The column of the element's slice 0; slices left of this area are skipped, the others keep
  // their places.
  const double column =
    std::floor((displacement.x + element.box.GetXMin() + sliceWidth / 2 - box.GetXMin()) / sliceWidth);
  if (element.slices.empty() || !(column < double(slices.size())))
    return false;
  const double skipped = column < 0.0 ? -column : 0.0;
  if (!(skipped < double(element.slices.size())))
    return false;
  i0 = std::size_t(skipped);
  c0 = column < 0.0 ? 0 : std::size_t(column);
  return true;
}

void CSlicedArea::BooleanOperation(const CSlicedArea& element, const CVector2& displacement, bool grow)
{
  box.Grow(CVector2(std::max(displacement.x + element.box.GetXMax(), box.GetXMin()),
                    std::max(displacement.y + element.box.GetYMax(), box.GetYMin())));
  if (grow)
    GrowTo(BoundedCount(box.GetXDim(), 1.0));
  std::size_t i0 = 0, c0 = 0;
  if (!FirstOverlap(element, displacement, i0, c0))
    return;
  for (std::size_t i = i0, c = c0; c < slices.size() && i < element.slices.size(); ++i, ++c)
    slices[c].SubtractShifted(element.slices[i], displacement.y);
}

void CSlicedArea::RestoreFreeSpace(const CSlicedArea& element, const CVector2& displacement)
{
  // The columns BooleanOperation took them from.
  std::size_t i0 = 0, c0 = 0;
  if (!FirstOverlap(element, displacement, i0, c0))
    return;
  for (std::size_t i = i0, c = c0; c < slices.size() && i < element.slices.size(); ++i, ++c)
    for (const SInterval& part : element.slices[i].GetIntervals())
      slices[c].Add(part.lo + displacement.y, part.hi + displacement.y);
}

CSlicedArea CSlicedArea::Translate(const CVector2& d) const
{
  CSlicedArea moved(*this);
  moved.SetParentPtr(nullptr);
  for (CSlice& slice : moved.slices)
    slice.Translate(d.y);
  moved.box = CBox2D(box.GetXMin() + d.x, box.GetXMax() + d.x, box.GetYMin() + d.y, box.GetYMax() + d.y);
  return moved;
}

int CSlicedArea::Fill()
{
  slices.clear();
  GrowTo(BoundedCount(box.GetXDim(), 1.0));
  return int(slices.size());
}

void CSlicedArea::GrowTo(std::size_t count)
{
  CSlice free;
  free.Add(box.GetYMin(), kTop);
  if (slices.size() < count)
    slices.resize(count, free);
}

std::size_t CSlicedArea::BoundedCount(double extent, double extra) const
{
  const double count = extent / sliceWidth + extra;
  if (!(count < double(maxSlices)))
    return maxSlices;
  return count > 0.0 ? std::size_t(count) : 0;
}

}
