/*
 * Runs the worker step of a command against the library object of CAppData and records the outcome
 * in the output table. WorkingThread picks the library call by mode, then derives the change
 * markers from the kinds found in m_report, so the markers must come after the call. Undo and redo
 * go through UndoRedoBatch, which steps through stored tasks while their batch number stays the
 * same.
 */
#include "app/commands/CCommand.h"

#include "app/base/CAppData.h"
#include "lib/core/CBox3D.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"

#include <optional>

std::atomic<bool> CCommand::UnSavedWork{false};
std::atomic<bool> CCommand::ErrorBoxEnabled{true};

CCommand::CCommand(LIB_TASK_MODES mode) : m_mode(mode) {}

CCommand::CCommand(const CCommand& other)
    : m_output(other.m_output), m_updateData(other.m_updateData), m_report(other.m_report),
      m_mode(other.m_mode), m_batch(other.m_batch), m_uvWorkingSet(other.m_uvWorkingSet)
{
}

CCommand::~CCommand() = default;

void CCommand::Pre() {}

void CCommand::Post() {}

CCommand* CCommand::FromTask(NJIX::CVal* task)
{
  // The command and the task are sibling bases of one object, so only a dynamic_cast can cross
  // between them.
  return dynamic_cast<CCommand*>(task);
}

bool CCommand::SomeWorkNeedToBeSaved()
{
  return CAppData::GetLib().GetMultiMesh().GetTrisNB() > 0 && UnSavedWork;
}

void CCommand::WorkingThread(NJIX::CRef task)
{
  // Set before the library is called, so it stays set when the call throws.
  UnSavedWork = true;
  m_output = NJIX::CRef(NJIX::VT_TABLE);
  NJIX::CTalvoUV& library = CAppData::GetLib();
  NJIX::CRef result;
  switch (m_mode) {
  case LIB_TASK_DO:
    result = library.Do(task, m_report);
    break;
  case LIB_TASK_UPDATE:
    result = library.Update(m_report, m_updateData);
    break;
  case LIB_TASK_END_DO:
    result = library.EndDo(m_report, m_updateData);
    break;
  case LIB_TASK_UNDO:
    UndoRedoBatch(true);
    break;
  case LIB_TASK_REDO:
    UndoRedoBatch(false);
    break;
  default:
    break;
  }
  // Undo and redo leave `result` empty; they report through "InfoNNL" instead.
  if (result)
    m_output->Add("LibOutput", result);
  const std::uint32_t kinds = m_report.TaskDataType;
  if (kinds & (NJIX::TASKDATA_MESH | NJIX::TASKDATA_COORDS | NJIX::TASKDATA_FLAGS | NJIX::TASKDATA_MAPS))
    m_output->Add("Mesh", NJIX::CRef(""));
  if (kinds & NJIX::TASKDATA_SYMMETRY)
    m_output->Add("SymPlane", NJIX::CRef(""));
  if (kinds & NJIX::TASKDATA_UVBOX) {
    const NJIX::CBox3D box = library.GetMultiMesh().GetBBox(false, NJIX::IWS(m_uvWorkingSet));
    m_output->Add("BBoxUV", NJIX::CRef(box));
  }
}

void CCommand::UndoRedoBatch(bool undo)
{
  NJIX::CTalvoUV& library = CAppData::GetLib();
  // Depends on the current undo position, so it is asked again after each step.
  const auto storedTask = [&] { return undo ? library.SetTask() : library.SetNextTask(); };
  // The batch of a stored task; none for a task that is no command, which ends the batch.
  const auto batchOf = [](NJIX::CTask* task) -> std::optional<std::int32_t> {
    const CCommand* command = FromTask(task);
    return command ? std::optional<std::int32_t>(command->GetBatch()) : std::nullopt;
  };
  std::string names;
  NJIX::CTask* next = storedTask();
  if (next != nullptr) {
    // With stored batches 4, 4, 3 two tasks are undone and the 3 stays. A task without a batch is
    // undone alone.
    const std::optional<std::int32_t> batch = batchOf(next);
    do {
      const NJIX::CRef done = undo ? library.Undo(m_report) : library.Redo(m_report);
      if (!done)
        break;
      names += dynamic_cast<const NJIX::CTask&>(*done).GetName() + " ";
      next = storedTask();
    } while (next != nullptr && batch && batchOf(next) == batch);
  }
  m_output->Add("InfoNNL", NJIX::CRef((undo ? "Undo: " : "Redo: ") + names));
}
