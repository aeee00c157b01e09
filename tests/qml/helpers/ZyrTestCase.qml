import QtQuick 2.15
import QtTest 1.2

// Base of the shell's QML tests. A test whose root has the id idMain serves the items under
// test the root functions they call, like the root of the shell does.
// Any QML warning during a test function fails it; tests announce expected ones with
// qmlWarnings.expect(pattern), or expectIn(category, pattern) where the logging category
// matters. Tests put their own set-up into initTest()/cleanupTest().
TestCase {
    id: idTestCase

    when: windowShown
    // TestCase hides itself by default; the items under test must be shown and hit.
    visible: true

    function isDelegateEffectivelyVisible(item) {
        return true
    }

    // Holds a press on the item until done() holds, then lets go where it pressed: the
    // item may be gone by then.
    function longPress(item, done) {
        var point = item.mapToItem(idTestCase, item.width / 2, item.height / 2)
        mousePress(idTestCase, point.x, point.y)
        tryVerify(done, 3000)
        mouseRelease(idTestCase, point.x, point.y)
    }

    // Confirms the system setup screen inside page: its confirmation is the list's end.
    function confirmSystemSetup(page) {
        var list = findChild(page, "list")
        // The rows are laid out at the first frame.
        tryVerify(function() { return list.contentHeight > list.height })
        list.contentY = list.contentHeight - list.height
        longPress(findChild(page, "confirmSetup"), function() { return settingsSerializer.systemSetupDone })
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
