#pragma once

#include "app/gl/CVBO.h"

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

class CDisplayMesh;

// Whether the faces lists (list 1) of every island of a display together bound a closed surface,
// and which way its triangles face. Closed: every edge between two corner positions is met exactly
// once in each direction (islands cut apart still meet along their seams), no triangle collapses.
// Seen from outside such a surface, each pixel's nearest face is a front face, so drawing the
// faces turned away adds nothing: software GL can skip setting them up.
//
// Checked again only when the positions of a faces list change, on a thread of its own from a
// copy of the positions: until the answer is in, the surface counts as open. The answer does not
// depend on when it comes. Called on the UI thread.
class CClosedSurface {
public:
  enum EFacing : int { OPEN = 0, OUTWARD = 1, INWARD = -1 };
  // Below this many triangles the check is not made (OPEN): their faces cost little to draw.
  static constexpr std::size_t kLeastTriangles = 250000;
  std::size_t leastTriangles = kLeastTriangles;

  // OUTWARD: closed with counter-clockwise triangles seen from outside (positive volume);
  // INWARD: closed the other way; OPEN otherwise, and while the check runs.
  EFacing Update(const CDisplayMesh& mesh);
  // Waits for a check under way (the tests and benches); the next Update has its answer.
  void Wait();
  CClosedSurface() = default;
  CClosedSurface(const CClosedSurface&) = delete;
  CClosedSurface& operator=(const CClosedSurface&) = delete;
  ~CClosedSurface();
  // The box of the positions checked (x, y, z lowest, then highest); empty when OPEN.
  const std::vector<double>& GetBox() const { return m_result.box; }
  unsigned GetChecksNB() const { return m_checks; }

  // Triangles as 9 floats each (three corners of x, y, z), `count` of them from `corners`.
  struct STriangles {
    const float* corners;
    std::size_t count;
  };
  // Their facing, as Update answers it.
  static EFacing Facing(const std::vector<STriangles>& parts);

private:
  struct SResult {
    EFacing facing = OPEN;
    std::vector<double> box;
  };
  // A faces list's arrays as held when the check started: the positions of its vertices and, for
  // an indexed list, the vertex of each corner.
  struct SHeldFaces {
    std::shared_ptr<const CVBO<float>> xyz;
    std::shared_ptr<const CVBO<unsigned>> indices;
    std::size_t count = 0;
  };
  static SResult Check(std::vector<SHeldFaces> parts);
  // What an answer was asked for: the faces lists' position revisions and triangle counts.
  struct SSource {
    std::vector<std::uint64_t> revisions;
    std::vector<unsigned> counts;
    std::size_t least = 0;
    bool operator==(const SSource& other) const
    {
      return revisions == other.revisions && counts == other.counts && least == other.least;
    }
  };
  SSource m_source;
  bool m_known = false;
  SResult m_result;
  SSource m_running;
  std::future<SResult> m_job;
  unsigned m_checks = 0;
};
