import QtQuick 2.15
import "../../CommonItems"

// System setup screen (stand-in until the settings screens exist): one confirmation.
Item {
    id: idRoot

    signal finished()

    anchors.fill: parent

    Text {
        anchors.centerIn: parent
        width: parent.width - 40
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: "Confirm the system setup"
        textFormat: Text.PlainText
        color: idMain.colorZyrTextWhite
        font.family: "D-DIN Condensed DORVA"
        font.pixelSize: 43
    }

    ZyrButton {
        objectName: "confirmSetup"
        buttonType: ZyrButton.ButtonType.OK
        onClicked: {
            settingsSerializer.systemSetupDone = true
            idRoot.finished()
        }
    }
}
