#pragma once

#include "app/widgets/CFeaturePanel.h"
#include "lib/core/CVector3.h"

#include <memory>

class CJIXGLWidget;
namespace NJIX {
class CBox2D;
}

// The grid and snap panel: a guide grid inside every UV tile of the UV view ("Prefs.Grid.*"), and
// the switches and distances with which moves in the UV view snap to the grid, to pixels or to
// island border vertices ("Vars.Viewport.Snap.*", read by the move when it starts). The grid is one
// GL widget of the panel, rebuilt only when the tiles, the visibility or the subdivisions changed.
// UI thread only.
class CFeatureGrid : public CFeaturePanel {
public:
  // The layer the grid is drawn in, and its pen.
  static constexpr unsigned kLayer = 3;

  CFeatureGrid();
  ~CFeatureGrid() override;

  // Rebuilds the grid when one of its inputs changed since the last build: the reference tile's
  // size and lower corner, "Prefs.Grid.Visible", the tile counts "Lib.Mesh.RootGroup.TopoStable.NU"
  // and "NV" (below 1: no tile, no line) and the two subdivisions.
  void UpdateFromData(const NJIX::CRef& data) override;
  bool Skipable() override { return false; }
  // Fills drawable `tileIndex` of the grid widget with the inner lines of one tile: a vertical line
  // every extent / subdivU from the lower U bound, a horizontal one every extent / subdivV, none on
  // the tile's border; a subdivision that is not above 0 gives no line. Needs the widget (a refresh
  // with the grid visible); does nothing without it.
  void AddSubGridWidget(unsigned tileIndex, const NJIX::CBox2D& tile, double subdivU, double subdivV);
  // Two framed parts: the subdivisions and "Show Grid"; the snap switches (grid, point, pixel), the
  // distance modes and their two fields.
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;

  // The grid widget; null while the grid is hidden.
  const CJIXGLWidget* GetGridWidget() const { return m_widget.get(); }
  // How many times the grid was built (a refresh with unchanged inputs builds nothing).
  unsigned GetBuildsNB() const { return m_builds; }

private:
  void ClearGrid();

  // The inputs of the last build.
  struct SCache {
    bool drawn = false;
    NJIX::CVector3 tileSize;
    NJIX::CVector3 tileOffset;
    int nu = 0;
    int nv = 0;
    bool visible = false;
    double subdivU = 0.0;
    double subdivV = 0.0;
  };
  std::unique_ptr<SCache> m_cache;
  std::unique_ptr<CJIXGLWidget> m_widget;
  unsigned m_builds = 0;
};
