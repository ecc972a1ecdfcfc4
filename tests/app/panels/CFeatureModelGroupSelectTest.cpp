// The model-group window in a test frame over the real command table, on an OBJ with two objects,
// three materials (one named a"b), smoothing groups 0, 1 and 3 and two polygroups over four quad
// islands: lists, selections by double-click and by the plain buttons, distribution into tiles
// and into new groups, the refusals, the close box. The command log and the fake port's boxes are
// the oracles.
#include "app/panels/CFeatureModelGroupSelect.h"

#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/commands/NCommandTable.h"
#include "app/widgets/NWxText.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/listbox.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using apptest::CAppHarness;
using namespace NModelGroupSelect;

// Quad k spans x from 2k to 2k + 1: one island each.
std::string GroupedObj()
{
  std::ostringstream obj;
  // OBJ group, material and smoothing statements stay in force until replaced, so each head names
  // only what changes. Quad 1 is still Body, Front and smoothing 1, and quad 2 is still Green.
  // That gives a"b quad 0, Green quads 1 and 2, and Blue quad 3.
  const char* heads[4] = {"o Body\ng Front\nusemtl a\"b\ns 1\n", "usemtl Green\n", "o Lid\ng Back\ns 3\n",
                          "usemtl Blue\ns off\n"};
  for (int k = 0; k < 4; ++k) {
    for (const auto& [u, v] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
      obj << "v " << 2 * k + u << ' ' << v << " 0\n";
      // Dividing by 8 keeps the whole layout in the unit square: the last quad ends at u = 7/8.
      // The quads share no corner in space or in UV, so nothing joins them.
      obj << "vt " << (2 * k + u) / 8.0 << ' ' << v / 8.0 << "\n";
    }
    // OBJ indices start at 1 and each quad writes four vertices, so quad 2 begins at 9 and its
    // face reads 9/9 10/10 11/11 12/12. One index serves both position and UV because they are
    // written in pairs.
    const int b = 4 * k + 1;
    obj << heads[k] << "f " << b << '/' << b << ' ' << b + 1 << '/' << b + 1 << ' ' << b + 2 << '/' << b + 2 << ' '
        << b + 3 << '/' << b + 3 << "\n";
  }
  return obj.str();
}

