/*
 * Fills the "Vars" table with the starting state of the tools, views and dialogs. Init empties the
 * node in place and adds one value per dotted path, and the C++ type of each value decides the
 * type of its entry. One entry is computed instead of stored: the colour map on display, which
 * UpdateColorMapIDDisplayed derives from the chosen map and the current tool, reaching both
 * through the node's parents. Those two entries must therefore be in place before the computed one
 * is read.
 */
#include "app/base/CAppVars.h"

#include "app/base/CBrushApp.h"
#include "app/base/CEditMode.h"
#include "lib/core/CEx.h"
#include "lib/seams/NAutoSeamsDefaults.h"

// Makes an empty table only; the entries come with Init.
CAppVars::CAppVars() : NJIX::CVal(NJIX::VT_TABLE) {}

CAppVars::~CAppVars() = default;

// Calling it again is a full reset: entries added since the last call are dropped too, not just
// put back to defaults. A node that is not a table is refused before anything is cleared.
void CAppVars::Init()
{
  if (GetType() != NJIX::VT_TABLE)
    throw NJIX::CExBadType("", NJIX::VT_TABLE, GetType());
  // SetTable steps the stamp: readers see a new "Vars" even where a child comes back equal.
  SetTable().Clear();

  // No line adds the intermediate tables by themselves: "Transform.RotWInc", for example, is the
  // first mention of "Transform".
  const auto add = [this](const char* path, NJIX::CRef value) { Add(path, std::move(value), true); };
  // The brushes share the first argument, 0.25; only the pressure and the optional value differ.
  const auto brush = [&](const char* path, double pressure, NJIX::CRef value) {
    add(path, NJIX::CRef(new CBrushApp(0.25, pressure, std::move(value))));
  };
  // The lambda takes its value by copy, so its std::move empties that copy and this one can serve
  // all five brushes that have no value.
  const NJIX::CRef noValue;

  // Two separate objects, so changing the current mode leaves the one kept for the beginning of an
  // operation alone. UpdateColorMapIDDisplayed reads the tool from this first one.
  add("EditMode", NJIX::CRef(new CEditMode()));
  add("EditModeBeginOperation", NJIX::CRef(new CEditMode()));
  // The literal fixes the type: 45.0 makes a double entry, where 45 would make an int that readers
  // asking for a double may not expect.
  add("Transform.RotWInc", NJIX::CRef(45.0));
  add("Transform.UserCenterU", NJIX::CRef(0.0));
  add("Transform.UserCenterV", NJIX::CRef(0.0));
  add("Transform.ShowTool", NJIX::CRef(false));
  // Placeholder size of 1 by 1 until CAppServices::LoadUserTex records a real image. "Path" has to
  // start as a string, since that method throws when it finds another type there.
  add("UserTexture.PixelWidth", NJIX::CRef(1));
  add("UserTexture.PixelHeight", NJIX::CRef(1));
  add("UserTexture.Path", NJIX::CRef(""));
  brush("Brushes.Optimize", 0.5, noValue);
  brush("Brushes.Unfold", 0.5, noValue);
  brush("Brushes.Density", 0.5, NJIX::CRef(2.0));
  brush("Brushes.Pin", 1.0, NJIX::CRef(1.0));
  brush("Brushes.Protect", 0.5, NJIX::CRef(1.0));
  brush("Brushes.Spread", 0.75, noValue);
  brush("Brushes.Pinch", 0.75, noValue);
  brush("Brushes.Drag", 0.75, noValue);
  add("Proportional.Enabled", NJIX::CRef(false));
  add("Proportional.FallOffDistance", NJIX::CRef(0.5));
  add("Proportional.FallOffProfileType", NJIX::CRef(5));
  add("Proportional.FallOffDistanceScreenSpace", NJIX::CRef(true));
  add("Proportional.PinMapEnabled", NJIX::CRef(true));
  add("Layout.ViewportsMode", NJIX::CRef(0));
  add("DistributeSpace.IntervalSizePixel", NJIX::CRef(4.0));
  add("DistributeSpace.IntervalSizeReal", NJIX::CRef(0.01));
  add("DistributeSpace.Mode", NJIX::CRef("Available"));
  add("DistributeSpace.GroupModeEnabled", NJIX::CRef(true));
  add("Stamper.BoxMode", NJIX::CRef(0));
  add("Stamper.FilePath", NJIX::CRef(""));
  add("Unwrap.FreeSelectionLimit", NJIX::CRef(false));
  add("Unwrap.FillHoles", NJIX::CRef(false));
  add("Optimize.KeepMetric", NJIX::CRef(true));
  add("LiveCut", NJIX::CRef(0));
  add("Groups.ShowOutlines", NJIX::CRef(true));
  add("Groups.ShowBBoxes", NJIX::CRef(true));
  add("Groups.ShowLabels", NJIX::CRef(true));
  // The options of the automatic seams start where the library's defaults are measured.
  const NJIX::NAutoSeamsDefaults::SPeltOptions pelt;
  add("AutoSelect.MasterTool", NJIX::CRef(0));
  // Entries taken from pelt follow the library in value and type, so a change of its defaults
  // shows up here. The literals among them, such as those of "Smooth" and "Mosaic", are set only
  // here.
  add("AutoSelect.ReWeld", NJIX::CRef(pelt.reWeld));
  add("AutoSelect.ReWeldThreshold", NJIX::CRef(pelt.reWeldThreshold));
  add("AutoSelect.ReWeldPolyMax", NJIX::CRef(pelt.reWeldPolyMax));
  add("AutoSelect.ReWeldLengthMax", NJIX::CRef(pelt.reWeldLengthMax));
  add("AutoSelect.Bijectiver", NJIX::CRef(pelt.bijectiver));
  add("AutoSelect.BijectiverMinQ", NJIX::CRef(pelt.bijectiverMinQ));
  add("AutoSelect.LinkHoles", NJIX::CRef(pelt.linkHoles));
  add("AutoSelect.CutHandles", NJIX::CRef(pelt.cutHandles));
  add("AutoSelect.OpenCylinders", NJIX::CRef(pelt.openCylinders));
  add("AutoSelect.Smooth.Iterations", NJIX::CRef(4));
  add("AutoSelect.Smooth.Force", NJIX::CRef(0.5));
  add("AutoSelect.Smooth.Mode", NJIX::CRef("Off"));
  add("AutoSelect.Flattening.Mode", NJIX::CRef("Auto"));
  add("AutoSelect.Flattening.TriangleFlipsAndOverlapsOn", NJIX::CRef(pelt.triangleFlipsAndOverlaps));
  add("AutoSelect.Flattening.FillHolesOn", NJIX::CRef(true));
  add("AutoSelect.ShowAdvanced", NJIX::CRef(false));
  add("AutoSelect.Hierarchical.OpenMesh", NJIX::CRef(pelt.openMesh));
  add("AutoSelect.Hierarchical.Leafs", NJIX::CRef(pelt.leafs));
  add("AutoSelect.Hierarchical.Branches", NJIX::CRef(pelt.branches));
  add("AutoSelect.Hierarchical.Trunk", NJIX::CRef(pelt.trunk));
  add("AutoSelect.Mosaic.Developability", NJIX::CRef(0.5));
  add("AutoSelect.Mosaic.IslandPolyNBMin", NJIX::CRef(1));
  add("AutoSelect.Mosaic.FitCones", NJIX::CRef(false));
  add("AutoSelect.Mosaic.Straighten", NJIX::CRef(true));
  add("AutoSelect.Mosaic.IslandCount", NJIX::CRef(2));
  add("AutoSelect.Mosaic.IslandCountManual", NJIX::CRef(false));
  add("AutoSelect.SharpEdges.Angle", NJIX::CRef(70.0));
  add("AutoSelect.SizeLimiter.Enabled", NJIX::CRef(pelt.sizeLimiter));
  add("AutoSelect.SizeLimiter.LengthRatio", NJIX::CRef(pelt.lengthRatio));
  // Twelve switches, from "AutoSelect.Box.XPYP" to "AutoSelect.Box.XMZM", all on. The joined
  // string is a temporary that lives until the end of the add call, so its c_str() stays valid for
  // that long.
  for (const char* side : {"XPYP", "XPZP", "XPYM", "XPZM", "YPZP", "YMZP", "YMZM", "YPZM", "XMYP", "XMZP", "XMYM", "XMZM"})
    add((std::string("AutoSelect.Box.") + side).c_str(), NJIX::CRef(true));
  // Each limit is a switch and a number kept apart, so a number survives while its switch is off.
  // At the start only the "less than 10 polygons" limit is on.
  add("AutoSelectIslands.PolyCountLessThanOn", NJIX::CRef(true));
  add("AutoSelectIslands.PolyCountMoreThanOn", NJIX::CRef(false));
  add("AutoSelectIslands.PolyCountLessThan", NJIX::CRef(10));
  add("AutoSelectIslands.PolyCountMoreThan", NJIX::CRef(0));
  add("AutoSelectIslands.AreaLessThanOn", NJIX::CRef(false));
  add("AutoSelectIslands.AreaMoreThanOn", NJIX::CRef(false));
  add("AutoSelectIslands.AreaLessThan", NJIX::CRef(0.1));
  add("AutoSelectIslands.AreaMoreThan", NJIX::CRef(0.0));
  // The user's choice, which stays as it is while a brush temporarily shows another map.
  add("Viewport.ColorMapIDDisplayMode", NJIX::CRef(int(COLOR_MAP_STRETCH)));
  {
    // Computed at every read: no dependencies, so the value tree runs the function each time.
    NJIX::CRef displayed{int(COLOR_MAP_STRETCH)};
    // The starting value mainly sets the type: the update function overwrites it, but throws if
    // the node is not an int.
    displayed->SetUpdateFunction(&CAppVars::UpdateColorMapIDDisplayed);
    // The depth matters: the update function climbs exactly two parents, from here to "Viewport"
    // and then to "Vars". At another depth it would look up its paths in the wrong table.
    add("Viewport.ColorMapIDDisplayed", displayed);
  }
  add("Viewport.PaintRaycastEnabled", NJIX::CRef(true));
  add("Viewport.PaintUseNormalEnabled", NJIX::CRef(true));
  add("Viewport.TextureID", NJIX::CRef(0));
  add("Viewport.BackGroundTextureOn", NJIX::CRef(false));
  add("Viewport.SeeThrough", NJIX::CRef(false));
  add("Viewport.TextureDecal", NJIX::CRef(false));
  add("Viewport.ShortcutPathAsPrimary", NJIX::CRef(true));
  add("Viewport.Snap.GridSnapOn", NJIX::CRef(false));
  add("Viewport.Snap.PixelSnapOn", NJIX::CRef(false));
  add("Viewport.Snap.PointSnapOn", NJIX::CRef(false));
  add("Viewport.Snap.DistanceMode", NJIX::CRef("View"));
  add("Viewport.Snap.AbsoluteDistance", NJIX::CRef(0.01));
  add("Viewport.Snap.SubDivision", NJIX::CRef(1));
  add("Viewport.Viewport3D.ShadingMode", NJIX::CRef(2));
  add("Viewport.Viewport3D.Lighting", NJIX::CRef(true));
  add("Viewport.Viewport3D.Textured", NJIX::CRef(false));
  add("Viewport.Viewport3D.BordersOn", NJIX::CRef(true));
  add("Viewport.Viewport3D.WorkingSet", NJIX::CRef("Visible"));
  add("Viewport.ViewportUV.ShadingMode", NJIX::CRef(2));
  add("Viewport.ViewportUV.Lighting", NJIX::CRef(false));
  add("Viewport.ViewportUV.Textured", NJIX::CRef(false));
  add("Viewport.ViewportUV.BordersOn", NJIX::CRef(true));
  add("Viewport.ViewportUV.ShowNotFlats", NJIX::CRef(true));
  add("Viewport.ViewportUV.WorkingSet", NJIX::CRef("Visible"));
  add("Align.CrushMode", NJIX::CRef(false));
  add("Align.FitToGridPixels", NJIX::CRef(false));
  add("Align.FitToGridMulti", NJIX::CRef(true));
  add("Flip.Mode", NJIX::CRef("Local"));
  add("TexelDensity", NJIX::CRef(1.0));
  add("Packing.TexelDensity", NJIX::CRef(1.0));
  add("Packing.UseCustomTexelDensity", NJIX::CRef(false));
  // The name is joined around the dialog's, as in "UI.Display.DialogExplorerShown"; all six
  // dialogs start hidden.
  for (const char* dialog : {"Explorer", "Symmetry", "PolygroupSelection", "Exporter", "Preferences",
                             "KeyboardMouseCustomizer"})
    add((std::string("UI.Display.Dialog") + dialog + "Shown").c_str(), NJIX::CRef(false));
  add("DialogKeyboardMouseCustomizer.ListAssignedFeatures", NJIX::CRef(true));
  add("DialogKeyboardMouseCustomizer.ShowKeySorted", NJIX::CRef(true));
  add("Maps.Stretch.Max", NJIX::CRef(1.0));
  // 1.0 like the maximum: the stretch scale starts collapsed on "no stretch".
  add("Maps.Stretch.Min", NJIX::CRef(1.0));
  // Both bounds start at 0.0, an empty range: code that divides by maximum minus minimum meets
  // zero until real bounds are stored.
  for (const char* map : {"Density", "TexelDensity", "Pin", "Protect"}) {
    add((std::string("Maps.") + map + ".Max").c_str(), NJIX::CRef(0.0));
    add((std::string("Maps.") + map + ".Min").c_str(), NJIX::CRef(0.0));
  }
  add("RemoteControlFile.Path", NJIX::CRef(""));
  add("RemoteControlFile.ImmediateOn", NJIX::CRef(false));
  add("File.DefaultSaveDescriptor", NJIX::CRef(""));
}

