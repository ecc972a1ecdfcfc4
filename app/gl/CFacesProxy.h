#pragma once

#include "app/gl/CDispPrimSet.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CDisplayMesh;

// A coarse copy of the faces a view shows, drawn in their place while the view moves: on software
// GL the cost of a frame grows with the triangles, not the pixels, so a million triangles cannot
// follow the hand, a tenth of them can. The corners of every island's faces list are clustered on
// one grid over the whole mesh (Rossignac and Borrel's vertex clustering: each corner moves to the
// mean of the corners in its cell, triangles whose corners meet vanish, copies are dropped), so
// islands that meet in space still meet in the copy. Each copied triangle takes the normals and
// the map colour (of its first corner) of one triangle it stands for, and its orientation.
//
// Built again only when the positions it was made from change (the 3D copy once per loaded mesh,
// the UV copy after a UV change when the UV view next moves), recoloured when the map colours
// change. Its content does not depend on the thread count. UI thread; drawing needs the context.
class CFacesProxy {
public:
  // Triangles the copy aims at over the whole mesh (at least 1). Below twice as many shown
  // triangles there is no copy: the faces draw themselves.
  static constexpr std::size_t kTargetTriangles = 100000;
  std::size_t targetTriangles = kTargetTriangles;
  // With fewer than twice targetTriangles shown, a copy of this share of them (one in
  // smallMeshShare) for a view that reduces such a mesh too; 0: no copy.
  unsigned smallMeshShare = 0;

  // Brings the copy in step with the faces lists (list 1) of the display, in UVW positions with
  // `uv`, else XYZ. Whether there is a copy to draw.
  bool Update(const CDisplayMesh& mesh, bool uv);
  // Island i's copied faces, with the map colours of the faces they stand for; nothing for an
  // island the copy does not know.
  void Display(unsigned island, unsigned modes);

  // --- queries (for the tests and benches)
  bool HasCopy() const { return m_built; }
  std::size_t GetTrianglesNB() const;
  unsigned GetBuildsNB() const { return m_builds; }
  unsigned GetRecoloursNB() const { return m_recolours; }
  unsigned GetIslandsNB() const { return unsigned(m_islands.size()); }
  const CDispPrimSet& GetIslandSet(unsigned island) const { return m_islands[island].set; }
  // The faces-list triangle each copied triangle of the island stands for, in order.
  const std::vector<unsigned>& GetSources(unsigned island) const { return m_islands[island].sources; }

private:
  struct SIsland {
    CDispPrimSet set;
    std::vector<unsigned> sources;
    // What the copy was made from: the list's position revision and count, and its colours.
    std::uint64_t positions = 0;
    unsigned count = 0;
    std::uint64_t colours = 0;
  };
  // Whether the copy was made from the positions the faces lists hold now.
  bool SameSource(const CDisplayMesh& mesh, bool uv) const;
  // The grid's cell (about the mean edge, grown to the aimed-at size); the lowest corner in low.
  double CellSize(const CDisplayMesh& mesh, bool uv, std::size_t total, std::size_t target, float low[3]) const;
  // Every corner's cell, the cells numbered in the order the corners meet them, and their centres.
  struct SCells {
    std::vector<std::vector<unsigned>> cornerCells;
    std::vector<float> centres;
  };
  SCells NumberCorners(const CDisplayMesh& mesh, bool uv, double cell, const float low[3], std::size_t target) const;
  // Each island's copy: its triangles between three different cells, once per set of cells.
  void KeepTriangles(const CDisplayMesh& mesh, bool uv, const SCells& cells);
  void Build(const CDisplayMesh& mesh, bool uv);
  void Recolour(const CDisplayMesh& mesh);

  std::vector<SIsland> m_islands;
  bool m_built = false;
  bool m_uv = false;
  std::size_t m_target = 0;
  unsigned m_share = 0;
  unsigned m_builds = 0;
  unsigned m_recolours = 0;
};
