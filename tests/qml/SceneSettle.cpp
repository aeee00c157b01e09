#include "SceneSettle.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>
#include <QtCore/private/qabstractanimation_p.h>

#include <algorithm>

namespace {

// Between two looks at the scene the event loop runs this long: animations started in one
// turn join the animation timer in the next.
constexpr int StepMs = 50;
// A window that draws no frame in this time is held up beyond any wait.
constexpr int FrameTimeoutMs = 10000;

QString nameOf(QObject* object)
{
    QString name = object->objectName();
    if (name.isEmpty()) {
        if (QQmlContext* context = qmlContext(object))
            name = context->nameForObject(object);
    }
    const QString type = QString::fromLatin1(object->metaObject()->className()).section(QLatin1Char('_'), 0, 0);
    return name.isEmpty() ? type : type + QLatin1Char(' ') + name;
}

bool isAnimation(const QObject* object)
{
    return object && object->inherits("QQuickAbstractAnimation");
}

// An animation that never ends by itself: it loops forever, or a part of it does.
bool endless(const QObject* animation)
{
    if (animation->property("loops").toInt() < 0)
        return true;
    const QObjectList parts = animation->children();
    return std::any_of(parts.cbegin(), parts.cend(),
                       [](const QObject* part) { return isAnimation(part) && endless(part); });
}

class SceneWalk
{
public:
    explicit SceneWalk(QQuickItem* root) { visit(root); }

    QStringList unsettled() const
    {
        QStringList out = m_found;
        // The animations of the views and of C++ objects show only in the thread's animation
        // timer, beside the animations and QML timers found above (one entry for each
        // running at the top). A running timer waits; it does not move anything.
        const int running = QUnifiedTimer::instance()->runningAnimationCount();
        if (running > m_topAnimations)
            out << QStringLiteral("%1 more animations running").arg(running - m_topAnimations);
        return out;
    }

private:
    void visit(QObject* object)
    {
        if (!object || m_seen.contains(object))
            return;
        m_seen.insert(object);
        if (isAnimation(object)) {
            look(object);
            return; // its parts run with it
        }
        if (object->inherits("QQuickTransition") && object->property("running").toBool())
            m_found << QStringLiteral("transition running: ") + nameOf(object);
        if (object->inherits("QQmlTimer") && object->property("running").toBool())
            ++m_topAnimations;
        if (auto* item = qobject_cast<QQuickItem*>(object)) {
            look(item);
            // Delegates and the items of a loaded file need not be QObject children.
            const auto items = item->childItems();
            for (QQuickItem* child : items)
                visit(child);
        }
        const QObjectList children = object->children();
        for (QObject* child : children)
            visit(child);
    }

    // A Behavior keeps its animation's running up to date as well.
    void look(QObject* animation)
    {
        if (isAnimation(animation->parent()) || !animation->property("running").toBool()
            || animation->property("paused").toBool())
            return;
        ++m_topAnimations;
        const QString name = nameOf(animation) + QStringLiteral(" in ") + nameOf(animation->parent());
        if (endless(animation))
            m_found << MovesForever + name;
        else
            m_found << QStringLiteral("animation running: ") + name;
    }

    void look(QQuickItem* item)
    {
        if ((item->inherits("QQuickFlickable") || item->inherits("QQuickPathView"))
            && item->property("moving").toBool())
            m_found << QStringLiteral("moving: ") + nameOf(item);
        // Status Loading (2) of a loader and of an image.
        if ((item->inherits("QQuickLoader") || item->inherits("QQuickImageBase"))
            && item->property("status").toInt() == 2)
            m_found << QStringLiteral("loading: ") + nameOf(item);
        if (item->inherits("QQuickStackView") && item->property("busy").toBool())
            m_found << QStringLiteral("changing pages: ") + nameOf(item);
        if (item->inherits("QQuickAnimatedImage") && item->isVisible() && item->property("playing").toBool()
            && !item->property("paused").toBool())
            m_found << MovesForever + nameOf(item);
    }

