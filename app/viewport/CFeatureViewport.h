#pragma once

#include <wx/panel.h>

class CGLCanvas;

// The viewport of one view, 3D (id 334) or UV (id 335): a panel holding the view's OpenGL canvas;
// the panel and the canvas carry the view's id, by which events find their view.
class CFeatureViewport : public wxPanel {
public:
  static constexpr int kId3D = 334;
  static constexpr int kIdUV = 335;

  CFeatureViewport(wxWindow* parent, int id, bool is3D);

  CGLCanvas* GetCanvas() const { return m_canvas; }
  bool Is3D() const { return m_is3D; }

private:
  CGLCanvas* m_canvas = nullptr;
  bool m_is3D;
};
