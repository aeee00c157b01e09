import QtQuick 2.15
import ZyrQmlApi 1.0
import ".."
import "../../CommonItems"

// Library mode page (stand-in until the recipe screens exist): the measured grind size.
ModePage {
    id: idRoot

    objectName: "library"
    title: "Library Mode"
    stateId: ZyrMainstateEnum.ZYR_LIBRARY_MODE

    mainContent: Item {
        anchors.fill: parent
        Text {
            anchors.centerIn: parent
            anchors.verticalCenterOffset: idRoot.statusBarVisible ? -20 : 10
            text: String(dddCouple.dddValue)
            textFormat: Text.PlainText
            renderType: Text.NativeRendering
            color: idMain.colorZyrTextWhite
            font.family: "D-DIN Condensed DORVA _Mono_Numbers"
            font.pixelSize: idRoot.statusBarVisible ? 150 : 200
            font.letterSpacing: -10
        }
    }

    StatusBar {
        id: idStatusBar
        visible: idRoot.statusBarVisible
    }
}
