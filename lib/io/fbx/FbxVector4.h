#pragma once

namespace NJIX {

// Four doubles: a point (w = 1), a direction or a homogeneous value.
class FbxVector4 {
public:
  FbxVector4() = default;
  FbxVector4(double x, double y, double z, double w = 1.0) : mData {x, y, z, w} {}
  double& operator[](int i) { return mData[i]; }
  double operator[](int i) const { return mData[i]; }
  bool operator==(const FbxVector4& other) const {
    return mData[0] == other.mData[0] && mData[1] == other.mData[1] && mData[2] == other.mData[2] &&
           mData[3] == other.mData[3];
  }
  double mData[4] = {0.0, 0.0, 0.0, 1.0};
};

} // namespace NJIX
