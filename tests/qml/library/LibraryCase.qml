import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "qrc:/QmlComponents/CommonItems"
import "../helpers"

// Base of the library mode's tests: the page on the real recipe model, the shell's overlay
// view above it and the root functions the page calls. Every test starts in library mode on
// the factory recipes.
ZyrTestCase {
    id: idMain

    width: 480
    height: 360

    readonly property alias overlayView: idView
    readonly property alias page: idLoader.item
    property bool agsaFineAdjustmentShown: false
    property int fineAdjustmentRequests: 0

    function showAgsaFineAdjustment() {
        ++fineAdjustmentRequests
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

        OverlayView {
            id: idView
            z: 1
            width: 480
            height: 360
        }
    }

    function initLibraryTest() {}

    function initTest() {
        recipeFixture.reset()
        mainStatemachine.reset(ZyrMainstateEnum.ZYR_LIBRARY_MODE)
        fineAdjustmentRequests = 0
        idLoader.source = "qrc:/QmlComponents/Modes/LibraryMode/LibraryMode.qml"
        verify(idLoader.status === Loader.Ready, "page failed to load")
        initLibraryTest()
    }

    function cleanupTest() {
        // Editors opened from the beans list close back to it.
        for (var i = 0; i < 4 && idView.depth > 0; ++i)
            idView.close()
        idLoader.source = ""
    }

    function child(item, name) {
        var found = findChild(item, name)
        verify(found !== null, "no child " + name)
        return found
    }

    function beans() {
        return recipeControl.installedLibraryList
    }

    function beanNamed(name) {
        var list = beans()
        for (var i = 0; i < list.length; ++i) {
            if (list[i].beanName === name)
                return list[i]
        }
        fail("no bean " + name)
    }

    function currentPage() {
        return idView.currentItem
    }

    // The overlay's button in a corner: "rightButton", "leftButton", "topButton", "closeButton".
    function button(name) {
        return child(idView, name)
    }

    function tap(item) {
        mouseClick(item)
    }

    // Holds the finger on the item until done() holds.
    function hold(item, done) {
        longPress(item, done)
    }

    function holdRight(done) {
        hold(child(idView, "rightLongPress"), done)
    }

    // What a completed long press on the right action does, without holding for it.
    function longPressRight() {
        verify(child(idView, "rightLongPress").visible, "no long press on the right action")
        idView._rightLongPressed()
    }

    function openBeansList() {
        tap(child(page, "beanName"))
        tryCompare(idView, "currentItem", page.beansList)
    }

    // Swipes the page's row open and waits until the notes react.
    function openNotes() {
        var row = child(page, "libraryRow")
        mouseDrag(row, 400, 180, -300, 0)
        tryVerify(function() { return page.notesOpen }, 3000)
    }

    function shoot(name) {
        shootItem(idBackground, name)
    }
}
