/*
 * Reads, edits and fits one box held in the application's data tree, the reference UV tile. The
 * typed fields, the fit buttons and the reset each compute a new box from the current one, from
 * the selection or from constants, check that its U and V sizes are usable, and then hand a set
 * command to the application instead of writing the value themselves. The arithmetic sits in
 * static functions that take and return boxes, apart from the code that reads the tree. The panel
 * also holds a local copy of the tile, which is only as fresh as its last UpdateFromData; the
 * fields and the edits read the tree.
 */
#include "app/panels/CFeatureUVTile.h"

#include "app/base/CAppData.h"
#include "app/base/CAppPrefs.h"
#include "app/base/CEditMode.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/main/CApp.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CCustomBinder.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/core/CEx.h"
#include "lib/core/CVal.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/params/CTaskParams.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

// The reference cast throws std::bad_cast when the current application data is not a CApp, so
// callers never have a null to test.
CApp& App()
{
  return dynamic_cast<CApp&>(CAppData::Current());
}

// An empty reference is reported as type VT_NONE, so a missing value and a value of the wrong type
// both end in the same exception, which names the path.
NJIX::CBox3D ReadBox(const NJIX::CVal& owner, const std::string& path)
{
  const NJIX::CRef& value = owner.GetRef(path);
  const NJIX::VALTYPES type = value ? value->GetType() : NJIX::VT_NONE;
  if (type != NJIX::VT_BOX3D)
    throw NJIX::CExBadType(path, NJIX::VT_BOX3D, type);
  return value->GetBox3D();
}

NJIX::CBox3D LibraryBox()
{
  return ReadBox(*CAppData::GetData(), CFeatureUVTile::kBoxPath);
}

// The set command of the tile box, logged and undoable.
CTaskDataTreeChangeParam TileSet(const NJIX::CBox3D& box)
{
  return CTaskDataTreeChangeParam(CFeatureUVTile::kBoxPath, NJIX::CRef(box), false, true);
}

// Default stream formatting keeps six significant digits, so 1234567 reads 1.23457e+06. That suits
// a message but would lose precision in a stored value.
std::string Number(double value)
{
  std::ostringstream text;
  text << value;
  return text.str();
}

// A refused tile: its U and V sizes must both be above 0 (and finite).
bool UsableSize(const NJIX::CVector3& size)
{
  return size.x > 0.0 && size.y > 0.0 && std::isfinite(size.x) && std::isfinite(size.y);
}

// Only tells the user. The caller still has to return without queuing its command.
void RefuseSize(const NJIX::CVector3& size)
{
  App().GetPort().ShowTitledBox(CAppPort::BOX_WARNING, "UV Tile",
                                "The UV tile must be larger than 0 in U and in V (" + Number(size.x) + " x " +
                                    Number(size.y) + " was asked): the tile is left as it was.");
}

}

// --- the reference tile

NJIX::CBox3D CFeatureUVTile::GetReferenceTileBox(bool local)
{
  if (!local)
    return LibraryBox();
  // The panel is looked up by its id on each call, so the local form works only once the feature
  // is registered; before that it throws as if the box were missing.
  const CFeature* panel = App().FindFeatRecursive(JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI);
  if (panel == nullptr)
    throw NJIX::CExBadType("Box", NJIX::VT_BOX3D, NJIX::VT_NONE);
  return ReadBox(*panel, "Box");
}

NJIX::CVector3 CFeatureUVTile::GetReferenceTileOffset(bool local)
{
  const NJIX::CBox3D box = GetReferenceTileBox(local);
  return NJIX::CVector3(box.GetXMin(), box.GetYMin(), box.GetZMin());
}

NJIX::CVector3 CFeatureUVTile::GetReferenceTileSize(bool local)
{
  const NJIX::CBox3D box = GetReferenceTileBox(local);
  return NJIX::CVector3(box.GetXMax() - box.GetXMin(), box.GetYMax() - box.GetYMin(), box.GetZMax() - box.GetZMin());
}

double CFeatureUVTile::GetDefaultMarginSize()
{
  // A margin stored as an integer or a float is accepted too; the exception names double as the
  // expected type.
  const NJIX::CRef& value = CAppData::GetData()->GetRef(kMarginPath);
  const NJIX::VALTYPES type = value ? value->GetType() : NJIX::VT_NONE;
  if (type != NJIX::VT_DOUBLE && type != NJIX::VT_FLOAT && type != NJIX::VT_INT)
    throw NJIX::CExBadType(kMarginPath, NJIX::VT_DOUBLE, type);
  return value->GetDouble();
}

