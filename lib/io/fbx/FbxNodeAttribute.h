#pragma once

#include "lib/io/fbx/FbxObject.h"

namespace NJIX {

// What a node carries: a mesh, or another attribute (null, camera, light...) that is kept as read.
class FbxNodeAttribute : public FbxObject {
public:
  enum EType { eUnknown = 0, eNull = 1, eMesh = 4 };

  FbxNodeAttribute(FbxScene* scene, std::string className, std::string name, std::string subClass)
      : FbxObject(scene, std::move(className), std::move(name), std::move(subClass)) {}
  virtual EType GetAttributeType() const { return GetSubClass() == "Null" ? eNull : eUnknown; }
};

} // namespace NJIX
