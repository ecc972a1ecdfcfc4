/*
 * Converts a sliced packing area into three sets of display primitives and draws them in the UV
 * view. UpdateFromData picks the area out of the incoming data and Rebuild replaces all three
 * sets, which DrawGL then reads on each pass through the owned widget. Drawing before any area has
 * arrived is harmless, since empty sets are skipped.
 */
#include "app/panels/CFeatureSlicedAreaVisualizer.h"

#include "app/base/AppTools.h"
#include "app/gl/CGLCanvas.h"
#include "lib/pack/CSlicedArea.h"

#include <GL/gl.h>

#include <algorithm>
#include <cfloat>

namespace {

// The free top of a target slice is the largest double: kept at the largest float, not infinity.
double Finite(double v)
{
  return std::clamp(v, -double(FLT_MAX), double(FLT_MAX));
}

// Pushes the same point into both coordinate lists so that they stay equal in length. Only y is
// clamped, as only interval ends can be unbounded.
void Point(CDispPrimSet& set, double x, double y)
{
  const NJIX::CVector3 p(x, Finite(y), 0.0);
  set.SetXYZ().Push(p);
  set.SetUVW().Push(p);
}

// Size, width and colour are OpenGL state that outlasts the call, so each set gives its own values
// here.
void Draw(CDispPrimSet& set, unsigned modes, float width, float r, float g, float b)
{
  if (set.GetPrimNB() == 0)
    return;
  glPointSize(width);
  glLineWidth(width);
  glColor3f(r, g, b);
  set.Display(modes, CDispPrimSet::kNone, CDispPrimSet::kNone);
}

}

CFeatureSlicedAreaVisualizer::CFeatureSlicedAreaVisualizer(std::string outputName)
    : m_outputName(std::move(outputName)), m_widget(std::make_unique<CGLWidget>(*this))
{
  SetLabel("Sliced Area Visualizer: " + m_outputName);
  // The list holds a plain pointer; m_widget keeps the ownership.
  m_glWidgets.push_back(m_widget.get());
}

CFeatureSlicedAreaVisualizer::~CFeatureSlicedAreaVisualizer()
{
  // m_widget is destroyed before the base class part, so its pointer is taken out of the list
  // first.
  m_glWidgets.clear();
}

void CFeatureSlicedAreaVisualizer::UpdateFromData(const NJIX::CRef& data)
{
  // The cast gives null for output of another type, and the sets then stay as they were.
  if (const auto* area = dynamic_cast<const NJIX::NFinalPack::CSlicedArea*>(AppTools::LibOutputNamed(data, m_outputName)))
    Rebuild(*area);
}

void CFeatureSlicedAreaVisualizer::Rebuild(const NJIX::NFinalPack::CSlicedArea& area)
{
  m_endPoints = CDispPrimSet();
  m_segments = CDispPrimSet();
  unsigned segments = 0;
  for (std::size_t i = 0; i < area.slices.size(); ++i) {
    // Centre line of the slice: with the box starting at 0 and slices 0.1 wide, slice 2 is drawn
    // at x = 0.25.
    const double x = area.box.GetXMin() + (double(i) + 0.5) * area.sliceWidth;
    for (const NJIX::NFinalPack::SInterval& interval : area.slices[i].GetIntervals()) {
      Point(m_endPoints, x, interval.lo);
      Point(m_endPoints, x, interval.hi);
      Point(m_segments, x, interval.lo);
      Point(m_segments, x, interval.hi);
      ++segments;
    }
  }
  // The counts are in primitives, not points: three intervals push six points into each set, shown
  // as six vertices here and as three edges below.
  m_endPoints.Set(CDispPrimSet::PRIM_VERTICES, 0, 2 * segments);
  m_segments.Set(CDispPrimSet::PRIM_EDGES, 0, segments);

  m_outline = CDispPrimSet();
  // Each side pushes both of its ends, eight points for four edges; the modulo joins corner 3 back
  // to corner 0.
  for (unsigned k = 0; k < 4; ++k) {
    const NJIX::CVector2 a = area.box.GetCorner(k), b = area.box.GetCorner((k + 1) % 4);
    Point(m_outline, a.x, a.y);
    Point(m_outline, b.x, b.y);
  }
  m_outline.Set(CDispPrimSet::PRIM_EDGES, 0, 4);
}

bool CFeatureSlicedAreaVisualizer::DrawGL(CGLCanvas* canvas)
{
  if (canvas == nullptr || canvas->Is3D())
    return false;
  const unsigned modes = CDispPrimSet::DM_DRAW | canvas->GetDisplayModes();
  // The output named "Canvas" is drawn greener and any other bluer, which tells the two kinds
  // apart.
  const bool canvasArea = m_outputName == "Canvas";
  Draw(m_endPoints, modes, 1.5f, 0.9f, 0.9f, 0.9f);
  Draw(m_segments, modes, 1.0f, 0.0f, canvasArea ? 0.5f : 0.2f, canvasArea ? 0.2f : 0.5f);
  Draw(m_outline, modes, 2.0f, 1.0f, canvasArea ? 0.5f : 0.2f, canvasArea ? 0.2f : 0.5f);
  return true;
}
