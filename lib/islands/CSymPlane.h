#pragma once

#include "lib/core/CRef.h"
#include "lib/core/CVal.h"

namespace NJIX {

// Settings of the mesh's symmetry, a table node: either a geometric mirror plane (a point, a
// normal and a distance tolerance) or a topological pairing given by one edge and its mirror edge,
// plus the on/off switch and two settings of the symmetry panel. One lives at "Mesh.SymPlane"; the
// same class is the parameter table of the symmetry commands.
//
// Children, in order, each with "addDefault":
//   "Point"     vector3d (0, 0, 0)  a point on the mirror plane
//   "Normal"    vector3d            normal of the plane: (0, 0, 0) in the definition, (1, 0, 0) in
//                                   every constructed plane
//   "Threshold" double 0.0001       distance under which two positions count as mirrors
//   "Enabled"   bool false          symmetry on or off
//   "EdgeID"    int -1              topological symmetry: an edge on one side; -1 = geometric
//   "SymEdgeID" int -1              topological symmetry: the mirror edge of "EdgeID"
//   "UPos"      double 0.5          U position of the mirror axis in UV space
//   "LocalMode" bool false          symmetric islands stay in place while their counterparts move
// Every setter opens its child for writing, so the plane's stamp and the child's stamp move and
// the symmetry pairs that read them are recomputed at their next read.
class CSymPlane : public CVal
{
public:
  // Principal planes chosen by SetNormal.
  enum SYMPLANES : int {
    SYMPLANE_XY = 0, // normal (0, 0, 1)
    SYMPLANE_YZ = 1, // normal (1, 0, 0)
    SYMPLANE_ZX = 2, // normal (0, 1, 0)
  };

  // A new table (props "none") holding the eight children with their defaults.
  static CRef Definition();

  // --- construction
  // A copy of the definition with "Normal" (1, 0, 0) and the given switch and threshold.
  // CExBadType when "Normal" is not a vector3d or "Enabled" not a bool.
  CSymPlane(bool enabled, double threshold);
  CSymPlane(const CSymPlane& other) = default;
  ~CSymPlane() override;
  // A new plane equal to this one, without parent.
  CVal* Clone() const override;

  // --- settings (CExBadType naming the child when it has another type)
  // Writes the normal of a principal plane; any other value leaves the vector as it was, though
  // the child is still marked changed.
  void SetNormal(SYMPLANES plane);
  // Stores the id in the int child; the all-ones id reads back as -1.
  void SetEdgeID(unsigned int edgeID);
  void SetSymEdgeID(unsigned int edgeID);
  int GetEdgeID() const;
  int GetSymEdgeID() const;
  // Both edge ids become -1: the plane is geometric again.
  void UnSetTopoBased();
  // Whether topological pairing is in use ("EdgeID" is not -1).
  bool IsTopoBased() const { return GetEdgeID() != -1; }
  // The "Enabled" switch.
  bool Enabled() const;
  using CVal::Enabled;
};

}
