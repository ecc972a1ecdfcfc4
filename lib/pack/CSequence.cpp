#include "lib/pack/CSequence.h"

#include <algorithm>

namespace NJIX::NFinalPack {

void CSequence::SortByDecreasingWeight()
{
  std::stable_sort(entries.begin(), entries.end(),
                   [](const CWeigtedID& l, const CWeigtedID& r) { return l.weight > r.weight; });
}

bool CSequence::NextOrder()
{
  if (entries.size() < 2)
    return false;
  // Read from the last entry to the first, the decreasing sequence is the first order; the next
  // permutation of that reading changes the head of the sequence first.
  const auto byWeight = [](const CWeigtedID& l, const CWeigtedID& r) { return l.weight < r.weight; };
  std::vector<CWeigtedID> reversed(entries.rbegin(), entries.rend());
  if (!std::next_permutation(reversed.begin(), reversed.end(), byWeight))
    return false;
  entries.assign(reversed.rbegin(), reversed.rend());
  return true;
}

}
