#pragma once

#include "AppTestSupport.h"
#include "ScreenWrapper.h"

#include <QQuickView>
#include <QStringList>

#include <memory>

// The program's real MainStatemachine on a fresh PC root, publishing into the engine of the
// view that shows its screens. The engine's warnings go to the test's list: a screen test
// expects none. The view goes before the program, as in the program's own end.
template <class View = QQuickView>
struct MachineView
{
    explicit MachineView(QStringList* warnings) { collectWarnings(view->engine(), view.get(), warnings); }

    // The program with these intervals, once its start-up check is through; null when not.
    MainStatemachine* start(const MainStatemachine::Intervals& intervals = AppTest::Frame::shortIntervals())
    {
        return frame.start(view->engine(), intervals);
    }

    // The view on screen.
    bool show()
    {
        view->show();
        return QTest::qWaitForWindowExposed(view.get());
    }

    AppTest::Frame frame;
    std::unique_ptr<View> view = std::make_unique<View>();
};
