/*
 * Checks the variable tree that CAppVars::Init builds, and the one value in it that is computed
 * when read. The expected content is written out once as an ordered list of paths and values, and
 * the first test walks the real tree and compares types, values, properties and order with it.
 * Further tests cover the brush records, a second Init over a changed tree, and a node that holds
 * no table. The last two drive the displayed colour map through the tool mode and the chosen map,
 * working on the variables that CAppData's static functions hand out.
 */
#include "app/base/CAppVars.h"

#include "app/base/CAppData.h"
#include "app/base/CBrushApp.h"
#include "app/base/CEditMode.h"
#include "lib/core/CEx.h"
#include "lib/core/CTable.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using NJIX::CRef;

// Every plain entry of a fresh "Vars" with its initial value, in order.
std::vector<std::pair<std::string, CRef>> InitialEntries()
{
  // How a literal is written decides the expected type: CRef(45.0) is a double, CRef(1) an int,
  // CRef(false) a bool and CRef("") a string. Writing 1 for 1.0 would therefore fail the type
  // check. The position matters too, because the paths are later compared as a sequence, and the
  // first seven entries must stay the Transform and UserTexture ones.
  std::vector<std::pair<std::string, CRef>> entries = {
      {"Transform.RotWInc", CRef(45.0)},
      {"Transform.UserCenterU", CRef(0.0)},
      {"Transform.UserCenterV", CRef(0.0)},
      {"Transform.ShowTool", CRef(false)},
      {"UserTexture.PixelWidth", CRef(1)},
      {"UserTexture.PixelHeight", CRef(1)},
      {"UserTexture.Path", CRef("")},
      {"Proportional.Enabled", CRef(false)},
      {"Proportional.FallOffDistance", CRef(0.5)},
      {"Proportional.FallOffProfileType", CRef(5)},
      {"Proportional.FallOffDistanceScreenSpace", CRef(true)},
      {"Proportional.PinMapEnabled", CRef(true)},
      {"Layout.ViewportsMode", CRef(0)},
      {"DistributeSpace.IntervalSizePixel", CRef(4.0)},
      {"DistributeSpace.IntervalSizeReal", CRef(0.01)},
      {"DistributeSpace.Mode", CRef("Available")},
      {"DistributeSpace.GroupModeEnabled", CRef(true)},
      {"Stamper.BoxMode", CRef(0)},
      {"Stamper.FilePath", CRef("")},
      {"Unwrap.FreeSelectionLimit", CRef(false)},
      {"Unwrap.FillHoles", CRef(false)},
      {"Optimize.KeepMetric", CRef(true)},
      {"LiveCut", CRef(0)},
      {"Groups.ShowOutlines", CRef(true)},
      {"Groups.ShowBBoxes", CRef(true)},
      {"Groups.ShowLabels", CRef(true)},
      {"AutoSelect.MasterTool", CRef(0)},
      {"AutoSelect.ReWeld", CRef(true)},
      {"AutoSelect.ReWeldThreshold", CRef(0.01)},
      {"AutoSelect.ReWeldPolyMax", CRef(30)},
      {"AutoSelect.ReWeldLengthMax", CRef(1.0)},
      {"AutoSelect.Bijectiver", CRef(true)},
      {"AutoSelect.BijectiverMinQ", CRef(0.5)},
      {"AutoSelect.LinkHoles", CRef(false)},
      {"AutoSelect.CutHandles", CRef(true)},
      {"AutoSelect.OpenCylinders", CRef(true)},
      {"AutoSelect.Smooth.Iterations", CRef(4)},
      {"AutoSelect.Smooth.Force", CRef(0.5)},
      {"AutoSelect.Smooth.Mode", CRef("Off")},
      {"AutoSelect.Flattening.Mode", CRef("Auto")},
      {"AutoSelect.Flattening.TriangleFlipsAndOverlapsOn", CRef(true)},
      {"AutoSelect.Flattening.FillHolesOn", CRef(true)},
      {"AutoSelect.ShowAdvanced", CRef(false)},
      {"AutoSelect.Hierarchical.OpenMesh", CRef(true)},
      {"AutoSelect.Hierarchical.Leafs", CRef(false)},
      {"AutoSelect.Hierarchical.Branches", CRef(false)},
      {"AutoSelect.Hierarchical.Trunk", CRef(false)},
      {"AutoSelect.Mosaic.Developability", CRef(0.5)},
      {"AutoSelect.Mosaic.IslandPolyNBMin", CRef(1)},
      {"AutoSelect.Mosaic.FitCones", CRef(false)},
      {"AutoSelect.Mosaic.Straighten", CRef(true)},
      {"AutoSelect.Mosaic.IslandCount", CRef(2)},
      {"AutoSelect.Mosaic.IslandCountManual", CRef(false)},
      {"AutoSelect.SharpEdges.Angle", CRef(70.0)},
      {"AutoSelect.SizeLimiter.Enabled", CRef(false)},
      {"AutoSelect.SizeLimiter.LengthRatio", CRef(5.0)},
  };
  // These twelve switches sit between AutoSelect.SizeLimiter and AutoSelectIslands in the tree, so
  // they are appended here, before the second half of the list. The first path produced is
  // "AutoSelect.Box.XPYP".
  for (const char* side : {"XPYP", "XPZP", "XPYM", "XPZM", "YPZP", "YMZP", "YMZM", "YPZM", "XMYP", "XMZP", "XMYM", "XMZM"})
    entries.emplace_back(std::string("AutoSelect.Box.") + side, CRef(true));
  // Held in a separate list only so that the generated box entries can come before it.
  const std::vector<std::pair<std::string, CRef>> rest = {
      {"AutoSelectIslands.PolyCountLessThanOn", CRef(true)},
      {"AutoSelectIslands.PolyCountMoreThanOn", CRef(false)},
      {"AutoSelectIslands.PolyCountLessThan", CRef(10)},
      {"AutoSelectIslands.PolyCountMoreThan", CRef(0)},
      {"AutoSelectIslands.AreaLessThanOn", CRef(false)},
      {"AutoSelectIslands.AreaMoreThanOn", CRef(false)},
      {"AutoSelectIslands.AreaLessThan", CRef(0.1)},
      {"AutoSelectIslands.AreaMoreThan", CRef(0.0)},
      {"Viewport.ColorMapIDDisplayMode", CRef(2)},
      {"Viewport.ColorMapIDDisplayed", CRef(2)},
      {"Viewport.PaintRaycastEnabled", CRef(true)},
      {"Viewport.PaintUseNormalEnabled", CRef(true)},
      {"Viewport.TextureID", CRef(0)},
      {"Viewport.BackGroundTextureOn", CRef(false)},
      {"Viewport.SeeThrough", CRef(false)},
      {"Viewport.TextureDecal", CRef(false)},
      {"Viewport.ShortcutPathAsPrimary", CRef(true)},
      {"Viewport.Snap.GridSnapOn", CRef(false)},
      {"Viewport.Snap.PixelSnapOn", CRef(false)},
      {"Viewport.Snap.PointSnapOn", CRef(false)},
      {"Viewport.Snap.DistanceMode", CRef("View")},
      {"Viewport.Snap.AbsoluteDistance", CRef(0.01)},
      {"Viewport.Snap.SubDivision", CRef(1)},
      {"Viewport.Viewport3D.ShadingMode", CRef(2)},
      {"Viewport.Viewport3D.Lighting", CRef(true)},
      {"Viewport.Viewport3D.Textured", CRef(false)},
      {"Viewport.Viewport3D.BordersOn", CRef(true)},
      {"Viewport.Viewport3D.WorkingSet", CRef("Visible")},
      {"Viewport.ViewportUV.ShadingMode", CRef(2)},
      {"Viewport.ViewportUV.Lighting", CRef(false)},
      {"Viewport.ViewportUV.Textured", CRef(false)},
      {"Viewport.ViewportUV.BordersOn", CRef(true)},
      {"Viewport.ViewportUV.ShowNotFlats", CRef(true)},
      {"Viewport.ViewportUV.WorkingSet", CRef("Visible")},
      {"Align.CrushMode", CRef(false)},
      {"Align.FitToGridPixels", CRef(false)},
      {"Align.FitToGridMulti", CRef(true)},
      {"Flip.Mode", CRef("Local")},
      {"TexelDensity", CRef(1.0)},
      {"Packing.TexelDensity", CRef(1.0)},
      {"Packing.UseCustomTexelDensity", CRef(false)},
      {"UI.Display.DialogExplorerShown", CRef(false)},
      {"UI.Display.DialogSymmetryShown", CRef(false)},
      {"UI.Display.DialogPolygroupSelectionShown", CRef(false)},
      {"UI.Display.DialogExporterShown", CRef(false)},
      {"UI.Display.DialogPreferencesShown", CRef(false)},
      {"UI.Display.DialogKeyboardMouseCustomizerShown", CRef(false)},
      {"DialogKeyboardMouseCustomizer.ListAssignedFeatures", CRef(true)},
      {"DialogKeyboardMouseCustomizer.ShowKeySorted", CRef(true)},
      {"Maps.Stretch.Max", CRef(1.0)},
      {"Maps.Stretch.Min", CRef(1.0)},
      {"Maps.Density.Max", CRef(0.0)},
      {"Maps.Density.Min", CRef(0.0)},
      {"Maps.TexelDensity.Max", CRef(0.0)},
      {"Maps.TexelDensity.Min", CRef(0.0)},
      {"Maps.Pin.Max", CRef(0.0)},
      {"Maps.Pin.Min", CRef(0.0)},
      {"Maps.Protect.Max", CRef(0.0)},
      {"Maps.Protect.Min", CRef(0.0)},
      {"RemoteControlFile.Path", CRef("")},
      {"RemoteControlFile.ImmediateOn", CRef(false)},
      {"File.DefaultSaveDescriptor", CRef("")},
  };
  entries.insert(entries.end(), rest.begin(), rest.end());
  return entries;
}

