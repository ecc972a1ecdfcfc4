#pragma once

#include "lib/io/fbx/CFbxNode.h"

#include <string>

namespace NJIX {

// Per-polygon, per-corner, per-vertex or per-edge data of a mesh (normals, UVs, materials,
// smoothing, user data): how it maps onto the mesh, how its values are referenced, and its record
// in the file ("LayerElementNormal" and the like), kept so that fields we do not model survive a
// rewrite.
class FbxLayerElement {
public:
  enum EType { eUnknown = 0, eNormal, eUV, eMaterial, eSmoothing, eUserData };
  enum EMappingMode { eNone = 0, eByControlPoint = 1, eByPolygonVertex = 2, eByPolygon = 3, eByEdge = 4, eAllSame = 5 };
  enum EReferenceMode { eDirect = 0, eIndex = 1, eIndexToDirect = 2 };

  virtual ~FbxLayerElement() = default;

  EType GetType() const { return m_Type; }
  const std::string& GetName() const { return m_Name; }
  void SetName(std::string name) { m_Name = std::move(name); }
  EMappingMode GetMappingMode() const { return m_Mapping; }
  void SetMappingMode(EMappingMode mode) { m_Mapping = mode; }
  EReferenceMode GetReferenceMode() const { return m_Reference; }
  void SetReferenceMode(EReferenceMode mode) { m_Reference = mode; }
  // Record name of this kind of element ("LayerElementUV", ...).
  virtual std::string RecordName() const;

  // Reads the common fields and the arrays from a record; CEx for arrays that do not fit and for a
  // mapping or reference field that names no mode we know (a missing field means no mapping, or
  // direct reference).
  void ReadRecord(const CFbxNode& record);
  // The record to write, with the given index among the mesh's elements of this type.
  virtual CFbxNode WriteRecord(int typedIndex) const;

  // Same kind, name, modes and values.
  virtual bool SameData(const FbxLayerElement& other) const;

protected:
  explicit FbxLayerElement(EType type, int version) : m_Type(type), m_Version(version) {}
  virtual void ReadArrays(const CFbxNode& record) = 0;
  virtual void WriteArrays(CFbxNode& record) const = 0;
  // Empties the array fields of the kept record, which WriteArrays fills again.
  virtual void DropArrays(CFbxNode& record) const = 0;

  EType m_Type;
  std::string m_Name;
  EMappingMode m_Mapping = eNone;
  EReferenceMode m_Reference = eDirect;
  int m_Version;
  CFbxNode m_Source;
};

} // namespace NJIX
