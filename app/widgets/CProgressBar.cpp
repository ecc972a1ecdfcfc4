/*
 * Shows the progress of a running task, or element counts when none runs. SetValue stores a value
 * and requests a repaint only if the throttle lets it through; the paint then goes to Draw, which
 * branches on the stored value. Below 1 it builds the texture, blurs it and writes the status line
 * over it; from 1 on it hands over to DrawCounts. The status and idle callbacks are called during
 * the paint, so their text is as fresh as the last repaint. The throttle time and the wave phase
 * are shared by all bars and have no lock.
 */
#include "app/widgets/CProgressBar.h"

#include "app/widgets/CJIXWidgets.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"

#include <wx/dcclient.h>
#include <wx/panel.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

double SteadySeconds()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The throttle's clock and the time of the last repaint, shared by every bar; the texture's phase.
CProgressBar::Clock& ThrottleClock()
{
  static CProgressBar::Clock clock = SteadySeconds;
  return clock;
}
// A time this far back makes the elapsed time exceed 0.2 s on any ordinary clock, so the first
// SetValue repaints.
double g_lastRepaint = -1e300;
double g_phase = 0.0;

std::string TwoDigits(int value)
{
  char text[16];
  // 5 becomes "05" and 75 stays "75"; a value above 99 keeps its three or more digits.
  std::snprintf(text, sizeof text, "%s%d", value <= 9 ? "0" : "", value);
  return text;
}

}

CProgressBar::CProgressBar(wxWindow* parent, int id, StatusSource status, const wxPoint& pos, const wxSize& size,
                           IdleSource idle)
    : wxWindow(parent, id, pos, size, 0, wxPanelNameStr), m_status(std::move(status)), m_idle(std::move(idle))
{
  Bind(wxEVT_PAINT, &CProgressBar::OnPaint, this);
}

CProgressBar::~CProgressBar() = default;

void CProgressBar::SetClock(Clock clock)
{
  // An empty clock brings back the steady one.
  ThrottleClock() = clock ? std::move(clock) : Clock(SteadySeconds);
  g_lastRepaint = -1e300;
}

bool CProgressBar::SetValue(double v)
{
  // Comparisons with a NaN are false, but the elapsed-time test alone could still let it into
  // m_value, so it is turned away first.
  if (std::isnan(v))
    return false;
  // Wall time on a monotonic clock: processor time counts every thread and wraps in an int.
  const double now = ThrottleClock()();
  // Changes are measured from the last accepted value, so small steps add up: after 0.500, a quick
  // 0.505 is dropped but 0.511 passes. The last test lets 0.995 to 1 through although it differs
  // by just 0.005; otherwise the strip could stay on the task display after the end.
  const bool repaint = std::abs(v - m_value) >= 0.01 || now - g_lastRepaint > 0.2 || (v >= 1 && v != m_value);
  if (!repaint)
    return false;
  m_value = v;
  g_lastRepaint = now;
  Refresh();
  return true;
}

double CProgressBar::WaveExponent(double v)
{
  // Both branches meet at 1 for v = 0.5. A v of 0.25 gives 2, 0.75 gives 0.5, and 0.005 would give
  // 100 but is held to 64.
  const double exponent = v < 0.5 ? (v > 0 ? 0.5 / v : kMaxExponent) : 2 * (1 - v);
  return std::min(exponent, kMaxExponent);
}

unsigned char CProgressBar::TextureGrey(double l, double t, double r, double v, double phase)
{
  // A phase step of 0.125 shifts the waves by one full period, 2 pi; at 0.01 per paint that takes
  // 12.5 paints.
  const double phi = 16 * phase * M_PI;
  const double a = std::cos(64 * l / M_PI - phi);
  const double b = std::cos(64 * t / M_PI * (1 - v) - phi);
  // The cosine part runs from 0 to 2 and fades out as v nears 1, leaving the random draw alone.
  const double base = ((0.5 * a + 0.5 * b + 1) * (1 - v) + v) * r;
  // A negative base with a fractional exponent would give a NaN, hence the floor at 0.
  const double p = std::pow(std::max(base, 0.0), WaveExponent(v));
  // p = 0 gives 26 and p = 1 gives 255. With v = 0.25 and a base of 1.4, p is 1.96 and the grey
  // about 475, which the clamp brings to 255.
  const double grey = (p * 229 / 255 + 0.10196078431372549) * 255;
  // A bright wave can pass white: it stays white instead of wrapping round to black.
  return static_cast<unsigned char>(std::clamp(grey, 0.0, 255.0));
}

std::string CProgressBar::StatusText(const CStatus& status, double v)
{
  // Fractions of a second are cut off: 125.7 s with task "Pack", pass 2 and v = 0.5 reads "02:05
  // Pack_2 50%".
  const int seconds = static_cast<int>(status.elapsed);
  std::string text = TwoDigits(seconds / 60) + ":" + TwoDigits(seconds % 60) + " " + status.task;
  if (status.pass != -1)
    text += "_" + std::to_string(status.pass);
  text += " " + std::to_string(static_cast<int>(100 * v)) + "%";
  if (!status.info.empty())
    text += " " + status.info;
  return text;
}

