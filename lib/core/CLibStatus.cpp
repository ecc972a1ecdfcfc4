/*
 * Tracks a task's run for two threads: the worker reports progress and the interface thread polls
 * it and asks for stops. SetRunning starts a run, Stop may flag it, CancelStop resumes it and
 * ReleaseStop ends it. Numbers and state pass through atomics, texts through mutexes. Progress
 * nodes form a chain, and an assignment anywhere in it is reported as the root's total.
 */
#include "lib/core/CLibStatus.h"

#include <algorithm>
#include <ctime>

namespace NJIX {

// ----- CProgress

double CProgress::Eval() const {
  const double value = GetValue();
  const CProgress* child = GetChild();
  if (child == nullptr) return value;
  // With value 0.2, span 0.5 and a child at 0.4 this gives 0.4; the clamp keeps an overshooting
  // child within its span.
  return value + GetSpan() * std::clamp(child->Eval(), 0.0, 1.0);
}

void CProgress::operator=(double x) {
  // Written so that NaN lands on 0 as well.
  const double clamped = x >= 0.0 ? std::min(x, 1.0) : 0.0;
  m_value.store(clamped, std::memory_order_relaxed);
  // Without this a finished child would count twice: after 0.2 plus a span of 0.5, assigning 0.7
  // would read 1.2.
  m_span.store(0.0, std::memory_order_relaxed);

  const CProgress* root = this;
  while (root->m_parent != nullptr) root = root->m_parent;
  if (root->m_listener != nullptr) root->m_listener->UpdateProgressBar(root->Eval());
}

CProgress& CProgress::SendChild(double span) {
  if (m_childOwner == nullptr) {
    m_childOwner = std::make_unique<CProgress>(CChildKey{}, this);
    // Release pairs with the acquire in GetChild, so a reader that sees the pointer also sees a
    // constructed node.
    m_child.store(m_childOwner.get(), std::memory_order_release);
  }
  // Zero the chain before widening the span, so a concurrent reader never
  // sees the previous sub-step's progress scaled by the new span.
  m_childOwner->ResetValues();
  m_span.store(span, std::memory_order_relaxed);
  return *m_childOwner;
}

void CProgress::ResetValues() {
  for (CProgress* node = this; node != nullptr; node = node->m_childOwner.get())
    node->m_value.store(0.0, std::memory_order_relaxed);
}

// ----- CLibStatus

namespace {

std::int64_t ReadProcessorClock() { return static_cast<std::int64_t>(std::clock()); }

} // namespace

void CLibStatus::Stop() {
  std::int32_t expected = STATE_RUNNING;
  // Compare-and-swap: a stop that races with the end of the run must not
  // leave an idle status in "stop asked".
  m_state.compare_exchange_strong(expected, STATE_STOP_ASKED);
}

void CLibStatus::SetRunning() {
  // Precedes the state change, so whoever sees this run as running also sees its start clock.
  RestartClock();
  m_state.store(STATE_RUNNING);
}

void CLibStatus::CancelStop() {
  if (m_state.load() != STATE_STOP_ASKED) return;
  RestartClock();
  std::int32_t expected = STATE_STOP_ASKED;
  // If the run ended since the check above, the swap fails and the state stays idle.
  m_state.compare_exchange_strong(expected, STATE_RUNNING);
}

void CLibStatus::ReleaseStop() {
  SetInfoString(std::string());
  SetTaskName(std::string());
  m_state.store(STATE_IDLE);
}

void CLibStatus::RestartClock() {
  const std::int64_t now = ReadProcessorClock();
  m_iteration.store(-1, std::memory_order_relaxed);
  m_startClock.store(now, std::memory_order_relaxed);
}

double CLibStatus::GetElapsed() const {
  const std::int64_t ticks = ReadProcessorClock() - m_startClock.load(std::memory_order_relaxed);
  return static_cast<double>(ticks) / static_cast<double>(CLOCKS_PER_SEC);
}

void CLibStatus::SetTaskName(std::string name) {
  const std::lock_guard lock(m_taskNameMutex);
  m_taskName = std::move(name);
}

std::string CLibStatus::GetTaskName() const {
  const std::lock_guard lock(m_taskNameMutex);
  return m_taskName;
}

void CLibStatus::SetInfoString(std::string info) {
  const std::lock_guard lock(m_infoMutex);
  m_info = std::move(info);
}

std::string CLibStatus::GetInfoString() const {
  const std::lock_guard lock(m_infoMutex);
  return m_info;
}

}
