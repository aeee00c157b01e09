import QtQuick 2.15
import QtTest 1.2
import "../helpers"

// Pictures of the main modes and layers for a person to look at; they are written to the
// folder screenshotDir (qml-screenshots in the build tree).
ZyrTestCase {
    id: idMain
    name: "Screenshots"
    width: 480
    height: 360

    // The view of the program clears to black.
    Rectangle {
        width: 480
        height: 360
        color: "black"
    }

    Loader {
        id: idShell
        width: 480
        height: 360
        active: false
        source: "qrc:/QmlComponents/ZyrUi.qml"
    }

    Item {
        id: idNothing
    }

    function initTest() {
        idShell.active = false
        idShell.active = true
        verify(idShell.status === Loader.Ready)
    }

    function cleanupTest() {
        idShell.active = false
    }

    function shoot(name) {
        // Let the blend-out animations of the carousel finish first.
        wait(700)
        var image = grabImage(idShell.item)
        compare(image.width, 480)
        compare(image.height, 360)
        var path = screenshotDir + "/" + name + ".png"
        image.save(path)
        console.info("screenshot", path)
    }

    function switchTo(mode) {
        mainStatemachine.zyrMainstate = mode
        tryCompare(idShell.item.modeSelector.swipeView, "currentIndex",
                   idShell.item.modeSelector.indexForMode(mode))
    }

    function test_modes_data() {
        return [
            { tag: "classic", mode: 1 },
            { tag: "time", mode: 2 },
            { tag: "library", mode: 3 },
            { tag: "settings", mode: 4 }
        ]
    }

    function test_modes(data) {
        switchTo(data.mode)
        shoot("mode-" + data.tag)
    }

    function test_swipeInProgress() {
        switchTo(1)
        var view = idShell.item.modeSelector.swipeView.contentItem
        view.contentY = 150
        wait(50)
        var image = grabImage(idShell.item)
        image.save(screenshotDir + "/swipe-classic-to-time.png")
        view.positionViewAtIndex(0, 0)
    }

    function test_settingsMenuPage() {
        switchTo(4)
        settingsStateMachine.settingsState = 19
        shoot("settings-menu-page")
    }

    function test_purge() {
        agsaMotionScheduler.agsaPurgeState = 2
        mainStatemachine.zyrMainstate = 8
        shoot("purge")
    }

    function test_standby() {
        mainStatemachine.zyrMainstate = 7
        shoot("standby")
    }

    function test_dimmed() {
        standbyController.preStandbyDimActive = true
        shoot("dimmed")
    }

    function test_softwareUpdate() {
        mainStatemachine.zyrMainstate = 6
        shoot("software-update")
    }

    function test_notification() {
        notificationCenter.activeNotification = fakeContext.notification
        notificationCenter.anyActive = true
        shoot("notification")
    }

    function test_overlay() {
        idShell.item.overlayView.show(idWorkflow)
        shoot("overlay-first-page")
        idShell.item.overlayView.goNext()
        shoot("overlay-last-page")
        // Half-way through a long press of the right button.
        var right = findChild(idShell.item.overlayView, "rightArea")
        var animation = findChild(idShell.item.overlayView, "rightLongPress")
        mousePress(right)
        tryVerify(function() { return animation.progress > 0.5 }, 2000)
        grabImage(idShell.item).save(screenshotDir + "/overlay-long-press.png")
        mouseRelease(right)
        idShell.item.overlayView.close()
    }

    OverlayWorkflowForShots {
        id: idWorkflow
    }
}
