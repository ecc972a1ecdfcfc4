#pragma once

// Shared fixtures of the application core's tests: a fake port that records what the core tells the
// interface and lets the test step the idle loop by hand, fake commands over fake library tasks,
// and a harness that owns an application object with a test command table.

#include "app/base/CAppPort.h"
#include "app/commands/CCommand.h"
#include "app/commands/CCommandHandler.h"
#include "app/main/CApp.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTaskInit.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace apptest {

// Empties the library and builds `faces` as its mesh (UVs as built), with that undo history.
inline void LoadFaces(NJIX::CTalvoUV& library, const NJIX::NFixtures::SFaceList& faces, int undoHistorySize = 20)
{
  library.Reset();
  NJIX::CMultiMeshUV& mesh = library.GetMultiMesh();
  ASSERT_EQ(NJIX::NFixtures::BuildMesh(mesh, faces), 0u);
  mesh.Upgrade(false);
  NJIX::CRef init(NJIX::VT_TABLE);
  init->Add("UndoHistorySize", NJIX::CRef(undoHistorySize));
  NJIX::CDataRepport report;
  library.Do(NJIX::CRef(new NJIX::CTaskInit(init)), report);
}

// Records every call; thread-safe where the port must be.
class CFakePort : public CAppPort {
public:
  struct CLine {
    LOGS kind;
    std::string text;
  };