// Dotted paths of the plain leaves below `node`, in order; edit modes and brushes count as leaves.
void CollectLeaves(const NJIX::CVal& node, const std::string& prefix, std::vector<std::string>& paths)
{
  // Walks the children by index, so paths come out in stored order, depth first. For example, the
  // table "Viewport" is entered with the prefix "Viewport.", its child "Snap" with
  // "Viewport.Snap.", and the leaf found there is stored as "Viewport.Snap.GridSnapOn". A plain
  // table without children adds no path, so a leftover empty branch would go unnoticed here.
  for (std::size_t i = 0; i < node.GetTable().Size(); ++i) {
    const NJIX::CVal& child = *node.GetTable().GetAt(i);
    const std::string path = prefix + node.GetTable().GetNameAt(i);
    // Edit modes and brushes have children of their own. Without this test the walk would descend
    // into them and list paths such as "EditMode.ToolMode", which the expected order does not
    // contain.
    const bool record = dynamic_cast<const CEditMode*>(&child) != nullptr || dynamic_cast<const NJIX::CBrush*>(&child);
    if (child.IsTable() && !record)
      CollectLeaves(child, path + ".", paths);
    else
      paths.push_back(path);
  }
}

// In tree order, since the first test builds its expected paths from this array.
const char* const kBrushes[] = {"Optimize", "Unfold", "Density", "Pin", "Protect", "Spread", "Pinch", "Drag"};

}

