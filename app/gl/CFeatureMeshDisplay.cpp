#include "app/gl/CFeatureMeshDisplay.h"

#include "app/base/CAppData.h"
#include "app/base/CAppServices.h"
#include "app/commands/CCommand.h"
#include "app/commands/CCommandHandler.h"
#include "app/commands/CCommandSelect.h"
#include "app/gl/CFeatureColorDB.h"
#include "app/gl/CComposer.h"
#include "app/gl/CGLCanvas.h"
#include "app/gl/CGLWidgetIds.h"
#include "app/main/CApp.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTask.h"
#include "lib/pack/CTaskDeform.h"
#include "lib/islands/CSymPlane.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/core/NStageClock.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <typeinfo>

namespace {

using COLOR_MAPS = CDisplaySubMesh::COLOR_MAPS;
constexpr COLOR_MAPS kNoColours = CDisplaySubMesh::COLOR_NONE;

void Colour(const AppTools::CColour& c, unsigned alpha)
{
  glColor4ub(c.r, c.g, c.b, GLubyte(alpha));
}

// Blending switched off for opaque drawing, and back on when it was.
class BlendOff {
public:
  explicit BlendOff(bool off = true) : m_was(off && glIsEnabled(GL_BLEND))
  {
    if (m_was)
      glDisable(GL_BLEND);
  }
  void Restore() const
  {
    if (m_was)
      glEnable(GL_BLEND);
  }

private:
  bool m_was;
};

// Drawn apart, the selection goes where nothing drawn after its place in the mesh layers covers
// it: the mesh image marks in its stencil what it draws after each place of the selection (bit 1
// after the face tints, 2 after the points and island wires, 4 after the edges of layer 8, 8
// after layer 12), and each part of the selection is drawn only where its bit is clear.
void MarkFrom(unsigned bits)
{
  glEnable(GL_STENCIL_TEST);
  glStencilMask(0xFF);
  glStencilFunc(GL_ALWAYS, GLint(bits), 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
}

void Uncovered(unsigned bit)
{
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_EQUAL, 0, bit);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

bool VarsBool(const std::string& path)
{
  const NJIX::CVal& vars = CAppData::GetVars();
  return vars.Exists(path) && vars.Get(path).GetType() == NJIX::VT_BOOL && vars.GetBool(path);
}

// The texture factors and the reference tile the texture multiplier panel keeps for the views (its
// copies, refreshed after every command); none, without the panel: the texture maps once on the
// unit tile.
void ReadTextureTiling(NJIX::CVector3& tiling, NJIX::CBox3D& tile)
{
  tiling = NJIX::CVector3(1, 1, 1);
  tile = NJIX::CBox3D(0, 1, 0, 1, 0, 0);
  auto* root = dynamic_cast<CFeature*>(&CAppData::Current());
  const CFeature* multiplier = root != nullptr ? root->FindFeatRecursive(JIXID_CUSTOM_TEXTURE_MULTIPLIER_UI) : nullptr;
  if (multiplier == nullptr)
    return;
  if (multiplier->Exists("Tiling") && multiplier->Get("Tiling").GetType() == NJIX::VT_VECTOR3D)
    tiling = multiplier->GetVector3D("Tiling");
  if (multiplier->Exists("TileBox") && multiplier->Get("TileBox").GetType() == NJIX::VT_BOX3D)
    tile = multiplier->GetBox3D("TileBox");
}

// The running task's published node, shared with it: the task waits while the UI thread reads it. Read
// through Get, which steps no stamp.
NJIX::CVal& PublishedOutput(const NJIX::CVal& data)
{
  return const_cast<NJIX::CVal&>(data.Get("LibOutput"));
}

}

// --- the widget

void CFeatureMeshDisplay::CGLWidget::TextureMatrix(const NJIX::CVector3& tiling, const NJIX::CBox3D& tile,
                                                   double matrix[16])
{
  // A tile without extent on an axis keeps that axis's texture scale as it is.
  const double tileU = tile.GetXDim() > 0.0 ? tile.GetXDim() : 1.0;
  const double tileV = tile.GetYDim() > 0.0 ? tile.GetYDim() : 1.0;
  const double su = tiling.x / tileU, sv = tiling.y / tileV;
  for (int k = 0; k < 16; ++k)
    matrix[k] = k % 5 == 0 ? 1.0 : 0.0;
  matrix[0] = su;
  matrix[5] = sv;
  matrix[12] = -su * tile.GetXMin();
  matrix[13] = -sv * tile.GetYMin();
}

CFeatureMeshDisplay::CGLWidget::CGLWidget() : CJIXGLWidgetBase(6, 10, 12, 8)
{
  m_indexedLayerIDs = {6};
  // A view moves a smaller mesh faces only when its whole image is slow: a quarter of its
  // triangles draw in time.
  for (CFacesProxy& proxy : m_proxies)
    proxy.smallMeshShare = 4;
}

unsigned CFeatureMeshDisplay::CGLWidget::IslandMask(unsigned flags)
{
  if (flags & NJIX::IWS_FLAT)
    return CDisplaySubMesh::PROP_VISIBLE | CDisplaySubMesh::PROP_FLAT;
  if (flags & NJIX::IWS_NOTFLAT)
    return CDisplaySubMesh::PROP_VISIBLE | CDisplaySubMesh::PROP_NOT_FLAT;
  return CDisplaySubMesh::PROP_VISIBLE;
}

CFeatureMeshDisplay::CGLWidget::SView CFeatureMeshDisplay::CGLWidget::ReadView(const CGLCanvas& canvas, bool picking)
{
  SView view;
  view.is3D = canvas.Is3D();
  view.elementMode = CAppData::GetEditMode().GetElementMode();
  // A pick of another element kind than the edit mode's (the pointer's position on a triangle).
  if (picking && canvas.GetPickElementMode() >= 0)
    view.elementMode = canvas.GetPickElementMode();
  view.mask = IslandMask(
      CAppData::GetWorkingSetFlags(view.is3D ? CAppData::VIEWPORT_3D : CAppData::VIEWPORT_UV, false, false));
  view.modes = canvas.GetDisplayModes();
  view.faces = canvas.facesShown;
  view.edges = canvas.edgesShown;
  view.textured = canvas.textured;
  view.facesOnly = !picking && canvas.DrawsFacesOnly() && view.faces;
  view.canvas = &canvas;
  view.islands = picking ? CGLCanvas::ISLANDS_ALL : canvas.DrawnIslands();
  view.layers = picking ? CGLCanvas::LAYERS_ALL : canvas.MovingLayers();
  return view;
}

bool CFeatureMeshDisplay::CGLWidget::Drawn(const SView& view, unsigned island) const
{
  if (view.islands == CGLCanvas::ISLANDS_ALL)
    return true;
  return IsMoving(island) == (view.islands == CGLCanvas::ISLANDS_MOVING);
}

void CFeatureMeshDisplay::CGLWidget::Display(const SView& view, unsigned list, unsigned modes,
                                             CDisplaySubMesh::COLOR_MAPS colours, unsigned mask)
{
  if (view.islands == CGLCanvas::ISLANDS_ALL) {
    m_mesh.Display(list, modes, colours, mask);
    return;
  }
  const unsigned islands = m_mesh.GetSubMeshNB();
  for (unsigned i = 0; i < islands; ++i)
    if (Drawn(view, i))
      m_mesh.DisplaySubMesh(list, modes, colours, mask, i);
}

void CFeatureMeshDisplay::CGLWidget::DrawGL(CGLCanvas* canvas, unsigned layer)
{
  const SView view = ReadView(*canvas, false);
  // Drawn apart, the selection goes over the finished image instead (DrawSelection).
  const EParts parts = canvas->DrawsSelectionApart() ? PARTS_BASE : PARTS_ALL;
  if (view.facesOnly && layer != 6)
    return;
  DrawLayer(view, layer, parts);
}

void CFeatureMeshDisplay::CGLWidget::DrawLayer(const SView& view, unsigned layer, EParts parts)
{
  const int e = view.elementMode;
  const bool base = (parts & PARTS_BASE) != 0, selection = (parts & PARTS_SELECTION) != 0;
  switch (layer) {
  case 6:
    DrawMesh(view, view.is3D ? "Viewport.Viewport3D" : "Viewport.ViewportUV", parts);
    return;
  case 8:
    glLineWidth(1.0f);
    if (base)
      Display(view, 8, view.modes, CDisplaySubMesh::COLOR_STATE, view.mask);
    if (e == 1 && selection) {
      if (!base)
        Uncovered(4);
      glLineWidth(2.0f);
      Display(view, 5, view.modes, CDisplaySubMesh::COLOR_STATE, view.mask);
    }
    if (!selection)
      MarkFrom(7);
    return;
  case 10: {
    if (!base)
      return;
    glPointSize(6.0f);
    // Islands whose pin colours are all transparent would draw nothing visible.
    const unsigned islands = m_mesh.GetSubMeshNB();
    for (unsigned i = 0; i < islands; ++i) {
      CDisplaySubMesh& island = m_mesh.GetSubMesh(i);
      if (!Drawn(view, i))
        continue;
      if (island.PinsShown() && island.HasProperty(view.mask))
        island.Display(3, view.modes, CDisplaySubMesh::COLOR_MAP);
    }
    return;
  }
  case 12:
    if (e == 1 && selection && VarsBool("Viewport.SeeThrough")) {
      if (!base)
        Uncovered(8);
      glLineWidth(0.5f);
      Display(view, 5, view.modes, CDisplaySubMesh::COLOR_STATE, view.mask);
    }
    if (!selection)
      MarkFrom(15);
    return;
  default:
    return;
  }
}

bool CFeatureMeshDisplay::CGLWidget::OthersBlendOver(const CGLCanvas& canvas) const
{
  if (CComposer::SmoothingKept(canvas.GetComposer().antialiasMode, canvas.GetComposer().displayedTriangles))
    return true;
  for (const CJIXGLWidgetBase* widget : canvas.GetWidgets(6, CGLCanvas::kMeshImageLastLayer))
    if (widget != this && widget != &canvas.GetComposer() && widget->BlendsInCachedLayers(canvas))
      return true;
  return false;
}

bool CFeatureMeshDisplay::CGLWidget::MovingApart(const CGLCanvas& canvas, CGLCanvas::SMovingState& state) const
{
  if (m_drag.moving.empty() || m_drag.moving.size() != m_mesh.GetSubMeshNB() || OthersBlendOver(canvas))
    return false;
  const SView view = ReadView(canvas, false);
  if (view.facesOnly)
    return false;
  state.restKey = {double(m_drag.id), double(m_drag.restGeneration)};
  state.movingKey = {double(m_drag.id), double(m_drag.movingGeneration)};
  // Shifted, their image is laid over the rest where it is opaque: everything they draw must be
  // drawn over their own opaque faces. The 3D view's positions do not move.
  const AppTools::CColour& wire = !view.faces ? CFeatureColorDB::MeshWire
                                  : view.elementMode == 1 ? CFeatureColorDB::MeshWireOverPolysEdgeMode
                                                          : CFeatureColorDB::MeshWireOverPolys;
  state.translated = m_drag.translated && !view.is3D && view.faces && !view.textured && (!view.edges || wire.a == 255);
  state.translation = m_drag.translation;
  state.overFacesKept = !state.translated && OverFacesOpaque(view);
  return true;
}

bool CFeatureMeshDisplay::CGLWidget::OverFacesOpaque(const SView& view) const
{
  const AppTools::CColour& wire = !view.faces ? CFeatureColorDB::MeshWire
                                  : view.elementMode == 1 ? CFeatureColorDB::MeshWireOverPolysEdgeMode
                                                          : CFeatureColorDB::MeshWireOverPolys;
  if (view.edges && wire.a != 255)
    return false;
  // The island wires of selected and highlighted islands are translucent but in island mode's
  // selected colour.
  const bool islandWires = !view.faces || view.elementMode == 3;
  const unsigned islands = m_mesh.GetSubMeshNB();
  for (unsigned i = 0; i < islands; ++i) {
    if (!IsMoving(i))
      continue;
    const CDisplaySubMesh& island = m_mesh.GetSubMesh(i);
    if (island.PinsShown())
      return false;
    if (islandWires && (island.HasProperty(CDisplaySubMesh::PROP_HIGHLIGHTED) ||
                        (island.HasProperty(CDisplaySubMesh::PROP_SELECTED) && view.elementMode != 3)))
      return false;
    // The lists drawn in their state colours over the faces: selected edges and points, borders,
    // the edges of layer 8 and the marked points.
    for (const unsigned list : {5u, 6u, 7u, 8u, 9u}) {
      const std::vector<CVBO<unsigned>>& sets = island.GetList(list).GetColourSets();
      if (sets.size() <= unsigned(CDisplaySubMesh::COLOR_STATE))
        continue;
      for (const unsigned colour : sets[CDisplaySubMesh::COLOR_STATE])
        if ((colour >> 24) != 0xFFu)
          return false;
    }
  }
  return true;
}

namespace {

// The projection and viewport GL draws with now, and a window rectangle.
CDispPrimSet::SWindowClip CurrentClip(const CGLCanvas::SWindowRect& rect)
{
  CDispPrimSet::SWindowClip clip;
  double modelView[16], projection[16];
  glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  for (unsigned column = 0; column < 4; ++column)
    for (unsigned row = 0; row < 4; ++row) {
      double sum = 0.0;
      for (unsigned k = 0; k < 4; ++k)
        sum += projection[4 * k + row] * modelView[4 * column + k];
      clip.matrix[4 * column + row] = sum;
    }
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  for (unsigned k = 0; k < 4; ++k)
    clip.viewport[k] = viewport[k];
  clip.x0 = rect.x;
  clip.y0 = rect.y;
  clip.x1 = double(rect.x) + rect.width;
  clip.y1 = double(rect.y) + rect.height;
  GLint samples = 1, modes[2] = {0, 0};
  glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
  glGetIntegerv(GL_POLYGON_MODE, modes);
  clip.pixelCentres =
      samples == 0 && modes[0] == GL_FILL && modes[1] == GL_FILL && !glIsEnabled(GL_POLYGON_SMOOTH);
  return clip;
}

// The window pixels a box covers under the projection, two pixels wider each way, within the
// viewport; false when it covers none. A box reaching the eye's plane covers the whole viewport.
bool WindowRectOf(const NJIX::CBox3D& box, const CDispPrimSet::SWindowClip& clip, CGLCanvas::SWindowRect& rect)
{
  const double* m = clip.matrix;
  const double* v = clip.viewport;
  double xMin = HUGE_VAL, xMax = -HUGE_VAL, yMin = HUGE_VAL, yMax = -HUGE_VAL;
  bool whole = false;
  for (unsigned corner = 0; corner < 8 && !whole; ++corner) {
    const double x = (corner & 1) ? box.GetXMax() : box.GetXMin();
    const double y = (corner & 2) ? box.GetYMax() : box.GetYMin();
    const double z = (corner & 4) ? box.GetZMax() : box.GetZMin();
    const double w = m[3] * x + m[7] * y + m[11] * z + m[15];
    if (!(w > 1e-300)) {
      whole = true;
      break;
    }
    const double wx = v[0] + 0.5 * v[2] * (1.0 + (m[0] * x + m[4] * y + m[8] * z + m[12]) / w);
    const double wy = v[1] + 0.5 * v[3] * (1.0 + (m[1] * x + m[5] * y + m[9] * z + m[13]) / w);
    if (!std::isfinite(wx) || !std::isfinite(wy)) {
      whole = true;
      break;
    }
    xMin = std::min(xMin, wx);
    xMax = std::max(xMax, wx);
    yMin = std::min(yMin, wy);
    yMax = std::max(yMax, wy);
  }
  const double left = v[0], right = v[0] + v[2], bottom = v[1], top = v[1] + v[3];
  if (whole) {
    xMin = left;
    xMax = right;
    yMin = bottom;
    yMax = top;
  }
  const double x0 = std::max(left, std::floor(xMin) - 2.0), x1 = std::min(right, std::ceil(xMax) + 2.0);
  const double y0 = std::max(bottom, std::floor(yMin) - 2.0), y1 = std::min(top, std::ceil(yMax) + 2.0);
  if (!(x0 < x1) || !(y0 < y1))
    return false;
  rect = {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
  return true;
}

bool Overlap(const CGLCanvas::SWindowRect& a, const CGLCanvas::SWindowRect& b)
{
  return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

CGLCanvas::SWindowRect Union(const CGLCanvas::SWindowRect& a, const CGLCanvas::SWindowRect& b)
{
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

}

bool CFeatureMeshDisplay::CGLWidget::MovingChangedIn(const CGLCanvas& canvas, const std::vector<double>& drawnKey,
                                                    std::vector<CGLCanvas::SWindowRect>& rects) const
{
  rects.clear();
  if (drawnKey.size() != 2 || drawnKey[0] != double(m_drag.id) || m_drag.translated ||
      m_drag.moving.size() != m_mesh.GetSubMeshNB())
    return false;
  const std::uint64_t drawn = std::uint64_t(drawnKey[1]);
  if (drawn == m_drag.movingGeneration)
    return true;
  // Every step since must be known, and each only recoloured.
  if (drawn > m_drag.movingGeneration || m_drag.steps.empty() || m_drag.steps.front().generation > drawn + 1)
    return false;
  const CDispPrimSet::SWindowClip clip = CurrentClip(CGLCanvas::SWindowRect());
  for (const SDrag::SStep& step : m_drag.steps) {
    if (step.generation <= drawn)
      continue;
    if (!step.recoloured)
      return false;
    for (const NJIX::CBox3D& box : canvas.Is3D() ? step.boxes3D : step.boxesUV) {
      CGLCanvas::SWindowRect rect;
      if (WindowRectOf(box, clip, rect))
        rects.push_back(rect);
    }
  }
  // Rectangles that overlap are drawn as one; many are drawn as their bounds.
  constexpr std::size_t kMostRects = 8;
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t a = 0; a < rects.size() && !merged; ++a)
      for (std::size_t b = a + 1; b < rects.size() && !merged; ++b)
        if (Overlap(rects[a], rects[b])) {
          rects[a] = Union(rects[a], rects[b]);
          rects.erase(rects.begin() + std::ptrdiff_t(b));
          merged = true;
        }
  }
  if (rects.size() > kMostRects) {
    for (std::size_t k = 1; k < rects.size(); ++k)
      rects[0] = Union(rects[0], rects[k]);
    rects.resize(1);
  }
  return true;
}

void CFeatureMeshDisplay::CGLWidget::DrawMoving(CGLCanvas& canvas)
{
  const SView view = ReadView(canvas, false);
  // Drawn in part, each list draws only its primitives that reach the rectangle, found once per
  // list, positions and projection.
  struct SPart {
    const CDispPrimSet* set;
    bool uv;
    CDispPrimSet::SWindowClip clip;
    std::vector<unsigned> corners;
  };
  std::deque<SPart> parts;
  const CGLCanvas::SWindowRect* part = canvas.MovingPart();
  const auto filter = [&parts, part](const CDispPrimSet& set, unsigned modes) -> const std::vector<unsigned>* {
    const CDispPrimSet::SWindowClip clip = CurrentClip(*part);
    const bool uv = (modes & CDispPrimSet::DM_UVW) != 0;
    for (const SPart& known : parts)
      if (known.set == &set && known.uv == uv && std::memcmp(known.clip.matrix, clip.matrix, sizeof clip.matrix) == 0 &&
          std::memcmp(known.clip.viewport, clip.viewport, sizeof clip.viewport) == 0 &&
          known.clip.pixelCentres == clip.pixelCentres)
        return &known.corners;
    SPart& found = parts.emplace_back(SPart{&set, uv, clip, {}});
    set.CornersReaching(clip, modes, found.corners);
    return &found.corners;
  };
  // The filters never outlive this call.
  class CFilters {
  public:
    CFilters(CDisplayMesh& mesh, bool set) : m_mesh(mesh), m_set(set) {}
    CFilters(const CFilters&) = delete;
    CFilters& operator=(const CFilters&) = delete;
    ~CFilters()
    {
      if (m_set)
        for (unsigned i = 0; i < m_mesh.GetSubMeshNB(); ++i)
          m_mesh.GetSubMesh(i).SetDrawFilter({});
    }

  private:
    CDisplayMesh& m_mesh;
    bool m_set;
  };
  const CFilters filters(m_mesh, part != nullptr);
  if (part != nullptr)
    for (unsigned i = 0; i < m_mesh.GetSubMeshNB(); ++i)
      if (IsMoving(i))
        m_mesh.GetSubMesh(i).SetDrawFilter(filter);
  DrawLayer(view, 6, PARTS_ALL);
  if (view.layers == CGLCanvas::LAYERS_FACES)
    return;
  DrawLayer(view, 8, PARTS_ALL);
  // What the composer sets at layers 9 and 12 for the widgets there, as in the image.
  canvas.GetComposer().DrawGL(&canvas, 9);
  DrawLayer(view, 10, PARTS_ALL);
  canvas.GetComposer().DrawGL(&canvas, 12);
  DrawLayer(view, 12, PARTS_ALL);
}

bool CFeatureMeshDisplay::CGLWidget::SelectionApart(const CGLCanvas& canvas) const
{
  // Over the finished image the selection is drawn only where nothing drawn after its place covers
  // it (the stencil marks), over the same colours and depths as in its place. That is the same
  // picture when what covers it there covers it wholly: opaque marks, no smoothed fringes, no
  // translucent pins.
  if (CComposer::SmoothingKept(canvas.GetComposer().antialiasMode, canvas.GetComposer().displayedTriangles))
    return false;
  const SView view = ReadView(canvas, false);
  if (view.facesOnly)
    return false;
  const AppTools::CColour& wire = !view.faces ? CFeatureColorDB::MeshWire
                                  : view.elementMode == 1 ? CFeatureColorDB::MeshWireOverPolysEdgeMode
                                                          : CFeatureColorDB::MeshWireOverPolys;
  if (view.edges && wire.a != 255)
    return false;
  const unsigned islands = m_mesh.GetSubMeshNB();
  for (unsigned i = 0; i < islands; ++i)
    if (m_mesh.GetSubMesh(i).PinsShown())
      return false;
  // Nor may another widget of the mesh layers blend there.
  for (const CJIXGLWidgetBase* widget : canvas.GetWidgets(6, CGLCanvas::kMeshImageLastLayer))
    if (widget != this && widget != &canvas.GetComposer() && widget->BlendsInCachedLayers(canvas))
      return false;
  return true;
}

void CFeatureMeshDisplay::CGLWidget::DrawSelection(CGLCanvas& canvas)
{
  const SView view = ReadView(canvas, false);
  DrawLayer(view, 6, PARTS_SELECTION);
  DrawLayer(view, 8, PARTS_SELECTION);
  // Layer 12: no depth test.
  glDisable(GL_DEPTH_TEST);
  DrawLayer(view, 12, PARTS_SELECTION);
}

void CFeatureMeshDisplay::CGLWidget::DrawMesh(const SView& view, const char* prefix, EParts parts)
{
  if (view.layers != CGLCanvas::LAYERS_OVER_FACES) {
    const bool lighting = VarsBool(std::string(prefix) + ".Lighting");
    BeginFaces(view, lighting);
    if (view.faces) {
      DrawFaceColours(view, parts);
      if (view.facesOnly) {
        EndFaces(view, lighting);
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_POLYGON_OFFSET_FILL);
        return;
      }
      DrawFaceTints(view, parts);
    }
    EndFaces(view, lighting);
    DrawSelectedTriangles(view, parts);
  }
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_POLYGON_OFFSET_FILL);
  if (view.layers == CGLCanvas::LAYERS_FACES)
    return;
  DrawWire(view, parts);
  DrawBordersAndPoints(view, prefix, parts);
  DrawIslandWires(view, parts);
  if (!(parts & PARTS_SELECTION))
    MarkFrom(3);
}

