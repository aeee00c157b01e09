#pragma once

#include "ChildProgram.h"
#include "LockableFile.h"
#include "SwUpdateStateFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QTimer>

// The Python client from Debian's python3-websockets, run to its end. A whole upload is
// thousands of round trips, which a loaded machine stretches without bound; the client
// ends by itself when the server falls silent (its --timeout), so only a client that no
// longer works at all, no CPU time in a whole wait, counts as hung.
inline QJsonObject runWsClient(quint16 port, const QStringList& args, int timeoutMs = 25000)
{
    QProcess client;
    QSignalSpy finished(&client, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    client.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{ QStringLiteral(WS_CLIENT_SCRIPT), QStringLiteral("--url"),
                              QStringLiteral("ws://127.0.0.1:%1").arg(port) }
                     + args);
    for (qint64 worked = -2; !finished.wait(timeoutMs);) {
        const qint64 now = ChildProgram::cpuTicks(client.processId());
        if (now == worked)
            break;
        worked = now;
    }
    if (finished.isEmpty()) {
        client.kill();
        client.waitForFinished(2000);
        qWarning() << "client did not end" << client.readAllStandardError();
        return {};
    }
    const QByteArray err = client.readAllStandardError();
    if (client.exitCode() != 0)
        qWarning() << "client failed" << err;
    return QJsonDocument::fromJson(client.readAllStandardOutput()).object();
}

inline QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

inline QByteArray fileSha256(const QString& path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (f.open(QIODevice::ReadOnly))
        hash.addData(&f);
    return hash.result().toHex();
}

// Reads the update state file on every change the way ZyrUi's controller does: a watch on
// the file and on its folder (a renamed-over file drops out of the file watch), each read
// under the shared lock. A busy lock is tried again from the event loop: waiting for it
// would sleep 100 ms and more, long enough for a whole upload to pass unseen. Still a
// sampler: quick successive writes may be seen only as the last of them, so a test
// expects an intermediate state only where the writer rests in it.
class StateFileRecorder : public QObject
{
public:
    explicit StateFileRecorder(const QString& path)
        : m_path(path)
    {
        m_watcher.addPath(QFileInfo(path).path());
        rewatch();
        connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { read(); });
        connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { read(); });
    }

    const QString& path() const { return m_path; }
    const QList<QByteArray>& contents() const { return m_contents; }
    QList<QJsonObject> objects() const
    {
        QList<QJsonObject> result;
        for (const QByteArray& c : m_contents)
            result << QJsonDocument::fromJson(c).object();
        return result;
    }
    QJsonObject last() const { return m_contents.isEmpty() ? QJsonObject() : objects().last(); }
    void clear() { m_contents.clear(); }

    // True when a content is exactly what the system's writers write: the five members
    // with their types, a known process and state, Qt's indented form.
    static bool isWellFormed(const QByteArray& content)
    {
        const QJsonObject o = QJsonDocument::fromJson(content).object();
        return o.size() == 5 && o.value("Process").isString() && o.value("State").isString()
            && o.value("ErrorReason").isString() && o.value("ProgressRequired").isBool()
            && o.value("ProgressValue").isDouble()
            && SwUpdateStateFile::processFromName(o.value("Process").toString()) >= 0
            && SwUpdateStateFile::stateFromName(o.value("State").toString()) >= 0
            && content == QJsonDocument(o).toJson(QJsonDocument::Indented);
    }

    void read()
    {
        rewatch();
        LockableFile file(m_path);
        if (!file.tryLock()) {
            QTimer::singleShot(1, this, [this] { read(); });
            return;
        }
        if (!file.QFile::open(QIODevice::ReadOnly)) {
            file.unlock();
            return;
        }
        const QByteArray content = file.readAll();
        file.close();
        if (!content.isEmpty() && (m_contents.isEmpty() || m_contents.last() != content))
            m_contents << content;
    }

private:
    void rewatch()
    {
        if (QFile::exists(m_path) && !m_watcher.files().contains(m_path))
            m_watcher.addPath(m_path);
    }

    QString m_path;
    QFileSystemWatcher m_watcher;
    QList<QByteArray> m_contents;
};

// What is wrong with the recorded contents for an upload that completed, as any reader may
// sample its writes: each well-formed with process "Update" and a progress bar; the upload
// in progress at rising whole percents, then completed at 0 % without a reason. Empty when
// nothing is.
inline QString completedUploadFault(const StateFileRecorder& recorder)
{
    const QList<QJsonObject> states = recorder.objects();
    if (states.isEmpty())
        return QStringLiteral("nothing recorded");
    int lastPercent = -1;
    for (int i = 0; i < states.size(); ++i) {
        const QJsonObject& o = states.at(i);
        const QString text = QString::fromUtf8(recorder.contents().at(i));
        if (!StateFileRecorder::isWellFormed(recorder.contents().at(i)) || o.value("Process") != "Update"
            || !o.value("ProgressRequired").toBool())
            return QStringLiteral("not an upload's state: ") + text;
        const int percent = o.value("ProgressValue").toInt();
        if (i + 1 == states.size()) {
            if (o.value("State") != "UPLOAD_COMPLETED" || percent != 0 || !o.value("ErrorReason").toString().isEmpty())
                return QStringLiteral("not completed at the end: ") + text;
        } else if (o.value("State") != "UPLOAD_IN_PROGRESS" || percent <= lastPercent || percent > 99) {
            return QStringLiteral("not in progress at a new percent: ") + text;
        }
        lastPercent = percent;
    }
    return QString();
}
