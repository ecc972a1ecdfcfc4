#pragma once

#include "lib/params/CTaskParams.h"

#include <string>

namespace NJIX {

// Parameters of the pack task. Defaults: "RootGroup" "RootGroup",
// "WorkingSet" "Visible", "ProcessTileSelection" false, "RecursionDepth" 1.
// The keys it shares with CPackElemProperties ("SpacingSize", "MarginSize",
// "Resolution", "Accuracy", "MaxMutations", "Rotate.*", "Scaling.Mode",
// "LayoutScalingMode") are also the pack properties of islands, tiles and
// groups; keys nested under "Global", "Rotate" and "Scaling" are not checked.
class CTaskPackParams : public CVal {
public:
  static CRef Definition();
  static std::string Brief();
  explicit CTaskPackParams(const CVal& given);
  explicit CTaskPackParams(VALPROPS mask);
  CTaskPackParams(const CTaskPackParams& other) = default;
  ~CTaskPackParams() override;
  CVal* Clone() const override;
};

// Parameters of the island-group task. Defaults: "Mode" "DefineGroup",
// "WorkingSet" "Visible", "MergingPolicyString"
// "A_ADD|AIB_ADD_A_VALUE_B|B_CLONE" (policy 0x2082); "MergingPolicy" gives a
// policy as a number instead.
class CTaskIslandGroupParams : public CVal {
public:
  static CRef Definition();
  static std::string Brief();
  explicit CTaskIslandGroupParams(const CVal& given);
  explicit CTaskIslandGroupParams(VALPROPS mask);
  CTaskIslandGroupParams(const CTaskIslandGroupParams& other) = default;
  ~CTaskIslandGroupParams() override;
  CVal* Clone() const override;
};

// Parameters of the island-properties task, which merges "Properties" into
// the chosen islands. Default: "MergingPolicyString" as for island groups.
class CTaskIslandPropertiesParams : public CVal {
public:
  static CRef Definition();
  static std::string Brief();
  explicit CTaskIslandPropertiesParams(const CVal& given);
  explicit CTaskIslandPropertiesParams(VALPROPS mask);
  CTaskIslandPropertiesParams(const CTaskIslandPropertiesParams& other) = default;
  ~CTaskIslandPropertiesParams() override;
  CVal* Clone() const override;
};

}  // namespace NJIX
