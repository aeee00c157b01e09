#include "DatabaseSalvage.h"

#include "DatabaseLog.h"
#include "SqliteInterface.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <limits>

namespace {

struct Table
{
    const char* name;
    const char* condition;
};

// The counters first: they are what the owner cannot count again. The schema version stays the
// new database's own.
constexpr Table kTables[] = {
    { "counters", "1" }, { "recipes", "1" }, { "events", "1" }, { "grinds", "1" }, { "settings", "key <> 'Version'" }
};

QString quoted(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

} // namespace

DatabaseSalvage::Result DatabaseSalvage::salvage(QSqlDatabase& db, const QString& damagedFile)
{
    Result result;
    QStringList lost;
    // Read on a connection of its own: a damaged page read in the new database's transaction
    // would fail its commit.
    const QString connection = QStringLiteral("DatabaseSalvage");
    {
        QSqlDatabase damaged = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        damaged.setDatabaseName(damagedFile);
        damaged.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!damaged.open()) {
            qCWarning(lcDb).noquote() << "DatabaseSalvage: cannot read the damaged database,"
                                      << damaged.lastError().text();
        } else if (db.transaction()) {
            for (const Table& table : kTables) {
                const TableResult copied
                    = copyTable(damaged, db, QString::fromLatin1(table.name), QString::fromLatin1(table.condition));
                result.copied += copied.copied;
                result.lost += copied.lost;
                if (copied.lost > 0)
                    lost.append(QStringLiteral("%1 %2").arg(QLatin1String(table.name)).arg(copied.lost));
            }
            if (!db.commit()) {
                qCWarning(lcDb).noquote() << "DatabaseSalvage: cannot store the rows read," << db.lastError().text();
                db.rollback();
                result.lost += result.copied;
                result.copied = 0;
            }
        }
        damaged.close();
    }
    QSqlDatabase::removeDatabase(connection);
    result.lostDetail = lost.join(QStringLiteral(", "));
    qCCritical(lcDb).noquote() << "DatabaseSalvage: took over" << result.copied << "rows of" << damagedFile
                               << "and lost" << result.lost
                               << (lost.isEmpty() ? QString() : "(" + result.lostDetail + ")");
    return result;
}

DatabaseSalvage::TableResult DatabaseSalvage::copyTable(QSqlDatabase& damaged, QSqlDatabase& db, const QString& table,
                                                        const QString& condition)
{
    TableResult result;
    QSqlQuery read(damaged);
    QSqlQuery write(db);
    bool writePrepared = false;
    // Row ids of this program's tables start at 1. Reads seek "from this row id on": a seek
    // past the last row of a damaged page would land on that page.
    qint64 last = 0;
    for (;;) {
        read.prepare(QStringLiteral("select rowid as salvage_rowid, * from %1 where rowid >= :from and %2 "
                                    "order by rowid;")
                         .arg(quoted(table), condition));
        read.bindValue(QStringLiteral(":from"), last + 1);
        bool ok = read.exec();
        while (ok && read.next()) {
            const QSqlRecord record = read.record();
            if (!writePrepared) {
                QStringList columns;
                QStringList values;
                for (int i = 1; i < record.count(); ++i) {
                    columns.append(quoted(record.fieldName(i)));
                    values.append(QStringLiteral("?"));
                }
                writePrepared = write.prepare(
                    QStringLiteral("insert or replace into %1 ( %2 ) values ( %3 );")
                        .arg(quoted(table), columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))));
            }
            for (int i = 1; i < record.count(); ++i)
                write.bindValue(i - 1, record.value(i));
            if (writePrepared && write.exec())
                ++result.copied;
            else
                ++result.lost;
            last = record.value(0).toLongLong();
        }
        const QSqlError error = read.lastError();
        read.finish();
        if (!error.isValid() || !SqliteInterface::isDamagedDatabaseError(error))
            break;
        // A damaged page: go on with the first row a read can reach past it.
        qint64 first = -1;
        const qint64 resume = nextReadable(damaged, table, last, first);
        if (resume < 0 || first < 0)
            break;
        result.lost += first - last - 1;
        last = resume - 1;
    }
    // What was never reached: the table's highest row id ever given tells how much.
    QSqlQuery seq(damaged);
    seq.prepare(QStringLiteral("select seq from sqlite_sequence where name = :name;"));
    seq.bindValue(QStringLiteral(":name"), table);
    if (seq.exec() && seq.next() && seq.value(0).toLongLong() > last)
        result.lost += seq.value(0).toLongLong() - last;
    return result;
}

qint64 DatabaseSalvage::nextReadable(QSqlDatabase& db, const QString& table, qint64 after, qint64& first)
{
    QSqlQuery probe(db);
    probe.prepare(
        QStringLiteral("select rowid from %1 where rowid >= :after order by rowid limit 1;").arg(quoted(table)));
    // True when a read from x on gets through (first: the row it reaches, -1 for none).
    const auto readsFrom = [&](qint64 x) {
        probe.bindValue(QStringLiteral(":after"), x);
        bool ok = probe.exec();
        first = -1;
        if (ok && probe.next())
            first = probe.value(0).toLongLong();
        ok = ok && !probe.lastError().isValid();
        probe.finish();
        return ok;
    };
    // Farther and farther past the damage, then back to where it ends.
    qint64 bad = after + 1;
    qint64 good = -1;
    for (qint64 step = 1; step <= std::numeric_limits<qint64>::max() - bad; step *= 2) {
        if (readsFrom(bad + step)) {
            good = bad + step;
            break;
        }
        bad += step;
        if (step > std::numeric_limits<qint64>::max() / 2)
            break;
    }
    if (good < 0)
        return -1;
    while (good - bad > 1) {
        const qint64 mid = bad + (good - bad) / 2;
        if (readsFrom(mid))
            good = mid;
        else
            bad = mid;
    }
    readsFrom(good);
    return good;
}
