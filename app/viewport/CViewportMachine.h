#pragma once

#include "app/base/CEditMode.h"
#include "app/gl/CJIXGLMouseEvent.h"
#include "app/scripting/CMachine.h"
#include "app/viewport/COperation.h"

#include <string>
#include <vector>

class CViewportView;

// The mouse state machine of one viewport: 46 states and their ordered transitions, which turn the
// mouse events of the view into navigation, selections, transforms and brush strokes through the
// current bindings of `operations`. The row order decides which operation wins when several
// bindings match: every held binding is tried from any state before the states' own release rows.
// Both views build the same machine; their view decides what differs. The bindings and the view
// must outlive the machine. UI thread.
class CViewportMachine : public CMachine<CJIXGLMouseEvent> {
public:
  using OP = COperation::OPERATIONS;

  // Builds every state and row, then the current state is "Initial".
  CViewportMachine(const COperation& operations, CViewportView& view);

  // The suffixes of an area state's five polyline sub-states, in the order they are added.
  static const std::vector<std::string>& PolyLineSuffixes();
  // Whether the state is one of the three area selections or their sub-states.
  static bool IsAreaState(const std::string& state);

private:
  // --- predicates
  Predicate Held(OP op) const;
  Predicate Held(std::vector<OP> ops) const;
  Predicate Released(OP op) const;
  Predicate Released(std::vector<OP> ops) const;
  // Only the button this very event presses counts.
  Predicate Pressed(OP op) const;
  // A wheel turn with neither the left nor the right button held, scrolling enabled, and the
  // modifiers `modifiers` asks for.
  Predicate WheelTest(std::function<bool(const wxMouseEvent&)> modifiers) const;
  static bool NoWheelTurn(const CJIXGLMouseEvent& event);

  // --- families: each adds its state(s) and rows. A held operation enters from any state and
  // leaves for "Initial" once released.
  void PushHeld(const std::string& name, Predicate held, Predicate released, Action enter = {}, Action stay = {},
                Action exit = {});
  void PushInitial();
  void PushPaint(OP op, const std::string& mapName);
  // The optimise and unfold brushes and the one state of spread, pinch and drag.
  void PushLocalBrushes();
  void PushIslandMove(OP op, int kind);
  void PushSelectMove(OP op, int kind, bool add);
  void PushNavigation();
  void PushWheels();
  void PushPaths();
  void PushPath(OP op, const std::string& mainSwitch, const std::string& name);
  void PushArea(OP op, bool select, bool reset, const std::string& name);

  // --- actions
  void HoverPreview(const CJIXGLMouseEvent& event);
  // One step of a move of kind 0 rotate, 1 scale, 2 translate on the event's copy of the edit mode.
  void ProcessMove(int kind, CEditMode& mode);
  // The edit mode a move of that kind ends with.
  static CEditMode EndMode(int kind, const CEditMode& mode);
  void WheelZoom(const CJIXGLMouseEvent& event);
  // The path kind of the short-path operations: shortest path or loop.
  std::string PathKind() const;
  // The start of an area: the edit mode kept for the whole gesture, the press position, the first
  // point.
  void StartArea(const CJIXGLMouseEvent& event);
  // A left double click, or a press near the polyline's first point once it has two points.
  bool FinalizeTest(const CJIXGLMouseEvent& event) const;

  const COperation& m_operations;
  CViewportView& m_view;
};
