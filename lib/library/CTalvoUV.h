#pragma once

#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/io/CMeshIO.h"
#include "lib/core/CRef.h"
#include "lib/core/CVal.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace NJIX {

class CDataRepport;
class CMultiMeshUV;
class CRayDevice;
class CSubMesh;
class CTask;

// The node "Scene" of the library: scene settings, marked by its class. Holds
// "Settings.AxisSystem.UpVector", the name of the up axis ("y").
class CScene : public CVal {
public:
  // The settings above; `parent` must be a table or null (CEx "Trying to add parent table which
  // is not a TABLE"). The node is not inserted into the parent.
  explicit CScene(CVal* parent);
  CScene(const CScene& other) = default;
  ~CScene() override;
  CVal* Clone() const override;
};

// The library object: root of the library's data and the one door through which operations reach
// the mesh. Its children are "Mesh" (CMultiMeshUV), "Scene", "TaskQueue" (the undo history),
// "UVSets" (one mesh per UV set, by name) and "CurrentUVSetName"; beside the tree it holds the run
// status with progress and stop request, the mesh IO object, the undo position and task counter,
// four host callbacks and the event listeners (key to path, called in ascending key order).
//
// Every operation is a task handed to Do on the thread that runs tasks, one at a time. Do refuses
// everything but the initialisation task until the library is initialised, runs the task between
// the before-task and after-task events, adds its changes to the command's report and stores it in
// the undo history when undoable. Interactive tasks are then fed by Update and closed by EndDo,
// both on the task at the undo position. The interface thread only calls Stop() and reads the
// progress.
//
// Invariant: when "UVSets" has entries, "Mesh" is the very node stored there under
// "CurrentUVSetName" (VerifAdress).
class CTalvoUV : public CVal, public CProgressListener {
public:
  using CInitFailedEx = NJIX::CInitFailedEx;

  // Level of a log line; the host files it under "Debug", "DebugBox", "Info", "Warning", "Error",
  // "InfoBox", "WarningBox" or "ErrorBox" of the running command's output.
  enum LOGS : std::int32_t {
    LOG_DEBUG = 0,
    LOG_DEBUG_BOX = 1,
    LOG_INFO = 2,
    LOG_WARNING = 3,
    LOG_ERROR = 4,
    LOG_INFO_BOX = 5,
    LOG_WARNING_BOX = 6,
    LOG_ERROR_BOX = 7
  };
  // Codes of value types the value tree does not know by itself.
  enum EXT_VALTYPES : std::int32_t { EXT_VALTYPE_UNKNOWN = 10000, EXT_VALTYPE_SUBMESHGROUP = 10002 };

  // Default undo memory budget, in bytes.
  static constexpr std::uint32_t kDefaultUndoMemoryBudget = 1410065408u;

  // --- host callbacks: public members the host assigns before any task runs; empty means "not
  // installed". They run on the thread that runs tasks.
  // Hands an intermediate value to the display (SendData).
  std::function<void(const std::string& name, CRef value)> SendDataCallback;
  // Receives the overall progress at every progress assignment.
  std::function<void(CTalvoUV& library, double progress)> ProgressCallback;
  // Answers StopAsked in place of the run status.
  std::function<bool(const CTalvoUV& library)> StopAskedCallback;
  // Receives log lines (Log, LogS).
  std::function<void(const std::string& text, LOGS level)> LogCallback;

  // --- construction and copies
  // The children in the order "Mesh", "Scene", "TaskQueue" (no slots), "UVSets", "CurrentUVSetName";
  // not initialised; undo position -1; listener key 1 on "Mesh.DataSelect". Seeds the C random
  // generator with the time and installs ExtendedFactory as the value tree's factory hook.
  CTalvoUV();
  // A copy of the whole tree, the initialised flag, budget, texts, mesh IO data, undo position,
  // task counter and listeners; no callbacks. The copy's progress reports to the copy. When the
  // source keeps "Mesh" in "UVSets", so does the copy.
  CTalvoUV(const CTalvoUV& other);
  // As the copy constructor, keeping the target's callbacks.
  CTalvoUV& operator=(const CTalvoUV& other);
  using CVal::operator=;
  ~CTalvoUV() override;
  CVal* Clone() const override;

