#pragma once

#include "NotificationCenter.h"
#include "SqliteInterface.h"
#include "TestRoot.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <memory>

// Takes every notification off the centre, as the user would acknowledge them one by one.
inline void clearNotifications(NotificationCenter& center)
{
    while (!center.isEmpty()) {
        QQmlListProperty<Notification> list = center.notificationList();
        center.removeNotification(list.at(&list, 0)->type());
    }
}

// A database interface on a fresh root, created as the program creates it: the notification
// centre first, then the interface, which builds or migrates the database. Its timed flushes
// are an hour away unless a test asks for others, so only the test flushes.
struct DatabaseFixture
{
    // On a copy of seedFile, or on a new database.
    explicit DatabaseFixture(const QString& seedFile = QString())
    {
        if (!seedFile.isEmpty()) {
            QDir().mkpath(root.file(QStringLiteral("/db_storage")));
            QFile::copy(seedFile, root.file(QStringLiteral("/db_storage/ZyrSqlite.db")));
        }
        center.create();
        start(3600 * 1000, 3600);
    }

    // A new start of the program on the same files: what was buffered and not flushed
    // stays in the buffer file for the new interface.
    void restart(int firstFlushMs, int flushPeriodSecs)
    {
        sqlite.reset();
        start(firstFlushMs, flushPeriodSecs);
    }

    QString db() const { return sqlite->dbFile(); }

    TestRoot root;
    NotificationCenter center;
    std::unique_ptr<SqliteInterface> sqlite;
    // What the statistics query reads as the start-of-week setting.
    bool startOfWeekSunday = false;
    // How soon the interface tries again a database it cannot use.
    int retryMs = SqliteInterface::kDefaultRetryMs;

private:
    void start(int firstFlushMs, int flushPeriodSecs)
    {
        sqlite = std::make_unique<SqliteInterface>();
        sqlite->setFlushTiming(firstFlushMs, flushPeriodSecs);
        sqlite->setRetryIntervalMs(retryMs);
        sqlite->create(&center, [this] { return startOfWeekSunday; });
    }
};