    QSet<QObject*> m_seen;
    QStringList m_found;
    int m_topAnimations = 0;
};

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool drawFreshFrames(QQuickWindow* window)
{
    QEventLoop loop;
    bool drawn = false;
    const FreshFrames frames({ window }, FrameTimeoutMs, [&](bool ok) {
        drawn = ok;
        loop.quit();
    });
    loop.exec();
    return drawn;
}

} // namespace

QStringList unsettledParts(QQuickWindow* window)
{
    if (!window)
        return { QStringLiteral("no window") };
    return SceneWalk(window->contentItem()).unsettled();
}

FreshFrames::FreshFrames(const QList<QQuickWindow*>& windows, int timeoutMs, Report report)
    : m_report(std::move(report))
{
    for (QQuickWindow* window : windows) {
        m_framesToGo.insert(window, 2);
        // Emitted on the render thread where there is one: then queued to this one.
        connect(window, &QQuickWindow::frameSwapped, this, [this, window] {
            if (--m_framesToGo[window] > 0) {
                window->update();
            } else if (std::all_of(m_framesToGo.cbegin(), m_framesToGo.cend(), [](int n) { return n <= 0; })) {
                finish(true);
            }
        });
        window->update();
    }
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { finish(false); });
    // Never at once: the report comes from the event loop.
    m_deadline.start(windows.isEmpty() ? 0 : timeoutMs);
}

void FreshFrames::finish(bool drawn)
{
    if (m_done)
        return;
    m_done = true;
    m_deadline.stop();
    for (auto it = m_framesToGo.cbegin(); it != m_framesToGo.cend(); ++it)
        disconnect(it.key(), nullptr, this, nullptr);
    m_report(drawn);
}

SettledPicture::SettledPicture(Unsettled unsettled, Grab grab)
    : m_unsettled(std::move(unsettled))
    , m_grab(std::move(grab))
{
}

SettledPicture::SettledPicture(QQuickItem* item, bool picture)
    : m_unsettled([item]() -> QStringList {
        QQuickWindow* window = item->window();
        if (!window || !drawFreshFrames(window))
            return { QStringLiteral("no frame drawn") };
        return unsettledParts(window);
    })
{
    if (!picture)
        return;
    m_grab = [item]() -> QImage {
        QQuickWindow* window = item->window();
        if (!window)
            return {};
        const QImage whole = window->grabWindow();
        const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const qreal ratio = whole.devicePixelRatio();
        return whole.copy(QRectF(scene.topLeft() * ratio, scene.size() * ratio).toAlignedRect());
    };
}

bool SettledPicture::take(QImage* picture, QStringList* why, int timeoutMs) const
{
    QElapsedTimer total;
    total.start();
    QImage previous;
    QStringList reasons;
    bool movingOn = false;
    // What keeps the scene from having settled; movingOn says whether something moves on
    // for good, so that no two grabs need agree.
    const auto look = [this, &movingOn] {
        QStringList out;
        const QStringList parts = m_unsettled();
        for (const QString& part : parts) {
            if (part.startsWith(MovesForever))
                movingOn = true;
            else
                out << part;
        }
        return out;
    };
    for (;;) {
        movingOn = false;
        reasons = look();
        if (reasons.isEmpty() && !m_grab)
            return true;
        if (reasons.isEmpty()) {
            const QImage image = m_grab();
            // The grab lays out what waited for the next frame, which may start more.
            reasons = look();
            if (image.isNull())
                reasons << QStringLiteral("nothing to grab");
            if (!reasons.isEmpty()) {
                previous = QImage();
            } else if (movingOn || (!previous.isNull() && image == previous)) {
                if (picture)
                    *picture = image;
                return true;
            } else {
                previous = image;
                reasons << QStringLiteral("the picture changed");
            }
        } else {
            previous = QImage();
        }
        if (total.hasExpired(timeoutMs))
            break;
        runEventLoop(StepMs);
    }
    if (why)
        *why = reasons;
    return false;
}
