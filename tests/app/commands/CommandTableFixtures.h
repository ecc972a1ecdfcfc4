#pragma once

// Pieces of the command table and library-task command tests: the harness running the real
// command table, the parameter definitions of the commands under test registered as the program
// registers them, and a mesh built in code loaded into the library.

#include "tests/app/AppFixtures.h"
#include "tests/lib/Fixtures.h"

#include "app/commands/CCommandHandler.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/commands/JIXIDS.h"
#include "lib/files/CTaskPSExport.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSymPlane.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTaskInit.h"
#include "lib/params/CTaskParams.h"
#include "lib/params/CTaskParamsIO.h"
#include "lib/params/CTaskParamsPack.h"
#include "lib/params/CTaskParamsSelect.h"
#include "lib/params/CTaskParamsUnfold.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace apptest {

// The parameter definition each command id is registered with (a value of type none for the
// steering commands, which take any table).
inline std::map<JIXIDS, std::function<NJIX::CRef()>> CommandDefinitions()
{
  const auto none = [] { return NJIX::CRef(NJIX::VT_NONE); };
  const auto empty = [] { return NJIX::CRef(NJIX::VT_TABLE); };
  // The load and save definitions carry the application's own switches.
  const auto load = [] {
    NJIX::CRef definition = NJIX::CTaskImportParams::Definition();
    definition->Add(std::string("#__UpdateGUIFilePath bool false"));
    definition->Add(std::string("#__Focus bool false"));
    return definition;
  };
  const auto save = [] {
    NJIX::CRef definition = NJIX::CTaskExportParams::Definition();
    definition->Add(std::string("#__UpdateGUIFilePath bool false"));
    definition->Add(std::string("#__DontUpdateGUIFilePath bool false"));
    return definition;
  };
  return {
      {JIXID_CMD_SAVE, save},
      {JIXID_CMD_LOAD, load},
      {JIXID_CMD_LIB_TASK_UPDATE, none},
      {JIXID_CMD_LIB_TASK_END, none},
      {JIXID_CMD_UNDO, empty},
      {JIXID_CMD_REDO, empty},
      {JIXID_CMD_UNFOLD, &NJIX::CTaskUnfoldParams::Definition},
      {JIXID_CMD_PACK, &NJIX::CTaskPackParams::Definition},
      {JIXID_CMD_OPTIMIZE, &NJIX::CTaskOptimizeParams::Definition},
      {JIXID_CMD_ISLAND_PROPERTIES, &NJIX::CTaskIslandPropertiesParams::Definition},
      {JIXID_CMD_ISLAND_GROUPS, &NJIX::CTaskIslandGroupParams::Definition},
      {JIXID_CMD_SET, &CTaskDataTreeChangeParam::Definition},
      {JIXID_CMD_CUT, &NJIX::CTaskCutParams::Definition},
      {JIXID_CMD_WELD, &NJIX::CTaskWeldParams::Definition},
      {JIXID_CMD_RESET_TO_3D, &NJIX::CTaskXYZToUVWParams::Definition},
      {JIXID_CMD_CONSTRAIN, &NJIX::CTaskConstrainParams::Definition},
      {JIXID_CMD_MOVE, &NJIX::CTaskMoveParams::Definition},
      {JIXID_CMD_UVSET, &NJIX::CTaskUVSetParams::Definition},
      {JIXID_CMD_HIDE, &NJIX::CTaskHideParams::Definition},
      {JIXID_CMD_ISLAND_COPY, &NJIX::CTaskTopoCopyParams::Definition},
      {JIXID_CMD_SYMMETRY_SET, &NJIX::CSymPlane::Definition},
      {JIXID_CMD_SELECT, &NJIX::CTaskSelectParams::Definition},
      {JIXID_CMD_DEFORM, &NJIX::CTaskDeformParams::Definition},
      {JIXID_CMD_PAINT_MAP, &NJIX::CTaskPaintParams::Definition},
      {JIXID_CMD_PS_EXPORT, &NJIX::CTaskPSExport::CParams::Definition},
      {JIXID_CMD_RASTER_EXPORT, &NJIX::CTaskRasterExportParams::Definition},
  };
}

// The application harness with the program's own command builder and the definitions above.
class CCommandTableHarness : public CAppHarness {
public:
  CCommandTableHarness()
  {
    app.GetHandler().SetCommandBuilder(&CCommandHandler::CommandBuilder);
    for (const auto& [id, definition] : CommandDefinitions())
      app.GetHandler().GetRegistry().Register(id, NJixIds::MacroName(id), *definition());
  }

  // Empties the library and loads `faces` as its mesh (UVs as built), with that undo history.
  void Load(const NJIX::NFixtures::SFaceList& faces, int undoHistorySize = 20) { apptest::LoadFaces(app.GetLib(), faces, undoHistorySize); }


  // Posts one entry (logged, not de-duplicated) without stepping the queue.
  void Post(JIXIDS id, const NJIX::CVal& params) { app.ExecuteCommand(id, params, true, true, false); }
  // Posts one entry and steps the queue until idle; answers its published output.
  NJIX::CRef Run(JIXIDS id, const NJIX::CVal& params)
  {
    const std::size_t before = port.Published().size();
    Post(id, params);
    EXPECT_TRUE(Drain());
    return port.Published().size() > before ? port.Published().back() : NJIX::CRef(NJIX::VT_TABLE);
  }
};

}
