/*
 * Builds symmetry planes and checks the table of named fields behind their typed accessors. A
 * plane is filled by its constructor, changed through setters, and read back both through those
 * accessors and by field name, so the two views must agree. An edge ID of -1 means that no edge is
 * set, and version stamps show whether a setter touched a field. The last test replaces fields
 * with text to see that the accessors name the field whose type is wrong.
 */
#include "lib/islands/CSymPlane.h"

#include "lib/core/CEx.h"
#include "lib/core/CVector3.h"

#include <gtest/gtest.h>

#include <string>

using NJIX::CExBadType;
using NJIX::CRef;
using NJIX::CSymPlane;
using NJIX::CVector3;

TEST(CSymPlaneTest, DefinitionListsTheEightFieldsWithDefaults)
{
  const CRef definition = CSymPlane::Definition();
  const char* const names[] = {"Point", "Normal", "Threshold", "Enabled", "EdgeID", "SymEdgeID", "UPos", "LocalMode"};
  const NJIX::CTable& table = definition->GetTable();
  // The size is asserted first because names[i] is indexed with the table's own size below.
  // Comparing by position also fixes the order of the fields.
  ASSERT_EQ(table.Size(), std::size(names));
  for (std::size_t i = 0; i < table.Size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(table.GetNameAt(i), names[i]);
    EXPECT_EQ(table.GetAt(i)->GetProps(), NJIX::VP_ADDDEFAULT);
  }
  EXPECT_EQ(definition->GetProps(), NJIX::VP_NONE);
  EXPECT_EQ(definition->GetVector3D("Normal"), CVector3(0, 0, 0));
  EXPECT_EQ(definition->GetDouble("Threshold"), 0.0001);
}

TEST(CSymPlaneTest, ConstructedPlaneHasItsDefaults)
{
  const CSymPlane plane(false, 0.01);
  EXPECT_FALSE(plane.Enabled());
  EXPECT_EQ(plane.GetDouble("Threshold"), 0.01);
  // The constructor sets a unit normal along x, while the bare definition holds a zero vector.
  EXPECT_EQ(plane.GetVector3D("Normal"), CVector3(1, 0, 0));
  EXPECT_EQ(plane.GetVector3D("Point"), CVector3(0, 0, 0));
  EXPECT_EQ(plane.GetEdgeID(), -1);
  EXPECT_EQ(plane.GetSymEdgeID(), -1);
  EXPECT_FALSE(plane.IsTopoBased());
  EXPECT_EQ(plane.GetDouble("UPos"), 0.5);
  EXPECT_FALSE(plane.GetBool("LocalMode"));
  EXPECT_EQ(plane.Get("Normal").GetParentPtr(), &plane);
  EXPECT_TRUE(CSymPlane(true, 0.5).Enabled());
  // The path form of the switch still answers.
  EXPECT_TRUE(plane.CVal::Enabled("UPos"));
}

TEST(CSymPlaneTest, SetNormalChoosesAPrincipalPlane)
{
  struct SCase
  {
    int plane;
    CVector3 normal;
  };
  const SCase cases[] = {{0, CVector3(0, 0, 1)}, {1, CVector3(1, 0, 0)}, {2, CVector3(0, 1, 0)}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.plane);
    CSymPlane plane(false, 0.01);
    // (3, 3, 3) is the normal of no case, so a SetNormal that did nothing would fail in all three.
    plane.SetVector3D("Normal") = CVector3(3, 3, 3);
    plane.SetNormal(CSymPlane::SYMPLANES(c.plane));
    EXPECT_EQ(plane.GetVector3D("Normal"), c.normal);
  }
  // Any other value leaves the vector, but marks it changed.
  CSymPlane plane(false, 0.01);
  plane.SetNormal(CSymPlane::SYMPLANE_ZX);
  const auto before = plane.Get("Normal").GetVersion();
  const auto planeBefore = plane.GetVersion();
  plane.SetNormal(CSymPlane::SYMPLANES(3));
  EXPECT_EQ(plane.GetVector3D("Normal"), CVector3(0, 1, 0));
  EXPECT_NE(plane.Get("Normal").GetVersion(), before);
  EXPECT_NE(plane.GetVersion(), planeBefore);
}

TEST(CSymPlaneTest, EdgeIDsMakeThePlaneTopological)
{
  CSymPlane plane(true, 0.01);
  plane.UnSetTopoBased();
  EXPECT_EQ(plane.GetEdgeID(), -1);
  EXPECT_EQ(plane.GetSymEdgeID(), -1);
  plane.SetEdgeID(12);
  plane.SetSymEdgeID(40);
  EXPECT_EQ(plane.GetEdgeID(), 12);
  EXPECT_EQ(plane.GetSymEdgeID(), 40);
  EXPECT_TRUE(plane.IsTopoBased());
  // The largest unsigned 32-bit value reads back as -1, the same as an edge that was never set.
  plane.SetEdgeID(0xFFFFFFFFu);
  EXPECT_EQ(plane.GetEdgeID(), -1);
  plane.SetEdgeID(3);
  plane.UnSetTopoBased();
  EXPECT_EQ(plane.GetEdgeID(), -1);
  EXPECT_EQ(plane.GetSymEdgeID(), -1);
}

TEST(CSymPlaneTest, CloneIsAnEqualPlaneWithoutParent)
{
  // The holder is declared before the plane, so it outlives the plane that points to it as parent.
  NJIX::CVal holder(NJIX::VT_TABLE);
  CSymPlane plane(true, 0.2);
  plane.SetParentPtr(&holder);
  plane.SetEdgeID(5);
  const CRef clone(plane.Clone());
  ASSERT_NE(dynamic_cast<const CSymPlane*>(clone.Ptr()), nullptr);
  EXPECT_TRUE(*clone == plane);
  EXPECT_EQ(clone->GetParentPtr(), nullptr);
  EXPECT_EQ(clone->Get("EdgeID").GetParentPtr(), clone.Ptr());
}

TEST(CSymPlaneTest, WrongChildTypesAreNamed)
{
  struct SCase
  {
    const char* child;
    void (*call)(CSymPlane&);
  };
  const SCase cases[] = {
    {"Enabled", [](CSymPlane& p) { (void)p.Enabled(); }},
    {"EdgeID", [](CSymPlane& p) { (void)p.GetEdgeID(); }},
    {"EdgeID", [](CSymPlane& p) { p.SetEdgeID(1); }},
    {"SymEdgeID", [](CSymPlane& p) { p.SetSymEdgeID(1); }},
    {"Normal", [](CSymPlane& p) { p.SetNormal(CSymPlane::SYMPLANE_XY); }},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.child);
    CSymPlane plane(false, 0.01);
    // Adding under an existing name puts a string where the accessor expects another type.
    plane.Add(c.child, CRef(std::string("text")));
    try {
      c.call(plane);
      // FAIL returns from the whole test, so a missing exception also ends the remaining cases.
      FAIL() << "no exception";
    } catch (const CExBadType& e) {
      EXPECT_EQ(e.GetName(), c.child);
      EXPECT_EQ(e.GetPresent(), NJIX::VT_STRING);
    }
  }
}
