/*
 * Checks how hotkeys and mouse bindings are sorted, validated, stored in files and applied to
 * features. The first tests call NKeyboardConfig directly, on small feature trees or on tables
 * parsed from literals. The later ones drive the customizer over an application core whose panel
 * holds three features. There, assignments and imports go in through the customizer, and results
 * are read back from the features, the message boxes or the generated help page. A table counts as
 * valid or refused as a whole, and the import tests rely on that to show that a refused file
 * changes no hotkey.
 */
#include "app/frame/NKeyboardConfig.h"

#include "app/frame/CFeatureKeyboardMouseCustomizer.h"
#include "app/viewport/COperation.h"
#include "lib/core/CEx.h"
#include "lib/core/CTable.h"
#include "tests/app/AppFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Distinct ids for a root with one button per hotkey, labelled "F<i>".
const JIXIDS kIds[] = {JIXID_QUIT_UI, JIXID_STOP_COMPUTATION_UI, JIXID_RESET_TO_3D_UI, JIXID_UNDO_UI, JIXID_REDO_UI,
                       JIXID_SHOW_EULA_UI};

// Button i takes kIds[i], label "F<i>" and hotkeys[i], so pass no more hotkeys than kIds has
// entries. An empty string registers a button without a hotkey.
void AddButtons(CFeature& root, const std::vector<std::string>& hotkeys)
{
  for (std::size_t i = 0; i < hotkeys.size(); ++i)
    root.RegButton(kIds[i], "MACRO_" + std::to_string(i), "F" + std::to_string(i), hotkeys[i], "", -1, -1);
}

// Keeps the order of the features, so a comparison with a literal list checks the sorting as well
// as the content.
std::vector<std::string> Hotkeys(const std::vector<CFeature*>& features)
{
  std::vector<std::string> out;
  for (const CFeature* feature : features)
    out.push_back(feature->GetHotkey());
  return out;
}

// Tables are compared by their written form, which covers nested entries in one comparison.
std::string Text(const NJIX::CVal& value)
{
  std::ostringstream out;
  value.WriteTo(out);
  return out.str();
}

// Reads the same text form that the config files hold, so a case can be written as a literal.
NJIX::CRef Parse(const std::string& text)
{
  std::istringstream in(text);
  return NJIX::CVal::CreateFrom(in, nullptr);
}

}

TEST(NKeyboardConfigTest, SortKeysPutTheKeyFirst)
{
  // The key moves to the front and the modifiers follow without a separator: "Ctrl-Alt-E" becomes
  // "E" + "Ctrl-Alt". A trailing dash is itself the key, so "Ctrl--" splits before its last
  // character and gives "-" + "Ctrl", and a lone "-" has no modifiers to move.
  const std::pair<std::string, std::string> cases[] = {
      {"G", "G"}, {"Alt-G", "GAlt"}, {"Ctrl-Alt-E", "ECtrl-Alt"}, {"Ctrl--", "-Ctrl"}, {"-", "-"}, {"F5", "F5"}};
  for (const auto& [hotkey, key] : cases) {
    SCOPED_TRACE(hotkey);
    EXPECT_EQ(NKeyboardConfig::SortKey(hotkey), key);
  }
}

