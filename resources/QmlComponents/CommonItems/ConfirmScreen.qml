import QtQuick 2.15
import "../Style"

// Full-screen question with a cancel and a confirm answer at the bottom, for actions that
// cannot be undone.
Rectangle {
    id: idRoot

    property string text: ""
    property string confirmText: "OK"
    property string cancelText: "Cancel"
    property color confirmColor: Style.colorZyrConfirmGreen

    signal confirmed()
    signal cancelled()

    width: Sizes.screenWidth
    height: Sizes.screenHeight
    color: "black"

    // Taps must not reach the page below.
    MouseArea {
        anchors.fill: parent
    }

    Label {
        objectName: "question"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -40
        width: parent.width - 40
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: idRoot.text
        pixelSize: Style.fontSizeText
        font.letterSpacing: 1.48
    }

    MouseArea {
        objectName: "cancelArea"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        width: parent.width / 2
        height: 80
        onClicked: idRoot.cancelled()
        Label {
            anchors.centerIn: parent
            text: idRoot.cancelText
            pixelSize: Style.fontSizeText
        }
    }
    MouseArea {
        objectName: "confirmArea"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: parent.width / 2
        height: 80
        onClicked: idRoot.confirmed()
        Label {
            anchors.centerIn: parent
            text: idRoot.confirmText
            color: idRoot.confirmColor
            pixelSize: Style.fontSizeText
        }
    }
}
