#pragma once

#include <QSqlDatabase>
#include <QString>

// Takes into a database made anew every row that can still be read from the damaged one set
// aside: the lifetime counters first (they go on from their old values), then recipes, events,
// grinds and the database's settings. A damaged page costs only the rows on it: the reading goes
// on past it by row id.
class DatabaseSalvage
{
public:
    struct Result
    {
        qint64 copied = 0;
        qint64 lost = 0;    // rows (row ids) that could not be read or written
        QString lostDetail; // lost rows by table
    };

    // db: the open connection of the new database, outside a transaction.
    static Result salvage(QSqlDatabase& db, const QString& damagedFile);

private:
    struct TableResult
    {
        qint64 copied = 0;
        qint64 lost = 0;
    };

    static TableResult copyTable(QSqlDatabase& damaged, QSqlDatabase& db, const QString& table,
                                 const QString& condition);
    // The lowest row id above after from which a read gets through, or -1 when none does.
    static qint64 nextReadable(QSqlDatabase& damaged, const QString& table, qint64 after, qint64& first);
};
