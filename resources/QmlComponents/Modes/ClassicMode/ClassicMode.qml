import QtQuick 2.15
import ZyrQmlApi 1.0
import ".."
import "../../CommonItems"
import "../../Style"

// Classic mode page: the measured disc distance; a short press opens the fine adjustment, a
// long press the classic editor at its grind size, the status bar's speed the editor at
// the motor speed.
ModePage {
    id: idRoot

    objectName: "classic"
    title: "Classic Mode"
    stateId: ZyrMainstateEnum.ZYR_CLASSIC_MODE
    showDdd: false

    // The editor is shown only on a tap: it is made, its types loaded, when first asked for.
    property var _editor: null

    function editor() {
        if (!_editor)
            _editor = createFromFile(Qt.resolvedUrl("ClassicEditor.qml"))
        return _editor
    }

    // Opens the classic editor with the stored values, at the grind size or the motor speed.
    function openEditor(atMotorSpeed) {
        var workflow = editor()
        workflow.grindingSize = recipeControl.classicModeGrindingSize
        workflow.motorSpeed = recipeControl.classicModeMotorSpeed
        workflow.initialPage = atMotorSpeed ? workflow.speedPage : workflow.coarsenessPage
        idMain.overlayView.show(workflow)
    }

    mainContent: Item {
        anchors.fill: parent
        DddValue {
            id: idDdd
            objectName: "dddValue"
            anchors.centerIn: parent
            anchors.verticalCenterOffset: idRoot.statusBarVisible ? -32 : 0
            decimalValue: dddCouple.dddValue
            failed: dddCouple.failed
            centerWithUnits: false
            pixelSize: idRoot.statusBarVisible ? 150 : 200
            visible: idMain.agsaFineAdjustmentShown !== true
            dddAnimation: idDddLongPress

            LongPressAnimation {
                id: idDddLongPress
                objectName: "dddLongPress"
                enabled: !idRoot.productRunning
                fillColor: Style.colorZyrConfirmGreen
                onSimplePressed: idMain.showAgsaFineAdjustment()
                onLongPressed: {
                    stop()
                    idRoot.openEditor(false)
                }
            }
        }
    }

    StatusBar {
        id: idStatusBar
        cornersTaken: idRoot.cornersTaken
        visible: idRoot.statusBarVisible
        onRpmEditSelected: idRoot.openEditor(true)
    }
}
