#pragma once

#include "lib/io/fbx/FbxVector4.h"

namespace NJIX {

// Affine 4x4 transform acting on column vectors: mData[row][column], translation in column 3.
class FbxAMatrix {
public:
  // Rotation orders of Euler angles, named by the axis applied first.
  enum EOrder { eEulerXYZ = 0, eEulerXZY, eEulerYZX, eEulerYXZ, eEulerZXY, eEulerZYX, eSphericXYZ };

  // Identity.
  FbxAMatrix();
  static FbxAMatrix Translation(const FbxVector4& t);
  static FbxAMatrix Scaling(const FbxVector4& s);
  // Rotation from Euler angles in degrees applied in the given order (XYZ: x first).
  static FbxAMatrix Rotation(const FbxVector4& degrees, int order = eEulerXYZ);

  FbxAMatrix operator*(const FbxAMatrix& other) const;
  // Inverse of the affine transform (the identity's inverse for a singular one is not defined:
  // the answer is then the identity).
  FbxAMatrix Inverse() const;
  // The point p transformed (w taken as 1, answered with w = 1).
  FbxVector4 MultT(const FbxVector4& p) const;
  // The direction d transformed by the linear part only.
  FbxVector4 MultR(const FbxVector4& d) const;
  FbxVector4 GetT() const { return {mData[0][3], mData[1][3], mData[2][3], 1.0}; }
  // Euler angles in degrees, XYZ order, of the rotation part (scaling must be uniform or absent).
  FbxVector4 GetR() const;
  // The linear part split as rotation times the rest (Gram-Schmidt on the columns).
  FbxAMatrix RotationPart() const;
  double Get(int row, int column) const { return mData[row][column]; }

  double mData[4][4];
};

} // namespace NJIX
