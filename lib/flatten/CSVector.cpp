/*
 * Reads and updates by index go through one linear scan, Find; a miss reads as zero or makes Set
 * and Add append.
 */
#include "lib/flatten/CSVector.h"

namespace NJIX {

const CSElem* CSVector::Find(std::uint32_t k) const
{
  for (const CSElem& elem : *this) {
    if (elem.m_Index == k)
      return &elem;
  }
  return nullptr;
}

CSElem* CSVector::Find(std::uint32_t k)
{
  // Drops only the const added to reach the const overload.
  return const_cast<CSElem*>(static_cast<const CSVector&>(*this).Find(k));
}

double CSVector::Get(std::uint32_t k) const
{
  const CSElem* elem = Find(k);
  return elem != nullptr ? elem->m_Value : 0.0;
}

void CSVector::Set(std::uint32_t k, double v)
{
  if (CSElem* elem = Find(k))
    elem->m_Value = v;
  else
    Create(k, v);
}

void CSVector::Add(std::uint32_t k, double v)
{
  if (CSElem* elem = Find(k))
    elem->m_Value += v;
  else
    Create(k, v);
}

void CSVector::AddInPlace(double a, const CSVector& w)
{
  // With a = 0.5, (2.0, 5) here and (4.0, 5), (1.0, 7) in w give (4.0, 5), (0.5, 7).
  for (const CSElem& elem : w)
    Add(elem.m_Index, a * elem.m_Value);
}

void CSVector::MultInPlace(double a)
{
  for (CSElem& elem : *this)
    elem.m_Value *= a;
}

}

