#pragma once

#include "lib/core/CPrimIDs.h"
#include "lib/library/CTask.h"

#include <functional>
#include <vector>

namespace NJIX {

class CMultiMeshUV;
class CSubMesh;
class CTalvoUV;
class CVertexUV;

// Finds the islands whose connectivity equals a reference island's, straight or mirrored, and
// copies the reference's UVs onto them ("CopyCoordinates"), copies its selected edges onto them
// ("EdgeSelection") or selects them ("SelectSimilarIslands"). The output "Similars" lists the
// groups of islands found alike ("Group0", "Group1", ...; every island in exactly one group).
//
// Parameters (CTaskTopoCopyParams, kept as "Params"): "WorkingSet" (the islands searched),
// "Mode", "ReferenceIslandIDs" (each must name an island: CEx before any change),
// "AreaThreshold" (relative tolerance on the square roots of the 3D areas), "Orientation"
// ("Straight", "Symmetric" or "Both"; absent: both). A stop request ends the search; the
// changes made stay and every island is then reported alone.
class CTaskTopoCopy : public CTask
{
public:
  // A depth-first walk of an island that records, at every vertex, the turning offsets of the
  // edges it follows (polygon diagonals left out). Replaying it on another island from a start
  // vertex and a first offset gives a vertex correspondence when the connectivity is the same.
  class CTopoSignature
  {
  public:
    struct SStep
    {
      SStep(unsigned int parentID, unsigned int vertexID) : vertex(vertexID), parent(parentID) {}
      unsigned int vertex = NO_PRIM_ID; // global vertex id
      unsigned int parent = NO_PRIM_ID; // global id of the vertex it was reached from; -1 at the start
      std::vector<unsigned int> offsets; // per neighbour first found from here, in order

      // The turning offset from the edge to parent (the first edge when there is none) to the
      // edge to neighbour, counting the vertex's edges forward without diagonals.
      static unsigned int GetEdgeRotID(const CMultiMeshUV& mesh, unsigned int parent, const CVertexUV& vertex,
                                       unsigned int neighbour);
      // The position, in the walked order (forward or reverse) of the vertex's edge list, of the
      // edge at the offset from the edge to parent; -1 when two turns end first.
      static int GetEdgeCtdIDMatch(const CMultiMeshUV& mesh, unsigned int parent, const CVertexUV& vertex,
                                   unsigned int offset, bool forward);
      void PushEdgeRotID(const CMultiMeshUV& mesh, unsigned int parent, const CVertexUV& vertex,
                         unsigned int neighbour);
    };

    // The walk of the island from its first border vertex; a closed island from its first vertex
    // of the least frequent edge count.
    void Build(const CSubMesh& island);
    // Replays the walk on the candidate from one start; out gets the candidate's steps. True when
    // every candidate vertex was reached and every reference edge maps onto a candidate edge.
    bool MatchConfig(const CSubMesh& candidate, unsigned int startLocalVertex, bool open, CTopoSignature& out,
                     int startOffset, bool forward) const;
    // Every admissible start in the allowed directions; out gets the correspondence whose 3D
    // positions fit the reference's 3D positions best by a similarity (mirrored in the reverse
    // direction). stopAsked, when given, is polled before every replay: a stop answers false.
    bool MatchGeo(const CSubMesh& candidate, CTopoSignature& out, bool straight, bool symmetric,
                  const std::function<bool()>& stopAsked = {}) const;
    // The topological test alone, in one direction: the first start that replays.
    bool Match(const CSubMesh& candidate, CTopoSignature& out, bool forward) const;
    // Step i of matched takes the UVW of step i of this signature.
    void CopyUVCoords(CMultiMeshUV& mesh, const CTopoSignature& matched) const;
    // Every selected non-diagonal edge of this island selects the matched island's edge joining the
    // images of its ends, when there is one.
    void CopyEdgeProperties(CMultiMeshUV& mesh, const CTopoSignature& matched) const;

    int GetIslandID() const { return m_islandID; }
    const std::vector<SStep>& GetSteps() const { return m_steps; }

  private:
    int m_islandID = -1;
    bool m_open = false;
    const CMultiMeshUV* m_mesh = nullptr;
    std::vector<SStep> m_steps;
    // Real (non-diagonal) edge count of each step's vertex: a replay meeting another count fails.
    std::vector<unsigned int> m_degrees;
    // A non-diagonal edge of the island by the steps of its two ends.
    struct SEdgeSteps
    {
      unsigned int a = 0;
      unsigned int b = 0;
      unsigned int edgeID = NO_PRIM_ID;
    };
    std::vector<SEdgeSteps> m_edgeSteps;
    // Scratch of the replays: visit stamps per candidate vertex and the walk's stack.
    mutable std::vector<unsigned int> m_visitStamps;
    mutable unsigned int m_visitEpoch = 0;
    mutable std::vector<SStep> m_replayStack;
  };

  enum EMode : int { MODE_COPY_COORDINATES = 0, MODE_EDGE_SELECTION = 1, MODE_SELECT_SIMILAR = 2 };

  // Validates the parameters into "Params"; CEx "Unknown TopoCopy Mode" for a "Mode" that is none
  // of the three (the default "All" included), CExNotFound when the table lacks "Mode".
  explicit CTaskTopoCopy(const CRef& params);
  CTaskTopoCopy(const CTaskTopoCopy& other) = default;
  ~CTaskTopoCopy() override;
  CVal* Clone() const override;
  void Do(CTalvoUV& library) override;

  EMode GetMode() const { return m_mode; }

private:
  EMode m_mode = MODE_COPY_COORDINATES;
};

}
