#include "ZyrQuickView.h"

#include "MainStatemachine.h"
#include "StandbyController.h"

#include <QEvent>

ZyrQuickView::ZyrQuickView()
    : QQuickView(static_cast<QWindow*>(nullptr))
{
    setFlags(Qt::Dialog);
    setColor(Qt::black);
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
