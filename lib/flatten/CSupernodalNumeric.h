#pragma once

#include "lib/flatten/NSparseDirect.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct cholmod_factor_struct;

namespace NJIX {

// Numerical supernodal Cholesky factorisation into a factor CHOLMOD analysed, in CHOLMOD's own
// layout (each supernode a dense column-major block of its rows by its columns), so that CHOLMOD's
// solves and ours read it unchanged. Left-looking as CHOLMOD's (Ng & Peyton 1993), but on the
// library's worker threads: independent subtrees of the supernodal elimination tree side by side,
// and the supernodes above them, each as soon as its children are done, with their updates cut
// into fixed tiles of rows by columns (each tile's descendant updates in ascending order of the
// descendants) and the widest factorised panel by panel, each step by one-thread BLAS (small ones
// in plain loops); each supernode's entries are placed by the thread that starts it. Every entry
// of the factor goes through the same operations in the same order however the work is shared:
// the factor has the same bits at any thread count (and agrees with CHOLMOD's to rounding).
// The same plan factorises real symmetric (L Lᵀ) and complex Hermitian (L Lᴴ) values, by the
// factor's kind. Prepare once per analysis; not thread-safe.
class CSupernodalNumeric
{
public:
  // What Factorise found.
  enum class EResult { Factorised, NotPosDef, OutOfMemory };

  // Takes the symbolic supernodal factor (int indexes, fill-reducing permutation) and the pattern
  // of the matrices to come: whole (entries above the diagonal are skipped) or its lower
  // triangle, in the original column order. False, and not prepared, when the factor is not of
  // that kind, too large for 32-bit offsets, or does not hold the pattern. Throws std::bad_alloc.
  bool Prepare(const cholmod_factor_struct& factor, const NSparseDirect::CCompressedView& pattern);
  bool Prepared() const { return m_Prepared; }
  void Clear();

  // Factorises the prepared pattern's values (one per entry of the pattern) into the factor's
  // values, which must be allocated (supernodal, LLᵀ): CHOLMOD_REAL for a symmetric matrix,
  // CHOLMOD_COMPLEX for a Hermitian one (values then hold a real and an imaginary part per entry;
  // a whole pattern's entries above the diagonal are still skipped). NotPosDef leaves them partly
  // written.
  EResult Factorise(const double* values, cholmod_factor_struct& factor);

  // Solves L Lᴴ x = b with the complex factor Factorise filled (prepared for its analysis): b and x
  // hold n complex values each (interleaved) in the original order and may be the same array.
  // On the same plan: the forward sweep by subtrees side by side and then each supernode above them
  // once its children are done, the backward one from the roots down; a wide supernode's rows split
  // in runs for both. Each entry takes the same operations in the same order whoever runs which
  // part: the same bits at any thread count. False, and x untouched, when the factor is not the
  // prepared complex one or its supernodes do not make an elimination tree. Throws std::bad_alloc.
  bool SolveComplex(const cholmod_factor_struct& factor, const double* b, double* x);

  // Supernodes factorised side by side in subtrees, and the supernodes above them.
  std::size_t SubtreesNB() const { return m_Pieces.size(); }
  std::size_t TopNB() const { return m_Top.size(); }

private:
  // An update of a supernode by a descendant: the descendant's rows [rowsFrom, rowsTo) are the
  // supernode's columns it reaches, its rows from rowsFrom to its end the rows it updates.
  struct CUpdate
  {
    int descendant = 0, rowsFrom = 0, rowsTo = 0;
  };
  struct CPiece
  {
    int from = 0, to = 0; // supernodes [from, to)
    double work = 0.0;
  };
  template <class T>
  struct CWork;

