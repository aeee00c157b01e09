import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems"

// Factory reset: asks first, resets, then says what came of it. The mode changes only
// after the user has read the result.
Item {
    id: idRoot

    // "", "succeeded" or "failed"
    property string result: ""

    width: 480
    height: 360

    function save() {}

    ConfirmScreen {
        objectName: "question"
        visible: idRoot.result === ""
        text: "All your recipes \n and notes will be \n deleted. Reset?"
        confirmText: "Reset"
        confirmColor: idMain.colorZyrConfirmRed
        onCancelled: settingsStateMachine.back()
        onConfirmed: idRoot.result = mainStatemachine.doFactoryReset() ? "succeeded" : "failed"
    }

    MessageScreen {
        objectName: "result"
        visible: idRoot.result !== ""
        text: idRoot.result === "failed" ? "Factory reset\nfailed!" : "Factory reset\nsuccessful!"
        okColor: idRoot.result === "failed" ? idMain.colorZyrConfirmRed : idMain.colorZyrConfirmGreen
        onAcknowledged: {
            mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_CLASSIC_MODE
            idWelcomeHandler.autostart()
        }
    }
}
