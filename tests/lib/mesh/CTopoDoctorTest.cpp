/*
 * Exercises a mesh repair that gives polygon corners fresh vertex copies wherever two polygons
 * share vertices in other than one continuous run. Most repair tests feed plain vectors of corner
 * ids through RunDoctor, which imports and then solves, and read the result back as loops and copy
 * sources. Those are compared with hand-written tables, with the slow search in ReferenceRepair,
 * and with the general rules in ExpectRepaired. Other tests look at the stages around the repair:
 * the edges built by the import, the input check, the progress reports, reuse of one doctor, and
 * the quick proof that a mesh needs no repair. Copies are numbered from the point count upwards,
 * so an id alone tells an imported vertex from a copy.
 */
#include "lib/mesh/CTopoDoctor.h"

#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using NJIX::CMVector;
using NJIX::CTopoDoctor;

namespace {

// The same marker appears in three roles below: the label of a corner that is not shared, the
// source of a vertex that is no copy, and the answer of an edge lookup that finds nothing.
constexpr unsigned NONE = NJIX::NO_PRIM_ID;

using CLoop = CMVector<4u, unsigned>;
using CLoops = std::vector<std::vector<unsigned>>;

// Results are turned into plain vectors so that EXPECT_EQ can compare them with braced lists and
// print both sides on failure.
template <unsigned N>
std::vector<unsigned> ToStd(const CMVector<N, unsigned>& v)
{
  return std::vector<unsigned>(v.begin(), v.end());
}

CLoop ToLoop(const std::vector<unsigned>& corners)
{
  CLoop loop;
  for (unsigned v : corners)
    loop.push_back(v);
  return loop;
}

std::vector<CLoop> ToLoops(const CLoops& polys)
{
  std::vector<CLoop> out;
  for (const auto& poly : polys)
    out.push_back(ToLoop(poly));
  return out;
}

// Imports and repairs the polygons as the mesh import does.
void RunDoctor(CTopoDoctor& doctor, unsigned pointCount, const CLoops& polys)
{
  NJIX::CProgress progress;
  doctor.ImportTopo(pointCount, ToLoops(polys), progress);
  doctor.TopoSolve();
}

// Polygons come out in import order, refused ones included, so index p here matches index p of the
// input.
CLoops Corners(const CTopoDoctor& doctor)
{
  CLoops out;
  for (const auto& poly : doctor.GetPolys())
    out.push_back(ToStd(poly.Get()));
  return out;
}

// Sources of the copies, in id order.
std::vector<unsigned> CopySources(const CTopoDoctor& doctor, unsigned pointCount)
{
  std::vector<unsigned> out;
  for (unsigned id = pointCount; id < doctor.GetVertsNB(); ++id)
    out.push_back(doctor.GetVert(id).GetSource());
  return out;
}

// Runs of shared vertices seen from p: the answer of IntersectionType, and whether any is shared.
struct SShare
{
  int runs = 0;
  // Answer 0 has two meanings, and this flag tells them apart. {0, 1, 2} gives 0 against {3, 4,
  // 5}, where nothing is shared, and also against {1, 2, 0}, where the whole loop is shared and
  // must be separated.
  bool shares = false;
};
SShare Share(const std::vector<unsigned>& p, const std::vector<unsigned>& q)
{
  // The polygons are built with a null first argument and belong to no doctor, so this relies on
  // IntersectionType reading nothing but the two corner loops.
  const CTopoDoctor::CPoly a(nullptr, 0, ToLoop(p), false);
  const CTopoDoctor::CPoly b(nullptr, 1, ToLoop(q), false);
  CMVector<2u, unsigned> runs;
  SShare out;
  out.runs = a.IntersectionType(b, runs);
  for (unsigned label : runs)
    out.shares = out.shares || label != NONE;
  return out;
}

// The repair in its plain form, as a reference for the doctor's faster search: for each valid
// polygon in order, neighbours are listed with GetPolyIDs corner by corner and classified with
// IntersectionType; the first one sharing vertices in other than one run gives the corners to
// detach, until none is left.
CLoops ReferenceRepair(unsigned pointCount, const CLoops& polys, std::vector<unsigned>& sources)
{
  // Imported but never solved, so its vertices keep listing the polygons as they were in the
  // input. A listed neighbour may have been detached from the vertex since; that does no harm,
  // because the classification below uses the current loops in out.
  CTopoDoctor pushed;
  NJIX::CProgress progress;
  pushed.ImportTopo(pointCount, ToLoops(polys), progress);
  CLoops out = polys;
  sources.clear();
  unsigned nextID = pointCount;
  for (unsigned p = 0; p < out.size(); ++p) {
    // Refused polygons keep their corners. They also made no edges, so GetPolyIDs does not list
    // them as neighbours of the others either.
    if (pushed.GetPoly(p).IsInvalid())
      continue;
    // Each round separates p from one neighbour and then searches again from corner 0, since p may
    // conflict with several. It ends because a round with something to detach turns at least one
    // imported corner into a copy, and copies are not searched.
    for (;;) {
      std::vector<unsigned> detach;
      for (unsigned i = 0; i < out[p].size() && detach.empty(); ++i) {
        // A copy sits in one corner only, so it has no neighbours to offer. Its id is also unknown
        // to pushed, which was never solved and holds just the imported vertices.
        if (out[p][i] >= pointCount)
          continue;
        CLoop around;
        pushed.GetVert(out[p][i]).GetPolyIDs(around);
        for (unsigned q : around) {
          if (q == p)
            continue;
          const CTopoDoctor::CPoly a(nullptr, p, ToLoop(out[p]), false);
          const CTopoDoctor::CPoly b(nullptr, q, ToLoop(out[q]), false);
          CMVector<2u, unsigned> runs;
          const int answer = a.IntersectionType(b, runs);
          // Collects corner positions in p, not vertex ids. All shared corners are taken,
          // whichever run they belong to.
          for (unsigned k = 0; k < runs.size(); ++k)
            if (runs[k] != NONE)
              detach.push_back(k);
          // Sharing in one run is the normal case of a common side or vertex. Answer 0 counts as a
          // conflict only if something is shared, which means that the whole loop is. The filled
          // list also stops the corner loop above through its condition.
          if (answer != 1 && !detach.empty())
            break;
          detach.clear();
        }
      }
      if (detach.empty())
        break;
      // Ids are handed out in corner order. For {0, 1, 2, 3} against {0, 4, 2, 5} with 6 points,
      // corners 0 and 2 become 6 and 7, and the sources grow by 0 and 2. The tests compare these
      // numbers exactly, so the order matters.
      for (unsigned k : detach) {
        sources.push_back(out[p][k]);
        out[p][k] = nextID++;
      }
    }
  }
  return out;
}

// What must hold after any repair: the input comes back through the copies' sources, every copy
// sits in exactly one corner, invalid polygons are untouched and no two valid polygons still share
// vertices in other than one continuous run.
void ExpectRepaired(const CTopoDoctor& doctor, unsigned pointCount, const CLoops& input)
{
  const CLoops output = Corners(doctor);
  ASSERT_EQ(output.size(), input.size());
  // Counts the corners that use each copy. The slots of imported vertices stay at zero, as those
  // may be shared freely.
  std::vector<unsigned> uses(doctor.GetVertsNB(), 0);
  for (unsigned id = 0; id < doctor.GetVertsNB(); ++id) {
    EXPECT_EQ(doctor.GetVert(id).GetID(), id);
    if (id < pointCount) {
      EXPECT_EQ(doctor.GetVert(id).GetSource(), NONE);
    } else {
      // The source must be an imported vertex, so one step leads back to the input and copies
      // never form chains.
      EXPECT_LT(doctor.GetVert(id).GetSource(), pointCount);
    }
  }
  for (unsigned p = 0; p < input.size(); ++p) {
    // Fatal, because the loop below uses one index for both loops.
    ASSERT_EQ(output[p].size(), input[p].size()) << "polygon " << p;
    if (doctor.GetPoly(p).IsInvalid()) {
      EXPECT_EQ(output[p], input[p]) << "polygon " << p;
      continue;
    }
    for (unsigned k = 0; k < output[p].size(); ++k) {
      const unsigned v = output[p][k];
      // Fatal, because v is used as an index into the vertices and into uses just below.
      ASSERT_LT(v, doctor.GetVertsNB());
      const unsigned source = v < pointCount ? v : doctor.GetVert(v).GetSource();
      EXPECT_EQ(source, input[p][k]) << "polygon " << p << " corner " << k;
      if (v >= pointCount)
        ++uses[v];
    }
  }
  for (unsigned id = pointCount; id < doctor.GetVertsNB(); ++id)
    EXPECT_EQ(uses[id], 1u) << "copy " << id;
  // Every pair is tried in both orders, since IntersectionType is asked from the first polygon's
  // side. The cost grows with the square of the polygon count.
  for (unsigned p = 0; p < output.size(); ++p)
    for (unsigned q = 0; q < output.size(); ++q) {
      if (p == q || doctor.GetPoly(p).IsInvalid() || doctor.GetPoly(q).IsInvalid())
        continue;
      const SShare share = Share(output[p], output[q]);
      if (share.shares) {
        EXPECT_EQ(share.runs, 1) << "polygons " << p << " and " << q;
      }
    }
}

// A strip of quads closed into a ring with a half twist.
CLoops MoebiusStrip(unsigned quads)
{
  // Point 2i is the top and 2i+1 the bottom of cross-section i, so a strip of n quads uses 2n
  // points.
  CLoops out;
  const auto top = [](unsigned i) { return 2 * i; };
  const auto bottom = [](unsigned i) { return 2 * i + 1; };
  for (unsigned i = 0; i + 1 < quads; ++i)
    out.push_back({top(i), top(i + 1), bottom(i + 1), bottom(i)});
  // The twist comes from joining the last top to the first bottom and the last bottom to the first
  // top. For six quads this is {10, 1, 0, 11}, which still meets the first quad {0, 2, 3, 1} along
  // the side 0-1.
  out.push_back({top(quads - 1), bottom(0), top(0), bottom(quads - 1)});
  return out;
}

}

