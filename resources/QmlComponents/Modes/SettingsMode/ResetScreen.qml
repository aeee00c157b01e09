import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../Style"

// Factory reset: asks first (only a completed long press on "Reset" resets), then says what
// came of it. The mode changes only after the user has read the result.
Item {
    id: idRoot

    // "", "succeeded" or "failed"
    property string result: ""

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function save() {}

    ConfirmScreen {
        objectName: "question"
        anchors.fill: parent
        infoText: "All your recipes \n and notes will be \n deleted. Reset?"
        confirmText: "Reset"
        colorRedNotGreen: true
        onUserCanceled: settingsStateMachine.back()
        onUserConfirmed: {
            idRoot.result = mainStatemachine.doFactoryReset() ? "succeeded" : "failed"
            idResult.visible = true
        }
    }

    ConfirmScreen {
        id: idResult
        objectName: "result"
        anchors.fill: parent
        visible: false
        infoText: idRoot.result === "failed" ? "Factory reset\nfailed!" : "Factory reset\nsuccessful!"
        colorRedNotGreen: idRoot.result === "failed"
        enableConfirm: false
        enableCancel: false
        enableOk: true
        onUserNoticed: {
            mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_CLASSIC_MODE
            idWelcomeHandler.autostart()
        }
    }
}