CProgressBar::CCounts CProgressBar::Counts(const NJIX::CMultiMeshUV& mesh, NJIX::PRIMTYPES kind)
{
  using NJIX::CEdgeUV;
  using NJIX::CVertexUV;
  const auto line = [](unsigned int selected, unsigned int hidden, unsigned int total) {
    char text[96];
    std::snprintf(text, sizeof text, "Selected: %u | Hidden: %u | Total: %u", selected, hidden, total);
    return std::string(text);
  };
  switch (kind) {
  case NJIX::PRIMTYPE_ISLAND: {
    // Island properties: 1 visible, 2 selected.
    unsigned int selected = 0;
    unsigned int hidden = 0;
    const unsigned int total = mesh.GetSubMeshsNB();
    for (unsigned int i = 0; i < total; ++i) {
      // The two counts are independent, so an island that is both selected and hidden adds to
      // each.
      const NJIX::CSubMesh& island = mesh.GetSubMesh(i);
      selected += island.HasProperty(2) ? 1 : 0;
      hidden += island.HasProperty(1) ? 0 : 1;
    }
    return {"ISLANDS", line(selected, hidden, total)};
  }
  case NJIX::PRIMTYPE_VERT:
    return {"POINTS", line(mesh.CountPrims(NJIX::PRIMTYPE_VERT, CVertexUV::PROPERTY_SELECTED),
                           mesh.CountPrims(NJIX::PRIMTYPE_VERT, 0, CVertexUV::PROPERTY_VISIBLE), mesh.GetVertsNB())};
  case NJIX::PRIMTYPE_EDGE:
    // A polygon's diagonal is never drawn, so it does not count as hidden.
    return {"EDGES", line(mesh.CountPrims(NJIX::PRIMTYPE_EDGE, CEdgeUV::PROPERTY_SELECTED),
                          mesh.CountPrims(NJIX::PRIMTYPE_EDGE, 0, CEdgeUV::PROPERTY_VISIBLE | CEdgeUV::PROPERTY_DIAGONAL),
                          mesh.GetEdgesNB())};
  case NJIX::PRIMTYPE_TRI: {
    char text[48];
    std::snprintf(text, sizeof text, "Total: %u", mesh.GetPolysNB());
    return {"POLYGONS", text};
  }
  default:
    return {};
  }
}

wxImage CProgressBar::Texture(int w, int h, double v, double phase, const wxColour& background)
{
  // The grain draws from its own generator: the C library's is the process's one sequence, which
  // METIS reseeds and draws from for each ordering, and a draw here in between would change the
  // ordering a solve running meanwhile gets, and so the last digits of its result.
  static std::minstd_rand grain;
  // The image is at least 1 by 1, while the loops use the raw sizes: with a zero width or height
  // they do not run, and nothing is divided by zero.
  wxImage image(std::max(w, 1), std::max(h, 1));
  image.SetRGB(wxRect(0, 0, image.GetWidth(), h / 2), background.Red(), background.Green(), background.Blue());
  for (int y = h / 2; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The draw takes steps of 0.0001 from 0 to 0.9999. The generator lives on between calls, so
      // the grain changes from paint to paint.
      const double r = (grain() % 10000) / 10000.0;
      const unsigned char grey = TextureGrey(double(x) / w, double(y) / h, r, v, phase);
      image.SetRGB(x, y, grey, grey, grey);
    }
  return image;
}

int CProgressBar::CountsWidth() const
{
  const int digits = GetTextExtent("Selected: 88888888 | Hidden: 88888888 | Total: 88888888").x;
  return digits + 2 * 2 + 2;
}

void CProgressBar::Draw(wxDC& dc)
{
  // Cleared first, so that each early return below leaves no text from an earlier paint.
  m_drawn.clear();
  const double v = m_value;
  if (v >= 1) {
    DrawCounts(dc);
    return;
  }
  const wxSize size = GetSize();
  const wxImage texture = Texture(size.x, size.y, v, g_phase, GetBackgroundColour());
  // The phase moves per paint, not per second, so the waves run faster when repaints come more
  // often.
  g_phase += 0.01;
  // The blur radius grows with progress: 1 at v = 0, 8 at 0.5 and 15 at 0.99.
  dc.DrawBitmap(wxBitmap(texture.BlurVertical(static_cast<int>(v * 15 + 1))), 0, 0, false);
  if (!m_status)
    return;
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.SetTextForeground(CJIXWidgets::TowxColor(AppTools::kDefaultForeground));
  m_drawn = StatusText(m_status(), v);
  dc.DrawText(wxString::FromUTF8(m_drawn), 1, 1);
}

void CProgressBar::DrawCounts(wxDC& dc)
{
  if (!m_idle)
    return;
  const CIdle idle = m_idle();
  if (idle.busy || !idle.mesh)
    return;
  const CCounts counts = Counts(*idle.mesh, idle.kind);
  if (counts.title.empty())
    return;
  dc.SetTextForeground(CJIXWidgets::TowxColor(AppTools::kDefaultForeground));
  dc.DrawText(wxString::FromUTF8(counts.title), 2, 2);
  const wxString line = wxString::FromUTF8(counts.line);
  const int tl = dc.GetTextExtent(line).y;
  // Centres the line on three quarters of the height, one pixel up: height 40 and text height 14
  // give 30 - 7 - 1 = 22.
  dc.DrawText(line, 2, GetSize().y * 3 / 4 - tl / 2 - 1);
  m_drawn = counts.title + "\n" + counts.line;
}

void CProgressBar::OnPaint(wxPaintEvent&)
{
  wxPaintDC dc(this);
  Draw(dc);
}