TEST(CTopoDoctorLinked, NeighbourPositionsAroundALoop)
{
  struct SCase
  {
    unsigned n, a, b;
    bool linked;
  };
  // Positions are neighbours when they differ by one or wrap around the end, as 4 and 0 do in a
  // loop of five. In a one-corner loop position 0 is its own neighbour, which is what lets two
  // equal one-corner polygons count as a closed loop. NONE is linked to nothing, in either place.
  const SCase cases[] = {
    {4, 0, 1, true},    {4, 2, 1, true},  {4, 0, 3, true},     {4, 3, 0, true},    {4, 0, 2, false},
    {4, 1, 1, false},   {5, 4, 0, true},  {5, 3, 0, false},    {4, NONE, 0, false}, {4, 0, NONE, false},
    {1, 0, 0, true},    {2, 0, 1, true},  {2, 1, 1, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + ": " + std::to_string(c.a) + ", " + std::to_string(c.b));
    EXPECT_EQ(CTopoDoctor::CPoly::Linked(c.n, c.a, c.b), c.linked);
  }
}

TEST(CTopoDoctorIntersectionType, LabelsRunsOfSharedCorners)
{
  struct SCase
  {
    const char* name;
    std::vector<unsigned> p, q;
    int answer;
    std::vector<int> runs;
  };
  const std::vector<unsigned> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // A run continues only where two corners are neighbours in both loops. For {0, 1, 2, 3, 4, 5}
  // against {5, 0, 9, 2}, corners 5 and 0 join across the start and both get label 0. Vertex 2
  // stands beside 5 in the second loop but not in the first, so it opens run 1 and the answer is
  // 2. If every corner is linked all the way round, the answer is 0 with all labels 0.
  const SCase cases[] = {
    {"nothing shared", {0, 1, 2}, {3, 4, 5}, 0, {-1, -1, -1}},
    {"one vertex", {0, 1, 2, 3}, {0, 4, 5}, 1, {0, -1, -1, -1}},
    {"one side", {0, 1, 2, 3}, {1, 0, 4, 5}, 1, {0, 0, -1, -1}},
    {"side across corner 0 is one run", {0, 1, 2, 3}, {3, 0, 4, 5}, 1, {0, -1, -1, 0}},
    {"opposite corners", {0, 1, 2, 3}, {0, 4, 2, 5}, 2, {0, -1, 1, -1}},
    {"side and a separate vertex", {1, 2, 3, 4, 5}, {2, 1, 6, 4, 7}, 2, {0, 0, -1, 1, -1}},
    {"three stretches, last joins first", {0, 1, 2, 3, 4, 5}, {5, 0, 9, 2}, 2, {0, -1, 1, -1, -1, 0}},
    {"same loop", {0, 1, 2}, {1, 2, 0}, 0, {0, 0, 0}},
    {"reversed loop", {0, 1, 2}, {2, 1, 0}, 0, {0, 0, 0}},
    {"loop along part of a longer one", {0, 1, 2}, {0, 1, 2, 3}, 1, {0, 0, 0}},
    {"long polygon against a short one", ten, {20, 3, 4, 21, 7}, 2, {-1, -1, -1, 0, 0, -1, -1, 1, -1, -1}},
    {"short polygon against a long one", {3, 4, 30}, ten, 1, {0, 0, -1}},
    {"long against long, closed", ten, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"two one-corner polygons", {7}, {7}, 0, {0}},
    {"one corner on a loop", {7}, {7, 8, 9}, 1, {0}},
    {"empty polygon", {}, {1, 2, 3}, 0, {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CTopoDoctor::CPoly p(nullptr, 0, ToLoop(c.p), false);
    const CTopoDoctor::CPoly q(nullptr, 1, ToLoop(c.q), false);
    CMVector<2u, unsigned> runs;
    // A leftover entry shows that the call replaces the list and does not append to it, even for
    // an empty polygon.
    runs.push_back(123);
    EXPECT_EQ(p.IntersectionType(q, runs), c.answer);
    std::vector<int> labels;
    for (unsigned label : runs)
      labels.push_back(label == NONE ? -1 : int(label));
    EXPECT_EQ(labels, c.runs);
  }
}

TEST(CTopoDoctorPush, SidesFindOrMakeOneEdgeEach)
{
  CTopoDoctor doctor;
  NJIX::CProgress progress;
  // The first quad makes edges 0 to 3. The second one walks 1-0, finds edge 0 in the opposite
  // direction, and then makes 4, 5 and 6, which gives seven in all.
  doctor.ImportTopo(6, ToLoops({{0, 1, 2, 3}, {1, 0, 4, 5}}), progress);

  ASSERT_EQ(doctor.GetEdgesNB(), 7u);
  const auto& shared = doctor.GetEdge(0);
  EXPECT_EQ(shared.GetVert0(), 0u);
  EXPECT_EQ(shared.GetVert1(), 1u);
  EXPECT_EQ(ToStd(shared.GetPolyIDs()), (std::vector<unsigned>{0, 1}));
  EXPECT_EQ(doctor.GetEdge(4).GetVert0(), 0u);
  EXPECT_EQ(doctor.GetEdge(4).GetVert1(), 4u);
  EXPECT_EQ(ToStd(doctor.GetEdge(4).GetPolyIDs()), (std::vector<unsigned>{1}));
  EXPECT_EQ(ToStd(doctor.GetVert(0).GetEdgeIDs()), (std::vector<unsigned>{0, 3, 4}));
  EXPECT_EQ(ToStd(doctor.GetVert(1).GetEdgeIDs()), (std::vector<unsigned>{0, 1, 6}));

  EXPECT_EQ(doctor.GetVert(0).FindEdgeID(4), 4u);
  EXPECT_EQ(doctor.GetVert(4).FindEdgeID(0), 4u);
  EXPECT_EQ(doctor.GetVert(1).FindEdgeID(0), 0u);
  EXPECT_EQ(doctor.GetVert(0).FindEdgeID(2), NONE);
  // Looking a vertex up from itself gives its first edge, not NONE. The one-corner polygons tested
  // further down depend on this.
  EXPECT_EQ(doctor.GetVert(0).FindEdgeID(0), 0u);

  CLoop around;
  // The stale entry must be gone afterwards. Polygons 0 and 1 each lie on two edges of vertex 0
  // and are still listed once.
  around.push_back(99);
  doctor.GetVert(0).GetPolyIDs(around);
  EXPECT_EQ(ToStd(around), (std::vector<unsigned>{0, 1}));
  doctor.GetVert(2).GetPolyIDs(around);
  EXPECT_EQ(ToStd(around), (std::vector<unsigned>{0}));
}

TEST(CTopoDoctorPush, ListsEachPolygonAroundAHubOnce)
{
  // A closed fan of 40 triangles: every polygon sits on two edges of the hub.
  CLoops fan;
  for (unsigned i = 0; i < 40; ++i)
    fan.push_back({0, 1 + i, 1 + (i + 1) % 40});
  CTopoDoctor doctor;
  NJIX::CProgress progress;
  doctor.ImportTopo(41, ToLoops(fan), progress);
  CLoop around;
  doctor.GetVert(0).GetPolyIDs(around);
  // Edge 0-1 was made by the first triangle and taken again by the last one.
  std::vector<unsigned> expected = {0, 39};
  for (unsigned i = 1; i < 39; ++i)
    expected.push_back(i);
  EXPECT_EQ(ToStd(around), expected);
  EXPECT_EQ(doctor.GetVert(0).GetEdgeIDs().size(), 40u);
  // The two ends have lists of very different length, 40 edges at the hub and 3 at the rim vertex,
  // and must still name the same edge.
  EXPECT_EQ(doctor.GetVert(0).FindEdgeID(40), doctor.GetVert(40).FindEdgeID(0));
  EXPECT_NE(doctor.GetVert(0).FindEdgeID(40), NONE);
}

TEST(CTopoDoctorPush, OneAndTwoCornerPolygons)
{
  CTopoDoctor doctor;
  NJIX::CProgress progress;
  doctor.ImportTopo(5, ToLoops({{0, 1, 2}, {0}, {3}, {1, 4}}), progress);

  // The one-corner polygon on a used vertex takes that vertex's first edge.
  EXPECT_EQ(ToStd(doctor.GetEdge(0).GetPolyIDs()), (std::vector<unsigned>{0, 1}));
  // On a lone vertex it makes a self-loop, listed at both of its (equal) ends.
  const auto& loop = doctor.GetEdge(3);
  EXPECT_EQ(loop.GetVert0(), 3u);
  EXPECT_EQ(loop.GetVert1(), 3u);
  EXPECT_EQ(ToStd(loop.GetPolyIDs()), (std::vector<unsigned>{2}));
  EXPECT_EQ(ToStd(doctor.GetVert(3).GetEdgeIDs()), (std::vector<unsigned>{3, 3}));
  // The two-corner polygon goes along its one edge and back.
  ASSERT_EQ(doctor.GetEdgesNB(), 5u);
  EXPECT_EQ(ToStd(doctor.GetEdge(4).GetPolyIDs()), (std::vector<unsigned>{3, 3}));

  CLoop around;
  // Edge 3 stands twice in this vertex's list, yet the polygon comes out once.
  doctor.GetVert(3).GetPolyIDs(around);
  EXPECT_EQ(ToStd(around), (std::vector<unsigned>{2}));
  doctor.TopoSolve();
  EXPECT_EQ(doctor.GetVertsNB(), 5u);
}

TEST(CTopoDoctorPush, RefusedPolygonsKeepTheirCornersAndMakeNoEdges)
{
  // Nineteen corners, 0 to 17 and then 5 again, so the repeat is far from its first use.
  std::vector<unsigned> longRepeat;
  for (unsigned v = 0; v < 18; ++v)
    longRepeat.push_back(v);
  longRepeat.push_back(5);
  struct SCase
  {
    const char* name;
    std::vector<unsigned> corners;
  };
  const SCase cases[] = {
    {"id equal to the point count", {0, 1, 20}},
    {"id far out of range", {0, NONE - 1, 1}},
    {"vertex used twice", {0, 1, 0, 2}},
    {"vertex used twice in a long loop", longRepeat},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CTopoDoctor doctor;
    // The same refused loop is given twice. Two valid equal loops would be separated by copies, so
    // the unchanged count of 20 vertices shows that refused polygons take no part in the repair.
    RunDoctor(doctor, 20, {c.corners, c.corners});
    EXPECT_EQ(doctor.GetEdgesNB(), 0u);
    EXPECT_EQ(doctor.GetVertsNB(), 20u);
    for (unsigned p = 0; p < 2; ++p) {
      EXPECT_TRUE(doctor.GetPoly(p).IsInvalid());
      EXPECT_EQ(doctor.GetPoly(p).GetID(), p);
      EXPECT_EQ(ToStd(doctor.GetPoly(p).Get()), c.corners);
    }
  }
}

TEST(CTopoDoctorCheck, RefusesMissingPointsAndEmptyPolygonsNamingThePolygon)
{
  struct SCase
  {
    const char* name;
    unsigned pointCount;
    CLoops polys;
    const char* error; // nullptr: accepted
  };
  // This check covers only missing points and empty polygons. A repeated vertex passes here and is
  // refused later by the import. The first faulty polygon in order is the one named: in the last
  // row polygon 2 uses point 9 of 5, but the empty polygon 1 is reported.
  const SCase cases[] = {
    {"valid, with a repeated vertex and short polygons", 5, {{0, 1, 2}, {2, 2, 3}, {4}, {3, 4}}, nullptr},
    {"no polygons", 0, {}, nullptr},
    {"id equal to the point count", 5, {{0, 1, 2}, {1, 2, 3}, {3, 4, 5}},
     "Invalid mesh input: polygon 2 uses point 5, but the mesh has only 5 points."},
    {"id of all bits", 3, {{0, NONE, 1}}, "Invalid mesh input: polygon 0 uses point 4294967295, but the mesh has only 3 points."},
    {"no points at all", 0, {{0}}, "Invalid mesh input: polygon 0 uses point 0, but the mesh has only 0 points."},
    {"empty polygon first", 5, {{0, 1, 2}, {}, {0, 9, 1}}, "Invalid mesh input: polygon 1 has no corners."},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto polys = ToLoops(c.polys);
    if (c.error == nullptr) {
      EXPECT_NO_THROW(CTopoDoctor::CheckPolys(c.pointCount, polys));
      continue;
    }
    try {
      CTopoDoctor::CheckPolys(c.pointCount, polys);
      // Reached only if CheckPolys returns normally; without it a missing exception would go
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const NJIX::CEx& ex) {
      EXPECT_EQ(ex.Msg(), c.error);
    }
  }
}

TEST(CTopoDoctorRepair, DetachesTheEarlierPolygonOfEachBadPair)
{
  struct SCase
  {
    const char* name;
    unsigned pointCount;
    CLoops input;
    CLoops output;
    std::vector<unsigned> sources;
  };
  const CLoops moebius = MoebiusStrip(6);
  // The later polygon of a pair keeps its vertices. For the pentagons, 1 and 2 form a shared side
  // and 4 a separate vertex, so all three corners are detached, as 8, 9 and 10, and not just those
  // of one run. The sources list the originals in the order in which the copies were made.
  const SCase cases[] = {
    {"quads sharing a side", 6, {{0, 1, 2, 3}, {1, 0, 4, 5}}, {{0, 1, 2, 3}, {1, 0, 4, 5}}, {}},
    {"quads sharing one vertex", 7, {{0, 1, 2, 3}, {0, 4, 5, 6}}, {{0, 1, 2, 3}, {0, 4, 5, 6}}, {}},
    {"quads sharing opposite corners", 6, {{0, 1, 2, 3}, {0, 4, 2, 5}}, {{6, 1, 7, 3}, {0, 4, 2, 5}}, {0, 2}},
    {"pentagons sharing a side and a vertex", 8, {{1, 2, 3, 4, 5}, {2, 1, 6, 4, 7}},
     {{8, 9, 3, 10, 5}, {2, 1, 6, 4, 7}}, {1, 2, 4}},
    {"triangle listed twice", 3, {{0, 1, 2}, {0, 1, 2}}, {{3, 4, 5}, {0, 1, 2}}, {0, 1, 2}},
    {"triangle listed twice, reversed", 3, {{0, 1, 2}, {2, 1, 0}}, {{3, 4, 5}, {2, 1, 0}}, {0, 1, 2}},
    // Once the first copy is detached, the second must still be detached from the third.
    {"triangle listed three times", 3, {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}},
     {{3, 4, 5}, {6, 7, 8}, {0, 1, 2}}, {0, 1, 2, 0, 1, 2}},
    // The first quad meets two neighbours at opposite corners; the third meets the first and the
    // fourth. Each is detached from every neighbour, not only from its first.
    {"polygons in conflict with two neighbours", 10,
     {{0, 1, 2, 3}, {0, 4, 2, 5}, {6, 3, 7, 1}, {6, 8, 7, 9}},
     {{10, 12, 11, 13}, {0, 4, 2, 5}, {14, 3, 15, 1}, {6, 8, 7, 9}}, {0, 2, 1, 3, 6, 7}},
    {"Moebius strip of six quads", 12, moebius, moebius, {}},
    {"bow-tie of two triangles", 5, {{0, 1, 2}, {0, 3, 4}}, {{0, 1, 2}, {0, 3, 4}}, {}},
    {"self-crossing quad beside a triangle", 5, {{0, 2, 1, 3}, {1, 2, 4}}, {{0, 2, 1, 3}, {1, 2, 4}}, {}},
    {"no polygons", 4, {}, {}, {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CTopoDoctor doctor;
    RunDoctor(doctor, c.pointCount, c.input);
    EXPECT_EQ(Corners(doctor), c.output);
    EXPECT_EQ(CopySources(doctor, c.pointCount), c.sources);
    ExpectRepaired(doctor, c.pointCount, c.input);
  }
}

TEST(CTopoDoctorRepair, ShortMoebiusStripsAndTwistedRingsSettle)
{
  // With two quads, {0, 2, 3, 1} and {2, 1, 0, 3}, both hold the same four vertices but have only
  // the sides 2-3 and 0-1 in common. That makes two runs and forces copies. From three quads on,
  // neighbours meet along a single side.
  for (unsigned quads = 2; quads <= 8; ++quads) {
    SCOPED_TRACE(quads);
    const CLoops strip = MoebiusStrip(quads);
    CTopoDoctor doctor;
    RunDoctor(doctor, 2 * quads, strip);
    ExpectRepaired(doctor, 2 * quads, strip);
    std::vector<unsigned> sources;
    EXPECT_EQ(Corners(doctor), ReferenceRepair(2 * quads, strip, sources));
    EXPECT_EQ(CopySources(doctor, 2 * quads), sources);
  }
}

TEST(CTopoDoctorRepair, MatchesThePlainSearchOnRandomSoups)
{
  struct SConfig
  {
    unsigned pointCount, polyCount, maxCorners;
  };
  // Few points for many polygons: nearly every pair touches, often in several places. Long
  // polygons take the sorted corner lookups; the last soup crowds dozens of polygons on each
  // point, as around a hub.
  const SConfig configs[] = {{6, 12, 4}, {10, 25, 6}, {16, 30, 14}, {40, 60, 12}, {8, 90, 5}};
  for (const SConfig& config : configs)
    for (unsigned seed = 0; seed < 60; ++seed) {
      SCOPED_TRACE("points " + std::to_string(config.pointCount) + ", seed " + std::to_string(seed));
      // Seeding with the loop index lets a failing soup be rebuilt from its trace. The
      // distributions are not fixed by the standard, so another standard library may draw other
      // soups from the same seed.
      std::mt19937 rng(seed);
      std::uniform_int_distribution<unsigned> size(1, config.maxCorners);
      std::uniform_int_distribution<unsigned> point(0, config.pointCount - 1);
      std::uniform_int_distribution<unsigned> percent(0, 99);
      CLoops soup;
      for (unsigned p = 0; p < config.polyCount; ++p) {
        std::vector<unsigned> corners;
        // The loop below draws until it has n different vertices and would never end if n were
        // larger than the number of points.
        const unsigned n = std::min(size(rng), config.pointCount);
        while (corners.size() < n) {
          const unsigned v = point(rng);
          if (std::find(corners.begin(), corners.end(), v) == corners.end())
            corners.push_back(v);
        }
        // About 3 in 100 polygons get a repeated vertex, 2 an out-of-range point, and 10 become a
        // copy of the polygon before, which may itself be a refused one. The first polygon has
        // nothing to copy and stays as drawn.
        const unsigned roll = percent(rng);
        if (roll < 3)
          corners.push_back(corners.front()); // refused: vertex used twice
        else if (roll < 5)
          corners.back() = config.pointCount; // refused: out of range
        else if (roll < 15 && p > 0)
          corners = soup[p - 1]; // repeated polygon
        soup.push_back(corners);
      }
      CTopoDoctor doctor;
      RunDoctor(doctor, config.pointCount, soup);
      ExpectRepaired(doctor, config.pointCount, soup);
      std::vector<unsigned> sources;
      // Fatal, so the first differing soup ends the test and the many remaining ones do not bury
      // it in output.
      ASSERT_EQ(Corners(doctor), ReferenceRepair(config.pointCount, soup, sources));
      ASSERT_EQ(CopySources(doctor, config.pointCount), sources);
    }
}

TEST(CTopoDoctorRepair, HubsAndLongLoopsMatchThePlainSearch)
{
  struct SCase
  {
    const char* name;
    unsigned pointCount;
    CLoops polys;
  };
  std::vector<SCase> cases;
  {
    // A fan of 300 thin triangles around vertex 0, with one triangle repeated and one quad meeting
    // the fan at the hub and at a rim vertex away from its side.
    SCase fan{"fan around a hub", 302, {}};
    for (unsigned i = 0; i < 300; ++i)
      fan.polys.push_back({0, 1 + i, 1 + (i + 1) % 300});
    // Equals fan triangle 39, which therefore loses all three corners to copies. The quad added
    // next holds 0 and 150 at opposite corners, so the two triangles at rim vertex 150 each lose
    // two. Its side 300-0 is an ordinary shared side and causes nothing.
    fan.polys.push_back({0, 40, 41});
    fan.polys.push_back({0, 301, 150, 300});
    cases.push_back(fan);
  }
  {
    // A cylinder of 40 side quads with two 40-gon caps; one cap is listed twice.
    SCase cylinder{"cylinder with long caps", 80, {}};
    std::vector<unsigned> bottom, top;
    for (unsigned i = 0; i < 40; ++i) {
      const unsigned next = (i + 1) % 40;
      cylinder.polys.push_back({i, next, 40 + next, 40 + i});
      // Inserting at the front makes the bottom cap run against the direction of the quads' lower
      // sides. The top cap does so in ascending order, since the quads walk their upper sides
      // backwards.
      bottom.insert(bottom.begin(), i);
      top.push_back(40 + i);
    }
    cylinder.polys.push_back(bottom);
    cylinder.polys.push_back(top);
    cylinder.polys.push_back(top);
    cases.push_back(cylinder);
  }
  {
    // 50 triangles sharing the side 0-1 like the pages of a book, and a quad holding 0 and 1 at
    // opposite corners.
    SCase book{"pages around one edge", 54, {}};
    for (unsigned i = 0; i < 50; ++i)
      book.polys.push_back({0, 1, 2 + i});
    // Each of the 50 triangles has 0-1 as a side, while here the two vertices are not neighbours.
    // Every triangle therefore conflicts with this quad and gets two copies, 100 in all.
    book.polys.push_back({0, 52, 1, 53});
    cases.push_back(book);
  }
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CTopoDoctor doctor;
    RunDoctor(doctor, c.pointCount, c.polys);
    ExpectRepaired(doctor, c.pointCount, c.polys);
    std::vector<unsigned> sources;
    EXPECT_EQ(Corners(doctor), ReferenceRepair(c.pointCount, c.polys, sources));
    EXPECT_EQ(CopySources(doctor, c.pointCount), sources);
    // Guards against a case that matches the reference merely because neither side had anything to
    // repair.
    EXPECT_GT(sources.size(), 0u);
  }
}

TEST(CTopoDoctorRepair, FindErrorReportsTheFirstConflictOnly)
{
  CTopoDoctor doctor;
  NJIX::CProgress progress;
  doctor.ImportTopo(10, ToLoops({{0, 1, 2, 3}, {6, 3, 7, 1}}), progress);
  CLoop corners;
  corners.push_back(77);
  EXPECT_FALSE(doctor.GetPoly(0).TopoFindError(corners));
  // These are positions in the loop, not vertex ids. In the second polygon the same positions 1
  // and 3 hold the vertices 3 and 1.
  EXPECT_EQ(ToStd(corners), (std::vector<unsigned>{1, 3}));
  EXPECT_FALSE(doctor.GetPoly(1).TopoFindError(corners));
  EXPECT_EQ(ToStd(corners), (std::vector<unsigned>{1, 3}));

  // A polygon pushed later is seen at once; around corner 0 it comes before the other conflict.
  doctor.PushPoly(ToLoop({0, 4, 2, 5}));
  EXPECT_FALSE(doctor.GetPoly(0).TopoFindError(corners));
  EXPECT_EQ(ToStd(corners), (std::vector<unsigned>{0, 2}));
  EXPECT_FALSE(doctor.GetPoly(2).TopoFindError(corners));
  EXPECT_EQ(ToStd(corners), (std::vector<unsigned>{0, 2}));

  // Once the first polygon is repaired (from both) nothing is left to separate.
  doctor.GetPoly(0).TopoSolve();
  EXPECT_EQ(ToStd(doctor.GetPoly(0).Get()), (std::vector<unsigned>{10, 12, 11, 13}));
  EXPECT_EQ(CopySources(doctor, 10), (std::vector<unsigned>{0, 2, 1, 3}));
  for (unsigned p = 0; p < 3; ++p) {
    EXPECT_TRUE(doctor.GetPoly(p).TopoFindError(corners)) << p;
    EXPECT_TRUE(corners.empty());
  }
}

TEST(CTopoDoctorImport, StartsOverOnEachImport)
{
  // The first import leaves copies behind and has more points than the second. Vertices or edges
  // carried over would shift the ids of the second result away from those of the fresh doctor.
  const CLoops first = {{0, 1, 2, 3}, {0, 4, 2, 5}, {5, 6, 7}};
  const CLoops second = {{0, 1, 2}, {2, 1, 0}, {1, 3, 2}};
  CTopoDoctor reused;
  RunDoctor(reused, 8, first);
  RunDoctor(reused, 4, second);
  CTopoDoctor fresh;
  RunDoctor(fresh, 4, second);
  EXPECT_EQ(Corners(reused), Corners(fresh));
  EXPECT_EQ(CopySources(reused, 4), CopySources(fresh, 4));
  EXPECT_EQ(reused.GetEdgesNB(), fresh.GetEdgesNB());
  EXPECT_EQ(reused.GetPolysNB(), 3u);
}

namespace {

struct SRecorder : NJIX::CProgressListener
{
  std::vector<double> values;
  void UpdateProgressBar(double value) override { values.push_back(value); }
};

}

TEST(CTopoDoctorImport, ProgressClimbsBelowOne)
{
  struct SCase
  {
    unsigned polyCount;
    std::size_t minReports, maxReports;
  };
  // A small mesh reports once per polygon, with the values 0, 1/3 and 2/3. A mesh of 5000 polygons
  // must be thinned out to about a thousand reports.
  const SCase cases[] = {{3, 3, 3}, {5000, 900, 1100}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.polyCount);
    CLoops strip;
    for (unsigned i = 0; i < c.polyCount; ++i)
      strip.push_back({2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1});
    NJIX::CProgress progress;
    SRecorder recorder;
    // The listener is passed by address, so the recorder has to live through the import.
    progress.SetListener(&recorder);
    CTopoDoctor doctor;
    doctor.ImportTopo(2 * c.polyCount + 2, ToLoops(strip), progress);
    ASSERT_GE(recorder.values.size(), c.minReports);
    EXPECT_LE(recorder.values.size(), c.maxReports);
    EXPECT_EQ(recorder.values.front(), 0.0);
    for (std::size_t i = 1; i < recorder.values.size(); ++i)
      EXPECT_GT(recorder.values[i], recorder.values[i - 1]);
    EXPECT_LT(recorder.values.back(), 1.0);
    if (c.polyCount == 3) {
      EXPECT_DOUBLE_EQ(recorder.values[2], 2.0 / 3.0);
    }
  }
}

namespace {

// The doctor's answer is "nothing to do": no copy and every loop as given.
bool DoctorChangesNothing(unsigned pointCount, const CLoops& polys)
{
  CTopoDoctor doctor;
  RunDoctor(doctor, pointCount, polys);
  // Refused polygons keep their corners and get no copies, so input containing them can also count
  // as unchanged.
  return doctor.GetVertsNB() == pointCount && Corners(doctor) == polys;
}

}

TEST(CTopoDoctorClean, ProvesPlainMeshesAndRefusesEveryConflict)
{
  using namespace NJIX::NFixtures;
  struct SCase
  {
    const char* name;
    unsigned pointCount;
    CLoops polys;
    // The expected answer of IsClean, which is not the same as whether the doctor would act: false
    // may also mean that the quick proof gave up.
    bool clean;
  };
  const auto plain = [](const char* name, const SFaceList& mesh) {
    return SCase{name, unsigned(mesh.points.size()), mesh.polys, true};
  };
  const SCase cases[] = {
    plain("cube", Cube()),
    plain("quad grid", QuadGrid(4, 3)),
    plain("torus", Torus(6, 4)),
    plain("closed fan", Fan(7, true)),
    plain("tetrahedron", Tetrahedron()),
    plain("bow tie", BowTie()),
    // Conflicts the doctor repairs: nothing may be proved there.
    {"quads sharing a diagonal", 6, {{0, 1, 2, 3}, {0, 4, 2, 5}}, false},
    {"side of one, diagonal of the other", 6, {{0, 1, 2, 3}, {0, 4, 1, 5}}, false},
    {"repeated triangle", 3, {{0, 1, 2}, {2, 0, 1}}, false},
    {"three shared corners", 5, {{0, 1, 2, 3}, {0, 1, 2, 4}}, false},
    // Inputs the fast proof leaves to the doctor although it would change nothing.
    {"vertex used twice", 5, {{0, 1, 2, 0, 3}, {2, 1, 4}}, false},
    {"two-corner polygon", 3, {{0, 1}, {0, 1, 2}}, false},
    {"point out of range", 3, {{0, 1, 3}}, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CTopoDoctor::IsClean(c.pointCount, ToLoops(c.polys)), c.clean);
    // Only a positive answer makes a promise that can be checked. After a refusal the doctor may
    // or may not change something.
    if (c.clean) {
      EXPECT_TRUE(DoctorChangesNothing(c.pointCount, c.polys));
    }
  }

  // A hub of very high valence is left to the doctor.
  const SFaceList fan = Fan(400, true);
  EXPECT_FALSE(CTopoDoctor::IsClean(unsigned(fan.points.size()), ToLoops(fan.polys)));
}

TEST(CTopoDoctorClean, NeverProvesWhatTheDoctorWouldChange)
{
  // Sparse random soups: many are clean, many hold a conflict somewhere.
  unsigned proved = 0;
  unsigned refused = 0;
  for (unsigned seed = 0; seed < 400; ++seed) {
    std::mt19937 rng(seed);
    // The sizes vary with the seed: seed 7 gives 19 points and 6 polygons. Corners are drawn
    // distinct and in range, so no polygon is refused by the import.
    const unsigned pointCount = 12 + seed % 20;
    std::uniform_int_distribution<unsigned> size(3, 5);
    std::uniform_int_distribution<unsigned> point(0, pointCount - 1);
    CLoops soup;
    for (unsigned p = 0; p < 4 + seed % 5; ++p) {
      std::vector<unsigned> corners;
      const unsigned n = size(rng);
      while (corners.size() < n) {
        const unsigned v = point(rng);
        if (std::find(corners.begin(), corners.end(), v) == corners.end())
          corners.push_back(v);
      }
      soup.push_back(corners);
    }
    const bool changesNothing = DoctorChangesNothing(pointCount, soup);
    if (CTopoDoctor::IsClean(pointCount, ToLoops(soup))) {
      ++proved;
      // This direction must hold without exception, as a false proof would leave a conflict in the
      // mesh. A soup that is refused although nothing would change is allowed and enters neither
      // count.
      EXPECT_TRUE(changesNothing) << "seed " << seed;
    } else if (!changesNothing) {
      ++refused;
    }
  }
  // Both kinds occur, so the comparison means something.
  EXPECT_GT(proved, 40u);
  EXPECT_GT(refused, 40u);
}
