import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems" as Common
import "../../Style"

// One numeric setting on a bar: "-" and "+" step, holding the bar and moving sets the value
// from the finger. Values are in hundredths. The page's OK button stores the value.
Item {
    id: idRoot

    property int entryType: 0
    property int currentValueX100: -1
    property int minValue: 0
    property int maxValue: 100
    property int step: 1
    property string unit: ""
    // Set by the menu page; not shown.
    property string progressText: ""
    property bool showRange: false

    readonly property bool isBrightness: entryType === SettingsStatemachine.SETTING_CUSTOMIZE_BRIGHTNESS
    readonly property bool isTemperature: entryType === SettingsStatemachine.SETTING_CUSTOMIZE_TEMP_THRESH
    readonly property bool dragging: idArea.dragging
    // A unit stands a blank apart from the value, as in the status bar.
    readonly property string valueText: isTemperature ? settingsSerializer.tempToString(currentValueX100)
                                      : unit === "" ? String(roundedValue()) : roundedValue() + " " + unit

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function roundedValue() {
        return Math.max(minValue, Math.min(maxValue, Math.floor((currentValueX100 + 50) / 100)))
    }

    function _clamp(valueX100) {
        return Math.max(minValue * 100, Math.min(maxValue * 100, valueX100))
    }

    function stepDown() {
        currentValueX100 = Math.max(minValue * 100, currentValueX100 - step * 100)
    }

    function stepUp() {
        currentValueX100 = Math.min(maxValue * 100, currentValueX100 + step * 100)
    }

    // The step grid counts from 0, not from the minimum.
    function setFromPosition(x) {
        var grid = step * 100
        var valueX100 = (minValue + (maxValue - minValue) * x / idBar.width) * 100
        currentValueX100 = _clamp(Math.floor(valueX100 / grid) * grid)
    }

    function _restoreBrightness() {
        if (isBrightness)
            displayController.brightness = settingsSerializer.displayBrightness
    }

    function save() {}
    function beforeExitOnPrevious() { _restoreBrightness() }
    function beforeExitOnClose() { _restoreBrightness() }

    function beforeExitOnOk() {
        var s = settingsSerializer
        var E = ZyrSqliteTypes
        var old
        switch (entryType) {
        case SettingsStatemachine.SETTING_CUSTOMIZE_BRIGHTNESS:
            old = s.displayBrightness
            s.displayBrightness = roundedValue()
            s.saveSettings()
            sqliteInterface.addEvent(E.SqliteEventType_CHANGE_BRIGHTNESS, old + "->" + s.displayBrightness)
            break
        case SettingsStatemachine.SETTING_CUSTOMIZE_AGSA_POSSIBLE_BLOCKAGE_WARNING_THRESHOLD:
            old = s.agsaPossibleBlockageWarningThreshold
            s.agsaPossibleBlockageWarningThreshold = Math.round(currentValueX100 / 100)
            s.saveSettings()
            sqliteInterface.addEvent(E.SqliteEventType_CHANGE_AGSA_POSSIBLE_BLOCKAGE_WARNING_THRESHOLD,
                                     old + "->" + s.agsaPossibleBlockageWarningThreshold)
            break
        case SettingsStatemachine.SETTING_CUSTOMIZE_TEMP_THRESH:
            old = s.tempThresValue
            s.tempThresValue = currentValueX100
            s.saveSettings()
            sqliteInterface.addEvent(E.SqliteEventType_CHANGE_TEMP_THRESHOLD, old + "->" + s.tempThresValue)
            break
        case SettingsStatemachine.SETTING_SERVICE_MCU_CONFIG_MAX_MOTOR_SPEED:
            old = s.mcuMaxMotorSpeed
            s.mcuMaxMotorSpeed = roundedValue()
            _saveMcu(E.SqliteEventType_CHANGE_MCU_MAX_MOTOR_SPEED, old, s.mcuMaxMotorSpeed)
            break
        case SettingsStatemachine.SETTING_SERVICE_MCU_CONFIG_NOMINAL_MOTOR_SPEED:
            old = s.mcuNominalMotorSpeed
            s.mcuNominalMotorSpeed = roundedValue()
            _saveMcu(E.SqliteEventType_CHANGE_MCU_NOMINAL_MOTOR_SPEED, old, s.mcuNominalMotorSpeed)
            break
        case SettingsStatemachine.SETTING_SERVICE_MCU_CONFIG_ACCELERATION_TIME:
            old = s.mcuAccelerationTime
            s.mcuAccelerationTime = roundedValue()
            _saveMcu(E.SqliteEventType_CHANGE_MCU_ACCELERATION_TIME, old, s.mcuAccelerationTime)
            break
        case SettingsStatemachine.SETTING_SERVICE_MCU_CONFIG_DECELERATION_TIME:
            old = s.mcuDecelerationTime
            s.mcuDecelerationTime = roundedValue()
            _saveMcu(E.SqliteEventType_CHANGE_MCU_DECELERATION_TIME, old, s.mcuDecelerationTime)
            break
        default:
            break
        }
    }

    function _saveMcu(eventId, oldValue, newValue) {
        settingsSerializer.saveSettings()
        settingsSerializer.raiseMcuConfigChanged()
        sqliteInterface.addEvent(eventId, oldValue + "->" + newValue)
    }

    // The user sees the level at once.
    onCurrentValueX100Changed: {
        if (isBrightness && currentValueX100 >= 0)
            displayController.brightness = roundedValue()
    }
    // Whatever takes the screen away (a page change, standby) ends the preview.
    Component.onDestruction: _restoreBrightness()

    Rectangle {
        id: idBar
        objectName: "bar"
        y: 72
        width: parent.width
        height: 216
        color: Style.colorZyrDarkGreen

        Rectangle {
            objectName: "fill"
            height: parent.height
            width: idRoot.maxValue > idRoot.minValue
                   ? parent.width * Math.max(0, Math.min(1, (idRoot.currentValueX100 - idRoot.minValue * 100)
                                                         / (idRoot.maxValue * 100 - idRoot.minValue * 100)))
                   : 0
            color: Style.colorZyrConfirmGreen
        }

        Common.Label {
            objectName: "valueText"
            anchors.centerIn: parent
            text: idRoot.valueText
            color: "black"
            pixelSize: Style.fontSizeWheel
        }

        Common.Label {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 80
            height: 80
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: "-"
            color: "black"
            pixelSize: Style.fontSizeWheel
        }

        Common.Label {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 80
            height: 80
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: "+"
            color: "black"
            pixelSize: Style.fontSizeWheel
        }

        MouseArea {
            id: idArea
            objectName: "barArea"
            property bool dragging: false
            anchors.fill: parent
            preventStealing: true

            Timer {
                id: idHoldTimer
                interval: 250
                onTriggered: idArea.dragging = true
            }

            onPressed: {
                dragging = false
                idHoldTimer.restart()
            }
            onPositionChanged: if (dragging) idRoot.setFromPosition(mouse.x)
            onReleased: {
                idHoldTimer.stop()
                if (dragging) {
                    dragging = false
                    return
                }
                if (mouse.x < width * 0.4)
                    idRoot.stepDown()
                else if (mouse.x > width * 0.6)
                    idRoot.stepUp()
            }
            onCanceled: {
                idHoldTimer.stop()
                dragging = false
            }
        }
    }
}
