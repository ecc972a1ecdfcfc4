/*
 * Checks what the application holds after registering its features: the commands with their
 * default parameters, the hotkeys, and the binders that tie controls to values in the data tree.
 * GoogleTest builds a new fixture, and with it a new harness, for each test, so what one test
 * writes into the application is not carried on by the fixture. A command or a control's value is
 * first queued and takes effect only when Drain has stepped the queue, so the tests drain before
 * they read results. Results are read back from the data tree, from the parameters a factory
 * receives, or from the text the port collected.
 */
#include "tests/app/AppFixtures.h"

#include "app/base/CAppData.h"
#include "app/base/NHotkey.h"
#include "app/commands/CCommandSet.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CFeatureWidget.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

using apptest::CAppHarness;

namespace {

class CAppFeaturesTest : public ::testing::Test {
protected:
  CAppFeaturesTest()
  {
    // The harness member is built before this body runs, so the application already exists here.
    // The features must be registered before a test looks one up.
    h->app.RegisterFeatures();
    // The set command is built by its real class, so a test can drain the queue and then find the
    // new value in the data tree.
    h->factories[JIXID_CMD_SET] = [](const NJIX::CRef& params) { return CCommandSet::Build(params); };
  }

  // Every text the run showed: log lines and boxes.
  std::string Shown() const
  {
    // All log lines come first and all boxes after them, so the text is not in the order in which
    // things were shown.
    std::string all;
    for (const auto& line : h->port.Lines())
      all += line.text + "\n";
    for (const auto& box : h->port.Boxes())
      all += box.text + "\n";
    return all;
  }
  // The cast is to a reference, so a binder of another type throws std::bad_cast and fails the
  // test instead of yielding a null pointer.
  static CBinderBase& Binder(NJIX::CRef ref) { return dynamic_cast<CBinderBase&>(*ref.Ptr()); }

  std::unique_ptr<CAppHarness> h = std::make_unique<CAppHarness>();
};

}

