#pragma once

#include "app/commands/CCommand.h"
#include "app/commands/CTaskPlaceholder.h"

// A command with no work of its own: the handler makes one to carry an error report when a failure
// comes before any command object exists.
class CCommandDefault : public CCommand, public CTaskPlaceholder {
public:
  CCommandDefault();
  CCommandDefault(const CCommandDefault& other);
  ~CCommandDefault() override;
  CCommandDefault* Clone() const override;
};
