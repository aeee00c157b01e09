import QtQuick 2.15

// Base of the picture runs: a file of the shell is loaded on the black the program's view
// clears to, and each picture of 480 x 360 goes to the folder screenshotDir. Files loaded
// here find the root functions of idMain as they do in the shell.
ZyrTestCase {
    id: idMain

    width: 480
    height: 360

    // The menu's back button, which the notification centre takes over inside the menu.
    Item {
        id: idButtonPrevious
        property var clickFunc: null
    }

    Rectangle {
        id: idBackground
        width: 480
        height: 360
        color: "black"

        Loader {
            id: idLoader
            width: 480
            height: 360
        }
    }

    function cleanupTest() {
        if (idLoader.item && idLoader.item.welcomeHandler && idLoader.item.welcomeHandler.welcomeMode) {
            idLoader.item.overlayView.close()
            wait(0)
        }
        unload()
        idButtonPrevious.clickFunc = null
    }

    function unload() {
        idLoader.source = ""
    }

    function load(path, properties) {
        if (properties === undefined)
            idLoader.source = "qrc:/QmlComponents/" + path
        else
            idLoader.setSource("qrc:/QmlComponents/" + path, properties)
        verify(idLoader.status === Loader.Ready, path + " failed to load")
        return idLoader.item
    }

    // The loaded ZyrUi.qml.
    function shell() {
        return idLoader.item
    }

    function pageNamed(name) {
        var list = shell().overlayView.pages
        for (var i = 0; i < list.length; ++i) {
            if (list[i].objectName === name)
                return list[i]
        }
        fail("no page " + name)
    }

    function shoot(name) {
        shootItem(idBackground, name)
    }

    function checkLayout(name) {
        checkLayoutOf(idBackground, name)
    }
}