  // --- event listeners
  // Sets the path of `key` (added or replaced).
  void RegisterEventListener(int key, std::string path);
  // Removes every entry whose path is `path`.
  void UnRegisterEventListener(const std::string& path);
  // The listener table, key to path.
  const std::map<int, std::string>& GetEventListeners() const { return m_listeners; }
  // "DistributeInTilesByBBoxEnabled" (read as bool): true registers key 0 on "Mesh.RootGroup", false
  // removes every entry on that path. Other names are ignored.
  void SetOption(const std::string& name, const CRef& value);

  // --- running tasks (thread that runs tasks)
  // Runs one task and returns its output. std::bad_cast for a value that is not a task;
  // CInitFailedEx before initialisation ("TalvoUV is not well initialized.") for every task but
  // CTaskInit; CExBadType naming "Flush". A task with "Flush" empties the undo history once it has
  // run without "Error" in its output. Exceptions of the task or of a listener propagate with the
  // status back to idle and the undo history as it was.
  CRef Do(CRef task, CDataRepport& report);
  // One interactive step of the task at the undo position; its output. CExBadArrayIndex when there
  // is no task at the undo position.
  CRef Update(CDataRepport& report, CRef data);
  using CVal::Update;
  // Closes the interactive task at the undo position, then the after-task event; its output.
  // CExBadArrayIndex when there is no task at the undo position.
  CRef EndDo(CDataRepport& report, CRef data);

  // --- run status and progress
  // Asks the running task to stop (nothing when idle). Interface thread.
  void Stop() { m_status.Stop(); }
  // Withdraws a stop request.
  void CancelStop() { m_status.CancelStop(); }
  // Ends a run: texts cleared, state idle.
  void ReleaseStop() { m_status.ReleaseStop(); }
  // StopAskedCallback's answer when installed, else whether a stop was asked.
  virtual bool StopAsked() const;
  // Calls ProgressCallback with `value` when installed.
  void UpdateProgressBar(double value) override;
  // Overall progress of the status's progress chain.
  double GetProgress() const { return m_status.GetProgressValue(); }
  CLibStatus& GetVars() { return m_status; }
  const CLibStatus& GetVars() const { return m_status; }

  // --- access
  // The node at "Mesh" (std::bad_cast when it is not a mesh). The const form first brings the
  // library node up to date.
  CMultiMeshUV& GetMultiMesh();
  const CMultiMeshUV& GetMultiMesh() const;
  unsigned GetSubMeshsNB() const;
  CSubMesh& GetSubMesh(unsigned i);
  const CSubMesh& GetSubMesh(unsigned i) const;
  CMeshIO& GetMeshIO() { return m_meshIO; }
  const CMeshIO& GetMeshIO() const { return m_meshIO; }
  static std::string GetLibVersion();
  // Empties the library before a fresh start: empty history, counter 0, mesh IO data freed, a new
  // empty "Mesh" and "UVSets". "CurrentUVSetName", "Scene", listeners and status stay.
  void Reset();
  // CEx "Address Different" when "UVSets" has entries and "Mesh" is not its entry under
  // "CurrentUVSetName".
  void VerifAdress() const;

