/*
 * Keeps each element's outline and the sliced areas cut from its rotated copies, so that trials
 * can share them. Areas come either one at a time from Area, or together from BuildAreas, after
 * which BuiltArea only reads them. Nothing is locked: BuildAreas makes the outlines, boxes and
 * slots before its workers start.
 */
#include "lib/pack/CShapeCache.h"

#include "lib/core/CTransform.h"
#include "lib/core/NParallel.h"
#include "lib/pack/CPackElemRef.h"
#include "lib/pack/CSlicedArea.h"
#include "lib/pack/NFinalPack.h"
#include "lib/pack/NFinalPackDetail.h"

#include <optional>

namespace NJIX::NFinalPack {

using Detail::kOutlineEdges;

struct CShapeCache::SEntry
{
  std::optional<CFrontiers> outline;
  std::vector<std::unique_ptr<CSlicedArea>> areas; // by angle index; null until built
};

CShapeCache::CShapeCache(std::size_t elementCount, double sliceWidth, double spacing)
  : m_sliceWidth(sliceWidth), m_spacing(spacing), m_entries(elementCount)
{
}

// Defaulted here because destroying a unique_ptr<SEntry> needs the full type, which the header
// only declares.
CShapeCache::~CShapeCache() = default;

const CFrontiers& CShapeCache::Outline(const CPackElemRef& element, int id)
{
  std::unique_ptr<SEntry>& entry = m_entries.at(std::size_t(id));
  if (!entry)
    entry = std::make_unique<SEntry>();
  if (!entry->outline) {
    entry->outline.emplace();
    entry->outline->Append(element, kOutlineEdges);
  }
  return *entry->outline;
}

const CSlicedArea& CShapeCache::Area(const CPackElemRef& element, int id, std::size_t angleIndex,
                                     const CRot2& rotation)
{
  const CFrontiers& outline = Outline(element, id);
  std::vector<std::unique_ptr<CSlicedArea>>& areas = m_entries[std::size_t(id)]->areas;
  if (areas.size() <= angleIndex)
    areas.resize(angleIndex + 1);
  // An area already cached is returned whatever rotation says, so one angleIndex must stand for
  // one rotation.
  if (!areas[angleIndex]) {
    auto area = std::make_unique<CSlicedArea>(CVector2(0.0, 0.0), m_sliceWidth);
    area->CreateFine(outline.Rotate(rotation), m_sliceWidth, m_spacing);
    areas[angleIndex] = std::move(area);
  }
  return *areas[angleIndex];
}

void CShapeCache::BuildAreas(const std::vector<CPackElemRef>& elements, const std::vector<SPlan>& plans)
{
  // GetBBox fills the outline's mutable box on first use; doing it here keeps that write off the
  // workers, which share an outline between angles.
  for (std::size_t id = 0; id < plans.size(); ++id)
    if (plans[id].active)
      Outline(elements[id], int(id)).GetBBox();
  // Each area is built from its outline alone: all side by side, one per element and angle.
  std::vector<std::pair<std::size_t, std::size_t>> missing;
  for (std::size_t id = 0; id < plans.size(); ++id) {
    if (!plans[id].active)
      continue;
    SEntry& entry = *m_entries[id];
    if (entry.areas.size() < plans[id].angles.size())
      entry.areas.resize(plans[id].angles.size());
    for (std::size_t k = 0; k < plans[id].angles.size(); ++k)
      if (!entry.areas[k])
        missing.emplace_back(id, k);
  }
  // Each pair occurs once and the slots are already sized, so a task writes only its own pointer.
  NParallel::ForEach(missing.size(), [&](std::size_t i) {
    const auto [id, k] = missing[i];
    const SPlan& plan = plans[id];
    SEntry& entry = *m_entries[id];
    auto area = std::make_unique<CSlicedArea>(CVector2(0.0, 0.0), m_sliceWidth);
    area->CreateFine(entry.outline->Rotate(CRot2(plan.angles[k], plan.centre)), m_sliceWidth, m_spacing);
    entry.areas[k] = std::move(area);
  });
}

const CSlicedArea& CShapeCache::BuiltArea(int id, std::size_t angleIndex) const
{
  // Requires that BuildAreas has run with this id active and this angle planned, since neither
  // pointer is tested.
  return *m_entries.at(std::size_t(id))->areas.at(angleIndex);
}

void CShapeCache::SetOutline(int id, CFrontiers outline)
{
  std::unique_ptr<SEntry>& entry = m_entries.at(std::size_t(id));
  if (!entry)
    entry = std::make_unique<SEntry>();
  entry->outline = std::move(outline);
  // Frees the areas, so references obtained from Area or BuiltArea for this id end here.
  entry->areas.clear();
}

CFrontiers CShapeCache::TakeOutline(int id)
{
  std::unique_ptr<SEntry>& entry = m_entries.at(std::size_t(id));
  if (!entry || !entry->outline)
    return CFrontiers();
  CFrontiers outline = std::move(*entry->outline);
  // A moved-from optional still holds a value; without the reset Outline would return what the
  // move left behind instead of building the outline again.
  entry->outline.reset();
  return outline;
}

double CShapeCache::AreaUV(const CPackElemRef& element, int id) const
{
  return std::size_t(id) < m_areas.size() ? m_areas[std::size_t(id)] : element.GetDouble("AreaUV");
}

}
