import QtQuick 2.15
import ZyrQmlApi 1.0
import "../CommonItems"

// Purge screen (stand-in until the grinding screens exist): the title of the purge state.
Rectangle {
    id: idRoot

    color: "black"
    anchors.fill: parent

    readonly property int purgeState: agsaMotionScheduler.agsaPurgeState

    MouseArea {
        anchors.fill: parent
    }

    Text {
        objectName: "purgeTitle"
        anchors.centerIn: parent
        text: idRoot.purgeState === AgsaMotionScheduler.Running ? "Purge Running"
            : idRoot.purgeState === AgsaMotionScheduler.Confirmed ? "Purge"
            : "Possible AGSA Blockage"
        textFormat: Text.PlainText
        color: idMain.colorZyrTextWhite
        font.family: "D-DIN Condensed DORVA"
        font.pixelSize: 58
        font.bold: true
    }
}
