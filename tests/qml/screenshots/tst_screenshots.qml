import QtQuick 2.15
import QtTest 1.2
import "../helpers"

// Pictures of the main modes and layers for a person to look at; they are written to the
// folder screenshotDir (qml-screenshots in the build tree).
ScreenshotCase {
    // The pages declared below find the palette under this id.
    id: idMain
    name: "Screenshots"

    function initTest() {
        load("ZyrUi.qml")
    }

    function switchTo(mode) {
        mainStatemachine.zyrMainstate = mode
        tryCompare(shell().modeSelector.swipeView, "currentIndex",
                   shell().modeSelector.indexForMode(mode))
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

    // A failed disc-distance sensor: the pages that show the reading show the fault instead.
    function test_dddFailed_data() {
        return [
            { tag: "classic", mode: 1 },
            { tag: "library", mode: 3 }
        ]
    }

    function test_dddFailed(data) {
        dddCouple.failed = true
        dddCouple.dddValue = 0
        switchTo(data.mode)
        shoot("mode-" + data.tag + "-ddd-failed")
    }

    function test_timeModeGrinding() {
        switchTo(2)
        grindController.grindElapsedTime = 12345
        grindController.grindRunning = true
        // The page's title stands over the grind time while the page is blended out.
        var title = findChild(shell().modeSelector.swipeView.currentItem, "blendTitle")
        verify(title)
        tryVerify(function() { return !title.visible }, 5000, "the time page stays blended out")
        shoot("time-grinding")
    }

    function test_classicEditor_data() {
        return [
            { tag: "grind-size", atMotorSpeed: false },
            { tag: "motor-speed", atMotorSpeed: true }
        ]
    }

    function test_classicEditor(data) {
        switchTo(1)
        findChild(shell(), "classic").openEditor(data.atMotorSpeed)
        shoot("classic-editor-" + data.tag)
        shell().overlayView.close()
    }

    function test_swipeInProgress() {
        switchTo(1)
        var view = shell().modeSelector.swipeView.contentItem
        view.contentY = 150
        shoot("swipe-classic-to-time")
        view.positionViewAtIndex(0, 0)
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
        shell().overlayView.show(idWorkflow)
        shoot("overlay-first-page")
        shell().overlayView.goNext()
        shoot("overlay-last-page")
        // Half-way through a long press of the right button: the fill held there, as a
        // running press would go on to its end while the screen settles.
        var animation = findChild(shell().overlayView, "rightLongPress")
        animation.progress = 0.6
        shoot("overlay-long-press")
        animation.progress = 0
        shell().overlayView.close()
    }

    function test_timeRecipeList() {
        switchTo(2)
        findChild(shell(), "time").openRecipeList()
        shoot("time-recipe-list")
        shell().overlayView.close()
    }

    function test_timeRecipeEditor_data() {
        return [
            { tag: "duration", page: 0 },
            { tag: "grind-size", page: 1 },
            { tag: "motor-speed", page: 2 },
            { tag: "vessel", page: 3 },
            { tag: "name", page: 4 }
        ]
    }

    function test_timeRecipeEditor(data) {
        switchTo(2)
        var page = findChild(shell(), "time")
        page.openEditor(recipeControl.installedRecipeList[0], null, false)
        for (var i = 0; i < data.page; ++i)
            shell().overlayView.goNext()
        shoot("time-editor-" + data.tag)
        shell().overlayView.close()
    }

    // The longest dosing time, 294.99 s: all three digits of the seconds, clear of the mode
    // marks on the page, and whole on the editor's seconds wheel.
    function test_longestDosingTime_data() {
        return [
            { tag: "named", index: 0 },
            { tag: "unnamed", index: 1 }
        ]
    }

    function test_longestDosingTime(data) {
        var list = recipeControl.defaultRecipes()
        list[data.index].dosingTimeMs = 294990
        recipeControl.installedRecipeList = list
        recipeControl.currentTimeRecipeIndex = data.index
        switchTo(2)
        var page = findChild(shell(), "time")
        var integer = findChild(findChild(findChild(page, "timeRecipe" + data.index), "timeValue"), "integerPart")
        compare(integer.text, "294")
        shoot("mode-time-longest-" + data.tag)
        var indicator = shell().modeSelector.modeIndicator
        verify(indicator.visible)
        var marksEnd = indicator.mapToItem(idMain, indicator.width, 0).x
        var digitsStart = integer.mapToItem(idMain, integer.width - integer.contentWidth, 0).x
        verify(digitsStart >= marksEnd, "the seconds start at " + digitsStart + ", the marks end at " + marksEnd)

        page.openEditor(recipeControl.installedRecipeList[data.index], null, false)
        shoot("time-editor-duration-longest-" + data.tag)
        var wheel = findChild(shell().overlayView, "secondsWheel")
        compare(wheel.currentIndex, 294)
        var shown = wheel.currentItem.children[0]
        compare(shown.text, "294")
        verify(shown.contentWidth <= wheel.width, "the wheel is " + wheel.width + " wide for " + shown.contentWidth)
        shell().overlayView.close()
    }

    function test_grindSizeStrip_data() {
        return [
            { tag: "target-greater", target: 420 },
            { tag: "target-smaller", target: 150 }
        ]
    }

    function test_grindSizeStrip(data) {
        recipeControl.currentGrindingSize = data.target
        switchTo(2)
        shoot("time-strip-" + data.tag)
    }

    function test_fineAdjustment() {
        switchTo(1)
        shell().showAgsaFineAdjustment()
        shoot("fine-adjustment")
        findChild(shell(), "fineAdjustment").close()
    }

    OverlayWorkflowForShots {
        id: idWorkflow
    }
}
