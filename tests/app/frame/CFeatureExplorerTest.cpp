/*
 * Tests the explorer window as a user meets it: set commands go through the application's queue,
 * and the tests then read the tree back through the window's data model. While the window is
 * shown, each command must appear in the model; while it is hidden, the model must keep its old
 * copy until the window is shown again. The last test measures the columns against the window's
 * width. Find and Text turn a dotted path into a model item and its cell texts, and they need a
 * copy in the model, so the window has to be shown first.
 */
#include "app/frame/CFeatureExplorer.h"

#include "app/commands/CCommandSet.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/frame/CExplorerTreeModel.h"
#include "app/gui/NWxEvents.h"
#include "app/main/CApp.h"
#include "tests/app/AppFixtures.h"

#include <gtest/gtest.h>

#include <wx/dataview.h>
#include <wx/frame.h>

#include <functional>

namespace {

using apptest::CAppHarness;

class CFeatureExplorerTest : public ::testing::Test {
protected:
  CFeatureExplorerTest()
  {
    h.app.RegisterFeatures();
    h.factories[JIXID_CMD_SET] = [](const NJIX::CRef& params) { return CCommandSet::Build(params); };
    main = new wxFrame(nullptr, wxID_ANY, "main");
    explorer = &CFeatureExplorer::Register(h.app, main);
  }
  ~CFeatureExplorerTest() override { main->Destroy(); }

  // The path starts at the application's root, so it carries "Vars.", which readers through
  // GetVars() leave out. The queue is empty on return, so the model can be read at once. A failed
  // ASSERT_TRUE leaves only this helper, not the calling test.
  void Set(const std::string& path, NJIX::CRef value)
  {
    h.app.PostCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam(path, std::move(value), false, false), true);
    ASSERT_TRUE(h.Drain());
  }
  // The node of a dotted path below "App", through the model's own calls.
  wxDataViewItem Find(const std::string& path)
  {
    const CExplorerTreeModel& model = explorer->GetModel();
    wxDataViewItemArray top;
    // An item made from a null pointer is wx's invisible root; its first child is the "App" node.
    model.GetChildren(wxDataViewItem(nullptr), top);
    wxDataViewItem item = top[0];
    std::size_t start = 0;
    while (start < path.size()) {
      // Each pass takes one name, and a missing dot (npos) is cut to the path's length. For
      // "Vars.UI" the first pass takes characters 0 to 3, the second 5 and 6; start is then 8,
      // past the size of 7, and the loop ends. An empty path skips the loop and gives the "App"
      // node.
      const std::size_t dot = std::min(path.find('.', start), path.size());
      const std::string name = path.substr(start, dot - start);
      wxDataViewItemArray children;
      model.GetChildren(item, children);
      wxDataViewItem found;
      for (const wxDataViewItem& child : children)
        if (Text(child, 0) == name)
          found = child;
      // An unknown name gives an invalid item, so callers can test IsOk().
      if (!found.IsOk())
        return found;
      item = found;
      start = dot + 1;
    }
    return item;
  }
  std::string Text(const wxDataViewItem& item, unsigned column)
  {
    wxVariant value;
    explorer->GetModel().GetValue(value, item, column);
    return value.GetString().utf8_string();
  }

  CAppHarness h;
  wxFrame* main = nullptr;
  CFeatureExplorer* explorer = nullptr;
};

}

TEST_F(CFeatureExplorerTest, ShowsTheTreeAfterEachCommandWhileShown)
{
  EXPECT_EQ(explorer->GetWindow()->GetTitle(), "Explorer");
  EXPECT_EQ(explorer->GetLabel(), "Explorer (Debug)");
  Set("Vars.UI.Display.DialogExplorerShown", NJIX::CRef(true));
  EXPECT_TRUE(explorer->GetWindow()->IsShown());
  const wxDataViewItem root = Find("");
  EXPECT_EQ(Text(root, 0), "App");
  EXPECT_TRUE(explorer->GetModel().IsContainer(root));
  const wxDataViewItem shown = Find("Vars.UI.Display.DialogExplorerShown");
  ASSERT_TRUE(shown.IsOk());
  EXPECT_EQ(Text(shown, 1), "true");
  EXPECT_EQ(Text(shown, 2), "bool");
  EXPECT_EQ(Text(shown, 3), "NJIX::CVal");
  EXPECT_EQ(Text(Find("Vars.UI"), 1), "");
  EXPECT_TRUE(explorer->GetModel().IsContainer(Find("Vars.UI")));
  EXPECT_EQ(explorer->GetModel().GetParent(shown), Find("Vars.UI.Display"));

  // A command changes the copy; hidden, commands leave the copy alone.
  Set("Vars.TexelDensity", NJIX::CRef(2.5));
  EXPECT_EQ(Text(Find("Vars.TexelDensity"), 1), "2.5");
  // The close event must clear the shown flag through the queue, and the window is hidden once
  // that has run.
  wxCloseEvent close(wxEVT_CLOSE_WINDOW, explorer->GetWindow()->GetId());
  close.SetCanVeto(true);
  explorer->GetWindow()->ProcessWindowEvent(close);
  ASSERT_TRUE(h.Drain());
  EXPECT_FALSE(h.app.GetVars().GetBool("UI.Display.DialogExplorerShown"));
  EXPECT_FALSE(explorer->GetWindow()->IsShown());
  Set("Vars.TexelDensity", NJIX::CRef(4.0));
  Set("Vars.TexelDensity", NJIX::CRef(5.0));
  // Comparing the root's address as well as the text shows that the hidden window was not refilled
  // at all, rather than refilled with an old value.
  const CExplorerSnapshot::CNode* copy = explorer->GetModel().GetRoot();
  Set("Vars.TexelDensity", NJIX::CRef(6.0));
  EXPECT_EQ(explorer->GetModel().GetRoot(), copy);
  EXPECT_NE(Text(Find("Vars.TexelDensity"), 1), "6");

  // Its hotkey shows it again, rebuilt.
  wxKeyEvent key(wxEVT_CHAR_HOOK);
  key.m_keyCode = 'E';
  key.SetAltDown(true);
  key.SetControlDown(true);
  key.SetEventObject(main);
  // 1 means the filter took the key, so no window would get it.
  EXPECT_EQ(NWxEvents::Filter(&h.app, key), 1);
  ASSERT_TRUE(h.Drain());
  EXPECT_TRUE(explorer->GetWindow()->IsShown());
  EXPECT_EQ(Text(Find("Vars.TexelDensity"), 1), "6");
}

// The window opens wide enough for its four columns: Type and Class are not beyond its edge.
TEST_F(CFeatureExplorerTest, TheWindowShowsAllFourColumns)
{
  wxDataViewCtrl* control = nullptr;
  // A std::function is needed because the lambda calls itself to reach controls nested at any
  // depth.
  const std::function<void(wxWindow*)> find = [&](wxWindow* window) {
    for (wxWindow* child : window->GetChildren()) {
      if (auto* found = dynamic_cast<wxDataViewCtrl*>(child))
        control = found;
      find(child);
    }
  };
  find(explorer->GetWindow());
  ASSERT_NE(control, nullptr);
  ASSERT_EQ(control->GetColumnCount(), 4u);
  int columns = 0;
  for (unsigned column = 0; column < control->GetColumnCount(); ++column)
    columns += control->GetColumn(column)->GetWidth();
  // Besides fitting, the columns must leave 20 pixels of the client width free.
  EXPECT_LE(columns, explorer->GetWindow()->GetClientSize().x - 20);
}