// Looks at a sample of twelve commands in detail, then at the order and the number of all command
// features, and last at a few default values.
TEST_F(CAppFeaturesTest, EveryCommandIsRegisteredWithItsDefinition)
{
  struct CCase {
    JIXIDS id;
    const char* scriptingName;
    const char* label;
    const char* keyInDefinition; // "" for a command whose definition is a plain value
  };
  // The texts are compared exactly, including the blank that ends "Quit ". A key is named only
  // where the defaults are a table; the entries with "" skip that check.
  const CCase cases[] = {
      {JIXID_CMD_LOAD, "JixLoad", "Import mesh data", "__Focus"},
      {JIXID_CMD_SAVE, "JixSave", "Save", "__DontUpdateGUIFilePath"},
      {JIXID_CMD_CONSTRAIN, "JixConstrain", "Constrain and Pin", "__Deform"},
      {JIXID_CMD_SET, "JixSet", "Set Application Variable Value", "Path"},
      {JIXID_CMD_GENERATE_CHECKERBOARD_TEXTURE, "JixGenerateCheckerboardTexture",
       "Generate CheckBoard Texture", "Resolution"},
      {JIXID_CMD_PS_EXPORT, "JixPsExport", "Export PS", "ColFrontier"},
      {JIXID_CMD_RASTER_EXPORT, "JixRasterExport", "Export Renderized UV Layout", "FilePath"},
      {JIXID_CMD_SYMMETRY_SET, "JixSymmetrySet", "Set Symmetry Params", ""},
      {JIXID_CMD_RESET_TO_3D, "JixResetTo3d", "Copy XYZ Coordinates to UVW space", ""},
      {JIXID_CMD_QUIT, "JixQuit", "Quit ", ""},
      {JIXID_CMD_GET, "JixGet", "Get Some Data", ""},
      {JIXID_CMD_UVSET, "JixUvset", "Manipulate UVSet", ""},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.scriptingName);
    const CFeature& feature = h->app.GetFeat(c.id);
    EXPECT_EQ(feature.GetKind(), CFeature::TYPE_SCRIPT_COMMAND);
    EXPECT_EQ(feature.GetScriptingName(), c.scriptingName);
    EXPECT_EQ(feature.GetLabel(), c.label);
    // Addresses are compared, so the lookup by name has to return the very object that the lookup
    // by id returns, not an equal copy.
    EXPECT_EQ(&h->app.GetFeatByIDSTR(c.scriptingName), &feature);
    // Fatal on purpose: the next line reads the registry entry, which makes sense only if there is
    // one.
    ASSERT_TRUE(h->app.GetHandler().GetRegistry().Has(c.id));
    EXPECT_EQ(h->app.GetHandler().GetRegistry().Get(c.id).scriptingName, c.scriptingName);
    if (*c.keyInDefinition != '\0') {
      EXPECT_TRUE(feature.GetDefaultParams()->Exists(c.keyInDefinition));
    }
  }
  // The 39 command features in their order, then the two command buttons.
  const auto& order = h->app.GetChildrenOrder();
  // Guards the indexing below. The 39 commands take positions 0 to 38 and the two buttons 39 and
  // 40, which makes 41 entries at least; more features may follow.
  ASSERT_GE(order.size(), 41u);
  EXPECT_EQ(order.front(), JIXID_CMD_LIB_TASK_UPDATE);
  EXPECT_EQ(order[38], JIXID_CMD_UVSET);
  EXPECT_EQ(order[39], JIXID_CMD_RESET_PREFS);
  EXPECT_EQ(h->app.GetFeat(JIXID_CMD_RESET_VARS).GetKind(), CFeature::TYPE_BUTTON);
  // Counts over the whole map of features, so a command registered outside the first 39 positions
  // would show up here as a total above 39.
  int commands = 0;
  for (const auto& [id, feature] : h->app.GetChildrenFeats())
    commands += feature->GetKind() == CFeature::TYPE_SCRIPT_COMMAND ? 1 : 0;
  EXPECT_EQ(commands, 39);

  const NJIX::CRef& board = h->app.GetFeat(JIXID_CMD_GENERATE_CHECKERBOARD_TEXTURE).GetDefaultParams();
  EXPECT_EQ(board->GetInt("Resolution"), 2000);
  EXPECT_EQ(board->GetInt("Repetition"), 20);
  // Defaults need not be a table: one command takes a plain string, and another has a value of
  // type none.
  EXPECT_EQ(h->app.GetFeat(JIXID_CMD_GET).GetDefaultParams()->GetType(), NJIX::VT_STRING);
  EXPECT_EQ(h->app.GetFeat(JIXID_CMD_UNDO).GetDefaultParams()->GetType(), NJIX::VT_NONE);
}

TEST_F(CAppFeaturesTest, AnEmptyPostGetsTheRegisteredDefaults)
{
  // Filled by the factory below. It stays empty if the factory is never called, which the
  // assertion after the drain catches before the values are read.
  NJIX::CRef received;
  h->factories[JIXID_CMD_PS_EXPORT] = [&](const NJIX::CRef& params) {
    received = params;
    return NJIX::CRef();
  };
  // The table is posted without any key, so each value found below must have come from the
  // registered defaults.
  h->app.PostCommand(JIXID_CMD_PS_EXPORT, NJIX::CVal(NJIX::VT_TABLE), true);
  ASSERT_TRUE(h->Drain());
  ASSERT_TRUE(received);
  EXPECT_EQ(received->GetString("WorkingSet"), "Visible");
  EXPECT_EQ(received->GetInt("Flags"), 3);
  EXPECT_EQ(received->GetBox2D("CropBox"), NJIX::CBox2D(0.0, 1.0, 0.0, 1.0));
  EXPECT_DOUBLE_EQ(received->GetDouble("SizeY"), 100.0);
  EXPECT_EQ(received->GetVector3D("ColFrontier"), NJIX::CVector3(0.5, 0.5, 0.5));
}

