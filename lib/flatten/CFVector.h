#pragma once

#include "lib/flatten/CFastVector.h"

namespace NJIX {

class CSVector;

// Dense vector of doubles of the solvers. Over an island it holds two entries per island-local
// vertex (u at 2v, v at 2v + 1), optionally followed by extra unknowns of the system. Entries are
// addressed by position; no operation checks a position or a length.
class CFVector : public CFastVector<double>
{
public:
  // --- construction
  CFVector() = default;
  // n entries, all 0.0; nothing is allocated for n = 0.
  explicit CFVector(size_type n) { resize(n, 0.0); }

  // --- shape
  // n entries, all 0.0; the former values are discarded.
  void SetSize(size_type n);
  // Keeps the first min(n, Size()) entries; new entries are 0.0.
  void ReSize(size_type n) { resize(n, 0.0); }
  size_type Size() const { return size(); }
  // Bytes of the live entries (8 per entry).
  std::size_t SizeInMem() const { return std::size_t(size()) * sizeof(double); }

  // --- queries
  // Sum of the squares of the entries, without a square root; 0.0 when empty.
  double Norm() const;
  // True when some entry is NaN.
  bool HasNAN() const;
  // The count entries that begin at start; start + count must be within the size.
  CFVector Range(size_type start, size_type count) const;

  // --- in-place arithmetic
  void SetZero();
  // this[i] += a * v[i] for every i below this size; v is at least as long.
  void AddInPlace(double a, const CFVector& v);
  // this[k] += a * value for each entry (value, k) of s, in order; every k is below the size.
  void AddInPlace(double a, const CSVector& s);
  // Every entry times a.
  void MultInPlace(double a);
  // out gets this size and out[i] = (v[i] * a) * this[i]: the element-wise product, scaled.
  void Mult(double a, const CFVector& v, CFVector& out) const;
};

}
