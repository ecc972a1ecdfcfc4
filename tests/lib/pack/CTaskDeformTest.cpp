#include "lib/pack/CTaskDeform.h"

#include "tests/lib/Fixtures.h"
#include "tests/lib/TaskFixtures.h"
#include "tests/lib/flatten/IslandFixtures.h"

#include "lib/core/CEx.h"
#include "lib/core/NParallel.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/islands/CSymPlane.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTaskInit.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/params/CTaskParamsBrush.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace NJIX;

namespace {

// A 2D transform as the matrix3d value the task reads: rotation by angle, then translation.
CRef Matrix(double angle, double tx = 0.0, double ty = 0.0, double scale = 1.0)
{
  const double c = scale * std::cos(angle), s = scale * std::sin(angle);
  return CRef(CMatrix3(c, -s, tx, s, c, ty, 0, 0, 1));
}

CRef Identity() { return Matrix(0.0); }

// Every island's UVWs, island by island.
std::vector<std::vector<CVector3>> AllUVs(const CTalvoUV& library)
{
  std::vector<std::vector<CVector3>> out;
  for (unsigned int i = 0; i < library.GetMultiMesh().GetSubMeshsNB(); ++i)
    out.push_back(NTaskFixtures::IslandUVs(library, i));
  return out;
}

void ExpectSameUVs(const std::vector<std::vector<CVector3>>& a, const std::vector<std::vector<CVector3>>& b,
                   double tolerance)
{
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].size(), b[i].size());
    for (std::size_t v = 0; v < a[i].size(); ++v) {
      EXPECT_NEAR(a[i][v].x, b[i][v].x, tolerance) << "island " << i << " vertex " << v;
      EXPECT_NEAR(a[i][v].y, b[i][v].y, tolerance) << "island " << i << " vertex " << v;
    }
  }
}

// Two flat 4 x 4 grids: island 0 on x 0..4, island 1 on x 10..14; UVs are the 3D positions
// scaled by uvScale (v by vScale when given).
class CTaskDeformTest : public ::testing::Test {
protected:
  void SetUp() override { Build(1.0); }
  void Build(double uvScale, double vScale = 0.0)
  {
    if (vScale == 0.0)
      vScale = uvScale;
    m_lib = std::make_unique<CTalvoUV>();
    CMultiMeshUV& mesh = Lib().GetMultiMesh();
    const NFixtures::SFaceList grids =
      NFixtures::Joined(NFixtures::QuadGrid(4, 4), NFixtures::Moved(NFixtures::QuadGrid(4, 4), CVector3(10, 0, 0)));
    ASSERT_EQ(NFixtures::BuildMesh(mesh, grids), 0u);
    mesh.Upgrade(false);
    ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
    for (unsigned int i = 0; i < 2; ++i) {
      CSubMesh& island = mesh.GetSubMesh(i);
      for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
        const CVector3& p = island.GetVert(v).Get3D();
        island.GetVert(v).SetUVW(p.x * uvScale, p.y * vScale, 0.0);
      }
    }
    CDataRepport report;
    Lib().Do(NTaskFixtures::InitTask(10), report);
  }
  CSubMesh& Island(unsigned int i) { return Lib().GetMultiMesh().GetSubMesh(i); }
  // The island-local id of the vertex at 3D point p.
  unsigned int VertexAt(unsigned int island, const CVector3& p)
  {
    for (unsigned int v = 0; v < Island(island).GetVertsNB(); ++v)
      if ((Island(island).GetVert(v).Get3D() - p).Norm() < 1e-12)
        return v;
    ADD_FAILURE() << "no vertex at the point";
    return 0;
  }
  // Parameters of a transform of both islands by ids.
  CRef IslandParams(const std::string& centerMode, bool resetScale)
  {
    CRef params(VT_TABLE);
    params->Add("PrimType", CRef(std::string("Island")));
    params->Add("IDs", CRef(std::vector<int>{0, 1}));
    if (!centerMode.empty())
      params->Add("CenterMode", CRef(centerMode));
    if (resetScale)
      params->Add("ResetIslandScale", CRef(true));
    return params;
  }
  CTaskDeform& Start(const CRef& params)
  {
    CRef task(new CTaskDeform(params));
    CDataRepport report;
    Lib().Do(task, report);
    return dynamic_cast<CTaskDeform&>(*task);
  }
  void Step(const CRef& data)
  {
    CDataRepport report;
    Lib().Update(report, data);
  }
  void End()
  {
    CDataRepport report;
    Lib().EndDo(report, CRef());
  }

  CTalvoUV& Lib() { return *m_lib; }

  std::unique_ptr<CTalvoUV> m_lib;
};

