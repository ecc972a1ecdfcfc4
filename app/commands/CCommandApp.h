#pragma once

#include "app/commands/CCommand.h"
#include "app/commands/CTaskPlaceholder.h"

// Base of the commands that act on the application rather than the mesh: mode none, all their work
// in Post() on the UI thread. Their worker only opens the output table and leaves the unsaved-work
// flag alone: reading a value, loading a texture or keeping preferences changes no mesh.
class CCommandApp : public CCommand, public CTaskPlaceholder {
public:
  CCommandApp();
  CCommandApp(const CCommandApp& other);
  ~CCommandApp() override;

  void WorkingThread(NJIX::CRef task) override;
};