// With a tile of 2 x 1 and a resolution of 1024, a pixel is 2/1024 = 0.001953125 wide in U and
// 1/1024 = 0.0009765625 high in V.
NJIX::CVector3 CFeatureUVTile::GetMapPixelSize()
{
  // The library's tile, not the panel's copy, which is stale while the UV Tile section is collapsed.
  const NJIX::CVector3 size = GetReferenceTileSize(false);
  const double resolution = CAppData::GetPrefs().GetInt("PackOptions.MapResolution");
  return NJIX::CVector3(size.x / resolution, size.y / resolution, 1.0);
}

bool CFeatureUVTile::SetReferenceTileBox(const NJIX::CVector3& origin, const NJIX::CVector3& size)
{
  // The test comes before the command is built, so a refused size leaves no undo step. NaN is
  // refused as well, since it fails the comparison with 0.
  if (!UsableSize(size)) {
    RefuseSize(size);
    return false;
  }
  // Origin (0.5, 0, 0) with size (2, 1, 1) gives U from 0.5 to 2.5, V from 0 to 1 and Z from 0 to
  // 1.
  const NJIX::CBox3D box(origin, NJIX::CVector3(origin.x + size.x, origin.y + size.y, origin.z + size.z));
  App().ExecuteCommand(JIXID_CMD_SET, TileSet(box), true, false, false);
  return true;
}

// --- box arithmetic

NJIX::CBox3D CFeatureUVTile::EditedBox(const NJIX::CBox3D& box, JIXIDS id, double value)
{
  // Works on copies of the four U and V bounds; Z passes through untouched. For U from 1 to 3, a
  // size of 5 gives 1 to 6, and an offset of 5 gives 5 to 7.
  double xmin = box.GetXMin(), xmax = box.GetXMax(), ymin = box.GetYMin(), ymax = box.GetYMax();
  switch (id) {
  case JIXID_UV_TILE_SIZE_U_UI:
    xmax = xmin + value;
    break;
  case JIXID_UV_TILE_SIZE_V_UI:
    ymax = ymin + value;
    break;
  case JIXID_UV_TILE_OFFSET_U_UI:
    // The maximum must be computed first, while xmin still holds the old value. In the other
    // order, U from 1 to 3 moved to 5 would get the maximum 5 + (3 - 5) = 3, below its minimum.
    xmax = value + (xmax - xmin);
    xmin = value;
    break;
  case JIXID_UV_TILE_OFFSET_V_UI:
    ymax = value + (ymax - ymin);
    ymin = value;
    break;
  default:
    return box;
  }
  return NJIX::CBox3D(xmin, xmax, ymin, ymax, box.GetZMin(), box.GetZMax());
}

// The counterpart of EditedBox: reading a field back after editing it gives the typed value, up to
// rounding. Ids that are not one of the four fields read 0.
double CFeatureUVTile::FieldValue(const NJIX::CBox3D& box, JIXIDS id)
{
  switch (id) {
  case JIXID_UV_TILE_SIZE_U_UI:
    return box.GetXMax() - box.GetXMin();
  case JIXID_UV_TILE_SIZE_V_UI:
    return box.GetYMax() - box.GetYMin();
  case JIXID_UV_TILE_OFFSET_U_UI:
    return box.GetXMin();
  case JIXID_UV_TILE_OFFSET_V_UI:
    return box.GetYMin();
  default:
    return 0.0;
  }
}

NJIX::CBox3D CFeatureUVTile::FittedTile(const NJIX::CBox3D& selection, double margin)
{
  // Absorbs rounding residue: a low side of 0.30000000000000004 less a margin of 0.3 leaves about
  // 5.6e-17, which would otherwise be stored as the offset.
  const auto snap = [](double offset) { return std::fabs(offset) < 1e-7 ? 0.0 : offset; };
  const double u = snap(selection.GetXMin() - margin);
  const double v = snap(selection.GetYMin() - margin);
  // The width is measured on the selection, not from the snapped offset, so snapping never changes
  // the tile's size. A selection from 0.2 to 0.6 with margin 0.1 gives u = 0.1 and width 0.6,
  // hence a tile from 0.1 to 0.7.
  const double width = selection.GetXMax() - selection.GetXMin() + 2.0 * margin;
  const double height = selection.GetYMax() - selection.GetYMin() + 2.0 * margin;
  return NJIX::CBox3D(u, u + width, v, v + height, 0.0, 1.0);
}