// Compares in two passes. The loop looks up each listed path and checks what it holds. The
// comparison of the path lists then catches what lookups cannot see: an extra entry, or one in the
// wrong place.
TEST(CAppVarsTest, InitBuildsEveryEntryWithItsTypeAndValueInOrder)
{
  CAppVars vars;
  vars.Init();
  std::vector<std::string> paths;
  CollectLeaves(vars, "", paths);

  std::vector<std::string> plain;
  for (const auto& [path, value] : InitialEntries()) {
    SCOPED_TRACE(path);
    plain.push_back(path);
    // Stops the test at a missing path, so that the lookup below is made only for entries that
    // exist.
    ASSERT_TRUE(vars.Exists(path));
    const NJIX::CVal& present = vars.Get(path);
    // The type is compared on its own, so an int 1 where a double 1.0 belongs fails however
    // equality treats numbers.
    EXPECT_EQ(present.GetType(), value->GetType());
    EXPECT_EQ(present, *value);
    EXPECT_EQ(present.GetProps(), NJIX::VP_NONE);
  }
  // The order: edit modes first, brushes after the user texture, everything else as listed.
  std::vector<std::string> order = {"EditMode", "EditModeBeginOperation"};
  // Seven is four Transform entries plus three UserTexture entries. The brushes follow them in the
  // tree, so adding a plain entry ahead of "Proportional.Enabled" means changing this number here
  // and in the insertion after the brushes.
  order.insert(order.end(), plain.begin(), plain.begin() + 7);
  for (const char* brush : kBrushes)
    order.push_back(std::string("Brushes.") + brush);
  order.insert(order.end(), plain.begin() + 7, plain.end());
  EXPECT_EQ(paths, order);

  EXPECT_EQ(vars.Get("EditMode"), *CEditMode::Definition());
  EXPECT_EQ(vars.Get("EditModeBeginOperation"), *CEditMode::Definition());
  // Equal content is not enough: the two must be separate nodes, or a write to the current edit
  // mode would also change the one kept for the start of an operation.
  EXPECT_NE(&vars.Get("EditMode"), &vars.Get("EditModeBeginOperation"));
}

