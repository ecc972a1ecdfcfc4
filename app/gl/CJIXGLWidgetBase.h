#pragma once

#include <wx/event.h>

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

class CGLCanvas;

// Something drawn in the numbered layers of a GL view that may also draw itself for picking, in
// flat colours that encode the colour indexes it owns. Features own their widgets; the view's
// compositor only points at them during one pass. A feature that wants mouse input binds handlers
// on the widget (it is an event handler): they get a CJIXGLMouseEvent whose id is the colour index.
// UI thread.
class CJIXGLWidgetBase : public wxEvtHandler {
public:
  // Answers whether the widget draws in (canvas, layer).
  using Predicate = std::function<bool(CGLCanvas*, unsigned)>;
  static constexpr unsigned kNoLayer = ~0u;

  // --- construction: each layer that is not kNoLayer joins the normal layers, in order; the
  // picking layers start empty (subclasses fill them)
  CJIXGLWidgetBase(unsigned layer1 = kNoLayer, unsigned layer2 = kNoLayer, unsigned layer3 = kNoLayer,
                   unsigned layer4 = kNoLayer);
  ~CJIXGLWidgetBase() override;

  // --- drawing
  // The normal pass in one layer; the base draws nothing.
  virtual void DrawGL(CGLCanvas* canvas, unsigned layer);
  virtual std::vector<unsigned> GetLayerIDs() const { return m_layerIDs; }
  // Whether what it draws now in the view's cached layers may blend with what lies under it (then
  // the mesh display's selection cannot be drawn over the finished image): yes unless it says.
  virtual bool BlendsInCachedLayers(const CGLCanvas&) const { return true; }
  // Nothing when the predicate answers false, else DrawIndexedGL.
  virtual void DrawIndexedGLBase(CGLCanvas* canvas, unsigned layer);
  // The picking pass in one layer; the base draws nothing.
  virtual void DrawIndexedGL(CGLCanvas* canvas, unsigned layer);
  virtual std::vector<unsigned> GetIndexedLayerIDs() const { return m_indexedLayerIDs; }
  // Nothing when the predicate answers false, else DrawGL.
  void DrawGLBase(CGLCanvas* canvas, unsigned layer);

  // --- mouse
  // Hands the event to the bound handlers: the canvas becomes the event's object seen as a view,
  // then the object becomes this widget and the id the index. Whether a handler processed it.
  virtual bool OnColorIndex(wxMouseEvent& event, unsigned colourIndex);
  virtual bool IsColorIndexOwner(unsigned colourIndex) const;

  // --- data
  void AddColorIndex(unsigned colourIndex) { m_colourIndexes.insert(colourIndex); }
  const Predicate& GetPredicate() const { return m_predicate; }
  void SetPredicate(Predicate predicate) { m_predicate = std::move(predicate); }
  // The view the last routed event came from; null before the first.
  CGLCanvas* GetCanvas() const { return m_canvas; }

protected:
  std::unordered_set<std::uint32_t> m_colourIndexes;
  std::vector<unsigned> m_layerIDs;
  std::vector<unsigned> m_indexedLayerIDs;
  CGLCanvas* m_canvas = nullptr;
  Predicate m_predicate;
};
