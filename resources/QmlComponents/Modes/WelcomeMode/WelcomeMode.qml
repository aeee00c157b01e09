import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems"

// Tutorial object (stand-in until the tutorials exist): one page per stage; closing it ends
// the tutorial.
Item {
    id: idRoot

    required property string stage
    required property Item view
    required property Item modeSelector
    property int previousMainState: ZyrMainstateEnum.ZYR_CLASSIC_MODE
    property bool returnToSettings: false

    signal finished()

    visible: false

    function executeStage(stage) {
        if (stage !== "initialSetup" && stage !== "modesTutorial" && stage !== "gsaTutorial")
            throw new Error("Unknown stage " + stage)
        idPage.title = stage === "initialSetup" ? "Welcome" : "Tutorial"
        view.show(idPage)
    }

    OverlayPage {
        id: idPage
        objectName: "tutorialPage"
        rightAction: ZyrButton.ButtonType.OK
        onAboutToClose: idRoot.finished()

        Text {
            anchors.centerIn: parent
            width: parent.width - 40
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Hello!"
            textFormat: Text.PlainText
            color: idMain.colorZyrTextWhite
            font.family: "D-DIN Condensed DORVA"
            font.pixelSize: 43
            font.letterSpacing: 1.48
        }
    }

    Component.onCompleted: executeStage(stage)
}
