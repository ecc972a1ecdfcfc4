#pragma once

#include "app/gl/CClosedSurface.h"
#include "app/gl/CDisplayMesh.h"
#include "app/gl/CFacesProxy.h"
#include "app/gl/CFacingClusters.h"
#include "app/gl/CGLCanvas.h"
#include "app/gl/CJIXGLWidgetBase.h"
#include "app/scripting/CFeature.h"
#include "lib/core/CBox3D.h"
#include "lib/core/CVector2.h"
#include "lib/core/CVector3.h"

#include <cstdint>
#include <memory>
#include <vector>

class CCommand;
class CGLCanvas;
class wxWindow;
namespace NJIX {
class CDataRepport;
}

// The feature that keeps the drawn mesh in step with the data: after every command it updates its
// display mesh from the command's change report, and while a task runs from the meshes and islands
// the task publishes. Its one GL widget draws the display lists in both views, per element mode,
// shading and working set, and draws element or island ids for picking.
class CFeatureMeshDisplay : public CFeature {
public:
  class CGLWidget : public CJIXGLWidgetBase {
  public:
    // Drawing layers 6, 10, 12 and 8; picking layer 6; no colour indexes of its own.
    CGLWidget();
    void DrawGL(CGLCanvas* canvas, unsigned layer) override;
    void DrawIndexedGL(CGLCanvas* canvas, unsigned layer) override;
    CDisplayMesh& GetDisplayMesh() { return m_mesh; }
    const CDisplayMesh& GetDisplayMesh() const { return m_mesh; }
    // The coarse copies of the faces a moving view draws, 3D or UV.
    CFacesProxy& GetFacesProxy(bool is3D) { return m_proxies[is3D ? 0 : 1]; }
    const CFacesProxy& GetFacesProxy(bool is3D) const { return m_proxies[is3D ? 0 : 1]; }
    // Moving frames drawn from a coarse copy so far.
    unsigned GetProxyFramesNB() const { return m_proxyFrames; }
    // Over shown faces, an island's wire (and in point mode its points) is left out where its
    // mean edge spans fewer pixels than this even at the island's point nearest the eye: such a
    // wire covers every pixel and shows nothing but its own colour. 0: always drawn.
    static constexpr double kMinWirePixels = 2.0;
    double minWirePixels = kMinWirePixels;
    // Island wires left out so far (one per island and frame).
    unsigned GetWiresLeftOutNB() const { return m_wiresLeftOut; }
    // Whether the faces of the whole mesh bound a closed surface, checked on big meshes only.
    CClosedSurface& GetClosedSurface() { return m_closed; }
    // 3D frames whose faces turned away from the eye were skipped so far.
    unsigned GetCulledFramesNB() const { return m_culledFrames; }
    // Where they are skipped, runs of faces that all turn away are left out before GL sees them.
    bool leaveOutTurnedAway = true;
    // Triangles so left out so far, over every frame.
    std::size_t GetTurnedAwayLeftOutNB() const { return m_turnedAwayLeftOut; }
    // The runs of an island's faces (tests).
    const CFacingClusters* GetFacingClusters(unsigned island) const
    {
      return island < m_facing.size() ? &m_facing[island] : nullptr;
    }
    // Whether the view's selection can be drawn over its finished mesh image with the same
    // pixels as in its place (CGLCanvas::SSelectionOverlay), and that drawing.
    bool SelectionApart(const CGLCanvas& canvas) const;
    void DrawSelection(CGLCanvas& canvas);

