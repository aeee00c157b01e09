#pragma once

#include <QQuickView>

class MainStatemachine;

// The one window of the HMI. Every press and every end of a touch counts as user activity
// (auto-logout, standby, dimming, settings exit); the event itself reaches QML unchanged.
class ZyrQuickView : public QQuickView
{
    Q_OBJECT
    // The shell makes what its first frame does not show once that frame is out.
    Q_PROPERTY(bool firstFrameShown READ isFirstFrameShown NOTIFY firstFrameShownChanged)

public:
    ZyrQuickView();

    void setMainStatemachine(MainStatemachine* mainStatemachine);
    bool isFirstFrameShown() const { return m_firstFrameShown; }

signals:
    void firstFrameShownChanged();

protected:
    bool event(QEvent* e) override;

private:
    void processFrameSwapped();

    MainStatemachine* m_mainStatemachine = nullptr;
    bool m_firstFrameShown = false;
};
