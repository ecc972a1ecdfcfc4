// The unwrap panel's parameter builders without a display: the tables they build from the settings,
// the selection cache and the island list, compared as the Lua text the command log would show; the
// room-space units of the panel's field.
#include "app/panels/CFeatureUnwrap.h"

#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/main/CFeatureSelectionState.h"
#include "lib/core/CEx.h"
#include "lib/core/CVector3.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "tests/app/panels/PanelTestFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Two quads that share nothing: the first flat in UV, the second lifted to w = 0.5 (not flat).
const char* const kFlatAndLifted = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 3 0 0\nv 3 1 0\nv 2 1 0\n"
                                   "vt 0 0 0\nvt 0.4 0 0\nvt 0.4 0.4 0\nvt 0 0.4 0\n"
                                   "vt 0.5 0.5 0.5\nvt 0.9 0.5 0.5\nvt 0.9 0.9 0.5\nvt 0.5 0.9 0.5\n"
                                   "f 1/1 2/2 3/3 4/4\nf 5/5 6/6 7/7 8/8\n";

std::string Lua(const NJIX::CVal& table)
{
  std::ostringstream text;
  table.WriteValue(text, true);
  return text.str();
}

class CFeatureUnwrapBuildersTest : public paneltest::CAppTest {
protected:
  CFeatureUnwrapBuildersTest()
  {
    h.app.RegCustom(JIXID_CUSTOM_SELECTION_STATE_UI, "JIXID_CUSTOM_SELECTION_STATE_UI",
                    std::make_unique<CFeatureSelectionState>());
    LoadObj(kFlatAndLifted);
  }

  // Selects the first edge of island 0 through the select command.
  void SelectAnEdge()
  {
    NJIX::CVal params(NJIX::VT_TABLE);
    params.Add("PrimType", NJIX::CRef(std::string("Edge")));
    params.Add("Select", NJIX::CRef(true));
    params.Add("List", NJIX::CRef(true));
    const unsigned edge = std::as_const(h.app.GetLib()).GetMultiMesh().GetSubMesh(0).GetEdge(0).GetID();
    params.Add("IDs", NJIX::CRef(std::vector<int>{int(edge)}));
    Run(JIXID_CMD_SELECT, params);
    ASSERT_TRUE(CApp::NonEmptySelectionSafe());
  }

};

// The definition's defaults of each table, as they stand before the builder's own keys.
const std::string kUnfoldDefaults =
    "StopIfZeroMix=false, Mix=1, RoomSpace=0, MinAngle=1e-05, PreIterations=5, StopIfOutOFDomain=false";
const std::string kOptimizeDefaults = "Mix=1, AngleDistanceMix=1, RoomSpace=0, MinAngle=1e-05";
// The prevention switches, on by default ("Prefs.TriangleFlipsOn", "Prefs.OverlapsOn"): the last keys
// of the unfold table, the first the optimise builder adds.
const std::string kSwitches = "BorderIntersections=true, TriangleFlips=true";

}

