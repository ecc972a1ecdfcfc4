/*
 * Checks how command macro names become script function names, how a posted command is written as
 * a line of script, and what a lookup of an id that was not registered throws.
 */
#include "app/commands/CCommandRegistry.h"
#include "lib/core/CEx.h"

#include <gtest/gtest.h>

TEST(CCommandRegistryTest, ScriptingNamesFollowTheMacroNames)
{
  // Words are split at underscores and only their first character can be a capital, so 3D gives
  // 3d. The last row has no CMD_ part, so its JIXID stays as a word.
  const struct {
    const char* macro;
    const char* scripting;
  } cases[] = {
      {"JIXID_CMD_LOAD", "JixLoad"},
      {"JIXID_CMD_SET", "JixSet"},
      {"JIXID_CMD_RESET_TO_3D", "JixResetTo3d"},
      {"JIXID_CMD_GENERATE_SCRIPTING_HELP", "JixGenerateScriptingHelp"},
      {"JIXID_PACK_UI", "JixidPackUi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.macro);
    EXPECT_EQ(CCommandRegistry::MacroNameToScriptingName(c.macro), c.scripting);
  }
}

TEST(CCommandRegistryTest, CommandLinesAreLuaCallsAndUnknownIdsAreNamed)
{
  CCommandRegistry registry;
  NJIX::CVal defaults(NJIX::VT_TABLE);
  defaults.Add("#Path string");
  defaults.Add("#Value int");
  registry.Register(JIXID_CMD_SET, "JIXID_CMD_SET", defaults);

  NJIX::CVal params(NJIX::VT_TABLE);
  params.Add("Path", NJIX::CRef("Vars.EditMode.ToolMode"));
  params.Add("Value", NJIX::CRef(1));
  EXPECT_EQ(registry.FormatCommandScript(JIXID_CMD_SET, params), "JixSet({Path=\"Vars.EditMode.ToolMode\", Value=1})\n");
  // A call without parameters (JixQuit() from a script) is logged as one, not with a "none" that
  // a replay would read as a global variable.
  EXPECT_EQ(registry.FormatCommandScript(JIXID_CMD_SET, NJIX::CVal(NJIX::VT_NONE)), "JixSet()\n");
  // Declared above as "#Path string", the parameter is found under its bare name.
  EXPECT_TRUE(registry.Get(JIXID_CMD_SET).defaults->Exists("Path"));

  try {
    registry.Get(JIXID_CMD_UNFOLD);
    FAIL() << "an unregistered id was found";
  } catch (const NJIX::CEx& error) {
    EXPECT_EQ(error.Msg(), "Feature to get doesn't exist: 8");
  }
}