// Loads the grouped OBJ and shows the window in polygon mode before each test. The tests then send
// widget events, drain the queue and compare the log, the boxes and the mesh, taking a mark first
// where only the lines of one action count.
class CFeatureModelGroupSelectTest : public ::testing::Test {
protected:
  CFeatureModelGroupSelectTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    main = new wxFrame(nullptr, wxID_ANY, "main");
    // The unique_ptr is handed to the application, so this pointer only observes the dialog and
    // must not be deleted here.
    dialog = static_cast<CFeatureModelGroupSelect*>(&h.app.RegCustom(
        JIXID_CUSTOM_MODEL_GROUP_SELECT_DIALOG_UI, "JIXID_CUSTOM_MODEL_GROUP_SELECT_DIALOG_UI",
        std::make_unique<CFeatureModelGroupSelect>(main, JIXID_CUSTOM_MODEL_GROUP_SELECT_DIALOG_UI)));
    const fs::path path = home.Folder() / "grouped.obj";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // load command opens the file.
    std::ofstream(path) << GroupedObj();
    NJIX::CVal load(NJIX::VT_TABLE);
    load.Add("File", NJIX::CRef(NJIX::VT_TABLE));
    load.Set("File").Add("Path", NJIX::CRef(path.string()));
    load.Set("File").Add("XYZUVW", NJIX::CRef(true));
    load.Set("File").Add("ImportGroups", NJIX::CRef(true));
    Run(JIXID_CMD_LOAD, load);
    Set("Vars.UI.Display.DialogPolygroupSelectionShown", NJIX::CRef(true));
    SetMode(CEditMode::ELEMENT_POLYGON);
  }
  ~CFeatureModelGroupSelectTest() override
  {
    // This body runs before the members are destroyed, so the harness still exists while the
    // windows are taken down.
    if (wxWindow* window = dialog->GetWindow())
      window->Destroy();
    main->Destroy();
  }

  // Posts and drains in one step, so the command's effects can be checked as soon as it returns.
  // ASSERT_TRUE needs a function returning void, which is why the constructor goes through this
  // helper. A failure leaves only the helper, and the caller carries on.
  void Run(JIXIDS id, const NJIX::CVal& params)
  {
    h.app.PostCommand(id, params, false);
    ASSERT_TRUE(h.Drain());
  }
  void Set(const std::string& path, NJIX::CRef value)
  {
    Run(JIXID_CMD_SET, CTaskDataTreeChangeParam(path, std::move(value), false, false));
  }
  // Writes the mode straight into the application's data instead of posting a command, so it needs
  // no drain.
  void SetMode(int element) { h.app.SetEditMode().SetInt("ElementMode") = element; }
  NJIX::CMultiMeshUV& Mesh() { return h.app.GetLib().GetMultiMesh(); }

  std::vector<std::string> Rows(KINDS kind) const
  {
    std::vector<std::string> rows;
    wxListBox* list = dialog->GetList(kind);
    for (unsigned i = 0; i < list->GetCount(); ++i)
      rows.push_back(NWxText::ToBytes(list->GetString(i)));
    return rows;
  }
  // The row that shows `text`; -1 when none does.
  int RowOf(KINDS kind, const std::string& text) const
  {
    const std::vector<std::string> rows = Rows(kind);
    const auto found = std::find(rows.begin(), rows.end(), text);
    return found == rows.end() ? -1 : int(found - rows.begin());
  }
  void Choose(KINDS kind, std::initializer_list<int> rows)
  {
    wxListBox* list = dialog->GetList(kind);
    // In a list that allows several rows, SetSelection adds to what is chosen, so the earlier
    // choice has to be cleared first. Neither call sends a selection event.
    list->DeselectAll();
    for (const int row : rows)
      list->SetSelection(row);
  }
  // The command lines logged from here on.
  std::size_t Mark() const { return h.port.Lines().size(); }
  // The mark counts log lines of all kinds, so it indexes the unfiltered log, and the filter for
  // plain lines starting with "Jix" comes after. Filtering first would shift the positions and
  // drop lines.
  std::vector<std::string> LinesSince(std::size_t mark) const
  {
    std::vector<std::string> lines;
    const auto all = h.port.Lines();
    for (std::size_t i = mark; i < all.size(); ++i)
      if (all[i].kind == CAppPort::LOG_PLAIN && all[i].text.rfind("Jix", 0) == 0)
        lines.push_back(all[i].text);
    return lines;
  }
  void Click(int id)
  {
    // Buttons are looked up by id under the dialog's window, and the assertion returns before a
    // null button could be used.
    wxWindow* button = dialog->GetWindow()->FindWindow(id);
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    // The handler runs inside this call, but the commands it posts run only in the drain that
    // follows.
    button->ProcessWindowEvent(click);
    ASSERT_TRUE(h.Drain());
  }
  void DoubleClick(KINDS kind, int row)
  {
    wxListBox* list = dialog->GetList(kind);
    // The row is selected as well as put in the event, as in a real double click, so the event and
    // the list's selection agree on the row.
    Choose(kind, {row});
    wxCommandEvent click(wxEVT_LISTBOX_DCLICK, list->GetId());
    click.SetEventObject(list);
    click.SetInt(row);
    list->ProcessWindowEvent(click);
    ASSERT_TRUE(h.Drain());
  }
  std::vector<unsigned> SelectedPolygons()
  {
    std::vector<unsigned> ids;
    // Quad k is the file's only face k, so the polygon ids returned here can be read as quad
    // numbers.
    std::as_const(Mesh()).GetActivePrimitiveIDs(ids, NJIX::PRIMTYPE_POLY, NJIX::IWS_VISIBLE, false);
    return ids;
  }

  // Declared before the harness, so it is built first and destroyed last: the folder outlives the
  // application that uses it.
  apptest::CTempHome home;
  CAppHarness h;
  wxFrame* main = nullptr;
  CFeatureModelGroupSelect* dialog = nullptr;
};

bool Has(const std::string& line, const std::string& part)
{
  return line.find(part) != std::string::npos;
}

}

