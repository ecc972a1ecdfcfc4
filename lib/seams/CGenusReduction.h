#pragma once

#include "lib/core/CRef.h"

#include <cstdint>
#include <functional>
#include <queue>
#include <unordered_set>
#include <vector>

namespace NJIX {

class CEdgeUV;
class CPolyUV;
class CSubMesh;
class CVal;
class CVertexUV;

// Finds edges that open the handles of an island (the tunnels that keep it from lying flat as a
// disc) by sweeping it with polygon fronts: a front starts as the border of one polygon and grows
// by eating the polygon behind its cheapest edge; a front that touches itself splits into closed
// fronts, and a front with nothing left to eat is finished. The finished fronts, less the island's
// border, are the cut. Weights are 3D edge lengths.
class CGenusReduction
{
public:
  // One front: a set of global edge ids, its length, and the candidate polygons behind its edges
  // keyed by the length eating them would add (unique keys, smallest first). Stale candidates
  // (their edge has left the front) stay queued and are skipped when met.
  class CPFront
  {
  public:
    // Set of weights by bit pattern, +0 and -0 as one (open addressing with linear probing): the
    // weights a front has queued.
    class CWeightSet
    {
    public:
      // False when the weight is already taken.
      bool Insert(double weight);
      void Erase(double weight);
      bool Contains(double weight) const;

    private:
      static std::uint64_t Key(double weight);
      std::size_t Home(std::uint64_t key) const;
      void Grow();

      std::vector<std::uint64_t> m_slots;
      std::size_t m_count = 0;
    };

    explicit CPFront(CGenusReduction* owner) : m_owner(owner), m_id(++owner->m_nextFrontID) {}
    // A copy is a front of its own: it holds the same edges under a new id.
    CPFront(const CPFront& other);
    CPFront& operator=(const CPFront& other);
    CPFront(CPFront&&) = default;
    CPFront& operator=(CPFront&&) = default;

    // Marks the polygon visited, adds its loop edges not yet in the front, takes away the edge it
    // was reached by (null for the first polygon) and prunes edges left dangling.
    void EatPoly(const CPolyUV& poly, const CEdgeUV* via);
    // Eats the cheapest polygons until the front touches itself (true) or grows past maxLength or
    // runs out of candidates (false). Clears Advancable when nothing was eaten and no stale entry met.
    bool Advance(double maxLength);
    // out becomes the connected closed fronts of this front's edges; the front touches itself at
    // vertices of more than two of its edges, which do not link. Pieces of fewer than minEdges
    // edges are left out; the others are the same fronts, in the same order, as without the
    // limit. CEx "seen != EdgeIDs.size()" when the pieces miss an edge.
    void Split(std::vector<CPFront>& out, std::size_t minEdges = 0) const;
    void AddEdge(const CEdgeUV& edge);
    void RemEdge(unsigned int edgeID);
    // Queues the unvisited polygons beside the edge under their weight.
    void AddToQueue(const CEdgeUV& edge);
    // Length the front would gain by eating the polygon: its loop edges not in the front.
    double PolyWeight(const CPolyUV& poly, const CEdgeUV* edge) const;
    // Number of the vertex's edges in the front.
    unsigned int Cardinal(const CVertexUV& vertex) const;

  private:
    // The same by global ids, on the owner's flat copies of the island's links.
    void EatPolyID(unsigned int polyID, unsigned int viaID);
    void AddEdgeID(unsigned int edgeID);
    void AddToQueueID(unsigned int edgeID);
    double PolyWeightID(unsigned int polyID) const;
    unsigned int CardinalID(unsigned int vertexID) const;

  public:
    void TagPoly(const CPolyUV& poly);
    void TagPoly(unsigned int polySubID);
    bool IsPolyVisited(const CPolyUV& poly) const;
    bool IsPolyVisited(unsigned int polySubID) const;
    bool HasEdge(const CEdgeUV& edge) const;
    bool HasEdge(unsigned int edgeID) const;
    // Cardinal odd and not 1.
    bool HasCross(const CVertexUV& vertex) const;

    std::size_t EdgeCount() const { return m_edgeIDs.size(); }
    double GenLenght() const { return m_length; }
    bool Advancable() const { return m_advancable; }
    const std::unordered_set<unsigned int>& GetEdgeIDs() const { return m_edgeIDs; }

  private:
    friend class CGenusReduction;
    // Gives up the owner's count of this front's edges, which it keeps: for a front about to be
    // dropped (split, or too small), after which it no longer answers HasEdge rightly.
    void Release();
    void Hold();

    double m_length = 0.0;
    std::unordered_set<unsigned int> m_edgeIDs;
    // Polygons to eat, cheapest first, by (weight, edge): a heap (smallest on top) once m_heaped.
    // Weights are unique (AddToQueue nudges a taken one), so the heap gives the order of a sorted
    // map whichever way it was built; the set tells which are taken. A piece of a split queues its
    // polygons unordered and makes the heap once, when it first advances.
    std::vector<std::pair<double, unsigned int>> m_queue;
    bool m_heaped = true;
    // Weights taken in m_queue.
    CWeightSet m_queuedWeights;
    CGenusReduction* m_owner;
    // Tells this front's edges apart in the owner's holder tables (unique per owner).
    std::uint32_t m_id;
    bool m_advancable = true;
  };

