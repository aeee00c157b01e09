import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems" as Common
import "../../Style"

// Standby time or settings-mode exit time: a wheel of minutes. The store keeps the index.
Item {
    id: idRoot

    property int actionType: SettingsMenu.ACTIONTYPE_STDBY
    readonly property alias wheel: idWheel

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function setMinutesStartValues(type, index, list) {
        actionType = type
        idWheel.values = list
        idWheel.setIndex(index)
    }

    function save() {}

    function accept() {
        var E = ZyrSqliteTypes
        if (actionType === SettingsMenu.ACTIONTYPE_STDBY) {
            settingsSerializer.stdbyTimeIndex = idWheel.currentIndex
            settingsSerializer.saveSettings()
            sqliteInterface.addEvent(E.SqliteEventType_CHANGE_STANDBY_TIME, idWheel.currentText)
            settingsStateMachine.back()
        } else if (actionType === SettingsMenu.ACTIONTYPE_SETTINGS_MODE_EXIT_TIMEOUT) {
            settingsSerializer.settingsModeExitTimeIndex = idWheel.currentIndex
            settingsSerializer.saveSettings()
            sqliteInterface.addEvent(E.SqliteEventType_CHANGE_SETTINGS_MODE_EXIT_TIME, idWheel.currentText)
            settingsStateMachine.back()
        }
    }

    UnitWheel {
        id: idWheel
        anchors.fill: parent
        unit: "min"
    }

    Common.ZyrButton {
        objectName: "okButton"
        buttonType: Common.ZyrButton.ButtonType.OK
        onClicked: idRoot.accept()
    }
}
