#pragma once

#include "lib/core/CPrimIDs.h"
#include "lib/core/CVector2.h"
#include "lib/core/CVector3.h"

#include <vector>

namespace NJIX {

class CVertexUV;
class CEdgeUV;
class CTriUV;
class CPolyUV;
class CSubMesh;

// Measures of single mesh elements and of whole islands. Stateless: every function reads the mesh
// and changes nothing, except that GetGaussArea may fill the vertices' normal cache and
// SetCoordinates writes the positions it is given.
//
// Conventions shared by every function here:
// - A bool named in3D picks the coordinates: true the 3D positions, false the UVW positions.
// - Angles are radians; areas are unsigned unless a function says signed.
// - Island-local ids index an island's own lists; a coordinate list (std::vector<CVector3>) has
//   one entry per island vertex, indexed by island-local vertex id.
// - Degenerate elements (collapsed sides, zero areas) give finite values, stated per function.
namespace NGeoTopo {

// --- polygons and triangles
namespace PolygonTools {

// Area of the triangle's image on the Gauss sphere: the spherical triangle of its corners' 3D
// normals (L'Huilier's formula). With fixDegenerateArcs, when an arc between two normals is
// exactly 0, the arcs are rescaled to be proportional to the 3D lengths of their edges (the first
// non-zero arc on an edge of non-zero length gives the scale), or become the edge lengths when
// every arc is 0. Fills the corners' normal caches.
double GetGaussArea(const CTriUV& tri, bool fixDegenerateArcs);
// Mean of the polygon's corners; (0, 0, 0) for a polygon without corners.
CVector3 GetBarycenter(const CPolyUV& poly, bool in3D);
// Sum of the unsigned areas of the polygon's triangles.
double GetPolyArea(const CPolyUV& poly, bool in3D);
// Distance between the two barycentres.
double GetDistance(const CPolyUV& a, const CPolyUV& b, bool in3D);
// Unsigned area of the island's triangles that carry every bit of triMask (CTriUV::PROPERTIES;
// 0 takes every triangle).
double GetArea(const CSubMesh& island, unsigned int triMask, bool in3D);
// Signed linear scale factor of an element from its UV area a and its 3D area b: sqrt(a / b),
// -sqrt(-a / b) for a negative (flipped) a, and the largest double when b is exactly 0.
double S(double a, double b);
// Seven statistics of stretch values (signed scale factors; magnitudes are used):
//   [0] smallest |v|, [1] largest |v|, [2] mean of the normalised values below 1, [3] mean of
//   those above 1 (a value of exactly 1 counts in both), [4] mean of min(|v|, limit),
//   [5] sqrt(smallest / largest normalised value), [6] sqrt([2] / [3]).
// A value is normalised by [4]; with weights (protection in [0, 1], one per value, only the
// positive part counts) it moves toward 1 by its weight. [5] and [6] are 1 for uniform stretch
// and fall toward 0 as it spreads. No values: [largest double, 0, 0, 0, 0, inf, NaN]; all values
// 0: the normalised values are not numbers and so are [5] and [6]. CCodeEx when weights is given
// with fewer entries than values.
std::vector<double> Stretches(const std::vector<double>& values, const std::vector<double>* weights, double limit);

}

// --- edges
namespace EdgesTools {

// Mean of the listed island edges' vectors (vertex 1 - vertex 0) with every component made
// positive; (0, 0, 0) for an empty list.
CVector3 GetAverageVector(const CSubMesh& island, const std::vector<unsigned int>& edgeSubIDs, bool in3D);
// Dihedral angle in [0, pi] between the normals of the edge's first two triangles: 0 for a flat
// pair, pi for a fold back onto itself; 0 for an edge with fewer than two triangles.
double GetAdjTriAngle(const CEdgeUV& edge, bool in3D);
// GetAdjTriAngle / pi; 1 (maximally sharp) for an edge with fewer than two triangles.
double GetSharpness(const CEdgeUV& edge, bool in3D);
// Whether the two edges join the same two points, in either direction. squaredTolerance <= 0:
// exact equality; otherwise each end must be strictly closer than that squared distance.
bool Superposed(const CEdgeUV& e, const CEdgeUV& f, bool in3D, double squaredTolerance);
// Squared distance of the worse pair of ends under the better of the two pairings.
double DistanceSquare(const CEdgeUV& e, const CEdgeUV& f, bool in3D);
// Exact equality of the segments a0-a1 and b0-b1 in either direction.
bool SuperposedSegments(const CVector2& a0, const CVector2& a1, const CVector2& b0, const CVector2& b1);
// Whether the island is folded onto itself along the edge in UV: the edge's two polygons have the
// same side count and their corners, paired by mirroring across the edge, have exactly equal u
// and v. False for an edge with fewer than two triangles or one that is no side of both polygons
// (a polygon diagonal).
bool EdgeIsOnSymAxisOfFoldedIsland(const CEdgeUV& edge);
// Unit normal of the edge in the XY plane (its direction turned a quarter counter-clockwise); for
// a border or virtual border edge it points away from the edge's first triangle. An edge without
// XY extent gives (0, 0).
CVector2 OrthoEdge2D(const CEdgeUV& edge, bool in3D);
// Cotangent weight of an interior edge: half the sum of the cotangents of the two angles opposite
// it, the sum clamped to [-cot limitAngle, cot limitAngle]. 0 unless the edge has exactly two
// triangles. Unchanged by a uniform scale of the mesh.
double LaplacianCotanWeight(const CEdgeUV& edge, double limitAngle, bool in3D);
// The same from the absolute cosines of the opposite angles (law of cosines), so every term is
// non-negative; a collapsed opposite angle counts as the clamp.
double PositiveLaplacianCotanWeight(const CEdgeUV& edge, double limitAngle, bool in3D);

}

// --- vertices
namespace VertTools {

// Angle defect 2 pi - sum of the angles between consecutive neighbours (in the vertex's edge
// order) of an interior vertex; 0 for a border vertex. With normalise, divided by a third of the
// area of the incident triangles (0 when that area is 0).
double GaussCurvature(const CVertexUV& vertex, bool normalise, bool in3D);
// Least-squares fit of z = A x^2 + B x y + C y^2 to the vertex's 3D neighbours in the frame of
// the given unit normal (NGeo::GetArbitraryOrthonormal). Writes the Gaussian curvature
// K = 4 A C - B^2, the mean curvature H = A + C and the principal curvatures k1, k2 = H +- sqrt(H^2
// - K). The fit is made in coordinates scaled by the farthest neighbour, so it is the same at any
// scale; a system that is singular there (fewer than three independent directions, neighbours on
// one line) gives false and four zeros.
bool ParaboloidCurvature(const CVertexUV& vertex, const CVector3& normal, double& K, double& H, double& k1,
                         double& k2);
// The same for island vertex vertSubID with positions from coords; neighbours outside the island
// are skipped. CCodeEx when coords has fewer entries than the island has vertices.
bool ParaboloidCurvature(const CSubMesh& island, const std::vector<CVector3>& coords, unsigned int vertSubID,
                         const CVector3& normal, double& K, double& H, double& k1, double& k2);
// Normal of island vertex vertSubID from coords: the normalised sum of the unit cross products of
// consecutive neighbour directions (the wrap-around pair only at an interior vertex); (0, 0, 0)
// when nothing remains. CCodeEx when coords is too short.
CVector3 Normal(const CSubMesh& island, const std::vector<CVector3>& coords, unsigned int vertSubID);
// Angle-weighted mean of the unit 3D normals of the vertex's triangles; (1, 0, 0) when they
// cancel or are all degenerate.
CVector3 Normal(const CVertexUV& vertex);
// Area of the triangle of the island-local vertices i, j, k.
double TripletArea(const CSubMesh& island, unsigned int i, unsigned int j, unsigned int k, bool in3D);
// The same for a triplet of global vertex ids.
double TripletArea(const CSubMesh& island, const CTripletID& triplet, bool in3D);

}

// --- triangles
namespace TriTools {

// Twice the signed UV area of the triangle: positive when its corners run counter-clockwise in UV.
double SignedArea(const CTriUV& tri);

}

// --- whole islands
namespace MeshTools {

// Distortion in [0, 1] of one corner angle, 3D angle a3D against UV angle aUV: 0 when preserved,
// toward 1 for both shrinking and widening; aUV / 2 pi when a3D <= 0.
double AngularDistortion(double a3D, double aUV);
// Angular statistics over every corner of every island triangle: [0] smallest and [1] largest
// corner distortion, [2] 1 - [1], [3] 1 - mean distortion. With weights (one per island vertex)
// each corner's distortion is scaled by 1 - the weight of its vertex. No triangles:
// [largest double, 0, 1, 1]. CCodeEx when weights is too short.
std::vector<double> Angulars(const CSubMesh& island, const std::vector<double>* weights);
// 1 - |1 - "AreaUV" / (P^2 / 4 pi)| with P the perimeter of the island's outline: 1 for a disc,
// lower for other shapes; 0 for an outline of zero length.
double CircleSimilarityRate(const CSubMesh& island);
// 1 - |1 - "AreaUV" / area of the outline's box in its narrowest orientation|: 1 for a rectangle;
// 0 when that box has no area.
double RectangleSimilarityRate(const CSubMesh& island);
// One position per island vertex in local order.
std::vector<CVector3> ExtractCoordinates(const CSubMesh& island, bool in3D);
// Writes coords[i] to island vertex i. UVW: written silently, then the island's UV stamp steps
// once. 3D: through the vertex setter, which reports each change. CCodeEx (nothing written) when
// coords has fewer entries than the island has vertices.
void SetCoordinates(CSubMesh& island, const std::vector<CVector3>& coords, bool in3D);
// Area-weighted Laplacian smoothing of the 3D positions (the mesh is not changed): each iteration
// moves every vertex the fraction lambda toward the mean of its island neighbours, each weighted
// by the 3D area of the triangles of the edge to it. A vertex whose weights sum to 0 stays where
// it is. lambda <= 0 or iterations <= 0 give the positions unchanged.
std::vector<CVector3> SmoothedCoords(const CSubMesh& island, double lambda, int iterations);
// One unit normal per island polygon (local order) from the smoothed positions, area-weighted
// over its triangles; (0, 0, 0) for a polygon without area.
std::vector<CVector3> SmoothedNormals(const CSubMesh& island, double lambda, int iterations);
// Signed volume enclosed by the island (positive for outward-facing triangles), each open border
// loop capped by a fan oriented against the border's triangles. Positions: coords when it holds
// one entry per island vertex, the 3D positions otherwise.
double ComputeVolume(const CSubMesh& island, const std::vector<CVector3>& coords);
// What ComputeVolume reads of the island, by island-local vertex ids: the corners of every
// triangle, then of every cap triangle, in the order it sums them. Read once, it gives the same
// volume of many positions without going back to the island.
struct SVolumeCorners
{
  std::vector<unsigned int> corners; // 3 per triangle
};
SVolumeCorners VolumeCorners(const CSubMesh& island);
// ComputeVolume's value for positions (one per island vertex) from the corners read.
double ComputeVolume(const SVolumeCorners& read, const std::vector<CVector3>& positions);

}

}
}