TEST_F(CFeatureModelGroupSelectTest, TheListsShowTheFilesGroupings)
{
  ASSERT_NE(dialog->GetWindow(), nullptr);
  EXPECT_EQ(dialog->GetWindow()->GetLabel(), "Objects / Materials / Poly Groups / Smoothing groups Selection Tool");
  EXPECT_TRUE(dialog->GetWindow()->IsShown());
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 4u);
  // The rows are the stored names in stored order, so a row's position is the index the polygons use.
  const NJIX::CMultiMeshUV& mesh = Mesh();
  EXPECT_EQ(Rows(KIND_OBJECTS), mesh.GetStrings("ObjectsNames"));
  EXPECT_EQ(Rows(KIND_MATERIALS), mesh.GetStrings("MaterialsNames"));
  for (const char* name : {"Body", "Lid"})
    EXPECT_GE(RowOf(KIND_OBJECTS, name), 0) << name;
  for (const char* name : {"a\"b", "Green", "Blue"})
    EXPECT_GE(RowOf(KIND_MATERIALS, name), 0) << name;
  std::vector<std::string> groups = Rows(KIND_POLYGROUPS);
  // Sorted because the test makes no claim about the order of the polygroup rows, unlike the
  // objects and materials above.
  std::sort(groups.begin(), groups.end());
  EXPECT_EQ(groups, (std::vector<std::string>{"Back", "Front"}));
  // Quad 3's "s off" is listed as group 0. Row positions are not group numbers: row 2 shows "3".
  EXPECT_EQ(Rows(KIND_SMOOTHING), (std::vector<std::string>{"0", "1", "3"}));

  // The plain buttons' ids are no feature's: a click never reads as a registered control's event.
  for (const KINDS kind : {KIND_OBJECTS, KIND_MATERIALS, KIND_POLYGROUPS, KIND_SMOOTHING})
    for (const int id :
         {CFeatureModelGroupSelect::SelectButtonId(kind), CFeatureModelGroupSelect::SelectButtonId(kind) + 1}) {
      // Each kind has two plain buttons with consecutive ids: the base id replaces the selection
      // and the next one appends to it.
      EXPECT_FALSE(NJixIds::IsNamed(id)) << id;
      EXPECT_EQ(h.app.FindFeatRecursive(static_cast<JIXIDS>(id)), nullptr) << id;
    }

  // A command that leaves the groupings alone keeps the rows and what is chosen in them.
  Choose(KIND_OBJECTS, {1});
  Set("Vars.UI.Display.DialogExporterShown", NJIX::CRef(false));
  EXPECT_TRUE(dialog->GetList(KIND_OBJECTS)->IsSelected(1));

  // Closing hides the window through the set command.
  const std::size_t mark = Mark();
  // The window is hidden, not destroyed, so it can still be queried after the drain.
  dialog->GetWindow()->Close();
  ASSERT_TRUE(h.Drain());
  EXPECT_FALSE(h.app.GetVars().GetBool("UI.Display.DialogPolygroupSelectionShown"));
  EXPECT_FALSE(dialog->GetWindow()->IsShown());
  ASSERT_EQ(LinesSince(mark).size(), 1u);
  EXPECT_TRUE(Has(LinesSince(mark)[0], "DialogPolygroupSelectionShown"));
}

