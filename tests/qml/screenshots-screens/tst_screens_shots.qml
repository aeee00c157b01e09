import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "../helpers"

// Pictures of the welcome set-up, the close prompt of the tutorials and the notification,
// statistics and disc usage screens for a person to look at.
ScreenshotCase {
    name: "ScreenShots"

    function statisticsRows() {
        function row(section, key, value, iconIndex) {
            return { sectionTitle: section, key: key, value: value, isLoading: false, iconIndex: iconIndex || 0,
                     hasBar: false, barCurrentPercentage: 0.0, barCriticalPercentage: 1.0 }
        }
        var disc = row("LIFETIME", "Disc Usage", "101h\n-19h")
        disc.hasBar = true
        disc.barCurrentPercentage = 101 / 120
        disc.barCriticalPercentage = 0.8
        return [
            row("LIFETIME", "Shots", "12345×"), row("LIFETIME", "Grind Time", " 41h 9m 2s"), disc,
            row("SUMMARY", "Shots", "87×"), row("SUMMARY", "Grind Time", " 14m 3s"),
            row("CLASSIC MODE", "Shots", "20×"), row("CLASSIC MODE", "Grind Time", " 3m 20s"),
            row("TIME MODE", "Shots", "60×"), row("TIME MODE", "Grind Time", " 10m 0s"),
            row("TIME MODE", "Espresso", "40×\n 6m 40s", 2), row("TIME MODE", "Ristretto", "20×\n 3m 20s", 1),
            row("LIBRARY MODE", "Shots", "7×"), row("LIBRARY MODE", "Grind Time", " 43s"),
            row("LIBRARY MODE", "", "")
        ]
    }

    // ---- settings pages -----------------------------------------------------------------
    function test_statistics() {
        statisticsBoard.results = statisticsRows()
        settingsMenuContentFactory.menuTitle = "Statistics"
        var screen = load("Modes/SettingsMode/StatisticsScreen.qml")
        shoot("statistics")
        var list = findChild(screen, "resultList")
        list.contentY = list.contentY + 230
        shoot("statistics-scrolled")
        var rows = statisticsRows()
        for (var i = 0; i < rows.length; ++i)
            rows[i].isLoading = true
        statisticsBoard.results = rows
        shoot("statistics-loading")
        statisticsBoard.errorText = "Query aborted!"
        shoot("statistics-error")
        statisticsBoard.errorText = ""
        screen.openPeriodMenu()
        shoot("statistics-period-menu")
    }

    // ---- service screens ------------------------------------------------------------------
    // The system setup list at rest: the row under its header starts right there.
    function restsOnRow(list) {
        var rows = list.contentItem.children[0].children
        for (var i = 0; i < rows.length; ++i) {
            if (Math.abs(rows[i].y - list.contentY - list.topMargin) < 0.5)
                return true
        }
        return false
    }

    function test_systemSetup() {
        settingsSerializer.systemSetupDone = false
        settingsMenuContentFactory.menuTitle = "System Setup"
        var screen = load("Modes/SettingsMode/SystemSetupScreen.qml")
        shoot("system-setup-mcu-down")
        mcuDriver.mcuStatusValid = true
        mcuDriver.motorInfoValid = true
        mcuDriver.motorSpeed = 1400
        mcuDriver.motorCurrent = 850
        mcuDriver.motorTempValid = true
        mcuDriver.motorTemp = 42
        mcuDriver.faultStatusHallSensor = true
        var list = findChild(screen, "list")
        tryVerify(function() { return list.contentHeight > list.height })
        // A flick of about five rows, as a user scrolls down to the interlocks.
        list.flick(0, -1050)
        tryVerify(function() { return list.moving }, 5000, "the list moves")
        tryVerify(function() { return !list.moving && restsOnRow(list) }, 5000, "the list rests on a row")
        verify(list.contentY > 200)
        shoot("system-setup-mcu")
        list.contentY = list.contentHeight - list.height + list.bottomMargin
        shoot("system-setup-confirm")
        // Part-way through the hold on Confirm.
        findChild(screen, "confirmLongPress").progress = 0.6
        shoot("system-setup-confirm-filling")
    }

    function test_serviceScreens() {
        var screen = load("Modes/SettingsMode/ResetScreen.qml")
        shoot("factory-reset-question")
        findChild(screen, "question").userConfirmed()
        shoot("factory-reset-done")
        screen = load("Modes/SettingsMode/DddCalibration.qml")
        shoot("ddd-calibration-question")
        unload()
        dddCouple.failed = true
        screen = load("Modes/SettingsMode/DddCalibration.qml")
        findChild(screen, "question").userConfirmed()
        shoot("ddd-calibration-refused")
        load("Modes/SettingsMode/DddTestScreen.qml")
        shoot("ddd-test")
        screen = load("Modes/SettingsMode/MachineInfo.qml")
        shoot("machine-info")
        var infoList = findChild(screen, "list")
        infoList.contentY = infoList.contentY + 130
        shoot("machine-info-scrolled")
        screen = load("Modes/SettingsMode/OwnersManual.qml")
        var flickable = findChild(screen, "flickable")
        tryVerify(function() { return flickable.contentHeight > flickable.height })
        shoot("owners-manual-start")
        flickable.contentY = flickable.contentHeight - flickable.height
        shoot("owners-manual")
        unload()
        screen = load("Modes/SettingsMode/PasswordInput.qml", { oldPassword: "coffee123" })
        shoot("wifi-password")
        findChild(screen, "wheel").init("coffee1")
        screen.accept()
        shoot("wifi-password-wrong")
        screen = load("Modes/SettingsMode/MotorTestScreen.qml")
        shoot("motor-test")
        screen.openPage("motor")
        shoot("motor-test-stepper")
        screen.openSlider("Move to DDD")
        shoot("motor-test-slider")
        screen = load("Modes/SettingsMode/ColorTestScreen.qml")
        shoot("colour-test-horizontal")
        screen.horizontal = false
        shoot("colour-test-vertical")
    }

    function test_diskUsage() {
        diskUsageTime.counter = 4680000
        settingsSerializer.currentLoggedInUserRole = SettingsSerializer.StoreOwner
        var screen = load("Modes/SettingsMode/DiskUsageScreen.qml")
        shoot("disc-usage")
        screen.requestReset()
        shoot("disc-usage-confirm")
        settingsSerializer.currentLoggedInUserRole = SettingsSerializer.NoRole
        diskUsageTime.counter = 45000000
        unload()
        load("Modes/SettingsMode/DiskUsageScreen.qml")
        shoot("disc-usage-exceeded-no-role")
    }

    function test_notificationCenter() {
        notificationCenter.raise({ typeId: 4, classId: ZyrSqliteTypes.Error, shortText: "MCU failed",
                                   longText: "MCU interface failed",
                                   description: "The motor control board does not answer." })
        var warning = notificationCenter.raise({ typeId: 20, classId: ZyrSqliteTypes.Warning, shortText: "Change discs",
                                                 longText: "Discs worn", description: "Please change the grinding discs." })
        var info = notificationCenter.raise({ typeId: 30, classId: ZyrSqliteTypes.Info, shortText: "Clean hopper",
                                              timestamp: "2026-12-13 18:02" })
        info.acknowledged = true
        warning.active = false
        var page = load("Modes/SettingsMode/NotificationCenter.qml")
        shoot("notification-center")
        page.openDetail(0)
        shoot("notification-detail")
        var detail = findChild(page, "detailView")
        mouseDrag(detail, 240, 240, 0, -200)
        tryCompare(detail, "moving", false)
        shoot("notification-detail-scrolled")
    }

    // ---- shell: pop-up and tutorials ----------------------------------------------------
    function test_popup_data() {
        return [
            { tag: "error", classId: ZyrSqliteTypes.Error, recoverable: true, text: "ESP interface failed" },
            { tag: "warning", classId: ZyrSqliteTypes.Warning, recoverable: false, text: "Hopper removed" },
            { tag: "info", classId: ZyrSqliteTypes.Info, recoverable: false, text: "Change discs soon" }
        ]
    }

    function test_popup(data) {
        load("ZyrUi.qml")
        notificationCenter.raise({ typeId: 3, classId: data.classId, recoverable: data.recoverable,
                                   longText: data.text, description: "Please check the grinder and try again." })
        shoot("popup-" + data.tag)
    }

    // Every notification of the table in the pop-up, the longest texts first: a picture of
    // the longest, the layout of each at its top and scrolled to its end.
    function test_popupTable() {
        var table = layoutCheck.notificationTable()
        verify(table.length > 70)
        load("ZyrUi.qml")
        for (var i = 0; i < table.length; ++i) {
            var row = table[i]
            var entry = notificationCenter.raise({ typeId: row.typeId, classId: row.classId,
                                                   recoverable: row.recoverable, shortText: row.shortText,
                                                   longText: row.longText, description: row.description })
            var popup = findChild(shell(), "notificationPopup")
            tryVerify(function() { return popup.visible && popup.headline === row.longText })
            var name = "popup-" + row.name.toLowerCase()
            // The column would lay the new texts out only at the next frame.
            var flick = findChild(popup, "popupFlickable")
            flick.contentItem.children[0].forceLayout()
            if (i === 0)
                shoot("popup-longest")
            else
                checkLayout(name)
            if (flick.contentHeight > flick.height) {
                flick.contentY = flick.contentHeight - flick.height
                checkLayout(name + "-end")
            }
            notificationCenter.remove(entry)
        }
    }

    function test_notificationCenterTable() {
        var table = layoutCheck.notificationTable()
        for (var i = 0; i < table.length; ++i) {
            var row = table[i]
            notificationCenter.raise({ typeId: row.typeId, classId: row.classId, shortText: row.shortText,
                                       longText: row.longText, description: row.description })
        }
        var page = load("Modes/SettingsMode/NotificationCenter.qml")
        var list = findChild(page, "notificationList")
        // A page at a time down to the end of the list.
        for (var step = 0; step < 100; ++step) {
            list.forceLayout()
            checkLayout("notification-center-table-" + step)
            var before = list.contentY
            list.contentY = Math.min(list.contentY + list.height - 96,
                                     list.originY + list.contentHeight + list.bottomMargin - list.height)
            if (list.contentY === before)
                break
        }
        page.openDetail(0)
        shoot("notification-detail-longest")
    }

    function test_initialSetup() {
        settingsSerializer.initialSetupDone = false
        load("ZyrUi.qml")
        var names = ["initialSetupHello", "initialSetupDate", "initialSetupTime", "initialSetupTempUnit",
                     "initialSetupDone", "initialSetupOffer"]
        for (var i = 0; i < names.length; ++i) {
            shell().overlayView.go(pageNamed(names[i]))
            shoot("welcome-" + names[i])
        }
        shell().overlayView.finish()
        shoot("welcome-final-page")
        var flick = findChild(shell().overlayView.currentItem, "doneFlickable")
        flick.contentY = flick.contentHeight - flick.height + flick.bottomMargin
        shoot("welcome-final-page-scrolled")
    }

    function test_closePrompt() {
        load("ZyrUi.qml")
        shell().welcomeHandler.start({ stage: "gsaTutorial" })
        shell().welcomeHandler.welcomeMode.showClosePrompt()
        shoot("tutorial-close-prompt")
    }

    // ---- software update layer ---------------------------------------------------------------
    // Over the whole shell, as it shows at start and during an update: a picture of each kind
    // of state, and the taps and swipes of a person waiting in front of it reach nothing.
    function test_swUpdateScreen_data() {
        return [
            { tag: "swupdate-startup-check", headline: "", info: "Check internal interface" },
            { tag: "swupdate-upload", headline: "Software update:", info: "Upload in progress", bar: 35 },
            { tag: "swupdate-unpack", headline: "Software update:", info: "Unpack image #1 of 2", autoSec: 2 },
            { tag: "swupdate-driver-board", headline: "Software update:", info: "Driver board update in progress",
              bar: 101 },
            { tag: "swupdate-reboot", headline: "Software update:", info: "Reboot system" },
            { tag: "swupdate-rollback", headline: "Update roll-back:", info: "Check MCU version" },
            { tag: "swupdate-failed-acknowledge", headline: "Software update:", info: "Unpacking image #1 failed",
              acknowledge: true }
        ]
    }

    function test_swUpdateScreen(data) {
        swUpdateController.swUpdateHeadline = data.headline
        swUpdateController.swUpdateInfo = data.info
        swUpdateController.showProgressBar = data.bar !== undefined || data.autoSec !== undefined
        swUpdateController.progressValue = data.bar === undefined ? 0 : data.bar
        swUpdateController.showUpdateCompScreen = data.acknowledge === true
        load("ZyrUi.qml")
        mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_SWUPDATE
        mainStatemachine.reset(ZyrMainstateEnum.ZYR_SWUPDATE)
        var layer = findChild(shell(), "swUpdateInfo")
        verify(layer.visible)
        var screen = findChild(layer, "swUpdateScreen")
        if (data.autoSec !== undefined) {
            swUpdateController.progressBarAutoTimer = data.autoSec
            tryVerify(function() { return screen.progressValue >= 40 }, 5000)
        }
        shoot(data.tag)

        var area = findChild(layer, "acknowledgeArea")
        var points = [[2, 2], [240, 180], [240, 330], [470, 350]]
        for (var i = 0; i < points.length; ++i) {
            var point = points[i]
            var onAcknowledge = data.acknowledge === true
                && area.contains(area.mapFromItem(shell(), point[0], point[1]))
            if (!onAcknowledge)
                mouseClick(shell(), point[0], point[1])
        }
        mousePress(shell(), 240, 300)
        for (var step = 1; step <= 10; ++step)
            mouseMove(shell(), 240 - 20 * step, 300 - 15 * step, 10)
        mouseRelease(shell(), 40, 150)
        tryCompare(shell().modeSelector.swipeView.contentItem, "moving", false)
        compare(mainStatemachine.requestCount, 0)
        compare(mainStatemachine.zyrMainstate, ZyrMainstateEnum.ZYR_SWUPDATE)
        compare(fakeContext.calls, [])
        if (data.acknowledge === true) {
            mouseClick(area)
            compare(fakeContext.calls, ["userAcknowlegeCall"])
        }
    }
}
