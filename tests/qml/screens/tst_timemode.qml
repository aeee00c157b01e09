import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "../helpers"

ZyrTestCase {
    id: idMain
    name: "TimeMode"
    width: 480
    height: 360
    when: windowShown

    Component {
        id: idPageComponent
        Loader {
            width: 480
            height: 360
            source: "qrc:/QmlComponents/Modes/TimeMode/TimeMode.qml"
        }
    }

    function initTest() {
        mainStatemachine.reset(ZyrMainstateEnum.ZYR_TIME_MODE)
    }

    function createPage() {
        var loader = createTemporaryObject(idPageComponent, idMain)
        verify(loader.status === Loader.Ready, "page failed to load")
        return loader.item
    }

    function child(item, name) {
        var found = findChild(item, name)
        verify(found !== null, "no child " + name)
        return found
    }

    function shownTime(page, index) {
        var value = child(child(page, "timeRecipe" + index), "timeValue")
        var text = child(value, "integerPart").text
        if (child(value, "decimalPart").visible)
            text += child(value, "decimalPart").text
        return text
    }

    // Whole seconds and hundredths are cut, not rounded; from 100 s on the decimals go.
    function test_dosingTime_data() {
        return [
            { tag: "hundredths cut", ms: 12345, shown: "12.34" },
            { tag: "leading zero", ms: 8050, shown: "8.05" },
            { tag: "under a second", ms: 990, shown: "0.99" },
            { tag: "just under 100 s", ms: 99999, shown: "99.99" },
            { tag: "100 s without decimals", ms: 100000, shown: "100" },
            { tag: "120 s", ms: 120000, shown: "120" }
        ]
    }

    function test_dosingTime(data) {
        recipeControl.installedRecipeList = [ { dosingTimeMs: data.ms } ]
        var page = createPage()
        compare(shownTime(page, 0), data.shown)
    }

    // The running grind counts on the selected recipe; the others keep their dosing time,
    // and a negative elapsed time reads as nothing ground yet.
    function test_elapsedTimeWhileGrinding_data() {
        return [
            { tag: "elapsed", elapsed: 12345, shown: "12.34" },
            { tag: "not started", elapsed: -1, shown: "0.00" }
        ]
    }

    function test_elapsedTimeWhileGrinding(data) {
        recipeControl.currentTimeRecipeIndex = 1
        var page = createPage()
        compare(shownTime(page, 1), "8.50")
        grindController.grindElapsedTime = data.elapsed
        grindController.grindRunning = true
        compare(shownTime(page, 1), data.shown)
        compare(shownTime(page, 0), "12.34")
        grindController.grindRunning = false
        compare(shownTime(page, 1), "8.50")
    }

    // A grind on another mode's page leaves the time mode's display alone.
    function test_elapsedOnlyOnCurrentPage() {
        mainStatemachine.reset(ZyrMainstateEnum.ZYR_CLASSIC_MODE)
        var page = createPage()
        grindController.grindElapsedTime = 4000
        grindController.grindRunning = true
        compare(shownTime(page, 0), "12.34")
    }

    function test_swipeSelectsRecipe() {
        var page = createPage()
        var list = child(page, "timeRecipeList")
        compare(list.currentIndex, 0)
        var moved = signalSpy.createObject(idMain, { target: list, signalName: "movementEnded" })
        mouseDrag(list, 400, 180, -300, 0)
        moved.wait(3000)
        compare(recipeControl.currentTimeRecipeIndex, 1)
        moved.destroy()
    }

    function test_noSwipeWhileGrinding() {
        var page = createPage()
        var list = child(page, "timeRecipeList")
        grindController.grindRunning = true
        verify(!list.interactive)
        mouseDrag(list, 400, 180, -300, 0)
        compare(recipeControl.currentTimeRecipeIndex, 0)
        compare(list.contentX, 0)
    }

    // Restored selection, a selection made elsewhere and a replaced list all put the
    // selected recipe on screen.
    function test_positionedOnSelection() {
        recipeControl.currentTimeRecipeIndex = 2
        var page = createPage()
        var list = child(page, "timeRecipeList")
        compare(list.contentX, 960)
        recipeControl.currentTimeRecipeIndex = 0
        compare(list.currentIndex, 0)
        compare(list.contentX, 0)
        mouseDrag(list, 400, 180, -300, 0)
        tryCompare(recipeControl, "currentTimeRecipeIndex", 1)
        recipeControl.currentTimeRecipeIndex = 2
        compare(list.currentIndex, 2)
        compare(list.contentX, 960)
        recipeControl.installedRecipeList = [ { dosingTimeMs: 1000 }, { dosingTimeMs: 2000 },
                                              { dosingTimeMs: 3000 } ]
        compare(list.currentIndex, 2)
        compare(list.contentX, 960)
    }

    // Name and vessel of the selected recipe follow its flags.
    function test_nameAndVessel() {
        recipeControl.installedRecipeList = [
            { dosingTimeMs: 1000, recipeName: "Morning", showRecipeName: true, recipeIconOn: true, portaFilterIndex: 3 },
            { dosingTimeMs: 2000, recipeName: "Hidden", showRecipeName: false, recipeIconOn: false, portaFilterIndex: 0 }
        ]
        var page = createPage()
        var name = child(child(page, "timeRecipe0"), "recipeName")
        verify(name.visible)
        compare(name.text, "Morning")
        var vessel = child(page, "vesselIcon")
        verify(vessel.visible)
        compare(String(vessel.source), "qrc:/Icons/ICON-Strokes_Single-80px_Cup_white.png")
        recipeControl.currentTimeRecipeIndex = 1
        verify(!child(child(page, "timeRecipe1"), "recipeName").visible)
        verify(!vessel.visible)
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }
}
