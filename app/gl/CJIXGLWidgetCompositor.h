#pragma once

#include <wx/event.h>

#include <cstdint>
#include <map>
#include <vector>

class CEditMode;
class CGLCanvas;
class CJIXGLWidgetBase;

// Orders the GL widgets of a view by layer for the normal and the picking pass, and routes mouse
// events to the widget that owns the colour index under the mouse, with enter and leave events
// when the index changes and a capture that keeps one owner during a drag. It only points at
// widgets: the view registers them again before every pass. UI thread.
class CJIXGLWidgetCompositor {
public:
  static constexpr std::uint32_t kNoIndex = ~std::uint32_t(0);
  static constexpr unsigned kOpenEnd = ~0u;

  CJIXGLWidgetCompositor();
  virtual ~CJIXGLWidgetCompositor();

  // --- registration
  // Under each of its picking layers (indexed) or normal layers, after the widgets already there.
  void RegisterWidget(CJIXGLWidgetBase* widget, bool indexed);
  void ClearWidgets(bool indexed);
  // The widgets of the picking map, layer after layer (a widget of several layers comes again).
  std::vector<CJIXGLWidgetBase*> GetIndexedWidgets() const;
  // The widgets of the normal map in layers first..last, the same way.
  std::vector<CJIXGLWidgetBase*> GetWidgets(unsigned firstLayer, unsigned lastLayer) const;

  // --- drawing (each makes the view's context current first)
  // Every widget of the normal map, layers ascending, registration order within a layer.
  void DrawGL(CGLCanvas* canvas);
  // The same for layers first..last (kOpenEnd leaves an end open).
  void DrawGL(CGLCanvas* canvas, unsigned firstLayer, unsigned lastLayer);
  // Every widget of the picking map in layers first..last (kOpenEnd leaves an end open).
  void DrawIndexedGL(CGLCanvas* canvas, unsigned firstLayer, unsigned lastLayer);

  // --- mouse
  // The first widget of the picking map (layer, then registration order) owning the index; null.
  virtual CJIXGLWidgetBase* FindIndexedWidget(unsigned colourIndex);
  // Routes one mouse event whose first picked index is `colourIndex` (kNoIndex: nothing); answers
  // whether a widget took it. The event's object should be the view it happened in.
  virtual bool OnMouseEvt(wxMouseEvent& event, int keyCode, const CEditMode& editMode, unsigned colourIndex);
  std::uint32_t GetHoveredIndex() const { return m_hoveredIndex; }
  std::uint32_t GetCapturedIndex() const { return m_capturedIndex; }

private:
  std::multimap<unsigned, CJIXGLWidgetBase*> m_widgets;
  std::multimap<unsigned, CJIXGLWidgetBase*> m_indexedWidgets;
  std::uint32_t m_hoveredIndex = kNoIndex;
  std::uint32_t m_capturedIndex = kNoIndex;
};