void CFeatureMeshDisplay::CGLWidget::BeginFaces(const SView& view, bool lighting)
{
  glEnable(GL_POLYGON_OFFSET_FILL);
  glEnable(GL_COLOR_MATERIAL);
  if (lighting)
    glEnable(GL_LIGHTING);
  if (const unsigned cull = FacesNotSeen(view)) {
    glCullFace(cull);
    glEnable(GL_CULL_FACE);
    m_culling = true;
    m_cullFace = cull;
    ++m_culledFrames;
  }
  if (!view.textured)
    return;
  glEnable(GL_TEXTURE_2D);
  NJIX::CVector3 tiling;
  NJIX::CBox3D tile;
  ReadTextureTiling(tiling, tile);
  double matrix[16];
  TextureMatrix(tiling, tile, matrix);
  glMatrixMode(GL_TEXTURE);
  glLoadMatrixd(matrix);
  glMatrixMode(GL_MODELVIEW);
}

void CFeatureMeshDisplay::CGLWidget::EndFaces(const SView& view, bool lighting)
{
  if (view.textured) {
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_TEXTURE_2D);
  }
  if (lighting)
    glDisable(GL_LIGHTING);
  if (m_culling) {
    glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    m_culling = false;
  }
}

unsigned CFeatureMeshDisplay::CGLWidget::FacesNotSeen(const SView& view)
{
  if (!view.is3D || !view.faces || view.facesOnly)
    return 0;
  // A hidden island leaves a hole to look through.
  const unsigned islands = m_mesh.GetSubMeshNB();
  for (unsigned i = 0; i < islands; ++i)
    if (!m_mesh.GetSubMesh(i).HasProperty(view.mask))
      return 0;
  const CClosedSurface::EFacing facing = m_closed.Update(m_mesh);
  if (facing == CClosedSurface::OPEN)
    return 0;
  // Every corner of the box beyond the near plane: the eye is outside and the plane cuts nothing.
  double modelView[16], projection[16];
  glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  const std::vector<double>& box = m_closed.GetBox();
  for (unsigned corner = 0; corner < 8; ++corner) {
    const double p[4] = {box[(corner & 1) ? 3 : 0], box[(corner & 2) ? 4 : 1], box[(corner & 4) ? 5 : 2], 1.0};
    double eye[4], clip[4];
    for (unsigned r = 0; r < 4; ++r)
      eye[r] = modelView[r] * p[0] + modelView[4 + r] * p[1] + modelView[8 + r] * p[2] + modelView[12 + r] * p[3];
    for (unsigned r = 0; r < 4; ++r)
      clip[r] = projection[r] * eye[0] + projection[4 + r] * eye[1] + projection[8 + r] * eye[2] + projection[12 + r] * eye[3];
    if (!(clip[3] > 0.0) || !(clip[2] > -clip[3]))
      return 0;
  }
  // A mirroring model-view turns the triangles' winding on screen.
  const double det = modelView[0] * (modelView[5] * modelView[10] - modelView[9] * modelView[6]) -
                     modelView[4] * (modelView[1] * modelView[10] - modelView[9] * modelView[2]) +
                     modelView[8] * (modelView[1] * modelView[6] - modelView[5] * modelView[2]);
  if (!(std::fabs(det) > 0.0))
    return 0;
  const bool outward = (facing == CClosedSurface::OUTWARD) == (det > 0.0);
  return outward ? GL_BACK : GL_FRONT;
}

