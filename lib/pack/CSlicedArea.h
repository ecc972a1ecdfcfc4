#pragma once

#include "lib/core/CBox3D.h"
#include "lib/core/CVal.h"
#include "lib/core/CVector2.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace NJIX::NFinalPack {

class CFrontiers;

// A right-open y interval [lo, hi).
struct SInterval
{
  double lo;
  double hi;

  bool operator==(const SInterval&) const = default;
};

// One vertical slice of a sliced area: a set of y values kept as right-open intervals, sorted,
// disjoint and never touching (adding joins what overlaps or touches). A flat sorted array: a
// slice holds a handful of intervals, and every query is one pass or one binary search.
class CSlice
{
public:
  // --- contents
  const std::vector<SInterval>& GetIntervals() const { return m_intervals; }
  bool IsEmpty() const { return m_intervals.empty(); }
  void Clear() { m_intervals.clear(); }
  // [lower bound of the first interval, upper bound of the last]; the slice must not be empty.
  SInterval GetHull() const { return SInterval{m_intervals.front().lo, m_intervals.back().hi}; }
  // Whether y lies in one of the intervals.
  bool Contains(double y) const;

  // --- set operations (an empty or reversed range changes nothing)
  void Add(double lo, double hi);
  void Subtract(double lo, double hi);
  // Adds the other slice's intervals.
  CSlice& operator+=(const CSlice& other);
  // Removes the other slice's intervals moved up by dy. One merge pass.
  void SubtractShifted(const CSlice& other, double dy);
  // Replaces the contents by the union of the given intervals (any order; empty ones dropped),
  // joining every two whose gap is below minGap (0: only what overlaps or touches).
  void Assign(std::vector<SInterval> intervals, double minGap);
  // Every interval moved up by dy.
  void Translate(double dy);

  // --- slicing
  // Rebuilds the slice from 128 vertical probes across [centreX - width/2, centreX + width/2]
  // through the outline's covered space, then closes the gaps narrower than width. A probe
  // through a segment end is moved by width/100000, then back and forth by doubling steps, but
  // never out of its own 1/128 of the slice; a probe that stays on an end or meets an odd number
  // of coverage changes adds nothing.
  void Create(const CFrontiers& outline, double centreX, double width);

  // --- fitting
  // Adds to out the vertical displacements that put hull = [a, b] inside one interval of this
  // slice: [lo - a, hi - b) for every interval taller than the hull. An interval exactly as tall
  // as the hull admits nothing.
  void AllowedDisplaces(const SInterval& hull, CSlice& out) const;
  // The lowest displacement at least `from` among those AllowedDisplaces gives; +infinity
  // (the largest double) when there is none. One binary search and a short scan.
  double LowestAllowedFrom(const SInterval& hull, double from) const;
  // The lower bound of the interval holding y (y itself when none does).
  double FloorOf(double y) const;

private:
  std::vector<SInterval> m_intervals;
};

// A piece of UV space cut into vertical slices of one width, each holding y intervals. A target
// area (a tile being filled) keeps free space: above its highest occupied part every slice is free
// up to the largest double. An element area (one element in one orientation) keeps the space its
// outline occupies, dilated by the spacing. Slice i covers x from box.xmin + i w to
// box.xmin + (i + 1) w.
class CSlicedArea : public CVal
{
public:
  // The free top of every target slice.
  static constexpr double kTop = std::numeric_limits<double>::max();
  // Most slices an element area may have, and the default bound of a target area: a slice width
  // far below the outline's size is refused instead of allocating without end.
  static constexpr std::uint32_t kMaxSlices = 100000;

  // --- construction
  // box is the single point origin, sliceWidth = width, no slices; maxSlices = kMaxSlices.
  CSlicedArea(const CVector2& origin, double width);
  // Deep copies (base, bound, width, box and every slice).
  CSlicedArea(const CSlicedArea& other) = default;
  ~CSlicedArea() override;
  CVal* Clone() const override;

  // --- data
  std::uint32_t maxSlices = kMaxSlices; // bound of the target growth (the pack sets it)
  double sliceWidth = 0.0;
  CBox2D box;
  std::vector<CSlice> slices; // slice 0 first
  // When set, the box a layout is to fit in, from the area's corner: the column searches keep to
  // it instead of a box of the wanted proportions grown around what is placed.
  CBox2D frame;

  // --- element areas
  // Rebuilds the area as the element area of outline: slices of the given width across the
  // outline's box, each from its 128 probes; then, for spacing > 0, every interval is raised
  // by spacing at its top, and each slice is copied into the slices to its right over the
  // spacing taken to the nearest whole number of slices, at least one, so elements stay apart
  // sideways however thin the spacing. CEx, before any change, for a width that is not a positive
  // number, a negative or non-finite spacing, or more than kMaxSlices slices.
  void Create(const CFrontiers& outline, double width, double spacing);
  // The packer's element areas: the outline is probed in parts of a slice (kFineParts to a
  // slice, from the same probes as Create), and each slice takes the parts within half the
  // spacing of it, grown up and down as far as a disc of that radius reaches across the slice, so
  // elements whose areas do not overlap stay spacing apart measured straight between outlines.
  // box is the outline's box grown by half the spacing on every side; slice 0 starts at its xmin.
  // Same errors as Create.
  void CreateFine(const CFrontiers& outline, double width, double spacing);
  static constexpr int kFineParts = 8;

