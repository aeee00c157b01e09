import QtQuick 2.15
import ".."
import "../../CommonItems"

// The bean editor: name, grind size, motor speed and grammage notes of one bean. Leaving it
// returns to the beans list when that opened it.
OverlayWorkflow {
    id: idEditor
    objectName: "beanEditor"

    // The library page: it stores the bean and opens the list and the note editor.
    property var library: null
    readonly property var namePage: idEditName
    readonly property var coarsenessPage: idEditCoarseness
    readonly property var speedPage: idEditSpeed
    readonly property var notesPage: idEditNotes

    property var bean: null
    property bool isCurrent: false
    property bool fromList: false
    property bool isNewItem: false
    property string beanName: ""
    property int grindingSize: 0
    property int motorSpeed: 0

    onAboutToFinish: {
        if (isNewItem) {
            var index = recipeControl.addLibraryRecipe(bean)
            if (index >= 0)
                recipeControl.currentLibraryRecipeIndex = index
            isNewItem = false
        }
        if (grindingSize !== bean.grindingSize && isCurrent && fromList)
            library.beansListPage().grindSizeChangeAnnounced = true
        recipeControl.editLibraryRecipe(bean, beanName, grindingSize, motorSpeed)
    }
    onAboutToClose: {
        if (fromList) {
            event.accepted = true
            library.openBeansList()
        }
    }
    onInUseChanged: if (!inUse) bean = null

    EditBeansNamePage {
        id: idEditName
        onRightActionLongPressed: finish()
    }
    EditCoarsenessPage {
        id: idEditCoarseness
        useCoarsenessToggle: false
        onRightActionLongPressed: if (workflow.isNewItem !== true) finish()
    }
    EditMotorSpeedPage {
        id: idEditSpeed
        onRightActionLongPressed: if (workflow.isNewItem !== true) finish()
    }
    GrammageNoteListPage {
        id: idEditNotes
        showDosingTime: idEditor.library !== null && idEditor.library.showDosingTime
        onRightActionLongPressed: finish()
        onAddNote: idEditor.library.addNote(idEditor.bean, true)
        onEditNote: idEditor.library.openNoteEditor(idEditor.bean, note, true)
    }
}
