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

    // A picture of item (480 x 360) into the folder screenshotDir. Every picture is a screen
    // whose texts must be whole, on the screen and clear of each other (LayoutCheck.h); the
    // picture is kept to show what the findings say.
    function shootItem(item, name) {
        compare(item.width, 480)
        compare(item.height, 360)
        var path = screenshotDir + "/" + name + ".png"
        judge(item, name, path)
        console.info("screenshot", path)
    }

    function checkLayoutOf(item, name) {
        judge(item, name, "")
    }

    // The screen is judged once it has settled (SceneSettle.h): a busy machine may still be
    // laying out or moving it. The picture, where there is one, shows what was judged.
    function judge(item, name, path) {
        var unsettled = layoutCheck.settle(item, path)
        if (unsettled.length > 0)
            fail(name + ": the screen did not settle:\n" + unsettled.join("\n"))
        var findings = layoutCheck.findings(item, name)
        if (findings.length > 0)
            fail("Layout findings:\n" + findings.join("\n"))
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
