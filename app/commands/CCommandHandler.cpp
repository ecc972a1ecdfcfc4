/*
 * Takes posted commands through a queue, a build step, a worker thread and a Post() step. The
 * steps do not call one another: each leaves its outcome in m_word, and that state tells which
 * step fits next. Failures in the steps and on the worker end in Lippincott, which turns them into
 * output and state 7. m_current and its ticket have no lock; the state decides which thread may
 * touch them, so a thread must finish with them before it changes the state.
 */
#include "app/commands/CCommandHandler.h"

#include "app/base/CAppData.h"
#include "app/base/CAppPort.h"
#include "app/base/NLogText.h"
#include "app/commands/CCommand.h"
#include "app/commands/CCommandDefault.h"
#include "app/commands/NCommandTable.h"
#include "lib/core/CEx.h"
#include "lib/library/CTalvoUV.h"
#include "lib/core/NStageClock.h"

#include <new>
#include <system_error>

const char* const CCommandHandler::kSupportAddress = "the TalvoUV project's issue page";

namespace {

std::string OutOfMemoryReport(const std::string& what)
{
  return "Not enough memory (" + what + ")\n" +
         "Save your work in a new file, quit TalvoUV, reload it with Load UV mode.\n\n";
}

std::string FailureReport(const std::string& first)
{
  return first + "\n" + "Save your work in a new file, quit TalvoUV, reload it with Load UV mode\n" +
         "If you want to contribute to software improvement, you may send us this log text (from the "
         "beginning) and the obj file if you can (it will only be used for debugging purpose).\n" +
         "Please send it to " + CCommandHandler::kSupportAddress + "\n";
}

}

CCommandHandler::CCommandHandler(CAppPort& port)
    : m_port(port), m_builder(&CCommandHandler::CommandBuilder), m_uiThread(std::this_thread::get_id())
{
}

NJIX::CRef CCommandHandler::CommandBuilder(JIXIDS id, NJIX::CRef params)
{
  return NCommandTable::Build(id, std::move(params));
}

// Destroying a std::thread that is still joinable ends the program, so the worker must be joined
// before the members go.
CCommandHandler::~CCommandHandler()
{
  Shutdown();
}

// --- posting

bool CCommandHandler::Post(JIXIDS id, const NJIX::CVal& params, bool log, bool dedup)
{
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The comparison is with the last post, not with the queue: a repeat is dropped even when the
    // first one has already run, until a different post comes between them.
    if (dedup && id == m_lastId && params == m_lastParams)
      return false;
    m_lastId = id;
    m_lastParams = params;
  }
  Push(id, params, log, dedup, nullptr);
  return !m_shutdown;
}

std::future<NJIX::CRef> CCommandHandler::PostWithTicket(JIXIDS id, const NJIX::CVal& params, bool log)
{
  auto ticket = std::make_shared<CTicket>();
  // The future must be taken before Push() gets the ticket, which is moved into the queue entry.
  std::future<NJIX::CRef> result = ticket->get_future();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Recorded here too, so that a de-duplicated Post() equal to this one is dropped.
    m_lastId = id;
    m_lastParams = params;
  }
  Push(id, params, log, false, std::move(ticket));
  return result;
}

void CCommandHandler::Push(JIXIDS id, const NJIX::CVal& params, bool log, bool dedup, std::shared_ptr<CTicket> ticket)
{
  const bool waits = !IsUIThread();
  std::unique_lock<std::mutex> guard(m_lock);
  // A poster off the UI thread waits for an idle handler, without the queue lock, and checks again
  // under it: another poster may have slipped in between.
  const auto busy = [&] {
    const CSnapshot now = Snapshot();
    return now.state != STATUS_IDLE || now.resultsReady;
  };
  while (waits && !m_shutdown && busy()) {
    // The UI thread needs m_lock to take the front entry, so a poster sleeping with it held would
    // keep the handler from ever becoming idle.
    guard.unlock();
    {
      std::unique_lock<std::mutex> wait(m_waitLock);
      m_changed.wait(wait, [&] {
        const CSnapshot now = Snapshot();
        return (now.state == STATUS_IDLE && !now.resultsReady) || m_shutdown;
      });
    }
    guard.lock();
  }
  if (m_shutdown) {
    guard.unlock();
    Fulfil(ticket, NJIX::CRef(NJIX::VT_TABLE));
    return;
  }
  // Entries that pile up share a batch. From 0, a post to the empty queue gets batch 1, a second
  // one made while the first still waits also gets 1, and a post after both were taken gets 2.
  if (m_queue.empty())
    ++m_batch;
  CCommandParams entry;
  entry.id = id;
  entry.params = params;
  entry.log = log;
  entry.dedup = dedup;
  entry.batch = m_batch;
  entry.ticket = std::move(ticket);
  m_queue.push_back(std::move(entry));
  guard.unlock();
  Announce();
}

