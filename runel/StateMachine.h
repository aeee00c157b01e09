#pragma once

#include "RunelLog.h"

#include <QMap>

#include <functional>

namespace Runel {

// Table-driven state machine over an enum T (registered with Q_ENUM so that refusals
// name the states). Owners allow the transitions, describe each state that may be
// entered and may put the machine into a start state directly.
template <typename T>
class StateMachine
{
public:
    struct StateDescription
    {
        T state{};
        std::function<void()> entryAction;
    };

    explicit StateMachine(T initial)
        : m_initialState(initial)
        , m_currentState(initial)
    {
    }
    // Virtual for safety although owners hold it by value.
    virtual ~StateMachine() = default;

    static int transitionKey(T from, T to) { return static_cast<int>(from) * 100 + static_cast<int>(to); }

    T initialState() const { return m_initialState; }
    T currentState() const { return m_currentState; }
    // The start state: no check, no entry action.
    void setStartState(T state) { m_currentState = state; }

    void allowTransition(T from, T to)
    {
        const int key = transitionKey(from, to);
        m_transitions.insert(key, key);
    }
    bool isTransitionAllowed(T from, T to) const { return m_transitions.contains(transitionKey(from, to)); }
    const QMap<int, int>& transitions() const { return m_transitions; }

    void addStateDescription(T state, std::function<void()> entryAction)
    {
        m_stateDescriptions.insert(state, StateDescription{ state, std::move(entryAction) });
    }
    // A state that may be entered but has nothing to do on entry.
    void addState(T state)
    {
        addStateDescription(state, [] {});
    }
    const QMap<T, StateDescription>& stateDescriptions() const { return m_stateDescriptions; }

    // Refused (warning, false, nothing changed) unless the target has an entry action and
    // the transition is listed. The state changes before the action runs, so the action
    // sees the new state and may itself request the next transition.
    virtual bool stateTransition(T to)
    {
        auto it = m_stateDescriptions.find(to);
        if (it == m_stateDescriptions.end())
            it = m_stateDescriptions.insert(to, StateDescription{ to, {} });
        const StateDescription description = it.value();

        if (!description.entryAction || !isTransitionAllowed(m_currentState, to)) {
            qCWarning(lcRunel) << "StateMachine::stateTransition() Illegal state transition from" << m_currentState
                               << "to" << to;
            return false;
        }
        if (m_currentState != to)
            m_currentState = to;
        description.entryAction();
        return true;
    }

private:
    T m_initialState;
    T m_currentState;
    QMap<int, int> m_transitions;
    QMap<T, StateDescription> m_stateDescriptions;
};

} // namespace Runel
