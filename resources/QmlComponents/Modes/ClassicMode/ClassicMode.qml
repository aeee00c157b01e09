import QtQuick 2.15
import ZyrQmlApi 1.0
import ".."
import "../../CommonItems"

// Classic mode page (stand-in until the grinding screens exist): the measured grind size.
ModePage {
    id: idRoot

    objectName: "classic"
    title: "Classic Mode"
    stateId: ZyrMainstateEnum.ZYR_CLASSIC_MODE
    showDdd: false

    mainContent: Item {
        anchors.fill: parent
        Row {
            anchors.centerIn: parent
            anchors.verticalCenterOffset: idRoot.statusBarVisible ? -32 : 0
            Text {
                objectName: "dddValue"
                text: String(dddCouple.dddValue)
                textFormat: Text.PlainText
                renderType: Text.NativeRendering
                color: idMain.colorZyrTextWhite
                font.family: "D-DIN Condensed DORVA _Mono_Numbers"
                font.pixelSize: idRoot.statusBarVisible ? 150 : 200
                font.letterSpacing: -10
            }
            Image {
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 30
                source: "qrc:/Icons/um.png"
                scale: (idRoot.statusBarVisible ? 150 : 200) / 200
            }
        }
    }

    StatusBar {
        id: idStatusBar
        visible: idRoot.statusBarVisible
    }
}