// With `driveIdle` the waiting thread runs the steps itself; a UI thread waiting without it would
// block the very steps it waits for.
void CCommandHandler::WaitIfBusy(int periodMs, bool driveIdle)
{
  while (IsBusy()) {
    WaitForChange(std::chrono::milliseconds(periodMs));
    if (driveIdle && m_idleStep)
      m_idleStep();
  }
}

// There is no condition here, so it can also wake without a change, and a change made before the
// call goes unnoticed until the timeout. Callers must test again, as WaitIfBusy does.
void CCommandHandler::WaitForChange(std::chrono::milliseconds timeout)
{
  std::unique_lock<std::mutex> wait(m_waitLock);
  m_changed.wait_for(wait, timeout);
}

// --- the steps

void CCommandHandler::ExecuteBuildAndPre()
{
  // Set before the entry is popped, so that taking the last entry does not leave an empty queue
  // beside an idle state.
  SetState(STATUS_BUILDING);
  CCommandParams entry;
  bool taken = false;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_queue.empty()) {
      entry = std::move(m_queue.front());
      m_queue.pop_front();
      taken = true;
    }
  }
  if (!taken) {
    SetState(STATUS_IDLE);
    return;
  }
  Announce();
  // Cleared first, so that an error before the new command exists is not written into the previous
  // command's output.
  m_current = NJIX::CRef();
  m_currentTicket = std::move(entry.ticket);
  try {
    // A script's call of a menu action: done now, with nothing to run on a worker.
    if (!m_registry.Has(entry.id) && m_uiAction && m_uiAction(entry.id, entry.params)) {
      SetState(STATUS_IDLE);
      Fulfil(m_currentTicket, NJIX::CRef(NJIX::VT_TABLE));
      return;
    }
    const CCommandRegistry::CEntry& definition = m_registry.Get(entry.id);
    // Both logs get the line before validation: an entry that then fails still stands in them.
    const bool logged = entry.log;
    const bool written = CAppData::GetPrefs().GetBool("Log.WriteCommandLog") && m_commandLog;
    if (logged || written) {
      // The window gets a head of a long line; the command log file the whole line, which replays.
      const std::string line = m_registry.FormatCommandScript(entry.id, entry.params);
      if (logged)
        m_port.Log(CAppPort::LOG_PLAIN, NLogText::Cut(line));
      if (written)
        m_commandLog(line);
    }
    // Validation gets clones, which keeps the registered defaults out of its reach for the next
    // command.
    const NJIX::CRef validated = NJIX::CRef::ValidateParams(NJIX::CRef(definition.defaults->Clone()),
                                                            NJIX::CRef(entry.params.Clone()));
    NJIX::CRef built = m_builder ? m_builder(entry.id, validated) : NJIX::CRef();
    if (!built) {
      SetState(STATUS_IDLE);
      Fulfil(m_currentTicket, NJIX::CRef(NJIX::VT_TABLE));
      return;
    }
    CCommand* command = CCommand::FromTask(built.Ptr());
    if (command == nullptr)
      JIX_CODE_EX("The command builder made an object that is no command");
    // Stored before Pre() runs: if Pre() throws, the report goes into this command rather than
    // into a CCommandDefault.
    m_current = built;
    command->SetBatch(entry.batch);
    command->SetUVWorkingSet(CAppData::GetWorkingSetFlags(CAppData::VIEWPORT_UV, false, false));
    command->Pre();
    SetState(STATUS_BUILT);
  } catch (...) {
    Lippincott(this);
  }
}

void CCommandHandler::ExecuteWorkingThread()
{
  // State 4 must come before the worker is woken. Set later, it could overwrite the 5 or 7 of a
  // command that ended quickly, and AddToOutput would throw in the meantime.
  SetState(STATUS_WORKING_THREAD);
  try {
    try {
      if (!m_worker.joinable())
        m_worker = LaunchWorker([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
      // Rethrown as CEx so that Lippincott reports this short message instead of the general
      // failure text.
      throw NJIX::CEx("Couldn't create thread for ExecuteWorkingThread");
    }
  } catch (...) {
    // Without a worker nothing would ever leave state 4: end the command like any failure.
    Lippincott(this);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(m_workerLock);
    // The flag, not the notification, carries the hand-over: a worker just launched may not be
    // waiting yet and then finds the flag already set.
    m_workPending = true;
  }
  m_workerWake.notify_one();
}

void CCommandHandler::WorkerLoop()
{
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(m_workerLock);
      m_workerWake.wait(guard, [&] { return m_workPending || m_workerStop; });
      // Pending work wins over a stop request, so a command handed over before Shutdown() still
      // runs.
      if (!m_workPending)
        return;
      m_workPending = false;
    }
    WorkerBody();
  }
}

