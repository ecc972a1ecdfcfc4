#pragma once

#include "lib/core/CBigArrayAllocator.h"
#include "lib/core/CMVector.h"
#include "lib/core/CPrimIDs.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace NJIX {

class CProgress;

// Repairs the polygon list of a mesh file before the mesh is built. Two polygons may share vertices
// in ways an edge-based mesh cannot hold: touching at two separate vertices, sharing a side and
// another vertex elsewhere, or repeating each other's loop. For every such pair the doctor gives the
// earlier polygon fresh copies of the shared vertices, so that the pair no longer touches there.
// Polygons with a vertex id out of range or a vertex used twice are flagged invalid and left alone.
//
// Typical use (one fresh doctor per import):
//   CTopoDoctor::CheckPolys(pointCount, polys);   // throws before anything changes
//   CTopoDoctor doctor;
//   doctor.ImportTopo(pointCount, polys, progress);
//   doctor.TopoSolve();
//   then vertex records pointCount .. GetVertsNB() - 1 are copies (GetSource() names the copied
//   point) and GetPoly(i).Get() is polygon i to build, over vertex record ids.
//
// Records point back to their doctor, so a doctor is neither copied nor moved. The const queries
// share scratch buffers held in the doctor: one doctor serves one thread at a time.
class CTopoDoctor
{
public:
  // A vertex: a point of the file (source -1) or a copy made by the repair.
  class CVert
  {
  public:
    CVert() = default;
    CVert(CTopoDoctor* doctor, unsigned int id, unsigned int source) : m_Doctor(doctor), m_ID(id), m_Source(source) {}

    unsigned int GetID() const { return m_ID; }
    // The vertex this one copies; -1 for a point of the file.
    unsigned int GetSource() const { return m_Source; }
    // Edges that end at this vertex, in creation order (a self-loop is listed twice).
    const CMVector<4u, unsigned int>& GetEdgeIDs() const { return m_EdgeIDs; }

    // Fills polyIDs with the polygons of this vertex's edges, edge after edge, each polygon once in
    // order of first appearance. Linear in the number of listed entries.
    void GetPolyIDs(CMVector<4u, unsigned int>& polyIDs) const;
    // First edge of this vertex, in its edge order, whose vertex 0 or vertex 1 is `vertex`; -1 when
    // none. For vertex == GetID() that is the vertex's first edge.
    unsigned int FindEdgeID(unsigned int vertex) const;

  private:
    friend class CTopoDoctor;

    CTopoDoctor* m_Doctor = nullptr;
    unsigned int m_ID = NO_PRIM_ID;
    unsigned int m_Source = NO_PRIM_ID;
    CMVector<4u, unsigned int> m_EdgeIDs;
  };

  // A distinct polygon side, found again by every polygon that has it.
  class CEdge
  {
  public:
    CEdge(CTopoDoctor* doctor, unsigned int id, unsigned int vertex0, unsigned int vertex1)
      : m_Doctor(doctor), m_ID(id), m_Vert0(vertex0), m_Vert1(vertex1)
    {
    }

    unsigned int GetID() const { return m_ID; }
    // Start and end corner of the side in the polygon that created the edge.
    unsigned int GetVert0() const { return m_Vert0; }
    unsigned int GetVert1() const { return m_Vert1; }
    // Polygons having this side, in push order; a two-corner polygon appears twice.
    const CMVector<2u, unsigned int>& GetPolyIDs() const { return m_PolyIDs; }

  private:
    friend class CTopoDoctor;

    CTopoDoctor* m_Doctor = nullptr;
    unsigned int m_ID = NO_PRIM_ID;
    unsigned int m_Vert0 = NO_PRIM_ID;
    unsigned int m_Vert1 = NO_PRIM_ID;
    CMVector<2u, unsigned int> m_PolyIDs;
  };

