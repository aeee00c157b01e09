/*
 * Runs the sqlite3 command line tool on a database file and turns its output into values for
 * tests. Each call is a separate process, so it sees only what has been written to the files.
 */
#pragma once

#include "PlatformRunner.h"
#include "TestRoot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The real sqlite3 tool as an oracle for the database tests.
namespace DbTestUtil {

inline QString masterScript()
{
    return TestRoot::sourceDir() + QStringLiteral("/resources/DatabaseUpgrades/ZyrSqliteMaster.sql");
}

// Runs SQL text (several statements allowed) against a database file; returns stdout.
inline QByteArray sqlite(const QString& db, const QString& sql, bool* ok = nullptr)
{
    // ok tells a failed run from a statement that prints nothing.
    const auto r = Runel::PlatformRunner::run(QStringLiteral("sqlite3"), { db, sql }, 20000);
    if (ok)
        *ok = r.succeeded();
    return r.standardOutput;
}

inline bool readScript(const QString& db, const QString& scriptPath)
{
    const auto r
        = Runel::PlatformRunner::run(QStringLiteral("sqlite3"), { db, QStringLiteral(".read ") + scriptPath }, 20000);
    return r.succeeded();
}

inline QJsonArray rows(const QString& db, const QString& sql)
{
    // The tool prints nothing for an empty result, so no rows and a failed run both give an empty
    // array.
    const auto r = Runel::PlatformRunner::run(QStringLiteral("sqlite3"), { QStringLiteral("-json"), db, sql }, 20000);
    return QJsonDocument::fromJson(r.standardOutput).array();
}

inline int count(const QString& db, const QString& table, const QString& where = QString())
{
    // where carries its own keyword: "where id=1" gives "select count(*) from t where id=1;".
    const QByteArray out = sqlite(db, QStringLiteral("select count(*) from %1 %2;").arg(table, where));
    bool ok = false;
    const int n = out.trimmed().toInt(&ok);
    // -1 marks a failed query, as 0 is a valid count.
    return ok ? n : -1;
}

inline QString scalar(const QString& db, const QString& sql)
{
    return QString::fromUtf8(sqlite(db, sql)).trimmed();
}

} // namespace DbTestUtil
