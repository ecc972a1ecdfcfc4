#pragma once

#include "lib/flatten/NSparseDirect.h"

#include <memory>
#include <vector>

namespace NJIX {

// Cholesky factorisation L Lᴴ of Hermitian positive definite complex systems H z = f, its
// analysis kept between the systems of one pattern as NSparseDirect::CCholesky keeps its real
// ones (CHOLMOD's supernodal factorisation in complex arithmetic). A real symmetric system whose unknowns come in
// pairs (u, v) with every 2 × 2 block of the form [a −b; b a] is the real form of a Hermitian
// system of half its size: the position systems of a layout given by its angles are, and their
// factor in complex form has half the entries and needs about half the arithmetic of the real
// one. Complex values are stored interleaved (real part, imaginary part). One object per
// sequence; not thread-safe.
class CHermitianCholesky
{
public:
  // H by its lower triangle in zero-based compressed columns (rows ascending, the diagonal first
  // in each column; two doubles per entry). Nothing is owned.
  struct CView
  {
    int n = 0;
    const int* colStart = nullptr;
    const int* rowIndex = nullptr;
    const double* values = nullptr;
  };

  CHermitianCholesky();
  ~CHermitianCholesky();
  CHermitianCholesky(const CHermitianCholesky&) = delete;
  CHermitianCholesky& operator=(const CHermitianCholesky&) = delete;

  // Solves H z = f (b and x hold 2n doubles; x written only on kSolved): analyses H when its
  // pattern is new, factorises and solves. Codes of NSparseDirect; kFailed with NotPosDef() true
  // when H is not positive definite (its diagonal not positive, or a pivot that is not), which the
  // caller sends to a real solver that falls back on LU.
  int Solve(const CView& lower, const double* b, double* x);
  // What Solve does before it reads a value: the analysis when lower's pattern is new (values
  // not read, may be absent) and the kernel's plan. For a solve set up ahead, on another thread.
  int Prepare(const CView& lower);
  // Solves again with the factor the last Solve made (kFailed when it made none).
  int SolveFactorised(const double* b, double* x);
  // Lets the factor's values go and keeps the analysis (and the kernel's plan): for a sequence
  // that factorises at every solve, so that the values are not held between the solves. A large
  // factor's pages go back on a worker thread, beside the caller's next steps; every other call
  // waits for that first, and WaitDropped before the caller's next large allocation (the job runs
  // there if no worker took it yet).
  void DropFactor();
  void WaitDropped();
  // The next analysis takes perm (perm[k]: the column placed k-th) instead of ordering, later
  // ones keep it. False (and ignored) unless perm holds each of 0 .. n − 1 once.
  bool GivePermutation(std::vector<int> perm);
  bool NotPosDef() const { return m_NotPosDef; }
  // Which numerical factorisation fills a supernodal factor, as for the real factors: by default
  // the library's own (CSupernodalNumeric) for factors of 100,000 entries and more.
  void SetNumeric(NSparseDirect::CCholesky::ENumeric numeric) { m_NumericChoice = numeric; }
  // Which solve reads a factor the library's kernel filled: by default the kernel's own sweeps on
  // its plan (CSupernodalNumeric::SolveComplex, on the worker threads); Cholmod for CHOLMOD's
  // one-threaded solve of the same factor. A factor CHOLMOD filled is solved by CHOLMOD.
  enum class ESolve { Auto, Cholmod };
  void SetSolve(ESolve solve) { m_SolveChoice = solve; }
  // Whether the factor held was filled by the library's own kernel.
  bool FactorisedByOwnKernel() const { return m_Factorised && m_OwnNumeric; }
  // Number of analyses run since construction.
  int AnalysesNB() const { return m_AnalysesNB; }

private:
  struct CImpl;
  int Factorise(const CView& lower);
  bool TakesOwnNumeric() const;
  int PrepareOwn(const CView& lower);
  int FactoriseOwn(const CView& lower);
  std::unique_ptr<CImpl> m_Impl;
  struct CDropping;
  std::unique_ptr<CDropping> m_Dropping; // values going back on a worker
  bool m_NotPosDef = false;
  bool m_Factorised = false;
  bool m_OwnNumeric = false;
  NSparseDirect::CCholesky::ENumeric m_NumericChoice = NSparseDirect::CCholesky::ENumeric::Auto;
  ESolve m_SolveChoice = ESolve::Auto;
  int m_AnalysesNB = 0;
  int m_NumericAnalysis = -1; // the analysis the own kernel was prepared for
};

}