TEST(NKeyboardConfigTest, SortsByKeyThenModifiersAndListsSharedHotkeys)
{
  CFeature root;
  // The sort keys are GShift-Ctrl, empty, GCtrl, G, GShift-Alt and GAlt. Text order gives G, GAlt,
  // GCtrl, GShift-Alt, GShift-Ctrl. The empty key would come first in plain text order, but
  // features without a hotkey belong at the end.
  AddButtons(root, {"Shift-Ctrl-G", "", "Ctrl-G", "G", "Shift-Alt-G", "Alt-G"});
  EXPECT_EQ(Hotkeys(NKeyboardConfig::SortedFeatures(root, NKeyboardConfig::FEAT_SORT_BY_HOTKEY)),
            (std::vector<std::string>{"G", "Alt-G", "Ctrl-G", "Shift-Alt-G", "Shift-Ctrl-G", ""}));
  EXPECT_EQ(NKeyboardConfig::SortedFeatures(root, NKeyboardConfig::FEAT_SORT_BY_ID).size(), 6u);
  // A sort value that matches neither order gives an empty list instead of an unsorted one.
  EXPECT_TRUE(NKeyboardConfig::SortedFeatures(root, 3).empty());

  // Features on one hotkey (the same text, or written another way) all show, all marked; so does
  // a binding's key. Equal keys keep the id order (F1's id is below F0's).
  CFeature shared;
  AddButtons(shared, {"Ctrl-Alt-E", "Ctrl-Alt-E", "Alt-Ctrl-E", "Ctrl-R", ""});
  COperation operations;
  COperation::CSymbol& pan = operations.SetOperationSymbol(COperation::OPERATION_PAN);
  // The reference points into operations, so this clears the binding PAN starts with; a modifier
  // left over from it would keep the binding from being plain Ctrl-R.
  pan = COperation::CSymbol();
  pan.SetControlDown(true);
  pan.SetKeyCode('R');
  pan.SetAssigned(true);
  const auto rows = NKeyboardConfig::GridRows(shared, operations, true, true);
  std::vector<std::string> listed;
  for (const auto& row : rows)
    listed.push_back(row.label + "=" + row.hotkey + (row.featureClash ? " clash" : "") +
                     (row.mouseClash ? " mouse" : ""));
  // F2 leads because its sort key "EAlt-Ctrl" comes before "ECtrl-Alt". F3 shares its keys with
  // the PAN binding and no feature, so it carries the mouse mark alone. F4 has no hotkey and is
  // left out.
  EXPECT_EQ(listed, (std::vector<std::string>{"F2=Alt-Ctrl-E clash", "F1=Ctrl-Alt-E clash", "F0=Ctrl-Alt-E clash",
                                              "F3=Ctrl-R mouse"}));
  // With both flags off the clash filter is gone, and all five buttons appear, the one without a
  // hotkey included.
  EXPECT_EQ(NKeyboardConfig::GridRows(shared, operations, false, false).size(), 5u);
}

TEST(NKeyboardConfigTest, RefusesBadFilesWhole)
{
  // Each text breaks one rule: a root that is not a table, a value of the wrong type, a number out
  // of range, an unknown binding name, or a hotkey that ends in a modifier with no key after it.
  const char* const bad[] = {
      "int 3",
      "table { MousePresetMode string \"0\" }",
      "table { MousePresetMode int -5 }",
      "table { MousePresetMode int 12 }",
      "table { MousePreset int 0 }",
      "table { MousePreset table { ORBITS table { } } }",
      "table { MousePreset table { ORBIT table { MB int 1 } } }",
      "table { MousePreset table { ORBIT table { KEYCODE string \"F\" } } }",
      "table { MousePreset table { ORBIT table { KEYCODE int -1 } } }",
      "table { Hotkeys table { QUIT int 5 } }",
      "table { Hotkeys table { QUIT string \"Ctrl-Hyper-\" } }",
      "table { Hotkeys string \"F1\" }",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(NKeyboardConfig::Validate(*Parse(text)), NJIX::CEx);
  }
  // Hotkey texts that no key press makes, and key codes no keyboard sends.
  const std::string hotkeyTexts[] = {
      std::string(1 << 20, 'A'), "<b>Bold</b>", "Ctrl-\nQ", "Ctrl-\x01", "Ctrl-\xc3\xa9", "Alt-NOSUCHKEY", "F25",
      "KP_10",
  };
  for (const std::string& hotkey : hotkeyTexts) {
    // The first text is 1,048,576 characters long; the cut keeps a failure message readable.
    SCOPED_TRACE(hotkey.substr(0, 20));
    NJIX::CRef config = Parse("table { Hotkeys table { QUIT string \"\" } }");
    // The text is set on the parsed table, not written into the literal, so line breaks and
    // control bytes reach Validate unchanged by the parser.
    config->SetString("Hotkeys.QUIT") = hotkey;
    EXPECT_THROW(NKeyboardConfig::Validate(*config), NJIX::CEx);
  }
  // The largest 32-bit int is positive, so a check for negative codes alone would let it through.
  EXPECT_THROW(NKeyboardConfig::Validate(*Parse("table { MousePreset table { ORBIT table { KEYCODE int 2147483647 } } }")),
               NJIX::CEx);
  // Given the features, a name none of them has is refused too.
  const std::set<std::string> names = {"QUIT", "STOP"};
  EXPECT_THROW(NKeyboardConfig::Validate(*Parse("table { Hotkeys table { NOPE string \"F1\" } }"), &names),
               NJIX::CEx);
  // These sit next to refused texts: F12 passes where F25 fails, and KP_5 where KP_10 fails. An
  // empty text is valid and means no hotkey.
  for (const char* good : {"Ctrl-Q", "", "F12", "Alt-Shift-RIGHT", "Ctrl--", "KP_5", "Shift-NUM_ENTER", "Ctrl-<"}) {
    SCOPED_TRACE(good);
    NJIX::CRef config = Parse("table { Hotkeys table { QUIT string \"\" } }");
    config->SetString("Hotkeys.QUIT") = good;
    EXPECT_NO_THROW(NKeyboardConfig::Validate(*config, &names));
  }
  // A full table at the edges of the ranges: mode 11 passes where 12 is refused, and key code 0
  // where -1 is refused.
  EXPECT_NO_THROW(NKeyboardConfig::Validate(*Parse(
      "table { MousePresetMode int 11 MousePreset table { ORBIT table { MB string \"LMB\" MODS string \"Alt\" "
      "KEYCODE int 0 } } Hotkeys table { QUIT string \"Ctrl-Q\" STOP string \"\" } }")));
}