TEST_F(CFeatureModelGroupSelectTest, MaterialNamesReachTheLogOnlyInTheirEscapedForm)
{
  std::size_t mark = Mark();
  DoubleClick(KIND_MATERIALS, RowOf(KIND_MATERIALS, "a\"b"));
  std::vector<std::string> lines = LinesSince(mark);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("JixSelect({", 0), 0u) << lines[0];
  EXPECT_TRUE(Has(lines[0], "PrimType=\"Triangle\"")) << lines[0];
  EXPECT_TRUE(Has(lines[0], "ResetBefore=true")) << lines[0];
  // Without the C++ escapes the log must hold "a\"b" with its backslash. An unescaped quote would
  // end the Lua-style string after the a.
  EXPECT_TRUE(Has(lines[0], "Materials={ \"a\\\"b\" }")) << lines[0];
  EXPECT_EQ(SelectedPolygons(), (std::vector<unsigned>{0}));

  // Append adds the chosen material to the selection, without reset.
  mark = Mark();
  Choose(KIND_MATERIALS, {RowOf(KIND_MATERIALS, "Blue")});
  Click(CFeatureModelGroupSelect::SelectButtonId(KIND_MATERIALS) + 1);
  lines = LinesSince(mark);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FALSE(Has(lines[0], "ResetBefore")) << lines[0];
  // Quad 0 is left from the double click above and quad 3 is Blue's, which shows that the append
  // did not reset.
  EXPECT_EQ(SelectedPolygons(), (std::vector<unsigned>{0, 3}));

  // A name with a line break (a file format that allows one) stays one escaped log line.
  const int green = RowOf(KIND_MATERIALS, "Green");
  // The name is changed in the mesh behind the window's back, so a command has to run before the
  // list shows it. The row number stays valid because rows follow the stored order.
  Mesh().SetStrings("MaterialsNames")[std::size_t(green)] = "Gr\neen";
  Set("Vars.UI.Display.DialogExporterShown", NJIX::CRef(false));
  ASSERT_EQ(Rows(KIND_MATERIALS)[std::size_t(green)], "Gr\neen");
  mark = Mark();
  DoubleClick(KIND_MATERIALS, green);
  lines = LinesSince(mark);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(Has(lines[0], "Materials={ \"Gr\\neen\" }")) << lines[0];
  // A log line ends in one newline. Finding the first newline at the last position proves that the
  // one in the name was written as an escape.
  EXPECT_EQ(lines[0].find('\n'), lines[0].size() - 1) << lines[0];
  EXPECT_EQ(SelectedPolygons(), (std::vector<unsigned>{1, 2}));

  // Smoothing rows are sent as numbers.
  mark = Mark();
  // Row 2 stands for group 3, so the expected 3 below tells the group number from the row
  // position.
  DoubleClick(KIND_SMOOTHING, 2);
  lines = LinesSince(mark);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(Has(lines[0], "SmoothingGroups={ 3}")) << lines[0];
  EXPECT_EQ(SelectedPolygons(), (std::vector<unsigned>{2}));
}

TEST_F(CFeatureModelGroupSelectTest, PointModeOnlyWarns)
{
  SetMode(CEditMode::ELEMENT_POINT);
  const std::size_t mark = Mark();
  Choose(KIND_OBJECTS, {0});
  Click(CFeatureModelGroupSelect::SelectButtonId(KIND_OBJECTS));
  // The distribution buttons are refused like the select button: three clicks give three warnings
  // and no command line.
  Click(JIXID_FILE_DATA_SELECT_OBJECTS_TO_GROUPS_UI);
  Click(JIXID_FILE_DATA_SELECT_OBJECTS_TO_TILES_UI);
  EXPECT_TRUE(LinesSince(mark).empty());
  EXPECT_EQ(h.port.BoxTitles(), (std::vector<std::string>{"Warning", "Warning", "Warning"}));
  EXPECT_EQ(h.port.BoxTexts(CAppPort::BOX_WARNING).at(0),
            "Group Selection works only in edge, polygon or island selection mode.");
}

