/*
 * Keeps a symmetry plane as named children of a table node, with no data members used here
 * besides. Definition builds the table with its defaults, the constructor copies that table and
 * then overwrites three children, and the accessors look a child up by its string key at each
 * call. The keys and value types in the accessors must therefore stay in step with Definition.
 */
#include "lib/islands/CSymPlane.h"

#include "lib/core/CVector3.h"

namespace NJIX {

CRef CSymPlane::Definition()
{
  CRef definition(VT_TABLE, VP_NONE);
  definition->Add("Point", CRef(CVector3(0, 0, 0), VP_ADDDEFAULT));
  definition->Add("Normal", CRef(CVector3(0, 0, 0), VP_ADDDEFAULT));
  definition->Add("Threshold", CRef(0.0001, VP_ADDDEFAULT));
  definition->Add("Enabled", CRef(false, VP_ADDDEFAULT));
  definition->Add("EdgeID", CRef(-1, VP_ADDDEFAULT));
  definition->Add("SymEdgeID", CRef(-1, VP_ADDDEFAULT));
  definition->Add("UPos", CRef(0.5, VP_ADDDEFAULT));
  definition->Add("LocalMode", CRef(false, VP_ADDDEFAULT));
  return definition;
}

CSymPlane::CSymPlane(bool enabled, double threshold) : CVal(*Definition())
{
  SetVector3D("Normal") = CVector3(1, 0, 0);
  SetBool("Enabled") = enabled;
  SetDouble("Threshold") = threshold;
}

CSymPlane::~CSymPlane() = default;

CVal* CSymPlane::Clone() const
{
  CSymPlane* const clone = new CSymPlane(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

void CSymPlane::SetNormal(SYMPLANES plane)
{
  CVector3& normal = SetVector3D("Normal");
  switch (plane) {
  case SYMPLANE_XY:
    normal.Set(0, 0, 1);
    break;
  case SYMPLANE_YZ:
    normal.Set(1, 0, 0);
    break;
  case SYMPLANE_ZX:
    normal.Set(0, 1, 0);
    break;
  }
}

void CSymPlane::SetEdgeID(unsigned int edgeID)
{
  SetInt("EdgeID") = static_cast<int>(edgeID);
}

void CSymPlane::SetSymEdgeID(unsigned int edgeID)
{
  SetInt("SymEdgeID") = static_cast<int>(edgeID);
}

int CSymPlane::GetEdgeID() const
{
  return GetInt("EdgeID");
}

int CSymPlane::GetSymEdgeID() const
{
  return GetInt("SymEdgeID");
}

void CSymPlane::UnSetTopoBased()
{
  // Resetting "EdgeID" is what ends topological mode; the mirror id goes with it so that no half
  // of an old pair remains.
  SetInt("EdgeID") = -1;
  SetInt("SymEdgeID") = -1;
}

bool CSymPlane::Enabled() const
{
  return GetBool("Enabled");
}

}
