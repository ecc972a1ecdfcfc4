// The UV sets panel without a display: the command's table and the refusals of the three buttons
// that act on the selected set, the number of sets tested before the current set.
#include "app/panels/CFeatureMultiUVSet.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::string Lua(const NJIX::CVal& table)
{
  std::ostringstream text;
  table.WriteValue(text, true);
  return text.str();
}

}

TEST(CFeatureMultiUVSetBuilders, TheCommandGetsTheModeAndTheShownName)
{
  EXPECT_EQ(Lua(CFeatureMultiUVSet::Params("SetCurrent", "b.c")), "{Mode=\"SetCurrent\", Name=\"b.c\"}");
  EXPECT_EQ(Lua(CFeatureMultiUVSet::Params("Rename", "q\"x")), "{Mode=\"Rename\", Name=\"q\\\"x\"}");
}

TEST(CFeatureMultiUVSetBuilders, RefusalsTestTheCountBeforeTheCurrentSet)
{
  using C = CFeatureMultiUVSet::SChoice;
  const std::string last = "Cannot delete the last UV Set.";
  const std::string onlyOne = "There is only one UV Set. Please create another UV Set before.";
  const std::string deleteCurrent =
      "It is not possible to delete the current UV Set. Please switch to another set before";
  const std::string onItself = "Cannot copy the UV Set on itself. Please select another UV Set.";
  const std::string already = "This UV Set is already current";
  const struct {
    const char* name;
    C choice;
    std::string setCurrent, erase, copy;
  } cases[] = {
      {"nothing selected", {std::nullopt, "a", 1}, "", "", ""},
      {"nothing selected among two", {std::nullopt, "a", 2}, "", "", ""},
      {"the only set, current", {"a", "a", 1}, already, last, onlyOne},
      {"the current set among two", {"a", "a", 2}, already, deleteCurrent, onItself},
      {"another set", {"b", "a", 2}, "", "", ""},
      // Names are compared byte by byte in their shown form.
      {"a dotted current set", {"b.c", "b.c", 3}, already, deleteCurrent, onItself},
      {"a name that differs by its dot", {"bc", "b.c", 3}, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CFeatureMultiUVSet::Refusal(JIXID_MULTI_UV_SET_SET_CURRENT_UI, c.choice), c.setCurrent);
    EXPECT_EQ(CFeatureMultiUVSet::Refusal(JIXID_MULTI_UV_SET_DELETE_UI, c.choice), c.erase);
    EXPECT_EQ(CFeatureMultiUVSet::Refusal(JIXID_MULTI_UV_SET_COPY_UI, c.choice), c.copy);
  }
}