    // The islands the steps of the running drag changed, drawn apart (CGLCanvas::SMovingOverlay)
    // while the rest stays as it was: the drag's number and its moving islands (by island).
    struct SDrag {
      std::uint64_t id = 0;
      std::vector<char> moving;
      // Stepped when an island joins the moving ones or their colours or sizes change otherwise.
      std::uint64_t movingGeneration = 0;
      std::vector<std::uint64_t> movingStamps;
      // Stepped when an island that is not moving changed.
      std::uint64_t restGeneration = 0;
      std::vector<std::uint64_t> restStamps;
      // Whether the moving islands moved as one translation since the drag started, and by how
      // much.
      bool translated = false;
      NJIX::CVector2 translation;
      // The last steps that stepped movingGeneration: whether one only recoloured painted values
      // of the moving islands (a brush stroke under its map), and then the boxes of the
      // recoloured triangles in 3D and in UV, one pair per island recoloured.
      struct SStep {
        std::uint64_t generation = 0;
        bool recoloured = false;
        std::vector<NJIX::CBox3D> boxes3D;
        std::vector<NJIX::CBox3D> boxesUV;
      };
      static constexpr std::size_t kStepsKept = 64;
      std::vector<SStep> steps;
      // The moving islands' stamps but their map colours, and their map colours' revisions.
      std::vector<std::uint64_t> shapeStamps;
      std::vector<std::uint64_t> mapRevisions;
    };
    SDrag& SetDrag() { return m_drag; }
    const SDrag& GetDrag() const { return m_drag; }
    bool IsMoving(unsigned island) const { return island < m_drag.moving.size() && m_drag.moving[island] != 0; }
    // Whether the view draws the moving islands apart now, and what it shows then.
    bool MovingApart(const CGLCanvas& canvas, CGLCanvas::SMovingState& state) const;
    void DrawMoving(CGLCanvas& canvas);
    // Whether the moving islands as drawn at `drawnKey` (a moving key MovingApart gave) differ from
    // what they show now only by recoloured triangles, and the window rectangles that hold those
    // (CGLCanvas::SMovingOverlay::changedIn). The projection of the mesh layers current.
    bool MovingChangedIn(const CGLCanvas& canvas, const std::vector<double>& drawnKey,
                         std::vector<CGLCanvas::SWindowRect>& rects) const;

    // The island mask of a view's working-set flags: visible and flat (Flat), visible and not flat
    // (NotFlat), or visible.
    static unsigned IslandMask(unsigned workingSetFlags);
    // The texture matrix of the faces (column-major): texture coordinates scaled by factor / tile
    // extent per axis and shifted by minus the tile's lower corner, so that the texture repeats
    // `tiling` times across the reference tile.
    static void TextureMatrix(const NJIX::CVector3& tiling, const NJIX::CBox3D& tile, double matrix[16]);

  private:
    // Element mode, mask and shading of the view being drawn.
    struct SView {
      int elementMode = 2;
      unsigned mask = 8;
      unsigned modes = 9;
      bool faces = true;
      bool edges = true;
      bool textured = false;
      bool is3D = true;
      // The view is moving with a big mesh: faces only, the rest when the motion stops.
      bool facesOnly = false;
      const CGLCanvas* canvas = nullptr;
      // All islands, all but the moving ones, or the moving ones.
      int islands = 0;
      // Of the moving ones: all their layers, their faces, or what lies over those.
      int layers = 0;
    };
    // Whether everything the moving islands draw after their faces writes colours of its own,
    // whatever lies under it: opaque colours, no blending that reads what is there.
    bool OverFacesOpaque(const SView& view) const;
    // Whether island i is drawn in the view's pass.
    bool Drawn(const SView& view, unsigned island) const;
    // The list of every island drawn in the view's pass whose properties hold all bits of mask.
    void Display(const SView& view, unsigned list, unsigned modes, CDisplaySubMesh::COLOR_MAPS colours,
                 unsigned mask);
    // Blending widgets or smoothed marks in the mesh layers: drawing some islands later over the
    // others would change pixels other than their overlaps.
    bool OthersBlendOver(const CGLCanvas& canvas) const;
    SDrag m_drag;
    // The mean edge length and the box of an island's wire in one view's positions, as at a
    // revision of its positions.
    struct SWireScale {
      std::uint64_t revision = 0;
      unsigned count = 0;
      double meanEdge = 0.0;
      NJIX::CBox3D box;
    };
    // Whether island i's wire spans at least minWirePixels at its nearest point in the view.
    bool WireVisible(const SView& view, unsigned island);
    static SView ReadView(const CGLCanvas& canvas, bool picking);
    // What of a layer is drawn: what does not depend on the selection, the selection (the tints
    // of selected and highlighted islands and elements), or both in their order.
    enum EParts : unsigned { PARTS_BASE = 1, PARTS_SELECTION = 2, PARTS_ALL = 3 };
    void DrawLayer(const SView& view, unsigned layer, EParts parts);
    // Layer 6 in its drawing order: the faces in their map colours (or the coarse copy while
    // moving), the tints of selected and highlighted islands, the selected triangles, the wire,
    // the borders and points, the wires of selected and highlighted islands.
    void DrawMesh(const SView& view, const char* prefix, EParts parts);
    void BeginFaces(const SView& view, bool lighting);
    void EndFaces(const SView& view, bool lighting);
    // The faces to skip (GL_BACK or GL_FRONT), or 0: only in a still 3D view of a closed surface,
    // every island shown, seen from outside its box with no part of the box before the near plane.
    // Every face skipped then lies behind a face drawn: no pixel changes.
    unsigned FacesNotSeen(const SView& view);
    void DrawFaceColours(const SView& view, EParts parts);
    void DrawFaceTints(const SView& view, EParts parts);
    void DrawSelectedTriangles(const SView& view, EParts parts);
    void DrawWire(const SView& view, EParts parts);
    void DrawBordersAndPoints(const SView& view, const char* prefix, EParts parts);
    void DrawIslandWires(const SView& view, EParts parts);
    // The selected and highlighted islands' list drawn over in the selection colour and in white.
    void TintIslands(const SView& view, unsigned list, unsigned selectedAlpha, float highlightedAlpha);
    // Draws the faces of a moving view from the coarse copy; false when there is none to draw
    // (a small mesh, a textured view), and nothing was drawn then.
    bool DrawFacesProxy(const SView& view);