TEST(CAppVarsTest, BrushesCarryTheirSettingsAndThePinMapSwitch)
{
  CAppVars vars;
  vars.Init();
  const struct {
    const char* name;
    double pressure;
    double value; // 0: no "Value" child
  } cases[] = {{"Optimize", 0.5, 0}, {"Unfold", 0.5, 0},   {"Density", 0.5, 2.0}, {"Pin", 1.0, 1.0},
               {"Protect", 0.5, 1.0}, {"Spread", 0.75, 0}, {"Pinch", 0.75, 0},    {"Drag", 0.75, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NJIX::CVal& brush = vars.Get(std::string("Brushes.") + c.name);
    // Checks the dynamic type first, because a plain table with the same children would pass the
    // reads that follow.
    ASSERT_NE(dynamic_cast<const CBrushApp*>(&brush), nullptr);
    // Exact comparison of doubles works for these settings, since 0.25, 0.5, 0.75, 1.0 and 2.0
    // have exact binary forms.
    EXPECT_EQ(brush.GetDouble("Radius"), 0.25);
    EXPECT_EQ(brush.GetDouble("Pressure"), c.pressure);
    EXPECT_EQ(brush.GetInt("ProfileType"), 5);
    // Checked in both directions: "Density" with 2.0 must have the child, while "Optimize" with 0
    // must lack it, not hold a zero.
    EXPECT_EQ(brush.Exists("Value"), c.value != 0);
    if (c.value != 0) {
      EXPECT_EQ(brush.GetDouble("Value"), c.value);
    }
    EXPECT_TRUE(brush.GetBool("__PinMapEnabled"));
    EXPECT_EQ(brush.Get("__PinMapEnabled").GetProps(), NJIX::VP_NONE);
    // A copy is a library brush that keeps the switch as a plain child.
    const CRef copy(brush.Clone());
    EXPECT_EQ(dynamic_cast<const CBrushApp*>(copy.Ptr()), nullptr);
    EXPECT_NE(dynamic_cast<const NJIX::CBrush*>(copy.Ptr()), nullptr);
    EXPECT_TRUE(copy->GetBool("__PinMapEnabled"));
  }
  // A value of type none counts as no value.
  EXPECT_FALSE(CBrushApp(0.1, 0.2, CRef(NJIX::VT_NONE)).Exists("Value"));
}

// Makes four kinds of change before the second Init: an added branch, an overwritten value, a
// removed branch, and a write through a handle to a child. Comparing with an untouched instance
// shows that none of them survives.
TEST(CAppVarsTest, InitTwiceRestoresExactlyTheInitialContent)
{
  CAppVars fresh;
  fresh.Init();
  CAppVars vars;
  vars.Init();
  CRef oldEditMode = vars.GetRef("EditMode");
  vars.Add("Extra.Key", CRef(1));
  vars.SetInt("LiveCut") = 3;
  vars.Remove("Flip");
  // The handle still refers to the child inside the tree at this point, so this changes the tree
  // as well. The second Init has to bring the tool mode back to 1 by putting another node in
  // place.
  oldEditMode->SetInt("ToolMode") = 9;
  // Taken after the edits, so a difference later can only come from the second Init.
  const NJIX::CVersion before = vars.GetVersion();
  vars.Init();
  EXPECT_EQ(vars, fresh);
  EXPECT_FALSE(vars.Exists("Extra"));
  EXPECT_NE(vars.GetVersion(), before);
  // A handle kept to an old child stays valid, outside the tree.
  EXPECT_NE(vars.GetRef("EditMode").Ptr(), oldEditMode.Ptr());
  // The parent link must be cleared when the child is dropped, because the handle can outlive the
  // tree it came from.
  EXPECT_EQ(oldEditMode->GetParentPtr(), nullptr);
  EXPECT_EQ(oldEditMode->GetInt("ToolMode"), 9);
  EXPECT_EQ(vars.GetInt("EditMode.ToolMode"), 1);
}

TEST(CAppVarsTest, InitRefusesANodeThatIsNoTable)
{
  CAppVars vars;
  // The cast selects the assignment of the base class, which swaps the table for the int 4 while
  // the object remains a CAppVars.
  static_cast<NJIX::CVal&>(vars) = NJIX::CVal(4);
  try {
    vars.Init();
    ADD_FAILURE() << "no error";
  } catch (const NJIX::CExBadType& error) {
    // The name is empty because the node itself has the wrong type, not a child that could be
    // named.
    EXPECT_EQ(error.GetName(), "");
    EXPECT_EQ(error.GetExpected(), NJIX::VT_TABLE);
    EXPECT_EQ(error.GetPresent(), NJIX::VT_INT);
  }
  // The old value is still there, which shows that the refusal comes before anything is changed.
  EXPECT_EQ(vars.GetInt(), 4);
}

// Tools 5 and 7 force maps 3 and 6, whatever was chosen. The other tools in the table show the
// chosen map: tool 8 gives 2 for choice 2 and 7 for choice 7. Choices 0 and 8 are there to show
// that the forced maps do not depend on the choice.
TEST(CAppVarsTest, DisplayedColorMapFollowsTheToolAndTheChoiceAtEveryRead)
{
  CAppData data;
  CAppVars& vars = CAppData::GetVars();
  const struct {
    int tool;
    int chosen;
    int displayed;
  } cases[] = {
      {1, 2, 2}, {5, 2, 3}, {5, 0, 3}, {7, 2, 6}, {7, 8, 6}, {8, 2, 2}, {8, 7, 7}, {6, 4, 4}, {13, 1, 1}, {0, 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("tool " + std::to_string(c.tool) + " chosen " + std::to_string(c.chosen));
    // Written as a set command writes: no refresh of the computed value is asked for.
    vars.SetInt("EditMode.ToolMode") = c.tool;
    vars.SetInt("Viewport.ColorMapIDDisplayMode") = c.chosen;
    EXPECT_EQ(vars.GetInt("Viewport.ColorMapIDDisplayed"), c.displayed);
  }
  // A copy of "Vars" computes from its own entries.
  CRef copy(vars.Clone());
  // The last case left the original with tool 0 and choice 5, so its displayed map is 5. Getting 3
  // here proves that the copy used its own tool mode.
  copy->SetInt("EditMode.ToolMode") = 5;
  EXPECT_EQ(copy->GetInt("Viewport.ColorMapIDDisplayed"), 3);
}

TEST(CAppVarsTest, DisplayedColorMapReportsInputsOfTheWrongType)
{
  CAppData data;
  CAppVars& vars = CAppData::GetVars();
  const struct {
    const char* path;
    CRef value;
    const char* named;
  } cases[] = {
      {"Viewport.ColorMapIDDisplayMode", CRef("stretch"), "Viewport.ColorMapIDDisplayMode"},
      {"EditMode.ToolMode", CRef(NJIX::VT_TABLE), "EditMode.ToolMode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Puts back the entry that the previous case spoiled, so each case has one wrong input only.
    vars.Init();
    vars.Add(c.path, c.value);
    try {
      vars.GetInt("Viewport.ColorMapIDDisplayed");
      ADD_FAILURE() << "no error";
    } catch (const NJIX::CExBadType& error) {
      // The error carries the full path below the variables, which tells the two inputs apart
      // although both fail during the same read.
      EXPECT_EQ(error.GetName(), c.named);
    }
  }
  // The computed value replaced by a value of another type that keeps the function.
  vars.Init();
  NJIX::CVal& displayed = vars.Set("Viewport.ColorMapIDDisplayed");
  displayed = NJIX::CVal("three");
  // Set after the assignment, so the text value is sure to carry the function when it is read.
  displayed.SetUpdateFunction(&CAppVars::UpdateColorMapIDDisplayed);
  try {
    // Asks for the type the node now holds, so the getter itself has nothing to object to. The
    // error expects an int, which shows that it comes from the update function.
    vars.GetString("Viewport.ColorMapIDDisplayed");
    ADD_FAILURE() << "no error";
  } catch (const NJIX::CExBadType& error) {
    EXPECT_EQ(error.GetName(), "");
    EXPECT_EQ(error.GetExpected(), NJIX::VT_INT);
  }
}
