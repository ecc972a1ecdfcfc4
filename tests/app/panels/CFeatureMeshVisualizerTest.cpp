/*
 * Checks how CFeatureMeshVisualizer turns a published debugging mesh into drawables. The first
 * test feeds it hand-made output tables and reads the primitive sets of its single widget: default
 * drawing, colours, labels, a foreign name and removal. The second hands it a mesh with collapsed
 * records, which must not be drawn. The last one registers it in a whole application next to a
 * probe, runs an automatic seam selection and checks that the meshes published on the way are
 * shown and finally removed.
 */
#include "app/panels/CFeatureMeshVisualizer.h"

#include "app/gl/CJIXGLWidget.h"
#include "lib/mesh/CMeshUV.h"
#include "app/commands/NCommandTable.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/gl/ViewFixtures.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The shape in which results are published: LibOutputName says which output it is, and LibOutput
// holds a mesh or, for removal, the string "Delete".
NJIX::CRef Output(const std::string& name, NJIX::CRef value)
{
  NJIX::CRef data(NJIX::VT_TABLE);
  data->Add("LibOutputName", NJIX::CRef(name));
  data->Add("LibOutput", std::move(value));
  return data;
}

// Quads of unit squares (two triangles each), UVs the positions halved.
NJIX::CRef Square(unsigned quads = 1)
{
  auto* mesh = new NJIX::CMeshUV();
  NJIX::NFixtures::BuildMesh(*mesh, NJIX::NFixtures::QuadGrid(quads, 1));
  for (unsigned i = 0; i < mesh->GetVertsNB(); ++i)
    mesh->GetVert(i).SetUVW(0.5 * mesh->GetVert(i).Get3D());
  return NJIX::CRef(mesh);
}

const NJIX::CMeshUV& Mesh(const NJIX::CRef& ref)
{
  return dynamic_cast<const NJIX::CMeshUV&>(*ref);
}

}

