import QtQuick 2.15
import "../../CommonItems" as Common
import "../../Style"

// One tile of the main menu: icon, notification badge and text; a tap anywhere opens it.
Rectangle {
    id: idRoot

    property string text: ""
    property string iconSource: ""
    property string notificationIcon: ""

    signal clicked()

    width: 160
    height: Sizes.screenHeight
    color: "black"

    Image {
        id: idIcon
        objectName: "icon"
        anchors.centerIn: parent
        width: 112
        height: 112
        source: idRoot.iconSource
    }

    Image {
        objectName: "notificationIcon"
        x: idIcon.x + 67
        y: idIcon.y + idIcon.height - 57 - height
        z: 1
        width: 56
        height: 56
        source: idRoot.notificationIcon
        visible: idRoot.notificationIcon !== ""
    }

    Common.Label {
        objectName: "text"
        anchors.top: idIcon.bottom
        anchors.topMargin: 14
        anchors.horizontalCenter: parent.horizontalCenter
        width: 160
        height: 85
        text: idRoot.text
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        maximumLineCount: 2
        // A word wider than the tile shrinks to fit it rather than run into the next tile.
        fontSizeMode: Text.Fit
        minimumPixelSize: 24
        textColor: Common.Label.TextColor.Grey
        pixelSize: Style.fontSizeLabel
        bold: true
        font.letterSpacing: 2
    }

    MouseArea {
        anchors.fill: parent
        onClicked: idRoot.clicked()
    }
}