TEST(NKeyboardConfigTest, FilesRoundTripAndReportErrors)
{
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kbd_test_XXXXXX";
  std::string name = folder.string();
  // mkdtemp writes the generated name over the X characters, so it needs the string's own mutable
  // buffer; afterwards name holds the real folder.
  ASSERT_NE(mkdtemp(name.data()), nullptr);
  const std::string path = name + "/config.kbd";
  const NJIX::CRef config = Parse("table { MousePresetMode int 2 Hotkeys table { QUIT string \"Ctrl-Q\" } }");
  NKeyboardConfig::Write(path, *config);
  EXPECT_EQ(Text(*NKeyboardConfig::Read(path)), Text(*config));

  // An unwritable target: reported, and the file in place stays whole.
  std::filesystem::permissions(name, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const bool enforced = ::access(name.c_str(), W_OK) != 0; // root writes anyway
  if (enforced) {
    // The folder loses its write permission but config.kbd keeps its own. Write must therefore
    // fail because it needs to create or rename an entry in the folder; overwriting the old file
    // directly would succeed here and could leave it half written.
    EXPECT_THROW(NKeyboardConfig::Write(path, *Parse("table { }")), NJIX::CEx);
  }
  // Restored before anything else, because the writes below and the final remove_all need a
  // writable folder.
  std::filesystem::permissions(name, std::filesystem::perms::owner_all);
  EXPECT_EQ(Text(*NKeyboardConfig::Read(path)), Text(*config));
  // A missing folder is an error; Write does not create it.
  EXPECT_THROW(NKeyboardConfig::Write(name + "/missing/config.kbd", *config), NJIX::CEx);

  // Missing, malformed and invalid files are refused with the file named.
  for (const char* content : {"table { Hotkeys", "table { MousePresetMode int -3 }", "garbage"}) {
    SCOPED_TRACE(content);
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // Read opens the file.
    std::ofstream(path, std::ios::trunc) << content;
    try {
      NKeyboardConfig::Read(path);
      // Reached when Read returns normally. The failure is recorded without leaving the loop, so
      // the remaining contents are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const NJIX::CEx& error) {
      EXPECT_NE(error.Msg().find("config.kbd' was refused"), std::string::npos) << error.Msg();
    }
  }
  EXPECT_THROW(NKeyboardConfig::Read(name + "/none.kbd"), NJIX::CEx);

  // A refusal shows what it names from the file without its raw bytes.
  for (const std::string& content : {std::string("\x01\xfe\x7f{ }"), std::string("table { Hotkeys table { Q\x01\xfe int 3 } }"),
                                    std::string("table { Hotkeys table { QUIT string \"\x01\xfe\" } }")}) {
    // The raw bytes sit at the start of the file, in a key name and in a hotkey text, so each can
    // reach the message by another route. Binary mode writes them unchanged.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    try {
      NKeyboardConfig::Read(path);
      ADD_FAILURE() << "accepted";
    } catch (const NJIX::CEx& error) {
      for (const char c : error.Msg())
        EXPECT_TRUE(c >= ' ' && c < 0x7f) << error.Msg();
    }
  }
  std::filesystem::remove_all(name);
}

