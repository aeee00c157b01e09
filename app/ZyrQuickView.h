#pragma once

#include <QQuickView>

class MainStatemachine;

// The one window of the HMI. Every press and every end of a touch counts as user activity
// (auto-logout, standby, dimming, settings exit); the event itself reaches QML unchanged.
class ZyrQuickView : public QQuickView
{
    Q_OBJECT

public:
    ZyrQuickView();

    void setMainStatemachine(MainStatemachine* mainStatemachine);

protected:
    bool event(QEvent* e) override;

private:
    MainStatemachine* m_mainStatemachine = nullptr;
};
