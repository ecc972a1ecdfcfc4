#include "lib/io/fbx/FbxAxisSystem.h"

namespace NJIX {

namespace {
// The axis completing a and b (0, 1, 2 all distinct).
int Third(int a, int b) { return 3 - a - b; }
// Sign of the permutation (a, b, c) of (0, 1, 2).
int Parity(int a, int b) { return (b - a + 3) % 3 == 1 ? 1 : -1; }
} // namespace

FbxAxisSystem FbxAxisSystem::FromFileAxes(int up, int upSign, int front, int frontSign, int coord, int coordSign) {
  const auto axis = [](int a) { return a >= 0 && a <= 2; };
  if (!axis(up) || !axis(front) || !axis(coord) || up == front || up == coord || front == coord)
    return {};
  const int first = up == 0 ? 1 : 0;
  const EFrontVector parity = front == first ? eParityEven : eParityOdd;
  // Right-handed when coord = up x front, taking the signs into account.
  const int handed = Parity(up, front) * (upSign < 0 ? -1 : 1) * (frontSign < 0 ? -1 : 1) * (coordSign < 0 ? -1 : 1);
  const bool coordIsCross = coord == Third(up, front);
  return {EUpVector(up + 1), parity, coordIsCross && handed > 0 ? eRightHanded : eLeftHanded, upSign < 0 ? -1 : 1,
          frontSign < 0 ? -1 : 1};
}

int FbxAxisSystem::FrontAxis() const {
  const int up = UpAxis();
  const int first = up == 0 ? 1 : 0;
  const int second = Third(up, first);
  return m_Front == eParityEven ? first : second;
}

int FbxAxisSystem::CoordAxis() const { return Third(UpAxis(), FrontAxis()); }

int FbxAxisSystem::CoordSign() const {
  const int sign = Parity(UpAxis(), FrontAxis()) * m_UpSign * m_FrontSign;
  return m_Coord == eRightHanded ? sign : -sign;
}

} // namespace NJIX
