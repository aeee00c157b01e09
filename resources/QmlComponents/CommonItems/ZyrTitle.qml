import QtQuick 2.15
import "../Style"

// Page title.
Item {
    id: idRoot

    property string titleText: "Dummy Title"

    width: Sizes.screenWidth
    height: Sizes.titleBand

    // Centred between the corner buttons; a title too wide for that room shrinks rather
    // than lose its end, and elides only below the smallest size.
    Label {
        anchors.fill: parent
        anchors.leftMargin: Sizes.buttonBand
        anchors.rightMargin: Sizes.buttonBand
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: idRoot.titleText
        textColor: Label.TextColor.Grey
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 28
        elide: Text.ElideRight
        pixelSize: Style.fontSizeLabel
        bold: true
        font.letterSpacing: 2
    }
}
