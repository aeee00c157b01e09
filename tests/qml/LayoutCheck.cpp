#include "LayoutCheck.h"

#include "ZyrSqliteTypes.h"

#include <QColor>
#include <QFontMetricsF>
#include <QJSValue>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace {

// Deliberate exceptions: a screen (regular expression on its name), a finding (regular
// expression on its line) and why the picture shows it on purpose.
struct Exception
{
    const char* screen;
    const char* finding;
    const char* reason;
};

const Exception kExceptions[] = {
    { "^swipe-classic-to-time$", ".", "taken half-way through a swipe: both modes are partly on the screen" },
    { "^tutorial-.*Demo$",
      "overlaps a button: (StatusBar.qml:idRpmUnit|MainMenuEntry.qml:\\S+ in tile_\\w+) .*id(Left|Right)Button",
      "a demonstration shows the live mode page, status bar and the settings carousel's neighbours included, "
      "under the tutorial's own buttons; which of them lies there depends on the moment of the picture" },
    { ".", "overlaps a button: CharacterWheel.qml:.*backspaceButton",
      "the wheel after the four that can be turned lies in the right shadow, under the delete button" },
};

// Less than this many pixels of a text past an edge or over another item is the font's
// side bearing, not a fault.
constexpr qreal kSlack = 2.0;

struct View
{
    QQuickItem* item = nullptr;
    QRectF rect;
    bool clips = false;
    bool scrollsVertically = false;
    bool scrollsHorizontally = false;
    bool path = false;
};

struct TextItem
{
    QQuickItem* item = nullptr;
    QRectF scene;   // what the text draws, in scene coordinates
    QRectF visible; // the part left by clipping views and opaque items painted above it
    int order = 0;
    QString text;
    QList<View> views;
    QQuickItem* delegate = nullptr; // the row of an item view that holds the text
    qreal opacity = 1.0;
};

struct Box
{
    QQuickItem* item = nullptr;
    QRectF rect;
    int order = 0;
};

QString rectText(const QRectF& r)
{
    return QStringLiteral("(%1,%2 %3x%4)")
        .arg(qRound(r.x()))
        .arg(qRound(r.y()))
        .arg(qRound(r.width()))
        .arg(qRound(r.height()));
}

QString describe(QQuickItem* item)
{
    QQmlContext* context = qmlContext(item);
    QString file = context ? context->baseUrl().fileName() : QString();
    QString name = context ? context->nameForObject(item) : QString();
    if (name.isEmpty())
        name = item->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(item->metaObject()->className()).section(QLatin1Char('_'), 0, 0);
    // The nearest named ancestor tells rows and pages apart.
    QString owner;
    for (QQuickItem* p = item->parentItem(); p && owner.isEmpty(); p = p->parentItem())
        owner = p->objectName();
    return (file.isEmpty() ? name : file + QLatin1Char(':') + name)
        + (owner.isEmpty() ? QString() : QStringLiteral(" in ") + owner);
}

// What the text draws in item coordinates: the laid-out width, and from the top of its
// capitals (or of its tallest glyph on one line) to the bottom of its last line. The line
// boxes of large digits reach far above and below them.
QRectF inkRect(QQuickItem* item, const QString& text)
{
    const QRectF laidOut = item->boundingRect();
    QFont font = item->property("font").value<QFont>();
    const QJSValue info = item->property("fontInfo").value<QJSValue>();
    if (info.hasProperty(QStringLiteral("pixelSize")) && info.property(QStringLiteral("pixelSize")).toInt() > 0)
        font.setPixelSize(info.property(QStringLiteral("pixelSize")).toInt());
    const QFontMetricsF metrics(font);
    const qreal baseline = item->baselineOffset();
    if (item->property("lineCount").toInt() <= 1) {
        const QRectF tight = metrics.tightBoundingRect(text);
        if (tight.isEmpty())
            return laidOut;
        return QRectF(laidOut.left(), baseline + tight.top(), laidOut.width(), tight.height());
    }
    const qreal top = baseline - metrics.capHeight();
    return QRectF(laidOut.left(), top, laidOut.width(), laidOut.bottom() - top);
}

bool inherits(const QObject* object, const char* className)
{
    return object->inherits(className);
}

bool within(const QRectF& inner, const QRectF& outer, bool vertical, bool horizontal)
{
    if (horizontal && (inner.left() < outer.left() - kSlack || inner.right() > outer.right() + kSlack))
        return false;
    if (vertical && (inner.top() < outer.top() - kSlack || inner.bottom() > outer.bottom() + kSlack))
        return false;
    return true;
}

