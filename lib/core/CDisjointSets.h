#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace NJIX {

// Disjoint sets of the indices 0..Size()-1 (union-find with path halving), for grouping items that
// a list of pairs ties together: the fans of edges around a point, coordinates tied to move as one,
// patches joined by crossings. Parents is the array of parent links, a std::vector by default or a
// CMVector where small sets are made in a hot loop. Each set's root is its smallest member, so that
// roots do not depend on the order of the joins. Root and Unite cost near O(1) amortised.
template <class Parents = std::vector<std::uint32_t>>
class CDisjointSets
{
public:
  using Index = typename Parents::value_type;

  // Construction
  CDisjointSets() = default;
  explicit CDisjointSets(std::size_t n) { Reset(n); }

  // Queries
  std::size_t Size() const { return m_Parent.size(); }

  // Operations
  // n sets of one index each; keeps the storage of the sets before.
  void Reset(std::size_t n)
  {
    m_Parent.resize(n);
    for (std::size_t k = 0; k < n; ++k)
      m_Parent[k] = Index(k);
  }
  // A new set of one index, Size() before the call; that index.
  Index Add()
  {
    const auto k = Index(m_Parent.size());
    m_Parent.push_back(k);
    return k;
  }
  // The root of k's set (its smallest member); k must be below Size(). Shortens the links on its way.
  Index Root(Index k)
  {
    while (m_Parent[k] != k) {
      m_Parent[k] = m_Parent[m_Parent[k]];
      k = m_Parent[k];
    }
    return k;
  }
  // Joins the sets of a and b; false when they were one already.
  bool Unite(Index a, Index b)
  {
    a = Root(a);
    b = Root(b);
    if (a == b)
      return false;
    if (b < a)
      m_Parent[a] = b;
    else
      m_Parent[b] = a;
    return true;
  }

private:
  Parents m_Parent;
};

}