void CFeatureMeshDisplay::CGLWidget::DrawFaceColours(const SView& view, EParts parts)
{
  glColor3f(0.5f, 0.5f, 0.5f);
  if (!(parts & PARTS_BASE))
    return;
  // The map colours are opaque: blending them would change no pixel, and costs a read of every
  // covered pixel on software GL.
  const BlendOff opaque;
  if (!view.facesOnly || !DrawFacesProxy(view)) {
    const unsigned islands = m_mesh.GetSubMeshNB();
    CFacingClusters::SEye eye;
    bool skipFacing = false;
    const bool leaveOut = leaveOutTurnedAway && m_culling && CulledTurning(eye, skipFacing);
    if (leaveOut)
      m_facing.resize(islands);
    std::vector<CDispPrimSet::SCornerRun> runs;
    for (unsigned i = 0; i < islands; ++i) {
      CDisplaySubMesh& island = m_mesh.GetSubMesh(i);
      if (!Drawn(view, i))
        continue;
      const unsigned modes = island.HasProperty(CDisplaySubMesh::PROP_FLAT)
                                 ? (view.modes | CDispPrimSet::DM_TEXCOORDS)
                                 : (view.modes & ~unsigned(CDispPrimSet::DM_TEXCOORDS));
      if (!island.HasProperty(view.mask))
        continue;
      if (leaveOut) {
        m_facing[i].Update(island.GetList(1));
        if (m_facing[i].Runs(eye, skipFacing, runs)) {
          m_turnedAwayLeftOut += m_facing[i].GetLeftOutNB();
          island.DisplayRuns(1, modes, CDisplaySubMesh::COLOR_MAP, runs);
          continue;
        }
      }
      island.Display(1, modes, CDisplaySubMesh::COLOR_MAP);
    }
  }
  opaque.Restore();
}

