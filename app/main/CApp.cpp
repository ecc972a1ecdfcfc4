#include "app/main/CApp.h"

#include "app/base/CAppPort.h"
#include "app/main/CActionThread.h"
#include "lib/core/CEx.h"
#include "lib/library/CTalvoUV.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <iterator>

namespace {

// Tool modes of the brush tools (density, optimise, protect, pin, unfold, spread, pinch), which
// show the cross-hair.
constexpr int kFirstBrushTool = 5;
constexpr int kLastBrushTool = 11;

// Clears a flag on every way out of a scope.
class CFlagGuard {
public:
  explicit CFlagGuard(bool& flag) : m_flag(flag) { m_flag = true; }
  ~CFlagGuard() { m_flag = false; }
  CFlagGuard(const CFlagGuard&) = delete;
  CFlagGuard& operator=(const CFlagGuard&) = delete;

private:
  bool& m_flag;
};

}

CApp::CApp(CAppPort& port) : m_port(port), m_handler(std::make_unique<CCommandHandler>(port))
{
  m_handler->SetIdleStep([this] { OnIdle(); });
  SetUIWake([this] { m_port.WakeIdle(); });
}

CApp::~CApp()
{
  // A worker waiting for the UI thread would never be joined.
  CloseUIJobs();
  m_handler->Shutdown();
  // Released from their waits, the jobs end; one may still start another before it does.
  for (;;) {
    std::vector<std::unique_ptr<CActionThread>> actions;
    {
      std::lock_guard<std::mutex> guard(m_actionsLock);
      actions.swap(m_actions);
    }
    if (actions.empty())
      break;
    actions.clear();
  }
  m_handler.reset();
}

// --- the idle step

void CApp::OnIdle()
{
  if (m_inIdle)
    return;
  CFlagGuard guard(m_inIdle);
  // Changes of "Prefs" and "Vars" that a worker handed over.
  RunUIJobs();
  StepQueue();

  const CCommandHandler::CSnapshot now = m_handler->Snapshot();
  UpdateCursor(now.state != CCommandHandler::STATUS_IDLE || now.resultsReady || m_handler->HasPendingCommands());
  m_port.SetProgress(GetLib().GetProgress());

  // A worker that has just ended is published after its post step, in the next call: its output
  // never appears before its Post() and never twice.
  const CCommandHandler::CSnapshot publish = m_handler->Snapshot();
  if (publish.resultsReady && publish.state != CCommandHandler::STATUS_WORKING_THREAD_DONE) {
    NJIX::CRef output = m_handler->GetCurrentOutput();
    if (!output)
      output = NJIX::CRef(NJIX::VT_TABLE);
    // Waiting posters and library callbacks are released even when a feature throws while the
    // output is published (the exception goes on to the toolkit's hook).
    struct CEndPublication {
      CCommandHandler& handler;
      const NJIX::CRef& output;
      ~CEndPublication() { handler.EndPublication(output); }
    } end{*m_handler, output};
    UpdateFromData(output);
  }

  if (m_postInitPending && m_port.ViewsReady()) {
    m_port.PostInitialisation();
    m_postInitPending = false;
  }
}

void CApp::StepQueue()
{
  CCommandHandler& handler = *m_handler;
  CCommandHandler::STATUS state = handler.GetState();
  if (state == CCommandHandler::STATUS_ABORTED) {
    handler.DiscardQueue();
    return;
  }
  if (handler.HasPendingCommands() &&
      (state == CCommandHandler::STATUS_IDLE || state == CCommandHandler::STATUS_PENDING)) {
    handler.SetResultsReady(false);
    handler.ExecuteBuildAndPre();
    // A failed build has its report pending: it is published in this call.
    if (handler.ResultsReady())
      return;
    state = handler.GetState();
  }
  if (state == CCommandHandler::STATUS_BUILT) {
    handler.ExecuteWorkingThread();
  } else if (state == CCommandHandler::STATUS_WORKING_THREAD_DONE) {
    handler.ExecutePost();
    handler.SetStateWithResults(handler.HasPendingCommands() ? CCommandHandler::STATUS_PENDING
                                                             : CCommandHandler::STATUS_IDLE);
  }
}