NJIX::CMatrix3 CFeatureUVTile::OriginMove(const NJIX::CBox3D& selection, double margin)
{
  // For a low corner at (2.5, -1) and a margin of 0.1 the translation is (-2.4, 1.1), which brings
  // that corner to (0.1, 0.1).
  return NJIX::CMatrix3(1, 0, margin - selection.GetXMin(), 0, 1, margin - selection.GetYMin(), 0, 0, 1);
}

// Must agree with OriginMove for the same selection and margin. A selection from 2.5 to 3.5 with
// margin 0.1 lands on 0.1 to 1.1, and the tile runs from 0 to 1.2, leaving the margin on both
// sides.
NJIX::CBox3D CFeatureUVTile::OriginTile(const NJIX::CBox3D& selection, double margin)
{
  // Whole islands move rigidly, so the moved selection keeps its extents: the tile is known before
  // the move has run.
  return NJIX::CBox3D(0.0, selection.GetXMax() - selection.GetXMin() + 2.0 * margin, 0.0,
                      selection.GetYMax() - selection.GetYMin() + 2.0 * margin, 0.0, 1.0);
}

NJIX::CBox3D CFeatureUVTile::SelectionBox()
{
  // The same answer is passed for both flags, so the working set switches as a whole between the
  // selection and the wider set. FitOrigin repeats this choice for its move.
  const bool selected = CApp::NonEmptySelection(CAppData::VIEWPORT_UV, false);
  const unsigned flags = CAppData::GetWorkingSetFlags(CAppData::VIEWPORT_UV, selected, selected);
  const NJIX::PRIMTYPES type = CAppData::GetEditMode().GetPrimType();
  const NJIX::CBox3D box =
      CAppData::GetLib().GetMultiMesh().GetActivePrimitivesBBox(false, type, NJIX::IWS(flags), true);
  // An unset box has no usable bounds, so callers get zeros instead. The plain fit then asks for a
  // 0 x 0 tile, which SetReferenceTileBox refuses.
  return box.GetIsSet() ? box : NJIX::CBox3D(0, 0, 0, 0, 0, 0);
}

// --- the feature

