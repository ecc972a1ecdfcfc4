/*
 * Checks the packing steps on small meshes, from wrapping islands and groups as elements to
 * placing them without overlap. The helpers build parameter tables and read UV boxes and areas
 * back from the mesh. RotateScaleElements changes the UVs in place, so its tests compare the mesh
 * before and after, while MetaTetris leaves the mesh alone and hands back one transform per placed
 * element. The last test skips the islands' own shapes and feeds hand-made outlines through the
 * shape cache, the sliced area and the tuck-in step, which must agree on where everything lies.
 */
#include "lib/pack/NFinalPack.h"

#include "lib/core/CEx.h"
#include "lib/core/CTransform.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CSymPlane.h"
#include "lib/library/CTalvoUV.h"
#include "lib/pack/CSlicedArea.h"
#include "tests/lib/pack/PackFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

using NJIX::CBox3D;
using NJIX::CMultiMeshUV;
using NJIX::CRef;
using NJIX::CSubMesh;
using NJIX::CSubMeshGroup;
using NJIX::CVector2;
using NJIX::CVector3;
using NJIX::NFinalPack::CPackElemRef;
namespace F = NJIX::NFixtures;
namespace P = NJIX::NPackFixtures;

namespace {

// An empty table is not the same as CRef(), which refers to nothing. The tests pass both, since
// settings may be absent in either way.
CRef Table()
{
  return CRef(NJIX::VT_TABLE);
}

// Mode 0 switches a step off, so a test can pass one real mode and keep the other step out of its
// result.
CRef Params(int rotateMode, int scalingMode)
{
  CRef params = Table();
  params->Add("Rotate.Mode", CRef(rotateMode));
  params->Add("Scaling.Mode", CRef(scalingMode));
  return params;
}

CRef Root(CMultiMeshUV& mesh)
{
  return mesh.Ref("RootGroup");
}

// Element k refers to island k, so tests can use the same index for both. The elements refer to
// the mesh's islands, and changes made through them show up in the mesh.
std::vector<CPackElemRef> Islands(const CMultiMeshUV& mesh)
{
  std::vector<CPackElemRef> elements;
  for (unsigned int island = 0; island < mesh.GetSubMeshsNB(); ++island)
    elements.emplace_back(mesh.GetSubMeshRef(island));
  return elements;
}

CBox3D BoxUV(const CMultiMeshUV& mesh, unsigned int island)
{
  return mesh.GetSubMesh(island).GetBox3D("BBoxUV");
}

double AreaUV(const CMultiMeshUV& mesh, unsigned int island)
{
  return mesh.GetSubMesh(island).GetDouble("AreaUV");
}

// Turns island 0's UVs about (1, 0.5) by angle.
void TurnUV(CMultiMeshUV& mesh, double angle)
{
  mesh.GetSubMesh(0).Transform(NJIX::CRot2(angle, CVector2(1, 0.5)));
}

void EnableSymmetryPlaneX0(CMultiMeshUV& mesh)
{
  // An existing CDataSym is kept; the entry is filled in when it holds something else.
  if (dynamic_cast<const NJIX::CDataSym*>(&mesh.Get("DataSym")) == nullptr)
    mesh.Add("DataSym", CRef(new NJIX::CDataSym(&mesh)));
  NJIX::CSymPlane& plane = mesh.SetAs<NJIX::CSymPlane>("SymPlane");
  // The plane goes through the origin with its normal along x, so it mirrors x to -x and leaves y
  // and z as they are.
  plane.SetVector3D("Point") = CVector3(0, 0, 0);
  plane.SetVector3D("Normal") = CVector3(1, 0, 0);
  plane.SetDouble("Threshold") = 0.01;
  plane.SetBool("Enabled") = true;
}

}

// --- elements

