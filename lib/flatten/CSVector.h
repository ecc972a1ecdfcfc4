#pragma once

#include "lib/flatten/CFastVector.h"

#include <cstdint>

namespace NJIX {

// One stored entry of a sparse vector: a value and the index it sits at. Default (0.0, 0).
struct CSElem
{
  double m_Value = 0.0;
  std::uint32_t m_Index = 0;
};

// Sparse vector: an unordered list of (value, index) entries in the order they were appended. A
// column of CSMatrix. Lookups scan from the front and take the first entry with the wanted index
// (columns hold a handful of entries, so a scan beats any index structure). Create appends without
// searching, so an index may appear twice; only its first entry is then ever found by a lookup.
class CSVector : public CFastVector<CSElem>
{
public:
  // --- queries
  // True when some entry has index k.
  bool Exist(std::uint32_t k) const { return Find(k) != nullptr; }
  // Value of the first entry with index k; 0.0 when there is none.
  double Get(std::uint32_t k) const;

  // --- updates
  // Overwrites the first entry with index k, or appends (v, k).
  void Set(std::uint32_t k, double v);
  // Adds v to the first entry with index k, or appends (v, k).
  void Add(std::uint32_t k, double v);
  // Appends (v, k) without searching.
  void Create(std::uint32_t k, double v) { push_back(CSElem{v, k}); }
  // Add(k, a * value) for each entry (value, k) of w, in order.
  void AddInPlace(double a, const CSVector& w);
  // Every value times a; indexes unchanged.
  void MultInPlace(double a);

  // First entry with index k, or null.
  const CSElem* Find(std::uint32_t k) const;
  CSElem* Find(std::uint32_t k);
};

}
