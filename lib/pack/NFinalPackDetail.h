#pragma once

#include "lib/core/CRef.h"
#include "lib/core/CVal.h"

// What the pack element, the shape cache and the packer share.
namespace NJIX::NFinalPack::Detail {

inline constexpr const char* kPackTable = "TopoStable.Pack";
// Share of its UV area that a packed element is expected to fill.
inline constexpr double kPackedFill = 0.8;
// The island edges an outline is taken from: borders and virtual borders.
inline constexpr unsigned int kOutlineEdges = 0x28;

inline CRef PackTableOf(const CRef& value)
{
  if (!value || !value->Exists(kPackTable))
    return CRef();
  return value->GetRef(kPackTable);
}

}
