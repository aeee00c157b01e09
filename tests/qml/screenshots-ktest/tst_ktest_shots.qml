import QtQuick 2.15
import QtTest 1.2
import ZyrKTestQmlApi 1.0
import "../helpers"

// Pictures of the test station's screen, one a test state, for a person to look at.
ScreenshotCase {
    name: "KTestShots"

    function show(state) {
        mainStatemachine.testState = state
    }

    function test_states() {
        var screen = load("ZyrKTest.qml")
        mainStatemachine.targetDddValue = 420
        mainStatemachine.agsaTestProgress = 42
        dddCouple.dddValue = 417
        ddd2Driver.failed = true

        show(MainStatemachine.Unknown)
        shoot("ktest-unknown")
        mainStatemachine.infoText = "AGSA Zielfahrt Test\nfehlgeschlagen!\nAbweichung zu groß."
        show(MainStatemachine.InfoText)
        shoot("ktest-info-text")

        show(MainStatemachine.TestImage)
        shoot("ktest-test-image-instruction")
        var imageView = findChild(screen, "testImageView")
        findChild(imageView, "blinkTimer").interval = 60000
        mouseClick(imageView, 240, 180)
        shoot("ktest-test-image")

        show(MainStatemachine.TouchTest)
        shoot("ktest-touch-instruction")
        var area = findChild(screen, "touchArea")
        var touch = touchEvent(area)
        touch.press(0, area, 10, 10).commit()
        for (var x = 20; x < 480; x += 24)
            touch.move(0, area, x, x * 0.7).commit()
        touch.release(0, area, 470, 330).commit()
        shoot("ktest-touch-partly")

        mainStatemachine.userDialog = "Leuchtet der Ring am Auslauf grün?"
        show(MainStatemachine.UserDialog)
        shoot("ktest-user-dialog")
        show(MainStatemachine.MoveAgsa)
        shoot("ktest-move-agsa")
        show(MainStatemachine.MoveManual)
        shoot("ktest-move-manual")
        show(MainStatemachine.MoveRightBounce)
        shoot("ktest-move-right-bounce")
        show(MainStatemachine.MoveLeftBounce)
        shoot("ktest-move-left-bounce")
        show(MainStatemachine.AgsaTest)
        shoot("ktest-agsa-test")
    }
}