TEST_F(CFeatureUnwrapBuildersTest, TheIslandChoiceFollowsTheListTheSelectionAndTheJustCutFlag)
{
  using V = CAppData::VIEWPORTS;
  const struct {
    const char* name;
    std::function<void()> setUp;
    std::function<std::string()> build;
    std::string lua;
  } cases[] = {
      {"hovered island 12, nothing selected", [] {},
       [] { return Lua(CFeatureUnwrap::CreateUnfoldParams(V::VIEWPORT_BOTH, {12}, false)); },
       "{PrimType=\"Island\", WorkingSet=\"Visible\", " + kUnfoldDefaults + ", PinMapName=\"Pin\", IDs={ 12}, " + kSwitches + "}"},
      {"hovered island 12 for optimise", [] {},
       [] { return Lua(CFeatureUnwrap::CreateOptimizeParams(V::VIEWPORT_BOTH, {12})); },
       "{PrimType=\"Island\", WorkingSet=\"Visible\", " + kOptimizeDefaults + ", " + kSwitches +
           ", KeepMetric=true, IDs={ 12}, PinMapName=\"Pin\"}"},
      {"edges selected in edge mode", [this] { SelectAnEdge(); },
       [] { return Lua(CFeatureUnwrap::CreateUnfoldParams(V::VIEWPORT_BOTH, {}, false)); },
       "{PrimType=\"Edge\", WorkingSet=\"Visible\", " + kUnfoldDefaults + ", PinMapName=\"Pin\", ProcessSelection=true, " + kSwitches + "}"},
      {"a listed island wins over the selection", [this] { SelectAnEdge(); },
       [] { return Lua(CFeatureUnwrap::CreateUnfoldParams(V::VIEWPORT_UV, {1}, false)); },
       "{PrimType=\"Island\", WorkingSet=\"Visible\", " + kUnfoldDefaults + ", PinMapName=\"Pin\", IDs={ 1}, " + kSwitches + "}"},
      {"island mode, nothing selected: unfold takes the non-flat islands",
       [this] { Set("Vars.EditMode.ElementMode", NJIX::CRef(int(CEditMode::ELEMENT_ISLAND))); },
       [] { return Lua(CFeatureUnwrap::CreateUnfoldParams(V::VIEWPORT_BOTH, {}, false)); },
       "{PrimType=\"Island\", WorkingSet=\"Visible&NotFlat\", " + kUnfoldDefaults + ", PinMapName=\"Pin\", " + kSwitches + "}"},
      {"island mode, nothing selected: optimise takes the flat islands",
       [this] { Set("Vars.EditMode.ElementMode", NJIX::CRef(int(CEditMode::ELEMENT_ISLAND))); },
       [] { return Lua(CFeatureUnwrap::CreateOptimizeParams(V::VIEWPORT_BOTH, {})); },
       "{PrimType=\"Island\", WorkingSet=\"Visible&Flat\", " + kOptimizeDefaults + ", " + kSwitches + ", KeepMetric=true, PinMapName=\"Pin\"}"},
      {"just cut, nothing selected", [] {},
       [] { return Lua(CFeatureUnwrap::CreateUnfoldParams(V::VIEWPORT_BOTH, {}, true)); },
       "{PrimType=\"Edge\", WorkingSet=\"Visible\", " + kUnfoldDefaults + ", PinMapName=\"Pin\", ProcessJustCut=true, " + kSwitches + "}"},
      {"just cut with a selection: the selection", [this] { SelectAnEdge(); },
       [] { return Lua(CFeatureUnwrap::CreateUnfoldParams(V::VIEWPORT_BOTH, {}, true)); },
       "{PrimType=\"Edge\", WorkingSet=\"Visible\", " + kUnfoldDefaults + ", PinMapName=\"Pin\", ProcessSelection=true, " + kSwitches + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    EXPECT_EQ(c.build(), c.lua);
    // Back to edge mode with nothing selected for the next case.
    NJIX::CVal clear(NJIX::VT_TABLE);
    clear.Add("PrimType", NJIX::CRef(std::string("Edge")));
    clear.Add("All", NJIX::CRef(true));
    clear.Add("DeSelect", NJIX::CRef(true));
    Run(JIXID_CMD_SELECT, clear);
    Set("Vars.EditMode.ElementMode", NJIX::CRef(int(CEditMode::ELEMENT_EDGE)));
    ASSERT_FALSE(CApp::NonEmptySelectionSafe());
  }
}

// Every setting the builders read, away from its default, lands in its key; the iteration counts
// come from two different settings and only the optimise table carries the metric and mixes.
TEST_F(CFeatureUnwrapBuildersTest, EverySettingLandsInItsKey)
{
  CAppPrefs& prefs = h.app.GetPrefs();
  prefs.SetBool("OverlapsOn") = true;
  prefs.SetBool("TriangleFlipsOn") = true;
  prefs.SetDouble("RoomSpace") = 0.002;
  prefs.SetBool("Optimize.IterationsAutoOn") = false;
  prefs.SetInt("UnfoldIte") = 7;
  prefs.SetInt("Optimize.Iterations") = 3;
  prefs.SetDouble("Optimize.Mix") = 0.5;
  prefs.SetDouble("Optimize.AngleDistanceMix") = 0.25;
  prefs.SetInt("Viewport.InteractiveDisplayLevel") = 2;
  CAppVars& vars = h.app.GetVars();
  vars.SetBool("Optimize.KeepMetric") = false;
  vars.SetBool("Unwrap.FreeSelectionLimit") = true;
  vars.SetBool("Unwrap.FillHoles") = true;

  const NJIX::CTaskUnfoldParams unfold = CFeatureUnwrap::CreateUnfoldParams(CAppData::VIEWPORT_BOTH, {}, false);
  EXPECT_EQ(Lua(unfold), "{PrimType=\"Edge\", WorkingSet=\"Visible&NotFlat\", StopIfZeroMix=false, Mix=1, "
                         "RoomSpace=0.002, MinAngle=1e-05, PreIterations=5, StopIfOutOFDomain=false, "
                         "PinMapName=\"Pin\", BorderIntersections=true, TriangleFlips=true, Iterations=7, "
                         "DisplayLevel=2, FreeSelectionBorders=true, FillHoles=true}");
  const NJIX::CTaskOptimizeParams optimize = CFeatureUnwrap::CreateOptimizeParams(CAppData::VIEWPORT_BOTH, {});
  EXPECT_EQ(Lua(optimize), "{PrimType=\"Edge\", WorkingSet=\"Visible&Flat\", Mix=0.5, AngleDistanceMix=0.25, "
                           "RoomSpace=0.002, MinAngle=1e-05, BorderIntersections=true, TriangleFlips=true, "
                           "KeepMetric=false, PinMapName=\"Pin\", Iterations=3, FreeSelectionBorders=true, "
                           "FillHoles=true}");
  // Both pass their command's validation.
  EXPECT_NO_THROW(NJIX::CTaskUnfoldParams{unfold});
  EXPECT_NO_THROW(NJIX::CTaskOptimizeParams{optimize});

  // The energy-based stop removes both counts; display level 0 removes the unfold's level.
  prefs.SetBool("Optimize.IterationsAutoOn") = true;
  prefs.SetInt("Viewport.InteractiveDisplayLevel") = 0;
  const std::string automatic = Lua(CFeatureUnwrap::CreateUnfoldParams(CAppData::VIEWPORT_BOTH, {}, false));
  EXPECT_EQ(automatic.find(" Iterations="), std::string::npos) << automatic;
  EXPECT_EQ(automatic.find("DisplayLevel"), std::string::npos) << automatic;
  EXPECT_EQ(Lua(CFeatureUnwrap::CreateOptimizeParams(CAppData::VIEWPORT_BOTH, {})).find(" Iterations="),
            std::string::npos);
}

// A setting of the wrong type leaves the builder with the value tree's error: nothing is built.
TEST_F(CFeatureUnwrapBuildersTest, AMistypedSettingThrows)
{
  h.app.GetPrefs().Add("RoomSpace", NJIX::CRef(NJIX::CVector3(1, 2, 3)));
  EXPECT_THROW(CFeatureUnwrap::CreateUnfoldParams(CAppData::VIEWPORT_BOTH, {}, false), NJIX::CExBadType);
  EXPECT_THROW(CFeatureUnwrap::CreateOptimizeParams(CAppData::VIEWPORT_BOTH, {}), NJIX::CExBadType);
  h.app.GetPrefs().Add("UI.DisplayRealDim", NJIX::CRef(NJIX::CVector3(1, 2, 3)));
  EXPECT_THROW(CFeatureUnwrap::RoomSpaceDisplayFactor(), NJIX::CExBadType);
}

// Real units by default (the preference defaults); pixels of the reference tile otherwise.
TEST_F(CFeatureUnwrapBuildersTest, RoomSpaceUnitsFollowTheUnitSwitchAndTheResolution)
{
  CAppPrefs& prefs = h.app.GetPrefs();
  EXPECT_TRUE(prefs.GetBool("UI.DisplayRealDim"));
  EXPECT_DOUBLE_EQ(CFeatureUnwrap::RoomSpaceDisplayFactor(), 1.0);
  EXPECT_DOUBLE_EQ(CFeatureUnwrap::RoomSpaceIncrement(), 0.001);
  prefs.SetBool("UI.DisplayRealDim") = false;
  EXPECT_DOUBLE_EQ(CFeatureUnwrap::RoomSpaceDisplayFactor() * 0.001, 1.024);
  EXPECT_DOUBLE_EQ(CFeatureUnwrap::RoomSpaceIncrement(), 1.0 / 1024);
  prefs.SetInt("PackOptions.MapResolution") = 256;
  EXPECT_DOUBLE_EQ(CFeatureUnwrap::RoomSpaceDisplayFactor(), 256.0);
  // A resolution of 0 would show infinities: the field falls back to UV units.
  prefs.SetInt("PackOptions.MapResolution") = 0;
  EXPECT_DOUBLE_EQ(CFeatureUnwrap::RoomSpaceDisplayFactor(), 1.0);
}

// The first unfold's layout tables: the defaults plus the switches the layout reads.
TEST_F(CFeatureUnwrapBuildersTest, TheFirstUnfoldLayoutTablesFollowThePreferences)
{
  const std::string byBox = Lua(CFeatureUnwrap::CreateDistributeByBBoxParams());
  EXPECT_NE(byBox.find("Mode=\"DistributeInTilesByBBox\""), std::string::npos) << byBox;
  const std::string evenly = Lua(CFeatureUnwrap::CreateDistributeEvenlyParams(CAppData::VIEWPORT_BOTH));
  for (const char* key : {"Mode=\"DistributeInTilesEvenly\"", "UseTileLocks=true", "UseIslandLocks=true",
                          "WorkingSet=\"Visible\""})
    EXPECT_NE(evenly.find(key), std::string::npos) << key << " in " << evenly;
  EXPECT_EQ(evenly.find("FreezeIslands"), std::string::npos) << evenly;
  EXPECT_EQ(evenly.find("GroupPaths"), std::string::npos) << evenly;

  // The preference default ("__BestFit" on) fits the packed layout into the tile; off, the islands
  // keep their scale.
  std::string pack = Lua(CFeatureUnwrap::CreateFirstUnfoldPackParams());
  EXPECT_NE(pack.find("Translate=true"), std::string::npos) << pack;
  EXPECT_NE(pack.find("LayoutScalingMode=2"), std::string::npos) << pack;
  EXPECT_EQ(pack.find("DisplayLevel"), std::string::npos) << pack;
  h.app.GetPrefs().SetBool("PackOptions.__BestFit") = false;
  h.app.GetPrefs().SetInt("Viewport.InteractiveDisplayLevel") = 3;
  pack = Lua(CFeatureUnwrap::CreateFirstUnfoldPackParams());
  EXPECT_NE(pack.find("LayoutScalingMode=0"), std::string::npos) << pack;
  EXPECT_NE(pack.find("DisplayLevel=3"), std::string::npos) << pack;
}
