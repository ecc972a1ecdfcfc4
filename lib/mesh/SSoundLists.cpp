/*
 * Checks the triangles, edges and polygons of a mesh for consistent topology, splitting each kind
 * into blocks. TrisSoundPlain has to come before EdgesSoundPlain, since it completes the
 * triCorners from which the edge check reads the winding. An unsound element sets the caller's
 * fails flag, which makes the loops of every block stop early. A flag already set on entry
 * therefore makes a check return false without examining anything.
 */
#include "lib/mesh/SSoundLists.h"

#include "lib/mesh/NTopoTools.h"
#include "lib/mesh/SPlainFans.h"

namespace NJIX {

bool TrisSoundPlain(SSoundLists& lists, std::atomic<bool>& fails)
{
  NTopo::ForBlocks(lists.TrisNB(), [&](std::size_t, std::size_t begin, std::size_t end) {
    // Relaxed order is enough here: the flag only cuts work short and no other data is read on the
    // strength of it.
    for (std::size_t triID = begin; triID < end && !fails.load(std::memory_order_relaxed); ++triID) {
      const unsigned int* sides = lists.triEdges.data() + 3 * triID;
      bool sound = true;
      // The ranges of all three sides come first, because the corner loop indexes edgeVerts with
      // them.
      for (unsigned int k = 0; k < 3 && sound; ++k)
        sound = lists.EdgeInRange(sides[k]);
      for (unsigned int k = 0; k < 3 && sound; ++k) {
        // CTriUV::DoGetVertID: the end shared by sides k - 1 and k.
        const unsigned int a0 = lists.edgeVerts[2 * std::size_t(sides[(k + 2) % 3])];
        const unsigned int a1 = lists.edgeVerts[2 * std::size_t(sides[(k + 2) % 3]) + 1];
        const unsigned int b0 = lists.edgeVerts[2 * std::size_t(sides[k])];
        const unsigned int b1 = lists.edgeVerts[2 * std::size_t(sides[k]) + 1];
        // Sides (4, 7), (7, 2), (2, 4) give corners 4, 7, 2: for k = 0 the previous side is (2,
        // 4), and its second end equals the first end of (4, 7). Side k thus runs from corner k to
        // corner k + 1, as PlainCtdType expects.
        const unsigned int corner = a0 == b0 ? a0 : b0 == a1 ? b0 : a0 == b1 ? a0 : a1 == b1 ? a1 : NO_PRIM_ID;
        unsigned int& kept = lists.triCorners[3 * triID + k];
        sound = corner != NO_PRIM_ID && (kept == NO_PRIM_ID || kept == corner);
        // Written even on a mismatch, so triCorners is meaningful only if the check succeeds. Each
        // triangle writes its own three slots.
        kept = corner;
      }
      if (!sound)
        fails = true;
    }
  });
  return !fails.load();
}

bool EdgesSoundPlain(const SSoundLists& lists, std::atomic<bool>& fails)
{
  NTopo::ForBlocks(lists.EdgesNB(), [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t edgeID = begin; edgeID < end && !fails.load(std::memory_order_relaxed); ++edgeID) {
      const unsigned int count = lists.edgeStart[edgeID + 1] - lists.edgeStart[edgeID];
      const unsigned int* tris = lists.edgeTris.data() + lists.edgeStart[edgeID];
      bool sound = count == 1 || count == 2;
      // PlainCtdType indexes triCorners by triangle id without a range check, so the ids are
      // tested here.
      for (unsigned int k = 0; k < count && sound; ++k)
        sound = tris[k] < lists.TrisNB();
      if (sound && count == 2) {
        // CEdgeUV::BadTriOrientation.
        const int first = PlainCtdType(lists.edgeVerts, lists.triCorners, unsigned(edgeID), tris[0]);
        const int second = PlainCtdType(lists.edgeVerts, lists.triCorners, unsigned(edgeID), tris[1]);
        const bool firstForward = first >= 0 && first <= 2;
        const bool secondForward = second >= 0 && second <= 2;
        // If both triangles contain the edge, they must run it in opposite directions: types 1 and
        // 4 pass, 0 and 2 fail. If one or both give -1, the pair passes only when the other runs
        // it forward.
        const bool bad = first >= 0 && second >= 0 ? firstForward == secondForward : !firstForward && !secondForward;
        sound = !bad;
      }
      // The frontier bit is tested for a lone triangle only; an edge with two triangles passes
      // whatever its bit says.
      if (sound && count == 1)
        sound = lists.edgeFrontier[edgeID] != 0;
      if (!sound)
        fails = true;
    }
  });
  return !fails.load();
}

bool PolysSoundPlain(const SSoundLists& lists, std::atomic<bool>& fails)
{
  NTopo::ForBlocks(lists.PolysNB(), [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t polyID = begin; polyID < end && !fails.load(std::memory_order_relaxed); ++polyID) {
      const unsigned int* sides = lists.polyEdges.data() + lists.polyStart[polyID];
      const unsigned int count = lists.polyStart[polyID + 1] - lists.polyStart[polyID];
      bool sound = true;
      for (unsigned int k = 0; k < count && sound; ++k)
        sound = lists.EdgeInRange(sides[k]);
      for (unsigned int k = 0; k < count && sound; ++k) {
        // CPolyUV::CornerOf: an end of the previous side on this side.
        const std::size_t previous = sides[(k + count - 1) % count], current = sides[k];
        // Adding count before subtracting 1 keeps the unsigned index from wrapping, so side 0 is
        // compared with the last side.
        const unsigned int c0 = lists.edgeVerts[2 * current], c1 = lists.edgeVerts[2 * current + 1];
        const unsigned int p0 = lists.edgeVerts[2 * previous], p1 = lists.edgeVerts[2 * previous + 1];
        sound = p0 == c0 || p0 == c1 || p1 == c0 || p1 == c1;
        bool owned = false;
        // The triangle id is compared with TrisNB before it indexes triPolys, so this loop does
        // not depend on EdgesSoundPlain having run.
        for (unsigned int i = lists.edgeStart[current]; i < lists.edgeStart[current + 1] && !owned; ++i)
          owned = lists.edgeTris[i] < lists.TrisNB() && lists.triPolys[lists.edgeTris[i]] == polyID;
        sound = sound && owned;
      }
      if (!sound)
        fails = true;
    }
  });
  // Read after the blocks, so one unsound polygon in any of them decides the result.
  return !fails.load();
}

}
