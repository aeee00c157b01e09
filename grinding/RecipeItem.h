#pragma once

namespace Recipe {

// Grind sizes are 0 to 800 µm; the items cap only from above, the editors bound both ends.
constexpr int MaxGrindingSize = 800;

// The recipe items' setter rule: store and announce only a real change.
template <typename Owner, typename T, typename Signal>
void setAndNotify(Owner* owner, T& member, const T& value, Signal signal)
{
    if (member == value)
        return;
    member = value;
    emit(owner->*signal)();
}

} // namespace Recipe
