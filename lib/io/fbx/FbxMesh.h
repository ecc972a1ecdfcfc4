#pragma once

#include "lib/io/fbx/FbxLayer.h"
#include "lib/io/fbx/FbxLayerElement.h"
#include "lib/io/fbx/FbxNodeAttribute.h"
#include "lib/io/fbx/FbxVector4.h"

#include <memory>
#include <string>
#include <vector>

namespace NJIX {

class FbxLayerElementNormal;
class FbxLayerElementUV;
class FbxLayerElementMaterial;
class FbxLayerElementSmoothing;

// A polygon mesh: control points, polygons as control point indices, edges, and layer elements
// grouped in layers. Read from and written to a "Geometry" record of sub-class "Mesh", where the
// last corner of each polygon is stored as -index - 1.
class FbxMesh : public FbxNodeAttribute {
public:
  static FbxMesh* Create(FbxScene* scene, const std::string& name);
  FbxMesh(FbxScene* scene, std::string name);
  ~FbxMesh() override;
  EType GetAttributeType() const override { return eMesh; }

  // --- control points
  int GetControlPointsCount() const { return int(m_ControlPoints.size()); }
  // Resizes to n points (new ones at the origin).
  void InitControlPoints(int n);
  const FbxVector4* GetControlPoints() const { return m_ControlPoints.data(); }
  // Point i; CEx for a bad i.
  FbxVector4 GetControlPointAt(int i) const;
  void SetControlPointAt(const FbxVector4& point, int i);

  // --- polygons
  int GetPolygonCount() const { return int(m_PolygonStarts.size()) - 1; }
  // Corners of polygon p; -1 for a bad p.
  int GetPolygonSize(int p) const;
  // Control point of corner k of polygon p; -1 for a bad p or k.
  int GetPolygonVertex(int p, int k) const;
  // Index of polygon p's first corner in the flat corner list; -1 for a bad p.
  int GetPolygonVertexIndex(int p) const;
  int GetPolygonVertexCount() const { return int(m_PolygonVertices.size()); }
  // All corners as control point indices, polygon after polygon.
  const std::vector<int>& GetPolygonVertices() const { return m_PolygonVertices; }
  // Starts a polygon; with a material element mapped by polygon, its index array gets material.
  void BeginPolygon(int material = -1, int texture = -1, int group = -1, bool legacy = true);
  // Adds a corner (a control point index; CEx when out of range).
  void AddPolygon(int index, int textureUVIndex = -1);
  // Closes the polygon; a polygon of fewer than one corner is dropped.
  void EndPolygon();
  // The normal of corner k of polygon p from normal element 0, by its mapping and reference
  // modes; false when there is none or it is out of range.
  bool GetPolygonVertexNormal(int p, int k, FbxVector4& normal) const;

  // --- edges: each is the flat corner index where it starts (to the next corner of its polygon)
  int GetMeshEdgeCount() const { return int(m_Edges.size()); }
  // Control points of edge e; false for a bad e.
  bool GetMeshEdgeVertices(int e, int& start, int& end) const;
  // Edges from the polygons: every undirected control point pair once, in order of first corner.
  void BuildMeshEdgeArray();
  const std::vector<int>& GetEdges() const { return m_Edges; }

  // --- layer elements (element 0 of a kind is the one in the lowest layer that has it)
  int GetElementNormalCount() const { return CountOf(FbxLayerElement::eNormal); }
  FbxLayerElementNormal* GetElementNormal(int i = 0) const;
  FbxLayerElementNormal* CreateElementNormal();
  int GetElementMaterialCount() const { return CountOf(FbxLayerElement::eMaterial); }
  FbxLayerElementMaterial* GetElementMaterial(int i = 0) const;
  FbxLayerElementMaterial* CreateElementMaterial();
  int GetElementSmoothingCount() const { return CountOf(FbxLayerElement::eSmoothing); }
  FbxLayerElementSmoothing* GetElementSmoothing(int i = 0) const;
  FbxLayerElementSmoothing* CreateElementSmoothing();
  int GetElementUVCount() const { return CountOf(FbxLayerElement::eUV); }
  FbxLayerElementUV* GetElementUV(int i = 0) const;
  // The UV element of that name (the first when several share it); null when none.
  FbxLayerElementUV* GetElementUV(const std::string& name) const;
  std::vector<std::string> GetUVSetNames() const;
  // A new UV element of that name in the first layer without one (texture type: diffuse is the
  // only one); null when the name is in use.
  FbxLayerElementUV* CreateElementUV(const std::string& name, int textureType = 0);
  // Removes the element from the mesh and its layer.
  void RemoveElementUV(FbxLayerElementUV* element);
  void RemoveElement(FbxLayerElement* element);

  // --- layers
  int GetLayerCount() const { return int(m_Layers.size()); }
  FbxLayer* GetLayer(int i) const;
  // Appends an empty layer and answers its index.
  int CreateLayer();
  // Takes ownership of an element (not yet in any layer) and answers it.
  FbxLayerElement* AddElement(std::unique_ptr<FbxLayerElement> element);
  // All elements in record order.
  std::vector<FbxLayerElement*> GetElements() const;

  // --- records
  // Reads geometry and layers from a "Geometry" record; CEx for data that does not fit.
  void ReadMeshRecord(const CFbxNode& record);
  CFbxNode WriteRecord() const override;
  // Empties the parts of the kept record that WriteRecord rebuilds (arrays, layer records), so a
  // big mesh is not held twice.
  void DropRegeneratedFields();

private:
  int CountOf(FbxLayerElement::EType type) const;
  FbxLayerElement* Nth(FbxLayerElement::EType type, int i) const;
  FbxLayerElement* CreateInFreeLayer(std::unique_ptr<FbxLayerElement> element);

  std::vector<FbxVector4> m_ControlPoints;
  std::vector<int> m_PolygonVertices;
  std::vector<int> m_PolygonStarts {0};  // polygon p's corners: [starts[p], starts[p + 1])
  bool m_PolygonOpen = false;
  std::vector<int> m_Edges;
  std::vector<std::unique_ptr<FbxLayerElement>> m_Elements;
  std::vector<std::unique_ptr<FbxLayer>> m_Layers;
};

} // namespace NJIX
