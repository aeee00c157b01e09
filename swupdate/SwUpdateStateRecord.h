#pragma once

#include "NotificationCenter.h"
#include "SwUpdateIntervals.h"

#include <QFileSystemWatcher>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

// The controller's record in the update state file: what the file should say, the file's
// changes, and what is wrong with it. A file that is busy is read again later; garbage is
// reported by the corruption notification and replaced; a file that cannot be written
// costs the record, never the next step, and is reported once.
class SwUpdateStateRecord : public QObject
{
    Q_OBJECT

public:
    // What the start-up reading found.
    enum class StartupReading {
        Later,   // busy: retryDue follows
        Fresh,   // no usable file: a plain start's record took its place
        Corrupt, // no object in it
        Content, // the content to start from
    };

    // The controller's intervals: tests change them while the controller runs.
    explicit SwUpdateStateRecord(const SwUpdateIntervals& intervals, QObject* parent = nullptr);
    ~SwUpdateStateRecord() override;

    static QString path();

    // Binds the corruption notification and starts watching the file.
    void create(NotificationCenter* notificationCenter);

    // Writes the whole file; the record is what the file should say, whether or not the
    // write gets through.
    bool write(const QString& process, const QString& state, const QString& errorReason, bool progressRequired,
               int progressValue);
    // A request taken, or a progress within the same step: the file says so already.
    void note(const QString& process, const QString& state, int progressValue);
    void noteProgress(int progressValue);

    StartupReading readAtStartup(QJsonObject* content);
    // A change while running: true with a content that is not the record coming back.
    // A missing file or garbage asks for the controller's record by ownRecordWanted.
    bool readRequest(QJsonObject* content);

signals:
    void fileChanged();
    void retryDue();
    void ownRecordWanted();

private slots:
    void storageDirectoryChanged();

private:
    void moveAside();
    void replaceGarbage();

    const SwUpdateIntervals& m_intervals;
    QString m_process;
    QString m_state;
    int m_progress = 0;
    bool m_writeFault = false;
    int m_busyReads = 0;
    QTimer m_lockRetryTimer;
    QFileSystemWatcher m_watcher;
    AcyclicNotification m_corrupted;
};
