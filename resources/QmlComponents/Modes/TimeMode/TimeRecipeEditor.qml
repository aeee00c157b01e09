import QtQuick 2.15
import ".."
import "../../CommonItems"

// The time recipe editor: duration, grind size, motor speed, vessel and name of one recipe,
// on copies of its values that the time page saves.
OverlayWorkflow {
    id: idEditor
    objectName: "timeRecipeEditor"

    // The time page: it saves or deletes the recipe and holds the recipe list.
    property var timeMode: null
    readonly property var namePage: idNamePage
    readonly property var speedPage: idSpeedPage

    property var recipe: null
    property bool isCurrent: false
    property bool fromList: false
    property bool isNewItem: false
    property int dosingTimeMs: 0
    property int grindingSize: 0
    property int motorSpeed: 0
    property int portaFilterIndex: 0
    property bool recipeIconOn: true
    property bool showCoarseness: true
    property string recipeName: ""
    property bool showRecipeName: false

    // Opened from the list, leaving the editor returns there, unsaved.
    onAboutToClose: {
        if (fromList) {
            event.accepted = true
            idMain.overlayView.go(timeMode.recipeListPage())
        }
    }
    // The last page's OK.
    onAboutToFinish: {
        event.accepted = true
        timeMode.saveEditor()
    }

    EditDurationPage {
        id: idDurationPage
        onRightActionLongPressed: idEditor.timeMode.saveEditor()
        onDeleteRequested: idEditor.timeMode.deleteEdited()
    }
    EditCoarsenessPage {
        id: idCoarsenessPage
        onRightActionLongPressed: idEditor.timeMode.saveEditor()
    }
    EditMotorSpeedPage {
        id: idSpeedPage
        onRightActionLongPressed: idEditor.timeMode.saveEditor()
    }
    EditRecipeIconPage {
        id: idIconPage
        onRightActionLongPressed: idEditor.timeMode.saveEditor()
    }
    EditRecipeNamePage {
        id: idNamePage
        onRightActionLongPressed: idEditor.timeMode.saveEditor()
    }
}
