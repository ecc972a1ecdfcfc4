#pragma once

#include "lib/flatten/CFVector.h"
#include "lib/geometry/GeoTools.h"

#include <array>
#include <set>
#include <unordered_set>
#include <vector>

namespace NJIX {

class CSubMesh;

// Limits a solver step so that it creates no new flipped triangle and no new crossing or near
// contact of the island's border: the straight path from the start positions to the proposed ones
// is sampled at ten points, the farthest fault-free fraction is kept, and the vertices of the
// faults met are reported as groups that the next step moves rigidly. Used by the least-squares
// placement of flattened angles and after every solve of the isometric loop.
//
// Positions are solver vectors: u of island-local vertex v at 2v, its v at 2v + 1; any further
// entries ride along with the interpolation.
namespace NBijectiveKeeper {

enum BIJKEEPER_MODES : unsigned int {
  BIJKEEPER_FUSE_GROUPS = 1,       // merge the fault groups into the caller's group list
  BIJKEEPER_TRIANGLE_FLIPS = 2,    // test for new flipped triangles
  BIJKEEPER_BORDER_CROSSINGS = 4,  // test for new border crossings and near contacts
  BIJKEEPER_KEEP_SCANNING = 8,     // sample on after a faulty sample and do not shrink the result
};

// Pairs (a, b) of border side indices, (a, b) and (b, a) being one key. Sides are numbered over
// the island's border loops one after the other, the opening first (see CBorderLoops).
using CPairSet = NGeo::CPairSymSet;
// Island-local triangle ids.
using CFlipSet = std::unordered_set<unsigned int>;
// Groups of island-local vertex ids, each moved as one piece by the next solver step.
using CGroupList = std::vector<std::unordered_set<unsigned int>>;

// Every border loop of an island as island-local vertex ids in walk order, the opening first and
// then the other loops in the order of their start edges. Side s of the whole numbering joins
// vertex s of its loop to the next one, the last vertex back to the first.
struct CBorderLoops
{
  std::vector<unsigned int> verts;     // all loops one after the other
  std::vector<unsigned int> loopStart; // one entry per loop + 1: the loops' ranges in verts

  unsigned int SidesNB() const { return unsigned(verts.size()); }
  unsigned int LoopOf(unsigned int side) const;
  // The two end vertices of a side.
  unsigned int SideBegin(unsigned int side) const { return verts[side]; }
  unsigned int SideEnd(unsigned int side) const;
};

// The loops of the island; empty for an island without border.
CBorderLoops BorderLoops(const CSubMesh& island);

// What the keeper reads of an island, gathered once for a loop that calls it at every step: the
// triangles' corners, the border loops and the vertex pairs ThresholdLimit measures.
struct CIslandShape
{
  std::vector<std::array<unsigned int, 3>> corners;
  CBorderLoops loops;
  std::vector<unsigned int> borderVerts;                    // ends of the frontier edges
  std::vector<std::pair<unsigned int, unsigned int>> chords; // inner edges joining two border parts
};
// withBorder false leaves the border parts empty (for a keeper that does not test the border).
CIslandShape IslandShape(const CSubMesh& island, bool withBorder = true);
// The same with the island's corners already gathered (CIsomap::TriCorners).
CIslandShape IslandShape(const CSubMesh& island, bool withBorder, std::vector<std::array<unsigned int, 3>> corners);
// The shape a keeper of this room space reads. Its contact threshold is min(roomSpace, 0.7 ×
// ThresholdLimit), and ThresholdLimit is never negative at finite positions: with a room space
// of 0 or less (the default) the threshold is the room space itself, and the chords and border box vertices (a walk
// over every edge record) are left out.
CIslandShape KeeperShape(const CSubMesh& island, double roomSpace);
// The same over the island's corners (CIsomap::TriCorners) gathered already.
CIslandShape KeeperShape(const CSubMesh& island, std::vector<std::array<unsigned int, 3>> corners, double roomSpace);
double ThresholdLimit(const CIslandShape& shape, const CFVector& x);

// Upper bound of the contact threshold at positions x: the smaller of the shortest chord between
// two border vertices (an inner edge, not a diagonal) and 0.1 × the smaller side of the border's
// box; 0 without border edges.
double ThresholdLimit(const CSubMesh& island, const CFVector& x);

// Replaces the content of pairs with the pairs of non-adjacent border sides that cross, or that
// come closer than threshold (sides of one loop only when at least four sides apart along it),
// over every border loop, the side closing each loop included. Returns the number of pairs.
// Found through a uniform grid: cost about linear in the border size.
unsigned int BorderIntersection(const CSubMesh& island, const CFVector& x, CPairSet& pairs, double threshold);
unsigned int BorderIntersection(const CBorderLoops& loops, const CFVector& x, CPairSet& pairs, double threshold);

// Replaces the content of flips with the island triangles whose UV winding at x is clockwise
// (an exactly degenerate triangle is not flipped). Returns their number.
unsigned int TriangleFlips(const CSubMesh& island, const CFVector& x, CFlipSet& flips);
unsigned int TriangleFlips(const CIslandShape& shape, const CFVector& x, CFlipSet& flips);

// Merges the new groups and the existing ones: groups linked by a chain of shared vertices become
// one, the others stay apart; groups ends up with one set per linked component, in the order the
// components were first met (new groups first).
void GroupsFusion(const std::vector<std::vector<unsigned int>>& newGroups, CGroupList& groups);

// Moves x from x0 toward xT by the largest of the fractions 0, 1/9, ..., 1 that creates no fault
// absent from refPairs / refFlips (scaled by 0.8 after a fault unless KEEP_SCANNING), fuses the
// fault groups into groups when asked, and returns the fraction taken. The contact threshold is
// min(roomSpace, 0.7 × ThresholdLimit at xT). x gets x0's size.
double BijectiveKeeper(const CSubMesh& island, CFVector& x, const CFVector& xT, const CFVector& x0, CGroupList& groups,
                       const CPairSet& refPairs, double roomSpace, const CFlipSet& refFlips, unsigned int modes);
// The same over a prepared shape of the island (equal results); large islands are sampled on
// worker threads.
double BijectiveKeeper(const CIslandShape& shape, CFVector& x, const CFVector& xT, const CFVector& x0,
                       CGroupList& groups, const CPairSet& refPairs, double roomSpace, const CFlipSet& refFlips,
                       unsigned int modes);

}

}