// A drag step with transform T lands where a Do with "Transform" T lands: the same centres and
// the same rescale in both.
TEST_F(CTaskDeformTest, UpdateRepeatsTheTransformOfDo)
{
  struct SCase { const char* name; std::string centerMode; bool resetScale; };
  const SCase cases[] = {
    {"origin", "", false},          {"COG", "COG", false},          {"MultiCOG", "MultiCOG", false},
    {"origin rescaled", "", true},  {"COG rescaled", "COG", true},  {"MultiCOG rescaled", "MultiCOG", true},
  };
  const CRef transform = Matrix(std::numbers::pi / 2, 0.5, 0.0);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // UVs at half the 3D size, so the rescale doubles them.
    Build(0.5);
    CRef direct = IslandParams(c.centerMode, c.resetScale);
    direct->Add("Transform", transform);
    Start(direct);
    const auto byDo = AllUVs(Lib());
    End();

    Build(0.5);
    Start(IslandParams(c.centerMode, c.resetScale));
    Step(transform);
    Step(Matrix(0.3));
    Step(transform);
    ExpectSameUVs(AllUVs(Lib()), byDo, 1e-9);
    End();
  }
}

TEST_F(CTaskDeformTest, CentreModesTurnAboutTheirCentres)
{
  // Quarter turn then (0.5, 0): the corner (0, 0) of island 0 and (10, 0) of island 1.
  struct SCase { const char* name; std::string centerMode; CVector3 corner0, corner1; };
  const SCase cases[] = {
    {"origin", "", {0.5, 0, 0}, {0.5, 10, 0}},
    // The common centre (7, 2).
    {"COG", "COG", {9.5, -5, 0}, {9.5, 5, 0}},
    // Each island's centre, (2, 2) and (12, 2).
    {"MultiCOG", "MultiCOG", {4.5, 0, 0}, {14.5, 0, 0}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Build(1.0);
    Start(IslandParams(c.centerMode, false));
    Step(Matrix(std::numbers::pi / 2, 0.5, 0.0));
    const CVector3 a = Island(0).GetVert(VertexAt(0, CVector3(0, 0, 0))).GetUVW();
    const CVector3 b = Island(1).GetVert(VertexAt(1, CVector3(10, 0, 0))).GetUVW();
    EXPECT_NEAR(a.x, c.corner0.x, 1e-9);
    EXPECT_NEAR(a.y, c.corner0.y, 1e-9);
    EXPECT_NEAR(b.x, c.corner1.x, 1e-9);
    EXPECT_NEAR(b.y, c.corner1.y, 1e-9);
    End();
  }
}

TEST_F(CTaskDeformTest, RescaleGivesEachIslandItsThreeDArea)
{
  Build(0.5);
  CRef params = IslandParams("MultiCOG", true);
  params->Add("Transform", Identity());
  Start(params);
  for (unsigned int i = 0; i < 2; ++i)
    EXPECT_NEAR(CIsomap::ComputeArea(Island(i), CIsomap::GetPositions(Island(i))), Island(i).GetDouble("Area3D"),
                1e-9);
  // Each island about its own centre: island 1 stays around x = 6 (its UV centre).
  const CVector3 corner = Island(1).GetVert(VertexAt(1, CVector3(10, 0, 0))).GetUVW();
  EXPECT_NEAR(corner.x, 4.0, 1e-9);
  EXPECT_NEAR(corner.y, -1.0, 1e-9);
}

TEST_F(CTaskDeformTest, IdentityStepRestoresTheUVsAndReportsTheIslands)
{
  const auto before = AllUVs(Lib());
  CTaskDeform& task = Start(IslandParams("COG", false));
  Step(Matrix(0.7, 1.5, -2.0, 1.3));
  EXPECT_FALSE(task.IsIdentity());
  Step(Identity());
  EXPECT_TRUE(task.IsIdentity());
  const auto after = AllUVs(Lib());
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(after[i], before[i]) << "island " << i;
  CDataRepport report;
  task.DataRepport(Lib(), report, false);
  for (std::uint32_t i = 0; i < 2; ++i) {
    ASSERT_NE(report.GetSubMeshRepport(i), nullptr);
    EXPECT_TRUE(report.GetSubMeshRepport(i)->UVCoordsChanged);
  }
}

TEST_F(CTaskDeformTest, UndoAfterEndDoRestoresTheUVsBeforeDo)
{
  struct SCase { const char* name; bool brush; bool optimize; };
  const SCase cases[] = {{"transform", false, false}, {"transform optimised", false, true},
                         {"brush", true, false},       {"brush optimised", true, true}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Build(1.0);
    const auto before = AllUVs(Lib());
    CRef params(VT_TABLE);
    CRef brushData(VT_TABLE);
    if (c.brush) {
      CBrush brush(1.5, 1.0, Matrix(0.0, 0.5, 0.25));
      brush.SetCenter() = CVector3(2, 2, 0);
      CRef stroke(VT_TABLE);
      stroke->Add("Brush0", CRef(brush.Clone()));
      params->Add("BrushStroke", stroke);
      params->Add("PrimType", CRef(std::string("Island")));
      brush.SetCenter() = CVector3(2.5, 2.2, 0);
      brushData->Add("Brush", CRef(brush.Clone()));
    } else {
      params = IslandParams("MultiCOG", false);
    }
    if (c.optimize) {
      CRef optimize(VT_TABLE);
      optimize->Add("Iterations", CRef(2));
      params->Add("Optimize", optimize);
    }
    Start(params);
    Step(c.brush ? brushData : Matrix(0.4, 0.3, 0.1));
    End();
    const auto moved = AllUVs(Lib());
    EXPECT_NE(moved, before);
    CDataRepport report;
    Lib().Undo(report);
    ExpectSameUVs(AllUVs(Lib()), before, 1e-12);
    Lib().Redo(report);
    ExpectSameUVs(AllUVs(Lib()), moved, 1e-12);
  }
}

TEST_F(CTaskDeformTest, BrushMovesByFalloffAndSparesPinnedAndMirrorSideVertices)
{
  const unsigned int centre = VertexAt(0, CVector3(2, 2, 0));
  const unsigned int pinned = VertexAt(0, CVector3(2, 1, 0));
  const unsigned int mirror = VertexAt(0, CVector3(1, 2, 0));
  const unsigned int outside = VertexAt(0, CVector3(0, 0, 0));
  Island(0).GetVert(pinned).SetProperty(CVertexUV::PROPERTY_PINNED);
  Island(0).GetVert(mirror).SetProperty(CVertexUV::PROPERTY_SYM_SIDE_B);
  const auto before = AllUVs(Lib());

  CBrush brush(1.5, 0.5, Matrix(0.0, 1.0, 0.0));
  brush.SetCenter() = CVector3(2, 2, 0);
  CRef stroke(VT_TABLE);
  stroke->Add("Brush0", CRef(brush.Clone()));
  CRef params(VT_TABLE);
  params->Add("BrushStroke", stroke);
  Start(params);

  // The centre weighs pressure x profile(0) = 0.5: half the translation.
  EXPECT_NEAR(Island(0).GetVert(centre).GetUVW().x, 2.5, 1e-12);
  const unsigned int side = VertexAt(0, CVector3(3, 2, 0));
  const double weight = 0.5 * CBrush::FallOff(1.0, 1.5, BRUSH_PROFILE_GAUSSIAN);
  EXPECT_NEAR(Island(0).GetVert(side).GetUVW().x, 3.0 + weight, 1e-12);
  for (const unsigned int v : {pinned, mirror, outside})
    EXPECT_EQ(Island(0).GetVert(v).GetUVW(), before[0][v]);
  EXPECT_EQ(NTaskFixtures::IslandUVs(Lib(), 1), before[1]);
}

TEST_F(CTaskDeformTest, OptimisedBrushDragLeavesNoFlippedTriangle)
{
  CRef optimize(VT_TABLE);
  optimize->Add("TriangleFlips", CRef(true));
  optimize->Add("Iterations", CRef(3));
  CRef params(VT_TABLE);
  params->Add("BrushStroke", CRef(VT_TABLE));
  params->Add("Optimize", optimize);
  params->Add("PrimType", CRef(std::string("Island")));
  Start(params);
  // A strong pull to the right in several steps: without relaxation the brushed vertices pass
  // over their neighbours.
  for (int k = 0; k < 4; ++k) {
    CBrush brush(1.2, 1.0, Matrix(0.0, 0.8, 0.0));
    brush.SetCenter() = CVector3(1.0 + 0.8 * k, 2, 0);
    brush.Add("ProfileType", CRef(int(BRUSH_PROFILE_STEP)));
    CRef data(VT_TABLE);
    data->Add("Brush", CRef(brush.Clone()));
    Step(data);
    EXPECT_EQ(CIsomap::FlippedNB(Island(0), CIsomap::GetPositions(Island(0))), 0u) << "step " << k;
    EXPECT_FALSE(Island(0).Exists("PinMapTmp"));
  }
  End();
}

// A transform drag that asks for no flips leaves none at any step, whatever the iteration count,
// even when the moved vertices alone pass over their neighbours.
TEST_F(CTaskDeformTest, TransformDragWithoutFlipsLeavesNoFlippedTriangle)
{
  struct SCase { const char* name; int iterations; std::vector<CVector3> selected; double tx, ty, angle; };
  const std::vector<SCase> cases = {
    {"border vertex pushed through the island, one solve", 0, {{4, 2, 0}}, -0.9, 0.0, 0.0},
    {"border vertex pushed through the island, two solves", 1, {{4, 2, 0}}, -0.9, 0.0, 0.0},
    {"corner pair folded over its row, one solve", 0, {{4, 4, 0}, {4, 3, 0}}, -0.8, -0.5, 0.0},
    {"inner vertex swung across its fan, two solves", 1, {{2, 2, 0}}, 0.5, 0.45, 0.0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Build(1.0);
    for (const CVector3& p : c.selected)
      Island(0).GetVert(VertexAt(0, p)).SetProperty(CVertexUV::PROPERTY_SELECTED);
    ASSERT_EQ(CIsomap::FlippedNB(Island(0), CIsomap::GetPositions(Island(0))), 0u);
    CRef optimize(VT_TABLE);
    optimize->Add("Iterations", CRef(c.iterations));
    optimize->Add("TriangleFlips", CRef(true));
    CRef params(VT_TABLE);
    params->Add("PrimType", CRef(std::string("Vertex")));
    params->Add("Optimize", optimize);
    params->Add("ApplyOptimizeOnUpdate", CRef(true));
    Start(params);
    for (int k = 1; k <= 4; ++k) {
      Step(Matrix(c.angle * k, c.tx * k, c.ty * k));
      EXPECT_EQ(CIsomap::FlippedNB(Island(0), CIsomap::GetPositions(Island(0))), 0u) << "step " << k;
    }
    End();
    EXPECT_EQ(CIsomap::FlippedNB(Island(0), CIsomap::GetPositions(Island(0))), 0u);
    EXPECT_FALSE(Island(0).Exists("PinMapTmp"));
  }
}

TEST_F(CTaskDeformTest, TransformDragFactorisesOncePerIsland)
{
  CRef optimize(VT_TABLE);
  optimize->Add("Iterations", CRef(2));
  // Moving a few vertices of island 0 pins them; the rest relaxes.
  Island(0).GetVert(VertexAt(0, CVector3(4, 4, 0))).SetProperty(CVertexUV::PROPERTY_SELECTED);
  Island(0).GetVert(VertexAt(0, CVector3(4, 3, 0))).SetProperty(CVertexUV::PROPERTY_SELECTED);
  CRef params(VT_TABLE);
  params->Add("PrimType", CRef(std::string("Vertex")));
  params->Add("Optimize", optimize);
  params->Add("ApplyOptimizeOnUpdate", CRef(true));
  const auto beforeDo = AllUVs(Lib());
  CTaskDeform& task = Start(params);
  // Factorised on the press, before the first step; nothing moved.
  EXPECT_EQ(task.FactorisationsNB(), 1u);
  const auto atDo = AllUVs(Lib());
  EXPECT_EQ(atDo, beforeDo);
  for (int k = 1; k <= 4; ++k)
    Step(Matrix(0.0, 0.2 * k, 0.1 * k));
  EXPECT_EQ(task.FactorisationsNB(), 1u);
  // The moved vertices follow the transform exactly; their neighbours followed them part way.
  const unsigned int corner = VertexAt(0, CVector3(4, 4, 0));
  EXPECT_NEAR(Island(0).GetVert(corner).GetUVW().x, 4.8, 1e-9);
  EXPECT_NEAR(Island(0).GetVert(corner).GetUVW().y, 4.4, 1e-9);
  const unsigned int near = VertexAt(0, CVector3(3, 4, 0));
  EXPECT_GT(Island(0).GetVert(near).GetUVW().x, atDo[0][near].x + 0.01);
  EXPECT_FALSE(Island(0).Exists("PinMapTmp"));
  End();
  EXPECT_EQ(task.FactorisationsNB(), 1u);
}

// A drag's steps keep work across steps: the relaxation's start and the UVs of Do put back in one
// walk, a transform drag's islands reset and read from plain arrays with their records written
// once a step, the after snapshot read from the mesh only when it is needed, the constraints'
// reads of the records kept. The same drag walked whole at every step gives the same bits: UVs
// and report after every step, the records at the end, an undo and redo in the middle of the drag
// and after it. The extras reach the records the arrays must write or read again: a vertex that
// keeps its UV, a single pin (the placement is recorded from the records), a UV written between
// two steps, a step that fails on a bad pin map after the reset and the move, and a recorded
// island whose every vertex keeps its UV (recorded, never reported).
TEST_F(CTaskDeformTest, ADragStepHasTheBitsOfWholeWalks)
{
  struct SRestoreWalks
  {
    ~SRestoreWalks() { CTaskDeform::Testing::SetWholeWalks(false); }
  } restoreWalks;
  enum EExtra { kPlain, kKeepUV, kOnePin, kWriteBetween, kBadMapInDrag, kMirrored, kStillIsland };
  struct SCase { const char* name; bool brush; bool flips; int iterations; int undoAfter; EExtra extra; };
  const SCase cases[] = {
    {"transform keeping flips out, two solves", false, true, 1, 0, kPlain},
    {"transform allowing flips, three solves", false, false, 2, 0, kPlain},
    {"transform with an undo and redo in the drag", false, true, 1, 2, kPlain},
    {"brush over one of two recorded islands", true, true, 1, 2, kPlain},
    {"transform with a vertex keeping its UV", false, true, 1, 0, kKeepUV},
    {"transform with one pinned vertex", false, true, 1, 0, kOnePin},
    {"transform with a UV written between steps", false, true, 1, 0, kWriteBetween},
    {"transform failing on a bad pin map in the drag", false, false, 1, 0, kBadMapInDrag},
    {"transform of an island mirrored by the other", false, true, 1, 0, kMirrored},
    {"transform beside a recorded island that keeps its UVs", false, true, 1, 0, kStillIsland},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    using CUVs = std::vector<std::vector<CVector3>>;
    struct SRun
    {
      std::vector<CUVs> uvs;
      // Per step, whether each island was reported as having changed UVs.
      std::vector<std::vector<bool>> reported;
      std::vector<CVector3Undo> records;
    };
    SRun runs[2];
    for (const bool whole : {true, false}) {
      CTaskDeform::Testing::SetWholeWalks(whole);
      SRun& run = runs[whole ? 0 : 1];
      Build(1.0);
      Island(0).GetVert(VertexAt(0, CVector3(4, 4, 0))).SetProperty(CVertexUV::PROPERTY_SELECTED);
      if (c.extra != kOnePin)
        Island(0).GetVert(VertexAt(0, CVector3(4, 3, 0))).SetProperty(CVertexUV::PROPERTY_SELECTED);
      if (c.extra == kKeepUV)
        Island(0).GetVert(VertexAt(0, CVector3(1, 2, 0))).SetProperty(CVertexUV::PROPERTY_KEEP_UV);
      if (c.extra == kStillIsland) {
        Island(1).GetVert(VertexAt(1, CVector3(10, 0, 0))).SetProperty(CVertexUV::PROPERTY_SELECTED);
        for (unsigned int v = 0; v < Island(1).GetVertsNB(); ++v)
          Island(1).GetVert(v).SetProperty(CVertexUV::PROPERTY_KEEP_UV);
      }
      if (c.extra == kMirrored) {
        // The two grids mirror each other about x = 7.
        CMultiMeshUV& mesh = Lib().GetMultiMesh();
        if (dynamic_cast<const CDataSym*>(&mesh.Get("DataSym")) == nullptr)
          mesh.Add("DataSym", CRef(new CDataSym(&mesh)));
        CSymPlane& plane = mesh.SetAs<CSymPlane>("SymPlane");
        plane.SetVector3D("Point") = CVector3(7, 0, 0);
        plane.SetVector3D("Normal") = CVector3(1, 0, 0);
        plane.SetDouble("Threshold") = 0.01;
        plane.SetBool("Enabled") = true;
        mesh.SetAs<CDataSym>("DataSym").UpdatePropertyFlags();
        ASSERT_EQ(CDataSym::Is3DGeometricalySymmetric(Island(0)), CDataSym::SYMTYPE_OTHER);
      }
      CRef optimize(VT_TABLE);
      optimize->Add("Iterations", CRef(c.iterations));
      optimize->Add("TriangleFlips", CRef(c.flips));
      if (c.extra == kBadMapInDrag)
        optimize->Add("PinMapName", CRef(std::string("UserPins")));
      CRef params(VT_TABLE);
      params->Add("PrimType", CRef(std::string("Vertex")));
      params->Add("Optimize", optimize);
      params->Add("ApplyOptimizeOnUpdate", CRef(true));
      // Turned about their own centres, the lone selected vertex of the still island stays.
      if (c.extra == kStillIsland)
        params->Add("CenterMode", CRef(std::string("MultiCOG")));
      CBrush brush(1.2, 0.8, Matrix(0.1, 0.3, 0.2));
      if (c.brush) {
        brush.SetCenter() = CVector3(3, 3, 0);
        CRef stroke(VT_TABLE);
        stroke->Add("Brush0", CRef(brush.Clone()));
        params->Add("BrushStroke", stroke);
      }
      CTaskDeform& task = Start(params);
      const auto record = [&](const CDataRepport& report) {
        run.uvs.push_back(AllUVs(Lib()));
        std::vector<bool> marks;
        for (unsigned int i = 0; i < 2; ++i)
          marks.push_back(report.GetSubMeshRepport(i) != nullptr && report.GetSubMeshRepport(i)->UVCoordsChanged);
        run.reported.push_back(marks);
      };
      for (int k = 1; k <= 4; ++k) {
        CDataRepport report;
        if (c.extra == kWriteBetween && k == 3)
          Island(0).GetVert(VertexAt(0, CVector3(2, 1, 0))).SetUVW(CVector3(2.5, 0.5, 0.0));
        if (c.extra == kBadMapInDrag && k == 3) {
          Island(0).Add("UserPins", CRef(std::vector<int>(Island(0).GetVertsNB(), 0)));
          EXPECT_THROW(Lib().Update(report, Matrix(0.05 * k, -0.3 * k, -0.2 * k)), CExBadType);
          run.uvs.push_back(AllUVs(Lib()));
          Island(0).Remove("UserPins", false);
          continue;
        }
        if (c.brush) {
          brush.SetCenter() = CVector3(3.0 - 0.2 * k, 3.0 - 0.1 * k, 0);
          CRef data(VT_TABLE);
          data->Add("Brush", CRef(brush.Clone()));
          Lib().Update(report, data);
        } else if (c.extra == kStillIsland) {
          Lib().Update(report, Matrix(0.05 * k));
        } else {
          Lib().Update(report, Matrix(0.05 * k, -0.3 * k, -0.2 * k));
        }
        record(report);
        if (k == c.undoAfter) {
          CDataRepport undone, redone;
          Lib().Undo(undone);
          record(undone);
          Lib().Redo(redone);
          record(redone);
        }
      }
      End();
      ASSERT_NE(task.GetCoordRecords(), nullptr);
      EXPECT_FALSE(task.CoordsAfterPending());
      run.records = *task.GetCoordRecords();
      CDataRepport undone, redone;
      Lib().Undo(undone);
      record(undone);
      Lib().Redo(redone);
      record(redone);
    }
    const SRun& a = runs[0];
    const SRun& b = runs[1];
    EXPECT_EQ(b.reported, a.reported);
    ASSERT_EQ(b.uvs.size(), a.uvs.size());
    for (std::size_t k = 0; k < a.uvs.size(); ++k)
      for (std::size_t i = 0; i < a.uvs[k].size(); ++i) {
        ASSERT_EQ(b.uvs[k][i].size(), a.uvs[k][i].size());
        EXPECT_EQ(std::memcmp(b.uvs[k][i].data(), a.uvs[k][i].data(), a.uvs[k][i].size() * sizeof(CVector3)), 0)
          << "state " << k << " island " << i;
      }
    ASSERT_EQ(b.records.size(), a.records.size());
    for (std::size_t r = 0; r < a.records.size(); ++r) {
      EXPECT_EQ(b.records[r].island, a.records[r].island);
      EXPECT_EQ(b.records[r].vertex, a.records[r].vertex);
      EXPECT_EQ(std::memcmp(&b.records[r].before, &a.records[r].before, sizeof(CVector3)), 0) << r;
      EXPECT_EQ(std::memcmp(&b.records[r].after, &a.records[r].after, sizeof(CVector3)), 0) << r;
    }
    // The drag moved island 0; in the brush drag island 1 was recorded and never reported.
    EXPECT_TRUE(a.reported.front()[0]);
    if (c.brush || c.extra == kStillIsland) {
      EXPECT_FALSE(a.reported.front()[1]);
    }
  }
}

// A drag that does not relax puts the UVs of Do back and moves each group in arrays, writing each
// record once: the same bits as the walks over the records, for whole islands about no centre,
// their own centres or their common one, rescaled, a soft fall-off whose groups overlap, a pin map
// that holds some vertices and frees others, and an identity step. The UVs and the report after
// every step, the records at the end and an undo and redo after it are compared.
TEST_F(CTaskDeformTest, ADragStepWithoutRelaxingHasTheBitsOfWholeWalks)
{
  struct SRestoreWalks
  {
    ~SRestoreWalks() { CTaskDeform::Testing::SetWholeWalks(false); }
  } restoreWalks;
  enum EParams { kIslands, kIslandsMultiCOG, kIslandsCOGRescaled, kSoftVertices, kPinnedVertices };
  struct SCase { const char* name; EParams params; bool identityStep; };
  const SCase cases[] = {
    {"both islands by ids", kIslands, false},
    {"both islands about their own centres, an identity step", kIslandsMultiCOG, true},
    {"both islands about their common centre, rescaled", kIslandsCOGRescaled, false},
    {"selected vertices with overlapping soft fall-offs", kSoftVertices, false},
    {"selected vertices under a pin map", kPinnedVertices, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    using CUVs = std::vector<std::vector<CVector3>>;
    struct SRun
    {
      std::vector<CUVs> uvs;
      std::vector<std::vector<bool>> reported;
      std::vector<CVector3Undo> records;
    };
    SRun runs[2];
    for (const bool whole : {true, false}) {
      CTaskDeform::Testing::SetWholeWalks(whole);
      SRun& run = runs[whole ? 0 : 1];
      Build(0.7, 0.45);
      CRef params;
      switch (c.params) {
      case kIslands:
        params = IslandParams("", false);
        break;
      case kIslandsMultiCOG:
        params = IslandParams("MultiCOG", false);
        break;
      case kIslandsCOGRescaled:
        params = IslandParams("COG", true);
        break;
      case kSoftVertices:
      case kPinnedVertices: {
        for (const CVector3& p : {CVector3(2, 2, 0), CVector3(3, 2, 0)})
          Island(0).GetVert(VertexAt(0, p)).SetProperty(CVertexUV::PROPERTY_SELECTED);
        Island(1).GetVert(VertexAt(1, CVector3(11, 1, 0))).SetProperty(CVertexUV::PROPERTY_SELECTED);
        params = CRef(VT_TABLE);
        params->Add("PrimType", CRef(std::string("Vertex")));
        params->Add("CenterMode", CRef(std::string("MultiCOG")));
        CRef proportional(VT_TABLE);
        proportional->Add("FallOffDistance", CRef(1.6));
        params->Add("Proportional", proportional);
        if (c.params == kPinnedVertices) {
          std::vector<double> pins(Island(0).GetVertsNB(), 0.0);
          for (unsigned int v = 0; v < pins.size(); ++v)
            pins[v] = (v % 3) * 0.5;
          Island(0).Add("Pin", CRef(pins));
          params->Add("PinMapName", CRef(std::string("Pin")));
        }
        break;
      }
      }
      CTaskDeform& task = Start(params);
      for (int k = 1; k <= 4; ++k) {
        CDataRepport report;
        Lib().Update(report, c.identityStep && k == 3 ? Identity() : Matrix(0.3 * k, 0.05 * k, -0.15 * k, 1.0 + 0.1 * k));
        run.uvs.push_back(AllUVs(Lib()));
        std::vector<bool> marks;
        for (unsigned int i = 0; i < 2; ++i)
          marks.push_back(report.GetSubMeshRepport(i) != nullptr && report.GetSubMeshRepport(i)->UVCoordsChanged);
        run.reported.push_back(marks);
      }
      End();
      ASSERT_NE(task.GetCoordRecords(), nullptr);
      run.records = *task.GetCoordRecords();
      CDataRepport undone, redone;
      Lib().Undo(undone);
      run.uvs.push_back(AllUVs(Lib()));
      Lib().Redo(redone);
      run.uvs.push_back(AllUVs(Lib()));
    }
    const SRun& a = runs[0];
    const SRun& b = runs[1];
    EXPECT_EQ(b.reported, a.reported);
    ASSERT_EQ(b.uvs.size(), a.uvs.size());
    for (std::size_t k = 0; k < a.uvs.size(); ++k)
      for (std::size_t i = 0; i < a.uvs[k].size(); ++i) {
        ASSERT_EQ(b.uvs[k][i].size(), a.uvs[k][i].size());
        EXPECT_EQ(std::memcmp(b.uvs[k][i].data(), a.uvs[k][i].data(), a.uvs[k][i].size() * sizeof(CVector3)), 0)
          << "state " << k << " island " << i;
      }
    ASSERT_EQ(b.records.size(), a.records.size());
    for (std::size_t r = 0; r < a.records.size(); ++r) {
      EXPECT_EQ(std::memcmp(&b.records[r].before, &a.records[r].before, sizeof(CVector3)), 0) << r;
      EXPECT_EQ(std::memcmp(&b.records[r].after, &a.records[r].after, sizeof(CVector3)), 0) << r;
    }
    // The drag moved something: the steps differ from the layout of Do.
    EXPECT_NE(a.uvs.front(), a.uvs[a.uvs.size() - 2]);
  }
}

// The relaxation runs at Do unless "ApplyOptimizeOnUpdate" is set; the geometrical moves relax
// at Do either way. Steps of the drag keep the factors of Do, which a drag relaxing on its steps
// makes at Do without moving anything.
TEST_F(CTaskDeformTest, OptimisationRunsAtDoOrAtEachStep)
{
  struct SCase { const char* name; bool geometrical; bool onUpdate; unsigned int atDo; bool relaxedAtDo; };
  const SCase cases[] = {
    {"transform", false, false, 1, true},
    {"transform, on update", false, true, 1, false},
    {"geometrical, on update", true, true, 1, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Build(1.0);
    const CVector3 picked[2] = {c.geometrical ? CVector3(3, 4, 0) : CVector3(4, 4, 0), CVector3(4, 2, 0)};
    for (const CVector3& p : picked)
      Island(0).GetVert(VertexAt(0, p)).SetProperty(CVertexUV::PROPERTY_SELECTED);
    const auto before = AllUVs(Lib());
    CRef optimize(VT_TABLE);
    optimize->Add("Iterations", CRef(1));
    CRef params(VT_TABLE);
    params->Add("PrimType", CRef(std::string("Vertex")));
    params->Add("Optimize", optimize);
    params->Add("ApplyOptimizeOnUpdate", CRef(c.onUpdate));
    if (c.geometrical)
      params->Add("Geometrical", CRef(std::string("AlignRight")));
    else
      params->Add("Transform", Matrix(0.0, 0.3, 0.2));
    CTaskDeform& task = Start(params);
    EXPECT_EQ(task.FactorisationsNB(), c.atDo);
    // An unpicked neighbour moves only when the island relaxed.
    const unsigned int neighbour = VertexAt(0, CVector3(3, 3, 0));
    EXPECT_EQ(Island(0).GetVert(neighbour).GetUVW() != before[0][neighbour], c.relaxedAtDo);
    if (!c.geometrical) {
      Step(Matrix(0.0, 0.3, 0.2));
      EXPECT_EQ(task.FactorisationsNB(), 1u);
      EXPECT_NE(Island(0).GetVert(neighbour).GetUVW(), before[0][neighbour]);
    }
    End();
  }
}

// Without "ElasticMode" the relaxation keeps the UV shape of Do (here twice as wide as the 3D
// shape); with it, the 3D proportions come back.
TEST_F(CTaskDeformTest, RelaxationPullsTowardsTheShapeAtDo)
{
  for (const bool elastic : {false, true}) {
    SCOPED_TRACE(elastic);
    Build(1.0, 0.5);
    Island(0).GetVert(VertexAt(0, CVector3(4, 4, 0))).SetProperty(CVertexUV::PROPERTY_SELECTED);
    CRef optimize(VT_TABLE);
    optimize->Add("Iterations", CRef(30));
    CRef params(VT_TABLE);
    params->Add("PrimType", CRef(std::string("Vertex")));
    params->Add("Optimize", optimize);
    if (elastic)
      params->Add("ElasticMode", CRef(true));
    params->Add("Transform", Matrix(0.0, 0.05, 0.05));
    Start(params);
    double minU = 1e9, maxU = -1e9, minV = 1e9, maxV = -1e9;
    for (const CVector3& uv : NTaskFixtures::IslandUVs(Lib(), 0)) {
      minU = std::min(minU, uv.x);
      maxU = std::max(maxU, uv.x);
      minV = std::min(minV, uv.y);
      maxV = std::max(maxV, uv.y);
    }
    const double aspect = (maxU - minU) / (maxV - minV);
    if (elastic)
      EXPECT_LT(aspect, 1.3);
    else
      EXPECT_NEAR(aspect, 2.0, 0.1);
    End();
  }
}

TEST_F(CTaskDeformTest, BadInputChangesNothing)
{
  const auto before = AllUVs(Lib());
  // An island id that does not exist.
  {
    CRef params = IslandParams("", false);
    params->SetInts("IDs") = {0, 7};
    params->Add("Transform", Matrix(0.2));
    CDataRepport report;
    EXPECT_THROW(Lib().Do(CRef(new CTaskDeform(params)), report), CEx);
    EXPECT_EQ(AllUVs(Lib()), before);
  }
  // A "Transform" that is no matrix.
  {
    CRef params = IslandParams("", false);
    params->Add("Transform", CRef(std::string("turn")));
    CDataRepport report;
    EXPECT_THROW(Lib().Do(CRef(new CTaskDeform(params)), report), CEx);
    EXPECT_EQ(AllUVs(Lib()), before);
  }
  // An unknown key.
  {
    CRef params(VT_TABLE);
    params->Add("Spin", CRef(1.0));
    EXPECT_THROW(CTaskDeform task(params), CExNotFound);
  }
  // A step that is no matrix, and a step without recorded coordinates.
  Start(IslandParams("", false));
  CDataRepport report;
  EXPECT_THROW(Lib().Update(report, CRef(std::string("turn"))), CEx);
  EXPECT_EQ(AllUVs(Lib()), before);
  CTaskDeform fresh(IslandParams("", false));
  EXPECT_THROW(fresh.Update(Lib(), Identity()), CCodeEx);
  EXPECT_EQ(AllUVs(Lib()), before);
}

}

namespace {

// A drag with two solves a step on an island whose factor is large enough to be solved by subtrees
// of its elimination tree gives the same UV bits on one thread and on several, and leaves no
// flipped triangle.
TEST(CTaskDeformThreadsTest, ADragHasTheSameBitsAtAnyThreadCount)
{
  struct SRestoreThreads
  {
    ~SRestoreThreads() { NParallel::Testing::ForcedThreads() = 0; }
  } restore;
  std::vector<std::vector<CVector3>> reference;
  for (const unsigned int threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    NParallel::Testing::ForcedThreads() = threads;
    CTalvoUV library;
    {
      CRef init(VT_TABLE);
      init->Add("UndoHistorySize", CRef(4));
      CDataRepport report;
      library.Do(CRef(new CTaskInit(init)), report);
    }
    NIslandFixtures::Load(library, NIslandFixtures::Hemisphere(160, 80));
    CSubMesh& island = library.GetMultiMesh().GetSubMesh(0);
    NIslandFixtures::SetUVs(island, NIslandFixtures::Tutte(island));
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
      if ((island.GetVert(v).GetUVW() - CVector3(1, 0, 0)).Norm() < 0.15)
        island.GetVert(v).SetProperty(CVertexUV::PROPERTY_SELECTED);
    CRef optimize(VT_TABLE);
    optimize->Add("Iterations", CRef(1));
    optimize->Add("TriangleFlips", CRef(true));
    CRef params(VT_TABLE);
    params->Add("PrimType", CRef(std::string("Vertex")));
    params->Add("Optimize", optimize);
    params->Add("ApplyOptimizeOnUpdate", CRef(true));
    CDataRepport report;
    library.Do(CRef(new CTaskDeform(params)), report);
    for (int k = 1; k <= 3; ++k)
      library.Update(report, Matrix(0.0, 0.03 * k, 0.015 * k));
    library.EndDo(report, CRef());
    EXPECT_EQ(CIsomap::FlippedNB(island, CIsomap::GetPositions(island)), 0u);
    const auto uvs = AllUVs(library);
    if (reference.empty()) {
      reference = uvs;
      continue;
    }
    ASSERT_EQ(uvs.size(), reference.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < uvs.size(); ++i)
      for (std::size_t v = 0; v < uvs[i].size(); ++v)
        differing += std::memcmp(&uvs[i][v], &reference[i][v], sizeof(CVector3)) != 0 ? 1 : 0;
    EXPECT_EQ(differing, 0u);
  }
}

}