  // A polygon of the input, in input order; the repair replaces some of its corners by copies.
  class CPoly
  {
  public:
    explicit CPoly(CTopoDoctor* doctor) : m_Doctor(doctor) {}
    CPoly(CTopoDoctor* doctor, unsigned int id) : m_ID(id), m_Doctor(doctor) {}
    CPoly(CTopoDoctor* doctor, unsigned int id, const CMVector<4u, unsigned int>& corners, bool invalid)
      : m_ID(id), m_Invalid(invalid), m_Doctor(doctor), m_Corners(corners)
    {
    }

    unsigned int GetID() const { return m_ID; }
    // Refused at push (vertex out of range or used twice): it has no edges and is never repaired.
    bool IsInvalid() const { return m_Invalid; }
    // Vertex ids around the polygon.
    const CMVector<4u, unsigned int>& Get() const { return m_Corners; }
    // Replaces the corner loop by a copy; edges are not touched.
    void Set(const CMVector<4u, unsigned int>& corners);

    // Detaches this polygon from its neighbours until it shares vertices with each of them in at
    // most one continuous run: each round takes the first conflict of TopoFindError and gives the
    // listed corners new vertex copies. Ends after at most one round per corner.
    void TopoSolve();
    // Finds the first neighbour (corner by corner, then in GetPolyIDs order) that shares vertices
    // with this polygon in other than one continuous run, and fills corners with the corner
    // indices of this polygon shared with it, increasing. Answers true (corners empty) when there
    // is none. Neighbours that no longer share any vertex are passed over. Costs about the
    // number of polygons around the corners (leaving out a hub corner) plus the loops of the
    // polygons met at two corners; the first call builds the polygons-around lists.
    bool TopoFindError(CMVector<4u, unsigned int>& corners) const;
    // How this polygon P (n corners) shares vertices with other (m corners): runs gets n labels,
    // -1 for a corner not in other, else the number of its run (a stretch of consecutive corners
    // of P whose vertices are consecutive around other too, either way round, the first and last
    // stretch joined when they meet across corner 0). Answers the number of runs, except 0 when
    // every corner of P lies in one closed run (a repeated loop) or none is shared.
    int IntersectionType(const CPoly& other, CMVector<2u, unsigned int>& runs) const;

    // Whether positions a and b of a loop of n corners are neighbours; false when either is -1.
    static bool Linked(unsigned int n, unsigned int a, unsigned int b);

  private:
    friend class CTopoDoctor;

    unsigned int m_ID = NO_PRIM_ID;
    bool m_Invalid = false;
    CTopoDoctor* m_Doctor = nullptr;
    CMVector<4u, unsigned int> m_Corners;
  };

  // Construction
  CTopoDoctor() = default;
  ~CTopoDoctor() = default;
  CTopoDoctor(const CTopoDoctor&) = delete;
  CTopoDoctor& operator=(const CTopoDoctor&) = delete;

  // Checks polygons read from a file before anything is built from them: every polygon has a corner
  // and every corner names one of the pointCount points. Throws CEx naming the first bad polygon
  // (by its 0-based position in polys). A vertex used twice is no error: the import repairs it.
  static void CheckPolys(unsigned int pointCount, const std::vector<CMVector<4u, unsigned int>>& polys);

  // Whether ImportTopo then TopoSolve would leave every polygon as it is and make no copy, proved
  // cheaply for a plain mesh: every polygon has three or more distinct corners below pointCount, and
  // any two polygons sharing two or more vertices share exactly two, neighbours in both loops. False
  // means "not proved" (also around a vertex of very high valence): run the doctor. Reads only the
  // arguments.
  // With around given, it receives the polygons around each vertex, in polygon order:
  // around->second[around->first[v]] .. around->second[around->first[v + 1] - 1] (filled at least
  // when the answer is true).
  using CAround = std::pair<CBigArray<unsigned int>, CBigArray<unsigned int>>;
  static bool IsClean(unsigned int pointCount, const std::vector<CMVector<4u, unsigned int>>& polys,
                      CAround* around = nullptr);

