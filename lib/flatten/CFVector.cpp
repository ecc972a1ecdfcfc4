/*
 * Plain serial loops that sum, copy, fill and scale the solvers' dense vectors; fitting lengths
 * and indices are the caller's to ensure.
 */
#include "lib/flatten/CFVector.h"

#include "lib/flatten/CSVector.h"

#include <algorithm>

namespace NJIX {

void CFVector::SetSize(size_type n)
{
  // Emptied first, so that the resize below sees every entry as new and fills it with 0.0; alone
  // it would keep the former values up to the old size.
  resize(0);
  resize(n, 0.0);
}

double CFVector::Norm() const
{
  double sum = 0.0;
  for (const double value : *this)
    sum += value * value;
  return sum;
}

bool CFVector::HasNAN() const
{
  // Only a NaN differs from itself.
  return std::any_of(begin(), end(), [](double value) { return value != value; });
}

CFVector CFVector::Range(size_type start, size_type count) const
{
  CFVector part(count);
  std::copy_n(data() + start, count, part.data());
  return part;
}

void CFVector::SetZero()
{
  std::fill(begin(), end(), 0.0);
}

void CFVector::AddInPlace(double a, const CFVector& v)
{
  for (size_type i = 0; i < size(); ++i)
    (*this)[i] += a * v[i];
}

void CFVector::AddInPlace(double a, const CSVector& s)
{
  for (const CSElem& elem : s)
    (*this)[elem.m_Index] += a * elem.m_Value;
}

void CFVector::MultInPlace(double a)
{
  for (double& value : *this)
    value *= a;
}

void CFVector::Mult(double a, const CFVector& v, CFVector& out) const
{
  const size_type n = size();
  // out may be v or this vector itself: each position is read before it is written.
  out.resize(n, 0.0);
  for (size_type i = 0; i < n; ++i)
    out[i] = (v[i] * a) * (*this)[i];
}

}
