#pragma once

// Pieces of the file-event and auto-save tests: dialogs the test answers, and a harness whose load,
// save, quit and texture commands are doubles that record what was posted and answer as the test
// tells them (a written file, or one of the error forms of a failed load or save).

#include "tests/app/AppFixtures.h"
#include "tests/lib/Fixtures.h"

#include "app/base/CAppFileDialogs.h"
#include "app/commands/CCommand.h"
#include "app/main/CApp.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTaskInit.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace apptest {

// Dialogs answered from fields; every question is recorded with whether hotkeys were on.
class CFakeFileDialogs : public CAppFileDialogs {
public:
  explicit CFakeFileDialogs(CApp& app) : m_app(app) {}

  std::optional<std::string> AskOpenPath(const std::string& defaultFile, const std::string& filter) override
  {
    Asked("open " + defaultFile);
    openFilter = filter;
    return openAnswer;
  }
  std::optional<CSaveChoice> AskSavePath(const std::string& folder, const std::string& name,
                                         const std::string& filter, int filterIndex) override
  {
    Asked("save " + folder + " " + name + " " + std::to_string(filterIndex));
    saveFilter = filter;
    return saveAnswer;
  }
  std::string AskTexturePath(const std::string& message, const std::string& filter) override
  {
    Asked("texture " + message);
    textureFilter = filter;
    return textureAnswer;
  }
  std::optional<std::string> ClipboardText() override
  {
    asked.push_back("clipboard");
    return clipboard;
  }
  ANSWERS AskYesNoCancel(const std::string& caption, const std::string& text) override
  {
    Asked(caption + ": " + text);
    return saveBeforeLoadAnswer;
  }

  std::optional<std::string> openAnswer;
  std::optional<CSaveChoice> saveAnswer;
  std::string textureAnswer;
  std::optional<std::string> clipboard;
  ANSWERS saveBeforeLoadAnswer = ANSWER_CANCEL;

  std::vector<std::string> asked;
  // Whether hotkeys were on while each dialog was shown.
  std::vector<bool> hotkeysWhileAsked;
  std::string openFilter, saveFilter, textureFilter;

private:
  void Asked(const std::string& what)
  {
    asked.push_back(what);
    hotkeysWhileAsked.push_back(m_app.HotkeysEnabled());
  }
  CApp& m_app;
};

// How a double of the load or save command answers.
enum class EAnswer {
  WRITTEN,      // the file was read or written: its path comes back as "ObjFilePath"
  ERROR_BOX,    // failed outside a script: "ErrorBox" and the task's "Error"
  SCRIPT_ERROR, // failed inside a script: only the task's "Error" in "LibOutput"
};

inline const char* AnswerName(EAnswer answer)
{
  switch (answer) {
  case EAnswer::WRITTEN:
    return "written";
  case EAnswer::ERROR_BOX:
    return "error box";
  case EAnswer::SCRIPT_ERROR:
    return "script error";
  }
  return "?";
}

// One posted command as its double was built: the id and the validated parameters.
struct CPosted {
  JIXIDS id;
  NJIX::CRef params;
};

// The application with the program's definitions, the test's dialogs and doubles of the load,
// save, quit and user-texture commands.
class CFileEventHarness : public CAppHarness {
public:
  CFileEventHarness()
  {
    app.RegisterFeatures();
    auto owned = std::make_unique<CFakeFileDialogs>(app);
    dialogs = owned.get();
    app.SetFileDialogs(std::move(owned));
    for (JIXIDS id : {JIXID_CMD_LOAD, JIXID_CMD_SAVE, JIXID_CMD_QUIT, JIXID_CMD_LOAD_USER_TEXTURE})
      factories[id] = [this, id](const NJIX::CRef& params) { return Double(id, params); };
  }

  // Empties the library and builds `faces` as its mesh.
  void LoadMesh(const NJIX::NFixtures::SFaceList& faces) { apptest::LoadFaces(app.GetLib(), faces); }


  std::vector<JIXIDS> PostedIds() const
  {
    std::vector<JIXIDS> ids;
    for (const CPosted& one : posted)
      ids.push_back(one.id);
    return ids;
  }
  // The parameters of the only post of `id`; fails the test when there is not exactly one.
  NJIX::CRef Params(JIXIDS id) const
  {
    NJIX::CRef found;
    int count = 0;
    for (const CPosted& one : posted)
      if (one.id == id) {
        found = one.params;
        ++count;
      }
    EXPECT_EQ(count, 1) << "posts of " << NJixIds::MacroName(id);
    return found ? found : NJIX::CRef(NJIX::VT_TABLE);
  }
  std::vector<std::string> Recent() const { return CAppData::GetPrefs().GetStrings("RecentPaths"); }

  CFakeFileDialogs* dialogs = nullptr;
  std::vector<CPosted> posted;
  // How the load and save doubles answer.
  EAnswer loadAnswer = EAnswer::WRITTEN;
  EAnswer saveAnswer = EAnswer::WRITTEN;
  // The save double clears the unsaved-work flag after every save, as a save command may.
  bool saveClearsUnsavedWork = true;

private:
  NJIX::CRef Double(JIXIDS id, const NJIX::CRef& params)
  {
    posted.push_back({id, NJIX::CRef(params->Clone())});
    auto* command = new CTestCommand(CCommand::LIB_TASK_NONE, NJixIds::MacroName(id));
    const bool isLoad = id == JIXID_CMD_LOAD;
    const bool isSave = id == JIXID_CMD_SAVE;
    if (isLoad || isSave) {
      const EAnswer answer = isLoad ? loadAnswer : saveAnswer;
      const std::string path = params->IsTable() && params->Exists("File.Path") ? params->GetString("File.Path") : "";
      const bool reportPath = isLoad || !params->Enabled("__DontUpdateGUIFilePath");
      command->afterWork = [answer, path, reportPath](CTestCommand& self) {
        NJIX::CRef output = self.GetCommandOutput();
        if (answer == EAnswer::WRITTEN) {
          if (reportPath)
            output->Add("ObjFilePath", NJIX::CRef(path));
          return;
        }
        NJIX::CRef report(NJIX::VT_TABLE);
        report->Add("Error.Msg", NJIX::CRef("Cannot open " + path));
        report->Add("Error.Code", NJIX::CRef(3));
        output->Add("LibOutput", report);
        if (answer == EAnswer::ERROR_BOX)
          output->Add("ErrorBox", NJIX::CRef("Cannot open " + path));
      };
    }
    // A load that read its file starts with nothing unsaved.
    if (isLoad && loadAnswer == EAnswer::WRITTEN)
      command->post = [](CTestCommand&) { CCommand::UnSavedWork = false; };
    if (isSave && saveClearsUnsavedWork)
      command->post = [](CTestCommand&) { CCommand::UnSavedWork = false; };
    if (id == JIXID_CMD_QUIT)
      command->post = [this](CTestCommand&) { port.Event("Quit"); };
    return NJIX::CRef(static_cast<NJIX::CTask*>(command));
  }
};

}
