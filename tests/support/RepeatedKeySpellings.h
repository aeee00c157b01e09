#pragma once

#include <QByteArray>

#include <vector>

// Pairs of member names that Qt's JSON classes read as one name, each spelled as a client
// might to walk around a check that reads them as two. A text naming both must be refused
// before it reaches the parser, which never frees what the first one held where it reads
// them as one, and whose QString views read one name where it keeps two.
struct RepeatedKeySpelling
{
    const char* kind;
    QByteArray first;
    QByteArray second;
    bool utf8; // valid UTF-8, so it can travel in a WebSocket text frame
};

inline std::vector<RepeatedKeySpelling> repeatedKeySpellings()
{
    return {
        { "plain", "o", "o", true },
        { "escaped letter", "o", "\\u006f", true },
        { "backslash before a high byte",
          "\\\xC3"
          "a",
          "\\uD7BF\\uDFC3a", false },
        { "byte-order mark",
          "\xEF\xBB\xBF"
          "o",
          "\\uFEFFo", true },
        { "byte-order mark before the plain name",
          "\xEF\xBB\xBF"
          "o",
          "o", true },
        { "raw NUL", QByteArray("\0o", 2), QByteArray("\0p", 2), true },
        { "escaped NUL", "\\u0000o", "\\u0000p", true },
    };
}