    CDisplayMesh m_mesh;
    CFacesProxy m_proxies[2];
    unsigned m_proxyFrames = 0;
    std::vector<SWireScale> m_wireScales[2];
    CClosedSurface m_closed;
    unsigned m_culledFrames = 0;
    bool m_culling = false;
    unsigned m_cullFace = 0;
    std::vector<CFacingClusters> m_facing;
    std::size_t m_turnedAwayLeftOut = 0;
    // Where the faces culled now are known to be: the eye in the positions of the 3D view and
    // which way the culled triangles turn to it; false when not known (draw every run).
    bool CulledTurning(CFacingClusters::SEye& eye, bool& skipFacing) const;
    unsigned m_wiresLeftOut = 0;
  };

  // Both arguments are ignored: the feature has no window.
  CFeatureMeshDisplay(wxWindow* parent, int id);
  ~CFeatureMeshDisplay() override;

  void UpdateFromData(const NJIX::CRef& data) override;

  CGLWidget& GetWidget() { return *m_widget; }
  CDisplayMesh& GetDisplayMesh() { return m_widget->GetDisplayMesh(); }
  // The display mesh of the application's mesh-display feature (id 364); null without one.
  static CDisplayMesh* Find(CFeature& root);
  // Makes both views draw the GL widgets of the feature tree under `root` and pick the library's
  // mesh (element counts, edge and triangle positions in each view's space, displayed triangles).
  static void ConnectViews(CFeature& root);
  // The owner name of the mesh's element ids in CGLWidgetIds.
  static constexpr const char* kIdOwner = "mesh elements";
  // Claims ids 0 .. (the largest element count of any mode) - 1 in CGLWidgetIds; when another
  // owner holds some of them, logs why once and builds every list again with the ids past the
  // granted part drawn as "no id". Called after every command.
  void ClaimElementIds();

private:
  // Marks the id images stale when the lists they show, the element mode or a working set changed;
  // the mesh images too unless `meshImages` is off.
  void KeepPickedViews(bool listsChanged, bool meshImages = true);
  // After a step of the running task: the islands it changed join the moving ones, drawn apart.
  // `namedBefore`: the stamps of the islands the report names, before the update.
  void NoteDragStep(const CCommand& step, const NJIX::CDataRepport& report,
                    const std::vector<std::uint64_t>& namedBefore);

  std::unique_ptr<CGLWidget> m_widget;
  // What the id images and the mesh images without the selection were drawn from.
  std::vector<std::uint64_t> m_pickStamps;
  std::vector<std::uint64_t> m_baseStamps;
  // What the id images were drawn with: element mode and the views' working sets.
  int m_pickElementMode = -1;
  unsigned m_pickFlags3D = ~0u;
  unsigned m_pickFlagsUV = ~0u;
};
