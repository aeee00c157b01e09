import QtQuick 2.15
import ZyrQmlApi 1.0
import ".."
import "../../CommonItems"

// Classic mode page: the measured disc distance; a short press opens the fine adjustment, a
// long press the classic editor at its grind size, the status bar's speed the editor at
// the motor speed.
ModePage {
    id: idRoot

    objectName: "classic"
    title: "Classic Mode"
    stateId: ZyrMainstateEnum.ZYR_CLASSIC_MODE
    showDdd: false

    // Opens the classic editor with the stored values, at the grind size or the motor speed.
    function openEditor(atMotorSpeed) {
        idEditor.grindingSize = recipeControl.classicModeGrindingSize
        idEditor.motorSpeed = recipeControl.classicModeMotorSpeed
        idEditor.initialPage = atMotorSpeed ? idSpeedPage : idCoarsenessPage
        idMain.overlayView.show(idEditor)
    }

    mainContent: Item {
        anchors.fill: parent
        DddValue {
            id: idDdd
            objectName: "dddValue"
            anchors.centerIn: parent
            anchors.verticalCenterOffset: idRoot.statusBarVisible ? -32 : 0
            decimalValue: dddCouple.dddValue
            centerWithUnits: false
            pixelSize: idRoot.statusBarVisible ? 150 : 200
            visible: idMain.agsaFineAdjustmentShown !== true
            dddAnimation: idDddLongPress

            LongPressAnimation {
                id: idDddLongPress
                objectName: "dddLongPress"
                enabled: !idRoot.productRunning
                fillColor: idMain.colorZyrConfirmGreen
                onSimplePressed: idMain.showAgsaFineAdjustment()
                onLongPressed: {
                    stop()
                    idRoot.openEditor(false)
                }
            }
        }
    }

    OverlayWorkflow {
        id: idEditor
        objectName: "classicEditor"

        property int grindingSize: 0
        property int motorSpeed: 0
        readonly property bool isNewItem: false

        // A changed grind size asks for the delayed burr move.
        function save(page) {
            recipeControl.saveClassicModeData(grindingSize, motorSpeed, true)
            page.closeOverlay()
        }

        EditCoarsenessPage {
            id: idCoarsenessPage
            useCoarsenessToggle: false
            onRightActionLongPressed: idEditor.save(idCoarsenessPage)
        }
        EditMotorSpeedPage {
            id: idSpeedPage
            rightAction: ZyrButton.ButtonType.OK
            onRightActionClicked: {
                event.accepted = true
                idEditor.save(idSpeedPage)
            }
            onRightActionLongPressed: idEditor.save(idSpeedPage)
        }
    }

    StatusBar {
        id: idStatusBar
        visible: idRoot.statusBarVisible
        onRpmEditSelected: idRoot.openEditor(true)
    }
}
