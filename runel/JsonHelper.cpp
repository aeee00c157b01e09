/*
 * Reads typed values out of JSON objects, parses JSON text from clients, and loads and saves whole
 * JSON files. The typed reads go through typedValue(), which folds a missing key and a wrong type
 * into one undefined value that each overload turns into its default. Client text must pass
 * JsonKeyCheck before Qt parses it, while files go straight to Qt. The object versions of the file
 * functions wrap the document versions, and no state is kept between calls.
 */
#include "JsonHelper.h"

#include "AtomicFile.h"
#include "JsonKeyCheck.h"
#include "RunelLog.h"

#include <QFile>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

// The value under key when it has the type isType checks, else an undefined value;
// *defaultUsed (when given) tells which.
QJsonValue typedValue(const QJsonObject& obj, const QString& key, bool (QJsonValue::*isType)() const, bool* defaultUsed)
{
    // An absent key gives an undefined value, which fails each type test used here, so it needs no
    // check of its own. A JSON null fails them too and also leads to the default.
    const QJsonValue value = obj.value(key);
    const bool typed = (value.*isType)();
    if (defaultUsed)
        *defaultUsed = !typed;
    return typed ? value : QJsonValue(QJsonValue::Undefined);
}

} // namespace

double JsonHelper::read(const QJsonObject& obj, const QString& key, double defaultValue, bool* defaultUsed)
{
    const QJsonValue value = typedValue(obj, key, &QJsonValue::isDouble, defaultUsed);
    return value.isUndefined() ? defaultValue : value.toDouble();
}

int JsonHelper::read(const QJsonObject& obj, const QString& key, int defaultValue, bool* defaultUsed)
{
    const QJsonValue value = typedValue(obj, key, &QJsonValue::isDouble, defaultUsed);
    if (value.isUndefined())
        return defaultValue;
    // Range check before the cast: casting an out-of-range double is undefined.
    const double d = value.toDouble();
    // Both int limits are exact as doubles, so the comparison does not round. 7.0 passes and gives
    // 7; 7.5 fails the trunc test and 3e9 the upper limit, and both give 0.
    if (d >= double(std::numeric_limits<int>::min()) && d <= double(std::numeric_limits<int>::max())
        && std::trunc(d) == d)
        return int(d);
    return 0;
}

bool JsonHelper::read(const QJsonObject& obj, const QString& key, bool defaultValue, bool* defaultUsed)
{
    const QJsonValue value = typedValue(obj, key, &QJsonValue::isBool, defaultUsed);
    return value.isUndefined() ? defaultValue : value.toBool();
}

QString JsonHelper::read(const QJsonObject& obj, const QString& key, const QString& defaultValue, bool* defaultUsed)
{
    const QJsonValue value = typedValue(obj, key, &QJsonValue::isString, defaultUsed);
    return value.isUndefined() ? defaultValue : value.toString();
}

// Without this overload a string literal as default would pick the bool one, since pointer to bool
// is a built-in conversion and beats the one to QString.
QString JsonHelper::read(const QJsonObject& obj, const QString& key, const char* defaultValue, bool* defaultUsed)
{
    return read(obj, key, defaultValue ? QString::fromUtf8(defaultValue) : QString(), defaultUsed);
}

QJsonDocument JsonHelper::parseClientText(const QByteArray& text, QJsonParseError* error)
{
    int offset = 0;
    switch (Runel::JsonKeyCheck::check(text, &offset)) {
    case Runel::JsonKeyCheck::Result::Unique:
        return QJsonDocument::fromJson(text, error);
    case Runel::JsonKeyCheck::Result::RepeatedKey:
    case Runel::JsonKeyCheck::Result::NotStrict:
        // The offset is the byte where the check stopped. For a repeated key that is its opening
        // quote: {"a":1,"a":2} gives 7.
        if (error)
            *error = { offset, QJsonParseError::IllegalValue };
        break;
    case Runel::JsonKeyCheck::Result::TooDeep:
        if (error)
            *error = { offset, QJsonParseError::DeepNesting };
        break;
    }
    return QJsonDocument();
}

bool JsonHelper::readJsonFile(const QString& path, QJsonDocument& doc)
{
    // Cleared first, so that a caller who ignores the result finds a null document after a
    // failure, not earlier content.
    doc = QJsonDocument();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcRunel) << "JsonHelper::readJsonFile() can't open Json file" << path;
        return false;
    }
    const QByteArray data = file.readAll();
    file.close();

    QJsonParseError error;
    QJsonDocument parsed = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        qCCritical(lcRunel) << "JsonHelper::readJsonFile() error while parsing, " << error.errorString();
        return false;
    }
    if (parsed.isNull()) {
        qCWarning(lcRunel) << "JsonHelper::readJsonFile() json doc of file <" << path << "> is null";
        return false;
    }
    doc = parsed;
    return true;
}

bool JsonHelper::readJsonFile(const QString& path, QJsonObject& obj)
{
    obj = QJsonObject();
    QJsonDocument doc;
    if (!readJsonFile(path, doc))
        return false;
    obj = doc.object();
    return true;
}

bool JsonHelper::writeJsonFile(const QString& path, const QJsonDocument& doc)
{
    switch (Runel::AtomicFile::write(path, doc.toJson(QJsonDocument::Indented))) {
    case Runel::AtomicFile::Result::Written:
        return true;
    case Runel::AtomicFile::Result::CannotCreate:
        qCWarning(lcRunel) << "JsonHelper::writeJsonFile() can't open Json file" << path;
        return false;
    // Leaves the switch for the warning and the false return below it.
    case Runel::AtomicFile::Result::CannotWrite:
        break;
    }
    qCWarning(lcRunel) << "JsonHelper::writeJsonFile() can't write Json file" << path;
    return false;
}

bool JsonHelper::writeJsonFile(const QString& path, const QJsonObject& obj)
{
    return writeJsonFile(path, QJsonDocument(obj));
}
