#include "lib/seams/NAutoSeamsDefaults.h"

#include "SeamsFixtures.h"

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

}  // namespace
