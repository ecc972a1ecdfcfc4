#include "app/gl/CJIXGLWidgetCompositor.h"

#include "app/base/CEditMode.h"
#include "app/gl/CJIXGLMouseEvent.h"
#include "app/gl/CJIXGLWidgetBase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr unsigned kNone = CJIXGLWidgetCompositor::kNoIndex;

// A widget that owns some indexes, records every event it gets as "<name>:<kind>:<index>" and
// every draw as "<name>@<layer>", and may keep the mouse.
class CFakeWidget : public CJIXGLWidgetBase {
public:
  CFakeWidget(std::string name, std::vector<std::string>& log, std::vector<unsigned> indexes,
              std::vector<unsigned> indexedLayers = {1})
      : CJIXGLWidgetBase(1), m_name(std::move(name)), m_log(log)
  {
    for (const unsigned index : indexes)
      AddColorIndex(index);
    m_indexedLayerIDs = std::move(indexedLayers);
    for (const auto& type : {wxEVT_MOTION, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_LEFT_DOWN})
      Bind(type, &CFakeWidget::OnMouse, this);
  }
  void DrawIndexedGL(CGLCanvas*, unsigned layer) override { m_log.push_back(m_name + "@" + std::to_string(layer)); }
  void DrawGL(CGLCanvas*, unsigned layer) override { m_log.push_back(m_name + "#" + std::to_string(layer)); }

  bool keepMouse = false;
  bool takes = true;

private:
  void OnMouse(wxMouseEvent& event)
  {
    const wxEventType type = event.GetEventType();
    const char* kind = type == wxEVT_ENTER_WINDOW ? "enter" : type == wxEVT_LEAVE_WINDOW ? "leave" : "event";
    m_log.push_back(m_name + ":" + kind + ":" + std::to_string(event.GetId()));
    EXPECT_EQ(event.GetEventObject(), this);
    auto* record = dynamic_cast<CJIXGLMouseEvent*>(&event);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetKeyCode(), 65);
    if (keepMouse)
      record->SetCaptureIndex(event.GetId());
    if (!takes)
      event.Skip();
  }

  std::string m_name;
  std::vector<std::string>& m_log;
};

class CJIXGLWidgetCompositorTest : public ::testing::Test {
protected:
  // Routes a motion over `index`; the log gets what the widgets saw.
  bool Move(unsigned index)
  {
    wxMouseEvent event(wxEVT_MOTION);
    return compositor.OnMouseEvt(event, 65, editMode, index);
  }
  std::vector<std::string> Take()
  {
    std::vector<std::string> taken;
    taken.swap(log);
    return taken;
  }

  std::vector<std::string> log;
  CEditMode editMode;
  CJIXGLWidgetCompositor compositor;
};

TEST_F(CJIXGLWidgetCompositorTest, EnterLeaveAndHover)
{
  CFakeWidget x("X", log, {10});
  CFakeWidget y("Y", log, {20, 21});
  compositor.RegisterWidget(&x, true);
  compositor.RegisterWidget(&y, true);
  using Log = std::vector<std::string>;
  struct SStep {
    std::string name;
    unsigned index;
    bool answer;
    Log seen;
  };
  const std::vector<SStep> steps = {
      {"onto A", 10, true, {"X:enter:10", "X:event:10"}},
      {"within A", 10, true, {"X:event:10"}},
      {"A to B", 20, true, {"X:leave:10", "Y:enter:20", "Y:event:20"}},
      {"B to another index of the same owner", 21, true, {"Y:leave:20", "Y:enter:21", "Y:event:21"}},
      {"to empty space", kNone, false, {"Y:leave:21"}},
      {"within empty space", kNone, false, {}},
      {"onto an index nobody owns", 99, false, {}},
      {"back onto A", 10, true, {"X:enter:10", "X:event:10"}},
  };
  for (const SStep& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(Move(step.index), step.answer);
    EXPECT_EQ(Take(), step.seen);
    EXPECT_EQ(compositor.GetHoveredIndex(), step.index);
  }
}

TEST_F(CJIXGLWidgetCompositorTest, AnswerIsTheOwnersAndSkippedEventsFallThrough)
{
  CFakeWidget x("X", log, {10});
  x.takes = false;
  compositor.RegisterWidget(&x, true);
  EXPECT_FALSE(Move(10));
  EXPECT_FALSE(Move(10));
  EXPECT_EQ(Take(), (std::vector<std::string>{"X:enter:10", "X:event:10", "X:event:10"}));
}

