#pragma once

// Pieces shared by the automatic seam tests: a library holding a mesh built from a face list, the
// working mesh copied from its islands the way the edge selection makes it, a step whose
// operations are given as functions, and the log lines the run writes.

#include "../Fixtures.h"
#include "../TaskFixtures.h"

#include "lib/core/CLibStatus.h"
#include "lib/core/CVal.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/seams/CSegStep.h"
#include "lib/seams/CSegStepFlatten.h"
#include "lib/seams/CSegStepOverlapState.h"
#include "lib/seams/CSegStepSplit.h"
#include "lib/seams/CSerialSegment.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace NJIX::NSeamsFixtures {

namespace F = NJIX::NFixtures;

// A step whose operations are the given functions; without one, the base class's default.
class CProbeStep : public CSegStep
{
public:
  using ExecuteFn = std::function<std::vector<unsigned int>(CProbeStep& step, CSubMesh& island)>;
  explicit CProbeStep(const std::string& name, ExecuteFn execute = {}) : CSegStep(name, false), execute(std::move(execute)) {}
  std::vector<unsigned int> Execute(CSubMesh& island, CProgress& /*progress*/, CVal& /*params*/) override
  {
    ++runs;
    return execute ? execute(*this, island) : std::vector<unsigned int>{};
  }
  bool Condition(const CSubMesh& island) const override { return condition ? condition(island) : true; }
  int Next(int index) const override { return next ? next(index) : CSegStep::Next(index); }

  ExecuteFn execute;
  std::function<bool(const CSubMesh&)> condition;
  std::function<int(int)> next;
  int runs = 0;
};

// The island-local edges with two triangles that are no polygon diagonal: the sides two polygons
// share.
inline std::vector<unsigned int> InnerSides(const CSubMesh& island)
{
  std::vector<unsigned int> out;
  for (unsigned int edgeSubID = 0; edgeSubID < island.GetEdgesNB(); ++edgeSubID) {
    const CEdgeUV& edge = island.GetEdge(edgeSubID);
    if (edge.GetTrisNB() == 2 && !edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
      out.push_back(edgeSubID);
  }
  return out;
}

// Strips of two quads (one shared side each), `count` of them side by side with gaps.
inline F::SFaceList Strips(unsigned int count)
{
  F::SFaceList faces = F::QuadStrip(2);
  for (unsigned int k = 1; k < count; ++k)
    faces = F::Joined(faces, F::Moved(F::QuadStrip(2), CVector3(0.0, 3.0 * k, 0.0)));
  return faces;
}

// A library holding a mesh, and the working mesh of its islands (a child of the real mesh, as the
// edge selection builds it); log lines and sent values are recorded.
class CSeamsLibraryTest : public ::testing::Test
{
protected:
  void Load(const F::SFaceList& faces, bool uvFrom3D = true)
  {
    library.Reset();
    logs.clear();
    levels.clear();
    sent.clear();
    CMultiMeshUV& mesh = library.GetMultiMesh();
    ASSERT_EQ(F::BuildMesh(mesh, faces), 0u);
    mesh.Upgrade(false);
    if (uvFrom3D)
      for (unsigned int islandID = 0; islandID < mesh.GetSubMeshsNB(); ++islandID)
        mesh.GetSubMesh(islandID).Copy3DToUV();
    CDataRepport report;
    library.Do(NTaskFixtures::InitTask(20), report);
    library.LogCallback = [this](const std::string& text, CTalvoUV::LOGS level) {
      logs.push_back(text);
      levels.push_back(level);
    };
    library.SendDataCallback = [this](const std::string& name, CRef value) { sent.emplace_back(name, value); };
  }
  // The working mesh of every island of the real mesh, made with the given creation modes.
  CMultiMeshUV& Working(unsigned int modes = 0)
  {
    CMultiMeshUV& mesh = library.GetMultiMesh();
    std::vector<CSubMesh*> islands;
    for (unsigned int islandID = 0; islandID < mesh.GetSubMeshsNB(); ++islandID)
      islands.push_back(&mesh.GetSubMesh(islandID));
    CProgress progress;
    working = mesh.BuildMultiMeshFromSelection(progress, islands, modes, {});
    return dynamic_cast<CMultiMeshUV&>(*working);
  }
  CMultiMeshUV& Mesh() { return library.GetMultiMesh(); }
  // The edge of a mesh joining the points at these 3D positions; -1 when there is none.
  static unsigned int EdgeAt(const CMultiMeshUV& mesh, const CVector3& a, const CVector3& b)
  {
    for (unsigned int edgeID = 0; edgeID < mesh.GetEdgesNB(); ++edgeID) {
      const CEdgeUV& edge = mesh.GetEdge(edgeID);
      const CVector3& p = edge.GetVert(0).Get3D();
      const CVector3& q = edge.GetVert(1).Get3D();
      if ((p == a && q == b) || (p == b && q == a))
        return edgeID;
    }
    return NO_PRIM_ID;
  }

  CTalvoUV library;
  CRef working;
  std::vector<std::string> logs;
  std::vector<CTalvoUV::LOGS> levels;
  std::vector<std::pair<std::string, CRef>> sent;
};

// The stretch limiter's loop as the automatic selection builds it (unfold, rate, split, back to
// the unfold), with or without the splits solved beside the flatten step and bad islands left
// unsearched before a split.
inline std::unique_ptr<CSerialSegment> StretchLimiterLoop(bool earlySplits = true)
{
  auto pipeline = std::make_unique<CSerialSegment>();
  auto* flatten = new CSegStepFlatten(CSegStepFlatten::FLATTENING_MODE_UNFOLD, CSegStepFlatten::BIJECTIVE_MODE_PARAMS);
  flatten->SetLoopPasses(32);
  auto* split = new CSegStepSplit;
  if (earlySplits)
    flatten->SetEarlySplits(split->SpectralSplits());
  pipeline->PushStep(flatten);
  pipeline->PushStep(new CSegStepOverlapState(earlySplits));
  pipeline->PushStep(split);
  pipeline->PushStep(new CSegStepJump(-3, 32, CSegStepJump::E_JUMP_CONDITIONS(3)));
  return pipeline;
}

}  // namespace NJIX::NSeamsFixtures
