import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "../helpers"

// Pictures of the welcome tutorials and of the notification, statistics and disc usage
// screens for a person to look at; written to the folder screenshotDir.
ZyrTestCase {
    id: idMain
    name: "ScreenShots"
    width: 480
    height: 360
    when: windowShown

    Item {
        id: idButtonPrevious
        property var clickFunc: null
    }

    // The program's view clears to black; the test window does not.
    Rectangle {
        id: idBackground
        width: 480
        height: 360
        color: "black"

        Loader {
            id: idLoader
            width: 480
            height: 360
        }
    }

    function cleanupTest() {
        if (idLoader.item && idLoader.item.welcomeHandler && idLoader.item.welcomeHandler.welcomeMode) {
            idLoader.item.overlayView.close()
            wait(0)
        }
        idLoader.source = ""
        idButtonPrevious.clickFunc = null
    }

    function load(path) {
        idLoader.source = "qrc:/QmlComponents/" + path
        verify(idLoader.status === Loader.Ready, path + " failed to load")
        return idLoader.item
    }

    function shoot(name, settleMs) {
        // A still scene renders no further frame: wait, then grab (which renders itself).
        wait(settleMs === undefined ? 300 : settleMs)
        var image = grabImage(idBackground)
        compare(image.width, 480)
        compare(image.height, 360)
        var path = screenshotDir + "/" + name + ".png"
        image.save(path)
        console.info("screenshot", path)
    }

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

    function test_diskUsage() {
        diskUsageTime.counter = 4680000
        settingsSerializer.currentLoggedInUserRole = SettingsSerializer.StoreOwner
        var screen = load("Modes/SettingsMode/DiskUsageScreen.qml")
        shoot("disc-usage")
        screen.requestReset()
        shoot("disc-usage-confirm")
        settingsSerializer.currentLoggedInUserRole = SettingsSerializer.NoRole
        diskUsageTime.counter = 45000000
        idLoader.source = ""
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
        findChild(page, "detailView").contentY = 300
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

    function shell() {
        return idLoader.item
    }

    function pageNamed(name) {
        var list = shell().overlayView.pages
        for (var i = 0; i < list.length; ++i) {
            if (list[i].objectName === name)
                return list[i]
        }
        fail("no page " + name)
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

    function test_tutorialPages_data() {
        return [
            { tag: "interactionIntro", stage: "modesTutorial", wait: 300 },
            { tag: "interactionSwipe", stage: "modesTutorial", wait: 300 },
            { tag: "interactionSwipeDemo", stage: "modesTutorial", wait: 2700 },
            { tag: "interactionTapDemo", stage: "modesTutorial", wait: 4200 },
            { tag: "interactionLongPress", stage: "modesTutorial", wait: 300 },
            { tag: "interactionLongPressDemo", stage: "modesTutorial", wait: 3300 },
            { tag: "modesTime", stage: "modesTutorial", wait: 300 },
            { tag: "modesTimeDemo", stage: "modesTutorial", wait: 800 },
            { tag: "gsaIntro", stage: "gsaTutorial", wait: 300 },
            { tag: "gsaFineDemo", stage: "gsaTutorial", wait: 3700 },
            { tag: "gsaQuickSaveDemo", stage: "gsaTutorial", wait: 2500 },
            { tag: "gsaAutomaticDemo", stage: "gsaTutorial", wait: 2800 }
        ]
    }

    function test_tutorialPages(data) {
        load("ZyrUi.qml")
        shell().welcomeHandler.start({ stage: data.stage })
        if (data.tag === "modesTime" || data.tag === "modesTimeDemo")
            shell().overlayView.reroute(shell().welcomeHandler.welcomeMode.modesTutorial)
        var target = pageNamed(data.tag)
        if (shell().overlayView.currentItem !== target)
            shell().overlayView.go(target)
        shoot("tutorial-" + data.tag, data.wait)
    }

    function test_closePrompt() {
        load("ZyrUi.qml")
        shell().welcomeHandler.start({ stage: "gsaTutorial" })
        shell().welcomeHandler.welcomeMode.showClosePrompt()
        shoot("tutorial-close-prompt")
    }
}