TEST(NFinalPackTest, ElementsReferToIslandsAndGroupsOnly)
{
  // A null reference, a plain table and a number must all be refused with the same message.
  for (const CRef& bad : {CRef(), Table(), CRef(3)}) {
    try {
      CPackElemRef element(bad);
      FAIL() << "no exception";
    } catch (const NJIX::CEx& e) {
      EXPECT_STREQ(e.what(), "Must be a CSubMeshGroup or a CSubMesh");
    }
  }
  CMultiMeshUV mesh;
  P::Build(mesh, P::Rectangle());
  const CPackElemRef island(mesh.GetSubMeshRef(0));
  const CPackElemRef group(Root(mesh));
  EXPECT_FALSE(island.IsGroup());
  EXPECT_TRUE(island.canRotate);
  EXPECT_TRUE(group.IsGroup());
  // Asking for the wrong kind throws instead of giving back a null, so callers must test IsGroup
  // first.
  EXPECT_THROW(island.GetSubMeshGroup(), std::bad_cast);
  EXPECT_THROW(group.GetSubMesh(), std::bad_cast);
  // Comparing addresses shows that the element refers to the mesh's own island and not to a copy.
  EXPECT_EQ(&island.GetSubMesh(), &mesh.GetSubMesh(0));
  // Typed reads pass the value tree's errors on.
  EXPECT_THROW(island.GetInt("NoSuchKey"), NJIX::CExNotFound);
  EXPECT_THROW(island.GetBox3D("AreaUV"), NJIX::CExBadType);
  EXPECT_DOUBLE_EQ(island.GetDouble("#AreaUV double"), 2.0);
  // With no elements there is nothing to join, so the box is unset rather than a box at 0.
  EXPECT_FALSE(CPackElemRef::GetBox3D({}, "BBoxUV").GetIsSet());
  // The prediction is the UV area divided by 0.8, so an area of 2 asks for 2.5.
  EXPECT_DOUBLE_EQ(island.GetPredictedConsumedArea(), 2.0 / 0.8);
  // A group has no orientation of its own and may never turn freely.
  EXPECT_EQ(group.GetAbsoluteOrientation(), 0.0);
  EXPECT_EQ(group.Is3DGeometricalySymmetric(), 0);
  EXPECT_TRUE(group.HasAbsoluteOrientationConstrains());
  EXPECT_EQ(group.GetLeastSquareRotationFromBothSpace(CVector3(0, 1, 0)), 0.0);
  CPackElemRef copy = group;
  EXPECT_FALSE(copy.CanRotate(false));
}

