#pragma once

#include <functional>

namespace NJIX {

class CTalvoUV;
class CVal;

// The stop request as the unfold's long stages see it while a caller that can drop their answer
// (the automatic seams) lets them end early: the angle steps and rounds, the position solve and the
// isometric finish poll it between their solves, on the task's thread and the workers alike. The
// library's stop request is an atomic state, read here and never written.
namespace NUnfoldStop {

// The stages that poll, numbered as CTaskUnfold::Testing::StageSeconds.
constexpr unsigned int kAngles = 1;
constexpr unsigned int kPositions = 2;
// The guarded unfold's keeper: its relax of the whole island within its border.
constexpr unsigned int kKeeper = 4;
constexpr unsigned int kIsometric = 5;
// Past the unfold's own: the split's eigen-solve.
constexpr unsigned int kSpectral = 6;

// While one lives, Asked answers the library's stop request; scopes nest.
class CScope
{
public:
  explicit CScope(const CTalvoUV& library);
  // No library (a node outside the library's tree): the scope changes nothing.
  explicit CScope(const CTalvoUV* library);
  ~CScope();
  CScope(const CScope&) = delete;
  CScope& operator=(const CScope&) = delete;

private:
  const CTalvoUV* m_Outer;
};

// The library a node of its tree lies below; null for a node outside it.
const CTalvoUV* LibraryAbove(const CVal& node);

// Whether a stop was asked inside a scope, polled by the stage given.
bool Asked(unsigned int stage);

// Test hooks, not for production callers.
struct Testing
{
  // The stage whose poll first saw the stop since the last reset (-1: none).
  static int StoppedAt();
  // Called with the stage at every poll inside a scope, before the stop is read; empty for none.
  static void SetPollHook(std::function<void(unsigned int stage)> hook);
  static void Reset();
};

}

}
