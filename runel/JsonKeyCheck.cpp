#include "JsonKeyCheck.h"

#include <QSet>
#include <QString>

#include <cstring>
#include <vector>

namespace Runel {

namespace {

using Result = JsonKeyCheck::Result;

struct Container
{
    bool object = false;
    QSet<QString> keys;
    // Qt orders the names of an object by UTF-16 code unit or by code point, depending on
    // how each is held, and the two orders differ only between a character beyond U+FFFF
    // and one from U+E000 to U+FFFF: an object whose names hold both, its lookups by
    // name can miss a member it holds.
    bool nameAboveSurrogates = false;
    bool nameBeyondBmp = false;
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

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A validating reader of one JSON text: each read takes a grammar element at m_at and
// returns false, with m_at on the offending byte, where the text is not strict JSON.
class StrictReader
{
public:
    explicit StrictReader(const QByteArray& text)
        : m_data(text.constData())
        , m_size(text.size())
    {
    }

    Result run();
    int at() const { return m_at; }

private:
    enum class Expect { Value, FirstKeyOrEnd, Key, Colon, SeparatorOrEnd };

    Result openContainer(bool object, Expect* next);
    Result closeContainer(char close, Expect* next);
    Result readKey();
    bool orderedOneWay(const QString& name);
    bool readScalar();
    bool readString(QString* name);
    bool readEscape(QString* name);
    bool readUtf8(QString* name);
    bool opensWithByteOrderMark() const;
    bool readNumber();
    bool readDigits();
    bool readLiteral(const char* word);
    int codeUnit(int at) const;
    void skipSpace();
    char peek() const { return m_at < m_size ? m_data[m_at] : '\0'; }

