// The brush map panel beside a UV view 800 pixels wide (Xvfb in CI) over the real command table:
// its fields and buttons used through the events they send, the brush circle read back from the
// painted pixels around the pointer.
#include "app/panels/CFeatureBrushMap.h"

#include "app/base/CEditMode.h"
#include "app/commands/NCommandTable.h"
#include "app/gl/CGLCanvas.h"
#include "app/gl/CJIXGLWidget.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/gl/ViewFixtures.h"
#include "tests/app/panels/PanelTestFixtures.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using E = CEditMode;
using viewtest::Pixel;

class CFeatureBrushMapPanelTest : public paneltest::CPanelBesideUVViewTest {
protected:
  void SetUp() override
  {
    panel = &static_cast<CFeatureBrushMap&>(
        h.app.RegCustom(JIXID_CUSTOM_USE_BRUSH_UI, "JIXID_CUSTOM_USE_BRUSH_UI", std::make_unique<CFeatureBrushMap>()));
    OpenPanel(*panel, JIXID_CUSTOM_USE_BRUSH_UI, "Map", wxSize(300, 400));
    ASSERT_NO_FATAL_FAILURE(ShowWithView());
    Set("Prefs.UI.Display.UseBrush", NJIX::CRef(true));
  }

  void Set(const std::string& path, NJIX::CRef value) { viewtest::Set(h, path, std::move(value)); }
  void Tool(int tool) { Set("Vars.EditMode.ToolMode", NJIX::CRef(tool)); }
  // A value typed into a field of the panel, as its entry reports it.
  void Type(JIXIDS id, const std::string& text)
  {
    auto* field = dynamic_cast<CJIXCtrlDouble*>(window->FindWindow(int(id)));
    ASSERT_NE(field, nullptr) << id;
    wxCommandEvent typed(wxEVT_TEXT_ENTER, int(id));
    typed.SetString(text);
    typed.SetEventObject(field);
    field->ProcessWindowEvent(typed);
    ASSERT_TRUE(h.Drain());
  }
  void Press(JIXIDS id)
  {
    paneltest::Click(h, window->FindWindow(int(id)), id);
  }
  // The painted row and column through the view's centre, where the pointer is.
  std::pair<std::vector<Pixel>, std::vector<Pixel>> Cross()
  {
    const wxSize size = canvas->GetPixelSize();
    return {viewtest::Painted(*canvas, 0, size.y / 2, size.x, 1), viewtest::Painted(*canvas, size.x / 2, 0, 1, size.y)};
  }
  const CJIXGLWidget::CGLDrawable& Circle() const { return panel->GetCircleWidget()->GetDrawables().at(0); }

  CFeatureBrushMap* panel = nullptr;
};

}

// A density brush of radius 0.5 in a view 800 pixels wide: a circle of 200 pixels radius around
// the pointer, drawn while the view holds the mouse capture.
TEST_F(CFeatureBrushMapPanelTest, ABrushOfRadiusHalfIsACircleOf200PixelsInAn800PixelView)
{
  ASSERT_EQ(canvas->GetPixelSize().x, 800);
  const wxSize size = canvas->GetPixelSize();
  canvas->currentMouse = NJIX::CVector2(size.x / 2, size.y - size.y / 2);
  canvas->CaptureMouse();
  Tool(E::TOOL_SELECT);
  const auto [rowBefore, columnBefore] = Cross();

  Tool(E::TOOL_DENSITY);
  Type(JIXID_BRUSH_RADIUS_UI, "0.5");
  EXPECT_DOUBLE_EQ(h.app.GetVars().GetDouble("Brushes.Density.Radius"), 0.5);
  const auto [row, column] = Cross();
  for (const auto& [name, changed, centre] :
       {std::tuple("row", viewtest::Differing(rowBefore, row), size.x / 2),
        std::tuple("column", viewtest::Differing(columnBefore, column), size.y / 2)}) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(changed.empty()) << "no circle drawn";
    bool below = false, above = false;
    for (const int at : changed) {
      // The outline is 2.5 pixels wide (pressure 0.5) on the 200-pixel radius.
      EXPECT_LE(std::abs(std::abs(at - centre) - 200), 3) << at;
      below = below || at < centre;
      above = above || at > centre;
    }
    EXPECT_TRUE(below && above);
  }

  // Without the capture (and the focus) the view draws no circle; the border a few pixels in from
  // the edge shows the focus, so only the inside is compared.
  canvas->ReleaseMouse();
  if (!canvas->HasFocus()) {
    const auto [rowFree, columnFree] = Cross();
    const auto inside = [](const std::vector<Pixel>& run) { return std::vector<Pixel>(run.begin() + 4, run.end() - 4); };
    EXPECT_EQ(inside(rowFree), inside(rowBefore));
  }
}

