#pragma once

#include "lib/core/CRef.h"
#include "lib/core/CVal.h"
#include "lib/core/PrimTypeNames.h"
#include "lib/core/ValTypes.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

// Parameter records: one value-table class per task (and three data records:
// data map, pack element properties, brush), each checked against a fixed
// definition table built from the definition lines of TaskConstants.h.
//
// Every record X offers:
//   static CRef Definition()      a fresh definition table, lines in order
//   static std::string Brief()    one-line description for library clients
//   explicit X(const CVal& given) the given table validated against the
//                                 definition (unknown top-level key:
//                                 CExNotFound; unconvertible value:
//                                 CExBadType); the caller's value is untouched
//   explicit X(VALPROPS mask)     the definition's entries carrying a bit of
//                                 mask; VP_ADDDEFAULT gives the defaults only
//   Clone()                       a new X, without parent
// Records are not frozen: tasks may add or change children afterwards.
// Families live in CTaskParamsSelect.h, CTaskParamsBrush.h,
// CTaskParamsUnfold.h, CTaskParamsPack.h and CTaskParamsIO.h.
namespace NJIX {

// Shared steps of the records. The tables are built anew at every call:
// validation writes into its defaults, so nothing may be kept between records.
namespace NTaskParams {

using LineList = std::initializer_list<std::reference_wrapper<const std::string>>;

// A new table (props "none") with each definition line added in order.
CRef BuildDefinition(LineList lines);
// A clone of `given` (its virtual Clone) validated against `definition`
// (CRef::ValidateParams); `given` itself never changes.
CRef Validate(const CRef& definition, const CVal& given);
// The entries of `definition` that carry any bit of `mask`, tables only when
// they carry one themselves.
CRef Filter(const CRef& definition, VALPROPS mask);
// The string at `key` read as a primitive kind; unknown names give
// PRIMTYPE_DEFAULT. CExNotFound when absent, CExBadType naming `key` when the
// value is no string.
PRIMTYPES GetPrimType(const CVal& record, std::string_view key);
// Writes the kind's name into the existing string at `key` (stamp stepped).
// CExNotFound when absent, CExBadType naming `key` for another type.
void SetPrimType(CVal& record, std::string_view key, PRIMTYPES type);
// A new heap copy of `record` without parent, as CVal::Clone gives.
template <class T>
CVal* CloneRecord(const T& record) {
  T* const clone = new T(record);
  clone->SetParentPtr(nullptr);
  return clone;
}

}  // namespace NTaskParams

// --- data records

// Per-primitive data map stored under "Mesh.Maps": "PrimType" ("Vertex"),
// "Data", "Size" (1 value per primitive), "DefaultValue" (0.0), "MaxValue",
// "MinValue", "ScaleType" ("Normalized"), "MergeMode" ("Average").
class CDataMap : public CVal {
public:
  static CRef Definition();
  static std::string Brief();
  explicit CDataMap(const CVal& given);
  explicit CDataMap(VALPROPS mask);
  CDataMap(const CDataMap& other) = default;
  ~CDataMap() override;
  CVal* Clone() const override;
};

// Keys of the pack properties that islands, tiles and island groups may
// carry. Only the declaration: the packer reads those keys through the pack
// record's own lines.
class CPackElemProperties : public CVal {
public:
  static CRef Definition();
  static std::string Brief();
  explicit CPackElemProperties(const CVal& given);
  explicit CPackElemProperties(VALPROPS mask);
  CPackElemProperties(const CPackElemProperties& other) = default;
  ~CPackElemProperties() override;
  CVal* Clone() const override;
};

// --- small tasks

// Initialisation: "UndoHistorySize" (no default).
class CTaskInitParams : public CVal {
public:
  static CRef Definition();
  static std::string Brief();
  explicit CTaskInitParams(const CVal& given);
  explicit CTaskInitParams(VALPROPS mask);
  CTaskInitParams(const CTaskInitParams& other) = default;
  ~CTaskInitParams() override;
  CVal* Clone() const override;
};

// Get: "Path" of the value to read (no default).
class CTaskGetParams : public CVal {
public:
  static CRef Definition();
  static std::string Brief();
  explicit CTaskGetParams(const CVal& given);
  explicit CTaskGetParams(VALPROPS mask);
  CTaskGetParams(const CTaskGetParams& other) = default;
  ~CTaskGetParams() override;
  CVal* Clone() const override;
};

// UV sets: "Mode" ("SetCurrent"), "Name".
class CTaskUVSetParams : public CVal {
public:
  static CRef Definition();
  static std::string Brief();
  explicit CTaskUVSetParams(const CVal& given);
  explicit CTaskUVSetParams(VALPROPS mask);
  CTaskUVSetParams(const CTaskUVSetParams& other) = default;
  ~CTaskUVSetParams() override;
  CVal* Clone() const override;
};

// Move: "PrimType", "WorkingSet" ("Visible"), "Transform", "CenterMode",
// "Geometrical".
class CTaskMoveParams : public CVal {
public:
  static CRef Definition();
  static std::string Brief();
  explicit CTaskMoveParams(const CVal& given);
  explicit CTaskMoveParams(VALPROPS mask);
  CTaskMoveParams(const CTaskMoveParams& other) = default;
  ~CTaskMoveParams() override;
  CVal* Clone() const override;
};

// Hide and show: "PrimType" ("Vertex") and the switches of the mode and the
// elements to act on.
class CTaskHideParams : public CVal {
public:
  static CRef Definition();
  static std::string Brief();
  explicit CTaskHideParams(const CVal& given);
  explicit CTaskHideParams(VALPROPS mask);
  CTaskHideParams(const CTaskHideParams& other) = default;
  ~CTaskHideParams() override;
  CVal* Clone() const override;
};

// Copy of 3D positions into UVW: "WorkingSet" ("Visible"),
// "UseIslandSelection", "Rescale".
class CTaskXYZToUVWParams : public CVal {
public:
  static CRef Definition();
  static std::string Brief();
  explicit CTaskXYZToUVWParams(const CVal& given);
  explicit CTaskXYZToUVWParams(VALPROPS mask);
  CTaskXYZToUVWParams(const CTaskXYZToUVWParams& other) = default;
  ~CTaskXYZToUVWParams() override;
  CVal* Clone() const override;
};

// Cut: "PrimType" ("Edge"), "WorkingSet" ("Visible"), "IDs".
class CTaskCutParams : public CVal {
public:
  static CRef Definition();
  static std::string Brief();
  explicit CTaskCutParams(const CVal& given);
  explicit CTaskCutParams(VALPROPS mask);
  CTaskCutParams(const CTaskCutParams& other) = default;
  ~CTaskCutParams() override;
  CVal* Clone() const override;