TEST_F(CJIXGLWidgetCompositorTest, CaptureKeepsTheMouseUntilReleased)
{
  CFakeWidget x("X", log, {10});
  CFakeWidget y("Y", log, {20});
  compositor.RegisterWidget(&x, true);
  compositor.RegisterWidget(&y, true);
  x.keepMouse = true;
  EXPECT_TRUE(Move(10));
  EXPECT_EQ(compositor.GetCapturedIndex(), 10u);
  Take();
  // Over another owner and over nothing: X still gets the event with its own index, no enter or
  // leave is sent and the hovered index stays.
  EXPECT_TRUE(Move(20));
  EXPECT_TRUE(Move(kNone));
  EXPECT_EQ(Take(), (std::vector<std::string>{"X:event:10", "X:event:10"}));
  EXPECT_EQ(compositor.GetHoveredIndex(), 10u);
  // A handler that leaves the capture index alone lets go; the next event is routed by hover.
  x.keepMouse = false;
  EXPECT_TRUE(Move(20));
  EXPECT_EQ(compositor.GetCapturedIndex(), kNone);
  EXPECT_TRUE(Move(20));
  EXPECT_EQ(Take(), (std::vector<std::string>{"X:event:10", "X:leave:10", "Y:enter:20", "Y:event:20"}));
}

TEST_F(CJIXGLWidgetCompositorTest, LayerOrderRegistrationOrderAndRanges)
{
  CFakeWidget a("A", log, {1}, {5, 2});
  CFakeWidget b("B", log, {1}, {2});
  CFakeWidget c("C", log, {2}, {9});
  for (CFakeWidget* widget : {&a, &b, &c})
    compositor.RegisterWidget(widget, true);
  // The same widget twice draws twice.
  compositor.RegisterWidget(&c, true);
  compositor.DrawIndexedGL(nullptr, CJIXGLWidgetCompositor::kOpenEnd, CJIXGLWidgetCompositor::kOpenEnd);
  EXPECT_EQ(Take(), (std::vector<std::string>{"A@2", "B@2", "A@5", "C@9", "C@9"}));
  compositor.DrawIndexedGL(nullptr, 3, CJIXGLWidgetCompositor::kOpenEnd);
  EXPECT_EQ(Take(), (std::vector<std::string>{"A@5", "C@9", "C@9"}));
  compositor.DrawIndexedGL(nullptr, 2, 5);
  EXPECT_EQ(Take(), (std::vector<std::string>{"A@2", "B@2", "A@5"}));
  // The first owner in layer order wins: B (layer 2, registered after A's layer-2 entry) loses to A.
  EXPECT_EQ(compositor.FindIndexedWidget(1), &a);
  EXPECT_EQ(compositor.FindIndexedWidget(2), &c);
  EXPECT_EQ(compositor.FindIndexedWidget(3), nullptr);
  // The normal map is separate, and a predicate that refuses skips the widget.
  compositor.RegisterWidget(&a, false);
  compositor.RegisterWidget(&b, false);
  b.SetPredicate([](CGLCanvas*, unsigned) { return false; });
  compositor.DrawGL(nullptr);
  EXPECT_EQ(Take(), (std::vector<std::string>{"A#1"}));
  compositor.DrawIndexedGL(nullptr, 2, 2);
  EXPECT_EQ(Take(), (std::vector<std::string>{"A@2"}));
  compositor.ClearWidgets(true);
  EXPECT_EQ(compositor.FindIndexedWidget(1), nullptr);
  compositor.DrawGL(nullptr);
  EXPECT_EQ(Take(), (std::vector<std::string>{"A#1"}));
  // The normal map's widgets of a layer range (all of layer 1 here), in drawing order.
  compositor.RegisterWidget(&c, false);
  EXPECT_EQ(compositor.GetWidgets(0, 1), (std::vector<CJIXGLWidgetBase*>{&a, &b, &c}));
  EXPECT_TRUE(compositor.GetWidgets(2, CJIXGLWidgetCompositor::kOpenEnd).empty());
}

}
