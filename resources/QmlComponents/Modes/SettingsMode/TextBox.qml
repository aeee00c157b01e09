import QtQuick 2.15
import "../../CommonItems" as Common
import "../../Style"

// Read-only text of a settings page.
Item {
    id: idRoot

    property string text: "UNDEFINED"
    property color textColor: Style.colorZyrTextWhite

    width: Sizes.screenWidth
    height: Sizes.screenHeight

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
        pixelSize: Style.fontSizeHeadline
        font.letterSpacing: 0.23
    }
}