  // Starts over with pointCount file vertices (no edges, no polygons), then pushes every polygon in
  // order, setting progress to i / count before polygon i (throttled to about a thousand updates;
  // it never reaches 1 here).
  void ImportTopo(unsigned int pointCount, const std::vector<CMVector<4u, unsigned int>>& polys, CProgress& progress);
  // Appends a vertex copying source (no edges); answers its id.
  unsigned int PushVert(unsigned int source);
  // Appends a polygon with the next id. A corner id not below GetVertsNB(), or a vertex used twice,
  // flags it invalid without edges; otherwise every side finds or makes its edge and lists the
  // polygon there (a one-corner polygon takes its vertex's first edge, or a self-loop).
  void PushPoly(const CMVector<4u, unsigned int>& corners);
  // Runs CPoly::TopoSolve on every valid polygon, in polygon order. Afterwards no two valid
  // polygons share vertices in more than one continuous run, or in one closed run.
  void TopoSolve();

  // Queries: records indexed by id.
  unsigned int GetVertsNB() const { return unsigned(m_Verts.size()); }
  unsigned int GetEdgesNB() const { return unsigned(m_Edges.size()); }
  unsigned int GetPolysNB() const { return unsigned(m_Polys.size()); }
  const CVert& GetVert(unsigned int id) const { return m_Verts[id]; }
  const CEdge& GetEdge(unsigned int id) const { return m_Edges[id]; }
  const CPoly& GetPoly(unsigned int id) const { return m_Polys[id]; }
  CPoly& GetPoly(unsigned int id) { return m_Polys[id]; }
  const std::vector<CVert>& GetVerts() const { return m_Verts; }
  const std::vector<CEdge>& GetEdges() const { return m_Edges; }
  const std::vector<CPoly>& GetPolys() const { return m_Polys; }

private:
  using CSortedCorners = std::vector<std::pair<unsigned int, unsigned int>>; // (vertex, corner)
  struct SVisit
  {
    std::uint32_t Stamp = 0;
    std::uint32_t Count = 0; // lists of the polygon's corners that held the visited polygon
  };

  unsigned int findEdge(unsigned int from, unsigned int to) const;
  // Position of vertex in record q's loop (-1 when absent), through a cached index for long loops.
  unsigned int cornerOf(const CPoly& q, unsigned int vertex) const;
  // Fills m_Candidates with the polygons that may share vertices with poly in other than one run.
  void collectCandidates(const CPoly& poly) const;
  // The first polygon marked with stamp in m_Conflicting, in the order of TopoFindError.
  unsigned int firstMarkedAround(const CPoly& poly, std::uint32_t stamp) const;
  // A polygon's loop changed: its cached sorted index goes.
  void forgetCorners(unsigned int polyID);
  // Valid polygons whose loop held the vertex when the lists were built (at the first search
  // after a push). Like the edges, the lists do not follow later changes of a loop; empty for a
  // vertex made after they were built.
  std::pair<const unsigned int*, const unsigned int*> polysHolding(unsigned int vertex) const;
  // Advances the visit stamp, sized for every polygon.
  std::uint32_t nextStamp() const;

  std::vector<CEdge> m_Edges;
  std::vector<CVert> m_Verts;
  std::vector<CPoly> m_Polys;

  // Scratch of the conflict search, rebuilt on demand: the polygons around each vertex as one
  // flat array (m_AroundStart[v] .. m_AroundStart[v + 1] of m_Around), per polygon its last
  // visit and the stamp of its last conflict, the candidates of one search, and the sorted
  // corner index of long loops.
  mutable bool m_AroundValid = false;
  mutable std::vector<unsigned int> m_AroundStart;
  mutable std::vector<unsigned int> m_Around;
  mutable std::vector<SVisit> m_Visits;
  mutable std::vector<std::uint32_t> m_Conflicting;
  mutable std::uint32_t m_Stamp = 0;
  mutable std::vector<unsigned int> m_Candidates;
  mutable std::unordered_map<unsigned int, CSortedCorners> m_CornerIndex;
};

}