// Posts one key at a time and checks two signs of a refusal: the error text, and that no command
// was built.
TEST_F(CAppFeaturesTest, PostedParametersAreValidatedAgainstTheRegisteredDefinition)
{
  struct CCase {
    const char* name;
    JIXIDS id;
    const char* key;
    bool accepted;
  };
  const CCase cases[] = {
      {"unknown key of cut", JIXID_CMD_CUT, "Bogus", false},
      {"unknown key of the layout export", JIXID_CMD_PS_EXPORT, "Colour", false},
      {"load's own switch", JIXID_CMD_LOAD, "__Focus", true},
      {"save's own switch", JIXID_CMD_SAVE, "__DontUpdateGUIFilePath", true},
      {"constrain's deform table", JIXID_CMD_CONSTRAIN, "__Deform", true},
      {"export page width", JIXID_CMD_PS_EXPORT, "SizeX", true},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The harness serves all cases in turn, so the build count and the length of the shown text
    // are taken before each post, and only the difference is judged.
    const int builds = h->builds;
    const std::size_t shownBefore = Shown().size();
    NJIX::CVal params(NJIX::VT_TABLE);
    // The value is given a type to go with its key: a table for the deform entry, the number 50.0
    // for the page width, and true for the rest. The cases are thus about the key's name.
    params.Add(c.key, std::string(c.key) == "__Deform" ? NJIX::CRef(NJIX::VT_TABLE)
                      : std::string(c.key) == "SizeX"  ? NJIX::CRef(50.0)
                                                       : NJIX::CRef(true));
    h->app.PostCommand(c.id, params, true);
    ASSERT_TRUE(h->Drain());
    const std::string shown = Shown().substr(shownBefore);
    const std::string refusal = "Error: The parameter '" + std::string(c.key) + "' is not recognized.";
    // Compares two truths: the refusal must be present exactly when the case is not accepted. For
    // "Bogus" it is found and accepted is false, so both sides are true.
    EXPECT_EQ(shown.find(refusal) != std::string::npos, !c.accepted) << shown;
    // A refused entry is never built.
    EXPECT_EQ(h->builds - builds, c.accepted ? 1 : 0);
  }
}

// A feature may spell a key differently from the toolkit, such as "Ctrl-RIGHT" against
// "Ctrl-Right". Both spellings must parse to the same hotkey, and the toolkit's text must find the
// feature.
TEST_F(CAppFeaturesTest, HotkeysMatchTheToolkitTextOfTheirKeys)
{
  struct CCase {
    JIXIDS id;
    const char* registered;
    const char* toolkit; // the toolkit's text of the key press
  };
  const CCase cases[] = {
      {JIXID_QUIT_UI, "Ctrl-Q", "Ctrl-Q"},
      {JIXID_SYMMETRY_ENABLED_UI, "Alt-S", "Alt-S"},
      {JIXID_RELOAD_UI, "Ctrl-R", "Ctrl-R"},
      {JIXID_RELOAD_UV_UI, "Ctrl-Shift-R", "Ctrl-Shift-R"},
      {JIXID_SAVE_INCREMENT_UI, "Alt-Shift-S", "Alt-Shift-S"},
      {JIXID_LOAD_TEXTURE_MAP_UI, "Ctrl-T", "Ctrl-T"},
      {JIXID_MOVE_RIGHT_UI, "Ctrl-RIGHT", "Ctrl-Right"},
      {JIXID_MOVE_DOWN_UI, "Ctrl-DOWN", "Ctrl-Down"},
      {JIXID_SUB_MOVE_LEFT_UI, "LEFT", "Left"},
      {JIXID_SUB_MOVE_UP_UI, "UP", "Up"},
      {JIXID_TILE_MOVE_UP_UI, "Shift-UP", "Shift-Up"},
      {JIXID_TILE_MOVE_DOWN_UI, "Shift-DOWN", "Shift-Down"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.registered);
    const CFeature& feature = h->app.GetFeat(c.id);
    // The registered spelling itself is kept as it was given; only parsing evens out the case.
    EXPECT_EQ(feature.GetBuiltInHotkey(), c.registered);
    EXPECT_EQ(NHotkey::Parse(feature.GetHotkey()), NHotkey::Parse(c.toolkit));
    EXPECT_EQ(h->app.FindNearestFeatByHotkey(c.toolkit, nullptr), &feature);
  }
  // Texts of the moves follow one rule.
  const CFeature& tileLeft = h->app.GetFeat(JIXID_TILE_MOVE_LEFT_UI);
  EXPECT_EQ(tileLeft.GetLabel(), "Tile Move Left");
  EXPECT_EQ(tileLeft.GetHelp(), "Move left selection by one tile unit");
  EXPECT_EQ(h->app.GetFeat(JIXID_SUB_MOVE_RIGHT_UI).GetHelp(),
            "Move right selection by one grid subdivision unit square");
  // A hotkey nobody owns, and "Alt-Ctrl-E" as the same key as a feature given "Ctrl-Alt-E".
  EXPECT_EQ(h->app.FindNearestFeatByHotkey("Alt-Ctrl-E", nullptr), nullptr);
  // Nobody owned this key a moment ago, so the match that follows can only come from this
  // assignment. The modifiers are in another order there, which must not matter.
  h->app.SetFeat(JIXID_MESH_STATS_UI).SetHotkey("Ctrl-Alt-E");
  EXPECT_EQ(h->app.FindNearestFeatByHotkey("Alt-Ctrl-E", nullptr), &h->app.GetFeat(JIXID_MESH_STATS_UI));
}

