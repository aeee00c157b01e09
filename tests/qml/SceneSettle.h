#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

class QQuickItem;
class QQuickWindow;

// A screen is judged only once it has settled: nothing moves (no animation or transition
// running, no view moving), nothing waits (no loader or image still loading) and a frame of
// it has been drawn, so that its layout is done. A busy machine shows the same picture twice
// in the middle of a movement, so two equal grabs alone prove nothing; they are asked for on
// top where there is a picture. Animations that loop forever (a pulsing button) never end
// and do not count. Qt only, so that the whole program's layout probe
// (tests/e2e/LayoutProbe.cpp) judges the same way.

// What keeps the window's scene from having settled, one line each; empty once it has.
// Lines that start with MovesForever name what moves on for good (a pulsing button, an
// animated picture): they keep nothing from settling, but its picture changes meanwhile.
QStringList unsettledParts(QQuickWindow* window);
inline const QString MovesForever = QStringLiteral("moves forever: ");

// Has each window draw frames of what it holds now and reports once each has swapped two
// (the first may have been synchronised before the call): true, or false when one did not
// within the time. Deletes itself after reporting, which may be at once.
class FreshFrames : public QObject
{
public:
    using Report = std::function<void(bool drawn)>;

    FreshFrames(const QList<QQuickWindow*>& windows, int timeoutMs, Report report);

private:
    void finish(bool drawn);

    QHash<QQuickWindow*, int> m_framesToGo;
    QTimer m_deadline;
    Report m_report;
    bool m_done = false;
};

// The wait before a look: the scene has settled before and after a fresh frame, and, with a
// picture, before and after two grabs in a row that agree, or one where something moves
// forever.
class SettledPicture
{
public:
    using Unsettled = std::function<QStringList()>;
    using Grab = std::function<QImage()>;

    // unsettled draws a fresh frame before it judges; grab may be empty: no picture.
    SettledPicture(Unsettled unsettled, Grab grab);
    // The scene of the item's window, with a picture of the item's part of it or none.
    SettledPicture(QQuickItem* item, bool picture);

    // False when the scene did not settle within the time, and why in *why.
    bool take(QImage* picture, QStringList* why, int timeoutMs = DefaultTimeoutMs) const;

    // Long enough for a machine busy with everything else CI runs.
    static constexpr int DefaultTimeoutMs = 30000;

private:
    Unsettled m_unsettled;
    Grab m_grab;
};