TEST_F(CFeatureModelGroupSelectTest, DistributionIntoTilesNeedsATilePerRow)
{
  // A grid of 2 columns by 1 row gives two tiles, one too few for the three materials and just
  // enough for the two objects.
  NJIX::CVal grid(NJIX::VT_TABLE);
  grid.Add("Mode", NJIX::CRef("SetMultiTileLayout"));
  grid.Add("TileColumns", NJIX::CRef(2));
  grid.Add("TileRows", NJIX::CRef(1));
  Run(JIXID_CMD_ISLAND_GROUPS, grid);

  std::size_t mark = Mark();
  Choose(KIND_MATERIALS,
         {RowOf(KIND_MATERIALS, "a\"b"), RowOf(KIND_MATERIALS, "Green"), RowOf(KIND_MATERIALS, "Blue")});
  Click(JIXID_FILE_DATA_SELECT_MATERIALS_TO_TILES_UI);
  EXPECT_TRUE(LinesSince(mark).empty());
  ASSERT_EQ(h.port.BoxTitles(), (std::vector<std::string>{"Not enough destination tiles"}));
  // Three chosen rows less two tiles leaves one to add. The refusal comes before any command, so
  // no row is partly distributed.
  EXPECT_TRUE(Has(h.port.BoxTexts(CAppPort::BOX_INFO).at(0), "\n Please add 1 tiles."));

  // Two rows into the two tiles, in tile order, then one pack.
  mark = Mark();
  Choose(KIND_OBJECTS, {RowOf(KIND_OBJECTS, "Body"), RowOf(KIND_OBJECTS, "Lid")});
  Click(JIXID_FILE_DATA_SELECT_OBJECTS_TO_TILES_UI);
  const std::vector<std::string> lines = LinesSince(mark);
  ASSERT_EQ(lines.size(), 3u);
  std::vector<NJIX::CSubMeshGroup::GroupAndName> tiles;
  // Collects the groups one level below the root with their paths, so the expected paths come from
  // the mesh itself and not from fixed tile names.
  NJIX::CSubMeshGroup::FindGroupsAndPathByDepth(std::as_const(Mesh()).GetRef("RootGroup"), tiles, 1, "RootGroup");
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_TRUE(Has(lines[0], "GroupPath=\"" + tiles[0].second + "\"") && Has(lines[0], "IslandIDs={ 0, 1}"))
      << lines[0];
  EXPECT_TRUE(Has(lines[1], "GroupPath=\"" + tiles[1].second + "\"") && Has(lines[1], "IslandIDs={ 2, 3}"))
      << lines[1];
  EXPECT_EQ(lines[2].rfind("JixPack({", 0), 0u) << lines[2];
  EXPECT_TRUE(Has(lines[2], "LayoutScalingMode=2")) << lines[2];
  EXPECT_FALSE(Has(lines[2], "ProcessTileSelection=true")) << lines[2];
  // Looks at the tile in the mesh too, since the log shows only what was asked for. The reference
  // cast throws if the element is not a group.
  const auto& first = dynamic_cast<const NJIX::CSubMeshGroup&>(*tiles[0].first);
  EXPECT_EQ(first.GetInts("IslandIDs"), (std::vector<int>{0, 1}));
}

TEST_F(CFeatureModelGroupSelectTest, NewGroupsTakeTheFreeNames)
{
  // Occupies G0 and G2 to leave a gap at G1, using islands 0 and 1, which the distribution below
  // assigns again.
  for (const auto& [name, island] : {std::pair{"G0", 0}, std::pair{"G2", 1}}) {
    NJIX::CVal define(NJIX::VT_TABLE);
    define.Add("Mode", NJIX::CRef("DefineGroup"));
    define.Add("GroupPath", NJIX::CRef(std::string("RootGroup.Children.") + name));
    define.Add("IslandIDs", NJIX::CRef(std::vector<int>{island}));
    Run(JIXID_CMD_ISLAND_GROUPS, define);
  }
  const std::size_t mark = Mark();
  Choose(KIND_SMOOTHING, {0, 1, 2});
  Click(JIXID_FILE_DATA_SELECT_FILE_SMOOTHING_GROUPS_TO_GROUPS_UI);
  const std::vector<std::string> lines = LinesSince(mark);
  ASSERT_EQ(lines.size(), 3u);
  // G0 is taken, so the first row gets G1. G2 is taken as well, so the next two get G3 and G4:
  // names given earlier in the same click count as used.
  const char* names[3] = {"G1", "G3", "G4"};
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(Has(lines[std::size_t(i)], std::string("GroupPath=\"RootGroup.Children.") + names[i] + "\""))
        << lines[std::size_t(i)];
  // Smoothing 0 is quad 3, 1 quads 0 and 1, 3 quad 2.
  EXPECT_TRUE(Has(lines[0], "IslandIDs={ 3}")) << lines[0];
  EXPECT_TRUE(Has(lines[1], "IslandIDs={ 0, 1}")) << lines[1];
  const auto& root = dynamic_cast<const NJIX::CSubMeshGroup&>(*std::as_const(Mesh()).GetRef("RootGroup"));
  // Stops the test here if the group was not created, because the next line dereferences the
  // result.
  ASSERT_NE(root.FindGroup("G4", false), nullptr);
  EXPECT_EQ(root.FindGroup("G4", false)->GetInts("IslandIDs"), (std::vector<int>{2}));
}
