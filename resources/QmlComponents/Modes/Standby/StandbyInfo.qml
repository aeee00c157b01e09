import QtQuick 2.15
import ZyrQmlApi 1.0

// Standby and dimming screen. While it is shown it takes every tap and turns it into a
// wake-up, so nothing below reacts.
Item {
    id: idRoot

    readonly property bool standby: mainStatemachine.zyrMainstate === ZyrMainstateEnum.ZYR_STANDBY
    readonly property bool dimmed: standbyController.preStandbyDimActive

    anchors.fill: parent
    visible: standby || dimmed

    Rectangle {
        objectName: "curtain"
        anchors.fill: parent
        color: "black"
        opacity: idRoot.standby ? 1.0 : 0.7
    }

    Text {
        objectName: "standbyText"
        anchors.centerIn: parent
        visible: idRoot.standby
        text: "STANDBY"
        textFormat: Text.PlainText
        color: idMain.colorZyrTextGrey
        font.family: "D-DIN Condensed DORVA"
        font.pixelSize: 40
        font.bold: true
        font.letterSpacing: 2
    }

    MouseArea {
        objectName: "wakeUpArea"
        anchors.fill: parent
        preventStealing: true
        onClicked: standbyController.wakeUp()
    }
}
