import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems"
import "../../Style"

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

    Label {
        objectName: "standbyText"
        anchors.centerIn: parent
        visible: idRoot.standby
        text: "STANDBY"
        textColor: Label.TextColor.Grey
        pixelSize: Style.fontSizeLabel
        bold: true
        font.letterSpacing: 2
    }

    MouseArea {
        objectName: "wakeUpArea"
        anchors.fill: parent
        preventStealing: true
        onClicked: standbyController.wakeUp()
    }
}
