import QtQuick 2.15
import QtTest 1.2
import "../helpers"

ZyrTestCase {
    id: idMain
    name: "Shell"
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

    function createShell() {
        var loader = createTemporaryObject(idShellComponent, idMain)
        verify(loader.status === Loader.Ready, "shell failed to load")
        return loader.item
    }

    function test_loads() {
        var shell = createShell()
        compare(shell.width, 480)
        compare(shell.height, 360)
        compare(shell.modeSelector.currentPage.objectName, "classic")
        var pages = []
        for (var i = 0; i < shell.modeSelector.swipeView.count; ++i)
            pages.push(shell.modeSelector.swipeView.itemAt(i).objectName)
        compare(pages.join(","), "classic,time,library,settings")
    }
}
