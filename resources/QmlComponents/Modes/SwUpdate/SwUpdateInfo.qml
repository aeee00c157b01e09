import QtQuick 2.15
import "../../CommonItems"

// Software update screen (stand-in until the update screens exist). While it is shown it
// takes every touch, so nothing underneath can move the mode out of the update.
Rectangle {
    id: idRoot

    color: "black"
    anchors.fill: parent

    MouseArea {
        objectName: "touchBlocker"
        anchors.fill: parent
        preventStealing: true
        hoverEnabled: true
        onWheel: wheel.accepted = true
    }

    Text {
        objectName: "updateText"
        anchors.centerIn: parent
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: swUpdateController.swUpdateHeadline !== ""
              ? swUpdateController.swUpdateHeadline + "\n" + swUpdateController.swUpdateInfo
              : swUpdateController.swUpdateInfo
        textFormat: Text.PlainText
        color: idMain.colorZyrTextWhite
        font.family: "D-DIN Condensed DORVA"
        font.pixelSize: 58
        font.letterSpacing: 2.1
        font.bold: true
    }
}
