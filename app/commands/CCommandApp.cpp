/*
 * Overrides the worker step without calling the base one, so the library is not called and no
 * markers are added.
 */
#include "app/commands/CCommandApp.h"

CCommandApp::CCommandApp()
    : NJIX::CTask(NJIX::TASKDATA_MESH, "DefaultName", true), CCommand(LIB_TASK_NONE)
{
}

CCommandApp::CCommandApp(const CCommandApp& other) : NJIX::CTask(other), CCommand(other), CTaskPlaceholder(other) {}

CCommandApp::~CCommandApp() = default;

void CCommandApp::WorkingThread(NJIX::CRef)
{
  SetCommandOutput(NJIX::CRef(NJIX::VT_TABLE));
}