TEST(CFeatureMeshVisualizerTest, DrawsWhatTheMeshAsksForWithItsColoursAndLabels)
{
  CFeatureMeshVisualizer view;
  EXPECT_EQ(view.GetLabel(), "Mesh Visualizer: MeshDebug");
  const NJIX::CRef mesh = Square();
  const NJIX::CMeshUV& m = Mesh(mesh);
  // One quad is two triangles, so four sides and a diagonal make five edges.
  const unsigned edges = m.GetEdgesNB();
  ASSERT_EQ(edges, 5u);

  // Without "DrawMode": points, lines and triangles, in that order, both position arrays.
  view.UpdateFromData(Output("MeshDebug", mesh));
  ASSERT_NE(view.GetWidget(), nullptr);
  ASSERT_EQ(view.GetGLWidgets().size(), 1u);
  const auto* drawn = view.GetWidget();
  ASSERT_EQ(drawn->GetDrawables().size(), 3u);
  EXPECT_EQ(drawn->GetDrawables()[0].primSet.GetPrimType(), CDispPrimSet::PRIM_VERTICES);
  EXPECT_EQ(drawn->GetDrawables()[0].primSet.GetPrimNB(), 4u);
  EXPECT_EQ(drawn->GetDrawables()[1].primSet.GetPrimNB(), edges);
  EXPECT_EQ(drawn->GetDrawables()[2].primSet.GetPrimType(), CDispPrimSet::PRIM_TRIANGLES);
  const CDispPrimSet& tris = drawn->GetDrawables()[2].primSet;
  ASSERT_EQ(tris.GetXYZ().size(), 18u);
  // The 3D view draws the positions, the UV view the UVs (the positions halved here).
  float extent = 0.0f;
  for (std::size_t k = 0; k < 18; ++k) {
    EXPECT_FLOAT_EQ(tris.GetUVW()[k] * 2.0f, tris.GetXYZ()[k]);
    extent = std::max(extent, tris.GetXYZ()[k]);
  }
  // Guards the loop above: with every coordinate 0 the factor of two would hold as well.
  EXPECT_FLOAT_EQ(extent, 1.0f);
  EXPECT_EQ(drawn->GetLayerIDs(), std::vector<unsigned>{CFeatureMeshVisualizer::kLayer});

  // DrawMode 4 with a colour per triangle (each corner) and labels.
  NJIX::CRef coloured = Square();
  // In these cases mode 4 draws triangles alone, 2 lines and 1 points, so the wanted set is
  // drawable 0.
  coloured->Add("DrawMode", NJIX::CRef(4));
  coloured->Add("TriColors", NJIX::CRef(std::vector<int>{0x11, 0x22}));
  coloured->Add("TriStrings", NJIX::CRef(std::vector<std::string>{"a", "b"}));
  view.UpdateFromData(Output("MeshDebug", coloured));
  ASSERT_EQ(view.GetWidget()->GetDrawables().size(), 1u);
  const CDispPrimSet& only = view.GetWidget()->GetDrawables()[0].primSet;
  EXPECT_EQ(only.GetPrimType(), CDispPrimSet::PRIM_TRIANGLES);
  ASSERT_EQ(only.GetColourSets().size(), 1u);
  const auto& colours = only.GetColourSets()[0];
  // A triangle colour is repeated for its three corners, whereas labels stay one per triangle.
  EXPECT_EQ(std::vector<unsigned>(colours.begin(), colours.end()), (std::vector<unsigned>{0x11, 0x11, 0x11, 0x22, 0x22, 0x22}));
  EXPECT_EQ(only.GetLabelSets().at(0), (std::vector<std::string>{"a", "b"}));

  // Edge colours: exactly two an edge colour each end; one an edge colours both ends.
  struct SCase {
    const char* name;
    std::vector<int> list;
    std::vector<unsigned> firstEdge;
  };
  // For the five edges perEnd holds ten values, 0, 1, 10, 11 and so on, and perEdge five, 100 to
  // 104. The list length decides the reading: edge 0 gets 0 and 1 from the first list and 100 at
  // both ends from the second.
  std::vector<int> perEnd, perEdge;
  for (unsigned i = 0; i < edges; ++i) {
    perEnd.push_back(int(10 * i));
    perEnd.push_back(int(10 * i + 1));
    perEdge.push_back(int(100 + i));
  }
  for (const SCase& c : {SCase{"two an edge", perEnd, {0, 1}}, SCase{"one an edge", perEdge, {100, 100}}}) {
    SCOPED_TRACE(c.name);
    NJIX::CRef lines = Square();
    lines->Add("DrawMode", NJIX::CRef(2));
    lines->Add("EdgeColors", NJIX::CRef(c.list));
    view.UpdateFromData(Output("MeshDebug", lines));
    const auto& set = view.GetWidget()->GetDrawables().at(0).primSet.GetColourSets().at(0);
    ASSERT_EQ(set.size(), 2u * edges);
    EXPECT_EQ(set[0], c.firstEdge[0]);
    EXPECT_EQ(set[1], c.firstEdge[1]);
  }
  // A colour list too short for the mesh is not used.
  NJIX::CRef short1 = Square();
  short1->Add("DrawMode", NJIX::CRef(1));
  // One colour for four vertices: the list is dropped as a whole, and the points are still drawn.
  short1->Add("VertColors", NJIX::CRef(std::vector<int>{1}));
  view.UpdateFromData(Output("MeshDebug", short1));
  EXPECT_TRUE(view.GetWidget()->GetDrawables().at(0).primSet.GetColourSets().empty());

  // Another name leaves the drawing; "Delete" removes it.
  view.UpdateFromData(Output("MeshSkeleton", Square()));
  EXPECT_EQ(view.GetWidget()->GetDrawables().at(0).primSet.GetPrimType(), CDispPrimSet::PRIM_VERTICES);
  // The string in place of a mesh removes the widget itself, so GetWidget gives null afterwards
  // and must be checked before use.
  view.UpdateFromData(Output("MeshDebug", NJIX::CRef(std::string("Delete"))));
  EXPECT_EQ(view.GetWidget(), nullptr);
  EXPECT_TRUE(view.GetGLWidgets().empty());
}

