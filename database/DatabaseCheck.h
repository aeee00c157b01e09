#pragma once

#include <QString>
#include <QThread>

#include <atomic>

// Reads every page of the database once ("PRAGMA quick_check") on a thread and a connection
// of its own: a damaged page is found at start-up without holding up the screen. A large
// file takes seconds on the grinder; a full integrity check would take several times that.
class DatabaseCheck : public QThread
{
    Q_OBJECT

public:
    DatabaseCheck();
    // Stops a running check inside SQLite and waits for its thread.
    ~DatabaseCheck() override;

    // GUI thread. False while a check runs.
    bool startCheck(const QString& dbFile);

signals:
    // Emitted on the check's thread; not emitted for a stopped check.
    void checked(bool damaged, const QString& detail);

protected:
    void run() override;

private:
    static int progressHandler(void* check);

    QString m_dbFile;
    const QString m_connectionName;
    std::atomic<bool> m_stop{ false };
};