CFeatureUVTile::CFeatureUVTile(wxWindow*, int)
{
  SetLabel("UV Tile");
  SetHelp("Usual UV layouts use UV tiles shaped like an unity square (1x1), with the tile low left corner placed at "
          "origin.\n\t\t   It is often enough for most applications but some others need that the original 3D "
          "dimension be kept in UV space. In those cases islands are usually smaller or bigger than a UV tile which "
          "has 1x1 dimension.\t\t   The parameters present in that feature allow you to adapt the dimension of the UV "
          "tile to its content. Which can give a better workflow in some cases.");

  // One pair of functions serves all four fields: the binder's feature id tells which part of the
  // box is meant. The value comes from the library's tile, not from the local copy.
  const auto show = [](CCustomBinder& binder) {
    binder.SetComputed().SetDouble() = FieldValue(LibraryBox(), binder.GetFeatureId());
  };
  // Rebuilds the whole box around the one edited number and sets it in a single command, so each
  // edit is one undo step. Unlike SetReferenceTileBox, it keeps the Z bounds the tile already has.
  const auto write = [](CCustomBinder& binder, const NJIX::CVal& value) {
    const NJIX::CBox3D box = EditedBox(LibraryBox(), binder.GetFeatureId(), value.GetDouble());
    const NJIX::CVector3 size(box.GetXMax() - box.GetXMin(), box.GetYMax() - box.GetYMin(), 1.0);
    if (!UsableSize(size)) {
      RefuseSize(size);
      return;
    }
    App().ExecuteCommand(JIXID_CMD_SET, TileSet(box), true, false, false);
  };
  const struct {
    JIXIDS id;
    const char* label;
    const char* help;
  } fields[] = {
      {JIXID_UV_TILE_SIZE_U_UI, "Tile Size U", "The width of the reference UV tile, in UV units (above 0)."},
      {JIXID_UV_TILE_SIZE_V_UI, "Tile Size V", "The height of the reference UV tile, in UV units (above 0)."},
      {JIXID_UV_TILE_OFFSET_U_UI, "Tile Offset U", "The U position of the reference UV tile's left side."},
      {JIXID_UV_TILE_OFFSET_V_UI, "Tile Offset V", "The V position of the reference UV tile's bottom side."},
  };
  const double largest = std::numeric_limits<double>::max();
  for (const auto& field : fields)
    RegDouble(field.id, NJixIds::MacroName(field.id), NJIX::CRef(new CCustomBinder(NJIX::VT_DOUBLE, show, write)),
              field.label, field.help, 0.0, largest, 0.0, 100.0, 1.0);
  RegButton(JIXID_UV_TILE_FIT_UI, NJixIds::MacroName(JIXID_UV_TILE_FIT_UI), "UV Tile Fit", "",
            "Fit UV Tile to the current selection.", -1, -1);
  RegButton(JIXID_UV_TILE_FIT_MARGIN_UI, NJixIds::MacroName(JIXID_UV_TILE_FIT_MARGIN_UI), "UV Tile Fit With Margin", "",
            "Fit UV Tile to the current selection adding a margin (margin value from pack and layout panel).", -1, -1);
  RegButton(JIXID_UV_TILE_FIT_MARGIN_ORIGIN_UI, NJixIds::MacroName(JIXID_UV_TILE_FIT_MARGIN_ORIGIN_UI),
            "UV Tile Fit Origin With Margin", "",
            "Move the mesh to the origin then fit the the UV tile to the current selection. A margin will be added "
            "(the margin value come from layout panel).",
            -1, -1);
  RegButton(JIXID_UV_TILE_RESET_UI, NJixIds::MacroName(JIXID_UV_TILE_RESET_UI), "UV Tile Reset", "",
            "Reset UV tile size and offset to normalized sizes (Default UV Square).", -1, -1);
  // UpdateFromData and the local accessors insist on finding a box3d under this name, so the entry
  // has to exist before either runs.
  Add("Box", NJIX::CRef(NJIX::VT_BOX3D));
}

CFeatureUVTile::~CFeatureUVTile() = default;

void CFeatureUVTile::UpdateFromData(const NJIX::CRef&)
{
  // The type is checked before the write, so an entry of another type raises an exception and is
  // not overwritten.
  const NJIX::CRef& local = GetRef("Box");
  if (!local || local->GetType() != NJIX::VT_BOX3D)
    throw NJIX::CExBadType("Box", NJIX::VT_BOX3D, local ? local->GetType() : NJIX::VT_NONE);
  SetRef("Box")->SetBox3D() = LibraryBox();
}

void CFeatureUVTile::OnCommandEvent(CCommandEvent& event)
{
  switch (event.id) {
  case JIXID_UV_TILE_FIT_UI: {
    const NJIX::CBox3D box = SelectionBox();
    // The fit takes only U and V from the selection; Z is set to run from 0 to 1, as the other
    // fits and the reset do.
    SetReferenceTileBox(NJIX::CVector3(box.GetXMin(), box.GetYMin(), 0.0),
                        NJIX::CVector3(box.GetXMax() - box.GetXMin(), box.GetYMax() - box.GetYMin(), 1.0));
    break;
  }
  case JIXID_UV_TILE_FIT_MARGIN_UI: {
    const NJIX::CBox3D tile = FittedTile(SelectionBox(), GetDefaultMarginSize());
    SetReferenceTileBox(NJIX::CVector3(tile.GetXMin(), tile.GetYMin(), 0.0),
                        NJIX::CVector3(tile.GetXMax() - tile.GetXMin(), tile.GetYMax() - tile.GetYMin(), 1.0));
    break;
  }
  case JIXID_UV_TILE_FIT_MARGIN_ORIGIN_UI:
    FitOrigin();
    break;
  case JIXID_UV_TILE_RESET_UI:
    SetReferenceTileBox(NJIX::CVector3(0, 0, 0), NJIX::CVector3(1, 1, 1));
    break;
  default:
    break;
  }
}