bool isAncestor(const QQuickItem* ancestor, const QQuickItem* item)
{
    for (const QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
        if (p == ancestor)
            return true;
    }
    return false;
}

class Walker
{
public:
    Walker(QQuickItem* root, const QString& screen)
        : m_screenName(screen)
        , m_screen(root->mapRectToScene(QRectF(0, 0, root->width(), root->height())))
    {
        collectHidden(root);
        // Only clipping items cut; the screen's edge is a finding of its own.
        walk(root, 1.0, QRectF(-1e6, -1e6, 2e6, 2e6), {});
    }

    QStringList findings()
    {
        QStringList out;
        QList<TextItem> shown;
        for (TextItem& t : m_texts) {
            if (!t.visible.intersects(m_screen))
                continue; // a page beside the screen, or scrolled out of its view
            cover(t.visible, t.order);
            if (t.visible.isEmpty())
                continue; // under an opaque item
            checkFit(t, out);
            // What a clipping view cuts off is not drawn; its own finding says so.
            if (!within(t.visible, m_screen, true, true))
                out << finding(QStringLiteral("outside the screen"), t, rectText(m_screen));
            if (!checkViews(t, out))
                continue;
            shown << t;
        }
        QList<Box> buttons;
        for (Box button : qAsConst(m_buttons)) {
            cover(button.rect, button.order);
            if (!button.rect.isEmpty())
                buttons << button;
        }
        // The faded ends of wheels and lists are drawn to fade out behind what lies there.
        shown.erase(std::remove_if(shown.begin(), shown.end(), [](const TextItem& t) { return t.opacity < 0.5; }),
                    shown.end());
        for (int i = 0; i < shown.size(); ++i) {
            for (int j = i + 1; j < shown.size(); ++j)
                checkOverlap(shown[i], shown[j], out);
            for (const Box& button : qAsConst(buttons)) {
                if (isAncestor(button.item, shown[i].item))
                    continue;
                const QRectF both = shown[i].visible & button.rect;
                if (both.width() > kSlack && both.height() > kSlack)
                    out << finding(QStringLiteral("overlaps a button"), shown[i],
                                   describe(button.item) + QLatin1Char(' ') + rectText(button.rect));
            }
        }
        return out;
    }

private:
    QString finding(const QString& kind, const TextItem& t, const QString& other) const
    {
        return QStringLiteral("%1: %2: %3 \"%4\" %5 vs %6")
            .arg(m_screenName, kind, describe(t.item), t.text, rectText(t.scene), other);
    }

    // Sources that an effect draws in their place are not seen themselves.
    void collectHidden(QQuickItem* item)
    {
        if (inherits(item, "QQuickShaderEffectSource") && item->property("hideSource").toBool()) {
            if (auto* source = item->property("sourceItem").value<QQuickItem*>())
                m_hidden.insert(source);
        }
        const auto children = item->childItems();
        for (QQuickItem* child : children)
            collectHidden(child);
    }

