#pragma once

#include "app/commands/CCommand.h"
#include "app/commands/CTaskPlaceholder.h"

// JIXID_CMD_REDO: the worker runs the library's redo of every stored task of the batch after the undo position; "InfoNNL" names them. Takes no parameters.
class CCommandRedo : public CCommand, public CTaskPlaceholder {
public:
  CCommandRedo();
  CCommandRedo(const CCommandRedo& other);
  ~CCommandRedo() override;
  NJIX::CVal* Clone() const override;
};
