#pragma once

#include "app/widgets/CFeaturePanel.h"
#include "lib/core/CVector3.h"

#include <string>

struct CCommandEvent;

// The texture multiplier panel: how many times the view texture (checkerboard, grid or user
// picture) repeats across the reference UV tile in U and V, and how the two factors are tied (the
// ratio mode). The factors and the mode live in the library's root island group, so a change is
// undoable and saved with the mesh; the panel keeps copies under its own node ("Tiling",
// "TileRatioMode", and "TileBox", the reference tile) that the views read while a command may be
// changing the library. UI thread only.
class CFeatureTextureMultiplier : public CFeaturePanel {
public:
  static constexpr const char* kTilingPath = "Lib.Mesh.RootGroup.TopoStable.Tiling";
  static constexpr const char* kRatioModePath = "Lib.Mesh.RootGroup.TopoStable.TileRatioMode";
  static constexpr const char* kTileBoxPath = "Lib.Mesh.RootGroup.TopoStable.Box";

  // What the ratio rules read besides the two new values.
  struct SRatioInputs {
    std::string mode = "1:1";
    NJIX::CVector3 current{1, 1, 1};
    // Extents of the reference tile.
    double tileU = 1.0;
    double tileV = 1.0;
    // "Vars.Viewport.TextureID": 2 is the user picture, whose size in pixels follows.
    int textureID = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;
  };

  CFeatureTextureMultiplier();

  // --- the ratio rules
  // The factors (U, V, 1) after U (uChanged) or V changed to the given value: "1:1" V follows U,
  // "Link" keeps the current U / V ratio (a V or a ratio of 0 counts as 1), "Free" takes both,
  // "Pic" makes the picture's pixels square on the tile (the tile's own ratio without a picture);
  // another mode gives (1, 1, 1).
  static NJIX::CVector3 ComputeTiling(const SRatioInputs& inputs, double u, double v, bool uChanged);
  // The same over the application's tree; CExBadType when the mode is not text.
  NJIX::CVector3 ComputeTiling(double u, double v, bool uChanged) const;
  // The factors the views use: the panel's copy (local) or the library's value. CExBadType when the
  // value is not a 3D vector; (1, 1, 1) for the copy when the panel is not registered.
  static NJIX::CVector3 GetTextureTiling(bool local);

  // --- feature
  // Copies the library's factors, mode and reference tile; the V field is enabled in "Link" and
  // "Free", whichever way the mode was set (a loaded mesh, a script, a button).
  void UpdateFromData(const NJIX::CRef& data) override;
  bool Skipable() override { return false; }
  // Ids 164 (U) and 165 (V): the factors the mode gives, written as one undoable set.
  void OnSpinDoubleEvent(CCommandEvent& event) override;
  // The ratio-mode radios, after their binder has queued the mode: "1:1" sets V to U, "Pic" applies
  // the picture's ratio, "Link" and "Free" enable the V field.
  void OnCommandEvent(CCommandEvent& event) override;
  // The "U & V" box: both fields and the four mode buttons in a row.
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;

private:
  // Posts the undoable set of the factors.
  static void WriteTiling(const NJIX::CVector3& tiling);
  static SRatioInputs ReadInputs();
};
