import QtQuick 2.15
import "../../CommonItems" as Common

// Read-only text of a settings page.
Item {
    id: idRoot

    property string text: "UNDEFINED"
    property color textColor: idMain.colorZyrTextWhite

    width: 480
    height: 360

    // The page's OK button calls it.
    function save() {}

    Common.Label {
        objectName: "text"
        anchors.fill: parent
        text: idRoot.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        color: idRoot.textColor
        pixelSize: idMain.fontSizeHeadline
        font.letterSpacing: 0.23
    }
}
