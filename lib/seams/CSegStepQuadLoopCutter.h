#pragma once

#include "lib/seams/CSegStep.h"

#include <unordered_set>
#include <vector>

namespace NJIX {

class CVertexUV;

// "Quads analysis": finds a tube made of one closed band of quads, cuts it out of its island and
// opens it along one line across the band; after the cut the tube is laid out as an upright
// rectangle and rated good.
class CSegStepQuadLoopCutter : public CSegStep
{
public:
  CSegStepQuadLoopCutter();
  ~CSegStepQuadLoopCutter() override;

  // Island-local edges that cut the island's single band of quad loops out and open it; none
  // when the loops form no band or several.
  std::vector<unsigned int> Execute(CSubMesh& island, CProgress& progress, CVal& params) override;
  // Lays every tube cut in this run out as a rectangle and rates its polygons good.
  void End(CMultiMeshUV& mesh, CVal& params) override;

  // Global edge ids cutting the tube made by the polygons out of the mesh and opening it: the
  // opening line from the start vertex whose lines spread most along one axis (weighted y 10,
  // z 5, x 1), then the sides where the tube touches the rest. None unless the band's border is
  // two loops of the same edge count.
  std::vector<unsigned int> TopoGroup(CMultiMeshUV& mesh, CProgress& progress, CVal& params,
                                      const std::vector<unsigned int>& polyIDs);
  // path becomes the edges across the band from start, walking straight through the quads until
  // an edge of the boundary is met. CEx when no edge of start runs inside the band.
  static void OpenLoop(const CMultiMeshUV& mesh, const std::unordered_set<unsigned int>& boundaryEdgeIDs,
                       const std::unordered_set<unsigned int>& polyIDs, const CVertexUV& start,
                       std::vector<unsigned int>& path);

  // First polygon of each tube cut in this run.
  const std::vector<unsigned int>& GetTubePolyIDs() const { return m_tubePolyIDs; }

private:
  std::vector<unsigned int> m_tubePolyIDs;
};

}