// Pin and Spread: the map brush shows its value and the "Map" box, the local brush the "Constrains"
// box; the circle's colour and width follow the tool and the pressure; Reset and Invert paint the
// tool's map.
TEST_F(CFeatureBrushMapPanelTest, ThePartsTheColourAndTheWidthFollowTheTool)
{
  Tool(E::TOOL_PIN);
  EXPECT_TRUE(panel->GetMapBox()->IsShown());
  EXPECT_FALSE(panel->GetConstrainsBox()->IsShown());
  EXPECT_TRUE(panel->GetValueField()->IsShown());
  const std::array<float, 4> pin = CFeatureBrushMap::CircleColour(E::TOOL_PIN, h.app.GetVars().GetDouble("Brushes.Pin.Value"));
  EXPECT_EQ(Circle().pen.colour.r, pin[0]);
  EXPECT_EQ(Circle().pen.colour.g, pin[1]);
  // The pin map bounds the value field.
  EXPECT_EQ(panel->GetValueField()->GetMinimum(), 0.0);
  EXPECT_EQ(panel->GetValueField()->GetMaximum(), 1.0);
  Tool(E::TOOL_DENSITY);
  EXPECT_EQ(panel->GetValueField()->GetMinimum(), 0.1);
  EXPECT_EQ(panel->GetValueField()->GetUIMaximum(), 4.0);

  for (const auto& [pressure, width] : {std::pair("0", 0.5f), std::pair("1", 4.5f)}) {
    Type(JIXID_BRUSH_PRESSURE_UI, pressure);
    EXPECT_FLOAT_EQ(Circle().pen.width, width) << pressure;
  }

  Tool(E::TOOL_PIN);
  const std::size_t from = h.port.LinesOf(CAppPort::LOG_PLAIN).size();
  Press(JIXID_MAP_RESET_UI);
  Press(JIXID_MAP_INVERT_UI);
  const std::vector<std::string> lines = h.port.LinesOf(CAppPort::LOG_PLAIN);
  ASSERT_EQ(lines.size(), from + 2);
  for (const auto& [line, mode] : {std::pair(lines[from], "PaintMode=0"), std::pair(lines[from + 1], "PaintMode=2")}) {
    EXPECT_EQ(line.rfind("JixPaintMap(", 0), 0u) << line;
    EXPECT_NE(line.find(mode), std::string::npos) << line;
    EXPECT_NE(line.find("MapName=\"Pin\""), std::string::npos) << line;
  }

  Tool(E::TOOL_SPREAD);
  EXPECT_FALSE(panel->GetMapBox()->IsShown());
  EXPECT_TRUE(panel->GetConstrainsBox()->IsShown());
  EXPECT_FALSE(panel->GetValueField()->IsShown());
  EXPECT_EQ(Circle().pen.colour.r, 1.0f);
  EXPECT_EQ(Circle().pen.colour.g, 0.5f);
  EXPECT_EQ(Circle().pen.colour.b, 0.5f);

  // Collapsed, the panel shows neither box whatever the tool.
  Set("Prefs.UI.Display.UseBrush", NJIX::CRef(false));
  EXPECT_FALSE(panel->GetMapBox()->IsShown());
  EXPECT_FALSE(panel->GetConstrainsBox()->IsShown());
  Tool(E::TOOL_PIN);
  EXPECT_FALSE(panel->GetMapBox()->IsShown());
}
