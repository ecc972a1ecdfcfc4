// The UV sets panel in a frame (Xvfb in CI) over the real command table with a mesh loaded: its
// buttons pressed and its list chosen through the events they send, the name dialog answered by the
// panel's hook; the library's sets, the list, the title and the command log are the oracles.
#include "app/panels/CFeatureMultiUVSet.h"

#include "app/commands/NCommandTable.h"
#include "app/scripting/CBinder.h"
#include "app/widgets/CJIXPanel.h"
#include "lib/core/CTable.h"
#include "lib/library/CTalvoUV.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/gl/ViewFixtures.h"
#include "tests/app/panels/CFeatureLayoutFixtures.h"
#include "tests/app/panels/PanelTestFixtures.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <optional>
#include <string>
#include <vector>

namespace {

class CFeatureMultiUVSetPanelTest : public ::testing::Test {
protected:
  CFeatureMultiUVSetPanelTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    panel = &static_cast<CFeatureMultiUVSet&>(h.app.RegCustom(
        JIXID_CUSTOM_MULTI_UV_SET_FEAT_UI, "JIXID_CUSTOM_MULTI_UV_SET_FEAT_UI", std::make_unique<CFeatureMultiUVSet>()));
    panel->askName = [this](const std::string& caption, const std::string&) {
      captions.push_back(caption);
      hotkeysDuringDialog.push_back(h.app.HotkeysEnabled());
      return answer;
    };
    frame = new wxFrame(nullptr, wxID_ANY, "UV sets", wxPoint(0, 0), wxSize(400, 300));
    // The side panel the main window puts the window in, whose title the panel writes.
    section = new CJIXPanel(wxVERTICAL, frame, "Multi UV Sets", -1, CJIXPanel::STYLE_NO_TOGGLE, wxEXPAND, 0);
    window = panel->CreateWindow(frame, JIXID_CUSTOM_MULTI_UV_SET_FEAT_UI, CFeature::WIN_PANEL, wxDefaultSize, "");
    section->Add(window, 1, wxEXPAND, 0, CJIXPanel::VISIBILITY_CONTENT);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(section, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    viewtest::LoadObj(h, home.Folder().string(), viewtest::TriangleGrid(2));
  }
  ~CFeatureMultiUVSetPanelTest() override { frame->Destroy(); }

  void Run(JIXIDS id, const NJIX::CVal& params) { viewtest::Run(h, id, params); }
  // The library's sets in stored form, in order, and the current one.
  std::vector<std::string> StoredSets() const
  {
    std::vector<std::string> names;
    for (const NJIX::CTable::CElem& set : h.app.GetLib().GetTable("UVSets").GetElems())
      names.push_back(set.GetName());
    return names;
  }
  std::string Current() const { return h.app.GetLib().GetString("CurrentUVSetName"); }
  std::vector<std::string> Listed() const
  {
    std::vector<std::string> names;
    for (unsigned i = 0; i < panel->GetList()->GetCount(); ++i)
      names.push_back(panel->GetList()->GetString(i).utf8_string());
    return names;
  }
  // Chooses the list item `name` as a click does, with its selection event.
  void Choose(const std::string& name)
  {
    wxListBox* list = panel->GetList();
    const int index = list->FindString(wxString::FromUTF8(name), true);
    ASSERT_NE(index, wxNOT_FOUND) << name;
    list->SetSelection(index);
    wxCommandEvent chosen(wxEVT_LISTBOX, list->GetId());
    chosen.SetEventObject(list);
    chosen.SetInt(index);
    list->ProcessWindowEvent(chosen);
  }
  void DoubleClick(const std::string& name)
  {
    Choose(name);
    wxCommandEvent twice(wxEVT_LISTBOX_DCLICK, panel->GetList()->GetId());
    twice.SetEventObject(panel->GetList());
    twice.SetInt(panel->GetList()->GetSelection());
    panel->GetList()->ProcessWindowEvent(twice);
    ASSERT_TRUE(h.Drain());
  }
  void Press(JIXIDS id)
  {
    paneltest::Click(h, window->FindWindow(int(id)), id);
  }
  std::vector<std::string> UVSetLines() const
  {
    std::vector<std::string> found;
    for (const std::string& line : h.port.LinesOf(CAppPort::LOG_PLAIN))
      if (line.rfind("JixUvset(", 0) == 0)
        found.push_back(line);
    return found;
  }
  std::vector<std::string> Boxes() const { return h.port.BoxTexts(CAppPort::BOX_INFO); }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  CFeatureMultiUVSet* panel = nullptr;
  wxFrame* frame = nullptr;
  CJIXPanel* section = nullptr;
  wxWindow* window = nullptr;
  std::optional<std::string> answer;
  std::vector<std::string> captions;
  std::vector<bool> hotkeysDuringDialog;
};

}

