#pragma once

#include <QByteArray>

namespace Runel {

// Finds an object that names one member twice, anywhere in a JSON text. Qt's parser keeps
// the last of such members and never frees an object or array held by an earlier one, so
// text from outside is checked before it reaches the parser. One pass, memory in
// proportion to the keys of the open objects, nesting bounded as Qt's parser bounds it.
class JsonKeyCheck
{
public:
    enum class Result { Unique, RepeatedKey, TooDeep };

    // Names are compared as Qt compares them, after escapes are resolved: "\u0041" and
    // "A" are the same key. On a refusal *offset (when given) is where the finding starts.
    // Text that is not JSON may pass; the parser refuses it.
    static Result check(const QByteArray& text, int* offset = nullptr);

    // Qt's own limit: deeper text is refused by the parser as well.
    static constexpr int MaxDepth = 1024;
};

} // namespace Runel
