#pragma once

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QtTest>

// The root that a screen tested with the real objects is loaded into: a loader for the
// screen, and the shell's welcome handler as the reset screen finds it.
inline constexpr const char* kScreenWrapper = R"(
import QtQuick 2.15
Item {
    id: idMain
    width: 480
    height: 360
    property int autostarts: 0
    property alias source: idLoader.source
    property alias active: idLoader.active
    readonly property alias item: idLoader.item
    Loader { id: idLoader; anchors.fill: parent }
    QtObject {
        id: idWelcomeHandler
        function autostart() { ++idMain.autostarts }
    }
}
)";

inline const QUrl kScreenWrapperUrl{ QStringLiteral("qrc:/QmlComponents/TestWrapper.qml") };

// The wrapper, made in the context (the engine's root context when none); the caller owns it.
inline QObject* createScreenWrapper(QQmlEngine* engine, QQmlContext* context = nullptr)
{
    QQmlComponent wrapper(engine);
    wrapper.setData(kScreenWrapper, kScreenWrapperUrl);
    QObject* root = wrapper.create(context ? context : engine->rootContext());
    if (!root)
        qWarning().noquote() << wrapper.errorString();
    return root;
}

// The wrapper as the content of the view, made in the view's root context.
inline QObject* setScreenWrapper(QQuickView* view)
{
    QObject* root = createScreenWrapper(view->engine(), view->rootContext());
    if (root)
        view->setContent(kScreenWrapperUrl, nullptr, root);
    return root;
}

// The engine's warnings, added to the list while the receiver lives: a screen test expects
// none.
inline void collectWarnings(QQmlEngine* engine, QObject* receiver, QStringList* warnings)
{
    QObject::connect(engine, &QQmlEngine::warnings, receiver, [warnings](const QList<QQmlError>& list) {
        for (const QQmlError& e : list)
            *warnings << e.toString();
    });
}

// A tap in the middle of the item, as a finger would give it.
inline void tapCentre(QQuickWindow* window, QQuickItem* item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// Items that a list view or a repeater made are visual children only: the first one of
// that name below the parent in the visual tree.
inline QQuickItem* findVisualItem(QQuickItem* parent, const QString& name)
{
    if (!parent)
        return nullptr;
    for (QQuickItem* child : parent->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = findVisualItem(child, name))
            return found;
    }
    return nullptr;
}
