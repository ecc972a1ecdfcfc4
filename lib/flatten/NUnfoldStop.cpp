/*
 * Shares one library pointer across threads, so polls deep in the solves can read its stop request
 * without being handed it. Scopes swap the pointer in and put the former one back, so they must
 * end in reverse order of their start.
 */
#include "lib/flatten/NUnfoldStop.h"

#include "lib/library/CTalvoUV.h"

#include <atomic>
#include <utility>

namespace NJIX::NUnfoldStop {

namespace {

std::atomic<const CTalvoUV*> g_Library{nullptr};
std::atomic<int> g_StoppedAt{-1};
std::function<void(unsigned int)> g_PollHook;

}

CScope::CScope(const CTalvoUV& library) : m_Outer(g_Library.exchange(&library)) {}

// With null the pointer is only read, so the destructor stores back what was already there.
CScope::CScope(const CTalvoUV* library) : m_Outer(library ? g_Library.exchange(library) : g_Library.load()) {}

CScope::~CScope() { g_Library.store(m_Outer); }

const CTalvoUV* LibraryAbove(const CVal& node)
{
  for (const CVal* above = node.GetParentPtr(); above != nullptr; above = above->GetParentPtr())
    if (const auto* library = dynamic_cast<const CTalvoUV*>(above))
      return library;
  return nullptr;
}

bool Asked(unsigned int stage)
{
  const CTalvoUV* library = g_Library.load();
  if (library == nullptr)
    return false;
  if (g_PollHook)
    g_PollHook(stage);
  if (!library->StopAsked())
    return false;
  int none = -1;
  // The exchange succeeds only from -1: once stage 2 is recorded, a later poll by 5 leaves it.
  g_StoppedAt.compare_exchange_strong(none, int(stage));
  return true;
}

int Testing::StoppedAt() { return g_StoppedAt.load(); }

void Testing::SetPollHook(std::function<void(unsigned int stage)> hook) { g_PollHook = std::move(hook); }

void Testing::Reset() { g_StoppedAt.store(-1); }

}
