#pragma once

#include <QObject>
#include <QRectF>
#include <QStringList>
#include <QVariantList>

class QQuickItem;

// Looks at what a screen draws: every visible text item must fit its item (unless it elides
// on purpose), stay on the screen and inside the view it scrolls in, and keep clear of the
// other visible texts and of the icon buttons of other items. The picture runs call it on
// every screen they take (helpers/ScreenshotCase.qml); deliberate exceptions are the table
// in LayoutCheck.cpp.
class LayoutCheck : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The findings on the scene under root, one line each: the screen, the kind, the object
    // and the rectangles in scene coordinates. Exceptions of the table are left out.
    Q_INVOKABLE QStringList findings(QQuickItem* root, const QString& screen) const;
    // The same without the table of exceptions (the check's own tests).
    Q_INVOKABLE QStringList rawFindings(QQuickItem* root, const QString& screen) const;
    // Every notification of the table as the pop-up shows it (typeId, classId, recoverable,
    // shortText, longText, description), the longest texts first.
    Q_INVOKABLE QVariantList notificationTable() const;
};
