#include "LayoutFindings.h"

#include <QColor>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QRawFont>
#include <QJSValue>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>

#include <algorithm>
#include <cmath>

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
    { "^settings-temperature$", "more follows without a cue: MenuPage.qml:idList",
      "a page of three rows neither scrolls nor carries the shadows; its third row runs out at the bottom" },
};

// Less than this many pixels of a text past an edge or over another item is the font's
// side bearing, not a fault.
constexpr qreal kSlack = 2.0;
// An opaque rectangle no larger than this both ways is a mark (a bar, a dot), not a surface.
constexpr qreal kMarkSize = 40.0;
// The square of a corner button, in the screen's corners.
constexpr qreal kCornerSize = 72.0;
// The glyphs keep this far from the screen's edges: a bezel and the value strips at the
// edges must not eat the last letter.
constexpr qreal kEdgeMargin = 10.0;

struct View
{
    QQuickItem* item = nullptr;
    QRectF rect;
    bool clips = false;
    bool scrollsVertically = false;
    bool scrollsHorizontally = false;
    bool path = false;
    bool itemView = false;
    bool atRest = true;
    bool atStart = true; // nothing lies above what it shows
    bool atEnd = true;   // nothing lies below
    bool paged = false;  // moves one page at a time and holds it in place
    int order = 0;
};

struct TextItem
{
    QQuickItem* item = nullptr;
    QRectF scene;        // what the text draws, in scene coordinates
    QRectF visible;      // the part left by clipping views and opaque items painted above it
    QList<QRectF> lines; // the glyphs of each line, in scene coordinates
    QRectF clip;
    bool wordBroken = false;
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
    bool card = false; // an opaque surface that is not the black background
    bool fade = false; // the solid end of a fade
    QColor color = Qt::black;
    qreal opacity = 1.0;
};

// An image as drawn: the part of its picture that is not transparent, in scene coordinates.
struct Icon
{
    QQuickItem* item = nullptr;
    QRectF ink;
    QRectF clip;
    int order = 0;
    QList<View> views;
};

// The part of a picture that is not transparent, as fractions of its size: the icons carry
// wide transparent margins that cover nothing.
QRectF opaqueFraction(const QUrl& url)
{
    static QHash<QUrl, QRectF> cache;
    const auto found = cache.constFind(url);
    if (found != cache.constEnd())
        return *found;
    QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    if (url.scheme() == QLatin1String("qrc"))
        path = QLatin1Char(':') + url.path();
    QImage image;
    if (!path.isEmpty())
        image.load(path);
    QRectF out;
    if (!image.isNull()) {
        image = image.convertToFormat(QImage::Format_ARGB32);
        int left = image.width(), right = -1, top = image.height(), bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(line[x]) > 64) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        if (right >= left)
            out = QRectF(qreal(left) / image.width(), qreal(top) / image.height(),
                         qreal(right + 1 - left) / image.width(), qreal(bottom + 1 - top) / image.height());
    }
    cache.insert(url, out);
    return out;
}

// A rectangle's gradient, if it has one, with its stops by position.
struct GradientStops
{
    bool vertical = true;
    QList<QPair<qreal, QColor>> stops;
};

