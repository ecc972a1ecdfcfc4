#pragma once

// Fixtures of the script tests: an application whose root features are commands that record the
// parameters they were posted with, and helpers to run scripts and read what they logged.

#include "tests/app/AppFixtures.h"

#include "app/commands/JIXIDS.h"
#include "app/main/CApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace apptest {

class CScriptHarness : public CAppHarness {
public:
  // Makes `id` a root feature and a queue definition (`definition` of none accepts any parameter
  // value as given) whose command records its parameters; `setUp` may add hooks to the command.
  void Feature(JIXIDS id, const NJIX::CRef& definition = NJIX::CRef(NJIX::VT_NONE),
               std::function<void(CTestCommand&)> setUp = {})
  {
    const std::string macroName = NJixIds::MacroName(id);
    app.RegCommand(id, macroName, macroName, "", *definition);
    app.GetHandler().GetRegistry().Register(id, macroName, *definition);
    factories[id] = [this, id, macroName, setUp](const NJIX::CRef& params) {
      posted.push_back({id, params ? NJIX::CRef(params->Clone()) : NJIX::CRef()});
      auto* command = new CTestCommand(CCommand::LIB_TASK_NONE, macroName);
      if (setUp)
        setUp(*command);
      return NJIX::CRef(static_cast<NJIX::CTask*>(command));
    };
  }

  // Runs the script on its thread and steps the idle loop until it has ended.
  void Run(const std::string& script)
  {
    app.ExecuteLUA(script);
    ASSERT_TRUE(Drain());
  }

  std::vector<std::string> Printed() const { return port.LinesOf(CAppPort::LOG_COMMENT); }
  std::vector<std::string> Errors() const { return port.LinesOf(CAppPort::LOG_ERROR); }
  bool Printed(const std::string& text) const
  {
    const auto lines = Printed();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  bool HasError(const std::string& text) const
  {
    const auto lines = Errors();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  // What the commands were built with, in order (UI thread).
  struct CPosted {
    JIXIDS id;
    NJIX::CRef params;
  };
  std::vector<CPosted> posted;
};

}
