import QtQuick 2.15
import ".."
import "../../CommonItems"

// The classic editor: grind size and motor speed of classic mode, saved together.
OverlayWorkflow {
    id: idEditor
    objectName: "classicEditor"

    readonly property var coarsenessPage: idCoarsenessPage
    readonly property var speedPage: idSpeedPage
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
