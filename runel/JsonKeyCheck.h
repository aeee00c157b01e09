#pragma once

#include <QByteArray>

namespace Runel {

// Guards Qt's JSON parser against text from a client. The parser keeps the last of two
// members of one name and never frees an object or array held by the earlier one, and it
// reads some text that is not JSON in a way of its own: an unknown escape takes the next
// byte as a character, raw control characters and a NUL in a name pass, and names are
// compared only up to a NUL. Its QString view of a string held as UTF-8 drops a leading
// byte-order mark, so two names it keeps apart can read as one, and it orders names two
// ways, so a lookup can miss a name of an object that mixes characters beyond U+FFFF with
// ones from U+E000. So a client's text passes only as strict JSON (RFC 8259) whose
// objects name each member once, names read exactly as the parser reads them, no string
// opens with a byte-order mark and no object's names mix those two kinds. One
// pass, memory in proportion to the names of the objects still open, nesting bounded as
// the parser bounds it. Files are not checked: they are read as the parser reads them.
class JsonKeyCheck
{
public:
    enum class Result {
        Unique,
        RepeatedKey,
        // Not strict JSON, or a name holding U+0000, or a lone surrogate escape, or a
        // string that opens with U+FEFF, or an object whose names mix characters beyond
        // U+FFFF with ones from U+E000 to U+FFFF.
        NotStrict,
        TooDeep,
    };

    // On a refusal *offset (when given) is where the finding starts.
    static Result check(const QByteArray& text, int* offset = nullptr);

    // Qt's own limit: deeper text is refused by the parser as well.
    static constexpr int MaxDepth = 1024;
};

} // namespace Runel
