/*
 * Converts three parallel arrays of move data into a list of entries, replacing the old list only
 * once every entry has passed its checks.
 */
#include "lib/geometry/CVertexIO.h"

#include "lib/core/CEx.h"
#include "lib/core/CVal.h"

#include <string>

namespace NJIX {

void CVertexIOs::FromDyData(const CVal& data)
{
  const std::vector<double> xyz = data.GetDoubles("xyz");
  const std::vector<int>& islandIDs = data.GetInts("SubMeshID");
  const std::vector<int>& vertexIDs = data.GetInts("SubVertID");
  const std::size_t count = islandIDs.size();
  // The island ids set the entry count: 2 of them need 6 coordinates and 2 vertex ids.
  if (vertexIDs.size() != count || xyz.size() != 3 * count)
    throw CEx("Vertex move data must hold three \"xyz\" values and one \"SubVertID\" per \"SubMeshID\" (got " +
              std::to_string(xyz.size()) + " coordinates, " + std::to_string(count) + " island ids and " +
              std::to_string(vertexIDs.size()) + " vertex ids).");
  CVertexIOs moves(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Tested before the cast to unsigned, where -1 would turn into 0xFFFFFFFF, the default of an
    // id never set.
    if (islandIDs[i] < 0 || vertexIDs[i] < 0)
      throw CEx("Vertex move data entry " + std::to_string(i) + " has a negative island or vertex id.");
    moves[i].Position = CVector3(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
    moves[i].SubMeshID = std::uint32_t(islandIDs[i]);
    moves[i].VertSubID = std::uint32_t(vertexIDs[i]);
    moves[i].Weight = 1.0;
  }
  swap(moves);
}

}
