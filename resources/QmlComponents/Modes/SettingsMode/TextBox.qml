import QtQuick 2.15

// Read-only text of a settings page.
Item {
    id: idRoot

    property string text: "UNDEFINED"
    property color textColor: idMain.colorZyrTextWhite

    width: 480
    height: 360

    // The page's OK button calls it.
    function save() {}

    Text {
        objectName: "text"
        anchors.fill: parent
        text: idRoot.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        color: idRoot.textColor
        font.family: "D-DIN Condensed DORVA"
        font.pixelSize: 58
        font.letterSpacing: 0.23
    }
}
