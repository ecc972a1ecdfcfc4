/*
 * Brings an island's vertex, edge and polygon lists up to date after a local mesh edit by
 * replaying only the tail of a stack-driven walk over its triangles. FirstChangedPop finds the
 * earliest walk position whose pushes differ, GatherSuffix copies the tail from there together
 * with the stack as it stood, WalkSuffix replays it, and ListsInPlace merges the new order into
 * the old lists. They run in that order, each on the previous one's result. Tail triangles are
 * named by slot, their old position minus `from`. A false return or a cleared `fits` means the
 * data did not match and the outputs must not be used.
 */
#include "lib/islands/SIslandWalk.h"

#include "lib/core/NParallel.h"
#include "lib/islands/CIDBits.h"
#include "lib/mesh/NTopoTools.h"

#include <algorithm>
#include <cstdint>

namespace NJIX {

// Border edges and edges with more than two triangles succeed with NO_PRIM_ID, so the walk does
// not cross them. False is kept for an inconsistent record: a two-triangle edge that does not name
// triID.
bool TriAcross(const CEdgeUV& edge, unsigned int triID, unsigned int& across)
{
  across = NO_PRIM_ID;
  if (edge.GetTrisNB() != 2)
    return true;
  const unsigned int a = edge.GetTriID(0);
  const unsigned int b = edge.GetTriID(1);
  if (a != triID && b != triID)
    return false;
  // An edge naming the same triangle twice leads nowhere new, so `across` stays NO_PRIM_ID.
  if (a != b)
    across = a == triID ? b : a;
  return true;
}

// out[k] is the triangle across side k, in the triangle's own side order. That order matters,
// because it decides the order of pushes. On false, `out` may be partly written.
bool SidesOf(const CMeshUV& mesh, unsigned int triID, SSides& out)
{
  if (triID >= mesh.GetTrisNB())
    return false;
  const CTriUV& tri = mesh.GetTri(triID);
  for (unsigned int k = 0; k < 3; ++k) {
    const unsigned int edgeID = tri.GetEdgeID(k);
    if (edgeID >= mesh.GetEdgesNB() || !TriAcross(mesh.GetEdge(edgeID), triID, out[k]))
      return false;
  }
  return true;
}

namespace {

// A corner read without filling the corner cache (workers only read records).
unsigned int CornerOf(const CTriUV& tri, unsigned int c)
{
  return tri.VertCacheFilled() ? tri.GetVertID(c) : tri.DoGetVertID(c);
}

}

// Returns the lowest old position whose triangle now pushes something else, or the walk's length
// when none does, which leaves an empty tail. `fits` is only ever cleared here, so the caller sets
// it to true first; on a mismatch the returned 0 has no meaning.
unsigned int FirstChangedPop(const SIslandWalk& walk, const std::vector<unsigned int>& editVerts, bool& fits)
{
  std::vector<unsigned int> candidates = NTopo::TrisAroundVerts(walk.mesh, editVerts);
  // Triangles recorded before the edit are added because they may no longer touch an edited
  // vertex, yet their sides may have changed.
  candidates.insert(candidates.end(), walk.before.tris.begin(), walk.before.tris.end());
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  unsigned int first = unsigned(walk.order.size());
  for (const unsigned int triID : candidates) {
    SSides before{}, now{};
    if (triID >= walk.order.size() || !walk.OldSides(triID, before) || !SidesOf(walk.mesh, triID, now)) {
      fits = false;
      return 0;
    }
    const unsigned int pos = walk.OldPos(triID);
    // A position at or past the best one found cannot lower the minimum, so the two Pushes calls
    // are spared.
    if (before == now || pos >= first)
      continue;
    // Different sides alone do not end the unchanged part; only a different outcome of Pushes at
    // that position does.
    if (walk.Pushes(before, pos, fits) != walk.Pushes(now, pos, fits))
      first = pos;
  }
  return first;
}

// Reads everything the replay needs in parallel. Each worker writes only the entries of its own
// slots and its own `pushed` list, so no locks are needed. The stack at `from` is derived rather
// than replayed: it holds the tail triangles that were pushed by a pop before `from`.
bool GatherSuffix(const SIslandWalk& walk, unsigned int from, SSuffix& out)
{
  const CMultiMeshUV& mesh = walk.mesh;
  const std::size_t count = walk.order.size() - from;
  out.from = from;
  out.across.assign(3 * count, NO_PRIM_ID);
  out.corners.assign(3 * count, NO_PRIM_ID);
  out.sides.assign(3 * count, NO_PRIM_ID);
  out.polys.assign(count, NO_PRIM_ID);
  struct SPushed
  {
    std::uint64_t when;
    unsigned int slot;
  };
  // One list per block, indexed by block number, so ForBlocks must not make more than 64 blocks.
  std::vector<std::vector<SPushed>> pushed(64);
  std::atomic<bool> fits{true};
  const unsigned int triCount = mesh.GetTrisNB();
  const std::size_t blocks = NTopo::ForBlocks(count, [&](std::size_t b, std::size_t begin, std::size_t end) {
    bool ok = true;
    for (std::size_t slot = begin; slot < end && ok; ++slot) {
      // The records lie anywhere in the arrays: the triangle two steps ahead, its edges one step.
      if (slot + 2 * kFloodAhead < end && walk.order[from + slot + 2 * kFloodAhead] < triCount)
        __builtin_prefetch(&mesh.GetTri(walk.order[from + slot + 2 * kFloodAhead]));
      if (slot + kFloodAhead < end && walk.order[from + slot + kFloodAhead] < triCount) {
        const CTriUV& ahead = mesh.GetTri(walk.order[from + slot + kFloodAhead]);
        for (unsigned int k = 0; k < 3; ++k)
          if (ahead.GetEdgeID(k) < mesh.GetEdgesNB())
            __builtin_prefetch(&mesh.GetEdge(ahead.GetEdgeID(k)));
      }
      const unsigned int triID = walk.order[from + slot];
      SSides now{};
      if (triID >= triCount || !SidesOf(mesh, triID, now)) {
        ok = false;
        break;
      }
      const CTriUV& tri = mesh.GetTri(triID);
      for (unsigned int k = 0; k < 3; ++k) {
        // Neighbours are stored as old positions, so WalkSuffix can tell the unchanged part from
        // the tail by one comparison, without the mesh.
        out.across[3 * slot + k] = now[k] == NO_PRIM_ID ? NO_PRIM_ID : walk.OldPos(now[k]);
        out.sides[3 * slot + k] = tri.GetEdgeID(k);
        out.corners[3 * slot + k] = CornerOf(tri, k);
        if (out.corners[3 * slot + k] >= mesh.GetVertsNB())
          ok = false;
      }
      out.polys[slot] = tri.GetPolyID();
      if (out.polys[slot] >= mesh.GetPolysNB())
        ok = false;
      // The walk's first triangle has no pusher. Key 0 puts it at the bottom of the stack; it is
      // met here only when `from` is 0.
      if (triID == walk.order.front()) {
        pushed[b].push_back({0, unsigned(slot)});
        continue;
      }
      // Sides before the edit: the same away from it.
      SSides was = now;
      // The binary search relies on before.tris being sorted, with before.across running parallel
      // to it. The old sides are needed because the pushes before `from` happened in the old walk.
      const auto recorded = std::lower_bound(walk.before.tris.begin(), walk.before.tris.end(), triID);
      if (recorded != walk.before.tris.end() && *recorded == triID)
        was = walk.before.across[std::size_t(recorded - walk.before.tris.begin())];
      // A triangle is pushed by whichever neighbour was popped first, so the lowest neighbour
      // position names its pusher. NO_PRIM_ID must compare greater than every position for the
      // minimum to work.
      unsigned int firstPos = NO_PRIM_ID;
      for (const unsigned int other : was)
        if (other != NO_PRIM_ID)
          firstPos = std::min(firstPos, walk.OldPos(other));
      // Its pusher lies in the tail itself, so the triangle was not yet on the stack at `from`;
      // the replay will push it.
      if (firstPos >= from)
        continue;
      SSides pusher{};
      if (!walk.OldSides(walk.order[firstPos], pusher)) {
        ok = false;
        break;
      }
      // When two sides lead to the same triangle, the first one made the push, and find returns
      // that one. A result of 3 means the pusher does not know the triangle, so the records
      // disagree.
      const unsigned int side = unsigned(std::find(pusher.begin(), pusher.end(), triID) - pusher.begin());
      if (side >= 3) {
        ok = false;
        break;
      }
      // The key orders pushes by the pusher's position, then by side; the factor 4 leaves room for
      // sides 0 to 2. A pusher at position 4 and side 2 give (4 + 1) * 4 + 2 = 22, below the 24 of
      // position 5, side 0.
      pushed[b].push_back({(std::uint64_t(firstPos) + 1) * 4 + side, unsigned(slot)});
    }
    if (!ok)
      fits = false;
  });
  if (!fits.load())
    return false;
  std::vector<SPushed> all;
  for (std::size_t b = 0; b < blocks; ++b)
    all.insert(all.end(), pushed[b].begin(), pushed[b].end());
  // Blocks finish with their entries in slot order, not push order. Ascending keys put the oldest
  // push at the bottom, so the back of the stack is what the walk pops next.
  std::sort(all.begin(), all.end(), [](const SPushed& a, const SPushed& b) { return a.when < b.when; });
  out.stack.clear();
  for (const SPushed& entry : all)
    out.stack.push_back(entry.slot);
  return true;
}

// Writes the tail's slots to `popped` in their new order. False when some slot is never reached,
// for instance because the edit cut the island in two; `popped` is then no full permutation.
bool WalkSuffix(const SSuffix& suffix, std::vector<unsigned int>& popped)
{
  const std::size_t count = suffix.polys.size();
  std::vector<char> marked(count, 0);
  std::vector<unsigned int> stack = suffix.stack;
  for (const unsigned int slot : stack)
    marked[slot] = 1;
  popped.clear();
  popped.reserve(count);
  while (!stack.empty()) {
    const unsigned int slot = stack.back();
    stack.pop_back();
    popped.push_back(slot);
    for (unsigned int k = 0; k < 3; ++k) {
      const unsigned int pos = suffix.across[3 * std::size_t(slot) + k];
      // Triangles popped before `from` are marked.
      if (pos == NO_PRIM_ID || pos < suffix.from)
        continue;
      const unsigned int other = pos - suffix.from;
      if (marked[other] != 0)
        continue;
      // Marking at the push, not at the pop, keeps a triangle from entering the stack twice. Sides
      // are pushed 0, 1, 2, so the one across side 2 is popped first.
      marked[other] = 1;
      stack.push_back(other);
    }
  }
  return popped.size() == count;
}

namespace {

// The first index at or after which every entry of list[0, end) not struck has a key of at least
// `bound`, by bisection (keys ascend along the list); end when none has.
template <class TStruck, class TKey>
std::size_t FirstKeyAtLeast(const std::vector<unsigned int>& list, std::size_t end, const TStruck& struck,
                            const TKey& key, std::uint64_t bound)
{
  // Struck entries have no usable old key, so the probe slides right to the next one that has.
  // With keys 0, struck, 7, 9 and bound 5, index 2 passes, index 1 finds only struck entries below
  // 2, index 0 fails, and the result is 2.
  std::size_t low = 0, high = end, best = end;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    std::size_t at = mid;
    while (at < high && struck(list[at]))
      ++at;
    if (at == high) {
      // Nothing in [mid, high) has a key, so that half says nothing and the search goes on to its
      // left.
      high = mid;
    } else if (key(list[at]) >= bound) {
      best = at;
      high = mid;
    } else {
      low = at + 1;
    }
  }
  return best;
}

// One list of the island after the edit, as the whole rebuild makes it (elements by first use in
// walk order, three per triangle for corners and sides, one for polygons): the old list's part met
// before position `from` of the walk (old keys below `bound`) stays, less the struck elements; the
// changed elements met there come back at their new keys; the elements the new walk meets first
// after it follow, in that order. `ofSlot` gives the slots' elements (`per` each) in walk order.
// False when the list does not hold each of the `count` elements once.
template <class TOldKey, class TNewKey>
bool ListInPlace(const std::vector<unsigned int>& oldList, const std::vector<unsigned int>& struck,
                 const std::vector<unsigned int>& changed, std::uint64_t bound, const TOldKey& oldKey,
                 const TNewKey& newKey, const std::vector<unsigned int>& ofSlot, unsigned int per,
                 const std::vector<unsigned int>& popped, unsigned int count, std::vector<unsigned int>& out)
{
  // Struck ids as bits: the kept part asks once per entry. An id past the end went with the edit.
  CIDBits struckBits(count);
  for (const unsigned int id : struck)
    if (id < count)
      struckBits.Claim(id);
  // Ids at or past `count` are tested first, as the bit set only covers ids below it.
  const auto isStruck = [&](unsigned int id) { return id >= count || struckBits.Has(id); };
  const std::size_t kept = FirstKeyAtLeast(oldList, oldList.size(), isStruck, oldKey, bound);
  // The changed elements first met before `from`, each with the index of the old entry it goes before.
  struct SBack
  {
    std::size_t before;
    std::uint64_t key;
    unsigned int id;
  };
  std::vector<SBack> back;
  for (const unsigned int id : changed) {
    const std::uint64_t key = newKey(id);
    // Bounding by key + 1 finds the first kept entry with a strictly greater key. Changed elements
    // whose new key reaches `bound` are left out here; the replayed tail brings them in.
    if (key < bound)
      back.push_back({FirstKeyAtLeast(oldList, kept, isStruck, oldKey, key + 1), key, id});
  }
  std::sort(back.begin(), back.end(), [](const SBack& a, const SBack& b) { return a.key < b.key; });
  CIDBits seen(count);
  out.clear();
  out.reserve(count);
  // The first occurrence wins, so a corner shared with the kept part or with an earlier tail
  // triangle is not listed again.
  auto take = [&](unsigned int id) {
    if (id < count && seen.Claim(id))
      out.push_back(id);
  };
  std::size_t next = 0;
  for (std::size_t at = 0; at < kept; ++at) {
    for (; next < back.size() && back[next].before <= at; ++next)
      take(back[next].id);
    if (!isStruck(oldList[at]))
      take(oldList[at]);
  }
  // Elements whose key exceeds that of every kept entry have `before` equal to `kept`, so the
  // merge loop did not reach them.
  for (; next < back.size(); ++next)
    take(back[next].id);
  for (const unsigned int slot : popped)
    for (unsigned int k = 0; k < per; ++k)
      take(ofSlot[std::size_t(slot) * per + k]);
  // Since entries are distinct and below `count`, equal size proves that each id is present. A
  // struck element that neither `changed` nor the tail brings back makes the list short and gives
  // false.
  return out.size() == count;
}

// Ids of a kind the removals of the log named, before or after a move.
std::vector<unsigned int> LoggedIDs(const std::vector<CMeshUV::SRemoval>& log, PRIMTYPES kind)
{
  std::vector<unsigned int> ids;
  for (const CMeshUV::SRemoval& removal : log)
    if (removal.kind == kind) {
      ids.push_back(removal.id);
      if (removal.movedFrom != NO_PRIM_ID)
        ids.push_back(removal.movedFrom);
    }
  return ids;
}

void SortUnique(std::vector<unsigned int>& ids)
{
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

}

// Fills lists[0] with vertices, lists[1] with edges and lists[2] with polygons, and hands
// changedEdges back to the caller. `popped` must be the full permutation of a successful
// WalkSuffix. The lists are checked against the counts of the whole mesh, so island 0 has to hold
// all of its elements.
bool ListsInPlace(const SIslandWalk& walk, unsigned int from, const SSuffix& suffix,
                  const std::vector<unsigned int>& popped, const std::vector<unsigned int>& editVerts,
                  const std::vector<CMeshUV::SRemoval>& log, std::array<std::vector<unsigned int>, 3>& lists,
                  std::vector<unsigned int>& changedEdges)
{
  const CMultiMeshUV& mesh = walk.mesh;
  std::vector<unsigned int> rankOf(popped.size());
  for (std::size_t k = 0; k < popped.size(); ++k)
    rankOf[popped[k]] = unsigned(k);
  // Positions before `from` are the same in both walks. With from = 10 and popped = {2, 0, 1}, the
  // triangle at old position 12 moves to 10, and the one at 10 moves to 11.
  const auto newPos = [&](unsigned int triID) {
    const unsigned int pos = walk.OldPos(triID);
    return pos < from ? pos : from + rankOf[pos - from];
  };
  const CSubMesh& island = mesh.GetSubMesh(0);
  // Corner and side keys are position * 3 + index, so this is the smallest key the tail can give.
  const std::uint64_t bound = std::uint64_t(from) * 3;
  std::vector<unsigned int> changedVerts;
  for (const unsigned int vertexID : editVerts)
    if (vertexID < mesh.GetVertsNB())
      changedVerts.push_back(vertexID);
  SortUnique(changedVerts);
  std::vector<unsigned int> struckVerts = LoggedIDs(log, PRIMTYPE_VERT);
  struckVerts.insert(struckVerts.end(), changedVerts.begin(), changedVerts.end());
  SortUnique(struckVerts);
  changedEdges.clear();
  for (const unsigned int vertexID : changedVerts)
    for (const unsigned int edgeID : mesh.GetVert(vertexID).GetEdgeIDs())
      if (edgeID < mesh.GetEdgesNB())
        changedEdges.push_back(edgeID);
  SortUnique(changedEdges);
  std::vector<unsigned int> struckEdges = LoggedIDs(log, PRIMTYPE_EDGE);
  struckEdges.insert(struckEdges.end(), changedEdges.begin(), changedEdges.end());
  SortUnique(struckEdges);

  // The first corner (side) slot of an element over its triangles, by a position function.
  const auto vertKey = [&](unsigned int vertexID, const auto& position) {
    // The largest value stands for an element without triangles, which therefore never counts as
    // met before `from`.
    std::uint64_t key = ~std::uint64_t(0);
    for (const unsigned int edgeID : mesh.GetVert(vertexID).GetEdgeIDs()) {
      const CEdgeUV& edge = mesh.GetEdge(edgeID);
      for (unsigned int k = 0; k < edge.GetTrisNB(); ++k) {
        const CTriUV& tri = mesh.GetTri(edge.GetTriID(k));
        for (unsigned int c = 0; c < 3; ++c)
          if (CornerOf(tri, c) == vertexID)
            key = std::min(key, std::uint64_t(position(edge.GetTriID(k))) * 3 + c);
      }
    }
    return key;
  };
  const auto edgeKey = [&](unsigned int edgeID, const auto& position) {
    std::uint64_t key = ~std::uint64_t(0);
    const CEdgeUV& edge = mesh.GetEdge(edgeID);
    for (unsigned int k = 0; k < edge.GetTrisNB(); ++k) {
      const CTriUV& tri = mesh.GetTri(edge.GetTriID(k));
      for (unsigned int c = 0; c < 3; ++c)
        if (tri.GetEdgeID(c) == edgeID)
          key = std::min(key, std::uint64_t(position(edge.GetTriID(k))) * 3 + c);
    }
    return key;
  };
  const auto oldPos = [&](unsigned int triID) { return walk.OldPos(triID); };
  // One buffer reused by every polyKey call, so polyKey must not be called from several threads at
  // once.
  std::vector<unsigned int> polyTris;
  const auto polyKey = [&](unsigned int polyID) {
    mesh.GetPoly(polyID).GetTriIDs(polyTris);
    std::uint64_t key = ~std::uint64_t(0);
    for (const unsigned int triID : polyTris)
      if (triID < mesh.GetTrisNB())
        key = std::min(key, std::uint64_t(walk.OldPos(triID)));
    return key;
  };
  // No polygon is struck or re-placed, so the old position serves as the key on both sides. With
  // one entry per triangle the bound is `from` itself, not three times it.
  const std::vector<unsigned int> none;
  if (!ListInPlace(
        island.GetVertSubIDToGlobID(), struckVerts, changedVerts, bound,
        [&](unsigned int id) { return vertKey(id, oldPos); }, [&](unsigned int id) { return vertKey(id, newPos); },
        suffix.corners, 3, popped, mesh.GetVertsNB(), lists[0]) ||
      !ListInPlace(
        island.GetEdgeSubIDToGlobID(), struckEdges, changedEdges, bound,
        [&](unsigned int id) { return edgeKey(id, oldPos); }, [&](unsigned int id) { return edgeKey(id, newPos); },
        suffix.sides, 3, popped, mesh.GetEdgesNB(), lists[1]) ||
      !ListInPlace(island.GetPolySubIDToGlobID(), none, none, from, polyKey, polyKey, suffix.polys, 1, popped,
                   mesh.GetPolysNB(), lists[2]))
    return false;
  return true;
}

}
