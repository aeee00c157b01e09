/*
 * Shows the QML scene and reports two things to the rest of the program: the first frame on the
 * screen and user activity. Presses and touch ends go to the main state machine and its standby
 * controller before normal event handling.
 */
#include "ZyrQuickView.h"

#include "MainStatemachine.h"
#include "StandbyController.h"

#include <QEvent>

ZyrQuickView::ZyrQuickView()
    : QQuickView(static_cast<QWindow*>(nullptr))
{
    setFlags(Qt::Dialog);
    setColor(Qt::black);
    // Swapped on the render thread; the shell hears of it on its own.
    connect(this, &QQuickWindow::frameSwapped, this, &ZyrQuickView::processFrameSwapped, Qt::QueuedConnection);
}

void ZyrQuickView::processFrameSwapped()
{
    if (m_firstFrameShown)
        return;
    m_firstFrameShown = true;
    // Ends the per-frame call; the flag above catches calls already queued by then.
    disconnect(this, &QQuickWindow::frameSwapped, this, &ZyrQuickView::processFrameSwapped);
    emit firstFrameShownChanged();
}

void ZyrQuickView::setMainStatemachine(MainStatemachine* mainStatemachine)
{
    m_mainStatemachine = mainStatemachine;
}

bool ZyrQuickView::event(QEvent* e)
{
    if (m_mainStatemachine && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::TouchEnd)) {
        m_mainStatemachine->processUserInput();
        if (StandbyController* standby = m_mainStatemachine->standbyController())
            standby->processUserInput();
    }
    return QQuickWindow::event(e);
}