void CApp::UpdateCursor(bool busy)
{
  const int toolMode = GetVars().GetInt("EditMode.ToolMode");
  if (busy == m_lastBusy && toolMode == m_lastToolMode)
    return;
  if (busy)
    m_port.SetCursor(CAppPort::CURSOR_BUSY);
  else if (toolMode >= kFirstBrushTool && toolMode <= kLastBrushTool)
    m_port.SetCursor(CAppPort::CURSOR_CROSS);
  else
    m_port.SetCursor(CAppPort::CURSOR_ARROW);
  m_lastBusy = busy;
  m_lastToolMode = toolMode;
}

void CApp::UpdateFromData(const NJIX::CRef& output)
{
  if (!output || !output->IsTable())
    return;
  const auto text = [&](const char* key) { return output->GetString(key); };
  if (output->Exists("Error")) {
    m_port.Log(CAppPort::LOG_ERROR, "ERROR: " + text("Error"));
    if (!output->Exists("ErrorBox"))
      m_port.ShowLogWindow();
  }
  if (output->Exists("ErrorBox"))
    m_port.ShowBox(CAppPort::BOX_ERROR, text("ErrorBox"));
  if (output->Exists("Warning"))
    m_port.Log(CAppPort::LOG_WARNING, "WARNING: " + text("Warning"));
  if (output->Exists("WarningBox"))
    m_port.ShowBox(CAppPort::BOX_WARNING, text("WarningBox"));
  if (output->Exists("Debug"))
    m_port.Log(CAppPort::LOG_DEBUG, text("Debug"));
  if (output->Exists("DebugBox"))
    m_port.ShowBox(CAppPort::BOX_DEBUG, text("DebugBox"));
  if (output->Exists("Info"))
    m_port.Log(CAppPort::LOG_COMMENT, text("Info"));
  if (output->Exists("InfoBox"))
    m_port.ShowBox(CAppPort::BOX_INFO, text("InfoBox"));
  if (output->Exists("InfoNNL"))
    m_port.Log(CAppPort::LOG_COMMENT, text("InfoNNL"));
  m_port.Publish(output);
}

// --- entry points

NJIX::CRef CApp::ExecuteCommand(JIXIDS id, const NJIX::CVal& params, bool log, bool, bool dedup)
{
  m_handler->Post(id, params, log, dedup);
  return NJIX::CRef(NJIX::VT_TABLE);
}

NJIX::CRef CApp::PostCommand(JIXIDS id, const NJIX::CVal& params, bool log)
{
  return ExecuteCommand(id, params, log, true, false);
}

NJIX::CRef CApp::BGCommand(JIXIDS id, const NJIX::CVal& params, bool log)
{
  if (m_handler->IsUIThread())
    JIX_CODE_EX("BGCommand waits for the UI thread and cannot run on it");
  std::future<NJIX::CRef> published = m_handler->PostWithTicket(id, params, log);
  NJIX::CRef output;
  try {
    output = published.get();
  } catch (const std::future_error&) {
    // The entry was dropped without an answer: the command produced nothing for us.
  }
  if (!output)
    return NJIX::CRef(NJIX::VT_TABLE);
  if (output->IsTable() && output->Exists("LibOutput"))
    return NJIX::CRef(output->Get("LibOutput").Clone());
  return output;
}

NJIX::CRef CApp::ExecuteCommandTriggerIdleWaitReturn(JIXIDS id, const NJIX::CVal& params, bool log)
{
  m_handler->Post(id, params, log, false);
  while (m_handler->IsBusy()) {
    m_handler->WaitForChange(std::chrono::milliseconds(10));
    OnIdle();
  }
  return NJIX::CRef(NJIX::VT_TABLE);
}

void CApp::ExecuteBG(std::function<void()> job)
{
  auto action = std::make_unique<CActionThread>(m_port, std::move(job));
  std::vector<std::unique_ptr<CActionThread>> finished;
  std::lock_guard<std::mutex> guard(m_actionsLock);
  // Jobs that have returned are joined here, so that the list stays short.
  const auto done = std::partition(m_actions.begin(), m_actions.end(),
                                   [](const std::unique_ptr<CActionThread>& a) { return !a->Finished(); });
  std::move(done, m_actions.end(), std::back_inserter(finished));
  m_actions.erase(done, m_actions.end());
  m_actions.push_back(std::move(action));
}

bool CApp::IsBusy() const
{
  return m_handler->IsBusy() || m_scriptRunning;
}

bool CApp::HasPendingCommands() const
{
  return m_handler->HasPendingCommands();
}
