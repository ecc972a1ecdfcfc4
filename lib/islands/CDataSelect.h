#pragma once

#include "lib/core/CEventListener.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace NJIX {

// The selection's node at "Mesh.DataSelect": a table that keeps the island selection sequence
// between tasks (the mesh adds its child "SelectSequenceFirstIslandID", the island that started
// the current island selection, -1 for none) and the two edge anchors of path picking. The library
// notifies it around every task (listener 1); its handlers belong to the selection task and are
// defined beside it.
class CDataSelect : public CEventListener
{
public:
  // --- construction
  // An empty table (props "none"), no previous islands, both anchors -1.
  CDataSelect();
  CDataSelect(const CDataSelect& other) = default;
  // Replaces the table part by a copy of the other's, and copies the island list and the anchors.
  CDataSelect& operator=(const CDataSelect& other);
  using CVal::operator=;
  ~CDataSelect() override;
  // A new node equal to this one (table, island list, anchors), without parent.
  CVal* Clone() const override;

  // --- events
  // Before a selection task: the previous island selection becomes the islands now selected and
  // visible. Other tasks: nothing.
  void OnEventBeforeTask(CTalvoUV& library, CTask* task) override;
  // After every task: moves "SelectSequenceFirstIslandID" to the island that now starts the
  // selection, recording the change in the task's undo data. CExBadType when the child is no int.
  void OnEventAfterTask(CTalvoUV& library, CTask* task, CDataRepport& report) override;

  // --- state
  // Islands selected and visible when the latest selection task started, ascending.
  const std::vector<std::uint32_t>& GetPrevIslandSelection() const { return m_prevIslandSelection; }
  void SetPrevIslandSelection(std::vector<std::uint32_t> islandIDs) { m_prevIslandSelection = std::move(islandIDs); }
  // Edge that ended the latest edge selection (highlight) request; -1 for none.
  std::int32_t GetSelectAnchor() const { return m_selectAnchor; }
  void SetSelectAnchor(std::int32_t edgeID) { m_selectAnchor = edgeID; }
  std::int32_t GetHighlightAnchor() const { return m_highlightAnchor; }
  void SetHighlightAnchor(std::int32_t edgeID) { m_highlightAnchor = edgeID; }

private:
  std::vector<std::uint32_t> m_prevIslandSelection;
  std::int32_t m_selectAnchor = -1;
  std::int32_t m_highlightAnchor = -1;
};

}