  void Log(LOGS kind, const std::string& text) override
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.push_back({kind, text});
    m_order.push_back("line " + text);
  }
  void WakeIdle() override
  {
    {
      std::lock_guard<std::mutex> guard(m_wakeLock);
      m_woken = true;
    }
    m_wake.notify_all();
  }
  void CallOnUI(std::function<void()> job) override
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_jobs.push_back(std::move(job));
  }
  void ShowLogWindow() override
  {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_logWindowShown;
  }
  void ShowBox(BOXES kind, const std::string& text) override { ShowTitledBox(kind, "", text); }
  void ShowTitledBox(BOXES kind, const std::string& title, const std::string& text) override
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_boxes.push_back({kind, text, title});
    m_order.push_back("box " + text);
  }
  void Publish(const NJIX::CRef& output) override
  {
    m_published.push_back(NJIX::CRef(output->Clone()));
    Event("Publish");
    if (onPublish)
      onPublish(output);
  }
  void SetCursor(CURSORS cursor) override { m_cursors.push_back(cursor); }
  void SetProgress(double) override
  {
    ++m_progressCalls;
    if (onProgress)
      onProgress();
  }
  bool ViewsReady() override { return viewsReady; }
  void PostInitialisation() override { ++m_postInits; }
  void SetMenuLabel(int id, const std::string& label) override { menuLabels[id] = label; }
  void EnableMenuAccelerators(bool on) override { accelerators.push_back(on); }
  void SetFrameTitle(const std::string& fileName) override
  {
    titles.push_back(fileName);
    Event("Title " + fileName);
  }
  void FocusOnBox(int viewport, const NJIX::CBox3D& box) override { framed.push_back({viewport, box}); }
  void SetHelpTitle(const std::string& title) override { helpTitles.push_back(title); }
  void SetMousePreset(int preset) override { mousePresets.push_back(preset); }
  void SetMouseBindings(const NJIX::CVal& bindings) override { mouseBindings.push_back(NJIX::CRef(bindings.Clone())); }
  void RefreshLayout() override { ++layoutRefreshes; }
  void CheckMenuItem(int id, bool on) override { menuChecks.push_back({id, on}); }
  void EnableMenuItem(int id, bool on) override { menuEnables.push_back({id, on}); }
  void ShowTexture(int slot) override { Event("ShowTexture " + std::to_string(slot)); }
  bool DecodeImage(const std::string& path, CTextureImage& image) override
  {
    return decodeImage && decodeImage(path, image);
  }
  void ExitMainLoop() override { Event("ExitMainLoop"); }
  bool IsUnattended() const override { return unattended; }
  void DisplayLogLine(LOGS kind, const std::string& text, const std::string& status) override
  {
    shownLines.push_back({kind, text});
    statusTexts.push_back(status);
  }
  void OpenBrowser(const std::string& url) override { Event("Browse " + url); }
  void ShowText(const std::string& title, const std::string& text) override { Event("Text " + title + ": " + text); }
  void ShowAbout() override { Event("About"); }
  ANSWERS Ask(const std::string& title, const std::string& text, bool withCancel) override
  {
    Event("Ask " + title + ": " + text + (withCancel ? " [cancel]" : ""));
    return answer;
  }
  void DestroyMainWindow() override { Event("DestroyMainWindow"); }

  // Sleeps until the next WakeIdle, at most `timeout` (the render timer's period in the program).
  void WaitWake(std::chrono::milliseconds timeout)
  {
    std::unique_lock<std::mutex> guard(m_wakeLock);
    m_wake.wait_for(guard, timeout, [&] { return m_woken; });
    m_woken = false;
  }
  // Runs the jobs handed to CallOnUI.
  void RunUIJobs()
  {
    std::vector<std::function<void()>> jobs;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      jobs.swap(m_jobs);
    }
    for (auto& job : jobs)
      job();
  }

  // The ordered record of publications and of what commands note with Event.
  void Event(const std::string& what)
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back(what);
  }

  std::vector<CLine> Lines() const
  {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
  }
  std::vector<std::string> LinesOf(LOGS kind) const
  {
    std::vector<std::string> texts;
    for (const CLine& line : Lines())
      if (line.kind == kind)
        texts.push_back(line.text);
    return texts;
  }
  std::vector<CLine> Boxes() const
  {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<CLine> boxes;
    for (const auto& box : m_boxes)
      boxes.push_back({static_cast<LOGS>(box.kind), box.text});
    return boxes;
  }
  std::vector<std::string> BoxTexts(BOXES kind) const
  {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> texts;
    for (const auto& box : m_boxes)
      if (box.kind == kind)
        texts.push_back(box.text);
    return texts;
  }
  // The titles of the titled boxes, in order ("" for a plain box).
  std::vector<std::string> BoxTitles() const
  {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> titles;
    for (const auto& box : m_boxes)
      titles.push_back(box.title);
    return titles;
  }
  std::vector<std::string> Events() const
  {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
  }
  // Log lines ("line " + text) and boxes ("box " + text) in the order they came.
  std::vector<std::string> Order() const
  {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_order;
  }
  int LogWindowShown() const
  {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_logWindowShown;
  }
  const std::vector<NJIX::CRef>& Published() const { return m_published; }
  const std::vector<CURSORS>& Cursors() const { return m_cursors; }
  int ProgressCalls() const { return m_progressCalls; }
  int PostInits() const { return m_postInits; }

  // Called inside SetProgress, between the queue step and the publication of one idle call.
  std::function<void()> onProgress;
  // Called at the end of each publication (the features' turn); may throw like a feature.
  std::function<void(const NJIX::CRef& output)> onPublish;
  bool viewsReady = false;
  bool unattended = false;
  // Stands in for the toolkit's image decoders (none: nothing decodes).
  std::function<bool(const std::string& path, CTextureImage& image)> decodeImage;

  // What the application-wide refresh set (UI thread only).
  struct CFramed {
    int viewport;
    NJIX::CBox3D box;
  };
  std::map<int, std::string> menuLabels;
  std::vector<bool> accelerators;
  std::vector<std::string> titles;
  std::vector<CFramed> framed;
  std::vector<std::string> helpTitles;
  std::vector<int> mousePresets;
  std::vector<NJIX::CRef> mouseBindings;
  int layoutRefreshes = 0;
  // The menu check marks and enable states the second refresh pass set, in order.
  std::vector<std::pair<int, bool>> menuChecks;
  std::vector<std::pair<int, bool>> menuEnables;
  // What the command events showed, and the answer every question gets.
  std::vector<CLine> shownLines;
  std::vector<std::string> statusTexts;
  ANSWERS answer = ANSWER_CANCEL;

private:
  struct CBox {
    BOXES kind;
    std::string text;
    std::string title;
  };

  mutable std::mutex m_lock;
  std::vector<CLine> m_lines;
  std::vector<CBox> m_boxes;
  std::vector<std::string> m_events;
  std::vector<std::string> m_order;
  std::vector<std::function<void()>> m_jobs;
  int m_logWindowShown = 0;

  std::mutex m_wakeLock;
  std::condition_variable m_wake;
  bool m_woken = false;

  // UI thread only.
  std::vector<NJIX::CRef> m_published;
  std::vector<CURSORS> m_cursors;
  int m_progressCalls = 0;
  int m_postInits = 0;
};

// A library task that only names itself in its output; kinds tell the host what it changed.
class CFakeTask : public virtual NJIX::CTask {
public:
  CFakeTask(const std::string& name, NJIX::TASKDATAS kinds) : NJIX::CTask(kinds, name, true) {}
  CFakeTask(const CFakeTask& other) = default;
  NJIX::CVal* Clone() const override { return new CFakeTask(*this); }
  void Do(NJIX::CTalvoUV& library) override
  {
    NJIX::CTask::Do(library);
    NJIX::CRef output(NJIX::VT_TABLE);
    output->Add("Task", NJIX::CRef(GetName()));
    SetOutput(output);
    NJIX::CTask::EndDo(library);
  }
};

