#pragma once

#include "lib/flatten/NInjectiveRelaxDetail.h"

#include "lib/core/CBox3D.h"

namespace NJIX::NInjectiveRelax::Detail {

// The island's triangles around each vertex.
struct CIncidence
{
  std::vector<std::uint32_t> start, tris;
};

// A region's relax as a problem of its own: the triangles with a free corner, their corners and
// the border sides near them, renumbered; all but the region's vertices held.
struct CRegionProblem
{
  std::vector<std::uint32_t> island; // the island's id of each vertex
  std::vector<std::uint32_t> local;  // each island vertex's id here, -1 for none
  CShape shape;
  NBorderBarrier::CBorder border;
  CHeld held;
  CFVector y;
  // The box a border vertex of the island must lie in to be taken in (with its side).
  CBox2D reach;
};

// What a region's relax read of y: per round, the problem's vertices and its reach. A write to
// none of those vertices, by a border vertex moved outside every reach, leaves its result as it was.
struct CRegionFootprint
{
  std::vector<std::vector<std::uint32_t>> verts;
  std::vector<CBox2D> reaches;
};

// Rings up to which a region's start is sought thoroughly.
constexpr unsigned int kThoroughRings = 2 * kRegionRings;

CIncidence IncidenceOf(const CShape& shape, std::uint32_t n);

// The vertices where the border crosses itself at x: the ends of the sides that cross or touch,
// the vertices whose triangles turn a whole turn or more and the border vertices lying over the
// island's own triangles; sorted, unique.
std::vector<std::uint32_t> CrossingSeeds(const CShape& shape, const NBorderBarrier::CBorder& border, const CFVector& x,
                                         std::uint32_t n);

// The seeds and the vertices within `rings` triangle rings of them.
std::vector<char> RegionAround(const CShape& shape, const CIncidence& incidence, const std::vector<std::uint32_t>& seeds,
                               unsigned int rings, std::uint32_t n);

// The seeds grouped by the regions kRegionRings around them that meet, and by the crossings
// (two sides far apart along the border lying over each other): one side cannot be moved off
// the other while that one is held.
std::vector<std::vector<std::uint32_t>> SeedClusters(const CShape& shape, const CIncidence& incidence,
                                                     const NBorderBarrier::CBorder& border, const CFVector& x,
                                                     const std::vector<std::uint32_t>& seeds, std::uint32_t n);

// Whether every cluster's region finds a start (CanStart): the clusters' searches side by side on
// the pool (they read plain arrays only), those not begun skipped once one found none. A cluster
// that finds none of the usual starts is searched again with the stretch over material moved off
// it (PushedOffStart), and pushOff marks it (one entry per cluster).
bool EveryCanStart(const CShape& shape, const NBorderBarrier::CBorder& border, const NBijectiveKeeper::CBorderLoops& loops,
                   const CIncidence& incidence, const std::vector<std::vector<std::uint32_t>>& clusters, const CFVector& y,
                   std::uint32_t n, std::vector<char>& pushOff);

// Relaxes the vertices inside in y (2n positions at the rest scale), every other vertex held,
// from a start thorough or not (RegionStart), or with pushOff from the free border moved off the
// material it lies over (PushedOffStart). True, with y holding the result, when the region
// comes out without flip or crossing; y unchanged otherwise. started, when given, is set when a
// start was found. turnedOver, kept by the caller over the growing regions of one place, holds the
// free border over material (island ids, sorted) of the last region whose turned tip found no
// start: a larger region that lies over material along no more of its border than that one is not
// turned again (its tries would turn the same runs to about the same places, only with the held
// rim farther off, and the tries grow with the region: on seamed nefertiti-1m's island of 193,212
// triangles the third size alone took 5-7 s, for nothing).
bool RelaxRegion(const CShape& shape, const NBorderBarrier::CBorder& border, const NBijectiveKeeper::CBorderLoops& loops,
                 const CIncidence& incidence, const std::vector<char>& inside, bool thorough, bool pushOff, CFVector& y,
                 std::uint32_t n, CRegionReport& figures, bool* started = nullptr,
                 CRegionFootprint* footprint = nullptr, std::vector<std::uint32_t>* turnedOver = nullptr);

}
