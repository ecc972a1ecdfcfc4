// The projection panel's deform table without a display: the target the selection and the element
// mode give, the real-time optimisation block with the engine on and off, and a mistyped room space
// refused before anything is queued.
#include "app/panels/CFeatureProjection.h"

#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/scripting/CCommandEvent.h"
#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "tests/app/panels/PanelTestFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Two quads that share nothing, lifted off the UV plane.
const char* const kTwoQuads = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 1\nv 3 0 1\nv 3 1 2\nv 2 1 2\n"
                              "vt 0 0 0.5\nvt 0.4 0 0.5\nvt 0.4 0.4 0.5\nvt 0 0.4 0.5\n"
                              "vt 0.5 0.5 0.5\nvt 0.9 0.5 0.5\nvt 0.9 0.9 0.5\nvt 0.5 0.9 0.5\n"
                              "f 1/1 2/2 3/3 4/4\nf 5/5 6/6 7/7 8/8\n";

class CFeatureProjectionTest : public paneltest::CAppTest {
protected:
  CFeatureProjectionTest()
  {
    LoadObj(kTwoQuads);
  }

  const NJIX::CMultiMeshUV& Mesh() { return std::as_const(h.app.GetLib()).GetMultiMesh(); }
  NJIX::CTaskDeformParams Params(const std::string& operation = CFeatureProjection::kAverageNormal)
  {
    return CFeatureProjection::CreateProjectionParams(CAppData::VIEWPORT_UV, operation);
  }

};

}

// The target: the selected primitives of the edit mode, with "Selected" in the working set only for
// islands; every island of the view's working set when nothing of the mode is selected.
TEST_F(CFeatureProjectionTest, TheSelectionOfTheElementModeIsProjectedElseEveryIsland)
{
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  const int edge = int(Mesh().GetSubMesh(1).GetEdge(0).GetID());
  const struct {
    const char* name;
    int elementMode;
    const char* kind;
    std::vector<int> ids;
    const char* primType;
    const char* workingSet;
  } cases[] = {
      {"nothing, polygons", 2, "Triangle", {}, "Island", "Visible"},
      {"polygons", 2, "Triangle", {0, 1}, "Triangle", "Visible"},
      {"islands", 3, "Island", {1}, "Island", "Visible&Selected"},
      {"nothing, islands", 3, "Island", {}, "Island", "Visible"},
      {"points", 0, "Vertex", {5}, "Vertex", "Visible"},
      {"edges", 1, "Edge", {edge}, "Edge", "Visible"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Set("Vars.EditMode.ElementMode", NJIX::CRef(c.elementMode));
    Select(c.kind, c.ids);
    for (const char* operation : {CFeatureProjection::kAverageNormal, CFeatureProjection::kBox}) {
      const NJIX::CTaskDeformParams params = Params(operation);
      EXPECT_EQ(params.GetString("PrimType"), c.primType);
      EXPECT_EQ(params.GetString("WorkingSet"), c.workingSet);
      EXPECT_EQ(params.GetString("Geometrical"), operation);
      EXPECT_EQ(params.GetString("CenterMode"), "MultiCOG");
    }
  }
}

// The deform table with the real-time optimisation on and off: the block comes with the engine, the
// elastic mode with its restart switch, and the element type of the optimisation is the mode's even
// when the projection takes whole islands.
TEST_F(CFeatureProjectionTest, TheRealTimeEngineAddsItsOptimizeBlock)
{
  Set("Vars.EditMode.ElementMode", NJIX::CRef(2));
  h.app.GetPrefs().SetInt("Deform.IterationsNB") = 7;
  h.app.GetPrefs().SetDouble("RoomSpace") = 0.25;
  const struct {
    bool on;
    bool restart;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "on " << c.on << " restart " << c.restart);
    h.app.GetPrefs().SetBool("Deform.RealTimeOn") = c.on;
    h.app.GetPrefs().SetBool("Deform.RestartModeOn") = c.restart;
    const NJIX::CTaskDeformParams params = Params();
    EXPECT_EQ(params.Exists("Optimize"), c.on);
    EXPECT_EQ(params.Exists("ApplyOptimizeOnUpdate"), c.on);
    EXPECT_EQ(params.Exists("ElasticMode"), c.on && c.restart);
    EXPECT_EQ(params.GetString("PrimType"), "Island");
    if (!c.on)
      continue;
    EXPECT_TRUE(params.GetBool("ApplyOptimizeOnUpdate"));
    if (c.restart) {
      EXPECT_TRUE(params.GetBool("ElasticMode"));
    }
    EXPECT_EQ(params.GetString("Optimize.PrimType"), "Triangle");
    EXPECT_EQ(params.GetInt("Optimize.Iterations"), 7);
    EXPECT_EQ(params.GetDouble("Optimize.RoomSpace"), 0.25);
    EXPECT_EQ(params.GetString("Optimize.PinMapName"), "Pin");
  }
}

// A room space that is no number stops the button before anything is queued.
TEST_F(CFeatureProjectionTest, AMistypedRoomSpaceQueuesNothing)
{
  h.app.GetPrefs().SetBool("Deform.RealTimeOn") = true;
  h.app.GetPrefs().Add("RoomSpace", NJIX::CRef("wide"));
  EXPECT_THROW(Params(), NJIX::CExBadType);
  CCommandEvent press;
  press.id = JIXID_PROJECT_BOX_UI;
  CFeatureProjection panel;
  EXPECT_THROW(panel.OnCommandEvent(press), NJIX::CExBadType);
  EXPECT_FALSE(h.app.HasPendingCommands());
}

// Other ids queue nothing.
TEST_F(CFeatureProjectionTest, OnlyTheTwoButtonsHaveAnOperation)
{
  EXPECT_EQ(CFeatureProjection::Operation(JIXID_PROJECT_AVERAGE_NORMAL_UI), "ProjectAvgNormal");
  EXPECT_EQ(CFeatureProjection::Operation(JIXID_PROJECT_BOX_UI), "ProjectBox");
  EXPECT_EQ(CFeatureProjection::Operation(JIXID_SHOW_CUSTOM_PROJECTION_UI), "");
}
