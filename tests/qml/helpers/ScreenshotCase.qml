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

    function shoot(name, settleMs) {
        // A still scene renders no further frame: wait, then grab (which renders itself).
        wait(settleMs === undefined ? 300 : settleMs)
        var image = grabImage(idBackground)
        compare(image.width, 480)
        compare(image.height, 360)
        var path = screenshotDir + "/" + name + ".png"
        image.save(path)
        console.info("screenshot", path)
        checkLayout(name)
    }

    // Every picture is a screen whose texts must be whole, on the screen and clear of
    // each other (LayoutCheck.h); the picture is kept to show what the findings say.
    function checkLayout(name) {
        var findings = layoutCheck.findings(idBackground, name)
        if (findings.length > 0)
            fail("Layout findings:\n" + findings.join("\n"))
    }
}