bool CFeatureMeshDisplay::CGLWidget::CulledTurning(CFacingClusters::SEye& eye, bool& skipFacing) const
{
  double m[16], p[16];
  glGetDoublev(GL_MODELVIEW_MATRIX, m);
  glGetDoublev(GL_PROJECTION_MATRIX, p);
  GLint front = GL_CCW;
  glGetIntegerv(GL_FRONT_FACE, &front);
  // The eye at the origin of the eye's space looking down -z, or a parallel view along it.
  const bool perspective = p[3] == 0.0 && p[7] == 0.0 && p[11] < 0.0 && p[15] == 0.0;
  const bool parallel = p[3] == 0.0 && p[7] == 0.0 && p[11] == 0.0 && p[15] != 0.0;
  if (!perspective && !parallel)
    return false;
  // The model-view's linear part L (column-major) and its inverse by cofactors.
  const auto l = [&m](int r, int c) { return m[4 * c + r]; };
  const double det = l(0, 0) * (l(1, 1) * l(2, 2) - l(2, 1) * l(1, 2)) - l(0, 1) * (l(1, 0) * l(2, 2) - l(2, 0) * l(1, 2)) +
                     l(0, 2) * (l(1, 0) * l(2, 1) - l(2, 0) * l(1, 1));
  if (!(std::fabs(det) > 0.0) || !std::isfinite(det))
    return false;
  double inverse[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inverse[r][c] = (l(r1, c1) * l(r2, c2) - l(r1, c2) * l(r2, c1)) / det;
    }
  const double v[3] = {perspective ? -m[12] : 0.0, perspective ? -m[13] : 0.0, perspective ? -m[14] : 1.0};
  eye.x = inverse[0][0] * v[0] + inverse[0][1] * v[1] + inverse[0][2] * v[2];
  eye.y = inverse[1][0] * v[0] + inverse[1][1] * v[1] + inverse[1][2] * v[2];
  eye.z = inverse[2][0] * v[0] + inverse[2][1] * v[1] + inverse[2][2] * v[2];
  eye.w = perspective ? 1.0 : 0.0;
  // Counter-clockwise seen from the eye is counter-clockwise on the window unless the model-view
  // or the projection mirrors; the culled face is the front (as glFrontFace says) or the back.
  const bool mirrored = (det < 0.0) != (p[0] * p[5] < 0.0);
  const bool windowCCW = !mirrored;
  const bool frontIsCCW = front == GL_CCW;
  // Triangles counter-clockwise seen from the eye are front faces when windowCCW == frontIsCCW.
  const bool facingIsFront = windowCCW == frontIsCCW;
  skipFacing = m_cullFace == GL_FRONT ? facingIsFront : !facingIsFront;
  return m_cullFace == GL_FRONT || m_cullFace == GL_BACK;
}