  void ViewFactor(const cholmod_factor_struct& factor);
  void MakeUpdates();
  bool MakeScatter(const cholmod_factor_struct& factor, const NSparseDirect::CCompressedView& pattern);
  void OrderMaps(const cholmod_factor_struct& factor, std::vector<int>& inverse, std::vector<int>& superOf) const;
  void CutTree();
  void MakeTopTasks(const std::vector<int>& parent);
  void Tiles(int s, const std::function<void(int, int)>& visit) const;
  // The numeric steps, for T double (symmetric) or std::complex<double> (Hermitian).
  template <class T>
  EResult FactoriseAs(const T* values, T* Lx) const;
  template <class T>
  void Place(int s, const T* values, T* Lx) const;
  template <class T>
  bool Supernode(int s, T* Lx, CWork<T>& work) const;
  template <class T>
  bool Triangle(int s, T* Lx) const;
  template <class T>
  bool RunTop(const T* values, T* Lx) const;
  template <class T>
  struct CTopRun;
  bool Wide(int s) const;
  int NarrowRows(int s, int panel) const;
  template <class T>
  bool PanelDiagonal(int s, int panel, T* Lx) const;
  template <class T>
  void PanelSolve(int s, int panel, int block, T* Lx) const;
  template <class T>
  void PanelUpdate(int s, int panel, int block, int target, T* Lx, CWork<T>& work) const;
  template <class T>
  void UpdateTile(int s, int block, int panel, T* Lx, CWork<T>& work) const;
  template <class T>
  void SolveBlock(int s, int block, T* Lx) const;
  // The complex solve's steps on y in the factor's order (interleaved doubles).
  struct CSolveRun;
  bool MakeSolvePlan();
  std::vector<int> PlanBlockBuffers();
  bool PlaceOutsideRows();
  void PlanTopTakes(const std::vector<int>& blockOf);
  std::size_t BlockRoot(std::size_t block) const;
  int RowsBelow(std::size_t s) const;
  void ForwardPiece(int piece, const double* Lx, double* y, double* buffers) const;
  void ForwardTake(int t, int lo, int hi, double* y, const double* buffers) const;
  void Leave(int s, int block, const double* Lx, double* y, double* buffers) const;
  void ForwardTriangle(int s, const double* Lx, double* y) const;
  void BackwardBelow(int s, int lo, int hi, const double* Lx, double* y) const;
  void BackwardTriangle(int s, const double* Lx, double* y) const;
  int SolveRuns(int s) const;

  bool m_Prepared = false;
  int m_N = 0;
  int m_NSuper = 0;
  // The factor's symbolic arrays (columns, row list starts, value starts, row lists), read in place.
  const int *m_Super = nullptr, *m_Pi = nullptr, *m_Px = nullptr, *m_Rows = nullptr;
  std::size_t m_XSize = 0;
  // The pattern's entries by the supernode they land in: the entry `from` of the pattern goes to
  // value `to` ≥ 0, or to −2 − `to` conjugated (it lands above the diagonal of the permuted matrix,
  // its mirror below it); entries above the diagonal of a whole pattern are not listed.
  struct CEntry
  {
    std::int32_t from = 0, to = 0;
  };
  std::vector<int> m_EntryStart;
  std::vector<CEntry> m_Entries;
  // Per supernode, its updates (ascending descendants) in m_Updates[m_UpdateStart[s] ...).
  std::vector<int> m_UpdateStart;
  std::vector<CUpdate> m_Updates;
  std::vector<CPiece> m_Pieces; // heaviest first
  std::vector<int> m_Top;       // ascending
  // Per supernode of the top (by its place in m_Top): its parent's place (−1: a root), how many
  // of its children are in the top or roots of subtrees, and its update tiles in
  // m_Tiles[m_TileStart[t] ...).
  std::vector<int> m_TopParent, m_TopChildrenNB, m_TileStart;
  std::vector<int> m_PieceParent; // per subtree, its root's parent's place in m_Top (−1: none)
  struct CTile
  {
    int block = 0, panel = 0;
  };
  std::vector<CTile> m_Tiles;
  std::size_t m_TopTasksNB = 0; // the whole top's placings, tiles, triangles, blocks and panel steps
  // The complex solve's forward sweep, made at its first solve: the blocks are the subtrees and
  // then the top's supernodes, each leaving its updates of the rows above it (its highest
  // supernode's rows below that one's columns) in a buffer of its own, at m_BufferStart[block].
  // A subtree's member s updates its rows before m_InsideEnd[s] in place and the others in the
  // buffer, at m_OutsidePlace[m_OutsideStart[s] ...); a top supernode takes the buffers' rows among
  // its columns, m_Takes[m_TakeStart[t] ...) by ascending block.
  struct CTake
  {
    int block = 0, from = 0, to = 0;
  };
  bool m_SolvePlanned = false;
  std::vector<int> m_BufferStart, m_InsideEnd, m_OutsideStart, m_OutsidePlace, m_TakeStart;
  std::vector<CTake> m_Takes;
};

}
