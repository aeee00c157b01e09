#pragma once

#include "StandinTrace.h"

#include <QObject>
#include <QTimer>

// Stand-in until the real software update controller lands: it has nothing to check and
// reports idle at once, so start-up leaves ZYR_SWUPDATE for the saved mode.
class SwUpdateController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SwUpdateStates swUpdateState READ swUpdateState NOTIFY swUpdateStateChanged)

public:
    enum SwUpdateStates { SWUPDATE_INIT = 0, SWUPDATE_IDLE = 1, SWUPDATE_STARTUP_CHECK = 2 };
    Q_ENUM(SwUpdateStates)

    explicit SwUpdateController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~SwUpdateController() override { Standins::record(QStringLiteral("~SwUpdateController")); }

    void create()
    {
        Standins::record(QStringLiteral("SwUpdateController::create"));
        // The real check runs from the event loop as well; the wiring is made after create.
        QTimer::singleShot(0, this, [this] {
            setState(SWUPDATE_STARTUP_CHECK);
            emit swUpdateStarted();
            setState(SWUPDATE_IDLE);
            emit swUpdateStopped();
        });
    }

    bool isIdle() const { return m_state == SWUPDATE_IDLE; }
    SwUpdateStates swUpdateState() const { return m_state; }

public slots:
    void processSwUpdateState(SwUpdateController::SwUpdateStates state) { Q_UNUSED(state) }

signals:
    void swUpdateStarted();
    void swUpdateStopped();
    void swUpdateStateChanged();

private:
    void setState(SwUpdateStates state)
    {
        if (state == m_state)
            return;
        m_state = state;
        emit swUpdateStateChanged();
    }

    SwUpdateStates m_state = SWUPDATE_INIT;
};
