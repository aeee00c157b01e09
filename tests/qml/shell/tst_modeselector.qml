import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "../helpers"
import "qrc:/QmlComponents/Style"

// The mode carousel inside the whole shell, against fake components.
ZyrTestCase {
    id: idMain
    name: "ModeSelector"
    width: 480
    height: 360

    Component {
        id: idShellComponent
        Loader {
            width: 480
            height: 360
            source: "qrc:/QmlComponents/ZyrUi.qml"
        }
    }

    property var shell: null
    property var selector: null

    function initTest() {
        var loader = createTemporaryObject(idShellComponent, idMain)
        verify(loader.status === Loader.Ready)
        shell = loader.item
        selector = shell.modeSelector
    }

    function cleanupTest() {
        shell = null
        selector = null
    }

    function view() {
        return selector.swipeView.contentItem
    }

    function pageNames() {
        var names = []
        for (var i = 0; i < selector.swipeView.count; ++i)
            names.push(selector.swipeView.itemAt(i).objectName)
        return names.join(",")
    }

    function waitForRest() {
        tryCompare(view(), "moving", false)
        tryVerify(function() { return Math.abs(view().contentY - selector.swipeView.currentIndex * 360) < 0.5 })
    }

    // A finger drag over the carousel, upwards for a positive distance.
    function swipe(distance, holdMs, stepMs) {
        var x = 240
        var y = distance > 0 ? 300 : 60
        var steps = 10
        mousePress(shell, x, y)
        for (var i = 1; i <= steps; ++i)
            mouseMove(shell, x, y - distance * i / steps, stepMs ? stepMs : 10)
        // A finger that rests before it lifts does not flick.
        if (holdMs)
            mouseMove(shell, x, y - distance, holdMs)
        mouseRelease(shell, x, y - distance, Qt.LeftButton, Qt.NoModifier, 10)
        waitForRest()
    }

    function test_pagesFollowTheSettings() {
        settingsSerializer.timeModeIsEnabled = false
        compare(pageNames(), "classic,library,settings")
        compare(selector.indexForMode(ZyrMainstateEnum.ZYR_LIBRARY_MODE), 1)
        compare(selector.indexForMode(ZyrMainstateEnum.ZYR_SETTINGS_MODE), 2)
        compare(selector.indexForMode(ZyrMainstateEnum.ZYR_TIME_MODE), -1)
        mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_LIBRARY_MODE
        waitForRest()
        compare(selector.swipeView.currentIndex, 1)

        settingsSerializer.timeModeIsEnabled = true
        compare(pageNames(), "classic,time,library,settings")
        waitForRest()
        compare(selector.swipeView.currentIndex, 2)
        compare(selector.currentPage.objectName, "library")

        settingsSerializer.libraryModeIsEnabled = false
        compare(pageNames(), "classic,time,settings")
        compare(selector.modeForIndex(2), ZyrMainstateEnum.ZYR_SETTINGS_MODE)
        compare(selector.modeForIndex(5), ZyrMainstateEnum.ZYR_SETTINGS_MODE)
        settingsSerializer.timeModeIsEnabled = false
        compare(pageNames(), "classic,settings")
    }

    function test_allModesEnabledOffersEveryPage() {
        settingsSerializer.timeModeIsEnabled = false
        settingsSerializer.libraryModeIsEnabled = false
        compare(pageNames(), "classic,settings")
        selector.allModesEnabled = true
        compare(pageNames(), "classic,time,library,settings")
        selector.allModesEnabled = false
        compare(pageNames(), "classic,settings")
    }

    function test_swipeChangesTheMode() {
        swipe(200)
        compare(mainStatemachine.zyrMainstate, ZyrMainstateEnum.ZYR_TIME_MODE)
        compare(mainStatemachine.requestCount, 1)
        compare(selector.currentPage.objectName, "time")
        swipe(-200)
        compare(mainStatemachine.zyrMainstate, ZyrMainstateEnum.ZYR_CLASSIC_MODE)
    }

    function test_refusedSwipeReturns() {
        mainStatemachine.refusedModes = [ZyrMainstateEnum.ZYR_TIME_MODE]
        swipe(200)
        compare(mainStatemachine.refusedCount, 1)
        compare(mainStatemachine.zyrMainstate, ZyrMainstateEnum.ZYR_CLASSIC_MODE)
        waitForRest()
        compare(selector.swipeView.currentIndex, 0)
        compare(selector.currentPage.objectName, "classic")
    }

    function test_shortDragWritesNothing() {
        swipe(40, 300, 60)
        compare(selector.swipeView.currentIndex, 0)
        compare(mainStatemachine.requestCount, 0)
    }

    function test_swipeDoesNothingWhile_data() {
        return [ { tag: "grinding" }, { tag: "overlay" }, { tag: "page locked" } ]
    }

    function test_swipeDoesNothingWhile(data) {
        if (data.tag === "grinding")
            grindController.grindRunning = true
        else if (data.tag === "overlay")
            shell.overlayView.show(idPage)
        else
            selector.classicMode.modeIsLocked = true
        verify(!selector.modeSwitchingIsAllowed)
        verify(!selector.modeIndicator.visible)
        swipe(200)
        compare(mainStatemachine.requestCount, 0)
        compare(selector.swipeView.currentIndex, 0)
        selector.classicMode.modeIsLocked = false
        shell.overlayView.show([])
    }

    function test_followsTheStateMachine() {
        mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_SETTINGS_MODE
        waitForRest()
        compare(selector.currentPage.objectName, "settings")
        // Modes without a page leave the carousel where it is.
        mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_PURGE_MODE
        waitForRest()
        compare(selector.currentPage.objectName, "settings")
        verify(findChild(shell, "purgeLayer").visible)
        mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_TIME_MODE
        waitForRest()
        compare(selector.currentPage.objectName, "time")
        verify(!findChild(shell, "purgeLayer").visible)
    }

    function test_onlyNearPagesAreRendered() {
        verify(selector.classicMode.visible)
        verify(!selector.libraryMode.visible)
        verify(!selector.settingsMode.visible)
        view().contentY = 100
        verify(selector.timeMode.visible)
        verify(selector.classicMode.visible)
        verify(!selector.libraryMode.visible)
        view().contentY = 0
    }

    function test_pagesBlendOutWhenNotCurrent() {
        compare(selector.classicMode.state, "")
        compare(selector.timeMode.state, "BLENDED_OUT")
        verify(selector.classicMode.enabled)
        verify(!selector.timeMode.enabled)
        selector.blendOutEnabled = false
        compare(selector.timeMode.state, "")
        selector.blendOutEnabled = true
    }

    function test_pageReportsItsState() {
        var page = selector.classicMode
        verify(page.isCurrentPage)
        verify(!page.productRunning)
        grindController.grindRunning = true
        verify(page.productRunning)
        verify(!selector.timeMode.productRunning)
        verify(page.statusBarVisible)
        settingsSerializer.showTemp = false
        settingsSerializer.showRpm = false
        verify(!page.statusBarVisible)
        deactivatedSpy.target = page
        deactivatedSpy.clear()
        mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_TIME_MODE
        compare(deactivatedSpy.count, 1)
        verify(!page.isCurrentPage)
    }

    SignalSpy { id: deactivatedSpy; signalName: "deactivated" }

    function test_grindingPermission() {
        verify(grindController.uiGrindingAllowed)
        selector.classicMode.grindingLocked = true
        verify(!grindController.uiGrindingAllowed)
        selector.classicMode.grindingLocked = false
        verify(grindController.uiGrindingAllowed)
        shell.overlayView.show(idPage)
        verify(!grindController.uiGrindingAllowed)
        idPage.grindingLocked = false
        verify(grindController.uiGrindingAllowed)
        idPage.grindingLocked = true
        shell.overlayView.show([])
        verify(grindController.uiGrindingAllowed)
    }

    function test_overlayHidesAndLocksTheCarousel() {
        verify(agsaMotionScheduler.agsaAllowed)
        shell.overlayView.show(idPage)
        verify(!selector.visible)
        verify(!selector.enabled)
        verify(!agsaMotionScheduler.agsaAllowed)
        idPage.backdrop = false
        verify(selector.visible)
        verify(!selector.enabled)
        idPage.backdrop = true
        shell.overlayView.close()
        verify(selector.visible)
        verify(selector.enabled)
        verify(agsaMotionScheduler.agsaAllowed)
    }

    // --- mode indicator --------------------------------------------------------------------

    function test_indicatorSelectsModes_data() {
        return [
            { tag: "time", mark: "timeMarkArea", mode: ZyrMainstateEnum.ZYR_TIME_MODE },
            { tag: "library", mark: "libraryMarkArea", mode: ZyrMainstateEnum.ZYR_LIBRARY_MODE },
            { tag: "settings", mark: "settingsMarkArea", mode: ZyrMainstateEnum.ZYR_SETTINGS_MODE }
        ]
    }

    function test_indicatorSelectsModes(data) {
        mouseClick(findChild(selector.modeIndicator, data.mark))
        compare(mainStatemachine.zyrMainstate, data.mode)
        waitForRest()
        compare(selector.swipeView.currentIndex, selector.indexForMode(data.mode))
        mouseClick(findChild(selector.modeIndicator, "classicMarkArea"))
        compare(mainStatemachine.zyrMainstate, ZyrMainstateEnum.ZYR_CLASSIC_MODE)
    }

    function test_timeMarks_data() {
        return [
            { tag: "six recipes", count: 6, spacing: 4, narrow: 3 },
            { tag: "five recipes", count: 5, spacing: 6, narrow: 3 },
            { tag: "four recipes", count: 4, spacing: 6, narrow: 6 }
        ]
    }

    function test_timeMarks(data) {
        var list = []
        for (var i = 0; i < data.count; ++i)
            list.push({ dosingTimeMs: 1000 * (i + 1), showRecipeName: false })
        recipeControl.installedRecipeList = list
        recipeControl.currentTimeRecipeIndex = 1
        mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_TIME_MODE
        var row = findChild(selector.modeIndicator, "timeMark").children[0]
        compare(row.spacing, data.spacing)
        var bars = []
        for (var j = 0; j < row.children.length; ++j) {
            if (row.children[j].height === 32)
                bars.push(row.children[j])
        }
        compare(bars.length, data.count)
        compare(bars[1].width, 6)
        compare(bars[0].width, data.narrow)
        verify(Qt.colorEqual(bars[1].color, Style.colorZyrTextWhite))
        verify(Qt.colorEqual(bars[0].color, Style.colorZyrTextGrey))
    }

    function test_settingsMarkBadge() {
        var badge = findChild(selector.modeIndicator, "notificationBadge")
        verify(!badge.visible)
        notificationCenter.modeIndicatorImage = "qrc:/Icons/Warning-16px.png"
        verify(badge.visible)
    }

    // --- status bar ------------------------------------------------------------------------

    function test_statusBar_data() {
        return [
            { tag: "celsius", unit: 0, temp: 25.0, valid: true, over: false, value: "25", unitText: "\u00b0C", color: "#808080" },
            { tag: "fahrenheit", unit: 1, temp: 25.0, valid: true, over: false, value: "77", unitText: "\u00b0F", color: "#808080" },
            { tag: "invalid", unit: 0, temp: 25.0, valid: false, over: false, value: "25", unitText: "\u00b0C", color: "#ff8b00" },
            { tag: "over temperature", unit: 0, temp: 71.6, valid: true, over: true, value: "72", unitText: "\u00b0C", color: "#ff465f" }
        ]
    }

    function test_statusBar(data) {
        settingsSerializer.tempUnit = data.unit
        ntcTempDriver.currentTemp = data.temp
        ntcTempDriver.currentTempValid = data.valid
        ntcTempDriver.overtempWarningActive = data.over
        var page = selector.classicMode
        compare(findChild(page, "tempValue").text, data.value)
        compare(findChild(page, "tempUnit").text, data.unitText)
        verify(Qt.colorEqual(findChild(page, "tempValue").color, data.color))
        compare(findChild(page, "rpmValue").text, "1200")
    }

    function test_statusBarParts() {
        var page = selector.classicMode
        var temp = findChild(page, "tempPart")
        var rpm = findChild(page, "rpmPart")
        compare(temp.x, 50)
        settingsSerializer.showRpm = false
        verify(!rpm.visible)
        compare(temp.x, (480 - temp.width) / 2)
        settingsSerializer.showRpm = true
        settingsSerializer.showTemp = false
        verify(!temp.visible)
        compare(rpm.x, (480 - rpm.width) / 2)
    }

    SignalSpy { id: idRpmSpy; signalName: "rpmEditSelected" }

    function test_statusBarLongPress() {
        var bar = findChild(selector.classicMode, "tempPart").parent.parent
        idRpmSpy.target = bar
        idRpmSpy.clear()
        mouseClick(bar)
        compare(idRpmSpy.count, 0)
        mousePress(bar)
        tryCompare(idRpmSpy, "count", 1, 2000)
        mouseRelease(bar)
    }

    OverlayPageForTests {
        id: idPage
    }
}
