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
        // A long value wraps rather than touch the screen's edges, and its lines stay clear
        // of the title; the padding keeps the text centred. A word that cannot break (the
        // network name: no break after a hyphen before a digit) is made just small enough.
        leftPadding: 16
        rightPadding: 16
        topPadding: Sizes.titleBand
        bottomPadding: Sizes.titleBand
        text: idRoot.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Style.fontSizeLabel
        color: idRoot.textColor
        pixelSize: Style.fontSizeHeadline
        font.letterSpacing: 0.23
    }
}
