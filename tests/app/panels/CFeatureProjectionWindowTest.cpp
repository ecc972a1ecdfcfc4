// The projection panel beside a UV view over the real command table: its buttons pressed through
// the events they send and its hotkey through the key filter, with each element mode's selection;
// the command log's lines and the flattened islands are the oracles.
#include "app/panels/CFeatureProjection.h"

#include "app/base/CEditMode.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "tests/app/panels/CFeatureSeamsFixture.h"
#include "tests/app/panels/PanelTestFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using seamstest::Calls;
using seamstest::Has;

// Two quads that share nothing, tilted in 3D, their UVs lifted off the plane (never flattened).
const char* const kTwoLifted = "v 0 0 0\nv 1 0 0\nv 1 1 1\nv 0 1 1\nv 2 0 0\nv 3 0 1\nv 3 1 1\nv 2 1 0\n"
                               "vt 0 0 0.5\nvt 0.4 0 0.5\nvt 0.4 0.4 0.5\nvt 0 0.4 0.5\n"
                               "vt 0.5 0.5 0.5\nvt 0.9 0.5 0.5\nvt 0.9 0.9 0.5\nvt 0.5 0.9 0.5\n"
                               "f 1/1 2/2 3/3 4/4\nf 5/5 6/6 7/7 8/8\n";

class CFeatureProjectionWindowTest : public seamstest::CSeamsViewFixture {
protected:
  CFeatureProjectionWindowTest() { Open(JIXID_CUSTOM_PROJECTION_UI, std::make_unique<CFeatureProjection>(), kTwoLifted); }

  const NJIX::CMultiMeshUV& Mesh() const { return std::as_const(h.app.GetLib()).GetMultiMesh(); }
  void Select(const std::string& kind, const std::vector<int>& ids) { paneltest::Select(h, kind, ids); }
  // A button of the panel clicked through the event it sends; the lines it logged.
  std::vector<std::string> Press(JIXIDS id)
  {
    const std::size_t from = LineCount();
    wxWindow* button = window->FindWindow(int(id));
    EXPECT_NE(button, nullptr) << id;
    if (button == nullptr)
      return {};
    wxCommandEvent click(wxEVT_BUTTON, int(id));
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
    EXPECT_TRUE(h.Drain());
    return LinesSince(from);
  }
  bool Flat(unsigned island) const { return Mesh().GetSubMesh(island).IsFlat(); }
};

}

// Each element mode's selection is projected as that kind of primitive, with "Selected" in the
// working set only for islands; nothing selected projects every island. Only the islands reached
// move, and one undo takes the projection back.
TEST_F(CFeatureProjectionWindowTest, EachElementModeProjectsItsSelection)
{
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  const int edge = int(Mesh().GetSubMesh(1).GetEdge(0).GetID());
  const struct {
    const char* name;
    int elementMode;
    const char* kind;
    std::vector<int> ids;
    JIXIDS button;
    const char* primType;
    const char* workingSet;
    const char* geometrical;
    bool moves0;
  } cases[] = {
      {"points", CEditMode::ELEMENT_POINT, "Vertex", {5}, JIXID_PROJECT_AVERAGE_NORMAL_UI,
       "Vertex", "Visible", "ProjectAvgNormal", false},
      {"edges", CEditMode::ELEMENT_EDGE, "Edge", {edge}, JIXID_PROJECT_BOX_UI,
       "Edge", "Visible", "ProjectBox", false},
      {"polygons", CEditMode::ELEMENT_POLYGON, "Triangle", {2, 3}, JIXID_PROJECT_AVERAGE_NORMAL_UI,
       "Triangle", "Visible", "ProjectAvgNormal", false},
      {"islands", CEditMode::ELEMENT_ISLAND, "Island", {1}, JIXID_PROJECT_BOX_UI,
       "Island", "Visible&Selected", "ProjectBox", false},
      {"nothing", CEditMode::ELEMENT_POLYGON, "Triangle", {}, JIXID_PROJECT_BOX_UI,
       "Island", "Visible", "ProjectBox", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetElementMode(c.elementMode);
    Select(c.kind, c.ids);
    const auto before0 = viewtest::IslandUVs(Mesh(), 0), before1 = viewtest::IslandUVs(Mesh(), 1);
    const std::vector<std::string> lines = Press(c.button);
    ASSERT_EQ(Calls(lines), std::vector<std::string>{"JixDeform"});
    EXPECT_TRUE(Has(lines[0], "PrimType=\"" + std::string(c.primType) + "\"")) << lines[0];
    EXPECT_TRUE(Has(lines[0], "WorkingSet=\"" + std::string(c.workingSet) + "\"")) << lines[0];
    EXPECT_TRUE(Has(lines[0], "Geometrical=\"" + std::string(c.geometrical) + "\"")) << lines[0];
    EXPECT_TRUE(Has(lines[0], "CenterMode=\"MultiCOG\"")) << lines[0];
    EXPECT_FALSE(Has(lines[0], "Optimize")) << lines[0];
    EXPECT_TRUE(h.port.LinesOf(CAppPort::LOG_ERROR).empty());
    EXPECT_EQ(viewtest::IslandUVs(Mesh(), 0) != before0, c.moves0);
    EXPECT_NE(viewtest::IslandUVs(Mesh(), 1), before1) << "island 1 holds the selection or is one of all";
    viewtest::Run(h, JIXID_CMD_UNDO, NJIX::CVal(NJIX::VT_TABLE));
  }
}

// Alt-U projects along the average normal; with the real-time engine on the deform carries its
// optimisation block.
TEST_F(CFeatureProjectionWindowTest, AltUProjectsAlongTheAverageNormal)
{
  SetElementMode(CEditMode::ELEMENT_POLYGON);
  h.app.GetPrefs().SetBool("Deform.RealTimeOn") = true;
  const std::vector<std::string> lines = PressKey('U', wxMOD_ALT);
  ASSERT_EQ(Calls(lines), std::vector<std::string>{"JixDeform"});
  EXPECT_TRUE(Has(lines[0], "Geometrical=\"ProjectAvgNormal\"")) << lines[0];
  EXPECT_TRUE(Has(lines[0], "ApplyOptimizeOnUpdate=true")) << lines[0];
  EXPECT_TRUE(Has(lines[0], "PinMapName=\"Pin\"")) << lines[0];
  EXPECT_TRUE(h.port.LinesOf(CAppPort::LOG_ERROR).empty());
  EXPECT_TRUE(Flat(0));
  EXPECT_TRUE(Flat(1));
}
