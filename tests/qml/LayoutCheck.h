#pragma once

#include <QObject>
#include <QRectF>
#include <QStringList>
#include <QVariantList>

class QQuickItem;

// The layout check (LayoutFindings.h) for the QML tests: the picture runs call it on every
// screen they take (helpers/ZyrTestCase.qml), once the screen has settled (SceneSettle.h).
class LayoutCheck : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The findings on the scene under root, one line each: the screen, the kind, the object
    // and the rectangles in scene coordinates. Exceptions of the table are left out.
    Q_INVOKABLE QStringList findings(QQuickItem* root, const QString& screen) const;
    // Waits until the scene of the item has settled and saves the item's picture to path
    // (none when it is empty). Empty, or why it did not settle.
    Q_INVOKABLE QStringList settle(QQuickItem* item, const QString& path) const;
    // What keeps the scene of the item's window from having settled now (the wait's own tests).
    Q_INVOKABLE QStringList unsettled(QQuickItem* item) const;
    // The same without the table of exceptions (the check's own tests).
    Q_INVOKABLE QStringList rawFindings(QQuickItem* root, const QString& screen) const;
    // Every notification of the table as the pop-up shows it (typeId, classId, recoverable,
    // shortText, longText, description), the longest texts first.
    Q_INVOKABLE QVariantList notificationTable() const;
};
