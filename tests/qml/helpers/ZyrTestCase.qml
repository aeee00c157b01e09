import QtQuick 2.15
import QtTest 1.2

// Base of the shell's QML tests. It carries the shell's palette, so a test whose root has
// the id idMain serves the items under test like the root of the shell does. Any QML
// warning during a test function fails it; tests announce expected ones with
// qmlWarnings.expect(pattern). Tests put their own set-up into initTest()/cleanupTest().
TestCase {
    id: idTestCase

    when: windowShown
    // TestCase hides itself by default; the items under test must be shown and hit.
    visible: true

    readonly property color colorZyrTextWhite: "white"
    readonly property color colorZyrTextGrey: Qt.rgba(0.5, 0.5, 0.5, 1.0)
    readonly property color colorZyrConfirmGreen: "#00ffb3"
    readonly property color colorZyrConfirmRed: "#ff465f"
    readonly property color colorZyrDarkGreen: "#00805a"
    readonly property color colorZyrWarning: "#ff8b00"
    readonly property color colorZyrError: "#ff465f"
    readonly property bool visualDebug: false

    function isDelegateEffectivelyVisible(item) {
        return true
    }

    function initTest() {}
    function cleanupTest() {}

    function init() {
        qmlWarnings.arm()
        var early = qmlWarnings.take()
        fakeContext.reset()
        mainStatemachine.reset(1)
        initTest()
        if (early.length > 0)
            fail("QML warnings before the test:\n" + early.join("\n"))
    }

    function cleanup() {
        cleanupTest()
        var warnings = qmlWarnings.take()
        var missing = qmlWarnings.takeMissing()
        if (warnings.length > 0)
            fail("QML warnings:\n" + warnings.join("\n"))
        if (missing.length > 0)
            fail("Expected QML warnings did not come:\n" + missing.join("\n"))
    }
}
