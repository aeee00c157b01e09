import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems" as Common
import "../../Style"

// Start delay of the automatic grind-size adjustment: a wheel of 0 to 10 seconds.
Item {
    id: idRoot

    readonly property alias wheel: idWheel

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function setSecondStartValues(index) {
        idWheel.setIndex(index)
    }

    function save() {}

    // The index is the number of seconds.
    function accept() {
        settingsSerializer.agsaStartDelaySec = idWheel.currentIndex
        settingsSerializer.saveSettings()
        sqliteInterface.addEvent(ZyrSqliteTypes.SqliteEventType_CHANGE_AGSA_DELAY, idWheel.currentText)
        settingsStateMachine.back()
    }

    UnitWheel {
        id: idWheel
        anchors.fill: parent
        unit: "sec"
        values: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]
    }

    Common.ZyrButton {
        objectName: "okButton"
        buttonType: Common.ZyrButton.ButtonType.OK
        onClicked: idRoot.accept()
    }
}