void CFeatureMeshDisplay::CGLWidget::DrawFaceTints(const SView& view, EParts parts)
{
  const bool base = (parts & PARTS_BASE) != 0, selection = (parts & PARTS_SELECTION) != 0;
  if (!selection) {
    MarkFrom(1);
    return;
  }
  if (!base)
    Uncovered(1);
  const bool islandMode = view.elementMode == 3;
  TintIslands(view, 1, islandMode ? 127 : 51, islandMode ? 0.5f : 0.2f);
}

void CFeatureMeshDisplay::CGLWidget::TintIslands(const SView& view, unsigned list, unsigned selectedAlpha,
                                                 float highlightedAlpha)
{
  const unsigned islands = m_mesh.GetSubMeshNB();
  for (unsigned i = 0; i < islands; ++i) {
    CDisplaySubMesh& island = m_mesh.GetSubMesh(i);
    if (!Drawn(view, i) || !island.HasProperty(view.mask))
      continue;
    if (island.HasProperty(CDisplaySubMesh::PROP_SELECTED)) {
      Colour(CFeatureColorDB::Selected, selectedAlpha);
      island.Display(list, view.modes, kNoColours);
    }
    if (island.HasProperty(CDisplaySubMesh::PROP_HIGHLIGHTED)) {
      glColor4f(1.0f, 1.0f, 1.0f, highlightedAlpha);
      island.Display(list, view.modes, kNoColours);
    }
  }
}

void CFeatureMeshDisplay::CGLWidget::DrawSelectedTriangles(const SView& view, EParts parts)
{
  const bool base = (parts & PARTS_BASE) != 0, selection = (parts & PARTS_SELECTION) != 0;
  // Without faces the tints' place is here.
  if (!view.faces && !selection)
    MarkFrom(1);
  else if (!view.faces && !base)
    Uncovered(1);
  if (view.elementMode == 2 && selection)
    Display(view, 4, view.modes, CDisplaySubMesh::COLOR_STATE, view.mask);
}

void CFeatureMeshDisplay::CGLWidget::DrawWire(const SView& view, EParts parts)
{
  if (!view.edges || !(parts & PARTS_BASE))
    return;
  glLineWidth(1.0f);
  const AppTools::CColour& wire = !view.faces                ? CFeatureColorDB::MeshWire
                                  : view.elementMode == 1 ? CFeatureColorDB::MeshWireOverPolysEdgeMode
                                                          : CFeatureColorDB::MeshWireOverPolys;
  Colour(wire, wire.a);
  const BlendOff opaque(wire.a == 255);
  const unsigned islands = m_mesh.GetSubMeshNB();
  for (unsigned i = 0; i < islands; ++i)
    if (Drawn(view, i) && m_mesh.GetSubMesh(i).HasProperty(view.mask) && WireVisible(view, i))
      m_mesh.GetSubMesh(i).Display(2, view.modes, kNoColours);
  opaque.Restore();
}

void CFeatureMeshDisplay::CGLWidget::DrawBordersAndPoints(const SView& view, const char* prefix, EParts parts)
{
  const bool base = (parts & PARTS_BASE) != 0, selection = (parts & PARTS_SELECTION) != 0;
  const int e = view.elementMode;
  const unsigned m = view.mask, d = view.modes;
  glLineWidth(1.0f);
  if (base && VarsBool(std::string(prefix) + ".BordersOn"))
    Display(view, 7, d, CDisplaySubMesh::COLOR_STATE, m);
  if (e == 0 && base) {
    glPointSize(2.0f);
    glColor3f(0.2f, 0.2f, 0.2f);
    const unsigned islands = m_mesh.GetSubMeshNB();
    for (unsigned i = 0; i < islands; ++i)
      if (Drawn(view, i) && m_mesh.GetSubMesh(i).HasProperty(m) && WireVisible(view, i))
        m_mesh.GetSubMesh(i).Display(3, d, kNoColours);
  }
  glPointSize(4.0f);
  if (base)
    Display(view, 9, d, CDisplaySubMesh::COLOR_STATE, m);
  if (selection && !base)
    Uncovered(2);
  if (e == 0 && selection) {
    glPointSize(4.0f);
    Display(view, 6, d, CDisplaySubMesh::COLOR_STATE, m);
  }
}

void CFeatureMeshDisplay::CGLWidget::DrawIslandWires(const SView& view, EParts parts)
{
  const int e = view.elementMode;
  if ((view.faces && e != 3) || !(parts & PARTS_SELECTION))
    return;
  glLineWidth(1.0f);
  TintIslands(view, 2, e == 3 ? 255 : 127, 0.5f);
}

bool CFeatureMeshDisplay::CGLWidget::WireVisible(const SView& view, unsigned island)
{
  // Without faces the wire is all there is.
  if (!view.faces || !(minWirePixels > 0.0) || view.canvas == nullptr)
    return true;
  std::vector<SWireScale>& scales = m_wireScales[view.is3D ? 0 : 1];
  if (scales.size() != m_mesh.GetSubMeshNB())
    scales.assign(m_mesh.GetSubMeshNB(), SWireScale());
  const CDispPrimSet& wire = m_mesh.GetSubMesh(island).GetList(2);
  const CVBO<float>& p = view.is3D ? wire.GetXYZ() : wire.GetUVW();
  const std::size_t count = wire.GetPrimNB();
  const unsigned edges = (wire.IsIndexed() ? wire.GetIndices().size() == 2 * count : p.size() >= 6 * count)
                             ? wire.GetPrimNB()
                             : 0;
  SWireScale& scale = scales[island];
  // Revisions come from one rising counter: the later of the two moves whenever either does.
  const std::uint64_t revision =
      std::max(view.is3D ? wire.GetXYZRevision() : wire.GetUVWRevision(), wire.GetIndicesRevision());
  if (scale.revision != revision || scale.count != edges) {
    // From a sample of at most some thousands of edges: the wire of a million edges is only
    // measured, not walked.
    scale = SWireScale();
    scale.revision = revision;
    scale.count = edges;
    const unsigned step = std::max(1u, edges / 4096);
    double sum = 0.0;
    unsigned sampled = 0;
    for (unsigned k = 0; k < edges; k += step) {
      const std::size_t u = 3 * std::size_t(wire.CornerVertex(2 * std::size_t(k)));
      const std::size_t w = 3 * std::size_t(wire.CornerVertex(2 * std::size_t(k) + 1));
      if (u + 2 >= p.size() || w + 2 >= p.size())
        continue;
      ++sampled;
      const NJIX::CVector3 a(p[unsigned(u)], p[unsigned(u + 1)], p[unsigned(u + 2)]);
      const NJIX::CVector3 b(p[unsigned(w)], p[unsigned(w + 1)], p[unsigned(w + 2)]);
      sum += (b - a).Norm();
      scale.box.Grow(a);
      scale.box.Grow(b);
    }
    scale.meanEdge = sampled > 0 ? sum / sampled : 0.0;
  }
  if (scale.count == 0)
    return true;
  // The box's point nearest the eye shows the island's largest edges.
  const CCamera& camera = view.canvas->GetCamera();
  const NJIX::CVector3 eye = camera.CameraPosition();
  const NJIX::CVector3 nearest(std::clamp(eye.x, scale.box.GetXMin(), scale.box.GetXMax()),
                               std::clamp(eye.y, scale.box.GetYMin(), scale.box.GetYMax()),
                               std::clamp(eye.z, scale.box.GetZMin(), scale.box.GetZMax()));
  // At or before the near plane the edges may be any size.
  if ((nearest - eye).Norm() <= camera.ClipPlane(true))
    return true;
  const wxSize size = view.canvas->GetPixelSize();
  const double pixel = camera.PixelSize(nearest, size.x, size.y);
  if (!(pixel > 0.0) || scale.meanEdge >= minWirePixels * pixel)
    return true;
  ++m_wiresLeftOut;
  return false;
}

