#pragma once

#include <type_traits>
#include <utility>

namespace Runel {

// The setter rule of every property: store the value and announce only a real change.
// True when member changed, so that the caller signals it.
template <class T, class U>
bool storeChanged(T& member, U&& value)
{
    if (member == value)
        return false;
    member = std::forward<U>(value);
    return true;
}

// The same, emitting object's change signal, which carries the new value or nothing.
template <class Object, class T, class U, class... Args>
bool storeChanged(Object* object, T& member, U&& value, void (Object::*changed)(Args...))
{
    static_assert(sizeof...(Args) <= 1, "a change signal carries the new value or nothing");
    if (!storeChanged(member, std::forward<U>(value)))
        return false;
    if constexpr (sizeof...(Args) == 0)
        (object->*changed)();
    else
        (object->*changed)(member);
    return true;
}

} // namespace Runel
