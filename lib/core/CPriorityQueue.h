#pragma once

#include <queue>
#include <vector>

namespace NJIX {

// A queue entry {key, id} that is also the queue's ordering: an entry comes after another when its
// key is greater, so the lowest key is on top. Equal keys have no defined order.
template <class T>
struct CPriorityOperatorLower
{
  double Key = 0.0;
  T ID{};

  CPriorityOperatorLower() = default;
  CPriorityOperatorLower(double key, T id) : Key(key), ID(id) {}

  bool operator()(const CPriorityOperatorLower& a, const CPriorityOperatorLower& b) const { return a.Key > b.Key; }
};

// Binary heap of Op entries over a growable array, Op being both the entry and the comparison (the
// lowest key on top with CPriorityOperatorLower). An id may be queued several times and keys are
// never changed in place: a search pushes a new entry when a distance improves and skips the stale
// ones as they come up. push and pop cost O(log n), top and empty O(1).
template <class T, class Op = CPriorityOperatorLower<T>>
class CPriorityQueue : public std::priority_queue<Op, std::vector<Op>, Op>
{
public:
  CPriorityQueue() = default;

  // Queues {key, id}.
  void push(double key, T id) { this->emplace(key, id); }
  using std::priority_queue<Op, std::vector<Op>, Op>::push;
  // Empties the queue, keeping its storage for the next search.
  void clear() { this->c.clear(); }
};

}
