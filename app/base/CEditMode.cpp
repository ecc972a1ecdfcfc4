/*
 * Lays down the edit mode's children and turns their integers into primitive types, names and help
 * text. Definition builds the table, the constructor copies it, and the readers look the children
 * up by key at each call, so a change made through the tree shows at the next read. Names come
 * from the tables below, indexed by enumerator value, which ties the tables' order to the enums in
 * the header. GetHelp joins the current element's name with fixed sentences chosen by the tool.
 */
#include "app/base/CEditMode.h"

#include "lib/core/CEx.h"

namespace {

// Indexed by TOOLMODES, so a new tool must keep the order. The 13 entries cover 0 to 12;
// TOOL_TRANSFORM (13) falls past the end and gets the fallback.
const char* const kToolNames[] = {"Any",     "Select", "Translate", "Rotate", "Scale",  "Density", "Optimize",
                                  "Protect", "Pin",    "Unfold",    "Spread", "Pinch", "Drag"};
const char* const kToolNamesHighCase[] = {"ANY",     "SELECT", "TRANSLATE", "ROTATE", "SCALE",  "DENSITY", "OPTIMIZE",
                                          "PROTECT", "PIN",    "UNFOLD",    "SPREAD", "PINCH", "DRAG",    "TRANSFORM"};
const char* const kElementNames[] = {"point", "edge", "polygon", "island"};
const char* const kUnknownTool = "Unknown global mode";

// Starts with a space because GetHelp appends it straight after a full stop.
const char* const kProportional =
    " Activate the Proportional Mode to extend the current selection, the transformation will be damped according to "
    "the distance from the selection set.";

// Name `index` of `names`, or `unknown` outside the table.
template <std::size_t N>
const char* NameOf(const char* const (&names)[N], int index, const char* unknown)
{
  // N is cast to int so that the comparison stays signed. With 13 names, index 12 gives the last
  // one, while 13 and -1 both give `unknown`.
  return index >= 0 && index < int(N) ? names[index] : unknown;
}

}

// The enumerators are cast to int because GetInt and SetAxisEnableMode expect int children. A key
// added here reaches new objects through the constructor; one renamed here must also be renamed in
// the readers, which find it by its string.
NJIX::CRef CEditMode::Definition()
{
  NJIX::CRef schema(NJIX::VT_TABLE);
  schema->Add("ToolMode", NJIX::CRef(int(TOOL_SELECT)));
  schema->Add("ElementMode", NJIX::CRef(int(ELEMENT_EDGE)));
  schema->Add("AxisEnableMode", NJIX::CRef(int(AXIS_UV_UNIFORM)));
  schema->Add("RotationByStep", NJIX::CRef(false));
  schema->Add("SelectBeforeMoveTransRot", NJIX::CRef(true));
  schema->Add("HideSel", NJIX::CRef(true));
  schema->Add("AutoHideMode", NJIX::CRef(false));
  schema->Add("CenterMode", NJIX::CRef(int(CENTER_BOX)));
  schema->Add("BoundingBoxMode", NJIX::CRef(1));
  schema->Add("AreaTool", NJIX::CRef(int(AREA_RECTANGLE)));
  schema->Add("RayCasting", NJIX::CRef("Auto"));
  return schema;
}

CEditMode::CEditMode() : NJIX::CVal(*Definition()) {}

CEditMode::~CEditMode() = default;

NJIX::CVal* CEditMode::Clone() const
{
  // The defaulted copy constructor does the copying; clearing the parent afterwards leaves the
  // copy outside any tree, ready to be placed elsewhere. The caller receives a raw pointer to a
  // new object.
  auto* copy = new CEditMode(*this);
  copy->SetParentPtr(nullptr);
  return copy;
}

NJIX::PRIMTYPES CEditMode::GetPrimType() const
{
  // Switches on the stored int, which the set command may have put outside the enum, hence the
  // throwing default.
  switch (GetElementMode()) {
  case ELEMENT_POINT:
    return NJIX::PRIMTYPE_VERT;
  case ELEMENT_EDGE:
    return NJIX::PRIMTYPE_EDGE;
  case ELEMENT_POLYGON:
    // Polygon selections work on their triangles.
    return NJIX::PRIMTYPE_TRI;
  case ELEMENT_ISLAND:
    return NJIX::PRIMTYPE_ISLAND;
  default:
    JIX_CODE_EX("The selection mode is not available");
  }
}

