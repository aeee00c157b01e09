import QtQuick 2.15
import "../../Style"

// Disc calibration: both sensors take their current angle as zero, after a completed long
// press on "Calibrate". Refused while a sensor has failed, and the screen says so.
Item {
    id: idRoot

    property int entryType: 0
    // "", "calibrated" or "refused"
    property string result: ""

    LoggingCategory {
        id: idLog
        name: "zyr.settingsmenu"
    }

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function save() {
        console.info(idLog, "Save calibration values: Type: " + entryType)
    }

    ConfirmScreen {
        objectName: "question"
        anchors.fill: parent
        infoText: "Zero the scale &\nconfirm calibration"
        confirmText: "Calibrate"
        onUserCanceled: settingsStateMachine.back()
        onUserConfirmed: {
            idRoot.result = dddCouple.calibrateDdd() ? "calibrated" : "refused"
            idResult.visible = true
        }
    }

    ConfirmScreen {
        id: idResult
        objectName: "result"
        anchors.fill: parent
        visible: false
        infoText: idRoot.result === "refused" ? "Calibration failed:\nDDD sensor fault" : "Calibration\nsuccessful!"
        colorRedNotGreen: idRoot.result === "refused"
        enableConfirm: false
        enableCancel: false
        enableOk: true
        onUserNoticed: settingsStateMachine.back()
    }
}