// Create and Rename ask for a name through the dialog: the answer reaches the command as entered,
// Cancel runs nothing, the hotkeys are off only while the dialog is up; the refresh rebuilds the
// list without a selection and writes the current name into the text and the title.
TEST_F(CFeatureMultiUVSetPanelTest, CreateAndRenameTakeTheNameTheDialogAnswers)
{
  ASSERT_EQ(StoredSets().size(), 1u);
  const std::string first = Current();
  EXPECT_EQ(Listed(), StoredSets());

  answer = "Second";
  Press(JIXID_MULTI_UV_SET_CREATE_UI);
  EXPECT_EQ(StoredSets(), (std::vector<std::string>{first, "Second"}));
  EXPECT_EQ(Current(), first);
  ASSERT_EQ(UVSetLines().size(), 1u);
  EXPECT_NE(UVSetLines().back().find("Mode=\"Create\""), std::string::npos) << UVSetLines().back();
  EXPECT_NE(UVSetLines().back().find("Name=\"Second\""), std::string::npos) << UVSetLines().back();
  EXPECT_EQ(Listed(), StoredSets());
  EXPECT_EQ(panel->GetList()->GetSelection(), wxNOT_FOUND);

  // Rename acts on the current set, whatever the list has selected.
  Choose("Second");
  answer = "Third";
  Press(JIXID_MULTI_UV_SET_RENAME_UI);
  EXPECT_EQ(StoredSets(), (std::vector<std::string>{"Third", "Second"}));
  EXPECT_EQ(Current(), "Third");
  EXPECT_EQ(panel->GetCurrentText()->GetLabel().utf8_string(), "Third");
  EXPECT_EQ(section->GetTitle().utf8_string(), "UV Channel (Third)");

  answer.reset();
  Press(JIXID_MULTI_UV_SET_CREATE_UI);
  Press(JIXID_MULTI_UV_SET_RENAME_UI);
  EXPECT_EQ(UVSetLines().size(), 2u);
  EXPECT_EQ(StoredSets().size(), 2u);
  EXPECT_EQ(captions, (std::vector<std::string>{"New UV Set's Name", "UV Set's New Name", "New UV Set's Name",
                                                "UV Set's New Name"}));
  EXPECT_EQ(hotkeysDuringDialog, std::vector<bool>(4, false));
  EXPECT_TRUE(h.app.HotkeysEnabled());

  // A double click makes a set current.
  DoubleClick("Second");
  EXPECT_EQ(Current(), "Second");
  EXPECT_TRUE(Boxes().empty());
}

// With one set, Delete and Copy are refused for the count before the current set is looked at;
// without a selection nothing happens; a refusal runs no command.
TEST_F(CFeatureMultiUVSetPanelTest, RefusalsShowTheirBoxAndRunNothing)
{
  for (const JIXIDS id : {JIXID_MULTI_UV_SET_SET_CURRENT_UI, JIXID_MULTI_UV_SET_DELETE_UI, JIXID_MULTI_UV_SET_COPY_UI})
    Press(id);
  EXPECT_TRUE(Boxes().empty());

  Choose(Current());
  Press(JIXID_MULTI_UV_SET_DELETE_UI);
  Press(JIXID_MULTI_UV_SET_COPY_UI);
  Press(JIXID_MULTI_UV_SET_SET_CURRENT_UI);
  DoubleClick(Current());
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Cannot delete the last UV Set.",
                                               "There is only one UV Set. Please create another UV Set before.",
                                               "This UV Set is already current", "This UV Set is already current"}));
  for (const std::string& title : h.port.BoxTitles())
    EXPECT_EQ(title, "Error");
  EXPECT_TRUE(UVSetLines().empty());
  EXPECT_EQ(StoredSets().size(), 1u);

  // With a second set the current one is refused for being current.
  answer = "Other";
  Press(JIXID_MULTI_UV_SET_CREATE_UI);
  Choose(Current());
  Press(JIXID_MULTI_UV_SET_DELETE_UI);
  Press(JIXID_MULTI_UV_SET_COPY_UI);
  EXPECT_EQ(Boxes().back(), "Cannot copy the UV Set on itself. Please select another UV Set.");
  EXPECT_EQ(Boxes()[Boxes().size() - 2],
            "It is not possible to delete the current UV Set. Please switch to another set before");
  Choose("Other");
  Press(JIXID_MULTI_UV_SET_DELETE_UI);
  EXPECT_EQ(StoredSets().size(), 1u);
}

