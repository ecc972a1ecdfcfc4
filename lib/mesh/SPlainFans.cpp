/*
 * Orders the edges around one vertex by walking from triangle to triangle, then collects the
 * triangles between neighbouring edges, all on plain index lists. SortPlainFan first judges the
 * fan by how many triangles its edges have, then follows SPlainFans::Next. FillPlainFanTris
 * expects the order that walk produced, with the interior flag matching its outcome.
 */
#include "lib/mesh/SPlainFans.h"

#include <algorithm>

namespace NJIX {

int PlainCtdType(const CBigArray<unsigned int>& edgeVerts, const CBigArray<unsigned int>& triCorners,
                 unsigned int edgeID, unsigned int triID)
{
  const unsigned int a = edgeVerts[2 * std::size_t(edgeID)], b = edgeVerts[2 * std::size_t(edgeID) + 1];
  const unsigned int* corners = triCorners.data() + 3 * std::size_t(triID);
  // Side s runs from corner s to corner s + 1, so edge (5, 9) on corners 9, 5, 7 matches backward
  // at s = 0 and gives 3.
  for (unsigned int s = 0; s < 3; ++s) {
    const unsigned int from = corners[s], to = corners[(s + 1) % 3];
    if (from == a && to == b)
      return int(s);
    if (from == b && to == a)
      return int(s) + 3;
  }
  return -1;
}

EFanOutcome SortPlainFan(const SPlainFans& fans, unsigned int v, unsigned int* sorted)
{
  const unsigned int* list = fans.vertEdges.data() + fans.vertStart[v];
  const unsigned int count = fans.vertStart[std::size_t(v) + 1] - fans.vertStart[v];
  // This unsorted copy is the result when an edge has no triangle, because the walk is then
  // skipped.
  std::copy(list, list + count, sorted);
  if (count == 0)
    return kKeepProps;
  unsigned int borderEdges = 0;
  unsigned int start = NO_PRIM_ID;
  bool unsorted = false;
  bool fails = false;
  for (unsigned int k = 0; k < count && !unsorted && !fails; ++k) {
    const unsigned int tris = fans.TrisOf(list[k]);
    if (tris == 0)
      unsorted = true;
    else if (tris > 2)
      fails = true;
    else if (tris == 1) {
      ++borderEdges;
      unsigned int after = NO_PRIM_ID;
      // Only a border edge with a next edge around v can start the walk. If none has one, start
      // stays NO_PRIM_ID, nothing is walked and the outcome is kRecords.
      if (start == NO_PRIM_ID && !fans.Next(v, list[k], after))
        fails = true;
      else if (start == NO_PRIM_ID && after != NO_PRIM_ID)
        start = list[k];
    }
  }
  // A single open fan has two border edges and a closed one has none.
  if (fails || (!unsorted && (borderEdges > 2 || borderEdges == 1)))
    return kRecords;
  const bool interior = !unsorted && borderEdges == 0;
  if (!unsorted) {
    if (interior)
      start = list[0];
    unsigned int walked = 0;
    unsigned int current = start;
    for (unsigned int i = 0; i < count && current != NO_PRIM_ID && !fails; ++i) {
      sorted[walked++] = current;
      // Next takes the edge id by value, so current can be both input and output.
      if (i + 1 < count && !fans.Next(v, current, current))
        fails = true;
    }
    // IsReordering: the walk holds each listed id once.
    bool reorders = !fails && walked == count;
    // Count distinct ids, each found among count entries, can only be a permutation of the list.
    for (unsigned int i = 0; i < walked && reorders; ++i) {
      reorders = std::find(list, list + count, sorted[i]) != list + count &&
                 std::find(sorted, sorted + i, sorted[i]) == sorted + i;
    }
    if (!reorders)
      return kRecords;
  }
  return interior ? kInterior : kFrontier;
}

unsigned int FillPlainFanTris(const SPlainFans& fans, const unsigned int* sorted, unsigned int count, bool interior,
                              unsigned int* tris)
{
  // A closed fan also pairs its last edge with its first: four edges give four pairs, against
  // three in an open fan. Count must be at least 1, or count - 1 wraps.
  const unsigned int pairs = interior ? count : count - 1;
  const std::vector<unsigned int>& edgeTris = fans.edgeTris;
  unsigned int found = 0;
  for (unsigned int k = 0; k < pairs; ++k) {
    const unsigned int a = sorted[k], b = sorted[(k + 1) % count];
    bool shared = false;
    for (unsigned int i = fans.edgeStart[a]; i < fans.edgeStart[std::size_t(a) + 1] && !shared; ++i)
      for (unsigned int j = fans.edgeStart[b]; j < fans.edgeStart[std::size_t(b) + 1] && !shared; ++j)
        if (edgeTris[i] == edgeTris[j]) {
          // Only a match advances found, so a pair without a common triangle leaves no gap in
          // tris.
          tris[found++] = edgeTris[i];
          shared = true;
        }
  }
  return found;
}

}
