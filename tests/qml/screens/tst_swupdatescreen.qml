import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "../helpers"

// The update layer: the controller's texts, the progress bar with its own timing while
// images unpack, the acknowledge control, and no touch reaching the views underneath.
ZyrTestCase {
    id: idMain
    name: "SwUpdateScreen"
    width: 480
    height: 360

    property int underneathClicks: 0

    Component {
        id: idLayerComponent
        Item {
            width: 480
            height: 360
            MouseArea {
                anchors.fill: parent
                onClicked: ++idMain.underneathClicks
                onPressed: ++idMain.underneathClicks
            }
            Loader {
                objectName: "layer"
                anchors.fill: parent
                source: "qrc:/QmlComponents/Modes/SwUpdate/SwUpdateInfo.qml"
            }
        }
    }

    function createLayer() {
        var holder = createTemporaryObject(idLayerComponent, idMain)
        var loader = findChild(holder, "layer")
        verify(loader.status === Loader.Ready, "update layer failed to load")
        return loader.item
    }

    function child(item, name) {
        var found = findChild(item, name)
        verify(found !== null, "no child " + name)
        return found
    }

    function initTest() {
        underneathClicks = 0
    }

    function test_texts_data() {
        return [
            { tag: "headline and info", headline: "Software update", info: "Unpack application",
              text: "Software update\nUnpack application" },
            { tag: "no headline", headline: "", info: "Reboot system", text: "Reboot system" },
            { tag: "no info", headline: "Start-up check", info: "", text: "Start-up check\n" }
        ]
    }

    function test_texts(data) {
        swUpdateController.swUpdateHeadline = data.headline
        swUpdateController.swUpdateInfo = data.info
        var layer = createLayer()
        compare(child(layer, "updateText").text, data.text)
        var screen = child(layer, "swUpdateScreen")
        compare(screen.width, 480)
        compare(screen.height, child(layer, "updateText").height)
        verify(Math.abs(screen.y - (360 - screen.height) / 2) <= 0.5)
    }

    function test_progressFollowsController_data() {
        return [
            { tag: "none", value: 0, percentage: 0.0 },
            { tag: "half", value: 50, percentage: 0.5 },
            { tag: "last chunk of the board's firmware", value: 101, percentage: 1.01 }
        ]
    }

    function test_progressFollowsController(data) {
        var layer = createLayer()
        var element = child(layer, "progressElement")
        verify(!element.visible)
        compare(element.height, 0)
        swUpdateController.showProgressBar = true
        swUpdateController.progressValue = data.value
        verify(element.visible)
        compare(element.height, 34)
        var bar = child(layer, "progressBar")
        compare(bar.width, 350)
        compare(bar.height, 14)
        fuzzyCompare(bar.currentPercentage, data.percentage, 1e-9)
        compare(bar.criticalLowPercentage, 0.0)
        compare(bar.criticalHighPercentage, 1.0)
        var screen = child(layer, "swUpdateScreen")
        compare(screen.height, child(layer, "updateText").height + 34)
    }

    function test_autoTimerFillsBar() {
        var layer = createLayer()
        var screen = child(layer, "swUpdateScreen")
        swUpdateController.showProgressBar = true
        swUpdateController.progressValue = 30
        compare(screen.progressValue, 30)
        // One second: 10 percent every 100 ms.
        swUpdateController.progressBarAutoTimer = 1
        compare(screen.progressValue, 0)
        compare(screen.animationIncrement, 10)
        // The controller's value no longer shows while the bar runs by itself.
        swUpdateController.progressValue = 80
        tryVerify(function() { return screen.progressValue > 0 && screen.progressValue < 100 }, 3000)
        tryCompare(screen, "progressValue", 100, 5000)
        // Full: the timer rests.
        verify(!child(screen, "autoTimer").running)
        // The same seconds again: the controller sets 0 first, and the bar starts over.
        swUpdateController.progressBarAutoTimer = 0
        compare(screen.progressValue, 80)
        swUpdateController.progressBarAutoTimer = 1
        compare(screen.progressValue, 0)
        tryCompare(screen, "progressValue", 100, 5000)
        // Back to the controller's own values, as the board's firmware transfer reports them.
        swUpdateController.progressBarAutoTimer = 0
        swUpdateController.progressValue = 12
        compare(screen.progressValue, 12)
    }

    function test_acknowledge() {
        var layer = createLayer()
        var element = child(layer, "acknowledgeElement")
        verify(!element.visible)
        compare(element.height, 0)
        mouseClick(layer, 240, 330)
        compare(fakeContext.calls, [])
        swUpdateController.showUpdateCompScreen = true
        verify(element.visible)
        compare(element.height, 50)
        var area = child(layer, "acknowledgeArea")
        verify(area.width > 200)
        verify(area.height > 100)
        mouseClick(area)
        compare(fakeContext.calls, ["userAcknowlegeCall"])
        compare(underneathClicks, 0)
    }

    function test_touchesStayOnLayer_data() {
        return [
            { tag: "corner", x: 2, y: 2 },
            { tag: "on the text", x: 240, y: 180 },
            { tag: "bottom edge", x: 470, y: 355 }
        ]
    }

    function test_touchesStayOnLayer(data) {
        swUpdateController.showProgressBar = true
        var layer = createLayer()
        mouseClick(layer, data.x, data.y)
        mousePress(layer, data.x, data.y)
        mouseMove(layer, data.x, 180, 10)
        mouseRelease(layer, data.x, 180)
        compare(underneathClicks, 0)
        compare(fakeContext.calls, [])
    }
}
