import QtQuick 2.15
import QtTest 1.2
import ZyrKTestQmlApi 1.0
import "../helpers"

// The test station's screen on fake context objects: the view of each test state with its
// live values, and the operator's verdicts of the test image, the touch test, the user
// dialog and the manual DDD test.
ZyrTestCase {
    id: idCase
    name: "KTestScreen"
    width: 480
    height: 360

    Loader {
        id: idLoader
        width: 480
        height: 360
    }

    function initTest() {
        displayController.brightness = 10
        idBacklight.values = []
        idLoader.source = "qrc:/QmlComponents/ZyrKTest.qml"
        verify(idLoader.status === Loader.Ready, "ZyrKTest.qml failed to load")
    }

    function cleanupTest() {
        idLoader.source = ""
    }

    // Every backlight value the screen sets, in order.
    Connections {
        id: idBacklight
        property var values: []
        target: displayController
        function onBrightnessChanged() {
            var list = values.slice()
            list.push(displayController.brightness)
            values = list
        }
    }

    function screen() {
        return idLoader.item
    }

    readonly property var viewNames: ["infoView", "testImageView", "touchView", "userDialogView", "moveManualView",
                                      "moveAgsaView", "moveRightBounceView", "moveLeftBounceView", "agsaTestView"]

    function visibleViews() {
        var shown = []
        for (var i = 0; i < viewNames.length; ++i) {
            if (findChild(screen(), viewNames[i]).visible)
                shown.push(viewNames[i])
        }
        return shown
    }

    function tapAt(item) {
        mouseClick(item, item.width / 2, item.height / 2)
    }

    // ---- one view a state ----------------------------------------------------------------
    function test_viewOfEachState_data() {
        var failureLines = "DDD 1 defekt: Nein\nDDD 2 defekt: Ja\n"
        return [
            { tag: "Unknown", state: MainStatemachine.Unknown, view: "infoView",
              text: "QAL-ZYR-K01\nK-Test Software.\nWarte auf Testkommando!" },
            { tag: "InfoText", state: MainStatemachine.InfoText, view: "infoView",
              text: "QAL-ZYR-K01\nK-Test Software.\nWarte auf Testkommando!" },
            { tag: "TestImage", state: MainStatemachine.TestImage, view: "testImageView", text: "" },
            { tag: "TouchTest", state: MainStatemachine.TouchTest, view: "touchView", text: "" },
            { tag: "UserDialog", state: MainStatemachine.UserDialog, view: "userDialogView", text: "" },
            { tag: "MoveAgsa", state: MainStatemachine.MoveAgsa, view: "moveAgsaView",
              text: "AGSA Zielfahrt:\nSoll-Wert: 420\nIst-Wert: 312\n" + failureLines },
            { tag: "MoveManual", state: MainStatemachine.MoveManual, view: "moveManualView",
              text: "Drehen sie die Mahlgradeinstellung auf den Soll-Skalenwert!\nBeenden mit Klick!\n\n"
                    + "Soll-Wert: 420\n" },
            { tag: "MoveRightBounce", state: MainStatemachine.MoveRightBounce, view: "moveRightBounceView",
              text: "AGSA fährt an den\nrechten Anschlag:\n\nIst-Wert: 312\n" + failureLines },
            { tag: "MoveLeftBounce", state: MainStatemachine.MoveLeftBounce, view: "moveLeftBounceView",
              text: "AGSA fährt an den\nlinken Anschlag:\n\nIst-Wert: 312\n" + failureLines },
            { tag: "AgsaTest", state: MainStatemachine.AgsaTest, view: "agsaTestView",
              text: "AGSA Test:\nFortschritt: 33%\nSoll-Wert: 400\nIst-Wert: 312\n" + failureLines }
        ]
    }

    function test_viewOfEachState(data) {
        mainStatemachine.targetDddValue = 420
        mainStatemachine.agsaTestProgress = 33
        agsaControl.targetDddValue = 400
        ddd2Driver.failed = true
        mainStatemachine.testState = data.state
        compare(visibleViews(), [data.view])
        if (data.text !== "")
            compare(findChild(screen(), data.view).text, data.text)
    }

    function test_valuesAreLive() {
        mainStatemachine.testState = MainStatemachine.AgsaTest
        var view = findChild(screen(), "agsaTestView")
        mainStatemachine.agsaTestProgress = 34
        dddCouple.dddValue = 399
        agsaControl.targetDddValue = 398
        ddd1Driver.failed = true
        compare(view.text, "AGSA Test:\nFortschritt: 34%\nSoll-Wert: 398\nIst-Wert: 399\n"
                           + "DDD 1 defekt: Ja\nDDD 2 defekt: Nein\n")
        mainStatemachine.infoText = "AGSA Test erfolgreich beendet!"
        mainStatemachine.testState = MainStatemachine.InfoText
        compare(findChild(screen(), "infoView").text, "AGSA Test erfolgreich beendet!")
    }

    // ---- operator verdicts -----------------------------------------------------------------
    function test_userDialog_data() {
        return [
            { tag: "negative", answer: "negativeAnswer", verdict: false, text: "Test\nfehlgeschlagen!" },
            { tag: "positive", answer: "positiveAnswer", verdict: true, text: "Test\nerfolgreich!" }
        ]
    }

    function test_userDialog(data) {
        mainStatemachine.testState = MainStatemachine.UserDialog
        mainStatemachine.userDialog = "Leuchtet der Ring?"
        var view = findChild(screen(), "userDialogView")
        verify(findChild(view, "negativeAnswer").children[0].text === "Nein")
        verify(findChild(view, "positiveAnswer").children[0].text === "Ja")
        tapAt(findChild(view, data.answer))
        compare(mainStatemachine.verdicts, [data.verdict])
        compare(mainStatemachine.infoText, data.text)
        compare(mainStatemachine.testState, MainStatemachine.InfoText)
    }

    function test_manualDddTest_data() {
        var pass = { verdict: true, text: "Manueller DDD Test\nerfolgreich!" }
        var fail = { verdict: false, text: "Manueller DDD Test\nfehlgeschlagen!\n\nAbweichung zu groß!" }
        return [
            { tag: "on target", ddd: 400, result: pass },
            { tag: "4 above", ddd: 404, result: pass },
            { tag: "4 below", ddd: 396, result: pass },
            { tag: "5 above", ddd: 405, result: fail },
            { tag: "5 below", ddd: 395, result: fail }
        ]
    }

    function test_manualDddTest(data) {
        mainStatemachine.targetDddValue = 400
        mainStatemachine.testState = MainStatemachine.MoveManual
        dddCouple.dddValue = data.ddd
        tapAt(findChild(screen(), "moveManualView"))
        compare(mainStatemachine.verdicts, [data.result.verdict])
        compare(mainStatemachine.infoText, data.result.text)
        compare(mainStatemachine.testState, MainStatemachine.InfoText)
    }

    function test_agsaViewsTakeNoInput_data() {
        return [
            { tag: "MoveAgsa", state: MainStatemachine.MoveAgsa },
            { tag: "MoveRightBounce", state: MainStatemachine.MoveRightBounce },
            { tag: "MoveLeftBounce", state: MainStatemachine.MoveLeftBounce },
            { tag: "AgsaTest", state: MainStatemachine.AgsaTest },
            { tag: "InfoText", state: MainStatemachine.InfoText }
        ]
    }

    function test_agsaViewsTakeNoInput(data) {
        mainStatemachine.testState = data.state
        mouseClick(screen(), 240, 180)
        mouseDoubleClickSequence(screen(), 240, 340)
        compare(mainStatemachine.verdicts, [])
        compare(mainStatemachine.testState, data.state)
    }

    // ---- test image --------------------------------------------------------------------------
    function test_testImage() {
        var view = findChild(screen(), "testImageView")
        var picture = findChild(view, "testPicture")
        var instruction = findChild(view, "testImageInstruction")
        findChild(view, "blinkTimer").interval = 20
        mainStatemachine.testState = MainStatemachine.TestImage
        verify(instruction.visible)
        verify(!picture.visible)

        mouseClick(view, 100, 100)
        verify(picture.visible)
        verify(!instruction.visible)
        compare(picture.status, Image.Ready)
        compare(picture.width, 480)
        tryVerify(function() { return idBacklight.values.length >= 3 })
        compare(idBacklight.values.slice(0, 3), [5, 10, 5])
        compare(mainStatemachine.verdicts, [])

        mouseClick(view, 300, 200)
        compare(mainStatemachine.verdicts, [true])
        compare(mainStatemachine.infoText, "Testbild\ngesehen!")
        compare(mainStatemachine.testState, MainStatemachine.InfoText)
        compare(displayController.brightness, 10)

        // Shown again, the view starts over with the instruction.
        mainStatemachine.testState = MainStatemachine.TestImage
        verify(instruction.visible)
        verify(!picture.visible)
    }

    function test_leavingTheBlinkingPictureRestoresTheBacklight() {
        var view = findChild(screen(), "testImageView")
        var timer = findChild(view, "blinkTimer")
        timer.interval = 20
        mainStatemachine.testState = MainStatemachine.TestImage
        mouseClick(view, 100, 100)
        tryCompare(displayController, "brightness", 5)
        // Dimmed it stays, until the client moves on.
        timer.interval = 60000
        compare(displayController.brightness, 5)
        mainStatemachine.testState = MainStatemachine.MoveAgsa
        compare(displayController.brightness, 10)
        verify(!timer.running)
        compare(mainStatemachine.verdicts, [])
    }

    // ---- touch test, with synthesized touches -----------------------------------------------
    function cellsTouched(view) {
        return view.touchedCount
    }

    // One finger down at the first point, moved through the others, lifted at the last. Two
    // swipes in a row must start apart: two taps on one spot are a double click. The runner
    // turns off the window's merging of touch moves, so that every move arrives.
    function swipe(points) {
        var area = findChild(screen(), "touchArea")
        var touch = touchEvent(area)
        touch.press(0, area, points[0].x, points[0].y).commit()
        for (var i = 1; i < points.length; ++i)
            touch.move(0, area, points[i].x, points[i].y).commit()
        var last = points[points.length - 1]
        touch.release(0, area, last.x, last.y).commit()
    }

    function test_touchTestCountsMovingFingers_data() {
        return [
            // A tap without movement touches nothing, not even its own cell.
            { tag: "tap", points: [Qt.point(100, 100)], touched: 0, instruction: true },
            { tag: "one cell", points: [Qt.point(200, 10), Qt.point(202, 12)], touched: 1, instruction: false },
            // A cell counts once however often the finger passes it.
            { tag: "same cell twice", points: [Qt.point(10, 10), Qt.point(12, 12), Qt.point(60, 12),
                                                Qt.point(14, 14)], touched: 2, instruction: false },
            // Cell borders: 47 is the first column, 48 the second; 35 the first row, 36 the second.
            { tag: "borders", points: [Qt.point(1, 1), Qt.point(47, 35), Qt.point(48, 35), Qt.point(47, 36),
                                       Qt.point(48, 36)], touched: 4, instruction: false },
            // A finger dragged off the display touches nothing out there.
            { tag: "outside", points: [Qt.point(470, 350), Qt.point(490, 350), Qt.point(470, 370)],
              touched: 0, instruction: false }
        ]
    }

    function test_touchTestCountsMovingFingers(data) {
        mainStatemachine.testState = MainStatemachine.TouchTest
        var view = findChild(screen(), "touchView")
        verify(findChild(view, "touchInstruction").visible)
        swipe(data.points)
        compare(view.touchedCount, data.touched)
        compare(findChild(view, "touchInstruction").visible, data.instruction)
        compare(mainStatemachine.verdicts, [])
    }

    function test_touchTestPassesWhenEveryCellIsGreen() {
        mainStatemachine.testState = MainStatemachine.TouchTest
        var view = findChild(screen(), "touchView")
        // Row by row, the last cell still missing.
        for (var row = 0; row < 10; ++row) {
            var points = []
            for (var column = 0; column < 10; ++column) {
                if (row === 9 && column === 9)
                    break
                points.push(Qt.point(column * 48 + 24, row * 36 + 18))
            }
            points.unshift(Qt.point(points[0].x + 1, points[0].y))
            swipe(points)
        }
        compare(view.touchedCount, 99)
        compare(mainStatemachine.verdicts, [])
        swipe([Qt.point(440, 340), Qt.point(460, 350)])
        compare(mainStatemachine.verdicts, [true])
        compare(mainStatemachine.infoText, "Touch Test\nerfolgreich!")
        compare(mainStatemachine.testState, MainStatemachine.InfoText)

        // The next touch test starts with every cell red again.
        mainStatemachine.testState = MainStatemachine.TouchTest
        compare(view.touchedCount, 0)
        verify(findChild(view, "touchInstruction").visible)
    }

    function test_touchTestDoubleClickFails_data() {
        return [
            { tag: "at once", cells: 0 },
            { tag: "after some cells", cells: 3 }
        ]
    }

    function test_touchTestDoubleClickFails(data) {
        mainStatemachine.testState = MainStatemachine.TouchTest
        var view = findChild(screen(), "touchView")
        if (data.cells > 0) {
            var points = [Qt.point(5, 5)]
            for (var i = 0; i < data.cells; ++i)
                points.push(Qt.point(i * 48 + 10, 10))
            swipe(points)
        }
        compare(view.touchedCount, data.cells)
        // Two taps of a finger in quick succession.
        var area = findChild(view, "touchArea")
        var touch = touchEvent(area)
        touch.press(0, area, 200, 200).commit()
        touch.release(0, area, 200, 200).commit()
        touch.press(0, area, 200, 200).commit()
        touch.release(0, area, 200, 200).commit()
        compare(mainStatemachine.verdicts, [false])
        compare(mainStatemachine.infoText, "Touch Test\nfehlgeschlagen!")
        compare(mainStatemachine.testState, MainStatemachine.InfoText)
    }
}