    // Items in the order they are painted: children below z 0, the item, the others by z.
    void walk(QQuickItem* item, qreal opacity, QRectF clip, QList<View> views)
    {
        if (!item->isVisible() || m_hidden.contains(item))
            return;
        opacity *= item->opacity();
        if (opacity < 0.02)
            return;
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const bool flickable = inherits(item, "QQuickFlickable");
        const bool path = inherits(item, "QQuickPathView");
        if (item->clip() || flickable || path) {
            View view;
            view.item = item;
            view.rect = rect;
            view.clips = item->clip();
            view.path = path;
            if (path) {
                // Wheels: their items run along the path out of the wheel.
                view.scrollsVertically = true;
            } else if (flickable) {
                view.scrollsVertically = item->property("contentHeight").toReal() > item->height() + 1
                    || item->property("orientation").toInt() == Qt::Vertical;
                view.scrollsHorizontally = item->property("contentWidth").toReal() > item->width() + 1
                    || item->property("orientation").toInt() == Qt::Horizontal;
            }
            views << view;
            if (view.clips)
                clip &= rect;
        }
        QList<QQuickItem*> children = item->childItems();
        std::stable_sort(children.begin(), children.end(),
                         [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
        for (QQuickItem* child : qAsConst(children)) {
            if (child->z() < 0)
                walk(child, opacity, clip, views);
        }
        paint(item, opacity, clip, views);
        for (QQuickItem* child : qAsConst(children)) {
            if (child->z() >= 0)
                walk(child, opacity, clip, views);
        }
    }

    void paint(QQuickItem* item, qreal opacity, const QRectF& clip, const QList<View>& views)
    {
        const int order = m_order++;
        if (inherits(item, "QQuickText")) {
            TextItem t;
            t.item = item;
            t.text = item->property("text").toString().simplified();
            if (t.text.isEmpty() || item->property("color").value<QColor>().alpha() == 0)
                return;
            t.scene = item->mapRectToScene(inkRect(item, t.text));
            t.visible = t.scene & clip;
            t.order = order;
            t.views = views;
            t.delegate = delegateOf(item);
            t.opacity = opacity;
            m_texts << t;
        } else if (inherits(item, "QQuickRectangle")) {
            // A gradient (the edge shadows) replaces the colour: such a band hides nothing.
            const QVariant gradient = item->property("gradient");
            const bool hasGradient = gradient.userType() == qMetaTypeId<QJSValue>()
                ? !gradient.value<QJSValue>().isNull() && !gradient.value<QJSValue>().isUndefined()
                : gradient.value<QObject*>() != nullptr;
            const bool opaque
                = opacity > 0.99 && item->property("color").value<QColor>().alpha() == 255 && !hasGradient;
            if (opaque)
                m_covers << Box{ item, item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) & clip,
                                 order };
        } else if (item->property("buttonType").isValid()) {
            auto* icon = item->property("icon").value<QQuickItem*>();
            if (icon && icon->isVisible() && item->property("buttonType").toInt() != 0) {
                // The 72-pixel icons draw their strokes inside a margin.
                const QRectF rect
                    = icon->mapRectToScene(QRectF(0, 0, icon->width(), icon->height()).adjusted(12, 12, -12, -12))
                    & clip;
                if (!rect.isEmpty())
                    m_buttons << Box{ item, rect, order };
            }
        }
    }

    void checkFit(const TextItem& t, QStringList& out) const
    {
        QQuickItem* item = t.item;
        const bool elides = item->property("elide").toInt() != Qt::ElideNone;
        if (elides)
            return;
        const QRectF own(0, 0, item->width(), item->height());
        const QRectF laidOut = item->boundingRect();
        const QRectF drawn = inkRect(item, t.text);
        if (item->property("truncated").toBool() || !within(laidOut, own, false, true)
            || !within(drawn, own, true, false))
            out << finding(QStringLiteral("does not fit its item"), t,
                           QStringLiteral("item ") + rectText(item->mapRectToScene(own)));
    }

    // False when the text is scrolled out of its view altogether.
    bool checkViews(const TextItem& t, QStringList& out) const
    {
        for (const View& view : t.views) {
            if (view.clips && !t.scene.intersects(view.rect))
                return false;
        }
        for (int i = 0; i < t.views.size(); ++i) {
            const View& view = t.views.at(i);
            if (view.clips) {
                // What scrolls in this clip or in a view inside it is cut on purpose when it is
                // half out; anything else cut is a clipped text.
                bool vertical = false;
                bool horizontal = false;
                for (int j = i; j < t.views.size(); ++j) {
                    vertical = vertical || t.views.at(j).scrollsVertically;
                    horizontal = horizontal || t.views.at(j).scrollsHorizontally;
                }
                // Wheel items turn towards the viewer, which widens them on the screen;
                // whether their text fits the item is checked on its own.
                bool onPath = false;
                for (int j = i; j < t.views.size(); ++j)
                    onPath = onPath || t.views.at(j).path;
                if (!within(t.scene, view.rect, !vertical, !horizontal && !onPath))
                    out << finding(QStringLiteral("clipped"), t,
                                   describe(view.item) + QLatin1Char(' ') + rectText(view.rect));
            } else if (!view.path && !within(t.scene & m_screen, view.rect, true, true)) {
                // A list that does not clip draws its rows over what lies around it.
                out << finding(QStringLiteral("outside the view it scrolls in"), t,
                               describe(view.item) + QLatin1Char(' ') + rectText(view.rect));
            }
        }
        return true;
    }

    // Opaque items painted later hide the text or cut it across its whole width.
    void cover(QRectF& visible, int order) const
    {
        for (const Box& box : m_covers) {
            if (box.order <= order || visible.isEmpty())
                continue;
            const QRectF& c = box.rect;
            if (c.contains(visible)) {
                visible = QRectF();
            } else if (c.left() <= visible.left() && c.right() >= visible.right()) {
                if (c.top() <= visible.top() && c.bottom() > visible.top())
                    visible.setTop(std::min(c.bottom(), visible.bottom()));
                else if (c.bottom() >= visible.bottom() && c.top() < visible.bottom())
                    visible.setBottom(std::max(c.top(), visible.top()));
            }
        }
    }

    static QQuickItem* delegateOf(QQuickItem* item)
    {
        for (QQuickItem* p = item; p && p->parentItem(); p = p->parentItem()) {
            QQuickItem* content = p->parentItem();
            if (content->parentItem() && inherits(content->parentItem(), "QQuickItemView"))
                return p;
        }
        return nullptr;
    }

    void checkOverlap(const TextItem& a, const TextItem& b, QStringList& out) const
    {
        if (isAncestor(a.item, b.item) || isAncestor(b.item, a.item))
            return;
        // A view never lays two rows at one place: one of them is a spare row it keeps
        // without drawing it.
        if (a.delegate && b.delegate && a.delegate != b.delegate
            && a.delegate->parentItem() == b.delegate->parentItem()) {
            const QRectF ra = a.delegate->mapRectToScene(QRectF(0, 0, a.delegate->width(), a.delegate->height()));
            const QRectF rb = b.delegate->mapRectToScene(QRectF(0, 0, b.delegate->width(), b.delegate->height()));
            const QRectF both = ra & rb;
            if (both.height() > 0.5 * std::min(ra.height(), rb.height()))
                return;
        }
        // Descenders may touch the capitals of the line below.
        const QRectF both = a.visible & b.visible;
        if (both.width() <= kSlack || both.height() <= 2 * kSlack)
            return;
        QString kind = QStringLiteral("overlaps another text");
        const qreal area = both.width() * both.height();
        if (a.text == b.text && area > 0.5 * a.visible.width() * a.visible.height())
            kind = QStringLiteral("drawn twice");
        else if (describe(a.item).contains(QLatin1String("Title")) && describe(b.item).contains(QLatin1String("Title")))
            kind = QStringLiteral("two titles at one place");
        out << finding(kind, a,
                       describe(b.item) + QStringLiteral(" \"") + b.text + QStringLiteral("\" ") + rectText(b.scene));
    }

    QString m_screenName;
    QRectF m_screen;
    QSet<QQuickItem*> m_hidden;
    int m_order = 0;
    QList<TextItem> m_texts;
    QList<Box> m_covers;
    QList<Box> m_buttons;
};

} // namespace

