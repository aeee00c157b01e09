#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>

// Typed reads of JSON values with a default, and whole-file reads and writes of the
// system's small JSON files. Static operations only.
class JsonHelper
{
public:
    JsonHelper() = default;
    virtual ~JsonHelper() = default;

    // Each read returns the value under key when it exists with the expected JSON type,
    // else the default; *defaultUsed (when given) tells which of the two it was.
    static double read(const QJsonObject& obj, const QString& key, double defaultValue, bool* defaultUsed = nullptr);
    // A number that is not a whole number within int range reads as 0 (and counts as read).
    static int read(const QJsonObject& obj, const QString& key, int defaultValue, bool* defaultUsed = nullptr);
    static bool read(const QJsonObject& obj, const QString& key, bool defaultValue, bool* defaultUsed = nullptr);
    static QString read(const QJsonObject& obj, const QString& key, const QString& defaultValue,
                        bool* defaultUsed = nullptr);
    static QString read(const QJsonObject& obj, const QString& key, const char* defaultValue,
                        bool* defaultUsed = nullptr);

    // QJsonDocument::fromJson for text a client sends: what is not strict JSON, or repeats
    // a key, which the toolkit's parser would leak, is refused as invalid JSON before it
    // gets there. Files are read as the toolkit reads them.
    static QJsonDocument parseClientText(const QByteArray& text, QJsonParseError* error = nullptr);

    static bool readJsonFile(const QString& path, QJsonDocument& doc);
    // A top-level array reads as success with an empty object.
    static bool readJsonFile(const QString& path, QJsonObject& obj);

    // Atomic: the new content goes to a temporary file in the same directory, is flushed
    // and synced, and only then replaces the old file. Any failed or short write returns
    // false and leaves the old file as it was.
    static bool writeJsonFile(const QString& path, const QJsonDocument& doc);
    static bool writeJsonFile(const QString& path, const QJsonObject& obj);
};
