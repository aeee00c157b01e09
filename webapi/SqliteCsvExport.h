#pragma once

#include <QString>
#include <QStringList>

// Writes the result of one query as the sqlite3 tool does in its csv mode with a header
// line and ';' between fields, so exported files read like the tool's own. Values reach
// the query only as bound text parameters (?1, ?2 ...), never as SQL text.
namespace SqliteCsvExport {

enum Result { Written, QueryFailed };

// An empty result writes an empty file (no header either). The file is replaced.
Result exportQuery(const QString& databasePath, const QString& query, const QStringList& textParameters,
                   const QString& csvPath);

// One field as the tool writes it: quoted when it holds the separator, a quote, a blank,
// an apostrophe, a control or non-ASCII byte, or is empty; quotes inside doubled.
QByteArray csvField(const QByteArray& value, bool isNull);

} // namespace SqliteCsvExport
