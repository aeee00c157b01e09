#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

// A consistent copy of a live SQLite database through SQLite's online backup, so that an
// archive never holds a file caught in the middle of a write. The copy runs on a thread of
// its own, a few pages at a time, so the GUI thread neither waits for it nor for the read
// lock it holds: a write in between only makes it start over.
class DatabaseSnapshot : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultTimeLimitMs = 30000;

    explicit DatabaseSnapshot(QObject* parent = nullptr);
    // Stops a running copy and waits for its thread: at most one step of a few pages.
    ~DatabaseSnapshot() override;

    // done runs on this object's thread with the outcome; a failed copy leaves no file.
    // False (and no call of done) while a copy runs.
    bool start(const QString& sourcePath, const QString& targetPath, std::function<void(bool)> done);
    bool isRunning() const { return m_thread != nullptr; }

    void setTimeLimitMs(int ms) { m_timeLimitMs = ms; }

    // The copy itself, on the calling thread; gives up when cancel becomes true.
    static bool copy(const QString& sourcePath, const QString& targetPath, int timeLimitMs,
                     const std::atomic<bool>& cancel);

private:
    void finish(bool ok);

    std::unique_ptr<QThread> m_thread;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    std::function<void(bool)> m_done;
    int m_timeLimitMs = DefaultTimeLimitMs;
};