  // Island-local ids (ascending) of the cut; empty for an island without polygons. Optional keys:
  // "__IteDisp" (int: send the sweep display every that many iterations), "__IteMax" (int: stop
  // once the iteration count passes it).
  // A stop asked of the library above the island ends the sweep with no cut.
  std::vector<unsigned int> Do(const CSubMesh& island, const CVal& params);
  // Whether the island's polygons make one connected surface, every loop edge on one or two of
  // them and every vertex one fan, whose Euler characteristic V − E + F is 2 − b (b its border
  // loops): a sphere with holes, which has no handle to open. Reads the polygon loops only.
  static bool IsSphereWithHoles(const CSubMesh& island);
  static constexpr std::int64_t kStopPollEvery = 64;
  // Resets the sweep to one front around the middle polygon; false without polygons.
  bool Init(const CSubMesh& island);
  // Removes active front index, moving the last one into its place.
  void RemPFront(unsigned int index);
  std::unordered_set<unsigned int> GetFinalizedEdgeIDs() const;
  std::unordered_set<unsigned int> GetEdgeIDs() const;
  // Sends the display copy coloured by fronts and visited polygons as "MeshDebug" (only after Do
  // made one).
  void SendDisplayMesh();
  // 3D length of an island edge, by global id.
  double EdgeLen(unsigned int edgeID) const { return m_edges[edgeID].length; }
  // The advancable active front of largest length other than index (first on ties), -1 for none.
  int GetLongestPFrontID(int index) const;

  const std::vector<CPFront>& GetActiveFronts() const { return m_active; }
  const std::vector<CPFront>& GetFinishedFronts() const { return m_finished; }
  const CSubMesh& GetSubMesh() const { return *m_island; }

private:
  // Active fronts by length, longest first, then lowest index: entries name an index and the stamp
  // the front there had when queued; an entry whose front moved or changed since is stale.
  struct SLongest
  {
    double Length;
    unsigned int Index;
    std::uint64_t Stamp;
    bool operator<(const SLongest& other) const
    {
      return Length != other.Length ? Length < other.Length : Index > other.Index;
    }
  };
  void Queue(unsigned int index);
  // Fills the flat links of the island (m_edgePolys ... m_edgeEnds).
  void BuildLinks(const CSubMesh& island);
  // Drops stale entries from the top of the heap.
  void Clean();

  std::vector<CPFront> m_active;
  std::vector<CPFront> m_finished;
  std::vector<bool> m_visited;
  const CSubMesh* m_island = nullptr;
  // Island-local polygon ids by global id (NO_PRIM_ID off the island: never eaten).
  std::vector<unsigned int> m_polySubIDs;
  // By global edge id: its length (0 off the island), how many fronts (active, finished or being
  // built) hold it and the xor of their ids, so that a front asks its own set only where two or
  // more hold the edge. Most membership questions are answered by these without a hash lookup;
  // side by side, a front's look at an edge reads one record.
  struct SEdgeState
  {
    double length = 0.0;
    std::uint32_t holders = 0;
    std::uint32_t holderIDs = 0;
  };
  std::vector<SEdgeState> m_edges;
  std::uint32_t m_nextFrontID = 0;
  // The island's links by global id, in the mesh's own orders, read by the fronts without going
  // through the mesh records: per edge its ends and the polygons of its triangles (one per
  // triangle), per polygon its loop edges and corners, per vertex its edges.
  struct SLinks
  {
    std::vector<unsigned int> start, ids;
    // Item k's ids: ids[start[k]] up to ids[start[k + 1]] (not included).
    const unsigned int* begin(unsigned int k) const { return ids.data() + start[k]; }
    const unsigned int* end(unsigned int k) const { return ids.data() + start[k + 1]; }
  };
  SLinks m_edgePolys, m_polyEdges, m_polyVerts, m_vertEdges;
  std::vector<unsigned int> m_edgeEnds;
  // Scratch of CPFront::Split, by global id: front edges at each vertex (all 0 between calls), and
  // per edge 2 s when split s's front holds it, 2 s + 1 once that split placed it in a piece.
  std::vector<unsigned int> m_splitCardinal;
  std::vector<std::uint64_t> m_splitMarks;
  // Scratch of CPFront::Split: the front's edges in its own order, and one piece's edges in the
  // order they are reached.
  std::vector<unsigned int> m_splitOrder, m_splitPiece;
  std::uint64_t m_splitStamp = 0;
  CRef m_display;
  std::vector<std::uint64_t> m_stamps;
  std::priority_queue<SLongest> m_longest;
  std::uint64_t m_nextStamp = 0;
};

}
