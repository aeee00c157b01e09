#pragma once

#include <QString>
#include <QStringList>

class QQuickItem;

// What a screen draws, looked at item by item: every visible text must fit its item (unless
// it elides on purpose), stay on the screen and inside the view it scrolls in, keep clear of
// the other visible texts and of the icon buttons of other items, and stay readable under
// the shadows at rest; icons and pictures keep to the screen and clear of buttons, texts,
// marks and each other, and an opaque item above hides them whole or not at all; a pop-up's text that goes on below its answers shows its scroll
// bar; texts of one kind that shrink to fit share one size. Deliberate exceptions are the
// table in LayoutFindings.cpp. Qt only, so that it also runs inside the
// whole program (tests/e2e/LayoutProbe.cpp).

// The findings on the scene under root, one line each: the screen, the kind, the object and
// the rectangles in scene coordinates. Exceptions of the table are left out.
QStringList layoutFindings(QQuickItem* root, const QString& screen);
// The same without the table of exceptions (the check's own tests).
QStringList rawLayoutFindings(QQuickItem* root, const QString& screen);
