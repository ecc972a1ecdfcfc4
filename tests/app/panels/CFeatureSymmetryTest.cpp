// The symmetry dialog without a display: the plane each button sends, the edges of a topology-based
// plane, the refresh that copies the mesh's plane into the widget and sizes its disc, and the point
// tolerance that queues its set and then the plane.
#include "app/panels/CFeatureSymmetry.h"

#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/scripting/CCommandEvent.h"
#include "lib/core/CBox3D.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "tests/app/panels/PanelTestFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Two quads that share nothing: x 0..1 and x 2..4, y 0..1, z 0 and 0..0.5.
const char* const kTwoQuads = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 4 0 0\nv 4 1 0.5\nv 2 1 0.5\n"
                              "vt 0 0 0\nvt 0.4 0 0\nvt 0.4 0.4 0\nvt 0 0.4 0\n"
                              "vt 0.5 0.5 0\nvt 0.9 0.5 0\nvt 0.9 0.9 0\nvt 0.5 0.9 0\n"
                              "f 1/1 2/2 3/3 4/4\nf 5/5 6/6 7/7 8/8\n";

void ExpectVector(const NJIX::CVector3& got, const NJIX::CVector3& expected)
{
  EXPECT_NEAR(got.x, expected.x, 1e-12);
  EXPECT_NEAR(got.y, expected.y, 1e-12);
  EXPECT_NEAR(got.z, expected.z, 1e-12);
}

class CFeatureSymmetryTest : public paneltest::CAppTest {
protected:
  CFeatureSymmetryTest()
  {
    dialog = &static_cast<CFeatureSymmetry&>(
        h.app.RegCustom(JIXID_CUSTOM_SYMMETRY_DIALOG_UI, "JIXID_CUSTOM_SYMMETRY_DIALOG_UI",
                        std::make_unique<CFeatureSymmetry>(nullptr, JIXID_CUSTOM_SYMMETRY_DIALOG_UI)));
    LoadObj(kTwoQuads);
  }

  const NJIX::CMultiMeshUV& Mesh() { return std::as_const(h.app.GetLib()).GetMultiMesh(); }
  void Hide(const std::string& kind, const std::vector<int>& ids)
  {
    NJIX::CVal params(NJIX::VT_TABLE);
    params.Add("PrimType", NJIX::CRef(kind));
    params.Add("UseList", NJIX::CRef(ids, NJIX::VP_NONE));
    params.Add("Hide", NJIX::CRef(true));
    Run(JIXID_CMD_HIDE, params);
  }
  void ShowAll()
  {
    for (const char* kind : {"Triangle", "Island"}) {
      NJIX::CVal params(NJIX::VT_TABLE);
      params.Add("PrimType", NJIX::CRef(kind));
      params.Add("UseAll", NJIX::CRef(true));
      params.Add("Show", NJIX::CRef(true));
      Run(JIXID_CMD_HIDE, params);
    }
  }
  // The mesh ids of the edges of island i a user can select (no diagonal), ascending.
  std::vector<int> EdgesOf(unsigned island)
  {
    std::vector<int> ids;
    const NJIX::CSubMesh& sub = Mesh().GetSubMesh(island);
    for (unsigned k = 0; k < sub.GetEdgesNB(); ++k)
      if (!sub.GetEdge(k).HasProperty(NJIX::CEdgeUV::PROPERTY_DIAGONAL))
        ids.push_back(int(sub.GetEdge(k).GetID()));
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // A plane as the edge detection leaves it: topology-based, away from the origin.
  static NJIX::CSymPlane TopologyPlane()
  {
    NJIX::CSymPlane plane(true, 0.01);
    plane.SetEdgeID(3);
    plane.SetSymEdgeID(5);
    plane.SetVector3D("Point") = NJIX::CVector3(1, 2, 3);
    return plane;
  }
  std::vector<std::string> LinesSince(std::size_t from) const
  {
    const std::vector<std::string> all = h.port.LinesOf(CAppPort::LOG_PLAIN);
    return std::vector<std::string>(all.begin() + std::ptrdiff_t(from), all.end());
  }

  CFeatureSymmetry* dialog = nullptr;
};

}

