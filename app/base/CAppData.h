#pragma once

#include "lib/core/CRef.h"

#include <cstdint>

namespace NJIX {
class CTalvoUV;
}

// The application data tree: one table whose children are "Lib" (the library object), "Prefs"
// (persistent settings) and "Vars" (transient switches, the edit mode at "Vars.EditMode"). Features,
// commands and scripts address it by dotted paths. One per process: the class-wide accessors reach
// the instance alive, as commands on the worker thread do to find the library.
//
// "Prefs" and "Vars" start with the few entries the command queue reads; their full defaults come
// with the preferences and variables classes.
class CAppData {
public:
  // The views a working set belongs to.
  enum VIEWPORTS : std::int32_t { VIEWPORT_UV = 0, VIEWPORT_3D = 1, VIEWPORT_BOTH = 2 };

  // --- construction: becomes the current instance (a second live instance is an internal error)
  CAppData();
  CAppData(const CAppData&) = delete;
  CAppData& operator=(const CAppData&) = delete;
  virtual ~CAppData();

  // --- class-wide access to the current instance (CCodeEx when there is none)
  static CAppData& Current();
  static NJIX::CTalvoUV& GetLib();
  static NJIX::CVal& GetPrefs();
  static NJIX::CVal& GetVars();
  // The root of the tree.
  static NJIX::CRef GetData();

  // The working-set flags (NJIX::IWS bits) of a view, from "Vars.Viewport.Viewport3D.WorkingSet"
  // and "Vars.Viewport.ViewportUV.WorkingSet". Both views: the union, "Flat" and "NotFlat" kept only
  // when both views have them. `selectionAware` adds "Selected" when `forceSelected` is set or the
  // element mode is islands (3). Another view gives 0. UI thread.
  static unsigned GetWorkingSetFlags(VIEWPORTS viewport, bool selectionAware, bool forceSelected);

private:
  NJIX::CRef m_data;
  // Views of the three children, taken once: a path look-up would step the root's stamp, and the
  // worker thread reaches the library while the UI thread reads "Vars".
  NJIX::CTalvoUV* m_lib = nullptr;
  NJIX::CVal* m_prefs = nullptr;
  NJIX::CVal* m_vars = nullptr;
};