// The customizer's logic over an application without windows.
class CCustomizerLogicTest : public ::testing::Test {
protected:
  CCustomizerLogicTest() : customizer(h.app, operations, nullptr, JIXID_CUSTOM_KEYBOARD_MOUSE_CUSTOMIZER_UI)
  {
    // In a panel, whose help page lists their hotkeys.
    auto panel = std::make_unique<CFeature>();
    // The second argument is the name used under "Hotkeys" in a config table; the third is the
    // label that appears in questions and instructions.
    panel->RegButton(JIXID_QUIT_UI, "QUIT", "Quit", "Alt-Q", "Quit this program", -1, -1);
    panel->RegButton(JIXID_RESET_TO_3D_UI, "RESET", "Reset", "Ctrl-R", "Reset", -1, -1);
    panel->RegToggle(JIXID_STOP_COMPUTATION_UI, "STOP", "Stop", "", "Stop", -1, -1);
    h.app.RegCustom(JIXID_CUSTOM_UV_PANEL_UI, "PANEL", std::move(panel));
  }
  // Reads from the feature itself, so a test sees whether a change got past the customizer. The id
  // must belong to a registered feature, since the result is dereferenced.
  std::string Hotkey(JIXIDS id) { return h.app.FindFeatRecursive(id)->GetHotkey(); }

  // The order matters: the customizer is built from h.app and operations, so both must be
  // constructed before it and outlive it.
  apptest::CAppHarness h;
  COperation operations;
  CFeatureKeyboardMouseCustomizer customizer;
};

TEST_F(CCustomizerLogicTest, AssignsWithClashChecks)
{
  EXPECT_FALSE(customizer.AssignActionHotkey(JIXID_QUIT_UI, ""));
  EXPECT_FALSE(customizer.AssignActionHotkey(JIXID_UNDO_UI, "F2"));
  // A feature clash asks; Cancel keeps everything, Replace moves the hotkey.
  std::vector<std::string> asked;
  bool replace = false;
  // replace is captured by reference, so setting it later changes the answer without installing a
  // new callback.
  customizer.resolveConflict = [&](const std::string& hotkey, const std::string& label) {
    asked.push_back(hotkey + "|" + label);
    return replace;
  };
  // True even though the answer is Cancel: the result says that the request was dealt with, not
  // that the hotkey changed.
  EXPECT_TRUE(customizer.AssignActionHotkey(JIXID_STOP_COMPUTATION_UI, "Ctrl-R"));
  EXPECT_EQ(asked, std::vector<std::string>{"Ctrl-R|Reset"});
  EXPECT_EQ(Hotkey(JIXID_RESET_TO_3D_UI), "Ctrl-R");
  EXPECT_EQ(Hotkey(JIXID_STOP_COMPUTATION_UI), "");
  replace = true;
  // The lower-case r still clashes with Reset's "Ctrl-R", so the comparison ignores the case of
  // the key, while the feature keeps the text as it was given.
  EXPECT_TRUE(customizer.AssignActionHotkey(JIXID_STOP_COMPUTATION_UI, "Ctrl-r"));
  EXPECT_EQ(Hotkey(JIXID_RESET_TO_3D_UI), "");
  EXPECT_EQ(Hotkey(JIXID_STOP_COMPUTATION_UI), "Ctrl-r");
  EXPECT_EQ(customizer.GetInstruction(), "Hokey Ctrl-r successfully assigned to feature Stop");
  // Its own hotkey again: no question.
  EXPECT_TRUE(customizer.AssignActionHotkey(JIXID_STOP_COMPUTATION_UI, "Ctrl-R"));
  // The two entries come from the Cancel and Replace rounds; the last call added none.
  EXPECT_EQ(asked.size(), 2u);
  // A binding's keys: refused with the box.
  COperation::CSymbol& pan = operations.SetOperationSymbol(COperation::OPERATION_PAN);
  pan = COperation::CSymbol();
  pan.SetAltDown(true);
  pan.SetKeyCode('F');
  pan.SetAssigned(true);
  EXPECT_FALSE(customizer.AssignActionHotkey(JIXID_QUIT_UI, "Alt-F"));
  EXPECT_EQ(Hotkey(JIXID_QUIT_UI), "Alt-Q");
  ASSERT_FALSE(h.port.Boxes().empty());
  EXPECT_EQ(h.port.BoxTitles().back(), " Conflict with mouse interaction bindings detected");
  EXPECT_EQ(h.port.Boxes().back().text, "The hotkey: Alt-F conflicts with PAN");

  EXPECT_TRUE(customizer.UnAssignActionHotkey(JIXID_QUIT_UI));
  EXPECT_EQ(Hotkey(JIXID_QUIT_UI), "");
  EXPECT_FALSE(customizer.UnAssignActionHotkey(JIXID_UNDO_UI));
}