// A command over a fake task whose three steps can be extended by the test.
class CTestCommand : public CCommand, public CFakeTask {
public:
  using CHook = std::function<void(CTestCommand&)>;

  CTestCommand(LIB_TASK_MODES mode, const std::string& name, NJIX::TASKDATAS kinds = NJIX::TASKDATA_NONE)
      : NJIX::CTask(kinds, name, true), CCommand(mode), CFakeTask(name, kinds)
  {
  }
  CTestCommand(const CTestCommand& other) = default;
  CTestCommand* Clone() const override { return new CTestCommand(*this); }

  void Pre() override
  {
    if (pre)
      pre(*this);
  }
  void WorkingThread(NJIX::CRef task) override
  {
    if (beforeWork)
      beforeWork(*this);
    CCommand::WorkingThread(task);
    if (afterWork)
      afterWork(*this);
  }
  void Post() override
  {
    if (post)
      post(*this);
  }

  CHook pre, beforeWork, afterWork, post;
  // What the builder read from the parameters.
  std::string tag;
};

// Application object over a fake port, its library initialised, with a command table: every id
// registered by Define accepts the parameters "Tag" (string) and "Seq" (int).
class CAppHarness {
public:
  using CFactory = std::function<NJIX::CRef(const NJIX::CRef& params)>;

  CAppHarness() : app(port)
  {
    CCommand::ErrorBoxEnabled = true;
    CCommand::UnSavedWork = false;
    NJIX::CRef init(NJIX::VT_TABLE);
    init->Add("UndoHistorySize", NJIX::CRef(20));
    NJIX::CDataRepport report;
    app.GetLib().Do(NJIX::CRef(new NJIX::CTaskInit(init)), report);
    app.GetHandler().SetCommandBuilder([this](JIXIDS id, NJIX::CRef params) -> NJIX::CRef {
      ++builds;
      const auto found = factories.find(id);
      return found == factories.end() || !found->second ? NJIX::CRef() : found->second(params);
    });
  }
  ~CAppHarness() { CCommand::ErrorBoxEnabled = true; }

  // Registers `id` with the test definition; `factory` builds its command (none: the id builds no
  // command).
  void Define(JIXIDS id, const std::string& macroName, CFactory factory)
  {
    NJIX::CVal defaults(NJIX::VT_TABLE);
    defaults.Add("#Tag string");
    defaults.Add("#Seq int");
    app.GetHandler().GetRegistry().Register(id, macroName, defaults);
    factories[id] = std::move(factory);
  }
  // Registers `id` building a CTestCommand in `mode` named after the "Tag" parameter; `setUp` may
  // add hooks.
  void DefineTest(JIXIDS id, const std::string& macroName, CCommand::LIB_TASK_MODES mode,
                  std::function<void(CTestCommand&)> setUp = {}, NJIX::TASKDATAS kinds = NJIX::TASKDATA_NONE)
  {
    Define(id, macroName, [=](const NJIX::CRef& params) {
      const std::string tag = params->Exists("Tag") ? params->GetString("Tag") : std::string();
      auto* command = new CTestCommand(mode, tag.empty() ? macroName : tag, kinds);
      command->tag = tag;
      if (setUp)
        setUp(*command);
      return NJIX::CRef(static_cast<NJIX::CTask*>(command));
    });
  }

  // A parameter table {Tag = tag}.
  static NJIX::CVal Tag(const std::string& tag)
  {
    NJIX::CVal params(NJIX::VT_TABLE);
    params.Add("Tag", NJIX::CRef(tag));
    return params;
  }

  // Steps the idle loop (waking on the port or every 30 ms) until `done` holds; false after 60 s
  // (a guard against hangs, not a timing).
  bool RunUntil(const std::function<bool()>& done)
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      app.OnIdle();
      port.RunUIJobs();
      if (!done())
        port.WaitWake(std::chrono::milliseconds(30));
    }
    return true;
  }
  // Steps until the application is idle and nothing is pending, the follow-ups of posted commands
  // included: what a press says after its command (a warning made from the command's output) is
  // logged by then.
  bool Drain()
  {
    return RunUntil([&] { return !app.IsBusy() && !app.HasFollowUps(); });
  }

  CFakePort port;
  CApp app;
  std::map<JIXIDS, CFactory> factories;
  int builds = 0;
};

}
