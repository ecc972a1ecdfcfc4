#pragma once

#include <vector>

namespace NJIX {

class FbxManager;
class FbxMesh;

// Smoothing conversions of a mesh: edge smoothing from its normals, and polygon smoothing groups
// from edge smoothing. Both rewrite the mesh's smoothing element.
class FbxGeometryConverter {
public:
  explicit FbxGeometryConverter(FbxManager* manager) : m_Manager(manager) {}

  // Smoothing element 0 becomes one flag per edge (creating element and edges when missing): 1
  // where the polygons on both sides have the same normals at both ends of the edge, 0 for hard
  // and border edges. False when the mesh has no normals.
  bool ComputeEdgeSmoothingFromNormals(FbxMesh* mesh) const;
  // Smoothing element `index`, mapped by edge, becomes one smoothing group per polygon: polygons
  // joined through smooth edges share one bit, neighbours across a hard edge get different bits,
  // and a polygon without smooth edges gets 0. False when that element is missing or not mapped
  // by edge.
  bool ComputePolygonSmoothingFromEdgeSmoothing(FbxMesh* mesh, int index = 0) const;
  // The groups per polygon that the two conversions above, run one after the other on element 0,
  // would leave in smoothing element 0, without changing the mesh: from the normals when the mesh
  // has them, else from smoothing element 0 when it maps by edge. False when there is neither.
  bool ComputePolygonSmoothing(const FbxMesh& mesh, std::vector<int>& groups) const;

private:
  FbxManager* m_Manager;
};

} // namespace NJIX
