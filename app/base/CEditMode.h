#pragma once

#include "lib/core/CRef.h"
#include "lib/core/CVal.h"
#include "lib/core/PrimTypeNames.h"

#include <cstdint>
#include <string>

// What the user works on and with which tool: a small value-tree table living at "Vars.EditMode"
// (the current edit mode) and at "Vars.EditModeBeginOperation" (the working copy of a viewport
// operation in progress). All state is in its children, laid down by Definition(); the toolbar and
// panels change them through the set command, the views and panels read them. UI thread only.
class CEditMode : public NJIX::CVal {
public:
  // "ToolMode": 0 means any tool (bindings), 5 to 12 are the brushes, 13 the transform gizmo.
  enum TOOLMODES : std::int32_t {
    TOOL_ANY = 0,
    TOOL_SELECT = 1,
    TOOL_TRANSLATE = 2,
    TOOL_ROTATE = 3,
    TOOL_SCALE = 4,
    TOOL_DENSITY = 5,
    TOOL_OPTIMIZE = 6,
    TOOL_PROTECT = 7,
    TOOL_PIN = 8,
    TOOL_UNFOLD = 9,
    TOOL_SPREAD = 10,
    TOOL_PINCH = 11,
    TOOL_DRAG = 12,
    TOOL_TRANSFORM = 13
  };
  // "ElementMode": the kind of element selected and edited.
  enum ELEMENTMODES : std::int32_t { ELEMENT_POINT = 0, ELEMENT_EDGE = 1, ELEMENT_POLYGON = 2, ELEMENT_ISLAND = 3 };
  // "CenterMode": where transforms are centred.
  enum CENTERMODES : std::int32_t {
    CENTER_MULTI = 0, // a centre per primitive group or island
    CENTER_BOX = 1,   // the bounding box's centre
    CENTER_MOUSE = 2, // the mouse pointer
    CENTER_USER = 3   // "Vars.Transform.UserCenterU" / "UserCenterV"
  };
  // "AxisEnableMode": which axes a transform moves and how the scale factors relate.
  enum AXIS_ENABLE_MODES : std::int32_t {
    AXIS_U = 0,          // U only (V kept, V factor 1)
    AXIS_V = 1,          // V only
    AXIS_UV_UNIFORM = 2, // both, one factor
    AXIS_UV_FREE = 3,    // both, independent factors
    AXIS_V_FOLLOWS_U = 4,
    AXIS_U_FOLLOWS_V = 5,
    AXIS_SCREEN = 6      // one factor from the mouse's screen motion
  };
  // "AreaTool": the shape of area selection.
  enum AREA_TOOLS : std::int32_t { AREA_RECTANGLE = 0, AREA_POLYLINE = 1, AREA_LASSO = 2, AREA_CIRCLE = 3 };

  // --- construction
  // The schema: a table of plain values, in order "ToolMode" 1, "ElementMode" 1, "AxisEnableMode" 2,
  // "RotationByStep" false, "SelectBeforeMoveTransRot" true, "HideSel" true, "AutoHideMode" false,
  // "CenterMode" 1, "BoundingBoxMode" 1 (1 world axes, 0 the minimal box's axes), "AreaTool" 0,
  // "RayCasting" "Auto" ("On", "Off"). Built afresh at every call.
  static NJIX::CRef Definition();
  // A copy of the schema's defaults.
  CEditMode();
  CEditMode(const CEditMode& other) = default;
  ~CEditMode() override;
  using NJIX::CVal::operator=;
  // A CEditMode copy without parent: later changes of either do not reach the other.
  NJIX::CVal* Clone() const override;

  // --- typed reads: CExBadType naming the key when a child has another type
  bool HasMode(TOOLMODES mode) const { return GetToolMode() == mode; }
  bool HasMode(ELEMENTMODES mode) const { return GetElementMode() == mode; }
  bool HasMode(AREA_TOOLS mode) const { return GetInt("AreaTool") == mode; }
  bool HasMode(CENTERMODES mode) const { return GetInt("CenterMode") == mode; }
  int GetToolMode() const { return GetInt("ToolMode"); }
  int GetElementMode() const { return GetInt("ElementMode"); }
  int GetAxisEnableMode() const { return GetInt("AxisEnableMode"); }
  bool GetAutoHideMode() const { return GetBool("AutoHideMode"); }
  std::string GetRayCastingMode() const { return GetString("RayCasting"); }
  // The primitive type the element mode works on: Vertex, Edge, Triangle (for polygons) or Island.
  // CCodeEx "The selection mode is not available" outside 0 to 3.
  NJIX::PRIMTYPES GetPrimType() const;

  // --- direct write (the transform gizmo's working copy; not through the set command)
  // Stores `mode` in "AxisEnableMode", stepping the stamps along the way; CExBadType when that child
  // is not exactly an int (nothing stored then).
  void SetAxisEnableMode(AXIS_ENABLE_MODES mode);

  // --- names and help
  // "Any", "Select", ... "Drag" for 0 to 12; "Unknown global mode" for anything else, 13 included.
  static const char* ToolModeName(TOOLMODES mode);
  // "ANY" ... "DRAG", "TRANSFORM" for 0 to 13; "Unknown global mode" beyond.
  static const char* ToolModeNameHighCase(TOOLMODES mode);
  // "point", "edge", "polygon", "island"; "Unknown elem mode" beyond.
  static const char* ElementName(ELEMENTMODES mode);
  // The fast-help text of the current tool and element mode.
  std::string GetHelp() const;
};