TEST(NFinalPackTest, SettingsAreLookedUpInParamsThenElementThenRootThenDefault)
{
  CMultiMeshUV mesh;
  P::Build(mesh, P::Rectangle());
  CPackElemRef island(mesh.GetSubMeshRef(0));
  struct SCase
  {
    const char* name;
    bool inParams, inElement, inRoot;
    double expected;
  };
  // The four sources hold 1, 2, 3 and 4, so the number that comes back tells which one was used.
  const SCase cases[] = {
    {"all three", true, true, true, 1.0},  {"element and root", false, true, true, 2.0},
    {"params and root", true, false, true, 1.0}, {"root only", false, false, true, 3.0},
    {"element only", false, true, false, 2.0},   {"none", false, false, false, 4.0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRef params = Table();
    if (c.inParams)
      params->Add("Rotate.Min", CRef(1.0));
    // The island is shared by all cases, so a value left by the previous one has to go first or it
    // would win over the root and the default.
    if (island.Exists("TopoStable.Pack"))
      island.SetSubMesh().Remove("TopoStable.Pack");
    // On the element the setting sits under TopoStable.Pack, while the params and root tables hold
    // it directly as Rotate.Min.
    if (c.inElement)
      island.SetSubMesh().Add("TopoStable.Pack.Rotate.Min", CRef(2.0));
    CRef rootPack = Table();
    if (c.inRoot)
      rootPack->Add("Rotate.Min", CRef(3.0));
    EXPECT_EQ(island.GetSetting(NJIX::T_PACK_ROTATE_MIN, params, rootPack, CRef(4.0))->GetDouble(), c.expected);
    // Missing tables are skipped.
    if (!c.inParams && !c.inRoot) {
      EXPECT_EQ(island.GetSetting("Rotate.Min", CRef(), CRef(), CRef(4.0))->GetDouble(), c.expected);
    }
  }
}

TEST(NFinalPackTest, ActivityFollowsSelectionOrLocks)
{
  CMultiMeshUV mesh;
  P::Build(mesh, P::Rectangle());
  CPackElemRef island(mesh.GetSubMeshRef(0));
  CRef groupRef = P::AddGroup(mesh, "G", {});
  const CPackElemRef group(groupRef);
  struct SCase
  {
    bool selected, locked, selectedMode, active;
  };
  // In selected mode the selection alone decides and a lock is ignored, as in the first row.
  // Otherwise the lock alone decides: the fourth row is active without being selected, and the
  // fifth is selected but locked and so inactive.
  const SCase cases[] = {
    {true, true, true, true},   {false, false, true, false}, {true, false, true, true},
    {false, false, false, true}, {true, true, false, false},  {false, true, false, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.selected << c.locked << c.selectedMode);
    // Islands keep their selection as a property flag and groups as a value in their table, so
    // both are set to match before the two answers are compared.
    CSubMesh& record = island.SetSubMesh();
    if (c.selected)
      record.SetProperty(CSubMesh::PROPERTY_SELECTED);
    else
      record.UnSetProperty(CSubMesh::PROPERTY_SELECTED);
    record.Add("TopoStable.Pack.Locked", CRef(c.locked));
    groupRef->SetBool("TopoStable.Selected") = c.selected;
    groupRef->Add("TopoStable.Pack.Locked", CRef(c.locked));
    EXPECT_EQ(island.IsActive(c.selectedMode), c.active);
    EXPECT_EQ(group.IsActive(c.selectedMode), c.active);
    EXPECT_EQ(island.IsLocked(), c.locked);
  }
  // The number 1 is not taken as true: a selection value of the wrong type is an error.
  groupRef->Add("TopoStable.Selected", CRef(1));
  EXPECT_THROW(group.IsActive(true), NJIX::CExBadType);
}

TEST(NFinalPackTest, ChildrenAreFoundBelowExcludedGroups)
{
  CMultiMeshUV mesh;
  P::Build(mesh, F::Joined(P::Rectangle(), F::Moved(F::QuadStrip(1), CVector3(3, 0, 0))));
  // The tree is Outer with island 0 and Middle, Middle with Inner, and Inner with island 1. Middle
  // has no island of its own, so reaching Inner means walking through a group that is itself left
  // out.
  CRef outer = P::AddGroup(mesh, "Outer", {0});
  CRef middle = P::AddGroup(mesh, "Middle", {}, &outer->SetAs<CSubMeshGroup>());
  CRef inner = P::AddGroup(mesh, "Inner", {1}, &middle->SetAs<CSubMeshGroup>());
  inner->SetBool("TopoStable.Selected") = true;
  mesh.GetSubMesh(1).SetProperty(CSubMesh::PROPERTY_SELECTED);
  const CPackElemRef element(outer);
  std::vector<CPackElemRef> out;
  element.GetChildrenElements(out, NJIX::IWS_SELECTED, NJIX::IWS_SELECTED, "", true);
  // Island 0 and the middle group are not selected; the inner group and its island are found.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].GetRef().Ptr(), inner.Ptr());
  EXPECT_EQ(&out[1].GetSubMesh(), &mesh.GetSubMesh(1));
  out.clear();
  // This time Middle itself is returned, and neither Inner nor island 1 below it is listed.
  element.GetChildrenElements(out, NJIX::IWS_VISIBLE, NJIX::IWS_NONE, "", false);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(&out[0].GetSubMesh(), &mesh.GetSubMesh(0));
  EXPECT_EQ(out[1].GetRef().Ptr(), middle.Ptr());
  // Named walk: islands unnamed, groups by name, every level.
  std::vector<std::string> names;
  // Islands are recorded by their ID with a # in front, so the expected list shows the order of
  // the walk as well as its depth: a group comes before what it contains.
  CPackElemRef::NamedRecursion(element, [&](const CPackElemRef& e, const std::string& name) {
    names.push_back(e.IsGroup() ? name : "#" + std::to_string(e.GetSubMesh().GetID()));
  });
  EXPECT_EQ(names, (std::vector<std::string>{"#0", "Middle", "Inner", "#1"}));
  // The walk has to start at a group; out[0] is island 0 and is refused. An island cannot be given
  // children either.
  EXPECT_THROW(CPackElemRef::NamedRecursion(out[0], [](const CPackElemRef&, const std::string&) {}), NJIX::CEx);
  CPackElemRef islandElement(mesh.GetSubMeshRef(0));
  EXPECT_THROW(islandElement.AddChild(element, "x"), NJIX::CEx);
  EXPECT_FALSE(element.SelectionIsEmpty(false, true));
  EXPECT_FALSE(CPackElemRef(middle).SelectionIsEmpty(false, false));
}

// --- pre-orientation

TEST(NFinalPackTest, RotateModesOneAndTwoLayTheRectangleFlatOrUpright)
{
  struct SCase
  {
    const char* name;
    int mode;
    double width, height;
  };
  // The sizes for mode 0 are placeholders that are not read, because that case compares whole
  // boxes and moves on.
  const SCase cases[] = {{"none", 0, -1, -1}, {"horizontal", 1, 2, 1}, {"vertical", 2, 1, 2}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    P::Build(mesh, P::Rectangle());
    // Turned by 0.5 radians, the 2 by 1 rectangle has a box of about 2.23 by 1.84. That matches
    // neither expected size, so a step that did nothing would fail modes 1 and 2.
    TurnUV(mesh, 0.5);
    const CBox3D before = BoxUV(mesh, 0);
    std::vector<CPackElemRef> elements = Islands(mesh);
    // Turning keeps the area, so the predicted area is 2 / 0.8 = 2.5 in all three modes.
    const double predicted = NJIX::NFinalPack::RotateScaleElements(elements, Params(c.mode, 0), Root(mesh),
                                                                   Root(mesh), false);
    EXPECT_NEAR(predicted, 2.0 / 0.8, 1e-12);
    EXPECT_TRUE(elements[0].canRotate);
    const CBox3D after = BoxUV(mesh, 0);
    if (c.mode == 0) {
      EXPECT_EQ(after, before);
      continue;
    }
    EXPECT_NEAR(after.GetXDim(), c.width, 1e-9);
    EXPECT_NEAR(after.GetYDim(), c.height, 1e-9);
    EXPECT_NEAR(AreaUV(mesh, 0), 2.0, 1e-9);
  }
}

TEST(NFinalPackTest, RotateModesThreeToFiveTurnA3DAxisUp)
{
  // The rectangle in the x-y plane with UVs turned: mode 4 (3D Y up) and mode 3 (3D X up).
  struct SCase
  {
    int mode;
    double width, height;
  };
  // Mode 9 gives the same result as mode 4.
  for (const SCase c : {SCase{4, 2, 1}, SCase{3, 1, 2}, SCase{9, 2, 1}}) {
    SCOPED_TRACE(c.mode);
    CMultiMeshUV mesh;
    P::Build(mesh, P::Rectangle());
    TurnUV(mesh, 1.0);
    std::vector<CPackElemRef> elements = Islands(mesh);
    // The null references stand for absent groups; the modes come from the params alone.
    NJIX::NFinalPack::RotateScaleElements(elements, Params(c.mode, 0), CRef(), CRef(), false);
    EXPECT_NEAR(BoxUV(mesh, 0).GetXDim(), c.width, 1e-9);
    EXPECT_NEAR(BoxUV(mesh, 0).GetYDim(), c.height, 1e-9);
  }
}

TEST(NFinalPackTest, SymmetricIslandIsNeitherPreOrientedNorRotated)
{
  CMultiMeshUV mesh;
  // Moved by -1, the rectangle spans x from -1 to 1 and is its own mirror image about x = 0.
  P::Build(mesh, F::Moved(P::Rectangle(), CVector3(-1, 0, 0)));
  EnableSymmetryPlaneX0(mesh);
  // Without this the rest would prove nothing: the island has to be seen as symmetric before being
  // left alone can be put down to that.
  ASSERT_EQ(NJIX::CDataSym::Is3DGeometricalySymmetric(mesh.GetSubMesh(0)), NJIX::CDataSym::SYMTYPE_SELF);
  TurnUV(mesh, 0.5);
  const CBox3D before = BoxUV(mesh, 0);
  std::vector<CPackElemRef> elements = Islands(mesh);
  // Mode 2 would stand an ordinary rectangle upright, as the test of modes 1 and 2 shows.
  NJIX::NFinalPack::RotateScaleElements(elements, Params(2, 0), Root(mesh), Root(mesh), false);
  EXPECT_FALSE(elements[0].canRotate);
  EXPECT_EQ(BoxUV(mesh, 0), before);
  EXPECT_FALSE(elements[0].CanRotate(false));
}

TEST(NFinalPackTest, ActiveGroupKeepsItsOrientationAndMayNotRotate)
{
  CMultiMeshUV mesh;
  P::Build(mesh, P::Rectangle());
  TurnUV(mesh, 0.5);
  const CBox3D before = BoxUV(mesh, 0);
  // The element is the group and not its island. The same island passed by itself would be laid
  // flat by mode 1.
  std::vector<CPackElemRef> elements{CPackElemRef(P::AddGroup(mesh, "G", {0}))};
  NJIX::NFinalPack::RotateScaleElements(elements, Params(1, 0), Root(mesh), Root(mesh), false);
  EXPECT_FALSE(elements[0].canRotate);
  EXPECT_EQ(BoxUV(mesh, 0), before);
}

// --- scaling

TEST(NFinalPackTest, ScalingModeOneGivesEachIslandItsThreeDArea)
{
  CMultiMeshUV mesh;
  P::Build(mesh, F::Joined(P::Rectangle(), F::Moved(F::QuadStrip(1), CVector3(3, 0, 0))));
  // The UV areas become 0.5 and 9 against 3D areas of 2 and 1, so one island has to grow and the
  // other to shrink.
  mesh.GetSubMesh(0).Transform(NJIX::CScale2(0.5, CVector2(0, 0)));
  mesh.GetSubMesh(1).Transform(NJIX::CScale2(3.0, CVector2(3, 0)));
  std::vector<CPackElemRef> elements = Islands(mesh);
  const double predicted =
    NJIX::NFinalPack::RotateScaleElements(elements, Params(0, 1), Root(mesh), Root(mesh), false);
  EXPECT_NEAR(AreaUV(mesh, 0), 2.0, 1e-9);
  EXPECT_NEAR(AreaUV(mesh, 1), 1.0, 1e-9);
  // The prediction uses the areas after scaling, (2 + 1) / 0.8 = 3.75. The areas before it would
  // give 9.5 / 0.8 = 11.875.
  EXPECT_NEAR(predicted, 3.0 / 0.8, 1e-9);
}

TEST(NFinalPackTest, ScalingModeOneScalesAZeroAreaIslandBySqrtOfItsThreeDArea)
{
  CMultiMeshUV mesh;
  P::Build(mesh, P::Rectangle());
  // Puts the vertices in pairs at u = 0, 1 and 2 on the line v = 0. The UV area is then 0, and a
  // ratio of areas cannot give a scale.
  for (unsigned int v = 0; v < 6; ++v)
    P::SetUV(mesh, v, double(v / 2), 0);
  ASSERT_EQ(AreaUV(mesh, 0), 0.0);
  std::vector<CPackElemRef> elements = Islands(mesh);
  NJIX::NFinalPack::RotateScaleElements(elements, Params(0, 1), CRef(), CRef(), false);
  // The 3D area is 2, so the width grows from 2 to 2 * sqrt(2), about 2.83.
  EXPECT_NEAR(BoxUV(mesh, 0).GetXDim(), 2.0 * std::sqrt(2.0), 1e-9);
}

TEST(NFinalPackTest, ScalingByReferenceRatios)
{
  // Island 0: UV area 0.5 for 3D area 2; island 1 (locked): UV area 9 for 3D area 1.
  const auto build = [](CMultiMeshUV& mesh) {
    P::Build(mesh, F::Joined(P::Rectangle(), F::Moved(F::QuadStrip(1), CVector3(3, 0, 0))));
    mesh.GetSubMesh(0).Transform(NJIX::CScale2(0.5, CVector2(0, 0)));
    mesh.GetSubMesh(1).Transform(NJIX::CScale2(3.0, CVector2(3, 0)));
    // The lock makes island 1 inactive. It still counts in the ratios that take in all elements,
    // but it is not scaled itself.
    mesh.GetSubMesh(1).Add("TopoStable.Pack.Locked", CRef(true));
  };
  struct SCase
  {
    const char* name;
    int mode;
    double area0;
  };
  // The target is island 0's 3D area times the UV to 3D area ratio of the reference. Its own ratio
  // is 0.5 / 2, which leaves 0.5. Both islands give 9.5 / 3, so about 6.33, and the locked one
  // alone gives 9 / 1, so 18. Modes 3 and 5 agree because the elements are the whole mesh here.
  const SCase cases[] = {
    {"active elements: their own ratio", 2, 0.5},
    {"all elements", 3, 2.0 * 9.5 / 3.0},
    {"inactive elements", 4, 2.0 * 9.0},
    {"whole mesh", 5, 2.0 * 9.5 / 3.0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    // Scaling changes the UVs in place, so every case needs its own mesh.
    build(mesh);
    std::vector<CPackElemRef> elements = Islands(mesh);
    NJIX::NFinalPack::RotateScaleElements(elements, Params(0, c.mode), Root(mesh), Root(mesh), false);
    EXPECT_NEAR(AreaUV(mesh, 0), c.area0, 1e-9);
    EXPECT_NEAR(AreaUV(mesh, 1), 9.0, 1e-9); // inactive: left alone
  }
}

TEST(NFinalPackTest, SpecifiedScaleIsNeededForModeSix)
{
  CMultiMeshUV mesh;
  P::Build(mesh, P::Rectangle());
  mesh.GetSubMesh(0).Transform(NJIX::CScale2(0.5, CVector2(0, 0)));
  std::vector<CPackElemRef> elements = Islands(mesh);
  // Rotation mode 1 is asked for as well, so that a turn made before the missing scale is noticed
  // would change the box.
  CRef params = Params(1, 6);
  TurnUV(mesh, 0.5);
  const CBox3D before = BoxUV(mesh, 0);
  EXPECT_THROW(NJIX::NFinalPack::RotateScaleElements(elements, params, CRef(), CRef(), false), NJIX::CEx);
  EXPECT_EQ(BoxUV(mesh, 0), before);
  // The scale is a length ratio against the 3D size and not against the present UVs: 0.5 * 0.5 * 2
  // = 0.5. Applied on top of the halved UVs it would give 0.125.
  params->Add("Scaling.SpecifiedScale", CRef(0.5));
  NJIX::NFinalPack::RotateScaleElements(elements, params, CRef(), CRef(), false);
  EXPECT_NEAR(AreaUV(mesh, 0), 0.25 * 2.0, 1e-9);
}

// --- placement

TEST(NFinalPackTest, TrialAnglesRunFromTheSmallerBoundByTheStep)
{
  CMultiMeshUV mesh;
  P::Build(mesh, P::Rectangle());
  struct SCase
  {
    const char* name;
    double min, max, step;
    bool canRotate;
    std::vector<double> degrees;
  };
  // Angles start at the smaller bound and go up by the step while they stay within the larger one.
  // From 0 to 100 by 60 gives 0 and 60, since 120 is too far. In a whole turn 360 is dropped
  // because it repeats 0, and a step of 0 gives the smaller bound alone.
  const SCase cases[] = {
    {"bounds exchanged", 90, 0, 45, true, {0, 45, 90}},
    {"no step", 30, 10, 0, true, {10}},
    {"may not rotate", 0, 360, 90, false, {0}},
    {"a whole turn is not repeated", 0, 360, 90, true, {0, 90, 180, 270}},
    {"a step past the end", 0, 100, 60, true, {0, 60}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRef params = Table();
    params->Add("Rotate.Min", CRef(c.min));
    params->Add("Rotate.Max", CRef(c.max));
    params->Add("Rotate.Step", CRef(c.step));
    CPackElemRef island(mesh.GetSubMeshRef(0));
    // Set by hand here, where RotateScaleElements would otherwise decide it.
    island.canRotate = c.canRotate;
    const std::vector<double> angles = NJIX::NFinalPack::TrialAngles(island, params, CRef());
    ASSERT_EQ(angles.size(), c.degrees.size());
    // The settings are in degrees and the returned angles in radians.
    for (std::size_t k = 0; k < angles.size(); ++k)
      EXPECT_NEAR(angles[k], c.degrees[k] * M_PI / 180.0, 1e-12);
  }
  // Nothing given anywhere: the single angle 0.
  EXPECT_EQ(NJIX::NFinalPack::TrialAngles(CPackElemRef(mesh.GetSubMeshRef(0)), CRef(), CRef()),
            std::vector<double>{0.0});
}

TEST(NFinalPackTest, SequenceMutationsReorderTheLargestFirstAndSkipEqualWeights)
{
  using NJIX::NFinalPack::CSequence;
  const auto ids = [](const CSequence& sequence) {
    std::vector<int> out;
    for (const CSequence::CWeigtedID& entry : sequence.entries)
      out.push_back(entry.id);
    return out;
  };
  CSequence sequence;
  // Entries are an ID and a weight. IDs 2 and 3 weigh the same, and the sort keeps them in the
  // order they came.
  sequence.entries = {{0, 1.0}, {1, 3.0}, {2, 2.0}, {3, 2.0}};
  sequence.SortByDecreasingWeight();
  EXPECT_EQ(ids(sequence), (std::vector<int>{1, 2, 3, 0}));
  ASSERT_TRUE(sequence.NextOrder());
  EXPECT_EQ(ids(sequence), (std::vector<int>{2, 1, 3, 0}));
  // Weights 3, 2, 2, 1 have 12 distinct orders.
  int orders = 2;
  // The count starts at 2 for the sorted order and the one after it. Four entries have 24 orders,
  // halved because swapping the two equal weights gives nothing new.
  while (sequence.NextOrder())
    ++orders;
  EXPECT_EQ(orders, 12);
  CSequence single;
  single.entries = {{0, 1.0}};
  EXPECT_FALSE(single.NextOrder());
}

TEST(NFinalPackTest, MetaTetrisPlacesEachElementApartAndScoresTheLayout)
{
  // Two unit squares on one another.
  CMultiMeshUV mesh;
  P::Build(mesh, F::Joined(F::QuadStrip(1), F::QuadStrip(1)));
  // The squares lie on the same spot but must stay separate islands, or there would be nothing to
  // place apart.
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  std::vector<CPackElemRef> elements = Islands(mesh);
  NJIX::NFinalPack::CSequence sequence;
  sequence.entries = {{0, 1.0}, {1, 1.0}};
  NJIX::NFinalPack::CSlicedArea area(CVector2(0, 0), 0.1);
  area.maxSlices = NJIX::NFinalPack::CSlicedArea::kMaxSlices;
  NJIX::CTalvoUV lib;
  std::vector<NJIX::CTransform2> moves;
  const double score = NJIX::NFinalPack::MetaTetris(lib, Table(), CRef(), area, 1.0, sequence, elements, moves, 0.0);
  ASSERT_EQ(moves.size(), 2u);
  // The elements did not move; their moves put the first at the origin and the second beside or
  // on top of it, without overlap.
  EXPECT_EQ(BoxUV(mesh, 0).GetXMin(), 0.0);
  EXPECT_EQ(BoxUV(mesh, 1).GetXMin(), 0.0);
  // Follows the centre of the unit square, (0.5, 0.5), through the moves.
  const CVector2 first = moves[0] * CVector2(0.5, 0.5);
  const CVector2 second = moves[1] * CVector2(0.5, 0.5);
  EXPECT_NEAR(first.x, 0.5, 1e-9);
  EXPECT_NEAR(first.y, 0.5, 1e-9);
  // Two unit squares are clear of each other once their centres are at least 1 apart in x or in y.
  EXPECT_GE(std::max(std::fabs(second.x - first.x), std::fabs(second.y - first.y)), 1.0 - 1e-9);
  // Two unit squares in a 2 x 1 box: density 1, proportions off by half.
  EXPECT_NEAR(score, 1.0 - 0.5 * 1.0 / 3.0, 1e-9);
  // A stop request ends the placement after the first element.
  lib.StopAskedCallback = [](const NJIX::CTalvoUV&) { return true; };
  // A new area is needed because the first one already holds the two placed squares.
  NJIX::NFinalPack::CSlicedArea fresh(CVector2(0, 0), 0.1);
  // A stopped run scores 0, and moves then holds the one placement made and none of the earlier
  // results.
  EXPECT_EQ(NJIX::NFinalPack::MetaTetris(lib, Table(), CRef(), fresh, 1.0, sequence, elements, moves, 0.0), 0.0);
  EXPECT_EQ(moves.size(), 1u);
}

namespace {

// A 3 x 3 square with a 1 x 1 hole in its middle, and squares, as hand-made outlines.
NJIX::NFinalPack::CFrontiers Ring()
{
  using NJIX::NFinalPack::CFrontiers;
  CFrontiers ring;
  ring.AppendBox(NJIX::CBox2D(0, 3, 0, 3), 0);
  // The hole's sides clockwise: the covered side lies outside it.
  const CVector2 corners[] = {{1, 1}, {1, 2}, {2, 2}, {2, 1}};
  // The index wraps round so that the last side runs from (2, 1) back to (1, 1) and closes the
  // hole.
  for (int k = 0; k < 4; ++k)
    ring.AppendSegment(CFrontiers::CSegment{NJIX::CSegment2{corners[k], corners[(k + 1) % 4]}, 0, 1});
  return ring;
}

// The lower left corner is at the origin, so the displacement given to a square is also where that
// corner ends up.
NJIX::NFinalPack::CFrontiers Square(double side, int id)
{
  NJIX::NFinalPack::CFrontiers square;
  square.AppendBox(NJIX::CBox2D(0, side, 0, side), id);
  return square;
}

}

TEST(NFinalPackTest, ElementsOnTheDecidingSideAreTuckedIntoHolesOnlyWhenAllFit)
{
  using namespace NJIX::NFinalPack;
  struct SCase
  {
    const char* name;
    std::vector<double> squares; // sides of the squares placed after the ring
    bool tucked;
  };
  // The hole is 1 by 1. One square of 0.5 goes in; two of 0.9 would each fit alone but not
  // together, so neither may be moved.
  const SCase cases[] = {
    {"one fits the hole", {0.5}, true},
    {"two cannot both fit", {0.9, 0.9}, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    P::Build(mesh, P::Rectangle());
    const std::size_t count = 1 + c.squares.size();
    // The shapes are the hand-made outlines; the element only stands in for each.
    std::vector<CPackElemRef> elements(count, CPackElemRef(mesh.GetSubMeshRef(0)));
    // Uses the same slice width, 0.25, as the sliced area below.
    CShapeCache shapes(count, 0.25, 0.0);
    std::vector<SPlan> plans(count);
    CSequence sequence;
    for (std::size_t id = 0; id < count; ++id) {
      CFrontiers outline = id == 0 ? Ring() : Square(c.squares[id - 1], int(id));
      plans[id].active = true;
      plans[id].angles = {0.0};
      // The centre has to be read before the outline is moved into the shape cache further down.
      plans[id].centre = outline.GetBBox().GetCenter();
      // The ring covers 9 less the hole's 1, so 8.
      plans[id].area = id == 0 ? 8.0 : c.squares[id - 1] * c.squares[id - 1];
      shapes.SetOutline(int(id), std::move(outline));
      sequence.entries.push_back(CSequence::CWeigtedID{int(id), plans[id].area});
    }
    // Runs once every outline is in the cache; the BuiltArea calls below depend on it. Index 0
    // there is the single trial angle.
    shapes.BuildAreas(elements, plans);
    CSlicedArea area(CVector2(0, 0), 0.25);
    // Kept from before anything is placed, because the tuck-in step takes this starting box as
    // well as the present area.
    const NJIX::CBox2D start = area.box;
    // The squares stacked beside the ring, widening the layout past its box of aspect 1.
    std::vector<NJIX::CTransform2> moves;
    std::vector<SPlaced> placed;
    double y = 0.0;
    for (std::size_t id = 0; id < count; ++id) {
      // The ring goes to the origin and the squares to x = 3, one above another: two squares of
      // 0.9 start at y = 0 and y = 0.9.
      const CVector2 d = id == 0 ? CVector2(0, 0) : CVector2(3.0, y);
      y += id == 0 ? 0.0 : c.squares[id - 1];
      area.AddFreeSpace(shapes.BuiltArea(int(id), 0), 1);
      area.BooleanOperation(shapes.BuiltArea(int(id), 0), d, true);
      // The transforms, the placement records and the sliced area have to describe the same
      // displacement, since the tuck-in step works on all three.
      moves.push_back(NJIX::CTransl2(d));
      placed.push_back(SPlaced{0, d, true});
    }
    // The layout must be wider than the ring, 3.5 or 3.9 against a height of 3. With aspect 1 the
    // width is then the deciding side.
    ASSERT_GT(area.box.GetXMax(), 3.0);
    // Copies, because the call below gets the originals to change.
    const std::vector<SPlaced> before = placed;
    const std::vector<NJIX::CTransform2> movesBefore = moves;
    const NJIX::CBox2D boxBefore = area.box;

    EXPECT_EQ(TuckInBindingSide(plans, shapes, area, 1.0, sequence, start, moves, placed, 4), c.tucked);
    if (c.tucked) {
      // With the square inside the hole, the layout shrinks back to the ring's own 3 by 3.
      EXPECT_EQ(area.box, NJIX::CBox2D(0, 3, 0, 3));
      // The square now lies in the hole.
      const CVector2 corner = moves[1] * CVector2(0, 0);
      EXPECT_GE(corner.x, 1.0);
      EXPECT_GE(corner.y, 1.0);
      EXPECT_LE(corner.x + c.squares[0], 2.0);
      EXPECT_LE(corner.y + c.squares[0], 2.0);
      EXPECT_EQ(placed[1].displacement, corner);
      // The free space is as if it had been placed there: the hole takes no second square, and
      // its old place beside the ring is free again.
      EXPECT_GT(area.FindLowestDisplace(shapes.BuiltArea(1, 0), 4), 2.0);
      // With slices 0.25 wide, index 12 starts at x = 3, where the square first stood, and index 4
      // above starts at x = 1, the left side of the hole.
      EXPECT_EQ(area.FindLowestDisplace(shapes.BuiltArea(1, 0), 12), 0.0);
    } else {
      // The first square of 0.9 could have gone in by itself, so this also checks that a partial
      // success leaves no trace in the box, the records or the transforms.
      EXPECT_EQ(area.box, boxBefore);
      for (std::size_t j = 0; j < count; ++j) {
        EXPECT_EQ(placed[j].displacement, before[j].displacement);
        EXPECT_EQ(moves[j].GetTranslation(), movesBefore[j].GetTranslation());
      }
    }
  }
}
