import QtQuick 2.15
import QtTest 1.2
import "qrc:/QmlComponents/Modes"
import "../helpers"
import "qrc:/QmlComponents/Style"

// The fine adjustment and the grind-size strip on the fake AGSA objects: what they ask of
// the AGSA, and when.
ZyrTestCase {
    id: idMain
    name: "FineAdjustmentAndStrip"
    width: 480
    height: 360

    property int fineAdjustmentRequests: 0
    property int savedDdd: -1
    function showAgsaFineAdjustment() { ++fineAdjustmentRequests }

    AgsaFineAdjustment {
        id: idFine
        visible: false
        z: 1
    }

    DddModeDisplay {
        id: idStrip
        onSaveCurrentDdd: idMain.savedDdd = dddValue
    }

    function initTest() {
        fineAdjustmentRequests = 0
        savedDdd = -1
        idFine.visible = false
        idStrip.showCurrentDdd = true
    }

    function cleanupTest() {
        idFine.close()
    }

    function child(item, name) {
        var found = findChild(item, name)
        verify(found !== null, "no child " + name)
        return found
    }

    function steps() {
        return fakeContext.calls.filter(function(c) { return c === "increment" || c === "decrement" }).length
    }

    // Showing it makes the measured distance the target; a held side steps once at once and
    // then again and again, each wait 0.7 of the one before, from 20 ms below 50 ms.
    function test_repeatIntervals_data() {
        return [
            { tag: "plus", area: "incrementArea", step: "increment" },
            { tag: "minus", area: "decrementArea", step: "decrement" }
        ]
    }

    function test_repeatIntervals(data) {
        dddCouple.dddValue = 400
        idFine.visible = true
        compare(fakeContext.calls, ["moveToDddValue 400"])
        var area = child(idFine, data.area)
        mousePress(area)
        compare(steps(), 1)
        compare(fakeContext.calls[1], data.step)
        var intervals = [idFine.repeatInterval]
        while (intervals[intervals.length - 1] !== 20 || intervals.length < 10) {
            var before = steps()
            tryVerify(function() { return steps() > before }, 2000)
            intervals.push(idFine.repeatInterval)
        }
        mouseRelease(area)
        compare(intervals.slice(0, 3), [500, 350, 245])
        for (var i = 1; i < intervals.length; ++i) {
            var expected = Math.round(intervals[i - 1] * 0.7)
            compare(intervals[i], expected < 50 ? 20 : expected, "interval " + i + ": " + intervals)
        }
        // Letting go starts the next hold from the first interval again.
        compare(idFine.repeatInterval, 500)
        var count = steps()
        compare(agsaControl.targetDddValue, data.step === "increment" ? 400 + count : 400 - count)
    }

    // It closes itself 2 s after the last touch; a hold longer than that keeps it open; the
    // middle closes it at once.
    function test_autoClose() {
        idFine.visible = true
        verify(idFine.autoCloseRunning)
        var plus = child(idFine, "incrementArea")
        mousePress(plus)
        tryVerify(function() { return steps() >= 45 }, 5000)
        verify(idFine.visible)
        mouseRelease(plus)
        verify(idFine.autoCloseRunning)
        tryCompare(idFine, "visible", false, 4000)
        idFine.visible = true
        mouseClick(child(idFine, "closeArea"))
        verify(!idFine.visible)
        verify(!idFine.autoCloseRunning)
    }

    function test_noAutoCloseWhenSwitchedOff() {
        idFine.autoClose = false
        idFine.visible = true
        verify(!idFine.autoCloseRunning)
        mouseClick(child(idFine, "incrementArea"))
        verify(!idFine.autoCloseRunning)
        idFine.autoClose = true
    }

    // Which values the strip shows, where, and in which colour.
    function test_layouts_data() {
        return [
            { tag: "equal", ddd: 300, target: 300, showCurrent: true,
              equal: true, left: false, arrow: false, right: false },
            { tag: "equal, mode page", ddd: 300, target: 300, showCurrent: false,
              equal: false, left: false, arrow: false, right: false },
            { tag: "target greater", ddd: 300, target: 420, showCurrent: true,
              equal: false, left: true, leftValue: 420, leftMeasured: false, arrow: true, mirror: false,
              right: true, rightValue: 300, rightMeasured: true },
            { tag: "target greater, mode page", ddd: 300, target: 420, showCurrent: false,
              equal: false, left: true, leftValue: 420, leftMeasured: false, arrow: true, mirror: false,
              right: false },
            { tag: "target smaller", ddd: 300, target: 150, showCurrent: true,
              equal: false, left: true, leftValue: 300, leftMeasured: true, arrow: true, mirror: true,
              right: true, rightValue: 150, rightMeasured: false },
            { tag: "target smaller, mode page", ddd: 300, target: 150, showCurrent: false,
              equal: false, left: false, arrow: true, mirror: true, right: true, rightValue: 150,
              rightMeasured: false },
            { tag: "recipe without grind size", ddd: 300, target: -1, showCurrent: false,
              equal: false, left: false, arrow: false, right: false }
        ]
    }

    function test_layouts(data) {
        dddCouple.dddValue = data.ddd
        recipeControl.currentGrindingSize = data.target
        idStrip.showCurrentDdd = data.showCurrent
        compare(child(idStrip, "equalValue").visible, data.equal)
        compare(child(idStrip, "leftValue").visible, data.left)
        compare(child(idStrip, "arrow").visible, data.arrow)
        compare(child(idStrip, "rightValue").visible, data.right)
        if (data.arrow)
            compare(child(idStrip, "arrow").mirror, data.mirror)
        var sides = [["leftValue", data.leftValue, data.leftMeasured], ["rightValue", data.rightValue, data.rightMeasured]]
        for (var i = 0; i < sides.length; ++i) {
            if (sides[i][1] === undefined)
                continue
            var value = child(idStrip, sides[i][0])
            compare(value.value, sides[i][1])
            compare(value.measured, sides[i][2])
            compare(String(value.textColor), String(sides[i][2] ? Style.colorZyrTextGrey : Style.colorZyrConfirmRed))
        }
    }

    // A short press moves to the target when it lands on it and opens the fine adjustment
    // when it lands on the measured value; nothing of that without the AGSA.
    function test_shortPress_data() {
        return [
            { tag: "on the target (left)", target: 420, x: 100, agsa: true, call: "moveDirectToDddValue 420", fine: 0 },
            { tag: "on the measured (right)", target: 420, x: 380, agsa: true, call: "", fine: 1 },
            { tag: "on the target (right)", target: 150, x: 380, agsa: true, call: "moveDirectToDddValue 150", fine: 0 },
            { tag: "on the measured (left)", target: 150, x: 100, agsa: true, call: "", fine: 1 },
            { tag: "AGSA off", target: 420, x: 100, agsa: false, call: "", fine: 0 }
        ]
    }

    function test_shortPress(data) {
        dddCouple.dddValue = 300
        recipeControl.currentGrindingSize = data.target
        settingsSerializer.agsaEnabled = data.agsa
        mouseClick(idStrip, data.x, 36)
        compare(fakeContext.calls, data.call === "" ? [] : [data.call])
        compare(fineAdjustmentRequests, data.fine)
        compare(savedDdd, -1)
    }

    function test_equalValuesClickOpensFineAdjustment() {
        dddCouple.dddValue = 300
        recipeControl.currentGrindingSize = 300
        mouseClick(idStrip, 240, 36)
        compare(fineAdjustmentRequests, 1)
        idStrip.showCurrentDdd = false
        mouseClick(idStrip, 240, 36)
        compare(fineAdjustmentRequests, 1)
    }

    function test_longPressSavesMeasured() {
        dddCouple.dddValue = 300
        recipeControl.currentGrindingSize = 420
        longPress(idStrip, function() { return savedDdd !== -1 })
        compare(savedDdd, 300)
        compare(fakeContext.calls, [])
    }
}