GradientStops gradientStops(QQuickItem* rectangle)
{
    auto* gradient = rectangle->property("gradient").value<QJSValue>().toQObject();
    if (!gradient)
        gradient = rectangle->property("gradient").value<QObject*>();
    if (!gradient)
        return {};
    GradientStops out;
    out.vertical = gradient->property("orientation").toInt() == Qt::Vertical;
    QQmlListReference list(gradient, "stops");
    for (int i = 0; i < list.count(); ++i) {
        QObject* stop = list.at(i);
        out.stops << qMakePair(stop->property("position").toReal(), stop->property("color").value<QColor>());
    }
    std::stable_sort(out.stops.begin(), out.stops.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// How dark a gradient band is at a point: the alpha of its colour there, 0 where it is clear.
qreal fadeAlphaAt(QQuickItem* rectangle, const QRectF& rect, const QPointF& at)
{
    const GradientStops gradient = gradientStops(rectangle);
    const auto& stops = gradient.stops;
    if (stops.isEmpty() || !rect.contains(at))
        return 0;
    const qreal f = gradient.vertical ? (at.y() - rect.top()) / rect.height() : (at.x() - rect.left()) / rect.width();
    if (f <= stops.first().first)
        return stops.first().second.alphaF();
    for (int i = 1; i < stops.size(); ++i) {
        if (f <= stops.at(i).first) {
            const qreal span = stops.at(i).first - stops.at(i - 1).first;
            const qreal t = span > 0 ? (f - stops.at(i - 1).first) / span : 1.0;
            return stops.at(i - 1).second.alphaF()
                + t * (stops.at(i).second.alphaF() - stops.at(i - 1).second.alphaF());
        }
    }
    return stops.last().second.alphaF();
}

// Relative luminance of a colour as contrast ratios take it.
qreal luminance(const QColor& c)
{
    const auto channel = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

qreal contrast(const QColor& a, const QColor& b)
{
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A gradient whose stops are all opaque is a surface (a colour pattern), not a fade: it is
// taken as bands of its colours, each as light as its middle.
QList<QPair<QRectF, QColor>> opaqueGradientBands(QQuickItem* rectangle, const QRectF& rect)
{
    const GradientStops gradient = gradientStops(rectangle);
    const auto& stops = gradient.stops;
    if (stops.isEmpty()
        || std::any_of(stops.cbegin(), stops.cend(), [](const auto& stop) { return stop.second.alpha() != 255; }))
        return {};
    const auto colorAt = [&](qreal at) {
        if (at <= stops.first().first)
            return stops.first().second;
        for (int i = 1; i < stops.size(); ++i) {
            if (at <= stops.at(i).first) {
                const qreal span = stops.at(i).first - stops.at(i - 1).first;
                const qreal f = span > 0 ? (at - stops.at(i - 1).first) / span : 1.0;
                const QColor& a = stops.at(i - 1).second;
                const QColor& b = stops.at(i).second;
                return QColor::fromRgbF(a.redF() + f * (b.redF() - a.redF()),
                                        a.greenF() + f * (b.greenF() - a.greenF()),
                                        a.blueF() + f * (b.blueF() - a.blueF()));
            }
        }
        return stops.last().second;
    };
    const bool vertical = gradient.vertical;
    constexpr int kBands = 10;
    QList<QPair<QRectF, QColor>> bands;
    for (int i = 0; i < kBands; ++i) {
        const QRectF band = vertical
            ? QRectF(rect.left(), rect.top() + i * rect.height() / kBands, rect.width(), rect.height() / kBands)
            : QRectF(rect.left() + i * rect.width() / kBands, rect.top(), rect.width() / kBands, rect.height());
        bands << qMakePair(band, colorAt((i + 0.5) / kBands));
    }
    return bands;
}

// The part of a gradient band that is solid: the stops from one end on that are opaque. A
// shadow that is black all through the title band hides what passes under the title.
QRectF solidPart(QQuickItem* rectangle, const QRectF& rect)
{
    const GradientStops gradient = gradientStops(rectangle);
    const auto& stops = gradient.stops;
    if (stops.isEmpty())
        return {};
    const bool vertical = gradient.vertical;
    const auto solidFrom = [&](auto begin, auto end) {
        qreal reach = -1;
        for (auto it = begin; it != end && it->second.alpha() == 255; ++it)
            reach = it->first;
        return reach;
    };
    const qreal fromStart = stops.first().first <= 0.0 ? solidFrom(stops.cbegin(), stops.cend()) : -1;
    const qreal fromEnd = stops.last().first >= 1.0 ? solidFrom(stops.crbegin(), stops.crend()) : -1;
    const qreal length = vertical ? rect.height() : rect.width();
    if (fromStart > 0)
        return vertical ? QRectF(rect.left(), rect.top(), rect.width(), fromStart * length)
                        : QRectF(rect.left(), rect.top(), fromStart * length, rect.height());
    if (fromEnd >= 0 && fromEnd < 1)
        return vertical ? QRectF(rect.left(), rect.top() + fromEnd * length, rect.width(), (1 - fromEnd) * length)
                        : QRectF(rect.left() + fromEnd * length, rect.top(), (1 - fromEnd) * length, rect.height());
    return {};
}

bool isTitle(QQuickItem* item)
{
    QQmlContext* context = qmlContext(item);
    return item->objectName() == QLatin1String("title")
        || (context && context->baseUrl().fileName() == QLatin1String("ZyrTitle.qml"));
}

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

struct Ink
{
    QList<QRectF> lines;     // what each line draws, in item coordinates
    bool wordBroken = false; // a line ends inside a word
};

// The text as the item lays it out: rich text reduced to its characters, line breaks as
// the layout takes them.
QString laidOutText(QQuickItem* item)
{
    QString text = item->property("text").toString();
    const int format = item->property("textFormat").toInt();
    if (format == Qt::RichText || format == 3 /* StyledText */
        || (format == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument document;
        document.setHtml(text);
        text = document.toPlainText();
    }
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

QFont drawnFont(QQuickItem* item)
{
    QFont font = item->property("font").value<QFont>();
    const QJSValue info = item->property("fontInfo").value<QJSValue>();
    if (info.hasProperty(QStringLiteral("pixelSize")) && info.property(QStringLiteral("pixelSize")).toInt() > 0)
        font.setPixelSize(info.property(QStringLiteral("pixelSize")).toInt());
    return font;
}

// The glyphs of each line in item coordinates: the text is laid out again with the item's
// font, width and wrapping, each line placed by the item's alignment and its baseline, and
// measured by the bounding boxes of its glyphs. The line boxes of large digits reach far
// above and below them, and side bearings reach past the advance.
Ink inkOf(QQuickItem* item)
{
    Ink ink;
    const QRectF laidOut = item->boundingRect();
    const QFont font = drawnFont(item);
    const QFontMetricsF metrics(font);
    const int lineCount = std::max(1, item->property("lineCount").toInt());
    const bool elided = item->property("elide").toInt() != Qt::ElideNone && item->property("truncated").toBool();
    const QString text = laidOutText(item);

    const qreal padLeft = item->property("leftPadding").toReal();
    const qreal room = item->width() - padLeft - item->property("rightPadding").toReal();
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(static_cast<QTextOption::WrapMode>(item->property("wrapMode").toInt()));
    layout.setTextOption(option);
    const bool wraps = option.wrapMode() != QTextOption::NoWrap;
    layout.beginLayout();
    QList<QTextLine> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(wraps ? room : 1e6);
        lines << line;
    }
    layout.endLayout();

    if (elided || lines.size() != lineCount) {
        // Eliding or a limit of lines changes the text drawn: its laid-out box stands for it.
        const qreal top = item->baselineOffset() - metrics.capHeight();
        ink.lines << QRectF(laidOut.left(), top, laidOut.width(), laidOut.bottom() - top);
        return ink;
    }
    const int align = item->property("effectiveHorizontalAlignment").toInt();
    // Lines of one font are equally high: the laid-out box gives the step from baseline to baseline.
    const qreal step = laidOut.height() / lineCount;
    for (int i = 0; i < lines.size(); ++i) {
        const QTextLine& line = lines.at(i);
        // The glyphs as placed, letter spacing included, by their own ink.
        QRectF tight;
        const auto runs = line.glyphRuns();
        for (const QGlyphRun& run : runs) {
            const QRawFont raw = run.rawFont();
            const QVector<quint32> glyphs = run.glyphIndexes();
            const QVector<QPointF> positions = run.positions();
            for (int g = 0; g < glyphs.size(); ++g) {
                const QRectF box = raw.boundingRect(glyphs.at(g))
                                       .translated(positions.at(g) - QPointF(line.x(), line.y() + line.ascent()));
                if (!box.isEmpty())
                    tight = tight.isNull() ? box : tight.united(box);
            }
        }
        if (tight.isEmpty())
            continue;
        const qreal width = line.naturalTextWidth();
        qreal x = padLeft - line.x();
        if (align & Qt::AlignRight)
            x += room - width;
        else if (align & Qt::AlignHCenter)
            x += (room - width) / 2;
        const qreal baseline = item->baselineOffset() + i * step;
        ink.lines << tight.translated(x, baseline);
        if (i + 1 < lines.size()) {
            const QChar last = text.at(line.textStart() + line.textLength() - 1);
            const QChar next = text.at(lines.at(i + 1).textStart());
            ink.wordBroken = ink.wordBroken || (last.isLetterOrNumber() && next.isLetterOrNumber());
        }
    }
    if (ink.lines.isEmpty())
        ink.lines << laidOut;
    return ink;
}

QRectF unite(const QList<QRectF>& rects)
{
    QRectF all;
    for (const QRectF& r : rects)
        all = all.isNull() ? r : all.united(r);
    return all;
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
            checkCoveredLines(t, out);
            checkFit(t, out);
            // What a clipping view cuts off is not drawn; its own finding says so.
            if (!within(t.visible, m_screen, true, true))
                out << finding(QStringLiteral("outside the screen"), t, rectText(m_screen));
            else
                checkEdgeMargin(t, out);
            if (t.wordBroken)
                out << finding(QStringLiteral("a word broken across lines"), t, QString());
            if (laidOutText(t.item).split(QChar::LineSeparator).contains(QLatin1String("UNDEF")))
                out << finding(QStringLiteral("placeholder text"), t, QString());
            if (!checkViews(t, out))
                continue;
            checkFades(t, out);
            checkVeils(t, out);
            checkContrast(t, out);
            shown << t;
        }
        checkUnderTitles(shown, out);
        out << m_cornerBars;
        checkScrollCues(out);
        checkHiddenBelowAnswers(out);
        QList<Box> buttons;
        for (Box button : qAsConst(m_buttons)) {
            cover(button.rect, button.order);
            if (button.rect.isEmpty())
                continue;
            buttons << button;
            for (const Box& card : qAsConst(m_covers)) {
                const QRectF both = card.rect & button.rect;
                if (card.card && card.order < button.order && !isAncestor(card.item, button.item)
                    && !isAncestor(button.item, card.item) && both.width() > kSlack && both.height() > kSlack)
                    out << QStringLiteral("%1: button over a card: %2 %3 vs %4 %5")
                               .arg(m_screenName, describe(button.item), rectText(button.rect), describe(card.item),
                                    rectText(card.rect));
            }
        }
        checkIcons(shown, buttons, out);
        checkSiblingSizes(shown, out);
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
    // Texts of one kind side by side (the rows of one list, the cells of one page) that
    // shrink to fit each take their own size: a value at half the size of the one above it
    // reads as another kind of text. They take one size, the smallest any of them needs.
    void checkSiblingSizes(const QList<TextItem>& shown, QStringList& out) const
    {
        QHash<QString, QList<const TextItem*>> kinds;
        for (const TextItem& t : shown) {
            if (t.item->property("fontSizeMode").toInt() == 0 || t.opacity < 0.5)
                continue;
            QQmlContext* context = qmlContext(t.item);
            const QString name = context ? context->nameForObject(t.item) : QString();
            const QString file = context ? context->baseUrl().toString() : QString();
            if (name.isEmpty())
                continue;
            const QQuickItem* view = t.views.isEmpty() ? nullptr : t.views.last().item;
            kinds[file + QLatin1Char('#') + name + QLatin1Char('@')
                  + QString::number(reinterpret_cast<quintptr>(view), 16)]
                << &t;
        }
        for (auto it = kinds.cbegin(); it != kinds.cend(); ++it) {
            const auto& texts = it.value();
            if (texts.size() < 2)
                continue;
            const auto size = [](const TextItem* t) { return drawnFont(t->item).pixelSize(); };
            const auto [small, large] = std::minmax_element(
                texts.cbegin(), texts.cend(), [&](const TextItem* a, const TextItem* b) { return size(a) < size(b); });
            if (size(*large) - size(*small) > 2)
                out << finding(QStringLiteral("siblings shrunk to different sizes"), **small,
                               QStringLiteral("%1 px beside %2 px: ").arg(size(*small)).arg(size(*large))
                                   + describe((*large)->item) + QStringLiteral(" \"") + (*large)->text
                                   + QStringLiteral("\""));
        }
    }

    QString iconText(const Icon& icon) const
    {
        return describe(icon.item) + QStringLiteral(" [") + icon.item->property("source").toUrl().fileName()
            + QStringLiteral("] ") + rectText(icon.ink);
    }

    // Icons and pictures keep to the screen and clear of the buttons, the texts and each
    // other, as texts do: a picture drawn through another reads as neither.
    void checkIcons(const QList<TextItem>& shown, const QList<Box>& buttons, QStringList& out) const
    {
        QList<Icon> icons;
        for (Icon icon : m_icons) {
            QRectF seen = icon.ink & icon.clip;
            if (!seen.intersects(m_screen))
                continue; // a page beside the screen
            cover(seen, icon.order);
            if (seen.width() <= kSlack || seen.height() <= kSlack)
                continue;
            bool vertical = false;
            bool horizontal = false;
            for (const View& view : icon.views) {
                vertical = vertical || view.scrollsVertically || view.path;
                horizontal = horizontal || view.scrollsHorizontally;
            }
            if (!within(seen, m_screen, !vertical, !horizontal))
                out << QStringLiteral("%1: icon cut by the screen's edge: %2 vs %3")
                           .arg(m_screenName, iconText(icon), rectText(m_screen));
            checkCoveredIcon(icon, seen, vertical || horizontal, out);
            icon.ink = seen;
            icons << icon;
        }
        const auto related = [](QQuickItem* a, QQuickItem* b) { return isAncestor(a, b) || isAncestor(b, a); };
        const auto crosses = [](const QRectF& a, const QRectF& b) {
            const QRectF both = a & b;
            return both.width() > kSlack && both.height() > kSlack;
        };
        // A button's own icon is the button: what lies on it is found as lying on the button.
        const auto ofButton = [&buttons, related](const Icon& icon) {
            return std::any_of(buttons.cbegin(), buttons.cend(),
                               [&](const Box& button) { return related(button.item, icon.item); });
        };
        for (int i = 0; i < icons.size(); ++i) {
            const Icon& icon = icons.at(i);
            if (ofButton(icon))
                continue;
            // A wheel turns its items out through the shadow at its ends, under what lies there.
            bool onPath = false;
            for (const View& view : icon.views)
                onPath = onPath || view.path;
            const auto fadedThere = [&](const QRectF& both) {
                return onPath && std::any_of(m_fades.cbegin(), m_fades.cend(), [&](const Box& fade) {
                           return fade.order > icon.order && fade.rect.contains(both);
                       });
            };
            for (const Box& button : buttons) {
                if (crosses(icon.ink, button.rect) && !fadedThere(icon.ink & button.rect))
                    out << QStringLiteral("%1: icon overlaps a button: %2 vs %3 %4")
                               .arg(m_screenName, iconText(icon), describe(button.item), rectText(button.rect));
            }
            for (const TextItem& t : shown) {
                if (t.opacity < 0.5 || related(t.item, icon.item))
                    continue;
                for (const QRectF& line : t.lines) {
                    if (crosses(icon.ink, line & t.visible)) {
                        out << QStringLiteral("%1: icon overlaps a text: %2 vs %3 \"%4\" %5")
                                   .arg(m_screenName, iconText(icon), describe(t.item), t.text, rectText(line));
                        break;
                    }
                }
            }
            // Marks (small bars and dots in a colour) drawn through a picture.
            for (const Box& mark : m_covers) {
                if (mark.rect.width() <= kMarkSize && mark.rect.height() <= kMarkSize && mark.color.lightness() > 64
                    && !related(mark.item, icon.item) && crosses(icon.ink, mark.rect)) {
                    out << QStringLiteral("%1: icon overlaps a mark: %2 vs %3 %4")
                               .arg(m_screenName, iconText(icon), describe(mark.item), rectText(mark.rect));
                    break;
                }
            }
            for (int j = i + 1; j < icons.size(); ++j) {
                const Icon& other = icons.at(j);
                if (!ofButton(other) && !related(icon.item, other.item) && crosses(icon.ink, other.ink))
                    out << QStringLiteral("%1: icons overlap: %2 vs %3")
                               .arg(m_screenName, iconText(icon), iconText(other));
            }
        }
    }

    // An opaque item painted above a picture hides it whole or not at all, as it does a
    // text: the part left reads as another picture. Pictures of a view pass out through the
    // solid end of its fade; marks drawn through a picture are found on their own.
    void checkCoveredIcon(const Icon& icon, const QRectF& seen, bool scrolls, QStringList& out) const
    {
        for (const Box& box : m_covers) {
            const QRectF both = seen & box.rect;
            if (box.order <= icon.order || (box.fade && scrolls) || both.width() <= kSlack || both.height() <= kSlack
                || isAncestor(box.item, icon.item) || (box.rect.width() <= kMarkSize && box.rect.height() <= kMarkSize))
                continue;
            out << QStringLiteral("%1: icon partly under an opaque item: %2 vs %3 %4")
                       .arg(m_screenName, iconText(icon), describe(box.item), rectText(box.rect));
            return;
        }
    }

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
            view.itemView = inherits(item, "QQuickItemView");
            view.order = m_order;
            if (flickable) {
                view.atRest = !item->property("moving").toBool();
                view.atStart = item->property("atYBeginning").toBool();
                view.atEnd = item->property("atYEnd").toBool();
                view.paged = view.itemView && item->property("highlightRangeMode").toInt() == 2;
            }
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
            if (flickable && view.scrollsVertically && !view.paged)
                m_scrollers << view;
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
        if (inherits(item, "QQuickScrollBar")) {
            // A bar drawn while the view rests says that the view scrolls, at both ends.
            auto* bar = item->property("contentItem").value<QQuickItem*>();
            if (!views.isEmpty() && bar && bar->isVisible() && opacity * bar->opacity() > 0.3
                && item->property("orientation").toInt() == Qt::Vertical && item->property("size").toReal() < 1.0) {
                m_scrollBars << views.last().item;
                // Its track, where the handle runs, keeps out of the screen's rounded top-right
                // corner, the corner button's place.
                const QRectF track = item->mapRectToScene(QRectF(
                    0, item->property("topPadding").toReal(), item->width(),
                    item->height() - item->property("topPadding").toReal() - item->property("bottomPadding").toReal()));
                if (track.top() < m_screen.top() + kCornerSize - kSlack
                    && track.right() > m_screen.right() - kCornerSize)
                    m_cornerBars << QStringLiteral("%1: scroll bar in the screen's top-right corner: %2 %3")
                                        .arg(m_screenName, describe(item), rectText(track));
            }
            return;
        }
        if (inherits(item, "QQuickText")) {
            TextItem t;
            t.item = item;
            t.text = item->property("text").toString().simplified();
            if (t.text.isEmpty() || item->property("color").value<QColor>().alpha() == 0)
                return;
            const Ink ink = inkOf(item);
            for (const QRectF& line : ink.lines)
                t.lines << item->mapRectToScene(line);
            t.wordBroken = ink.wordBroken;
            t.scene = unite(t.lines);
            t.clip = clip;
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
            const QColor color = item->property("color").value<QColor>();
            const bool opaque = opacity > 0.99 && color.alpha() == 255 && !hasGradient;
            const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) & clip;
            const auto bands
                = hasGradient && opacity > 0.99 ? opaqueGradientBands(item, rect) : QList<QPair<QRectF, QColor>>();
            if (opaque)
                m_covers << Box{ item, rect, order, color.lightness() > 128, false, color };
            else if (!bands.isEmpty()) {
                for (const auto& band : bands)
                    m_covers << Box{
                        item, band.first & clip, order, band.second.lightness() > 128, false, band.second
                    };
            } else if (!hasGradient && opacity * color.alphaF() > 0.2 && item->property("radius").toReal() < 1
                       && !rect.isEmpty()) // a strip; the round finger of the tutorials points
                m_veils << Box{ item, rect, order };
            else if (hasGradient && opacity > 0.5) {
                m_fades << Box{ item, rect, order, false, false, Qt::black, opacity };
                const QRectF solid = solidPart(item, rect);
                if (opacity > 0.99 && !solid.isEmpty())
                    m_covers << Box{ item, solid & clip, order, false, true };
            }
        } else if (inherits(item, "QQuickImageBase")) {
            // Only a picture that has loaded has a file to look at.
            if (opacity < 0.5 || item->property("status").toInt() != 1 /* Ready */)
                return;
            const QRectF fraction = opaqueFraction(item->property("source").toUrl());
            if (fraction.isEmpty())
                return;
            // The picture as painted: stretched over the item, or at its painted size in the middle.
            QSizeF painted(item->property("paintedWidth").toReal(), item->property("paintedHeight").toReal());
            if (item->property("fillMode").toInt() == 0 /* Stretch */ || painted.isEmpty())
                painted = item->size();
            const QRectF box((item->width() - painted.width()) / 2, (item->height() - painted.height()) / 2,
                             painted.width(), painted.height());
            QRectF ink(box.left() + fraction.left() * box.width(), box.top() + fraction.top() * box.height(),
                       fraction.width() * box.width(), fraction.height() * box.height());
            if (item->property("mirror").toBool())
                ink.moveLeft(box.left() + box.right() - ink.right());
            m_icons << Icon{ item, item->mapRectToScene(ink), clip, order, views };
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

    // An opaque item painted above a line (a band, a button, a card) hides it whole, as a
    // row scrolled under a header, or not at all: a line cut by it reads as another text.
    // Rows of a view pass out through the solid end of its fade; a rule a few pixels high
    // under a line only crosses its descenders.
    void checkCoveredLines(const TextItem& t, QStringList& out) const
    {
        bool scrolls = false;
        for (const View& view : t.views)
            scrolls = scrolls || view.scrollsVertically || view.scrollsHorizontally || view.path;
        for (const QRectF& line : t.lines) {
            QRectF rest = line & t.clip & m_screen;
            const Box* cut = nullptr;
            for (const Box& box : m_covers) {
                const QRectF both = rest & box.rect;
                if (box.order <= t.order || (box.fade && scrolls) || both.width() <= kSlack
                    || both.height() <= 2 * kSlack)
                    continue;
                if (within(rest, box.rect, true, true)) {
                    rest = QRectF();
                    break;
                }
                cut = cut ? cut : &box;
                // A band across the whole line shortens what is left for the next one to hide.
                if (box.rect.left() <= rest.left() + kSlack && box.rect.right() >= rest.right() - kSlack) {
                    if (box.rect.top() <= rest.top() + kSlack)
                        rest.setTop(std::min(box.rect.bottom(), rest.bottom()));
                    else if (box.rect.bottom() >= rest.bottom() - kSlack)
                        rest.setBottom(std::max(box.rect.top(), rest.top()));
                }
            }
            if (cut && rest.width() > kSlack && rest.height() > kSlack) {
                out << finding(QStringLiteral("partly under an opaque item"), t,
                               describe(cut->item) + QLatin1Char(' ') + rectText(cut->rect));
                return;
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
        const QRectF drawn = item->mapRectFromScene(t.scene);
        if (item->property("truncated").toBool() || !within(laidOut, own, false, true)
            || !within(drawn, own, true, false))
            out << finding(QStringLiteral("does not fit its item"), t,
                           QStringLiteral("item ") + rectText(item->mapRectToScene(own)));
    }

    // Each line keeps its margin from the screen's edges, but for the edges a view scrolls
    // its rows out through.
    void checkEdgeMargin(const TextItem& t, QStringList& out) const
    {
        bool vertical = false;
        bool horizontal = false;
        for (const View& view : t.views) {
            vertical = vertical || view.scrollsVertically;
            horizontal = horizontal || view.scrollsHorizontally;
        }
        const QRectF inner = m_screen.adjusted(kEdgeMargin, kEdgeMargin, -kEdgeMargin, -kEdgeMargin);
        for (const QRectF& line : t.lines) {
            const QRectF drawn = line & t.clip & m_screen;
            if (drawn.isEmpty())
                continue;
            // Cut by the screen or by a view: the rows of a scrolling view pass out that way.
            const bool cutVertically = drawn.height() < line.height() - kSlack;
            const bool cutHorizontally = drawn.width() < line.width() - kSlack;
            if ((vertical && cutVertically) || (horizontal && cutHorizontally))
                continue;
            // A row fading out at the end of a scrolling view is not there to be read.
            if ((vertical || horizontal) && underFade(t, line))
                continue;
            if (!within(drawn, inner, !vertical || !cutVertically, !horizontal || !cutHorizontally)) {
                out << finding(QStringLiteral("glyphs at the screen's edge"), t, rectText(line));
                return;
            }
        }
    }

    bool underFade(const TextItem& t, const QRectF& line) const
    {
        for (const Box& fade : m_fades) {
            if (fade.order > t.order && (fade.rect & line).height() > kSlack)
                return true;
        }
        return false;
    }

    // A scrolling text at rest shows whole lines: a line cut by the view's edge reads as
    // another text.
    void checkLinesAtRest(const TextItem& t, const View& view, QStringList& out) const
    {
        if (!view.clips || view.path || view.itemView || !view.scrollsVertically || !view.atRest)
            return;
        for (const QRectF& line : t.lines) {
            const QRectF both = line & view.rect;
            if (both.height() > kSlack && both.height() < line.height() - kSlack) {
                out << finding(QStringLiteral("line cut by its view at rest"), t,
                               describe(view.item) + QLatin1Char(' ') + rectText(view.rect));
                return;
            }
        }
    }

    // A fade says that more follows: over the first or last row of a view that cannot move
    // further it only makes the row look disabled.
    void checkFades(const TextItem& t, QStringList& out) const
    {
        for (const View& view : t.views) {
            if (!view.scrollsVertically || view.path || view.paged)
                continue;
            for (const Box& fade : m_fades) {
                if (fade.order < t.order || isAncestor(view.item, fade.item))
                    continue;
                const bool top = fade.rect.center().y() < view.rect.center().y();
                if (!(top ? view.atStart : view.atEnd)) {
                    checkLineInFade(t, view, fade, out);
                    continue;
                }
                // The dark part of the band: the 60 % next to the border.
                const QRectF dark = top ? fade.rect.adjusted(0, 0, 0, -0.4 * fade.rect.height())
                                        : fade.rect.adjusted(0, 0.4 * fade.rect.height(), 0, 0);
                for (const QRectF& line : t.lines) {
                    const QRectF both = line & t.clip & dark;
                    if (both.width() > kSlack && both.height() > 0.5 * line.height()) {
                        out << finding(top ? QStringLiteral("faded though nothing lies above")
                                           : QStringLiteral("faded though nothing follows"),
                                       t, describe(fade.item) + QLatin1Char(' ') + rectText(fade.rect));
                        return;
                    }
                }
            }
        }
    }

    // A half-transparent strip dims what lies under it: over a whole line that is meant, over
    // the end of a line it eats letters.
    void checkVeils(const TextItem& t, QStringList& out) const
    {
        for (const Box& veil : m_veils) {
            if (veil.order < t.order)
                continue;
            for (const QRectF& line : t.lines) {
                const QRectF both = line & t.clip & veil.rect;
                const bool wholeWidth
                    = veil.rect.left() <= line.left() + kSlack && veil.rect.right() >= line.right() - kSlack;
                if (both.width() > kSlack && both.height() > 0.5 * line.height() && !wholeWidth) {
                    out << finding(QStringLiteral("partly under a half-transparent strip"), t,
                                   describe(veil.item) + QLatin1Char(' ') + rectText(veil.rect));
                    return;
                }
            }
        }
    }

    // A text on a surface of nearly its own brightness cannot be read: the surface painted
    // last below the middle of its first line is what it stands on.
    void checkContrast(const TextItem& t, QStringList& out) const
    {
        if (t.opacity < 0.5 || t.lines.isEmpty())
            return;
        const QRectF line = t.lines.first() & t.clip;
        if (line.isEmpty())
            return;
        const Box* below = nullptr;
        for (const Box& box : m_covers) {
            if (box.order < t.order && box.rect.contains(line.center()) && (!below || box.order > below->order))
                below = &box;
        }
        const QColor color = t.item->property("color").value<QColor>();
        if (below && contrast(color, below->color) < 3.0) {
            out << finding(QStringLiteral("too little contrast with what lies under it"), t,
                           describe(below->item) + QLatin1Char(' ') + rectText(below->rect));
            return;
        }
        checkDimmedContrast(t, color, below ? below->color : QColor(Qt::black), out);
    }

    // A shadow painted over a line darkens the line and what it stands on alike. A line that
    // runs out at its view's edge or lies in a moving view is on its way out; a whole line at
    // rest is there to be read.
    void checkDimmedContrast(const TextItem& t, const QColor& color, const QColor& ground, QStringList& out) const
    {
        if (contrast(color, ground) < 3.0)
            return; // too faint already, or on a ground this check does not know
        // The neighbours of a carousel that holds one page in place are a glimpse of what
        // follows, faded on purpose.
        for (const View& view : t.views) {
            if (!view.atRest || view.paged || view.path)
                return;
        }
        for (const QRectF& line : t.lines) {
            const QRectF shown = line & t.clip & m_screen;
            if (shown.height() < line.height() - kSlack || shown.width() < line.width() - kSlack)
                continue;
            qreal clear = 1.0;
            const Box* darkest = nullptr;
            qreal darkestAlpha = 0;
            for (const Box& fade : m_fades) {
                // A shadow at the screen's edge fades rows out where the screen ends; one that
                // ends above free screen darkens a row that the free band could show whole.
                if (fade.order < t.order || !insideScreen(fade))
                    continue;
                const qreal alpha = fade.opacity * fadeAlphaAt(fade.item, fade.rect, shown.center());
                clear *= 1.0 - alpha;
                if (alpha > darkestAlpha) {
                    darkestAlpha = alpha;
                    darkest = &fade;
                }
            }
            if (!darkest)
                continue;
            const auto dim = [clear](const QColor& c) {
                return QColor::fromRgbF(c.redF() * clear, c.greenF() * clear, c.blueF() * clear);
            };
            const qreal ratio = contrast(dim(color), dim(ground));
            if (ratio < 3.0) {
                out << finding(QStringLiteral("too little contrast with what lies under it"), t,
                               QStringLiteral("the shadow ") + describe(darkest->item) + QLatin1Char(' ')
                                   + rectText(darkest->rect)
                                   + QStringLiteral(" dims it to %1:1").arg(ratio, 0, 'f', 1));
                return;
            }
        }
    }

    // Where a text area at rest goes on beyond its edge, the fade there tells so. When the
    // last line shown lies mostly in the fade and the text that follows lies wholly beyond
    // the edge, nothing of it shows: the fade only dims that line. Below whole lines clear
    // of the fade, the dimmed line is the list fading out, the cue itself.
    void checkLineInFade(const TextItem& t, const View& view, const Box& fade, QStringList& out) const
    {
        if (!view.clips || view.itemView || view.path || !view.atRest)
            return;
        const bool top = fade.rect.center().y() < view.rect.center().y();
        for (const QRectF& line : t.lines) {
            const QRectF shown = line & t.clip;
            const QRectF faded = shown & fade.rect;
            if (faded.width() <= kSlack || shown.height() < line.height() - kSlack
                || faded.height() < 0.5 * line.height())
                continue;
            bool seenBeyond = false;
            bool textBeyond = false;
            bool clearLine = false;
            for (const TextItem& other : m_texts) {
                if (!isAncestor(view.item, other.item))
                    continue;
                for (const QRectF& next : other.lines) {
                    const QRectF seen = next & other.clip;
                    clearLine = clearLine
                        || (other.item != t.item && seen.height() >= next.height() - kSlack
                            && (seen & fade.rect).height() <= kSlack);
                    seenBeyond = seenBeyond
                        || (!seen.isEmpty()
                            && (top ? seen.top() < shown.top() - kSlack : seen.bottom() > shown.bottom() + kSlack));
                    // Another text that lies wholly beyond: a text running on is seen in part.
                    textBeyond = textBeyond
                        || (other.item != t.item
                            && (top ? next.bottom() < view.rect.top() + kSlack
                                    : next.top() > view.rect.bottom() - kSlack));
                }
            }
            if (!seenBeyond && textBeyond && !clearLine) {
                out << finding(QStringLiteral("the last line shown under the fade at rest"), t,
                               describe(fade.item) + QLatin1Char(' ') + rectText(fade.rect));
                return;
            }
        }
    }

    // Rows of a wheel or a list that pass under a title band mix with the title, faded or not.
    void checkUnderTitles(const QList<TextItem>& shown, QStringList& out) const
    {
        for (const TextItem& title : shown) {
            if (!isTitle(title.item))
                continue;
            const QRectF item = title.item->mapRectToScene(QRectF(0, 0, title.item->width(), title.item->height()));
            const QRectF band(m_screen.left(), item.top(), m_screen.width(), item.height());
            for (const TextItem& t : m_texts) {
                if (t.item == title.item || t.views.isEmpty() || t.visible.isEmpty())
                    continue;
                bool scrolls = false;
                for (const View& view : t.views)
                    scrolls = scrolls || ((view.scrollsVertically || view.path) && !view.paged);
                const QRectF both = t.visible & band;
                if (scrolls && both.width() > kSlack && both.height() > kSlack)
                    out << finding(QStringLiteral("under a title"), t,
                                   describe(title.item) + QLatin1Char(' ') + rectText(band));
            }
        }
    }

    // A view at rest with more text beyond its edge shows a fade or a cue there. A fade over
    // nothing but the black background is not seen: it must dim a line or a card of the view.
    void checkScrollCues(QStringList& out) const
    {
        for (const View& view : m_scrollers) {
            if (!view.atRest || view.path)
                continue;
            // The edges as seen: a band kept on top (a header) hides the view's edge.
            QRectF shown = view.rect & m_screen;
            cover(shown, view.order);
            bool holdsText = false;
            for (const TextItem& t : m_texts)
                holdsText = holdsText || (isAncestor(view.item, t.item) && t.visible.intersects(shown));
            if (!holdsText)
                continue;
            const auto cued = [&](const QRectF& edge) {
                if (m_scrollBars.contains(view.item))
                    return true;
                for (const Box& fade : m_fades) {
                    if ((fade.rect & edge).isEmpty())
                        continue;
                    for (const TextItem& t : m_texts) {
                        if (t.order > fade.order || !isAncestor(view.item, t.item))
                            continue;
                        for (const QRectF& line : t.lines) {
                            const QRectF dimmed = line & t.clip & fade.rect & shown;
                            if (dimmed.width() > kSlack && dimmed.height() > kSlack)
                                return true;
                        }
                    }
                    for (const Box& card : m_covers) {
                        const QRectF dimmed = card.rect & fade.rect & shown;
                        if (card.card && card.order < fade.order && isAncestor(view.item, card.item)
                            && dimmed.width() > kSlack && dimmed.height() > kSlack)
                            return true;
                    }
                }
                return false;
            };
            const qreal zone = 24;
            if (!view.atEnd && !cued(QRectF(shown.left(), shown.bottom() - zone, shown.width(), zone)))
                out << QStringLiteral("%1: more follows without a cue: %2 %3")
                           .arg(m_screenName, describe(view.item), rectText(view.rect));
            if (!view.atStart && !cued(QRectF(shown.left(), shown.top(), shown.width(), zone)))
                out << QStringLiteral("%1: more lies above without a cue: %2 %3")
                           .arg(m_screenName, describe(view.item), rectText(view.rect));
        }
    }

    // A bottom shadow whose dark border lies above the screen's bottom edge: the rows it
    // fades could stand whole in the free screen below. (At the top the rows pass out under
    // a title band.)
    bool insideScreen(const Box& fade) const
    {
        const GradientStops gradient = gradientStops(fade.item);
        if (gradient.stops.isEmpty() || !gradient.vertical)
            return false;
        const bool darkAtBottom = gradient.stops.last().second.alphaF() > gradient.stops.first().second.alphaF();
        return darkAtBottom && fade.rect.bottom() < m_screen.bottom() - kEdgeMargin;
    }

    // A pop-up's text that goes on below the answers at its bottom: a line dimmed above them
    // is read as the end, so only its scroll bar tells that the sentence goes on.
    void checkHiddenBelowAnswers(QStringList& out) const
    {
        for (const View& view : m_scrollers) {
            if (!view.atRest || view.atEnd || !view.clips || view.itemView || m_scrollBars.contains(view.item))
                continue;
            QRectF seen = view.rect & m_screen;
            cover(seen, view.order);
            if (seen.isEmpty())
                continue; // under a pop-up of its own
            const QQuickItem* answer = nullptr;
            for (const TextItem& t : m_texts) {
                if (t.order > view.order && !isAncestor(view.item, t.item) && !t.visible.isEmpty()
                    && t.visible.top() >= view.rect.bottom() - kSlack && t.visible.intersects(m_screen))
                    answer = t.item;
            }
            if (!answer)
                continue;
            for (const TextItem& t : m_texts) {
                if (!isAncestor(view.item, t.item))
                    continue;
                for (const QRectF& line : t.lines) {
                    if (line.top() >= view.rect.bottom() - kSlack) {
                        out << finding(QStringLiteral("lines hidden below the answers"), t,
                                       describe(view.item) + QLatin1Char(' ') + rectText(view.rect)
                                           + QStringLiteral(" above ") + describe(const_cast<QQuickItem*>(answer)));
                        return;
                    }
                }
            }
        }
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
            checkLinesAtRest(t, view, out);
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
    QList<Box> m_fades; // gradient bands: edge shadows and fades
    QList<Box> m_veils; // half-transparent surfaces
    QList<Icon> m_icons;
    QList<View> m_scrollers;
    QList<QQuickItem*> m_scrollBars; // views whose scroll bar shows
    QStringList m_cornerBars;        // findings of scroll bars in the top-right corner
};

} // namespace

QStringList rawLayoutFindings(QQuickItem* root, const QString& screen)
{
    if (!root)
        return { QStringLiteral("%1: no item to check").arg(screen) };
    return Walker(root, screen).findings();
}

QStringList layoutFindings(QQuickItem* root, const QString& screen)
{
    QStringList out;
    const QStringList all = rawLayoutFindings(root, screen);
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
