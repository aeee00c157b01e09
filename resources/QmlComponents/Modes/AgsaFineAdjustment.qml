import QtQuick 2.15
import "../CommonItems"

// Fine adjustment of the grind size (stand-in until the grinding screens exist): shows the
// target and hides itself 2 s after the last touch.
Rectangle {
    id: idRoot

    objectName: "fineAdjustment"
    property int currentValue: dddCouple.dddValue
    property bool autoClose: true

    color: Qt.rgba(0, 0, 0, 0.65)
    anchors.fill: parent

    onVisibleChanged: if (visible && autoClose) idAutoClose.restart()

    Timer {
        id: idAutoClose
        interval: 2000
        onTriggered: idRoot.visible = false
    }

    MouseArea {
        anchors.fill: parent
        onClicked: {
            idAutoClose.stop()
            idRoot.visible = false
        }
    }

    Text {
        anchors.centerIn: parent
        text: String(idRoot.currentValue)
        textFormat: Text.PlainText
        color: idMain.colorZyrTextWhite
        font.family: "D-DIN Condensed DORVA _Mono_Numbers"
        font.pixelSize: 162
    }
}
