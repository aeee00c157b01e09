import QtQuick 2.15
import "../../CommonItems"
import "../../Style"

// Tutorial page with a centred text.
OverlayPage {
    id: idPage

    property string text: ""

    Label {
        objectName: "pageText"
        anchors.centerIn: parent
        width: parent.width - 40
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        // Lines too wide for the page shrink rather than break: the breaks are the text's.
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 24
        text: idPage.text
        pixelSize: Style.fontSizeText
        font.letterSpacing: 1.48
    }
}