    const char* m_data;
    int m_size;
    int m_at = 0;
    std::vector<Container> m_open;
};

Result StrictReader::run()
{
    Expect expect = Expect::Value;
    for (;;) {
        skipSpace();
        if (m_at >= m_size)
            return expect == Expect::SeparatorOrEnd && m_open.empty() ? Result::Unique : Result::NotStrict;
        const char c = m_data[m_at];
        Result result = Result::Unique;
        switch (expect) {
        case Expect::Value:
            if (c == '{' || c == '[') {
                result = openContainer(c == '{', &expect);
            } else if (!readScalar()) {
                return Result::NotStrict;
            } else {
                expect = Expect::SeparatorOrEnd;
            }
            break;
        case Expect::FirstKeyOrEnd:
            if (c == '}') {
                result = closeContainer(c, &expect);
                break;
            }
            Q_FALLTHROUGH();
        case Expect::Key:
            result = readKey();
            expect = Expect::Colon;
            break;
        case Expect::Colon:
            if (c != ':')
                return Result::NotStrict;
            ++m_at;
            expect = Expect::Value;
            break;
        case Expect::SeparatorOrEnd:
            if (m_open.empty())
                return Result::NotStrict; // more after the whole text
            if (c == ',') {
                ++m_at;
                expect = m_open.back().object ? Expect::Key : Expect::Value;
            } else {
                result = closeContainer(c, &expect);
            }
            break;
        }
        if (result != Result::Unique)
            return result;
    }
}

Result StrictReader::openContainer(bool object, Expect* next)
{
    if (int(m_open.size()) >= JsonKeyCheck::MaxDepth)
        return Result::TooDeep;
    m_open.push_back({ object, {} });
    ++m_at;
    skipSpace();
    if (!object && peek() == ']')
        return closeContainer(']', next);
    *next = object ? Expect::FirstKeyOrEnd : Expect::Value;
    return Result::Unique;
}

Result StrictReader::closeContainer(char close, Expect* next)
{
    if (close != (m_open.back().object ? '}' : ']'))
        return Result::NotStrict;
    m_open.pop_back();
    ++m_at;
    *next = Expect::SeparatorOrEnd;
    return Result::Unique;
}

bool StrictReader::orderedOneWay(const QString& name)
{
    Container& object = m_open.back();
    for (const QChar c : name) {
        object.nameAboveSurrogates = object.nameAboveSurrogates || c.unicode() >= 0xE000;
        object.nameBeyondBmp = object.nameBeyondBmp || c.isSurrogate();
    }
    return !(object.nameAboveSurrogates && object.nameBeyondBmp);
}

Result StrictReader::readKey()
{
    const int start = m_at;
    if (peek() != '"')
        return Result::NotStrict;
    ++m_at;
    QString name;
    if (!readString(&name))
        return Result::NotStrict;
    if (name.contains(QChar(0)) || !orderedOneWay(name)) {
        m_at = start;
        return Result::NotStrict;
    }
    QSet<QString>& keys = m_open.back().keys;
    const int count = keys.size();
    keys.insert(name);
    if (keys.size() == count) {
        m_at = start;
        return Result::RepeatedKey;
    }
    return Result::Unique;
}

bool StrictReader::readScalar()
{
    switch (peek()) {
    case '"':
        ++m_at;
        return readString(nullptr);
    case 't':
        return readLiteral("true");
    case 'f':
        return readLiteral("false");
    case 'n':
        return readLiteral("null");
    default:
        return readNumber();
    }
}

// The rest of a string after its opening quote; with name given, its characters as the
// parser reads them go there.
bool StrictReader::readString(QString* name)
{
    if (opensWithByteOrderMark())
        return false;
    while (m_at < m_size) {
        const uchar c = uchar(m_data[m_at]);
        if (c == '"') {
            ++m_at;
            return true;
        }
        if (c < 0x20)
            return false;
        if (c == '\\') {
            if (!readEscape(name))
                return false;
        } else if (c >= 0x80) {
            if (!readUtf8(name))
                return false;
        } else {
            if (name)
                name->append(QLatin1Char(char(c)));
            ++m_at;
        }
    }
    return false;
}

bool StrictReader::readEscape(QString* name)
{
    if (m_at + 1 >= m_size)
        return false;
    const char escape = m_data[m_at + 1];
    static const char from[] = "\"\\/bfnrt";
    static const char to[] = "\"\\/\b\f\n\r\t";
    if (escape != 'u') {
        const char* known = escape ? std::strchr(from, escape) : nullptr;
        if (!known)
            return false;
        if (name)
            name->append(QLatin1Char(to[known - from]));
        m_at += 2;
        return true;
    }
    const int unit = codeUnit(m_at + 2);
    if (unit < 0 || QChar::isLowSurrogate(uint(unit)))
        return false;
    if (!QChar::isHighSurrogate(uint(unit))) {
        if (name)
            name->append(QChar(ushort(unit)));
        m_at += 6;
        return true;
    }
    const int next = m_at + 6;
    const int low = next + 1 < m_size && m_data[next] == '\\' && m_data[next + 1] == 'u' ? codeUnit(next + 2) : -1;
    if (low < 0 || !QChar::isLowSurrogate(uint(low)))
        return false;
    m_at += 12;
    if (name) {
        name->append(QChar(ushort(unit)));
        name->append(QChar(ushort(low)));
    }
    return true;
}

// Qt decodes a name or text held as UTF-8 with QString::fromUtf8, which drops a leading
// U+FEFF, and writes an escaped one back as UTF-8: a string that opens with one, in any
// spelling, would be read one way by the parser and another by whoever reads it as text.
bool StrictReader::opensWithByteOrderMark() const
{
    if (m_size - m_at >= 3 && std::memcmp(m_data + m_at, "\xEF\xBB\xBF", 3) == 0)
        return true;
    return m_size - m_at >= 2 && m_data[m_at] == '\\' && m_data[m_at + 1] == 'u' && codeUnit(m_at + 2) == 0xFEFF;
}

// One character of well-formed UTF-8: no overlong form, no surrogate, nothing past
// U+10FFFF. A byte-order mark within a string is a character like any other.
bool StrictReader::readUtf8(QString* name)
{
    const uchar lead = uchar(m_data[m_at]);
    int length = 0;
    uint point = 0;
    uint least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1Fu;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0Fu;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07u;
        least = 0x10000;
    } else {
        return false;
    }
    if (m_at + length > m_size)
        return false;
    for (int i = 1; i < length; ++i) {
        const uchar next = uchar(m_data[m_at + i]);
        if ((next & 0xC0u) != 0x80u)
            return false;
        point = (point << 6) | (next & 0x3Fu);
    }
    if (point < least || point > 0x10FFFFu || QChar::isSurrogate(point))
        return false;
    m_at += length;
    if (name) {
        if (QChar::requiresSurrogates(point)) {
            name->append(QChar(QChar::highSurrogate(point)));
            name->append(QChar(QChar::lowSurrogate(point)));
        } else {
            name->append(QChar(ushort(point)));
        }
    }
    return true;
}

bool StrictReader::readNumber()
{
    if (peek() == '-')
        ++m_at;
    if (peek() == '0')
        ++m_at;
    else if (!readDigits())
        return false;
    if (peek() == '.') {
        ++m_at;
        if (!readDigits())
            return false;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++m_at;
        if (peek() == '+' || peek() == '-')
            ++m_at;
        if (!readDigits())
            return false;
    }
    return true;
}

bool StrictReader::readDigits()
{
    const int start = m_at;
    while (isDigit(peek()))
        ++m_at;
    return m_at > start;
}

bool StrictReader::readLiteral(const char* word)
{
    const int length = int(std::strlen(word));
    if (m_size - m_at < length || std::memcmp(m_data + m_at, word, size_t(length)) != 0)
        return false;
    m_at += length;
    return true;
}

// The code unit of the four hex digits at m_data[at], or -1.
int StrictReader::codeUnit(int at) const
{
    if (at + 4 > m_size)
        return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexDigit(m_data[at + i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

void StrictReader::skipSpace()
{
    while (m_at < m_size) {
        const char c = m_data[m_at];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return;
        ++m_at;
    }
}

} // namespace

JsonKeyCheck::Result JsonKeyCheck::check(const QByteArray& text, int* offset)
{
    StrictReader reader(text);
    const Result result = reader.run();
    if (offset && result != Result::Unique)
        *offset = reader.at();
    return result;
}

} // namespace Runel