// The orientation buttons turn a topology-based plane into a geometric one with their principal
// normal; the position buttons move its point; any other id leaves it as it was.
TEST_F(CFeatureSymmetryTest, EachButtonEditsThePlaneItSends)
{
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  const NJIX::CVector3 keep(1, 0, 0), at(1, 2, 3);
  const struct {
    JIXIDS id;
    int elementMode;
    std::vector<int> islands;
    NJIX::CVector3 normal;
    NJIX::CVector3 point;
  } cases[] = {
      {JIXID_SYMMETRY_SET_XY_UI, 2, {}, {0, 0, 1}, at},
      {JIXID_SYMMETRY_SET_YZ_UI, 2, {}, {1, 0, 0}, at},
      {JIXID_SYMMETRY_SET_ZX_UI, 2, {}, {0, 1, 0}, at},
      {JIXID_SYMMETRY_SET_WORLDORIGIN_UI, 2, {}, keep, {0, 0, 0}},
      // The box of every island when nothing is selected, of the selected island otherwise.
      {JIXID_SYMMETRY_SET_BBOXCENTER_UI, 3, {}, keep, {2, 0.5, 0.25}},
      {JIXID_SYMMETRY_SET_BBOXCENTER_UI, 3, {1}, keep, {3, 0.5, 0.25}},
      {JIXID_SYMMETRY_SET_BBOXCENTER_UI, 2, {}, keep, {2, 0.5, 0.25}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << NJixIds::MacroName(c.id) << " islands " << c.islands.size());
    Set("Vars.EditMode.ElementMode", NJIX::CRef(c.elementMode));
    Select("Island", c.islands);
    NJIX::CSymPlane plane = TopologyPlane();
    ASSERT_TRUE(CFeatureSymmetry::EditPlane(c.id, CAppData::VIEWPORT_UV, plane));
    EXPECT_EQ(plane.GetEdgeID(), -1);
    EXPECT_EQ(plane.GetSymEdgeID(), -1);
    EXPECT_FALSE(plane.IsTopoBased());
    ExpectVector(plane.GetVector3D("Normal"), c.normal);
    ExpectVector(plane.GetVector3D("Point"), c.point);
    EXPECT_TRUE(plane.Enabled());
  }
  for (const JIXIDS id : {JIXID_SYMMETRY_SET_TOLERANCE_UI, JIXID_SYMMETRY_SET_U_POSITION_UI, JIXID_SYMMETRY_ENABLED_UI}) {
    NJIX::CSymPlane plane = TopologyPlane();
    EXPECT_FALSE(CFeatureSymmetry::EditPlane(id, CAppData::VIEWPORT_UV, plane)) << id;
    EXPECT_TRUE(plane == TopologyPlane()) << id;
  }
}

