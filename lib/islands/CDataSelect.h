#pragma once

#include "lib/core/CEventListener.h"

namespace NJIX {

// The selection's node at "Mesh.DataSelect": a table that keeps the island selection sequence
// between tasks (the mesh adds its child "SelectSequenceFirstIslandID"). The library notifies it
// around every task; its handlers, which belong to the selection, do nothing yet.
class CDataSelect : public CEventListener
{
public:
  // An empty table (props "none").
  CDataSelect();
  CDataSelect(const CDataSelect& other) = default;
  ~CDataSelect() override;
  // A new node equal to this one, without parent.
  CVal* Clone() const override;
};

}