// Works out the map to show from the choice and the tool, and writes it only to its own node. With
// the stretch map chosen, picking the density brush gives COLOR_MAP_DENSITY; leaving that brush
// gives the stretch map again, because the choice was not touched.
void CAppVars::UpdateColorMapIDDisplayed(NJIX::CVal& node)
{
  // node is "Vars.Viewport.ColorMapIDDisplayed": its grandparent is "Vars".
  const NJIX::CVal& vars = node.GetParent().GetParent();
  // Neither path read here is the computed node itself, so the update does not depend on its own
  // result.
  const int chosen = vars.GetInt("Viewport.ColorMapIDDisplayMode");
  const int tool = vars.GetInt("EditMode.ToolMode");
  int shown = chosen;
  // The brushes that paint a map show that map; the pin brush leaves the choice alone.
  if (tool == CEditMode::TOOL_DENSITY)
    shown = COLOR_MAP_DENSITY;
  else if (tool == CEditMode::TOOL_PROTECT)
    shown = COLOR_MAP_PROTECT;
  // Tested before the write, so a node of another type is reported and keeps its value instead of
  // being turned into an int.
  if (node.GetType() != NJIX::VT_INT)
    throw NJIX::CExBadType("", NJIX::VT_INT, node.GetType());
  node.SetInt() = shown;
}