  // --- target areas
  // The lowest vertical displacement at which element fits with its slice 0 in slice `column` of
  // this area (element slices left of the area are skipped; every stretch of an element slice
  // must lie in free space, so a gap between them may hold what is already placed).
  // box.ymin - element.box.ymin when nothing constrains it; the largest double when no
  // displacement fits.
  double FindLowestDisplace(const CSlicedArea& element, int column) const;
  // The same, but the largest double as soon as the displacement passes limit (the column search
  // stops there when a cheaper column is known).
  double FindLowestDisplace(const CSlicedArea& element, int column, double limit) const;
  // Which part of an element decided the last drop: the element slice and its interval. A column
  // search passes it from one column to the next; any value gives the same answers.
  struct SPartHint
  {
    std::size_t slice = 0;
    std::size_t part = 0;
  };
  double FindLowestDisplace(const CSlicedArea& element, int column, double limit, SPartHint& hint) const;
  // The column search of one placement: free space is added on the right (AddFreeSpace with
  // stride; a stride below 1 stands for int(sqrt(slice count) / 2), at least 1), then element is
  // dropped as low as it fits (FindLowestDisplace) in every stride-th column and in every column
  // around the best of those. A column costs its drop height, plus a slight tilt towards the
  // right, plus 1000 times how far the element would stand out of the smallest box of aspect
  // (width / height) holding this area's box; of equal costs the leftmost wins. Answers the
  // displacement that puts element in the cheapest column. Changes only the free space on the
  // right (and the box of an area that is still a point).
  CVector2 FindBestDisplace(const CSlicedArea& element, int stride, double aspect);
  // One placement found by the column search, and what it costs.
  struct SPlacement
  {
    CVector2 displacement;
    double cost = kTop;
  };
  // The column search of the packer: the same columns as FindBestDisplace, but a column costs the
  // height of the element's top once dropped, plus wasteWeight times the mean height of the free
  // space the element would close off below itself (what no later element can reach), plus the
  // same tilt and box penalty (a weight below 0 counts as 0). Costs of one area compare across
  // elements and orientations.
  SPlacement FindLeastWasteDisplace(const CSlicedArea& element, int stride, double aspect, double wasteWeight);
  // With a scan of every column (stride 1, or a stride below 1 on an area of few slices): the same
  // when its cost is below bound (the cheapest placement of another orientation, say), otherwise a
  // placement of cost kTop; each column's search gives up as soon as it reaches the bound. A
  // coarse scan looks around its best column, which a bound could hide: it ignores the bound.
  SPlacement FindLeastWasteDisplace(const CSlicedArea& element, int stride, double aspect, double wasteWeight,
                                    double bound);
  // Appends free slices on the right when element might not fit (a point area first takes the
  // element's extent); at most maxSlices. Answers the index of the last slice.
  int AddFreeSpace(const CSlicedArea& element, int stride);
  // Removes from the free space what element occupies once moved by displacement (element slices
  // left of this area are skipped, the others keep their columns); with grow the area first gets
  // the slices up to the element's right side (at most maxSlices).
  void BooleanOperation(const CSlicedArea& element, const CVector2& displacement, bool grow);
  // Gives back to the free space what BooleanOperation(element, displacement, false) took, so
  // that the element can be placed elsewhere. Only for a placement whose space was all free (as
  // FindLowestDisplace finds them): the free space is then as it was before.
  void RestoreFreeSpace(const CSlicedArea& element, const CVector2& displacement);

  // --- other operations
  // A new area of the same slice width with every interval moved by d.y and the box by d.
  CSlicedArea Translate(const CVector2& d) const;
  // Empties the slices and makes floor(box width / slice width) + 1 slices, each free from the
  // box's ymin up (at most maxSlices). Answers the slice count.
  int Fill();

private:
  // The column search of FindBestDisplace with offset + extraCost(column, drop) added to every
  // column's cost; extraCost never negative.
  template <class Cost>
  SPlacement SearchColumns(const CSlicedArea& element, int stride, double aspect, double offset,
                           const Cost& extraCost, double bound = kTop);
  // The box the column searches keep to: the frame when it is set, otherwise the smallest box of
  // the proportions aspect (width / height; not a positive number counts as 1) that holds box.
  CBox2D WantedBox(double aspect) const;
  // Appends slices free from box.ymin up until there are count (never removes any).
  void GrowTo(std::size_t count);
  // The first slice i0 of element that lands on a slice c0 of this area when element is moved by
  // displacement; false when none does.
  bool FirstOverlap(const CSlicedArea& element, const CVector2& displacement, std::size_t& i0, std::size_t& c0) const;
  // The slice count int(extent / sliceWidth + extra), bounded by maxSlices, computed without an
  // integer overflow.
  std::size_t BoundedCount(double extent, double extra) const;
};

}
