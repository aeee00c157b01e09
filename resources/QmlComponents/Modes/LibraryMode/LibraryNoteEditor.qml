import QtQuick 2.15
import "../../CommonItems"

// The grammage note editor: icon and grammage, then the dosing time. Opened from the bean
// editor's notes page, it returns there.
OverlayWorkflow {
    id: idEditor
    objectName: "noteEditor"

    // The library page: it holds the bean editor and opens the beans list.
    property var library: null

    property var bean: null
    property var note: null
    property bool isNewItem: false
    property bool deleted: false
    property bool fromBeanEditor: false
    property int icon: 0
    property int grammageMg: 0
    property int dosingTimeMs: 0

    function deleteNote() {
        var notes = bean.grammages
        for (var i = 0; i < notes.length; ++i) {
            if (notes[i] === note) {
                recipeControl.deleteLibraryGrammage(bean, i)
                break
            }
        }
        deleted = true
    }

    onAboutToFinish: {
        // A deleted note is gone: nothing of it is left to store.
        if (!deleted) {
            if (isNewItem) {
                var index = recipeControl.addLibraryGrammage(bean, note)
                if (index >= 0)
                    recipeControl.currentLibraryGrammageIndex = index
                isNewItem = false
            }
            recipeControl.editLibraryGrammage(bean, note, icon, grammageMg, dosingTimeMs)
        }
        if (fromBeanEditor) {
            event.accepted = true
            var beanEditor = library.beanWorkflow()
            beanEditor.initialPage = beanEditor.notesPage
            idMain.overlayView.show(beanEditor)
        }
    }
    onAboutToClose: {
        if (fromBeanEditor && library.beanWorkflow().fromList) {
            event.accepted = true
            library.openBeansList()
        }
    }
    onInUseChanged: {
        if (!inUse) {
            bean = null
            note = null
        }
    }

    EditGrammageNotePage {
        id: idEditNote
    }
    EditGrammageDosingTimePage {
        id: idEditDosingTime
        navigable: idEditor.library !== null && idEditor.library.showDosingTime
    }
}
