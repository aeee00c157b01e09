import QtQuick 2.15
import QtTest 1.2
import "qrc:/QmlComponents/Modes/TimeMode"
import "../helpers"

// The dosing-time page of the time-recipe editor on a plain workflow object.
ZyrTestCase {
    id: idMain
    name: "DurationPage"
    width: 480
    height: 360

    QtObject {
        id: idWorkflow
        property int dosingTimeMs: 0
        property bool isNewItem: false
    }

    EditDurationPage {
        id: idPage
        workflow: idWorkflow
    }

    function child(name) {
        var found = findChild(idPage, name)
        verify(found !== null, "no child " + name)
        return found
    }

    function open(ms) {
        idPage.visible = false
        idWorkflow.dosingTimeMs = ms
        idPage.visible = true
    }

    function cleanupTest() {
        idPage.visible = false
    }

    // The wheels start at the digits of the dosing time; the seconds end one below the
    // longest grind.
    function test_startDigits_data() {
        return [
            { tag: "1230 ms", ms: 1230, digits: [1, 2, 3] },
            { tag: "thousandths cut", ms: 12345, digits: [12, 3, 4] },
            { tag: "longest", ms: 294990, digits: [294, 9, 9] },
            { tag: "zero", ms: 0, digits: [0, 0, 0] }
        ]
    }

    function test_startDigits(data) {
        open(data.ms)
        compare(child("secondsWheel").count, 295)
        compare([child("secondsWheel").currentIndex, child("tenthsWheel").currentIndex,
                 child("hundredthsWheel").currentIndex], data.digits)
        // Opening changes nothing.
        compare(idWorkflow.dosingTimeMs, data.ms)
    }

    // Every number of the seconds wheel is shown whole: its widest fits the wheel, and the
    // page with it keeps clear of the timer picture and the screen's edge.
    function test_secondsShownWhole_data() {
        return [
            { tag: "longest", ms: 294990, shown: "294" },
            { tag: "one digit", ms: 5000, shown: "5" }
        ]
    }

    function test_secondsShownWhole(data) {
        open(data.ms)
        var wheel = child("secondsWheel")
        tryVerify(function() { return wheel.currentItem !== null })
        var label = wheel.currentItem.children[0]
        compare(label.text, data.shown)
        verify(label.contentWidth <= wheel.width, "the wheel is " + wheel.width + " wide for " + label.contentWidth)
        compare(idWorkflow.dosingTimeMs, data.ms)
        var left = wheel.mapToItem(idMain, 0, 0).x
        verify(left >= 24 + 56, "the wheel starts at " + left + ", over the timer picture")
        var unit = child("secondsUnit")
        var right = unit.mapToItem(idMain, unit.width, 0).x
        verify(right <= idMain.width, "the unit ends at " + right)
    }

    // A wheel recomputes the time from all three    // A wheel recomputes the time from all three; a wrapping wheel carries to its left.
    function test_turning_data() {
        return [
            { tag: "hundredths up", ms: 1230, wheel: "hundredthsWheel", up: true, result: 1240 },
            { tag: "hundredths carry up", ms: 1290, wheel: "hundredthsWheel", up: true, result: 1300 },
            { tag: "tenths carry up", ms: 1990, wheel: "hundredthsWheel", up: true, result: 2000 },
            { tag: "tenths carry down", ms: 2000, wheel: "tenthsWheel", up: false, result: 1900 },
            { tag: "hundredths carry down", ms: 2000, wheel: "hundredthsWheel", up: false, result: 1990 },
            { tag: "seconds up", ms: 1235, wheel: "secondsWheel", up: true, result: 2230 }
        ]
    }

    function test_turning(data) {
        open(data.ms)
        if (data.up)
            child(data.wheel).incByNeighbour()
        else
            child(data.wheel).decByNeighbour()
        compare(idWorkflow.dosingTimeMs, data.result)
    }

    // A time of no time cannot be passed on nor saved: next (3) and the saving long press
    // come back with the shortest step.
    function test_noTimeCannotBePassed_data() {
        return [
            { tag: "no time", ms: 0, next: false },
            { tag: "shortest", ms: 10, next: true },
            { tag: "one second", ms: 1000, next: true }
        ]
    }

    function test_noTimeCannotBePassed(data) {
        open(data.ms)
        compare(idPage.rightAction, data.next ? 3 : 0)
        compare(idPage.rightActionLongPressEnabled, data.next)
    }

    // Delete only for a stored recipe while others remain.
    function test_deleteAction_data() {
        return [
            { tag: "stored, three recipes", isNew: false, count: 3, shown: true },
            { tag: "new recipe", isNew: true, count: 3, shown: false },
            { tag: "only recipe", isNew: false, count: 1, shown: false }
        ]
    }

    function test_deleteAction(data) {
        open(1000)
        idWorkflow.isNewItem = data.isNew
        var list = []
        for (var i = 0; i < data.count; ++i)
            list.push(recipeControl.installedRecipeList[0])
        recipeControl.installedRecipeList = list
        compare(idPage.topAction !== 0, data.shown)
        compare(idPage.rightActionLongPressEnabled, !data.isNew)
        idWorkflow.isNewItem = false
    }
}
