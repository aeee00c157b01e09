import QtQuick 2.15

// Page title.
Item {
    id: idRoot

    property string titleText: "Dummy Title"

    width: 480
    height: 72

    Text {
        anchors.fill: parent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: idRoot.titleText
        textFormat: Text.PlainText
        color: idMain.colorZyrTextGrey
        elide: Text.ElideRight
        font.family: "D-DIN Condensed DORVA"
        font.pixelSize: 40
        font.bold: true
        font.letterSpacing: 2
    }
}
