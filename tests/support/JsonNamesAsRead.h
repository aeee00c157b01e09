#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>

// The names of every object of a JSON value: one sorted list an object, the lists sorted,
// so that two readings of one text compare whatever order each keeps its members in.
using JsonObjectNames = QVector<QStringList>;

namespace JsonNamesDetail {

inline void sortNames(JsonObjectNames* names)
{
    std::sort(names->begin(), names->end());
}

// Walks a parsed value; returns what two views of one object disagree on, or nothing.
inline QString collectNamesAsRead(const QJsonValue& value, JsonObjectNames* names)
{
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array) {
            const QString fault = collectNamesAsRead(element, names);
            if (!fault.isEmpty())
                return fault;
        }
        return {};
    }
    if (!value.isObject())
        return {};
    const QJsonObject object = value.toObject();
    QStringList iterated;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        iterated.append(it.key());
        // A lookup by the name iteration reads must find this very member.
        if (!object.contains(it.key()) || object.value(it.key()) != it.value())
            return QStringLiteral("a lookup of \"%1\" finds another member").arg(it.key());
        const QString fault = collectNamesAsRead(it.value(), names);
        if (!fault.isEmpty())
            return fault;
    }
    if (iterated != object.keys())
        return QStringLiteral("keys() differs from iteration: %1").arg(iterated.join(QLatin1Char(',')));
    if (QSet<QString>(iterated.begin(), iterated.end()).size() != iterated.size())
        return QStringLiteral("two members read as one name: %1").arg(iterated.join(QLatin1Char(',')));
    iterated.sort();
    names->append(iterated);
    return {};
}

// One character of a string's body at text[*at] (strict JSON, so well-formed), appended
// as the UTF-16 units it stands for; no byte-order mark is dropped.
inline void readCharacter(const QByteArray& text, int* at, QString* out)
{
    const uchar c = uchar(text.at(*at));
    if (c == '\\') {
        const char escape = text.at(*at + 1);
        static const char from[] = "\"\\/bfnrt";
        static const char to[] = "\"\\/\b\f\n\r\t";
        if (escape == 'u') {
            out->append(QChar(ushort(text.mid(*at + 2, 4).toUInt(nullptr, 16))));
            *at += 6;
        } else {
            out->append(QLatin1Char(to[std::find(from, from + 8, escape) - from]));
            *at += 2;
        }
        return;
    }
    const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint point = length == 1 ? c : c & (0xFFu >> (length + 1));
    for (int i = 1; i < length; ++i)
        point = (point << 6) | (uchar(text.at(*at + i)) & 0x3Fu);
    *at += length;
    if (QChar::requiresSurrogates(point)) {
        out->append(QChar(QChar::highSurrogate(point)));
        out->append(QChar(QChar::lowSurrogate(point)));
    } else {
        out->append(QChar(ushort(point)));
    }
}

} // namespace JsonNamesDetail

// The names of each object of a parsed document as the code reads them: iteration,
// keys() and lookups by name must agree, name each member once, and the document written
// (indented and compact) must read back with the same names to a document that writes the
// same text. The empty string when all that holds, else the first disagreement.
inline QString jsonNamesAsRead(const QJsonDocument& document, JsonObjectNames* names)
{
    names->clear();
    const QJsonValue root = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    QString fault = JsonNamesDetail::collectNamesAsRead(root, names);
    if (!fault.isEmpty())
        return fault;
    JsonNamesDetail::sortNames(names);
    for (const auto format : { QJsonDocument::Indented, QJsonDocument::Compact }) {
        const QByteArray written = document.toJson(format);
        QJsonParseError error{};
        const QJsonDocument again = QJsonDocument::fromJson(written, &error);
        if (error.error != QJsonParseError::NoError)
            return QStringLiteral("the written document does not read back: ") + error.errorString();
        // Written again, it must be the same text: a string read back otherwise would differ.
        // Numbers are compared as written, Qt writing some (beyond 2^53, subnormal) as
        // another value than it read.
        if (again.toJson(format) != written)
            return QStringLiteral("the written document reads back as another: ") + QString::fromUtf8(written);
        JsonObjectNames reread;
        fault = JsonNamesDetail::collectNamesAsRead(
            again.isObject() ? QJsonValue(again.object()) : QJsonValue(again.array()), &reread);
        JsonNamesDetail::sortNames(&reread);
        if (!fault.isEmpty() || reread != *names)
            return QStringLiteral("the written document reads back with other names: ") + QString::fromUtf8(written);
    }
    return {};
}

// The names of each object of a strict JSON text, read from its bytes: a string followed
// by a colon names a member of the innermost open object.
inline JsonObjectNames jsonTextNames(const QByteArray& text)
{
    struct Container
    {
        bool object = false;
        QStringList names;
    };
    JsonObjectNames names;
    QVector<Container> containers;
    int at = 0;
    while (at < text.size()) {
        const char c = text.at(at);
        if (c == '{' || c == '[') {
            containers.append(Container{ c == '{', {} });
            ++at;
        } else if (c == '}' || c == ']') {
            Container closed = containers.takeLast();
            if (closed.object) {
                closed.names.sort();
                names.append(closed.names);
            }
            ++at;
        } else if (c == '"') {
            QString string;
            ++at;
            while (text.at(at) != '"')
                JsonNamesDetail::readCharacter(text, &at, &string);
            ++at;
            int next = at;
            while (next < text.size() && QByteArray(" \t\r\n").contains(text.at(next)))
                ++next;
            if (next < text.size() && text.at(next) == ':')
                containers.last().names.append(string);
        } else {
            ++at;
        }
    }
    JsonNamesDetail::sortNames(&names);
    return names;
}