  // --- undo history ("TaskQueue")
  // A different size empties the history (position -1) and leaves that many empty slots; the same
  // size keeps it.
  void SetUndoHistorySize(unsigned size);
  unsigned GetUndoHistorySize() const;
  unsigned TaskQueueSize() const { return GetUndoHistorySize(); }
  // Slot of the last done task; -1 when there is nothing to undo.
  std::int32_t GetUndoPosition() const { return m_undoPosition; }
  // Number of tasks stored so far (names the slots "Task" + counter).
  std::uint32_t GetTaskCounter() const { return m_taskCounter; }
  // Reverts the task at the undo position (undo event first) and moves the position down; the
  // task, or null when there is nothing to undo. On an exception nothing was undone and the
  // position stays.
  CRef Undo(CDataRepport& report);
  // Replays the task above the undo position (redo event first) and moves the position up; the
  // task, or null when there is none. On an exception the position stays.
  CRef Redo(CDataRepport& report);
  // The task in slot i; CExBadArrayIndex outside the history, CEx when the slot is empty.
  CTask& SetTask(unsigned long i);
  // The task at the undo position, or null. (A reader, despite its name.)
  CTask* SetTask();
  // The task above the undo position, or null.
  CTask* SetNextTask();
  // GetName() of the task at (above) the undo position, or "none".
  std::string GetUndoTaskName() const;
  std::string GetRedoTaskName() const;
  // Memory estimate of the history: 3 x (the mesh's cached size + the stored tasks' sizes).
  std::uint64_t SizeInMem() const;
  bool TaskQueueIntegrityTest() const { return true; }

  // --- finding the library (static)
  // The library object at or above the node in the value tree; null when there is none (a detached
  // mesh, a working copy in a test).
  static CTalvoUV* FindAbove(CVal& node);
  static const CTalvoUV* FindAbove(const CVal& node);

  // --- task outputs (static)
  // Whether the output is a table that holds "Error".
  static bool HasError(const CRef& output);
  // "Error.Msg", empty without error.
  static std::string GetErrorString(const CRef& output);
  // "Error.Code", 0 without error; CExBadType naming "Error.Code" when it is no int.
  static int GetErrorCode(const CRef& output);
  static bool HasWarning(const CRef& output);
  static std::string GetWarningString(const CRef& output);
  static int GetWarningCode(const CRef& output);

  // --- extended value types (static)
  // A new island group made with `parent` for "CSubMeshGroup"; an empty handle otherwise.
  static CRef ExtendedFactory(const std::string& typeName, CVal* parent);
  // Installs ExtendedFactory as the value tree's factory hook, as the first library object does;
  // for values of the library's kinds made before any library object exists (a file read at
  // start-up). Call it before any other thread makes values.
  static void InstallValueKinds();
  // 10002 when the value is exactly a CSubMeshGroup, else 10000.
  static EXT_VALTYPES ExtendedType(const CVal& value);
  // "CSubMeshGroup" for 10002, "unknown extended value type" otherwise.
  static const char* ExtendedTypeName(EXT_VALTYPES code);

  // --- ray-tracing device (static, one per process)
  // Creates the device once (the tracer's default configuration).
  static void Init();
  // Releases it.
  static void Exit();
  // The device, created by Init on first need.
  static const CRayDevice& GetRayDevice();

  // --- messages to the host (used by tasks while they run)
  void SendData(const std::string& name, const CRef& value) const;
  // The value's native text form.
  void Log(const CVal& value, LOGS level) const;
  void LogS(const std::string& text, LOGS level) const;

private:
  void AddChildren();
  // Copies what the tree copy does not carry.
  void CopyStateFrom(const CTalvoUV& other);
  CTable& TaskQueue();
  const CTable& TaskQueue() const;
  // Empties every slot and sets the position to -1; the slot count stays.
  void FlushHistory();
  // Empties slot i, detaching a task that names the queue as its parent.
  void EmptySlot(std::size_t i);
  // Moves every task one slot down, dropping the oldest; names stay with the slots.
  void DropOldest();
  // Undo history store (after a successful undoable task).
  void StoreTask(CRef task);
  // The task held by a slot, or null.
  CTask* TaskInSlot(std::int64_t i) const;
  void SendEventBeforeTask(CTask* task);
  void SendEventAfterTask(CTask* task, CDataRepport& report);
  void SendEventUndo(CTask* task);
  // The summary event after an undo or a redo, with what it changed.
  void SendEventAfterUndoRedo(CTask* task, CDataRepport& report);
  void SendEventRedo(CTask* task);
  template <class Handler>
  void SendEvent(const Handler& handler);

  CLibStatus m_status;
  CMeshIO m_meshIO;
  std::int32_t m_undoPosition = -1;
  std::uint32_t m_taskCounter = 0;
  std::map<int, std::string> m_listeners;
};

}
