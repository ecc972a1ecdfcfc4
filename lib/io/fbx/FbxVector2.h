/*
 * Holds a pair of doubles, zero by default; indexing is unchecked, so i must be 0 or 1, and
 * equality is exact, without tolerance.
 */
#pragma once

namespace NJIX {

// Two doubles: a UV coordinate.
class FbxVector2 {
public:
  FbxVector2() = default;
  FbxVector2(double u, double v) : mData {u, v} {}
  double& operator[](int i) { return mData[i]; }
  double operator[](int i) const { return mData[i]; }
  bool operator==(const FbxVector2& other) const { return mData[0] == other.mData[0] && mData[1] == other.mData[1]; }
  double mData[2] = {0.0, 0.0};
};

} // namespace NJIX
