import QtQuick 2.15
import QtTest 1.2
import "qrc:/QmlComponents/CommonItems"
import "../helpers"

ZyrTestCase {
    id: idMain
    name: "Overlay"
    width: 480
    height: 360

    OverlayView {
        id: idView
        width: 480
        height: 360
    }

    // A workflow of three pages that starts on its third page.
    OverlayWorkflow {
        id: idThree
        objectName: "three"
        initialPage: idThree3
        property int finishCount: 0
        property int closeCount: 0
        property int closeClickedCount: 0
        property bool acceptClose: false
        onAboutToFinish: ++finishCount
        onAboutToClose: {
            ++closeCount
            event.accepted = acceptClose
        }
        onCloseClicked: ++closeClickedCount
        OverlayPage { id: idThree1; objectName: "three1"; title: "One" }
        OverlayPage { id: idThree2; objectName: "three2"; title: "Two" }
        OverlayPage {
            id: idThree3
            objectName: "three3"
            title: "Three"
            property int finishCount: 0
            property int closeCount: 0
            onAboutToFinish: ++finishCount
            onAboutToClose: ++closeCount
        }
    }

    OverlayWorkflow {
        id: idOther
        objectName: "other"
        OverlayPage { id: idOther1; objectName: "other1" }
        OverlayPage { id: idOther2; objectName: "other2"; navigable: false }
        OverlayPage { id: idOther3; objectName: "other3" }
    }

    OverlayPage {
        id: idSingle
        objectName: "single"
        title: "Single"
        grindingLocked: false
    }

    // Its right button opens another overlay instead of going on.
    OverlayWorkflow {
        id: idDivert
        OverlayPage {
            id: idDivert1
            onRightActionClicked: idView.show(idSingle)
        }
        OverlayPage { id: idDivert2 }
    }

    OverlayPage {
        id: idWithTopItem
        objectName: "withTopItem"
        topActionItem: Rectangle {
            objectName: "topItem"
            width: 72
            height: 72
            color: "red"
        }
    }

    OverlayPage {
        id: idLongPressPage
        rightAction: ZyrButton.ButtonType.OK
        rightActionLongPressEnabled: true
        topAction: ZyrButton.ButtonType.DELETE
        topActionLongPressEnabled: true
        topActionLongPressOnly: true
        property int rightClicked: 0
        property int rightLong: 0
        property int topClicked: 0
        property int topLong: 0
        property var startedAnimation: null
        onRightActionClicked: {
            ++rightClicked
            event.accepted = true
        }
        onRightActionLongPressed: ++rightLong
        onTopActionClicked: ++topClicked
        onTopActionLongPressed: ++topLong
        onLongPressAnimationStarted: startedAnimation = animation
    }

    QtObject {
        id: idNotAPage
    }

    Component {
        id: idFreshView
        OverlayView {
            width: 480
            height: 360
            property OverlayPage page: OverlayPage {
                topAction: ZyrButton.ButtonType.DELETE
                topActionItem: Rectangle {
                    width: 72
                    height: 72
                }
            }
        }
    }

    function initTest() {
        idThree.finishCount = 0
        idThree.closeCount = 0
        idThree.closeClickedCount = 0
        idThree3.finishCount = 0
        idThree3.closeCount = 0
    }

    function cleanupTest() {
        idView.show([])
        idThree.acceptClose = false
    }

    function control(name) {
        return findChild(idView, name)
    }

    function tapRight() {
        mouseClick(control("rightArea"))
    }

    // A start without an overlay makes none of its controls; the first page makes them for good.
    function test_controlsMadeWithTheFirstPage() {
        var view = createTemporaryObject(idFreshView, idMain)
        compare(findChild(view, "overlayControls"), null)
        compare(view.topLongPressAnimation, null)
        view.show(view.page)
        var controls = findChild(view, "overlayControls")
        verify(controls !== null)
        verify(controls.visible)
        compare(view.page.topActionLongPressAnimation, findChild(view, "topLongPress"))
        compare(view.page.rightActionLongPressAnimation, findChild(view, "rightLongPress"))
        compare(view.page.topActionItem.parent, findChild(view, "topArea"))
        verify(findChild(view, "topButton").visible)
        view.close()
        compare(findChild(view, "overlayControls"), controls)
        view.show(view.page)
        compare(view.page.topActionItem.parent, findChild(view, "topArea"))
    }

    function test_initialPagePushesTheWayThere() {
        idView.show(idThree)
        compare(idView.depth, 3)
        compare(idView.currentItem, idThree3)
        verify(idView.visible)
        verify(idThree3.visible)
        verify(idThree3.active)
        verify(idThree3.inView)
        verify(!idThree1.inView)
        compare(idView.previousPage, idThree2)
        compare(idView.nextPage, null)
        mouseClick(control("leftArea"))
        compare(idView.currentItem, idThree2)
        compare(idView.depth, 2)
        compare(idView.nextPage, idThree3)
    }

    function test_workflowMarksItsPages() {
        compare(idThree1.workflow, idThree)
        compare(idOther2.workflow, idOther)
        compare(idSingle.workflow, null)
    }

    function test_nextBecomesOkOnTheLastPage() {
        idView.show(idOther)
        compare(idView.currentItem, idOther1)
        compare(control("rightButton").buttonType, ZyrButton.ButtonType.NEXT)
        verify(!control("leftArea").visible)
        tapRight()
        // The non-navigable page is skipped.
        compare(idView.currentItem, idOther3)
        compare(control("rightButton").buttonType, ZyrButton.ButtonType.OK)
        compare(idView.previousPage, idOther1)
        verify(control("leftArea").visible)
    }

    function test_okFinishesThenCloses() {
        idView.show(idThree)
        compare(control("rightButton").buttonType, ZyrButton.ButtonType.OK)
        tapRight()
        compare(idThree3.finishCount, 1)
        compare(idThree.finishCount, 1)
        compare(idThree3.closeCount, 1)
        compare(idThree.closeCount, 1)
        compare(idView.depth, 0)
        verify(!idView.visible)
        verify(!idThree3.visible)
    }

    function test_acceptedCloseKeepsTheOverlay() {
        idView.show(idThree)
        idThree.acceptClose = true
        mouseClick(control("closeArea"))
        compare(idThree.closeClickedCount, 1)
        compare(idThree.closeCount, 1)
        compare(idView.depth, 3)
        idThree.acceptClose = false
        idView.close()
        compare(idView.depth, 0)
    }

    function test_handlerThatShowsAnotherOverlayStopsTheDefault() {
        idView.show(idDivert)
        compare(control("rightButton").buttonType, ZyrButton.ButtonType.NEXT)
        tapRight()
        compare(idView.currentItem, idSingle)
        compare(idView.depth, 1)
    }

    function test_rerouteDropsTheRestOfTheWorkflow() {
        idView.show(idThree)
        mouseClick(control("leftArea"))
        compare(idView.currentItem, idThree2)
        idView.reroute(idOther)
        compare(idView.currentItem, idOther1)
        compare(idView.pages.length, 5)
        verify(idView.pages.indexOf(idThree3) < 0)
        compare(idView.previousPage, idThree2)
        verify(idView.canGoPrevious)
        idView.goPrevious()
        compare(idView.currentItem, idThree2)
    }

    function test_rerouteOnEmptyStackShows() {
        idView.reroute(idSingle)
        compare(idView.currentItem, idSingle)
        compare(idView.depth, 1)
    }

    function test_workflowsInUse() {
        idView.show(idThree)
        tryCompare(idThree, "inUse", true)
        verify(!idOther.inUse)
        idView.show(idOther)
        tryCompare(idThree, "inUse", false)
        tryCompare(idOther, "inUse", true)
        idView.close()
        tryCompare(idOther, "inUse", false)
    }

    Component {
        id: idDisposableWorkflow
        // Destroyed by its owner as it closes, like a finished tutorial.
        OverlayWorkflow {
            id: idDisposable
            onAboutToClose: idDisposable.destroy()
            Component.onDestruction: idDisposed.done = true
            OverlayPage { title: "Disposable" }
        }
    }

    QtObject {
        id: idDisposed
        property bool done: false
    }

    // Closes from the event loop, as a tap does: the destruction then comes before the
    // view's deferred update.
    Timer {
        id: idCloseThenShowThree
        interval: 0
        onTriggered: {
            idView.close()
            idView.show(idThree)
        }
    }

    function test_workflowDestroyedOnCloseIsForgotten() {
        idDisposed.done = false
        var workflow = idDisposableWorkflow.createObject(idMain)
        idView.show(workflow)
        tryCompare(workflow, "inUse", true)
        idCloseThenShowThree.start()
        tryVerify(function() { return idDisposed.done && idThree.inUse })
        compare(qmlWarnings.countContaining("TypeError"), 0)
    }

    function test_goToNonNavigableThrows() {
        idView.show(idOther)
        var message = ""
        try {
            idView.go(idOther2)
        } catch (e) {
            message = e.message
        }
        compare(message, "Cannot go to non-navigable page")
        compare(idView.currentItem, idOther1)
        compare(idView.depth, 1)
    }

    function test_goToAnUnknownPageThrows() {
        idView.show(idOther)
        var message = ""
        try {
            idView.go(idThree2)
        } catch (e) {
            message = e.message
        }
        compare(message, "Cannot go, failed to find page")
    }

    function test_goPushesTheWayAndPopsBack() {
        idView.show([idOther, idThree])
        compare(idView.pages.length, 6)
        idView.go(idThree2)
        compare(idView.depth, 5)
        compare(idView.currentItem, idThree2)
        idView.go(idOther1)
        compare(idView.depth, 1)
    }

    function test_pushingSomethingElseThrows_data() {
        return [ { tag: "object", item: idNotAPage }, { tag: "number", item: 5 }, { tag: "in a list", item: [idSingle, "x"] } ]
    }

    function test_pushingSomethingElseThrows(data) {
        var message = ""
        try {
            idView.show(data.item)
        } catch (e) {
            message = e.message
        }
        compare(message, "Can only add OverlayPage or OverlayWorkflow to the OverlayView!")
        compare(idView.depth, 0)
    }

    function test_explicitNeighbours() {
        idView.show([idSingle, idOther])
        compare(idView.nextPage, idOther1)
        idSingle.nextPage = null
        compare(idView.nextPage, null)
        compare(control("rightButton").buttonType, ZyrButton.ButtonType.OK)
        idSingle.nextPage = idOther3
        compare(idView.nextPage, idOther3)
        qmlWarnings.expect("Failed to determine next page")
        idSingle.nextPage = 42
        compare(idView.nextPage, null)
        idSingle.nextPage = undefined
    }

    function test_pageSignalsDriveTheView() {
        idView.show(idThree)
        idThree3.goPrevious()
        compare(idView.currentItem, idThree2)
        idThree2.goNext()
        compare(idView.currentItem, idThree3)
        idThree3.go(idThree1)
        compare(idView.currentItem, idThree1)
        idThree1.closeOverlay()
        compare(idView.depth, 0)
    }

    function test_grindingLockAndBackdrop() {
        verify(idView.backdrop)
        verify(!idView.grindingLocked)
        idView.show(idThree)
        verify(idView.grindingLocked)
        compare(idView.currentWorkflow, idThree)
        idView.show(idSingle)
        verify(!idView.grindingLocked)
        compare(idView.currentWorkflow, null)
        idSingle.backdrop = false
        verify(!idView.backdrop)
        idSingle.backdrop = true
    }

    function test_headerFollowsThePage() {
        idView.show(idSingle)
        verify(control("overlayControls").visible)
        compare(control("title").text, "Single")
        compare(control("title").font.capitalization, Font.AllUppercase)
        verify(control("closeArea").visible)
        idSingle.closeButtonVisible = false
        verify(!control("closeArea").visible)
        idSingle.closeButtonVisible = true
        idSingle.controlsVisible = false
        verify(!control("overlayControls").visible)
        idSingle.controlsVisible = true
        idView.show(idThree)
        idThree.closeButtonVisible = false
        verify(!control("closeArea").visible)
        idThree.closeButtonVisible = true
    }

    function test_topActionItemMovesIn() {
        idView.show(idWithTopItem)
        var item = idWithTopItem.topActionItem
        compare(item.parent, control("topArea"))
        idView.show(idSingle)
        compare(item.parent, null)
    }

    function test_longPressButtons() {
        idView.show(idLongPressPage)
        var right = control("rightLongPress")
        verify(right.visible)
        mouseClick(control("rightArea"))
        compare(idLongPressPage.rightClicked, 1)
        compare(idLongPressPage.startedAnimation, right)
        mousePress(control("rightArea"))
        tryCompare(idLongPressPage, "rightLong", 1, 2000)
        compare(right.progress, 0)
        mouseRelease(control("rightArea"))
        compare(idLongPressPage.rightClicked, 1)
        compare(idLongPressPage.rightActionLongPressAnimation, right)

        // Only a long press acts on the top button.
        mouseClick(control("topArea"))
        compare(idLongPressPage.topClicked, 0)
        mousePress(control("topArea"))
        tryCompare(idLongPressPage, "topLong", 1, 2000)
        mouseRelease(control("topArea"))
        compare(idLongPressPage.topActionLongPressAnimation, control("topLongPress"))
    }
}
