#pragma once

// The recipe items' setter rule: store and announce only a real change.
template <typename Owner, typename T, typename Signal>
void setAndNotify(Owner* owner, T& member, const T& value, Signal signal)
{
    if (member == value)
        return;
    member = value;
    emit(owner->*signal)();
}
