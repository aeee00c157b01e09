import QtQuick 2.15

// Full-screen message with a single OK answer at the bottom right.
Rectangle {
    id: idRoot

    property string text: ""
    property string okText: "OK"
    property color okColor: idMain.colorZyrConfirmGreen

    signal acknowledged()

    width: 480
    height: 360
    color: "black"

    // Taps must not reach the page below.
    MouseArea {
        anchors.fill: parent
    }

    Text {
        objectName: "message"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -40
        width: parent.width - 40
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: idRoot.text
        textFormat: Text.PlainText
        color: idMain.colorZyrTextWhite
        font.family: "D-DIN Condensed DORVA"
        font.pixelSize: 43
        font.letterSpacing: 1.48
    }

    MouseArea {
        objectName: "okArea"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: parent.width / 2
        height: 80
        onClicked: idRoot.acknowledged()
        Text {
            anchors.centerIn: parent
            text: idRoot.okText
            textFormat: Text.PlainText
            color: idRoot.okColor
            font.family: "D-DIN Condensed DORVA"
            font.pixelSize: 43
        }
    }
}
