/*
 * Gives widgets their common gate and event routing: the Base draw calls ask the optional
 * predicate before the overridable draw, and OnColorIndex readdresses a mouse event to this widget
 * before its bound handlers run.
 */
#include "app/gl/CJIXGLWidgetBase.h"

#include "app/gl/CGLCanvas.h"

CJIXGLWidgetBase::CJIXGLWidgetBase(unsigned layer1, unsigned layer2, unsigned layer3, unsigned layer4)
    : m_colourIndexes(10)
{
  m_colourIndexes.max_load_factor(1.0f);
  for (const unsigned layer : {layer1, layer2, layer3, layer4})
    if (layer != kNoLayer)
      m_layerIDs.push_back(layer);
}

CJIXGLWidgetBase::~CJIXGLWidgetBase() = default;

void CJIXGLWidgetBase::DrawGL(CGLCanvas*, unsigned) {}

void CJIXGLWidgetBase::DrawIndexedGL(CGLCanvas*, unsigned) {}

void CJIXGLWidgetBase::DrawIndexedGLBase(CGLCanvas* canvas, unsigned layer)
{
  // An unset predicate lets every layer through.
  if (m_predicate && !m_predicate(canvas, layer))
    return;
  DrawIndexedGL(canvas, layer);
}

void CJIXGLWidgetBase::DrawGLBase(CGLCanvas* canvas, unsigned layer)
{
  if (m_predicate && !m_predicate(canvas, layer))
    return;
  DrawGL(canvas, layer);
}

bool CJIXGLWidgetBase::OnColorIndex(wxMouseEvent& event, unsigned colourIndex)
{
  // The view must be read before the next line replaces the event's object; an object that is not
  // a view leaves null here.
  m_canvas = dynamic_cast<CGLCanvas*>(event.GetEventObject());
  event.SetEventObject(this);
  event.SetId(int(colourIndex));
  return ProcessEvent(event);
}

bool CJIXGLWidgetBase::IsColorIndexOwner(unsigned colourIndex) const
{
  return m_colourIndexes.count(colourIndex) != 0;
}
