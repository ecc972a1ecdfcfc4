#pragma once

#include "lib/params/CTaskParams.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NJIX {

// Parameters of the selection task: the kind of primitive, the working set,
// the method (ids, all, shortest path, loops, grow, angle areas, frustum
// picking, groups, conversions, overlaps) and the automatic seam pipeline
// under "Auto". Only "PrimType" ("Edge") and "WorkingSet" ("Visible") carry
// top-level defaults; the defaults of "Loop.MaxNum" and "Loop.MaxAngle" sit
// under a table without default and never reach a validated record, so the
// task supplies its own (no limit, 180 degrees).
class CTaskSelectParams : public CVal {
public:
  // --- record (see CTaskParams.h)
  static CRef Definition();
  static std::string Brief();
  explicit CTaskSelectParams(const CVal& given);
  explicit CTaskSelectParams(VALPROPS mask);
  // The defaults-only record with line a switched on, then b, c and d unless
  // they are T_SELECT_NULL ("#Null bool"; a is switched on even then).
  // Switching on: an existing bool becomes true, another existing value stays;
  // a missing line is added and then switched on.
  CTaskSelectParams(const std::string& a, const std::string& b, const std::string& c, const std::string& d);
  CTaskSelectParams(const CTaskSelectParams& other) = default;
  ~CTaskSelectParams() override;
  CVal* Clone() const override;

  // --- accessors
  // Adds or replaces "IDs" with an empty ints list (props "none").
  void CreateIDs();
  // Writes the kind's name into "PrimType" (CExBadType naming "PrimType" when
  // it is no string, CExNotFound when absent).
  void SetPrimType(PRIMTYPES type);
  // "PrimType" as a kind; unknown names (and "Default") give 0.
  PRIMTYPES GetPrimType() const;
  // Back to the defaults-only record: every other key is dropped.
  void Reset();
  // A copy of "IDs", empty when absent; CExBadType naming "IDs" when it is no
  // ints list.
  std::vector<std::uint32_t> GetPrimIDs() const;
  // Replaces `ids` by the entries of "IDs" (emptied when absent); "IDs" must
  // be exactly ints (CExBadType without a name otherwise).
  void GetPrimIDs(std::vector<std::uint32_t>& ids) const;
  // Entry i of "IDs"; 0xFFFFFFFF when "IDs" is absent or i is past its end.
  std::uint32_t GetPrimID(std::size_t i) const;
  // Number of entries of "IDs"; 0 when absent.
  std::size_t GetPrimIDNB() const;
  // "ShortestPath.StartID" / "ShortestPath.EndID"; 0xFFFFFFFF when absent.
  std::uint32_t GetStartID() const;
  std::uint32_t GetEndID() const;
  // Appends id to "IDs", creating an empty ints "IDs" first when absent;
  // "IDs" must be exactly ints (CExBadType otherwise).
  void AddPrim(std::uint32_t id);

private:
  // The int at the line's key, or 0xFFFFFFFF when absent; CExBadType naming
  // the key when it is not convertible to int.
  std::uint32_t OptionalID(const std::string& line) const;
};

}  // namespace NJIX