TEST(CFeatureMeshVisualizerTest, SkipsRemovedElements)
{
  NJIX::CRef mesh = Square(3);
  auto& m = dynamic_cast<NJIX::CMeshUV&>(*mesh);
  // A collapse leaves removed vertices, edges and triangles behind (id -1).
  const unsigned edge = m.FindEdgeID(1, 2);
  ASSERT_NE(edge, NJIX::NO_PRIM_ID);
  ASSERT_TRUE(m.CollapseEdge(edge, 2, false));
  // Counts the records in use. The mesh's own totals still include removed records, so the
  // expected numbers have to be counted by id.
  const auto live = [](const auto& records, unsigned count) {
    unsigned n = 0;
    for (unsigned i = 0; i < count; ++i)
      n += records(i).GetID() != NJIX::NO_PRIM_ID;
    return n;
  };
  const unsigned verts = live([&](unsigned i) -> const NJIX::CVertexUV& { return m.GetVert(i); }, m.GetVertsNB());
  const unsigned edges = live([&](unsigned i) -> const NJIX::CEdgeUV& { return m.GetEdge(i); }, m.GetEdgesNB());
  const unsigned tris = live([&](unsigned i) -> const NJIX::CTriUV& { return m.GetTri(i); }, m.GetTrisNB());
  // Without removed triangles the checks below would pass for a visualiser that skips nothing.
  ASSERT_LT(tris, m.GetTrisNB());
  // Labels of every record, removed ones included: only the live records' are drawn.
  std::vector<std::string> labels;
  for (unsigned t = 0; t < m.GetTrisNB(); ++t)
    labels.push_back(m.GetTri(t).GetID() == NJIX::NO_PRIM_ID ? "removed" : "kept");
  m.Add("TriStrings", NJIX::CRef(labels));
  CFeatureMeshVisualizer view;
  view.UpdateFromMesh(m);
  const auto& drawables = view.GetWidget()->GetDrawables();
  EXPECT_EQ(drawables.at(0).primSet.GetPrimNB(), verts);
  EXPECT_EQ(drawables.at(1).primSet.GetPrimNB(), edges);
  EXPECT_EQ(drawables.at(2).primSet.GetPrimNB(), tris);
  // A label must stay with its triangle: if labels were taken by running number instead of by
  // record, a "removed" could slip in.
  EXPECT_EQ(drawables.at(2).primSet.GetLabelSets().at(0), std::vector<std::string>(tris, "kept"));
}

namespace {

// Notes, at every publication of a debugging mesh, how many widgets the visualiser then holds.
class CProbe : public CFeature {
public:
  explicit CProbe(const CFeatureMeshVisualizer& view) : m_view(view) {}
  void UpdateFromData(const NJIX::CRef& data) override
  {
    // Data that is null, no table or without a name is passed over before the name is read. A mesh
    // is noted as the widget count, a string as -1.
    if (data && data->IsTable() && data->Exists("LibOutputName") && data->GetString("LibOutputName") == "MeshDebug")
      seen.push_back(data->Get("LibOutput").GetType() == NJIX::VT_STRING ? -1 : int(m_view.GetGLWidgets().size()));
  }
  std::vector<int> seen;

private:
  const CFeatureMeshVisualizer& m_view;
};

}

TEST(CFeatureMeshVisualizerRun, AnAutomaticSeamRunShowsItsDebuggingMeshesThenRemovesThem)
{
  apptest::CTempHome home;
  apptest::CAppHarness h;
  h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
  h.app.RegisterFeatures();
  auto& view = static_cast<CFeatureMeshVisualizer&>(
      h.app.RegCustom(JIXID_CUSTOM_SKELETON_MESH_VISUALIZER_UI, "JIXID_CUSTOM_SKELETON_MESH_VISUALIZER_UI",
                      std::make_unique<CFeatureMeshVisualizer>()));
  // Registered after the visualiser. The test relies on the visualiser having handled a
  // publication before the probe sees it; otherwise the first count would be 0 and not 1.
  auto& probe = static_cast<CProbe&>(h.app.RegCustom(JIXIDS(9991), "JIXID_TEST_PROBE", std::make_unique<CProbe>(view)));
  ASSERT_NO_FATAL_FAILURE(viewtest::LoadObj(h, home.Folder().string(), viewtest::TriangleGrid(4)));

  // One flatten step, with the display copies asked for.
  NJIX::CVal params(NJIX::VT_TABLE);
  params.Add("PrimType", NJIX::CRef(std::string("Edge")));
  params.Add("Select", NJIX::CRef(true));
  params.Add("DisplayLevel", NJIX::CRef(2));
  params.Add("Auto", NJIX::CRef(NJIX::VT_TABLE));
  params.Set("Auto").Add("OutputCoordsUVW", NJIX::CRef(true));
  ASSERT_NO_FATAL_FAILURE(viewtest::Run(h, JIXID_CMD_SELECT, params));
  // Needed for what follows: back() on an empty vector is undefined, and the loop would check
  // nothing.
  ASSERT_FALSE(probe.seen.empty());
  // Each debugging mesh is drawn as one widget; the run's "Delete" removes it.
  for (std::size_t i = 0; i + 1 < probe.seen.size(); ++i)
    EXPECT_EQ(probe.seen[i], 1);
  EXPECT_EQ(probe.seen.back(), -1);
  EXPECT_TRUE(view.GetGLWidgets().empty());
}