void CFeatureUVTile::FitOrigin()
{
  // The margin and the selection are read once and feed both the tile and the move, so the two
  // cannot disagree.
  const double margin = GetDefaultMarginSize();
  const NJIX::CBox3D selection = SelectionBox();
  const NJIX::CBox3D tile = OriginTile(selection, margin);
  // The tile starts at 0 in U and V, so its maxima are also its sizes.
  const NJIX::CVector3 size(tile.GetXMax(), tile.GetYMax(), 1.0);
  // This path does not go through SetReferenceTileBox, so it makes the check itself, and before
  // anything is queued: a refused tile must not leave the islands moved.
  if (!UsableSize(size)) {
    RefuseSize(size);
    return;
  }
  const bool selected = CApp::NonEmptySelection(CAppData::VIEWPORT_UV, false);
  NJIX::CTaskMoveParams move(NJIX::VP_ADDDEFAULT);
  // Whole islands move whatever primitive kind the edit mode has; OriginTile relies on that rigid
  // move to know the tile in advance.
  move.Add("PrimType", NJIX::CRef("Island"));
  move.Add("Geometrical", NJIX::CRef("Transform"));
  move.Add("Transform", NJIX::CRef(OriginMove(selection, margin)));
  move.Add("WorkingSet", NJIX::CRef(CApp::GetWorkingSetString(CAppData::VIEWPORT_UV, selected, selected)));
  const CTaskDataTreeChangeParam set = TileSet(tile);
  CApp& app = App();
  // The job may outlive this call, so the move and the set are captured by value; only the
  // application, which is no local object, is captured by reference.
  app.ExecuteBG([&app, move, set] {
    app.BGCommand(JIXID_CMD_MOVE, move, true);
    app.BGCommand(JIXID_CMD_SET, set, true);
  });
}

wxWindow* CFeatureUVTile::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                       const wxString& title)
{
  using namespace NWxFeatureControls;
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  const int border = GetBorder();
  auto* outer = new wxBoxSizer(wxHORIZONTAL);
  auto* inner = new wxBoxSizer(wxHORIZONTAL);
  // The sizer fills row by row, so the order of the cells below decides the layout: Tu and Su on
  // the first row, Tv and Sv on the second.
  auto* grid = new wxFlexGridSizer(2, 4, 2, 2);
  // Columns 1 and 3 hold the number fields and share the extra width; the label columns 0 and 2
  // keep their natural width.
  grid->AddGrowableCol(1, 1);
  grid->AddGrowableCol(3, 1);
  grid->AddGrowableRow(0, 1);
  grid->AddGrowableRow(1, 1);
  const struct {
    const char* text;
    JIXIDS id;
  } cells[] = {{"Tu", JIXID_UV_TILE_OFFSET_U_UI},
               {"Su", JIXID_UV_TILE_SIZE_U_UI},
               {"Tv", JIXID_UV_TILE_OFFSET_V_UI},
               {"Sv", JIXID_UV_TILE_SIZE_V_UI}};
  for (const auto& cell : cells) {
    grid->Add(new wxStaticText(window, wxID_ANY, cell.text), 0, wxALIGN_CENTER_VERTICAL, 0);
    grid->Add(CreateCtrlDouble(*this, window, cell.id, wxSize(100, -1), 0, " "), 1, wxEXPAND, 0);
  }
  inner->Add(grid, 1, wxEXPAND, 0);
  auto* fits = new wxBoxSizer(wxVERTICAL);
  // The button labelled "Fit" sends the id of the fit with margin; the plain fit has no button in
  // this window.
  fits->Add(CreateButton(*this, window, JIXID_UV_TILE_FIT_MARGIN_UI, "Fit", wxDefaultSize, 0), 1, wxEXPAND | wxBOTTOM,
            border);
  fits->Add(CreateButton(*this, window, JIXID_UV_TILE_FIT_MARGIN_ORIGIN_UI, "Fit Origin", wxDefaultSize, 0), 1,
            wxEXPAND, 0);
  inner->Add(fits, 0, wxEXPAND, 0);
  inner->Add(CreateButton(*this, window, JIXID_UV_TILE_RESET_UI, "Reset", wxDefaultSize, 0), 0, wxEXPAND | wxLEFT,
             border);
  outer->Add(inner, 1, wxEXPAND | wxALL, border);
  window->Bind(wxEVT_CLOSE_WINDOW, &CFeatureUVTile::OnCloseEvent, this);
  window->SetSizer(outer);
  outer->Fit(window);
  return window;
}

void CFeatureUVTile::OnCloseEvent(wxCloseEvent& event)
{
  // Refusing the event keeps the window when something calls Close() on it.
  event.Veto();
}