// Edge-based detection takes the two lowest ids among the selected edges the user can see: edges of
// hidden polygons or of a hidden island do not count, though they stay selected.
TEST_F(CFeatureSymmetryTest, EdgeDetectionTakesTheTwoLowestVisibleSelectedEdges)
{
  const std::vector<int> first = EdgesOf(0), second = EdgesOf(1);
  ASSERT_GE(first.size(), 2u);
  ASSERT_GE(second.size(), 3u);
  ASSERT_EQ(Mesh().GetTrisNB(), 4u);
  ASSERT_LT(first.back(), second.front()) << "the fixture needs island 0's edges below island 1's";
  std::vector<int> tris0;
  for (unsigned k = 0; k < Mesh().GetSubMesh(0).GetTrisNB(); ++k)
    tris0.push_back(int(Mesh().GetTriGlobIDFromSubID(0, k)));
  const std::vector<int> three = {second[2], first[1], second[0]};
  const struct {
    const char* name;
    std::vector<int> selected;
    const char* hide;
    std::array<int, 2> expected;
  } cases[] = {
      {"three", three, "", {first[1], second[0]}},
      {"one", {second[1]}, "", {second[1], -1}},
      {"none", {}, "", {-1, -1}},
      {"hidden polygons", three, "Triangle", {second[0], second[2]}},
      {"hidden island", three, "Island", {second[0], second[2]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Select("Edge", c.selected);
    if (std::string(c.hide) == "Triangle")
      Hide("Triangle", tris0);
    else if (std::string(c.hide) == "Island")
      Hide("Island", {0});
    EXPECT_EQ(CFeatureSymmetry::SymmetryEdgeIDs(Mesh()), c.expected);
    NJIX::CSymPlane plane(false, 0.01);
    ASSERT_TRUE(CFeatureSymmetry::EditPlane(JIXID_SYMMETRY_SET_BY_EDGE_SELECTION_UI, CAppData::VIEWPORT_UV, plane));
    EXPECT_EQ(plane.GetEdgeID(), c.expected[0]);
    EXPECT_EQ(plane.GetSymEdgeID(), c.expected[1]);
    EXPECT_TRUE(plane.Enabled());
    ShowAll();
  }
}

// Each refresh copies the mesh's plane and whether the dialog is shown; while symmetry is on it
// also sizes the disc to the islands' largest 3D extent.
TEST_F(CFeatureSymmetryTest, TheRefreshCopiesThePlaneAndSizesTheDisc)
{
  const CFeatureSymmetry::CGLWidget& widget = dialog->GetWidget();
  EXPECT_FALSE(widget.shown);
  EXPECT_EQ(widget.size, 1.0f);
  NJIX::CSymPlane plane(false, 0.02);
  plane.SetVector3D("Point") = NJIX::CVector3(0.5, 0, 0);
  Run(JIXID_CMD_SYMMETRY_SET, plane);
  EXPECT_TRUE(widget.plane == plane);
  EXPECT_EQ(widget.size, 1.0f) << "sized only while symmetry is on";
  plane.SetBool("Enabled") = true;
  Run(JIXID_CMD_SYMMETRY_SET, plane);
  EXPECT_TRUE(widget.plane.Enabled());
  EXPECT_EQ(widget.size, 4.0f);
  Set(CFeatureSymmetry::kShownPath, NJIX::CRef(true));
  EXPECT_TRUE(widget.shown);
  // The axis spans the tile rows of the reference tile's height.
  EXPECT_DOUBLE_EQ(widget.axisHeight, 1.0);
  Set("Lib.Mesh.RootGroup.TopoStable.Box", NJIX::CRef(NJIX::CBox3D(0, 1, 0, 2.5, 0, 1)));
  EXPECT_DOUBLE_EQ(widget.axisHeight, 2.5);
}

TEST_F(CFeatureSymmetryTest, TheDiscIsAtLeastOneUnitWide)
{
  EXPECT_EQ(CFeatureSymmetry::DiscRadius(NJIX::CBox3D()), 1.0f);
  EXPECT_EQ(CFeatureSymmetry::DiscRadius(NJIX::CBox3D(2, 2, 1, 1, 0, 0)), 1.0f);
  EXPECT_EQ(CFeatureSymmetry::DiscRadius(NJIX::CBox3D(0, 0.5, 0, 0.25, 0, 0.125)), 0.5f);
  // The rim lies in the plane at the radius and closes on itself.
  const NJIX::CVector3 centre(1, 2, 3), normal(0, 0.6, 0.8);
  const std::vector<NJIX::CVector3> rim = CFeatureSymmetry::CGLWidget::DiscRim(centre, normal, 2.0f);
  ASSERT_EQ(rim.size(), std::size_t(CFeatureSymmetry::CGLWidget::kDiscSegments + 1));
  for (const NJIX::CVector3& p : rim) {
    const NJIX::CVector3 d = p - centre;
    EXPECT_NEAR(std::sqrt(d.NormSquared()), 2.0, 1e-5);
    EXPECT_NEAR(d.x * normal.x + d.y * normal.y + d.z * normal.z, 0.0, 1e-5);
  }
  EXPECT_NEAR((rim.front() - rim.back()).NormSquared(), 0.0, 1e-8);
}

// A new tolerance is written through its binder first, then sent with the whole plane.
TEST_F(CFeatureSymmetryTest, ThePointToleranceQueuesItsSetThenThePlane)
{
  NJIX::CSymPlane plane(true, 0.01);
  Run(JIXID_CMD_SYMMETRY_SET, plane);
  const std::size_t from = h.port.LinesOf(CAppPort::LOG_PLAIN).size();
  CCommandEvent change;
  change.id = JIXID_SYMMETRY_SET_TOLERANCE_UI;
  change.real = 0.05;
  dialog->SetFeat(JIXID_SYMMETRY_SET_TOLERANCE_UI).OnSpinDoubleEvent(change);
  ASSERT_TRUE(h.Drain());
  const std::vector<std::string> lines = LinesSince(from);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("JixSet(", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("Lib.Mesh.SymPlane.Threshold"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("Threshold=0.05"), std::string::npos) << lines[1];
  EXPECT_DOUBLE_EQ(Mesh().GetAs<NJIX::CSymPlane>("SymPlane").GetDouble("Threshold"), 0.05);
  // The UV axis only writes its value.
  const std::size_t before = h.port.LinesOf(CAppPort::LOG_PLAIN).size();
  change.id = JIXID_SYMMETRY_SET_U_POSITION_UI;
  change.real = 2.0;
  dialog->SetFeat(JIXID_SYMMETRY_SET_U_POSITION_UI).OnSpinDoubleEvent(change);
  ASSERT_TRUE(h.Drain());
  ASSERT_EQ(LinesSince(before).size(), 1u);
  EXPECT_DOUBLE_EQ(dialog->GetWidget().plane.GetDouble("UPos"), 2.0);
}
