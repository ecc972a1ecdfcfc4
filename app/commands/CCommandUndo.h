#pragma once

#include "app/commands/CCommand.h"
#include "app/commands/CTaskPlaceholder.h"

// JIXID_CMD_UNDO: the worker runs the library's undo of every stored task of the batch at the undo position; "InfoNNL" names them. Takes no parameters.
class CCommandUndo : public CCommand, public CTaskPlaceholder {
public:
  CCommandUndo();
  CCommandUndo(const CCommandUndo& other);
  ~CCommandUndo() override;
  NJIX::CVal* Clone() const override;
};