TEST_F(CAppFeaturesTest, RootBindersReadAndWriteTheirValues)
{
  NJIX::CVal& vars = CAppData::GetVars();
  // The binder case below needs this variable to exist, so it is declared with its type and a
  // false start value unless the tree already has it.
  if (!vars.Exists("Viewport.TextureDecal"))
    vars.Add("#Viewport.TextureDecal bool false");
  struct CCase {
    const char* name;
    JIXIDS id;
    const char* path;
    int integer;          // what the control sends
    const char* expected; // the value at the path afterwards, in Lua form
  };
  // The order matters, as all cases work on one data tree. Crossing is switched off and then on,
  // so at least one of the two is a real change, and the last case leaves the mode at "Symmetric"
  // for the checks after the loop.
  const CCase cases[] = {
      {"recent list 3D only", JIXID_RECENT_FILE_LIST_OPEN_3D_ENABLE_UI, "Prefs.RecentListOpen3D", 1, "true"},
      {"crossing mode off", JIXID_CROSSING_ENABLE_UI, "Prefs.RectangleCrossingOn", 0, "false"},
      {"crossing mode on", JIXID_CROSSING_ENABLE_UI, "Prefs.RectangleCrossingOn", 1, "true"},
      {"texture decal", JIXID_VIEWPORT_TEXTURE_DECAL_ENABLE_UI, "Vars.Viewport.TextureDecal", 1, "true"},
      {"import Y up", JIXID_IMPORT_AXIS_UP_Y, "Prefs.Import.UpAxis", 1, "\"y\""},
      {"import Z up", JIXID_IMPORT_AXIS_UP_Z, "Prefs.Import.UpAxis", 1, "\"z\""},
      {"similar straight", JIXID_SELECT_SIMILAR_MODE_STRAIGHT_UI, "Prefs.Similar.Mode", 1, "\"Straight\""},
      {"similar symmetric", JIXID_SELECT_SIMILAR_MODE_SYMMETRIC_UI, "Prefs.Similar.Mode", 1, "\"Symmetric\""},
      {"a mode switch writes its own value whatever the control says", JIXID_SELECT_SIMILAR_MODE_BOTH_UI,
       "Prefs.Similar.Mode", 0, "\"Both\""},
      {"symmetric again", JIXID_SELECT_SIMILAR_MODE_SYMMETRIC_UI, "Prefs.Similar.Mode", 1, "\"Symmetric\""},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    CFeature& feature = h->app.SetFeat(c.id);
    const auto& binder = dynamic_cast<const CBinder&>(*feature.GetUIToDataBinder());
    EXPECT_EQ(binder.GetBoundPath(), c.path);
    feature.OnControlValue(c.integer, "");
    // The control only queues its write; without the drain the old value would still be read
    // below.
    ASSERT_TRUE(h->Drain());
    std::ostringstream value;
    CAppData::GetData()->Get(c.path).WriteValue(value, true);
    EXPECT_EQ(value.str(), c.expected) << Shown();
    // The value binder shows what was written.
    const NJIX::CRef shown = Binder(feature.GetValueBinder()).Value();
    // A binder with a fixed value stands for one choice among several and is judged by IsOn after
    // the loop. The others must show the written value itself.
    if (!binder.HasFixed()) {
      std::ostringstream text;
      shown->WriteValue(text, true);
      EXPECT_EQ(text.str(), c.expected);
    }
  }
  // Only one of the fixed-value switches shows on.
  EXPECT_FALSE(Binder(h->app.GetFeat(JIXID_SELECT_SIMILAR_MODE_BOTH_UI).GetValueBinder()).IsOn());
  EXPECT_FALSE(Binder(h->app.GetFeat(JIXID_SELECT_SIMILAR_MODE_STRAIGHT_UI).GetValueBinder()).IsOn());
  // Symmetric is the mode written last. The "Both" switch wrote its value earlier and must have
  // gone off again since.
  EXPECT_TRUE(Binder(h->app.GetFeat(JIXID_SELECT_SIMILAR_MODE_SYMMETRIC_UI).GetValueBinder()).IsOn());
  EXPECT_FALSE(Binder(h->app.GetFeat(JIXID_IMPORT_AXIS_UP_Y).GetValueBinder()).IsOn());
  EXPECT_TRUE(Binder(h->app.GetFeat(JIXID_IMPORT_AXIS_UP_Z).GetValueBinder()).IsOn());

  // The similarity field writes the number it is given.
  const CFeatureWidget& similarity =
      dynamic_cast<const CFeatureWidget&>(h->app.GetFeat(JIXID_SELECT_SIMILARITY_UI));
  EXPECT_DOUBLE_EQ(similarity.uiMaximum, 0.9999);
  // A fraction is handed straight to the binder here, where the cases above go through
  // OnControlValue with whole numbers.
  Binder(similarity.GetUIToDataBinder()).UIToData(NJIX::CVal(0.25));
  ASSERT_TRUE(h->Drain());
  EXPECT_DOUBLE_EQ(CAppData::GetPrefs().GetDouble("Similar.AreaSimilarity"), 0.25);
}

