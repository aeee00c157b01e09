// Loaded into ZyrUi by the whole-program picture run (QT_QPA_GENERIC_PLUGINS): the layout
// check of the QML tests on the program's own items. A line with a picture's name on the
// local socket named by ZYR_LAYOUT_PROBE gets back the findings, one a line, then an empty
// line. The line "?settled" gets back what keeps the screen from having settled
// (SceneSettle.h), one a line, then an empty line, once the windows have drawn a fresh
// frame: the screen then shows the scene that was judged. Two more questions tell the state
// a road waits for, each answered in a line, then an empty line: "?shown <objectName>"
// "yes" or "no", whether a visible item has that name; "?releases" how many times the
// windows have seen a mouse button let go.
#include "LayoutFindings.h"
#include "SceneSettle.h"

#include <QGenericPlugin>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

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

bool shownItemNamed(QQuickItem* item, const QString& name)
{
    if (!item->isVisible())
        return false;
    if (item->objectName() == name)
        return true;
    const QList<QQuickItem*> children = item->childItems();
    return std::any_of(children.begin(), children.end(),
                       [&](QQuickItem* child) { return shownItemNamed(child, name); });
}

QByteArray answerTo(const QString& question, int releases)
{
    const QStringList words = question.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.first() == QLatin1String("?releases"))
        return QByteArray::number(releases) + '\n';
    bool shown = false;
    if (words.first() == QLatin1String("?shown") && words.size() == 2) {
        for (QQuickWindow* window : shownWindows())
            shown = shown || shownItemNamed(window->contentItem(), words.at(1));
    }
    return shown ? "yes\n" : "no\n";
}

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
                connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && qobject_cast<QWindow*>(watched))
            ++m_releases;
        return false;
    }

private:
    void answer(QLocalSocket* socket)
    {
        while (socket->canReadLine()) {
            const QString screen = QString::fromUtf8(socket->readLine()).trimmed();
            if (screen == QLatin1String("?settled")) {
                new SettledAnswer(socket);
                continue;
            }
            if (screen.startsWith(QLatin1Char('?'))) {
                socket->write(answerTo(screen, m_releases) + '\n');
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
    // Releases of a mouse button the windows have received: a finger lifted that the
    // program has seen.
    int m_releases = 0;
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
