/*
 * Runs editing tasks one at a time on a mesh kept in a value tree, and keeps the undoable ones in
 * a fixed row of history slots. A task passes through an address check, the before-task event, its
 * own run, its report and the after-task event before it is stored. Undo, redo and the interactive
 * calls then find it again through one shared number, the undo position. That position, the slots
 * and the mesh node must stay in step, so whatever fills, empties or shifts slots also settles the
 * position. Listeners are named by tree path and looked up at the moment an event is sent.
 */
#include "lib/library/CTalvoUV.h"

#include "lib/core/CEventListener.h"
#include "lib/core/NStageClock.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/geometry/CRayDevice.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTask.h"
#include "lib/library/CTaskInit.h"
#include "lib/core/TaskConstants.h"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <algorithm>
#include <sstream>
#include <typeinfo>
#include <utility>

namespace NJIX {

namespace {

const char* const kLibVersion = "0.3.33";
const char* const kMesh = "Mesh";
const char* const kTaskQueue = "TaskQueue";
const char* const kUVSets = "UVSets";
const char* const kCurrentUVSetName = "CurrentUVSetName";
const char* const kDistributeOption = "DistributeInTilesByBBoxEnabled";

// The status's run state returns to idle when a run ends by an exception.
class CRunGuard {
public:
  explicit CRunGuard(CLibStatus& status) : m_status(status) {}
  CRunGuard(const CRunGuard&) = delete;
  CRunGuard& operator=(const CRunGuard&) = delete;
  ~CRunGuard() {
    if (m_armed) m_status.ReleaseStop();
  }
  // Called once the task has returned; the normal path then calls ReleaseStop itself, so the
  // destructor must not do it again.
  void Disarm() { m_armed = false; }

private:
  CLibStatus& m_status;
  bool m_armed = true;
};

}  // namespace

// ---------------------------------------------------------------- scene

CScene::CScene(CVal* parent) : CVal(VT_TABLE, VP_NONE) {
  if (parent != nullptr && !parent->IsTable()) throw CEx("Trying to add parent table which is not a TABLE");
  // Sets only the upward link. The caller still has to insert the node, as AddChildren does.
  SetParentPtr(parent);
  Add("Settings.AxisSystem.UpVector", CRef("y"));
}

CScene::~CScene() = default;

CVal* CScene::Clone() const {
  // The caller receives a raw pointer it must take over. The parent is cleared because the clone
  // hangs in no tree until someone inserts it.
  CScene* const clone = new CScene(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

// ---------------------------------------------------------------- construction

void CTalvoUV::InstallValueKinds() {
  // Written once: a thread may already be reading values of these kinds.
  if (CVal::ExtendedFactory != &CTalvoUV::ExtendedFactory) CVal::ExtendedFactory = &CTalvoUV::ExtendedFactory;
}

CTalvoUV::CTalvoUV() : CVal(VT_TABLE, VP_NONE) {
  InstallValueKinds();
  m_status.SetInitialised(false);
  m_status.SetUndoMemoryBudget(kDefaultUndoMemoryBudget);
  // The listener is this object's own address, so each constructor must set it anew; a copied one
  // would report progress to another library.
  m_status.GetRootProgress().SetListener(this);
  // The seed is process-wide and counts whole seconds: each default-constructed library restarts
  // the C random sequence, and two made within one second restart the same one.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  m_listeners[1] = EVENT_LISTENER_PATH_DATASELECT;
  AddChildren();
}

CTalvoUV::CTalvoUV(const CTalvoUV& other) : CVal(other), CProgressListener() {
  m_status.GetRootProgress().SetListener(this);
  CopyStateFrom(other);
}

CTalvoUV& CTalvoUV::operator=(const CTalvoUV& other) {
  if (this == &other) return *this;
  CVal::operator=(other);
  // Must follow the tree assignment: it writes the shared mesh node into the "UVSets" table that
  // the assignment has just replaced.
  CopyStateFrom(other);
  return *this;
}

CTalvoUV::~CTalvoUV() = default;

CVal* CTalvoUV::Clone() const {
  CTalvoUV* const clone = new CTalvoUV(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

void CTalvoUV::AddChildren() {
  // "UVSets" starts without entries, so VerifAdress accepts this mesh until a set is added.
  Add(kMesh, CRef(new CMultiMeshUV(this)), true);
  Add("Scene", CRef(new CScene(this)), true);
  Add(kTaskQueue, CRef(VT_TABLE), true);
  Add(kUVSets, CRef(VT_TABLE), true);
  Add(kCurrentUVSetName, CRef(std::string()), true);
}

void CTalvoUV::CopyStateFrom(const CTalvoUV& other) {
  m_status.SetInitialised(other.m_status.IsInitialised());
  m_status.SetUndoMemoryBudget(other.m_status.GetUndoMemoryBudget());
  m_status.SetTaskName(other.m_status.GetTaskName());
  m_status.SetInfoString(other.m_status.GetInfoString());
  m_meshIO = other.m_meshIO;
  // The position can be taken over as a plain number because the tree copy brought along a queue
  // with the same slots.
  m_undoPosition = other.m_undoPosition;
  m_taskCounter = other.m_taskCounter;
  m_listeners = other.m_listeners;

  // The tree copy cloned "Mesh" and its UV-set entry separately; one node must serve both again.
  const CTable& otherSets = other.GetTable(kUVSets);
  const std::string& setName = other.GetString(kCurrentUVSetName);
  const std::ptrdiff_t index = otherSets.Find(setName);
  // Compares node addresses, not contents: a source whose set entry is a separate mesh does not
  // get the two merged in the copy.
  if (index >= 0 && otherSets.GetAt(std::size_t(index)).Ptr() == other.GetRef(kMesh).Ptr())
    SetTable(kUVSets).Add(setName, Ref(kMesh), false);
}

// ---------------------------------------------------------------- listeners and options

void CTalvoUV::RegisterEventListener(int key, std::string path) { m_listeners[key] = std::move(path); }

void CTalvoUV::UnRegisterEventListener(const std::string& path) {
  // Several keys may carry the same path, so the whole table is searched.
  std::erase_if(m_listeners, [&path](const auto& entry) { return entry.second == path; });
}

void CTalvoUV::SetOption(const std::string& name, const CRef& value) {
  // Tested before the value, so an unknown option with an empty handle is ignored instead of
  // throwing.
  if (name != kDistributeOption) return;
  if (!value) throw CExNotFound(name);
  // Key 0 sorts before the constructor's key 1, so the root group hears each event before the data
  // selection does. Switching on twice only rewrites the same entry.
  if (value->GetBool())
    RegisterEventListener(0, EVENT_LISTENER_PATH_ROOTGROUP);
  else
    UnRegisterEventListener(EVENT_LISTENER_PATH_ROOTGROUP);
}

template <class Handler>
void CTalvoUV::SendEvent(const Handler& handler) {
  // A handler may register or unregister listeners: walk the table as it was.
  const std::map<int, std::string> listeners = m_listeners;
  // Each path is resolved when its turn comes, so a node replaced by an earlier handler is met in
  // its new form. A listener that throws ends the round, and those after it are not called.
  for (const auto& [key, path] : listeners) handler(SetAs<CEventListener>(path));
}

void CTalvoUV::SendEventBeforeTask(CTask* task) {
  SendEvent([&](CEventListener& listener) { listener.OnEventBeforeTask(*this, task); });
}

namespace {

STaskSummary SummaryOf(CTask* task, const CDataRepport& report, bool undoRedo) {
  STaskSummary summary;
  summary.Task = task;
  summary.Name = task != nullptr ? task->GetName() : std::string();
  // One changed sub-mesh is enough: flags false, true, false give true, and a report without
  // sub-meshes gives false.
  summary.UVCoordsChanged = std::any_of(report.SubMeshRepports.begin(), report.SubMeshRepports.end(),
                                        [](const auto& entry) { return entry.second.UVCoordsChanged; });
  summary.EditsIslandGroups = task != nullptr && task->EditsIslandGroups();
  summary.UndoRedo = undoRedo;
  return summary;
}

}  // namespace

void CTalvoUV::SendEventAfterTask(CTask* task, CDataRepport& report) {
  const STaskSummary summary = SummaryOf(task, report, false);
  // Each listener gets the detailed event and then the summary before the next listener is called.
  SendEvent([&](CEventListener& listener) {
    listener.OnEventAfterTask(*this, task, report);
    listener.OnEventAfterTaskSummary(GetMultiMesh(), summary);
  });
}

void CTalvoUV::SendEventAfterUndoRedo(CTask* task, CDataRepport& report) {
  const STaskSummary summary = SummaryOf(task, report, true);
  SendEvent([&](CEventListener& listener) { listener.OnEventAfterTaskSummary(GetMultiMesh(), summary); });
}

void CTalvoUV::SendEventUndo(CTask* task) {
  SendEvent([&](CEventListener& listener) { listener.OnEventUndo(*this, task); });
}

void CTalvoUV::SendEventRedo(CTask* task) {
  SendEvent([&](CEventListener& listener) { listener.OnEventRedo(*this, task); });
}

// ---------------------------------------------------------------- running tasks

CRef CTalvoUV::Do(CRef taskRef, CDataRepport& report) {
  if (!taskRef) throw std::bad_cast();
  // The reference cast throws std::bad_cast for a value of another type, before the run state is
  // touched.
  CTask& task = dynamic_cast<CTask&>(*taskRef);
  if (!m_status.IsInitialised() && dynamic_cast<CTaskInit*>(&task) == nullptr)
    throw CInitFailedEx(SourceBaseName(__FILE__), __LINE__, "linux");
  // The history goes only once the task has succeeded: a load that fails keeps what could be undone.
  const bool flush = task.GetBool("Flush");

  m_status.SetRunning();
  {
    // Whatever the task or a listener throws, the run ends here: idle, no task name, and nothing
    // stored, so the history is as it was.
    CRunGuard guard(m_status);
    // Inside the guard, so a mesh that no longer matches its UV set ends the run in the idle state
    // before any listener or the task has acted.
    VerifAdress();
    const bool marks = NStageClock::Enabled();
    if (marks) NStageClock::Mark(("task: " + task.GetName()).c_str());
    SendEventBeforeTask(&task);
    if (marks) NStageClock::Mark("task: run");
    m_status.SetTaskName(task.GetName());
    task.Do(*this);
    if (marks) NStageClock::Mark("task: ran");
    guard.Disarm();
  }
  // The status is idle again before the final progress goes out and before the after-task
  // listeners run.
  m_status.ReleaseStop();
  m_status.GetRootProgress() = 1.0;
  // Comes before the store below: an undoable task that also flushes ends up alone, in slot 0,
  // with the position going from -1 to 0.
  if (flush && !task.HasError()) FlushHistory();
  task.DataRepport(*this, report, false);
  SendEventAfterTask(&task, report);
  NStageClock::Mark("task: reported");
  // With zero slots there is nowhere to put a task, so undo is off and StoreTask, which counts on
  // at least one slot, is not entered.
  if (task.IsUndoAble() && GetUndoHistorySize() > 0 && !task.HasError()) StoreTask(taskRef);
  NStageClock::Mark("task: stored");
  return task.GetOutput();
}

CRef CTalvoUV::Update(CDataRepport& report, CRef data) {
  // A position of -1 turns into the largest std::size_t, beyond any slot, so GetAt rejects it.
  // Only a task that Do has stored can be reached here, hence an undoable one that ran without
  // error.
  CRef taskRef = std::as_const(*this).TaskQueue().GetAt(static_cast<std::size_t>(std::int64_t(m_undoPosition)));
  if (!taskRef) throw std::bad_cast();
  CTask& task = dynamic_cast<CTask&>(*taskRef);
  task.Update(*this, std::move(data));
  task.DataRepport(*this, report, false);
  return task.GetOutput();
}

CRef CTalvoUV::EndDo(CDataRepport& report, CRef data) {
  CRef taskRef = std::as_const(*this).TaskQueue().GetAt(static_cast<std::size_t>(std::int64_t(m_undoPosition)));
  if (!taskRef) throw std::bad_cast();
  CTask& task = dynamic_cast<CTask&>(*taskRef);
  task.EndDo(*this, std::move(data));
  task.DataRepport(*this, report, false);
  // The same task has already caused one after-task event in Do, so listeners must cope with a
  // second one when the interaction closes. Nothing is stored here, as the task is already in its
  // slot.
  SendEventAfterTask(&task, report);
  return task.GetOutput();
}

// ---------------------------------------------------------------- status and progress

bool CTalvoUV::StopAsked() const {
  // The callback replaces the status altogether: while it is installed, a request made through
  // Stop() has no influence on this answer.
  if (StopAskedCallback) return StopAskedCallback(*this);
  return m_status.StopAsked();
}

void CTalvoUV::UpdateProgressBar(double value) {
  if (ProgressCallback) ProgressCallback(*this, value);
}

// ---------------------------------------------------------------- access

CMultiMeshUV& CTalvoUV::GetMultiMesh() { return SetAs<CMultiMeshUV>(kMesh); }

const CMultiMeshUV& CTalvoUV::GetMultiMesh() const {
  UpdateIfNeeded();
  return GetAs<CMultiMeshUV>(kMesh);
}

unsigned CTalvoUV::GetSubMeshsNB() const { return GetMultiMesh().GetSubMeshsNB(); }

CSubMesh& CTalvoUV::GetSubMesh(unsigned i) { return GetMultiMesh().GetSubMesh(i); }

const CSubMesh& CTalvoUV::GetSubMesh(unsigned i) const { return GetMultiMesh().GetSubMesh(i); }

std::string CTalvoUV::GetLibVersion() { return kLibVersion; }

void CTalvoUV::Reset() {
  // The history goes first because its tasks were run on the mesh about to be replaced. The slot
  // count survives.
  FlushHistory();
  m_taskCounter = 0;
  m_meshIO.FreeData();
  Add(kMesh, CRef(new CMultiMeshUV(this)), true);
  // The sets have to go together with the mesh: an entry left under the current name would still
  // hold the old node and fail VerifAdress.
  Add(kUVSets, CRef(VT_TABLE), true);
}

void CTalvoUV::VerifAdress() const {
  const CTable& sets = GetTable(kUVSets);
  if (sets.IsEmpty()) return;
  const std::ptrdiff_t index = sets.Find(GetString(kCurrentUVSetName));
  // A current name missing from a non-empty table is as much an error as an entry that holds
  // another node.
  if (index < 0 || sets.GetAt(std::size_t(index)).Ptr() != GetRef(kMesh).Ptr()) throw CEx("Address Different");
}

// ---------------------------------------------------------------- undo history

CTable& CTalvoUV::TaskQueue() { return SetTable(kTaskQueue); }

const CTable& CTalvoUV::TaskQueue() const { return GetTable(kTaskQueue); }

void CTalvoUV::EmptySlot(std::size_t i) {
  CRef& slot = TaskQueue().SetAt(i);
  CVal* const queueNode = &Set(kTaskQueue);
  // Undo and Redo hand out handles, so a task may outlive its slot and must not keep pointing at
  // the queue. A task with another parent keeps it.
  if (slot && slot->GetParentPtr() == queueNode) slot->SetParentPtr(nullptr);
  slot = CRef();
}

void CTalvoUV::FlushHistory() {
  const std::size_t slots = TaskQueue().Size();
  for (std::size_t i = 0; i < slots; ++i) EmptySlot(i);
  m_undoPosition = -1;
}

// With slots A, B, C and position 2, the result is B, C, empty and position 1. The position moves
// along with the tasks, so it still denotes the same one.
void CTalvoUV::DropOldest() {
  CTable& queue = TaskQueue();
  const std::size_t slots = queue.Size();
  EmptySlot(0);
  // Only the handles move; each slot keeps its name.
  for (std::size_t i = 0; i + 1 < slots; ++i) queue.SetAt(i) = std::move(queue.SetAt(i + 1));
  if (slots > 0) queue.SetAt(slots - 1) = CRef();
  --m_undoPosition;
}

void CTalvoUV::StoreTask(CRef taskRef) {
  VerifAdress();
  const CTask& task = dynamic_cast<const CTask&>(*taskRef);
  const std::int64_t slots = static_cast<std::int64_t>(TaskQueue().Size());
  std::int64_t position = std::int64_t(m_undoPosition) + 1;
  // A new task makes the undone ones above the position impossible to redo. With five slots and
  // position 1, slots 2, 3 and 4 are emptied.
  for (std::int64_t i = position; i < slots; ++i) EmptySlot(std::size_t(i));
  m_undoPosition = static_cast<std::int32_t>(position);
  // All slots are taken: with three slots and position 2 the new position would be 3, and dropping
  // the oldest brings it back to 2, now the free last slot.
  if (position >= slots) DropOldest();

  // Over the budget, as many of the oldest tasks go as it takes, but the new one always stays.
  const std::uint64_t budget = m_status.GetUndoMemoryBudget();
  // Carries the same factor 3 as SizeInMem, and the new task is not in its slot yet, so it is
  // counted once. For a mesh of 100, two stored tasks of 10, a new one of 10 and a budget of 370,
  // the sum is 360 + 30; dropping one task gives 330 + 30, which fits.
  const std::uint64_t newTaskBytes = 3 * task.SizeInMem();
  while (m_undoPosition > 0 && SizeInMem() + newTaskBytes > budget) DropOldest();

  // Read again, since every drop has lowered it.
  position = m_undoPosition;
  CTable& queue = TaskQueue();
  // Has to precede the move below, which gives the handle away.
  taskRef->SetParentPtr(&Set(kTaskQueue));
  queue.SetAt(std::size_t(position)) = std::move(taskRef);
  // The name follows the counter, not the slot, and stays behind when tasks shift. In a history of
  // two, the third task is named "Task2" in slot 1, while the second one now sits in slot 0 under
  // "Task0". Names therefore do not identify tasks.
  queue.SetNameAt(std::size_t(position), "Task" + std::to_string(m_taskCounter));
  ++m_taskCounter;
  VerifAdress();
}

void CTalvoUV::SetUndoHistorySize(unsigned size) {
  if (size == GetUndoHistorySize()) return;
  // Detaches the tasks from the queue before Clear drops their slots.
  FlushHistory();
  CTable& queue = TaskQueue();
  queue.Clear();
  queue.Resize(size);
}

unsigned CTalvoUV::GetUndoHistorySize() const { return static_cast<unsigned>(TaskQueue().Size()); }

CTask* CTalvoUV::TaskInSlot(std::int64_t i) const {
  const CTable& queue = TaskQueue();
  // Takes -1 and one past the end as "no task", so callers can pass the undo position or the one
  // above it unchecked.
  if (i < 0 || i >= static_cast<std::int64_t>(queue.Size())) return nullptr;
  const CRef& slot = queue.GetAt(std::size_t(i));
  if (!slot) return nullptr;
  return &dynamic_cast<CTask&>(*const_cast<CVal*>(slot.Ptr()));
}

CRef CTalvoUV::Undo(CDataRepport& report) {
  VerifAdress();
  if (m_undoPosition < 0) return CRef();
  // This handle keeps the task alive through the listeners' calls and is also the result.
  const CRef taskRef = TaskQueue().GetAt(std::size_t(m_undoPosition));
  CTask* const task = TaskInSlot(m_undoPosition);
  // A position of 0 or more promises a filled slot, so an empty one is a broken history and not
  // the same as nothing to undo.
  if (task == nullptr) JIX_CODE_EX("The undo position holds no task");
  SendEventUndo(task);
  task->Undo(*this);
  // The task is undone now: the position says so before anything else can fail.
  --m_undoPosition;
  VerifAdress();
  task->DataRepport(*this, report, true);
  SendEventAfterUndoRedo(task, report);
  return taskRef;
}

CRef CTalvoUV::Redo(CDataRepport& report) {
  const std::int64_t next = std::int64_t(m_undoPosition) + 1;
  CTask* const task = TaskInSlot(next);
  // Nothing has been changed yet, so an empty redo side leaves the position alone and sends no
  // event.
  if (task == nullptr) return CRef();
  const CRef taskRef = TaskQueue().GetAt(std::size_t(next));
  // Listeners see the redone task at the position; a failure before the task is redone puts the
  // position back.
  const std::int32_t previous = m_undoPosition;
  m_undoPosition = static_cast<std::int32_t>(next);
  try {
    VerifAdress();
    SendEventRedo(task);
    task->Redo(*this);
  } catch (...) {
    m_undoPosition = previous;
    throw;
  }
  // Outside the try block: the task is redone by now, so the position stays on it even if a later
  // step throws.
  VerifAdress();
  task->DataRepport(*this, report, false);
  SendEventAfterUndoRedo(task, report);
  return taskRef;
}

CTask& CTalvoUV::SetTask(unsigned long i) {
  const CRef& slot = TaskQueue().GetAt(i);
  if (!slot) throw CEx("The undo history slot " + std::to_string(i) + " holds no task.");
  return dynamic_cast<CTask&>(*const_cast<CVal*>(slot.Ptr()));
}

CTask* CTalvoUV::SetTask() { return TaskInSlot(m_undoPosition); }

CTask* CTalvoUV::SetNextTask() { return TaskInSlot(std::int64_t(m_undoPosition) + 1); }

std::string CTalvoUV::GetUndoTaskName() const {
  const CTask* const task = TaskInSlot(m_undoPosition);
  return task != nullptr ? task->GetName() : "none";
}

std::string CTalvoUV::GetRedoTaskName() const {
  const CTask* const task = TaskInSlot(std::int64_t(m_undoPosition) + 1);
  return task != nullptr ? task->GetName() : "none";
}

std::uint64_t CTalvoUV::SizeInMem() const {
  std::uint64_t bytes = GetMultiMesh().GetSizeInMem();
  // Undone tasks still waiting for a redo count too. A mesh of 100 with tasks of 10 and 20 gives
  // 390.
  for (const CTable::CElem& slot : TaskQueue().GetElems()) {
    if (slot.Ref()) bytes += slot.Ref()->GetAs<CTask>().SizeInMem();
  }
  return 3 * bytes;
}

// ---------------------------------------------------------------- task outputs

bool CTalvoUV::HasError(const CRef& output) { return output && output->IsTable() && output->Exists("Error"); }

std::string CTalvoUV::GetErrorString(const CRef& output) {
  return HasError(output) ? output->GetString("Error.Msg") : std::string();
}

CTalvoUV* CTalvoUV::FindAbove(CVal& node)
{
  for (CVal* up = &node; up != nullptr; up = up->GetParentPtr())
    if (auto* library = dynamic_cast<CTalvoUV*>(up))
      return library;
  return nullptr;
}

const CTalvoUV* CTalvoUV::FindAbove(const CVal& node)
{
  // The search only follows parent links and changes nothing, and the result becomes const again
  // on return.
  return FindAbove(const_cast<CVal&>(node));
}

int CTalvoUV::GetErrorCode(const CRef& output) { return HasError(output) ? output->GetInt("Error.Code") : 0; }

bool CTalvoUV::HasWarning(const CRef& output) { return output && output->IsTable() && output->Exists("Warning"); }

std::string CTalvoUV::GetWarningString(const CRef& output) {
  return HasWarning(output) ? output->GetString("Warning.Msg") : std::string();
}

int CTalvoUV::GetWarningCode(const CRef& output) { return HasWarning(output) ? output->GetInt("Warning.Code") : 0; }

// ---------------------------------------------------------------- extended value types

CRef CTalvoUV::ExtendedFactory(const std::string& typeName, CVal* parent) {
  if (typeName != "CSubMeshGroup") return CRef();
  CRef group(new CSubMeshGroup(parent));
  group->SetParentPtr(parent);
  return group;
}

CTalvoUV::EXT_VALTYPES CTalvoUV::ExtendedType(const CVal& value) {
  // Compares the exact dynamic type, so a class derived from CSubMeshGroup counts as unknown,
  // unlike with a dynamic_cast.
  return typeid(value) == typeid(CSubMeshGroup) ? EXT_VALTYPE_SUBMESHGROUP : EXT_VALTYPE_UNKNOWN;
}

const char* CTalvoUV::ExtendedTypeName(EXT_VALTYPES code) {
  return code == EXT_VALTYPE_SUBMESHGROUP ? "CSubMeshGroup" : "unknown extended value type";
}

// ---------------------------------------------------------------- ray-tracing device

void CTalvoUV::Init() { CRayDevice::Shared(); }

void CTalvoUV::Exit() { CRayDevice::ReleaseShared(); }

const CRayDevice& CTalvoUV::GetRayDevice() { return CRayDevice::Shared(); }

// ---------------------------------------------------------------- messages to the host

void CTalvoUV::SendData(const std::string& name, const CRef& value) const {
  if (SendDataCallback) SendDataCallback(name, value);
}

void CTalvoUV::Log(const CVal& value, LOGS level) const {
  // The text is built only when a callback is installed, so logging a large value costs nothing
  // without one.
  if (LogCallback) LogCallback(value.ToString(), level);
}

void CTalvoUV::LogS(const std::string& text, LOGS level) const {
  if (LogCallback) LogCallback(text, level);
}

}
