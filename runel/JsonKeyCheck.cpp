#include "JsonKeyCheck.h"

#include <QSet>
#include <QString>

#include <cstring>
#include <vector>

namespace Runel {

namespace {

struct Container
{
    bool object = false;
    bool expectKey = false;
    QSet<QString> keys;
};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of the four hex digits at text[at], or -1.
int codeUnit(const char* text, int size, int at)
{
    if (at + 4 > size)
        return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexDigit(text[at + i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// Reads the string that starts after the quote at text[at]; returns the index after its
// closing quote (size when it has none). With name given, the string's characters as Qt
// reads them go there.
int readString(const char* text, int size, int at, QString* name)
{
    int run = at; // start of the bytes taken over as they are
    auto flush = [&](int end) {
        if (name && end > run)
            name->append(QString::fromUtf8(text + run, end - run));
    };
    while (at < size) {
        const char c = text[at];
        if (c == '"') {
            flush(at);
            return at + 1;
        }
        if (c != '\\') {
            ++at;
            continue;
        }
        flush(at);
        if (at + 1 >= size)
            return size;
        const char escape = text[at + 1];
        at += 2;
        if (escape != 'u') {
            if (name) {
                static const char from[] = "bfnrt";
                static const char to[] = "\b\f\n\r\t";
                const char* known = escape ? std::strchr(from, escape) : nullptr;
                name->append(QLatin1Char(known ? to[known - from] : escape));
            }
        } else {
            const int unit = codeUnit(text, size, at);
            if (unit >= 0)
                at += 4;
            if (name) {
                // A surrogate only counts in a pair; alone it reads as the replacement
                // character, so that no two spellings the parser might merge stay apart.
                const int low
                    = QChar::isHighSurrogate(uint(unit)) && at + 1 < size && text[at] == '\\' && text[at + 1] == 'u'
                    ? codeUnit(text, size, at + 2)
                    : -1;
                if (low >= 0 && QChar::isLowSurrogate(uint(low))) {
                    name->append(QChar(ushort(unit)));
                    name->append(QChar(ushort(low)));
                    at += 6;
                } else if (unit < 0 || QChar::isSurrogate(uint(unit))) {
                    name->append(QChar(QChar::ReplacementCharacter));
                } else {
                    name->append(QChar(ushort(unit)));
                }
            }
        }
        run = at;
    }
    flush(size);
    return size;
}

} // namespace

JsonKeyCheck::Result JsonKeyCheck::check(const QByteArray& text, int* offset)
{
    const char* data = text.constData();
    const int size = text.size();
    std::vector<Container> open;
    int at = 0;
    while (at < size) {
        const char c = data[at];
        switch (c) {
        case '{':
        case '[':
            if (int(open.size()) >= MaxDepth) {
                if (offset)
                    *offset = at;
                return Result::TooDeep;
            }
            open.push_back({ c == '{', c == '{', {} });
            ++at;
            break;
        case '}':
        case ']':
            if (!open.empty())
                open.pop_back();
            ++at;
            break;
        case ',':
            if (!open.empty() && open.back().object)
                open.back().expectKey = true;
            ++at;
            break;
        case '"': {
            Container* object = !open.empty() && open.back().expectKey ? &open.back() : nullptr;
            if (!object) {
                at = readString(data, size, at + 1, nullptr);
                break;
            }
            QString name;
            const int start = at;
            at = readString(data, size, at + 1, &name);
            object->expectKey = false;
            const int count = object->keys.size();
            object->keys.insert(name);
            if (object->keys.size() == count) {
                if (offset)
                    *offset = start;
                return Result::RepeatedKey;
            }
            break;
        }
        default:
            ++at;
            break;
        }
    }
    return Result::Unique;
}

} // namespace Runel
