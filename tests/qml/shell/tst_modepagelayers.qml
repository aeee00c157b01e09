import QtQuick 2.15
import QtTest 1.2
import "../helpers"

// The lists and editors a mode page shows only on a tap are made the first time they are
// opened and then kept: the start pays for none of them.
ZyrTestCase {
    id: idMain
    name: "ModePageLayers"
    width: 480
    height: 360

    Component {
        id: idShellComponent
        Loader {
            width: 480
            height: 360
            source: "qrc:/QmlComponents/ZyrUi.qml"
        }
    }

    property var shell: null

    function cleanupTest() {
        shell = null
    }

    function createShell() {
        var loader = createTemporaryObject(idShellComponent, idMain)
        verify(loader.status === Loader.Ready, "shell failed to load")
        shell = loader.item
    }

    function closeOverlay() {
        for (var i = 0; i < 4 && shell.overlayView.depth > 0; ++i)
            shell.overlayView.close()
        compare(shell.overlayView.depth, 0)
    }

    // shows: the overlay page the opening leads to.
    function test_openedLayersComeWhenNeeded_data() {
        return [
            { tag: "classic editor", page: "classic", name: "classicEditor", shows: "Mode_EditMotorSpeedPage",
              open: function(page) { page.openEditor(true) } },
            { tag: "recipe list", page: "time", name: "Mode_RecipeListEdit", shows: "Mode_RecipeListEdit",
              open: function(page) { page.openRecipeList() } },
            { tag: "recipe editor", page: "time", name: "timeRecipeEditor", shows: "Mode_EditRecipeNamePage",
              open: function(page) { page.openEditor(page.currentRecipe, "namePage", false) } },
            { tag: "beans list", page: "library", name: "Library_BeansListView", shows: "Library_BeansListView",
              open: function(page) { page.openBeansList() } },
            { tag: "bean editor", page: "library", name: "beanEditor", shows: "Mode_EditMotorSpeedPage",
              open: function(page) { page.openCurrentBeanEditor("speedPage") } },
            { tag: "note editor", page: "library", name: "noteEditor", shows: "Library_EditGrammageNotePage",
              open: function(page) { page.openNoteEditor(page.currentBean, page.currentBean.grammages[0], false) } }
        ]
    }

    function test_openedLayersComeWhenNeeded(data) {
        createShell()
        var page = findChild(shell, data.page)
        verify(page !== null)
        compare(findChild(page, data.name), null)
        data.open(page)
        var created = findChild(page, data.name)
        verify(created !== null)
        compare(shell.overlayView.currentItem.objectName, data.shows)
        closeOverlay()
        data.open(page)
        compare(findChild(page, data.name), created)
        compare(shell.overlayView.currentItem.objectName, data.shows)
        closeOverlay()
    }

    // A file that cannot be loaded is an error with the reason, not a silent null.
    function test_unloadableFileThrows() {
        createShell()
        var message = ""
        try {
            findChild(shell, "classic").createFromFile(Qt.resolvedUrl("NoSuchEditor.qml"))
        } catch (error) {
            message = error.message
        }
        verify(message.indexOf("Failed to load") === 0, message)
        verify(message.indexOf("NoSuchEditor.qml") > 0, message)
    }
}
