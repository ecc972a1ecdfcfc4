#pragma once

#include <vector>

namespace NJIX::NFinalPack {

// The order in which MetaTetris places the active elements of a pack.
class CSequence
{
public:
  struct CWeigtedID
  {
    int id = 0;          // index into the element list
    double weight = 0.0; // area of the XY part of the element's "BBoxUV"
  };

  // Sorts the entries by decreasing weight; entries of equal weight keep their order.
  void SortByDecreasingWeight();
  // The next mutation: the next permutation, in lexicographic order of the weights read from the
  // last entry to the first, so the first mutations reorder the largest elements at the head and
  // orders that only exchange equal weights are skipped. False, the order unchanged, when there is
  // none (or fewer than two entries).
  bool NextOrder();

  std::vector<CWeigtedID> entries;
};

}
