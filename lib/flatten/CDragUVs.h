#pragma once

#include "lib/core/CVector3.h"

#include <cstdint>
#include <vector>

namespace NJIX {

class CFVector;
class CSubMesh;
struct CVector3Undo;

// The UVs of one island as plain arrays, kept by a drag that resets and relaxes the island at
// every step. A step's reset and the relaxation's reads work on the arrays; the mesh's records are
// written only where they must end different from what they hold, once a step, instead of twice
// over the whole island.
//
// Two UVW per vertex: what the records hold, and what the island is to be read as ("seen"). They
// differ between a Reset and the write-back (WriteBack) or Put/PutAll, which write the records.
// Readers of the records in between (a move, a placement record, a hole-filled copy) must Put
// what they read first. Every value is the one the per-vertex writes (CTaskOptimize::CUVWrites)
// would have left, bit for bit.
class CDragUVs
{
public:
  // --- state
  // Whether the arrays are those of this island: read from it, with no UV of it written since
  // other than through them (its UV stamp is the one they left).
  bool Holds(const CSubMesh& island) const;
  // Whether a Reset left seen values that the records do not hold yet.
  bool Pending() const { return m_Pending; }
  // Every seen w is 0 (CSubMesh::IsFlat of the seen UVs).
  bool SeenFlat() const;
  // 3 per island-local vertex: the UVW to read the island as.
  const std::vector<double>& Seen() const { return m_Seen; }
  // u, v per vertex of what the records held at the last KeepStart, for one relaxation to start
  // from; meaningful while HasStart.
  const std::vector<double>& Start() const { return m_Start; }

  // --- operations
  // Reads the island's records (UVW and the KEEP_UV bit of every vertex). One walk.
  void Read(const CSubMesh& island);
  // Keeps u, v of what the records hold as the next relaxation's start (in a buffer kept across
  // steps); DropStart lets it go unused, TakeStart hands it over.
  void KeepStart();
  void DropStart() { m_StartKept = false; }
  std::vector<double> TakeStart();
  bool HasStart() const { return m_StartKept; }
  // A drag step's reset, in the arrays: every vertex is seen with its record's `before`, as a
  // write of it would leave the vertex. records: the island's records, one per vertex in order.
  void Reset(const CVector3Undo* records);
  // Writes the seen UVW of the vertices (island-local ids) to the records where they differ, so
  // that a reader of those records finds them; afterwards Take reads them back.
  void Put(CSubMesh& island, const std::vector<std::uint32_t>& verts);
  void Take(const CSubMesh& island, const std::vector<std::uint32_t>& verts);
  // Writes every seen value the records do not hold: the records are the island as seen.
  void PutAll(CSubMesh& island);
  // The relaxation's write-back, as CUVWrites::Mix of (x[2v], x[2v + 1], 0) at t for every vertex
  // without KEEP_UV from the seen UVs, then the records written where they end different.
  void WriteBack(CSubMesh& island, const CFVector& x, double t);

private:
  // Writes seen to the records of the marked vertices and steps the UV stamps they carry, as a
  // vertex setter would (the island's and those of the registered sets holding a written vertex).
  void WriteMarked(CSubMesh& island, const std::vector<char>& marked);
  void NoteStamp(const CSubMesh& island);

  const CSubMesh* m_Island = nullptr;
  std::uint32_t m_VertsNB = 0;
  bool m_StampKnown = false;
  std::uint32_t m_Stamp = 0;
  bool m_Pending = false;
  // While pending: every seen w is known to be 0 (false: not known).
  bool m_PendingFlat = true;
  std::vector<double> m_Held, m_Seen;
  std::vector<double> m_Start;
  bool m_StartKept = false;
  std::vector<char> m_KeepUV;
};

}