  // Writes the kind's name into "PrimType". Type errors name the key by its
  // whole definition line.
  void SetPrimType(PRIMTYPES type);
  // "PrimType" as a kind; unknown names (and "Default") give 0.
  PRIMTYPES GetPrimType() const;
};

// Weld: "PrimType" ("Edge"), "WorkingSet" ("Visible"), "IDs", "Mode" ("All").
class CTaskWeldParams : public CVal {
public:
  static CRef Definition();
  static std::string Brief();
  explicit CTaskWeldParams(const CVal& given);
  explicit CTaskWeldParams(VALPROPS mask);
  CTaskWeldParams(const CTaskWeldParams& other) = default;
  ~CTaskWeldParams() override;
  CVal* Clone() const override;

  // As CTaskCutParams.
  void SetPrimType(PRIMTYPES type);
  PRIMTYPES GetPrimType() const;
};

// Constrain: "PrimType" ("Edge"), "WorkingSet" ("Visible"), "Mode" ("Pin").
class CTaskConstrainParams : public CVal {
public:
  static CRef Definition();
  static std::string Brief();
  explicit CTaskConstrainParams(const CVal& given);
  explicit CTaskConstrainParams(VALPROPS mask);
  CTaskConstrainParams(const CTaskConstrainParams& other) = default;
  ~CTaskConstrainParams() override;
  CVal* Clone() const override;
};

// Copy or selection by similar topology: "WorkingSet" ("Visible"), "Mode"
// ("All"), "ReferenceIslandIDs", "AreaThreshold", "Orientation",
// "UseIslandSelection".
class CTaskTopoCopyParams : public CVal {
public:
  static CRef Definition();
  static std::string Brief();
  explicit CTaskTopoCopyParams(const CVal& given);
  explicit CTaskTopoCopyParams(VALPROPS mask);
  CTaskTopoCopyParams(const CTaskTopoCopyParams& other) = default;
  ~CTaskTopoCopyParams() override;
  CVal* Clone() const override;
};

}  // namespace NJIX
