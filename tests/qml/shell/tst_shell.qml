import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "../helpers"
import "qrc:/QmlComponents/Style"

// The root of the shell: its layers, the standby screen and the welcome handler.
ZyrTestCase {
    id: idMain
    name: "Shell"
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

    function createShell() {
        var loader = createTemporaryObject(idShellComponent, idMain)
        verify(loader.status === Loader.Ready, "shell failed to load")
        shell = loader.item
        return shell
    }

    function cleanupTest() {
        shell = null
    }

    function layer(name) {
        return findChild(shell, name)
    }

    // A tap on the settings mark of the mode indicator would switch to settings mode.
    function tapSettingsMark() {
        mouseClick(shell, 30, shell.modeSelector.modeIndicator.y + shell.modeSelector.modeIndicator.height - 16)
    }

    function test_loads() {
        createShell()
        compare(shell.width, 480)
        compare(shell.height, 360)
        compare(shell.modeSelector.currentPage.objectName, "classic")
        var pages = []
        for (var i = 0; i < shell.modeSelector.swipeView.count; ++i)
            pages.push(shell.modeSelector.swipeView.itemAt(i).objectName)
        compare(pages.join(","), "classic,time,library,settings")
    }

    function test_palette() {
        createShell()
        verify(Qt.colorEqual(Style.colorZyrTextWhite, "white"))
        verify(Qt.colorEqual(Style.colorZyrTextGrey, Qt.rgba(0.5, 0.5, 0.5, 1.0)))
        verify(Qt.colorEqual(Style.colorZyrConfirmGreen, "#00ffb3"))
        verify(Qt.colorEqual(Style.colorZyrConfirmRed, "#ff465f"))
        verify(Qt.colorEqual(Style.colorZyrDarkGreen, "#00805a"))
        verify(Qt.colorEqual(Style.colorZyrWarning, "#ff8b00"))
        verify(Qt.colorEqual(Style.colorZyrError, "#ff465f"))
    }

    function test_indicatorTapReachesTheCarousel() {
        // The counterpart of the layer tests below: without a layer the tap switches.
        createShell()
        tapSettingsMark()
        compare(mainStatemachine.zyrMainstate, ZyrMainstateEnum.ZYR_SETTINGS_MODE)
    }

    function test_dimLayerTakesTheTap() {
        createShell()
        standbyController.preStandbyDimActive = true
        var standby = layer("standbyInfo")
        verify(standby.visible)
        compare(findChild(standby, "curtain").opacity, 0.7)
        verify(!findChild(standby, "standbyText").visible)
        tapSettingsMark()
        compare(standbyController.wakeUpCount, 1)
        compare(mainStatemachine.requestCount, 0)
        verify(!standby.visible)
        tapSettingsMark()
        compare(mainStatemachine.zyrMainstate, ZyrMainstateEnum.ZYR_SETTINGS_MODE)
        compare(standbyController.wakeUpCount, 1)
    }

    function test_standbyScreen() {
        createShell()
        mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_STANDBY
        var standby = layer("standbyInfo")
        verify(standby.visible)
        compare(standby.z, 100)
        compare(findChild(standby, "curtain").opacity, 1.0)
        compare(findChild(standby, "standbyText").text, "STANDBY")
        verify(findChild(standby, "standbyText").visible)
        mainStatemachine.reset(ZyrMainstateEnum.ZYR_STANDBY)
        tapSettingsMark()
        compare(standbyController.wakeUpCount, 1)
        compare(mainStatemachine.requestCount, 0)
    }

    function test_updateScreenSwallowsEveryTouch() {
        createShell()
        mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_SWUPDATE
        mainStatemachine.reset(ZyrMainstateEnum.ZYR_SWUPDATE)
        var update = layer("swUpdateInfo")
        verify(update.visible)
        compare(update.z, 20)
        tapSettingsMark()
        mousePress(shell, 240, 300)
        for (var i = 1; i <= 10; ++i)
            mouseMove(shell, 240, 300 - 20 * i, 10)
        mouseRelease(shell, 240, 100)
        tryCompare(shell.modeSelector.swipeView.contentItem, "moving", false)
        compare(mainStatemachine.requestCount, 0)
        compare(mainStatemachine.zyrMainstate, ZyrMainstateEnum.ZYR_SWUPDATE)
        compare(findChild(update, "updateText").text, "Start-up check\nPlease wait")
        swUpdateController.swUpdateHeadline = ""
        compare(findChild(update, "updateText").text, "Please wait")
    }

    function test_notificationPopup() {
        createShell()
        notificationCenter.activeNotification = fakeContext.notification
        notificationCenter.anyActive = true
        var popup = layer("notificationPopup")
        verify(popup.visible)
        compare(popup.z, 10)
        compare(popup.classId, ZyrSqliteTypes.Warning)
        compare(popup.headline, "Hopper removed")
        compare(popup.description, "Put the hopper back to go on grinding.")
        compare(popup.cancelLabel, "Later")
        compare(popup.confirmLabel, "OK")
        compare(String(popup.icon), "qrc:/Icons/Warning-72px.png")
        mouseClick(findChild(popup, "cancelArea"))
        compare(fakeContext.notification.cancelCount, 1)
        mouseClick(findChild(popup, "confirmArea"))
        compare(fakeContext.notification.acknowledgeCount, 1)
        fakeContext.notification.cancelCount = 0
        fakeContext.notification.acknowledgeCount = 0
        notificationCenter.anyActive = false
        notificationCenter.activeNotification = null
        verify(!popup.visible)
        compare(popup.classId, ZyrSqliteTypes.None)
        compare(popup.headline, "")
    }

    // Hidden at start, these layers are created the first time they are needed and then kept.
    function test_hiddenLayersComeWhenNeeded_data() {
        return [
            { tag: "menu page", name: "menuPage",
              need: function() { settingsStateMachine.settingsState = SettingsStatemachine.SETTING_SYSTEM },
              drop: function() { settingsStateMachine.settingsState = SettingsStatemachine.SETTING_MAIN } },
            { tag: "notification", name: "notificationPopup",
              need: function() { notificationCenter.activeNotification = fakeContext.notification
                                 notificationCenter.anyActive = true },
              drop: function() { notificationCenter.anyActive = false
                                 notificationCenter.activeNotification = null } },
            { tag: "purge", name: "purgeLayer",
              need: function() { mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_PURGE_MODE },
              drop: function() { mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_CLASSIC_MODE } },
            { tag: "fine adjustment", name: "fineAdjustment",
              need: function() { settingsSerializer.agsaEnabled = true
                                 shell.showAgsaFineAdjustment() },
              drop: function() { mouseClick(layer("fineAdjustment")) } },
        ]
    }

    function test_hiddenLayersComeWhenNeeded(data) {
        createShell()
        compare(layer(data.name), null)
        data.need()
        var created = layer(data.name)
        verify(created !== null)
        verify(created.visible)
        compare(created.width, 480)
        compare(created.height, 360)
        data.drop()
        verify(!created.visible)
        compare(layer(data.name), created)
    }

    function test_fineAdjustmentFollowsTheSetting() {
        createShell()
        verify(!shell.isAgsaFineAdjustmentShown())
        settingsSerializer.agsaEnabled = false
        shell.showAgsaFineAdjustment()
        verify(!shell.isAgsaFineAdjustmentShown())
        settingsSerializer.agsaEnabled = true
        shell.showAgsaFineAdjustment()
        verify(shell.isAgsaFineAdjustmentShown())
    }

    function test_fineAdjustmentNeverUnderAnotherLayer_data() {
        return [
            { tag: "purge", cover: function() { mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_PURGE_MODE } },
            { tag: "notification", cover: function() { notificationCenter.activeNotification = fakeContext.notification
                                                       notificationCenter.anyActive = true } },
            { tag: "update", cover: function() { mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_SWUPDATE } },
            { tag: "standby", cover: function() { mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_STANDBY } }
        ]
    }

    // Hidden under a layer above it, the fine adjustment would still re-target the AGSA.
    function test_fineAdjustmentNeverUnderAnotherLayer(data) {
        createShell()
        settingsSerializer.agsaEnabled = true
        data.cover()
        shell.showAgsaFineAdjustment()
        verify(!shell.isAgsaFineAdjustmentShown())
        compare(fakeContext.calls.filter(function(call) { return call.indexOf("moveToDddValue") === 0 }), [])
    }

    function test_menuPageOverTheCarousel() {
        createShell()
        settingsStateMachine.settingsState = SettingsStatemachine.SETTING_SYSTEM
        var menu = layer("menuPage")
        verify(menu.visible)
        shell.overlayView.show(idPage)
        verify(!menu.visible)
        shell.overlayView.show([])
        verify(menu.visible)
        mouseClick(findChild(shell, "buttonPrevious"))
        compare(settingsStateMachine.backCount, 1)
        verify(!menu.visible)
    }

    // --- welcome handler -------------------------------------------------------------------

    function test_nothingStartsWhenEverythingIsDone() {
        createShell()
        verify(!shell.overlayView.visible)
        compare(shell.welcomeHandler.welcomeMode, null)
    }

    function test_systemSetupOpensFirst() {
        settingsSerializer.systemSetupDone = false
        createShell()
        compare(qmlWarnings.countContaining("System setup not done yet, starting system setup"), 1)
        verify(shell.overlayView.visible)
        var page = shell.overlayView.currentItem
        compare(page.objectName, "systemSetupPage")
        compare(page.title, "System Setup")
        verify(!page.grindingLocked)
        verify(grindController.uiGrindingAllowed)
        verify(!findChild(shell.overlayView, "rightArea").visible)
        verify(findChild(page, "confirmSetup") !== null)
        confirmSystemSetup(page)
        tryVerify(function() { return !shell.overlayView.visible })
        compare(shell.welcomeHandler.welcomeMode, null)
    }

    function test_secondTutorialIsRefused() {
        createShell()
        shell.welcomeHandler.welcomeMode = idPage
        var message = ""
        try {
            shell.welcomeHandler.start({ stage: "modesTutorial", returnToSettings: true })
        } catch (e) {
            message = e.message
        }
        compare(message, "A tutorial is already running")
        compare(shell.welcomeHandler.welcomeMode, idPage)
        shell.welcomeHandler.welcomeMode = null
    }

    OverlayPageForTests {
        id: idPage
    }
}