void CEditMode::SetAxisEnableMode(AXIS_ENABLE_MODES mode)
{
  // Checked before the look-up for writing, which would step the stamps of a node left unchanged.
  const NJIX::CVal& present = Get("AxisEnableMode");
  // Throwing here, ahead of SetInt, leaves the child and its stamps as they were.
  if (present.GetType() != NJIX::VT_INT)
    throw NJIX::CExBadType("AxisEnableMode", NJIX::VT_INT, present.GetType());
  SetInt("AxisEnableMode") = mode;
}

const char* CEditMode::ToolModeName(TOOLMODES mode)
{
  return NameOf(kToolNames, mode, kUnknownTool);
}

const char* CEditMode::ToolModeNameHighCase(TOOLMODES mode)
{
  return NameOf(kToolNamesHighCase, mode, kUnknownTool);
}

const char* CEditMode::ElementName(ELEMENTMODES mode)
{
  return NameOf(kElementNames, mode, "Unknown elem mode");
}

std::string CEditMode::GetHelp() const
{
  // Built before the switch, so both modes are read whatever the tool, and a wrongly typed
  // "ElementMode" throws even for tools whose text ignores it. Element mode 1 gives "Select some
  // edge(s) "; the trailing space lets the branches continue the sentence.
  const std::string select =
      std::string("Select some ") + ElementName(static_cast<ELEMENTMODES>(GetElementMode())) + "(s) ";
  const std::string realTime = " Enable the Real Time Optimization engine to globally reduce the distortion while "
                               "transforming.";
  switch (GetToolMode()) {
  case TOOL_ANY:
    return "No help";
  case TOOL_SELECT: {
    // Edges get their own opening because the cut and weld keys apply to them; the other elements
    // start from `select`. The Gizmo and drag hints follow in both cases.
    const std::string first =
        GetElementMode() == ELEMENT_EDGE
            ? "Select some edges then hit key 'C' for cut and 'W' for weld/uncut them. Then hit 'U' to unfold your mesh."
            : select + "then hit 'U' for unwrap your selection then 'O' (optimize) to reduce the distortion.";
    return first + " When something is selected, hit 'TAB' to display the Gizmo and have a rapid access to rotate, "
                   "translate and scale. Press key 'D' + mouse buttons to drag the island located under the mouse "
                   "pointer.";
  }
  case TOOL_TRANSLATE:
    return select + "then drag mouse to translate them." + kProportional + realTime;
  case TOOL_ROTATE:
    return select + "then drag mouse vertically to rotate them." + kProportional + realTime;
  case TOOL_SCALE:
    return select + "then drag mouse vertically to rescale them." + kProportional +
           " Enable the Real Time Optimization engine to globally the distortion while transforming.";
  case TOOL_DENSITY:
    return "Paint areas where you need more texel density on your UV map, then Optimize (hit key 'O') to see the "
           "changes. The color scale indicate the density factor. Yellow for more density and violet for less.";
  case TOOL_OPTIMIZE:
    return "Paint areas where you want to reduce the distortion as much as possible.";
  case TOOL_PROTECT:
    return "Paint areas where you don't want that the Auto seams tools cut your mesh.";
  case TOOL_PIN:
    return "Paint areas where you want to pin (stick) vertices to their current positions. Other algorithms such as "
           "unfold, optimize, spread, pinch, drag or transform will prevent vertices to move on those areas. The "
           "pining effect is proportional to the greyscale. Black for maximum pining effect.";
  case TOOL_UNFOLD:
    return "Paint areas where that you want to unfold again.";
  case TOOL_SPREAD:
    return "Drag your mouse on areas where that you want to increase accuracy/resolution in your UV map.";
  case TOOL_PINCH:
    return "Drag your mouse on areas where that you want to reduce accuracy/resolution in your UV map.";
  case TOOL_DRAG:
    return "Drag your mouse on areas that you want to pull.";
  case TOOL_TRANSFORM:
    return select + "then drag gizmo's handles to deform the selection. Press SHIFT to enable non uniform "
                    "deformation and CTRL if you want the scaling centered on the gizmo's center." +
           realTime;
  // Reached by a stored value below 0 or above 13, since every TOOLMODES value has a case above.
  default:
    return kUnknownTool;
  }
}
