/*
 * Runs one SQL query over a read-only SQLite connection and writes its rows as semicolon-separated
 * text below a line of column names. The text is built whole in memory, and the connection is
 * closed before the file is written. A query that fails midway therefore leaves the target file
 * untouched.
 */
#include "SqliteCsvExport.h"

#include "AtomicFile.h"
#include "WebApiLog.h"

#include <sqlite3.h>

namespace SqliteCsvExport {

namespace {

const char separator = ';';
const char* const rowSeparator = "\n";

// From 0x7f up covers every byte of a non-ASCII UTF-8 character, so such text is quoted, as are
// spaces and line breaks.
bool needsQuote(unsigned char c)
{
    return c <= ' ' || c == '"' || c == '\'' || c >= 0x7f;
}

} // namespace

QByteArray csvField(const QByteArray& value, bool isNull)
{
    if (isNull)
        return QByteArray();
    // An empty string becomes "" while NULL leaves nothing between the separators, which keeps the
    // two apart.
    bool quote = value.isEmpty() || value.contains(separator);
    for (int i = 0; !quote && i < value.size(); ++i)
        quote = needsQuote(static_cast<unsigned char>(value.at(i)));
    if (!quote)
        return value;
    QByteArray quoted = value;
    // Inner quotes are doubled before the outer pair is added: a"b becomes "a""b".
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

Result exportQuery(const QString& databasePath, const QString& query, const QStringList& textParameters,
                   const QString& csvPath)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        qCWarning(lcWebApi) << "SqliteCsvExport: cannot open" << databasePath << sqlite3_errmsg(db);
        // SQLite usually hands out a handle even when opening fails, and it must be closed.
        sqlite3_close(db);
        return QueryFailed;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql = query.toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), sql.size(), &stmt, nullptr) != SQLITE_OK || !stmt) {
        qCWarning(lcWebApi) << "SqliteCsvExport: cannot prepare" << sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return QueryFailed;
    }
    for (int i = 0; i < textParameters.size(); ++i) {
        const QByteArray value = textParameters.at(i).toUtf8();
        // SQLite numbers parameters from 1. SQLITE_TRANSIENT makes it copy the text, as value dies
        // with this pass.
        sqlite3_bind_text(stmt, i + 1, value.constData(), value.size(), SQLITE_TRANSIENT);
    }

    QByteArray out;
    const int columns = sqlite3_column_count(stmt);
    int rc = SQLITE_ROW;
    bool first = true;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        // Names are written with the first row, so a query without rows yields an empty file.
        if (first) {
            for (int c = 0; c < columns; ++c) {
                out += csvField(QByteArray(sqlite3_column_name(stmt, c)), false);
                out += c + 1 < columns ? QByteArray(1, separator) : QByteArray(rowSeparator);
            }
            first = false;
        }
        for (int c = 0; c < columns; ++c) {
            // The type is read before sqlite3_column_text(), whose conversion may change it; the
            // byte count comes after, to match the converted text.
            const bool isNull = sqlite3_column_type(stmt, c) == SQLITE_NULL;
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            out += csvField(isNull ? QByteArray() : QByteArray(text, sqlite3_column_bytes(stmt, c)), isNull);
            out += c + 1 < columns ? QByteArray(1, separator) : QByteArray(rowSeparator);
        }
    }
    const bool ok = rc == SQLITE_DONE;
    if (!ok)
        qCWarning(lcWebApi) << "SqliteCsvExport: query failed" << sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (!ok)
        return QueryFailed;

    if (Runel::AtomicFile::write(csvPath, out) != Runel::AtomicFile::Result::Written)
        return QueryFailed;
    return Written;
}

} // namespace SqliteCsvExport
