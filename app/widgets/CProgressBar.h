#pragma once

#include "lib/core/PrimTypeNames.h"

#include <wx/dc.h>
#include <wx/event.h>
#include <wx/image.h>
#include <wx/window.h>

#include <functional>
#include <string>

namespace NJIX {
class CMultiMeshUV;
}

// The status strip of the main toolbar while a library task runs: an animated grey texture whose
// waves brighten and blur as the task's progress grows, under a status line of elapsed time, task
// name, pass, percentage and information text. A value of 1 or more means no task runs: the strip
// then shows the selection counts of the current element kind, unless the application is busy. UI
// thread only.
class CProgressBar : public wxWindow {
public:
  // The status line's parts, read at each paint.
  struct CStatus {
    double elapsed = 0;  // seconds
    std::string task;
    int pass = -1;       // -1: none
    std::string info;
  };
  using StatusSource = std::function<CStatus()>;
  // What the idle strip counts, read at each paint: no mesh (or a busy application) draws nothing.
  struct CIdle {
    bool busy = false;
    const NJIX::CMultiMeshUV* mesh = nullptr;
    NJIX::PRIMTYPES kind = NJIX::PRIMTYPE_VERT;
  };
  using IdleSource = std::function<CIdle()>;
  // The two lines of the idle strip.
  struct CCounts {
    std::string title;
    std::string line;
  };
  // Seconds on a monotonic clock.
  using Clock = std::function<double()>;

  CProgressBar(wxWindow* parent, int id, StatusSource status = {}, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, IdleSource idle = {});
  ~CProgressBar() override;

  // Takes the task's progress; repaints for a change of at least 0.01, after more than 0.2 s of wall
  // time since the last repaint, or when the task ends. A value that is not a number is ignored;
  // otherwise, without a repaint, nothing changes, not even the stored value. Whether it repainted.
  bool SetValue(double v);
  double GetValue() const { return m_value; }
  // The clock of the repaint throttle, shared by every bar (a steady clock by default; tests inject
  // their own). Restarts the throttle.
  static void SetClock(Clock clock);

  // --- the pieces of a paint
  // The exponent of the texture's waves at progress v: 0.5 / v below one half, 2 (1 - v) above,
  // held to at most kMaxExponent so that a tiny or zero progress gives black, not infinity.
  static double WaveExponent(double v);
  static constexpr double kMaxExponent = 64.0;
  // The grey of a lower-half pixel at fractions (l, t) of the width and height, with the random
  // draw r in [0, 1) and the wave phase: (p 229 / 255 + 26 / 255) 255 held to 0 to 255.
  static unsigned char TextureGrey(double l, double t, double r, double v, double phase);
  // "mm:ss task[_pass] nn%[ info]".
  static std::string StatusText(const CStatus& status, double v);
  // The selection counts of a kind of element (vertex, edge, island; the triangle kind stands for
  // polygons and has only a total). Another kind: an empty title.
  static CCounts Counts(const NJIX::CMultiMeshUV& mesh, NJIX::PRIMTYPES kind);
  // The texture of a w x h bar at progress v (upper half the background colour), before the blur.
  static wxImage Texture(int w, int h, double v, double phase, const wxColour& background);

  // The narrowest width that shows the idle line of a mesh of up to 99,999,999 elements whole in
  // this window's font, with the margins the paint leaves.
  int CountsWidth() const;
  // The lines the last paint drew, joined by "\n" (empty when it drew none): what the user reads.
  const std::string& GetDrawnText() const { return m_drawn; }

  void Draw(wxDC& dc);
  void DrawCounts(wxDC& dc);
  void OnPaint(wxPaintEvent& event);

private:
  double m_value = 1.0;
  std::string m_drawn;
  StatusSource m_status;
  IdleSource m_idle;
};
