#pragma once

#include "lib/core/CEx.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// A small state machine over an input event (the GL mouse event in the program): states named by
// strings with enter, stay and exit actions, and transitions guarded by predicates, tried in the
// order they were pushed. A new machine has no current state (terminated); its owner pushes its
// states and transitions and assigns the first state. UI thread only.
template <class T>
class CMachine {
public:
  using Action = std::function<void(T&)>;
  using Predicate = std::function<bool(const T&)>;

  struct CState {
    std::string name;
    Action enter;
    Action stay;
    Action exit;
  };
  struct CTransition {
    Predicate predicate;
    // Empty: any state, the terminated one included.
    std::string from;
    // Empty: terminates the machine.
    std::string to;
  };

  CMachine() = default;
  // Not virtual: machines are owned by value and never deleted through this class.
  ~CMachine() = default;

  // Appends a state; an empty action is skipped. The first state of a name is the one found.
  void PushState(std::string name, Action enter = {}, Action stay = {}, Action exit = {})
  {
    m_states.push_back({std::move(name), std::move(enter), std::move(stay), std::move(exit)});
  }
  void PushTransition(Predicate predicate, std::string from, std::string to)
  {
    m_transitions.push_back({std::move(predicate), std::move(from), std::move(to)});
  }

  // The first state of that name; null for the empty name; CEx for a name never pushed.
  CState* GetState(const std::string& name)
  {
    if (name.empty())
      return nullptr;
    for (CState& state : m_states)
      if (state.name == name)
        return &state;
    throw NJIX::CEx("[StateMachine error] The state is not found: " + name);
  }

  // One step: the first transition from the current state (or from any) whose predicate holds is
  // taken. None taken, or one back to the current state: the stay action only. Otherwise the exit
  // action of the current state, then the target becomes current and its enter action runs (a
  // target never pushed raises after the exit, with the current state already changed). Every
  // action of the step sees the step's own copy of the event. Answers the current state's name.
  std::string Next(T event)
  {
    const CTransition* taken = nullptr;
    for (const CTransition& transition : m_transitions) {
      if (!transition.from.empty() && transition.from != currentState)
        continue;
      if (transition.predicate(std::as_const(event))) {
        taken = &transition;
        break;
      }
    }
    if (taken == nullptr || taken->to == currentState) {
      if (CState* state = GetState(currentState); state != nullptr && state->stay)
        state->stay(event);
      return currentState;
    }
    if (CState* state = GetState(currentState); state != nullptr && state->exit)
      state->exit(event);
    currentState = taken->to;
    if (CState* state = GetState(currentState); state != nullptr && state->enter)
      state->enter(event);
    return currentState;
  }

  virtual bool IsTerminated() const { return currentState.empty(); }

  const std::vector<CState>& States() const { return m_states; }
  const std::vector<CTransition>& Transitions() const { return m_transitions; }

  // The current state's name; empty: terminated. Owners assign it directly.
  std::string currentState;

private:
  std::vector<CState> m_states;
  std::vector<CTransition> m_transitions;
};
