#pragma once

#include "LockableFile.h"
#include "NotificationCenter.h"
#include "SwUpdateIntervals.h"
#include "SwUpdateLockRetry.h"
#include "SwUpdateSecondRecord.h"
#include "SwUpdateStateFile.h"
#include "SwUpdateStateWriter.h"

#include <QFileSystemWatcher>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// The controller's record in the update state file: what the file should say, the file's
// changes, and what is wrong with it. The lock is tried, never waited for, on the GUI
// thread: a write that finds it held waits and lands from a timer once it is free (a later
// write takes its place: the file is replaced whole), and a reading waits behind it too,
// so it never takes the record's own old content for a request. Garbage is reported by the
// corruption notification and replaced. A file that cannot be written is reported once; the
// record then goes to its second place (SwUpdateSecondRecord). The next start reads it
// unless the state file was written after it (by another program), and the next write that
// lands in the file removes it. A lock that another program holds too long decides nothing
// (SwUpdateLockRetry): the start-up reading then takes the file as it is, and a record that
// waits goes to the second place, both with the corruption notification, which ends once
// the lock is free and the file reads whole. Writes go through SwUpdateStateWriter: one that
// finds the file written by another party since the controller's last look lands only where
// the controller does not take what it found (setDecide); otherwise it gives way, and the
// file is read as that party's request.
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
    static QString secondPath();

    // Binds the corruption notification and starts watching the file.
    void create(NotificationCenter* notificationCenter);

    // Writes the whole file; the record is what the file should say, whether or not the
    // write gets through. True only once it is in the file: false while it waits for the
    // lock or when it failed.
    bool write(const QString& process, const QString& state, const QString& errorReason, bool progressRequired,
               int progressValue);
    // A request taken, or a progress within the same step: the file says so already.
    void note(const QString& process, const QString& state, int progressValue);
    void noteProgress(int progressValue);

    const QJsonObject& seen() const { return m_writer.seen(); }
    // Whether a write still waits for the lock.
    bool isWritePending() const { return m_writer.isWaiting(); }
    // Whether the last record waits for the lock and is in neither place yet.
    bool isRecordWaiting() const { return isWritePending() && !m_parked; }
    // Whether the last record landed, in the file or in the second place: a start after a
    // reboot reads it.
    bool isRecorded() const { return m_recorded; }
    // Whether the last write done failed.
    bool isWriteFailed() const { return m_writeFault; }
    // Whether a reading found the lock held and waits to be done again.
    bool isReadWaiting() const { return m_readWaiting; }

    // Runs step once the record written last has landed, or failed (false): at once when
    // no write waits. Every step given meanwhile runs, in the order given.
    void whenRecorded(std::function<void(bool recorded)> step);
    // The steps not run yet are dropped.
    void dropWhenRecorded() { m_whenRecorded.clear(); }

    // What the controller makes of a file that another party wrote after its last look,
    // when its own write comes to land (SwUpdateStateWriter).
    void setDecide(SwUpdateStateWriter::Decide decide);

    StartupReading readAtStartup(QJsonObject* content);
    // A change while running: true with a content that is not the record coming back.
    // A missing file or garbage asks for the controller's record by ownRecordWanted; a
    // held lock brings retryDue once it is free.
    bool readRequest(QJsonObject* content);

signals:
    void fileChanged();
    // A reading that found the lock held may be done again.
    void retryDue();
    void ownRecordWanted();
    // The write asked last gave way to another party's state, which is read as a request.
    void ownWriteMooted();

private slots:
    void storageDirectoryChanged();
    void retryLock();

private:
    using Write = SwUpdateStateFile::Record;

    void settle(const Write& write, bool written);
    void writeTryFailed(SwUpdateStateFile::WriteStatus status);
    void writeMooted(const QJsonObject& found);
    void runWhenRecorded();
    void reportWrite(const Write& write, bool written);
    bool writeSecond(const Write& write);
    SwUpdateStateFile::ReadStatus tryReadAfterWrites(QJsonObject* content);
    StartupReading startFrom(SwUpdateStateFile::ReadStatus status, QJsonObject* content);
    void parkRecord();
    // The notification for a lock held too long, and its end once the file reads whole.
    void reportHeldLock();
    void endHeldLockReport();
    // The read found the lock held: read again from the timer.
    void readLater();
    void moveAside();
    void replaceGarbage();

    QString m_process;
    QString m_state;
    int m_progress = 0;
    bool m_writeFault = false;
    bool m_recorded = true;
    bool m_heldLockReported = false;
    // A request read while writes fail: the same content again is no new one.
    QJsonObject m_lastRequest;
    const SwUpdateIntervals& m_intervals;
    LockableFile m_file;
    SwUpdateStateWriter m_writer;
    // The last write asked for.
    Write m_lastWrite;
    bool m_writesWaited = false;
    QList<std::function<void(bool)>> m_whenRecorded;
    bool m_readWaiting = false;
    bool m_startupWaited = false;
    // The last record is in the second place while the lock stays held.
    bool m_parked = false;
    SwUpdateSecondRecord m_second;
    SwUpdateLockRetry m_lockRetry;
    QFileSystemWatcher m_watcher;
    AcyclicNotification m_corrupted;
};