bool CFeatureMeshDisplay::CGLWidget::DrawFacesProxy(const SView& view)
{
  // The copy has no texture coordinates: a textured view draws its faces whole.
  if (view.textured)
    return false;
  CFacesProxy& proxy = m_proxies[view.is3D ? 0 : 1];
  if (!proxy.Update(m_mesh, !view.is3D))
    return false;
  const unsigned islands = m_mesh.GetSubMeshNB();
  for (unsigned i = 0; i < islands; ++i)
    if (m_mesh.GetSubMesh(i).HasProperty(view.mask))
      proxy.Display(i, view.modes);
  ++m_proxyFrames;
  return true;
}

void CFeatureMeshDisplay::CGLWidget::DrawIndexedGL(CGLCanvas* canvas, unsigned)
{
  const SView view = ReadView(*canvas, true);
  const unsigned m = view.mask, d = view.modes;
  glLineWidth(1.0f);
  glPointSize(1.0f);
  // Faces in the colour of "no id" hide the edges and points behind them.
  const auto occluder = [&] {
    if (!view.faces)
      return;
    // Pushed back by a depth unit too: faces seen head-on (the flat UV view) have no slope to be
    // offset by, and would hide the edges lying in them.
    glPushAttrib(GL_POLYGON_BIT);
    glPolygonOffset(1.0f, 1.0f);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glColor4ub(255, 255, 255, 0);
    m_mesh.Display(1, d, kNoColours, m);
    glPopAttrib();
  };
  switch (view.elementMode) {
  case 1:
    occluder();
    m_mesh.Display(2, d, CDisplaySubMesh::COLOR_IDS, m);
    return;
  case 0:
    occluder();
    m_mesh.Display(3, d, CDisplaySubMesh::COLOR_IDS, m);
    return;
  case 2:
    glEnable(GL_POLYGON_OFFSET_FILL);
    m_mesh.Display(1, d, CDisplaySubMesh::COLOR_IDS, m);
    glDisable(GL_POLYGON_OFFSET_FILL);
    return;
  case 3: {
    const unsigned islands = m_mesh.GetSubMeshNB();
    for (unsigned i = 0; i < islands; ++i) {
      const unsigned c = CDisplaySubMesh::IdColour(i);
      glColor3ub(GLubyte(c & 0xFF), GLubyte((c >> 8) & 0xFF), GLubyte((c >> 16) & 0xFF));
      m_mesh.DisplaySubMesh(1, d, kNoColours, m, i);
    }
    glDisable(GL_DEPTH_TEST);
    return;
  }
  default:
    return;
  }
}

// --- the feature

namespace {

// What the id images and the mesh images without the selection show of the lists: the display
// properties of the islands and the lists.
constexpr unsigned kPickProperties =
    CDisplaySubMesh::PROP_VISIBLE | CDisplaySubMesh::PROP_FLAT | CDisplaySubMesh::PROP_NOT_FLAT;
constexpr unsigned kPickLists = 1u << 1 | 1u << 2 | 1u << 3;
constexpr unsigned kBaseProperties = ~unsigned(CDisplaySubMesh::PROP_SELECTED | CDisplaySubMesh::PROP_HIGHLIGHTED);
constexpr unsigned kBaseLists = ~(1u << 4 | 1u << 5 | 1u << 6);

// The stamps of those lists and properties: the islands' generation, then per island the
// properties and every array revision of the lists.
std::vector<std::uint64_t> Stamps(const CDisplayMesh& mesh, unsigned properties, unsigned lists)
{
  std::vector<std::uint64_t> stamps = {mesh.GetIslandsGeneration(), mesh.GetSubMeshNB()};
  for (unsigned i = 0; i < mesh.GetSubMeshNB(); ++i) {
    const CDisplaySubMesh& island = mesh.GetSubMesh(i);
    stamps.push_back(island.GetProperties() & properties);
    for (unsigned list = 0; list < CDisplaySubMesh::kListsNB; ++list) {
      if (!(lists & (1u << list)))
        continue;
      const CDispPrimSet& set = island.GetList(list);
      stamps.insert(stamps.end(), {set.GetXYZRevision(), set.GetUVWRevision(), set.GetNormalsRevision(),
                                   std::uint64_t(std::uint32_t(set.GetChangeCounter())), set.GetColourSetRevision(0),
                                   set.GetColourSetRevision(1), set.GetColourSetRevision(2),
                                   set.GetIndicesRevision()});
    }
  }
  return stamps;
}

}

CFeatureMeshDisplay::CFeatureMeshDisplay(wxWindow*, int) : m_widget(std::make_unique<CGLWidget>())
{
  SetLabel("Mesh Display");
  m_glWidgets.push_back(m_widget.get());
}

CFeatureMeshDisplay::~CFeatureMeshDisplay()
{
  m_glWidgets.clear();
}

CDisplayMesh* CFeatureMeshDisplay::Find(CFeature& root)
{
  CFeature* feature = root.FindFeatRecursive(JIXID_CUSTOM_MESH_DISPLAY_UI);
  auto* display = dynamic_cast<CFeatureMeshDisplay*>(feature);
  return display != nullptr ? &display->GetDisplayMesh() : nullptr;
}

namespace {

// Whether a deform step moves whole islands by the translation of its transform, and which.
bool TranslatesIslands(const CCommand& step, NJIX::CVector2& translation)
{
  const NJIX::CRef data = step.GetUpdateData();
  if (!data || data->GetType() != NJIX::VT_MATRIX3D)
    return false;
  const auto* deform = dynamic_cast<const NJIX::CTaskDeform*>(CAppData::GetLib().SetTask());
  if (deform == nullptr)
    return false;
  const NJIX::CTaskDeformParams& params = deform->GetParams();
  if (!params.Exists("PrimType") || params.GetString("PrimType") != "Island" || params.Enabled("BrushStroke") ||
      params.Enabled("ResetIslandScale") || params.Exists("Proportional") || params.Exists("Optimize") ||
      params.Exists("Operation"))
    return false;
  // A mirrored twin moves the other way.
  if (std::as_const(CAppData::GetLib().GetMultiMesh()).GetAs<NJIX::CSymPlane>("SymPlane").Enabled())
    return false;
  const NJIX::CTransform2 t(data->GetMatrix3D());
  const NJIX::CMatrix2& m = t.GetMatrix();
  if (m(0, 0) != 1.0 || m(0, 1) != 0.0 || m(1, 0) != 0.0 || m(1, 1) != 1.0)
    return false;
  translation = t.GetTranslation();
  return true;
}

// The stamps of every island's lists and properties where `keep` says, without the UV positions
// when `withUVW` is off.
// The islands a report names, as a mask over `islands`.
std::vector<char> Named(const NJIX::CDataRepport& report, unsigned islands)
{
  std::vector<char> named(islands, 0);
  for (const auto& entry : report.SubMeshRepports)
    if (entry.first < islands)
      named[entry.first] = 1;
  return named;
}

std::vector<std::uint64_t> IslandStamps(const CDisplayMesh& mesh, const std::vector<char>& moving, bool ofMoving,
                                        bool withUVW, bool withMapColours = true)
{
  std::vector<std::uint64_t> stamps = {mesh.GetIslandsGeneration(), mesh.GetSubMeshNB()};
  for (unsigned i = 0; i < mesh.GetSubMeshNB(); ++i) {
    if ((i < moving.size() && moving[i] != 0) != ofMoving)
      continue;
    const CDisplaySubMesh& island = mesh.GetSubMesh(i);
    stamps.push_back(island.GetProperties());
    for (unsigned list = 0; list < CDisplaySubMesh::kListsNB; ++list) {
      const CDispPrimSet& set = island.GetList(list);
      const bool mapColours = withMapColours || list != 1;
      stamps.insert(stamps.end(), {set.GetXYZRevision(), withUVW ? set.GetUVWRevision() : 0, set.GetNormalsRevision(),
                                   std::uint64_t(std::uint32_t(set.GetChangeCounter())), set.GetColourSetRevision(0),
                                   set.GetColourSetRevision(1), mapColours ? set.GetColourSetRevision(2) : 0,
                                   set.GetIndicesRevision()});
    }
  }
  return stamps;
}

// The box of list 1's triangles at those positions, in 3D or UV.
NJIX::CBox3D TrianglesBox(const CDispPrimSet& faces, const std::vector<unsigned>& triangles, bool uv)
{
  NJIX::CBox3D box;
  const CVBO<float>& p = uv ? faces.GetUVW() : faces.GetXYZ();
  const std::size_t corners = faces.IsIndexed() ? faces.GetIndices().size() : p.size() / 3;
  for (const unsigned t : triangles)
    for (std::size_t c = 3 * std::size_t(t), end = c + 3; c < end && end <= corners; ++c) {
      const std::size_t at = 3 * std::size_t(faces.CornerVertex(c));
      if (at + 2 < p.size())
        box.Grow(p[at], p[at + 1], p[at + 2]);
    }
  return box;
}

}

