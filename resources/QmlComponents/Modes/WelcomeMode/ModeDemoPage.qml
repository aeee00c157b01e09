import QtQuick 2.15
import ".."
import "../../CommonItems"
import "CarouselSetup.js" as CarouselSetup

// Shows the live carousel in one mode while an animated finger demonstrates a gesture. The
// demonstration runs while the page is active and stops when it is left.
OverlayPage {
    id: idPage

    required property Item modeSelector
    required property int mode
    property bool modeIndicatorVisible: mode > 0
    // The demonstrations' pauses and moves are multiplied by this.
    property real timeScale: 1.0
    property alias finger: idFinger
    // Started when the page becomes active, stopped when it is left.
    property Animation demonstration: null

    signal demonstrationStarting()
    signal demonstrationStopped()

    backdrop: false
    closeButtonVisible: false
    rightActionPulseAnimationEnabled: true

    function _start() {
        CarouselSetup.demonstrate(modeSelector, mainStatemachine, mode)
        idFinger.visible = false
        demonstrationStarting()
        if (demonstration)
            demonstration.start()
    }

    function _stop() {
        if (demonstration)
            demonstration.stop()
        idFinger.visible = false
        demonstrationStopped()
    }

    onActivating: _start()
    onDeactivating: _stop()
    // The tutorial restores the carousel's mode when it closes, while this page is still the
    // active one: a demonstration left running would switch the mode again after that.
    onAboutToClose: _stop()
    onActiveChanged: if (!active && (demonstration && demonstration.running)) _stop()
    onModeChanged: if (active) CarouselSetup.demonstrate(modeSelector, mainStatemachine, mode)

    ModeIndicator {
        objectName: "demoModeIndicator"
        visible: idPage.modeIndicatorVisible
        currentMode: idPage.mode
        timeModeEnabled: true
        libraryModeEnabled: true
        enabled: false
    }

    Finger {
        id: idFinger
        objectName: "finger"
    }
}
