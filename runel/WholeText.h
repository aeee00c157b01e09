#pragma once

#include <QString>

namespace Runel {

// The first maxUnits UTF-16 units of text, one fewer where the cut would split a surrogate
// pair: half a character is no text, and every JSON reader of the system refuses it.
inline QString leftWhole(const QString& text, int maxUnits)
{
    if (text.size() <= maxUnits)
        return text;
    if (maxUnits <= 0)
        return QString();
    const bool splitsPair = text.at(maxUnits - 1).isHighSurrogate() && text.at(maxUnits).isLowSurrogate();
    return text.left(splitsPair ? maxUnits - 1 : maxUnits);
}

} // namespace Runel