void CFeatureMeshDisplay::UpdateFromData(const NJIX::CRef& data)
{
  CDisplayMesh& mesh = GetDisplayMesh();
  const unsigned updates = mesh.GetUpdatesNB();
  struct SNewLists {
    const CDisplayMesh& mesh;
    const unsigned generation = mesh.GetIslandsGeneration();
    ~SNewLists()
    {
      if (mesh.GetIslandsGeneration() != generation)
        CGLCanvas::HandBackAfterNextPaints();
    }
  } newLists{mesh};
  if (data && data->GetType() == NJIX::VT_TABLE && data->Exists("LibOutputName")) {
    const std::string name = data->GetString("LibOutputName");
    if (name == "Mesh") {
      auto& published = dynamic_cast<NJIX::CMultiMeshUV&>(PublishedOutput(*data));
      NJIX::CDataRepport report;
      report.TaskDataType = NJIX::TASKDATA_MESH;
      for (unsigned i = 0; i < published.GetSubMeshsNB(); ++i)
        report.SetSubMeshRepport(i).SetAllNew();
      mesh.UpdateFromRepport(published, report);
    } else if (name == "SubMesh") {
      auto& island = dynamic_cast<NJIX::CSubMesh&>(PublishedOutput(*data));
      NJIX::CSubMeshPropRepport report;
      report.SetAllNew();
      CCustomColorMapper mapper;
      mapper.SetColorMapID(
          CCustomColorMapper::CUSTOM_COLOR_MAPS(CAppData::GetVars().GetInt("Viewport.ColorMapIDDisplayed")),
          island.GetMeshUV());
      mesh.GetSubMesh(island.GetID()).UpdateFromRepport(island, report, mapper);
      CGLCanvas::InvalidateIdImages();
    }
  } else {
    NJIX::CDataRepport report;
    bool selecting = false;
    const CCommand* step = nullptr;
    NJIX::CRef current;
    if (auto* app = dynamic_cast<CApp*>(&CAppData::Current())) {
      current = app->GetHandler().GetCurrentCommand();
      if (CCommand* command = current ? CCommand::FromTask(current.Ptr()) : nullptr) {
        report = command->GetReport();
        selecting = dynamic_cast<CCommandSelect*>(command) != nullptr;
        if (command->GetMode() == CCommand::LIB_TASK_UPDATE)
          step = command;
      }
    }
    // Moved by a translation since the drag started, as at the last step, the moving islands keep
    // their shapes: their stretch and map colours stay.
    NJIX::CVector2 translation;
    const CGLWidget::SDrag& drag = m_widget->GetDrag();
    if (step != nullptr && drag.translated && drag.moving.size() == mesh.GetSubMeshNB() &&
        TranslatesIslands(*step, translation))
      mesh.KeepShapesInNextUpdate(drag.moving);
    const std::vector<std::uint64_t> namedBefore =
      step != nullptr ? IslandStamps(mesh, Named(report, mesh.GetSubMeshNB()), true, true) : std::vector<std::uint64_t>();
    NJIX::NStageClock::Mark("display lists");
    mesh.UpdateFromRepport(CAppData::GetLib().GetMultiMesh(), report);
    NJIX::NStageClock::Mark("display lists: built");
    const unsigned claimsBefore = CDisplaySubMesh::idLimit;
    ClaimElementIds();
    if (step != nullptr && claimsBefore == CDisplaySubMesh::idLimit) {
      NoteDragStep(*step, report, namedBefore);
      return;
    }
    m_widget->SetDrag().moving.clear();
    // The id images show the lists of positions and ids and the islands shown, in the element
    // mode and working sets; the mesh images all lists but the selection's. A selection leaves
    // everything else of the cached layers as it was; any other command may change some of it
    // (settings, colours, the grid).
    const std::vector<std::uint64_t> pickStamps = Stamps(mesh, kPickProperties, kPickLists);
    const std::vector<std::uint64_t> baseStamps = Stamps(mesh, kBaseProperties, kBaseLists);
    const bool pickChanged = pickStamps != m_pickStamps;
    const bool baseChanged = baseStamps != m_baseStamps;
    m_pickStamps = pickStamps;
    m_baseStamps = baseStamps;
    KeepPickedViews(pickChanged);
    if (!selecting || baseChanged)
      CGLCanvas::InvalidateMeshImages();
    CGLCanvas::InvalidateSelectionOverlays();
    return;
  }
  KeepPickedViews(mesh.GetUpdatesNB() != updates);
  CGLCanvas::InvalidateMeshImages();
  CGLCanvas::InvalidateSelectionOverlays();
}

void CFeatureMeshDisplay::NoteDragStep(const CCommand& step, const NJIX::CDataRepport& report,
                                       const std::vector<std::uint64_t>& namedBefore)
{
  CDisplayMesh& mesh = GetDisplayMesh();
  CGLWidget::SDrag& drag = m_widget->SetDrag();
  if (drag.moving.size() != mesh.GetSubMeshNB()) {
    // The first step of a drag: what it changes moves, the rest is drawn once without it.
    static std::uint64_t drags = 0;
    drag = CGLWidget::SDrag();
    drag.id = ++drags;
    drag.moving.assign(mesh.GetSubMeshNB(), 0);
  }
  bool joined = false;
  // Islands whose lists the step left as they were (a map painted that the colours do not show)
  // stay in the kept image.
  const bool drawnAgain = IslandStamps(mesh, Named(report, mesh.GetSubMeshNB()), true, true) != namedBefore;
  for (const auto& entry : report.SubMeshRepports)
    if (drawnAgain && entry.first < drag.moving.size() && drag.moving[entry.first] == 0) {
      drag.moving[entry.first] = 1;
      joined = true;
    }
  drag.translated = TranslatesIslands(step, drag.translation);
  std::vector<std::uint64_t> rest = IslandStamps(mesh, drag.moving, false, true);
  if (joined || rest != drag.restStamps) {
    drag.restStamps = std::move(rest);
    ++drag.restGeneration;
  }
  // Translated, the moving islands' image stays while only their positions change.
  std::vector<std::uint64_t> moving = IslandStamps(mesh, drag.moving, true, !drag.translated);
  const std::uint64_t generation = drag.movingGeneration;
  if (joined || moving != drag.movingStamps) {
    drag.movingStamps = std::move(moving);
    ++drag.movingGeneration;
  }
  // Whether the step only recoloured triangles of the moving islands, and where.
  std::vector<std::uint64_t> shape = IslandStamps(mesh, drag.moving, true, !drag.translated, false);
  std::vector<std::uint64_t> mapRevisions(mesh.GetSubMeshNB(), 0);
  for (unsigned i = 0; i < mesh.GetSubMeshNB(); ++i)
    if (drag.moving[i] != 0)
      mapRevisions[i] = mesh.GetSubMesh(i).GetList(1).GetColourSetRevision(CDisplaySubMesh::COLOR_MAP);
  if (drag.movingGeneration != generation) {
    CGLWidget::SDrag::SStep done;
    done.generation = drag.movingGeneration;
    done.recoloured = !joined && !drag.translated && shape == drag.shapeStamps &&
                      drag.mapRevisions.size() == mapRevisions.size();
    for (unsigned i = 0; done.recoloured && i < mesh.GetSubMeshNB(); ++i) {
      if (mapRevisions[i] == drag.mapRevisions[i])
        continue;
      const CDisplaySubMesh& island = mesh.GetSubMesh(i);
      const CDisplaySubMesh::SRecoloured& recoloured = island.GetRecoloured();
      done.recoloured = recoloured.from == drag.mapRevisions[i] && recoloured.to == mapRevisions[i];
      if (done.recoloured && !recoloured.triangles.empty()) {
        done.boxes3D.push_back(TrianglesBox(island.GetList(1), recoloured.triangles, false));
        done.boxesUV.push_back(TrianglesBox(island.GetList(1), recoloured.triangles, true));
      }
    }
    if (!done.recoloured) {
      done.boxes3D.clear();
      done.boxesUV.clear();
    }
    drag.steps.push_back(std::move(done));
    if (drag.steps.size() > CGLWidget::SDrag::kStepsKept)
      drag.steps.erase(drag.steps.begin());
  }
  drag.shapeStamps = std::move(shape);
  drag.mapRevisions = std::move(mapRevisions);
  const std::vector<std::uint64_t> pickStamps = Stamps(mesh, kPickProperties, kPickLists);
  const bool pickChanged = pickStamps != m_pickStamps;
  m_pickStamps = pickStamps;
  m_baseStamps = Stamps(mesh, kBaseProperties, kBaseLists);
  KeepPickedViews(pickChanged, false);
  CGLCanvas::InvalidateMovingIslands();
}

