import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "qrc:/QmlComponents/CommonItems"
import "../helpers"
import "qrc:/QmlComponents/Style"

ZyrTestCase {
    id: idMain
    name: "ClassicMode"
    width: 480
    height: 360
    when: windowShown

    readonly property alias overlayView: idView
    property int fineAdjustmentRequests: 0
    function showAgsaFineAdjustment() { ++fineAdjustmentRequests }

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

    function initTest() {
        mainStatemachine.reset(ZyrMainstateEnum.ZYR_CLASSIC_MODE)
        fineAdjustmentRequests = 0
        idLoader.source = "qrc:/QmlComponents/Modes/ClassicMode/ClassicMode.qml"
        verify(idLoader.status === Loader.Ready, "page failed to load")
    }

    function cleanupTest() {
        idView.close()
        idLoader.source = ""
    }

    function child(item, name) {
        var found = findChild(item, name)
        verify(found !== null, "no child " + name)
        return found
    }

    // Holds the finger down until the long press has opened the editor.
    function holdLongPress(item) {
        mousePress(item)
        tryCompare(idView, "depth", 1, 3000)
        mouseRelease(item)
    }

    function test_showsMeasuredValue() {
        var value = child(idLoader.item, "dddValue")
        compare(child(value, "dddNumber").text, "312")
        verify(child(value, "unitSpacer").visible)
        dddCouple.dddValue = 45
        compare(child(value, "dddNumber").text, "45")
    }

    // A failed sensor gives no reading: the page shows the fault, no number and no unit, and
    // the reading again once the sensor is back.
    function test_failedSensorShowsNoNumber() {
        var value = child(idLoader.item, "dddValue")
        dddCouple.dddValue = 0
        dddCouple.failed = true
        var number = child(value, "dddNumber")
        verify(!/[0-9]/.test(number.text), number.text)
        compare(number.text, "Fault")
        verify(Qt.colorEqual(number.color, Style.colorZyrConfirmRed))
        verify(!child(value, "dddUnit").visible)
        verify(!child(value, "unitSpacer").visible)
        dddCouple.failed = false
        dddCouple.dddValue = 45
        compare(number.text, "45")
        verify(child(value, "dddUnit").visible)
    }

    function test_shortPressOpensFineAdjustment() {
        mouseClick(child(idLoader.item, "dddValue"))
        compare(fineAdjustmentRequests, 1)
        compare(idView.depth, 0)
    }

    // A long press opens the editor at the grind size with the stored classic values; a
    // long press there saves them with the burr move requested and closes.
    function test_longPressEditsAndSaves() {
        recipeControl.classicModeGrindingSize = 250
        holdLongPress(child(idLoader.item, "dddValue"))
        compare(fineAdjustmentRequests, 0)
        tryCompare(idView, "depth", 1)
        var page = idView.currentItem
        compare(page.objectName, "Mode_EditCoarsenessPage")
        compare(child(page, "hundredsWheel").currentIndex, 2)
        compare(child(page, "tensWheel").currentIndex, 5)
        compare(child(page, "unitsWheel").currentIndex, 0)
        verify(!child(page, "coarsenessToggle").visible)
        child(page, "tensWheel").incByNeighbour()
        page.rightActionLongPressed({ accepted: false })
        compare(fakeContext.calls, ["saveClassicModeData 260 1500 true"])
        tryCompare(idView, "depth", 0)
    }

    // Dialled values above 800 turn every wheel to the warning colour; stores clamp them.
    function test_warningColourAbove800_data() {
        return [
            { tag: "850", start: 750, warn: true, dialled: 850 },
            { tag: "800", start: 700, warn: false, dialled: 800 }
        ]
    }

    function test_warningColourAbove800(data) {
        recipeControl.classicModeGrindingSize = data.start
        idLoader.item.openEditor(false)
        tryCompare(idView, "depth", 1)
        var page = idView.currentItem
        var hundreds = child(page, "hundredsWheel")
        hundreds.incByNeighbour()
        compare(page.workflow.grindingSize, data.dialled)
        var expected = data.warn ? Style.colorZyrWarning : Style.colorZyrTextWhite
        compare(String(hundreds.numberColor), String(expected))
        compare(String(child(page, "tensWheel").numberColor), String(expected))
        compare(String(child(page, "unitsWheel").numberColor), String(expected))
    }

    // While a grind runs on this page the value takes no press at all.
    function test_noPressWhileGrinding() {
        grindController.grindRunning = true
        var value = child(idLoader.item, "dddValue")
        mouseClick(value)
        mousePress(value)
        compare(child(idLoader.item, "dddLongPress").progress, 0)
        mouseRelease(value)
        compare(fineAdjustmentRequests, 0)
        compare(idView.depth, 0)
    }

    // The status bar's speed opens the editor at the motor speed; its OK saves.
    function test_motorSpeedFromStatusBar() {
        recipeControl.classicModeMotorSpeed = 1200
        idLoader.item.openEditor(true)
        tryCompare(idView, "depth", 2)
        var page = idView.currentItem
        compare(page.objectName, "Mode_EditMotorSpeedPage")
        compare(child(page, "speedWheel").currentIndex, 7)
        child(page, "speedWheel").decByNeighbour()
        mouseClick(child(idView, "rightButton"))
        compare(fakeContext.calls, ["saveClassicModeData 312 1100 true"])
        tryCompare(idView, "depth", 0)
    }
}