TEST_F(CAppFeaturesTest, ControlsAreIgnoredWhileACommandRuns)
{
  // The control is sent the opposite of the current value, so a write that gets through is visible
  // whatever the preference was at the start.
  const bool before = CAppData::GetPrefs().GetBool("RectangleCrossingOn");
  h->app.SetScriptRunning(true);
  h->app.SetFeat(JIXID_CROSSING_ENABLE_UI).OnControlValue(before ? 0 : 1, "");
  // Nothing may be waiting in the queue, so the value was dropped and not merely put off until the
  // command ends.
  EXPECT_FALSE(h->app.HasPendingCommands());
  h->app.SetScriptRunning(false);
  h->app.SetFeat(JIXID_CROSSING_ENABLE_UI).OnControlValue(before ? 0 : 1, "");
  EXPECT_TRUE(h->app.HasPendingCommands());
  ASSERT_TRUE(h->Drain());
  EXPECT_NE(CAppData::GetPrefs().GetBool("RectangleCrossingOn"), before);
}

// These two switches have a binder for showing a value but none for writing one, so operating them
// must queue nothing.
TEST_F(CAppFeaturesTest, SymmetryTogglesOnlyShowThePlane)
{
  for (const JIXIDS id : {JIXID_SYMMETRY_ENABLED_UI, JIXID_SYMMETRY_LOCAL_MODE_ENABLE_UI}) {
    CFeature& feature = h->app.SetFeat(id);
    EXPECT_FALSE(feature.GetUIToDataBinder());
    feature.OnControlValue(1, "");
    EXPECT_FALSE(h->app.HasPendingCommands());
  }
  const CFeature& local = h->app.GetFeat(JIXID_SYMMETRY_LOCAL_MODE_ENABLE_UI);
  EXPECT_EQ(dynamic_cast<const CBinder&>(*local.GetValueBinder()).GetBoundPath(),
            "Lib.Mesh.SymPlane.LocalMode");
  EXPECT_EQ(dynamic_cast<const CBinder&>(*local.GetEnableCondition()).GetBoundPath(),
            "Lib.Mesh.SymPlane.Enabled");
  // No mesh, no plane: both show off and the local switch is disabled.
  EXPECT_FALSE(Binder(local.GetEnableCondition()).IsOn());
  EXPECT_FALSE(Binder(h->app.GetFeat(JIXID_SYMMETRY_ENABLED_UI).GetValueBinder()).IsOn());
  EXPECT_EQ(h->app.GetFeat(JIXID_SYMMETRY_ENABLED_UI).GetHotkey(), "Alt-S");
}
