#pragma once

#include "app/widgets/CFeaturePanel.h"
#include "lib/core/CBox3D.h"
#include "lib/core/CMatrix3.h"
#include "lib/core/CVector3.h"

#include <string>

class wxCloseEvent;

// The "UV Tile" panel (feature 349) and the program's access to the reference UV tile, the box
// "Lib.Mesh.RootGroup.TopoStable.Box" (x is U, y is V; the unit square by default) that packing,
// fitting, the grid, snapping and export take as the tile. The panel types its size and offset,
// fits it to the selection, moves the selection next to the origin and fits the tile around it,
// or resets it. Every change is an undoable set command. UI thread, but for the accessors'
// library form, which any thread may read while no command runs.
class CFeatureUVTile : public CFeaturePanel {
public:
  static constexpr const char* kBoxPath = "Lib.Mesh.RootGroup.TopoStable.Box";
  static constexpr const char* kMarginPath = "Lib.Mesh.RootGroup.TopoStable.Pack.MarginSize";

  // --- the reference tile. `local` true reads the panel's copy "Box" (as of its last refresh), false
  // the library's box. CExBadType when the value is no box3d.
  static NJIX::CBox3D GetReferenceTileBox(bool local);
  // Corner 0: (xmin, ymin, zmin).
  static NJIX::CVector3 GetReferenceTileOffset(bool local);
  // Extents: (xmax - xmin, ymax - ymin, zmax - zmin).
  static NJIX::CVector3 GetReferenceTileSize(bool local);
  // The root group's packing margin, in UV units; CExBadType when it is no double.
  static double GetDefaultMarginSize();
  // One pixel of the texture map in UV units: the library's tile extents over the map resolution
  // "Prefs.PackOptions.MapResolution", (u size / resolution, v size / resolution, 1). The pixel grid
  // of fit to grid, and the pixel unit of distribute space (x horizontally, y vertically).
  static NJIX::CVector3 GetMapPixelSize();
  // Queues the undoable, logged set of the tile box from `origin` to origin + size (unsorted). A U or
  // V size that is not above 0 would make every later division by the tile's extent fail: it is
  // refused with a box, nothing is queued, and the answer is false.
  static bool SetReferenceTileBox(const NJIX::CVector3& origin, const NJIX::CVector3& size);

  // --- the box arithmetic of the controls (no display needed)
  // The box after field `id` (166 U size, 167 V size, 168 U offset, 169 V offset) got `value`: a size
  // keeps the minimum, an offset keeps the extent. Other ids: the box unchanged.
  static NJIX::CBox3D EditedBox(const NJIX::CBox3D& box, JIXIDS id, double value);
  // The value field `id` shows for the box.
  static double FieldValue(const NJIX::CBox3D& box, JIXIDS id);
  // The tile that fits `selection` grown by `margin` on every side, z from 0 to 1; an offset within
  // 1e-7 of 0 becomes exactly 0.
  static NJIX::CBox3D FittedTile(const NJIX::CBox3D& selection, double margin);
  // Fit origin: the translation that puts the selection's low corner on (margin, margin), and the
  // tile from the origin around the moved selection and its margin.
  static NJIX::CMatrix3 OriginMove(const NJIX::CBox3D& selection, double margin);
  static NJIX::CBox3D OriginTile(const NJIX::CBox3D& selection, double margin);
  // The UV box of the active primitives of the edit mode's kind in the UV view's working set (all
  // visible ones when none is selected); the empty box with bounds 0 when there are none.
  static NJIX::CBox3D SelectionBox();

  // --- the feature
  // The arguments are not used.
  CFeatureUVTile(wxWindow* parent, int id);
  ~CFeatureUVTile() override;

  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  // Copies the library's tile into the local "Box".
  void UpdateFromData(const NJIX::CRef& data) override;
  // Fit (171), fit with margin (172), fit origin (170), reset (173); other ids are ignored.
  void OnCommandEvent(CCommandEvent& event) override;
  void OnCloseEvent(wxCloseEvent& event);

private:
  // Fit origin: what it needs is read here, on the UI thread; a background job then runs the move
  // and the tile's set one after the other, each waited for, reading nothing itself.
  void FitOrigin();
};
