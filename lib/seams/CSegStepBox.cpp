/*
 * Cuts an island where its surface turns from one of the six axis directions to another, like the
 * faces of a box. Execute gives every polygon the direction nearest its normal, then returns the
 * inner edges whose two sides differ, narrowed to chosen direction pairs when the parameters list
 * them.
 */
#include "lib/seams/CSegStepBox.h"

#include "lib/core/CVal.h"
#include "lib/core/CVector3.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"

#include <string>

namespace NJIX {

namespace {

const char* const kNames[6] = {"XP", "YP", "ZP", "XM", "YM", "ZM"};
const CVector3 kDirections[6] = {CVector3(1, 0, 0),  CVector3(0, 1, 0),  CVector3(0, 0, 1),
                                 CVector3(-1, 0, 0), CVector3(0, -1, 0), CVector3(0, 0, -1)};

unsigned int DirectionOf(const CVector3& normal)
{
  // Only a strictly larger product replaces the best, so ties go to the lower index: (0.7, 0.7, 0)
  // gives 0 (XP), not 1 (YP).
  unsigned int best = 0;
  for (unsigned int d = 1; d < 6; ++d)
    if (normal.Dot(kDirections[d]) > normal.Dot(kDirections[best]))
      best = d;
  return best;
}

}  // namespace

CSegStepBox::CSegStepBox() : CSegStep("Box", false) {}

CSegStepBox::~CSegStepBox() = default;

bool CSegStepBox::Condition(const CSubMesh& island) const
{
  return BadOverlap(island) || BadQ(island);
}

std::vector<unsigned int> CSegStepBox::Execute(CSubMesh& island, CProgress&, CVal& params)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  std::vector<unsigned int> direction(island.GetPolysNB());
  for (unsigned int t = 0; t < island.GetPolysNB(); ++t)
    direction[t] = DirectionOf(island.GetPoly(t).GetNormal(true));
  // An absent key allows all direction pairs, while a present but empty list allows none.
  const bool limited = params.Exists("Auto.Box.ActiveEdges");
  const std::vector<std::string> active = limited ? params.GetStrings("Auto.Box.ActiveEdges") : std::vector<std::string>();

  std::vector<unsigned int> edges;
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = island.GetEdge(e);
    if (edge.HasProperty(CEdgeUV::PROPERTY_FRONTIER) || edge.GetTrisNB() < 2)
      continue;
    // Triangles give global polygon ids, but direction is indexed by island-local ones. Two
    // triangles of one polygon give a == b, so its inner diagonals are not cut.
    const unsigned int a = direction[island.GetPolySubIDFromGlobID(mesh.GetTri(edge.GetTriID(0)).GetPolyID())];
    const unsigned int b = direction[island.GetPolySubIDFromGlobID(mesh.GetTri(edge.GetTriID(1)).GetPolyID())];
    if (a == b)
      continue;
    if (!limited) {
      edges.push_back(e);
      continue;
    }
    // An entry matches when it contains both names in either order, so XPYM covers XP to YM and YM
    // to XP.
    for (const std::string& pair : active)
      if (pair.find(kNames[a]) != std::string::npos && pair.find(kNames[b]) != std::string::npos)
        edges.push_back(e);
  }
  return edges;
}

}
