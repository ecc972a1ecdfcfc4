/*
 * Turns two pointer positions into a quaternion: trackball lifts both points with
 * tb_project_to_sphere, takes the axis from their cross product and the angle from their distance,
 * and passes both to axis_to_quat. Such turns can be chained with add_quats and written as a
 * matrix by build_rotmatrix or build_rotmatrix3. The only shared state is the call counter of
 * add_quats, a plain int without a lock. A result of eulertoquat has its scalar first and must be
 * reordered before the other functions here can use it.
 */
#include "app/base/Trackball.h"

#include <cmath>

namespace {

constexpr float kTrackballSize = 0.8f;
// add_quats renormalises after this many calls.
constexpr int kRenormCount = 97;
// One count for all quaternions together: whichever `dest` the 98th call writes is the one
// renormalised.
int g_addQuatsCount = 0;

}

void vzero(float* v)
{
  v[0] = v[1] = v[2] = 0.0f;
}

void vset(float* v, float x, float y, float z)
{
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

void vsub(const float* a, const float* b, float* out)
{
  for (int i = 0; i < 3; ++i)
    out[i] = a[i] - b[i];
}

void vadd(const float* a, const float* b, float* out)
{
  for (int i = 0; i < 3; ++i)
    out[i] = a[i] + b[i];
}

void vcopy(const float* a, float* out)
{
  for (int i = 0; i < 3; ++i)
    out[i] = a[i];
}

void vcross(const float* a, const float* b, float* out)
{
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  vset(out, x, y, z);
}

float vlength(const float* v)
{
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void vscale(float* v, float s)
{
  for (int i = 0; i < 3; ++i)
    v[i] *= s;
}

void vnormal(float* v)
{
  vscale(v, 1.0f / vlength(v));
}

float vdot(const float* a, const float* b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float tb_project_to_sphere(float r, float x, float y)
{
  const float d = std::sqrt(x * x + y * y);
  // Within r / sqrt(2) of the centre the point lies on the sphere, beyond that on the sheet r * r
  // / (2 * d). Both heights equal r / sqrt(2) at the border, so a drag across it does not jump.
  // For r = 0.8 the border is near d = 0.566, and d = 1 gives 0.32.
  if (double(r) * 0.7071067811865476 > double(d))
    return std::sqrt(r * r - d * d);
  const float t = r / 1.4142135f;
  return t * t / d;
}

void trackball(float* q, float p1x, float p1y, float p2x, float p2y)
{
  // Equal points have a zero cross product, which vnormal could not scale to unit length.
  if (p1x == p2x && p1y == p2y) {
    vzero(q);
    q[3] = 1.0f;
    return;
  }
  float p1[3];
  float p2[3];
  vset(p1, p1x, p1y, tb_project_to_sphere(kTrackballSize, p1x, p1y));
  vset(p2, p2x, p2y, tb_project_to_sphere(kTrackballSize, p2x, p2y));
  float axis[3];
  // The operand order sets the sense of the turn; swapping them would reverse it.
  vcross(p2, p1, axis);
  float d[3];
  vsub(p1, p2, d);
  // Half the chord over the radius is the sine of half the angle: a chord of 0.8 gives t = 0.5 and
  // phi = 60 degrees. Points on the sheet can lie further apart than the diameter, and asin above
  // 1 would be NaN, hence the upper clamp.
  float t = vlength(d) / (2.0f * kTrackballSize);
  if (t > 1.0f)
    t = 1.0f;
  if (t < -1.0f)
    t = -1.0f;
  const float phi = 2.0f * float(std::asin(double(t)));
  axis_to_quat(axis, phi, q);
}

void axis_to_quat(float* a, float phi, float* q)
{
  vnormal(a);
  vcopy(a, q);
  vscale(q, float(std::sin(double(phi) / 2.0)));
  q[3] = float(std::cos(double(phi) / 2.0));
}

void add_quats(const float* q1, const float* q2, float* dest)
{
  float t1[3];
  float t2[3];
  float t3[3];
  vcopy(q1, t1);
  vscale(t1, q2[3]);
  vcopy(q2, t2);
  vscale(t2, q1[3]);
  vcross(q2, q1, t3);
  float sum[3];
  vadd(t1, t2, sum);
  vadd(t3, sum, sum);
  // Computed before `dest` is written, since `dest` may be q1 or q2 and this still reads their
  // vector parts.
  const float w = q1[3] * q2[3] - vdot(q1, q2);
  vcopy(sum, dest);
  dest[3] = w;
  if (++g_addQuatsCount > kRenormCount) {
    g_addQuatsCount = 0;
    normalize_quat(dest);
  }
}

void normalize_quat(float* q)
{
  // Divided by the length: a unit quaternion stays as it is and any other becomes one.
  const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (length == 0.0f)
    return;
  for (int i = 0; i < 4; ++i)
    q[i] /= length;
}

namespace {

// The upper-left 3 by 3 block of the rotation of q, rows first.
void RotationRows(const float* q, float (&r)[3][3])
{
  // The formulas hold for unit length only. Example: (0, 0, 0.707, 0.707) gives r[0][0] = 0,
  // r[0][1] = -1 and r[1][0] = 1, a quarter turn about z.
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  r[0][0] = 1.0f - 2.0f * (y * y + z * z);
  r[0][1] = 2.0f * (x * y - z * w);
  r[0][2] = 2.0f * (z * x + y * w);
  r[1][0] = 2.0f * (x * y + z * w);
  r[1][1] = 1.0f - 2.0f * (z * z + x * x);
  r[1][2] = 2.0f * (y * z - x * w);
  r[2][0] = 2.0f * (z * x - y * w);
  r[2][1] = 2.0f * (y * z + x * w);
  r[2][2] = 1.0f - 2.0f * (y * y + x * x);
}

}

void build_rotmatrix(float (*m)[4], const float* q)
{
  float r[3][3];
  RotationRows(q, r);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      m[i][j] = r[i][j];
    m[i][3] = 0.0f;
    m[3][i] = 0.0f;
  }
  m[3][3] = 1.0f;
}

void build_rotmatrix3(float (*m)[3], const float* q)
{
  float r[3][3];
  RotationRows(q, r);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      m[i][j] = r[i][j];
}

void eulertoquat(float a, float b, float c, float* q)
{
  // Half angles, as a quaternion needs: a = 90 degrees with b = c = 0 gives (0.707, 0.707, 0, 0).
  const float ca = std::cos(a / 2.0f), sa = std::sin(a / 2.0f);
  const float cb = std::cos(b / 2.0f), sb = std::sin(b / 2.0f);
  const float cc = std::cos(c / 2.0f), sc = std::sin(c / 2.0f);
  q[0] = ca * cb * cc + sa * sb * sc;
  q[1] = sa * cb * cc - ca * sb * sc;
  q[2] = ca * sb * cc + sa * cb * sc;
  q[3] = ca * cb * sc - sa * sb * cc;
}

void rotyrotxmat(float a, float b, float (*m)[4])
{
  // The product of the x rotation by a and the y rotation by b, written out: a column vector is
  // turned about y first.
  const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  const float rows[4][4] = {
      {cb, 0.0f, sb, 0.0f}, {sa * sb, ca, -sa * cb, 0.0f}, {-ca * sb, sa, ca * cb, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      m[i][j] = rows[i][j];
}

void rotxrotymat(float a, float b, float (*m)[4])
{
  float t[4][4];
  rotyrotxmat(a, b, t);
  // The transpose of a rotation is its inverse, so this matrix undoes rotyrotxmat for the same
  // angles.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      m[i][j] = t[j][i];
}

int add_quats_counter()
{
  return g_addQuatsCount;
}

void reset_add_quats_counter()
{
  g_addQuatsCount = 0;
}
