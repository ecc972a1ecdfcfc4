#pragma once

#include "lib/io/fbx/CFbxNode.h"
#include "lib/io/fbx/FbxProperty.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NJIX {

class FbxScene;

// Base of every object of a scene: a name, a file id, its properties, and the record it was read
// from, kept so that a rewrite changes only what the object models (other fields of the record
// stay as they were).
class FbxObject {
public:
  virtual ~FbxObject() = default;
  FbxObject(const FbxObject&) = delete;
  FbxObject& operator=(const FbxObject&) = delete;

  // --- identity
  const std::string& GetName() const { return m_Name; }
  void SetName(std::string name) { m_Name = std::move(name); }
  std::int64_t GetUniqueID() const { return m_ID; }
  FbxScene* GetScene() const { return m_Scene; }
  // Record name in the file ("Model", "Geometry", "Material", ...) and its sub-class field.
  const std::string& GetClassName() const { return m_ClassName; }
  const std::string& GetSubClass() const { return m_SubClass; }
  void SetSubClass(std::string subClass) { m_SubClass = std::move(subClass); }

  // --- properties
  // Property by exact name ("A|B" goes down to a child); invalid when none.
  FbxProperty FindProperty(const std::string& name) const;
  // First top-level property and its pre-order successor over the whole tree.
  FbxProperty GetFirstProperty() const;
  FbxProperty GetNextProperty(const FbxProperty& current) const;
  // Top-level properties in order.
  std::vector<FbxProperty> GetProperties() const;
  std::vector<std::unique_ptr<FbxProperty::CData>>& PropertyRoots() { return m_Props; }

  // --- records
  // Deepest nesting of properties read from a file; deeper entries are kept whole at the top.
  static constexpr int MaxPropertyDepth = 64;
  // Reads the properties of a Properties70 record (entries that are not well formed are skipped).
  void ReadProperties70(const CFbxNode& properties70);
  // The properties as a Properties70 record, pre-order.
  CFbxNode WriteProperties70() const;
  // The record this object was read from (empty name for an object made in code).
  const CFbxNode& GetSourceRecord() const { return m_Source; }
  void SetSourceRecord(CFbxNode record) { m_Source = std::move(record); }
  // The record to write: the source record with the modelled parts replaced.
  virtual CFbxNode WriteRecord() const;

  // An object of a record kind the scene does not model further (kept as read).
  FbxObject(FbxScene* scene, std::string className, std::string name, std::string subClass);

protected:
  friend class FbxScene;

  FbxScene* m_Scene;
  std::string m_ClassName;
  std::string m_Name;
  std::string m_SubClass;
  std::int64_t m_ID = 0;
  CFbxNode m_Source;
  std::vector<std::unique_ptr<FbxProperty::CData>> m_Props;
};

} // namespace NJIX