std::thread CCommandHandler::LaunchWorker(std::function<void()> body)
{
  return std::thread(std::move(body));
}

void CCommandHandler::WorkerBody()
{
  // The inner block releases `task` before the state changes; after that the UI thread may use the
  // same handle counts, which are not atomic.
  try {
    {
      NJIX::CRef task = m_current;
      NJIX::NStageClock::Mark("worker");
      CCommand::FromTask(task.Ptr())->WorkingThread(task);
      NJIX::NStageClock::Mark("worker: done");
    }
    SetStateWithResults(STATUS_WORKING_THREAD_DONE);
  } catch (...) {
    Lippincott(this);
  }
}

void CCommandHandler::ExecutePost()
{
  // Without a command the state is left as it was.
  if (!m_current)
    return;
  SetState(STATUS_POST);
  try {
    CCommand::FromTask(m_current.Ptr())->Post();
  } catch (...) {
    Lippincott(this);
  }
}

void CCommandHandler::DiscardQueue()
{
  std::deque<CCommandParams> dropped;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Swapped out under the lock and fulfilled outside it, so that threads woken by their tickets
    // can post at once.
    dropped.swap(m_queue);
  }
  const NJIX::CRef output = GetCurrentOutput();
  for (CCommandParams& entry : dropped) {
    // Each ticket gets its own clone, so that no two threads share a handle count.
    if (entry.ticket)
      Fulfil(entry.ticket, output ? NJIX::CRef(output->Clone()) : NJIX::CRef(NJIX::VT_TABLE));
  }
  SetState(STATUS_IDLE);
}

void CCommandHandler::ResetAfterFailure()
{
  std::deque<CCommandParams> dropped;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    dropped.swap(m_queue);
  }
  for (CCommandParams& entry : dropped)
    Fulfil(entry.ticket, NJIX::CRef(NJIX::VT_TABLE));
  if (GetState() == STATUS_WORKING_THREAD) {
    Announce();
    return;
  }
  // The current command will not be published: a thread waiting for it is released now.
  Fulfil(m_currentTicket, NJIX::CRef(NJIX::VT_TABLE));
  // Writes the whole word, clearing state and results flag together: 0x107, aborted with results,
  // becomes 0.
  m_word = STATUS_IDLE;
  Announce();
}

void CCommandHandler::EndPublication(NJIX::CRef output)
{
  // In state 4 this was only an interim publication, so the ticket is kept for the final output.
  if (GetState() != STATUS_WORKING_THREAD && m_currentTicket)
    Fulfil(m_currentTicket, output ? NJIX::CRef(output->Clone()) : NJIX::CRef(NJIX::VT_TABLE));
  // Counts are not atomic: this thread lets go of the output before the worker may go on.
  output = NJIX::CRef();
  SetResultsReady(false);
}

// --- control

void CCommandHandler::StopWorkingThread()
{
  if (GetState() == STATUS_WORKING_THREAD)
    CAppData::GetLib().Stop();
}

void CCommandHandler::Shutdown()
{
  std::deque<CCommandParams> dropped;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Set under the lock that Push() holds while testing it: a concurrent post is either in the
    // queue swapped out here or sees the flag and is refused.
    m_shutdown = true;
    dropped.swap(m_queue);
  }
  StopWorkingThread();
  for (CCommandParams& entry : dropped)
    Fulfil(entry.ticket, NJIX::CRef(NJIX::VT_TABLE));
  // Must precede the join: a worker sleeping in WaitForPublication would otherwise wait for a UI
  // thread that is itself waiting in join().
  Announce();
  {
    std::lock_guard<std::mutex> guard(m_workerLock);
    m_workerStop = true;
  }
  m_workerWake.notify_one();
  // A command in hand is finished first; the library was asked to stop it.
  if (m_worker.joinable())
    m_worker.join();
  Fulfil(m_currentTicket, NJIX::CRef(NJIX::VT_TABLE));
}

// --- worker side

void CCommandHandler::AddToOutput(const std::string& key, NJIX::CRef value, bool raise)
{
  if (GetState() != STATUS_WORKING_THREAD)
    throw NJIX::CEx("AddToOutput is not in STATUS_WORKING_THREAD");
  // The local output handle ends with this block, before the flag lets the UI thread read the
  // output. Without a current command the value is dropped.
  if (m_current) {
    CCommand* command = CCommand::FromTask(m_current.Ptr());
    NJIX::CRef output = command->GetCommandOutput();
    if (!output || !output->IsTable()) {
      output = NJIX::CRef(NJIX::VT_TABLE);
      command->SetCommandOutput(output);
    }
    output->Add(key, std::move(value), false);
  }
  if (raise)
    SetResultsReady(true);
}

