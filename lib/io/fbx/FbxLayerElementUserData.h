#pragma once

#include "lib/io/fbx/FbxDataType.h"
#include "lib/io/fbx/FbxLayerElement.h"
#include "lib/io/fbx/FbxLayerElementArrayTemplate.h"

#include <string>
#include <vector>

namespace NJIX {

class FbxMesh;

// Named arrays of user values on a mesh (ints and bools, or floats and doubles), one value per
// mapped item. Stored as "LayerElementUserData" records with a "UserDataID" field and one
// "UserDataArray" field (name, type name, values) per array.
class FbxLayerElementUserData : public FbxLayerElement {
public:
  // A new element owned by the mesh, in no layer yet; one array per type, named by names (the two
  // lists must have the same length, and each type be bool, int, float or double); null otherwise.
  static FbxLayerElementUserData* Create(FbxMesh* owner, const std::string& name, int id,
                                         const std::vector<FbxDataType>& types, const std::vector<std::string>& names);
  FbxLayerElementUserData() : FbxLayerElement(eUserData, 100) {}

  int GetId() const { return m_Id; }
  int GetDirectArrayCount() const { return int(m_Arrays.size()); }
  // Name and type of array i (empty for a bad i).
  std::string GetDataName(int i) const;
  FbxDataType GetDataType(int i) const;
  // Array i when it holds ints or bools (floats or doubles), else null.
  FbxLayerElementArrayTemplate<int>* GetIntArray(int i);
  FbxLayerElementArrayTemplate<double>* GetDoubleArray(int i);
  // Every array gets n values (new ones 0).
  void ResizeAllDirectArrays(int n);

  bool SameData(const FbxLayerElement& other) const override;

protected:
  void ReadArrays(const CFbxNode& record) override;
  void WriteArrays(CFbxNode& record) const override;
  void DropArrays(CFbxNode& record) const override { record.RemoveChildren("UserDataArray"); }

private:
  class CArray {
  public:
    std::string m_Name;
    FbxDataType m_Type;
    FbxLayerElementArrayTemplate<int> m_Ints;
    FbxLayerElementArrayTemplate<double> m_Reals;
  };
  static bool IsIntegral(EFbxType type) { return type == eFbxBool || type == eFbxInt; }

  int m_Id = 0;
  std::vector<CArray> m_Arrays;
};

} // namespace NJIX
