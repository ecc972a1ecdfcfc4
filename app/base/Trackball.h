#pragma once

// The virtual trackball that turns a mouse drag into a rotation, with the small vector, quaternion
// and matrix helpers it is built on. Plain float arrays: a vector is float[3], a quaternion float[4]
// with the vector part in 0..2 and the scalar w in 3 (eulertoquat excepted, see there), a matrix
// float[4][4] or float[3][3] indexed [row][column]. UI thread only (add_quats keeps a counter).

void vzero(float* v);
void vset(float* v, float x, float y, float z);
void vsub(const float* a, const float* b, float* out);
void vadd(const float* a, const float* b, float* out);
void vcopy(const float* a, float* out);
// out = a x b; out may not alias a or b.
void vcross(const float* a, const float* b, float* out);
float vlength(const float* v);
void vscale(float* v, float s);
// v / |v|; v must not be zero.
void vnormal(float* v);
float vdot(const float* a, const float* b);

// q = the rotation that takes (p1x, p1y) to (p2x, p2y) on a trackball of radius 0.8; positions in
// the view's normalised coordinates (-1 to 1, y up). Equal points give the identity (0, 0, 0, 1).
void trackball(float* q, float p1x, float p1y, float p2x, float p2y);
// Height of (x, y) on a sphere of radius r, blended into a hyperbolic sheet away from the centre.
float tb_project_to_sphere(float r, float x, float y);
// Normalises a in place, then q = (a sin(phi/2), cos(phi/2)).
void axis_to_quat(float* a, float phi, float* q);
// dest = the rotation q1 followed by q2 (dest may be q1 or q2). Every 98th call
// renormalises dest, so that rounding does not let a long drag drift off unit length.
void add_quats(const float* q1, const float* q2, float* dest);
// Makes q unit length (a zero quaternion is left as it is).
void normalize_quat(float* q);
// The rotation matrix of the unit quaternion q.
void build_rotmatrix(float (*m)[4], const float* q);
void build_rotmatrix3(float (*m)[3], const float* q);
// q of three Euler angles (x by a, then y by b, then z by c); here the scalar part is q[0].
void eulertoquat(float a, float b, float c, float* q);
// Two chained rotations about x (a) and y (b); rotxrotymat is the transpose of rotyrotxmat.
void rotyrotxmat(float a, float b, float (*m)[4]);
void rotxrotymat(float a, float b, float (*m)[4]);

// Test hook: the number of add_quats calls since the last renormalisation.
int add_quats_counter();
void reset_add_quats_counter();
