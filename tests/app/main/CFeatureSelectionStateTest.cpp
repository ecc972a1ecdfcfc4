// The selection-state cache over the real command table: a mesh of one flat and one lifted island
// loaded through the load command, primitives selected through the select command, the cache read
// after each command the way the panels read it.
#include "app/main/CFeatureSelectionState.h"

#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/commands/NCommandTable.h"
#include "app/main/CApp.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Two quads that share nothing: the first flat in UV, the second lifted to w = 0.5 (not flat).
const char* const kFlatAndLifted = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 3 0 0\nv 3 1 0\nv 2 1 0\n"
                                   "vt 0 0 0\nvt 0.4 0 0\nvt 0.4 0.4 0\nvt 0 0.4 0\n"
                                   "vt 0.5 0.5 0.5\nvt 0.9 0.5 0.5\nvt 0.9 0.9 0.5\nvt 0.5 0.9 0.5\n"
                                   "f 1/1 2/2 3/3 4/4\nf 5/5 6/6 7/7 8/8\n";

class CFeatureSelectionStateTest : public ::testing::Test {
protected:
  CFeatureSelectionStateTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    cache = &static_cast<CFeatureSelectionState&>(h.app.RegCustom(
        JIXID_CUSTOM_SELECTION_STATE_UI, "JIXID_CUSTOM_SELECTION_STATE_UI", std::make_unique<CFeatureSelectionState>()));
  }

  void Run(JIXIDS id, const NJIX::CVal& params)
  {
    h.app.PostCommand(id, params, false);
    ASSERT_TRUE(h.Drain());
  }
  void Set(const std::string& path, NJIX::CRef value)
  {
    Run(JIXID_CMD_SET, CTaskDataTreeChangeParam(path, std::move(value), false, false));
  }
  void Load()
  {
    const std::string path = (home.Folder() / "mesh.obj").string();
    std::ofstream(path) << kFlatAndLifted;
    NJIX::CVal params(NJIX::VT_TABLE);
    params.Add("File", NJIX::CRef(NJIX::VT_TABLE));
    params.Set("File").Add("Path", NJIX::CRef(path));
    params.Set("File").Add("XYZUVW", NJIX::CRef(true));
    Run(JIXID_CMD_LOAD, params);
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  }
  void Select(const std::string& primType, std::vector<int> ids)
  {
    NJIX::CVal params(NJIX::VT_TABLE);
    params.Add("PrimType", NJIX::CRef(primType));
    params.Add("Select", NJIX::CRef(true));
    params.Add("List", NJIX::CRef(true));
    params.Add("IDs", NJIX::CRef(std::move(ids)));
    Run(JIXID_CMD_SELECT, params);
  }
  const NJIX::CMultiMeshUV& Mesh() { return std::as_const(h.app.GetLib()).GetMultiMesh(); }
  // The island that is flat (first) or lifted (second).
  unsigned Island(bool flat)
  {
    for (unsigned i = 0; i < Mesh().GetSubMeshsNB(); ++i)
      if (Mesh().GetSubMesh(i).IsFlat() == flat)
        return i;
    ADD_FAILURE() << "no such island";
    return 0;
  }
  // The global ids of an island's edges, ascending.
  std::vector<unsigned> EdgeIds(unsigned island)
  {
    std::vector<unsigned> ids;
    const NJIX::CSubMesh& sub = Mesh().GetSubMesh(island);
    for (unsigned e = 0; e < sub.GetEdgesNB(); ++e)
      ids.push_back(sub.GetEdge(e).GetID());
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  std::vector<unsigned> Cached() const
  {
    std::vector<unsigned> ids = CApp::GetSelectedPrimIDs();
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  CFeatureSelectionState* cache = nullptr;
};

}

TEST_F(CFeatureSelectionStateTest, NothingSelectedGivesAnEmptyListAndNoSelection)
{
  EXPECT_TRUE(cache->GetSelectedPrimIDs().empty());
  Load();
  EXPECT_TRUE(CApp::GetSelectedPrimIDs().empty());
  EXPECT_FALSE(CApp::NonEmptySelectionSafe());
}

// The cache follows the selection command and the element mode's kind before any panel asks.
TEST_F(CFeatureSelectionStateTest, TheListFollowsTheSelectionAndTheElementMode)
{
  Load();
  const std::vector<unsigned> flatEdges = EdgeIds(Island(true));
  Select("Edge", {int(flatEdges[0]), int(flatEdges[1])});
  EXPECT_EQ(Cached(), (std::vector<unsigned>{flatEdges[0], flatEdges[1]}));
  EXPECT_TRUE(CApp::NonEmptySelectionSafe());
  EXPECT_EQ(&CApp::GetSelectedPrimIDs(), &cache->GetSelectedPrimIDs());

  // Island mode: no island is selected, though edges are.
  Set("Vars.EditMode.ElementMode", NJIX::CRef(int(CEditMode::ELEMENT_ISLAND)));
  EXPECT_TRUE(Cached().empty());
  Select("Island", {int(Island(false))});
  EXPECT_EQ(Cached(), std::vector<unsigned>{Island(false)});

  Set("Vars.EditMode.ElementMode", NJIX::CRef(int(CEditMode::ELEMENT_EDGE)));
  EXPECT_EQ(Cached(), (std::vector<unsigned>{flatEdges[0], flatEdges[1]}));
}

// Only the working set's islands count: with both views on the flat islands, the edges and the
// island selected on the lifted one are left out.
TEST_F(CFeatureSelectionStateTest, SelectionsOutsideTheWorkingSetAreNotListed)
{
  Load();
  const std::vector<unsigned> flatEdges = EdgeIds(Island(true)), liftedEdges = EdgeIds(Island(false));
  Select("Edge", {int(flatEdges[0]), int(liftedEdges[0])});
  ASSERT_EQ(Cached().size(), 2u);
  for (const char* view : {"Vars.Viewport.Viewport3D.WorkingSet", "Vars.Viewport.ViewportUV.WorkingSet"})
    Set(view, NJIX::CRef(std::string("Visible&Flat")));
  EXPECT_EQ(Cached(), std::vector<unsigned>{flatEdges[0]});

  Set("Vars.EditMode.ElementMode", NJIX::CRef(int(CEditMode::ELEMENT_ISLAND)));
  Select("Island", {int(Island(false))});
  EXPECT_TRUE(Cached().empty());
  Select("Island", {int(Island(true))});
  EXPECT_EQ(Cached(), std::vector<unsigned>{Island(true)});
}