// A set whose name holds dots is listed, shown and titled with its dots and handed to the command
// with them; a script cannot make one whose name holds a quote or markup (the dialog takes letters
// and digits only).
TEST_F(CFeatureMultiUVSetPanelTest, DottedNamesAreShownAndPassedWithTheirDots)
{
  for (const char* name : {"b.c", "q\"x", "<b>x</b>"}) {
    NJIX::CVal create(NJIX::VT_TABLE);
    create.Add("Mode", NJIX::CRef(std::string("Create")));
    create.Add("Name", NJIX::CRef(std::string(name)));
    Run(JIXID_CMD_UVSET, create);
  }
  ASSERT_EQ(StoredSets().size(), 2u);
  EXPECT_EQ(StoredSets()[1], "b___dot___c");
  EXPECT_EQ(Listed()[1], "b.c");

  Choose("b.c");
  Press(JIXID_MULTI_UV_SET_SET_CURRENT_UI);
  EXPECT_EQ(Current(), "b___dot___c");
  ASSERT_FALSE(UVSetLines().empty());
  EXPECT_NE(UVSetLines().back().find("Name=\"b.c\""), std::string::npos) << UVSetLines().back();
  EXPECT_EQ(panel->GetCurrentText()->GetLabel().utf8_string(), "b.c");
  EXPECT_EQ(section->GetTitle().utf8_string(), "UV Channel (b.c)");
  // The current dotted set is recognised as current.
  Choose("b.c");
  Press(JIXID_MULTI_UV_SET_SET_CURRENT_UI);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"This UV Set is already current"}));
}

// The section's title is all that shows while it is collapsed: it names the current set in both
// states, and keeps the section's own title while there is no set to name.
TEST_F(CFeatureMultiUVSetPanelTest, TheTitleNamesTheCurrentSetOpenAndCollapsed)
{
  // As the main window does: the section's expand switch is the panel's visibility.
  panel->SetVisibleCondition(NJIX::CRef(new CBinder("Prefs.UI.Display.MultiUVSet", NJIX::CVal())));
  NJIX::CVal create(NJIX::VT_TABLE);
  create.Add("Mode", NJIX::CRef(std::string("Create")));
  create.Add("Name", NJIX::CRef(std::string("Second")));
  Run(JIXID_CMD_UVSET, create);
  const std::string first = NJIX::CVal::M2H(Current());
  std::string shown = first;
  for (const bool open : {true, false}) {
    SCOPED_TRACE(open ? "open" : "collapsed");
    layouttest::Set(h, "Prefs.UI.Display.MultiUVSet", NJIX::CRef(open));
    // A few refreshes, so that a collapsed panel is past its last one.
    for (int i = 0; i < 3; ++i)
      layouttest::Set(h, "!", NJIX::CRef(NJIX::VT_NONE));
    EXPECT_EQ(section->GetTitle().utf8_string(), "UV Channel (" + shown + ")");
    shown = open ? "Second" : first;
    NJIX::CVal current(NJIX::VT_TABLE);
    current.Add("Mode", NJIX::CRef(std::string("SetCurrent")));
    current.Add("Name", NJIX::CRef(shown));
    Run(JIXID_CMD_UVSET, current);
    EXPECT_EQ(section->GetTitle().utf8_string(), "UV Channel (" + shown + ")");
  }
  // No set to name (nothing loaded): the section's own title, not "UV Channel ()".
  h.app.GetLib().SetString("CurrentUVSetName") = "";
  for (const bool open : {true, false}) {
    SCOPED_TRACE(open ? "open, no set" : "collapsed, no set");
    layouttest::Set(h, "Prefs.UI.Display.MultiUVSet", NJIX::CRef(open));
    EXPECT_EQ(section->GetTitle().utf8_string(), "Multi UV Sets");
  }
}