TEST_F(CCustomizerLogicTest, ImportsCheckedFilesAndKeepsWhatTheyDoNotName)
{
  // Holds the starting hotkeys, which are put back further down before the file import.
  const NJIX::CRef all = customizer.ExportToVal();
  ASSERT_TRUE(all->Exists("Hotkeys"));
  EXPECT_EQ(all->GetInt("MousePresetMode"), 0);

  // An older file names only QUIT: RESET keeps its hotkey.
  customizer.ImportFromVal(*Parse("table { Hotkeys table { QUIT string \"F4\" } }"));
  EXPECT_EQ(Hotkey(JIXID_QUIT_UI), "F4");
  EXPECT_EQ(Hotkey(JIXID_RESET_TO_3D_UI), "Ctrl-R");

  // A bad entry anywhere: refused whole, the good hotkey before it not applied.
  EXPECT_THROW(customizer.ImportFromVal(*Parse("table { Hotkeys table { QUIT string \"F6\" } MousePresetMode int -4 }")),
               NJIX::CEx);
  EXPECT_EQ(Hotkey(JIXID_QUIT_UI), "F4");
  // So is a hotkey for a feature this program does not have.
  EXPECT_THROW(customizer.ImportFromVal(*Parse("table { Hotkeys table { QUIT string \"F6\" NOSUCH string \"F7\" } }")),
               NJIX::CEx);
  EXPECT_EQ(Hotkey(JIXID_QUIT_UI), "F4");
  std::string folder = (std::filesystem::temp_directory_path() / "kbd_import_XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  std::ofstream(folder + "/bad.kbd") << "table { Hotkeys table { QUIT int 3 } }";
  // Unlike ImportFromVal, the file version does not throw: the refusal ends up in a message box.
  customizer.ImportFromFile(folder + "/bad.kbd");
  EXPECT_EQ(Hotkey(JIXID_QUIT_UI), "F4");
  ASSERT_FALSE(h.port.Boxes().empty());
  EXPECT_NE(h.port.Boxes().back().text.find("was refused"), std::string::npos);

  // Round trip through a file; texts that mean something in HTML are escaped in the help page.
  customizer.ImportFromVal(*Parse("table { Hotkeys table { QUIT string \"Ctrl-<\" RESET string \"Shift-\"\"\" } }"));
  // Inside a quoted table string a doubled quote stands for one quote character, so the three
  // quotes in the text are one escaped quote and the closing one.
  EXPECT_EQ(Hotkey(JIXID_RESET_TO_3D_UI), "Shift-\"");
  customizer.ExportToFile(folder + "/all.kbd");
  const NJIX::CRef saved = customizer.ExportToVal();
  // Going back to the starting hotkeys first makes the comparison below meaningful: without it, an
  // import that did nothing would pass.
  customizer.ImportFromVal(*all);
  EXPECT_EQ(Hotkey(JIXID_QUIT_UI), "Alt-Q");
  customizer.ImportFromFile(folder + "/all.kbd");
  EXPECT_EQ(Text(customizer.ExportToVal()->Get("Hotkeys")), Text(saved->Get("Hotkeys")));
  const std::string page = h.app.GenerateHTMLHelpContent(folder);
  // The raw forms must be absent and the escaped ones present; absence alone would also hold for a
  // page that lists no hotkeys.
  EXPECT_EQ(page.find("Ctrl-<"), std::string::npos);
  EXPECT_EQ(page.find("Shift-\""), std::string::npos);
  EXPECT_NE(page.find("Ctrl-&lt;"), std::string::npos);
  EXPECT_NE(page.find("Shift-&quot;"), std::string::npos);
  std::filesystem::remove_all(folder);
}
