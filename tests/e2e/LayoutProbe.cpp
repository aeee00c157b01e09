// Loaded into ZyrUi by the whole-program picture run (QT_QPA_GENERIC_PLUGINS): the layout
// check of the QML tests on the program's own items. A line with a picture's name on the
// local socket named by ZYR_LAYOUT_PROBE gets back the findings, one a line, then an empty
// line. The line "?settled" gets back what keeps the screen from having settled
// (SceneSettle.h), one a line, then an empty line, once the windows have drawn a fresh
// frame: the screen then shows the scene that was judged.
#include "LayoutFindings.h"
#include "SceneSettle.h"

#include <QGenericPlugin>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

QList<QQuickWindow*> shownWindows()
{
    QList<QQuickWindow*> out;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick && quick->isVisible())
            out << quick;
    }
    return out;
}

// Answers "?settled": each window draws a fresh frame of what it holds now, then the scene
// is judged.
class SettledAnswer : public QObject
{
public:
    explicit SettledAnswer(QLocalSocket* socket)
        : QObject(socket)
        , m_socket(socket)
        , m_frames(shownWindows(), FrameTimeoutMs, [this](bool drawn) { answer(drawn); })
    {
    }

private:
    static constexpr int FrameTimeoutMs = 10000;

    void answer(bool drawn)
    {
        QStringList parts;
        if (!drawn)
            parts << QStringLiteral("no frame drawn");
        for (QQuickWindow* window : shownWindows())
            parts += unsettledParts(window);
        for (const QString& line : qAsConst(parts))
            m_socket->write(line.toUtf8() + '\n');
        m_socket->write("\n");
        deleteLater();
    }

    QLocalSocket* m_socket;
    FreshFrames m_frames;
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
            if (screen == QLatin1String("?settled")) {
                new SettledAnswer(socket);
                continue;
            }
            QStringList findings;
            for (QQuickWindow* window : shownWindows())
                findings += layoutFindings(window->contentItem(), screen);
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
