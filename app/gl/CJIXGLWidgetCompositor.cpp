/*
 * Walks widgets in layer order for drawing and turns the colour index under the mouse into events
 * for its owner. Registration fills one map for the normal pass and one for picking, and mouse
 * routing searches the picking map, so that map must hold live widgets when an event arrives. The
 * hovered and captured indexes persist between events, and the owner is looked up anew each time,
 * so no widget pointer is remembered outside the maps.
 */
#include "app/gl/CJIXGLWidgetCompositor.h"

#include "app/gl/CGLCanvas.h"
#include "app/gl/CJIXGLMouseEvent.h"
#include "app/gl/CJIXGLWidgetBase.h"

CJIXGLWidgetCompositor::CJIXGLWidgetCompositor() = default;

CJIXGLWidgetCompositor::~CJIXGLWidgetCompositor() = default;

void CJIXGLWidgetCompositor::RegisterWidget(CJIXGLWidgetBase* widget, bool indexed)
{
  auto& widgets = indexed ? m_indexedWidgets : m_widgets;
  // A multimap inserts after the equal keys already there: registration order within a layer.
  for (const unsigned layer : indexed ? widget->GetIndexedLayerIDs() : widget->GetLayerIDs())
    widgets.emplace(layer, widget);
}

std::vector<CJIXGLWidgetBase*> CJIXGLWidgetCompositor::GetIndexedWidgets() const
{
  std::vector<CJIXGLWidgetBase*> widgets;
  for (const auto& entry : m_indexedWidgets)
    widgets.push_back(entry.second);
  return widgets;
}

std::vector<CJIXGLWidgetBase*> CJIXGLWidgetCompositor::GetWidgets(unsigned firstLayer, unsigned lastLayer) const
{
  std::vector<CJIXGLWidgetBase*> widgets;
  // Both bounds are plain numbers here: kOpenEnd as the first layer does not open the range,
  // unlike in the drawing calls.
  for (const auto& entry : m_widgets)
    if (entry.first >= firstLayer && entry.first <= lastLayer)
      widgets.push_back(entry.second);
  return widgets;
}

void CJIXGLWidgetCompositor::ClearWidgets(bool indexed)
{
  (indexed ? m_indexedWidgets : m_widgets).clear();
}

void CJIXGLWidgetCompositor::DrawGL(CGLCanvas* canvas)
{
  // No view: widgets that draw nothing of GL (tests, recorders) still walk in order.
  if (canvas != nullptr)
    canvas->SetGLTarget(false);
  for (const auto& [layer, widget] : m_widgets)
    widget->DrawGLBase(canvas, layer);
}

namespace {

// Each widget of the map in layers first..last, in order.
template <class Draw>
void DrawLayers(const std::multimap<unsigned, CJIXGLWidgetBase*>& widgets, unsigned firstLayer, unsigned lastLayer,
                const Draw& draw)
{
  // The first bound needs the explicit test, as kOpenEnd is the largest unsigned value and nearly
  // every layer would compare below it.
  constexpr unsigned kOpen = CJIXGLWidgetCompositor::kOpenEnd;
  for (const auto& [layer, widget] : widgets)
    if ((firstLayer == kOpen || layer >= firstLayer) && (lastLayer == kOpen || layer <= lastLayer))
      draw(widget, layer);
}

}

void CJIXGLWidgetCompositor::DrawGL(CGLCanvas* canvas, unsigned firstLayer, unsigned lastLayer)
{
  if (canvas != nullptr)
    canvas->SetGLTarget(false);
  DrawLayers(m_widgets, firstLayer, lastLayer,
             [canvas](CJIXGLWidgetBase* widget, unsigned layer) { widget->DrawGLBase(canvas, layer); });
}

void CJIXGLWidgetCompositor::DrawIndexedGL(CGLCanvas* canvas, unsigned firstLayer, unsigned lastLayer)
{
  if (canvas != nullptr)
    canvas->SetGLTarget(false);
  DrawLayers(m_indexedWidgets, firstLayer, lastLayer,
             [canvas](CJIXGLWidgetBase* widget, unsigned layer) { widget->DrawIndexedGLBase(canvas, layer); });
}

CJIXGLWidgetBase* CJIXGLWidgetCompositor::FindIndexedWidget(unsigned colourIndex)
{
  // When several widgets own the same index, the one in the lowest layer wins, then the one
  // registered first.
  for (const auto& entry : m_indexedWidgets)
    if (entry.second->IsColorIndexOwner(colourIndex))
      return entry.second;
  return nullptr;
}

bool CJIXGLWidgetCompositor::OnMouseEvt(wxMouseEvent& event, int keyCode, const CEditMode& editMode,
                                        unsigned colourIndex)
{
  CJIXGLMouseEvent record(event, keyCode, editMode, dynamic_cast<CGLCanvas*>(event.GetEventObject()));
  // Each owner gets its own copy of the record's event object, as the record itself is rewritten
  // by the owner that takes it.
  const auto copyOfType = [&record](wxEventType type) {
    CJIXGLMouseEvent copy(record);
    copy.SetEventType(type);
    return copy;
  };
  bool result = false;
  // While an index is captured, the hovered index is left alone, so a drag across other widgets
  // sends no enter or leave. The change is noticed at the first event after the capture ends.
  if (m_capturedIndex == kNoIndex) {
    if (colourIndex == m_hoveredIndex) {
      if (CJIXGLWidgetBase* owner = FindIndexedWidget(m_hoveredIndex))
        result = owner->OnColorIndex(record, m_hoveredIndex);
    } else {
      if (CJIXGLWidgetBase* previous = FindIndexedWidget(m_hoveredIndex)) {
        // Leave goes out before enter, and the results of both are ignored. A capture index set on
        // either copy is lost, since only the record's is read at the end.
        CJIXGLMouseEvent leave = copyOfType(wxEVT_LEAVE_WINDOW);
        previous->OnColorIndex(leave, m_hoveredIndex);
      }
      if (CJIXGLWidgetBase* next = FindIndexedWidget(colourIndex)) {
        // This copy has to be taken before the record is delivered below, because OnColorIndex
        // overwrites the event's object and id.
        CJIXGLMouseEvent enter = copyOfType(wxEVT_ENTER_WINDOW);
        next->OnColorIndex(enter, colourIndex);
        result = next->OnColorIndex(record, colourIndex);
      }
      // The index is stored even when no widget owns it, so moving from a widget to empty space
      // sends leave just once.
      m_hoveredIndex = colourIndex;
    }
  } else if (CJIXGLWidgetBase* owner = FindIndexedWidget(m_capturedIndex)) {
    // The captured owner gets the event whatever index is under the mouse. If no widget owns the
    // captured index any more, the record keeps its capture index of -1, which converts to
    // kNoIndex and ends the capture.
    result = owner->OnColorIndex(record, m_capturedIndex);
  }
  // A handler that does not set the capture index lets the capture go.
  m_capturedIndex = std::uint32_t(record.GetCaptureIndex());
  return result;
}
