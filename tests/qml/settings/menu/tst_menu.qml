import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "../../helpers"

// Settings mode, the main menu and the menu page on the real menu and settings store.
SettingsCase {
    id: idMain
    name: "SettingsMenu"

    // Every page of the settings screens, the way a person reaches it, and who may enter it.
    readonly property var pages: [
        { tile: "SERVICE", rows: [], state: SettingsStatemachine.SETTING_SERVICE, rights: "all" },
        { tile: "SERVICE", rows: ["Disc Usage Time"], state: SettingsStatemachine.SETTING_SERVICE_DISC_USAGE_TIME, rights: "all" },
        { tile: "SYSTEM", rows: [], state: SettingsStatemachine.SETTING_SYSTEM, rights: "all" },
        { tile: "SYSTEM", rows: ["Date"], state: SettingsStatemachine.SETTING_SYSTEM_DATE, rights: "role" },
        { tile: "SYSTEM", rows: ["Time"], state: SettingsStatemachine.SETTING_SYSTEM_TIME, rights: "role" },
        { tile: "SYSTEM", rows: ["Start of Week"], state: SettingsStatemachine.SETTING_SYSTEM_START_OF_WEEK, rights: "role" },
        { tile: "SYSTEM", rows: ["Temp. Unit"], state: SettingsStatemachine.SETTING_SYSTEM_TEMP_UNIT, rights: "role" },
        { tile: "SYSTEM", rows: ["Grindername"], state: SettingsStatemachine.SETTING_SYSTEM_GRINDERNAME, rights: "role" },
        { tile: "SYSTEM", rows: ["Wifi Settings"], state: SettingsStatemachine.SETTING_SYSTEM_WIFI_SETTING, rights: "all" },
        { tile: "SYSTEM", rows: ["Wifi Settings", "IP"], state: SettingsStatemachine.SETTING_SYSTEM_WIFI_SETTING_IP, rights: "all" },
        { tile: "SYSTEM", rows: ["Wifi Settings", "SSID"], state: SettingsStatemachine.SETTING_SYSTEM_WIFI_SETTING_SSID, rights: "role" },
        { tile: "CUSTOMIZE", rows: [], state: SettingsStatemachine.SETTING_CUSTOMIZE, rights: "all" },
        { tile: "CUSTOMIZE", rows: ["AGSA Delay"], state: SettingsStatemachine.SETTING_CUSTOMIZE_AGSA_DELAY, rights: "role" },
        { tile: "CUSTOMIZE", rows: ["AGSA Possible Block."], state: SettingsStatemachine.SETTING_CUSTOMIZE_AGSA_POSSIBLE_BLOCKAGE_WARNING, rights: "role" },
        { tile: "CUSTOMIZE", rows: ["AGSA Possible Block.", "Warning Thold."], state: SettingsStatemachine.SETTING_CUSTOMIZE_AGSA_POSSIBLE_BLOCKAGE_WARNING_THRESHOLD, rights: "role" },
        { tile: "CUSTOMIZE", rows: ["Standby Time"], state: SettingsStatemachine.SETTING_CUSTOMIZE_STDBY_ADJ, rights: "role" },
        { tile: "CUSTOMIZE", rows: ["Settings Exit Time"], state: SettingsStatemachine.SETTING_CUSTOMIZE_SETTINGS_MODE_EXIT_TIMEOUT_ADJ, rights: "role" },
        { tile: "CUSTOMIZE", rows: ["Brightness"], state: SettingsStatemachine.SETTING_CUSTOMIZE_BRIGHTNESS, rights: "all" },
        { tile: "CUSTOMIZE", rows: ["Temperature"], state: SettingsStatemachine.SETTING_CUSTOMIZE_TEMP, rights: "role" },
        { tile: "CUSTOMIZE", rows: ["Temperature", "Warning Thold."], state: SettingsStatemachine.SETTING_CUSTOMIZE_TEMP_THRESH, rights: "role" },
        { tile: "USER MGMT", rows: [], state: SettingsStatemachine.SETTING_USER, rights: "all" },
        { tile: "USER MGMT", rows: ["Login"], state: SettingsStatemachine.SETTING_USER_LOGIN, rights: "all" },
        { tile: "USER MGMT", rows: ["Login", "Store Owner"], state: SettingsStatemachine.SETTING_USER_STORE, rights: "all" },
        { tile: "USER MGMT", rows: ["Login", "Technician"], state: SettingsStatemachine.SETTING_USER_TECHNICIAN, rights: "all" },
        { tile: "USER MGMT", rows: ["Logout"], state: SettingsStatemachine.SETTING_USER_LOGOUT, rights: "role" },
        { tile: "USER MGMT", rows: ["Change Pin Code"], state: SettingsStatemachine.SETTING_USER_CPC, rights: "role" },
        { tile: "USER MGMT", rows: ["Change Pin Code", "Store Owner"], state: SettingsStatemachine.SETTING_USER_CPC_STORE, rights: "role" },
        { tile: "USER MGMT", rows: ["Change Pin Code", "Technician"], state: SettingsStatemachine.SETTING_USER_CPC_TECH, rights: "role" },
        { tile: "INFO", rows: [], state: SettingsStatemachine.SETTING_INFO, rights: "all" },
        { tile: "INFO", rows: ["Statistics"], state: SettingsStatemachine.SETTING_INFO_STATISTICS, rights: "role" }
    ]

    function test_visitEveryPage_data() {
        return [
            { tag: "nobody", role: SettingsSerializer.NoRole },
            { tag: "store owner", role: SettingsSerializer.StoreOwner },
            { tag: "technician", role: SettingsSerializer.Technician }
        ]
    }

    // Pages a role may not enter show their row grey, and a tap on it leaves the page as it
    // is; the others open, show their screen, and close back to the main menu.
    function test_visitEveryPage(data) {
        loginAs(data.role)
        if (data.role !== SettingsSerializer.NoRole)
            settingsStateMachine.menuToggleSwitchChangeHandler(SettingsMenu.TOGGLE_SWITCH_FOR_WARNINGTEMP, true)
        for (var i = 0; i < pages.length; ++i) {
            var page = pages[i]
            var allowed = page.rights === "all" || data.role !== SettingsSerializer.NoRole
            var where = page.tile + "/" + page.rows.join("/")
            tapTile(page.tile)
            for (var r = 0; r < page.rows.length; ++r) {
                var before = state()
                var grey = isGrey(part(rowItem(page.rows[r]), "rowName").color)
                tapRow(page.rows[r])
                if (state() === before) {
                    verify(!allowed, where + " refused")
                    verify(grey, where + " not grey")
                    break
                }
            }
            if (allowed) {
                compare(state(), page.state, where)
                verify(menuPage().visible)
                verify(!mainMenu().visible)
                var actionPage = menuPage().isActionPage
                compare(menuPage().menuEntryObject !== null, actionPage, where + " screen")
                compare(part(menuPage(), "rowList").visible, !actionPage)
            }
            if (menuPage().buttonClose.visible)
                tapClose()
            else
                settingsStateMachine.backToMainMenu()
            compare(state(), SettingsStatemachine.SETTING_MAIN, where)
            verify(!menuPage().visible)
            verify(mainMenu().visible)
            compare(menuPage().menuEntryObject, null)
        }
    }

    // A branch page locks the carousel of modes; the main menu does not.
    function test_branchPageLocksCarousel() {
        var settings = shell().modeSelector.currentPage
        verify(!settings.modeIsLocked)
        verify(shell().modeSelector.modeSwitchingIsAllowed)
        tapTile("SYSTEM")
        verify(settings.modeIsLocked)
        verify(!shell().modeSelector.modeSwitchingIsAllowed)
        tapPrevious()
        compare(state(), SettingsStatemachine.SETTING_MAIN)
        verify(!settings.modeIsLocked)
    }

    // Leaving settings mode on the fourth tile: the next visit starts at the first.
    function test_mainMenuStartsAtService() {
        var tiles = mainMenu().tiles
        tiles.positionViewAtIndex(3, ListView.Center)
        tiles.currentIndex = 3
        compare(tiles.currentIndex, 3)
        mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_CLASSIC_MODE
        compare(tiles.currentIndex, 0)
        mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_SETTINGS_MODE
        waitForSettingsPage()
        compare(mainMenu().tiles.currentIndex, 0)
        compare(mainMenu().tileList[0].text, "SERVICE")
    }

    // A swipe moves the tiles; a tap opens the tile under the finger.
    function test_swipeThenTap() {
        var tiles = mainMenu().tiles
        mouseDrag(tiles, 400, 180, -340, 0)
        tryCompare(tiles, "moving", false)
        verify(tiles.currentIndex > 0)
        var expected = mainMenu().tileList[tiles.currentIndex].target
        mouseClick(tiles, 240, 180)
        compare(state(), expected)
    }

    function test_infoTileCarriesNotification() {
        var tile = tileItem(4)
        verify(!part(tile, "notificationIcon").visible)
        settingsFixture.raiseNotification(ZyrSqliteTypes.SqliteNotificationType_MCU_INTERFACE_FAILED)
        verify(notificationCenter.menuImage !== "")
        verify(part(tile, "notificationIcon").visible)
        compare(String(part(tile, "notificationIcon").source), notificationCenter.menuImage)
    }

    // Back from a child page restores where the list was when the row was tapped.
    function test_listPositionRestored() {
        loginAs(SettingsSerializer.StoreOwner)
        tapTile("CUSTOMIZE")
        var list = menuPage().rowList
        verify(list.interactive)
        // Brightness lies below the first screenful: the list scrolls to reach it.
        var row = rowItem("Brightness")
        var saved = list.contentY
        verify(saved > -list.topMargin)
        mouseClick(row)
        compare(state(), SettingsStatemachine.SETTING_CUSTOMIZE_BRIGHTNESS)
        tapPrevious()
        compare(state(), SettingsStatemachine.SETTING_CUSTOMIZE)
        compare(list.contentY, saved)
    }

    // A grey toggle neither toggles nor navigates; a live one flips and stores its setting.
    function test_toggleRows() {
        tapTile("CUSTOMIZE")
        var before = settingsSerializer.showRpm
        tapRowValue("Show RPM")
        compare(settingsSerializer.showRpm, before)
        compare(state(), SettingsStatemachine.SETTING_CUSTOMIZE)

        before = settingsSerializer.showSpotLight
        tapRowValue("Show Spotlight")
        compare(settingsSerializer.showSpotLight, !before)
        compare(settingsFixture.fileValue("showSpotlight"), !before)
        tapRow("Show Spotlight")
        compare(settingsSerializer.showSpotLight, before)
    }

    // Switching the temperature warning off greys its threshold at once.
    function test_toggleRebuildsDependentRow() {
        loginAs(SettingsSerializer.Technician)
        open("CUSTOMIZE", ["Temperature"])
        var on = settingsSerializer.showTempWarning
        var grey = function() {
            return isGrey(part(rowItem("Warning Thold."), "rowName").color)
        }
        compare(grey(), !on)
        tapRowValue("Temp. Warning")
        compare(settingsSerializer.showTempWarning, !on)
        tryCompare(settingsMenuContentFactory.qlpMenuList[rowIndex("Warning Thold.")], "menuChoosable", !on)
        tryVerify(function() { return grey() === on })
    }

    // The overlay hides the menu page: its screen goes and comes back from the start value.
    function test_overlayRebuildsScreen() {
        open("CUSTOMIZE", ["Brightness"])
        var first = screen()
        verify(first !== null)
        mouseClick(part(first, "bar"), 20, 100)
        compare(first.currentValueX100, 900)
        shell().overlayView.show(idOverlayPage)
        verify(!menuPage().visible)
        compare(menuPage().menuEntryObject, null)
        shell().overlayView.close()
        verify(menuPage().visible)
        verify(screen() !== null)
        verify(screen() !== first)
        compare(screen().currentValueX100, 1000)
    }

    OverlayPageForTests {
        id: idOverlayPage
    }

    // The logout page asks first: a short tap does nothing, the long press logs out. Only
    // then does it say that the role has logged out, until OK takes it back.
    function test_logoutNeedsLongPress() {
        loginAs(SettingsSerializer.StoreOwner)
        open("USER MGMT", ["Logout"])
        var confirm = screen()
        verify(confirm.infoText.indexOf("logged out") < 0, confirm.infoText)
        verify(part(confirm, "infoText").visible)
        verify(!part(confirm, "okArea").visible)
        verify(!menuPage().buttonClose.visible)
        mouseClick(part(confirm, "confirmArea"))
        compare(settingsSerializer.currentLoggedInUserRole, SettingsSerializer.StoreOwner)
        compare(state(), SettingsStatemachine.SETTING_USER_LOGOUT)
        longPress(part(confirm, "confirmArea"), confirm, "userConfirmed")
        compare(settingsSerializer.currentLoggedInUserRole, SettingsSerializer.NoRole)
        compare(settingsFixture.fileValue("userAutoLoginAs"), SettingsSerializer.NoRole)
        compare(state(), SettingsStatemachine.SETTING_USER_LOGOUT)
        var notice = screen()
        verify(notice.visible)
        compare(notice.infoText, "You have logged out \n as Store Owner")
        verify(!part(notice, "confirmArea").visible)
        verify(!part(notice, "cancelArea").visible)
        verify(!menuPage().buttonClose.visible)
        mouseClick(part(notice, "okArea"))
        // Back on User Management, whose rows for a role are grey now.
        compare(state(), SettingsStatemachine.SETTING_USER)
        verify(menuPage().buttonClose.visible)
        var rows = settingsMenuContentFactory.qlpMenuList
        var grey = []
        for (var i = 0; i < rows.length; ++i) {
            if (!menuPage().rowEnabled(rows[i]))
                grey.push(rows[i].menuName)
        }
        compare(grey, ["Logout", "Change Pin Code", "AutoLogout"])
    }

    // Settings mode left while a confirmation asks: the main menu keeps its navigation off
    // (the confirmation writes nothing back over it), and the next page has its own.
    function test_modeLeftWhileConfirmationAsks() {
        loginAs(SettingsSerializer.StoreOwner)
        open("USER MGMT", ["Logout"])
        verify(!settingsMenuContentFactory.navAvailable)
        mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_CLASSIC_MODE
        compare(state(), SettingsStatemachine.SETTING_MAIN)
        verify(!settingsMenuContentFactory.navAvailable)
        verify(!settingsMenuContentFactory.buttonPreviousVisible)
        verify(!settingsMenuContentFactory.buttonOkVisible)
        compare(settingsSerializer.currentLoggedInUserRole, SettingsSerializer.StoreOwner)
        mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_SETTINGS_MODE
        waitForSettingsPage()
        tapTile("SYSTEM")
        verify(menuPage().buttonClose.visible)
        verify(menuPage().buttonPrevious.visible)
    }

    // A row whose text value is empty centres its name like a row without a value: "Time"
    // stands under "Date".
    function test_emptyValueKeepsNameCentred() {
        loginAs(SettingsSerializer.StoreOwner)
        tapTile("SYSTEM")
        var date = part(rowItem("Date"), "rowName")
        var time = part(rowItem("Time"), "rowName")
        var week = part(rowItem("Start of Week"), "rowName")
        compare(settingsMenuContentFactory.qlpMenuList[rowIndex("Time")].stringValue, "")
        var centre = function(item) { return item.mapToItem(null, item.width / 2, 0).x }
        compare(centre(time), centre(date))
        // A row with a value keeps its name clear of the value's cell.
        verify(week.mapToItem(null, week.width, 0).x <= 480 - 100 - 15)
    }

    function test_logoutCancel() {
        loginAs(SettingsSerializer.Technician)
        open("USER MGMT", ["Logout"])
        mouseClick(part(screen(), "cancelArea"))
        compare(state(), SettingsStatemachine.SETTING_USER)
        compare(settingsSerializer.currentLoggedInUserRole, SettingsSerializer.Technician)
        verify(menuPage().buttonClose.visible)
    }

    function test_textBoxes() {
        loginAs(SettingsSerializer.StoreOwner)
        open("SYSTEM", ["Wifi Settings", "IP"])
        compare(screen().text, settingsMenuContentFactory.qlpMenuList[0].actionValue)
        verify(screen().text !== "UNDEFINED")
    }

    // What a confirmation with lasting effect asks before it acts.
    function test_confirmNeedsLongPress_data() {
        return [
            { tag: "factory reset", tile: "SYSTEM", rows: ["Factory Reset"],
              state: SettingsStatemachine.SETTING_SYSTEM_FACTORY_RESET },
            { tag: "disc calibration", tile: "SERVICE", rows: ["Disc Calibration"],
              state: SettingsStatemachine.SETTING_SERVICE_DISC_CALIB },
            { tag: "wifi password", tile: "SYSTEM", rows: ["Wifi Settings", "Password"],
              state: SettingsStatemachine.SETTING_SYSTEM_WIFI_SETTING_PW }
        ]
    }

    function confirmActed(tag, resetsBefore) {
        switch (tag) {
        case "factory reset": return mainStatemachine.factoryResetCount > resetsBefore
        case "disc calibration": return fakeContext.calls.indexOf("calibrateDdd") >= 0
        default: return settingsSerializer.wifiApPassword === "espresso1"
        }
    }

    // While the question is open the page's close and previous buttons are hidden; a short
    // tap on the confirm answer does nothing, a completed long press acts.
    function test_confirmNeedsLongPress(data) {
        loginAs(SettingsSerializer.Technician)
        var resetsBefore = mainStatemachine.factoryResetCount
        open(data.tile, data.rows)
        compare(state(), data.state)
        var question = null
        if (data.tag === "wifi password") {
            verify(menuPage().buttonClose.visible)
            part(screen(), "wheel").init("espresso1")
            mouseClick(part(screen(), "buttonOk"))
            question = part(screen(), "confirm")
        } else {
            question = part(screen(), "question")
        }
        verify(question.visible)
        verify(!menuPage().buttonClose.visible)
        verify(!menuPage().buttonPrevious.visible)

        mouseClick(part(question, "confirmArea"))
        verify(question.visible)
        verify(!confirmActed(data.tag, resetsBefore))
        compare(state(), data.state)

        longPress(part(question, "confirmArea"), question, "userConfirmed")
        verify(confirmActed(data.tag, resetsBefore))
        if (data.tag === "wifi password") {
            compare(settingsFixture.fileValue("wifiApPassword"), "espresso1")
            compare(state(), SettingsStatemachine.SETTING_SYSTEM_WIFI_SETTING)
            verify(menuPage().buttonClose.visible)
            return
        }
        // The result asks for its OK as well, still without the page's navigation.
        var result = part(screen(), "result")
        verify(result.visible)
        verify(!menuPage().buttonClose.visible)
        verify(!menuPage().buttonPrevious.visible)
        if (data.tag === "disc calibration") {
            mouseClick(part(result, "okArea"))
            compare(state(), SettingsStatemachine.SETTING_SERVICE)
            verify(menuPage().buttonClose.visible)
        }
    }

    // The reset's result leads to classic mode, and the welcome starts what the reset made
    // undone (the reset clears the initial set-up's flag).
    function test_resetResultLeadsToClassicAndWelcome() {
        loginAs(SettingsSerializer.Technician)
        open("SYSTEM", ["Factory Reset"])
        var question = part(screen(), "question")
        longPress(part(question, "confirmArea"), question, "userConfirmed")
        var result = part(screen(), "result")
        compare(result.infoText, "Factory reset\nsuccessful!")
        compare(mainStatemachine.zyrMainstate, ZyrMainstateEnum.ZYR_SETTINGS_MODE)
        settingsSerializer.initialSetupDone = false
        verify(shell().welcomeHandler.welcomeMode === null)
        mouseClick(part(result, "okArea"))
        compare(mainStatemachine.zyrMainstate, ZyrMainstateEnum.ZYR_CLASSIC_MODE)
        compare(state(), SettingsStatemachine.SETTING_MAIN)
        tryVerify(function() { return shell().welcomeHandler.welcomeMode !== null })
        shell().overlayView.close()
        wait(0)
    }

    // At the end of the text the menu page's own title fades, and comes back when the text
    // is scrolled back or the page is left.
    function test_ownersManualFadesTheMenuTitle() {
        open("INFO", ["Manual"])
        var manual = screen()
        var title = part(menuPage(), "title")
        compare(title.text, settingsMenuContentFactory.menuTitle)
        compare(title.opacity, 1)
        var code = part(manual, "qrCode")
        compare(code.status, Image.Ready)
        compare(code.sourceSize, Qt.size(132, 132))
        compare(code.width, 264)
        verify(!code.smooth)
        var flickable = part(manual, "flickable")
        // Scrolled once the card is laid out.
        waitForRendering(manual)
        flickable.contentY = flickable.contentHeight - flickable.height
        tryCompare(title, "opacity", 0)
        tryCompare(part(manual, "shadow"), "opacity", 0)
        flickable.contentY = -flickable.topMargin
        tryCompare(title, "opacity", 1)
        flickable.contentY = flickable.contentHeight - flickable.height
        tryCompare(title, "opacity", 0)
        tapPrevious()
        compare(state(), SettingsStatemachine.SETTING_INFO)
        compare(title.opacity, 1)
    }
}