QStringList LayoutCheck::rawFindings(QQuickItem* root, const QString& screen) const
{
    if (!root)
        return { QStringLiteral("%1: no item to check").arg(screen) };
    return Walker(root, screen).findings();
}

QStringList LayoutCheck::findings(QQuickItem* root, const QString& screen) const
{
    QStringList out;
    const QStringList all = rawFindings(root, screen);
    for (const QString& line : all) {
        bool excepted = false;
        for (const Exception& e : kExceptions) {
            if (QRegularExpression(QString::fromLatin1(e.screen)).match(screen).hasMatch()
                && QRegularExpression(QString::fromLatin1(e.finding)).match(line).hasMatch()) {
                excepted = true;
                break;
            }
        }
        if (!excepted)
            out << line;
    }
    return out;
}

QVariantList LayoutCheck::notificationTable() const
{
    QList<const ZyrSqliteTypes::SqliteNotificationDefinition*> rows;
    for (int type = 1; type < ZyrSqliteTypes::SqliteNotificationType_LAST; ++type) {
        if (const auto* row = ZyrSqliteTypes::notificationDefinition(type))
            rows << row;
    }
    const auto length = [](const ZyrSqliteTypes::SqliteNotificationDefinition* row) {
        return row->description.size() + row->longInfo.size();
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const auto* a, const auto* b) { return length(a) > length(b); });
    QVariantList out;
    for (const auto* row : qAsConst(rows)) {
        out << QVariantMap{ { QStringLiteral("typeId"), row->id },
                            { QStringLiteral("name"), row->name },
                            { QStringLiteral("classId"), row->classId },
                            { QStringLiteral("recoverable"),
                              (row->flags & ZyrSqliteTypes::NotificationFlag_RECOVERABLE) != 0 },
                            { QStringLiteral("shortText"), row->shortInfo },
                            { QStringLiteral("longText"), row->longInfo },
                            { QStringLiteral("description"), row->description } };
    }
    return out;
}
