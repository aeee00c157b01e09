#pragma once

#include "StoreChanged.h"
#include "WholeText.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace Recipe {

// What the editors can set; every value that reaches a recipe item, from QML or from the
// recipe file, is held to these ranges by the item itself.
constexpr int MinGrindingSize = 0;
constexpr int MaxGrindingSize = 800;
constexpr int MinMotorSpeed = 500;
constexpr int MaxMotorSpeed = 1500;
// The time editor's wheels step by 10 ms up to one step below the longest grind (295 s):
// a time recipe never grinds for no time at all.
constexpr int MinDosingTimeMs = 10;
constexpr int MaxDosingTimeMs = 294990;
// The vessel pictures of a time recipe, 0 to 5.
constexpr int MinPortaFilterIndex = 0;
constexpr int MaxPortaFilterIndex = 5;
// The character wheels of the name editors.
constexpr int MaxNameLength = 15;
// The note editor: whole grams 0 to 98 and tenths; seconds as the time editor, in tenths.
// A note may hold no dosing time (0) until one is entered.
constexpr int MaxGrammageMg = 98900;
constexpr int MaxGrammageDosingTimeMs = 294900;

// A name as the editors can enter it: at most MaxNameLength characters, never half a
// surrogate pair.
inline QString boundedName(const QString& name)
{
    return Runel::leftWhole(name, MaxNameLength);
}

// The recipe items' setter rule: store and announce only a real change.
template <typename Owner, typename T, typename Signal>
void setAndNotify(Owner* owner, T& member, const T& value, Signal signal)
{
    Runel::storeChanged(owner, member, value, signal);
}

} // namespace Recipe
