// Loaded into ZyrUi by the whole-program picture run (QT_QPA_GENERIC_PLUGINS): the layout
// check of the QML tests on the program's own items. A line with a picture's name on the
// local socket named by ZYR_LAYOUT_PROBE gets back the findings, one a line, then an empty
// line. The line "?still" gets back an empty line once the program has drawn nothing for a
// while it ran, or "moving" and an empty line when it did not come to rest: a program held
// up by a busy machine shows a still screen in the middle of a movement.
#include "LayoutFindings.h"

#include <QElapsedTimer>
#include <QGenericPlugin>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <memory>

namespace {

// Answers "?still": the windows draw a frame for each step of a running animation, so a
// stretch without frames while the event loop kept its ticks means nothing moves.
class StillWatch : public QObject
{
public:
    explicit StillWatch(QLocalSocket* socket)
        : QObject(socket)
        , m_socket(socket)
    {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (auto* quick = qobject_cast<QQuickWindow*>(window)) {
                // Emitted on the render thread.
                auto frames = m_frames;
                m_connections << connect(
                    quick, &QQuickWindow::frameSwapped, quick, [frames] { frames->fetchAndAddRelaxed(1); },
                    Qt::DirectConnection);
            }
        }
        connect(&m_tick, &QTimer::timeout, this, &StillWatch::tick);
        m_tick.start(TickMs);
        m_sinceTick.start();
        m_total.start();
    }
    ~StillWatch() override
    {
        for (const QMetaObject::Connection& connection : qAsConst(m_connections))
            disconnect(connection);
    }

private:
    static constexpr int TickMs = 50;
    static constexpr int HeldUpMs = 100;
    static constexpr int QuietMs = 250;
    static constexpr int GiveUpMs = 3000;

    void tick()
    {
        const qint64 gap = m_sinceTick.restart();
        const bool drew = m_frames->fetchAndStoreRelaxed(0) != 0;
        // A tick that came late was a hold-up: the program did not run, so it proves nothing.
        m_quietMs = (!drew && gap < HeldUpMs) ? m_quietMs + gap : 0;
        if (m_quietMs >= QuietMs)
            finish("\n");
        else if (m_total.hasExpired(GiveUpMs))
            finish("moving\n\n");
    }

    void finish(const char* answer)
    {
        m_tick.stop();
        m_socket->write(answer);
        deleteLater();
    }

    QLocalSocket* m_socket;
    std::shared_ptr<QAtomicInt> m_frames = std::make_shared<QAtomicInt>(0);
    QList<QMetaObject::Connection> m_connections;
    QTimer m_tick;
    QElapsedTimer m_sinceTick;
    QElapsedTimer m_total;
    qint64 m_quietMs = 0;
};

class LayoutProbe : public QObject
{
public:
    explicit LayoutProbe(const QString& name)
    {
        QLocalServer::removeServer(name);
        if (!m_server.listen(name))
            qWarning("layout probe: cannot listen on %s", qPrintable(name));
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QLocalSocket::readyRead, socket, [socket] { answer(socket); });
            }
        });
    }

private:
    static void answer(QLocalSocket* socket)
    {
        while (socket->canReadLine()) {
            const QString screen = QString::fromUtf8(socket->readLine()).trimmed();
            if (screen == QLatin1String("?still")) {
                new StillWatch(socket);
                continue;
            }
            QStringList findings;
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                auto* quick = qobject_cast<QQuickWindow*>(window);
                if (quick && quick->isVisible())
                    findings += layoutFindings(quick->contentItem(), screen);
            }
            for (const QString& line : qAsConst(findings))
                socket->write(line.toUtf8() + '\n');
            socket->write("\n");
        }
    }

    QLocalServer m_server;
};

} // namespace

class LayoutProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "LayoutProbe.json")
public:
    QObject* create(const QString& key, const QString&) override
    {
        const QString name = qEnvironmentVariable("ZYR_LAYOUT_PROBE");
        if (key.compare(QLatin1String("zyrlayoutprobe"), Qt::CaseInsensitive) != 0 || name.isEmpty())
            return nullptr;
        return new LayoutProbe(name);
    }
};

#include "LayoutProbe.moc"
