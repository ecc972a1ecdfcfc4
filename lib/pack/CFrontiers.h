#pragma once

#include "lib/core/CBox3D.h"
#include "lib/core/CVector2.h"

#include <vector>

namespace NJIX {

class CRot2;
class CTransform2;

// A plane segment between two UV points.
struct CSegment2
{
  CVector2 p0;
  CVector2 p1;
};

namespace NFinalPack {

class CPackElemRef;

// The outline of one or more pack elements as plane segments, and the vertical probes the sliced
// areas are cut from. Each segment knows how the coverage of its island changes across it, so an
// outline is filled where some island covers the plane at least once: a region an island covers
// twice (a fold, an overlapping flap) is filled, a real hole is not.
class CFrontiers
{
public:
  // One outline segment. With weight > 0 the covered side lies to the left of p0 -> p1 and crossing
  // the segment from right to left adds weight layers (2 at a fold where both triangles lie on one
  // side). With weight 0 the side is unknown and the segment toggles its island by parity.
  struct CSegment
  {
    CSegment2 segment;
    int subMeshID = -1; // island index under "Mesh.Islands"; -1 for the sides of a box
    int weight = 0;
  };

  // What a vertical line through an x meets: where it enters and leaves covered space.
  enum class EProbe
  {
    Clean,   // no segment end lies on the line
    Touching // the line passes through a segment end: move it
  };

  // --- building
  // Appends the outline of the element: the four sides of its "BBoxUV" for a group in
  // "TopoStable.Pack.BBoxMode", for a closed or unflattened island and for an island in BBoxMode;
  // the islands and child groups of any other group, each by its own rule; for an open, flat
  // island every edge across which the number of covering triangles changes, oriented and
  // weighted by that change: its borders and virtual borders (the edges of edgeMask; the packer
  // passes 0x28) and the folds. Fill-in triangles cover nothing; an edge whose triangles cover
  // nothing (zero area) is left out.
  void Append(const CPackElemRef& element, unsigned int edgeMask);
  // The outlines of elements, one each, as Append(element, edgeMask) makes them; the islands'
  // edges are walked side by side on the workers, which read the mesh's records and no value of
  // the tree. areasUV, when given, gets per element its UV area (as the island's "AreaUV" sums it)
  // where the element is an island outlined by its edges, else NaN: their areas were measured on
  // the way.
  static std::vector<CFrontiers> Outlines(const std::vector<CPackElemRef>& elements, unsigned int edgeMask,
                                          std::vector<double>* areasUV = nullptr);
  // Appends the four sides of a box, covered inside (nothing for an unset box).
  void AppendBox(const CBox2D& box, int subMeshID);
  // Appends one segment as it is (tests and hand-made outlines).
  void AppendSegment(const CSegment& segment);
  // A new outline with every end point turned by the rotation; ids and weights kept.
  CFrontiers Rotate(const CRot2& rotation) const;
  // The same under any plane transform; a mirroring one keeps the covered sides.
  CFrontiers Transformed(const CTransform2& t) const;

  // --- queries
  const std::vector<CSegment>& GetSegments() const { return m_segments; }
  bool IsEmpty() const { return m_segments.empty(); }
  // The box of all segment ends, computed on first use (unset for an empty outline).
  const CBox2D& GetBBox() const;
  // ys becomes the bottom and top of each stretch of the vertical line at x that lies in covered
  // space, bottom first; Touching when the line passes through a segment end (the stretches are
  // then not to be trusted). Costs one pass over all segments.
  EProbe Intersections(std::vector<double>& ys, double x) const;

  // --- probe helpers shared with the slicing sweep
  // One place where a vertical line crosses a segment.
  struct SCrossing
  {
    double y;
    int subMeshID;
    int step; // coverage change when going up; 0: toggle subMeshID by parity
  };
  // The crossing of the line at x with segment s; false when the line misses it, runs along it
  // or passes through one of its ends. The crossing y does not depend on the segment's direction.
  static bool Cross(const CSegment& s, double x, SCrossing& out);
  // Sorts the crossings by y (equal y kept in their order) and appends to ys the y where covered
  // space starts or ends. crossings is used as scratch.
  static void WalkCrossings(std::vector<SCrossing>& crossings, std::vector<double>& ys);

private:
  mutable CBox2D m_box;
  std::vector<CSegment> m_segments;
};

}
}
