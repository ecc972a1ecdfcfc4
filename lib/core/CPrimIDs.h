#pragma once

#include <cstdint>

namespace NJIX {

// Primitive ids are 32-bit indices into the mesh's arrays; all bits set means "no primitive".
inline constexpr unsigned int NO_PRIM_ID = 0xFFFFFFFFu;

// A polygon corner: (polygon id, corner position in the polygon). -1 in both halves means none.
struct CPolyVertID
{
  unsigned int PolyID = NO_PRIM_ID;
  unsigned int CtdID = NO_PRIM_ID;

  CPolyVertID() = default;
  CPolyVertID(unsigned int polyID, unsigned int ctdID) : PolyID(polyID), CtdID(ctdID) {}
  bool IsNone() const { return PolyID == NO_PRIM_ID && CtdID == NO_PRIM_ID; }
  friend bool operator==(const CPolyVertID&, const CPolyVertID&) = default;
};

// A polygon side: (polygon id, position in the polygon's edge loop). -1 in both halves means none.
struct CPolyEdgeID
{
  unsigned int PolyID = NO_PRIM_ID;
  unsigned int CtdID = NO_PRIM_ID;

  CPolyEdgeID() = default;
  CPolyEdgeID(unsigned int polyID, unsigned int ctdID) : PolyID(polyID), CtdID(ctdID) {}
  bool IsNone() const { return PolyID == NO_PRIM_ID && CtdID == NO_PRIM_ID; }
  friend bool operator==(const CPolyEdgeID&, const CPolyEdgeID&) = default;
};

// One triangle of a polygon triangulation: three corners, then one edge reference per side, the
// k-th for the side from corner k to corner k + 1. An edge reference is an existing edge id,
// EDGE_TO_FIND (a polygon side whose edge is still to be found or made) or one of the two diagonal
// marks (an interior diagonal still to be made). The ear clipper fills the corners with positions
// in its point list; the mesh's triangulation turns them into vertex ids.
struct CTripletID
{
  static constexpr unsigned int EDGE_TO_FIND = 0xFFFFFFFFu;
  static constexpr unsigned int EDGE_DIAGONAL = 0xFFFFFFFEu;
  static constexpr unsigned int EDGE_DIAGONAL_ALT = 0xFFFFFFFDu;

  unsigned int VertIDs[3] = {NO_PRIM_ID, NO_PRIM_ID, NO_PRIM_ID};
  unsigned int EdgeIDs[3] = {EDGE_TO_FIND, EDGE_TO_FIND, EDGE_TO_FIND};

  CTripletID() = default;
  CTripletID(unsigned int a, unsigned int b, unsigned int c) : VertIDs{a, b, c} {}
  // Whether edge reference k asks for a new interior diagonal.
  bool IsDiagonal(unsigned k) const { return EdgeIDs[k] == EDGE_DIAGONAL || EdgeIDs[k] == EDGE_DIAGONAL_ALT; }
  friend bool operator==(const CTripletID&, const CTripletID&) = default;
};

}
