import QtQuick 2.15
import "../../CommonItems"

// Disc calibration: both sensors take their current angle as zero. Refused while a sensor
// has failed, and the screen says so.
Item {
    id: idRoot

    property int entryType: 0
    // "", "calibrated" or "refused"
    property string result: ""

    width: 480
    height: 360

    function save() {
        console.info("Save calibration values: Type: " + entryType)
    }

    ConfirmScreen {
        objectName: "question"
        visible: idRoot.result === ""
        text: "Zero the scale &\nconfirm calibration"
        confirmText: "Calibrate"
        onCancelled: settingsStateMachine.back()
        onConfirmed: idRoot.result = dddCouple.calibrateDdd() ? "calibrated" : "refused"
    }

    MessageScreen {
        objectName: "result"
        visible: idRoot.result !== ""
        text: idRoot.result === "refused" ? "Calibration failed:\nDDD sensor fault" : "Calibration\nsuccessful!"
        okColor: idRoot.result === "refused" ? idMain.colorZyrConfirmRed : idMain.colorZyrConfirmGreen
        onAcknowledged: settingsStateMachine.back()
    }
}
