#pragma once

namespace NJIX {

// The axes of a scene: which axis is up (with its sign), which of the two others is the front
// (parity) and whether the system is right- or left-handed.
class FbxAxisSystem {
public:
  enum EUpVector { eXAxis = 1, eYAxis = 2, eZAxis = 3 };
  // Of the two axes other than up, in x, y, z order: even picks the first, odd the second.
  enum EFrontVector { eParityEven = 1, eParityOdd = 2 };
  enum ECoordSystem { eRightHanded = 0, eLeftHanded = 1 };

  // Y up, odd parity (front +Z), right-handed.
  FbxAxisSystem() = default;
  FbxAxisSystem(EUpVector up, EFrontVector front, ECoordSystem coord, int upSign = 1, int frontSign = 1)
      : m_Up(up), m_Front(front), m_Coord(coord), m_UpSign(upSign), m_FrontSign(frontSign) {}
  // From the GlobalSettings fields (axes 0..2 and signs ±1); the Y-up system when they do not
  // describe three distinct axes.
  static FbxAxisSystem FromFileAxes(int up, int upSign, int front, int frontSign, int coord, int coordSign);

  // The up axis; its sign in sign.
  EUpVector GetUpVector(int& sign) const {
    sign = m_UpSign;
    return m_Up;
  }
  EFrontVector GetFrontVector(int& sign) const {
    sign = m_FrontSign;
    return m_Front;
  }
  ECoordSystem GetCoorSystem() const { return m_Coord; }
  // Axes as the GlobalSettings fields store them (0 x, 1 y, 2 z).
  int UpAxis() const { return int(m_Up) - 1; }
  int FrontAxis() const;
  int CoordAxis() const;
  int CoordSign() const;

  bool operator==(const FbxAxisSystem& other) const {
    return m_Up == other.m_Up && m_Front == other.m_Front && m_Coord == other.m_Coord && m_UpSign == other.m_UpSign &&
           m_FrontSign == other.m_FrontSign;
  }
  bool operator!=(const FbxAxisSystem& other) const { return !(*this == other); }

private:
  EUpVector m_Up = eYAxis;
  EFrontVector m_Front = eParityOdd;
  ECoordSystem m_Coord = eRightHanded;
  int m_UpSign = 1;
  int m_FrontSign = 1;
};

} // namespace NJIX
