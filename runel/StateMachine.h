#pragma once

#include "RunelLog.h"

#include <QMap>

#include <functional>

namespace Runel {

// Table-driven state machine over an enum T (registered with Q_ENUM so that refusals
// name the states). Owners fill m_transitions with the allowed keys from * 100 + to,
// give each state an entry action and may set m_currentState directly to a start state.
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

    void addStateDescription(T state, std::function<void()> entryAction)
    {
        m_stateDescriptions.insert(state, StateDescription{ state, std::move(entryAction) });
    }

    // Refused (warning, false, nothing changed) unless the target has an entry action and
    // the transition is listed. The state changes before the action runs, so the action
    // sees the new state and may itself request the next transition.
    virtual bool stateTransition(T to)
    {
        auto it = m_stateDescriptions.find(to);
        if (it == m_stateDescriptions.end())
            it = m_stateDescriptions.insert(to, StateDescription{ to, {} });
        const StateDescription description = it.value();

        if (!description.entryAction || !m_transitions.contains(transitionKey(m_currentState, to))) {
            qCWarning(lcRunel) << "StateMachine::stateTransition() Illegal state transition from" << m_currentState
                               << "to" << to;
            return false;
        }
        if (m_currentState != to)
            m_currentState = to;
        description.entryAction();
        return true;
    }

    T m_initialState;
    T m_currentState;
    QMap<int, int> m_transitions;
    QMap<T, StateDescription> m_stateDescriptions;
};

} // namespace Runel
