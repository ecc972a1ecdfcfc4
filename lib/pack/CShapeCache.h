#pragma once

#include "lib/pack/CFrontiers.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace NJIX {

class CRot2;

namespace NFinalPack {

class CPackElemRef;
class CSlicedArea;
struct SPlan;

// The element shapes the trials of one group pack share: each element's outline, and its element
// area for each trial angle, built on first use. Valid for one element list, slice width and
// spacing (the UVs must be the same at every use).
class CShapeCache
{
public:
  CShapeCache(std::size_t elementCount, double sliceWidth, double spacing);
  ~CShapeCache();
  // The outline of element id (CFrontiers::Append with the border and virtual-border mask).
  const CFrontiers& Outline(const CPackElemRef& element, int id);
  // The element area of element id turned by rotation, cached under angleIndex.
  const CSlicedArea& Area(const CPackElemRef& element, int id, std::size_t angleIndex, const CRot2& rotation);
  // Builds the element area of every active element of plans at each of its angles (on the
  // workers; the outlines are taken first, on the calling thread). plans has one entry per element.
  void BuildAreas(const std::vector<CPackElemRef>& elements, const std::vector<SPlan>& plans);
  // An area BuildAreas built (angleIndex into the plan's angles); reads only.
  const CSlicedArea& BuiltArea(int id, std::size_t angleIndex) const;
  // Gives element id its outline (dropping the areas built from an earlier one).
  void SetOutline(int id, CFrontiers outline);
  // Hands the outline of element id back (an empty one when it has none); its areas stay.
  CFrontiers TakeOutline(int id);
  // The UV area of element id: the one given by SetAreas, else its "AreaUV".
  double AreaUV(const CPackElemRef& element, int id) const;
  // The UV areas of the elements, one per element, known to the caller.
  void SetAreas(std::vector<double> areas) { m_areas = std::move(areas); }

private:
  struct SEntry;
  std::vector<double> m_areas;
  double m_sliceWidth;
  double m_spacing;
  std::vector<std::unique_ptr<SEntry>> m_entries;
};

}
}