void CCommandHandler::RemoveFromOutput(const std::string& key)
{
  if (GetState() != STATUS_WORKING_THREAD)
    throw NJIX::CEx("RemoveFromOutput is not in STATUS_WORKING_THREAD");
  NJIX::CRef output = GetCurrentOutput();
  if (output && output->GetType() != NJIX::VT_NONE)
    output->Remove(key, false);
}

void CCommandHandler::WaitForPublication()
{
  std::unique_lock<std::mutex> wait(m_waitLock);
  m_changed.wait(wait, [&] { return !Snapshot().resultsReady || m_shutdown; });
}

void CCommandHandler::Lippincott(CCommandHandler* handler)
{
  const std::string box = CCommand::ErrorBoxEnabled ? "ErrorBox" : "Error";
  NJIX::CRef report(NJIX::VT_TABLE);
  // Rethrows the caller's exception to sort it by type. Order matters: std::bad_alloc is a
  // std::exception and would otherwise get the general report. Only the library's own exceptions
  // use the box key; the others are filed under "Error".
  try {
    throw;
  } catch (const NJIX::CInitFailedEx&) {
    report->Add(box, NJIX::CRef("TalvoUV is not well initialized."));
  } catch (const NJIX::CCodeEx& error) {
    report->Add(box, NJIX::CRef(error.Msg(__FILE__, __LINE__)));
  } catch (const NJIX::CEx& error) {
    report->Add(box, NJIX::CRef(error.Msg()));
  } catch (const std::bad_alloc& error) {
    report->Add("Error", NJIX::CRef(OutOfMemoryReport(error.what())));
  } catch (const std::exception& error) {
    report->Add("Error", NJIX::CRef(FailureReport(error.what())));
  } catch (...) {
    report->Add("Error", NJIX::CRef(FailureReport("Unknown exception")));
  }
  if (!handler->m_current)
    handler->m_current = NJIX::CRef(new CCommandDefault());
  // Moved, not copied: no handle of this thread may touch the report's count once the UI thread
  // can see it.
  CCommand::FromTask(handler->m_current.Ptr())->SetCommandOutput(std::move(report));
  handler->SetStateWithResults(STATUS_ABORTED);
}

// --- state

CCommandHandler::CSnapshot CCommandHandler::Snapshot() const
{
  const std::uint32_t word = m_word.load();
  // For example, 0x105 reads as state 5 with results ready.
  return {static_cast<STATUS>(word & 0xFF), (word & kResultsBit) != 0};
}

void CCommandHandler::SetState(STATUS state)
{
  std::uint32_t word = m_word.load();
  // A failed exchange reloads `word`, so the retry keeps a flag that another thread has just
  // changed. Setting idle on 0x107 gives 0x100, which still counts as busy until the results are
  // published.
  while (!m_word.compare_exchange_weak(word, (word & kResultsBit) | static_cast<std::uint32_t>(state))) {
  }
  Announce();
}

void CCommandHandler::SetResultsReady(bool ready)
{
  if (ready)
    m_word.fetch_or(kResultsBit);
  else
    m_word.fetch_and(~kResultsBit);
  Announce();
}

void CCommandHandler::SetStateWithResults(STATUS state)
{
  // A plain store is enough, since both parts are replaced.
  m_word = kResultsBit | static_cast<std::uint32_t>(state);
  Announce();
}

bool CCommandHandler::HasPendingCommands() const
{
  std::lock_guard<std::mutex> guard(m_lock);
  return !m_queue.empty();
}

bool CCommandHandler::IsBusy() const
{
  const CSnapshot now = Snapshot();
  return now.state != STATUS_IDLE || now.resultsReady || HasPendingCommands();
}

NJIX::CRef CCommandHandler::GetCurrentOutput() const
{
  NJIX::CRef current = m_current;
  return current ? CCommand::FromTask(current.Ptr())->GetCommandOutput() : NJIX::CRef();
}

// Must not be called with m_waitLock held, because std::mutex is not recursive.
void CCommandHandler::Announce()
{
  {
    // Taking the lock orders this change before any waiter's next test of its condition.
    std::lock_guard<std::mutex> wait(m_waitLock);
  }
  m_changed.notify_all();
  m_port.WakeIdle();
}

void CCommandHandler::Fulfil(std::shared_ptr<CTicket>& ticket, NJIX::CRef output)
{
  if (!ticket)
    return;
  ticket->set_value(std::move(output));
  // A promise takes a value only once; resetting the caller's pointer turns a later call, such as
  // the one ending Shutdown(), into a no-op.
  ticket.reset();
}
