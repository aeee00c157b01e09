import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems" as Common
import "../../Style"

// Every settings page but the main menu: the factory's title and buttons, and either the
// rows of the page or, for a page of one action row, the screen that the action names.
// Taps on rows become navigation or toggles here; screens are made and destroyed here.
Rectangle {
    id: idRoot

    readonly property var menuList: settingsMenuContentFactory.qlpMenuList
    readonly property bool isActionPage: menuList.length === 1
                                         && menuList[0].menuType === SettingsMenu.ENTRYTYPE_ACTION
    // The screen of the current action row, if any.
    property var menuEntryObject: null
    property color pressColor: Style.colorZyrTextWhite

    readonly property alias rowList: idList
    readonly property alias buttonClose: idButtonClose
    readonly property alias buttonPrevious: idButtonPrevious
    readonly property alias buttonOk: idButtonOk

    // The action row whose screen is shown.
    property var _screenRow: null

    LoggingCategory {
        id: idLog
        name: "zyr.settingsmenu"
    }

    width: Sizes.screenWidth
    height: Sizes.screenHeight
    color: "black"

    function rowEnabled(row) {
        return row.menuChoosable && row.userRightsObtained
    }

    function rowClicked(row) {
        if (row.linkedSettingsState !== SettingsStatemachine.SETTING_INVALID) {
            settingsStateMachine.saveMenuPosition(idList.contentY)
            // A refused page must not leave its position behind for the next back.
            if (!settingsStateMachine.navigateToMenu(row.linkedSettingsState))
                settingsStateMachine.savedMenuPostion()
        } else if (rowEnabled(row)) {
            row.toggleSwitchValue = !row.toggleSwitchValue
            settingsStateMachine.menuToggleSwitchChangeHandler(row.toggleSwitchType, row.toggleSwitchValue)
        }
    }

    function closeClicked() {
        if (menuEntryObject && typeof menuEntryObject.beforeExitOnClose === "function")
            menuEntryObject.beforeExitOnClose()
        settingsStateMachine.backToMainMenu()
    }

    function previousClicked() {
        if (menuEntryObject && typeof menuEntryObject.beforeExitOnPrevious === "function")
            menuEntryObject.beforeExitOnPrevious()
        settingsStateMachine.back()
    }

    // A screen whose beforeExitOnOk() returns false keeps its page (it reports a failure).
    function okClicked() {
        var screen = menuEntryObject
        if (screen && typeof screen.beforeExitOnOk === "function" && screen.beforeExitOnOk() === false)
            return
        if (screen && typeof screen.save === "function")
            screen.save()
        settingsStateMachine.back()
    }

    // The page asks first; its own text, which says it is done, follows the logout as a
    // notice that OK takes back.
    function logoutConfirmed() {
        settingsStateMachine.logout()
        var notice = menuEntryObject
        if (!notice || settingsStateMachine.settingsState !== SettingsStatemachine.SETTING_USER_LOGOUT) {
            settingsStateMachine.back()
            return
        }
        notice.infoText = _screenRow.actionValue
        notice.enableCancel = false
        notice.enableConfirm = false
        notice.enableOk = true
        notice.okFunction = function() { settingsStateMachine.back() }
        notice.visible = true
    }

    function destroyScreen() {
        if (menuEntryObject)
            menuEntryObject.destroy()
        menuEntryObject = null
        _screenRow = null
    }

    // Follows the placeholder's visibility and the rows: one screen per shown action row.
    function updateScreen() {
        var row = idPlaceholder.visible && isActionPage ? menuList[0] : null
        if (row === _screenRow)
            return
        destroyScreen()
        if (row === null)
            return
        _screenRow = row
        createActionScreen(row)
    }

    function createScreen(file, properties) {
        var component = Qt.createComponent(file)
        var screen = null
        if (component.status === Component.Error)
            console.warn(idLog, "Failed to create", file, component.errorString())
        else
            screen = component.createObject(idPlaceholder, properties || {})
        if (screen === null) {
            menuEntryObject = idTextBoxComponent.createObject(idPlaceholder, {
                text: "Can't create " + file,
                textColor: Style.colorZyrConfirmRed
            })
            return null
        }
        menuEntryObject = screen
        return screen
    }

    function createActionScreen(row) {
        var state = settingsStateMachine.settingsState
        var value = row.actionValue
        var screen = null
        var parts
        switch (row.actionType) {
        case SettingsMenu.ACTIONTYPE_FACTORY_RESET:
            if (state === SettingsStatemachine.SETTING_SYSTEM_FACTORY_RESET)
                createScreen("ResetScreen.qml")
            break
        case SettingsMenu.ACTIONTYPE_DISK_USAGE_TIME:
            createScreen("DiskUsageScreen.qml")
            break
        case SettingsMenu.ACTIONTYPE_TEXTBOX:
            createScreen("TextBox.qml", { text: value })
            break
        case SettingsMenu.ACTIONTYPE_SLIDER_ADJUSTMENT:
            screen = createScreen("SliderAdjustment.qml", { entryType: state })
            if (screen)
                setUpSlider(screen, state, value)
            break
        case SettingsMenu.ACTIONTYPE_RADIOBUTTON:
            screen = createScreen("RadioButtons.qml", { entryType: state })
            if (screen) {
                if (state === SettingsStatemachine.SETTING_SYSTEM_TEMP_UNIT)
                    screen.valueList = ["Celsius", "Fahrenheit"]
                else if (state === SettingsStatemachine.SETTING_SYSTEM_START_OF_WEEK)
                    screen.valueList = ["Monday", "Sunday"]
                screen.indexOfChoosenValue = parseInt(value, 10) || 0
            }
            break
        case SettingsMenu.ACTIONTYPE_CALIB:
            createScreen("DddCalibration.qml", { entryType: state })
            break
        case SettingsMenu.ACTIONTYPE_CPC:
            createScreen("CpcPinInput.qml", { entryType: state })
            break
        case SettingsMenu.ACTIONTYPE_PW:
            if (state === SettingsStatemachine.SETTING_SYSTEM_WIFI_SETTING_PW)
                createScreen("PasswordInput.qml", { oldPassword: value })
            else if (state === SettingsStatemachine.SETTING_SYSTEM_GRINDERNAME)
                createScreen("EditGrindername.qml", { oldGrindername: value })
            break
        case SettingsMenu.ACTIONTYPE_LOGIN:
            createScreen("Login.qml", { entryType: state })
            break
        case SettingsMenu.ACTIONTYPE_DATE:
            screen = createScreen("DateAdjustment.qml", { entryType: state })
            parts = value.split(".")
            if (screen)
                screen.setDateStartValues(parseInt(parts[0], 10), parseInt(parts[1], 10), parseInt(parts[2], 10))
            break
        case SettingsMenu.ACTIONTYPE_TIME:
            screen = createScreen("TimeAdjustment.qml", { entryType: state })
            parts = value.split(".")
            if (screen)
                screen.setTimeStartValues(parseInt(parts[0], 10), parseInt(parts[1], 10))
            break
        case SettingsMenu.ACTIONTYPE_CONFIRM:
            if (state === SettingsStatemachine.SETTING_USER_LOGOUT) {
                createScreen("ConfirmScreen.qml", {
                    infoText: "Do you want to\nlog out?",
                    entryType: state,
                    confirmFunction: logoutConfirmed,
                    cancelFunction: function() { settingsStateMachine.back() }
                })
            }
            break
        case SettingsMenu.ACTIONTYPE_STDBY:
            screen = createScreen("StandbyAdjustment.qml")
            if (screen)
                screen.setMinutesStartValues(SettingsMenu.ACTIONTYPE_STDBY, parseInt(value, 10) || 0,
                                             settingsSerializer.stdbyTimeMinuteChoices)
            break
        case SettingsMenu.ACTIONTYPE_SETTINGS_MODE_EXIT_TIMEOUT:
            screen = createScreen("StandbyAdjustment.qml")
            if (screen)
                screen.setMinutesStartValues(SettingsMenu.ACTIONTYPE_SETTINGS_MODE_EXIT_TIMEOUT, parseInt(value, 10) || 0,
                                             settingsSerializer.settingsModeExitTimeMinuteChoices)
            break
        case SettingsMenu.ACTIONTYPE_AGSA_DELAY:
            screen = createScreen("AgsaDelay.qml")
            if (screen)
                screen.setSecondStartValues(parseInt(value, 10) || 0)
            break
        case SettingsMenu.ACTIONTYPE_DISPLAY_TEST:
            createScreen("ColorTestScreen.qml")
            break
        case SettingsMenu.ACTIONTYPE_MOTOR_TEST:
            createScreen("MotorTestScreen.qml")
            break
        case SettingsMenu.ACTIONTYPE_DDD_TEST:
            createScreen("DddTestScreen.qml")
            break
        case SettingsMenu.ACTIONTYPE_STATISTICS:
            if (createScreen("StatisticsScreen.qml"))
                statisticsBoard.queryResults()
            break
        case SettingsMenu.ACTIONTYPE_NOTIFICATION_CENTER:
            createScreen("NotificationCenter.qml")
            break
        case SettingsMenu.ACTIONTYPE_MACHINE_INFO:
            createScreen("MachineInfo.qml")
            break
        case SettingsMenu.ACTIONTYPE_OWNERS_MANUAL:
            createScreen("OwnersManual.qml", { titleItem: idTitle })
            break
        case SettingsMenu.ACTIONTYPE_TUTORIAL:
            if (typeof idWelcomeHandler !== "undefined")
                idWelcomeHandler.start({ stage: value, returnToSettings: true })
            break
        case SettingsMenu.ACTIONTYPE_SYSTEM_SETUP:
            createScreen("SystemSetupScreen.qml")
            break
        default:
            console.warn(idLog, "Fatal, enum not mentioned", row.actionType)
            break
        }
    }

    // The slider works in hundredths.
    function setUpSlider(screen, state, value) {
        var s = settingsSerializer
        switch (state) {
        case SettingsStatemachine.SETTING_CUSTOMIZE_BRIGHTNESS:
            screen.progressText = "Brightness"
            screen.unit = ""
            screen.minValue = displayController.minBrightness
            screen.maxValue = displayController.maxBrightness
            screen.step = 1
            screen.currentValueX100 = (parseInt(value, 10) || 0) * 100
            break
        case SettingsStatemachine.SETTING_CUSTOMIZE_AGSA_POSSIBLE_BLOCKAGE_WARNING_THRESHOLD:
            setSlider(screen, "Warning Thold", "µm", s.agsaPossibleBlockageWarningThreshold * 100,
                      s.minAgsaPossibleBlockageWarningThreshold, s.maxAgsaPossibleBlockageWarningThreshold, 10)
            break
        case SettingsStatemachine.SETTING_CUSTOMIZE_TEMP_THRESH:
            setSlider(screen, "Warning Thold", s.tempUnit === SettingsSerializer.TEMPUNIT_CELSIUS ? "°C" : "°F",
                      s.tempThresValue, s.tempThresLowerLimit, s.tempThresUpperLimit, 1)
            break
        case SettingsStatemachine.SETTING_SERVICE_MCU_CONFIG_MAX_MOTOR_SPEED:
            setSlider(screen, "Max. Motor Speed", "rpm", s.mcuMaxMotorSpeed * 100,
                      s.minMcuMaxMotorSpeed, s.maxMcuMaxMotorSpeed, 50)
            break
        case SettingsStatemachine.SETTING_SERVICE_MCU_CONFIG_NOMINAL_MOTOR_SPEED:
            setSlider(screen, "Nom. Motor Speed", "rpm", s.mcuNominalMotorSpeed * 100,
                      s.minMcuNominalMotorSpeed, s.maxMcuNominalMotorSpeed, 50)
            break
        case SettingsStatemachine.SETTING_SERVICE_MCU_CONFIG_ACCELERATION_TIME:
            setSlider(screen, "Acceleration Time", "ms", s.mcuAccelerationTime * 100,
                      s.minMcuAccelerationTime, s.maxMcuAccelerationTime, 50)
            break
        case SettingsStatemachine.SETTING_SERVICE_MCU_CONFIG_DECELERATION_TIME:
            setSlider(screen, "Deceleration Time", "ms", s.mcuDecelerationTime * 100,
                      s.minMcuDecelerationTime, s.maxMcuDecelerationTime, 50)
            break
        default:
            console.log(idLog, "MenuPage.qml;buildUpProgressInput; implementation missing")
            break
        }
    }

    function setSlider(screen, progressText, unit, valueX100, minValue, maxValue, step) {
        screen.progressText = progressText
        screen.unit = unit
        screen.showRange = true
        screen.minValue = minValue
        screen.maxValue = maxValue
        screen.step = step
        screen.currentValueX100 = valueX100
    }

    Connections {
        target: settingsMenuContentFactory
        function onQlpMenuListChanged() { idRoot.updateScreen() }
    }

    Connections {
        target: settingsStateMachine
        function onNavigatedPrevious() { idList.contentY = settingsStateMachine.savedMenuPostion() }
    }

    Component {
        id: idTextBoxComponent
        TextBox {}
    }

    Timer {
        id: idPressTimer
        interval: 20
        repeat: true
        onTriggered: idRoot.pressColor = Style.colorZyrConfirmGreen
    }

    ListView {
        id: idList
        objectName: "rowList"
        // The rows scroll under the title band, not through the title: the view starts
        // below it, and the first row still rests 80 from the top.
        anchors.fill: parent
        anchors.topMargin: 72
        topMargin: 80 - 72
        // Beside an OK button the rows end above the buttons, where no value runs under it.
        anchors.bottomMargin: idButtonOk.visible ? 72 : 0
        bottomMargin: idButtonOk.visible ? 0 : 54
        clip: true
        visible: !idRoot.isActionPage
        interactive: count > 3
        boundsBehavior: Flickable.StopAtBounds
        model: idRoot.menuList

        delegate: Item {
            id: idRow
            required property var modelData
            readonly property var row: modelData
            readonly property bool rowEnabled: row.menuChoosable && row.userRightsObtained
            // A text or image cell with nothing in it is no value: the name keeps the middle
            // the rows without a value have.
            readonly property bool hasValue: row.menuType !== SettingsMenu.ENTRYTYPE_MAINENTRY
                                             && row.menuType !== SettingsMenu.ENTRYTYPE_NOVALUE
                                             && !((row.menuType === SettingsMenu.ENTRYTYPE_STRING
                                                   || row.menuType === SettingsMenu.ENTRYTYPE_IMAGE)
                                                  && row.stringValue === "")
            property bool pressed: false

            objectName: "row_" + row.menuName
            width: Sizes.screenWidth
            height: 96

            function press() {
                pressed = true
                idPressTimer.restart()
            }
            function release() {
                pressed = false
                idPressTimer.stop()
                idRoot.pressColor = Style.colorZyrTextWhite
            }
            function click() {
                release()
                idRoot.rowClicked(row)
            }

            // Centred in the room the corner buttons and the value cell leave (rows pass
            // under the buttons at the bottom); a name too wide for it shrinks.
            Common.Label {
                objectName: "rowName"
                anchors.left: parent.left
                anchors.right: idValue.visible ? idValue.left : parent.right
                anchors.leftMargin: 72
                // A text value's dimming strip lies left of its cell: the name ends before it.
                anchors.rightMargin: idValueStrip.visible ? idValueStrip.width : idValue.visible ? 0 : 72
                anchors.verticalCenter: parent.verticalCenter
                text: idRow.row.menuName
                horizontalAlignment: Text.AlignHCenter
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 30
                color: idRow.pressed ? idRoot.pressColor
                                     : idRow.rowEnabled ? Style.colorZyrTextWhite : Style.colorZyrTextGrey
                pixelSize: Style.fontSizeHeadline
                font.letterSpacing: 0.23
                bold: idRow.row.menuType === SettingsMenu.ENTRYTYPE_MAINENTRY
            }

            Rectangle {
                id: idValueStrip
                visible: idValue.visible && idRow.row.menuType === SettingsMenu.ENTRYTYPE_STRING
                anchors.right: idValue.left
                y: idValue.y
                width: 15
                height: idValue.height
                color: "black"
                opacity: 0.5
            }

            MenuPageValue {
                id: idValue
                anchors.right: parent.right
                y: 5
                row: idRow.row
                rowEnabled: idRow.rowEnabled
                visible: idRow.hasValue
            }

            MouseArea {
                objectName: "rowArea"
                anchors.fill: parent
                enabled: idRow.rowEnabled
                onPressed: idRow.press()
                onCanceled: idRow.release()
                onExited: idRow.release()
                onClicked: idRow.click()
            }

            // The switch keeps its touch, so a flick of the list cannot take it over.
            MouseArea {
                objectName: "toggleArea"
                anchors.fill: idValue
                visible: idRow.row.menuType === SettingsMenu.ENTRYTYPE_TOGGLE_SWITCH
                preventStealing: true
                onClicked: idRoot.rowClicked(idRow.row)
            }
        }
    }

    Common.ShadowGroup {
        target: idList
        visible: idList.visible && idList.count > 3
        shadowTopSize: Common.ShadowGroup.ShadowTopSizes.StandardSize
        shadowTopThirdGradientStopEnable: true
        shadowTopThirdGradientStopPosition: 0.5
        shadowTopThirdGradientStopOpacity: 0.85
        shadowBottomSize: 75
        // A fade says that more rows lie that way; over the first or last row it would only
        // make the row look disabled.
        shadowTopEnabled: !idList.atYBeginning
        shadowBottomEnabled: !idList.atYEnd
    }

    Item {
        id: idPlaceholder
        objectName: "screenPlaceholder"
        anchors.fill: parent
        visible: idRoot.isActionPage
        onVisibleChanged: idRoot.updateScreen()
        Component.onCompleted: idRoot.updateScreen()
        Component.onDestruction: idRoot.destroyScreen()
    }

    Common.Label {
        id: idTitle
        objectName: "title"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 72
        anchors.rightMargin: 72
        height: 72
        text: settingsMenuContentFactory.menuTitle
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        // A title too wide for the room between the corner buttons shrinks rather than lose
        // its end; eliding is left for what even the smallest size cannot hold.
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 28
        elide: Text.ElideRight
        textColor: Common.Label.TextColor.Grey
        pixelSize: Style.fontSizeLabel
        bold: true
        font.letterSpacing: 2
        font.capitalization: Font.AllUppercase
    }

    Common.ZyrButton {
        id: idButtonClose
        objectName: "buttonClose"
        buttonType: Common.ZyrButton.ButtonType.CLOSE
        visible: settingsMenuContentFactory.navAvailable
        onClicked: idRoot.closeClicked()
    }

    Common.ZyrButton {
        id: idButtonPrevious
        objectName: "buttonPrevious"
        // When set, a tap calls it instead of the page's own back action.
        property var clickFunc: null
        buttonType: Common.ZyrButton.ButtonType.PREVIOUS
        visible: settingsMenuContentFactory.buttonPreviousVisible || settingsMenuContentFactory.navAvailable
        onClicked: {
            if (clickFunc)
                clickFunc()
            else
                idRoot.previousClicked()
        }
    }

    Common.ZyrButton {
        id: idButtonOk
        objectName: "buttonOk"
        buttonType: Common.ZyrButton.ButtonType.OK
        visible: settingsMenuContentFactory.buttonOkVisible
        onClicked: idRoot.okClicked()
    }
}
