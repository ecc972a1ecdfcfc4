// The edge loop panel beside a UV view over the real command table: its switches pressed through
// the events they send, then a double click on an edge of a 4 x 4 grid; the preferences, the
// fields' enabled state and the logged loop selection are the oracles.
#include "app/panels/CFeatureEdgeLoop.h"

#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXButton.h"
#include "app/widgets/CJIXCtrlNumberBase.h"
#include "tests/app/panels/CFeatureSeamsFixture.h"

namespace {

using namespace seamstest;

class CFeatureEdgeLoopTest : public CSeamsViewFixture {
protected:
  CFeatureEdgeLoopTest() { Open(JIXID_CUSTOM_EDGE_LOOP_UI, std::make_unique<CFeatureEdgeLoop>()); }

  bool FieldEnabled(JIXIDS id)
  {
    h.app.BaseDataToUI();
    // A disabled number field keeps its window enabled: its buttons tell.
    auto* field = dynamic_cast<CJIXCtrlNumberBase*>(window->FindWindow(int(id)));
    EXPECT_NE(field, nullptr) << id;
    return field != nullptr && field->GetPlusButton()->IsEnabled();
  }
  // A double click of the left button on a UV point, as the view receives it; the lines logged.
  std::vector<std::string> DoubleClickAt(double u, double v)
  {
    const std::size_t from = LineCount();
    const wxPoint p = PixelAt(u, v);
    for (const wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_LEFT_UP}) {
      wxMouseEvent mouse(type);
      mouse.m_x = p.x;
      mouse.m_y = p.y;
      mouse.m_leftDown = type != wxEVT_LEFT_UP;
      mouse.SetEventObject(canvas);
      canvas->ProcessWindowEvent(mouse);
      EXPECT_TRUE(h.Drain());
    }
    return LinesSince(from);
  }
  // The loop selection among `lines`; empty when none.
  static std::string LoopLine(const std::vector<std::string>& lines)
  {
    for (const std::string& line : lines)
      if (Has(line, "JixSelect") && Has(line, "Loop={") && !Has(line, "Highlight=true"))
        return line;
    return "";
  }
};

}

// The two switches turn their limits on, as their labels say; a limit switched on reaches the
// loop a double click starts, and only then.
TEST_F(CFeatureEdgeLoopTest, TheLimitSwitchesEnableTheirLimitsAndReachTheLoop)
{
  const struct {
    JIXIDS toggle;
    JIXIDS field;
    const char* pref;
    const char* key;
  } limits[] = {
      {JIXID_LOOP_MAX_ANGLE_ENABLE_UI, JIXID_LOOP_MAX_ANGLE_UI, "EdgeLoop.MaxAngleEnable", "MaxAngle="},
      {JIXID_LOOP_EDGE_NUM_ENABLE_UI, JIXID_LOOP_EDGE_NUM_UI, "EdgeLoop.MaxNumEnable", "MaxNum="},
  };
  std::string line = LoopLine(DoubleClickAt(0.375, 0.5));
  ASSERT_FALSE(line.empty()) << "the double click started no loop";
  for (const auto& c : limits) {
    SCOPED_TRACE(c.key);
    const std::string& label = panel->SetFeat(c.toggle).GetLabel();
    EXPECT_EQ(label.find("No limit"), std::string::npos) << label;
    EXPECT_NE(label.find("Enable"), std::string::npos) << label;
    const std::string& help = panel->SetFeat(c.toggle).GetHelp();
    EXPECT_EQ(help.find("no limit"), std::string::npos) << help;
    EXPECT_FALSE(CAppData::GetPrefs().GetBool(c.pref));
    EXPECT_FALSE(FieldEnabled(c.field));
    EXPECT_FALSE(Has(line, c.key)) << line;
  }
  for (const auto& c : limits)
    Toggle(c.toggle);
  line = LoopLine(DoubleClickAt(0.375, 0.5));
  ASSERT_FALSE(line.empty());
  for (const auto& c : limits) {
    SCOPED_TRACE(c.key);
    EXPECT_TRUE(CAppData::GetPrefs().GetBool(c.pref));
    EXPECT_TRUE(FieldEnabled(c.field));
    EXPECT_TRUE(Has(line, c.key)) << line;
  }
  EXPECT_TRUE(Has(line, "MaxAngle=180")) << line;
  EXPECT_TRUE(Has(line, "MaxNum=10")) << line;
  EXPECT_TRUE(Has(line, "StopAtSelection=true")) << line;
}

// Geometry-based propagation is off until the user switches it on; only then does the loop a
// double click starts ask for it.
TEST_F(CFeatureEdgeLoopTest, TheGeometryBasedSwitchIsOffUntilPressed)
{
  EXPECT_FALSE(CAppData::GetPrefs().GetBool("EdgeLoop.GeometryBased"));
  std::string line = LoopLine(DoubleClickAt(0.375, 0.5));
  ASSERT_FALSE(line.empty()) << "the double click started no loop";
  EXPECT_FALSE(Has(line, "GeometryBased")) << line;
  EXPECT_TRUE(Has(line, "StopAtSelection=true")) << line;

  Toggle(JIXID_LOOP_GEOMETRY_BASED_UI);
  EXPECT_TRUE(CAppData::GetPrefs().GetBool("EdgeLoop.GeometryBased"));
  line = LoopLine(DoubleClickAt(0.375, 0.5));
  ASSERT_FALSE(line.empty());
  EXPECT_TRUE(Has(line, "GeometryBased=true")) << line;
}