void CFeatureMeshDisplay::KeepPickedViews(bool listsChanged, bool meshImages)
{
  // The id images show the lists, the element mode and the working sets: a change of any of them
  // draws them again at the next pick.
  const int elementMode = CAppData::GetEditMode().GetElementMode();
  const unsigned flags3D = CAppData::GetWorkingSetFlags(CAppData::VIEWPORT_3D, false, false);
  const unsigned flagsUV = CAppData::GetWorkingSetFlags(CAppData::VIEWPORT_UV, false, false);
  if (listsChanged || elementMode != m_pickElementMode || flags3D != m_pickFlags3D || flagsUV != m_pickFlagsUV) {
    if (meshImages)
      CGLCanvas::InvalidateIdImages();
    else
      CGLCanvas::InvalidateIdImagesOnly();
  }
  m_pickElementMode = elementMode;
  m_pickFlags3D = flags3D;
  m_pickFlagsUV = flagsUV;
}

void CFeatureMeshDisplay::ClaimElementIds()
{
  NJIX::CMultiMeshUV& multiMesh = CAppData::GetLib().GetMultiMesh();
  const std::uint64_t count = std::max({std::uint64_t(multiMesh.GetVertsNB()), std::uint64_t(multiMesh.GetEdgesNB()),
                                        std::uint64_t(multiMesh.GetTrisNB()), std::uint64_t(multiMesh.GetSubMeshsNB())});
  const CGLWidgetIds::SClaim claim = CGLWidgetIds::Get().Claim(kIdOwner, 0, count);
  if (claim.newRefusal)
    if (auto* app = dynamic_cast<CApp*>(&CAppData::Current()))
      app->LogW(claim.message);
  const std::uint32_t limit = claim.granted < count ? std::uint32_t(claim.granted) : 0xFFFFFFu;
  if (limit == CDisplaySubMesh::idLimit)
    return;
  // The id colours of every list change: all of them are built again.
  CDisplaySubMesh::idLimit = limit;
  NJIX::CDataRepport all;
  all.TaskDataType = NJIX::TASKDATA_MESH;
  for (unsigned i = 0; i < multiMesh.GetSubMeshsNB(); ++i)
    all.SetSubMeshRepport(i).SetAllNew();
  GetDisplayMesh().UpdateFromRepport(multiMesh, all);
  CGLCanvas::InvalidateIdImages();
}

void CFeatureMeshDisplay::ConnectViews(CFeature& root)
{
  CFeature* tree = &root;
  CGLCanvas::SetWidgetCollector(
      [tree](CGLCanvas& canvas, bool indexed) { canvas.CollectGLWidgetsFromFeatureTree(tree, indexed); });
  const auto mesh = [] { return &CAppData::GetLib().GetMultiMesh(); };
  const auto position = [](const CGLCanvas& canvas, const NJIX::CVertexUV& v) {
    return canvas.Is3D() ? v.Get3D() : v.GetUVW();
  };
  CGLCanvas::SMeshPicking picking;
  picking.count = [mesh](int mode) -> std::uint64_t {
    const NJIX::CMultiMeshUV& m = *mesh();
    switch (mode) {
    case 0:
      return m.GetVertsNB();
    case 1:
      return m.GetEdgesNB();
    case 2:
      return m.GetTrisNB();
    case 3:
      return m.GetSubMeshsNB();
    default:
      return 0;
    }
  };
  picking.edge = [mesh, position](const CGLCanvas& canvas, std::uint32_t id, NJIX::CVector3 ends[2]) {
    const NJIX::CMultiMeshUV& m = *mesh();
    if (id >= m.GetEdgesNB())
      return false;
    const NJIX::CEdgeUV& edge = m.GetEdge(id);
    for (unsigned k = 0; k < 2; ++k)
      ends[k] = position(canvas, edge.GetVert(k));
    return true;
  };
  picking.triangle = [mesh, position](const CGLCanvas& canvas, std::uint32_t id, NJIX::CVector3 corners[3]) {
    const NJIX::CMultiMeshUV& m = *mesh();
    if (id >= m.GetTrisNB())
      return false;
    const NJIX::CTriUV& tri = m.GetTri(id);
    for (unsigned k = 0; k < 3; ++k)
      corners[k] = position(canvas, tri.GetVert(k));
    return true;
  };
  picking.displayedTriangles = [tree]() -> std::size_t {
    const CDisplayMesh* display = Find(*tree);
    return display != nullptr ? display->GetDisplayedTrisNB() : 0;
  };
  CGLCanvas::SetMeshPicking(std::move(picking));
  CGLCanvas::SSelectionOverlay overlay;
  overlay.apart = [tree](const CGLCanvas& canvas) {
    auto* display = dynamic_cast<CFeatureMeshDisplay*>(tree->FindFeatRecursive(JIXID_CUSTOM_MESH_DISPLAY_UI));
    return display != nullptr && display->GetWidget().SelectionApart(canvas);
  };
  overlay.draw = [tree](CGLCanvas& canvas) {
    if (auto* display = dynamic_cast<CFeatureMeshDisplay*>(tree->FindFeatRecursive(JIXID_CUSTOM_MESH_DISPLAY_UI)))
      display->GetWidget().DrawSelection(canvas);
  };
  CGLCanvas::SetSelectionOverlay(std::move(overlay));
  CGLCanvas::SMovingOverlay movers;
  movers.apart = [tree](const CGLCanvas& canvas, CGLCanvas::SMovingState& state) {
    auto* display = dynamic_cast<CFeatureMeshDisplay*>(tree->FindFeatRecursive(JIXID_CUSTOM_MESH_DISPLAY_UI));
    return display != nullptr && display->GetWidget().MovingApart(canvas, state);
  };
  movers.draw = [tree](CGLCanvas& canvas) {
    if (auto* display = dynamic_cast<CFeatureMeshDisplay*>(tree->FindFeatRecursive(JIXID_CUSTOM_MESH_DISPLAY_UI)))
      display->GetWidget().DrawMoving(canvas);
  };
  movers.changedIn = [tree](const CGLCanvas& canvas, const std::vector<double>& drawnKey,
                            std::vector<CGLCanvas::SWindowRect>& rects) {
    auto* display = dynamic_cast<CFeatureMeshDisplay*>(tree->FindFeatRecursive(JIXID_CUSTOM_MESH_DISPLAY_UI));
    return display != nullptr && display->GetWidget().MovingChangedIn(canvas, drawnKey, rects);
  };
  CGLCanvas::SetMovingOverlay(std::move(movers));
}
