#include "lib/seams/NAutoSeamsDefaults.h"

#include "SeamsFixtures.h"

#include "lib/core/NParallel.h"
#include "lib/files/CTaskImportExport.h"
#include "lib/seams/CSegStepFlatten.h"
#include "lib/select/CTaskCutWeld.h"
#include "lib/select/CTaskSelect.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace NJIX;
using namespace NJIX::NSeamsFixtures;

class NAutoSeamsDefaultsTest : public CSeamsLibraryTest
{
protected:
  CRef Run(CTask* task)
  {
    CDataRepport report;
    return library.Do(CRef(task), report);
  }
  // The Flatten button's sequence with the default options; answers the edges it selected.
  std::vector<unsigned int> SelectCutLoad(const NAutoSeamsDefaults::SPeltOptions& options)
  {
    const CRef selected = Run(new CTaskSelect(NAutoSeamsDefaults::PeltKeys(options)));
    EXPECT_FALSE(CTalvoUV::HasError(selected)) << CTalvoUV::GetErrorString(selected);
    std::vector<unsigned int> edges;
    for (unsigned int edgeID = 0; edgeID < Mesh().GetEdgesNB(); ++edgeID)
      if (Mesh().GetEdge(edgeID).HasProperty(CEdgeUV::PROPERTY_SELECTED))
        edges.push_back(edgeID);
    CRef cut(VT_TABLE);
    cut->Add("PrimType", CRef(std::string("Edge")));
    const CRef cutOut = Run(new CTaskCut(cut));
    EXPECT_FALSE(CTalvoUV::HasError(cutOut)) << CTalvoUV::GetErrorString(cutOut);
    CRef load(VT_TABLE);
    load->Add("Data.CoordsUVWInternalPath", CRef(std::string("Mesh.Tmp.AutoSelect.UVW")));
    const CRef loaded = Run(new CTaskImport(load));
    EXPECT_FALSE(CTalvoUV::HasError(loaded)) << CTalvoUV::GetErrorString(loaded);
    return edges;
  }
};

// The Flatten button's sequence with the default options (select, cut, load of the kept UVs) on
// closed and open shapes: every island lies flat without a fold, a crushed triangle or an overlap
// of its own, and a shape that cannot lie flat in one piece is cut. The cube starts with UV = (x, y),
// which crushes its side faces to lines: the one-face islands must come out flat all the same.
TEST_F(NAutoSeamsDefaultsTest, TheDefaultRunLeavesIslandsFlatWithoutFoldsOrOverlaps)
{
  struct SCase
  {
    const char* what;
    F::SFaceList faces;
    bool mustCut;
    bool uvXY = false;
  };
  const SCase cases[] = {
    {"torus", F::Torus(24, 12), true},
    {"open tube", F::Cylinder(16, 8, 1.0, 3.0), false},
    {"quad grid", F::QuadGrid(6, 6), false},
    {"cube, UV = (x, y)", F::Cube(), true, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.faces, false);
    if (c.uvXY) {
      for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) {
        const CVector3 p = Mesh().GetVert(v).Get3D();
        Mesh().GetVert(v).SetUVW(p.x, p.y, 0.0);
      }
    }
    const CRef selected = Run(new CTaskSelect(NAutoSeamsDefaults::PeltKeys()));
    ASSERT_FALSE(CTalvoUV::HasError(selected)) << CTalvoUV::GetErrorString(selected);
    CRef cut(VT_TABLE);
    cut->Add("PrimType", CRef(std::string("Edge")));
    const CRef cutOut = Run(new CTaskCut(cut));
    ASSERT_FALSE(CTalvoUV::HasError(cutOut)) << CTalvoUV::GetErrorString(cutOut);
    CRef load(VT_TABLE);
    load->Add("Data.CoordsUVWInternalPath", CRef(std::string("Mesh.Tmp.AutoSelect.UVW")));
    const CRef loaded = Run(new CTaskImport(load));
    ASSERT_FALSE(CTalvoUV::HasError(loaded)) << CTalvoUV::GetErrorString(loaded);
    if (c.mustCut) {
      EXPECT_GT(Mesh().GetSubMeshsNB(), 1u);
    }
    for (unsigned int islandID = 0; islandID < Mesh().GetSubMeshsNB(); ++islandID)
      EXPECT_TRUE(CSegStepFlatten::Bijective(Mesh().GetSubMesh(islandID))) << islandID;
  }
}

// The pipeline's passes work on several islands side by side: the seams and every UV come out the
// same, to the bit, at one, three and seven threads, and as when the flatten step unfolds its
// islands one at a time. A stricter rating makes the stretch limiter split several islands in one
// pass, whose first unfolds then run together.
TEST_F(NAutoSeamsDefaultsTest, SeamsAndUVsDoNotDependOnTheThreadCount)
{
  struct SCase
  {
    const char* what;
    F::SFaceList faces;
    double minQ;
    bool together;
  };
  const SCase cases[] = {
    {"torus", F::Torus(24, 12), NAutoSeamsDefaults::SPeltOptions().bijectiverMinQ, false},
    {"torus, strict", F::Torus(24, 12), 0.9, true},
    {"torus and tube, strict",
     F::Joined(F::Torus(20, 10), F::Moved(F::Cylinder(16, 12, 1.0, 6.0), CVector3(6.0, 0.0, 0.0))), 0.9, true},
  };
  struct SRun
  {
    bool together;
    unsigned int threads;
  };
  // The first run, islands unfolded one at a time, is the reference.
  const SRun runs[] = {{false, 1}, {true, 1}, {true, 3}, {true, 7}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned int> firstEdges;
    std::vector<CVector3> firstUVs;
    for (const SRun& run : runs) {
      SCOPED_TRACE(std::string(run.together ? "together, " : "one at a time, ") + std::to_string(run.threads));
      CSegStepFlatten::Testing::SetUnfoldTogether(run.together);
      CSegStepFlatten::Testing::ResetCounters();
      NParallel::Testing::ForcedThreads() = run.threads;
      Load(c.faces, false);
      NAutoSeamsDefaults::SPeltOptions options;
      options.bijectiverMinQ = c.minQ;
      const std::vector<unsigned int> edges = SelectCutLoad(options);
      NParallel::Testing::ForcedThreads() = 0;
      CSegStepFlatten::Testing::SetUnfoldTogether(true);
      if (run.together && c.together)
        EXPECT_GT(CSegStepFlatten::Testing::UnfoldedTogetherNB(), 1u);
      std::vector<CVector3> uvs;
      for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v)
        uvs.push_back(Mesh().GetVert(v).GetUVW());
      EXPECT_FALSE(edges.empty());
      if (&run == &runs[0]) {
        firstEdges = edges;
        firstUVs = uvs;
        continue;
      }
      EXPECT_EQ(edges, firstEdges);
      ASSERT_EQ(uvs.size(), firstUVs.size());
      for (std::size_t v = 0; v < uvs.size(); ++v) {
        ASSERT_EQ(uvs[v].x, firstUVs[v].x) << v;
        ASSERT_EQ(uvs[v].y, firstUVs[v].y) << v;
      }
    }
  }
}

}  // namespace
